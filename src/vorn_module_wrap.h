// ES module records: one engine module record owned by one native object,
// exposed to the loader scripts as the class "ModuleWrap" of the
// `module_wrap` binding.
#ifndef SRC_VORN_MODULE_WRAP_H_
#define SRC_VORN_MODULE_WRAP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base_object.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;
class Realm;

namespace loader {

enum ModulePhase : int { kSourcePhase = 1, kDeferPhase = 2, kEvaluationPhase = 3 };

int to_phase_constant(v8::ModuleImportPhase phase);

// A frozen null-prototype object of the attributes in `raw_attributes`,
// which holds `elements_per_attribute` entries per attribute (key first,
// value second).
v8::Local<v8::Object> createImportAttributesContainer(
    Realm* realm, v8::Isolate* isolate, v8::Local<v8::FixedArray> raw_attributes,
    int elements_per_attribute);

// The key that decides whether two module requests must link to the same
// module: the specifier and the import attributes (not the phase).
struct ModuleCacheKey {
  std::string specifier;
  std::vector<std::pair<std::string, std::string>> import_attributes;
  uint64_t hash = 0;

  static ModuleCacheKey From(v8::Local<v8::Context> context,
                             v8::Local<v8::String> specifier,
                             v8::Local<v8::FixedArray> raw_attributes);
  std::string ToString() const;
  bool operator==(const ModuleCacheKey& other) const {
    return specifier == other.specifier &&
           import_attributes == other.import_attributes;
  }
  struct Hash {
    size_t operator()(const ModuleCacheKey& key) const { return key.hash; }
  };
};

// Whether the main module's evaluation settled (true when there is none);
// asked when the process is about to exit with code 0.
bool CheckEntryPointSettled(Environment* env);

class ModuleWrap : public BaseObject {
 public:
  enum InternalFields {
    kModuleRecordSlot = BaseObject::kInternalFieldCount,
    kModuleSourceObjectSlot,
    kSyntheticStepsSlot,
    kContextHolderSlot,
    kLinkedArraySlot,
    kInternalFieldCount
  };

  ~ModuleWrap() override;

  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);

  // Compiles ES module text. Without `user_cached_data` the compile cache
  // would be asked (there is none yet); with it, exactly that is offered.
  static v8::MaybeLocal<v8::Module> CompileSourceTextModule(
      Realm* realm, v8::Local<v8::String> source, v8::Local<v8::String> url,
      int line_offset, int column_offset,
      v8::Local<v8::Data> host_defined_options,
      std::optional<v8::ScriptCompiler::CachedData*> user_cached_data,
      bool* cache_rejected_out);

  // The options handed to the engine with compiled code: 9 entries, the
  // 9th the id symbol that routes dynamic import() back to its loader.
  static v8::Local<v8::Data> GetHostDefinedOptions(v8::Isolate* isolate,
                                                   v8::Local<v8::Symbol> symbol);

  static ModuleWrap* GetFromModule(Environment* env, v8::Local<v8::Module> module);

  v8::Local<v8::Context> context() const;
  v8::Local<v8::Module> module(v8::Isolate* isolate) const {
    return module_.Get(isolate);
  }
  bool HasAsyncGraph();
  // At exit: false (after warning) when the module's top-level await never
  // settled.
  bool CheckUnsettledTopLevelAwait();

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ModuleWrap)
  SET_SELF_SIZE(ModuleWrap)

 private:
  ModuleWrap(Realm* realm, v8::Local<v8::Object> object,
             v8::Local<v8::Module> module, v8::Local<v8::String> url,
             v8::Local<v8::Object> context_object,
             v8::Local<v8::Value> synthetic_evaluation_step);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Link(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetModuleRequests(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetModuleRequestSpecifiers(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Instantiate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Evaluate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EvaluateSync(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSyntheticExport(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetModuleSourceObject(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetModuleSourceObject(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateCachedData(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetNamespace(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetStatus(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetError(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasAsyncGraphGetter(v8::Local<v8::Name> property,
                                  const v8::PropertyCallbackInfo<v8::Value>& info);

  static v8::MaybeLocal<v8::Value> SyntheticModuleEvaluationStepsCallback(
      v8::Local<v8::Context> context, v8::Local<v8::Module> module);
  static v8::MaybeLocal<v8::Module> ResolveModuleCallback(
      v8::Local<v8::Context> context, size_t module_request_index,
      v8::Local<v8::Module> referrer);
  static v8::MaybeLocal<v8::Object> ResolveSourceCallback(
      v8::Local<v8::Context> context, size_t module_request_index,
      v8::Local<v8::Module> referrer);
  static ModuleWrap* ResolveModule(v8::Local<v8::Context> context,
                                   size_t module_request_index,
                                   v8::Local<v8::Module> referrer);

  std::string module_url_;
  v8::Global<v8::Module> module_;
  bool synthetic_ = false;
  bool is_linked_ = false;
  std::optional<bool> async_graph_cache_;
  int32_t identity_hash_ = 0;
  std::vector<ModuleWrap*> request_targets_;
};

}  // namespace loader
}  // namespace vorn

#endif  // SRC_VORN_MODULE_WRAP_H_
