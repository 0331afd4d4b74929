'use strict';
// args: --expose-internals --no-warnings

// Records whose exports a function sets: imports reach the function as
// namespaces, exports stay live after evaluation, and bad name lists are
// refused before anything is compiled.
const assert = require('assert');
const { createDynamicModule } =
  require('internal/modules/esm/create_dynamic_module');
const { internalBinding } = require('internal/test/binding');
const { ModuleWrap } = internalBinding('module_wrap');

function leaf(url, source) {
  return new ModuleWrap(url, undefined, source, 0, 0);
}

(async () => {
  const dep = leaf('dyn:dep', 'export const n = 20;');
  const seen = [];
  const { module, reflect } = createDynamicModule(
    ['dyn:dep'], ['default', 'count', 'bump'], 'dyn:main', (r) => {
      seen.push(Object.keys(r.imports).join(','), r.imports['dyn:dep'].n);
      r.exports.default.set('dflt');
      r.exports.count.set(r.imports['dyn:dep'].n + 1);
      r.exports.bump.set(() => r.exports.count.set(r.exports.count.get() + 1));
    });
  assert.strictEqual(module.url, 'dyn:main');
  assert.deepStrictEqual(module.getModuleRequests().map((r) => r.specifier), ['dyn:dep']);
  module.link([dep]);
  module.instantiate();
  await module.evaluate(-1, false);
  assert.deepStrictEqual(seen, ['dyn:dep', 20]);
  const ns = module.getNamespace();
  assert.deepStrictEqual(Object.keys(ns).sort(), ['bump', 'count', 'default']);
  assert.strictEqual(ns.default, 'dflt');
  ns.bump();
  assert.strictEqual(ns.count, 22);
  assert.ok(Object.isFrozen(reflect.exports));

  // Without imports or an evaluate function the exports stay undefined.
  const bare = createDynamicModule([], ['x']).module;
  bare.link([]);
  bare.instantiate();
  await bare.evaluate(-1, false);
  assert.strictEqual(bare.getNamespace().x, undefined);

  for (const [args, code] of [
    [[{}, []], 'ERR_INVALID_ARG_TYPE'],
    [[[], [1]], 'ERR_INVALID_ARG_TYPE'],
    [[[], ['a b']], 'ERR_INVALID_ARG_VALUE'],
    [[[], ['x', 'x']], 'ERR_INVALID_ARG_VALUE'],
    [[['a', 'a'], []], 'ERR_INVALID_ARG_VALUE'],
    [[[], [], 5], 'ERR_INVALID_ARG_TYPE'],
    [[[], [], '', 'f'], 'ERR_INVALID_ARG_TYPE'],
  ]) {
    assert.throws(() => createDynamicModule(...args), { code }, JSON.stringify(args));
  }

  // The type stripper blanks types in place.
  const { stripTypeScriptModuleTypes } = require('internal/modules/typescript');
  assert.strictEqual(stripTypeScriptModuleTypes('let x: number = 1;', '/x.ts'),
                     'let x         = 1;');
  assert.throws(() => stripTypeScriptModuleTypes(1, '/x.ts'), { code: 'ERR_INVALID_ARG_TYPE' });
  console.log('ok');
})().catch((error) => { console.error(error); process.exit(1); });
