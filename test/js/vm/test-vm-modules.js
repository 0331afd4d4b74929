// args: --experimental-vm-modules
// Source text and synthetic modules linked by the caller, in a context and
// in the main context: import.meta, evaluation errors and time limits.
import assert from 'assert';
import vm from 'vm';

const ctx = vm.createContext({ out: [] });
const syn = new vm.SyntheticModule(['x'], function() { this.setExport('x', 41); },
                                   { context: ctx });
const mod = new vm.SourceTextModule(
  "import { x } from 'syn'; out.push(x + 1, import.meta.tag); export const y = x * 2;",
  { context: ctx, identifier: 'vm:main',
    initializeImportMeta(meta, m) { meta.tag = m === mod ? 'tagged' : 'wrong'; } });
assert.strictEqual(mod.status, 'unlinked');
assert.deepStrictEqual(mod.dependencySpecifiers, ['syn']);
assert.strictEqual(mod.identifier, 'vm:main');
await mod.link((specifier) => {
  assert.strictEqual(specifier, 'syn');
  return syn;
});
assert.strictEqual(mod.status, 'linked');
await mod.evaluate();
assert.strictEqual(mod.status, 'evaluated');
assert.deepStrictEqual(ctx.out, [42, 'tagged']);
assert.strictEqual(mod.namespace.y, 82);

// A module of another context cannot be linked in.
const other = new vm.SourceTextModule("import 'a';");
await assert.rejects(other.link(() => syn), { code: 'ERR_VM_MODULE_DIFFERENT_CONTEXT' });

const loop = new vm.SourceTextModule('while (true) {}');
await loop.link(() => {});
await assert.rejects(loop.evaluate({ timeout: 30 }),
                     { code: 'ERR_SCRIPT_EXECUTION_TIMEOUT' });

const bad = new vm.SourceTextModule('throw new Error("boom")');
await bad.link(() => {});
let thrown;
await bad.evaluate().catch((e) => { thrown = e; });
assert.strictEqual(thrown.message, 'boom');
assert.strictEqual(bad.status, 'errored');
assert.strictEqual(bad.error, thrown);
// A context with its own microtask queue: the module's promise jobs have
// run when evaluation returns.
const own = vm.createContext({ log: [] }, { microtaskMode: 'afterEvaluate' });
const queued = new vm.SourceTextModule(
  'Promise.resolve().then(() => log.push("job")); log.push("body");', { context: own });
await queued.link(() => {});
const evaluation = queued.evaluate();
assert.deepStrictEqual(own.log, ['body', 'job']);
await evaluation;
console.log('ok');
