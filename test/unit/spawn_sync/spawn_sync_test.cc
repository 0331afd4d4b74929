/*
 * Checks the synchronous spawn binding by running real child processes from scripts. SetUp
 * installs spawn and two script helpers as globals; SpawnShow then runs one spawn and returns an
 * expression over its result as text. Failures come in two forms: badly shaped options and failed
 * runs return a result with a negative libuv code in r.error, while wrongly typed numbers and
 * unusable stdio kinds throw an error with a code.
 */
#include <uv.h>

#include <string>

#include "env_fixture.h"
#include "spawn_sync.h"

namespace {

class SpawnSyncTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    // Must come first: the lines below need the isolate, context and realm that the base class
    // provides.
    EnvironmentTest::SetUp();
    // Output comes back as Buffers: give them the prototype bootstrap would.
    v8::Local<v8::Value> proto = Run("Object.create(Uint8Array.prototype)");
    realm()->set_buffer_prototype_object(proto.As<v8::Object>());
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::SyncProcessRunner::Initialize(binding, v8::Undefined(isolate()), context(),
                                        nullptr);
    SetGlobal("spawn", binding->Get(context(), Str("spawn")).ToLocalChecked());
    // pipes is a function, so each spawn gets fresh entries. readable and writable are from the
    // child's side: it reads from entry 0 and writes to 1 and 2. text turns each byte into one
    // call argument, so it suits short outputs only.
    Run("globalThis.pipes = () => [{ type: 'pipe', readable: true, writable: false },"
        "{ type: 'pipe', readable: false, writable: true },"
        "{ type: 'pipe', readable: false, writable: true }];"
        "globalThis.text = (b) => b === null ? 'null' :"
        "  String.fromCharCode(...new Uint8Array(b.buffer, b.byteOffset, b.length));");
  }

  // Runs spawn with `options` (a script expression) and gives back the
  // script expression `show` evaluated over the result `r`.
  std::string SpawnShow(const std::string& options, const std::string& show) {
    // The braces keep r local, so one test can call this repeatedly in the same context, and the
    // value of the block is that of its last expression, show.
    return RunToString("{ const r = spawn(" + options + "); " + show + " }");
  }
};

TEST_F(SpawnSyncTest, OptionShapesThatFailWithEinval) {
  const std::string einval = std::to_string(UV_EINVAL);
  for (const char* options : {
           "42",
           "{ file: '/bin/true', args: 'x', stdio: pipes() }",
           "{ file: '/bin/true', args: [], envPairs: 'x', stdio: pipes() }",
           "{ file: '/bin/true', args: [], stdio: 'pipe' }",
           "{ file: '/bin/true', args: [], stdio: [1, 2, 3] }",
           "{ file: '/bin/true', args: [], stdio: [{ type: 'pipe', readable: true, input: 5 }] }",
       }) {
    // JSON.stringify prints null as "null", where join would leave an empty string; slice removes
    // the array brackets. No child was started, so the pid is 0 and there is neither status nor
    // output.
    EXPECT_EQ(einval + ",null,null,0",
              SpawnShow(options, "JSON.stringify([r.error, r.status, r.output, r.pid]).slice(1, -1)"))
        << options;
  }
}

TEST_F(SpawnSyncTest, WronglyTypedNumbersThrowCodedErrors) {
  // Each field is spliced into otherwise valid options, so it alone can cause the throw; 'none'
  // would mean that spawn returned. Signals must be given as numbers, so even the name 'SIGTERM'
  // is refused.
  for (const char* field : {"uid: 1.5", "gid: 'x'", "timeout: 'x'", "maxBuffer: {}",
                            "killSignal: 'SIGTERM'"}) {
    EXPECT_EQ("ERR_INVALID_ARG_TYPE",
              RunToString(std::string("try { spawn({ file: '/bin/true', args: [], ") + field +
                          ", stdio: pipes() }); 'none' } catch (e) { e.code }"))
        << field;
  }
}

TEST_F(SpawnSyncTest, StdioKindsScriptsSendNeverAbort) {
  // "overlapped" is a pipe here; "wrap" without a stream is refused; an
  // unknown kind is refused too.
  EXPECT_EQ("0,hi\n", SpawnShow(
      "{ file: '/bin/sh', args: ['sh', '-c', 'echo hi'], stdio: [{ type: 'ignore' },"
      "{ type: 'overlapped', readable: false, writable: true }, { type: 'ignore' }] }",
      "[r.status, text(r.output[1])].join()"));
  for (const char* entry : {"{ type: 'wrap', handle: {} }", "{ type: 'wrap' }",
                            "{ type: 'bogus' }"}) {
    EXPECT_EQ("ERR_INVALID_ARG_VALUE",
              RunToString(std::string("try { spawn({ file: '/bin/true', args: [], stdio: [") +
                          entry + "] }); 'none' } catch (e) { e.code }"))
        << entry;
  }
}

TEST_F(SpawnSyncTest, InputOutputAndEnvironment) {
  // cat ends only at end of input, so spawn must close the child's stdin after writing the three
  // bytes or it would never return. join prints the null signal as an empty string, while
  // output[0] shows as "null" through text because the child does not write to that pipe.
  EXPECT_EQ("0,,null,abc,err:bar", SpawnShow(
      "{ file: '/bin/sh', args: ['sh', '-c', 'cat; printf err:$FOO >&2'],"
      "  envPairs: ['FOO=bar'], stdio: [{ type: 'pipe', readable: true, writable: false,"
      "  input: new Uint8Array([97, 98, 99]) }, { type: 'pipe', readable: false, writable: true },"
      "  { type: 'pipe', readable: false, writable: true }] }",
      "[r.status, r.signal, text(r.output[0]), text(r.output[1]), text(r.output[2])].join()"));
  EXPECT_EQ("/tmp\n", SpawnShow(
      "{ file: '/bin/pwd', args: ['pwd'], cwd: '/tmp', stdio: pipes() }", "text(r.output[1])"));
}

TEST_F(SpawnSyncTest, LimitsAndFailures) {
  // The child would sleep 30 seconds but is killed after 50 milliseconds. A killed child has no
  // exit status, hence the empty middle field, and signal 9 is reported by its name.
  EXPECT_EQ(std::to_string(UV_ETIMEDOUT) + ",,SIGKILL", SpawnShow(
      "{ file: '/bin/sleep', args: ['sleep', '30'], timeout: 50, killSignal: 9,"
      "  stdio: pipes() }", "[r.error, r.status, r.signal].join()"));
  // Five bytes exceed the limit of four, so the child is stopped with SIGTERM, the signal used
  // when none is given. The data that crossed the limit is kept whole, so the length is 5 and not
  // 4.
  EXPECT_EQ(std::to_string(UV_ENOBUFS) + ",SIGTERM,5", SpawnShow(
      "{ file: '/bin/sh', args: ['sh', '-c', 'printf 12345; sleep 30'], maxBuffer: 4,"
      "  stdio: pipes() }", "[r.error, r.signal, r.output[1].length].join()"));
  // A program that cannot be started is reported in the result and not thrown, with the same empty
  // fields as a refused option.
  EXPECT_EQ(std::to_string(UV_ENOENT) + ",null,null,0", SpawnShow(
      "{ file: '/nonexistent', args: ['x'], stdio: pipes() }",
      "JSON.stringify([r.error, r.status, r.output, r.pid]).slice(1, -1)"));
  // Large output spans chunks and stays in order.
  EXPECT_EQ("200000", SpawnShow(
      "{ file: '/bin/sh', args: ['sh', '-c', 'head -c 200000 /dev/zero'], stdio: pipes() }",
      "r.output[1].length"));
}

}  // namespace
