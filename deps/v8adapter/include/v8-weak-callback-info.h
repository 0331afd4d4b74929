// What a weak Global's callback receives when its object has died.
#ifndef V8ADAPTER_V8_WEAK_CALLBACK_INFO_H_
#define V8ADAPTER_V8_WEAK_CALLBACK_INFO_H_

#include "v8-forward.h"

namespace v8 {

static constexpr int kEmbedderFieldsInWeakCallback = 2;

// kParameter passes the parameter only; kInternalFields also passes the
// aligned pointers of the object's first two internal fields, read while
// the object still existed.
enum class WeakCallbackType { kParameter, kInternalFields, kFinalizer };

template <typename T>
class WeakCallbackInfo {
 public:
  using Callback = void (*)(const WeakCallbackInfo<T>& data);

  WeakCallbackInfo(Isolate* isolate, T* parameter,
                   void* embedder_fields[kEmbedderFieldsInWeakCallback],
                   Callback* callback)
      : isolate_(isolate), parameter_(parameter), callback_(callback) {
    for (int i = 0; i < kEmbedderFieldsInWeakCallback; ++i)
      embedder_fields_[i] = embedder_fields[i];
  }

  Isolate* GetIsolate() const { return isolate_; }
  T* GetParameter() const { return parameter_; }
  void* GetInternalField(int index) const {
    return index >= 0 && index < kEmbedderFieldsInWeakCallback
               ? embedder_fields_[index]
               : nullptr;
  }

  // The first pass may not touch script or handles to the dead object; what
  // needs script goes into the second pass, run later as a platform task.
  void SetSecondPassCallback(Callback callback) const { *callback_ = callback; }

 private:
  Isolate* isolate_;
  T* parameter_;
  Callback* callback_;
  void* embedder_fields_[kEmbedderFieldsInWeakCallback];
};

}  // namespace v8

#endif  // V8ADAPTER_V8_WEAK_CALLBACK_INFO_H_
