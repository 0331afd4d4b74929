// FileHandle: the native object behind the promise file API. It owns one
// descriptor and closes it by promise, synchronously, by release, or, when
// collected while still open, on its own (reporting that as an error).
#ifndef SRC_VORN_FILE_HANDLE_H_
#define SRC_VORN_FILE_HANDLE_H_

#include <uv.h>

#include <string>

#include "async_wrap.h"
#include "base_object.h"
#include "req_wrap.h"
#include "vorn_messaging.h"
#include "v8.h"

namespace vorn {
namespace fs {

class BindingData;

class FileHandle final : public AsyncWrap {
 public:
  // One descriptor on its way to another thread; closed if it never
  // arrives.
  class TransferData final : public worker::TransferData {
   public:
    explicit TransferData(int fd) : fd_(fd) {}
    ~TransferData() override;
    BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                          std::unique_ptr<worker::TransferData> self) override;

   private:
    int fd_;
  };

  enum InternalFields {
    kClosingPromiseSlot = 6,
    kFileHandleInternalFieldCount,
  };

  static FileHandle* New(BindingData* binding_data, int fd,
                         v8::Local<v8::Object> obj = v8::Local<v8::Object>(),
                         const std::string& original_name = std::string(),
                         int64_t offset = -1, int64_t length = -1);
  ~FileHandle() override;

  static void CreatePerIsolateProperties(
      IsolateData* isolate_data, v8::Local<v8::ObjectTemplate> target,
      v8::Local<v8::FunctionTemplate> async_wrap);

  // Script side.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CloseSync(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ReleaseFD(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFDGetter(const v8::FunctionCallbackInfo<v8::Value>& args);

  int GetFD() const { return fd_; }
  bool IsAlive() const { return !closed_; }
  bool IsClosing() const { return closing_; }
  const std::string& original_name() const { return original_name_; }

  // The descriptor, given up without closing it.
  int Release();
  v8::MaybeLocal<v8::Promise> ClosePromise();

  // Open with no close pending: the descriptor can move to another
  // thread.
  TransferMode GetTransferMode() const override;
  std::unique_ptr<worker::TransferData> TransferForMessaging() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FileHandle)
  SET_SELF_SIZE(FileHandle)

 private:
  class CloseReq final : public ReqWrap<uv_fs_t> {
   public:
    CloseReq(Environment* env, v8::Local<v8::Object> obj,
             v8::Local<v8::Promise::Resolver> promise,
             v8::Local<v8::Value> ref);
    ~CloseReq() override;

    FileHandle* file_handle();
    void Resolve();
    void Reject(v8::Local<v8::Value> reason);

    void MemoryInfo(MemoryTracker* tracker) const override;
    SET_MEMORY_INFO_NAME(CloseReq)
    SET_SELF_SIZE(CloseReq)

   private:
    v8::Global<v8::Promise::Resolver> promise_;
    v8::Global<v8::Value> ref_;
  };

  FileHandle(BindingData* binding_data, v8::Local<v8::Object> obj, int fd,
             const std::string& original_name);

  static void AfterClose(uv_fs_t* req);
  // Closes at once (destruction path) and reports it from an immediate.
  void CloseOnCollection();
  void MarkClosed();
  int DispatchClose(CloseReq* req);

  std::string original_name_;
  int fd_;
  bool closing_ = false;
  bool closed_ = false;
  int64_t read_offset_ = -1;
  int64_t read_length_ = -1;
  BaseObjectPtr<BindingData> binding_data_;
  // Set while a close waits for background work on the descriptor.
  BaseObjectPtr<CloseReq> deferred_close_;

  friend class FdInUseTracker;
};

// Background operations on a descriptor: a file handle's close waits until
// none is left, so the descriptor number is never closed (and perhaps
// reused) under a thread-pool read or write.
class FdInUseTracker {
 public:
  static void Acquire(Environment* env, int fd);
  static void Release(Environment* env, int fd);
  static bool InUse(Environment* env, int fd);
  static void DeferClose(Environment* env, int fd, FileHandle* handle);
  // For a handle that is going away while the descriptor is in use.
  static void CloseWhenIdle(Environment* env, int fd);
};

}  // namespace fs
}  // namespace vorn

#endif  // SRC_VORN_FILE_HANDLE_H_
