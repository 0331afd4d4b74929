// The constants and config bindings.
#include <openssl/opensslv.h>
#include <openssl/ssl.h>

#include <string>

#include "process_fixture.h"
#include "vorn_constants.h"

namespace vorn::config {
// Fills plain objects with the constants and config bindings inside a live context and inspects
// them from script. Each fixture creates an empty object, lets the binding add its properties and
// publishes it as a global. The tests then mostly walk tables of pairs, a script and the text it
// should produce, so numbers and booleans are compared in their string form too. Between them they
// pin names, order, values and how far script can alter the properties.
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

class ConstantsTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::constants::CreatePerContextProperties(
        binding, v8::Undefined(isolate()), context(), nullptr);
    SetGlobal("constants", binding);
  }
};

TEST_F(ConstantsTest, GroupsAndTheirSizes) {
  // Object.keys returns such names in the order they were added, so the joined lists also pin the
  // order of definition. The lengths count aliases separately: EAGAIN and EWOULDBLOCK are two
  // entries with one value. slice(16, 19) takes indexes 16 to 18.
  const char* cases[][2] = {
      {"Object.keys(constants).join()", "os,fs,crypto,zlib,trace,internal"},
      {"Object.keys(constants.os).join()",
       "UV_UDP_REUSEADDR,dlopen,errno,signals,priority"},
      {"Object.keys(constants.os.errno).length", "79"},
      {"Object.keys(constants.os.signals).length", "33"},
      {"Object.keys(constants.fs).length", "56"},
      {"Object.keys(constants.trace).length", "23"},
      {"Object.keys(constants.os.dlopen).join()",
       "RTLD_LAZY,RTLD_NOW,RTLD_GLOBAL,RTLD_LOCAL,RTLD_DEEPBIND"},
      {"Object.keys(constants.os.errno).slice(0, 3).join()",
       "E2BIG,EACCES,EADDRINUSE"},
      {"Object.keys(constants.os.signals).slice(16, 19).join()",
       "SIGCHLD,SIGSTKFLT,SIGCONT"},
      {"Object.keys(constants.internal).join()",
       "EXTENSIONLESS_FORMAT_JAVASCRIPT,EXTENSIONLESS_FORMAT_WASM"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
}

TEST_F(ConstantsTest, Values) {
  // Several values are those of Linux on x86-64; O_DIRECT and O_DIRECTORY, for example, differ on
  // some other processors. O_SYNC is 1048576 + 4096, so it includes the O_DSYNC bit.
  // SSL_OP_CRYPTOPRO_TLSEXT_BUG is 2 to the power 31 and would turn negative if it passed through
  // a signed 32-bit integer. The trace phases are character codes: 66 is 'B' and 99 is 'c'.
  const char* cases[][2] = {
      {"constants.os.UV_UDP_REUSEADDR", "4"},
      {"constants.os.errno.EAGAIN === constants.os.errno.EWOULDBLOCK", "true"},
      {"constants.os.errno.ENOTSUP", "95"},
      {"constants.os.errno.EOPNOTSUPP", "95"},
      {"constants.os.signals.SIGIOT", "6"},
      {"constants.os.signals.SIGPOLL", "29"},
      {"constants.os.signals.SIGSTKFLT", "16"},
      {"constants.os.priority.PRIORITY_HIGHEST", "-20"},
      {"constants.os.priority.PRIORITY_LOW", "19"},
      {"constants.os.priority.PRIORITY_ABOVE_NORMAL", "-7"},
      {"constants.os.dlopen.RTLD_GLOBAL", "256"},
      {"constants.os.dlopen.RTLD_DEEPBIND", "8"},
      {"constants.fs.O_SYNC", "1052672"},
      {"constants.fs.O_DIRECT", "16384"},
      {"constants.fs.O_DIRECTORY", "65536"},
      {"constants.fs.UV_DIRENT_BLOCK", "7"},
      {"constants.fs.COPYFILE_FICLONE_FORCE", "4"},
      {"constants.fs.UV_FS_O_FILEMAP", "0"},
      {"constants.crypto.SSL_OP_ALL > 2 ** 31", "true"},
      {"constants.crypto.SSL_OP_CRYPTOPRO_TLSEXT_BUG", "2147483648"},
      {"constants.crypto.TLS1_3_VERSION", "772"},
      {"constants.crypto.RSA_PSS_SALTLEN_DIGEST", "-1"},
      {"constants.crypto.defaultCoreCipherList.split(':')[0]",
       "TLS_AES_256_GCM_SHA384"},
      {"constants.trace.TRACE_EVENT_PHASE_BEGIN", "66"},
      {"constants.trace.TRACE_EVENT_PHASE_CLOCK_SYNC", "99"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
}

TEST_F(ConstantsTest, CryptoValuesAreThoseOfTheInstalledOpenSSL) {
  // Compared with the header macros instead of fixed numbers, so the test holds for whichever
  // OpenSSL it is built against.
  EXPECT_EQ(std::to_string(OPENSSL_VERSION_NUMBER),
            RunToString("constants.crypto.OPENSSL_VERSION_NUMBER"));
  EXPECT_EQ(std::to_string(SSL_OP_NO_TLSv1_3),
            RunToString("constants.crypto.SSL_OP_NO_TLSv1_3"));
  // The defaultCoreCipherList string sits before the TLS versions.
  EXPECT_EQ("TLS1_VERSION",
            RunToString("const k = Object.keys(constants.crypto);"
                        "k[k.indexOf('defaultCoreCipherList') + 1]"));
}

TEST_F(ConstantsTest, ConstantsCannotBeChangedAndGroupsHaveNoPrototype) {
  // Sloppy-mode code ignores a write to a read-only property, while strict code throws a
  // TypeError, so both are tried; the function wrapper limits 'use strict' to that one row. Delete
  // answers false because the properties are not configurable. With a null prototype, looking up a
  // name such as hasOwnProperty finds nothing inherited.
  const char* cases[][2] = {
      {"constants.os.errno.EPERM = 5; constants.os.errno.EPERM", "1"},
      {"(() => { 'use strict'; try { constants.os.errno.EPERM = 5; "
       "return 'no throw'; } catch (e) { return e.name; } })()",
       "TypeError"},
      {"delete constants.os.errno.EPERM", "false"},
      {"Object.getPrototypeOf(constants.os.errno)", "null"},
      {"Object.getPrototypeOf(constants)", "null"},
      {"typeof constants.fs.hasOwnProperty", "undefined"},
      {"Object.getOwnPropertyDescriptor(constants.os.errno, 'EPERM')"
       ".enumerable",
       "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
}

class ConfigTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    // Filled in the same way as the constants object, with undefined and null for the arguments
    // that carry no data here.
    vorn::config::Initialize(binding, v8::Undefined(isolate()), context(),
                             nullptr);
    SetGlobal("config", binding);
  }
};

TEST_F(ConfigTest, ReadOnlyBuildFacts) {
  // These properties ignore writes but can be deleted, unlike the constants, whose delete answers
  // false. The expected 64 ties the test to 64-bit builds. The hasOpenSSL row only requires the
  // two flags to agree, so it passes whether both are true or both are false.
  const char* cases[][2] = {
      {"Object.keys(config).join()",
       "isDebugBuild,openSSLIsBoringSSL,hasOpenSSL,fipsMode,hasIntl,"
       "hasTracing,hasVornOptions,hasInspector,noBrowserGlobals,bits,"
       "getDefaultLocale"},
      {"typeof config.bits", "number"},
      {"config.bits", "64"},
      {"config.bits = 32; config.bits", "64"},
      {"config.hasVornOptions", "true"},
      {"config.openSSLIsBoringSSL", "false"},
      {"config.noBrowserGlobals", "false"},
      // Nothing missing from this build is claimed.
      {"config.hasInspector", "false"},
      {"config.hasOpenSSL === config.fipsMode", "true"},
      {"typeof config.getDefaultLocale()", "string"},
      {"delete config.bits", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
}

}  // namespace
