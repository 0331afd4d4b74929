// Safe getenv and the credentials binding.
#include <linux/capability.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "process_fixture.h"
#include "vorn_credentials.h"
#include "vorn_env_var.h"

namespace vorn::credentials {
// Checks when environment variables may be read and what the credentials binding reports or
// refuses. The first two tests call the C++ functions directly; the others run scripts against an
// object that the fixture fills through Initialize and publishes as the global credentials. The
// process environment outlives a single test, so TearDown removes the names these tests set.
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

using vorn::credentials::MayReadEnvironment;
using vorn::credentials::ProcessIdentity;

TEST(SafeGetenvTest, RefusedForRaisedPrivileges) {
  // A capability's number is its bit position: 10 gives 0x400 here and 21 gives 0x200000 below.
  // Both are under 32, so they belong in the first of the two capability words.
  constexpr uint32_t kNetBind = 1u << CAP_NET_BIND_SERVICE;
  constexpr uint32_t kSysAdmin = 1u << CAP_SYS_ADMIN;
  struct Case {
    const char* name;
    ProcessIdentity identity;
    bool allowed;
  };
  // Each identity lists secure mode, whether the capabilities are known, the two capability words,
  // then a pair of user ids and a pair of group ids. A pair that differs refuses on its own, even
  // when the capabilities would pass. Capabilities matter only in secure mode, where exactly the
  // low-port bit is tolerated.
  const Case cases[] = {
      {"ordinary", {false, true, {0, 0}, 1000, 1000, 100, 100}, true},
      {"set-user-id", {false, true, {0, 0}, 1000, 0, 100, 100}, false},
      {"set-group-id", {false, true, {0, 0}, 1000, 1000, 100, 0}, false},
      {"secure mode", {true, true, {0, 0}, 1000, 1000, 100, 100}, false},
      {"secure, only low ports",
       {true, true, {kNetBind, 0}, 1000, 1000, 100, 100}, true},
      {"secure, low ports and more",
       {true, true, {kNetBind | kSysAdmin, 0}, 1000, 1000, 100, 100}, false},
      {"secure, high capability word",
       {true, true, {kNetBind, 1}, 1000, 1000, 100, 100}, false},
      {"secure, capabilities unknown",
       {true, false, {kNetBind, 0}, 1000, 1000, 100, 100}, false},
      {"capabilities without secure mode",
       {false, true, {kSysAdmin, 0}, 0, 0, 0, 0}, true},
      {"only low ports, yet set-user-id",
       {true, true, {kNetBind, 0}, 1000, 0, 100, 100}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.allowed, MayReadEnvironment(c.identity)) << c.name;
}

TEST(SafeGetenvTest, ReadsTheProcessEnvironment) {
  // This test process runs without raised privileges.
  ASSERT_TRUE(MayReadEnvironment(vorn::credentials::CurrentProcessIdentity()));
  // A variable set to nothing still counts as found. The old text "unchanged" proves that the
  // empty result was written and not merely left over.
  setenv("VORN_P1_SAFE", "", 1);
  std::string text = "unchanged";
  EXPECT_TRUE(vorn::credentials::SafeGetenv("VORN_P1_SAFE", &text));
  EXPECT_EQ("", text);
  unsetenv("VORN_P1_SAFE");
  text = "unchanged";
  // A failed lookup must leave the caller's string alone.
  EXPECT_FALSE(vorn::credentials::SafeGetenv("VORN_P1_SAFE", &text));
  EXPECT_EQ("unchanged", text);
}

class CredentialsTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    InstallBinding();
  }

  void InstallBinding() {
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::credentials::Initialize(binding, v8::Undefined(isolate()),
                                  context(), nullptr);
    SetGlobal("credentials", binding);
  }

  void TearDown() override {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "VORN_P1_SAFE"})
      unsetenv(name);
    ProcessTest::TearDown();
  }
};

TEST_F(CredentialsTest, SafeGetenvUsesTheEnvironmentsStore) {
  setenv("VORN_P1_SAFE", "process", 1);
  EXPECT_EQ("process", RunToString("credentials.safeGetenv('VORN_P1_SAFE')"));
  std::shared_ptr<vorn::KVStore> store = vorn::KVStore::CreateMapKVStore();
  store->Set(isolate(), Str("VORN_P1_SAFE"), Str("private"));
  // The binding was installed before this swap, so the new answer shows that it looks up the
  // environment's current store on each call.
  env_->set_env_vars(store);
  EXPECT_EQ("private", RunToString("credentials.safeGetenv('VORN_P1_SAFE')"));
  EXPECT_EQ("undefined", RunToString("credentials.safeGetenv('VORN_P1_NO')"));
}

TEST_F(CredentialsTest, TempDirectory) {
  struct Case {
    const char* tmpdir;
    const char* tmp;
    const char* expected;
  };
  // One trailing slash is dropped, so "/a/b//" keeps its other one, while a lone "/" stays whole.
  // An empty TMPDIR is passed over in favour of TMP.
  const Case cases[] = {
      {"/tmp/", nullptr, "/tmp"},
      {"/", nullptr, "/"},
      {"/a/b//", nullptr, "/a/b/"},
      {"", "/var/tmp", "/var/tmp"},
      {nullptr, nullptr, "undefined"},
  };
  for (const Case& c : cases) {
    // Clearing all three names keeps an inherited value or the previous row from deciding the
    // result.
    unsetenv("TMPDIR");
    unsetenv("TMP");
    unsetenv("TEMP");
    if (c.tmpdir != nullptr) setenv("TMPDIR", c.tmpdir, 1);
    if (c.tmp != nullptr) setenv("TMP", c.tmp, 1);
    EXPECT_EQ(c.expected, RunToString("String(credentials.getTempDir())"))
        << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

// Ids are unsigned: 4294967294 must not reach a script as -2.
TEST_F(CredentialsTest, IdentitiesAreUnsignedNumbers) {
  EXPECT_EQ(std::to_string(getuid()), RunToString("credentials.getuid()"));
  EXPECT_EQ(std::to_string(geteuid()), RunToString("credentials.geteuid()"));
  EXPECT_EQ(std::to_string(getgid()), RunToString("credentials.getgid()"));
  EXPECT_EQ(std::to_string(getegid()), RunToString("credentials.getegid()"));
  // POSIX leaves open whether getgroups() lists the effective group, so the binding has to make
  // sure of it.
  EXPECT_EQ("true", RunToString("credentials.getgroups().includes("
                                "credentials.getegid())"));
  EXPECT_EQ("true", RunToString("credentials.implementsPosixCredentials"));
  EXPECT_EQ("true", RunToString("credentials.implementsPosixCredentials = 0;"
                                "credentials.implementsPosixCredentials"));
}

TEST_F(CredentialsTest, UnknownUsersAndGroupsChangeNothing) {
  uid_t uid = geteuid();
  // The result is the position, counted from one, of the entry that could not be resolved. In the
  // setgroups call below the second element is unknown, which gives 2.
  EXPECT_EQ("1", RunToString("credentials.setuid('vorn-no-such-user')"));
  EXPECT_EQ("1", RunToString("credentials.seteuid('vorn-no-such-user')"));
  EXPECT_EQ("1", RunToString("credentials.setgid('vorn-no-such-group')"));
  EXPECT_EQ("1", RunToString("credentials.setegid('vorn-no-such-group')"));
  EXPECT_EQ("2", RunToString("credentials.setgroups([credentials.getegid(),"
                             " 'vorn-no-such-group'])"));
  // A numeric user without a passwd entry; a named one is passed on as is.
  EXPECT_EQ("1", RunToString("credentials.initgroups(3999999999, 0)"));
  EXPECT_EQ("2", RunToString("credentials.initgroups('root',"
                             " 'vorn-no-such-group')"));
  EXPECT_EQ(uid, geteuid());
}

class NonOwnerCredentialsTest : public CredentialsTest {
 protected:
  uint64_t flags() const override { return 0; }
};

TEST_F(NonOwnerCredentialsTest, HasNoSetters) {
  // Each name maps to itself only if it is a function, so a failure shows which setter is present.
  EXPECT_EQ("undefined,undefined,undefined,undefined,undefined,undefined",
            RunToString("['initgroups', 'setegid', 'seteuid', 'setgid',"
                        " 'setuid', 'setgroups'].map((m) =>"
                        " typeof credentials[m] === 'function' ? m :"
                        " 'undefined').join()"));
  EXPECT_EQ("function", RunToString("typeof credentials.getuid"));
}

}  // namespace
