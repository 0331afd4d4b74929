// Buffer.from(string) and buf.toString() in utf8, latin1, base64 and hex on
// 1 KB and 1 MB inputs, and indexOf on a 1 MB buffer, through the built-in
// buffer module on a real environment; the base64 and xxd command-line
// tools on the same bytes in the same run are the sanity anchor (one whole
// process per iteration, start-up included, wall-clock time). Figures are
// bytes per second of the byte side.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "env-inl.h"
#include "libplatform/libplatform.h"
#include "util.h"
#include "v8.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_realm.h"

// Measures Buffer conversions and searches inside an embedded V8 environment, with command-line
// tools as a reference. R builds a single Runtime on first use, and the in-process benchmarks
// share it. Conversion inputs come from SetUpData, which leaves them on the script global; Loop
// then compiles a small function over an input and calls it once per iteration. The tool
// benchmarks stay outside the engine: AnchorFile writes the input files once and Spawn starts a
// process for each iteration.
extern char** environ;

namespace {

// Native side of the script function loadBuiltin. The environment arrives as External data, the
// first argument is the builtin's id, and the next six go to the compiled builtin in the order the
// loader script in Runtime passes them. If the call fails, no return value is set.
void LoadBuiltin(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  auto* env =
      static_cast<vorn::Environment*>(info.Data().As<v8::External>()->Value());
  vorn::Utf8Value id(isolate, info[0]);
  v8::Local<v8::Value> argv[6];
  for (int i = 0; i < 6; i++) argv[i] = info[i + 1];
  v8::Local<v8::Value> result;
  if (env->builtin_loader()
          ->CompileAndCallWith(isolate->GetCurrentContext(), id.out(), 6, argv,
                               env->principal_realm())
          .ToLocal(&result)) {
    info.GetReturnValue().Set(result);
  }
}

// One environment for the whole run, with the buffer module loaded the way
// start-up loads it.
struct Runtime {
  // Builds from the bottom up, and each step needs the ones before it: platform, V8, isolate,
  // handle scope, context, environment, then the realm's properties, whose primordials the loader
  // script passes on to each builtin.
  Runtime() {
    vorn::binding::RegisterBuiltinBindings();
    platform = v8::platform::NewDefaultPlatform(1);
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
    uv_loop_init(&loop);
    allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    // The isolate gets a bare pointer, so the allocator is kept as a member to live as long as the
    // isolate does.
    params.array_buffer_allocator = allocator.get();
    isolate = v8::Isolate::New(params);
    isolate->Enter();
    // Stays open for the life of the Runtime, because context is a Local and is valid only while
    // its scope is.
    scope.emplace(isolate);
    isolate_data = std::make_unique<vorn::IsolateData>(
        isolate, &loop, nullptr, nullptr, nullptr,
        std::make_shared<vorn::PerIsolateOptions>());
    context = v8::Context::New(isolate);
    context->Enter();
    env = new vorn::Environment(isolate_data.get(), isolate, {"vorn"}, {},
                                nullptr, vorn::EnvironmentFlag::kStandard,
                                vorn::kNoThreadId);
    env->InitializeMainContext(context, nullptr);
    env->principal_realm()->set_process_object(v8::Object::New(isolate));
    env->InitializeLibuv();
    vorn::Realm* realm = env->principal_realm();
    if (realm->CreateProperties().IsNothing()) abort();
    v8::Local<v8::Object> global = context->Global();
    Set(global, "loadBuiltin",
        v8::Function::New(context, LoadBuiltin, v8::External::New(isolate, env))
            .ToLocalChecked());
    Set(global, "internalBinding",
        v8::Function::New(context, vorn::binding::GetInternalBinding)
            .ToLocalChecked());
    Set(global, "primordials", realm->primordials());
    Set(global, "process", realm->process_object());
    // A module enters the map before its code runs, so a circular require gets the partly filled
    // exports instead of recursing without end. Buffer goes on the global because the benchmark
    // scripts use it by name.
    Run("globalThis.builtinModules = new Map();"
        "globalThis.require = (id) => {"
        "  const cached = builtinModules.get(id);"
        "  if (cached !== undefined) return cached.exports;"
        "  const module = { exports: {}, id };"
        "  builtinModules.set(id, module);"
        "  loadBuiltin(id, module.exports, require, module, process,"
        "              internalBinding, primordials);"
        "  return module.exports; };"
        "const { Buffer } = require('buffer');"
        "internalBinding('buffer').setBufferPrototype(Buffer.prototype);"
        "globalThis.Buffer = Buffer;");
  }

  void Set(v8::Local<v8::Object> target, const char* name,
           v8::Local<v8::Value> value) {
    target->Set(context, Str(name), value).Check();
  }

  v8::Local<v8::String> Str(const std::string& text) {
    return v8::String::NewFromUtf8(isolate, text.data(),
                                   v8::NewStringType::kNormal,
                                   static_cast<int>(text.size()))
        .ToLocalChecked();
  }

  // Runs source in the shared context. A thrown error is printed and ends the process, so callers
  // use the result without a check. The returned handle belongs to the handle scope open at the
  // call.
  v8::Local<v8::Value> Run(const std::string& source) {
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(context, Str(source))
             .ToLocalChecked()
             ->Run(context)
             .ToLocal(&result)) {
      fprintf(stderr, "script failed: %s\n%s\n", source.c_str(),
              vorn::Utf8Value(isolate, try_catch.Exception()).out());
      abort();
    }
    return result;
  }

  std::unique_ptr<v8::Platform> platform;
  uv_loop_t loop;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  v8::Isolate* isolate;
  // Optional because a HandleScope needs an isolate, which does not exist until the constructor
  // body has run that far.
  std::optional<v8::HandleScope> scope;
  std::unique_ptr<vorn::IsolateData> isolate_data;
  v8::Local<v8::Context> context;
  vorn::Environment* env;
};

// Never deleted, so no static destructor touches the engine. The first caller's thread enters the
// isolate, and later calls have to come from that thread.
Runtime& R() {
  static Runtime* runtime = new Runtime();
  return *runtime;
}

// The byte sides: text for utf8 and latin1 (mixed ASCII and accented
// letters), random-looking bytes for base64 and hex.
std::string SetUpData(const std::string& encoding, size_t size) {
  // The name carries encoding and size, as in bench_hex_1024, so different inputs do not overwrite
  // each other.
  std::string name = "bench_" + encoding + "_" + std::to_string(size);
  // For utf8 the text is encoded again, and each 0xe9 turns into two bytes. At size 1024, 147
  // indices are multiples of 7, so bytes holds 1171. This is why callers read bytes.length instead
  // of relying on size.
  R().Run("globalThis." + name + " = (() => {"
          "  const b = Buffer.allocUnsafe(" + std::to_string(size) + ");"
          "  for (let i = 0; i < b.length; i++) b[i] = '" + encoding +
          "' === 'utf8' || '" + encoding + "' === 'latin1' ?"
          "    (i % 7 === 0 ? 0xe9 : 0x61 + i % 26) : (i * 2654435761) >>> 24;"
          "  const s = '" + encoding + "' === 'utf8' ? b.toString('latin1') :"
          "    b.toString('" + encoding + "');"
          "  const bytes = Buffer.from(s, '" + encoding + "');"
          "  return { s, bytes };"
          "})()");
  return name;
}

// Compiles body once, ahead of the timed loop. bytes is the amount one call handles, and the
// reported rate is based on it.
void Loop(benchmark::State& state, const std::string& body, size_t bytes) {
  v8::HandleScope scope(R().isolate);
  v8::Local<v8::Function> fn =
      R().Run("(function () { " + body + " })").As<v8::Function>();
  v8::Local<v8::Value> recv = v8::Undefined(R().isolate);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn->Call(R().context, recv, 0, nullptr));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The rate counts decoded bytes, not characters: for hex at 1024 bytes the string has 2048
// characters, and 1024 is what counts.
void BM_BufferFrom(benchmark::State& state, const char* encoding) {
  size_t size = static_cast<size_t>(state.range(0));
  std::string name = SetUpData(encoding, size);
  size_t bytes = static_cast<size_t>(
      R().Run(name + ".bytes.length").As<v8::Number>()->Value());
  Loop(state, "return Buffer.from(" + name + ".s, '" + encoding + "');",
       bytes);
}

void BM_ToString(benchmark::State& state, const char* encoding) {
  size_t size = static_cast<size_t>(state.range(0));
  std::string name = SetUpData(encoding, size);
  size_t bytes = static_cast<size_t>(
      R().Run(name + ".bytes.length").As<v8::Number>()->Value());
  Loop(state, "return " + name + ".bytes.toString('" + encoding + "');",
       bytes);
}

void BM_IndexOf(benchmark::State& state) {
  // The filler contains no 'n', so the only match is at 1048556, 20 bytes before the end, and each
  // search crosses nearly the whole buffer.
  R().Run("globalThis.haystack = Buffer.alloc(1 << 20, 'abcdefgh');"
          "haystack.write('needle in here', (1 << 20) - 20);");
  Loop(state, "return haystack.indexOf('needle in here');", 1 << 20);
}

// Every window starts like the needle: the search cannot skip ahead on the
// first byte.
void BM_IndexOfRepetitive(benchmark::State& state) {
  // The filler has runs of seven a's, too short for the needle, so partial matches keep failing
  // until the real one in the last 16 bytes.
  R().Run("globalThis.haystack3 = Buffer.alloc(1 << 20, 'aaaaaaab');"
          "haystack3.write('aaaaaaaaaaaaaaaz', (1 << 20) - 16);");
  Loop(state, "return haystack3.indexOf('aaaaaaaaaaaaaaaz');", 1 << 20);
}

void BM_IndexOfByte(benchmark::State& state) {
  // 0x7a is 'z', which the filler lacks; the single match is the last byte.
  R().Run("globalThis.haystack2 = Buffer.alloc(1 << 20, 'abcdefgh');"
          "haystack2[(1 << 20) - 1] = 0x7a;");
  Loop(state, "return haystack2.indexOf(0x7a);", 1 << 20);
}

// --- The command-line anchor: the same 1 MB through base64 and xxd.

bool Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // posix_spawnp finds the end of the list by this null pointer. The other entries point into
  // argv's strings, which outlive the call.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output; sending it to /dev/null leaves out the cost of a
  // reader.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                        environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waiting here puts the child's whole life inside the iteration and leaves no zombie behind.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Creates both files on the first call only. "binary" selects the raw bytes and any other kind the
// base64 text; the paths are static, so the returned reference stays valid.
const std::string& AnchorFile(const char* kind) {
  static std::string binary, encoded;
  if (binary.empty()) {
    char tmpl[] = "/tmp/vorn-buffer-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    binary = dir + "/data.bin";
    encoded = dir + "/data.b64";
    std::string bytes(1 << 20, '\0');
    // Keeps bits 24 to 31 of the product, as the script formula in SetUpData does, so both sides
    // work on the same 1 MB. Index 1 gives 0x9e.
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the shell command reads it.
    std::ofstream(binary, std::ios::binary) << bytes;
    // A shell is needed for the redirection, which also overrides the /dev/null output set by
    // Spawn.
    Spawn({"sh", "-c", "base64 -w0 " + binary + " > " + encoded});
  }
  return std::string(kind) == "binary" ? binary : encoded;
}

// argv is a copy, so the input path can be appended to it. AnchorFile runs before the loop, which
// keeps file creation out of the timing.
void BM_Tool(benchmark::State& state, std::vector<std::string> argv,
             const char* input) {
  argv.push_back(AnchorFile(input));
  for (auto _ : state) {
    if (!Spawn(argv)) {
      state.SkipWithError("tool failed");
      break;
    }
  }
  // Counts 1 MB per run on the byte side. For decoding that is the output; the encoded input has
  // 1398104 characters.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = 1024 * 1024;

BENCHMARK_CAPTURE(BM_BufferFrom, utf8, "utf8")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_BufferFrom, latin1, "latin1")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_BufferFrom, base64, "base64")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_BufferFrom, hex, "hex")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_ToString, utf8, "utf8")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_ToString, latin1, "latin1")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_ToString, base64, "base64")->Arg(kKB)->Arg(kMB);
BENCHMARK_CAPTURE(BM_ToString, hex, "hex")->Arg(kKB)->Arg(kMB);
BENCHMARK(BM_IndexOf);
BENCHMARK(BM_IndexOfRepetitive);
BENCHMARK(BM_IndexOfByte);
// The work happens in a child process, whose CPU time is not part of this one's, so rates use
// wall-clock time.
BENCHMARK_CAPTURE(BM_Tool, base64_encode,
                  std::vector<std::string>{"base64", "-w0"}, "binary")
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, base64_decode,
                  std::vector<std::string>{"base64", "-d"}, "encoded")
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, xxd_hex, std::vector<std::string>{"xxd", "-p"},
                  "binary")
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The engine stays up for the whole run; leave without its static
  // destructors, which expect an orderly shutdown.
  fflush(stdout);
  // _Exit need not flush stdio buffers, hence the fflush just before it.
  std::_Exit(0);
}
