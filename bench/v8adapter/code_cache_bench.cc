// Start-up costs that caches remove, measured in one run so the ratios can
// be read off directly:
//  - a ~500 KB script compiled from source against the same script decoded
//    from its code cache (fresh context each time, like a new realm);
//  - creating an isolate: the first one of the process fills the engine's
//    self-hosted code cache, every later one reuses it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libplatform/libplatform.h"
#include "v8.h"

namespace {

// Many small functions, as in the built-in library: ~500 KB of text.
std::string LargeScript() {
  std::string text;
  for (int i = 0; text.size() < 500 * 1024; ++i) {
    std::string n = std::to_string(i);
    text += "function helper" + n +
            "(a, b) {\n"
            "  const list = [a, b, " +
            n +
            "];\n"
            "  let total = 0;\n"
            "  for (const item of list) total += typeof item === 'number' ? "
            "item : 0;\n"
            "  return { name: 'helper" +
            n +
            "', total, text: `value ${total}` };\n"
            "}\n";
  }
  text += "helper0(1, 2).total;\n";
  return text;
}

class Engine {
 public:
  static Engine& Get() {
    static Engine engine;
    return engine;
  }

  v8::Isolate* isolate() const { return isolate_; }
  const std::string& source() const { return source_; }
  const std::vector<uint8_t>& cache() const { return cache_; }
  v8::ArrayBuffer::Allocator* allocator() const { return allocator_.get(); }
  double first_isolate_ms() const { return first_isolate_ms_; }

  // Compiles (from the cache when `cache` is given) and runs in a fresh
  // context; the context is made with the clock stopped.
  void CompileAndRun(benchmark::State& state,
                     const std::vector<uint8_t>* cache) {
    v8::HandleScope scope(isolate_);
    state.PauseTiming();
    v8::Local<v8::Context> context = v8::Context::New(isolate_);
    state.ResumeTiming();
    v8::Context::Scope context_scope(context);
    v8::ScriptOrigin origin(
        v8::String::NewFromUtf8Literal(isolate_, "bench.js"));
    auto* data = cache == nullptr
                     ? nullptr
                     : new v8::ScriptCompiler::CachedData(
                           cache->data(), static_cast<int>(cache->size()));
    v8::ScriptCompiler::Source source(
        v8::String::NewFromUtf8(isolate_, source_.data(),
                                v8::NewStringType::kNormal,
                                static_cast<int>(source_.size()))
            .ToLocalChecked(),
        origin, data);
    v8::Local<v8::Script> script =
        v8::ScriptCompiler::Compile(context, &source,
                                    cache == nullptr
                                        ? v8::ScriptCompiler::kNoCompileOptions
                                        : v8::ScriptCompiler::kConsumeCodeCache)
            .ToLocalChecked();
    if (cache != nullptr && source.GetCachedData()->rejected) std::abort();
    benchmark::DoNotOptimize(script->Run(context).ToLocalChecked());
  }

 private:
  Engine() : source_(LargeScript()) {
    platform_ = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    // The process's first isolate compiles the engine's self-hosted code
    // and stores the cache every later isolate starts from.
    auto start = std::chrono::steady_clock::now();
    isolate_ = v8::Isolate::New(params);
    first_isolate_ms_ = std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    isolate_->Enter();
    v8::HandleScope scope(isolate_);
    v8::Local<v8::Context> context = v8::Context::New(isolate_);
    v8::Context::Scope context_scope(context);
    v8::ScriptCompiler::Source source(
        v8::String::NewFromUtf8(isolate_, source_.data(),
                                v8::NewStringType::kNormal,
                                static_cast<int>(source_.size()))
            .ToLocalChecked());
    v8::Local<v8::UnboundScript> unbound =
        v8::ScriptCompiler::CompileUnboundScript(isolate_, &source)
            .ToLocalChecked();
    std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
        v8::ScriptCompiler::CreateCodeCache(unbound));
    cache_.assign(cache->data, cache->data + cache->length);
  }

  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  std::string source_;
  std::vector<uint8_t> cache_;
  double first_isolate_ms_ = 0;
};

void BM_CompileFromSource(benchmark::State& state) {
  Engine& engine = Engine::Get();
  for (auto _ : state) engine.CompileAndRun(state, nullptr);
  state.counters["bytes"] = static_cast<double>(engine.source().size());
}
BENCHMARK(BM_CompileFromSource)->Unit(benchmark::kMillisecond);

void BM_CompileFromCodeCache(benchmark::State& state) {
  Engine& engine = Engine::Get();
  for (auto _ : state) engine.CompileAndRun(state, &engine.cache());
  state.counters["cache_bytes"] = static_cast<double>(engine.cache().size());
}
BENCHMARK(BM_CompileFromCodeCache)->Unit(benchmark::kMillisecond);

// An isolate after the first, made on a thread of its own as a worker's is
// (the engine allows one per thread): its self-hosted code comes from the
// cache the first isolate stored.
void BM_NewIsolateWithSelfHostedCache(benchmark::State& state) {
  Engine& engine = Engine::Get();
  for (auto _ : state) {
    std::thread worker([&engine] {
      v8::Isolate::CreateParams params;
      params.array_buffer_allocator = engine.allocator();
      v8::Isolate* isolate = v8::Isolate::New(params);
      isolate->Dispose();
    });
    worker.join();
  }
  // Without the cache (the first isolate), for the ratio.
  state.counters["first_isolate_ms"] = engine.first_isolate_ms();
}
BENCHMARK(BM_NewIsolateWithSelfHostedCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
