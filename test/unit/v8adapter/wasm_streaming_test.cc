// WebAssembly.compileStreaming / instantiateStreaming reach the isolate's
// streaming callback; the embedder feeds the WasmStreaming it unpacks, and
// the script's promise settles on the isolate's thread.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapter_fixture.h"

namespace {

// (i32, i32) -> i32 "add".
const std::vector<uint8_t> kAddModule = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x60, 0x02, 0x7f,
    0x7f, 0x01, 0x7f, 0x03, 0x02, 0x01, 0x00, 0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64,
    0x00, 0x00, 0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b};

// () -> () "trap": executes unreachable.
const std::vector<uint8_t> kTrapModule = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60,
    0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0x07, 0x08, 0x01, 0x04, 0x74, 0x72,
    0x61, 0x70, 0x00, 0x00, 0x0a, 0x05, 0x01, 0x03, 0x00, 0x00, 0x0b};

class WasmStreamingTest : public AdapterTest {
 protected:
  // What the callback saw; the test then drives the stream.
  static inline std::shared_ptr<v8::WasmStreaming> stream_;
  static inline int calls_ = 0;
  // How the callback reacts before returning.
  enum class Mode { kKeep, kFeedAllAndFinish, kAbortWithSource, kThrow };
  static inline Mode mode_ = Mode::kKeep;
  static inline const std::vector<uint8_t>* module_ = &kAddModule;

  void SetUp() override {
    AdapterTest::SetUp();
    stream_.reset();
    calls_ = 0;
    mode_ = Mode::kKeep;
    module_ = &kAddModule;
    isolate()->SetWasmStreamingCallback(Callback);
  }

  void TearDown() override {
    stream_.reset();
    AdapterTest::TearDown();
  }

  static void Callback(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    ++calls_;
    stream_ = v8::WasmStreaming::Unpack(isolate, info.Data());
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    // Scripts check what source reached the callback.
    context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "seen"), info[0]).Check();
    switch (mode_) {
      case Mode::kKeep:
        break;
      case Mode::kFeedAllAndFinish:
        for (uint8_t byte : *module_) stream_->OnBytesReceived(&byte, 1);
        // Late in the callback, still early enough for the engine.
        stream_->SetUrl("https://example.test/m.wasm", 27);
        stream_->Finish();
        break;
      case Mode::kAbortWithSource:
        stream_->Abort(info[0]);
        break;
      case Mode::kThrow:
        isolate->ThrowException(v8::Exception::RangeError(
            v8::String::NewFromUtf8Literal(isolate, "thrown by the callback")));
        break;
    }
  }

  // Pumps tasks and microtasks until `condition` holds (or 10 s pass).
  bool WaitFor(const char* condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Run(condition)->IsTrue()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      RunPendingTasks();
      isolate()->PerformMicrotaskCheckpoint();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Starts `call` (a promise expression) recording its outcome in `result`.
  void Start(const std::string& call) {
    Run(("globalThis.result = undefined;"
         "(" + call + ").then(v => { result = { ok: v }; }, e => { result = { error: e }; });")
            .c_str());
    isolate()->PerformMicrotaskCheckpoint();
  }

  void Feed(size_t chunk) {
    for (size_t at = 0; at < kAddModule.size(); at += chunk)
      stream_->OnBytesReceived(kAddModule.data() + at, std::min(chunk, kAddModule.size() - at));
  }
};

TEST_F(WasmStreamingTest, BytesFedInChunksCompileAndInstantiate) {
  struct Case {
    const char* call;
    size_t chunk;
    const char* check;
  };
  const Case cases[] = {
      {"WebAssembly.compileStreaming(source)", 5,
       "result.ok instanceof WebAssembly.Module && "
       "WebAssembly.Module.exports(result.ok)[0].name === 'add'"},
      {"WebAssembly.instantiateStreaming(source)", 3,
       "result.ok.instance.exports.add(40, 2) === 42 && "
       "result.ok.module instanceof WebAssembly.Module"},
      // A promise of the source reaches the callback resolved.
      {"WebAssembly.instantiateStreaming(Promise.resolve(source))", 8,
       "result.ok.instance.exports.add(1, 2) === 3"},
      {"WebAssembly.compileStreaming(source)", 1000, "result.ok instanceof WebAssembly.Module"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    stream_.reset();
    Run("globalThis.source = { body: 'response-like' }; globalThis.seen = undefined;");
    Start(c.call);
    ASSERT_TRUE(WaitFor("seen !== undefined"));
    EXPECT_TRUE(Run("seen === source")->IsTrue());
    ASSERT_NE(stream_, nullptr);
    Feed(c.chunk);
    stream_->Finish();
    ASSERT_TRUE(WaitFor("result !== undefined"));
    EXPECT_EQ(RunString("'error' in result ? String(result.error) : 'ok'"), "ok");
    EXPECT_TRUE(Run(c.check)->IsTrue());
  }
}

TEST_F(WasmStreamingTest, StreamFedFromAnotherThreadAndFromInsideTheCallback) {
  Start("WebAssembly.instantiateStreaming({})");
  ASSERT_TRUE(WaitFor("seen !== undefined"));
  std::thread feeder([stream = stream_, this] {
    Feed(4);
    stream->Finish();
  });
  feeder.join();
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.ok.instance.exports.add(2, 3) === 5")->IsTrue());

  // Everything done before the callback returns (held back, then replayed).
  mode_ = Mode::kFeedAllAndFinish;
  Start("WebAssembly.instantiateStreaming({})");
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.ok.instance.exports.add(20, 22) === 42")->IsTrue());
  // Calls after the end are ignored.
  stream_->OnBytesReceived(kAddModule.data(), 4);
  stream_->Finish();
  stream_->Abort(v8::Local<v8::Value>(Str("late")));
}

TEST_F(WasmStreamingTest, UrlNamesTheModuleInStacks) {
  mode_ = Mode::kFeedAllAndFinish;
  module_ = &kTrapModule;
  Start("WebAssembly.instantiateStreaming({})");
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_EQ(RunString("try { result.ok.instance.exports.trap(); 'no trap' }"
                      "catch (e) { e.stack.includes('https://example.test/m.wasm') }"),
            "true");
}

TEST_F(WasmStreamingTest, AbortRejectsWithTheGivenValue) {
  // From outside the callback, after some bytes.
  Run("globalThis.reason = new Error('network down');");
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("seen !== undefined"));
  stream_->OnBytesReceived(kAddModule.data(), 10);
  stream_->Abort(Run("reason"));
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.error === reason")->IsTrue());

  // From inside the callback: the source itself is rejected (a value that
  // is no Response).
  mode_ = Mode::kAbortWithSource;
  Run("globalThis.notResponse = { status: 404 };");
  Start("WebAssembly.instantiateStreaming(notResponse)");
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.error === notResponse")->IsTrue());
  EXPECT_EQ(calls_, 2);
}

TEST_F(WasmStreamingTest, ThrowingCallbackRejectsThePromise) {
  mode_ = Mode::kThrow;
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_EQ(RunString("String(result.error)"), "RangeError: thrown by the callback");
  // The stream the callback unpacked is closed: feeding it does nothing.
  Feed(8);
  stream_->Finish();
}

TEST_F(WasmStreamingTest, AbortWithoutValueLeavesThePromisePending) {
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("seen !== undefined"));
  stream_->Abort(v8::MaybeLocal<v8::Value>());
  Run("globalThis.first = result;");
  // A second stream aborted after it settles; the first was dispatched
  // before it, so once this one settles the first would have too.
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("result === undefined && seen !== undefined"));
  stream_->Abort(v8::Local<v8::Value>(Str("second")));
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_EQ(RunString("result.error"), "second");
  EXPECT_TRUE(Run("first === undefined")->IsTrue());
}

TEST_F(WasmStreamingTest, EngineRejectionsWithoutTheEmbedder) {
  // Bad bytes: a CompileError.
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("seen !== undefined"));
  const uint8_t junk[] = {0x00, 0x61, 0x73, 0x6d, 0x09, 0x09, 0x09, 0x09};
  stream_->OnBytesReceived(junk, sizeof junk);
  stream_->Finish();
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.error instanceof WebAssembly.CompileError")->IsTrue());

  // A source that is no object never reaches the callback.
  calls_ = 0;
  Start("WebAssembly.compileStreaming(42)");
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.error instanceof TypeError")->IsTrue());
  EXPECT_EQ(calls_, 0);

  // No streaming callback set: a TypeError.
  isolate()->SetWasmStreamingCallback(nullptr);
  Start("WebAssembly.instantiateStreaming({})");
  ASSERT_TRUE(WaitFor("result !== undefined"));
  EXPECT_TRUE(Run("result.error instanceof TypeError")->IsTrue());
  EXPECT_EQ(calls_, 0);
}

TEST_F(WasmStreamingTest, UnfinishedStreamsDoNotHoldUpDisposal) {
  // One stream dropped by the embedder, one still held when the isolate
  // goes away (TearDown releases it afterwards).
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("seen !== undefined"));
  Feed(16);
  stream_.reset();
  CollectAllGarbage();  // the callback's data held a share too
  Run("globalThis.seen = undefined;");
  Start("WebAssembly.compileStreaming({})");
  ASSERT_TRUE(WaitFor("seen !== undefined"));
  stream_->OnBytesReceived(kAddModule.data(), 12);
  static std::shared_ptr<v8::WasmStreaming> outliving;
  outliving = stream_;
  // Disposal happens in TearDown; `outliving` is released after it.
  std::atexit([] { outliving.reset(); });
}

}  // namespace
