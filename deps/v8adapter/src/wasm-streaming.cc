// Streaming WebAssembly compilation (WebAssembly.compileStreaming and
// instantiateStreaming) on the engine's stream consumer.
//
// The engine resolves the script's source, then calls our consume hook with
// a JS::StreamConsumer. The hook calls the embedder's streaming callback
// with the source and a holder of a WasmStreaming, which the embedder feeds.
// The consumer's end (streamEnd or streamError) hands the compile task to a
// helper thread; the task settles the promise through the isolate's
// dispatch queue (wasm-dispatch.cc), on the isolate's thread.
//
// Two engine rules shape this file:
//  - When the hook fails, the engine frees the consumer at once; so nothing
//    reaches the consumer while the embedder's callback runs. Calls made
//    then are held back and replayed once the callback has returned.
//  - An error reaches the promise only as a number given to streamError,
//    which the engine passes back to ReportStreamError on the isolate's
//    thread. Abort keeps its value under such a number until then.
#include <set>
#include <string>
#include <unordered_map>

#include <js/WasmModule.h>

#include "scripting.h"
#include "services.h"

namespace v8 {

using internal::IsolateImpl;

namespace internal {
namespace {

// Numbers given to streamError. 0 is the engine's own (out of memory).
constexpr size_t kEngineOutOfMemory = 0;
// Ends the stream leaving the promise pending (Abort without a value, a
// stream the embedder dropped, isolate teardown).
constexpr size_t kSilentAbort = 1;
constexpr size_t kFirstAbortValue = 2;

// The open streams of an isolate, so teardown can end them before the
// engine shuts its asynchronous tasks down (it waits for every consumer to
// end). Shared with the streams, which may outlive the isolate.
struct StreamRegistry {
  std::mutex mutex;
  bool closed = false;
  std::set<WasmStreaming::WasmStreamingImpl*> open;
};

struct StreamingState {
  WasmStreamingCallback callback = nullptr;
  std::shared_ptr<StreamRegistry> registry = std::make_shared<StreamRegistry>();
  // Abort values waiting for ReportStreamError (isolate's thread only).
  size_t next_code = kFirstAbortValue;
  std::unordered_map<size_t, std::unique_ptr<JS::PersistentRooted<JS::Value>>> abort_values;
};

StreamingState* StateOf(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  return services != nullptr ? static_cast<StreamingState*>(services->wasm_streaming) : nullptr;
}

}  // namespace
}  // namespace internal

class WasmStreaming::WasmStreamingImpl {
 public:
  WasmStreamingImpl(std::shared_ptr<internal::StreamRegistry> registry,
                    JS::StreamConsumer* consumer)
      : registry_(std::move(registry)), consumer_(consumer) {
    std::lock_guard<std::mutex> lock(registry_->mutex);
    registry_->open.insert(this);
  }

  // A stream dropped unfinished ends without settling the promise.
  ~WasmStreamingImpl() {
    std::lock_guard<std::mutex> registry_lock(registry_->mutex);
    registry_->open.erase(this);
    End(internal::kSilentAbort);
  }

  void OnBytesReceived(const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || consumer_ == nullptr || size == 0) return;
    if (deferring_)
      held_bytes_.insert(held_bytes_.end(), bytes, bytes + size);
    else
      Feed(bytes, size);
  }

  void SetUrl(std::string url) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || consumer_ == nullptr) return;
    if (deferring_)
      held_url_ = std::move(url);
    else if (!fed_)
      consumer_->noteResponseURLs(url.c_str(), nullptr);
  }

  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    if (consumer_ == nullptr) return;
    if (deferring_) {
      held_end_ = HeldEnd::kFinish;
      return;
    }
    JS::StreamConsumer* consumer = std::exchange(consumer_, nullptr);
    consumer->streamEnd(nullptr);
  }

  // False when the stream had already ended: `code` was not handed over.
  bool Abort(size_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || consumer_ == nullptr) return false;
    ended_ = true;
    if (deferring_) {
      held_end_ = HeldEnd::kAbort;
      held_code_ = code;
      held_bytes_.clear();
      return true;
    }
    std::exchange(consumer_, nullptr)->streamError(code);
    return true;
  }

  bool ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }

  // After the embedder's callback returned normally: replays what it did
  // meanwhile.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    deferring_ = false;
    if (consumer_ == nullptr) return;
    if (held_url_.has_value()) consumer_->noteResponseURLs(held_url_->c_str(), nullptr);
    if (!held_bytes_.empty()) Feed(held_bytes_.data(), held_bytes_.size());
    std::vector<uint8_t>().swap(held_bytes_);
    held_url_.reset();
    if (consumer_ == nullptr) return;
    if (held_end_ == HeldEnd::kFinish)
      std::exchange(consumer_, nullptr)->streamEnd(nullptr);
    else if (held_end_ == HeldEnd::kAbort)
      std::exchange(consumer_, nullptr)->streamError(held_code_);
  }

  // The hook failed and the engine frees the consumer: forget it. Returns
  // the code of an abort that was held back, if any.
  std::optional<size_t> Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<size_t> held;
    if (held_end_ == HeldEnd::kAbort) held = held_code_;
    deferring_ = false;
    ended_ = true;
    consumer_ = nullptr;
    return held;
  }

  // Isolate teardown (registry lock held).
  void Close() { End(internal::kSilentAbort); }

 private:
  enum class HeldEnd { kNone, kFinish, kAbort };

  void End(size_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (consumer_ != nullptr && !deferring_)
      std::exchange(consumer_, nullptr)->streamError(code);
  }

  // Mutex held, consumer present.
  void Feed(const uint8_t* bytes, size_t size) {
    fed_ = true;
    // False: the engine gave up on the stream (it reports why itself).
    if (!consumer_->consumeChunk(bytes, size)) consumer_ = nullptr;
  }

  std::shared_ptr<internal::StreamRegistry> registry_;
  std::mutex mutex_;
  JS::StreamConsumer* consumer_;  // null once ended or given up
  bool ended_ = false;            // Finish or Abort was called
  bool fed_ = false;              // bytes reached the engine: too late for a URL
  // While the embedder's callback runs.
  bool deferring_ = true;
  std::vector<uint8_t> held_bytes_;
  std::optional<std::string> held_url_;
  HeldEnd held_end_ = HeldEnd::kNone;
  size_t held_code_ = internal::kSilentAbort;
};

namespace internal {
namespace {

// The callback's data: an object holding a share of the stream.
void FinalizeHolder(JS::GCContext*, JSObject* holder) {
  JS::Value slot = JS::GetReservedSlot(holder, 0);
  if (!slot.isUndefined()) delete static_cast<std::shared_ptr<WasmStreaming>*>(slot.toPrivate());
}

const JSClassOps kHolderOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FinalizeHolder,
    nullptr, nullptr, nullptr,
};
const JSClass kHolderClass = {
    "WasmStreaming",
    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
    &kHolderOps,
    nullptr,
    nullptr,
    nullptr};

// Keeps `value` as the rejection of a stream aborted with `code`.
size_t KeepAbortValue(JSContext* cx, StreamingState* state, const JS::Value& value) {
  size_t code = state->next_code++;
  state->abort_values.emplace(code, std::make_unique<JS::PersistentRooted<JS::Value>>(cx, value));
  return code;
}

V8ADAPTER_JSAPI_RESULT bool ConsumeStream(JSContext* cx,
                                          JS::HandleObject source, JS::MimeType,
                                          JS::StreamConsumer* consumer) {
  IsolateImpl* isolate = ImplOf(cx);
  NativeCallbackScope callback_scope(isolate);
  StreamingState* state = StateOf(isolate);
  JSObject* global = CurrentGlobal(isolate);
  if (state == nullptr || state->callback == nullptr || global == nullptr) {
    ThrowErrorOfKind(cx, JSProto_TypeError,
                     "WebAssembly streaming compilation is not available");
    return false;
  }

  auto owned = std::make_unique<WasmStreaming::WasmStreamingImpl>(state->registry, consumer);
  WasmStreaming::WasmStreamingImpl* impl = owned.get();
  auto streaming = std::make_shared<WasmStreaming>(std::move(owned));
  auto fail = [&] {
    if (std::optional<size_t> code = impl->Drop()) state->abort_values.erase(*code);
    return false;
  };

  HandleScope scope(ApiOf(isolate));
  JS::RootedObject holder(cx, JS_NewObject(cx, &kHolderClass));
  if (holder == nullptr) return fail();
  JS::SetReservedSlot(holder, 0,
                      JS::PrivateValue(new std::shared_ptr<WasmStreaming>(streaming)));
  Local<Context> context = NewLocal<Context>(isolate, JS::ObjectValue(*global));
  Local<Function> function;
  if (!Function::New(context, state->callback, NewLocal<Value>(isolate, JS::ObjectValue(*holder)), 1)
           .ToLocal(&function))
    return fail();
  Local<Value> argv[] = {NewLocal<Value>(isolate, JS::ObjectValue(*source))};
  if (function->Call(context, Undefined(ApiOf(isolate)), 1, argv).IsEmpty()) {
    if (!JS_IsExceptionPending(cx)) return fail();  // terminating
    // A throw rejects the promise, unless the callback already ended the
    // stream; then that end stands.
    JS::RootedValue error(cx);
    if (!JS_GetPendingException(cx, &error)) return fail();
    JS_ClearPendingException(cx);
    if (!impl->ended()) {
      size_t code = KeepAbortValue(cx, state, error);
      if (!impl->Abort(code)) state->abort_values.erase(code);
    }
  }
  impl->Release();
  return true;
}

// Raises the value an aborted stream was given (the engine rejects the
// promise with the pending exception; with none, it stays pending).
void ReportStreamError(JSContext* cx, size_t code) {
  if (code == kEngineOutOfMemory) {
    JS_ReportOutOfMemory(cx);
    return;
  }
  StreamingState* state = StateOf(ImplOf(cx));
  if (state == nullptr) return;
  auto found = state->abort_values.find(code);
  if (found == state->abort_values.end()) return;
  JS::RootedValue value(cx, found->second->get());
  state->abort_values.erase(found);
  JS_SetPendingException(cx, value);
}

void TeardownStreaming(IsolateImpl* isolate, void*) {
  IsolateServices* services = ServicesOf(isolate);
  auto* state = static_cast<StreamingState*>(services->wasm_streaming);
  {
    std::lock_guard<std::mutex> lock(state->registry->mutex);
    state->registry->closed = true;
    for (WasmStreaming::WasmStreamingImpl* impl : state->registry->open) impl->Close();
  }
  delete state;
  services->wasm_streaming = nullptr;
}

}  // namespace

void InstallWasmStreaming(IsolateImpl* isolate) {
  ServicesOf(isolate)->wasm_streaming = new StreamingState();
  JS::InitConsumeStreamCallback(isolate->cx, ConsumeStream, ReportStreamError);
  isolate->teardown_hooks.emplace_back(TeardownStreaming, nullptr);
}

}  // namespace internal

WasmStreaming::WasmStreaming(std::unique_ptr<WasmStreamingImpl> impl) : impl_(std::move(impl)) {}
WasmStreaming::~WasmStreaming() = default;

void WasmStreaming::OnBytesReceived(const uint8_t* bytes, size_t size) {
  impl_->OnBytesReceived(bytes, size);
}

void WasmStreaming::Finish(const std::function<void(CompiledWasmModule)>&) { impl_->Finish(); }

void WasmStreaming::Abort(MaybeLocal<Value> exception) {
  Local<Value> value;
  if (!exception.ToLocal(&value)) {
    impl_->Abort(internal::kSilentAbort);
    return;
  }
  IsolateImpl* isolate = internal::current_isolate;
  internal::StreamingState* state = isolate != nullptr ? internal::StateOf(isolate) : nullptr;
  if (state == nullptr) {
    impl_->Abort(internal::kSilentAbort);
    return;
  }
  size_t code = internal::KeepAbortValue(isolate->cx, state, internal::ValueOf(value));
  if (!impl_->Abort(code)) state->abort_values.erase(code);
}

void WasmStreaming::SetUrl(const char* url, size_t length) {
  impl_->SetUrl(std::string(url, length));
}

std::shared_ptr<WasmStreaming> WasmStreaming::Unpack(Isolate*, Local<Value> value) {
  const JS::Value& data = internal::ValueOf(value);
  V8ADAPTER_CHECK(data.isObject() && JS::GetClass(&data.toObject()) == &internal::kHolderClass);
  return *static_cast<std::shared_ptr<WasmStreaming>*>(
      JS::GetReservedSlot(&data.toObject(), 0).toPrivate());
}

void Isolate::SetWasmStreamingCallback(WasmStreamingCallback callback) {
  if (internal::StreamingState* state = internal::StateOf(internal::ImplOf(this)))
    state->callback = callback;
}

// --- Compiled modules shared between isolates ------------------------------

// The engine's module is reference-counted atomically: any thread may hold
// it and make module objects from it.
class CompiledWasmModule::Impl {
 public:
  explicit Impl(RefPtr<JS::WasmModule> module) : module(std::move(module)) {}
  RefPtr<JS::WasmModule> module;
};

CompiledWasmModule WasmModuleObject::GetCompiledModule() {
  JSContext* cx = internal::current_isolate->cx;
  JS::RootedObject object(cx, internal::ObjectOf(this));
  return CompiledWasmModule(std::make_shared<CompiledWasmModule::Impl>(JS::GetWasmModule(object)));
}

MaybeLocal<WasmModuleObject> WasmModuleObject::FromCompiledModule(
    Isolate* isolate, const CompiledWasmModule& compiled) {
  if (!compiled.impl() || !compiled.impl()->module) return MaybeLocal<WasmModuleObject>();
  JSContext* cx = internal::CxOf(isolate);
  JSObject* object = compiled.impl()->module->createObject(cx);
  if (object == nullptr) return MaybeLocal<WasmModuleObject>();
  return internal::NewLocal<WasmModuleObject>(isolate, JS::ObjectValue(*object));
}

}  // namespace v8
