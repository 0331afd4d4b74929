// A native function called from script through a FunctionTemplate (the
// adapter's trampoline), against a plain script function called by the same
// loop in the same run. Each iteration is 1,000 calls.
#include <benchmark/benchmark.h>

#include <memory>

#include "libplatform/libplatform.h"
#include "v8.h"

namespace {

// Compares the cost of calling a native callback with that of calling a script function that does
// the same work. One engine holds both functions and a script loop that takes the function to call
// and a count. Each benchmark iteration enters that loop once from C++ and makes this many calls
// inside it, so the cost of the entry is spread thinly.
constexpr int kCallsPerIteration = 1000;

// Returns its first argument, just as the script function does, so the two differ in how they are
// called and not in what they compute.
void Identity(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(info[0]);
}

class Engine {
 public:
  Engine() {
    platform_ = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    isolate_ = v8::Isolate::New(params);
    isolate_->Enter();
    v8::HandleScope scope(isolate_);
    v8::Local<v8::Context> context = v8::Context::New(isolate_);
    // The context and functions are kept as Globals because they must outlive the handle scope of
    // this constructor.
    context_.Reset(isolate_, context);
    v8::Context::Scope context_scope(context);

    v8::Local<v8::FunctionTemplate> tmpl =
        v8::FunctionTemplate::New(isolate_, Identity);
    v8::Local<v8::Function> native =
        tmpl->GetFunction(context).ToLocalChecked();
    native_.Reset(isolate_, native);
    // The parentheses make the source an expression, so running the script yields the function
    // itself.
    script_.Reset(isolate_, Compile(context, "(function (x) { return x; })"));
    loop_.Reset(
        isolate_,
        Compile(
            context,
            "(function (f, n) { let r; for (let i = 0; i < n; i++) r = f(i);"
            " return r; })"));
  }

  ~Engine() {
    // The Globals must be released while the isolate still exists. The allocator and platform are
    // members, so they are freed only after this body has disposed of the isolate and V8.
    native_.Reset();
    script_.Reset();
    loop_.Reset();
    context_.Reset();
    isolate_->Exit();
    isolate_->Dispose();
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
  }

  // Runs the script loop over `target` once.
  void RunLoop(const v8::Global<v8::Function>& target) {
    v8::HandleScope scope(isolate_);
    v8::Local<v8::Context> context = context_.Get(isolate_);
    v8::Context::Scope context_scope(context);
    // The order matches the loop's parameters (f, n), and the count passed to Call must equal the
    // array's size.
    v8::Local<v8::Value> argv[] = {
        target.Get(isolate_), v8::Integer::New(isolate_, kCallsPerIteration)};
    v8::Local<v8::Value> result =
        loop_.Get(isolate_)
            ->Call(context, v8::Undefined(isolate_), 2, argv)
            .ToLocalChecked();
    benchmark::DoNotOptimize(result);
  }

  const v8::Global<v8::Function>& native() const { return native_; }
  const v8::Global<v8::Function>& script() const { return script_; }

 private:
  // Needs an open handle scope and an entered context. The source must evaluate to a function,
  // since As casts without converting; a compile or run error stops the process in ToLocalChecked.
  v8::Local<v8::Function> Compile(v8::Local<v8::Context> context,
                                  const char* source) {
    v8::Local<v8::String> text =
        v8::String::NewFromUtf8(isolate_, source).ToLocalChecked();
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, text).ToLocalChecked();
    return script->Run(context).ToLocalChecked().As<v8::Function>();
  }

  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  v8::Global<v8::Context> context_;
  v8::Global<v8::Function> native_;
  v8::Global<v8::Function> script_;
  v8::Global<v8::Function> loop_;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

void BM_NativeCallThroughTemplate(benchmark::State& state) {
  Engine& engine = TheEngine();
  for (auto _ : state) engine.RunLoop(engine.native());
  // Reports single calls, not loop runs, as items.
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_NativeCallThroughTemplate);

void BM_ScriptFunctionCall(benchmark::State& state) {
  Engine& engine = TheEngine();
  for (auto _ : state) engine.RunLoop(engine.script());
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_ScriptFunctionCall);

}  // namespace

BENCHMARK_MAIN();
