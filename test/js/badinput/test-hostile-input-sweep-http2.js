'use strict';

// The hostile-value sweep over the http2 module: its exports, and every
// method of the live objects a connection makes (server and client
// sessions, both ends of a stream, the server, the compat request and
// response). Each method gets its calls in a child process of its own,
// with a time limit, over a real loopback connection: a call may throw,
// reject or emit an error, but no child may crash, abort or hang.

const assert = require('assert');
const http2 = require('http2');
const { spawn } = require('child_process');
const { hostile, seeded } = require('./hostile-values');

const SEED = 0x5eed2028;

// Builds the objects, then hands them over as a map label -> object.
function connected(callback) {
  const server = http2.createServer();
  server.on('request', (req, res) => {
    callback({ server, serverSession: req.stream.session, serverStream: req.stream,
               request: req, response: res, clientSession, clientStream });
  });
  let clientSession, clientStream;
  server.listen(0, '127.0.0.1', () => {
    clientSession = http2.connect(`http://127.0.0.1:${server.address().port}`);
    clientSession.on('error', () => {});
    clientStream = clientSession.request({ ':method': 'POST' });
    clientStream.on('error', () => {});
  });
}

function methodNames(object) {
  const names = new Set();
  for (let proto = Object.getPrototypeOf(object);
    proto && proto !== Object.prototype && proto.constructor !== require('events');
    proto = Object.getPrototypeOf(proto)) {
    // Stop at the generic stream and emitter classes: their own sweeps
    // cover them.
    if (/^(Readable|Writable|Duplex|Stream|EventEmitter|Server)$/.test(proto.constructor.name)) break;
    for (const key of Reflect.ownKeys(proto)) {
      if (typeof key !== 'string' || key === 'constructor') continue;
      if (typeof Reflect.getOwnPropertyDescriptor(proto, key).value === 'function') names.add(key);
    }
  }
  return [...names].sort();
}

const labels = ['serverSession', 'clientSession', 'serverStream', 'clientStream', 'server',
                'request', 'response'];

function child(target) {
  // Paths among the values ('x') name files here, never in the tree.
  const fs = require('fs');
  const os = require('os');
  const dir = fs.mkdtempSync(require('path').join(os.tmpdir(), 'vorn-sweep-h2-'));
  process.chdir(dir);
  process.on('exit', () => {
    process.chdir(os.tmpdir());
    fs.rmSync(dir, { recursive: true, force: true });
  });
  process.on('uncaughtException', () => {});
  process.on('unhandledRejection', () => {});
  const { pick } = seeded(SEED ^ target.length);
  const attempt = (fn, self, args) => {
    try {
      const result = Reflect.apply(fn, self, args);
      if (result && typeof result.then === 'function') result.then(null, () => {});
    } catch {
      // Anything thrown is fine.
    }
  };
  const sweep = (fn, self) => {
    for (let position = 0; position < 2; position++) {
      for (const value of hostile) {
        const args = [undefined, undefined];
        args[position] = value;
        attempt(fn, self, args);
      }
    }
    for (let i = 0; i < 40; i++) attempt(fn, self, [pick(hostile), pick(hostile), pick(hostile)]);
  };
  const [label, name] = target.split('#');
  if (label === 'http2') {
    sweep(http2[name], http2);
    setTimeout(() => process.exit(0), 100);
    return;
  }
  connected((objects) => {
    const self = objects[label];
    sweep(self[name], self);
    // Let the calls' callbacks and frames go through, then leave.
    setTimeout(() => process.exit(0), 100);
  });
}

function parent() {
  connected((objects) => {
    const targets = [];
    for (const key of Object.keys(http2)) {
      if (typeof http2[key] === 'function' && !/^[A-Z]/.test(key)) targets.push(`http2#${key}`);
    }
    for (const label of labels) {
      for (const name of methodNames(objects[label])) targets.push(`${label}#${name}`);
    }
    objects.server.close();
    objects.clientSession.destroy();
    assert.ok(targets.length > 60, `${targets.length} targets`);
    const failures = [];
    let next = 0;
    let running = 0;
    const launch = () => {
      if (next === targets.length) {
        if (running === 0) {
          assert.deepStrictEqual(failures, []);
          console.log('ok');
        }
        return;
      }
      const target = targets[next++];
      running++;
      const proc = spawn(process.execPath, [__filename, target], { stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      proc.stderr.on('data', (d) => { stderr += d; });
      const timer = setTimeout(() => proc.kill('SIGKILL'), 60000);
      proc.on('close', (code, signal) => {
        clearTimeout(timer);
        if (code !== 0) failures.push({ target, code, signal, stderr: stderr.slice(-400) });
        running--;
        launch();
      });
    };
    for (let i = 0; i < 4; i++) launch();
  });
}

if (process.argv[2]) child(process.argv[2]);
else parent();
