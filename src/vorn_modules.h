// The `modules` binding: the package.json reader of the module loaders.
// Each package.json is read and parsed at most once per realm; only the
// fields the loaders use are kept.
#ifndef SRC_VORN_MODULES_H_
#define SRC_VORN_MODULES_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base_object.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class IsolateData;
class Realm;

namespace modules {

class BindingData : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::modules_binding_data;

  struct PackageConfig {
    std::string file_path;
    std::optional<std::string> name;
    std::optional<std::string> main;
    std::string type = "none";
    std::optional<std::string> exports;
    std::optional<std::string> imports;
    std::optional<std::string> scripts;
    std::string raw_json;

    // [name, main, type, imports, exports, file_path]
    v8::Local<v8::Array> Serialize(Realm* realm) const;
  };

  struct ErrorContext {
    std::optional<std::string> base;
    std::string specifier;
  };

  // Why a parse failed: the document is not a valid package.json, or the
  // memory to read it ran out.
  enum class ParseResult { kOk, kInvalid, kOutOfMemory };
  // Fills `config` from `config->raw_json`; no script involvement, so the
  // rules can be tested on their own.
  static ParseResult ParsePackageJson(PackageConfig* config);

  BindingData(Realm* realm, v8::Local<v8::Object> object);
  ~BindingData() override;

  static BindingData* Get(Realm* realm);

  // The cached read: the realm's record, or null (no file, or an
  // invalid-package error is pending).
  static const PackageConfig* GetPackageJSON(
      Realm* realm, std::string_view path,
      const ErrorContext* error_context = nullptr);
  static const PackageConfig* TraverseParent(Realm* realm, std::string_view start);

  // Where a package-scope walk from a directory ended: the package.json
  // found (or null) and the last candidate path tried.
  struct ScopeResult {
    const PackageConfig* config = nullptr;
    std::string stop_path;
  };
  // Walks from `dir` towards the root for the package.json that scopes it.
  static ScopeResult PackageScopeOf(Realm* realm, const std::string& dir,
                                    const ErrorContext& context);

  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  // Both file reads and their absence are kept for the realm's life, so a
  // walk's answer depends only on the directory it starts from: each start
  // directory's answer is kept too (walks that raised an error are not).
  // The config pointers point into package_configs_, whose nodes never move.
  std::unordered_map<std::string, std::optional<PackageConfig>> package_configs_;
  std::unordered_map<std::string, const PackageConfig*> nearest_parent_by_dir_;
  std::unordered_map<std::string, ScopeResult> scope_by_dir_;
};

}  // namespace modules
}  // namespace vorn

#endif  // SRC_VORN_MODULES_H_
