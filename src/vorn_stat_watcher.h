// Polling file watchers: "StatWatcher" of the "fs" binding compares a
// path's stat at an interval and reports the current and previous stat.
#ifndef SRC_VORN_STAT_WATCHER_H_
#define SRC_VORN_STAT_WATCHER_H_

#include "handle_wrap.h"

namespace vorn {

class ExternalReferenceRegistry;

namespace fs {
class BindingData;
}

class StatWatcher : public HandleWrap {
 public:
  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "StatWatcher"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  StatWatcher(fs::BindingData* binding_data, v8::Local<v8::Object> wrap,
              bool use_bigint);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Callback(uv_fs_poll_t* handle, int status,
                       const uv_stat_t* prev, const uv_stat_t* curr);

  uv_fs_poll_t watcher_;
  const bool use_bigint_;
  BaseObjectPtr<fs::BindingData> binding_data_;
};

}  // namespace vorn

#endif  // SRC_VORN_STAT_WATCHER_H_
