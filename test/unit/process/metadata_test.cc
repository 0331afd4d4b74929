// The version record and what the process object shows of it.
#include <ares.h>
#include <brotli/encode.h>
#include <nghttp2/nghttp2.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <unicode/uvernum.h>
#include <uv.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <utility>

#include "process_fixture.h"
#include "vorn_metadata.h"
#include "vorn_process.h"
#include "vorn_version.h"

namespace {

using vorn::Metadata;
using vorn::per_process::metadata;

// Checks the version record against the libraries themselves, then checks how the process object
// presents it to scripts. Most tests read the one global record, where some versions are filled in
// only when asked for through Get, so comparisons for those go through Get and not the fields. The
// Intl test builds its own record to see the state before and after initialization.
TEST(MetadataTest, PairsAreEveryKeySortedByteWise) {
  auto pairs = metadata.versions.pairs();
  ASSERT_EQ(31u, pairs.size());
  EXPECT_EQ("acorn", pairs.front().first);
  EXPECT_EQ("zstd", pairs.back().first);
  std::string keys;
  for (size_t i = 0; i < pairs.size(); i++) {
    if (i > 0) {
      // The strict comparison rejects duplicate keys as well as wrong order.
      EXPECT_LT(pairs[i - 1].first, pairs[i].first);
    }
    if (pairs[i].first[0] == 'v') keys += std::string(pairs[i].first) + " ";
  }
  // Byte order puts the digit in "v8" before letters, and "vopi" before "vorn" because p precedes
  // r.
  EXPECT_EQ("v8 vopi vorn ", keys);
}

TEST(MetadataTest, VersionsComeFromTheLoadedLibraries) {
  const Metadata::Versions& v = metadata.versions;
  EXPECT_EQ(VORN_VERSION_STRING, v.vorn);
  EXPECT_EQ(uv_version_string(), v.uv);
  // The engine names the build actually loaded.
  EXPECT_EQ(0u, v.v8.rfind("mozjs-102.", 0)) << v.v8;
  EXPECT_EQ(zlibVersion(), v.zlib);
  EXPECT_EQ("147", v.modules);
  EXPECT_EQ("10", v.vopi);
  EXPECT_FALSE(v.simdjson.empty());
  // "OpenSSL 3.0.2 15 Mar 2022" names "3.0.2".
  std::string text = OpenSSL_version(OPENSSL_VERSION);
  // "OpenSSL " takes eight characters, so the version starts at index 8 and ends before the next
  // space. In the example that space is at 13, leaving five characters.
  EXPECT_EQ(text.substr(8, text.find(' ', 8) - 8), v.Get("openssl"));
  // The libraries the executable loads on first use are asked when read.
  const std::pair<const char*, std::string> deferred[] = {
      {"sqlite", sqlite3_libversion()},
      {"zstd", ZSTD_versionString()},
      {"ares", ares_version(nullptr)},
      {"nghttp2", nghttp2_version(0)->version_str},
      {"brotli", vorn::metadata::BrotliVersionFromNumber(BrotliEncoderVersion())},
      {"icu", U_ICU_VERSION},
  };
  for (const auto& [key, expected] : deferred) {
    EXPECT_FALSE(expected.empty()) << key;
    EXPECT_EQ(expected, v.Get(key)) << key;
  }
  for (const char* key : {"unicode", "tz", "cldr"})
    EXPECT_NE("", v.Get(key)) << key;
  // Once asked, the record holds them, and pairs() shows them.
  for (const auto& [key, value] : v.pairs()) EXPECT_EQ(v.Get(key), value) << key;
  // No QUIC libraries in this build.
  EXPECT_EQ("", v.ngtcp2);
  EXPECT_EQ("", v.nghttp3);
}

TEST(MetadataTest, IntlVersionsComeFromTheLoadedIcu) {
  Metadata::Versions versions;
  EXPECT_EQ("", versions.tz);
  versions.InitializeIntlVersions();
  // This test has to follow initialization, since the field is empty before it in every build.
  if (versions.icu.empty()) GTEST_SKIP() << "this build carries no ICU";
  EXPECT_EQ(U_ICU_VERSION, versions.icu);
  EXPECT_FALSE(versions.unicode.empty());
  EXPECT_FALSE(versions.tz.empty());
  EXPECT_FALSE(versions.cldr.empty());
}

TEST(MetadataTest, VersionTextDecoding) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Without a space there is no version to cut out, and the result is 0.0.0. A space with nothing
  // after it gives an empty string instead, and a version with no date runs to the end.
  const Case cases[] = {
      {"OpenSSL 3.0.22 25 Aug 2026", "3.0.22"},
      {"OpenSSL 3.5.7", "3.5.7"},
      {"OpenSSL", "0.0.0"},
      {"", "0.0.0"},
      {"OpenSSL ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, vorn::metadata::OpenSSLVersionFromText(c.text))
        << c.text;
  }
  // The top byte is the major version, followed by twelve bits each for minor and patch: 0x1000009
  // splits into 1, 0 and 9, and 0x1001000 into 1, 1 and 0.
  EXPECT_EQ("1.0.9", vorn::metadata::BrotliVersionFromNumber(0x1000009));
  EXPECT_EQ("1.1.0", vorn::metadata::BrotliVersionFromNumber(0x1001000));
}

TEST(MetadataTest, ReleaseArchitectureAndPlatform) {
  EXPECT_EQ("vorn", metadata.release.name);
  EXPECT_NE(std::string::npos, metadata.release.source_url.find(VORN_VERSION));
  EXPECT_NE(std::string::npos,
            metadata.release.headers_url.find(VORN_VERSION));
  // These two expectations tie the test to x64 Linux builds.
  EXPECT_EQ("x64", metadata.arch);
  EXPECT_EQ("linux", metadata.platform);
}

class ProcessObjectTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    v8::Local<v8::Object> process =
        vorn::CreateProcessObject(realm()).ToLocalChecked();
    SetGlobal("process", process);
  }
};

TEST_F(ProcessObjectTest, VersionsListVornFirstThenKeysInOrder) {
  EXPECT_EQ("true", RunToString("process.version === 'v' + process.versions.vorn"));
  EXPECT_EQ("vorn", RunToString("Object.keys(process.versions)[0]"));
  // The same count as pairs() shows that moving vorn to the front did not list it twice.
  EXPECT_EQ("31", RunToString("Object.keys(process.versions).length"));
  // The first key is cut off because vorn would break the ascending order of the rest.
  EXPECT_EQ("true", RunToString(
                        "const k = Object.keys(process.versions).slice(1);"
                        "k.every((key, i) => i === 0 || k[i - 1] < key)"));
  EXPECT_EQ(uv_version_string(), RunToString("process.versions.uv"));
}

TEST_F(ProcessObjectTest, FixedPropertiesAreReadOnlyButConfigurable) {
  // Assignments to read-only properties fail silently in these scripts, so each row reads the
  // value back. Deleting arch comes last because an earlier row still needs it.
  const char* cases[][2] = {
      {"process.version = 'x'; process.version === 'x'", "false"},
      {"process.arch = 'arm'; process.arch", "x64"},
      {"process.platform = 'win32'; process.platform", "linux"},
      {"process.versions.uv = '0'; process.versions.uv === '0'", "false"},
      {"process.release.name", "vorn"},
      {"typeof process.release.sourceUrl", "string"},
      {"typeof process.release.headersUrl", "string"},
      {"delete process.arch", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
}

}  // namespace
