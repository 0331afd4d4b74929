// Code caches: the engine's encoded stencils behind a header of our own.
//
// The engine decodes what it is given with few checks, so every check
// happens here first: the header names the engine build (the version tag),
// the kind of compile (script, module, wrapped function), the source text
// (length and hash, as UTF-16 code units, so one text hashes the same in
// either string representation) and carries a checksum of the encoded
// stencil. Bytes that fail any check are rejected and the caller compiles
// from source.
#include <cstring>
#include <string>

#include "code_cache.h"
#include "scripting.h"
#include "services.h"
#include "v8-code-coverage.h"

// The runtime's version, from the build (it names the cache format's owner).
#ifndef V8ADAPTER_RUNTIME_VERSION
#define V8ADAPTER_RUNTIME_VERSION "0"
#endif

namespace v8::internal {

namespace {

constexpr uint32_t kMagic = 0x31434356;  // "VCC1"

struct CacheHeader {
  uint32_t magic;
  uint32_t version_tag;
  uint32_t kind;
  uint32_t extra_length;  // bytes of caller data before the stencil
  uint64_t source_length;
  uint64_t source_hash;
  uint64_t payload_length;
  uint64_t payload_checksum;
};
static_assert(sizeof(CacheHeader) == 48, "the payload starts 8-byte aligned");

inline size_t Padded(size_t length) { return (length + 7) & ~size_t{7}; }

inline uint64_t Rotate(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

inline uint64_t Mix(uint64_t hash, uint64_t word) {
  hash ^= word * 0x9e3779b97f4a7c15ull;
  return Rotate(hash, 29) * 0xbf58476d1ce4e5b9ull;
}

inline uint64_t Finish(uint64_t hash, uint64_t length) {
  hash = Mix(hash, length);
  hash ^= hash >> 31;
  return hash * 0x94d049bb133111ebull;
}

}  // namespace

uint64_t Checksum(const uint8_t* data, size_t length) {
  uint64_t hash = 0x243f6a8885a308d3ull;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = Mix(hash, word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, data + i, length - i);
  return Finish(Mix(hash, tail), length);
}

namespace {

// Four code units per word, whatever the string's representation.
template <class Char>
uint64_t HashUnits(const Char* chars, size_t length) {
  uint64_t hash = 0x13198a2e03707344ull;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    uint64_t word = uint64_t(uint16_t(chars[i])) |
                    uint64_t(uint16_t(chars[i + 1])) << 16 |
                    uint64_t(uint16_t(chars[i + 2])) << 32 |
                    uint64_t(uint16_t(chars[i + 3])) << 48;
    hash = Mix(hash, word);
  }
  uint64_t tail = 0;
  for (int shift = 0; i < length; ++i, shift += 16)
    tail |= uint64_t(uint16_t(chars[i])) << shift;
  return Finish(Mix(hash, tail), length);
}

struct SourceFingerprint {
  uint64_t length = 0;
  uint64_t hash = 0;
};

V8ADAPTER_JSAPI_RESULT bool FingerprintOf(JSContext* cx,
                                          JSString* source_string,
                                          SourceFingerprint* out) {
  JS::RootedString source(cx, source_string);
  JSLinearString* linear = JS_EnsureLinearString(cx, source);
  if (linear == nullptr) return false;
  JS::AutoCheckCannotGC no_gc;
  size_t length = 0;
  if (JS::StringHasLatin1Chars(source)) {
    const JS::Latin1Char* chars =
        JS_GetLatin1StringCharsAndLength(cx, no_gc, source, &length);
    out->hash = HashUnits(chars, length);
  } else {
    const char16_t* chars =
        JS_GetTwoByteStringCharsAndLength(cx, no_gc, source, &length);
    out->hash = HashUnits(chars, length);
  }
  out->length = length;
  return true;
}

const std::string& BuildIdText() {
  static const std::string text =
      std::string("vorn-") + V8ADAPTER_RUNTIME_VERSION + "|" + EngineBuildId();
  return text;
}

// Checks everything but the source; the compatibility result V8 names.
ScriptCompiler::CachedData::CompatibilityCheckResult CheckHeader(
    const uint8_t* data, size_t length, CacheHeader* header,
    bool verify_checksum = true) {
  using Result = ScriptCompiler::CachedData::CompatibilityCheckResult;
  if (data == nullptr || length < sizeof(CacheHeader))
    return Result::kInvalidHeader;
  std::memcpy(header, data, sizeof(CacheHeader));
  if (header->magic != kMagic) return Result::kMagicNumberMismatch;
  if (header->version_tag != ScriptCompiler::CachedDataVersionTag())
    return Result::kVersionMismatch;
  if (header->payload_length != length - sizeof(CacheHeader))
    return Result::kLengthMismatch;
  if (verify_checksum && header->payload_checksum !=
                             Checksum(data + sizeof(CacheHeader), header->payload_length))
    return Result::kChecksumMismatch;
  return Result::kSuccess;
}

}  // namespace

ScriptCompiler::CachedData* EncodeCodeCacheWithExtra(
    JSContext* cx, JS::Stencil* stencil, CodeCacheKind kind, JSString* source,
    const std::vector<uint8_t>& extra) {
  if (stencil == nullptr || source == nullptr) return nullptr;
  JS::TranscodeBuffer buffer;
  JS::TranscodeResult result = JS::EncodeStencil(cx, stencil, buffer);
  if (result != JS::TranscodeResult::Ok) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return WrapEncodedStencil(cx, buffer, kind, source, extra);
}

ScriptCompiler::CachedData* WrapEncodedStencil(
    JSContext* cx, const JS::TranscodeBuffer& buffer, CodeCacheKind kind,
    JSString* source, const std::vector<uint8_t>& extra) {
  if (source == nullptr) return nullptr;
  SourceFingerprint fingerprint;
  if (!FingerprintOf(cx, source, &fingerprint)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  size_t extra_room = Padded(extra.size());
  size_t payload_length = extra_room + buffer.length();
  size_t total = sizeof(CacheHeader) + payload_length;
  if (total > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto* bytes = new uint8_t[total]();
  uint8_t* payload = bytes + sizeof(CacheHeader);
  if (!extra.empty()) std::memcpy(payload, extra.data(), extra.size());
  std::memcpy(payload + extra_room, buffer.begin(), buffer.length());
  CacheHeader header{};
  header.magic = kMagic;
  header.version_tag = ScriptCompiler::CachedDataVersionTag();
  header.kind = static_cast<uint32_t>(kind);
  header.extra_length = static_cast<uint32_t>(extra.size());
  header.source_length = fingerprint.length;
  header.source_hash = fingerprint.hash;
  header.payload_length = payload_length;
  header.payload_checksum = Checksum(payload, payload_length);
  std::memcpy(bytes, &header, sizeof(CacheHeader));
  return new ScriptCompiler::CachedData(
      bytes, static_cast<int>(total), ScriptCompiler::CachedData::BufferOwned);
}

ScriptCompiler::CachedData* EncodeCodeCache(JSContext* cx, JS::Stencil* stencil,
                                            CodeCacheKind kind,
                                            JSString* source) {
  return EncodeCodeCacheWithExtra(cx, stencil, kind, source, {});
}

namespace {

// `static_text` stands for the source when `source` is null (a static text
// compiled without a string of its own).
already_AddRefed<JS::Stencil> Decode(JSContext* cx,
                                     const JS::ReadOnlyCompileOptions& options,
                                     CodeCacheKind kind, JSString* source,
                                     const StaticSourceText* static_text,
                                     bool source_from_build, const uint8_t* data,
                                     size_t length, std::vector<uint8_t>* extra) {
  // Counting lines for LCOV makes the engine compile every function at
  // once, and in that mode it stops the process when asked to compile a
  // function a decoded stencil left lazy (the built-ins' recorded caches
  // leave most of theirs lazy, and so does a cache of a script that ran
  // lazily). With it on, every cache is refused and compiled from source.
  if (CodeCoverage::Enabled()) return nullptr;
  // Bytes of the program's own image are as sound as its code (no checksum
  // to take) and outlive every stencil, so the engine may use them in place.
  bool in_image = InProgramImage(data, length);
  CacheHeader header;
  if (CheckHeader(data, length, &header, !in_image) !=
          ScriptCompiler::CachedData::kSuccess ||
      header.kind != static_cast<uint32_t>(kind) ||
      Padded(header.extra_length) > header.payload_length) {
    return nullptr;
  }
  if (in_image && source_from_build) {
    // The build hashed this very text when it made the cache: hashing it
    // again on every start would only repeat that.
    size_t source_length =
        source != nullptr ? JS::GetStringLength(source) : static_text->utf16_length;
    if (source_length != header.source_length) return nullptr;
  } else {
    JS::RootedString made(cx, source);
    if (made == nullptr) {
      made = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(static_text->utf8, static_text->length));
      if (made == nullptr) {
        JS_ClearPendingException(cx);
        return nullptr;
      }
      source = made;
    }
    SourceFingerprint fingerprint;
    if (!FingerprintOf(cx, source, &fingerprint)) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
    if (fingerprint.length != header.source_length ||
        fingerprint.hash != header.source_hash)
      return nullptr;
  }

  const uint8_t* payload = data + sizeof(CacheHeader);
  if (extra != nullptr) extra->assign(payload, payload + header.extra_length);
  size_t extra_room = Padded(header.extra_length);
  const uint8_t* encoded = payload + extra_room;
  size_t encoded_length = header.payload_length - extra_room;
  std::unique_ptr<uint64_t[]> aligned;
  if (reinterpret_cast<uintptr_t>(encoded) % alignof(uint64_t) != 0) {
    in_image = false;
    aligned.reset(new uint64_t[(encoded_length + 7) / 8]);
    std::memcpy(aligned.get(), encoded, encoded_length);
    encoded = reinterpret_cast<const uint8_t*>(aligned.get());
  }
  // Other bytes need not outlive the stencil (V8's rule), so they are
  // copied.
  JS::DecodeOptions decode_options(options);
  decode_options.borrowBuffer = in_image;
  decode_options.usePinnedBytecode = in_image;
  JS::Stencil* stencil = nullptr;
  JS::TranscodeRange range(encoded, encoded_length);
  JS::TranscodeResult result =
      JS::DecodeStencil(cx, decode_options, range, &stencil);
  if (result != JS::TranscodeResult::Ok || stencil == nullptr) {
    JS_ClearPendingException(cx);
    if (stencil != nullptr) JS::StencilRelease(stencil);
    return nullptr;
  }
  return already_AddRefed<JS::Stencil>(stencil);
}

}  // namespace

already_AddRefed<JS::Stencil> DecodeCodeCacheWithExtra(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, JSString* source, const uint8_t* data, size_t length,
    std::vector<uint8_t>* extra) {
  return Decode(cx, options, kind, source, nullptr, false, data, length, extra);
}

already_AddRefed<JS::Stencil> DecodeCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, JSString* source, const uint8_t* data, size_t length) {
  return Decode(cx, options, kind, source, nullptr, false, data, length, nullptr);
}

already_AddRefed<JS::Stencil> DecodeStaticCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, JSString* source, const uint8_t* data, size_t length) {
  return Decode(cx, options, kind, source, nullptr, true, data, length, nullptr);
}

already_AddRefed<JS::Stencil> DecodeStaticCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, const StaticSourceText& text, const uint8_t* data, size_t length) {
  return Decode(cx, options, kind, nullptr, &text, true, data, length, nullptr);
}

}  // namespace v8::internal

namespace v8 {

uint32_t ScriptCompiler::CachedDataVersionTag() {
  static const uint32_t tag = [] {
    const std::string& text = internal::BuildIdText();
    uint64_t hash = internal::Checksum(
        reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }();
  return tag;
}

ScriptCompiler::CachedData::CompatibilityCheckResult
ScriptCompiler::CachedData::CompatibilityCheck(Isolate* isolate) {
  internal::CacheHeader header;
  return internal::CheckHeader(
      data, static_cast<size_t>(length < 0 ? 0 : length), &header);
}

ScriptCompiler::CachedData* ScriptCompiler::CreateCodeCache(
    Local<UnboundScript> unbound_script) {
  internal::IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  internal::AnyRealmScope realm(isolate);
  JS::RootedObject record(cx, internal::ObjectOf(unbound_script));
  JS::Stencil* stencil = internal::StencilOfRecord(record);
  JS::RootedString source(cx, internal::SourceOfRecord(cx, record));
  if (source == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return internal::EncodeCodeCache(cx, stencil,
                                   internal::CodeCacheKind::kScript, source);
}

ScriptCompiler::CachedData* ScriptCompiler::CreateCodeCacheForFunction(
    Local<Function> function) {
  internal::IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  internal::AnyRealmScope realm(isolate);
  JS::RootedObject object(cx, internal::ObjectOf(function));
  JS::RootedObject record(cx, internal::ScriptRecordOfFunction(cx, object));
  // Only a function compiled on its own (as a wrapper script) has a cache of
  // its own; a function of a larger script does not.
  if (record != nullptr &&
      JS::GetReservedSlot(record, internal::kRecordWrapperPrefix).isString()) {
    ScriptCompiler::CachedData* data = internal::EncodeWrappedFunction(cx, record);
    JS_ClearPendingException(cx);
    return data;
  }
  if (record == nullptr ||
      !JS::GetReservedSlot(record, internal::kRecordWrappedFunction).isTrue()) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::Stencil* stencil = internal::StencilOfRecord(record);
  JS::RootedString source(cx, internal::SourceOfRecord(cx, record));
  if (source == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return internal::EncodeCodeCache(cx, stencil,
                                   internal::CodeCacheKind::kFunction, source);
}

}  // namespace v8
