// Compiling and running scripts and functions.
//
// An UnboundScript holds the engine's compiled, context-free form of a
// script (a stencil); BindToCurrentContext instantiates it in the current
// context, giving a Script that runs there. CompileFunction compiles a
// function body with named parameters.
//
// Sources compiled with kUseStaticSourceText (the built-in scripts; see
// SetStaticSourceTextProvider) are compiled from their static text in place,
// and the engine keeps no copy of them: it asks for the text again when it
// needs it (Function.prototype.toString).
#ifndef V8ADAPTER_V8_SCRIPT_H_
#define V8ADAPTER_V8_SCRIPT_H_

#include <cstddef>
#include <cstdint>

#include "v8-data.h"
#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-message.h"

namespace v8 {

class Function;
class Module;
class Object;
class UnboundModuleScript;

namespace internal {
struct ScriptCompilerAccess;
}  // namespace internal

class Script;

class UnboundScript : public Data {
 public:
  // Instantiates the script in the isolate's current context.
  Local<Script> BindToCurrentContext();

  int GetId() const;
  Local<Value> GetScriptName();
  // The `//# sourceURL=` and `//# sourceMappingURL=` comments of the source,
  // or undefined.
  Local<Value> GetSourceURL();
  Local<Value> GetSourceMappingURL();
  // 0-based line and column of a character offset in the source.
  int GetLineNumber(int code_pos = 0);
  int GetColumnNumber(int code_pos = 0);

  static const int kNoScriptId = 0;

 private:
  UnboundScript() = delete;
};

class Script : public Data {
 public:
  // Compiles `source` for `context` (with an optional origin).
  static V8_WARN_UNUSED_RESULT MaybeLocal<Script> Compile(
      Local<Context> context, Local<String> source,
      ScriptOrigin* origin = nullptr);

  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Run(Local<Context> context);
  // Host-defined options go with the script's origin; the argument is
  // accepted for compatibility.
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Run(Local<Context> context,
                                              Local<Data> host_defined_options);

  Local<UnboundScript> GetUnboundScript();
  Local<Value> GetResourceName();

 private:
  Script() = delete;
};

class ScriptCompiler {
 public:
  class ConsumeCodeCacheTask;

  // Bytes of a code cache, produced by CreateCodeCache* and offered back
  // with a Source. `rejected` is set when the engine could not use them.
  struct CachedData {
    enum BufferPolicy { BufferNotOwned, BufferOwned };
    enum CompatibilityCheckResult {
      kSuccess = 0,
      kMagicNumberMismatch = 1,
      kVersionMismatch = 2,
      kSourceMismatch = 3,
      kFlagsMismatch = 5,
      kChecksumMismatch = 6,
      kInvalidHeader = 7,
      kLengthMismatch = 8,
      kReadOnlySnapshotChecksumMismatch = 9,
      kLast = kReadOnlySnapshotChecksumMismatch
    };

    CachedData() = default;
    // With BufferOwned the data was allocated with new[] and is freed here.
    CachedData(const uint8_t* data, int length,
               BufferPolicy buffer_policy = BufferNotOwned)
        : data(data), length(length), buffer_policy(buffer_policy) {}
    ~CachedData() {
      if (buffer_policy == BufferOwned) delete[] data;
    }
    CachedData(const CachedData&) = delete;
    CachedData& operator=(const CachedData&) = delete;

    // Whether the bytes were made by this engine build (code-cache.cc).
    CompatibilityCheckResult CompatibilityCheck(Isolate* isolate);

    const uint8_t* data = nullptr;
    int length = 0;
    bool rejected = false;
    BufferPolicy buffer_policy = BufferNotOwned;
  };

  // Source text with its origin and optional code cache. The Source owns
  // the CachedData it is given.
  class Source {
   public:
    Source(Local<String> source_string, const ScriptOrigin& origin,
           CachedData* cached_data = nullptr,
           ConsumeCodeCacheTask* consume_cache_task = nullptr)
        : source_string_(source_string),
          resource_name_(origin.ResourceName()),
          resource_line_offset_(origin.LineOffset()),
          resource_column_offset_(origin.ColumnOffset()),
          resource_options_(origin.Options()),
          source_map_url_(origin.SourceMapUrl()),
          host_defined_options_(origin.GetHostDefinedOptions()),
          cached_data_(cached_data) {}
    explicit Source(Local<String> source_string, CachedData* cached_data = nullptr,
                    ConsumeCodeCacheTask* consume_cache_task = nullptr)
        : source_string_(source_string), cached_data_(cached_data) {}
    ~Source() { delete cached_data_; }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const CachedData* GetCachedData() const { return cached_data_; }
    const ScriptOriginOptions& GetResourceOptions() const { return resource_options_; }

   private:
    friend class ScriptCompiler;
    friend struct internal::ScriptCompilerAccess;

    Local<String> source_string_;
    Local<Value> resource_name_;
    int resource_line_offset_ = 0;
    int resource_column_offset_ = 0;
    ScriptOriginOptions resource_options_;
    Local<Value> source_map_url_;
    Local<Data> host_defined_options_;
    CachedData* cached_data_ = nullptr;
  };

  enum CompileOptions {
    kNoCompileOptions = 0,
    kConsumeCodeCache = 1 << 0,
    kEagerCompile = 1 << 1,
    kProduceCompileHints = 1 << 2,
    kConsumeCompileHints = 1 << 3,
    kFollowCompileHintsMagicComment = 1 << 4,
    // Adapter extension (no V8 counterpart), for Compile,
    // CompileUnboundScript and CompileFunction: the code is the static text
    // of the origin's resource name (see SetStaticSourceTextProvider), and
    // the source string is only a stand-in (an empty one will do), so no
    // copy of the text is made. Fails when the name has no static text.
    // Without it a source always compiles from its own string.
    kUseStaticSourceText = 1 << 16,
  };

  // Why no cache is produced; accepted for compatibility.
  enum NoCacheReason {
    kNoCacheNoReason = 0,
    kNoCacheBecauseCachingDisabled,
    kNoCacheBecauseNoResource,
    kNoCacheBecauseInlineScript,
    kNoCacheBecauseModule,
    kNoCacheBecauseStreamingSource,
    kNoCacheBecauseInspector,
    kNoCacheBecauseScriptTooSmall,
    kNoCacheBecauseCacheTooCold,
    kNoCacheBecauseV8Extension,
    kNoCacheBecauseExtensionModule,
    kNoCacheBecausePacScript,
    kNoCacheBecauseInDocumentWrite,
    kNoCacheBecauseResourceWithNoCacheHandler,
    kNoCacheBecauseDeferredProduceCodeCache,
    kNoCacheBecauseStaticCodeCache,
  };

  static V8_WARN_UNUSED_RESULT MaybeLocal<UnboundScript> CompileUnboundScript(
      Isolate* isolate, Source* source,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);
  static V8_WARN_UNUSED_RESULT MaybeLocal<Script> Compile(
      Local<Context> context, Source* source,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);
  // Compiles `source` as the body of a function with the given parameter
  // names. The context extensions are objects whose properties the body
  // sees as variables, innermost last.
  static V8_WARN_UNUSED_RESULT MaybeLocal<Function> CompileFunction(
      Local<Context> context, Source* source, size_t arguments_count = 0,
      Local<String> arguments[] = nullptr, size_t context_extension_count = 0,
      Local<Object> context_extensions[] = nullptr,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);

  // Modules and code caches (module.cc, code-cache.cc).
  static V8_WARN_UNUSED_RESULT MaybeLocal<Module> CompileModule(
      Isolate* isolate, Source* source,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);
  static uint32_t CachedDataVersionTag();
  static CachedData* CreateCodeCache(Local<UnboundScript> unbound_script);
  static CachedData* CreateCodeCache(Local<UnboundModuleScript> unbound_module_script);
  static CachedData* CreateCodeCacheForFunction(Local<Function> function);
};

// Adapter extension (no V8 counterpart): source texts that live for the
// whole process, looked up by resource name. A script or function compiled
// with kUseStaticSourceText under a name that has such a text is compiled
// from it in place; the engine keeps no copy and asks the provider again
// when it needs the characters.
struct StaticSourceText {
  const char* utf8 = nullptr;  // UTF-8, valid for the life of the process
  size_t length = 0;           // bytes
  size_t utf16_length = 0;     // the text's length as a string
};
// Returns false when `resource_name` has no static text. Called on any
// thread that runs an isolate, so it must be thread-safe.
using StaticSourceTextProvider = bool (*)(const char* resource_name,
                                          StaticSourceText* text);
// Sets the process-wide provider; call before creating isolates.
void SetStaticSourceTextProvider(StaticSourceTextProvider provider);

}  // namespace v8

#endif  // V8ADAPTER_V8_SCRIPT_H_
