// Start-up costs that caches remove, measured in one run so the ratios can
// be read off directly:
//  - a ~500 KB script compiled from source against the same script decoded
//    from its code cache (fresh context each time, like a new realm);
//  - creating an isolate with the engine's self-hosted code cache (what
//    every isolate of the runtime does) against compiling that code.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "libplatform/libplatform.h"
#include "v8-self-hosted-cache.h"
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

// The engine, started once for the whole program.
class Process {
 public:
  static Process& Get() {
    if (process_ == nullptr) process_ = new Process();
    return *process_;
  }
  // The engine's own statics crash at exit unless it was shut down.
  static void Shutdown() {
    if (process_ == nullptr) return;
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
  }
  v8::ArrayBuffer::Allocator* allocator() const { return allocator_.get(); }

 private:
  Process() {
    platform_ = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  }
  static inline Process* process_ = nullptr;
  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
};

// The isolate the compile benchmarks use, made on first use.
class Engine {
 public:
  static bool Exists() { return exists_; }
  static Engine& Get() {
    if (engine_ == nullptr) engine_ = new Engine();
    return *engine_;
  }
  static void Shutdown() {
    if (engine_ == nullptr) return;
    engine_->isolate_->Exit();
    engine_->isolate_->Dispose();
  }

  v8::Isolate* isolate() const { return isolate_; }
  const std::string& source() const { return source_; }
  const std::vector<uint8_t>& cache() const { return cache_; }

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
    exists_ = true;
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = Process::Get().allocator();
    isolate_ = v8::Isolate::New(params);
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

  static inline bool exists_ = false;
  static inline Engine* engine_ = nullptr;
  v8::Isolate* isolate_ = nullptr;
  std::string source_;
  std::vector<uint8_t> cache_;
};

// Isolates made one after the other on the thread that started the engine,
// as the runtime's main isolate is (the engine allows one context per
// thread at a time, and isolates of other threads share the main one's
// self-hosted code instead). These run before the compile benchmarks make
// their isolate.
void NewIsolate(benchmark::State& state, bool with_cache) {
  if (Engine::Exists()) {
    state.SkipWithError("run before the compile benchmarks");
    return;
  }
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = Process::Get().allocator();
  v8::SelfHostedCodeCache::Bytes cache = v8::SelfHostedCodeCache::Current();
  if (!with_cache) v8::SelfHostedCodeCache::Set(nullptr, 0);
  for (auto _ : state) {
    v8::Isolate* isolate = v8::Isolate::New(params);
    isolate->Dispose();
  }
  v8::SelfHostedCodeCache::Reset();
  state.counters["cache_bytes"] = with_cache ? static_cast<double>(cache.length) : 0;
}

void BM_NewIsolateWithSelfHostedCache(benchmark::State& state) {
  NewIsolate(state, true);
}
BENCHMARK(BM_NewIsolateWithSelfHostedCache)->Unit(benchmark::kMillisecond);

void BM_NewIsolateCompilingSelfHostedCode(benchmark::State& state) {
  NewIsolate(state, false);
}
BENCHMARK(BM_NewIsolateCompilingSelfHostedCode)->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Engine::Shutdown();
  Process::Shutdown();
  return 0;
}
