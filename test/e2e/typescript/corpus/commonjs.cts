// A CommonJS module with types.
const path: typeof import('path') = require('path');
interface Options { sep?: string }
function joinAll(parts: string[], options: Options = {}): string {
  return parts.join(options.sep ?? path.sep);
}
module.exports = { joinAll };
const exported = module.exports as { joinAll: typeof joinAll };
console.log(exported.joinAll(['a', 'b']), exported.joinAll(['c', 'd'], { sep: '+' }));
