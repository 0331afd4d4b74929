var _m = require("m");
Object.keys(_m).forEach(function (key) {
  if (key === "default" || key === "__esModule") return;
  if (key in exports && exports[key] === _m[key]) return;
  Object.defineProperty(exports, key, { enumerable: true, get: function () { return _m[key]; } });
});