// Streaming WebAssembly compilation: WebAssembly.compileStreaming and
// instantiateStreaming hand their source (once resolved) to the isolate's
// streaming callback, with a WasmStreaming the embedder feeds the bytes into.
//
// The callback's data (FunctionCallbackInfo::Data) is the stream's holder;
// WasmStreaming::Unpack takes a share of the stream from it. Compilation
// finishes on the engine's helper threads after Finish, and the script's
// promise settles on the isolate's thread, through its foreground task
// runner, like asynchronous WebAssembly.compile.
#ifndef V8ADAPTER_V8_WASM_H_
#define V8ADAPTER_V8_WASM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

// A compiled module shared between isolates (a module posted to a worker).
// The engine offers no bytes of it for caching: the caching callback given
// to WasmStreaming::Finish is never called.
class CompiledWasmModule final {
 public:
  class Impl;
  explicit CompiledWasmModule(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

class WasmModuleObject : public Object {
 public:
  CompiledWasmModule GetCompiledModule();
  // A new module object of the current context over a module compiled
  // anywhere.
  static V8_WARN_UNUSED_RESULT MaybeLocal<WasmModuleObject> FromCompiledModule(
      Isolate* isolate, const CompiledWasmModule& compiled);
  static WasmModuleObject* Cast(Value* value) { return static_cast<WasmModuleObject*>(value); }
};

class WasmStreaming final {
 public:
  class WasmStreamingImpl;

  explicit WasmStreaming(std::unique_ptr<WasmStreamingImpl> impl);
  ~WasmStreaming();
  WasmStreaming(const WasmStreaming&) = delete;
  WasmStreaming& operator=(const WasmStreaming&) = delete;

  // Copies `size` bytes into the stream. Any thread; ignored once the
  // stream has finished or been aborted.
  void OnBytesReceived(const uint8_t* bytes, size_t size);

  // No more bytes: compilation completes and the promise settles.
  void Finish(const std::function<void(CompiledWasmModule)>& caching_callback = {});

  // Ends the stream. With a value, the promise is rejected with it; with
  // none, the promise is left pending. On the isolate's thread.
  void Abort(MaybeLocal<Value> exception);

  // The module's source URL (UTF-8). Applies only before the first bytes
  // reach the engine.
  void SetUrl(const char* url, size_t length);

  // The stream behind a streaming callback's data.
  static std::shared_ptr<WasmStreaming> Unpack(Isolate* isolate, Local<Value> value);

 private:
  std::unique_ptr<WasmStreamingImpl> impl_;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_WASM_H_
