// Stack traces through WebAssembly frames: the engine marks them with a
// flagged column, which must never reach scripts as a number.
#include <regex>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

// Export `t` (function 1) calls function 0, which traps on `unreachable` at
// module offset 0x1f; function 1's call sits at 0x23.
const std::vector<uint8_t> kTrappingModule = {
    0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 3, 2, 0, 0, 7, 5, 1, 1, 116, 0, 1,
    10, 10, 2, 3, 0, 0, 11, 4, 0, 16, 0, 11};

// Loads one trapping module in two ways: Instantiate builds it synchronously in script, with no
// URL, while Stream serves it as the streaming callback and gives it one. The tests then read the
// same trap through the stack text, script call sites, and the API's messages and frames. Stack
// text shows module offsets in hex, whereas numeric columns are 1-based, so offset 0x1f (31)
// appears as column 32.
class WasmStackTest : public AdapterTest {
 protected:
  // `bytes` (the module) and `instance` in the test's context.
  void Instantiate() {
    std::string list;
    // The bytes are written as decimal literals; JavaScript ignores the trailing comma in an array
    // literal.
    for (uint8_t byte : kTrappingModule) list += std::to_string(byte) + ",";
    Run(("var bytes = new Uint8Array([" + list + "]);\n"
         "var instance = new WebAssembly.Instance(new WebAssembly.Module(bytes));")
            .c_str());
  }

  static void Stream(const v8::FunctionCallbackInfo<v8::Value>& info) {
    // The callback is a bare function pointer without state of its own; the stream it has to feed
    // arrives in info.Data().
    std::shared_ptr<v8::WasmStreaming> stream = v8::WasmStreaming::Unpack(info.GetIsolate(), info.Data());
    stream->OnBytesReceived(kTrappingModule.data(), kTrappingModule.size());
    // 30 is the length of the URL in characters and must change together with it.
    stream->SetUrl("https://example.test/trap.wasm", 30);
    stream->Finish();
  }
};

TEST_F(WasmStackTest, FramesWithoutAUrlAreNamedByHash) {
  Instantiate();
  std::string stack = RunString("var caught; try { instance.exports.t(); } catch (e) { caught = e; }\n"
                                "caught.stack");
  // wasm://wasm/<8 hex digits>:wasm-function[<index>]:0x<offset>
  const std::string frame = "wasm://wasm/[0-9a-f]{8}:wasm-function";
  // regex_match must cover the whole string, so an extra or missing frame fails too. Frames run
  // from innermost to outermost, and 1:36 is the position of `t` in the calling script line.
  EXPECT_TRUE(std::regex_match(stack, std::regex("RuntimeError: unreachable executed\n"
                                                "    at " + frame + "\\[0\\]:0x1f\n"
                                                "    at " + frame + "\\[1\\]:0x23\n"
                                                "    at <anonymous>:1:36")))
      << stack;
  // Both frames name the same module.
  EXPECT_EQ(RunString("var lines = caught.stack.split('\\n');"
                      "lines[1].split(':wasm')[0] === lines[2].split(':wasm')[0]"),
            "true");
}

TEST_F(WasmStackTest, CallSitesReportLineOneAndTheModuleOffset) {
  Instantiate();
  // The array returned by prepareStackTrace becomes e.stack, and slice(0, 2) leaves out the script
  // frame. A null function name joins as empty text, which explains the leading space before
  // "true". Columns 32 and 36 are the offsets 0x1f and 0x23 plus one.
  EXPECT_EQ(RunString("Error.prepareStackTrace = (e, sites) => sites.slice(0, 2).map(s =>"
                      "  [s.getFunctionName(), /^wasm:\\/\\/wasm\\/[0-9a-f]{8}$/.test(s.getFileName()),"
                      "   s.getLineNumber(), s.getColumnNumber(),"
                      "   String(s).replace(/^wasm:\\/\\/wasm\\/[0-9a-f]{8}/, 'M')].join(' '));"
                      "var r; try { instance.exports.t(); } catch (e) { r = e.stack.join(' | '); }"
                      "delete Error.prepareStackTrace; r"),
            " true 1 32 M:wasm-function[0]:0x1f |  true 1 36 M:wasm-function[1]:0x23");
}

TEST_F(WasmStackTest, StackFramesAndMessagesOfATrap) {
  Instantiate();
  v8::TryCatch try_catch(isolate());
  v8::Local<v8::Script> script =
      v8::Script::Compile(context(), Str("instance.exports.t()")).ToLocalChecked();
  // The trap surfaces as an empty result, with the exception held by the TryCatch declared above.
  ASSERT_TRUE(script->Run(context()).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  v8::Local<v8::Message> message = try_catch.Message();
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 1);
  // Message columns count from 0, so this is the offset 0x1f itself, while the frame below reports
  // 32.
  EXPECT_EQ(message->GetStartColumn(), 31);
  v8::Local<v8::StackTrace> trace = v8::Exception::GetStackTrace(try_catch.Exception());
  ASSERT_FALSE(trace.IsEmpty());
  // Fatal on purpose: the loop below reads frames 0 to 2 without checking that they exist.
  ASSERT_GE(trace->GetFrameCount(), 3);
  struct Expected {
    bool wasm;
    int line;
    int column;
  };
  // The last entry is the calling script: `t` in "instance.exports.t()" follows 17 characters, so
  // its 1-based column is 18.
  const Expected expected[] = {{true, 1, 32}, {true, 1, 36}, {false, 1, 18}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate(), i);
    EXPECT_EQ(frame->IsWasm(), expected[i].wasm);
    EXPECT_EQ(frame->GetLineNumber(), expected[i].line);
    EXPECT_EQ(frame->GetColumn(), expected[i].column);
  }
  // rfind with position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(ToStdString(trace->GetFrame(isolate(), 0)->GetScriptName()).rfind("wasm://wasm/", 0), 0u);
}

TEST_F(WasmStackTest, AStreamedModuleIsNamedByItsUrl) {
  // Has to be set before the script calls instantiateStreaming, which hands its stream to this
  // callback.
  isolate()->SetWasmStreamingCallback(Stream);
  Run("var outcome; WebAssembly.instantiateStreaming({}).then("
      "r => { try { r.instance.exports.t(); } catch (e) { outcome = e.stack; } },"
      "e => { outcome = 'failed: ' + e; });");
  // Compilation finishes through posted tasks, and the promise reactions run as microtasks, so
  // each pass pumps both. The bound ends the loop if the promise never settles, and a rejection
  // also sets `outcome`, so its text shows up in the comparison.
  for (int i = 0; i < 10000 && Run("outcome === undefined")->IsTrue(); ++i) {
    RunPendingTasks();
    isolate()->PerformMicrotaskCheckpoint();
  }
  std::string stack = RunString("outcome");
  // Cuts the text at the first script frame, so only the message and the two module frames are
  // compared.
  EXPECT_EQ(stack.substr(0, stack.find("\n    at <anonymous>")),
            "RuntimeError: unreachable executed\n"
            "    at https://example.test/trap.wasm:wasm-function[0]:0x1f\n"
            "    at https://example.test/trap.wasm:wasm-function[1]:0x23");
}

}  // namespace
