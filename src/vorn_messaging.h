// Structured-clone messages: a value serialized on one thread (or in one
// environment) together with the memory that travels beside its bytes
// (transferred and shared array buffers), and revived elsewhere.
#ifndef SRC_VORN_MESSAGING_H_
#define SRC_VORN_MESSAGING_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <uv.h>

#include "base_object.h"
#include "handle_wrap.h"
#include "v8.h"

namespace v8 {
class ValueSerializer;
}  // namespace v8

namespace vorn {

class Environment;

namespace worker {

// The state of one native object while it travels inside a message.
class TransferData {
 public:
  virtual ~TransferData() = default;
  // Runs in the receiving environment and consumes `self`; null fails the
  // message.
  virtual BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                                std::unique_ptr<TransferData> self) = 0;
  // On the sending thread, after the message's main value: values written
  // here are read back by the revived object's FinalizeTransferRead.
  virtual v8::Maybe<bool> FinalizeTransferWrite(v8::Local<v8::Context> context,
                                                v8::ValueSerializer* serializer) {
    return v8::Just(true);
  }
};

class Message {
 public:
  // Takes over a malloc()ed payload; without one this is the close message.
  explicit Message(uint8_t* payload = nullptr, size_t length = 0);
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  bool IsCloseMessage() const { return payload_ == nullptr; }

  // Writes `input`, handing over the ArrayBuffers and native objects of
  // `transfer_list` (given up once the whole value was written) and
  // copying the state of cloneable native objects met in it. Failures throw a
  // DOMException named "DataCloneError" (or leave the engine's exception)
  // and return nothing; an empty message must be used only once.
  v8::Maybe<bool> Serialize(Environment* env, v8::Local<v8::Context> context,
                            v8::Local<v8::Value> input,
                            const std::vector<v8::Local<v8::Value>>& transfer_list,
                            v8::Local<v8::Object> source_port);
  // Revives the value in `env`. Transferred buffers move out of the
  // message, so a message carrying them can be revived once; shared
  // buffers and the payload stay.
  // With `port_list`, the revived ports are also collected in a new array
  // there when the message carried any.
  v8::MaybeLocal<v8::Value> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                        v8::Local<v8::Value>* port_list = nullptr);

  void AddSharedArrayBuffer(std::shared_ptr<v8::BackingStore> store) {
    shared_array_buffers_.push_back(std::move(store));
  }
  void AddTransferable(std::unique_ptr<TransferData> data) {
    transferables_.push_back(std::move(data));
  }
  // The module's id in this message.
  uint32_t AddWASMModule(v8::CompiledWasmModule&& module) {
    wasm_modules_.push_back(std::move(module));
    return static_cast<uint32_t>(wasm_modules_.size() - 1);
  }
  const std::vector<v8::CompiledWasmModule>& wasm_modules() const { return wasm_modules_; }
  bool has_transferred_buffers() const { return !array_buffers_.empty(); }
  bool has_transferables() const { return !transferables_.empty(); }
  // Whether `data` travels in this message (a port posted through itself).
  bool Carries(const TransferData* data) const;

 private:
  uint8_t* payload_;
  size_t length_;
  std::vector<std::shared_ptr<v8::BackingStore>> array_buffers_;
  std::vector<std::shared_ptr<v8::BackingStore>> shared_array_buffers_;
  std::vector<std::unique_ptr<TransferData>> transferables_;
  // Compiled modules are shared, not moved: a message may be revived in
  // several environments.
  std::vector<v8::CompiledWasmModule> wasm_modules_;
};

class MessagePort;
class SiblingGroup;

// The thread-safe half of a port: its queue of incoming messages and its
// place in a sibling group. It outlives a port that is transferred: the
// receiving side's new port adopts it.
class MessagePortData : public TransferData {
 public:
  explicit MessagePortData(MessagePort* owner);
  ~MessagePortData() override;

  BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                        std::unique_ptr<TransferData> self) override;

  // Any thread: queues the message and wakes the owning port.
  void AddToIncomingQueue(std::shared_ptr<Message> message);
  v8::Maybe<bool> Dispatch(std::shared_ptr<Message> message, std::string* error);
  static void Entangle(MessagePortData* a, MessagePortData* b);
  void Disentangle();

 private:
  std::mutex mutex_;
  std::deque<std::shared_ptr<Message>> incoming_messages_;
  MessagePort* owner_ = nullptr;
  std::shared_ptr<SiblingGroup> group_;

  friend class MessagePort;
  friend class SiblingGroup;
};

// The ports that receive what one of them posts: a channel's pair, a
// worker's pair with its parent, or a named broadcast group.
class SiblingGroup final : public std::enable_shared_from_this<SiblingGroup> {
 public:
  // The live group of that name, or a new one.
  static std::shared_ptr<SiblingGroup> Get(const std::string& name);

  explicit SiblingGroup(std::string name = std::string());
  ~SiblingGroup();

  void Entangle(MessagePortData* data);
  void Entangle(std::initializer_list<MessagePortData*> list);
  void Disentangle(MessagePortData* data);
  size_t size();
  v8::Maybe<bool> Dispatch(MessagePortData* source, std::shared_ptr<Message> message,
                           std::string* error);

 private:
  const std::string name_;
  std::shared_mutex group_mutex_;
  std::set<MessagePortData*> ports_;
};

// The environment-bound half of a port, a handle over a libuv async that
// other threads signal when they queue a message.
class MessagePort : public HandleWrap {
 public:
  enum class MessageProcessingMode { kNormal, kForceRead };

  static MessagePort* New(Environment* env, v8::Local<v8::Context> context,
                          std::unique_ptr<MessagePortData> data = nullptr,
                          std::shared_ptr<SiblingGroup> sibling_group = nullptr);
  static void Entangle(MessagePort* a, MessagePort* b);
  static void Entangle(MessagePort* a, MessagePortData* b);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(IsolateData* isolate_data);
  static bool IsInstance(Environment* env, v8::Local<v8::Value> value);

  ~MessagePort() override;

  v8::Maybe<bool> PostMessage(Environment* env, v8::Local<v8::Context> context,
                              v8::Local<v8::Value> message,
                              const std::vector<v8::Local<v8::Value>>& transfer);
  void Start();
  void Stop();
  void Close(v8::Local<v8::Value> close_callback = v8::Local<v8::Value>()) override;
  std::unique_ptr<MessagePortData> Detach();
  // Hands the port's data over to a message: the port closes itself.
  std::unique_ptr<TransferData> TransferForMessaging() override;
  TransferMode GetTransferMode() const override;
  bool IsDetached() const;

  void OnMessage(MessageProcessingMode mode);
  v8::MaybeLocal<v8::Value> ReceiveMessage(v8::Local<v8::Context> context,
                                           MessageProcessingMode mode,
                                           v8::Local<v8::Value>* port_list = nullptr);
  void TriggerAsync();

  // Script entries.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PostMessage(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Drain(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ReceiveMessage(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void MoveToContext(const v8::FunctionCallbackInfo<v8::Value>& args);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(MessagePort)
  SET_SELF_SIZE(MessagePort)

 private:
  MessagePort(Environment* env, v8::Local<v8::Context> context, v8::Local<v8::Object> wrap);
  void OnClose() override;

  std::unique_ptr<MessagePortData> data_;
  bool receiving_messages_ = false;
  // Other threads wake the port through an eventfd watched by the loop,
  // not a uv_async_t: the receiving side of Debian's libuv spins while a
  // sender is inside uv_async_send, which on a busy machine cost about a
  // third of the CPU of a message round trip.
  // Without a descriptor to spare, the port falls back to the async handle.
  union {
    uv_poll_t poll;
    uv_async_t async;
  } wakeup_;
  int wakeup_fd_ = -1;
  v8::Global<v8::Function> emit_message_fn_;

  friend class MessagePortData;
};

// Reads a transfer list given as an iterable or as { transfer }.
bool GetTransferList(Environment* env, v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                     std::vector<v8::Local<v8::Value>>* out);

// Throws new DOMException(message, "DataCloneError") from the context's
// per-context exports. Nothing is thrown when those cannot be read (an
// exception is then already pending).
void ThrowDataCloneException(v8::Local<v8::Context> context, v8::Local<v8::String> message);

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_MESSAGING_H_
