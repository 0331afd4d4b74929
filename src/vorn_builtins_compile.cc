// Compiling built-ins: one entry of the source table becomes a function (or
// an ES module) named "vorn:<id>", consuming a stored code cache when there
// is one.

#include <mutex>
#include <string>
#include <vector>

#include "debug_utils-inl.h"
#include "util.h"
#include "v8-module.h"
#include "v8-script.h"
#include "vorn_builtins.h"

namespace vorn::builtins {

namespace {

// The engine asks for a built-in's text by script name when it needs the
// characters again (Function.prototype.toString, lazy compilation); it
// keeps no copy of its own.
bool ProvideBuiltinText(const char* resource_name, v8::StaticSourceText* text) {
  static constexpr std::string_view kScheme = "vorn:";
  std::string_view name(resource_name);
  if (name.substr(0, kScheme.size()) != kScheme) return false;
  const BuiltinSourceTable& table = GlobalSourceMap();
  auto read = table.read();
  auto it = read->find(std::string(name.substr(kScheme.size())));
  if (it == read->end()) return false;
  const StaticExternalByteResource* resource = it->second.source.resource();
  text->utf8 = resource->data();
  text->length = resource->length();
  text->utf16_length = resource->code_units();
  return true;
}

// Whether the engine's provider (above) serves this entry's very text: a
// text read from a file in place of a compiled-in one is not.
bool IsCompiledInText(const BuiltinSource& entry) {
  const BuiltinSourceTable& table = GlobalSourceMap();
  auto read = table.read();
  auto it = read->find(entry.id);
  return it != read->end() && it->second.source.resource() == entry.source.resource();
}

v8::Local<v8::String> SourceString(v8::Isolate* isolate, const BuiltinText& text) {
  // Most built-ins are plain ASCII: their bytes are their characters, and
  // nothing needs decoding.
  if (text.resource()->code_units() == text.length()) {
    return v8::String::NewFromOneByte(isolate,
                                      reinterpret_cast<const uint8_t*>(text.data()),
                                      v8::NewStringType::kNormal,
                                      static_cast<int>(text.length()))
        .ToLocalChecked();
  }
  return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(text.length()))
      .ToLocalChecked();
}

}  // namespace

void InitializeBuiltinSourceTexts() {
  static std::once_flag once;
  std::call_once(once, [] { v8::SetStaticSourceTextProvider(ProvideBuiltinText); });
}

v8::MaybeLocal<v8::Data> BuiltinLoader::LookupAndCompile(
    v8::Local<v8::Context> context, const char* id, Realm* realm) {
  return LookupAndCompile(context, LoadBuiltinSource(context->GetIsolate(), id),
                          realm);
}

v8::MaybeLocal<v8::Data> BuiltinLoader::LookupAndCompile(
    v8::Local<v8::Context> context, const BuiltinSource* entry, Realm* realm) {
  v8::Isolate* isolate = context->GetIsolate();
  const std::string& id = entry->id;

  // The owner share keeps the bytes alive while the engine reads them, even
  // if another thread replaces the entry meanwhile.
  BuiltinCodeCacheData cache = FindCodeCache(id);
  bool has_cache = cache.data != nullptr;

  v8::ScriptCompiler::CompileOptions options;
  if (eager_compile_all_) {
    options = v8::ScriptCompiler::kEagerCompile;
  } else {
    options = has_cache ? v8::ScriptCompiler::kConsumeCodeCache
                        : v8::ScriptCompiler::kNoCompileOptions;
    if (!eager_compile_ids_.empty() && eager_compile_ids_.count(id) != 0)
      options = v8::ScriptCompiler::kEagerCompile;
  }
  per_process::DebugPrint(NativeDebugCategory::CODE_CACHE,
                          "Compiling %s %s code cache %s\n", id,
                          has_cache ? "with" : "without",
                          options == v8::ScriptCompiler::kEagerCompile ? "eagerly"
                                                                       : "lazily");

  v8::ScriptCompiler::CachedData* cached_data = nullptr;
  if (has_cache) {
    cached_data = new v8::ScriptCompiler::CachedData(
        cache.data, static_cast<int>(cache.length),
        v8::ScriptCompiler::CachedData::BufferNotOwned);
  }
  std::string name = BuiltinScriptName(id);
  v8::Local<v8::String> resource_name =
      v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(name.data()),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(name.size()))
          .ToLocalChecked();
  bool is_module = entry->type == BuiltinSourceType::kSourceTextModule;
  v8::ScriptOrigin origin(resource_name, 0, 0, true, -1, v8::Local<v8::Value>(),
                          false, false, is_module);
  // A function built-in compiles from the table's text in place: its source
  // string is an empty stand-in, so the text is neither copied nor read
  // unless a cache is refused. (ES module built-ins still need the string.)
  if (!is_module && IsCompiledInText(*entry))
    options = static_cast<v8::ScriptCompiler::CompileOptions>(
        options | v8::ScriptCompiler::kUseStaticSourceText);
  // The Source owns the cached data and frees it; the bytes stay with their
  // owner (BufferNotOwned).
  v8::ScriptCompiler::Source source(
      (options & v8::ScriptCompiler::kUseStaticSourceText) != 0
          ? v8::String::Empty(isolate)
          : SourceString(isolate, entry->source),
      origin, cached_data);

  v8::MaybeLocal<v8::Data> result;
  if (is_module) {
    v8::Local<v8::Module> module;
    if (v8::ScriptCompiler::CompileModule(isolate, &source, options).ToLocal(&module))
      result = module;
  } else {
    auto found = BuiltinInfo::parameter_map.find(entry->type);
    CHECK(found != BuiltinInfo::parameter_map.end());
    std::vector<v8::Local<v8::String>> parameters;
    parameters.reserve(found->second.size());
    for (const std::string& parameter : found->second)
      parameters.push_back(OneByteString(isolate, parameter));
    v8::Local<v8::Function> function;
    if (v8::ScriptCompiler::CompileFunction(context, &source, parameters.size(),
                                            parameters.data(), 0, nullptr, options)
            .ToLocal(&function)) {
      result = function;
    }
  }
  v8::Local<v8::Data> compiled;
  if (!result.ToLocal(&compiled)) return {};

  bool accepted = has_cache && !source.GetCachedData()->rejected;
  if (has_cache) {
    per_process::DebugPrint(NativeDebugCategory::CODE_CACHE,
                            "Code cache of %s (%s) %s\n", id,
                            cached_data->buffer_policy ==
                                    v8::ScriptCompiler::CachedData::BufferOwned
                                ? "BufferOwned"
                                : "BufferNotOwned",
                            accepted ? "is accepted" : "is rejected");
  }
  // Realms record what they compiled, and a missing or refused cache is
  // replaced, once realms exist (they are not built yet).
  static_cast<void>(realm);
  return compiled;
}

v8::MaybeLocal<v8::Function> BuiltinLoader::LookupAndCompileFunction(
    v8::Local<v8::Context> context, const char* id, Realm* realm) {
  v8::Local<v8::Data> compiled;
  if (!LookupAndCompile(context, id, realm).ToLocal(&compiled)) return {};
  CHECK(compiled->IsValue() && compiled.As<v8::Value>()->IsFunction());
  return compiled.As<v8::Function>();
}

v8::MaybeLocal<v8::Value> BuiltinLoader::CompileAndCallWith(
    v8::Local<v8::Context> context, const char* id, int argc,
    v8::Local<v8::Value> argv[], Realm* realm) {
  v8::Local<v8::Function> function;
  if (!LookupAndCompileFunction(context, id, realm).ToLocal(&function)) return {};
  return function->Call(context, v8::Undefined(context->GetIsolate()), argc, argv);
}

void BuiltinLoader::SaveCodeCache(const std::string& id,
                                  v8::Local<v8::Data> compiled) {
  v8::ScriptCompiler::CachedData* made;
  if (compiled->IsModule()) {
    made = v8::ScriptCompiler::CreateCodeCache(
        compiled.As<v8::Module>()->GetUnboundModuleScript());
  } else {
    made = v8::ScriptCompiler::CreateCodeCacheForFunction(
        compiled.As<v8::Function>());
  }
  std::shared_ptr<v8::ScriptCompiler::CachedData> new_cached_data(made);
  CHECK_NE(new_cached_data, nullptr);
  BuiltinCodeCacheData record{new_cached_data->data,
                              static_cast<uint64_t>(new_cached_data->length),
                              new_cached_data};
  ReaderWriterLock::ExclusiveScope lock(shared_code_cache_->lock);
  shared_code_cache_->entries.insert_or_assign(id, std::move(record));
}

bool BuiltinLoader::CompileAllBuiltinsAndCopyCodeCache(
    v8::Local<v8::Context> context, const std::vector<std::string>& eager,
    std::vector<CodeCacheInfo>* out) {
  const BuiltinSourceMap* map;
  {
    auto table = source_table_.read();
    map = &*table;
  }
  eager_compile_ids_ = std::unordered_set<std::string>(eager.begin(), eager.end());
  bool all_compiled = true;
  v8::Isolate* isolate = context->GetIsolate();
  for (const auto& [id, entry] : *map) {
    if (id.starts_with("internal/bootstrap/") ||
        id.starts_with("internal/per_context/") || id.starts_with("internal/main/")) {
      eager_compile_ids_.insert(id);
    }
    v8::HandleScope scope(isolate);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Data> compiled;
    if (!LookupAndCompile(context, &entry, nullptr).ToLocal(&compiled)) {
      per_process::DebugPrint(NativeDebugCategory::CODE_CACHE,
                              "Failed to compile code cache for %s\n", id);
      if (try_catch.HasCaught()) {
        v8::String::Utf8Value message(isolate, try_catch.Exception());
        FPrintF(stderr, "vorn:%s: %s\n", id, *message ? *message : "(no message)");
      }
      all_compiled = false;
      continue;
    }
    SaveCodeCache(id, compiled);
  }
  ReaderWriterLock::SharedScope lock(shared_code_cache_->lock);
  for (const auto& [id, data] : shared_code_cache_->entries)
    out->push_back(CodeCacheInfo{id, data});
  if (shared_code_cache_->embedded != nullptr) {
    for (const CodeCacheInfo& info : *shared_code_cache_->embedded) {
      if (shared_code_cache_->entries.count(info.id) == 0) out->push_back(info);
    }
  }
  return all_compiled;
}

}  // namespace vorn::builtins
