// Streaming WebAssembly compilation, native side: the engine's streaming
// callback hands each stream to the script implementation registered
// through the "wasm_web_api" binding, wrapped in a WasmStreamingObject.
#ifndef SRC_VORN_WASM_WEB_API_H_
#define SRC_VORN_WASM_WEB_API_H_

#include <cstddef>
#include <memory>

#include "base_object.h"
#include "memory_tracker.h"
#include "v8.h"

namespace vorn {

class Environment;

namespace wasm_web_api {

// The script's handle on one engine stream: setURL, push, finish, abort.
class WasmStreamingObject final : public BaseObject {
 public:
  WasmStreamingObject(Environment* env, v8::Local<v8::Object> object);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(WasmStreamingObject)
  SET_SELF_SIZE(WasmStreamingObject)

  static v8::MaybeLocal<v8::Function> Initialize(Environment* env);
  static v8::MaybeLocal<v8::Object> Create(
      Environment* env, std::shared_ptr<v8::WasmStreaming> streaming);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetURL(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Push(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Finish(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Abort(const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  std::shared_ptr<v8::WasmStreaming> streaming_;
  size_t received_bytes_ = 0;
};

// The isolate's WebAssembly streaming callback.
void StartStreamingCompilation(const v8::FunctionCallbackInfo<v8::Value>& info);

}  // namespace wasm_web_api
}  // namespace vorn

#endif  // SRC_VORN_WASM_WEB_API_H_
