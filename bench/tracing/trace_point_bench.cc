// 1e8 calls of a function with one trace point against the same function
// without it, with the trace agent present and the category off: what
// every runtime trace point costs while nobody traces.
#include <cstdint>

#include "benchmark/benchmark.h"
#include "tracing/agent.h"
#include "tracing/trace_event.h"

namespace {

using vorn::tracing::Agent;
using vorn::tracing::TraceCategory;

// The work the function does either way: a hash of 32 bytes, about the
// size of the small native steps the runtime's trace points sit in (a
// timer run, an immediate, a synchronous file call's bookkeeping).
uint8_t data[32] = {1, 2, 3};

inline uint64_t Work(uint64_t x) {
  uint64_t hash = 1469598103934665603u ^ x;
  for (uint8_t byte : data) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

__attribute__((noinline)) uint64_t Plain(uint64_t x) { return Work(x); }

__attribute__((noinline)) uint64_t Traced(uint64_t x) {
  static TraceCategory category("vorn,vorn.bench");
  if (category.enabled())
    vorn::tracing::AddTraceEvent('I', category.flag(), "bench");
  return Work(x);
}

Agent::Pointer& TheAgent() {
  static Agent::Pointer agent = Agent::CreateDefault();
  return agent;
}

void BM_WithoutTracePoint(benchmark::State& state) {
  TheAgent();
  uint64_t x = 1;
  for (auto _ : state) {
    x = Plain(x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_WithoutTracePoint)->Iterations(100000000);

void BM_DisabledTracePoint(benchmark::State& state) {
  TheAgent();
  uint64_t x = 1;
  for (auto _ : state) {
    x = Traced(x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_DisabledTracePoint)->Iterations(100000000);

// The same plain function once more: how far two identical runs differ on
// this machine.
void BM_WithoutTracePointAgain(benchmark::State& state) {
  BM_WithoutTracePoint(state);
}
BENCHMARK(BM_WithoutTracePointAgain)->Iterations(100000000);

}  // namespace

BENCHMARK_MAIN();
