// Script objects that take part in messaging: built-in script classes mark
// their instances with a transfer mode and provide transfer, clone and
// deserialize methods under per-isolate symbols. A JSTransferable is the
// native stand-in the serializer handles for such an object.
#ifndef SRC_VORN_MESSAGING_JS_TRANSFERABLE_H_
#define SRC_VORN_MESSAGING_JS_TRANSFERABLE_H_

#include <memory>
#include <string>
#include <vector>

#include "base_object.h"
#include "vorn_messaging.h"

namespace vorn {
namespace worker {

class JSTransferable : public BaseObject {
 public:
  // Whether `object` carries a transfer mode (the query cannot fail).
  static bool IsJSTransferable(Environment* env, v8::Local<v8::Context> context,
                               v8::Local<v8::Object> object);
  // The stand-in for `target`; every wrap of one target yields the same
  // native object while it lives. Null with an exception pending or when
  // the wrapper could not be made.
  static BaseObjectPtr<JSTransferable> Wrap(Environment* env, v8::Local<v8::Object> target);
  static bool IsWrapper(Environment* env, v8::Local<v8::Object> object);
  // Whether a prototype of `object` marks its class as one whose instances
  // cannot be cloned (their state lives in native handles or hidden slots,
  // so a copy would arrive empty).
  static bool IsOfUncloneableClass(Environment* env, v8::Local<v8::Context> context,
                                   v8::Local<v8::Object> object);

  JSTransferable(Environment* env, v8::Local<v8::Object> wrapper, v8::Local<v8::Object> target);
  ~JSTransferable() override;

  v8::Local<v8::Object> target() const;

  TransferMode GetTransferMode() const override;
  std::unique_ptr<TransferData> TransferForMessaging() override;
  std::unique_ptr<TransferData> CloneForMessaging() const override;
  v8::Maybe<std::vector<BaseObjectPtr<BaseObject>>> NestedTransferables() const override;
  v8::Maybe<bool> FinalizeTransferRead(v8::Local<v8::Context> context,
                                       v8::ValueDeserializer* deserializer) override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(JSTransferable)
  SET_SELF_SIZE(JSTransferable)

  // What travels: how to re-create the object and the data its
  // deserialize method receives (written after the main value).
  class Data : public TransferData {
   public:
    Data(std::string deserialize_info, v8::Global<v8::Value>&& data)
        : deserialize_info_(std::move(deserialize_info)), data_(std::move(data)) {}

    BaseObjectPtr<BaseObject> Deserialize(Environment* env, v8::Local<v8::Context> context,
                                          std::unique_ptr<TransferData> self) override;
    v8::Maybe<bool> FinalizeTransferWrite(v8::Local<v8::Context> context,
                                          v8::ValueSerializer* serializer) override;

   private:
    std::string deserialize_info_;
    v8::Global<v8::Value> data_;
  };

 private:
  std::unique_ptr<TransferData> TransferOrClone(TransferMode mode) const;

  v8::Global<v8::Object> target_;
};

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_MESSAGING_JS_TRANSFERABLE_H_
