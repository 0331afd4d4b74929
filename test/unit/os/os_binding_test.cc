// The "os" binding on a real environment: result layouts and the
// context-object error protocol.

#include <unistd.h>

#include "env_fixture.h"
#include "vorn_os.h"

namespace {

class OsBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::os::Initialize(binding, v8::Undefined(isolate()), context(), nullptr);
    SetGlobal("os", binding);
  }
};

TEST_F(OsBindingTest, PlainQueries) {
  char host[256];
  ASSERT_EQ(0, gethostname(host, sizeof(host)));
  EXPECT_EQ(host, RunToString("os.getHostname({})"));
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"const a = new Float64Array(3); a[0] = -1; os.getLoadAvg(a);"
       "a.every((x) => x >= 0)",
       "true"},
      {"os.getUptime({}) > 0", "true"},
      {"os.getTotalMem() > os.getFreeMem() && os.getFreeMem() > 0", "true"},
      {"Number.isInteger(os.getAvailableParallelism()) &&"
       " os.getAvailableParallelism() >= 1",
       "true"},
      {"os.isBigEndian", "false"},
      {"const i = os.getOSInformation({}); i.length === 4 && i[0]", "Linux"},
      {"typeof os.getHomeDirectory({})", "string"},
      // Seven values per processor.
      {"os.getCPUs().length", std::to_string(cpus * 7)},
      {"const c = os.getCPUs(); typeof c[0] + typeof c[1] + typeof c[5]",
       "stringnumbernumber"},
  };
  for (const auto& [expression, expected] : cases) {
    EXPECT_EQ(expected, RunToString(expression)) << expression;
  }
}

TEST_F(OsBindingTest, InterfaceLayout) {
  // Loopback is always there: 127.0.0.1, internal, scope id -1.
  EXPECT_EQ("lo|255.0.0.0|IPv4|00:00:00:00:00:00|true|-1",
            RunToString("const a = os.getInterfaceAddresses({});"
                        "let found = 'none';"
                        "for (let i = 0; i < a.length; i += 7)"
                        "  if (a[i + 1] === '127.0.0.1')"
                        "    found = [a[i], a[i + 2], a[i + 3], a[i + 4],"
                        "             a[i + 5], a[i + 6]].join('|');"
                        "a.length % 7 === 0 ? found : 'bad length'"));
  EXPECT_EQ("true", RunToString(
      "const b = os.getInterfaceAddresses({}); let ok = true;"
      "for (let i = 0; i < b.length; i += 7)"
      "  ok = ok && (b[i + 3] === 'IPv6' ? b[i + 6] >= 0 : b[i + 6] === -1) &&"
      "       /^([0-9a-f]{2}:){5}[0-9a-f]{2}$/.test(b[i + 4]);"
      "ok"));
}

TEST_F(OsBindingTest, UserRecord) {
  EXPECT_EQ("uid,gid,username,homedir,shell|true|" + std::to_string(getuid()),
            RunToString("const u = os.getUserInfo(undefined, {});"
                        "Object.keys(u).join() + '|' +"
                        "(Object.getPrototypeOf(u) === null) + '|' + u.uid"));
  EXPECT_EQ("string", RunToString(
      "typeof os.getUserInfo({ encoding: 'utf8' }, {}).username"));
  EXPECT_EQ("boom", RunToString(
      "try { os.getUserInfo({ get encoding() { throw 'boom'; } }, {}) }"
      " catch (e) { e }"));
}

TEST_F(OsBindingTest, FailuresFillTheContext) {
  // No process has id 2^31-1 (above the kernel's pid limit).
  EXPECT_EQ("true|ESRCH|uv_os_setpriority|true",
            RunToString("const ctx = {};"
                        "const r = os.setPriority(2147483647, 0, ctx);"
                        "[r === ctx.errno && r < 0, ctx.code, ctx.syscall,"
                        " typeof ctx.message === 'string'].join('|')"));
  EXPECT_EQ("undefined|ESRCH|uv_os_getpriority",
            RunToString("const c2 = {};"
                        "[String(os.getPriority(2147483647, c2)), c2.code,"
                        " c2.syscall].join('|')"));
  EXPECT_EQ("number", RunToString("typeof os.getPriority(0, {})"));
}

TEST(OsFormatTest, MacAddressText) {
  const char bytes[6] = {0, 0x1b, 0x21, '\xab', '\xcd', '\xef'};
  EXPECT_EQ("00:1b:21:ab:cd:ef", vorn::os::FormatMac(bytes));
}

}  // namespace
