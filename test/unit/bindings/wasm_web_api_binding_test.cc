// The "wasm_web_api" binding on a real environment: the engine's streaming
// callback hands the source and a streaming object to the registered
// implementation, which feeds it with setURL, push, finish and abort.
#include <chrono>
#include <thread>

#include "../common/builtin_bindings.h"
#include "env_fixture.h"
#include "vorn_binding.h"
#include "vorn_wasm_web_api.h"

namespace {

// Each test installs an implementation through the binding, calls a streaming function of
// WebAssembly and waits for its promise to settle. `start` hangs handlers on the promise that
// store { ok } or { error } in the global `outcome`; undefined there means still pending.
class WasmWebApiBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    vorn::test::RegisterBuiltinBindingsOnce();
    EnvironmentTest::SetUp();
    // What every runtime isolate gets at set-up.
    isolate()->SetWasmStreamingCallback(
        vorn::wasm_web_api::StartStreamingCompilation);
    SetGlobal("internalBinding",
              v8::Function::New(context(), vorn::binding::GetInternalBinding)
                  .ToLocalChecked());
    // (i32, i32) -> i32 "add", and a runner recording each outcome.
    Run("globalThis.binding = internalBinding('wasm_web_api');"
        "globalThis.addModule = new Uint8Array(["
        "  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,"
        "  0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,"
        "  0x03, 0x02, 0x01, 0x00,"
        "  0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,"
        "  0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b]);"
        "globalThis.outcome = undefined;"
        "globalThis.start = (p) => { outcome = undefined; p.then("
        "  (v) => { outcome = { ok: v }; }, (e) => { outcome = { error: e }; }); };");
  }

  // Pumps the platform's tasks and the microtasks until `condition` holds.
  bool WaitFor(const std::string& condition) {
    // The steady clock keeps the limit at 10 seconds whatever happens to the wall clock. The
    // condition is evaluated again on each round, so it must be an expression without side
    // effects.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Run(condition)->IsTrue()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The loop body is empty because PumpMessageLoop itself runs a task and returns false once
      // none is ready. The microtask checkpoint has to follow, since a task may settle the promise
      // but `outcome` is set by a reaction to it. The short sleep leaves time for work on other
      // threads.
      while (v8::platform::PumpMessageLoop(platform_, isolate())) {
      }
      isolate()->PerformMicrotaskCheckpoint();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

// addModule is 41 bytes long. The chunks are bytes 0-9 as a view at offset 4, nothing, bytes 10-19
// as a buffer, and the last 21 bytes as a DataView at offset 24, which is 4 + 20. Together they
// make 10 + 0 + 10 + 21 = 41, so a wrong offset or length corrupts the module.
TEST_F(WasmWebApiBindingTest, PushedViewsAndBuffersCompileAndInstantiate) {
  // The module sits 4 bytes into a larger buffer: a view's offset must be
  // honoured; an ArrayBuffer chunk and an empty view are pushed too.
  Run("binding.setImplementation((state, source) => {"
      "  globalThis.seen = { state, source };"
      "  const backing = new ArrayBuffer(addModule.length + 8);"
      "  new Uint8Array(backing, 4).set(addModule);"
      "  state.setURL('https://example.test/add.wasm');"
      "  state.push(new Uint8Array(backing, 4, 10));"
      "  state.push(new Uint8Array(0));"
      "  state.push(addModule.slice(10, 20).buffer);"
      "  state.push(new DataView(backing, 24, addModule.length - 20));"
      "  state.finish();"
      "});"
      "globalThis.source = { kind: 'response-like' };"
      "start(WebAssembly.instantiateStreaming(source));");
  ASSERT_TRUE(WaitFor("outcome !== undefined"));
  // On failure the expression yields the error's text, so the mismatch shows the cause.
  EXPECT_EQ("42", RunToString("'error' in outcome ? String(outcome.error) :"
                              "String(outcome.ok.instance.exports.add(40, 2))"));
  EXPECT_EQ("true", RunToString("String(seen.source === source)"));
  EXPECT_EQ("setURL,push,finish,abort",
            RunToString("Object.getOwnPropertyNames("
                        "Object.getPrototypeOf(seen.state))"
                        ".filter((k) => k !== 'constructor').join()"));
}

// The exception is caught inside the implementation; let out, it would reject the promise, as the
// next test shows for a RangeError. The whole module pushed afterwards must still compile, so the
// refused chunk may leave no bytes behind.
TEST_F(WasmWebApiBindingTest, BadChunkThrowsAndLeavesTheStreamUsable) {
  Run("binding.setImplementation((state) => {"
      "  try { state.push('not bytes'); } catch (e) {"
      "    globalThis.pushError = e;"
      "  }"
      "  state.push(addModule);"
      "  state.finish();"
      "});"
      "start(WebAssembly.compileStreaming({}));");
  ASSERT_TRUE(WaitFor("outcome !== undefined"));
  EXPECT_EQ("TypeError,ERR_INVALID_ARG_TYPE,chunk must be an ArrayBufferView "
            "or an ArrayBuffer",
            RunToString("[pushError.name, pushError.code, pushError.message]"
                        ".join()"));
  EXPECT_EQ("true",
            RunToString("String(outcome.ok instanceof WebAssembly.Module)"));
}

// The abort happens in a microtask, after the implementation has returned, so the state object
// must outlive that call. `reason` is read when the abort runs, which is why it can be assigned
// after setImplementation.
TEST_F(WasmWebApiBindingTest, AbortAndThrowRejectThePromise) {
  // abort() later, as a failed body read would.
  Run("binding.setImplementation((state) => {"
      "  Promise.resolve().then(() => state.abort(globalThis.reason));"
      "});"
      "globalThis.reason = new Error('body read failed');"
      "start(WebAssembly.compileStreaming({}));");
  ASSERT_TRUE(WaitFor("outcome !== undefined"));
  EXPECT_EQ("true", RunToString("String(outcome.error === reason)"));

  // A throwing implementation: its exception rejects the promise.
  Run("binding.setImplementation(() => { throw new RangeError('no'); });"
      "start(WebAssembly.instantiateStreaming({}));");
  // `start` has reset `outcome` to undefined, so this waits for the second promise and can't pass
  // on the first one's result.
  ASSERT_TRUE(WaitFor("outcome !== undefined"));
  EXPECT_EQ("RangeError: no", RunToString("String(outcome.error)"));
}

// If the first implementation were still in use, 'replaced' would reject Promise.all and show up
// in place of 'ok'. The two state objects must differ, yet share one constructor.
TEST_F(WasmWebApiBindingTest, LaterImplementationWinsAndEachCallGetsItsOwnObject) {
  Run("globalThis.states = [];"
      "binding.setImplementation(() => { throw new Error('replaced'); });"
      "binding.setImplementation((state) => {"
      "  states.push(state);"
      "  state.push(addModule);"
      "  state.finish();"
      "});"
      "globalThis.both = Promise.all([WebAssembly.compileStreaming({}),"
      "                               WebAssembly.compileStreaming({})]);"
      "start(both);");
  ASSERT_TRUE(WaitFor("outcome !== undefined"));
  EXPECT_EQ("ok,2,true,true",
            RunToString("['error' in outcome ? String(outcome.error) : 'ok',"
                        " states.length, states[0] !== states[1],"
                        " states[0].constructor === states[1].constructor]"
                        ".join()"));
}

}  // namespace
