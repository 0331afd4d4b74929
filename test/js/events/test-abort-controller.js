'use strict';

// AbortController/AbortSignal: reasons, listeners, any(), timeout() and the
// errors of misuse.

const assert = require('assert');

{
  const ac = new AbortController();
  const { signal } = ac;
  let events = 0;
  signal.onabort = () => events++;
  signal.addEventListener('abort', (e) => { assert.strictEqual(e.type, 'abort'); events++; });
  assert.strictEqual(signal.aborted, false);
  signal.throwIfAborted();
  ac.abort('why');
  ac.abort('again');
  assert.strictEqual(signal.aborted, true);
  assert.strictEqual(signal.reason, 'why');
  assert.strictEqual(events, 2);
  assert.throws(() => signal.throwIfAborted(), (err) => err === 'why');
}

{
  const signal = AbortSignal.abort();
  assert.strictEqual(signal.aborted, true);
  assert.strictEqual(signal.reason.name, 'AbortError');
  assert.throws(() => new AbortSignal(), { name: 'TypeError' });
  assert.throws(() => AbortSignal.prototype.aborted, { code: 'ERR_INVALID_THIS' });
}

// any() follows the first of its inputs to abort; an input aborted already
// makes it aborted at once.
{
  const a = new AbortController();
  const b = new AbortController();
  const both = AbortSignal.any([a.signal, b.signal]);
  b.abort('b first');
  a.abort('a later');
  assert.strictEqual(both.reason, 'b first');
  assert.strictEqual(AbortSignal.any([AbortSignal.abort('x')]).reason, 'x');
}

// timeout() aborts with a TimeoutError, and its timer alone does not keep
// the process alive.
{
  const signal = AbortSignal.timeout(5);
  const keepAlive = setTimeout(() => assert.fail('timeout did not fire'), 5000);
  signal.addEventListener('abort', () => {
    assert.strictEqual(signal.reason.name, 'TimeoutError');
    clearTimeout(keepAlive);
  });
  AbortSignal.timeout(60 * 60 * 1000);
}
