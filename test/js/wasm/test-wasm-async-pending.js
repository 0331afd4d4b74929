'use strict';

// Asynchronous WebAssembly compilation as the only pending work keeps the
// process alive until each promise settles, whether it resolves or
// rejects; the engine's rejection still counts as unhandled when nobody
// handles it.

// (module (func (export "answer") (result i32) i32.const 42))
const bytes = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0, 7, 10, 1, 6,
  97, 110, 115, 119, 101, 114, 0, 0, 10, 6, 1, 4, 0, 65, 42, 11,
]);
const response = () => new Response(bytes, { headers: { 'content-type': 'application/wasm' } });

const cases = [
  ['compile', () => WebAssembly.compile(bytes).then((m) => WebAssembly.Module.exports(m)[0].name)],
  ['instantiate', () => WebAssembly.instantiate(bytes).then(({ instance }) => instance.exports.answer())],
  ['compileStreaming', () => WebAssembly.compileStreaming(response()).then((m) => m instanceof WebAssembly.Module)],
  ['instantiateStreaming',
   () => WebAssembly.instantiateStreaming(response()).then(({ instance }) => instance.exports.answer())],
  ['compile rejects', () => WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 9])).catch((e) => e.name)],
];

// One at a time, so each is the only pending work when the loop checks.
function next(i) {
  if (i === cases.length) {
    process.on('unhandledRejection', (e) => console.log('unhandled', e.name));
    WebAssembly.compile(new Uint8Array([1, 2, 3]));
    return;
  }
  const [name, run] = cases[i];
  run().then((result) => {
    console.log(name, result);
    next(i + 1);
  });
}
next(0);

console.log('length', WebAssembly.compile.length, WebAssembly.instantiate.name);
