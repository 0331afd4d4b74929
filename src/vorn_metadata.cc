// The process-wide version record.
//
// Library versions are asked of the libraries loaded into this process,
// so they name what actually runs; a library the executable does not carry
// has an empty entry.
#include "vorn_metadata.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

#include <ares.h>
#include <brotli/encode.h>
#include <nghttp2/nghttp2.h>
#include <openssl/crypto.h>
#include <simdjson.h>
#include <sqlite3.h>
#include <zstd.h>
#include <unicode/uvernum.h>
#include <uv.h>

#include "lazy_library.h"
#include "ordane.h"
#include "parvel.h"
#include "tarnel.h"
#include "v8.h"
#include "vorn_binding.h"
#include "vorn_version.h"

// Where this release's archives are published; a packager may override it.
#ifndef VORN_RELEASE_URLBASE
#define VORN_RELEASE_URLBASE "https://vorn.dev/download/release/"
#endif

namespace vorn {

namespace per_process {
Metadata metadata;
}  // namespace per_process

namespace metadata {

std::string OpenSSLVersionFromText(std::string_view text) {
  size_t start = text.find(' ');
  if (start == std::string_view::npos) return "0.0.0";
  start++;
  size_t end = text.find(' ', start);
  if (end == std::string_view::npos) end = text.size();
  return std::string(text.substr(start, end - start));
}

std::string BrotliVersionFromNumber(uint32_t version) {
  return std::to_string(version >> 24) + "." +
         std::to_string((version >> 12) & 0xFFF) + "." +
         std::to_string(version & 0xFFF);
}

}  // namespace metadata

namespace {

// A function of a library in this process, or null when the library is
// not loaded.
template <typename Function>
Function FindLoaded(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

#define VORN_ICU_SYMBOL_JOIN(name, suffix) name##suffix
#define VORN_ICU_SYMBOL_EXPAND(name, suffix) VORN_ICU_SYMBOL_JOIN(name, suffix)
// ICU's C entry points carry its major version ("u_getVersion_72").
#define VORN_ICU_SYMBOL(name) \
  VORN_STRINGIFY(VORN_ICU_SYMBOL_EXPAND(name, U_ICU_VERSION_SUFFIX))

using UVersionInfo = uint8_t[4];
using IcuVersionGetter = void (*)(UVersionInfo);
using IcuVersionToString = void (*)(const UVersionInfo, char*);

// "72.1": ICU's own formatting of a version array.
std::string IcuVersionText(IcuVersionGetter getter) {
  auto to_string = FindLoaded<IcuVersionToString>(
      VORN_ICU_SYMBOL(u_versionToString));
  if (getter == nullptr || to_string == nullptr) return {};
  UVersionInfo info = {};
  getter(info);
  char text[20] = {};  // U_MAX_VERSION_STRING_LENGTH + 1
  to_string(info, text);
  return text;
}

std::string ZlibVersion() {
  auto fn = FindLoaded<const char* (*)()>("zlibVersion");
  return fn != nullptr ? fn() : "";
}

// The libraries loaded on first use, each with the key of its version, the
// name src/lazy_library.h knows it by and the question that loads it.
struct DeferredVersion {
  std::string_view key;
  const char* library;
  std::string Metadata::Versions::*field;
  std::string (*ask)();
};

const DeferredVersion kDeferredVersions[] = {
    {"brotli", "brotlienc", &Metadata::Versions::brotli,
     [] { return metadata::BrotliVersionFromNumber(BrotliEncoderVersion()); }},
    {"zstd", "zstd", &Metadata::Versions::zstd,
     [] { return std::string(ZSTD_versionString()); }},
    {"ares", "cares", &Metadata::Versions::ares,
     [] { return std::string(ares_version(nullptr)); }},
    {"nghttp2", "nghttp2", &Metadata::Versions::nghttp2,
     [] {
       const nghttp2_info* info = nghttp2_version(0);
       return std::string(info != nullptr && info->version_str != nullptr
                              ? info->version_str
                              : "");
     }},
    {"openssl", "crypto", &Metadata::Versions::openssl,
     [] {
       return metadata::OpenSSLVersionFromText(OpenSSL_version(OPENSSL_VERSION));
     }},
    {"sqlite", "sqlite3", &Metadata::Versions::sqlite,
     [] { return std::string(sqlite3_libversion()); }},
};
constexpr size_t kDeferredCount = std::size(kDeferredVersions);
std::once_flag deferred_once[kDeferredCount];

const DeferredVersion* FindDeferred(std::string_view key) {
  for (const DeferredVersion& entry : kDeferredVersions) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

}  // namespace

Metadata::Versions::Versions() {
  vorn = VORN_VERSION_STRING;
  v8 = v8::V8::GetVersion();
  uv = uv_version_string();
  zlib = ZlibVersion();
  // brotli, zstd, ares, nghttp2, openssl and sqlite: see Get().
  modules = VORN_STRINGIFY(VORN_MODULE_VERSION);
  vopi = "10";
  // Built from this tree, so it shares the runtime's version.
  halvex = VORN_VERSION_STRING;
  // simdjson offers no run-time query; the linked copy is the one whose
  // headers we were built with.
  simdjson = VORN_STRINGIFY(SIMDJSON_VERSION);
  icu = IcuVersionText(
      FindLoaded<IcuVersionGetter>(VORN_ICU_SYMBOL(u_getVersion)));
  unicode = IcuVersionText(
      FindLoaded<IcuVersionGetter>(VORN_ICU_SYMBOL(u_getUnicodeVersion)));
  // Our own libraries, each with the version its header states.
  parvel = PARVEL_VERSION;
  tarnel = lexer::kVersion;
  ordane = ordane::kVersion;
  // The version lib/internal/deps/fennick/fennick.js states as `version`.
  fennick = "1.0.0";
  // Likewise lib/internal/deps/sabrel/dist/index.js.
  sabrel = "1.0.0";
  // Not part of this build: acorn, ada, libffi, lief, ngtcp2, nghttp3,
  // simdutf, tavrel.
}

void Metadata::Versions::InitializeIntlVersions() {
  using UErrorCode = int;
  using TzVersion = const char* (*)(UErrorCode*);
  using CldrVersion = void (*)(UVersionInfo, UErrorCode*);
  using VersionToString = void (*)(const UVersionInfo, char*);
  auto tz_version = FindLoaded<TzVersion>(VORN_ICU_SYMBOL(ucal_getTZDataVersion));
  auto cldr_version =
      FindLoaded<CldrVersion>(VORN_ICU_SYMBOL(ulocdata_getCLDRVersion));
  auto to_string =
      FindLoaded<VersionToString>(VORN_ICU_SYMBOL(u_versionToString));
  if (tz_version == nullptr || cldr_version == nullptr || to_string == nullptr)
    return;
  // One status for both: a failure of the first makes ICU skip the second.
  UErrorCode status = 0;
  const char* tz_text = tz_version(&status);
  if (status <= 0 && tz_text != nullptr) tz = tz_text;
  UVersionInfo info = {};
  cldr_version(info, &status);
  if (status <= 0) {
    char text[20] = {};
    to_string(info, text);
    cldr = text;
  }
}

bool Metadata::Versions::IsDeferred(std::string_view key) {
  const DeferredVersion* entry = FindDeferred(key);
  return entry != nullptr && lazylib::IsDeferred(entry->library);
}

const std::string& Metadata::Versions::Get(std::string_view key) const {
  const DeferredVersion* entry = FindDeferred(key);
  if (entry != nullptr) {
    // The one process-wide record is not const: filling it in here is
    // the delayed part of its construction.
    auto* self = const_cast<Versions*>(this);
    std::call_once(deferred_once[entry - kDeferredVersions],
                   [&] { self->*(entry->field) = entry->ask(); });
    return this->*(entry->field);
  }
#define V(name) \
  if (key == #name) return name;
  VORN_VERSIONS_KEYS(V)
#undef V
  static const std::string empty;
  return empty;
}

std::array<Metadata::Versions::Pair, Metadata::Versions::kCount>
Metadata::Versions::pairs() const {
  for (const DeferredVersion& entry : kDeferredVersions) Get(entry.key);
  std::array<Pair, kCount> result = {{
#define V(key) {#key, key},
      VORN_VERSIONS_KEYS(V)
#undef V
  }};
  // Byte-wise, a prefix first: "v8" < "vopi" < "vorn".
  std::sort(result.begin(), result.end(),
            [](const Pair& a, const Pair& b) { return a.first < b.first; });
  return result;
}

Metadata::Release::Release()
    : name("vorn"),
      source_url(VORN_RELEASE_URLBASE VORN_VERSION "/vorn-" VORN_VERSION
                                      ".tar.gz"),
      headers_url(VORN_RELEASE_URLBASE VORN_VERSION "/vorn-" VORN_VERSION
                                       "-headers.tar.gz") {}

Metadata::Metadata() : arch("x64"), platform("linux") {}

}  // namespace vorn
