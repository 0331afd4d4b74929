// Crypto jobs still queued or running on the thread pool when their
// environment is torn down: the tear-down cancels what has not started,
// waits only for what is running, and delivers nothing to the dying
// scripts.
#include <chrono>

#include "embedder_fixture.h"

namespace {

TEST_F(EmbedderTest, CryptoJobsPendingAtTearDownAreCancelled) {
  Load(R"(
    const crypto = require('crypto');
    const start = process.hrtime.bigint();
    crypto.pbkdf2Sync('password', 'salt', 100000, 32, 'sha256');
    globalThis.oneJobMs = Number(process.hrtime.bigint() - start) / 1e6;
    const data = new Uint8Array(1 << 16);
    for (let i = 0; i < 200; i++) {
      crypto.pbkdf2('password', 'salt', 100000, 32, 'sha256', () => {
        throw new Error('delivered after tear-down');
      });
    }
    for (let i = 0; i < 40; i++) {
      crypto.subtle.digest('SHA-512', data).then(() => {
        throw new Error('delivered after tear-down');
      });
    }
  )");
  const double one_job_ms = Eval("oneJobMs")->NumberValue(context_).FromJust();
  const auto start = std::chrono::steady_clock::now();
  Dispose();
  const double elapsed_ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
  // Run to completion, the 200 key derivations would take fifty rounds of
  // the four pool threads; cancelled, only the few already running finish.
  // The wide gap leaves room for a loaded machine, where the running jobs
  // share two cores with other work.
  EXPECT_LT(elapsed_ms, 20 * one_job_ms);
}

}  // namespace
