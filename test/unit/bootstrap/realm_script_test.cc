// The realm bootstrap script over stand-in bindings and modules: its load
// records, the binding loaders' caches, the internal require and the ids
// user code may load.

#include "bootstrap_fixture.h"

namespace vorn {
namespace {

// Runs the realm script against fake bindings and modules written in script. The fake
// `setInternalLoaders` catches the internalBinding and require that the script hands out and keeps
// them in `hooks`, from where SetUp makes them globals. `compiled` lists the ids whose compilation
// was asked for, while process.moduleLoadList is the script's own record of finished loads, so a
// failed load shows up in the first alone.
class RealmScriptTest : public BootstrapFixture {
 protected:
  void SetUp() override {
    BootstrapFixture::SetUp();
    // compileFunction returns the fake module's function as it stands, so its parameters must
    // follow the order exports, require, module, process, internalBinding, primordials. Ids such
    // as 'sqlite' have no body, which is enough for tests that just ask about them. `evaluate`
    // calls the steps with the wrap as `this` and `setExport` stores into `exported`, so a
    // facade's values can be read back.
    RunValue(R"js(
      globalThis.compiled = [];
      globalThis.hooks = {};
      const linked = { x: { linked: true } };
      globalThis.fakeModules = {
        'internal/errors': (exports, require, module) => {
          module.exports = {
            prepareStackTraceCallback() {},
            ErrorPrepareStackTrace() { return 'prepared'; },
            fatalExceptionStackEnhancers: {
              beforeInspector() {}, afterInspector() {},
            },
          };
        },
        'fs': (exports, require, module, process, internalBinding, primordials) => {
          exports.binding = internalBinding('fs');
          exports.hasPrimordials = Object.isFrozen(primordials);
          Object.defineProperty(exports, 'lazy',
            { enumerable: true, get() { return 'lazy'; } });
        },
        'cycle': (exports, require) => {
          exports.early = require('cycle');
          exports.done = true;
        },
        'internal/deps/pkg/a': (exports, require) => {
          exports.b = require('pkg/b').value;
          exports.fs = require('vorn:fs') === require('fs');
        },
        'internal/deps/pkg/b': (exports) => { exports.value = 'b'; },
        'broken': () => { throw new Error('broken body'); },
        'internal/legacy/processbinding': (exports) => {
          exports.util = () => ({ isMap() {} });
          exports.natives = () => ({});
        },
        'internal/test/x': (exports) => { exports.secret = 1; },
        'sea': (exports) => { exports.sea = true; },
      };
      const ids = [...Object.keys(fakeModules), 'internal/bootstrap/realm',
                   'sqlite', 'test', 'vfs', 'ffi', 'quic', 'test/reporters'];
      const bindings = {
        builtins: {
          builtinIds: ids,
          publicBuiltinIds: ids.filter((id) => !id.startsWith('internal/')),
          compileFunction(id) { compiled.push(id); return fakeModules[id]; },
          setInternalLoaders(internalBinding, require) {
            hooks.internalBinding = internalBinding;
            hooks.require = require;
          },
        },
        module_wrap: {
          ModuleWrap: class ModuleWrap {
            constructor(url, context, names, steps) {
              this.url = url; this.names = names; this.steps = steps;
              this.exported = {};
            }
            instantiate() {}
            evaluate() { this.steps.call(this); }
            setExport(name, value) { this.exported[name] = value; }
          },
        },
        errors: {
          setPrepareStackTraceCallback(f) { hooks.prepare = f; },
          setEnhanceStackForFatalException(a, b) { hooks.enhance = [a, b]; },
        },
        fs: { fsBinding: true },
        os: { osBinding: true },
      };
      globalThis.getInternalBinding = (name) => {
        if (!(name in bindings)) {
          const error = new TypeError(`No such binding: ${name}`);
          error.code = 'ERR_INVALID_MODULE';
          throw error;
        }
        return bindings[name];
      };
      globalThis.getLinkedBinding = (name) => {
        if (name in linked) return linked[name];
        throw new Error(`No such binding was linked: ${name}`);
      };
      globalThis.process = {};
    )js");
    v8::Local<v8::Object> global = context_->Global();
    // The arguments are passed by position: process, then the linked loader before the internal
    // one, then the primordials.
    v8::Local<v8::Value> argv[] = {
        global->Get(context_, Name("process")).ToLocalChecked(),
        global->Get(context_, Name("getLinkedBinding")).ToLocalChecked(),
        global->Get(context_, Name("getInternalBinding")).ToLocalChecked(),
        global->Get(context_, Name("primordials")).ToLocalChecked(),
    };
    v8::TryCatch try_catch(isolate_);
    if (loader_.CompileAndCallWith(context_, "internal/bootstrap/realm", 4, argv, nullptr)
            .IsEmpty()) {
      v8::String::Utf8Value message(isolate_, try_catch.Exception());
      FAIL() << "internal/bootstrap/realm threw: " << *message;
    }
    // This must come after the realm script has run, because that is when `hooks` is filled.
    // BuiltinModule isn't handed to a hook and is taken from the exports of the script's own id.
    RunValue(
        "globalThis.require = hooks.require;"
        "globalThis.internalBinding = hooks.internalBinding;"
        "globalThis.BuiltinModule = require('internal/bootstrap/realm').BuiltinModule;");
  }

  std::string LoadList() { return Run("process.moduleLoadList.join('|')"); }
};

TEST_F(RealmScriptTest, BootstrapRecordsAndHooks) {
  // Loads appear in the order they finish. The realm script itself leaves no record, although its
  // id can be required.
  EXPECT_EQ(LoadList(),
            "Internal Binding builtins|Internal Binding module_wrap|"
            "Internal Binding errors|NativeModule internal/errors");
  // 'prepared' comes from the fake internal/errors, which shows that Error.prepareStackTrace leads
  // to that module. `enhance` holds the two arguments passed to the errors binding, so typeof plus
  // length gives 'function2'. The fake ModuleWrap is an ordinary class, so the null parent of its
  // prototype is the realm script's doing.
  const char* cases[][2] = {
      {"Error.prepareStackTrace()", "prepared"},
      {"Object.getOwnPropertyDescriptor(Error, 'prepareStackTrace').enumerable", "false"},
      {"typeof hooks.prepare + hooks.enhance.length", "function2"},
      {"const d = Object.getOwnPropertyDescriptor(process, 'moduleLoadList');"
       "`${d.enumerable} ${d.configurable} ${d.writable}`",
       "true true false"},
      {"Object.getPrototypeOf(internalBinding('module_wrap').ModuleWrap.prototype)",
       "null"},
      // The realm script is never compiled as a module.
      {"Object.keys(require('internal/bootstrap/realm')).join()",
       "internalBinding,BuiltinModule,require"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
  EXPECT_EQ(Run("compiled.join()"), "internal/errors");
}

TEST_F(RealmScriptTest, InternalRequire) {
  // The rows run in order and feed the lists checked below. 'cycle' requires itself while it is
  // running and gets its own unfinished exports, the object that later has `done`. Inside
  // internal/deps/pkg/a, 'pkg/b' finds internal/deps/pkg/b, and 'vorn:fs' gives the same object as
  // 'fs'. 'broken' throws both times: a failed load must reset `loading`, or the second require
  // could take it for a cycle and return unfinished exports.
  const char* cases[][2] = {
      {"try { require('nope') } catch (e) { `${e.name}: ${e.message}` }",
       "TypeError: Missing internal module 'nope'"},
      {"const fs = require('fs');"
       "`${fs.binding.fsBinding} ${fs.hasPrimordials} ${require('fs') === fs}`",
       "true true true"},
      {"const c = require('cycle'); `${c.done} ${c.early === c}`", "true true"},
      {"const a = require('internal/deps/pkg/a'); `${a.b} ${a.fs}`", "b true"},
      {"try { require('broken') } catch (e) { e.message }", "broken body"},
      {"try { require('broken') } catch (e) { e.message }", "broken body"},
      {"`${BuiltinModule.map.get('broken').loaded} "
       "${BuiltinModule.map.get('broken').loading}`",
       "false false"},
  };
  // A dependency is recorded ahead of its user: the fs binding before fs, and pkg/b before pkg/a.
  // fs isn't listed again when pkg/a requires it.
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
  // One record per completed load, none for failures; a failed module is
  // compiled again.
  EXPECT_EQ(LoadList(),
            "Internal Binding builtins|Internal Binding module_wrap|"
            "Internal Binding errors|NativeModule internal/errors|"
            "Internal Binding fs|NativeModule fs|NativeModule cycle|"
            "NativeModule internal/deps/pkg/b|NativeModule internal/deps/pkg/a");
  EXPECT_EQ(Run("compiled.filter((id) => id === 'broken').length"), "2");
}

// Module records are made on first lookup: every id is known from the start,
// no other name ever is, and a record, once made, is the one every later
// lookup and require sees.
TEST_F(RealmScriptTest, ModuleRecordsOnFirstLookup) {
  // Names such as '__proto__' and 'toString' must not be found through Object.prototype. A record
  // taken before its module is required is updated by the load: `s` turns to loaded and its
  // exports are what require returned. In the last row the operands run from left to right, so
  // `seen` is still undefined at first, then require('fs') runs the callback, and `seen` is read
  // again after that.
  const char* cases[][2] = {
      {"[BuiltinModule.map.has('fs'), BuiltinModule.exists('internal/test/x'),"
       " BuiltinModule.map.has('sea'), BuiltinModule.map.has('nope'),"
       " BuiltinModule.map.has('__proto__'), BuiltinModule.map.has('toString')].join()",
       "true,true,true,false,false,false"},
      {"['nope', 'constructor', '__proto__', 'internal/test']"
       ".every((id) => BuiltinModule.map.get(id) === undefined)",
       "true"},
      {"const x = BuiltinModule.map.get('internal/test/x');"
       "`${x.id} ${x.filename} ${x.loaded} ${x === BuiltinModule.map.get('internal/test/x')}`",
       "internal/test/x internal/test/x.js false true"},
      {"const s = BuiltinModule.map.get('sea'); const e = require('sea');"
       "`${s.loaded} ${s.exports === e} ${e.sea}`",
       "true true true"},
      {"let seen; BuiltinModule.whenLoaded('fs', (e) => { seen = e; });"
       "`${seen === undefined} ${require('fs') === seen}`",
       "true true"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
  // Looking up records loads nothing.
  EXPECT_EQ(LoadList(),
            "Internal Binding builtins|Internal Binding module_wrap|"
            "Internal Binding errors|NativeModule internal/errors|"
            "NativeModule sea|Internal Binding fs|NativeModule fs");
}

TEST_F(RealmScriptTest, BindingLoaders) {
  // process.binding turns its argument into a string, which is how the object with toString
  // reaches 'os'. It refuses module_wrap although internalBinding serves it. 'util' and 'natives'
  // come from the fake internal/legacy/processbinding, whose functions build a new object at each
  // call, hence the !==. 'x' is found through both process functions. For a missing name the
  // getter's own error comes through, code included.
  const char* cases[][2] = {
      {"process.binding('fs') === internalBinding('fs')", "true"},
      {"process.binding({ toString() { return 'os'; } }).osBinding", "true"},
      {"try { process.binding('module_wrap') } catch (e) { e.message }",
       "No such module: module_wrap"},
      {"process.binding('util') !== process.binding('util') &&"
       " typeof process.binding('util').isMap",
       "function"},
      {"process.binding('natives') !== process.binding('natives')", "true"},
      {"try { process._linkedBinding('y') } catch (e) { e.message }",
       "No such binding was linked: y"},
      {"process._linkedBinding('x') === process.binding('x')", "true"},
      {"try { internalBinding('missing') } catch (e) { `${e.code} ${e.message}` }",
       "ERR_INVALID_MODULE No such binding: missing"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
  // Failed lookups leave no record, and fs has a single one for its two lookups. The filter drops
  // the 'NativeModule' entries, which this test doesn't check.
  EXPECT_EQ(Run("process.moduleLoadList.filter((r) => r.startsWith('Internal')).join()"),
            "Internal Binding builtins,Internal Binding module_wrap,"
            "Internal Binding errors,Internal Binding fs,Internal Binding os");
}

TEST_F(RealmScriptTest, IdsUsersMayLoad) {
  // The order of the rows matters, as the later ones change what users may load. At first 'test'
  // and 'sea' need the vorn: prefix, which normalizing strips, and 'sqlite' is refused even with
  // it. allowRequireByUsers opens sqlite under its prefix alone. exposeInternals then opens
  // internal ids, apart from the realm script, so compileForPublicLoader now works on
  // internal/test/x where it threw before; its `secret` isn't among the export keys. The empty
  // list comes last because it closes fs as well.
  const char* cases[][2] = {
      {"BuiltinModule.normalizeRequirableId('vorn:test')", "test"},
      {"BuiltinModule.normalizeRequirableId('test')", "undefined"},
      {"BuiltinModule.normalizeRequirableId('fs')", "fs"},
      {"BuiltinModule.normalizeRequirableId('internal/test/x')", "undefined"},
      {"BuiltinModule.isBuiltin('sea')", "false"},
      {"BuiltinModule.isBuiltin('vorn:sea')", "true"},
      {"BuiltinModule.isBuiltin('vorn:fs') && BuiltinModule.isBuiltin('fs')", "true"},
      {"BuiltinModule.canBeRequiredByUsers('sqlite')", "false"},
      {"BuiltinModule.normalizeRequirableId('vorn:sqlite')", "undefined"},
      {"BuiltinModule.getAllBuiltinModuleIds().slice(-7).join()",
       "vorn:ffi,vorn:sea,vorn:sqlite,vorn:quic,vorn:test,vorn:test/reporters,vorn:vfs"},
      {"BuiltinModule.getSchemeOnlyModuleNames().length", "7"},
      {"try { BuiltinModule.allowRequireByUsers('internal/bootstrap/realm') }"
       " catch (e) { e.message }",
       "Should not allow internal/bootstrap/realm"},
      {"try { BuiltinModule.map.get('internal/test/x').compileForPublicLoader() }"
       " catch (e) { e.message }",
       "Should not compile internal/test/x for public use"},
      {"BuiltinModule.allowRequireByUsers('sqlite');"
       "`${BuiltinModule.normalizeRequirableId('vorn:sqlite')} "
       "${BuiltinModule.normalizeRequirableId('sqlite')}`",
       "sqlite undefined"},
      {"BuiltinModule.exposeInternals();"
       "`${BuiltinModule.normalizeRequirableId('internal/test/x')} "
       "${BuiltinModule.normalizeRequirableId('vorn:internal/test/x')} "
       "${BuiltinModule.isBuiltin('internal/bootstrap/realm')}`",
       "internal/test/x internal/test/x false"},
      {"const m = BuiltinModule.map.get('internal/test/x');"
       "m.compileForPublicLoader(); m.exportKeys.length",
       "0"},
      {"BuiltinModule.setRealmAllowRequireByUsers([]);"
       "`${BuiltinModule.isBuiltin('fs')} ${BuiltinModule.isBuiltin('vorn:fs')}`",
       "false false"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
}

TEST_F(RealmScriptTest, ESMFacadeCapturesOwnExports) {
  // The facade is built once and handed out again. Its names are the module's own keys, the `lazy`
  // getter included, followed by default, which is the exports object itself. The last two values
  // are read from `exported`, so they show that the facade's steps ran and called setExport.
  EXPECT_EQ(Run("const fs = BuiltinModule.map.get('fs');"
                "fs.compileForPublicLoader();"
                "const facade = fs.getESMFacade();"
                "`${facade === fs.getESMFacade()} ${facade.url} ${facade.names.join()} "
                "${facade.exported.default === fs.exports} "
                "${facade.exported.hasPrimordials}`"),
            "true vorn:fs binding,hasPrimordials,lazy,default true true");
}

// The scripts that need a whole environment to run are at least compiled
// with their kind's parameters: a syntax the engine lacks fails here.
class BootstrapScriptsCompileTest : public BootstrapFixture {};

// The scripts are compiled and not called, so this finds syntax errors but says nothing of what
// they do when run.
TEST_F(BootstrapScriptsCompileTest, EveryBootstrapAndMainScriptCompiles) {
  for (const char* id : {
           "internal/bootstrap/vorn",
           "internal/bootstrap/web/exposed-wildcard",
           "internal/bootstrap/web/exposed-window-or-worker",
           "internal/bootstrap/switches/is_main_thread",
           "internal/bootstrap/switches/is_not_main_thread",
           "internal/bootstrap/switches/does_own_process_state",
           "internal/bootstrap/switches/does_not_own_process_state",
           "internal/main/run_main_module",
           "internal/main/eval_string",
           "internal/main/eval_stdin",
           "internal/main/print_help",
           "internal/process/worker_thread_only",
           "internal/process/per_thread",
           "internal/process/execution",
           "internal/process/warning",
           "internal/process/signal",
           "internal/process/pre_execution",
       }) {
    // A new TryCatch for each script keeps one script's exception out of the next one's message.
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::Function> compiled;
    if (!loader_.LookupAndCompileFunction(context_, id, nullptr).ToLocal(&compiled)) {
      v8::String::Utf8Value message(isolate_, try_catch.Exception());
      // ADD_FAILURE records the error and lets the loop go on, where FAIL would return at the
      // first bad script.
      ADD_FAILURE() << id << ": " << *message;
    }
  }
}

}  // namespace
}  // namespace vorn
