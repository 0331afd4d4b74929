// The "wasi" binding: the WASI class, one tavrel library instance per
// object, serving the 46 WASI preview 1 imports over the guest's linear
// memory.
#ifndef SRC_VORN_WASI_H_
#define SRC_VORN_WASI_H_

#include "base_object.h"
#include "tavrel.h"
#include "v8.h"

namespace vorn {
namespace wasi {

// The guest's linear memory as one call sees it: taken anew on every call,
// since the memory may grow between calls.
struct WasmMemory {
  char* data;
  size_t size;
};

class WASI : public BaseObject {
 public:
  WASI(Environment* env, v8::Local<v8::Object> object,
       tavrel_options_t* options);
  ~WASI() override;

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMemory(const v8::FunctionCallbackInfo<v8::Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(WASI)
  SET_SELF_SIZE(WASI)

  // The library's allocator hooks: every block carries a 16-byte header
  // holding its size, so the bytes can be counted and capped.
  static void* MallocImpl(size_t size, void* user_data);
  static void FreeImpl(void* ptr, void* user_data);
  static void* CallocImpl(size_t count, size_t size, void* user_data);
  static void* ReallocImpl(void* ptr, size_t size, void* user_data);

  // The library may hold at most this much host memory per instance;
  // past it, its allocations fail and the guest gets ENOMEM.
  static constexpr size_t kMemoryLimit = 64 * 1024 * 1024;

  tavrel_t* instance() { return &instance_; }
  bool has_memory() const { return !memory_.IsEmpty(); }
  // Fills the view; false with an exception pending when the buffer cannot
  // be read.
  bool GetView(WasmMemory* view);
  bool tracing() const { return tracing_; }

 private:
  void AdjustMemory(int64_t change);

  tavrel_t instance_;
  v8::Global<v8::Object> memory_;
  tavrel_mem_t allocator_;
  size_t current_tavrel_memory_ = 0;
  bool initialized_ = false;
  bool tracing_ = false;
};

}  // namespace wasi
}  // namespace vorn

#endif  // SRC_VORN_WASI_H_
