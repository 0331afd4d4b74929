// The cost of being debugged: a CPU-bound script run with no session, with
// a session that enabled the Debugger domain, and with one breakpoint set
// in a function that never runs. Compare the three in one run:
//   out/bench/inspector/inspector_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "libplatform/libplatform.h"
#include "v8-inspector.h"
#include "v8.h"

namespace {

// Times one call of work() in a fresh isolate per benchmark run, with the inspector set up as the
// argument asks. Debugged attaches the session before compiling this program, so the debugger sees
// the script as it is parsed, and only the repeated call lies inside the timed loop. V8 itself is
// started once by Platform() and taken down in main after the last isolate is gone.
constexpr char kProgram[] =
    "function cold(x) {\n"
    "  return x * 2;\n"
    "}\n"
    "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
    "function work() {\n"
    "  let total = 0;\n"
    "  for (let i = 0; i < 20000; ++i) total += (i * 7) % 13;\n"
    "  return total + fib(18);\n"
    "}\n";

// Drops whatever the session sends back, so no protocol output adds to the timing.
class NullChannel : public v8_inspector::V8Inspector::Channel {
 public:
  void sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer>) override {}
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer>) override {}
  void flushProtocolNotifications() override {}
};

class Client : public v8_inspector::V8InspectorClient {};

v8::Platform* Platform() {
  // A function-local static, because the benchmark function may be entered many times while V8 may
  // be initialised just once per process. The pointer is released from its unique_ptr so that no
  // destructor runs ahead of the teardown in main.
  static v8::Platform* platform = [] {
    v8::Platform* made = v8::platform::NewDefaultPlatform(1).release();
    v8::V8::InitializePlatform(made);
    v8::V8::Initialize();
    return made;
  }();
  return platform;
}

void Send(v8_inspector::V8InspectorSession* session, const std::string& message) {
  session->dispatchProtocolMessage(v8_inspector::StringView(
      reinterpret_cast<const uint8_t*>(message.data()), message.size()));
}

// mode 0: no session; 1: Debugger enabled; 2: and a breakpoint in `cold`.
void Debugged(benchmark::State& state) {
  Platform();
  v8::Isolate::CreateParams params;
  // Sizes the heap as for 4 GiB of physical memory, whatever the machine has, with no virtual
  // memory limit.
  params.constraints.ConfigureDefaults(uint64_t{4} << 30, 0);
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    Client client;
    NullChannel channel;
    std::unique_ptr<v8_inspector::V8Inspector> inspector;
    std::unique_ptr<v8_inspector::V8InspectorSession> session;
    if (state.range(0) > 0) {
      inspector = v8_inspector::V8Inspector::create(isolate, &client);
      std::string name = "main";
      inspector->contextCreated(v8_inspector::V8ContextInfo(
          context, 1, v8_inspector::StringView(reinterpret_cast<const uint8_t*>(name.data()), name.size())));
      // The group id 1 must equal the one given to contextCreated, or the session would not cover
      // this context.
      session = inspector->connect(1, &channel, v8_inspector::StringView(),
                                   v8_inspector::V8Inspector::kFullyTrusted,
                                   v8_inspector::V8Inspector::kNotWaitingForDebugger);
      Send(session.get(), R"({"id":1,"method":"Debugger.enable"})");
      if (state.range(0) > 1)
        Send(session.get(), R"({"id":2,"method":"Debugger.setBreakpointByUrl","params":{"url":"bench.js","lineNumber":1}})");
    }
    // This name must match the breakpoint's url. Protocol lines count from 0, so lineNumber 1 is
    // the return statement in cold.
    v8::ScriptOrigin origin(isolate, v8::String::NewFromUtf8Literal(isolate, "bench.js"));
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, v8::String::NewFromUtf8Literal(isolate, kProgram), &origin)
            .ToLocalChecked();
    // Only defines the functions; work() is run by the second script.
    script->Run(context).ToLocalChecked();
    v8::Local<v8::Script> call =
        v8::Script::Compile(context, v8::String::NewFromUtf8Literal(isolate, "work()")).ToLocalChecked();
    for (auto _ : state) {
      // Frees the result handle on each pass; otherwise handles would pile up in the outer scope
      // for the whole run.
      v8::HandleScope scope(isolate);
      benchmark::DoNotOptimize(call->Run(context).ToLocalChecked());
    }
    // The session goes before the inspector it belongs to, and both before the context and isolate
    // scopes close.
    session.reset();
    inspector.reset();
  }
  // Outside the block, so that no handle or scope still refers to the isolate.
  isolate->Dispose();
}
BENCHMARK(Debugged)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The engine's helper threads must stop before the process's statics go.
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  return 0;
}
