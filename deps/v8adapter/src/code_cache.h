// Code caches with room for a few bytes of the caller's beside the
// stencil (module caches keep their import attribute clauses there). The
// plain forms are declared in internal.h.
#ifndef V8ADAPTER_SRC_CODE_CACHE_H_
#define V8ADAPTER_SRC_CODE_CACHE_H_

#include <cstdint>
#include <vector>

#include "internal.h"
#include "v8-script.h"

namespace v8::internal {

// A fast 64-bit checksum of cache bytes (not cryptographic: it catches
// damage, not forgery).
uint64_t Checksum(const uint8_t* data, size_t length);

// True when [data, data + length) lies in a read-only segment of the main
// program: bytes that stay unchanged and in place until the process ends.
bool InProgramImage(const void* data, size_t length);

// The cache of `stencil` with `extra` bytes kept beside it; null when the
// engine cannot encode it (nothing pending).
ScriptCompiler::CachedData* EncodeCodeCacheWithExtra(
    JSContext* cx, JS::Stencil* stencil, CodeCacheKind kind, JSString* source,
    const std::vector<uint8_t>& extra);
// The same around a stencil the engine has already encoded.
ScriptCompiler::CachedData* WrapEncodedStencil(
    JSContext* cx, const JS::TranscodeBuffer& buffer, CodeCacheKind kind,
    JSString* source, const std::vector<uint8_t>& extra);
already_AddRefed<JS::Stencil> DecodeCodeCacheWithExtra(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, JSString* source, const uint8_t* data, size_t length,
    std::vector<uint8_t>* extra);

// For a source whose text the program carries (a static text, or the
// prelude's): a cache that is part of the program image was made by the
// build from that same text, so only the length is compared; any other
// cache is checked as DecodeCodeCache checks it.
already_AddRefed<JS::Stencil> DecodeStaticCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, JSString* source, const uint8_t* data, size_t length);
// The same for a static text that has no string of its own.
already_AddRefed<JS::Stencil> DecodeStaticCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    CodeCacheKind kind, const StaticSourceText& text, const uint8_t* data, size_t length);

}  // namespace v8::internal

#endif  // V8ADAPTER_SRC_CODE_CACHE_H_
