// ES module records, their requests and synthetic modules.
//
// A Module handle holds the engine's module record. The engine has no
// synthetic modules: CreateSyntheticModule generates a small source module
// that declares the exports and lets SetSyntheticModuleExport assign them
// while its evaluation steps run.
#ifndef V8ADAPTER_V8_MODULE_H_
#define V8ADAPTER_V8_MODULE_H_

#include <cstddef>
#include <tuple>
#include <vector>

#include "v8-data.h"
#include "v8-forward.h"
#include "v8-isolate-services.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-memory-span.h"

namespace v8 {

class UnboundModuleScript;

// A fixed-length list of handles (module requests, import attributes).
class FixedArray : public Data {
 public:
  int Length() const;
  Local<Data> Get(Local<Context> context, int i) const;
  static FixedArray* Cast(Data* data) { return static_cast<FixedArray*>(data); }
};

class Location {
 public:
  Location(int line_number, int column_number)
      : line_number_(line_number), column_number_(column_number) {}
  int GetLineNumber() { return line_number_; }
  int GetColumnNumber() { return column_number_; }

 private:
  int line_number_;
  int column_number_;
};

class ModuleRequest : public Data {
 public:
  Local<String> GetSpecifier() const;
  ModuleImportPhase GetPhase() const;
  // Key, value and source offset of each attribute (three entries each).
  Local<FixedArray> GetImportAttributes() const;
  // Offset of the specifier in the module source (see
  // Module::SourceOffsetToLocation).
  int GetSourceOffset() const;
  static ModuleRequest* Cast(Data* data) {
    return static_cast<ModuleRequest*>(data);
  }
};

class Module : public Data {
 public:
  enum Status {
    kUninstantiated,
    kInstantiating,
    kInstantiated,
    kEvaluating,
    kEvaluated,
    kErrored
  };

  Status GetStatus() const;
  // The error of an errored module.
  Local<Value> GetException() const;
  Local<FixedArray> GetModuleRequests() const;
  Location SourceOffsetToLocation(int offset) const;
  int GetIdentityHash() const;
  int ScriptId() const;

  using ResolveModuleCallback = MaybeLocal<Module> (*)(
      Local<Context> context, Local<String> specifier,
      Local<FixedArray> import_attributes, Local<Module> referrer);
  using ResolveSourceCallback = MaybeLocal<Object> (*)(
      Local<Context> context, Local<String> specifier,
      Local<FixedArray> import_attributes, Local<Module> referrer);
  using ResolveModuleByIndexCallback = MaybeLocal<Module> (*)(
      Local<Context> context, size_t module_request_index,
      Local<Module> referrer);
  using ResolveSourceByIndexCallback = MaybeLocal<Object> (*)(
      Local<Context> context, size_t module_request_index,
      Local<Module> referrer);

  // Source-phase imports are not supported by the engine: the source
  // callbacks are accepted and never called.
  V8_WARN_UNUSED_RESULT Maybe<bool> InstantiateModule(
      Local<Context> context, ResolveModuleCallback module_callback,
      ResolveSourceCallback source_callback = nullptr);
  V8_WARN_UNUSED_RESULT Maybe<bool> InstantiateModule(
      Local<Context> context, ResolveModuleByIndexCallback module_callback,
      ResolveSourceByIndexCallback source_callback = nullptr);

  // A promise settled by the evaluation (top-level await included).
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Evaluate(Local<Context> context);
  Local<Value> GetModuleNamespace();
  Local<UnboundModuleScript> GetUnboundModuleScript();

  bool IsGraphAsync() const;
  bool HasTopLevelAwait() const;
  bool IsSourceTextModule() const;
  bool IsSyntheticModule() const;

  using SyntheticModuleEvaluationSteps =
      MaybeLocal<Value> (*)(Local<Context> context, Local<Module> module);
  static Local<Module> CreateSyntheticModule(
      Isolate* isolate, Local<String> module_name,
      const MemorySpan<const Local<String>>& export_names,
      SyntheticModuleEvaluationSteps evaluation_steps);
  // Only while the module's evaluation steps run, or after evaluation.
  V8_WARN_UNUSED_RESULT Maybe<bool> SetSyntheticModuleExport(
      Isolate* isolate, Local<String> export_name, Local<Value> export_value);

  // The modules of this graph whose top-level await has not settled, each
  // with a message placed at its first top-level await. The engine does
  // not say which await a module is waiting at: while the graph's
  // evaluation is pending, every module of it that uses top-level await is
  // listed.
  std::vector<std::tuple<Local<Module>, Local<Message>>>
  GetStalledTopLevelAwaitMessages(Isolate* isolate);

  static Module* Cast(Data* data) { return static_cast<Module*>(data); }
};

// The compiled, context-independent part of a source text module.
class UnboundModuleScript : public Data {
 public:
  Local<Value> GetSourceURL();
  Local<Value> GetSourceMappingURL();
};

}  // namespace v8

#endif  // V8ADAPTER_V8_MODULE_H_
