// The adapter's hot paths: opening and closing handle scopes, property
// get/set through Object, and string creation from UTF-8.
#include <benchmark/benchmark.h>

#include <memory>

#include "libplatform/libplatform.h"
#include "v8.h"

namespace {

// Measures small V8 API operations on one shared isolate and context, started on first use and
// shut down at exit. Each benchmark fetches the isolate, prepares its objects under an outer
// handle scope where it needs them, and times only the operation in the loop. Inner scopes release
// the handles of each iteration. Teardown runs in reverse order: the context handle goes before
// the isolate, and the isolate before V8 and its platform.
class Engine {
 public:
  Engine() {
    platform_ = v8::platform::NewDefaultPlatform(1);
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    v8::Isolate::CreateParams params;
    isolate_ = v8::Isolate::New(params);
    isolate_->Enter();
    v8::HandleScope scope(isolate_);
    // A Global is needed because the constructor's handle scope closes on return and would take a
    // Local with it.
    context_.Reset(isolate_, v8::Context::New(isolate_));
  }
  ~Engine() {
    context_.Reset();
    isolate_->Exit();
    isolate_->Dispose();
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
  }
  v8::Isolate* isolate() const { return isolate_; }
  // This creates a new Local on each call, so the caller must already have a handle scope open.
  v8::Local<v8::Context> context() const { return context_.Get(isolate_); }

 private:
  std::unique_ptr<v8::Platform> platform_;
  v8::Isolate* isolate_;
  v8::Global<v8::Context> context_;
};

// A function-local static is destroyed at normal program exit, which is what runs the V8 shutdown
// in the destructor.
Engine& engine() {
  static Engine instance;
  return instance;
}

// The time includes creating one small integer handle, so the scope is not empty.
void BM_HandleScopeOpenClose(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  for (auto _ : state) {
    v8::HandleScope scope(isolate);
    benchmark::DoNotOptimize(v8::Integer::New(isolate, 1));
  }
}
BENCHMARK(BM_HandleScopeOpenClose);

void BM_LocalCreation(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  v8::HandleScope outer(isolate);
  for (auto _ : state) {
    v8::HandleScope scope(isolate);
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(v8::Integer::New(isolate, i));
  }
  // Items are handles, so the cost of opening and closing the scope is spread over 100 of them.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_LocalCreation);

void BM_PropertySet(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  v8::HandleScope outer(isolate);
  v8::Local<v8::Context> context = engine().context();
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> object = v8::Object::New(isolate);
  v8::Local<v8::String> key =
      v8::String::NewFromUtf8(isolate, "name", v8::NewStringType::kInternalized).ToLocalChecked();
  v8::Local<v8::Value> value = v8::Integer::New(isolate, 42);
  // The same key and value are stored every time, so only the first pass adds the property; later
  // ones overwrite it.
  for (auto _ : state) {
    v8::HandleScope scope(isolate);
    benchmark::DoNotOptimize(object->Set(context, key, value));
  }
}
BENCHMARK(BM_PropertySet);

void BM_PropertyGet(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  v8::HandleScope outer(isolate);
  v8::Local<v8::Context> context = engine().context();
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> object = v8::Object::New(isolate);
  v8::Local<v8::String> key =
      v8::String::NewFromUtf8(isolate, "name", v8::NewStringType::kInternalized).ToLocalChecked();
  // Check() stops the process if the store fails, so the loop is sure to read a property that
  // exists.
  object->Set(context, key, v8::Integer::New(isolate, 42)).Check();
  for (auto _ : state) {
    v8::HandleScope scope(isolate);
    benchmark::DoNotOptimize(object->Get(context, key));
  }
}
BENCHMARK(BM_PropertyGet);

void BM_ElementGetSet(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  v8::HandleScope outer(isolate);
  v8::Local<v8::Context> context = engine().context();
  v8::Context::Scope context_scope(context);
  // Index 3 lies within the length of 16, so the writes never extend the array.
  v8::Local<v8::Array> array = v8::Array::New(isolate, 16);
  v8::Local<v8::Value> value = v8::Integer::New(isolate, 7);
  for (auto _ : state) {
    v8::HandleScope scope(isolate);
    benchmark::DoNotOptimize(array->Set(context, 3, value));
    benchmark::DoNotOptimize(array->Get(context, 3));
  }
}
BENCHMARK(BM_ElementGetSet);

// The argument selects the text: 0 is ASCII, anything else the mixed one. That literal is split
// after \x9F because the following 'e' is a hex digit and would be read as part of the escape.
void BM_StringFromUtf8(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  v8::HandleScope outer(isolate);
  v8::Context::Scope context_scope(engine().context());
  // ASCII takes the one-byte path, the other text the decoder.
  const char* text = state.range(0) == 0 ? "a plain ascii string of moderate length, 48 b"
                                          : "ein Stra\xC3\x9F" "enname mit \xE2\x82\xAC und \xF0\x9F\x98\x80";
  for (auto _ : state) {
    v8::HandleScope scope(isolate);
    benchmark::DoNotOptimize(v8::String::NewFromUtf8(isolate, text));
  }
}
BENCHMARK(BM_StringFromUtf8)->Arg(0)->Arg(1);

void BM_StringToUtf8(benchmark::State& state) {
  v8::Isolate* isolate = engine().isolate();
  v8::HandleScope outer(isolate);
  v8::Context::Scope context_scope(engine().context());
  v8::Local<v8::String> string =
      v8::String::NewFromUtf8(isolate, "a plain ascii string of moderate length, 48 b").ToLocalChecked();
  for (auto _ : state) {
    // Utf8Value owns its converted copy, so each iteration pays for making and releasing it as
    // well as for the conversion.
    v8::String::Utf8Value utf8(isolate, string);
    benchmark::DoNotOptimize(*utf8);
  }
}
BENCHMARK(BM_StringToUtf8);

}  // namespace

BENCHMARK_MAIN();
