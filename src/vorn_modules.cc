/*
 * Reads, parses and caches package.json files and offers them to script, together with calls into
 * the compile cache and the type stripper. The script-facing functions check their arguments and
 * ask the realm's BindingData for a PackageConfig. Lookups by nearest parent and by scope walk up
 * the directories through GetPackageJSON and keep per-directory caches that point into its
 * per-path cache. A null config can mean an absent file or a pending exception, so callers that
 * must tell these apart hold a TryCatch. CreatePerContextProperties has to run before a lookup,
 * because it adds the BindingData that Get insists on.
 */
#include "vorn_modules.h"

#include <fcntl.h>
#include <pthread.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "sabrel.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_file_utils.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn::modules {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Value;

namespace {

// The whole file, or false when it cannot be read (missing, a directory,
// no access, not a regular file).
bool ReadWholeFile(const std::string& path, std::string* out) {
  // The size is not asked for first: chunks of up to 16384 bytes are appended until read returns
  // 0. A file of 40000 bytes can arrive as 16384, 16384 and 7232; an empty file gives true and an
  // empty string.
  int fd = OpenRegularFile(path.c_str());
  if (fd < 0) return false;
  out->clear();
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0) {
      // A signal broke off the read before any byte came, so the same read is tried again instead
      // of counting as a failure.
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// Keeps a missing field (undefined) apart from one that is present but empty. The length is passed
// explicitly, so text with a NUL byte inside comes through whole. ToLocalChecked ends the process
// if V8 cannot make the string.
Local<Value> Utf8OrUndefined(Isolate* isolate,
                             const std::optional<std::string>& text) {
  if (!text.has_value()) return v8::Undefined(isolate);
  return String::NewFromUtf8(isolate, text->data(), v8::NewStringType::kNormal,
                             static_cast<int>(text->size()))
      .ToLocalChecked();
}

Local<String> Utf8String(Isolate* isolate, std::string_view text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
      .ToLocalChecked();
}

// Percent-decoded path of a "file:" URL without query or fragment; nothing
// for other URLs or an encoded '/'.
std::optional<std::string> FileUrlToPath(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view encoded = rest.substr(slash);
  // The query and fragment are cut off before decoding, so an encoded "%3F" or "%23" further on
  // becomes a plain '?' or '#' inside the file name.
  size_t end = encoded.find_first_of("?#");
  if (end != std::string_view::npos) encoded = encoded.substr(0, end);
  std::string path;
  for (size_t i = 0; i < encoded.size(); i++) {
    char c = encoded[i];
    // "/a%20b" becomes "/a b". An incomplete or malformed escape such as "%2" at the end or "%zz"
    // is copied as it stands.
    if (c == '%' && i + 2 < encoded.size() &&
        isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
        isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
      char decoded = static_cast<char>(
          std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
      // Decoding this would add a directory boundary that the URL does not have: "/a%2Fb" is
      // refused and does not turn into "/a/b".
      if (decoded == '/') return std::nullopt;
      path += decoded;
      i += 2;
    } else {
      path += c;
    }
  }
  return path;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", "a" gives "." and "/a/b/" gives
// "/a/b". The results "/" and "." map to themselves, which is how the upward walks notice that
// they have reached the top.
std::string ParentDirectory(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Gives "c" for "/a/c", and an empty string when the path ends in '/'.
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Needs a base for the longer message; a context without one gives the short message, and its
// specifier is not used. A base that is not a convertible file URL is shown unchanged.
void ThrowInvalidPackage(Isolate* isolate, const std::string& path,
                         const BindingData::ErrorContext* error_context) {
  if (error_context != nullptr && error_context->base.has_value()) {
    std::optional<std::string> base_path = FileUrlToPath(*error_context->base);
    THROW_ERR_INVALID_PACKAGE_CONFIG(
        isolate, "Invalid package config %s while importing \"%s\" from %s.",
        path, error_context->specifier,
        base_path.value_or(*error_context->base));
    return;
  }
  THROW_ERR_INVALID_PACKAGE_CONFIG(isolate, "Invalid package config %s.", path);
}

}  // namespace

// Script reads these values by position, so their order is part of the interface: name, main,
// type, imports, exports, file path. The count passed to Array::New has to follow the list.
Local<Array> BindingData::PackageConfig::Serialize(Realm* realm) const {
  Isolate* isolate = realm->isolate();
  Local<Value> values[] = {Utf8OrUndefined(isolate, name),
                           Utf8OrUndefined(isolate, main),
                           Utf8String(isolate, type),
                           Utf8OrUndefined(isolate, imports),
                           Utf8OrUndefined(isolate, exports),
                           Utf8String(isolate, file_path)};
  return Array::New(isolate, values, 6);
}

// Fills the config from its raw_json. Views handed out by simdjson point into the local padded
// copy or the parser's buffers, so whatever is kept is copied into a std::string before returning.
// On a result other than kOk the config may be partly filled and must not be used.
BindingData::ParseResult BindingData::ParsePackageJson(PackageConfig* config) {
  using simdjson::ondemand::json_type;
  std::string_view text = config->raw_json;
  // A UTF-8 byte order mark is not JSON, so it is skipped for parsing; raw_json itself keeps it.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // A parser per thread: created once, its buffers reused.
  static thread_local simdjson::ondemand::parser parser;
  simdjson::padded_string padded(text);
  // A file too large for the memory left is no invalid package.
  if (padded.data() == nullptr) return ParseResult::kOutOfMemory;
  simdjson::ondemand::document document;
  simdjson::ondemand::object object;
  // First pass: the top-level value must be an object with nothing but
  // white space after it.
  std::string_view whole;
  simdjson::error_code error = parser.iterate(padded).get(document);
  if (error == simdjson::MEMALLOC) return ParseResult::kOutOfMemory;
  if (error || document.get_object().get(object) ||
      object.raw_json().get(whole)) {
    return ParseResult::kInvalid;
  }
  // The offset is the first byte after the object, counted from the start of the text. With "{}
  // {}" the loop meets the second '{' and returns kInvalid.
  size_t offset = static_cast<size_t>(whole.data() - padded.data()) + whole.size();
  for (size_t i = offset; i < text.size(); i++) {
    if (!std::strchr(" \t\r\n", padded.data()[i])) return ParseResult::kInvalid;
  }
  // An on-demand document is read forwards once, and raw_json above has consumed it, so the text
  // is iterated again to visit the fields.
  if (parser.iterate(padded).get(document) || document.get_object().get(object)) {
    return ParseResult::kInvalid;
  }

  // A string, or the raw text of an object or array; nullopt for other
  // kinds; kInvalid through `bad` when the value is broken.
  auto string_or_raw = [](simdjson::ondemand::value value, bool* bad)
      -> std::optional<std::string> {
    json_type type;
    if (value.type().get(type)) {
      *bad = true;
      return std::nullopt;
    }
    std::string_view out;
    switch (type) {
      case json_type::string:
        if (value.get_string().get(out)) *bad = true;
        break;
      case json_type::object: {
        simdjson::ondemand::object obj;
        if (value.get_object().get(obj) || obj.raw_json().get(out)) *bad = true;
        break;
      }
      case json_type::array: {
        simdjson::ondemand::array arr;
        if (value.get_array().get(arr) || arr.raw_json().get(out)) *bad = true;
        break;
      }
      // Numbers, booleans and null are not broken, merely of no use here: `bad` stays false and
      // the caller leaves its field unset.
      default:
        return std::nullopt;
    }
    if (*bad) return std::nullopt;
    // A string arrives without its quotes and with escapes resolved, while an object or array
    // keeps its JSON text, braces or brackets included.
    return std::string(out);
  };

  // Fields are taken in file order, so when a key is repeated, a later usable value replaces the
  // earlier one. Even a key that is not handled below must have a value whose type can be read.
  for (auto field_result : object) {
    simdjson::ondemand::field field;
    if (std::move(field_result).get(field)) return ParseResult::kInvalid;
    simdjson::ondemand::raw_json_string key = field.key();
    simdjson::ondemand::value value = field.value();
    json_type type;
    if (value.type().get(type)) return ParseResult::kInvalid;
    std::string_view str;
    if (key.unsafe_is_equal("name")) {
      // "name" is strict: a value such as 5 makes the whole file invalid, whereas the same value
      // for "main" is passed over.
      if (type != json_type::string || value.get_string().get(str)) {
        return ParseResult::kInvalid;
      }
      config->name = std::string(str);
    } else if (key.unsafe_is_equal("main")) {
      if (type == json_type::string && !value.get_string().get(str)) {
        config->main = std::string(str);
      }
    } else if (key.unsafe_is_equal("exports") || key.unsafe_is_equal("imports")) {
      bool is_exports = key.unsafe_is_equal("exports");
      bool bad = false;
      std::optional<std::string> out = string_or_raw(value, &bad);
      if (bad) return ParseResult::kInvalid;
      if (out.has_value()) (is_exports ? config->exports : config->imports) = out;
    } else if (key.unsafe_is_equal("type")) {
      if (type != json_type::string || value.get_string().get(str)) {
        return ParseResult::kInvalid;
      }
      // An unknown string, such as "type": "other", leaves the earlier value in place without an
      // error; a value that is not a string is invalid.
      if (str == "commonjs" || str == "module") config->type = std::string(str);
    } else if (key.unsafe_is_equal("scripts")) {
      // Scripts of another kind than an object are ignored. An object is stored as raw JSON text,
      // and Serialize does not pass it on.
      if (type == json_type::object) {
        simdjson::ondemand::object obj;
        std::string_view raw;
        if (value.get_object().get(obj) || obj.raw_json().get(raw)) {
          return ParseResult::kInvalid;
        }
        config->scripts = std::string(raw);
      }
    }
  }
  return ParseResult::kOk;
}

BindingData::BindingData(Realm* realm, Local<Object> object)
    : BaseObject(realm, object) {}

BindingData::~BindingData() = default;

// Requires that CreatePerContextProperties has already run for this realm; otherwise the check
// ends the process.
BindingData* BindingData::Get(Realm* realm) {
  BindingData* data = realm->GetBindingData<BindingData>();
  CHECK_NOT_NULL(data);
  return data;
}

// Looks up one path, comparing it with the cache as plain text, so two spellings of the same file
// are read and stored separately. Null without an exception means that the file could not be read;
// null with one means that it was invalid or memory ran out. The returned pointer leads into
// package_configs_, and the directory caches keep it too, so entries there must stay in place for
// as long as those caches live.
const BindingData::PackageConfig* BindingData::GetPackageJSON(
    Realm* realm, std::string_view path, const ErrorContext* error_context) {
  BindingData* data = Get(realm);
  std::string key(path);
  auto cached = data->package_configs_.find(key);
  if (cached != data->package_configs_.end()) {
    // An entry without a value records an earlier failed read, so the disk is not asked again.
    return cached->second.has_value() ? &*cached->second : nullptr;
  }
  PackageConfig config;
  config.file_path = key;
  ParseResult parsed;
  try {
    if (!ReadWholeFile(key, &config.raw_json)) {
      // Absence is remembered as well: a file created at this path later is not noticed through
      // this cache.
      data->package_configs_.emplace(key, std::nullopt);
      return nullptr;
    }
    parsed = ParsePackageJson(&config);
  } catch (const std::bad_alloc&) {
    parsed = ParseResult::kOutOfMemory;
  }
  if (parsed == ParseResult::kOutOfMemory) {
    // Not cached: with memory to spare, a later look may succeed.
    THROW_ERR_MEMORY_ALLOCATION_FAILED(realm->isolate());
    return nullptr;
  }
  if (parsed != ParseResult::kOk) {
    // Invalid files are not cached, so the next lookup reads the file again and throws with its
    // own error context.
    ThrowInvalidPackage(realm->isolate(), key, error_context);
    return nullptr;
  }
  auto [it, inserted] = data->package_configs_.emplace(key, std::move(config));
  return &*it->second;
}

// Walks up from the directory that holds `start`. For "/a/b/c.js" it tries /a/b/package.json, then
// /a/package.json, and stops at the root. For "/a/vorn_modules/p/i.js" it tries the folder p and
// then stops.
const BindingData::PackageConfig* BindingData::TraverseParent(
    Realm* realm, std::string_view start) {
  std::string current(start);
  // A start path ending in '/' names a directory: it is the first one tried.
  if (current.size() > 1 && current.back() == '/') current += ".";
  BindingData* data = Get(realm);
  // The cache is keyed by the first directory tried, so files in the same directory share an
  // entry. Directories passed on the way up get no entry of their own.
  std::string start_dir = ParentDirectory(current);
  auto cached = data->nearest_parent_by_dir_.find(start_dir);
  if (cached != data->nearest_parent_by_dir_.end()) return cached->second;
  bool pending_error = false;
  const PackageConfig* found = nullptr;
  Isolate* isolate = realm->isolate();
  for (;;) {
    std::string parent = ParentDirectory(current);
    if (parent == current) break;
    current = parent;
    // The root directory's own package.json is never used.
    if (ParentDirectory(current) == current) break;
    // A lookup never leaves a dependency folder upwards.
    if (LastComponent(current) == "vorn_modules") break;
    v8::TryCatch try_catch(isolate);
    found = GetPackageJSON(realm, current + "/package.json");
    if (try_catch.HasCaught()) {
      // An invalid file counts as absent, but its error stands.
      pending_error = true;
      try_catch.ReThrow();
    }
    if (found != nullptr) break;
  }
  // The walk goes on past an invalid file, but what it finds afterwards is dropped here. Returning
  // before the emplace keeps the failure out of the cache, so a later call throws again.
  if (pending_error) return nullptr;
  // A null result is stored too, which spares the walk for directories without a package.json
  // above them.
  data->nearest_parent_by_dir_.emplace(std::move(start_dir), found);
  return found;
}

// Unlike TraverseParent, this starts in `start_dir` itself and also tries the package.json of the
// root directory. The result carries the config, or the path where the walk ended when there is
// none.
BindingData::ScopeResult BindingData::PackageScopeOf(
    Realm* realm, const std::string& start_dir, const ErrorContext& context) {
  BindingData* data = Get(realm);
  auto cached = data->scope_by_dir_.find(start_dir);
  if (cached != data->scope_by_dir_.end()) return cached->second;
  Isolate* isolate = realm->isolate();
  ScopeResult result;
  std::string dir = start_dir;
  bool pending_error = false;
  v8::TryCatch try_catch(isolate);
  for (;;) {
    // The root is already a slash, so it is replaced by an empty string to give "/package.json"
    // and not "//package.json".
    std::string candidate = (dir == "/" ? "" : dir) + "/package.json";
    // Set before the dependency folder check, so a walk that ends at /a/vorn_modules reports
    // /a/vorn_modules/package.json without having read it.
    result.stop_path = candidate;
    if (LastComponent(dir) == "vorn_modules") break;
    const PackageConfig* config = GetPackageJSON(realm, candidate, &context);
    if (try_catch.HasCaught()) {
      pending_error = true;
      try_catch.ReThrow();
    } else if (config != nullptr) {
      result.config = config;
      break;
    }
    std::string parent = ParentDirectory(dir);
    if (parent == dir) break;
    dir = parent;
  }
  // The error is passed on to the caller's TryCatch with an empty result, and nothing is cached
  // for this directory.
  if (pending_error) {
    try_catch.ReThrow();
    return ScopeResult();
  }
  data->scope_by_dir_.emplace(start_dir, result);
  return result;
}

namespace {

// readPackageJSON(path, isESM, base, specifier)
void ReadPackageJSON(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value path(isolate, args[0]);
  bool is_esm = args[1]->IsTrue();
  BindingData::ErrorContext context;
  // The base and specifier matter for the error message alone. An undefined base leaves
  // context.base unset, which selects the short message.
  if (is_esm) {
    CHECK(args[2]->IsUndefined() || args[2]->IsString());
    CHECK(args[3]->IsString());
    if (args[2]->IsString()) context.base = Utf8Value(isolate, args[2]).ToString();
    context.specifier = Utf8Value(isolate, args[3]).ToString();
  }
  const BindingData::PackageConfig* config = BindingData::GetPackageJSON(
      realm, path.ToStringView(), is_esm ? &context : nullptr);
  // The return value stays undefined, both for an absent file and while an exception is pending.
  if (config == nullptr) return;
  args.GetReturnValue().Set(config->Serialize(realm));
}

// Shared by the two nearest-parent functions. Null can stand for "none found" or "threw"; both
// callers then set no return value, and the rethrown error reaches script.
const BindingData::PackageConfig* NearestParent(
    const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Realm* realm = Realm::GetCurrent(args);
  Utf8Value path(args.GetIsolate(), args[0]);
  v8::TryCatch try_catch(args.GetIsolate());
  const BindingData::PackageConfig* config =
      BindingData::TraverseParent(realm, path.ToStringView());
  if (try_catch.HasCaught()) {
    try_catch.ReThrow();
    return nullptr;
  }
  return config;
}

void GetNearestParentPackageJSON(const FunctionCallbackInfo<Value>& args) {
  const BindingData::PackageConfig* config = NearestParent(args);
  if (config != nullptr) {
    args.GetReturnValue().Set(config->Serialize(Realm::GetCurrent(args)));
  }
}

void GetNearestParentPackageJSONType(const FunctionCallbackInfo<Value>& args) {
  const BindingData::PackageConfig* config = NearestParent(args);
  if (config != nullptr) {
    args.GetReturnValue().Set(Utf8String(args.GetIsolate(), config->type));
  }
}

// The package.json that scopes a resolved file URL, walking up to the
// root. `stop_path` is where the walk ended when nothing was found.
const BindingData::PackageConfig* PackageScope(
    const FunctionCallbackInfo<Value>& args, std::string* stop_path) {
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Realm* realm = Realm::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  std::string resolved = Utf8Value(isolate, args[0]).ToString();
  std::optional<std::string> path = FileUrlToPath(resolved);
  if (!path.has_value()) {
    THROW_ERR_INVALID_URL(isolate, "Invalid URL");
    return nullptr;
  }
  BindingData::ErrorContext context;
  context.specifier = resolved;
  std::string dir = ParentDirectory(*path);
  if (!path->empty() && path->back() == '/') dir = path->substr(0, path->size() - 1);
  BindingData::ScopeResult result = BindingData::PackageScopeOf(realm, dir, context);
  *stop_path = std::move(result.stop_path);
  return result.config;
}

// Returns an array when a package.json was found and a string, the path where the walk ended, when
// none was, so script can tell them apart by type.
void GetPackageScopeConfig(const FunctionCallbackInfo<Value>& args) {
  std::string stop_path;
  v8::TryCatch try_catch(args.GetIsolate());
  const BindingData::PackageConfig* config = PackageScope(args, &stop_path);
  // This has to come before the test of `config`: after an error the config is null too, and an
  // empty stop path would be returned as if it were an answer.
  if (try_catch.HasCaught()) {
    try_catch.ReThrow();
    return;
  }
  if (config != nullptr) {
    args.GetReturnValue().Set(config->Serialize(Realm::GetCurrent(args)));
  } else {
    args.GetReturnValue().Set(Utf8String(args.GetIsolate(), stop_path));
  }
}

// Same lookup as GetPackageScopeConfig, but finding nothing gives undefined instead of the stop
// path.
void GetPackageType(const FunctionCallbackInfo<Value>& args) {
  std::string stop_path;
  v8::TryCatch try_catch(args.GetIsolate());
  const BindingData::PackageConfig* config = PackageScope(args, &stop_path);
  if (try_catch.HasCaught()) {
    try_catch.ReThrow();
    return;
  }
  if (config != nullptr) {
    args.GetReturnValue().Set(Utf8String(args.GetIsolate(), config->type));
  }
}

Local<String> Utf8Text(Isolate* isolate, const std::string& text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
      .ToLocalChecked();
}

// enableCompileCache(cacheDir[, portable]) -> [status, message, directory]
void EnableCompileCache(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Environment* env = Environment::GetCurrent(args);
  if (!args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "cacheDir should be a string");
    return;
  }
  Utf8Value dir(isolate, args[0]);
  // Only the value true itself selects the portable form; other truthy values, such as 1, count as
  // the default.
  EnableOption option = args.Length() > 1 && args[1]->IsTrue()
                            ? EnableOption::kPortable
                            : EnableOption::kDefault;
  CompileCacheEnableResult result =
      env->EnableCompileCache(dir.ToString(), option);
  Local<Value> values[] = {
      v8::Integer::New(isolate, static_cast<uint8_t>(result.status)),
      Utf8Text(isolate, result.message),
      Utf8Text(isolate, result.cache_directory)};
  args.GetReturnValue().Set(Array::New(isolate, values, 3));
}

// The tagged directory in use, or "" while the cache is off.
void GetCompileCacheDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CompileCacheHandler* handler = env->compile_cache_handler();
  args.GetReturnValue().Set(
      handler == nullptr ? String::Empty(args.GetIsolate())
                         : Utf8Text(args.GetIsolate(), handler->cache_dir()));
}

// flushCompileCache([keepDeserializedCache]): the flag changes nothing.
void FlushCompileCache(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The flag is still checked for its type, so a wrong argument is reported before anything is
  // flushed.
  if (args.Length() > 0 && !args[0]->IsBoolean() && !args[0]->IsUndefined()) {
    THROW_ERR_INVALID_ARG_TYPE(args.GetIsolate(),
                               "keepDeserializedCache should be a boolean");
    return;
  }
  DebugPrint(env, NativeDebugCategory::COMPILE_CACHE,
             "[compile cache] module.flushCompileCache() requested.\n");
  env->FlushCompileCache();
  DebugPrint(env, NativeDebugCategory::COMPILE_CACHE,
             "[compile cache] module.flushCompileCache() finished.\n");
}

// getCompileCacheEntry(code, filename, type) -> {external, transpiled?} or
// undefined: the cache entry of a transpiled text (the type stripper's),
// with the text kept for this source when there is one.
void GetCompileCacheEntry(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsString());
  CHECK(args[2]->IsUint32());
  CompileCacheHandler* handler = env->compile_cache_handler();
  // With the cache off the result is undefined, so script has no external to hand back to
  // saveCompileCacheEntry.
  if (handler == nullptr) return;
  // The type number comes from the cachedCodeTypes object set up below. The mask keeps its low
  // byte, so 258 would be read as 2.
  Local<Context> context = isolate->GetCurrentContext();
  auto type = static_cast<CachedCodeType>(
      args[2]->Uint32Value(context).FromJust() & 0xff);
  CompileCacheEntry* entry = handler->GetOrInsert(
      args[0].As<String>(), args[1].As<String>(), type);
  if (entry == nullptr) return;
  // The object has no prototype, so looking up "transpiled" cannot pick up an inherited property.
  Local<Object> result =
      Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
  if (result->Set(context, OneByteString(isolate, "external"),
                  v8::External::New(isolate, entry))
          .IsNothing()) {
    return;
  }
  // A stored text adds the "transpiled" property. Without one, script still gets the external,
  // through which it can save its own result.
  if (entry->cache != nullptr) {
    DebugPrint(env, NativeDebugCategory::COMPILE_CACHE,
               "[compile cache] retrieving transpile cache for %s %s...",
               entry->type_name(), entry->source_file.c_str());
    Local<String> transpiled;
    if (!String::NewFromUtf8(
             isolate, reinterpret_cast<const char*>(entry->cache->data),
             v8::NewStringType::kNormal, entry->cache->length)
             .ToLocal(&transpiled)) {
      DebugPrint(env, NativeDebugCategory::COMPILE_CACHE, "failed\n");
      return;
    }
    DebugPrint(env, NativeDebugCategory::COMPILE_CACHE, "success\n");
    if (result->Set(context, OneByteString(isolate, "transpiled"), transpiled)
            .IsNothing()) {
      return;
    }
  } else {
    DebugPrint(env, NativeDebugCategory::COMPILE_CACHE,
               "[compile cache] no transpile cache for %s %s\n",
               entry->type_name(), entry->source_file.c_str());
  }
  args.GetReturnValue().Set(result);
}

// saveCompileCacheEntry(external, transpiled): keeps the text for the entry
// that getCompileCacheEntry gave out (valid until the next flush).
void SaveCompileCacheEntry(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsExternal());
  CHECK(args[1]->IsString());
  // An entry is given out only while a handler exists, so a missing handler here is a broken call
  // order and ends the process.
  CompileCacheHandler* handler = env->compile_cache_handler();
  CHECK_NOT_NULL(handler);
  // The external holds a bare pointer without a type check, so it must be one that
  // getCompileCacheEntry returned.
  auto* entry =
      static_cast<CompileCacheEntry*>(args[0].As<v8::External>()->Value());
  Utf8Value transpiled(args.GetIsolate(), args[1]);
  // The view points into `transpiled`, which is gone once this function returns.
  handler->MaybeSave(entry, std::string_view(*transpiled, transpiled.length()));
}

// Asks ICU for the Unicode property. '1' may continue an identifier but not start one. The
// properties leave out '$' in both positions and '_' at the start, so the answer for those is
// false.
bool IsIdentifierChar(uint32_t cp, bool start) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp),
                             start ? UCHAR_ID_START : UCHAR_ID_CONTINUE);
}

// The lowest address the stripper's recursion may reach on this thread:
// a margin above the end of the thread's stack, found once per thread.
uintptr_t StripperStackLimit() {
  // Zero means not yet computed, so the value found must not be zero.
  static thread_local uintptr_t limit = 0;
  if (limit != 0) return limit;
  constexpr size_t kMargin = 256 * 1024;
  char here;
  uintptr_t position = reinterpret_cast<uintptr_t>(&here);
  // The fallback when the stack's bounds cannot be had: 256 KiB below the current frame. The
  // comparison keeps the subtraction from wrapping round, and 1 is used in that case because 0 is
  // taken.
  uintptr_t found = position > kMargin ? position - kMargin : 1;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr) {
      // The stack grows downwards, so the lower address allows deeper recursion. On an 8 MiB stack
      // entered near its top, the fallback allows about 256 KiB, while this bound allows nearly
      // 7.75 MiB.
      uintptr_t bottom = reinterpret_cast<uintptr_t>(low) + kMargin;
      if (bottom < found) found = bottom;
    }
    pthread_attr_destroy(&attributes);
  }
  limit = found;
  return limit;
}

// The stripper works on a copy followed by zero padding, blanked in place.
template <typename Char>
struct PaddedText {
  PaddedText(const Char* data, size_t size)
      : text(new Char[size + sabrel::kPadding]), length(size) {
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size != 0) memcpy(text.get(), data, size * sizeof(Char));
    std::fill_n(text.get() + size, sabrel::kPadding, Char{0});
  }
  std::unique_ptr<Char[]> text;
  size_t length;
};

// Turns the stripper's outcome into the value for script. An empty handle tells the caller to set
// no return value.
template <typename Char>
Local<Value> StripText(Isolate* isolate, Local<Value> source, PaddedText<Char>* padded) {
  sabrel::Options options;
  options.is_identifier_char = IsIdentifierChar;
  options.stack_limit = StripperStackLimit();
  const size_t length = padded->length;
  Char* text = padded->text.get();
  sabrel::Result result = sabrel::Strip(text, length, options);
  switch (result.outcome) {
    case sabrel::Outcome::kUnchanged:
      // The padded copy is dropped and script gets its own string back, so it can compare the two
      // to see that nothing changed.
      return source;
    case sabrel::Outcome::kStripped: {
      v8::MaybeLocal<String> code;
      // Types are blanked in place, so the code has the same length as the source and positions in
      // it stay valid. The width of Char picks the matching V8 constructor.
      if constexpr (sizeof(Char) == 1) {
        code = String::NewFromOneByte(isolate, text, v8::NewStringType::kNormal,
                                      static_cast<int>(length));
      } else {
        code = String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text),
                                      v8::NewStringType::kNormal, static_cast<int>(length));
      }
      Local<String> out;
      if (!code.ToLocal(&out)) return Local<Value>();
      return out;
    }
    case sabrel::Outcome::kTooDeep:
      return v8::Null(isolate);
    case sabrel::Outcome::kOutOfMemory:
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
      return Local<Value>();
    // Takes the remaining outcomes, which are reported as data and not thrown: script gets the
    // message and position, and the last item tells unsupported syntax from a parse error.
    default: {
      Local<String> message;
      if (!String::NewFromTwoByte(
               isolate, reinterpret_cast<const uint16_t*>(result.message.data()),
               v8::NewStringType::kNormal, static_cast<int>(result.message.size()))
               .ToLocal(&message)) {
        return Local<Value>();
      }
      Local<Value> parts[] = {
          message, v8::Integer::NewFromUnsigned(isolate, result.line),
          v8::Integer::NewFromUnsigned(isolate, result.column),
          v8::Boolean::New(isolate, result.outcome == sabrel::Outcome::kUnsupported)};
      return Array::New(isolate, parts, 4);
    }
  }
}

// stripTypeScriptTypes(source) -> the source with its types blanked (the
// same string when it has none), [message, line, column, unsupported] when
// it does not parse or needs code generation, or null when it nests deeper
// than the stack allows.
void StripTypeScriptTypes(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsString());
  // The stripper's copy and tables take a few bytes per character: a text
  // too large for them is an error to the caller, not an exception left to
  // cross the engine's frames.
  try {
    // The copy is made before anything is allocated on the engine's heap.
    std::optional<PaddedText<uint8_t>> one_byte;
    std::optional<PaddedText<char16_t>> two_byte;
    {
      // V8 forbids allocation on its heap while a ValueView is alive. The inner block ends the
      // view before StripText creates strings; the copy lives on outside it.
      String::ValueView view(isolate, args[0].As<String>());
      size_t length = static_cast<size_t>(view.length());
      if (view.is_one_byte()) {
        one_byte.emplace(view.data8(), length);
      } else {
        two_byte.emplace(reinterpret_cast<const char16_t*>(view.data16()), length);
      }
    }
    Local<Value> result = one_byte ? StripText(isolate, args[0], &*one_byte)
                                   : StripText(isolate, args[0], &*two_byte);
    // An empty result leaves the return value alone.
    if (!result.IsEmpty()) args.GetReturnValue().Set(result);
  } catch (const std::bad_alloc&) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
  }
}

}  // namespace

// These names are what script calls. The functions sit on a template shared by the isolate's
// contexts, so they hold no realm and find the current one from their call arguments.
void BindingData::CreatePerIsolateProperties(IsolateData* isolate_data,
                                             Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  SetMethod(isolate, target, "readPackageJSON", ReadPackageJSON);
  SetMethod(isolate, target, "getNearestParentPackageJSON",
            GetNearestParentPackageJSON);
  SetMethod(isolate, target, "getNearestParentPackageJSONType",
            GetNearestParentPackageJSONType);
  SetMethod(isolate, target, "getPackageScopeConfig", GetPackageScopeConfig);
  SetMethod(isolate, target, "getPackageType", GetPackageType);
  SetMethod(isolate, target, "enableCompileCache", EnableCompileCache);
  SetMethod(isolate, target, "getCompileCacheDir", GetCompileCacheDir);
  SetMethod(isolate, target, "flushCompileCache", FlushCompileCache);
  SetMethod(isolate, target, "getCompileCacheEntry", GetCompileCacheEntry);
  SetMethod(isolate, target, "saveCompileCacheEntry", SaveCompileCacheEntry);
  SetMethod(isolate, target, "stripTypeScriptTypes", StripTypeScriptTypes);
}

// Runs for each context: it attaches the BindingData to the realm, then adds the constant tables
// that script uses to read and pass the numbers of this binding.
void BindingData::CreatePerContextProperties(Local<Object> target,
                                             Local<Value> unused,
                                             Local<Context> context,
                                             void* priv) {
  Realm* realm = Realm::GetCurrent(context);
  Isolate* isolate = context->GetIsolate();
  realm->AddBindingData<BindingData>(target);

  // enableCompileCache returns its status as a number, so these names have to stay in the order of
  // the status values.
  const char* statuses[] = {"FAILED", "ENABLED", "ALREADY_ENABLED", "DISABLED"};
  Local<Value> status_values[4];
  for (int i = 0; i < 4; i++) status_values[i] = OneByteString(isolate, statuses[i]);
  target
      ->Set(context, OneByteString(isolate, "compileCacheStatus"),
            Array::New(isolate, status_values, 4))
      .Check();

  auto null_proto_object = [&](std::initializer_list<std::pair<const char*, int>>
                                   entries) {
    Local<Object> obj = Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
    for (const auto& [name, value] : entries) {
      obj->Set(context, OneByteString(isolate, name), v8::Integer::New(isolate, value))
          .Check();
    }
    return obj;
  };
  // The numbers are cast straight to CachedCodeType in getCompileCacheEntry, so the two must
  // agree.
  target
      ->Set(context, OneByteString(isolate, "cachedCodeTypes"),
            null_proto_object(
                {{"kCommonJS", 0}, {"kESM", 1}, {"kStrippedTypeScript", 2}}))
      .Check();
  target
      ->Set(context, OneByteString(isolate, "moduleFormats"),
            null_proto_object({{"kCommonJS", 0}, {"kModule", 1}}))
      .Check();
}

}  // namespace vorn::modules

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(modules,
                                    modules::BindingData::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(modules,
                              modules::BindingData::CreatePerIsolateProperties)
}  // namespace vorn
