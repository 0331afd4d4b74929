// Runs each test/js/fs/test-*.js on a real environment: the built-in modules
// load from the compiled-in sources with the real bindings, and a small
// stand-in plays the process object (next ticks, exit code, exit event,
// warnings). A test passes when it ends with exit code 0 and nothing thrown.

#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/builtin_bindings.h"
#include "env_fixture.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_process.h"

namespace {

// A file that can't be opened gives an empty string, not an error, so callers see a missing file
// as empty text. Binary mode keeps the bytes as stored.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Backs the harness console. The second argument picks the stream: only the boolean true selects
// stderr, so console.error passes true and console.log passes false.
void Print(const v8::FunctionCallbackInfo<v8::Value>& info) {
  vorn::Utf8Value text(info.GetIsolate(), info[0]);
  std::fprintf(info[1]->IsTrue() ? stderr : stdout, "%s\n", *text);
}

// Native half of requireBuiltin in the harness. It runs a built-in module by id with the six
// values its wrapper function takes; the module hands back its results through the exports object
// among them. If the call yields no result, the return value stays unset and an exception still
// pending goes on to the calling script.
void LoadBuiltin(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // The loader pointer travels as the function's data, set where Passes creates this function. It
  // is borrowed from the environment, which must outlive any call.
  auto* loader = static_cast<vorn::builtins::BuiltinLoader*>(
      info.Data().As<v8::External>()->Value());
  vorn::Utf8Value id(isolate, info[0]);
  v8::Local<v8::Value> argv[6];
  // The id sits at index 0, so the module arguments are shifted by one: argv[0] takes info[1]
  // (exports) and argv[5] takes info[6] (primordials). The order must match the loadBuiltin call
  // in the harness.
  for (int i = 0; i < 6; i++) argv[i] = info[i + 1];
  v8::Local<v8::Value> result;
  if (loader->CompileAndCallWith(isolate->GetCurrentContext(), *id, 6, argv, nullptr)
          .ToLocal(&result)) {
    info.GetReturnValue().Set(result);
  }
}

// Compiles a test file as a CommonJS module function.
void CompileFile(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  vorn::Utf8Value path(isolate, info[0]);
  // The wrapper opens on the same line as the file's first line, so line numbers in stack traces
  // match the file. The newline before the closing brace keeps a last line that is a // comment
  // from swallowing it.
  std::string source = "(function (exports, require, module, __filename, __dirname) {" +
                       ReadText(*path) + "\n})";
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> fn;
  // Running the script only evaluates the function expression; the test body runs later, when
  // runFile calls the returned function. The source goes in as a C string, so text after a NUL
  // byte would be cut off. A syntax error leaves the return value unset.
  if (v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, source.c_str())
                                       .ToLocalChecked())
          .ToLocal(&script) &&
      script->Run(context).ToLocal(&fn)) {
    info.GetReturnValue().Set(fn);
  }
}

// Evaluates to a function that Passes calls once per test to get the runner object. Both module
// caches store a module before its body runs, so a require cycle gets the partly filled exports
// instead of recursing forever. Relative ids are written without an extension: './x' becomes
// dir/x.js. Timers ignore their delay and join the next-tick queue, so they run in the order they
// were queued, and runTicks keeps going until callbacks add no more.
constexpr const char* kHarness = R"JS(
(function (primordials, getInternalBinding, loadBuiltin, compileFile, print, facts) {
  // One binding object per name, as the realm's own loader keeps them.
  const bindings = new Map();
  function internalBinding(name) {
    if (!bindings.has(name)) bindings.set(name, getInternalBinding(name));
    return bindings.get(name);
  }
  const ticks = [];
  const exitListeners = [];
  const process = {
    env: {}, platform: 'linux', argv: ['vorn', facts.file], execArgv: [],
    exitCode: undefined, versions: {}, release: { name: 'vorn' },
    cwd: () => facts.cwd,
    getuid: () => facts.uid, getgid: () => facts.gid, umask: () => facts.umask,
    nextTick(fn, ...args) { ticks.push(() => fn(...args)); },
    emitWarning(warning, type, code) { globalThis.warnings.push({ warning, type, code }); },
    on(name, fn) { if (name === 'exit') exitListeners.push(fn); return process; },
    once(name, fn) { return process.on(name, fn); },
  };
  globalThis.warnings = [];
  globalThis.process = process;
  const modules = new Map();
  function requireBuiltin(id) {
    const cached = modules.get(id);
    if (cached !== undefined) return cached.exports;
    const module = { exports: {}, id };
    modules.set(id, module);
    loadBuiltin(id, module.exports, requireBuiltin, module, process, internalBinding, primordials);
    return module.exports;
  }
  function requireFor(dir) {
    return function require(id) {
      if (id === 'util') {
        const { promisify } = requireBuiltin('internal/util');
        return { promisify };
      }
      if (id.startsWith('./')) return runFile(`${dir}/${id.slice(2)}.js`).exports;
      return requireBuiltin(id);
    };
  }
  const files = new Map();
  function runFile(file) {
    if (files.has(file)) return files.get(file);
    const module = { exports: {} };
    files.set(file, module);
    const dir = file.slice(0, file.lastIndexOf('/'));
    compileFile(file)(module.exports, requireFor(dir), module, file, dir);
    return module;
  }
  globalThis.console = {
    log: (...a) => print(a.join(' '), false),
    error: (...a) => print(a.map((x) => (x && x.stack) ? `${x}\n${x.stack}` : x).join(' '), true),
  };
  globalThis.setTimeout = (fn, ms, ...args) => { ticks.push(() => fn(...args)); return {}; };
  globalThis.Buffer = requireBuiltin('buffer').Buffer;
  // As the bootstrap does: native code makes Buffers with this prototype.
  internalBinding('buffer').setBufferPrototype(globalThis.Buffer.prototype);
  return {
    process,
    // The first binding the test needs that this runtime does not have
    // yet, if any: the fs constants, the fs binding and, for directory
    // streams (opendir, and cp, which walks directories with them), fs_dir.
    missingBinding(source) {
      const needed = ['constants', 'fs'];
      if (/opendir|\bcp\b|cpSync/.test(source)) needed.push('fs_dir');
      for (const name of needed) {
        try {
          internalBinding(name);
        } catch {
          return name;
        }
      }
      return '';
    },
    start() { runFile(facts.file); },
    // Runs pending next ticks; true when any ran.
    runTicks() {
      let ran = false;
      while (ticks.length > 0) { ran = true; ticks.shift()(); }
      return ran;
    },
    exit() { for (const fn of exitListeners) fn(process.exitCode ?? 0); },
  };
})
)JS";

// The parameter is a bare file name inside FS_SCRIPT_TESTS_DIR. The base fixture supplies the
// isolate, context, loop and environment.
class FsScriptTest : public EnvironmentTest,
                     public ::testing::WithParamInterface<std::string> {
 protected:
  // Runs a script function and reports what it threw.
  bool Call(v8::Local<v8::Object> obj, const char* name, v8::Local<v8::Value>* result = nullptr) {
    // Catches whatever the script throws, so it becomes a test failure with its text instead of
    // staying pending in the isolate.
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Value> fn = obj->Get(context(), Str(name)).ToLocalChecked();
    v8::Local<v8::Value> value;
    // Calls with obj as the receiver and no arguments, so it suits start, runTicks and exit but
    // not missingBinding, which needs the source text.
    if (!fn.As<v8::Function>()->Call(context(), obj, 0, nullptr).ToLocal(&value)) {
      v8::Local<v8::Value> stack;
      std::string text = try_catch.HasCaught()
          ? vorn::Utf8Value(isolate(), try_catch.Exception()).ToString() : "(terminated)";
      // Only objects can carry a stack; a thrown string or number is reported by its text alone.
      if (try_catch.HasCaught() && try_catch.Exception()->IsObject() &&
          try_catch.Exception().As<v8::Object>()->Get(context(), Str("stack")).ToLocal(&stack)) {
        text += "\n" + vorn::Utf8Value(isolate(), stack).ToString();
      }
      ADD_FAILURE() << name << " threw: " << text;
      return false;
    }
    if (result != nullptr) *result = value;
    return true;
  }
};

// Builds the harness, skips if a needed binding is absent, runs the test file, then turns the
// queues until nothing is pending. Only after that do the exit listeners run and the exit code get
// checked.
TEST_P(FsScriptTest, Passes) {
  vorn::test::RegisterBuiltinBindingsOnce();
  vorn::binding::CreateInternalBindingTemplates(env_->isolate_data());
  const std::string file = std::string(FS_SCRIPT_TESTS_DIR) + "/" + GetParam();
  v8::Local<v8::Object> per_context =
      vorn::GetPerContextExports(context(), env_->isolate_data()).ToLocalChecked();
  v8::Local<v8::Value> primordials =
      per_context->Get(context(), Str("primordials")).ToLocalChecked();

  v8::Local<v8::Object> facts = v8::Object::New(isolate());
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  // The mask can be read only by setting it, so it is set to 0 and put back at once. Files created
  // between the two calls would miss the mask, so this must stay ahead of any script work.
  mode_t mask = umask(0);
  umask(mask);
  facts->Set(context(), Str("file"), Str(file)).Check();
  facts->Set(context(), Str("cwd"), Str(cwd)).Check();
  facts->Set(context(), Str("uid"), v8::Integer::New(isolate(), getuid())).Check();
  facts->Set(context(), Str("gid"), v8::Integer::New(isolate(), getgid())).Check();
  facts->Set(context(), Str("umask"), v8::Integer::New(isolate(), mask)).Check();

  // The order must match the harness parameters (primordials, getInternalBinding, loadBuiltin,
  // compileFile, print, facts), and the count is repeated as 6 in the call below.
  v8::Local<v8::Value> args[] = {
      primordials,
      v8::Function::New(context(), vorn::binding::GetInternalBinding).ToLocalChecked(),
      v8::Function::New(context(), LoadBuiltin,
                        v8::External::New(isolate(), env_->builtin_loader()))
          .ToLocalChecked(),
      v8::Function::New(context(), CompileFile).ToLocalChecked(),
      v8::Function::New(context(), Print).ToLocalChecked(),
      facts,
  };
  v8::Local<v8::Function> harness = Function(kHarness);
  v8::Local<v8::Value> made;
  {
    // Building the harness already loads the buffer module, so a broken built-in can throw here,
    // before any test code runs.
    v8::TryCatch try_catch(isolate());
    ASSERT_TRUE(harness->Call(context(), v8::Undefined(isolate()), 6, args).ToLocal(&made))
        << vorn::Utf8Value(isolate(), try_catch.Exception()).ToString();
  }
  v8::Local<v8::Object> runner = made.As<v8::Object>();
  v8::Local<v8::Value> missing;
  {
    // Called directly because Call passes no arguments. The check is a pattern match on the file's
    // text, so even a comment that mentions cpSync makes fs_dir a needed binding.
    v8::Local<v8::Value> fn = runner->Get(context(), Str("missingBinding")).ToLocalChecked();
    v8::Local<v8::Value> source = Str(ReadText(file));
    ASSERT_TRUE(fn.As<v8::Function>()->Call(context(), runner, 1, &source).ToLocal(&missing));
  }
  if (missing.As<v8::String>()->Length() > 0) {
    GTEST_SKIP() << "the " << vorn::Utf8Value(isolate(), missing).ToString()
                 << " binding is not built yet";
  }
  // Runs the whole top level of the test file synchronously; callbacks and promise reactions wait
  // for the loop below.
  ASSERT_TRUE(Call(runner, "start"));

  // Turn the loop, the microtasks and the next ticks until all are idle,
  // or give up after a minute without progress.
  int idle_turns = 0;
  while (true) {
    // Promise reactions may queue next ticks, so they run before the ticks are drained.
    isolate()->PerformMicrotaskCheckpoint();
    v8::Local<v8::Value> ran;
    ASSERT_TRUE(Call(runner, "runTicks", &ran));
    // Ticks may in turn settle promises; their reactions run now.
    isolate()->PerformMicrotaskCheckpoint();
    // Those reactions may have queued more ticks, so start over before looking at the loop. Past
    // this point both queues are empty, and only a pending request can bring new work.
    if (ran->IsTrue()) {
      idle_turns = 0;
      continue;
    }
    // File-system requests on the thread pool count as active requests.
    unsigned waiting = loop()->active_reqs.count;
    // Only requests keep the test alive; an open handle with no request does not hold it up.
    if (waiting == 0) break;
    // Polls without blocking, so a stuck request can't hang the test past the turn limit.
    // Callbacks that run here may queue ticks or microtasks, which the next turn picks up.
    uv_run(loop(), UV_RUN_NOWAIT);
    // Each idle turn sleeps 1 ms, so 60000 turns take at least a minute. The count goes back to
    // zero only when a tick ran. Giving up records a failure but still runs the exit listeners.
    if (++idle_turns > 60000) {
      ADD_FAILURE() << GetParam() << ": requests still pending: " << waiting;
      break;
    }
    usleep(1000);
  }
  // Exit listeners may throw or set process.exitCode, so the code is read only after they have
  // run.
  ASSERT_TRUE(Call(runner, "exit"));
  v8::Local<v8::Value> process = runner->Get(context(), Str("process")).ToLocalChecked();
  v8::Local<v8::Value> code =
      process.As<v8::Object>()->Get(context(), Str("exitCode")).ToLocalChecked();
  // Strict equality accepts the number 0 but not the string '0'. Undefined means the script never
  // set a code.
  EXPECT_TRUE(code->IsUndefined() || code->StrictEquals(v8::Integer::New(isolate(), 0)))
      << GetParam() << " set exit code " << vorn::Utf8Value(isolate(), code).ToString();
}

// Supplies the test parameters: sorted names of the files that can run in this process.
std::vector<std::string> ScriptTests() {
  std::vector<std::string> names;
  // Narrows the run to one file. The name skips the filters below, so a file marked with args or
  // exit runs too.
  if (const char* only = std::getenv("FS_SCRIPT_TEST")) return {only};
  for (const auto& entry : std::filesystem::directory_iterator(FS_SCRIPT_TESTS_DIR)) {
    std::string name = entry.path().filename().string();
    // Tests that need command-line options or a whole process run only as
    // script tests of the executable.
    std::string text = ReadText(entry.path().string());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (name.rfind("test-", 0) != 0 || entry.path().extension() != ".js") continue;
    // The markers count anywhere in the file, not just at its top.
    if (text.find("// args:") != std::string::npos || text.find("// exit:") != std::string::npos) {
      continue;
    }
    names.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the test order the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

// Test names may hold only letters, digits and underscores, so test-a.js becomes test_a_js. Names
// must also be unique: test-a.js and test_a.js together would clash.
INSTANTIATE_TEST_SUITE_P(JsFs, FsScriptTest, ::testing::ValuesIn(ScriptTests()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             name += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
                           }
                           return name;
                         });

}  // namespace
