#ifndef SRC_VORN_BUILTINS_H_
#define SRC_VORN_BUILTINS_H_

// The built-in loader: how an environment reaches the built-in script
// modules compiled into the executable. It lists and finds their sources,
// compiles them into functions or ES modules under the script name
// "vorn:<id>", and keeps a table of engine code caches that worker threads
// share.

#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtin_info.h"
#include "builtin_source_table.h"
#include "threadsafe_copy.h"
#include "v8.h"

namespace vorn {

class IsolateData;
class Realm;

namespace builtins {

// One code cache: bytes the engine made for one built-in. `owner` keeps
// them alive (the engine's cached-data object, or the buffer they were read
// into); it is empty for bytes in the executable's read-only data.
struct BuiltinCodeCacheData {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  std::shared_ptr<const void> owner;
};

struct CodeCacheInfo {
  std::string id;
  BuiltinCodeCacheData data;
};

// "<builtins::CodeCacheInfo id=fs, length=1234"
std::ostream& operator<<(std::ostream& output, const CodeCacheInfo& info);

struct BuiltinRequireCategories {
  std::set<std::string> can_be_required;
  std::set<std::string> cannot_be_required;
};

// The code caches compiled into the executable at build time (empty when
// the build made none).
const std::vector<CodeCacheInfo>& EmbeddedCodeCache();

class BuiltinLoader {
 public:
  enum class Result : int32_t { kWithCache = 0, kWithoutCache = 1 };

  // Shared by an environment's loader and the loaders of all worker threads
  // it creates; every access goes through `lock`.
  struct BuiltinCodeCache {
    ReaderWriterLock lock;
    std::unordered_map<std::string, BuiltinCodeCacheData> entries;
    // The executable's own table, read in place: copying its few hundred
    // records into `entries` cost every start about 0.25 M instructions.
    // A record in `entries` takes precedence only where the table has
    // none of its id or where it was saved later.
    const std::vector<CodeCacheInfo>* embedded = nullptr;
    bool has_cached_builtins = false;
  };

  // The ids of a loader's table in ascending byte order, read in place.
  class BuiltinIds {
   public:
    class Iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = std::string;
      using difference_type = std::ptrdiff_t;
      using pointer = const std::string*;
      using reference = const std::string&;

      Iterator() = default;
      explicit Iterator(BuiltinSourceMap::const_iterator it) : it_(it) {}
      reference operator*() const { return it_->first; }
      pointer operator->() const { return &it_->first; }
      Iterator& operator++() {
        ++it_;
        return *this;
      }
      Iterator operator++(int) {
        Iterator before = *this;
        ++it_;
        return before;
      }
      bool operator==(const Iterator& other) const = default;

     private:
      BuiltinSourceMap::const_iterator it_;
    };

    explicit BuiltinIds(const BuiltinSourceMap& map) : map_(&map) {}
    Iterator begin() const { return Iterator(map_->begin()); }
    Iterator end() const { return Iterator(map_->end()); }
    size_t size() const { return map_->size(); }

   private:
    const BuiltinSourceMap* map_;
  };

  BuiltinLoader();
  ~BuiltinLoader();
  BuiltinLoader(const BuiltinLoader&) = delete;
  BuiltinLoader& operator=(const BuiltinLoader&) = delete;

  // Sources. ----------------------------------------------------------------

  // Valid while this loader neither adds a source nor takes another
  // loader's sources.
  BuiltinIds GetBuiltinIds() const;
  bool Exists(const char* id);
  // Whether `id` is still a placeholder file (the marker in its head): its
  // web globals stay absent until the real module replaces the file.
  bool IsPlaceholder(const char* id);
  BuiltinRequireCategories GetBuiltinCategories() const;
  // Never null: an id the table lacks ends the process.
  const BuiltinSource* LoadBuiltinSource(v8::Isolate* isolate, const char* id);
  // The build configuration text, as a new script string.
  v8::Local<v8::String> GetConfigString(v8::Isolate* isolate);
  const StaticExternalByteResource& config_text() const { return *config_text_; }

  // For embedders: add or replace a source in this loader only. The text
  // of `source` must outlive the loader's use of it.
  const BuiltinSource* AddFromDisk(const char* id, const std::string& filename,
                                   const BuiltinText& source);
  // Reads `filename` once per process and id; a file that cannot be read
  // or is not UTF-8 ends the process with a message naming it.
  const BuiltinSource* AddExternalizedBuiltin(const char* id,
                                              const char* filename);
  // Share another loader's sources and code caches (worker threads).
  void CopySourceAndCodeCacheReferenceFrom(const BuiltinLoader* other);

  // Compile options. ----------------------------------------------------

  void set_eager_compile_all(bool value) { eager_compile_all_ = value; }
  bool eager_compile_all() const { return eager_compile_all_; }
  void set_eager_compile_ids(std::unordered_set<std::string> ids) {
    eager_compile_ids_ = std::move(ids);
  }
  const std::unordered_set<std::string>& eager_compile_ids() const {
    return eager_compile_ids_;
  }

  // Code caches. ----------------------------------------------------------

  static void RecordResult(const std::string& id, Result result, Realm* realm);
  void SaveCodeCache(const std::string& id, v8::Local<v8::Data> compiled);
  // Adds the records (the first record of an id wins, and so does a cache
  // already stored) and marks the table as filled.
  void RefreshCodeCache(const std::vector<CodeCacheInfo>& in);
  // The same with EmbeddedCodeCache(), whose records are not copied.
  void UseEmbeddedCodeCache();
  bool has_cached_builtins() const;
  // The entry of `id` with a share of its owner, or an empty record.
  BuiltinCodeCacheData FindCodeCache(const std::string& id);
  bool CompileAllBuiltinsAndCopyCodeCache(v8::Local<v8::Context> context,
                                          const std::vector<std::string>& eager,
                                          std::vector<CodeCacheInfo>* out);

  // Compilation. ----------------------------------------------------------

  // A function for kinds 0 to 4, a module for kind 5. With a null realm
  // nothing is recorded and no cache is saved.
  v8::MaybeLocal<v8::Data> LookupAndCompile(v8::Local<v8::Context> context,
                                            const char* id, Realm* realm);
  v8::MaybeLocal<v8::Data> LookupAndCompile(v8::Local<v8::Context> context,
                                            const BuiltinSource* entry,
                                            Realm* realm);
  v8::MaybeLocal<v8::Function> LookupAndCompileFunction(
      v8::Local<v8::Context> context, const char* id, Realm* realm);
  v8::MaybeLocal<v8::Value> CompileAndCallWith(v8::Local<v8::Context> context,
                                               const char* id, int argc,
                                               v8::Local<v8::Value> argv[],
                                               Realm* realm);

  // ES modules. ------------------------------------------------------------

  // The module with every module it imports compiled and cached in this
  // loader (shared by all realms of the environment).
  v8::MaybeLocal<v8::Module> LoadBuiltinSourceTextModule(Realm* realm, const char* id);
  // Loads, instantiates and evaluates; {promise, namespace} with a null
  // prototype.
  v8::MaybeLocal<v8::Object> ImportBuiltinSourceTextModule(Realm* realm, const char* id);
  static v8::MaybeLocal<v8::Module> ResolveModuleCallback(
      v8::Local<v8::Context> context, v8::Local<v8::String> specifier,
      v8::Local<v8::FixedArray> import_attributes, v8::Local<v8::Module> referrer);

  // The "builtins" binding. ---------------------------------------------------

  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context, void* priv);
  static void ConfigStringGetter(v8::Local<v8::Name> property,
                                 const v8::PropertyCallbackInfo<v8::Value>& info);
  static void BuiltinIdsGetter(v8::Local<v8::Name> property,
                               const v8::PropertyCallbackInfo<v8::Value>& info);
  static void PublicBuiltinIdsGetter(v8::Local<v8::Name> property,
                               const v8::PropertyCallbackInfo<v8::Value>& info);
  static void GetBuiltinCategories(v8::Local<v8::Name> property,
                                   const v8::PropertyCallbackInfo<v8::Value>& info);
  static void GetNatives(v8::Local<v8::Name> property,
                         const v8::PropertyCallbackInfo<v8::Value>& info);
  static void CompileFunction(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasCachedBuiltins(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsPlaceholderBuiltin(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ImportBuiltinSourceTextModule(const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  BuiltinSourceTable source_table_;
  const StaticExternalByteResource* config_text_;
  bool eager_compile_all_ = false;
  std::unordered_set<std::string> eager_compile_ids_;
  std::shared_ptr<BuiltinCodeCache> shared_code_cache_;
  std::unordered_map<std::string, v8::Global<v8::Module>> source_text_modules_;
};

// setInternalLoaders(internalBinding, requireBuiltin) of the binding.
void SetInternalLoaders(const v8::FunctionCallbackInfo<v8::Value>& args);

// "vorn:" followed by the id: the script name of a built-in.
std::string BuiltinScriptName(const std::string& id);

// "./name.mjs" -> "internal/deps/v8/tools/name"; other specifiers are ids.
std::string ResolveRequestForBuiltin(const std::string& specifier);

// Lets the engine find a built-in's text by its script name instead of
// keeping a copy. Idempotent; every loader's constructor calls it.
void InitializeBuiltinSourceTexts();

}  // namespace builtins
}  // namespace vorn

#endif  // SRC_VORN_BUILTINS_H_
