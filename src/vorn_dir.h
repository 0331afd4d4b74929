// The "fs_dir" binding: directory streams read in batches of entries.
#ifndef SRC_VORN_DIR_H_
#define SRC_VORN_DIR_H_

#include <uv.h>

#include <vector>

#include "async_wrap.h"
#include "v8.h"

namespace vorn {
namespace fs_dir {

class DirHandle final : public AsyncWrap {
 public:
  static DirHandle* New(Environment* env, uv_dir_t* dir);
  ~DirHandle() override;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Read(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_dir_t* dir() { return dir_; }
  bool closed() const { return closed_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(DirHandle)
  SET_SELF_SIZE(DirHandle)

 private:
  DirHandle(Environment* env, v8::Local<v8::Object> obj, uv_dir_t* dir);
  void GCClose();

  uv_dir_t* dir_;
  std::vector<uv_dirent_t> dirents_;
  bool closed_ = false;
};

// The end ('e') of an asynchronous directory request, named by its libuv
// request type, when "vorn.fs_dir.async" is traced.
void TraceAsyncDirEnd(const void* request, const uv_fs_t* req);

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                v8::Local<v8::ObjectTemplate> target);
void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv);

}  // namespace fs_dir
}  // namespace vorn

#endif  // SRC_VORN_DIR_H_
