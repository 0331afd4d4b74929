// args: --experimental-vm-modules
'use strict';

// The importModuleDynamically option of vm.Script, the run* helpers,
// compileFunction and createContext: import() from the compiled code calls
// it with the specifier, the script, function or context and the
// attributes.

const assert = require('assert');
const vm = require('vm');

const calls = [];
function hook(tag) {
  return (specifier, referrer, attributes) => {
    calls.push({ tag, specifier, referrer, attributes });
    return { tag, specifier };
  };
}

(async () => {
  const script = new vm.Script('import("a")', {
    importModuleDynamically: hook('script'),
  });
  assert.deepStrictEqual(await script.runInThisContext(),
                         { tag: 'script', specifier: 'a' });
  assert.strictEqual(calls[0].referrer, script);
  assert.deepStrictEqual({ ...calls[0].attributes }, {});

  // The same script run in another context still uses its own callback.
  const ctx = vm.createContext({});
  assert.strictEqual((await script.runInContext(ctx)).tag, 'script');

  const fn = vm.compileFunction('return import("b")', [], {
    importModuleDynamically: hook('function'),
  });
  assert.deepStrictEqual(await fn(), { tag: 'function', specifier: 'b' });
  assert.strictEqual(calls.at(-1).referrer, fn);

  assert.strictEqual(
    (await vm.runInThisContext('import("c")', {
      importModuleDynamically: hook('helper'),
    })).tag, 'helper');
  assert.strictEqual(
    (await vm.runInNewContext('import("d")', {}, {
      importModuleDynamically: hook('new-context'),
    })).specifier, 'd');

  // A callback's error rejects the import; a vm module stands for its
  // namespace.
  const failing = new vm.Script('import("e")', {
    importModuleDynamically() { throw new Error('refused'); },
  });
  await assert.rejects(failing.runInThisContext(), { message: 'refused' });
  const synthetic = new vm.SyntheticModule(['answer'], function() {
    this.setExport('answer', 42);
  });
  await synthetic.link(() => {});
  await synthetic.evaluate();
  const viaModule = new vm.Script('import("f")', {
    importModuleDynamically: () => synthetic,
  });
  const namespace = await viaModule.runInThisContext();
  assert.strictEqual(namespace.answer, 42);
  assert.strictEqual(namespace, synthetic.namespace);
  // The same for a module's callback.
  const importer = new vm.SourceTextModule('export const got = import("h");', {
    importModuleDynamically: () => synthetic,
  });
  await importer.link(() => {});
  await importer.evaluate();
  assert.strictEqual(await importer.namespace.got, synthetic.namespace);
  // A module that failed to evaluate rejects the import with its error.
  const broken = new vm.SourceTextModule('throw new Error("broken")');
  await broken.link(() => {});
  await assert.rejects(broken.evaluate(), { message: 'broken' });
  await assert.rejects(new vm.Script('import("i")', {
    importModuleDynamically: () => broken,
  }).runInThisContext(), { message: 'broken' });

  // The main context's loader on request, and for scripts without the
  // option.
  const builtin = new vm.Script('import("fs")', {
    importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER,
  });
  assert.strictEqual(typeof (await builtin.runInThisContext()).readFileSync,
                     'function');
  const plain = new vm.Script('import("path")');
  assert.strictEqual(typeof (await plain.runInThisContext()).join, 'function');

  // A context's callback answers for code there that has none of its own,
  // and for code without a referrer (eval); the code's own callback wins.
  const sandbox = {};
  const contextCalls = [];
  vm.createContext(sandbox, {
    importModuleDynamically(specifier, referrer) {
      contextCalls.push([specifier, referrer]);
      return specifier === 'mod' ? synthetic : { from: 'context', specifier };
    },
  });
  const inContext = [
    [() => vm.runInContext('import("j")', sandbox), { from: 'context', specifier: 'j' }],
    [() => new vm.Script('import("k")').runInContext(sandbox), { from: 'context', specifier: 'k' }],
    [() => vm.runInContext('eval("import(\'l\')")', sandbox), { from: 'context', specifier: 'l' }],
    [() => vm.runInContext('import("mod")', sandbox), synthetic.namespace],
    [() => script.runInContext(sandbox), { tag: 'script', specifier: 'a' }],
  ];
  for (const [run, expected] of inContext) {
    const result = await run();
    if (expected === synthetic.namespace) assert.strictEqual(result, expected);
    else assert.deepStrictEqual({ ...result }, expected);
  }
  assert.deepStrictEqual(contextCalls.map(([specifier]) => specifier), ['j', 'k', 'l', 'mod']);
  for (const [, referrer] of contextCalls) assert.strictEqual(referrer, sandbox);
  // Without a callback the context's code uses the main context's loader.
  const bare = vm.createContext({});
  assert.strictEqual(typeof (await vm.runInContext('import("path")', bare)).join, 'function');

  for (const bad of [1, 'x', {}, null]) {
    assert.throws(() => new vm.Script('1', { importModuleDynamically: bad }),
                  { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => vm.compileFunction('1', [], {
      importModuleDynamically: bad,
    }), { code: 'ERR_INVALID_ARG_TYPE' });
  }
})().then(() => console.log('ok'));
