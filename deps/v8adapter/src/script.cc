// Compiling and running scripts and functions; script records; static
// source texts.
//
// Scripts compile to a stencil, the engine's context-free compiled form:
// an UnboundScript is the script's record (which holds the stencil), and
// binding instantiates the stencil in the current realm. Every script and
// function gets a record as the engine's script private, so messages, call
// sites and dynamic import can find its origin, and the isolate keeps the
// newest record per resource name to find user sources for source lines.
//
// Line numbers: a script's first line is reported as line_offset + 1, so
// scripts are compiled with setLine(line_offset + 1). The engine's
// CompileFunction already reports a body one line after the given line, so
// functions take the 0-based offset unchanged; wrapped functions (below)
// start with the wrapper line, which is line_offset.
//
// Static texts (the built-ins) are compiled in place from the provider's
// UTF-8 with a lazy source; one source hook per engine context gives the
// text back when the engine needs it. Function built-ins compile as the
// script "(function (params) {\n<body>\n})": the engine's CompileFunction
// has no stencil form, and a stencil is what a code cache is made from.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "code_cache.h"
#include "scripting.h"

namespace v8::internal {

namespace {

std::atomic<StaticSourceTextProvider> static_source_provider{nullptr};

// Parameter lists of function built-ins, by resource name: the source hook
// rebuilds their wrapped text. Shared by every isolate of the process.
std::mutex wrapper_mutex;
std::unordered_map<std::string, std::string>& WrapperPrefixes() {
  static auto* prefixes = new std::unordered_map<std::string, std::string>();
  return *prefixes;
}
constexpr char kWrapperSuffix[] = "\n})";

bool LookupStaticText(const char* name, StaticSourceText* text) {
  StaticSourceTextProvider provider = static_source_provider.load(std::memory_order_acquire);
  return name != nullptr && provider != nullptr && provider(name, text) && text->utf8 != nullptr;
}

// Serves static texts back to the engine. Anything else (the prelude among
// them) has no source to give, and the engine shows "[native code]".
class StaticSourceHook final : public js::SourceHook {
 public:
  V8ADAPTER_JSAPI_RESULT bool load(JSContext* cx, const char* filename,
                                   char16_t** two_byte_source,
                                   char** utf8_source,
                                   size_t* length) override {
    if (two_byte_source != nullptr) *two_byte_source = nullptr;
    if (utf8_source != nullptr) *utf8_source = nullptr;
    StaticSourceText text;
    // Static texts are only ever compiled as UTF-8.
    if (utf8_source == nullptr || !LookupStaticText(filename, &text)) return true;
    std::string prefix;
    {
      std::lock_guard<std::mutex> lock(wrapper_mutex);
      auto found = WrapperPrefixes().find(filename);
      if (found != WrapperPrefixes().end()) prefix = found->second;
    }
    size_t suffix_length = prefix.empty() ? 0 : sizeof(kWrapperSuffix) - 1;
    size_t total = prefix.size() + text.length + suffix_length;
    char* buffer = js_pod_malloc<char>(total);
    if (buffer == nullptr) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    std::memcpy(buffer, prefix.data(), prefix.size());
    std::memcpy(buffer + prefix.size(), text.utf8, text.length);
    std::memcpy(buffer + prefix.size() + text.length, kWrapperSuffix, suffix_length);
    *utf8_source = buffer;
    *length = total;
    return true;
  }
};

// --- Script records -----------------------------------------------------------

void FinalizeRecord(JS::GCContext*, JSObject* record) {
  JS::Value stencil = JS::GetReservedSlot(record, kRecordStencil);
  if (stencil.isDouble()) JS::StencilRelease(static_cast<JS::Stencil*>(stencil.toPrivate()));
}

const JSClassOps kRecordClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FinalizeRecord, nullptr, nullptr,
    nullptr,
};

const JSClass kRecordClass = {
    "ScriptRecord",
    JSCLASS_HAS_RESERVED_SLOTS(kRecordSlotCount) | JSCLASS_FOREGROUND_FINALIZE,
    &kRecordClassOps,
    nullptr,
    nullptr,
    nullptr,
};

V8ADAPTER_JSAPI_RESULT JSObject* Registry(IsolateImpl* isolate) {
  ScriptingState& state = ScriptingOf(isolate);
  if (state.script_registry_node == nullptr) {
    JSObject* map = JS::NewMapObject(isolate->cx);
    if (map == nullptr) return nullptr;
    JS::Value value = JS::ObjectValue(*map);
    state.script_registry_node = GlobalizeSlot(ApiOf(isolate), &value);
  }
  return &static_cast<GlobalNode*>(state.script_registry_node)->value.get().toObject();
}

// What a compile needs from a Source.
struct Origin {
  JS::Value resource_name = JS::UndefinedValue();
  int line_offset = 0;
  int column_offset = 0;
  int flags = 0;
  JS::Value source_map_url = JS::UndefinedValue();
  JS::Value host_defined_options = JS::UndefinedValue();
};

}  // namespace

struct ScriptCompilerAccess {
  static Origin OriginOf(const ScriptCompiler::Source* source) {
    Origin origin;
    if (!source->resource_name_.IsEmpty()) origin.resource_name = ValueOf(source->resource_name_);
    origin.line_offset = source->resource_line_offset_ > 0 ? source->resource_line_offset_ : 0;
    origin.column_offset =
        source->resource_column_offset_ > 0 ? source->resource_column_offset_ : 0;
    origin.flags = source->resource_options_.Flags();
    if (!source->source_map_url_.IsEmpty()) origin.source_map_url = ValueOf(source->source_map_url_);
    if (!source->host_defined_options_.IsEmpty()) {
      origin.host_defined_options = ValueOf(source->host_defined_options_);
    }
    return origin;
  }
  static JSString* StringOf(const ScriptCompiler::Source* source) {
    return ValueOf(source->source_string_).toString();
  }
  static ScriptCompiler::CachedData* CachedDataOf(ScriptCompiler::Source* source) {
    return source->cached_data_;
  }
};

namespace {

// Where the value of the last `//# key=value` (or `//@ key=value`) comment
// of `chars` starts and ends; false when there is none.
template <class Char>
bool FindMagicComment(const Char* chars, size_t length, const char* key, size_t* start,
                      size_t* end) {
  size_t key_length = std::strlen(key);
  // Search backwards: the comments sit at the end of a source, after its
  // code, and the last one wins.
  for (size_t at = length; at-- > 4;) {
    if (chars[at] != '=' || at < key_length + 4) continue;
    size_t key_start = at - key_length;
    bool matches = true;
    for (size_t i = 0; i < key_length && matches; ++i) {
      matches = chars[key_start + i] == static_cast<unsigned char>(key[i]);
    }
    if (!matches || (chars[key_start - 1] != ' ' && chars[key_start - 1] != '\t') ||
        (chars[key_start - 2] != '#' && chars[key_start - 2] != '@') ||
        chars[key_start - 3] != '/' || chars[key_start - 4] != '/') {
      continue;
    }
    *start = at + 1;
    *end = *start;
    while (*end < length && chars[*end] != '\n' && chars[*end] != '\r' && chars[*end] != ' ' &&
           chars[*end] != '\t' && chars[*end] != '"' && chars[*end] != '\'') {
      ++*end;
    }
    return *end > *start;
  }
  return false;
}

// The value of the source's last `//# key=` comment, or undefined.
V8ADAPTER_JSAPI_RESULT bool MagicComment(JSContext* cx, JS::HandleString source,
                                         const char* key,
                                         JS::MutableHandleValue result) {
  result.setUndefined();
  if (JS_EnsureLinearString(cx, source) == nullptr) return false;
  size_t start = 0;
  size_t end = 0;
  bool found;
  {
    JS::AutoCheckCannotGC nogc;
    size_t length;
    if (JS::StringHasLatin1Chars(source)) {
      const JS::Latin1Char* chars = JS_GetLatin1StringCharsAndLength(cx, nogc, source, &length);
      found = FindMagicComment(chars, length, key, &start, &end);
    } else {
      const char16_t* chars = JS_GetTwoByteStringCharsAndLength(cx, nogc, source, &length);
      found = FindMagicComment(chars, length, key, &start, &end);
    }
  }
  if (!found) return true;
  JSString* value = JS_NewDependentString(cx, source, start, end - start);
  if (value == nullptr) return false;
  result.setString(value);
  return true;
}

// Gives a record its stencil (the record holds one reference).
void AttachStencil(JSObject* record, JS::Stencil* stencil) {
  JS::StencilAddRef(stencil);
  JS::SetReservedSlot(record, kRecordStencil, JS::PrivateValue(stencil));
}

// Makes a record and makes it the newest for its resource name. `stencil`
// gains a reference held by the record.
V8ADAPTER_JSAPI_RESULT JSObject* NewRecord(JSContext* cx,
                                           const Origin& origin_in,
                                           JS::HandleValue source,
                                           int first_line, JS::Stencil* stencil,
                                           bool wrapped) {
  IsolateImpl* isolate = ImplOf(cx);
  JS::RootedValue resource_name(cx, origin_in.resource_name);
  JS::RootedValue source_map_url(cx, origin_in.source_map_url);
  JS::RootedValue host_defined(cx, origin_in.host_defined_options);
  JS::RootedObject record(cx, JS_NewObject(cx, &kRecordClass));
  if (record == nullptr) return nullptr;
  JS::SetReservedSlot(record, kRecordResourceName, resource_name);
  JS::SetReservedSlot(record, kRecordSource, source);
  JS::SetReservedSlot(record, kRecordFirstLine, JS::Int32Value(first_line));
  JS::SetReservedSlot(record, kRecordLineOffset, JS::Int32Value(origin_in.line_offset));
  JS::SetReservedSlot(record, kRecordColumnOffset, JS::Int32Value(origin_in.column_offset));
  // Without one in the origin, the source's own comment names the map.
  if (source_map_url.isUndefined() && source.isString()) {
    JS::RootedString text(cx, source.toString());
    if (!MagicComment(cx, text, "sourceMappingURL", &source_map_url)) return nullptr;
  }
  JS::SetReservedSlot(record, kRecordSourceMapUrl, source_map_url);
  JS::SetReservedSlot(record, kRecordHostDefinedOptions, host_defined);
  JS::SetReservedSlot(record, kRecordOptionFlags, JS::Int32Value(origin_in.flags));
  JS::SetReservedSlot(record, kRecordScriptId,
                      JS::Int32Value(ScriptingOf(isolate).next_script_id++));
  JS::SetReservedSlot(record, kRecordWrappedFunction, JS::BooleanValue(wrapped));
  if (stencil != nullptr) AttachStencil(record, stencil);
  if (resource_name.isString()) {
    JS::RootedObject registry(cx, Registry(isolate));
    if (registry == nullptr) return nullptr;
    JS::RootedValue record_value(cx, JS::ObjectValue(*record));
    if (!JS::MapSet(cx, registry, resource_name, record_value)) return nullptr;
  }
  return record;
}

// The characters a compile reads: a static text borrowed in place, or a
// copy of the source string (UTF-8 when it is one byte per character, so
// the engine keeps the smaller form; UTF-16 otherwise, keeping any lone
// surrogate as it is).
struct CompileText {
  bool is_static = false;
  bool is_utf8 = true;
  JS::SourceText<mozilla::Utf8Unit> utf8;
  JS::SourceText<char16_t> utf16;
};

// V8 takes a hashbang line after a byte order mark; the engine only at the
// very start. "//" in its place keeps every position. (A byte order mark is
// never in a one-byte text.)
void CommentOutHashbangAfterBom(char16_t* chars, size_t length) {
  if (length >= 3 && chars[0] == u'\uFEFF' && chars[1] == u'#' && chars[2] == u'!') {
    chars[1] = u'/';
    chars[2] = u'/';
  }
}

// `allow_utf8` false always gives UTF-16: the engine's function compiler
// reads UTF-8 text as Latin-1, so a non-ASCII character in a function body
// became two.
V8ADAPTER_JSAPI_RESULT bool CopyStringText(JSContext* cx,
                                           JS::HandleString string,
                                           CompileText* text,
                                           bool allow_utf8 = true) {
  JSLinearString* linear = JS_EnsureLinearString(cx, string);
  if (linear == nullptr) return false;
  if (allow_utf8 && JS::StringHasLatin1Chars(string)) {
    size_t length = JS::GetDeflatedUTF8StringLength(linear);
    JS::UniqueChars buffer(js_pod_malloc<char>(length + 1));
    if (!buffer) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(buffer.get(), length));
    text->is_utf8 = true;
    return text->utf8.init(cx, std::move(buffer), length);
  }
  size_t length = JS::GetStringLength(string);
  JS::UniqueTwoByteChars buffer(js_pod_malloc<char16_t>(length + 1));
  if (!buffer) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(buffer.get(), length), string)) return false;
  CommentOutHashbangAfterBom(buffer.get(), length);
  text->is_utf8 = false;
  return text->utf16.init(cx, std::move(buffer), length);
}

// The origin's name as UTF-8: null for an origin without one (nothing
// pending) or when memory ran out (the error pending); callers tell the
// two apart by the origin.
JS::UniqueChars FileNameOf(JSContext* cx, const Origin& origin) {
  if (!origin.resource_name.isString()) return nullptr;
  JS::RootedString name(cx, origin.resource_name.toString());
  return JS_EncodeStringToUTF8(cx, name);
}

// Compiles (or decodes) the stencil of a script.
// A cache is consumed only when asked for; one that does not fit is marked
// rejected and the text compiles as usual.
// `static_text` is the text of a static source (whose string is only a
// stand-in), else null.
V8ADAPTER_JSAPI_RESULT JS::Stencil* CompileStencil(
    JSContext* cx, JS::CompileOptions& options, CompileText& text,
    CodeCacheKind kind, JS::HandleString source,
    const StaticSourceText* static_text, ScriptCompiler::CachedData* cached,
    bool consume) {
  if (consume && cached != nullptr) {
    const uint8_t* data = cached->data;
    size_t length = cached->length > 0 ? static_cast<size_t>(cached->length) : 0;
    RefPtr<JS::Stencil> decoded =
        static_text != nullptr
            ? DecodeStaticCodeCache(cx, options, kind, *static_text, data, length)
            : DecodeCodeCache(cx, options, kind, source, data, length);
    cached->rejected = decoded == nullptr;
    if (decoded) return decoded.forget().take();
  }
  RefPtr<JS::Stencil> stencil = text.is_utf8 ? JS::CompileGlobalScriptToStencil(cx, options, text.utf8)
                                             : JS::CompileGlobalScriptToStencil(cx, options, text.utf16);
  return stencil.forget().take();
}

void ApplyCompileOptions(JS::CompileOptions& options, ScriptCompiler::CompileOptions v8_options,
                         bool is_static) {
  if (v8_options & ScriptCompiler::kEagerCompile) options.setForceFullParse();
  if (is_static) options.setSourceIsLazy(true);
}

// Compiles a script's stencil and makes its record (UnboundScript).
V8ADAPTER_JSAPI_RESULT JSObject* CompileUnbound(
    JSContext* cx, ScriptCompiler::Source* source,
    ScriptCompiler::CompileOptions v8_options) {
  IsolateImpl* isolate = ImplOf(cx);
  EnsureSourceHook(isolate);
  Origin origin = ScriptCompilerAccess::OriginOf(source);
  JS::RootedString string(cx, ScriptCompilerAccess::StringOf(source));
  JS::UniqueChars file_name = FileNameOf(cx, origin);
  if (origin.resource_name.isString() && !file_name) return nullptr;

  CompileText text;
  StaticSourceText static_text;
  // Only the embedder's own compiles ask for a static text: a script that
  // merely shares a built-in's name compiles from its own string.
  if ((v8_options & ScriptCompiler::kUseStaticSourceText) != 0) {
    if (!LookupStaticText(file_name.get(), &static_text)) {
      ThrowErrorOfKind(cx, JSProto_Error, "no static text for this resource name");
      return nullptr;
    }
    text.is_static = true;
    if (!text.utf8.init(cx, static_text.utf8, static_text.length, JS::SourceOwnership::Borrowed)) {
      return nullptr;
    }
  } else if (!CopyStringText(cx, string, &text)) {
    return nullptr;
  }

  // The record is made first, so a syntax error's message finds this
  // compile's origin and source.
  JS::RootedValue kept_source(cx, text.is_static ? JS::UndefinedValue() : JS::StringValue(string));
  JS::RootedObject record(cx, NewRecord(cx, origin, kept_source, origin.line_offset + 1, nullptr,
                                        false));
  if (record == nullptr) return nullptr;
  JS::CompileOptions options(cx);
  options.setFileAndLine(file_name.get(), origin.line_offset + 1).setColumn(origin.column_offset);
  ApplyCompileOptions(options, v8_options, text.is_static);
  ScriptCompiler::CachedData* cached = ScriptCompilerAccess::CachedDataOf(source);
  JS::Stencil* stencil =
      CompileStencil(cx, options, text, CodeCacheKind::kScript, string,
                     text.is_static ? &static_text : nullptr, cached,
                     (v8_options & ScriptCompiler::kConsumeCodeCache) != 0);
  if (stencil == nullptr) return nullptr;
  AttachStencil(record, stencil);
  JS::StencilRelease(stencil);
  return record;
}

// Instantiates a record's stencil in the current realm.
V8ADAPTER_JSAPI_RESULT JSScript* Instantiate(JSContext* cx,
                                             JS::HandleObject record) {
  JS::Stencil* stencil = StencilOfRecord(record);
  if (stencil == nullptr) return nullptr;
  JS::InstantiateOptions options;
  JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, options, stencil));
  if (script == nullptr) return nullptr;
  JS::SetScriptPrivate(script, JS::ObjectValue(*record));
  return script;
}

JSScript* ScriptOf(const Script* script) {
  return reinterpret_cast<JSScript*>(ValueOf(script).toGCThing());
}

Local<Script> ScriptHandle(IsolateImpl* isolate, JSScript* script) {
  return NewLocal<Script>(isolate, JS::PrivateGCThingValue(reinterpret_cast<js::gc::Cell*>(script)));
}

}  // namespace

// --- Helpers shared with the rest of the part ------------------------------------

void EnsureSourceHook(IsolateImpl* isolate) {
  ScriptingState& state = ScriptingOf(isolate);
  if (state.source_hook_installed) return;
  js::SetSourceHook(isolate->cx, mozilla::MakeUnique<StaticSourceHook>());
  state.source_hook_installed = true;
}

bool IsScriptRecord(JSObject* object) { return JS::GetClass(object) == &kRecordClass; }

JSObject* FindScriptRecord(JSContext* cx, JS::HandleValue name) {
  IsolateImpl* isolate = ImplOf(cx);
  if (isolate->scripting == nullptr || isolate->scripting->script_registry_node == nullptr) {
    return nullptr;
  }
  JS::RootedObject registry(cx, Registry(isolate));
  JS::RootedValue record(cx);
  if (!JS::MapGet(cx, registry, name, &record)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return record.isObject() ? &record.toObject() : nullptr;
}

JSObject* NewModuleRecord(JSContext* cx, JS::HandleValue resource_name, JS::HandleString source,
                          int line_offset, int column_offset,
                          JS::HandleValue host_defined_options, int script_id) {
  Origin origin;
  origin.resource_name = resource_name;
  origin.line_offset = line_offset;
  origin.column_offset = column_offset;
  origin.flags = ScriptOriginOptions(false, false, false, true).Flags();
  origin.host_defined_options = host_defined_options;
  JS::RootedValue kept_source(cx, JS::StringValue(source));
  // Modules count their ids apart from scripts: the record takes the
  // module's id and leaves the scripts' counter alone.
  int& next_id = ScriptingOf(ImplOf(cx)).next_script_id;
  int saved_next_id = next_id;
  JS::RootedObject record(cx, NewRecord(cx, origin, kept_source, line_offset + 1, nullptr, false));
  next_id = saved_next_id;
  if (record == nullptr) return nullptr;
  JS::SetReservedSlot(record, kRecordScriptId, JS::Int32Value(script_id));
  return record;
}

JSObject* ScriptRecordOfFunction(JSContext* cx, JS::HandleObject function) {
  if (!JS_ObjectIsFunction(function)) return nullptr;
  JS::RootedFunction fun(cx, JS_GetObjectFunction(function));
  JSScript* script = JS_GetFunctionScript(cx, fun);
  if (script == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::Value record = JS::GetScriptPrivate(script);
  return record.isObject() && IsScriptRecord(&record.toObject()) ? &record.toObject() : nullptr;
}

JS::Stencil* StencilOfRecord(JSObject* record) {
  JS::Value stencil = JS::GetReservedSlot(record, kRecordStencil);
  return stencil.isUndefined() ? nullptr : static_cast<JS::Stencil*>(stencil.toPrivate());
}

bool LineStartInSource(JSContext* cx, JSString* source_in, uint32_t index, size_t* offset) {
  JS::RootedString source(cx, source_in);
  JSLinearString* linear = JS_EnsureLinearString(cx, source);
  if (linear == nullptr) {
    // Out of memory reads as "no such line", as for SourceOfRecord.
    JS_ClearPendingException(cx);
    return false;
  }
  size_t length = JS::GetStringLength(source);
  size_t position = 0;
  JS::AutoCheckCannotGC nogc;
  if (JS::StringHasLatin1Chars(source)) {
    size_t chars_length;
    const JS::Latin1Char* chars = JS_GetLatin1StringCharsAndLength(cx, nogc, source, &chars_length);
    for (uint32_t line = 0; line < index; ++line) {
      const void* newline = std::memchr(chars + position, '\n', length - position);
      if (newline == nullptr) return false;
      position = static_cast<const JS::Latin1Char*>(newline) - chars + 1;
    }
  } else {
    size_t chars_length;
    const char16_t* chars = JS_GetTwoByteStringCharsAndLength(cx, nogc, source, &chars_length);
    for (uint32_t line = 0; line < index; ++line) {
      while (position < length && chars[position] != '\n') ++position;
      if (position == length) return false;
      ++position;
    }
  }
  *offset = position;
  return true;
}

JSString* SourceOfRecord(JSContext* cx, JS::HandleObject record) {
  JS::Value source = JS::GetReservedSlot(record, kRecordSource);
  if (source.isString()) return source.toString();
  // A static text: made into a string only when asked.
  JS::Value name = JS::GetReservedSlot(record, kRecordResourceName);
  if (!name.isString()) return nullptr;
  JS::RootedString name_string(cx, name.toString());
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, name_string);
  StaticSourceText text;
  JSString* string = nullptr;
  if (utf8 && LookupStaticText(utf8.get(), &text))
    string = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.utf8, text.length));
  // Out of memory reads as "not known": no caller has a failure channel.
  if (string == nullptr) JS_ClearPendingException(cx);
  return string;
}

bool SourceLineOfRecord(JSContext* cx, JS::HandleObject record, uint32_t line,
                        JS::MutableHandleString out) {
  int32_t first_line = JS::GetReservedSlot(record, kRecordFirstLine).toInt32();
  if (static_cast<int64_t>(line) < first_line) return false;
  JS::RootedString source(cx, SourceOfRecord(cx, record));
  if (source == nullptr) return false;
  size_t start = 0;
  if (!LineStartInSource(cx, source, line - static_cast<uint32_t>(first_line), &start)) return false;
  size_t length = JS::GetStringLength(source);
  size_t end = start;
  char16_t unit = 0;
  bool read = true;
  while (end < length) {
    if (!JS_GetStringCharAt(cx, source, end, &unit)) {
      read = false;
      break;
    }
    if (unit == '\n' || unit == '\r') break;
    ++end;
  }
  JSString* text =
      read ? JS_NewDependentString(cx, source, start, end - start) : nullptr;
  // Out of memory reads as "no such line", as for SourceOfRecord.
  if (text == nullptr) {
    JS_ClearPendingException(cx);
    return false;
  }
  out.set(text);
  return true;
}

}  // namespace v8::internal

namespace v8 {

using namespace internal;

void SetStaticSourceTextProvider(StaticSourceTextProvider provider) {
  static_source_provider.store(provider, std::memory_order_release);
}

// --- ScriptCompiler ------------------------------------------------------------------

MaybeLocal<UnboundScript> ScriptCompiler::CompileUnboundScript(Isolate* api_isolate, Source* source,
                                                               CompileOptions options,
                                                               NoCacheReason) {
  IsolateImpl* isolate = ImplOf(api_isolate);
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject record(cx, CompileUnbound(cx, source, options));
  if (record == nullptr) {
    ReportIfNoTryCatch(api_isolate);
    return MaybeLocal<UnboundScript>();
  }
  return NewLocal<UnboundScript>(isolate, JS::ObjectValue(*record));
}

MaybeLocal<Script> ScriptCompiler::Compile(Local<Context> context, Source* source,
                                           CompileOptions options, NoCacheReason) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject record(cx, CompileUnbound(cx, source, options));
  JS::RootedScript script(cx, record ? Instantiate(cx, record) : nullptr);
  if (script == nullptr) {
    ReportIfNoTryCatch(IsolateOf(cx));
    return MaybeLocal<Script>();
  }
  return ScriptHandle(scope.isolate(), script);
}

namespace internal {

// The engine reads parameter names as Latin-1 text, so a name beyond
// ASCII goes as escapes: "\u{e9}" is the identifier "é" to the parser.
std::string AsciiParameterName(const char* utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p != 0) {
    unsigned char lead = *p;
    if (lead < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t code = lead & (0x3F >> extra);
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p)
      code = (code << 6) | (*p & 0x3F);
    char escape[16];
    snprintf(escape, sizeof(escape), "\\u{%x}", code);
    out += escape;
  }
  return out;
}

std::string WrapperPrefix(const std::vector<const char*>& names) {
  std::string prefix = "(function (";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) prefix += ", ";
    prefix += names[i];
  }
  return prefix + ") {\n";
}

// The wrapped text of a function body: what a function's code cache is the
// stencil of. Null (no exception) when out of memory is not the cause.
// The whole wrapped text; the cache is checked against it, so a cache made
// with other parameters does not fit.
// A function body may start with a hashbang line, as V8 accepts for
// CompileFunction; the engine takes one only at the start of a script. The
// text compiled has "//" in its place (same length, so every position
// stays); the source kept for messages and toString is the original.
// A byte order mark may come before the hashbang.
V8ADAPTER_JSAPI_RESULT JSString* BodyWithoutHashbang(JSContext* cx,
                                                     JS::HandleString body) {
  char16_t first = 0;
  if (JS::GetStringLength(body) < 2 || !JS_GetStringCharAt(cx, body, 0, &first)) {
    return JS_IsExceptionPending(cx) ? nullptr : body.get();
  }
  size_t at = first == u'\uFEFF' ? 1 : 0;
  char16_t hash = 0;
  char16_t bang = 0;
  if (JS::GetStringLength(body) < at + 2 || !JS_GetStringCharAt(cx, body, at, &hash) ||
      !JS_GetStringCharAt(cx, body, at + 1, &bang) || hash != u'#' || bang != u'!') {
    return JS_IsExceptionPending(cx) ? nullptr : body.get();
  }
  JS::RootedString comment(cx, at == 0 ? JS_NewStringCopyZ(cx, "//")
                                       : JS_NewUCStringCopyZ(cx, u"\uFEFF//"));
  if (comment == nullptr) return nullptr;
  JS::RootedString rest(cx, JS_NewDependentString(cx, body, at + 2,
                                                  JS::GetStringLength(body) - at - 2));
  if (rest == nullptr) return nullptr;
  return JS_ConcatStrings(cx, comment, rest);
}

V8ADAPTER_JSAPI_RESULT JSString* WrappedText(JSContext* cx,
                                             JS::HandleString prefix,
                                             JS::HandleString body) {
  JS::RootedString suffix(cx, JS_NewStringCopyZ(cx, kWrapperSuffix));
  if (suffix == nullptr) return nullptr;
  JS::RootedString code(cx, BodyWithoutHashbang(cx, body));
  if (code == nullptr) return nullptr;
  JS::RootedString head(cx, JS_ConcatStrings(cx, prefix, code));
  if (head == nullptr) return nullptr;
  return JS_ConcatStrings(cx, head, suffix);
}

void WrappedFunctionOptions(JS::CompileOptions& options, const char* file_name,
                            const Origin& origin) {
  // The prefix takes the line before the body's first one, as for the
  // built-ins, so that positions in the body stay where they were.
  options.setFileAndLine(file_name, origin.line_offset).setColumn(origin.column_offset);
}

// A function from the stencil in `cached` (made of the same body and
// parameters); null when the cache does not fit, which is then marked
// rejected. A cache can only have been made from a body that compiled as a
// function, so the wrapped text cannot reach past the body.
JSObject* DecodeWrappedFunction(JSContext* cx, const Origin& origin, JS::HandleString body,
                                const std::vector<const char*>& names,
                                ScriptCompiler::CompileOptions v8_options,
                                ScriptCompiler::CachedData* cached) {
  JS::UniqueChars file_name = FileNameOf(cx, origin);
  if (origin.resource_name.isString() && !file_name) return nullptr;
  JS::CompileOptions options(cx);
  WrappedFunctionOptions(options, file_name.get(), origin);
  ApplyCompileOptions(options, v8_options, false);
  JS::RootedString prefix(cx, JS_NewStringCopyZ(cx, WrapperPrefix(names).c_str()));
  if (prefix == nullptr) return nullptr;
  JS::RootedString whole(cx, WrappedText(cx, prefix, body));
  if (whole == nullptr) return nullptr;
  RefPtr<JS::Stencil> stencil = DecodeCodeCache(
      cx, options, CodeCacheKind::kWrappedFunction, whole, cached->data,
      cached->length > 0 ? static_cast<size_t>(cached->length) : 0);
  if (!stencil) {
    cached->rejected = true;
    return nullptr;
  }
  JS::RootedValue kept_source(cx, JS::StringValue(body));
  JS::RootedObject record(cx, NewRecord(cx, origin, kept_source, origin.line_offset + 1,
                                        nullptr, true));
  if (record == nullptr) return nullptr;
  AttachStencil(record, stencil.get());
  JS::RootedScript script(cx, Instantiate(cx, record));
  JS::RootedValue result(cx);
  if (script == nullptr || !JS_ExecuteScript(cx, script, &result)) return nullptr;
  if (!result.isObject() || !JS::IsCallable(&result.toObject())) {
    cached->rejected = true;
    return nullptr;
  }
  JS::SetReservedSlot(record, kRecordWrapperPrefix, JS::StringValue(prefix));
  return &result.toObject();
}

// The code cache of a function compiled from a string: its wrapped text is
// compiled to a stencil now, only when a cache is asked for.
ScriptCompiler::CachedData* EncodeWrappedFunction(JSContext* cx, JS::HandleObject record) {
  JS::Value prefix_value = JS::GetReservedSlot(record, kRecordWrapperPrefix);
  JS::Value body_value = JS::GetReservedSlot(record, kRecordSource);
  if (!prefix_value.isString() || !body_value.isString()) return nullptr;
  JS::RootedString prefix(cx, prefix_value.toString());
  JS::RootedString body(cx, body_value.toString());
  Origin origin;
  origin.resource_name = JS::GetReservedSlot(record, kRecordResourceName);
  origin.line_offset = JS::GetReservedSlot(record, kRecordLineOffset).toInt32();
  origin.column_offset = JS::GetReservedSlot(record, kRecordColumnOffset).toInt32();
  JS::UniqueChars file_name = FileNameOf(cx, origin);
  if (origin.resource_name.isString() && !file_name) return nullptr;
  JS::RootedString whole(cx, WrappedText(cx, prefix, body));
  CompileText text;
  if (whole == nullptr || !CopyStringText(cx, whole, &text)) return nullptr;
  JS::CompileOptions options(cx);
  WrappedFunctionOptions(options, file_name.get(), origin);
  RefPtr<JS::Stencil> stencil =
      text.is_utf8 ? JS::CompileGlobalScriptToStencil(cx, options, text.utf8)
                   : JS::CompileGlobalScriptToStencil(cx, options, text.utf16);
  if (!stencil) return nullptr;
  return EncodeCodeCache(cx, stencil.get(), CodeCacheKind::kWrappedFunction, whole);
}

}  // namespace internal

MaybeLocal<Function> ScriptCompiler::CompileFunction(Local<Context> context, Source* source,
                                                     size_t arguments_count,
                                                     Local<String> arguments[],
                                                     size_t context_extension_count,
                                                     Local<Object> context_extensions[],
                                                     CompileOptions v8_options, NoCacheReason) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* isolate = scope.isolate();
  EnsureSourceHook(isolate);
  Origin origin = ScriptCompilerAccess::OriginOf(source);
  JS::RootedString string(cx, ScriptCompilerAccess::StringOf(source));
  ScriptCompiler::CachedData* cached = ScriptCompilerAccess::CachedDataOf(source);
  bool consume = (v8_options & kConsumeCodeCache) != 0 && cached != nullptr;

  auto fail = [&]() {
    ReportIfNoTryCatch(IsolateOf(cx));
    return MaybeLocal<Function>();
  };
  JS::UniqueChars file_name = FileNameOf(cx, origin);
  if (origin.resource_name.isString() && !file_name) return fail();

  // Parameter names as UTF-8; the last call's when they are the same.
  ScriptingState& state = ScriptingOf(isolate);
  bool same_names = state.last_wrapper_prefix != nullptr &&
                    state.last_parameter_names.size() == arguments_count;
  for (size_t i = 0; i < arguments_count && same_names; ++i) {
    if (!JS_StringEqualsAscii(cx, ValueOf(arguments[i]).toString(),
                              state.last_parameter_names[i].data(),
                              state.last_parameter_names[i].size(),
                              &same_names)) {
      return fail();
    }
  }
  std::vector<std::string> names;
  std::vector<const char*> name_pointers;
  if (same_names) {
    for (const std::string& name : state.last_parameter_names)
      name_pointers.push_back(name.c_str());
  } else {
    names.reserve(arguments_count);
    for (size_t i = 0; i < arguments_count; ++i) {
      JS::RootedString name(cx, ValueOf(arguments[i]).toString());
      JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, name);
      if (!utf8) return fail();
      names.push_back(AsciiParameterName(utf8.get()));
      name_pointers.push_back(names.back().c_str());
    }
  }

  JS::RootedObject function(cx);
  StaticSourceText static_text;
  bool use_static = (v8_options & kUseStaticSourceText) != 0;
  if (use_static && (context_extension_count != 0 || !LookupStaticText(file_name.get(), &static_text))) {
    ThrowErrorOfKind(cx, JSProto_Error, "no static text for this resource name");
    return fail();
  }
  if (use_static) {
    // A built-in: compile the wrapped text, cacheable and with a lazy source.
    std::string prefix = WrapperPrefix(name_pointers);
    {
      std::lock_guard<std::mutex> lock(wrapper_mutex);
      WrapperPrefixes()[file_name.get()] = prefix;
    }
    JS::RootedObject record(cx, NewRecord(cx, origin, JS::UndefinedHandleValue,
                                          origin.line_offset + 1, nullptr, true));
    if (record == nullptr) return fail();
    JS::CompileOptions options(cx);
    options.setFileAndLine(file_name.get(), origin.line_offset).setColumn(origin.column_offset);
    // A recording compiles lazily and keeps the text (the engine compiles
    // the functions that run from it, and the cache carries it).
    bool recording = RecordingStartUp();
    if (!recording) ApplyCompileOptions(options, v8_options, true);
    // A cache that fits needs no text at all (the source hook serves it
    // later), so the wrapped copy is made only when compiling.
    JS::Stencil* stencil = nullptr;
    if (consume && !recording) {
      RefPtr<JS::Stencil> decoded = DecodeStaticCodeCache(
          cx, options, CodeCacheKind::kFunction, static_text, cached->data,
          cached->length > 0 ? static_cast<size_t>(cached->length) : 0);
      cached->rejected = decoded == nullptr;
      stencil = decoded.forget().take();
    }
    if (stencil == nullptr) {
      size_t total = prefix.size() + static_text.length + sizeof(kWrapperSuffix) - 1;
      JS::UniqueChars wrapped(js_pod_malloc<char>(total));
      if (!wrapped) {
        JS_ReportOutOfMemory(cx);
        return fail();
      }
      std::memcpy(wrapped.get(), prefix.data(), prefix.size());
      std::memcpy(wrapped.get() + prefix.size(), static_text.utf8, static_text.length);
      std::memcpy(wrapped.get() + prefix.size() + static_text.length, kWrapperSuffix,
                  sizeof(kWrapperSuffix) - 1);
      CompileText text;
      text.is_static = true;
      if (!text.utf8.init(cx, std::move(wrapped), total)) return fail();
      stencil = CompileStencil(cx, options, text, CodeCacheKind::kFunction, string, nullptr,
                               nullptr, false);
    }
    if (stencil == nullptr) return fail();
    AttachStencil(record, stencil);
    JS::StencilRelease(stencil);
    JS::RootedScript script(cx, Instantiate(cx, record));
    if (script != nullptr && recording &&
        !RecordStartUpScript(cx, file_name.get(), static_text, script,
                             StencilOfRecord(record))) {
      return fail();
    }
    JS::RootedValue result(cx);
    if (script == nullptr || !JS_ExecuteScript(cx, script, &result)) return fail();
    if (!result.isObject() || !JS::IsCallable(&result.toObject())) {
      ThrowErrorOfKind(cx, JSProto_SyntaxError, "function body did not compile to a function");
      return fail();
    }
    function = &result.toObject();
  } else {
    if (context_extension_count == 0 && consume) {
      // A code cache made by CreateCodeCacheForFunction.
      function = DecodeWrappedFunction(cx, origin, string, name_pointers, v8_options, cached);
      if (function != nullptr) return NewLocal<Function>(isolate, JS::ObjectValue(*function));
      if (JS_IsExceptionPending(cx)) return fail();
      consume = false;
    }
    JS::RootedObjectVector scope_chain(cx);
    // V8 nests each extension inside the previous one; the engine wants the
    // innermost first.
    for (size_t i = context_extension_count; i > 0; --i) {
      if (!scope_chain.append(ObjectOf(context_extensions[i - 1]))) return fail();
    }
    CompileText text;
    JS::RootedString code(cx, BodyWithoutHashbang(cx, string));
    if (code == nullptr || !CopyStringText(cx, code, &text, /*allow_utf8=*/false)) return fail();
    JS::RootedValue kept_source(cx, JS::StringValue(string));
    JS::RootedObject record(cx, NewRecord(cx, origin, kept_source, origin.line_offset + 1, nullptr,
                                          false));
    if (record == nullptr) return fail();
    JS::CompileOptions options(cx);
    options.setFileAndLine(file_name.get(), origin.line_offset).setColumn(origin.column_offset);
    ApplyCompileOptions(options, v8_options, false);
    JS::RootedFunction compiled(
        cx, text.is_utf8 ? JS::CompileFunction(cx, scope_chain, options, nullptr, arguments_count,
                                               name_pointers.data(), text.utf8)
                         : JS::CompileFunction(cx, scope_chain, options, nullptr, arguments_count,
                                               name_pointers.data(), text.utf16));
    if (compiled == nullptr) return fail();
    // Functions compiled from strings have no stencil to cache.
    if (consume) cached->rejected = true;
    JS::RootedScript script(cx, JS_GetFunctionScript(cx, compiled));
    if (script != nullptr) JS::SetScriptPrivate(script, JS::ObjectValue(*record));
    function = JS_GetFunctionObject(compiled);
    if (context_extension_count == 0) {
      // Kept so that a code cache can be made of the function later.
      JSString* prefix = same_names ? state.last_wrapper_prefix : nullptr;
      if (prefix == nullptr) {
        std::string text = WrapperPrefix(name_pointers);
        bool ascii = true;
        for (char c : text)
          ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
          prefix = JS_AtomizeAndPinStringN(cx, text.data(), text.size());
          if (prefix == nullptr) return fail();
          state.last_parameter_names.assign(name_pointers.begin(),
                                            name_pointers.end());
          state.last_wrapper_prefix = prefix;
        } else {
          prefix = JS_NewStringCopyN(cx, text.data(), text.size());
          if (prefix == nullptr) return fail();
        }
      }
      if (prefix == state.last_wrapper_prefix)
        JS_MarkCrossZoneIdValue(cx, JS::StringValue(prefix));
      JS::SetReservedSlot(record, kRecordWrapperPrefix, JS::StringValue(prefix));
    }
  }
  return NewLocal<Function>(isolate, JS::ObjectValue(*function));
}

// --- Script ---------------------------------------------------------------------------

MaybeLocal<Script> Script::Compile(Local<Context> context, Local<String> source,
                                   ScriptOrigin* origin) {
  if (origin != nullptr) {
    ScriptCompiler::Source compile_source(source, *origin);
    return ScriptCompiler::Compile(context, &compile_source);
  }
  ScriptCompiler::Source compile_source(source);
  return ScriptCompiler::Compile(context, &compile_source);
}

MaybeLocal<Value> Script::Run(Local<Context> context) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedScript script(cx, ScriptOf(this));
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  if (!JS_ExecuteScript(cx, script, result)) {
    ReportIfNoTryCatch(IsolateOf(cx));
    return MaybeLocal<Value>();
  }
  return LocalFromSlot<Value>(slot);
}

MaybeLocal<Value> Script::Run(Local<Context> context, Local<Data>) { return Run(context); }

Local<UnboundScript> Script::GetUnboundScript() {
  JS::Value record = JS::GetScriptPrivate(ScriptOf(this));
  return NewLocal<UnboundScript>(current_isolate, record);
}

Local<Value> Script::GetResourceName() {
  JS::Value record = JS::GetScriptPrivate(ScriptOf(this));
  if (!record.isObject()) return NewLocal<Value>(current_isolate, JS::UndefinedValue());
  return NewLocal<Value>(current_isolate,
                         JS::GetReservedSlot(&record.toObject(), kRecordResourceName));
}

// --- UnboundScript -----------------------------------------------------------------------

Local<Script> UnboundScript::BindToCurrentContext() {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject record(cx, ObjectOf(this));
  JS::RootedScript script(cx, Instantiate(cx, record));
  if (script == nullptr) {
    ReportIfNoTryCatch(ApiOf(isolate));
    return Local<Script>();
  }
  return ScriptHandle(isolate, script);
}

int UnboundScript::GetId() const {
  return JS::GetReservedSlot(ObjectOf(this), kRecordScriptId).toInt32();
}

Local<Value> UnboundScript::GetScriptName() {
  return NewLocal<Value>(current_isolate, JS::GetReservedSlot(ObjectOf(this), kRecordResourceName));
}

namespace {

Local<Value> RecordMagicComment(const UnboundScript* script, const char* key) {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::Value source = JS::GetReservedSlot(ObjectOf(script), kRecordSource);
  JS::RootedValue result(cx);
  if (source.isString()) {
    JS::RootedString text(cx, source.toString());
    if (!MagicComment(cx, text, key, &result)) {
      JS_ClearPendingException(cx);
      result.setUndefined();
    }
  }
  return NewLocal<Value>(isolate, result);
}

}  // namespace

Local<Value> UnboundScript::GetSourceURL() { return RecordMagicComment(this, "sourceURL"); }

Local<Value> UnboundScript::GetSourceMappingURL() {
  return NewLocal<Value>(current_isolate, JS::GetReservedSlot(ObjectOf(this), kRecordSourceMapUrl));
}

int UnboundScript::GetLineNumber(int code_pos) {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject record(cx, ObjectOf(this));
  int first_line = JS::GetReservedSlot(record, kRecordFirstLine).toInt32();
  JS::RootedString source(cx, SourceOfRecord(cx, record));
  if (source == nullptr) return -1;
  int line = first_line - 1;
  size_t length = JS::GetStringLength(source);
  for (size_t i = 0; i < length && i < static_cast<size_t>(code_pos); ++i) {
    char16_t unit;
    if (!JS_GetStringCharAt(cx, source, i, &unit)) {
      // Out of memory: no answer, and nothing left pending.
      JS_ClearPendingException(cx);
      return -1;
    }
    if (unit == '\n') ++line;
  }
  return line;
}

int UnboundScript::GetColumnNumber(int code_pos) {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject record(cx, ObjectOf(this));
  JS::RootedString source(cx, SourceOfRecord(cx, record));
  if (source == nullptr) return -1;
  int column = 0;
  bool first_line = true;
  size_t length = JS::GetStringLength(source);
  for (size_t i = 0; i < length && i < static_cast<size_t>(code_pos); ++i) {
    char16_t unit;
    if (!JS_GetStringCharAt(cx, source, i, &unit)) {
      // Out of memory: no answer, and nothing left pending.
      JS_ClearPendingException(cx);
      return -1;
    }
    if (unit == '\n') {
      column = 0;
      first_line = false;
    } else {
      ++column;
    }
  }
  if (first_line) column += JS::GetReservedSlot(record, kRecordColumnOffset).toInt32();
  return column;
}

}  // namespace v8
