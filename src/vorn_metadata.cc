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
#include <unicode/uchar.h>
#include <unicode/ucal.h>
#include <unicode/ulocdata.h>
#include <unicode/uvernum.h>
#include <unicode/uversion.h>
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

// "72.1": ICU's own formatting of a version array.
std::string IcuVersionText(const UVersionInfo info) {
  char text[U_MAX_VERSION_STRING_LENGTH + 1] = {};
  u_versionToString(info, text);
  return text;
}

std::string IcuVersion() {
  UVersionInfo info = {};
  u_getVersion(info);
  return IcuVersionText(info);
}

std::string UnicodeVersion() {
  UVersionInfo info = {};
  u_getUnicodeVersion(info);
  return IcuVersionText(info);
}

// Left empty when the ICU data in use cannot say.
std::string TzDataVersion() {
  UErrorCode status = U_ZERO_ERROR;
  const char* text = ucal_getTZDataVersion(&status);
  return U_SUCCESS(status) && text != nullptr ? text : "";
}

std::string CldrVersion() {
  UErrorCode status = U_ZERO_ERROR;
  UVersionInfo info = {};
  ulocdata_getCLDRVersion(info, &status);
  return U_SUCCESS(status) ? IcuVersionText(info) : "";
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
    {"icu", "icuuc", &Metadata::Versions::icu, IcuVersion},
    {"unicode", "icuuc", &Metadata::Versions::unicode, UnicodeVersion},
    {"tz", "icui18n", &Metadata::Versions::tz, TzDataVersion},
    {"cldr", "icui18n", &Metadata::Versions::cldr, CldrVersion},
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
  // brotli, zstd, ares, nghttp2, openssl, sqlite, icu, unicode, tz and
  // cldr: see Get().
  modules = VORN_STRINGIFY(VORN_MODULE_VERSION);
  vopi = "10";
  // Built from this tree, so it shares the runtime's version.
  halvex = VORN_VERSION_STRING;
  // simdjson offers no run-time query; the linked copy is the one whose
  // headers we were built with.
  simdjson = VORN_STRINGIFY(SIMDJSON_VERSION);
  // Our own libraries, each with the version its header states.
  parvel = PARVEL_VERSION;
  tarnel = lexer::kVersion;
  ordane = ordane::kVersion;
  // The version lib/internal/deps/fennick/fennick.js states as `version`.
  fennick = "1.0.0";
  // Likewise lib/internal/deps/sabrel/dist/index.js.
  sabrel = "1.0.0";
  // The script parser bundled from the installed package (see
  // tools/builtins/builtins.cmake).
  acorn = VORN_ACORN_VERSION;
  // Not part of this build: ada, libffi, lief, ngtcp2, nghttp3, simdutf,
  // tavrel.
}

void Metadata::Versions::InitializeIntlVersions() {
  icu = IcuVersion();
  unicode = UnicodeVersion();
  tz = TzDataVersion();
  cldr = CldrVersion();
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
