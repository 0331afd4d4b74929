'use strict';
// Runs a wasm32-wasi command with the current directory preopened as ".".
// Usage: vorn run_wasi.cjs program.wasm [args...]
const fs = require('fs');
const { WASI } = require('wasi');

const [file, ...args] = process.argv.slice(2);
const env = {};
if (process.env.WASI_PEER !== undefined) env.WASI_PEER = process.env.WASI_PEER;
const wasi = new WASI({
  version: 'preview1',
  args: [file, ...args],
  env,
  preopens: { '.': process.cwd() },
  returnOnExit: process.env.WASI_RETURN_ON_EXIT === '1',
});
const wasmModule = new WebAssembly.Module(fs.readFileSync(file));
const instance = new WebAssembly.Instance(wasmModule, wasi.getImportObject());
const code = wasi.start(instance);
if (code !== undefined) process.exitCode = code;
