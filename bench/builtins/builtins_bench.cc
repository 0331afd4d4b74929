// Compiling every built-in with and without code caches made by the same
// engine build, in one run: the cache's gain at start-up is the ratio of
// the two.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "libplatform/libplatform.h"
#include "v8.h"
#include "vorn_builtins.h"

namespace {

using vorn::builtins::BuiltinLoader;
using vorn::builtins::CodeCacheInfo;

struct Engine {
  Engine() {
    platform = v8::platform::NewDefaultPlatform(1);
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
    params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    isolate = v8::Isolate::New(params);
    isolate->Enter();
    v8::HandleScope scope(isolate);
    context.Reset(isolate, v8::Context::New(isolate));
    // The caches, made once as the build does.
    v8::Local<v8::Context> local = context.Get(isolate);
    v8::Context::Scope context_scope(local);
    BuiltinLoader maker;
    maker.CompileAllBuiltinsAndCopyCodeCache(local, {}, &caches);
  }

  std::unique_ptr<v8::Platform> platform;
  v8::Isolate::CreateParams params;
  v8::Isolate* isolate;
  v8::Global<v8::Context> context;
  std::vector<CodeCacheInfo> caches;
};

Engine* instance = nullptr;

Engine& engine() {
  if (instance == nullptr) instance = new Engine();
  return *instance;
}

// An engine left running at exit fails in its own static destructors.
void ShutDown() {
  if (instance == nullptr) return;
  {
    v8::HandleScope scope(instance->isolate);
    instance->context.Reset();
  }
  instance->caches.clear();
  instance->isolate->Exit();
  instance->isolate->Dispose();
  delete instance->params.array_buffer_allocator;
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  delete instance;
  instance = nullptr;
}

void BM_CompileAllBuiltins(benchmark::State& state) {
  Engine& e = engine();
  bool with_cache = state.range(0) != 0;
  v8::HandleScope scope(e.isolate);
  v8::Local<v8::Context> context = e.context.Get(e.isolate);
  v8::Context::Scope context_scope(context);
  for (auto _ : state) {
    BuiltinLoader loader;
    if (with_cache) loader.RefreshCodeCache(e.caches);
    for (const std::string& id : loader.GetBuiltinIds()) {
      v8::HandleScope inner(e.isolate);
      benchmark::DoNotOptimize(loader.LookupAndCompile(context, id.c_str(), nullptr));
    }
  }
  state.SetLabel(with_cache ? "with code cache" : "without code cache");
}
BENCHMARK(BM_CompileAllBuiltins)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ShutDown();
  return 0;
}
