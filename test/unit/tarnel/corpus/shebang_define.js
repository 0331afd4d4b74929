#!/usr/bin/env vorn
Object.defineProperty(exports, "v", { enumerable: true, get() { return m.v } }); __exportStar(require("t"), exports)