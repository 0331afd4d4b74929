// ES module records.
//
// A Module handle holds the engine's module object. Each one carries, as its
// module private, an info object of ours (ModuleInfo slots below) with the
// origin, the requests, the modules they resolved to, the evaluation promise
// and a native record (stencil, line starts, import attribute clauses).
//
// Engine gaps filled here:
//  - Import attributes (`import x from 'y' with { type: 'json' }`) are a
//    syntax error to the engine. Each `with { ... }` clause the engine
//    rejects is blanked out (same length, so every position stays right)
//    and its attributes are read from the text. Attributes of dynamic
//    import() are not visible to the host.
//  - Synthetic modules do not exist: CreateSyntheticModule compiles a small
//    module that declares the exports and, when evaluated, hands a setter to
//    the evaluation steps through import.meta.
//  - The engine reports no module status: it is derived from our own
//    bookkeeping and the evaluation promise.
//  - Source-phase imports are not supported by the engine.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "code_cache.h"
#include "scripting.h"
#include "services.h"

namespace v8::internal {

namespace {

// Compiles, links and evaluates ES modules on the engine and answers V8's questions about them.
// Compiling produces an engine module plus an info object, tied together through the module
// private, and every later step starts from that info. Instantiation publishes the embedder's
// resolve callback in a thread-local record, and the engine's resolve hook uses it and stores each
// answer by request index. Those stored answers form the graph that is later walked to mark
// modules instantiated, share the evaluation promise and look for top-level await. Positions are
// offsets into the source as given, so each rewrite of the text has to keep its length and line
// breaks.
enum ModuleInfoSlot : uint32_t {
  kInfoModule,  // the engine's module object
  kInfoHostDefinedOptions,
  kInfoResourceName,
  kInfoSource,             // the module's source text (as given)
  kInfoRequests,           // FixedArray of ModuleRequest, made on first use
  kInfoResolved,           // array: request index -> module object
  kInfoEvaluationPromise,  // from Evaluate (or the graph root's)
  kInfoSyntheticSetter,    // (index, value) => void, during/after evaluation
  kInfoSyntheticPending,   // array of exports set before evaluation
  kInfoNative,             // PrivateValue(ModuleNative*)
  kInfoSlotCount
};

// A half-open range in UTF-16 units. In `import x from 'y' with { type: 'json' }` the clause
// starts at 18 and ends at 39. The code cache stores these structs byte for byte.
struct AttributeClause {
  uint32_t start;  // offset of `with`
  uint32_t end;    // one past the closing brace
};

// The C++ side of a module, owned by its info object and deleted by that object's finalizer. Its
// address stays the same for the module's whole life, so graph walks use it as the module's
// identity.
struct ModuleNative {
  RefPtr<JS::Stencil> stencil;
  // Taken from the original text; blanking clauses keeps line terminators, so the table stays
  // valid for the blanked text too.
  std::vector<uint32_t> line_starts;  // offsets of the source's lines
  std::vector<AttributeClause> clauses;
  int line_offset = 0;
  int column_offset = 0;
  int identity_hash = 0;
  int script_id = 0;
  bool synthetic = false;
  // Set on every module reached once the instantiation of a graph has succeeded; a second
  // instantiation then returns at once.
  bool instantiated = false;
  // True only while JS::ModuleEvaluate runs for this module, when its promise is not stored yet.
  bool evaluating = false;
  int has_top_level_await = -1;  // unknown until asked
  Module::SyntheticModuleEvaluationSteps evaluation_steps = nullptr;
  // The index of a name here is also its case number in the generated setter and its position in
  // the array of pending values.
  std::vector<std::u16string> export_names;
};

void FinalizeInfo(JS::GCContext* gcx, JSObject* info);

const JSClassOps kInfoClassOps = {nullptr, nullptr, nullptr,      nullptr,
                                  nullptr, nullptr, FinalizeInfo, nullptr,
                                  nullptr, nullptr};
// The finalizer is what frees the native record, so the class needs both the class operations and
// the reserved slots. It is asked to finalize in the foreground rather than on a helper thread.
const JSClass kInfoClass = {
    "ModuleInfo",
    JSCLASS_HAS_RESERVED_SLOTS(kInfoSlotCount) | JSCLASS_FOREGROUND_FINALIZE,
    &kInfoClassOps,
    nullptr,
    nullptr,
    nullptr};

// Slots of one import request: what ModuleRequest's getters read and FindRequest compares.
enum RequestSlot : uint32_t {
  kRequestSpecifier,
  kRequestAttributes,  // FixedArray: key, value, offset, ...
  kRequestOffset,
  kRequestSlotCount
};
const JSClass kRequestClass = {
    "ModuleRequest", JSCLASS_HAS_RESERVED_SLOTS(kRequestSlotCount),
    nullptr,         nullptr,
    nullptr,         nullptr};

// A FixedArray is an object of this class around a plain array.
const JSClass kFixedArrayClass = {"FixedArray", JSCLASS_HAS_RESERVED_SLOTS(1),
                                  nullptr,      nullptr,
                                  nullptr,      nullptr};

// The engine's class of module objects, learnt from the first module made:
// asking any other object for its module private would crash.
std::atomic<const JSClass*> module_class{nullptr};

// Takes a module object and gives its info, or null for any other object. Both the object's class
// and the class of its private are checked, since either could belong to something else. Before
// the first module exists the stored class is null, so nothing matches.
JSObject* InfoOf(JSObject* module) {
  if (JS::GetClass(module) != module_class.load(std::memory_order_relaxed))
    return nullptr;
  JS::Value value = JS::GetModulePrivate(module);
  if (!value.isObject() || JS::GetClass(&value.toObject()) != &kInfoClass)
    return nullptr;
  return &value.toObject();
}

// Expects an info object, not a module, with its native slot already filled.
ModuleNative* NativeOf(JSObject* info) {
  return static_cast<ModuleNative*>(
      JS::GetReservedSlot(info, kInfoNative).toPrivate());
}

// The slot is still undefined if creation failed before the record was handed over; then the
// record's unique_ptr frees it and there is nothing to do here.
void FinalizeInfo(JS::GCContext* gcx, JSObject* info) {
  JS::Value value = JS::GetReservedSlot(info, kInfoNative);
  if (!value.isUndefined())
    delete static_cast<ModuleNative*>(value.toPrivate());
}

const JS::Value& Slot(JSObject* info, ModuleInfoSlot slot) {
  return JS::GetReservedSlot(info, slot);
}

// --- Source text
// -----------------------------------------------------------------

bool IsLineTerminator(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// Calls visit(chars, length) on the string's own characters (Latin-1 or
// two-byte), without a copy; nothing may collect during the visit.
template <class F>
V8ADAPTER_JSAPI_RESULT bool VisitChars(JSContext* cx, JSString* string,
                                       F&& visit) {
  // Making the string linear can allocate and fail, so it happens before the no-collection scope
  // opens. From there on the raw character pointers must stay valid.
  JS::RootedString source(cx, string);
  if (JS_EnsureLinearString(cx, source) == nullptr) return false;
  JS::AutoCheckCannotGC no_gc;
  size_t length = 0;
  if (JS::StringHasLatin1Chars(source)) {
    const JS::Latin1Char* chars =
        JS_GetLatin1StringCharsAndLength(cx, no_gc, source, &length);
    visit(chars, length);
  } else {
    const char16_t* chars =
        JS_GetTwoByteStringCharsAndLength(cx, no_gc, source, &length);
    visit(chars, length);
  }
  return true;
}

V8ADAPTER_JSAPI_RESULT bool CopyChars(JSContext* cx, JSString* string,
                                      std::u16string* out) {
  return VisitChars(cx, string, [out](const auto* chars, size_t length) {
    out->assign(chars, chars + length);
  });
}

// Whether `needle` (ASCII) occurs in chars[0, length).
template <class CharT>
bool ContainsAscii(const CharT* chars, size_t length, std::string_view needle) {
  // Guards short texts; the loop bound is written as an addition, so nothing is subtracted from an
  // unsigned length.
  if (needle.size() > length) return false;
  for (size_t i = 0; i + needle.size() <= length; ++i) {
    size_t j = 0;
    while (j < needle.size() && chars[i + j] == CharT(needle[j])) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// Offsets at which lines begin, always starting with 0, so the table is never empty. A carriage
// return followed by a line feed counts as one break: "a\r\nb" gives 0 and 3.
std::vector<uint32_t> LineStarts(const std::u16string& text) {
  std::vector<uint32_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsLineTerminator(text[i])) continue;
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    starts.push_back(static_cast<uint32_t>(i + 1));
  }
  return starts;
}

// Offset of an engine position (1-based line including the origin's line
// offset, 0-based column including its column offset on the first line).
size_t OffsetOfPosition(const ModuleNative& native, uint32_t line,
                        uint32_t column) {
  int64_t line0 = int64_t(line) - 1 - native.line_offset;
  if (line0 < 0) line0 = 0;
  // Lines outside the table are clamped to the nearest one. The column is not clamped at the end,
  // so the result can lie past the text; callers compare it with the size first.
  if (size_t(line0) >= native.line_starts.size())
    line0 = int64_t(native.line_starts.size()) - 1;
  int64_t column0 = int64_t(column) - (line0 == 0 ? native.column_offset : 0);
  if (column0 < 0) column0 = 0;
  return native.line_starts[size_t(line0)] + size_t(column0);
}

// An approximation good enough for scanning: every character above 0x7f counts as part of an
// identifier.
bool IsIdentifierPart(char16_t c) {
  return c == u'_' || c == u'$' || (c >= u'a' && c <= u'z') ||
         (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c > 0x7f;
}

// Skips white space, line terminators and comments.
size_t SkipTrivia(const std::u16string& text, size_t i) {
  while (i < text.size()) {
    char16_t c = text[i];
    if (c == u' ' || c == u'\t' || c == 0xa0 || c == 0xfeff || c == 0x0b ||
        c == 0x0c || IsLineTerminator(c)) {
      ++i;
    } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
      while (i < text.size() && !IsLineTerminator(text[i])) ++i;
    } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
      size_t end = text.find(u"*/", i + 2);
      i = end == std::u16string::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

// A string literal at `i`: its value and the index after it, or false.
bool ReadString(const std::u16string& text, size_t* i, std::u16string* value) {
  if (*i >= text.size() || (text[*i] != u'\'' && text[*i] != u'"'))
    return false;
  char16_t quote = text[*i];
  // On success `*i` moves past the closing quote. On failure it is left alone, but `value` may
  // hold part of the text.
  value->clear();
  for (size_t j = *i + 1; j < text.size(); ++j) {
    char16_t c = text[j];
    if (c == quote) {
      *i = j + 1;
      return true;
    }
    // A bare line break ends the attempt, as it cannot stand unescaped in a literal here.
    if (IsLineTerminator(c)) return false;
    // The character after a backslash is consumed here and never compared with the quote, so an
    // escaped quote does not end the literal.
    if (c == u'\\' && j + 1 < text.size()) {
      char16_t next = text[++j];
      switch (next) {
        case u'n':
          c = u'\n';
          break;
        case u't':
          c = u'\t';
          break;
        case u'r':
          c = u'\r';
          break;
        case u'0':
          c = 0;
          break;
        default:
          c = next;
      }
    }
    value->push_back(c);
  }
  return false;
}

// `with { key: 'value', ... }` at `start`: parses the attributes and returns
// the offset after the closing brace, or 0 when the text is something else.
size_t ParseAttributeClause(
    const std::u16string& text, size_t start,
    std::vector<std::pair<std::u16string, std::u16string>>* attributes,
    std::vector<uint32_t>* key_offsets) {
  // For `with { type: 'json' }` starting at 18, the only key offset is 25 and the result is 39.
  // The shortest clause, `with{}`, already ends 6 past its start, so 0 cannot be a valid result
  // and is free to mean failure.
  if (start + 4 > text.size() || text.compare(start, 4, u"with") != 0) return 0;
  // Refuses longer words that merely begin with "with", such as `without`.
  if (start + 4 < text.size() && IsIdentifierPart(text[start + 4])) return 0;
  size_t i = SkipTrivia(text, start + 4);
  if (i >= text.size() || text[i] != u'{') return 0;
  i = SkipTrivia(text, i + 1);
  while (i < text.size() && text[i] != u'}') {
    std::u16string key, value;
    uint32_t key_offset = static_cast<uint32_t>(i);
    if (text[i] == u'\'' || text[i] == u'"') {
      if (!ReadString(text, &i, &key)) return 0;
    } else {
      while (i < text.size() && IsIdentifierPart(text[i]))
        key.push_back(text[i++]);
      if (key.empty()) return 0;
    }
    i = SkipTrivia(text, i);
    if (i >= text.size() || text[i] != u':') return 0;
    i = SkipTrivia(text, i + 1);
    if (!ReadString(text, &i, &value)) return 0;
    // Either output may be null: the compile loop only wants the end offset, while RequestsOf
    // collects both. Pairs and key offsets are pushed together, so they share indices. After a
    // failure they may hold the entries read so far.
    if (attributes != nullptr)
      attributes->emplace_back(std::move(key), std::move(value));
    if (key_offsets != nullptr) key_offsets->push_back(key_offset);
    i = SkipTrivia(text, i);
    if (i < text.size() && text[i] == u',') i = SkipTrivia(text, i + 1);
  }
  // Reaching the end of the text without a closing brace is a failure, not a clause.
  return i < text.size() ? i + 1 : 0;
}

// Line terminators inside the clause survive, so a clause spread over several lines does not shift
// the lines after it.
void Blank(std::u16string* text, const AttributeClause& clause) {
  for (uint32_t i = clause.start; i < clause.end; ++i)
    if (!IsLineTerminator((*text)[i])) (*text)[i] = u' ';
}

// V8 takes a hashbang line after a byte order mark; the engine only at the
// very start. "//" in its place keeps every position.
void CommentOutHashbangAfterBom(std::u16string* text) {
  if (text->size() >= 3 && (*text)[0] == u'\uFEFF' && (*text)[1] == u'#' &&
      (*text)[2] == u'!') {
    (*text)[1] = u'/';
    (*text)[2] = u'/';
  }
}

// Compiles module text, blanking the attribute clauses the engine rejects.
// Null with the compile error pending on failure.
V8ADAPTER_JSAPI_RESULT already_AddRefed<JS::Stencil> CompileModuleText(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    std::u16string text, ModuleNative* native) {
  // The text is a copy of its own and is edited in place. The record's line starts and offsets
  // must be filled before the call, because error positions are turned into offsets with them.
  CommentOutHashbangAfterBom(&text);
  // Each failed round mends one clause and compiles again, so a module with two clauses the engine
  // rejects is compiled three times: two failures and the success.
  for (int attempt = 0; attempt < 1024; ++attempt) {
    JS::SourceText<char16_t> source;
    if (!source.init(cx, text.data(), text.size(),
                     JS::SourceOwnership::Borrowed))
      return nullptr;
    RefPtr<JS::Stencil> stencil =
        JS::CompileModuleScriptToStencil(cx, options, source);
    if (stencil) return stencil.forget();
    // Only a rejected `with { ... }` clause is ours to mend: right after a
    // specifier it is an unexpected token, on a line of its own a `with`
    // statement.
    JS::ExceptionStack exception(cx);
    // The exception is captured with its stack so that it can be put back unchanged if the error
    // turns out not to be ours.
    if (!JS::GetPendingExceptionStack(cx, &exception)) return nullptr;
    JS::ErrorReportBuilder report(cx);
    bool ours =
        report.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects) &&
        report.report() != nullptr &&
        (report.report()->errorNumber == JSMSG_UNEXPECTED_TOKEN_NO_EXPECT ||
         report.report()->errorNumber == JSMSG_STRICT_CODE_WITH);
    size_t end = 0, offset = 0;
    if (ours) {
      // The error position counts only if a whole attribute clause parses exactly there. A real
      // `with` statement or a stray token gives 0 and stays an error.
      offset = OffsetOfPosition(*native, report.report()->lineno,
                                report.report()->column);
      end = offset < text.size()
                ? ParseAttributeClause(text, offset, nullptr, nullptr)
                : 0;
    }
    if (end == 0) {
      // Building the report may have taken the exception off the context; the caller was promised
      // a pending one.
      if (!JS_IsExceptionPending(cx))
        JS::SetPendingExceptionStack(cx, exception);
      return nullptr;
    }
    JS_ClearPendingException(cx);
    AttributeClause clause{static_cast<uint32_t>(offset),
                           static_cast<uint32_t>(end)};
    // Recorded before it is blanked: the range is later used to read the attributes from the
    // original text and to repeat the blanking.
    native->clauses.push_back(clause);
    Blank(&text, clause);
  }
  return nullptr;
}

// Rebuilds the text that the engine accepted, from the original and the recorded clauses. Every
// later compilation of the same source has to go through this, or it would fail on the clauses
// again.
std::u16string BlankedText(const std::u16string& text,
                           const ModuleNative& native) {
  std::u16string blanked = text;
  CommentOutHashbangAfterBom(&blanked);
  for (const AttributeClause& clause : native.clauses) Blank(&blanked, clause);
  return blanked;
}

// Mixes a process-wide counter so that modules made one after another get scattered hashes. The
// mask keeps 30 bits and the last bit is forced on, so the result is positive and never 0. Two
// modules may share a hash.
int NextIdentityHash() {
  static std::atomic<uint32_t> counter{0};
  uint64_t x = counter.fetch_add(1) + 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return static_cast<int>((x ^ (x >> 31)) & 0x3fffffff) | 1;
}

// Makes the engine module and its info from a stencil.
V8ADAPTER_JSAPI_RESULT JSObject* InstantiateModuleObject(
    IsolateImpl* isolate, const JS::ReadOnlyCompileOptions& options,
    JS::Stencil* stencil, std::unique_ptr<ModuleNative> native,
    JS::HandleString source, JS::HandleValue resource_name,
    JS::HandleValue host_defined_options) {
  JSContext* cx = isolate->cx;
  JS::InstantiateOptions instantiate_options(options);
  JS::RootedObject module(
      cx, JS::InstantiateModuleStencil(cx, instantiate_options, stencil));
  if (module == nullptr) return nullptr;
  // Stored before any info lookup can meet this module; until then InfoOf would not recognize it.
  module_class.store(JS::GetClass(module), std::memory_order_relaxed);
  JS::RootedObject info(cx, JS_NewObject(cx, &kInfoClass));
  if (info == nullptr) return nullptr;
  native->identity_hash = NextIdentityHash();
  native->script_id = ServicesOf(isolate)->next_script_id++;
  // Named modules also get a record with the same script id, made while `native` still owns its
  // data, so a failure here leaks nothing.
  if (resource_name.isString() &&
      NewModuleRecord(cx, resource_name, source, native->line_offset, native->column_offset,
                      host_defined_options, native->script_id) == nullptr) {
    return nullptr;
  }
  JS::SetReservedSlot(info, kInfoModule, JS::ObjectValue(*module));
  JS::SetReservedSlot(info, kInfoHostDefinedOptions, host_defined_options);
  JS::SetReservedSlot(info, kInfoResourceName, resource_name);
  JS::SetReservedSlot(info, kInfoSource, JS::StringValue(source));
  // Ownership passes to the info object at this point, and from now on its finalizer deletes the
  // record.
  JS::SetReservedSlot(info, kInfoNative, JS::PrivateValue(native.release()));
  // Done last, so whoever finds the info through the module finds all the slots above filled.
  JS::SetModulePrivate(module, JS::ObjectValue(*info));
  return module;
}

// Module caches keep the attribute clauses beside the stencil: the clauses
// are found while compiling, which a cached module skips.
ScriptCompiler::CachedData* EncodeModuleCodeCache(
    JSContext* cx, JS::Stencil* stencil, JSString* source,
    const std::vector<AttributeClause>& clauses) {
  // The clauses travel as raw structs: two of them make 16 extra bytes, eight for each.
  std::vector<uint8_t> extra(clauses.size() * sizeof(AttributeClause));
  if (!clauses.empty()) std::memcpy(extra.data(), clauses.data(), extra.size());
  return EncodeCodeCacheWithExtra(cx, stencil, CodeCacheKind::kModule, source,
                                  extra);
}

// Null means the cache cannot be used and the caller compiles the text instead. The output vector
// is touched only after the stencil has been decoded.
already_AddRefed<JS::Stencil> DecodeModuleCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options, JSString* source,
    const uint8_t* data, size_t length, std::vector<AttributeClause>* clauses) {
  std::vector<uint8_t> extra;
  RefPtr<JS::Stencil> stencil = DecodeCodeCacheWithExtra(
      cx, options, CodeCacheKind::kModule, source, data, length, &extra);
  // The extra bytes must divide into whole clauses: 16 bytes give two, 12 bytes are refused.
  if (!stencil || extra.size() % sizeof(AttributeClause) != 0) return nullptr;
  clauses->resize(extra.size() / sizeof(AttributeClause));
  if (!extra.empty()) std::memcpy(clauses->data(), extra.data(), extra.size());
  return stencil.forget();
}

// --- Requests
// --------------------------------------------------------------------------

V8ADAPTER_JSAPI_RESULT JSObject* NewFixedArray(JSContext* cx,
                                               JS::HandleValueVector values) {
  // The plain array is rooted, because creating the wrapper object after it may collect.
  JS::RootedObject array(
      cx, JS::NewArrayObject(cx, JS::HandleValueArray::fromMarkedLocation(
                                     values.length(), values.begin())));
  if (array == nullptr) return nullptr;
  JSObject* fixed = JS_NewObject(cx, &kFixedArrayClass);
  if (fixed == nullptr) return nullptr;
  JS::SetReservedSlot(fixed, 0, JS::ObjectValue(*array));
  return fixed;
}

// An empty FixedArray holds no array: most requests have no attributes.
V8ADAPTER_JSAPI_RESULT JSObject* NewEmptyFixedArray(JSContext* cx) {
  // Slot 0 stays undefined here. Code that may be handed such an object has to test the slot
  // before calling ArrayOfFixed, as Length and Get do.
  return JS_NewObject(cx, &kFixedArrayClass);
}

// The FixedArray of ModuleRequests of a module, made on first use.
V8ADAPTER_JSAPI_RESULT JSObject* RequestsOf(JSContext* cx,
                                            JS::HandleObject info) {
  // Later calls return the same object, so request indices stay stable between the embedder,
  // FindRequest and the array of resolved modules.
  if (Slot(info, kInfoRequests).isObject())
    return &Slot(info, kInfoRequests).toObject();
  ModuleNative* native = NativeOf(info);
  JS::RootedObject module(cx, &Slot(info, kInfoModule).toObject());
  JS::RootedObject requested(cx, JS::GetRequestedModules(cx, module));
  if (requested == nullptr) return nullptr;
  uint32_t count = 0;
  if (!JS::GetArrayLength(cx, requested, &count)) return nullptr;

  std::u16string text;
  // The source is copied only when there are clauses to read; without any, the text stays empty
  // and is not looked at.
  if (!native->clauses.empty() &&
      !CopyChars(cx, Slot(info, kInfoSource).toString(), &text))
    return nullptr;
  // All offsets are gathered before any request is built, because matching a clause to its request
  // compares it with every other request.
  std::vector<size_t> offsets(count);
  JS::RootedValueVector requests(cx);
  JS::RootedValue entry(cx);
  for (uint32_t i = 0; i < count; ++i) {
    if (!JS_GetElement(cx, requested, i, &entry)) return nullptr;
    uint32_t line = 0, column = 0;
    JS::GetRequestedModuleSourcePos(cx, entry, &line, &column);
    offsets[i] = OffsetOfPosition(*native, line, column);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!JS_GetElement(cx, requested, i, &entry)) return nullptr;
    JS::RootedString specifier(cx, JS::GetRequestedModuleSpecifier(cx, entry));
    if (specifier == nullptr) return nullptr;
    // The clause right after this request's specifier (before the next one).
    JS::RootedValueVector attributes(cx);
    for (const AttributeClause& clause : native->clauses) {
      // A clause belongs to the nearest request before it. With requests at 14 and 54 and one
      // clause at 58, the request at 14 is passed over because 54 lies between, and the request at
      // 54 takes it.
      if (clause.start < offsets[i]) continue;
      bool closer = true;
      for (uint32_t j = 0; j < count; ++j)
        if (offsets[j] > offsets[i] && offsets[j] < clause.start)
          closer = false;
      if (!closer) continue;
      std::vector<std::pair<std::u16string, std::u16string>> pairs;
      std::vector<uint32_t> key_offsets;
      // The clause parsed when it was recorded and is read from the same text, so the result need
      // not be checked again.
      ParseAttributeClause(text, clause.start, &pairs, &key_offsets);
      for (size_t k = 0; k < pairs.size(); ++k) {
        JSString* key = JS_NewUCStringCopyN(cx, pairs[k].first.data(),
                                            pairs[k].first.size());
        if (key == nullptr || !attributes.append(JS::StringValue(key)))
          return nullptr;
        JSString* value = JS_NewUCStringCopyN(cx, pairs[k].second.data(),
                                              pairs[k].second.size());
        // Attributes are stored flat, three entries each: key, value and the key's offset. One
        // attribute gives length 3, and the next key is at index 3.
        if (value == nullptr || !attributes.append(JS::StringValue(value)) ||
            !attributes.append(
                JS::Int32Value(static_cast<int32_t>(key_offsets[k])))) {
          return nullptr;
        }
      }
      break;
    }
    // An empty list gets the wrapper without an array, which saves one allocation for each plain
    // import.
    JS::RootedObject attribute_array(cx, attributes.empty()
                                             ? NewEmptyFixedArray(cx)
                                             : NewFixedArray(cx, attributes));
    JS::RootedObject request(cx, JS_NewObject(cx, &kRequestClass));
    if (attribute_array == nullptr || request == nullptr) return nullptr;
    JS::SetReservedSlot(request, kRequestSpecifier, JS::StringValue(specifier));
    JS::SetReservedSlot(request, kRequestAttributes,
                        JS::ObjectValue(*attribute_array));
    JS::SetReservedSlot(request, kRequestOffset,
                        JS::Int32Value(static_cast<int32_t>(offsets[i])));
    if (!requests.append(JS::ObjectValue(*request))) return nullptr;
  }
  JSObject* fixed = NewFixedArray(cx, requests);
  if (fixed == nullptr) return nullptr;
  // Stored only once complete, so a failure halfway leaves the slot unset and the next call starts
  // over.
  JS::SetReservedSlot(info, kInfoRequests, JS::ObjectValue(*fixed));
  return fixed;
}

// Needs a FixedArray that holds an array; on an empty one the slot is undefined and must not be
// read as an object.
JSObject* ArrayOfFixed(JSObject* fixed) {
  return &JS::GetReservedSlot(fixed, 0).toObject();
}

// --- Instantiation
// ------------------------------------------------------------------

struct Instantiation {
  Local<Context> context;
  Module::ResolveModuleCallback by_specifier = nullptr;
  Module::ResolveModuleByIndexCallback by_index = nullptr;
  Instantiation* outer = nullptr;
};
// How OnResolve, called by the engine without any argument of ours, finds the embedder's callback.
// Null outside JS::ModuleInstantiate, and kept per thread so that isolates on different threads do
// not see each other's.
thread_local Instantiation* active_instantiation = nullptr;

// Where `specifier` stands among the module's requests.
enum class RequestLookup { kFound, kNotFound, kFailed };

// kFound with `*index` set; kNotFound with nothing pending; kFailed with an
// exception pending.
[[nodiscard]] RequestLookup FindRequest(JSContext* cx, JS::HandleObject info,
                                        JS::HandleString specifier,
                                        uint32_t* index) {
  // Goes through the request list from the start and returns the first equal specifier. The index
  // is the key for the resolved array and for the by-index callback.
  JS::RootedObject requests(cx, RequestsOf(cx, info));
  if (requests == nullptr) return RequestLookup::kFailed;
  JS::RootedObject array(cx, ArrayOfFixed(requests));
  uint32_t count = 0;
  if (!JS::GetArrayLength(cx, array, &count)) return RequestLookup::kFailed;
  JS::RootedValue entry(cx);
  for (uint32_t i = 0; i < count; ++i) {
    if (!JS_GetElement(cx, array, i, &entry)) return RequestLookup::kFailed;
    JS::RootedString candidate(
        cx,
        JS::GetReservedSlot(&entry.toObject(), kRequestSpecifier).toString());
    int32_t order = 0;
    if (!JS_CompareStrings(cx, candidate, specifier, &order))
      return RequestLookup::kFailed;
    if (order == 0) {
      *index = i;
      return RequestLookup::kFound;
    }
  }
  return RequestLookup::kNotFound;
}

// The engine's resolve hook. It turns the specifier into a request index, returns the stored
// module if there is one, and otherwise asks the embedder and stores the answer. Null is returned
// with an exception pending, except while execution is being terminated.
V8ADAPTER_JSAPI_RESULT JSObject* OnResolve(JSContext* cx,
                                           JS::HandleValue referencing_private,
                                           JS::HandleObject module_request) {
  IsolateImpl* isolate = ImplOf(cx);
  NativeCallbackScope callback_scope(isolate);
  JS::RootedString specifier(cx,
                             JS::GetModuleRequestSpecifier(cx, module_request));
  if (specifier == nullptr) return nullptr;
  // The private tells who is importing. A classic script or no referrer at all has no request list
  // to look in.
  if (!referencing_private.isObject() ||
      JS::GetClass(&referencing_private.toObject()) != &kInfoClass) {
    ThrowErrorOfKind(cx, JSProto_Error,
                     "Cannot resolve a module import outside a module");
    return nullptr;
  }
  JS::RootedObject info(cx, &referencing_private.toObject());
  uint32_t index = 0;
  switch (FindRequest(cx, info, specifier, &index)) {
    case RequestLookup::kFound:
      break;
    case RequestLookup::kNotFound:
      ThrowErrorOfKind(cx, JSProto_Error, "Unknown module request");
      return nullptr;
    case RequestLookup::kFailed:
      return nullptr;
  }
  // The embedder is asked once per request; the engine asks again and again.
  JS::RootedObject resolved(cx);
  if (Slot(info, kInfoResolved).isObject()) {
    resolved = &Slot(info, kInfoResolved).toObject();
  } else {
    // Starts empty and is filled by index in whatever order the engine asks. Gaps read as
    // undefined, which is why readers test for an object.
    resolved = JS::NewArrayObject(cx, 0);
    if (resolved == nullptr) return nullptr;
    JS::SetReservedSlot(info, kInfoResolved, JS::ObjectValue(*resolved));
  }
  JS::RootedValue known(cx);
  if (!JS_GetElement(cx, resolved, index, &known)) return nullptr;
  // Needed beyond speed: once instantiation is over there is no active record, and only stored
  // answers can be given.
  if (known.isObject()) return &known.toObject();

  Instantiation* instantiation = active_instantiation;
  if (instantiation == nullptr) {
    ThrowErrorOfKind(cx, JSProto_Error,
                     "Module request resolved outside instantiation");
    return nullptr;
  }
  HandleScope scope(ApiOf(isolate));
  Local<Module> referrer = NewLocal<Module>(isolate, Slot(info, kInfoModule));
  MaybeLocal<Module> result;
  if (instantiation->by_index != nullptr) {
    result = instantiation->by_index(instantiation->context,
                                     static_cast<size_t>(index), referrer);
  } else {
    JS::RootedObject requests(cx, ArrayOfFixed(RequestsOf(cx, info)));
    JS::RootedValue request(cx);
    if (!JS_GetElement(cx, requests, index, &request)) return nullptr;
    Local<FixedArray> attributes = NewLocal<FixedArray>(
        isolate, JS::GetReservedSlot(&request.toObject(), kRequestAttributes));
    result = instantiation->by_specifier(
        instantiation->context,
        NewLocal<String>(isolate, JS::StringValue(specifier)), attributes,
        referrer);
  }
  Local<Module> target;
  if (!result.ToLocal(&target)) {
    // The embedder may return empty without throwing. The engine needs an exception to report,
    // unless execution is being terminated, where none must be added.
    if (!JS_IsExceptionPending(cx) && !IsTerminating(isolate))
      ThrowErrorOfKind(cx, JSProto_Error, "Cannot resolve module");
    return nullptr;
  }
  JS::RootedValue target_value(cx, ValueOf(target));
  // This store also adds the edge that ForEachInGraph follows, so a module becomes part of the
  // graph only once it was resolved.
  if (!JS_SetElement(cx, resolved, index, target_value)) return nullptr;
  return &target_value.toObject();
}

// Visits the module and everything it resolved to, each once. Modules seen
// are told by their native records, which never move: a list searched for
// each one made a graph of n modules cost n * n / 2 comparisons.
template <class F>
void ForEachInGraph(JSContext* cx, JS::HandleObject info, F&& visit) {
  // An explicit stack instead of recursion, so a long import chain cannot exhaust the native
  // stack. Both the starting point and the items visited are info objects, not modules.
  JS::RootedObjectVector pending(cx);
  std::unordered_set<const ModuleNative*> seen;
  if (!pending.append(info)) return;
  JS::RootedObject current(cx), resolved(cx);
  JS::RootedValue entry(cx);
  while (!pending.empty()) {
    current = pending.back();
    pending.popBack();
    // A module can be pushed several times, through shared imports or cycles; the check on taking
    // it off keeps it to one visit.
    if (!seen.insert(NativeOf(current)).second) continue;
    // The visitor gets a bare pointer. One that can allocate has to root it first, as IsGraphAsync
    // does.
    visit(current);
    if (!Slot(current, kInfoResolved).isObject()) continue;
    resolved = &Slot(current, kInfoResolved).toObject();
    uint32_t count = 0;
    if (!JS::GetArrayLength(cx, resolved, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
      if (!JS_GetElement(cx, resolved, i, &entry)) return;
      if (!entry.isObject()) continue;
      JSObject* target_info = InfoOf(&entry.toObject());
      if (target_info != nullptr && !pending.append(target_info)) return;
    }
  }
}

// Whether the module's text uses top-level await: it is compiled again with
// top-level await off, and only a module that uses it fails then, with a
// SyntaxError. Nothing, with an exception pending, when the answer could not
// be had (out of memory); otherwise the answer is kept for later calls.
V8ADAPTER_JSAPI_RESULT mozilla::Maybe<bool> UsesTopLevelAwait(
    JSContext* cx, JS::HandleObject info) {
  ModuleNative* native = NativeOf(info);
  // The answer depends only on the source, which does not change, so it is computed once: -1 is
  // unknown, 0 no and 1 yes.
  if (native->has_top_level_await >= 0)
    return mozilla::Some(native->has_top_level_await == 1);
  bool result = false;
  // Most modules never spell "await": they are answered without a copy.
  bool spelled = false;
  // Synthetic modules skip the scan and are answered no. For others this only rules modules out:
  // "await" in a comment or inside an async function also matches, and the compilation below
  // decides.
  if (!native->synthetic &&
      !VisitChars(cx, Slot(info, kInfoSource).toString(),
                  [&](const auto* chars, size_t length) {
                    spelled = ContainsAscii(chars, length, "await");
                  })) {
    return mozilla::Nothing();
  }
  std::u16string text;
  if (spelled) {
    if (!CopyChars(cx, Slot(info, kInfoSource).toString(), &text))
      return mozilla::Nothing();
  }
  if (spelled && text.find(u"await") != std::u16string::npos) {
    // The clauses must be blanked first. Otherwise the engine's SyntaxError for `with` would be
    // taken for a use of top-level await.
    text = BlankedText(text, *native);
    JS::CompileOptions options(cx);
    options.setFileAndLine("", 1);
    options.topLevelAwait = false;
    JS::SourceText<char16_t> source;
    if (!source.init(cx, text.data(), text.size(),
                     JS::SourceOwnership::Borrowed)) {
      return mozilla::Nothing();
    }
    RefPtr<JS::Stencil> stencil =
        JS::CompileModuleScriptToStencil(cx, options, source);
    if (!stencil) {
      // The SyntaxError is the answer; anything else is a real failure.
      JS::RootedValue error(cx);
      if (!JS_GetPendingException(cx, &error)) return mozilla::Nothing();
      mozilla::Maybe<JSExnType> type = JS_GetErrorType(error);
      if (type.isNothing() || *type != JSEXN_SYNTAXERR)
        return mozilla::Nothing();
      // The error was only a signal and must not reach the caller, who is told yes through the
      // result.
      JS_ClearPendingException(cx);
      result = true;
    }
  }
  native->has_top_level_await = result ? 1 : 0;
  return mozilla::Some(result);
}

// For the interface's bool answers, which have no failure channel: a failure
// reads as "no top-level await" and is not kept, so a later call asks again.
bool HasTopLevelAwait(JSContext* cx, JS::HandleObject info) {
  mozilla::Maybe<bool> answer = UsesTopLevelAwait(cx, info);
  if (answer.isNothing()) {
    JS_ClearPendingException(cx);
    return false;
  }
  return *answer;
}

// --- Host hooks
// ------------------------------------------------------------------------

// The referrer's host-defined options and resource name, from a module's
// info or a script's record.
void ReferrerOrigin(JSContext* cx, JS::HandleValue referencing_private,
                    JS::MutableHandleValue host_defined_options,
                    JS::MutableHandleValue resource_name) {
  // A referrer that is neither leaves both outputs as the caller set them; OnDynamicImport passes
  // them in as undefined.
  if (!referencing_private.isObject()) return;
  JSObject* object = &referencing_private.toObject();
  if (JS::GetClass(object) == &kInfoClass) {
    host_defined_options.set(Slot(object, kInfoHostDefinedOptions));
    resource_name.set(Slot(object, kInfoResourceName));
  } else if (IsScriptRecord(object)) {
    host_defined_options.set(
        JS::GetReservedSlot(object, kRecordHostDefinedOptions));
    resource_name.set(JS::GetReservedSlot(object, kRecordResourceName));
  }
}

// The engine's hook for import(). It asks the embedder for a promise and settles the engine's
// `promise` with it. Ordinary failures reject that promise and return true; false is left for
// cases where the promise could not be settled.
V8ADAPTER_JSAPI_RESULT bool OnDynamicImport(JSContext* cx,
                                            JS::HandleValue referencing_private,
                                            JS::HandleObject module_request,
                                            JS::HandleObject promise) {
  IsolateImpl* isolate = ImplOf(cx);
  NativeCallbackScope callback_scope(isolate);
  IsolateServices* services = ServicesOf(isolate);
  JS::RootedString specifier(cx,
                             JS::GetModuleRequestSpecifier(cx, module_request));
  if (specifier == nullptr) return false;
  JS::RootedValue host_defined_options(cx), resource_name(cx);
  ReferrerOrigin(cx, referencing_private, &host_defined_options,
                 &resource_name);

  JSObject* global = CurrentGlobal(isolate);
  // A missing callback becomes a rejection like any other error: the TypeError is thrown here and
  // picked up at the end.
  if ((services->import_dynamically == nullptr &&
       services->import_dynamically_with_phase == nullptr) ||
      global == nullptr) {
    ThrowErrorOfKind(cx, JSProto_TypeError,
                     "Dynamic import is not supported here");
  } else {
    HandleScope scope(ApiOf(isolate));
    Local<Context> context =
        NewLocal<Context>(isolate, JS::ObjectValue(*global));
    JS::RootedValueVector none(cx);
    JS::RootedObject attributes(cx, NewFixedArray(cx, none));
    if (attributes == nullptr) return false;
    Local<Data> options = NewLocal<Data>(isolate, host_defined_options);
    Local<Value> name = NewLocal<Value>(isolate, resource_name);
    Local<String> specifier_local =
        NewLocal<String>(isolate, JS::StringValue(specifier));
    Local<FixedArray> attributes_local =
        NewLocal<FixedArray>(isolate, JS::ObjectValue(*attributes));
    // The callback that takes a phase wins when both are set, and is told the evaluation phase.
    MaybeLocal<Promise> result =
        services->import_dynamically_with_phase != nullptr
            ? services->import_dynamically_with_phase(
                  context, options, name, specifier_local,
                  ModuleImportPhase::kEvaluation, attributes_local)
            : services->import_dynamically(context, options, name,
                                           specifier_local, attributes_local);
    Local<Promise> namespace_promise;
    if (result.ToLocal(&namespace_promise)) {
      // Resolving with another promise makes the engine's promise follow it, so a later rejection
      // of the embedder's promise carries over too.
      return JS::ResolvePromise(cx, promise, HandleOf(namespace_promise));
    }
    if (!JS_IsExceptionPending(cx)) return false;  // terminating
  }
  JS::RootedValue error(cx);
  if (!JS_GetPendingException(cx, &error)) return false;
  // The exception has to leave the context before the rejection, since from here on it belongs to
  // the promise and no longer to the running script.
  JS_ClearPendingException(cx);
  return JS::RejectPromise(cx, promise, error);
}

V8ADAPTER_JSAPI_RESULT bool SyntheticEvaluate(JSContext* cx, unsigned argc,
                                              JS::Value* vp);

// Called when a module first uses import.meta. For a synthetic module it plants the function its
// generated text calls; for others the embedder fills the object. Without a callback the object
// stays as it is.
V8ADAPTER_JSAPI_RESULT bool OnImportMeta(JSContext* cx,
                                         JS::HandleValue referencing_private,
                                         JS::HandleObject meta) {
  if (!referencing_private.isObject() ||
      JS::GetClass(&referencing_private.toObject()) != &kInfoClass) {
    return true;
  }
  IsolateImpl* isolate = ImplOf(cx);
  NativeCallbackScope callback_scope(isolate);
  JS::RootedObject info(cx, &referencing_private.toObject());
  if (NativeOf(info)->synthetic) {
    JSFunction* evaluate = js::NewFunctionWithReserved(cx, SyntheticEvaluate, 1,
                                                       0, "vornEvaluate");
    if (evaluate == nullptr) return false;
    JS::RootedObject function(cx, JS_GetFunctionObject(evaluate));
    // The function remembers which module it belongs to in its reserved slot, so SyntheticEvaluate
    // needs no lookup.
    js::SetFunctionNativeReserved(function, 0, JS::ObjectValue(*info));
    return JS_DefineProperty(cx, meta, "vornEvaluate", function, 0);
  }
  HostInitializeImportMetaObjectCallback callback =
      ServicesOf(isolate)->initialize_import_meta;
  JSObject* global = CurrentGlobal(isolate);
  if (callback == nullptr || global == nullptr) return true;
  HandleScope scope(ApiOf(isolate));
  callback(NewLocal<Context>(isolate, JS::ObjectValue(*global)),
           NewLocal<Module>(isolate, Slot(info, kInfoModule)),
           NewLocal<Object>(isolate, JS::ObjectValue(*meta)));
  return !JS_IsExceptionPending(cx);
}

// --- Synthetic modules
// -------------------------------------------------------------------

std::string ExportNameLiteral(const std::u16string& name) {
  std::string literal = "\"";
  for (char16_t c : name) {
    // Enough for the six characters of an escape and the terminating zero.
    char buffer[8];
    if (c == u'"' || c == u'\\' || c < 0x20 || c > 0x7e) {
      std::snprintf(buffer, sizeof(buffer), "\\u%04x", unsigned(c));
      literal += buffer;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "\"";
}

// The module text standing for a synthetic module with these exports.
std::string SyntheticSource(const std::vector<std::u16string>& names) {
  // For the names default and x the text declares `let $0, $1;`, exports $0 as "default" and $1 as
  // "x", and passes vornEvaluate an arrow function whose switch assigns v to $0 for 0 and to $1
  // for 1. Only positions are used as variable names, so the export names cannot clash with them.
  std::string text = "let ";
  for (size_t i = 0; i < names.size(); ++i)
    text += (i ? ", $" : "$") + std::to_string(i);
  // `let` needs at least one name, so a module without exports declares a dummy.
  text += names.empty() ? "$none;\n" : ";\n";
  for (size_t i = 0; i < names.size(); ++i)
    text += "export { $" + std::to_string(i) + " as " +
            ExportNameLiteral(names[i]) + " };\n";
  text += "import.meta.vornEvaluate((i, v) => { switch (i) {";
  for (size_t i = 0; i < names.size(); ++i)
    text += " case " + std::to_string(i) + ": $" + std::to_string(i) +
            " = v; break;";
  text += " } });\n";
  return text;
}

// Calls the generated arrow function, which assigns the live binding; importers then see the new
// value.
V8ADAPTER_JSAPI_RESULT bool CallSetter(JSContext* cx, JS::HandleValue setter,
                                       uint32_t index, JS::HandleValue value) {
  JS::RootedValueArray<2> args(cx);
  args[0].setInt32(static_cast<int32_t>(index));
  args[1].set(value);
  JS::RootedValue ignored(cx);
  return JS::Call(cx, JS::UndefinedHandleValue, setter, args, &ignored);
}

// Runs in the middle of the generated module's evaluation. It takes the setter, applies the values
// set so far and then calls the embedder's evaluation steps. Returning false makes the module's
// evaluation fail.
bool SyntheticEvaluate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  IsolateImpl* isolate = ImplOf(cx);
  NativeCallbackScope callback_scope(isolate);
  JS::RootedObject info(
      cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
  JS::RootedValue setter(cx, args.get(0));
  // Stored before the steps run, so that SetSyntheticModuleExport called from within them assigns
  // the bindings directly instead of queueing.
  JS::SetReservedSlot(info, kInfoSyntheticSetter, setter);
  args.rval().setUndefined();

  // Exports set before evaluation take effect now.
  if (Slot(info, kInfoSyntheticPending).isObject()) {
    JS::RootedObject pending(cx, &Slot(info, kInfoSyntheticPending).toObject());
    uint32_t count = 0;
    if (!JS::GetArrayLength(cx, pending, &count)) return false;
    JS::RootedValue value(cx);
    for (uint32_t i = 0; i < count; ++i) {
      if (!JS_GetElement(cx, pending, i, &value)) return false;
      // Exports that were never set are holes and read as undefined. A value set to undefined is
      // still seen, because each one is wrapped in a one-element array.
      if (!value.isMagic() && !value.isUndefined()) {
        JS::RootedObject pair(cx, &value.toObject());
        JS::RootedValue stored(cx);
        if (!JS_GetElement(cx, pair, 0, &stored)) return false;
        if (!CallSetter(cx, setter, i, stored)) return false;
      }
    }
    // Dropped once applied, as the setter is in place and nothing will be queued again.
    JS::SetReservedSlot(info, kInfoSyntheticPending, JS::UndefinedValue());
  }

  ModuleNative* native = NativeOf(info);
  JSObject* global = CurrentGlobal(isolate);
  if (native->evaluation_steps == nullptr || global == nullptr) return true;
  HandleScope scope(ApiOf(isolate));
  // The value returned by the steps is not used; only an empty result matters, and it means
  // failure.
  MaybeLocal<Value> result = native->evaluation_steps(
      NewLocal<Context>(isolate, JS::ObjectValue(*global)),
      NewLocal<Module>(isolate, Slot(info, kInfoModule)));
  if (result.IsEmpty()) {
    if (!JS_IsExceptionPending(cx) && !IsTerminating(isolate))
      ThrowErrorOfKind(cx, JSProto_Error, "Synthetic module evaluation failed");
    return false;
  }
  return true;
}

}  // namespace

// Hooks belong to the runtime, so this is done once per isolate, from InstallJobQueue.
void InstallModuleHooks(IsolateImpl* isolate) {
  JSRuntime* runtime = JS_GetRuntime(isolate->cx);
  JS::SetModuleResolveHook(runtime, OnResolve);
  JS::SetModuleMetadataHook(runtime, OnImportMeta);
  JS::SetModuleDynamicImportHook(runtime, OnDynamicImport);
}

bool IsModuleObject(JSObject* object) { return InfoOf(object) != nullptr; }
bool IsModuleRequestObject(JSObject* object) {
  return JS::GetClass(object) == &kRequestClass;
}
bool IsFixedArrayObject(JSObject* object) {
  return JS::GetClass(object) == &kFixedArrayClass;
}

}  // namespace v8::internal

namespace v8 {

using internal::AnyRealmScope;
using internal::ContextScope;
using internal::HandleOf;
using internal::ImplOf;
using internal::InfoOf;
using internal::IsolateImpl;
using internal::ModuleNative;
using internal::NativeOf;
using internal::NewLocal;
using internal::ObjectOf;
using internal::ServicesOf;
using internal::Slot;
using internal::ValueOf;

namespace {

// Compiles module text (code cache first, when offered) into a module of
// the current realm. Null with the error pending on failure.
V8ADAPTER_JSAPI_RESULT JSObject* CompileModuleObjectOrThrow(
    IsolateImpl* isolate, JS::HandleString source,
    JS::HandleValue resource_name, int line_offset, int column_offset,
    JS::HandleValue host_defined_options,
    ScriptCompiler::CachedData* cached_data,
    std::unique_ptr<ModuleNative> native) {
  JSContext* cx = isolate->cx;
  std::u16string text;
  // The copy becomes the text the compiler edits; the string itself is stored untouched as the
  // module's source.
  if (!internal::CopyChars(cx, source, &text)) return nullptr;
  // Has to precede compilation, which maps error positions through this table.
  native->line_starts = internal::LineStarts(text);
  native->line_offset = line_offset;
  native->column_offset = column_offset;

  JS::UniqueChars file_name;
  if (resource_name.isString()) {
    JS::RootedString name(cx, resource_name.toString());
    file_name = JS_EncodeStringToUTF8(cx, name);
    if (!file_name) return nullptr;
  }
  JS::CompileOptions options(cx);
  // The engine counts lines from 1 and the origin from 0, hence the addition. OffsetOfPosition
  // takes the same offset away again.
  options.setFileAndLine(file_name ? file_name.get() : "",
                         static_cast<unsigned>(line_offset + 1));
  options.setColumn(static_cast<unsigned>(column_offset));
  // Lets import() take its options argument.
  options.importAssertions = true;

  RefPtr<JS::Stencil> stencil;
  if (cached_data != nullptr) {
    std::vector<internal::AttributeClause> clauses;
    stencil = internal::DecodeModuleCodeCache(
        cx, options, source, cached_data->data,
        static_cast<size_t>(cached_data->length), &clauses);
    if (stencil) {
      // Decoding skips the loop that finds the clauses, so they come from the cache; without them
      // the requests would lose their attributes.
      native->clauses = std::move(clauses);
    } else {
      // Tells the embedder its cache was of no use. Compilation then goes on from the text as if
      // none had been given.
      cached_data->rejected = true;
    }
  }
  if (!stencil)
    stencil =
        internal::CompileModuleText(cx, options, std::move(text), native.get());
  if (!stencil) return nullptr;
  // Kept for CreateCodeCache, which may be asked for long after compilation.
  native->stencil = stencil;
  return internal::InstantiateModuleObject(isolate, options, stencil,
                                           std::move(native), source,
                                           resource_name, host_defined_options);
}

// The copies of the text and its line table grow with the module: a text
// too large for the memory left is the engine's out-of-memory error.
JSObject* CompileModuleObject(IsolateImpl* isolate, JS::HandleString source,
                              JS::HandleValue resource_name, int line_offset,
                              int column_offset,
                              JS::HandleValue host_defined_options,
                              ScriptCompiler::CachedData* cached_data,
                              std::unique_ptr<ModuleNative> native) {
  // Standard containers report lack of memory by throwing, the engine by a pending exception; the
  // one is turned into the other here, before it could unwind through code that does not expect
  // it.
  try {
    return CompileModuleObjectOrThrow(
        isolate, source, resource_name, line_offset, column_offset,
        host_defined_options, cached_data, std::move(native));
  } catch (const std::bad_alloc&) {
    JS_ReportOutOfMemory(isolate->cx);
    return nullptr;
  }
}

// Shorthand for the public methods: from the handle's module object to its info.
JSObject* InfoOfThis(const Module* module) { return InfoOf(ObjectOf(module)); }

}  // namespace

MaybeLocal<Module> ScriptCompiler::CompileModule(
    Isolate* isolate, Source* source, CompileOptions options,
    NoCacheReason no_cache_reason) {
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  AnyRealmScope realm(impl);
  JS::RootedString text(cx, ValueOf(source->source_string_).toString());
  JS::RootedValue name(cx, source->resource_name_.IsEmpty()
                               ? JS::UndefinedValue()
                               : ValueOf(source->resource_name_));
  JS::RootedValue host_defined_options(
      cx, source->host_defined_options_.IsEmpty()
              ? JS::UndefinedValue()
              : ValueOf(source->host_defined_options_));
  // Cached data is looked at only if the options ask for it. Otherwise its rejected flag is left
  // untouched as well.
  CachedData* cached_data =
      (options & kConsumeCodeCache) ? source->cached_data_ : nullptr;
  JSObject* module =
      CompileModuleObject(impl, text, name, source->resource_line_offset_,
                          source->resource_column_offset_, host_defined_options,
                          cached_data, std::make_unique<ModuleNative>());
  if (module == nullptr) {
    internal::ReportIfNoTryCatch(isolate);
    return MaybeLocal<Module>();
  }
  return NewLocal<Module>(impl, JS::ObjectValue(*module));
}

ScriptCompiler::CachedData* ScriptCompiler::CreateCodeCache(
    Local<UnboundModuleScript> unbound_module_script) {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  AnyRealmScope realm(isolate);
  // The handle made by GetUnboundModuleScript holds the info object itself, so it goes straight to
  // NativeOf.
  JS::RootedObject info(cx, ObjectOf(unbound_module_script));
  ModuleNative* native = NativeOf(info);
  // Synthetic modules get no cache, as their text is generated anew each time.
  if (native->synthetic || !native->stencil) return nullptr;
  JS::RootedString source(cx, Slot(info, internal::kInfoSource).toString());
  return internal::EncodeModuleCodeCache(cx, native->stencil, source,
                                         native->clauses);
}

// --- Module
// -------------------------------------------------------------------------

Module::Status Module::GetStatus() const {
  JSObject* info = InfoOfThis(this);
  ModuleNative* native = NativeOf(info);
  // Checked first, because the promise is stored only after evaluation has returned.
  if (native->evaluating) return kEvaluating;
  const JS::Value& promise = Slot(info, internal::kInfoEvaluationPromise);
  if (promise.isObject()) {
    JS::RootedObject object(internal::current_isolate->cx, &promise.toObject());
    // A promise that is still pending, as with a top-level await under way, counts as evaluated
    // too; only a rejection is an error.
    return JS::GetPromiseState(object) == JS::PromiseState::Rejected
               ? kErrored
               : kEvaluated;
  }
  return native->instantiated ? kInstantiated : kUninstantiated;
}

// Undefined unless the evaluation promise was rejected, whose reason is then the exception.
Local<Value> Module::GetException() const {
  IsolateImpl* isolate = internal::current_isolate;
  const JS::Value& promise =
      Slot(InfoOfThis(this), internal::kInfoEvaluationPromise);
  if (!promise.isObject())
    return NewLocal<Value>(isolate, JS::UndefinedValue());
  JS::RootedObject object(isolate->cx, &promise.toObject());
  if (JS::GetPromiseState(object) != JS::PromiseState::Rejected)
    return NewLocal<Value>(isolate, JS::UndefinedValue());
  return NewLocal<Value>(isolate, JS::GetPromiseResult(object));
}

Local<FixedArray> Module::GetModuleRequests() const {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  JS::RootedObject info(cx, InfoOfThis(this));
  AnyRealmScope realm(isolate);
  // The list made on first use is kept on the module, so it is built in the module's realm and not
  // in whichever is current.
  JSAutoRealm module_realm(cx, &Slot(info, internal::kInfoModule).toObject());
  JSObject* requests = internal::RequestsOf(cx, info);
  if (requests == nullptr)
    internal::Fatal("v8::Module::GetModuleRequests", "out of memory");
  return NewLocal<FixedArray>(isolate, JS::ObjectValue(*requests));
}

// The reverse of OffsetOfPosition, with 0-based lines. With line starts 0, 10 and 25, offset 12
// finds 25 as the next start, so the line is 1 and the column 2; the origin's line offset is then
// added.
Location Module::SourceOffsetToLocation(int offset) const {
  ModuleNative* native = NativeOf(InfoOfThis(this));
  const std::vector<uint32_t>& starts = native->line_starts;
  if (starts.empty() || offset < 0)
    return Location(native->line_offset, native->column_offset);
  auto next = std::upper_bound(starts.begin(), starts.end(),
                               static_cast<uint32_t>(offset));
  size_t line = static_cast<size_t>(next - starts.begin()) - 1;
  int column = offset - static_cast<int>(starts[line]);
  // The column offset describes where the first line began in the enclosing document, so it
  // applies to that line only.
  if (line == 0) column += native->column_offset;
  return Location(static_cast<int>(line) + native->line_offset, column);
}

int Module::GetIdentityHash() const {
  return NativeOf(InfoOfThis(this))->identity_hash;
}

int Module::ScriptId() const { return NativeOf(InfoOfThis(this))->script_id; }

namespace {

// The specifier of the import or re-export declaration that names an
// import at `offset`: the string after the declaration's `from`. Names
// between braces may be strings or the word `from` themselves, so a
// `from` counts only when a string follows it.
bool SpecifierAfter(const std::u16string& text, size_t offset,
                    std::u16string* specifier) {
  // For `import { foo } from './a.js'` with the offset at foo, the scan passes `foo` and `}`,
  // reaches `from`, sees a quote next and reads ./a.js. In `{ from, x } from 'y'` the first `from`
  // is followed by a comma and is passed over.
  size_t i = offset;
  while ((i = internal::SkipTrivia(text, i)) < text.size()) {
    char16_t c = text[i];
    if (c == u'\'' || c == u'"') {
      std::u16string ignored;
      // A string met here is an export name between braces, not the specifier; it is read only to
      // get past it.
      if (!internal::ReadString(text, &i, &ignored)) return false;
    } else if (internal::IsIdentifierPart(c)) {
      size_t start = i;
      while (i < text.size() && internal::IsIdentifierPart(text[i])) ++i;
      if (text.compare(start, i - start, u"from") != 0) continue;
      size_t at = internal::SkipTrivia(text, i);
      if (at < text.size() && (text[at] == u'\'' || text[at] == u'"'))
        return internal::ReadString(text, &at, specifier);
    } else if (c == u'{' || c == u'}' || c == u',' || c == u'*') {
      ++i;
    } else {
      return false;  // not inside an import declaration
    }
  }
  return false;
}

// The engine names an import it could not resolve but not the module that
// was asked for it. The pending SyntaxError of a missing or ambiguous
// import in the graph of `root` is replaced by one that names the
// requested module; anything else is left as it is.
void NameTheRequestedModule(JSContext* cx, JS::HandleObject root) {
  JS::RootedValue pending(cx);
  // Called after a failed instantiation. Nothing pending, or a thrown value that is not an object,
  // leaves nothing to improve.
  if (!JS_GetPendingException(cx, &pending) || !pending.isObject()) return;
  JS::RootedObject error(cx, &pending.toObject());
  JSErrorReport* report = JS_ErrorFromException(cx, error);
  if (report == nullptr || report->filename == nullptr ||
      report->exnType != JSEXN_SYNTAXERR ||
      report->message().c_str() == nullptr)
    return;
  // The engine's texts: "import not found: NAME", "ambiguous import: NAME"
  // and the same for re-exports ("indirect export not found: NAME", ...).
  const std::string_view text = report->message().c_str();
  bool missing = false;
  std::string name;
  for (std::string_view prefix :
       {"import not found: ", "indirect export not found: ",
        "ambiguous import: ", "ambiguous indirect export: "}) {
    if (text.starts_with(prefix)) {
      // Separates the two kinds of message: a missing name or a conflict between star exports.
      missing = prefix.find("not found") != std::string_view::npos;
      // The name, file and position are copied out of the report, because they are needed after
      // the exception has been cleared.
      name = text.substr(prefix.size());
      break;
    }
  }
  if (name.empty()) return;
  const std::string file = report->filename;
  const uint32_t line = report->lineno;
  const uint32_t column = report->column;

  JS::RootedObjectVector members(cx);
  bool ok = true;
  // Members are collected into a rooted list first, since the search below allocates strings and a
  // walk hands out bare pointers.
  internal::ForEachInGraph(
      cx, root, [&](JSObject* member) { ok = ok && members.append(member); });
  if (!ok) return;
  // The original error is kept rooted so that it can be put back if no better one can be made.
  JS::RootedValue saved(cx, pending);
  JS_ClearPendingException(cx);
  JS::RootedString specifier_string(cx);
  JS::RootedValue resource(cx);
  for (JSObject* member : members) {
    resource = internal::Slot(member, internal::kInfoResourceName);
    if (!resource.isString()) continue;
    JS::RootedString resource_string(cx, resource.toString());
    JS::UniqueChars resource_name = JS_EncodeStringToUTF8(cx, resource_string);
    // The report gives only a file name, so the importing module is looked up by resource name.
    // The first match is the only one tried.
    if (!resource_name || file != resource_name.get()) continue;
    std::u16string source, specifier;
    if (!internal::CopyChars(
            cx, internal::Slot(member, internal::kInfoSource).toString(),
            &source))
      break;
    size_t offset =
        internal::OffsetOfPosition(*internal::NativeOf(member), line, column);
    if (offset < source.size() && SpecifierAfter(source, offset, &specifier)) {
      specifier_string =
          JS_NewUCStringCopyN(cx, specifier.data(), specifier.size());
    }
    break;
  }
  JS::UniqueChars specifier_utf8;
  if (specifier_string != nullptr)
    specifier_utf8 = JS_EncodeStringToUTF8(cx, specifier_string);
  JS::RootedValue replacement(cx);
  bool made = false;
  if (specifier_utf8) {
    // For `import { foo } from './a.js'` the engine's "import not found: foo" becomes "The
    // requested module './a.js' does not provide an export named 'foo'".
    std::string message =
        "The requested module '" + std::string(specifier_utf8.get()) +
        (missing ? "' does not provide an export named '"
                 : "' contains conflicting star exports for name '") +
        name + "'";
    JS::RootedString message_string(
        cx, JS_NewStringCopyUTF8N(
                cx, JS::UTF8Chars(message.data(), message.size())));
    JS::RootedString file_string(cx, JS_NewStringCopyZ(cx, file.c_str()));
    JS::RootedObject stack(cx, JS::ExceptionStackOrNull(error));
    JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
    // The new error keeps the file, line, column and stack of the old one, so it still points at
    // the import.
    made =
        message_string != nullptr && file_string != nullptr &&
        JS::CreateError(cx, JSEXN_SYNTAXERR, stack, file_string, line, column,
                        nullptr, message_string, cause, &replacement);
  }
  // Drops whatever a failed step above left pending before one of the two errors is set. No new
  // stack is captured for it.
  JS_ClearPendingException(cx);
  JS_SetPendingException(cx, made ? replacement : saved,
                         JS::ExceptionStackBehavior::DoNotCapture);
}

Maybe<bool> Instantiate(const Module* module, Local<Context> context,
                        internal::Instantiation* instantiation) {
  // Shared by both overloads. The record is linked in only around JS::ModuleInstantiate, the one
  // time the embedder may be asked to resolve.
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* isolate = scope.isolate();
  JS::RootedObject object(cx, ObjectOf(module));
  JS::RootedObject info(cx, InfoOf(object));
  ModuleNative* native = NativeOf(info);
  if (native->instantiated) return Just(true);
  instantiation->context = context;
  // A resolve callback may instantiate another module. The outer record is remembered and put
  // back, so that the outer instantiation goes on with its own callbacks.
  instantiation->outer = internal::active_instantiation;
  internal::active_instantiation = instantiation;
  bool ok = JS::ModuleInstantiate(cx, object);
  internal::active_instantiation = instantiation->outer;
  if (!ok) {
    // Must come before reporting, as listeners should get the improved message.
    NameTheRequestedModule(cx, info);
    internal::ReportIfNoTryCatch(ApiOf(isolate));
    return Nothing<bool>();
  }
  // Linking a root links all it imports, so the whole graph is marked; instantiating a dependency
  // later is then a no-op.
  internal::ForEachInGraph(cx, info, [](JSObject* member) {
    NativeOf(member)->instantiated = true;
  });
  return Just(true);
}

}  // namespace

Maybe<bool> Module::InstantiateModule(Local<Context> context,
                                      ResolveModuleCallback module_callback,
                                      ResolveSourceCallback source_callback) {
  internal::Instantiation instantiation;
  instantiation.by_specifier = module_callback;
  return Instantiate(this, context, &instantiation);
}

Maybe<bool> Module::InstantiateModule(
    Local<Context> context, ResolveModuleByIndexCallback module_callback,
    ResolveSourceByIndexCallback source_callback) {
  internal::Instantiation instantiation;
  instantiation.by_index = module_callback;
  return Instantiate(this, context, &instantiation);
}

// Evaluates once: a stored promise is returned again without running anything. The promise may
// have been stored by the evaluation of another module that imports this one.
MaybeLocal<Value> Module::Evaluate(Local<Context> context) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* isolate = scope.isolate();
  JS::RootedObject object(cx, ObjectOf(this));
  JS::RootedObject info(cx, InfoOf(object));
  ModuleNative* native = NativeOf(info);
  if (Slot(info, internal::kInfoEvaluationPromise).isObject())
    return NewLocal<Value>(isolate,
                           Slot(info, internal::kInfoEvaluationPromise));
  JS::RootedValue result(cx);
  native->evaluating = true;
  bool ok = JS::ModuleEvaluate(cx, object, &result);
  // Cleared before the result is looked at, so a failed evaluation does not leave the module
  // looking busy.
  native->evaluating = false;
  if (!ok) {
    internal::ReportIfNoTryCatch(ApiOf(isolate));
    return MaybeLocal<Value>();
  }
  // Every module of the graph was evaluated with it and shares its outcome.
  if (result.isObject()) {
    JS::RootedValue promise(cx, result);
    internal::ForEachInGraph(cx, info, [&](JSObject* member) {
      // Modules that already have a promise keep it: they were evaluated earlier, perhaps with
      // another root, and their outcome must not be overwritten.
      if (!Slot(member, internal::kInfoEvaluationPromise).isObject())
        JS::SetReservedSlot(member, internal::kInfoEvaluationPromise, promise);
    });
  }
  return NewLocal<Value>(isolate, result);
}

// Enters the module's own realm to fetch the namespace. There is no failure channel, so an error
// is cleared and reads as undefined.
Local<Value> Module::GetModuleNamespace() {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  JS::RootedObject object(cx, ObjectOf(this));
  JSAutoRealm realm(cx, object);
  JSObject* name_space = JS::GetModuleNamespace(cx, object);
  if (name_space == nullptr) {
    JS_ClearPendingException(cx);
    return NewLocal<Value>(isolate, JS::UndefinedValue());
  }
  return NewLocal<Value>(isolate, JS::ObjectValue(*name_space));
}

// Hands out the info object under another handle type. Methods of UnboundModuleScript therefore
// find info slots on the object itself, not a module.
Local<UnboundModuleScript> Module::GetUnboundModuleScript() {
  return NewLocal<UnboundModuleScript>(internal::current_isolate,
                                       JS::ObjectValue(*InfoOfThis(this)));
}

// Covers the modules resolved so far, so the answer is complete only after instantiation. Once one
// module is found the rest are visited but not compiled.
bool Module::IsGraphAsync() const {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  JS::RootedObject info(cx, InfoOfThis(this));
  bool async = false;
  internal::ForEachInGraph(cx, info, [&](JSObject* member) {
    JS::RootedObject rooted(cx, member);
    if (!async && internal::HasTopLevelAwait(cx, rooted)) async = true;
  });
  return async;
}

bool Module::HasTopLevelAwait() const {
  JSContext* cx = internal::current_isolate->cx;
  JS::RootedObject info(cx, InfoOfThis(this));
  return internal::HasTopLevelAwait(cx, info);
}

bool Module::IsSourceTextModule() const {
  return !NativeOf(InfoOfThis(this))->synthetic;
}

bool Module::IsSyntheticModule() const {
  return NativeOf(InfoOfThis(this))->synthetic;
}

// Generates a module text for the export names and compiles it like any other module. The record
// is prepared first, because the engine hooks recognize the module by its synthetic flag.
Local<Module> Module::CreateSyntheticModule(
    Isolate* isolate, Local<String> module_name,
    const MemorySpan<const Local<String>>& export_names,
    SyntheticModuleEvaluationSteps evaluation_steps) {
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  AnyRealmScope realm(impl);
  auto native = std::make_unique<ModuleNative>();
  native->synthetic = true;
  native->evaluation_steps = evaluation_steps;
  for (const Local<String>& name : export_names) {
    std::u16string text;
    if (!internal::CopyChars(cx, ValueOf(name).toString(), &text))
      internal::Fatal("v8::Module::CreateSyntheticModule", "out of memory");
    native->export_names.push_back(std::move(text));
  }
  std::string source_text = internal::SyntheticSource(native->export_names);
  JS::RootedString source(
      cx, JS_NewStringCopyN(cx, source_text.data(), source_text.size()));
  JS::RootedValue name(cx, ValueOf(module_name));
  JSObject* module = source == nullptr
                         ? nullptr
                         : CompileModuleObject(impl, source, name, 0, 0,
                                               JS::UndefinedHandleValue,
                                               nullptr, std::move(native));
  // The return type cannot carry a failure, so running out of memory or failing to compile ends
  // the process through Fatal.
  if (module == nullptr)
    internal::Fatal("v8::Module::CreateSyntheticModule", "cannot compile");
  return NewLocal<Module>(impl, JS::ObjectValue(*module));
}

// Sets one export, directly when the module has started evaluating and otherwise by keeping the
// value for SyntheticEvaluate. An unknown name, or a module that is not synthetic, throws a
// ReferenceError.
Maybe<bool> Module::SetSyntheticModuleExport(Isolate* isolate,
                                             Local<String> export_name,
                                             Local<Value> export_value) {
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  JS::RootedObject info(cx, InfoOfThis(this));
  ModuleNative* native = NativeOf(info);
  JSAutoRealm realm(cx, &Slot(info, internal::kInfoModule).toObject());
  std::u16string name;
  if (!internal::CopyChars(cx, ValueOf(export_name).toString(), &name))
    return Nothing<bool>();
  auto found =
      std::find(native->export_names.begin(), native->export_names.end(), name);
  if (!native->synthetic || found == native->export_names.end()) {
    internal::ThrowErrorOfKind(
        cx, JSProto_ReferenceError,
        "Module export is not defined in the synthetic module");
    internal::ReportIfNoTryCatch(isolate);
    return Nothing<bool>();
  }
  // The position of the name is the case number in the generated setter.
  uint32_t index = static_cast<uint32_t>(found - native->export_names.begin());
  JS::RootedValue value(cx, ValueOf(export_value));
  JS::RootedValue setter(cx, Slot(info, internal::kInfoSyntheticSetter));
  if (setter.isObject()) {
    if (!internal::CallSetter(cx, setter, index, value)) {
      internal::ReportIfNoTryCatch(isolate);
      return Nothing<bool>();
    }
    return Just(true);
  }
  // Before evaluation the bindings do not exist yet: keep the value until
  // the module runs.
  JS::RootedObject pending(cx);
  if (Slot(info, internal::kInfoSyntheticPending).isObject()) {
    pending = &Slot(info, internal::kInfoSyntheticPending).toObject();
  } else {
    // One place per export, filled by index. Setting the same export twice before evaluation keeps
    // the later value.
    pending = JS::NewArrayObject(cx, native->export_names.size());
    if (pending == nullptr) return Nothing<bool>();
    JS::SetReservedSlot(info, internal::kInfoSyntheticPending,
                        JS::ObjectValue(*pending));
  }
  // Boxed in an array of its own, so that an export set to undefined can be told from one that was
  // never set.
  JS::RootedValueArray<1> boxed(cx);
  boxed[0].set(value);
  JS::RootedObject box(cx, JS::NewArrayObject(cx, boxed));
  if (box == nullptr ||
      !JS_DefineElement(cx, pending, index, box, JSPROP_ENUMERATE))
    return Nothing<bool>();
  return Just(true);
}

std::vector<std::tuple<Local<Module>, Local<Message>>>
Module::GetStalledTopLevelAwaitMessages(Isolate* isolate) {
  std::vector<std::tuple<Local<Module>, Local<Message>>> stalled;
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  JS::RootedObject info(cx, InfoOfThis(this));
  const JS::Value& promise = Slot(info, internal::kInfoEvaluationPromise);
  // Only a module whose evaluation has begun and is still pending can be stalled; in all other
  // cases the list is empty.
  if (!promise.isObject()) return stalled;
  JS::RootedObject evaluation(cx, &promise.toObject());
  if (JS::GetPromiseState(evaluation) != JS::PromiseState::Pending)
    return stalled;
  JSAutoRealm realm(cx, &Slot(info, internal::kInfoModule).toObject());
  internal::ForEachInGraph(cx, info, [&](JSObject* member_object) {
    JS::RootedObject member(cx, member_object);
    // Reports every module of the graph that uses top-level await, each with the position of its
    // first one.
    if (!internal::HasTopLevelAwait(cx, member)) return;
    ModuleNative* native = NativeOf(member);
    std::u16string text;
    if (!internal::CopyChars(cx, Slot(member, internal::kInfoSource).toString(),
                             &text)) {
      JS_ClearPendingException(cx);
      return;
    }
    // Blanking keeps the await at its original offset and avoids failing on an attribute clause
    // before reaching it.
    text = internal::BlankedText(text, *native);
    // Compiled with top-level await off, the module fails at its first
    // top-level await: that error carries the position for the message.
    JS::UniqueChars file_name;
    if (Slot(member, internal::kInfoResourceName).isString()) {
      JS::RootedString name(
          cx, Slot(member, internal::kInfoResourceName).toString());
      file_name = JS_EncodeStringToUTF8(cx, name);
    }
    JS::CompileOptions options(cx);
    // Unlike in UsesTopLevelAwait, the real name and offsets are set, because the resulting
    // message is shown.
    options.setFileAndLine(file_name ? file_name.get() : "",
                           static_cast<unsigned>(native->line_offset + 1));
    options.setColumn(static_cast<unsigned>(native->column_offset));
    options.topLevelAwait = false;
    JS::SourceText<char16_t> source;
    if (!source.init(cx, text.data(), text.size(),
                     JS::SourceOwnership::Borrowed)) {
      JS_ClearPendingException(cx);
      return;
    }
    RefPtr<JS::Stencil> stencil =
        JS::CompileModuleScriptToStencil(cx, options, source);
    JS::RootedValue error(cx);
    // Without a failure there is no position to report, so the module is left out.
    if (stencil || !JS_GetPendingException(cx, &error)) return;
    JS_ClearPendingException(cx);
    JSObject* message = internal::NewMessageObject(
        cx, error, nullptr, internal::kMessageLevelError);
    if (message == nullptr) {
      JS_ClearPendingException(cx);
      return;
    }
    stalled.emplace_back(
        NewLocal<Module>(impl, Slot(member, internal::kInfoModule)),
        NewLocal<Message>(impl, JS::ObjectValue(*message)));
  });
  return stalled;
}

// --- Requests and fixed arrays
// -------------------------------------------------------

int FixedArray::Length() const {
  JSContext* cx = internal::current_isolate->cx;
  // An empty FixedArray has no array behind it, so this test has to come before ArrayOfFixed.
  if (JS::GetReservedSlot(ObjectOf(this), 0).isUndefined()) return 0;
  JS::RootedObject array(cx, internal::ArrayOfFixed(ObjectOf(this)));
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) JS_ClearPendingException(cx);
  return static_cast<int>(length);
}

// Entries are returned as stored: requests for a request list, and key, value and offset in turn
// for attributes. An index without an entry reads as undefined.
Local<Data> FixedArray::Get(Local<Context> context, int i) const {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  if (JS::GetReservedSlot(ObjectOf(this), 0).isUndefined())
    return NewLocal<Data>(isolate, JS::UndefinedValue());
  JS::RootedObject array(cx, internal::ArrayOfFixed(ObjectOf(this)));
  JS::RootedValue value(cx);
  if (!JS_GetElement(cx, array, static_cast<uint32_t>(i), &value))
    JS_ClearPendingException(cx);
  return NewLocal<Data>(isolate, value);
}

Local<String> ModuleRequest::GetSpecifier() const {
  return NewLocal<String>(
      internal::current_isolate,
      JS::GetReservedSlot(ObjectOf(this), internal::kRequestSpecifier));
}

ModuleImportPhase ModuleRequest::GetPhase() const {
  return ModuleImportPhase::kEvaluation;
}

Local<FixedArray> ModuleRequest::GetImportAttributes() const {
  return NewLocal<FixedArray>(
      internal::current_isolate,
      JS::GetReservedSlot(ObjectOf(this), internal::kRequestAttributes));
}

// The offset found from the engine's position for this request; SourceOffsetToLocation turns it
// into a line and column.
int ModuleRequest::GetSourceOffset() const {
  return JS::GetReservedSlot(ObjectOf(this), internal::kRequestOffset)
      .toInt32();
}

// --- UnboundModuleScript
// --------------------------------------------------------------

namespace {

// The offset of the value of the last `//<mark> name=` comment in the
// text, or npos.
template <class CharT>
size_t LastMagicComment(const CharT* chars, size_t length, char mark,
                        std::string_view name) {
  size_t found = std::string::npos;
  // The key is "<mark> <name>=" right after "//".
  const size_t key_size = name.size() + 3;
  // Starts at 2 so that the two slashes before the mark can be read, and stops while a whole key
  // still fits.
  for (size_t at = 2; at + key_size <= length; ++at) {
    if (chars[at] != CharT(mark) || chars[at + 1] != CharT(' ') ||
        chars[at - 2] != CharT('/') || chars[at - 1] != CharT('/')) {
      continue;
    }
    size_t j = 0;
    while (j < name.size() && chars[at + 2 + j] == CharT(name[j])) ++j;
    // Goes on after a match instead of returning, so a later comment replaces an earlier one.
    if (j == name.size() && chars[at + 2 + j] == CharT('=')) found = at + key_size;
  }
  return found;
}

// The value of a `//# name=value` comment (the last one wins; `//@` when
// there is none), or undefined.
Local<Value> MagicComment(const UnboundModuleScript* script,
                          std::string_view name) {
  IsolateImpl* isolate = internal::current_isolate;
  JSContext* cx = isolate->cx;
  JSObject* info = ObjectOf(script);
  JS::RootedString source(cx, Slot(info, internal::kInfoSource).toString());
  size_t start = std::string::npos;
  size_t end = 0;
  // Only offsets leave the visit, because the character pointers are not valid after it. The
  // offsets mean the same in both string encodings.
  if (!internal::VisitChars(cx, source, [&](const auto* chars, size_t length) {
        start = LastMagicComment(chars, length, '#', name);
        if (start == std::string::npos)
          start = LastMagicComment(chars, length, '@', name);
        if (start == std::string::npos) return;
        end = start;
        // The value ends at white space, a line break or a quote, or at the end of the text; it
        // may be empty.
        while (end < length && chars[end] != ' ' && chars[end] != '\t' &&
               !internal::IsLineTerminator(chars[end]) && chars[end] != '"' &&
               chars[end] != '\'') {
          ++end;
        }
      })) {
    JS_ClearPendingException(cx);
    return NewLocal<Value>(isolate, JS::UndefinedValue());
  }
  if (start == std::string::npos)
    return NewLocal<Value>(isolate, JS::UndefinedValue());
  // Refers to the source's characters instead of copying them, which matters for long inline
  // source maps.
  JSString* value = JS_NewDependentString(cx, source, start, end - start);
  if (value == nullptr)
    internal::Fatal("v8::UnboundModuleScript", "out of memory");
  return NewLocal<Value>(isolate, JS::StringValue(value));
}

}  // namespace

Local<Value> UnboundModuleScript::GetSourceURL() {
  return MagicComment(this, "sourceURL");
}

Local<Value> UnboundModuleScript::GetSourceMappingURL() {
  return MagicComment(this, "sourceMappingURL");
}

// --- Isolate hooks
// -----------------------------------------------------------------------

void Isolate::SetHostImportModuleDynamicallyCallback(
    HostImportModuleDynamicallyCallback callback) {
  ServicesOf(this)->import_dynamically = callback;
}

void Isolate::SetHostImportModuleWithPhaseDynamicallyCallback(
    HostImportModuleWithPhaseDynamicallyCallback callback) {
  // Kept beside the plain callback rather than in its place; OnDynamicImport uses this one when it
  // is set.
  ServicesOf(this)->import_dynamically_with_phase = callback;
}

void Isolate::SetHostInitializeImportMetaObjectCallback(
    HostInitializeImportMetaObjectCallback callback) {
  ServicesOf(this)->initialize_import_meta = callback;
}

}  // namespace v8
