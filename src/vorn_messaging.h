// Structured-clone messages: a value serialized on one thread (or in one
// environment) together with the memory that travels beside its bytes
// (transferred and shared array buffers), and revived elsewhere.
#ifndef SRC_VORN_MESSAGING_H_
#define SRC_VORN_MESSAGING_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "v8.h"

namespace vorn {

class Environment;

namespace worker {

class Message {
 public:
  // Takes over a malloc()ed payload; without one this is the close message.
  explicit Message(uint8_t* payload = nullptr, size_t length = 0);
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  bool IsCloseMessage() const { return payload_ == nullptr; }

  // Writes `input`, handing over the ArrayBuffers of `transfer_list`
  // (detached once the whole value was written). Failures throw a
  // DOMException named "DataCloneError" (or leave the engine's exception)
  // and return nothing; an empty message must be used only once.
  v8::Maybe<bool> Serialize(Environment* env, v8::Local<v8::Context> context,
                            v8::Local<v8::Value> input,
                            const std::vector<v8::Local<v8::Value>>& transfer_list,
                            v8::Local<v8::Object> source_port);
  // Revives the value in `env`. Transferred buffers move out of the
  // message, so a message carrying them can be revived once; shared
  // buffers and the payload stay.
  v8::MaybeLocal<v8::Value> Deserialize(Environment* env, v8::Local<v8::Context> context);

  void AddSharedArrayBuffer(std::shared_ptr<v8::BackingStore> store) {
    shared_array_buffers_.push_back(std::move(store));
  }
  bool has_transferred_buffers() const { return !array_buffers_.empty(); }

 private:
  uint8_t* payload_;
  size_t length_;
  std::vector<std::shared_ptr<v8::BackingStore>> array_buffers_;
  std::vector<std::shared_ptr<v8::BackingStore>> shared_array_buffers_;
};

// Throws new DOMException(message, "DataCloneError") from the context's
// per-context exports. Nothing is thrown when those cannot be read (an
// exception is then already pending).
void ThrowDataCloneException(v8::Local<v8::Context> context, v8::Local<v8::String> message);

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_MESSAGING_H_
