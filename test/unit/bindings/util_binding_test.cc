#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "env_fixture.h"

namespace vorn::util {
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

class UtilBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::util::Initialize(binding, v8::Undefined(isolate()), context(),
                           nullptr);
    SetGlobal("util", binding);
  }
  void ExpectAll(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [expression, expected] : cases) {
      EXPECT_EQ(expected, RunToString(expression)) << expression;
    }
  }
};

TEST_F(UtilBindingTest, PromiseAndProxyDetails) {
  ExpectAll({
      {"JSON.stringify(util.getPromiseDetails(new Promise(() => {})))", "[0]"},
      {"JSON.stringify(util.getPromiseDetails(Promise.resolve(7)))", "[1,7]"},
      {"const p = Promise.reject('no'); p.catch(() => {});"
       "JSON.stringify(util.getPromiseDetails(p))",
       "[2,\"no\"]"},
      {"String(util.getPromiseDetails({ then() {} }))", "undefined"},
      {"const t = { a: 1 }, h = { b: 2 }, px = new Proxy(t, h);"
       "const d = util.getProxyDetails(px); d[0] === t && d[1] === h",
       "true"},
      {"util.getProxyDetails(px, true).length", "2"},
      {"util.getProxyDetails(px, false) === t", "true"},
      {"util.getProxyDetails(px, 1) === t", "true"},
      {"String(util.getProxyDetails({}))", "undefined"},
      {"util.constants.kRejected + ',' + util.constants.SKIP_SYMBOLS", "2,16"},
  });
}

TEST_F(UtilBindingTest, ParseEnv) {
  ExpectAll({
      {"const e = util.parseEnv('B=2\\nA=1\\n# c\\nB=3\\nQ=\"x y\"\\n');"
       "Object.getPrototypeOf(e) === null && JSON.stringify(e)",
       "{\"A\":\"1\",\"B\":\"3\",\"Q\":\"x y\"}"},
      {"JSON.stringify(util.parseEnv(''))", "{}"},
      {"try { util.parseEnv(1) } catch (e) { e.code }",
       "ERR_INVALID_ARG_TYPE"},
      {"try { util.parseEnv() } catch (e) { e.code }",
       "ERR_INVALID_ARG_TYPE"},
  });
}

TEST_F(UtilBindingTest, GuessHandleType) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  int sockets[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
  int file = open("/proc/self/exe", O_RDONLY);
  ASSERT_GE(file, 0);
  int closed = dup(file);
  close(closed);
  ExpectAll({
      {"util.guessHandleType(" + std::to_string(pipe_fds[0]) + ")", "4"},
      {"util.guessHandleType(" + std::to_string(sockets[0]) + ")", "4"},
      {"util.guessHandleType(" + std::to_string(file) + ")", "3"},
      {"util.guessHandleType(" + std::to_string(closed) + ")", "5"},
      {"try { util.guessHandleType(-1) } catch (e) { e.code }",
       "ERR_OUT_OF_RANGE"},
  });
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(sockets[0]);
  close(sockets[1]);
  close(file);
}

}  // namespace
