// args: --expose-gc
'use strict';

// Large IPC messages arrive whole and unchanged in both directions while
// collections run between sends: the sender drops each message as soon as
// send() returns, so only the channel's pending write keeps its bytes. Every
// message carries the hash of its payload, checked by the receiver.

const assert = require('assert');
const cp = require('child_process');
const crypto = require('crypto');

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

function payload(serialization, size) {
  const bytes = crypto.randomBytes(size);
  return serialization === 'advanced' ? bytes : bytes.toString('base64');
}

// Sends `count` messages of `size` random bytes, collecting after each send
// when asked to; the last message says how many came the other way and
// which of them were damaged.
function sendAll(target, serialization, size, count, collect) {
  for (let i = 0; i < count; i++) {
    const data = payload(serialization, size);
    target.send({ i, hash: sha256(data), data });
    if (collect) gc();
  }
}

// Checks one message; returns a description of what is wrong, or null.
function damage(message, expectedIndex) {
  if (message.i !== expectedIndex) return `message ${expectedIndex} came as ${message.i}`;
  if (sha256(message.data) !== message.hash) return `message ${message.i} is damaged`;
  return null;
}

if (process.argv[2] === 'child') {
  const [serialization, size, count, collect] = process.argv.slice(3);
  let received = 0;
  const damaged = [];
  process.on('message', (message) => {
    const problem = damage(message, received++);
    if (problem) damaged.push(problem);
    if (received < Number(count)) return;
    sendAll(process, serialization, Number(size), Number(count), collect === 'gc');
    process.send({ received, damaged });
  });
  process.on('disconnect', () => process.exit(0));
  return;
}

// [serialization, bytes per message, messages, collect after each send]
const cases = [
  ['advanced', 256 << 10, 10, true],
  ['advanced', 3 << 20, 5, false],
  ['advanced', 1 << 20, 4, true],
  ['json', 256 << 10, 10, true],
  ['json', 2 << 20, 3, false],
];

let next = 0;
function runNext() {
  if (next === cases.length) return;
  const [serialization, size, count, collect] = cases[next++];
  const name = `${serialization} ${size} bytes x ${count}${collect ? ' with gc' : ''}`;
  const child = cp.fork(__filename,
                        ['child', serialization, String(size), String(count),
                         collect ? 'gc' : 'none'],
                        { serialization });
  let received = 0;
  const damaged = [];
  let report = null;
  child.on('message', (message) => {
    if (message.damaged !== undefined) {
      report = message;
      child.disconnect();
      return;
    }
    const problem = damage(message, received++);
    if (problem) damaged.push(problem);
  });
  child.on('exit', (code, signal) => {
    assert.deepStrictEqual({ code, signal }, { code: 0, signal: null }, name);
    assert.ok(report, `${name}: the child sent no report`);
    assert.deepStrictEqual(report, { received: count, damaged: [] }, `${name}: to the child`);
    assert.deepStrictEqual({ received, damaged }, { received: count, damaged: [] },
                           `${name}: from the child`);
    runNext();
  });
  sendAll(child, serialization, size, count, collect);
}
runNext();
process.on('exit', (code) => {
  if (code === 0) assert.strictEqual(next, cases.length);
});
