// The async context frame: the script value that carries asynchronous
// context (the storage behind async local storage) across asynchronous
// boundaries. It lives in the isolate's continuation-preserved embedder
// data, which the engine carries across promise reactions.
#ifndef SRC_ASYNC_CONTEXT_FRAME_H_
#define SRC_ASYNC_CONTEXT_FRAME_H_

#include "v8.h"

namespace vorn {
namespace async_context_frame {

// Installs a frame for the scope's lifetime and restores the previous one.
class Scope {
 public:
  explicit Scope(v8::Isolate* isolate, v8::Local<v8::Value> frame);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  v8::Isolate* isolate_;
  v8::Global<v8::Value> prev_frame_;
};

v8::Local<v8::Value> current(v8::Isolate* isolate);
// Only when the environment of the current context has
// --async-context-frame on; otherwise the slot keeps what it holds.
void set(v8::Isolate* isolate, v8::Local<v8::Value> value);
// Sets `value` and returns the frame that was current.
v8::Local<v8::Value> exchange(v8::Isolate* isolate, v8::Local<v8::Value> value);

void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv);

}  // namespace async_context_frame
}  // namespace vorn

#endif  // SRC_ASYNC_CONTEXT_FRAME_H_
