// What the runtime says about itself: its version, the versions of the
// libraries and data it carries, its release record, architecture and
// platform. Built once when the program loads; read-only afterwards, but for
// the versions of libraries loaded on first use, asked when first read.
#ifndef SRC_VORN_METADATA_H_
#define SRC_VORN_METADATA_H_

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

#define VORN_VERSIONS_KEYS(V) \
  V(vorn)                     \
  V(v8)                       \
  V(uv)                       \
  V(zlib)                     \
  V(brotli)                   \
  V(zstd)                     \
  V(ares)                     \
  V(modules)                  \
  V(nghttp2)                  \
  V(vopi)                     \
  V(parvel)                   \
  V(tavrel)                   \
  V(acorn)                    \
  V(simdjson)                 \
  V(simdutf)                  \
  V(ada)                      \
  V(halvex)                   \
  V(ngtcp2)                   \
  V(nghttp3)                  \
  V(sabrel)                   \
  V(fennick)                  \
  V(tarnel)                   \
  V(openssl)                  \
  V(ordane)                   \
  V(cldr)                     \
  V(icu)                      \
  V(tz)                       \
  V(unicode)                  \
  V(sqlite)                   \
  V(libffi)                   \
  V(lief)

class Metadata {
 public:
  Metadata();
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;

  struct Versions {
    Versions();

#define V(key) +1
    static constexpr size_t kCount = 0 VORN_VERSIONS_KEYS(V);
#undef V
    using Pair = std::pair<std::string_view, std::string_view>;

    // Asks ICU now for icu, unicode, tz and cldr (the process-wide record
    // asks on first read instead: see Get()).
    void InitializeIntlVersions();
    // Every key with its value (possibly empty), sorted by key bytes.
    // Asks the libraries loaded on first use, loading them.
    std::array<Pair, kCount> pairs() const;

    // Keys whose library this program loads on first use
    // (src/lazy_library.h): their value is asked of the library when it is
    // first wanted, so that an empty start loads none of them.
    static bool IsDeferred(std::string_view key);
    // The value of `key`; for a deferred key, asked now (once, from any
    // thread).
    const std::string& Get(std::string_view key) const;

#define V(key) std::string key;
    VORN_VERSIONS_KEYS(V)
#undef V
  };

  struct Release {
    Release();
    std::string name;
    std::string source_url;
    std::string headers_url;
  };

  Versions versions;
  const Release release;
  const std::string arch;
  const std::string platform;
};

namespace metadata {
// "0.0.0" when the text has no space; else the word after the first space
// ("OpenSSL 3.0.2 15 Mar 2022" gives "3.0.2").
std::string OpenSSLVersionFromText(std::string_view text);
// BrotliEncoderVersion's packed number as "major.minor.patch".
std::string BrotliVersionFromNumber(uint32_t version);
}  // namespace metadata

namespace per_process {
extern Metadata metadata;
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_VORN_METADATA_H_
