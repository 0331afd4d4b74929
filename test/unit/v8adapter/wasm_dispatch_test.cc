// Asynchronous WebAssembly compilation finishes on helper threads and comes
// back through the isolate's foreground task runner.
#include <chrono>
#include <thread>

#include "adapter_fixture.h"

namespace {

class WasmDispatchTest : public AdapterTest {};

TEST_F(WasmDispatchTest, AsyncInstantiateSettlesThroughTheTaskRunner) {
  Run("globalThis.sum = undefined;"
      "WebAssembly.instantiate(new Uint8Array(["
      "  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,"
      "  0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,"
      "  0x03, 0x02, 0x01, 0x00,"
      "  0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,"
      "  0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b]))"
      ".then(r => { sum = r.instance.exports.add(40, 2); },"
      "      e => { sum = String(e); });");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Run("sum === undefined")->IsTrue() &&
         std::chrono::steady_clock::now() < deadline) {
    RunPendingTasks();
    isolate()->PerformMicrotaskCheckpoint();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(RunString("String(sum)"), "42");
}

// A compile that finished but whose result was never taken (the isolate
// goes away first) must not hold up disposal.
TEST_F(WasmDispatchTest, DisposalWithAFinishedCompileStillQueued) {
  Run("WebAssembly.compile(new Uint8Array(["
      "  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]));");
  // Long enough for the helper thread to finish and queue its result;
  // TearDown then disposes without running it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace
