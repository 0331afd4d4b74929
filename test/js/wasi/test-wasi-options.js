'use strict';

// Script misuse of the wasi module gets coded errors, never a native
// assertion: bad options, instances without memory or entry points, a
// second start; and the library's memory cap turns a huge guest count
// into ENOMEM.

const assert = require('assert');
const { WASI } = require('wasi');

const badOptions = [
  [null, 'ERR_INVALID_ARG_TYPE'],
  ['x', 'ERR_INVALID_ARG_TYPE'],
  [{ version: 'preview2' }, 'ERR_INVALID_ARG_VALUE'],
  [{ version: 1 }, 'ERR_INVALID_ARG_VALUE'],
  [{ args: 'a b' }, 'ERR_INVALID_ARG_TYPE'],
  [{ args: ['a\0b'] }, 'ERR_INVALID_ARG_VALUE'],
  [{ env: [] }, 'ERR_INVALID_ARG_TYPE'],
  [{ env: { A: 'x\0y' } }, 'ERR_INVALID_ARG_VALUE'],
  [{ preopens: { '/a': 1 } }, 'ERR_INVALID_ARG_TYPE'],
  [{ preopens: 'dir' }, 'ERR_INVALID_ARG_TYPE'],
  [{ returnOnExit: 1 }, 'ERR_INVALID_ARG_TYPE'],
  [{ stdin: '0' }, 'ERR_INVALID_ARG_TYPE'],
  [{ stdout: -1 }, 'ERR_OUT_OF_RANGE'],
  [{ stderr: 1.5 }, 'ERR_OUT_OF_RANGE'],
];
for (const [options, code] of badOptions) {
  assert.throws(() => new WASI(options), { code }, JSON.stringify(options));
}

// A preopen that does not exist: the library's errno, named.
assert.throws(() => new WASI({ preopens: { '/x': '/nonexistent/wasi-dir' } }),
              { code: 'TAVREL_ENOENT', errno: 44, syscall: 'tavrel_init',
                message: 'TAVREL_ENOENT, tavrel_init' });

const memory = new WebAssembly.Memory({ initial: 1 });
const badInstances = [
  [undefined, 'ERR_INVALID_ARG_TYPE'],
  [{}, 'ERR_INVALID_ARG_TYPE'],
  [{ exports: {} }, 'ERR_INVALID_ARG_TYPE'],                       // no memory
  [{ exports: { memory: {}, _start() {} } }, 'ERR_INVALID_ARG_TYPE'],
  [{ exports: { memory: new ArrayBuffer(8), _start() {} } }, 'ERR_INVALID_ARG_TYPE'],
  [{ exports: { memory } }, 'ERR_INVALID_ARG_TYPE'],               // no _start
  [{ exports: { memory, _start: 1 } }, 'ERR_INVALID_ARG_TYPE'],
  [{ exports: { memory, _start() {}, _initialize() {} } }, 'ERR_INVALID_ARG_TYPE'],
];
for (const [instance, code] of badInstances) {
  const wasi = new WASI();
  assert.throws(() => wasi.start(instance), { code });
  // A failed start leaves the object startable.
  assert.strictEqual(wasi.start({ exports: { memory, _start() {} } }), undefined);
  assert.throws(() => wasi.start({ exports: { memory, _start() {} } }),
                { code: 'ERR_WASI_ALREADY_STARTED' });
}
assert.throws(() => new WASI().initialize({ exports: { memory, _start() {} } }),
              { code: 'ERR_INVALID_ARG_TYPE' });

// returnOnExit: proc_exit comes back as the exit code; a plain return is 0.
{
  const wasi = new WASI({ returnOnExit: true });
  const code = wasi.start({ exports: { memory, _start() { wasi.wasiImport.proc_exit(9); } } });
  assert.strictEqual(code, 9);
  const other = new WASI({ returnOnExit: true });
  assert.strictEqual(other.start({ exports: { memory, _start() {} } }), 0);
  // The guest's own exceptions pass through.
  const third = new WASI({ returnOnExit: true });
  assert.throws(() => third.start({ exports: { memory, _start() { throw new RangeError('x'); } } }),
                RangeError);
}

// 'unstable' names the import module wasi_unstable.
assert.deepStrictEqual(Object.keys(new WASI({ version: 'unstable' }).getImportObject()),
                       ['wasi_unstable']);

// A huge iovec count over a large memory: the host arrays it would take
// pass the library's cap, so the guest gets ENOMEM, not an exhausted host.
{
  const big = new WebAssembly.Memory({ initial: 2048 });  // 128 MiB
  const wasi = new WASI();
  wasi.initialize({ exports: { memory: big } });
  assert.strictEqual(wasi.wasiImport.fd_write(1, 0, 2 ** 24 - 8, 2 ** 27 - 4), 48);
  assert.strictEqual(wasi.wasiImport.fd_write(1, 0, 4, 2 ** 27 - 4), 0);
}
console.log('ok');
