'use strict';
// Drives reactor.wasm (argv[2]) with the directory argv[3] preopened as
// /sandbox, and prints one line per check.
const assert = require('assert');
const fs = require('fs');
const { WASI } = require('wasi');

const [file, dir] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', preopens: { '/sandbox': dir } });
const wasmModule = new WebAssembly.Module(fs.readFileSync(file));
const instance = new WebAssembly.Instance(wasmModule, wasi.getImportObject());
assert.throws(() => wasi.start(instance), { code: 'ERR_INVALID_ARG_TYPE' });
wasi.initialize(instance);
assert.strictEqual(instance.exports.initialized.value, 1);
assert.throws(() => wasi.initialize(instance), { code: 'ERR_WASI_ALREADY_STARTED' });

const guest = instance.exports;
const memory = new Uint8Array(guest.memory.buffer);
const view = new DataView(guest.memory.buffer);
function put(offset, text) {
  const bytes = Buffer.from(text);
  memory.set(bytes, offset);
  return bytes.length;
}

// Escapes, from inside the guest.
for (const p of ['../secret', '..', '/etc/passwd', 'up', 'abs', 'parent/secret',
                 '../sandboxes/x']) {
  console.log(`open ${p}: ${guest.open(100, put(100, p), 1)}`);
}
console.log(`open file: ${guest.open(100, put(100, 'file'), 1)}`);
const fd = view.getUint32(1024, true);
view.setUint32(0, 2048, true);
view.setUint32(4, 64, true);
console.log(`read: ${guest.read(fd, 0, 1, 8)} ${view.getUint32(8, true)} bytes`);
console.log(`text: ${Buffer.from(memory.subarray(2048, 2048 + view.getUint32(8, true)))}`);
console.log(`close: ${guest.close(fd)} then ${guest.close(fd)}`);

// Offsets from the guest's own integers, high ones arriving negative.
console.log(`clock at end: ${guest.clock(1, 65536 - 4)}`);
console.log(`clock at -8: ${guest.clock(1, -8)}`);
console.log(`clock id 9: ${guest.clock(9, 0)}`);
console.log(`write iovs past end: ${guest.write(1, 65532, 1, 0)}`);
view.setUint32(0, 3000, true);
view.setUint32(4, put(3000, 'hello from the guest\n'), true);
console.log(`write: ${guest.write(1, 0, 1, 8)}`);

// A clock subscription of 20 ms.
memory.fill(0, 4000, 4048);
view.setBigUint64(4000, 9n, true);
view.setBigUint64(4024, 20_000_000n, true);
const before = process.hrtime.bigint();
console.log(`poll: ${guest.poll(4000, 5000, 1, 6000)} events ${view.getUint32(6000, true)}` +
            ` userdata ${view.getBigUint64(5000, true)}`);
console.log(`waited: ${process.hrtime.bigint() - before >= 19_000_000n}`);
console.log(`clocks: ${guest.clocks(1000)}`);
