// The built-in script modules over the real bindings of this area (os,
// types, options) on a real environment. Bindings of other areas are
// stand-ins set per test in `testBindings`.

#include "env_fixture.h"
#include "vorn.h"
#include "vorn_builtins.h"
#include "vorn_options.h"
#include "vorn_os.h"
#include "vorn_types.h"

namespace vorn::options_parser {
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

using InitFunction = void (*)(v8::Local<v8::Object>, v8::Local<v8::Value>,
                              v8::Local<v8::Context>, void*);

class ScriptModulesTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    ASSERT_TRUE(vorn::InitializeContext(context()).FromJust());
    v8::Local<v8::Object> exports =
        vorn::GetPerContextExports(context(), isolate_data_.get()).ToLocalChecked();
    SetGlobal("primordials",
              exports->Get(context(), Str("primordials")).ToLocalChecked());
    v8::Local<v8::Object> real = v8::Object::New(isolate());
    const std::pair<const char*, InitFunction> bindings[] = {
        {"os", vorn::os::Initialize},
        {"types", vorn::InitializeTypes},
        {"options", vorn::options_parser::Initialize},
    };
    for (const auto& [name, init] : bindings) {
      v8::Local<v8::Object> target = v8::Object::New(isolate());
      init(target, v8::Undefined(isolate()), context(), nullptr);
      real->Set(context(), Str(name), target).Check();
    }
    SetGlobal("realBindings", real);
    SetGlobal("process", process_);
    SetGlobal("loadBuiltin",
              v8::Function::New(context(), LoadBuiltin,
                                v8::External::New(isolate(), env_))
                  .ToLocalChecked());
    Run("globalThis.tempDir = '/tmp/from-env';"
        "globalThis.testBindings = {"
        "  credentials: { getTempDir: () => globalThis.tempDir },"
        "  constants: { os: { signals: { SIGINT: 2 }, priority: {} } },"
        "};"
        "globalThis.internalBinding = (name) => {"
        "  if (name in realBindings) return realBindings[name];"
        "  if (name in testBindings) return testBindings[name];"
        "  throw new Error(`No such binding: ${name}`); };"
        "const modules = new Map();"
        "globalThis.require = (id) => {"
        "  if (modules.has(id)) return modules.get(id).exports;"
        "  const module = { exports: {}, id };"
        "  modules.set(id, module);"
        "  loadBuiltin(id, module.exports, require, module, process,"
        "              internalBinding, primordials);"
        "  return module.exports; };");
  }

  static void LoadBuiltin(const v8::FunctionCallbackInfo<v8::Value>& info) {
    auto* env = static_cast<vorn::Environment*>(
        info.Data().As<v8::External>()->Value());
    vorn::Utf8Value id(info.GetIsolate(), info[0]);
    v8::Local<v8::Value> argv[6];
    for (int i = 0; i < 6; i++) argv[i] = info[i + 1];
    v8::Local<v8::Value> result;
    if (env->builtin_loader()
            ->CompileAndCallWith(info.GetIsolate()->GetCurrentContext(),
                                 *id, 6, argv, env->principal_realm())
            .ToLocal(&result))
      info.GetReturnValue().Set(result);
  }

  // Runs `script` as a function body; a throw becomes "threw: code|message".
  std::string Eval(const std::string& script) {
    return RunToString(
        "(() => { try { return String((() => {" + script +
        "})()); } catch (e) { return 'threw: ' + (e && e.code) + '|' +"
        " (e && e.message); } })()");
  }

  void ExpectAll(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [script, expected] : cases)
      EXPECT_EQ(expected, Eval(script)) << script;
  }
};

TEST_F(ScriptModulesTest, OsModule) {
  ExpectAll({
      {"const l = require('os').loadavg();"
       "return l.length === 3 && l.every((x) => x >= 0)",
       "true"},
      {"const c = require('os').cpus();"
       "return c.length > 0 && Object.keys(c[0]).join() + '/' +"
       " Object.keys(c[0].times).join()",
       "model,speed,times/user,nice,sys,idle,irq"},
      {"const lo = require('os').networkInterfaces().lo"
       "  .find((a) => a.family === 'IPv4');"
       "return JSON.stringify(lo)",
       "{\"address\":\"127.0.0.1\",\"netmask\":\"255.0.0.0\",\"family\":"
       "\"IPv4\",\"mac\":\"00:00:00:00:00:00\",\"internal\":true,"
       "\"cidr\":\"127.0.0.1/8\"}"},
      {"return Object.keys(require('os').userInfo()).join()",
       "uid,gid,username,homedir,shell"},
      {"return require('os').tmpdir()", "/tmp/from-env"},
      {"globalThis.tempDir = undefined;"
       "return require('os').tmpdir()",
       "/tmp"},
      {"const os = require('os');"
       "return [os.type(), os.endianness(), os.EOL === '\\n', os.devNull,"
       " os.constants.signals.SIGINT, typeof os.release()].join()",
       "Linux,LE,true,/dev/null,2,string"},
      {"return require('os').getPriority(2 ** 31 - 1)",
       "threw: ERR_SYSTEM_ERROR|A system error occurred: uv_os_getpriority "
       "returned ESRCH (no such process)"},
      {"try { require('os').setPriority(2 ** 31 - 1, 0) } catch (e) {"
       "  return [e.name, e.info.code, e.errno < 0, e.syscall].join() }",
       "SystemError,ESRCH,true,uv_os_setpriority"},
      {"return require('os').setPriority(0, 20)", "threw: ERR_OUT_OF_RANGE|"
       "The value of \"priority\" is out of range. It must be >= -20 && <= 19. "
       "Received 20"},
      {"return require('os').getPriority('1')", "threw: ERR_INVALID_ARG_TYPE|"
       "The \"pid\" argument must be of type number. Received type string ('1')"},
      {"return require('os').userInfo(1)", "threw: ERR_INVALID_ARG_TYPE|"
       "The \"options\" argument must be of type object. Received type number (1)"},
  });
}

TEST_F(ScriptModulesTest, UtilTypesUseTheEngine) {
  ExpectAll({
      {"const t = require('internal/util/types');"
       "return [t.isProxy(new Proxy(new Map(), {})),"
       " t.isMap(new Proxy(new Map(), {})), t.isDataView(new DataView("
       " new ArrayBuffer(1))), t.isDataView(new Uint8Array(1)),"
       " t.isUint8Array(new Uint8Array(1)), t.isUint8Array(new Int8Array(1)),"
       " t.isBoxedPrimitive(Object(1n)), t.isTypedArray([])].join()",
       "true,false,true,false,true,false,true,false"},
      {"return require('internal/util/types').isProxy === realBindings.types.isProxy",
       "true"},
  });
}

TEST_F(ScriptModulesTest, OptionValuesAfterBootstrap) {
  EXPECT_EQ("threw: ERR_OPTIONS_BEFORE_BOOTSTRAPPING|Should not query options "
            "before bootstrapping is done",
            Eval("return require('internal/options').getOptionValue('--warnings')"));
  realm()->DoneBootstrapping();
  env_->options()->warnings = false;
  ExpectAll({
      {"const o = require('internal/options');"
       "return [o.getOptionValue('--warnings'), o.getOptionValue('--no-warnings'),"
       " o.getOptionValue('--nope'),"
       " o.getOptionsAsFlagsFromBinding().includes('--no-warnings'),"
       " o.getCLIOptionsInfo().options.get('--warnings').defaultIsTrue].join()",
       "false,true,,true,true"},
      // Values are read once and kept until refreshed.
      {"const o = require('internal/options');"
       "const first = o.getOptionValue('--warnings');"
       "realBindings.options.getCLIOptionsValues = null;"
       "return first === o.getOptionValue('--warnings')",
       "true"},
  });
}

TEST_F(ScriptModulesTest, WarningsArePrintedOnceWithTheirCode) {
  realm()->DoneBootstrapping();
  Run("globalThis.printed = []; globalThis.ticks = [];"
      "process.release = { name: 'vorn' }; process.pid = 42;"
      "process._rawDebug = (text) => printed.push(text);"
      "process.nextTick = (fn, ...args) => ticks.push(() => fn(...args));"
      "const { onWarning } = require('internal/process/warning');"
      "const listeners = [onWarning];"
      "process.emit = (event, value) => {"
      "  if (event === 'warning') listeners.forEach((l) => l(value)); };"
      "globalThis.flush = () => { while (ticks.length) ticks.shift()(); };");
  ExpectAll({
      {"const { emitWarning } = require('internal/process/warning');"
       "emitWarning('first', 'CustomWarning', 'MY_CODE');"
       "emitWarning('second', { type: 'Other', detail: 'more' });"
       "const before = printed.length; flush();"
       "return before + '\\n' + printed.join('\\n')",
       "0\n"
       "(vorn:42) [MY_CODE] CustomWarning: first\n"
       "(Use `vorn --trace-warnings ...` to show where the warning was "
       "created)\n"
       "(vorn:42) Other: second\nmore"},
      {"process.noDeprecation = true;"
       "require('internal/process/warning').emitWarning('x', 'DeprecationWarning');"
       "return ticks.length",
       "0"},
      {"process.noDeprecation = false; process.throwDeprecation = true;"
       "require('internal/process/warning').emitWarning('y', 'DeprecationWarning', 'DEP1')",
       "threw: DEP1|y"},
      {"return require('internal/process/warning').emitWarning(5)",
       "threw: ERR_INVALID_ARG_TYPE|The \"warning\" argument must be of type "
       "string or an instance of Error. Received type number (5)"},
  });
}

}  // namespace
