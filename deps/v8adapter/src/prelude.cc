// The language prelude: built-ins the engine lacks (polyfill.js), run in
// every new context before anything else, and the error hooks that need
// its call-site factory.
//
// Each isolate gets the prelude's stencil once, decoded from the cache made
// at build time (or compiled when that cache does not fit), and
// instantiates it per realm. Its source is lazy and the source hook has no text for it, so
// Function.prototype.toString shows its functions as native code, like the
// built-ins they stand for. It is compiled eagerly, so the engine never
// needs that text again.
#include <cstring>
#include <memory>
#include <mutex>

#include "code_cache.h"
#include "services.h"
#include "scripting.h"
#include "v8-self-hosted-cache.h"

namespace v8::internal {

extern const char kPreludeSource[];
extern const size_t kPreludeSourceLength;
extern const size_t kPreludeSourceUtf16Length;

// The prelude's compiled form made at build time beside the self-hosted
// cache, or empty (tools/no-self-hosted-cache.cc).
void EmbeddedPreludeCodeCache(const uint8_t** data, size_t* length);

namespace {

constexpr char kPreludeFileName[] = "vorn:internal/prelude";

// natives.isDetachedArrayBuffer(buffer)
V8ADAPTER_JSAPI_RESULT bool IsDetachedArrayBuffer(JSContext* cx, unsigned argc,
                                                  JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(args.get(0).isObject() &&
                         JS::IsArrayBufferObject(&args[0].toObject()) &&
                         JS::IsDetachedArrayBufferObject(&args[0].toObject()));
  return true;
}

// natives.transferArrayBuffer(buffer, newLength): a new buffer with the
// contents (cut or zero-extended to newLength); `buffer` is detached. The
// memory moves without a copy when the length stays and nothing else has a
// claim on it; bytes handed out as a backing store, or guarded by a detach
// key, are copied and the old buffer detached as ArrayBuffer::Detach does,
// so their holder keeps them and a key still refuses. The caller has
// checked that `buffer` is an attached, non-shared ArrayBuffer.
V8ADAPTER_JSAPI_RESULT bool TransferArrayBuffer(JSContext* cx, unsigned argc,
                                                JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject() || !JS::IsArrayBufferObject(&args[0].toObject()) ||
      !args.get(1).isNumber()) {
    return ThrowErrorOfKind(cx, JSProto_TypeError, "transfer: not an ArrayBuffer");
  }
  JS::RootedObject buffer(cx, &args[0].toObject());
  double requested = args[1].toNumber();
  size_t length = JS::GetArrayBufferByteLength(buffer);
  if (requested < 0 || requested > static_cast<double>(SIZE_MAX)) {
    return ThrowErrorOfKind(cx, JSProto_RangeError, "Array buffer allocation failed");
  }
  size_t new_length = static_cast<size_t>(requested);
  IsolateImpl* isolate = current_isolate;
  JS::RootedObject result(cx);
  if (new_length == length && length > 0 &&
      ArrayBufferContentsMayMove(isolate, buffer)) {
    void* contents = JS::StealArrayBufferContents(cx, buffer);
    if (contents == nullptr) return false;
    result = JS::NewArrayBufferWithContents(cx, length, contents);
    if (result == nullptr) {
      js_free(contents);
      return false;
    }
  } else {
    // Make the new buffer first: on failure the old one stays attached.
    result = JS::NewArrayBuffer(cx, new_length);
    if (result == nullptr) return false;
    size_t copied = length < new_length ? length : new_length;
    if (copied > 0) {
      bool shared = false;
      JS::AutoCheckCannotGC nogc;
      uint8_t* target = JS::GetArrayBufferData(result, &shared, nogc);
      const uint8_t* source = JS::GetArrayBufferData(buffer, &shared, nogc);
      std::memcpy(target, source, copied);
    }
    JS::RootedValue no_key(cx);
    if (!DetachArrayBufferWithKey(isolate, buffer, no_key)) return false;
  }
  args.rval().setObject(*result);
  return true;
}

// natives.install(target, members): each own member of `members` that
// `target` lacks becomes a member of `target`, not enumerable and
// configurable (writable when it is data), as built-in methods are. One
// native pass: done in the prelude's script, reading and redefining each
// member cost every context several hundred thousand instructions.
V8ADAPTER_JSAPI_RESULT bool InstallMembers(JSContext* cx, unsigned argc,
                                           JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject() || !args.get(1).isObject()) {
    JS_ReportErrorASCII(cx, "install: target and members must be objects");
    return false;
  }
  JS::RootedObject target(cx, &args[0].toObject());
  JS::RootedObject members(cx, &args[1].toObject());
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, members,
                           JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                           &keys)) {
    return false;
  }
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> found(cx);
  JS::Rooted<JS::PropertyDescriptor> descriptor(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    bool has = false;
    if (!JS_HasOwnPropertyById(cx, target, keys[i], &has)) return false;
    if (has) continue;
    if (!JS_GetOwnPropertyDescriptorById(cx, members, keys[i], &found))
      return false;
    if (found.isNothing()) continue;
    descriptor = *found;
    if (descriptor.isDataDescriptor()) descriptor.setWritable(true);
    descriptor.setEnumerable(false);
    descriptor.setConfigurable(true);
    if (!JS_DefinePropertyById(cx, target, keys[i], descriptor)) return false;
  }
  args.rval().setUndefined();
  return true;
}

// natives.defineProperty: Object.defineProperty with the quick reading of
// plain descriptors (NewQuickDefineFunction).
V8ADAPTER_JSAPI_RESULT JSObject* NewNatives(JSContext* cx,
                                            IsolateImpl* isolate) {
  JS::RootedObject natives(cx, JS_NewPlainObject(cx));
  if (natives == nullptr) return nullptr;
  IsolateRoots& roots = isolate->roots->get();
  JS::RootedValue value(cx, JS::SymbolValue(roots.dispose_symbol));
  if (!JS_DefineProperty(cx, natives, "dispose", value, JSPROP_ENUMERATE)) return nullptr;
  value.setSymbol(roots.async_dispose_symbol);
  if (!JS_DefineProperty(cx, natives, "asyncDispose", value, JSPROP_ENUMERATE)) return nullptr;
  if (!JS_DefineFunction(cx, natives, "isDetachedArrayBuffer",
                         IsDetachedArrayBuffer, 1, 0) ||
      !JS_DefineFunction(cx, natives, "transferArrayBuffer",
                         TransferArrayBuffer, 2, 0) ||
      !JS_DefineFunction(cx, natives, "install", InstallMembers, 2, 0)) {
    return nullptr;
  }
  // The prelude defines its members through the quick reading of plain
  // descriptors; the realm's own Object.defineProperty takes the rest.
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue object(cx);
  JS::RootedValue original(cx);
  if (!JS_GetProperty(cx, global, "Object", &object) || !object.isObject())
    return nullptr;
  JS::RootedObject object_constructor(cx, &object.toObject());
  if (!JS_GetProperty(cx, object_constructor, "defineProperty", &original) ||
      !original.isObject()) {
    return nullptr;
  }
  JS::RootedObject quick(cx, NewQuickDefineFunction(cx, original, false));
  if (quick == nullptr) return nullptr;
  value.setObject(*quick);
  if (!JS_DefineProperty(cx, natives, "defineProperty", value,
                         JSPROP_ENUMERATE))
    return nullptr;
  return natives;
}

// The cache the first compile of this process produced, kept for the build
// tool that embeds it; never freed.
struct ProducedPrelude {
  std::mutex mutex;
  std::unique_ptr<ScriptCompiler::CachedData> bytes;
};

ProducedPrelude& Produced() {
  static auto* produced = new ProducedPrelude();
  return *produced;
}

// Decoding the embedded cache takes a fraction of compiling the text; a
// cache from another engine build or another prelude text is refused by
// its header and the text compiles instead.
V8ADAPTER_JSAPI_RESULT JS::Stencil* PreludeStencil(JSContext* cx,
                                                   ScriptingState& state) {
  if (state.prelude_stencil != nullptr) return state.prelude_stencil;
  JS::CompileOptions options(cx);
  options.setFileAndLine(kPreludeFileName, 1)
      .setSourceIsLazy(true)
      .setForceFullParse();
  const uint8_t* embedded = nullptr;
  size_t embedded_length = 0;
  EmbeddedPreludeCodeCache(&embedded, &embedded_length);
  RefPtr<JS::Stencil> stencil;
  // The embedded cache was made from this very text: its check reads only
  // the text's length, so no copy of the text is made for it.
  StaticSourceText static_text{kPreludeSource, kPreludeSourceLength,
                               kPreludeSourceUtf16Length};
  if (embedded_length != 0)
    stencil = DecodeStaticCodeCache(cx, options, CodeCacheKind::kScript,
                                    static_text, embedded, embedded_length);
  if (!stencil) {
    // The encoder fingerprints the text, so it needs it as a string.
    JS::RootedString source(
        cx, JS_NewStringCopyN(cx, kPreludeSource, kPreludeSourceLength));
    if (source == nullptr) return nullptr;
    JS::SourceText<mozilla::Utf8Unit> text;
    if (!text.init(cx, kPreludeSource, kPreludeSourceLength, JS::SourceOwnership::Borrowed)) {
      return nullptr;
    }
    stencil = JS::CompileGlobalScriptToStencil(cx, options, text);
    if (!stencil) return nullptr;
    ProducedPrelude& produced = Produced();
    std::lock_guard<std::mutex> lock(produced.mutex);
    if (produced.bytes == nullptr)
      produced.bytes.reset(EncodeCodeCache(cx, stencil.get(), CodeCacheKind::kScript, source));
  }
  state.prelude_stencil = stencil.forget().take();
  return state.prelude_stencil;
}

}  // namespace

// Error.captureStackTrace and the stack accessor need the prelude's
// call-site factory, so InstallLanguagePrelude installs them; this only
// sets the engine's own stack format (used by its saved-frame strings).
bool InstallErrorHooks(JSContext* cx, JS::HandleObject global) {
  js::SetStackFormat(cx, js::StackFormat::V8);
  return true;
}

bool InstallLanguagePrelude(JSContext* cx, JS::HandleObject global) {
  IsolateImpl* isolate = ImplOf(cx);
  ScriptingState& state = ScriptingOf(isolate);
  EnsureSourceHook(isolate);
  JS::Stencil* stencil = PreludeStencil(cx, state);
  if (stencil == nullptr) return false;
  JS::InstantiateOptions options;
  JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, options, stencil));
  JS::RootedValue prelude(cx);
  if (script == nullptr || !JS_ExecuteScript(cx, script, &prelude)) return false;
  JS::RootedObject natives(cx, NewNatives(cx, isolate));
  if (natives == nullptr) return false;
  JS::RootedValueArray<1> arguments(cx);
  arguments[0].setObject(*natives);
  JS::RootedValue helpers(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, prelude, arguments, &helpers)) return false;
  if (!helpers.isObject()) return ThrowErrorOfKind(cx, JSProto_Error, "the prelude failed");
  JS::RootedObject helpers_object(cx, &helpers.toObject());
  return InstallStackHooks(cx, global, helpers_object);
}

}  // namespace v8::internal

namespace v8 {

SelfHostedCodeCache::Bytes SelfHostedCodeCache::PreludeCurrent() {
  internal::ProducedPrelude& produced = internal::Produced();
  std::lock_guard<std::mutex> lock(produced.mutex);
  if (produced.bytes != nullptr)
    return {produced.bytes->data, static_cast<size_t>(produced.bytes->length)};
  const uint8_t* embedded = nullptr;
  size_t embedded_length = 0;
  internal::EmbeddedPreludeCodeCache(&embedded, &embedded_length);
  return {embedded, embedded_length};
}

}  // namespace v8
