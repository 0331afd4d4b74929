'use strict';
// args: --expose-internals

// The stream module loads its operators, compose, pipeline and promise forms
// on first use; until then the methods and functions are already in place
// with the names and lengths of what they stand for, and behave the same.

const assert = require('assert');
const util = require('util');

const deferred = ['internal/streams/operators', 'internal/streams/compose',
                  'internal/streams/pipeline', 'stream/promises'];
const loaded = (id) => process.moduleLoadList.includes(`NativeModule ${id}`);

const stream = require('stream');
const { Readable, PassThrough } = stream;
for (const id of deferred) assert.strictEqual(loaded(id), false, id);

// [method, kind] for every operator on Readable.prototype.
const OPERATORS = [
  ['drop', 'stream'], ['filter', 'stream'], ['flatMap', 'stream'], ['map', 'stream'],
  ['take', 'stream'], ['compose', 'stream'], ['every', 'promise'], ['forEach', 'promise'],
  ['reduce', 'promise'], ['toArray', 'promise'], ['some', 'promise'], ['find', 'promise'],
];
const shapes = OPERATORS.map(([name]) => {
  const fn = Readable.prototype[name];
  const desc = Object.getOwnPropertyDescriptor(Readable.prototype, name);
  assert.strictEqual(desc.enumerable, false, name);
  assert.strictEqual(typeof fn, 'function', name);
  return [name, fn.name, fn.length];
});
assert.strictEqual(stream.pipeline.name, 'pipeline');
assert.strictEqual(stream.compose.name, 'compose');
assert.strictEqual(typeof stream.pipeline[util.promisify.custom], 'function');
assert.ok(loaded('stream/promises'));

// The stand-ins say what the operators themselves say.
const ops = require('internal/streams/operators');
for (const [name, fnName, length] of shapes) {
  const op = ops.streamReturningOperators[name] ?? ops.promiseReturningOperators[name];
  assert.deepStrictEqual([fnName, length], [op.name, op.length], name);
}
assert.deepStrictEqual(
  OPERATORS.map(([name]) => name).sort(),
  [...Object.keys(ops.streamReturningOperators),
   ...Object.keys(ops.promiseReturningOperators)].sort());

// Called, they work as before and still refuse `new`.
assert.throws(() => new Readable.prototype.map(() => {}), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
(async () => {
  const mapped = Readable.from([1, 2, 3, 4]).map((x) => x * 2).filter((x) => x > 2);
  assert.ok(mapped instanceof Readable);
  assert.deepStrictEqual(await mapped.toArray(), [4, 6, 8]);
  assert.strictEqual(await Readable.from([1, 2, 3]).reduce((a, b) => a + b, 0), 6);

  const seen = [];
  const sink = new PassThrough();
  sink.on('data', (d) => seen.push(String(d)));
  await util.promisify(stream.pipeline)(Readable.from(['a', 'b']), sink);
  assert.deepStrictEqual(seen, ['a', 'b']);
  await stream.promises.finished(sink);

  const composed = stream.compose(new PassThrough(), new PassThrough());
  composed.end('z');
  assert.deepStrictEqual((await composed.toArray()).map(String), ['z']);

  await new Promise((resolve, reject) => {
    stream.pipeline(Readable.from(['q']), new PassThrough(), (err) => (err ? reject(err) : resolve()));
  });
  console.log('ok');
})().then(() => {}, (err) => { process.exitCode = 1; throw err; });
