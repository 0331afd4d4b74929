'use strict';

// domain: errors thrown inside run() or bound callbacks, and 'error'
// events of member emitters nobody listens to, reach the domain's
// 'error' handler; process.domain follows enter and exit.

const assert = require('assert');
const domain = require('domain');
const EventEmitter = require('events');

const seen = [];
const d = domain.create();
d.on('error', (err) => seen.push(err));

// Entering and leaving.
assert.strictEqual(process.domain, null);
const result = d.run((a, b) => {
  assert.strictEqual(process.domain, d);
  assert.strictEqual(domain.active, d);
  return a + b;
}, 2, 3);
assert.strictEqual(result, 5);
assert.strictEqual(process.domain, null);

// Nested domains: exiting the outer one leaves the inner one too.
const inner = domain.create();
d.enter();
inner.enter();
assert.strictEqual(process.domain, inner);
d.exit();
assert.strictEqual(process.domain, null);

// Emitters made inside a domain belong to it; an unheard 'error' goes there.
let made;
d.run(() => { made = new EventEmitter(); });
assert.strictEqual(made.domain, d);
const emitted = new Error('emitted');
assert.strictEqual(made.emit('error', emitted), false);
assert.strictEqual(seen.pop(), emitted);
assert.strictEqual(emitted.domainEmitter, made);
assert.strictEqual(emitted.domainThrown, false);
// A listener of its own still wins, and runs inside the domain.
made.on('error', () => assert.strictEqual(process.domain, d));
made.emit('error', new Error('heard'));
assert.strictEqual(seen.length, 0);

// Explicit members.
const member = new EventEmitter();
d.add(member);
assert.deepStrictEqual(d.members, [member]);
member.emit('error', new Error('member'));
assert.strictEqual(seen.pop().message, 'member');
d.remove(member);
assert.strictEqual(member.domain, null);
assert.throws(() => member.emit('error', new Error('alone')), /alone/);

// intercept: an error argument goes to the domain, not the callback.
const calls = [];
const intercepted = d.intercept((value) => calls.push(value));
intercepted(null, 'ok');
const passed = new Error('passed');
intercepted(passed, 'ignored');
assert.deepStrictEqual(calls, ['ok']);
assert.strictEqual(seen.pop(), passed);
assert.strictEqual(passed.domain, d);

// A throw escaping a callback run in the domain reaches its handler, and
// the process goes on.
const thrown = new Error('thrown');
setImmediate(d.bind(() => {
  assert.strictEqual(process.domain, d);
  throw thrown;
}));
setImmediate(() => {
  setImmediate(() => {
    assert.strictEqual(seen.pop(), thrown);
    assert.strictEqual(thrown.domainThrown, true);
    assert.strictEqual(thrown.domain, d);
    assert.strictEqual(process.domain, null);
    console.log('handled');
  });
});
