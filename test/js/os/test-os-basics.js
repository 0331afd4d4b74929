'use strict';

// The os module's facts are sane and its failures are coded system errors.

const assert = require('assert');
const os = require('os');

// [name, check of the result]
const facts = [
  ['hostname', (v) => typeof v === 'string' && v.length > 0],
  ['homedir', (v) => typeof v === 'string' && v.startsWith('/')],
  ['tmpdir', (v) => typeof v === 'string' && v.startsWith('/') && (v === '/' || !v.endsWith('/'))],
  ['type', (v) => v === 'Linux'],
  ['platform', (v) => v === 'linux'],
  ['arch', (v) => v === process.arch],
  ['release', (v) => /^\d+\.\d+/.test(v)],
  ['version', (v) => typeof v === 'string' && v.length > 0],
  ['machine', (v) => typeof v === 'string' && v.length > 0],
  ['endianness', (v) => v === 'LE'],
  ['uptime', (v) => typeof v === 'number' && v > 0],
  ['totalmem', (v) => Number.isInteger(v) && v > os.freemem()],
  ['freemem', (v) => Number.isInteger(v) && v > 0],
  ['availableParallelism', (v) => Number.isInteger(v) && v >= 1],
  ['loadavg', (v) => v.length === 3 && v.every((x) => typeof x === 'number' && x >= 0)],
];
for (const [name, ok] of facts) {
  const value = os[name]();
  assert.ok(ok(value), `os.${name}() gave ${value}`);
}

const cpus = os.cpus();
assert.ok(cpus.length >= 1);
for (const cpu of cpus) {
  assert.strictEqual(typeof cpu.model, 'string');
  assert.strictEqual(typeof cpu.speed, 'number');
  assert.deepStrictEqual(Object.keys(cpu.times), ['user', 'nice', 'sys', 'idle', 'irq']);
}

const interfaces = os.networkInterfaces();
const loopback = interfaces.lo.find((a) => a.family === 'IPv4');
assert.deepStrictEqual(loopback, {
  address: '127.0.0.1', netmask: '255.0.0.0', family: 'IPv4',
  mac: '00:00:00:00:00:00', internal: true, cidr: '127.0.0.1/8',
});
for (const list of Object.values(interfaces)) {
  for (const address of list) {
    assert.strictEqual('scopeid' in address, address.family === 'IPv6');
  }
}

const user = os.userInfo();
assert.deepStrictEqual(Object.keys(user), ['uid', 'gid', 'username', 'homedir', 'shell']);
assert.strictEqual(user.uid, process.getuid());
const bufferUser = os.userInfo({ encoding: 'buffer' });
assert.ok(Buffer.isBuffer(bufferUser.username));
assert.strictEqual(bufferUser.username.toString(), user.username);

assert.strictEqual(os.EOL, '\n');
assert.strictEqual(os.devNull, '/dev/null');
assert.strictEqual(os.constants.signals.SIGINT, 2);
assert.strictEqual(typeof os.constants.priority.PRIORITY_LOW, 'number');

// Priorities: the current process, argument checks, a process that does
// not exist.
const priority = os.getPriority();
assert.strictEqual(os.getPriority(0), priority);
os.setPriority(priority);
for (const [call, code] of [
  [() => os.setPriority(0, 20), 'ERR_OUT_OF_RANGE'],
  [() => os.setPriority('0', 1), 'ERR_INVALID_ARG_TYPE'],
  [() => os.getPriority(1.5), 'ERR_OUT_OF_RANGE'],
  [() => os.userInfo('utf8'), 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(call, { code });
}
assert.throws(() => os.getPriority(2 ** 31 - 1), (error) => {
  assert.strictEqual(error.code, 'ERR_SYSTEM_ERROR');
  assert.strictEqual(error.info.code, 'ESRCH');
  assert.strictEqual(error.syscall, 'uv_os_getpriority');
  assert.match(error.message, /^A system error occurred: uv_os_getpriority returned ESRCH/);
  return true;
});
assert.throws(() => os.setPriority(2 ** 31 - 1, 0),
              { code: 'ERR_SYSTEM_ERROR', syscall: 'uv_os_setpriority' });
