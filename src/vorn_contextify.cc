/*
 * Compiles JavaScript source for the CommonJS loader and the vm module, and runs vm scripts in a
 * chosen context. The loader's entry points share one wrapper compile; when it fails, the error
 * text is classified and, if it leaves room for doubt, the source is compiled again as an ES
 * module. A vm script is compiled once into an unbound script held by its wrapper object and bound
 * to a context at each run, under time and SIGINT limits. Templates are set up per isolate first,
 * since script objects and result records are made from them, and plain constants are added per
 * context.
 */
#include "vorn_contextify.h"
#include "tracing/trace_event.h"
#include "vorn_contextify_context.h"
#include "vorn_shadow_realm.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_module_wrap.h"
#include "vorn_realm.h"
#include "vorn_sea.h"
#include "string_bytes.h"
#include "vorn_watchdog.h"
#include "permission/permission.h"
#if VORN_HAVE_INSPECTOR
#include "inspector/inspector_agent.h"
#endif

namespace vorn::contextify {

using loader::ModuleWrap;
using v8::Array;
using v8::ArrayBufferView;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Message;
using v8::Object;
using v8::ObjectTemplate;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::Symbol;
using v8::TryCatch;
using v8::UnboundScript;
using v8::Value;

// Measured through the adapter. Its messages (Message::Get) carry the
// other engine's wording for the module-only and wrapper-only errors; the
// error objects keep this engine's own texts, which are listed as well so
// that either form is recognised:
//   import declaration   "import declarations may only appear at top level
//                         of a module" -> "Cannot use import statement
//                         outside a module"
//   export declaration   "export declarations may only appear at top level
//                         of a module" -> "Unexpected token 'export'"
//   import.meta          "import.meta may only appear in a module"
//                         -> "Cannot use 'import.meta' outside a module"
//   wrapper collision    "redeclaration of formal parameter require"
//                         -> "Identifier 'require' has already been declared"
//   top-level await      "await is only valid in async functions, async
//                         generators and modules" -> "await is only valid in
//                         async functions and the top level bodies of modules"
//   top-level for await  "for await (... of ...) is only valid in async
//                         functions and async generators" (not reworded)
//   generic              "missing ) after argument list" (the same text);
//                         "unexpected token: ..." for the other's
//                         "Unexpected ..."
const std::string_view RetryTables::kEsmSyntaxErrors[] = {
    "Cannot use import statement outside a module",
    "Unexpected token 'export'",
    "Cannot use 'import.meta' outside a module",
    "import declarations may only appear at top level of a module",
    "export declarations may only appear at top level of a module",
    "import.meta may only appear in a module",
};
// Taken from the array itself, so adding a message needs no second edit: six entries divided by
// the size of one give 6.
const size_t RetryTables::kEsmSyntaxErrorCount =
    sizeof(kEsmSyntaxErrors) / sizeof(kEsmSyntaxErrors[0]);

// A match here proves nothing by itself; it makes a second compile worthwhile. The name collisions
// arise because the wrapper's five parameters already occupy those names, which a module may
// declare freely. "missing ) after argument list" is listed because `f(await x)` outside an async
// function stops the parser right after `await`.
const std::string_view RetryTables::kCandidateErrors[] = {
    "Identifier 'module' has already been declared",
    "Identifier 'exports' has already been declared",
    "Identifier 'require' has already been declared",
    "Identifier '__filename' has already been declared",
    "Identifier '__dirname' has already been declared",
    "await is only valid in async functions and the top level bodies of "
    "modules",
    "redeclaration of formal parameter module",
    "redeclaration of formal parameter exports",
    "redeclaration of formal parameter require",
    "redeclaration of formal parameter __filename",
    "redeclaration of formal parameter __dirname",
    "await is only valid in async functions, async generators and modules",
    "for await (... of ...) is only valid in async functions and async "
    "generators",
    "missing ) after argument list",
    "SyntaxError: Unexpected",
    "unexpected token",
};
// Computed like the count above. ClassifySyntaxError loops up to it, so a stale number would
// either skip entries or read past the end.
const size_t RetryTables::kCandidateErrorCount =
    sizeof(kCandidateErrors) / sizeof(kCandidateErrors[0]);

// Looks for each table entry anywhere in the message, so a prefix such as "Uncaught SyntaxError: "
// does no harm. The search is case-sensitive. An empty message matches no entry and gives kNo.
RetryVerdict ClassifySyntaxError(std::string_view message) {
  // The certain table has to come first. "SyntaxError: Unexpected token 'export'" also contains
  // the candidate "SyntaxError: Unexpected"; in the other order it would cost a needless module
  // compile, and the answer would then depend on the rest of the text parsing.
  for (size_t i = 0; i < RetryTables::kEsmSyntaxErrorCount; i++) {
    if (message.find(RetryTables::kEsmSyntaxErrors[i]) != std::string_view::npos)
      return RetryVerdict::kEsmSyntax;
  }
  for (size_t i = 0; i < RetryTables::kCandidateErrorCount; i++) {
    if (message.find(RetryTables::kCandidateErrors[i]) != std::string_view::npos)
      return RetryVerdict::kTryAsModule;
  }
  return RetryVerdict::kNo;
}

namespace {

// Holds the environment's should-not-abort count one higher for as long as it lives, around
// compiles whose errors are caught and examined here. Because it is a count and not a flag, scopes
// may nest.
class NoAbortScope {
 public:
  explicit NoAbortScope(Environment* env) : env_(env) {
    env_->add_should_not_abort_scope(1);
  }
  // Lowering the count in the destructor covers the early returns as well. Copying is deleted
  // because a copy would lower it a second time.
  ~NoAbortScope() { env_->add_should_not_abort_scope(-1); }
  NoAbortScope(const NoAbortScope&) = delete;
  NoAbortScope& operator=(const NoAbortScope&) = delete;

 private:
  Environment* env_;
};

// A "file:" URL for an absolute path: the bytes that cannot stand in a
// URL path are percent-encoded.
std::string FileUrlFromPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // The byte is taken as unsigned so that c >> 4 stays within 0 to 15. As a signed char, a UTF-8
  // byte such as 0xC3 would be negative and index before the table.
  for (unsigned char c : path) {
    // '%', '?' and '#' are absent from the list, so a path that contains them cannot be misread as
    // an escape, a query or a fragment. strchr also finds the terminating zero of its list, which
    // is why the next test excludes c == 0.
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || std::strchr("/-._~!$&'()*+,;=:@", c);
    if (keep && c != 0) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// Puts the offending source line and a caret in front of a compile
// error's stack, once.
void DecorateErrorStack(Environment* env, Local<Value> error,
                        Local<Message> message) {
  errors::DecorateErrorStack(env, error, message);
}

// Passes the length explicitly, so the view need not end in a zero byte. ToLocalChecked stops the
// process if V8 cannot make the string, so this suits short texts such as URLs and warnings.
Local<String> Utf8String(Isolate* isolate, std::string_view text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
      .ToLocalChecked();
}

}  // namespace

// On failure the result is empty and the exception is left for the caller's TryCatch.
// `cached_data` passes to the Source built inside, which deletes it, so the caller must not use it
// again. `cache_rejected_out` may be null and is not written on each path, so callers set it to
// false beforehand.
MaybeLocal<Function> CompileFunctionForCJSLoader(
    Environment* env, Local<Context> context, Local<String> code,
    Local<String> filename, bool* cache_rejected_out, bool is_cjs_scope,
    ScriptCompiler::CachedData* cached_data,
    Local<Symbol> host_defined_option_symbol) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  IsolateData* data = env->isolate_data();
  // The host-defined options travel with the compiled code, and V8 hands them back to the embedder
  // when that code calls import(). The symbol chosen by the caller therefore decides how such
  // imports are treated.
  ScriptOrigin origin(filename, 0, 0, true, -1, Local<Value>(), false, false,
                      false,
                      ModuleWrap::GetHostDefinedOptions(isolate,
                                                        host_defined_option_symbol));
  // Without caller data, the on-disk compile cache offers what it holds for
  // this file and text (CommonJS wrappers only: the syntax probe compiles
  // another parameter list).
  CompileCacheHandler* cache = env->compile_cache_handler();
  CompileCacheEntry* cache_entry = nullptr;
  if (cache != nullptr && cached_data == nullptr && is_cjs_scope) {
    // An entry without cached bytes is a miss: the text is compiled normally, and the entry is
    // still passed to MaybeSave afterwards. With cached bytes, a copy is handed on, since the
    // Source deletes the data it is given.
    cache_entry = cache->GetOrInsert(code, filename, CachedCodeType::kCommonJS);
    if (cache_entry != nullptr && cache_entry->cache != nullptr)
      cached_data = cache_entry->CopyCache();
  }
  ScriptCompiler::Source source(code, origin, cached_data);
  // The option must agree with the data: consuming a cache is asked for exactly when there is one
  // to consume.
  ScriptCompiler::CompileOptions options =
      cached_data == nullptr ? ScriptCompiler::kNoCompileOptions
                             : ScriptCompiler::kConsumeCodeCache;
  // The order is the calling convention of the wrapper: exports, require, module, __filename,
  // __dirname. Whoever calls the function passes its arguments by these positions.
  Local<String> params[] = {data->exports_string(), data->require_string(),
                            data->module_string(), data->__filename_string(),
                            data->__dirname_string()};
  Local<Function> fn;
  // Without the CommonJS scope the text gets no parameters. `const require = 1` then compiles,
  // while with the five parameters it fails as a redeclaration.
  if (!ScriptCompiler::CompileFunction(context, &source,
                                       is_cjs_scope ? 5 : 0,
                                       is_cjs_scope ? params : nullptr, 0,
                                       nullptr, options)
           .ToLocal(&fn)) {
    return {};
  }
  // The null test comes first because GetCachedData() has nothing to return when no data went in.
  // Rejection is not an error: V8 has then compiled from the source text, and `fn` is valid.
  bool rejected = cached_data != nullptr && source.GetCachedData()->rejected;
  // Data from the on-disk cache reports its rejection to the cache handler, while data from the
  // caller reports it through the out parameter. A rejected on-disk entry therefore does not show
  // up as rejected to the caller.
  if (cache_entry != nullptr) {
    cache->MaybeSave(cache_entry, fn, rejected);
  } else if (cached_data != nullptr && cache_rejected_out != nullptr) {
    *cache_rejected_out = rejected;
  }
  return scope.Escape(fn);
}

// Decides from the CommonJS error whether the text is really an ES module. A certain message
// answers at once and an unrelated one refuses at once; between the two, the module compiler has
// the last word.
bool ShouldRetryAsESM(Realm* realm, Local<String> message, Local<String> code,
                      Local<String> resource_name) {
  Isolate* isolate = realm->isolate();
  Utf8Value message_text(isolate, message);
  RetryVerdict verdict = ClassifySyntaxError(message_text.ToStringView());
  if (verdict == RetryVerdict::kEsmSyntax) return true;
  if (verdict == RetryVerdict::kNo) return false;

  Environment* env = realm->env();
  NoAbortScope no_abort(env);
  // Swallows the error of a failed trial compile, so this function leaves no exception behind and
  // the caller can still report the original CommonJS error.
  TryCatch try_catch(isolate);
  Local<Symbol> id = env->isolate_data()->source_text_module_default_hdo();
  bool rejected = false;
  Local<v8::Module> module;
  // Whether the text parses as a module is all that counts. The module is neither linked nor
  // evaluated, and its handle is dropped with this call, so no code of the user's runs here.
  bool ok = ModuleWrap::CompileSourceTextModule(
                realm, code, resource_name, 0, 0,
                ModuleWrap::GetHostDefinedOptions(isolate, id), std::nullopt,
                &rejected)
                .ToLocal(&module);
  return ok;
}

namespace {

// What compiling a CommonJS module's text gave.
struct CJSCompileResult {
  Local<Function> fn;  // empty when the text failed to compile
  // Set when `fn` is empty, detection was asked for and the text parsed as a module.
  bool can_parse_as_esm = false;
  // Concerns a code cache passed in by the wrapper compile, which is the one from a
  // single-executable blob.
  bool cache_rejected = false;
};

// Compiles `code` as a CommonJS wrapper. False with an exception pending
// when it does not compile, unless `should_detect_module` and the text
// parses as an ES module (`can_parse_as_esm`).
bool CompileCJSWrapper(const FunctionCallbackInfo<Value>& args,
                       Local<String> code, Local<String> filename,
                       bool is_sea_main, bool should_detect_module,
                       bool is_embedder, CJSCompileResult* result) {
  Realm* realm = Realm::GetCurrent(args);
  Environment* env = realm->env();
  Isolate* isolate = args.GetIsolate();
  IsolateData* data = env->isolate_data();
  Local<Context> context = realm->context();
  // Picks the id that import() inside the module will carry, which keeps code compiled for an
  // embedder apart from ordinary modules.
  Local<Symbol> symbol = is_embedder
                             ? data->embedder_module_hdo()
                             : data->vm_dynamic_import_default_internal();
  // An application's main script is named after the path it was built
  // from and may come with the blob's code cache.
  // Owned by the compile's source once handed over.
  ScriptCompiler::CachedData* sea_cache = nullptr;
  if (is_sea_main) {
    CHECK(sea::IsSingleExecutable());
    sea::SeaResource resource = sea::FindSingleExecutableResource();
    Local<Value> code_path;
    if (!ToV8Value(context, resource.code_path, isolate).ToLocal(&code_path))
      return false;
    // Replaces the caller's filename from here on, so the compile, the module retry and the
    // warning below all name the path from the blob.
    filename = code_path.As<String>();
    if (resource.use_code_cache() && !resource.code_cache.empty()) {
      // BufferNotOwned means that deleting this object leaves the bytes alone, since they belong
      // to the blob. Supplying it also makes the compile skip the on-disk cache, which is
      // consulted only without caller data.
      sea_cache = new ScriptCompiler::CachedData(
          reinterpret_cast<const uint8_t*>(resource.code_cache.data()),
          static_cast<int>(resource.code_cache.size()),
          ScriptCompiler::CachedData::BufferNotOwned);
    }
  }

  // References into the result, so the compile below fills the caller's struct directly.
  bool& cache_rejected = result->cache_rejected;
  Local<Function>& fn = result->fn;
  // Declared outside the block because the TryCatch ends with it. The error has to survive until
  // the module check has decided whether to throw it again.
  Local<Value> exception;
  Local<Message> message;
  {
    NoAbortScope no_abort(env);
    TryCatch try_catch(isolate);
    if (!CompileFunctionForCJSLoader(env, context, code, filename,
                                     &cache_rejected, true, sea_cache,
                                     symbol)
             .ToLocal(&fn)) {
      // An empty function must come with a caught exception that is not a termination, because the
      // code below throws it again as an ordinary value.
      CHECK(try_catch.HasCaught());
      CHECK(!try_catch.HasTerminated());
      exception = try_catch.Exception();
      message = try_catch.Message();
      DecorateErrorStack(env, exception, message);
    }
  }

  if (fn.IsEmpty()) {
    // The module retry gets a file URL as its resource name instead of the plain path used for the
    // CommonJS compile.
    Utf8Value filename_text(isolate, filename);
    Local<String> url = Utf8String(isolate, FileUrlFromPath(filename_text.ToStringView()));
    Local<String> message_text =
        message.IsEmpty() ? String::Empty(isolate) : message->Get();
    // Not a module either, so the first error is the useful one. It has to be thrown again by
    // hand, as the TryCatch that caught it is gone.
    if (!ShouldRetryAsESM(realm, message_text, code, url)) {
      isolate->ThrowException(exception);
      return false;
    }
    // The text is a module but the caller did not ask for detection. The import or export error
    // alone would not tell the user what to change, so a warning goes out before the error is
    // thrown.
    if (!should_detect_module) {
      Local<Function> emit = realm->process_emit_warning_sync();
      // The emitter may not be set, in which case the warning is skipped and the syntax error is
      // still thrown.
      if (!emit.IsEmpty()) {
        std::string warning =
            "Failed to load the ES module: " + filename_text.ToString() +
            ". Make sure to set \"type\": \"module\" in the nearest "
            "package.json file or use the .mjs extension.";
        Local<Value> argv[] = {Utf8String(isolate, warning)};
        // If the emitter throws, its exception is already pending and takes the place of the
        // syntax error.
        if (emit->Call(context, v8::Undefined(isolate), 1, argv).IsEmpty()) {
          return false;
        }
      }
      isolate->ThrowException(exception);
      return false;
    }
    // Success with an empty `fn`: the caller must look at this flag, or at `fn`, before using the
    // result.
    result->can_parse_as_esm = true;
  }
  return true;
}

// compileFunctionForCJSLoader(content, filename, is_sea_main,
//                             should_detect_module[, is_embedder])
void CompileFunctionForCJSLoaderBinding(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsBoolean());
  CJSCompileResult result;
  if (!CompileCJSWrapper(args, args[0].As<String>(), args[1].As<String>(),
                         args[2]->IsTrue(), args[3]->IsTrue(),
                         args.Length() > 4 && args[4]->IsTrue(), &result)) {
    // An exception is already pending, and returning lets it reach the calling script.
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  IsolateData* data = env->isolate_data();
  Local<Function> fn = result.fn;
  bool cache_rejected = result.cache_rejected;
  bool can_parse_as_esm = result.can_parse_as_esm;

  // The template is kept in the isolate data, so records share one shape and the names are set up
  // on the first call.
  Local<v8::DictionaryTemplate> tmpl = data->compiled_function_cjs_template();
  if (tmpl.IsEmpty()) {
    static constexpr std::string_view kNames[] = {
        "cachedDataRejected", "sourceMapURL", "sourceURL", "function",
        "canParseAsESM"};
    tmpl = v8::DictionaryTemplate::New(isolate, kNames);
    data->set_compiled_function_cjs_template(tmpl);
  }
  // Matched to kNames by position, so both lists must change together. For a text that turned out
  // to be a module, the record is false, undefined, undefined, undefined, true.
  MaybeLocal<Value> values[] = {
      Boolean::New(isolate, cache_rejected),
      fn.IsEmpty() ? v8::Undefined(isolate).As<Value>()
                   : fn->GetScriptOrigin().SourceMapUrl(),
      fn.IsEmpty() ? v8::Undefined(isolate).As<Value>()
                   : fn->GetScriptOrigin().ResourceName(),
      fn.IsEmpty() ? v8::Undefined(isolate).As<Value>() : fn.As<Value>(),
      Boolean::New(isolate, can_parse_as_esm)};
  // SourceMapUrl() and ResourceName() can come back as empty handles. Replacing those with
  // undefined gives each of the five names a value.
  for (auto& v : values) {
    Local<Value> local;
    if (!v.ToLocal(&local) || local.IsEmpty()) v = v8::Undefined(isolate);
  }
  args.GetReturnValue().Set(tmpl->NewInstance(env->context(), values));
}

// compileCommonJSWrapper(content, filename, should_detect_module): the
// module loader's compile, which needs only the function: undefined when
// the text is to load as an ES module instead. Making the record of
// compileFunctionForCJSLoader costs about 4.5 K instructions per module.
void CompileCommonJSWrapperBinding(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsBoolean());
  CJSCompileResult result;
  // The main-script and embedder flags are fixed to false here, and `cache_rejected` is dropped,
  // so callers who need any of these use the other binding.
  if (!CompileCJSWrapper(args, args[0].As<String>(), args[1].As<String>(),
                         false, args[2]->IsTrue(), false, &result)) {
    return;
  }
  // A return value left unset reads as undefined in JavaScript, which is how the module case is
  // reported.
  if (!result.fn.IsEmpty()) args.GetReturnValue().Set(result.fn);
}

// containsModuleSyntax(code, filename[, resourceName[, cjsVariablesFlag]])
void ContainsModuleSyntax(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 2);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  Realm* realm = Realm::GetCurrent(args);
  Environment* env = realm->env();
  Isolate* isolate = args.GetIsolate();
  Local<String> code = args[0].As<String>();
  Local<String> filename = args[1].As<String>();
  // The resource name is used just for the module trial; the CommonJS compile is named by
  // `filename`.
  Local<String> resource_name =
      args.Length() > 2 && args[2]->IsString() ? args[2].As<String>() : filename;
  // A string as the fourth argument turns the wrapper parameters off; its content is not looked
  // at. That also keeps this compile out of the on-disk cache.
  bool cjs_var = !(args.Length() > 3 && args[3]->IsString());

  Local<String> message_text;
  {
    NoAbortScope no_abort(env);
    TryCatch try_catch(isolate);
    Local<Function> fn;
    // Text that is valid in both systems, such as `1 + 1`, counts as CommonJS: the module compiler
    // is asked only after this compile fails.
    if (CompileFunctionForCJSLoader(
            env, realm->context(), code, filename, nullptr, cjs_var, nullptr,
            env->isolate_data()->vm_dynamic_import_default_internal())
            .ToLocal(&fn)) {
      args.GetReturnValue().Set(false);
      return;
    }
    CHECK(try_catch.HasCaught());
    // Read while the TryCatch is alive, since the caught message goes away with it.
    message_text = try_catch.Message().IsEmpty() ? String::Empty(isolate)
                                                 : try_catch.Message()->Get();
  }
  // `import x from 'y'` matches the certain table and gives true. `let a = ;` matches the
  // candidate "SyntaxError: Unexpected", then fails as a module too and gives false, with no
  // exception left behind.
  args.GetReturnValue().Set(
      ShouldRetryAsESM(realm, message_text, code, resource_name));
}

// Wraps the bytes of a buffer view without copying; null for undefined.
ScriptCompiler::CachedData* CachedDataFromView(Local<Value> value) {
  // Anything that is not a buffer view counts as no cache, so callers check the type beforehand
  // where a wrong one should throw.
  if (!value->IsArrayBufferView()) return nullptr;
  Local<ArrayBufferView> view = value.As<ArrayBufferView>();
  // Data() points at the start of the whole backing buffer, and a view may begin later: for a view
  // at offset 64 the cache starts 64 bytes in.
  const uint8_t* bytes =
      static_cast<const uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
  // The bytes stay with the buffer, which must remain alive while the compile reads them; the
  // call's arguments see to that. The small object made here passes to the Source, which deletes
  // it.
  return new ScriptCompiler::CachedData(bytes, static_cast<int>(view->ByteLength()),
                                        ScriptCompiler::CachedData::BufferNotOwned);
}

// The bytes are copied because the CachedData is freed soon after the call, while the array lives
// as long as the script keeps it. A null cache gives an array of length zero.
Local<Value> CopyToUint8Array(Isolate* isolate,
                              const ScriptCompiler::CachedData* cached) {
  size_t length = cached == nullptr ? 0 : static_cast<size_t>(cached->length);
  Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate, length);
  if (length > 0) std::memcpy(buffer->Data(), cached->data, length);
  return v8::Uint8Array::New(buffer, 0, length);
}

// Writes cachedDataRejected / cachedData / cachedDataProduced.
v8::Maybe<void> StoreCodeCacheResult(Environment* env, Local<Object> target,
                                     ScriptCompiler::CompileOptions options,
                                     const ScriptCompiler::Source& source,
                                     bool produce_cached_data,
                                     std::unique_ptr<ScriptCompiler::CachedData>
                                         new_cached_data) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  // Written only when a cache was given. On a vm script the property is otherwise absent, which
  // differs from false, meaning that a cache was given and accepted.
  if (options == ScriptCompiler::kConsumeCodeCache) {
    if (target
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "cachedDataRejected"),
                  Boolean::New(isolate, source.GetCachedData()->rejected))
            .IsNothing()) {
      return v8::Nothing<void>();
    }
  }
  // Both properties are written together or not at all: if V8 produced no cache, nothing is set,
  // and no false is stored. The data is freed when this function returns, after the copy.
  if (produce_cached_data && new_cached_data) {
    if (target
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "cachedData"),
                  CopyToUint8Array(isolate, new_cached_data.get()))
            .IsNothing() ||
        target
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "cachedDataProduced"),
                  v8::True(isolate))
            .IsNothing()) {
      return v8::Nothing<void>();
    }
  }
  return v8::JustVoid();
}

// Only the environment's own context can parse and run code until script
// contexts exist.
Local<Context> ParsingContext(Environment* env, Local<Value> value) {
  // A wrong type stops the process instead of throwing, so the JavaScript side has to validate the
  // argument first.
  CHECK(value->IsUndefined() || value->IsNull() || value->IsObject());
  return ContextFromValue(env, value);
}

// compileFunction(code, filename, lineOffset, columnOffset, cachedData,
//                 produceCachedData, parsingContext, contextExtensions,
//                 params, hostDefinedOptionId)
void CompileFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsUndefined() || args[4]->IsArrayBufferView());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[5]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[7]->IsUndefined() || args[7]->IsArray());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[8]->IsUndefined() || args[8]->IsArray());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[9]->IsSymbol());
  Local<Context> main_context = env->context();
  // The function is compiled in this context, while the result record and its properties are made
  // in the environment's main context.
  Local<Context> parsing_context = ParsingContext(env, args[6]);
  Local<String> code = args[0].As<String>();
  Local<String> filename = args[1].As<String>();
  int line_offset = args[2].As<Integer>()->Value();
  int column_offset = args[3].As<Integer>()->Value();
  bool produce_cached_data = args[5]->IsTrue();
  Local<Symbol> id_symbol = args[9].As<Symbol>();
  ScriptCompiler::CachedData* cached_data = CachedDataFromView(args[4]);

  std::vector<Local<Object>> extensions;
  if (args[7]->IsArray()) {
    Local<Array> arr = args[7].As<Array>();
    // Reading an element can run script code through a getter, so it may throw; the return leaves
    // that exception pending. The length is read again on each pass for the same reason.
    for (uint32_t i = 0; i < arr->Length(); i++) {
      Local<Value> val;
      if (!arr->Get(main_context, i).ToLocal(&val)) return;
      // Element types are checked by aborting, unlike the outer argument, which throws when it is
      // not an array.
      CHECK(val->IsObject());
      extensions.push_back(val.As<Object>());
    }
  }
  std::vector<Local<String>> params;
  if (args[8]->IsArray()) {
    Local<Array> arr = args[8].As<Array>();
    for (uint32_t i = 0; i < arr->Length(); i++) {
      Local<Value> val;
      if (!arr->Get(main_context, i).ToLocal(&val)) return;
      CHECK(val->IsString());
      params.push_back(val.As<String>());
    }
  }

  ScriptOrigin origin(filename, line_offset, column_offset, true, -1,
                      Local<Value>(), false, false, false,
                      ModuleWrap::GetHostDefinedOptions(isolate, id_symbol));
  ScriptCompiler::Source source(code, origin, cached_data);
  ScriptCompiler::CompileOptions options =
      cached_data == nullptr ? ScriptCompiler::kNoCompileOptions
                             : ScriptCompiler::kConsumeCodeCache;
  // Entered after the arrays have been read, so element access above still happens in the caller's
  // context.
  Context::Scope scope(parsing_context);
  TryCatch try_catch(isolate);
  Local<Function> fn;
  // The extension objects join the scope chain of the new function, so their properties are
  // visible to its code as variables. With no parameters or extensions the counts are 0 and the
  // pointers are not read.
  if (!ScriptCompiler::CompileFunction(parsing_context, &source, params.size(),
                                       params.data(), extensions.size(),
                                       extensions.data(), options)
           .ToLocal(&fn)) {
    CHECK(try_catch.HasCaught());
    // A termination is not decorated or thrown again: it is no ordinary exception, and it goes on
    // unwinding the script once this returns.
    if (!try_catch.HasTerminated()) {
      DecorateErrorStack(env, try_catch.Exception(), try_catch.Message());
      try_catch.ReThrow();
    }
    return;
  }
  // Keeps the import id on the function under a private symbol, which scripts can neither list nor
  // read. A failure must be thrown again explicitly, because `try_catch` would otherwise swallow
  // it.
  if (fn->SetPrivate(main_context, env->isolate_data()->host_defined_option_symbol(),
                     id_symbol)
          .IsNothing()) {
    try_catch.ReThrow();
    return;
  }
  IsolateData* data = env->isolate_data();
  Local<v8::DictionaryTemplate> tmpl = data->compiled_function_template();
  // A separate template from the CommonJS one, with six names in a different order; the values
  // below follow this order.
  if (tmpl.IsEmpty()) {
    static constexpr std::string_view kNames[] = {
        "function",           "sourceURL",          "sourceMapURL",
        "cachedDataRejected", "cachedDataProduced", "cachedData"};
    tmpl = v8::DictionaryTemplate::New(isolate, kNames);
    data->set_compiled_function_template(tmpl);
  }
  ScriptOrigin fn_origin = fn->GetScriptOrigin();
  auto or_undefined = [&](Local<Value> v) {
    return v.IsEmpty() ? v8::Undefined(isolate).As<Value>() : v;
  };
  // The last three are placeholders that give each record the same keys. StoreCodeCacheResult
  // overwrites them afterwards where it has something to report.
  MaybeLocal<Value> values[] = {fn,
                                or_undefined(fn_origin.ResourceName()),
                                or_undefined(fn_origin.SourceMapUrl()),
                                v8::Undefined(isolate),
                                v8::Undefined(isolate),
                                v8::Undefined(isolate)};
  Local<Object> result = tmpl->NewInstance(main_context, values);
  std::unique_ptr<ScriptCompiler::CachedData> produced;
  // Made before the function has run, so it holds what the compile itself produced; inner
  // functions that V8 compiles lazily are mostly not in it yet.
  if (produce_cached_data) {
    produced.reset(ScriptCompiler::CreateCodeCacheForFunction(fn));
  }
  if (StoreCodeCacheResult(env, result, options, source, produce_cached_data,
                           std::move(produced))
          .IsNothing()) {
    try_catch.ReThrow();
    return;
  }
  args.GetReturnValue().Set(result);
}

}  // namespace

// --- vm.Script

ContextifyScript::ContextifyScript(Realm* realm, Local<Object> object) {
  // Ties this object to the JavaScript one, which is what lets the methods below find it again
  // with Unwrap.
  Wrap(realm, object);
}

ContextifyScript::~ContextifyScript() = default;

// Makes a fresh local handle from the stored one. It is empty until New has compiled the source,
// so callers that can run earlier must test it.
Local<UnboundScript> ContextifyScript::unbound_script() const {
  return script_.Get(isolate());
}

void ContextifyScript::set_unbound_script(Local<UnboundScript> script) {
  script_.Reset(isolate(), script);
}

bool ContextifyScript::InstanceOf(Environment* env, Local<Value> value) {
  // Asks the function template, not a constructor found on some global, so the test does not
  // depend on the prototype chain, which scripts can change. An empty handle gives false.
  return !value.IsEmpty() &&
         env->isolate_data()->script_context_constructor_template()->HasInstance(
             value);
}

// new ContextifyScript(code, filename[, lineOffset, columnOffset, cachedData,
//                      produceCachedData, parsingContext, hostDefinedOptionId])
namespace {
// Shared by the compile events in New and the run event in RunInContext, so both are switched by
// the same three category names.
tracing::TraceCategory vm_script_category("vorn,vorn.vm,vorn.vm.script");
}  // namespace

void ContextifyScript::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = env->context();
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // Just two forms are accepted, two arguments or all eight: the short one uses offsets of 0, no
  // cache and the main context. Three to seven arguments stop the process at the CHECK_EQ below.
  const int argc = args.Length();
  THROW_IF_ARG_FAILS(args.GetIsolate(), argc >= 2);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  Local<String> code = args[0].As<String>();
  Local<String> filename = args[1].As<String>();
  int line_offset = 0;
  int column_offset = 0;
  ScriptCompiler::CachedData* cached_data = nullptr;
  bool produce_cached_data = false;
  Local<Context> parsing_context = context;
  Local<Symbol> id_symbol;
  if (argc > 2) {
    CHECK_EQ(argc, 8);
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsNumber());
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsNumber());
    line_offset = args[2].As<Integer>()->Value();
    column_offset = args[3].As<Integer>()->Value();
    if (!args[4]->IsUndefined()) {
      THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsArrayBufferView());
      cached_data = CachedDataFromView(args[4]);
    }
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[5]->IsBoolean());
    produce_cached_data = args[5]->IsTrue();
    parsing_context = ParsingContext(env, args[6]);
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[7]->IsSymbol());
    id_symbol = args[7].As<Symbol>();
  } else {
    // The short form carries no import id, so the default one for vm code is used.
    id_symbol = env->isolate_data()->vm_dynamic_import_default_internal();
  }
  // Begin and end events around the compilation.
  struct CompileTrace {
    // The flag is read once and remembered in `on`. If tracing is switched on or off during the
    // compile, the end event still appears exactly when the begin event did.
    explicit CompileTrace(Isolate* isolate, Local<String> filename)
        : flag(vm_script_category.flag()),
          on((*flag & tracing::kEnabledMask) != 0) {
      if (!on) return;
      Utf8Value name(isolate, filename);
      tracing::TraceArgs args;
      args.String("filename", *name);
      tracing::AddTraceEvent('B', flag, "ContextifyScript::New", 0, 0, &args);
    }
    // Runs on each way out of New from here on, including a failed compile, so a begin event is
    // not left open.
    ~CompileTrace() {
      if (on) tracing::AddTraceEvent('E', flag, "ContextifyScript::New");
    }
    const uint8_t* flag;
    bool on;
  } compile_trace(isolate, filename);

  // The wrapper is attached before compiling. If the compile fails, it stays without a script, and
  // the exception keeps `new` from handing the object out.
  ContextifyScript* contextify_script =
      new ContextifyScript(env->principal_realm(), args.This());

  ScriptOrigin origin(filename, line_offset, column_offset, true, -1,
                      Local<Value>(), false, false, false,
                      ModuleWrap::GetHostDefinedOptions(isolate, id_symbol));
  ScriptCompiler::Source source(code, origin, cached_data);
  ScriptCompiler::CompileOptions options =
      cached_data == nullptr ? ScriptCompiler::kNoCompileOptions
                             : ScriptCompiler::kConsumeCodeCache;

  NoAbortScope no_abort(env);
  TryCatch try_catch(isolate);
  Context::Scope scope(parsing_context);
  Local<UnboundScript> unbound;
  // An unbound script belongs to no context, which is what allows one compile to serve runs in
  // many contexts. The entered parsing context matters just for this step.
  if (!ScriptCompiler::CompileUnboundScript(isolate, &source, options)
           .ToLocal(&unbound)) {
    // Only a real exception is decorated and thrown again; a termination passes on by itself.
    if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
      DecorateErrorStack(env, try_catch.Exception(), try_catch.Message());
      try_catch.ReThrow();
    }
    return;
  }
  contextify_script->set_unbound_script(unbound);
  std::unique_ptr<ScriptCompiler::CachedData> produced;
  if (produce_cached_data) {
    produced.reset(ScriptCompiler::CreateCodeCache(unbound));
  }
  Local<Object> self = args.This();
  // The chain stops at the first step that fails, so its exception is the one thrown again below.
  // The properties are set in the main context, not in the parsing context.
  if (self->SetPrivate(context, env->isolate_data()->host_defined_option_symbol(),
                       id_symbol)
          .IsNothing() ||
      StoreCodeCacheResult(env, self, options, source, produce_cached_data,
                           std::move(produced))
          .IsNothing() ||
      self->Set(context, FIXED_ONE_BYTE_STRING(isolate, "sourceURL"),
                unbound->GetSourceURL())
          .IsNothing() ||
      self->Set(context, FIXED_ONE_BYTE_STRING(isolate, "sourceMapURL"),
                unbound->GetSourceMappingURL())
          .IsNothing()) {
    try_catch.ReThrow();
    return;
  }
}

void ContextifyScript::CreateCachedData(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ContextifyScript* script = Unwrap<ContextifyScript>(args.This());
  // A receiver that does not wrap a script gives undefined here rather than an error.
  if (script == nullptr) return;
  std::unique_ptr<ScriptCompiler::CachedData> cached;
  Local<UnboundScript> unbound = script->unbound_script();
  // Reads the script as it is now. Called after a run, the cache can also hold functions that V8
  // compiled lazily during that run, which the one made in the constructor cannot.
  if (!unbound.IsEmpty()) cached.reset(ScriptCompiler::CreateCodeCache(unbound));
  args.GetReturnValue().Set(CopyToUint8Array(isolate, cached.get()));
}

// runInContext(contextifiedObject, timeout, displayErrors, breakOnSigint,
//              breakOnFirstLine)
void ContextifyScript::RunInContext(const FunctionCallbackInfo<Value>& args) {
  tracing::ScopedTraceEvent trace(&vm_script_category, "RunInContext");
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  ContextifyScript* script = Unwrap<ContextifyScript>(args.This());
  if (script == nullptr) return;
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 5);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject() || args[0]->IsNull());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsNumber());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsBoolean());
  // Resolved before anything else because both the timeout conversion and the run need a context.
  // An object that was not set up as a vm context gives an empty handle and is rejected below.
  Local<Context> context = ContextFromValue(env, args[0]);
  if (context.IsEmpty()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "The \"contextifiedObject\" argument must be an vm.Context");
    return;
  }
  int64_t timeout;
  if (!args[1]->IntegerValue(context).To(&timeout)) return;
  bool display_errors = args[2]->IsTrue();
  bool break_on_sigint = args[3]->IsTrue();
  bool break_on_first_line = args[4]->IsTrue();
  Context::Scope scope(context);
  // When JavaScript may no longer be called, the run is skipped without an exception and the
  // script sees undefined.
  if (!env->can_call_into_js()) return;
  if (!InstanceOf(env, args.This())) {
    THROW_ERR_INVALID_THIS(isolate,
                           "Script methods can only be called on script "
                           "instances.");
    return;
  }
  TryCatch try_catch(isolate);
  Local<UnboundScript> unbound = script->unbound_script();
  // Binds to whichever context is entered, so the Context::Scope above has to come first. Binding
  // is repeated on each run and does not compile the source again.
  Local<v8::Script> bound = unbound->BindToCurrentContext();
#if VORN_HAVE_INSPECTOR
  if (break_on_first_line) {
    // Pausing goes through the inspector and so needs that permission. ThrowAccessDenied throws
    // inside `try_catch`, which is why the error has to be thrown again before returning.
    if (!env->permission()->Allows(env, permission::PermissionScope::kInspector,
                                   "PauseOnNextJavascriptStatement")) {
      permission::Permission::ThrowAccessDenied(
          env, permission::PermissionScope::kInspector,
          "PauseOnNextJavascriptStatement");
      if (display_errors)
        DecorateErrorStack(env, try_catch.Exception(), try_catch.Message());
      try_catch.ReThrow();
      return;
    }
    // Must be requested before the run: the pause takes effect at the next statement executed,
    // which is then the first one of this script.
    if (env->inspector_agent() != nullptr)
      env->inspector_agent()->PauseOnNextJavascriptStatement("Break on start");
  }
#endif
  MaybeLocal<Value> result;
  // The lambda passes its value out through `result`, captured by reference. The promise jobs run
  // inside it too; moved after the call, they would escape the time limit.
  bool bounded =
      RunWithinExecutionBounds(env, &try_catch, timeout, break_on_sigint, [&] {
        result = bound->Run(context);
        // A context with its own microtask queue runs its promise jobs now,
        // still under the watchdogs: an endless chain of jobs times out too.
        if (!result.IsEmpty() && args[0]->IsObject()) {
          // Null stands for a run without a contextified object, so no queue is looked up then. A
          // context without a queue of its own is left alone here.
          ContextifyContext* script_context =
              ContextifyContext::ContextFromContextifiedSandbox(
                  env, args[0].As<Object>());
          if (script_context != nullptr &&
              script_context->microtask_queue() != nullptr)
            script_context->microtask_queue()->PerformCheckpoint(isolate);
        }
      });
  // On true, this function adds neither a value nor an exception of its own.
  if (bounded) return;
  // Tested before the value, so an error caught while the promise jobs ran wins over a result the
  // script had already produced.
  if (try_catch.HasCaught()) {
    if (!try_catch.HasTerminated()) {
      if (display_errors) {
        DecorateErrorStack(env, try_catch.Exception(), try_catch.Message());
      }
      try_catch.ReThrow();
    }
    return;
  }
  Local<Value> value;
  if (result.ToLocal(&value)) args.GetReturnValue().Set(value);
}

// The prompt keeps the SIGINT watcher running across a whole evaluation,
// so a Ctrl+C that lands between its guarded run and its next read is
// remembered instead of lost.
void StartSigintWatchdog(const FunctionCallbackInfo<Value>& args) {
  // Start() reports success as 0, which is turned into true here. The three functions work on one
  // shared helper, so a start made by one call is what the later stop and query refer to.
  args.GetReturnValue().Set(SigintWatchdogHelper::GetInstance()->Start() == 0);
}

void StopSigintWatchdog(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(SigintWatchdogHelper::GetInstance()->Stop());
}

void WatchdogHasPendingSigint(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(SigintWatchdogHelper::GetInstance()->HasPendingSignal());
}

// Builds what contexts of the isolate can share, the function templates. The contexts and the
// shadow realm add their own entries to the same target at the end.
void CreatePerIsolateProperties(IsolateData* isolate_data,
                                Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  Local<FunctionTemplate> script_tmpl =
      NewFunctionTemplate(isolate, ContextifyScript::New);
  // The wrapper's pointers live in these internal fields, so the count must be set before the
  // first instance is made.
  script_tmpl->InstanceTemplate()->SetInternalFieldCount(
      CppgcMixin::kInternalFieldCount);
  SetProtoMethod(isolate, script_tmpl, "createCachedData",
                 ContextifyScript::CreateCachedData);
  SetProtoMethod(isolate, script_tmpl, "runInContext",
                 ContextifyScript::RunInContext);
  SetConstructorFunction(isolate, target, "ContextifyScript", script_tmpl);
  // Stored for InstanceOf, which needs this very template to recognise script objects.
  isolate_data->set_script_context_constructor_template(script_tmpl);

  SetMethod(isolate, target, "compileFunction", CompileFunction);
  SetMethod(isolate, target, "compileFunctionForCJSLoader",
            CompileFunctionForCJSLoaderBinding);
  SetMethod(isolate, target, "compileCommonJSWrapper",
            CompileCommonJSWrapperBinding);
  SetMethod(isolate, target, "containsModuleSyntax", ContainsModuleSyntax);
  SetMethod(isolate, target, "startSigintWatchdog", StartSigintWatchdog);
  SetMethod(isolate, target, "stopSigintWatchdog", StopSigintWatchdog);
  SetMethod(isolate, target, "watchdogHasPendingSigint", WatchdogHasPendingSigint);
  CreateContextPerIsolateProperties(isolate_data, target);
  shadow_realm::CreatePerIsolateProperties(isolate_data, target);
}

void CreatePerContextProperties(Local<Object> target, Local<Value> unused,
                                Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  HandleScope scope(isolate);
  // The leaf numbers can be neither changed nor deleted. The objects around them are read-only but
  // may be deleted, and `constants` itself is an ordinary property of the target.
  const auto kFixed = static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  auto define = [&](Local<Object> on, const char* name, Local<Value> value,
                    v8::PropertyAttribute attributes) {
    on->DefineOwnProperty(context, OneByteString(isolate, name), value, attributes)
        .Check();
  };
  Local<Object> constants = Object::New(isolate);
  Local<Object> measure_memory = Object::New(isolate);
  Local<Object> mode = Object::New(isolate);
  Local<Object> execution = Object::New(isolate);
  // The numbers follow V8's own enums for measuring memory, where summary is 0 and detailed is 1,
  // and the default execution is 0 and eager is 1.
  define(mode, "SUMMARY", Integer::New(isolate, 0), kFixed);
  define(mode, "DETAILED", Integer::New(isolate, 1), kFixed);
  define(execution, "DEFAULT", Integer::New(isolate, 0), kFixed);
  define(execution, "EAGER", Integer::New(isolate, 1), kFixed);
  define(measure_memory, "mode", mode, v8::ReadOnly);
  define(measure_memory, "execution", execution, v8::ReadOnly);
  define(constants, "measureMemory", measure_memory, v8::ReadOnly);
  define(target, "constants", constants, v8::None);
}

}  // namespace vorn::contextify

namespace vorn {
// Two initializers are registered under one name: this one fills the object of each context, and
// the next sets up the templates of each isolate.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(contextify,
                                    contextify::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(contextify, contextify::CreatePerIsolateProperties)
}  // namespace vorn
