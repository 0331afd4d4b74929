// Serializing and reviving one structured-clone message. The engine's
// value serializer writes the bytes; the delegates here handle what the
// format leaves to the embedder: native objects and script transferables
// (by index into the message's table of travelling objects), the process
// environment object (copied as a plain object), shared array buffers
// (carried by backing store) and the DataCloneError thrown for everything
// that cannot travel.
#include <algorithm>
#include <cstdlib>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "v8-value-serializer.h"
#include "v8-wasm.h"
#include "vorn.h"
#include "vorn_env_var.h"
#include "vorn_messaging.h"
#include "vorn_messaging_js_transferable.h"

namespace vorn {
namespace worker {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::String;
using v8::Value;
using v8::ValueDeserializer;
using v8::ValueSerializer;

namespace {

// Marks a host object that is a complete value written after the marker
// (the environment object) rather than an index.
constexpr uint32_t kInlineHostObject = 0xFFFFFFFF;

bool IsEnvProxy(Environment* env, Local<Object> object) {
  Local<v8::FunctionTemplate> ctor = env->isolate_data()->env_proxy_ctor_template();
  return !ctor.IsEmpty() && ctor->HasInstance(object);
}

class SerializerDelegate : public ValueSerializer::Delegate {
 public:
  SerializerDelegate(Environment* env, Local<Context> context, Message* message)
      : env_(env), context_(context), message_(message) {}

  // The native objects of the message: the transfer list's, their nested
  // ones, then the cloned ones in the order the value meets them. The
  // value refers to each by its index here.
  std::vector<BaseObjectPtr<BaseObject>>& host_objects() { return host_objects_; }
  size_t first_cloned_object_index() const { return first_cloned_object_index_; }

  bool HasHostObject(const BaseObjectPtr<BaseObject>& object) const {
    return std::find(host_objects_.begin(), host_objects_.end(), object) != host_objects_.end();
  }
  void AddHostObject(BaseObjectPtr<BaseObject> object) {
    // Listed objects all come before the first cloned one.
    CHECK_EQ(first_cloned_object_index_, kNoClonedObject);
    host_objects_.push_back(std::move(object));
  }

  void set_serializer(ValueSerializer* serializer) { serializer_ = serializer; }

  void ThrowDataCloneError(Local<String> message) override {
    ThrowDataCloneException(context_, message);
  }

  bool HasCustomHostObject(Isolate* isolate) override { return true; }

  Maybe<bool> IsHostObject(Isolate* isolate, Local<Object> object) override {
    if (BaseObject::IsBaseObject(env_->isolate_data(), object)) return Just(true);
    return Just(JSTransferable::IsJSTransferable(env_, context_, object) ||
                JSTransferable::IsOfUncloneableClass(env_, context_, object));
  }

  Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> object) override {
    if (BaseObject::IsBaseObject(env_->isolate_data(), object))
      return WriteHostObject(BaseObjectPtr<BaseObject>(BaseObject::FromJSObject(object)));
    if (JSTransferable::IsJSTransferable(env_, context_, object)) {
      BaseObjectPtr<JSTransferable> wrapped = JSTransferable::Wrap(env_, object);
      if (!wrapped) return Nothing<bool>();
      return WriteHostObject(BaseObjectPtr<BaseObject>(wrapped));
    }
    if (IsEnvProxy(env_, object)) {
      Local<Object> copy = Object::New(isolate);
      if (env_->env_vars()->AssignToObject(isolate, env_->context(), copy).IsNothing())
        return Nothing<bool>();
      serializer_->WriteUint32(kInlineHostObject);
      return serializer_->WriteValue(env_->context(), copy);
    }
    ThrowDataCloneError(env_->isolate_data()->clone_unsupported_type_str());
    return Nothing<bool>();
  }

  Maybe<uint32_t> GetWasmModuleTransferId(Isolate* isolate,
                                          Local<v8::WasmModuleObject> module) override {
    return Just(message_->AddWASMModule(module->GetCompiledModule()));
  }

  Maybe<uint32_t> GetSharedArrayBufferId(Isolate* isolate,
                                         Local<SharedArrayBuffer> buffer) override {
    for (size_t i = 0; i < seen_shared_array_buffers_.size(); ++i) {
      if (seen_shared_array_buffers_[i].Get(isolate) == buffer)
        return Just(static_cast<uint32_t>(i));
    }
    seen_shared_array_buffers_.emplace_back(isolate, buffer);
    message_->AddSharedArrayBuffer(buffer->GetBackingStore());
    return Just(static_cast<uint32_t>(seen_shared_array_buffers_.size() - 1));
  }

 private:
  static constexpr size_t kNoClonedObject = static_cast<size_t>(-1);

  Maybe<bool> WriteHostObject(BaseObjectPtr<BaseObject> host) {
    uint32_t mode = host ? static_cast<uint32_t>(host->GetTransferMode()) : 0;
    if (mode == 0) {
      ThrowDataCloneError(env_->isolate_data()->clone_unsupported_type_str());
      return Nothing<bool>();
    }
    if (mode & static_cast<uint32_t>(BaseObject::TransferMode::kTransferable)) {
      auto it = std::find(host_objects_.begin(), host_objects_.end(), host);
      if (it == host_objects_.end()) {
        ThrowDataCloneError(env_->isolate_data()->clone_transfer_needed_str());
        return Nothing<bool>();
      }
      serializer_->WriteUint32(static_cast<uint32_t>(it - host_objects_.begin()));
      return Just(true);
    }
    if (first_cloned_object_index_ == kNoClonedObject)
      first_cloned_object_index_ = host_objects_.size();
    serializer_->WriteUint32(static_cast<uint32_t>(host_objects_.size()));
    host_objects_.push_back(std::move(host));
    return Just(true);
  }

  Environment* env_;
  Local<Context> context_;
  Message* message_;
  ValueSerializer* serializer_ = nullptr;
  std::vector<Global<SharedArrayBuffer>> seen_shared_array_buffers_;
  std::vector<BaseObjectPtr<BaseObject>> host_objects_;
  size_t first_cloned_object_index_ = kNoClonedObject;
};

class DeserializerDelegate : public ValueDeserializer::Delegate {
 public:
  DeserializerDelegate(Environment* env, const std::vector<Local<SharedArrayBuffer>>& shared,
                       const std::vector<BaseObjectPtr<BaseObject>>& host_objects,
                       const std::vector<v8::CompiledWasmModule>& wasm_modules)
      : env_(env), shared_(shared), host_objects_(host_objects), wasm_modules_(wasm_modules) {}

  v8::MaybeLocal<v8::WasmModuleObject> GetWasmModuleFromId(Isolate* isolate,
                                                           uint32_t id) override {
    if (id >= wasm_modules_.size())
      return ValueDeserializer::Delegate::GetWasmModuleFromId(isolate, id);
    return v8::WasmModuleObject::FromCompiledModule(isolate, wasm_modules_[id]);
  }

  void set_deserializer(ValueDeserializer* deserializer) { deserializer_ = deserializer; }

  MaybeLocal<Object> ReadHostObject(Isolate* isolate) override {
    uint32_t id = 0;
    if (!deserializer_->ReadUint32(&id)) return {};
    if (id != kInlineHostObject) {
      if (id >= host_objects_.size() || !host_objects_[id])
        return ValueDeserializer::Delegate::ReadHostObject(isolate);
      Local<Object> object = host_objects_[id]->object();
      // A script transferable appears as the object its stand-in revived.
      if (JSTransferable::IsWrapper(env_, object)) {
        Local<Object> target = static_cast<JSTransferable*>(host_objects_[id].get())->target();
        if (target.IsEmpty()) return {};
        return target;
      }
      return object;
    }
    EscapableHandleScope scope(isolate);
    Local<Value> value;
    if (!deserializer_->ReadValue(isolate->GetCurrentContext()).ToLocal(&value)) return {};
    if (!value->IsObject()) return ValueDeserializer::Delegate::ReadHostObject(isolate);
    return scope.Escape(value.As<Object>());
  }

  MaybeLocal<SharedArrayBuffer> GetSharedArrayBufferFromId(Isolate* isolate,
                                                           uint32_t id) override {
    if (id >= shared_.size())
      return ValueDeserializer::Delegate::GetSharedArrayBufferFromId(isolate, id);
    return shared_[id];
  }

 private:
  Environment* env_;
  const std::vector<Local<SharedArrayBuffer>>& shared_;
  const std::vector<BaseObjectPtr<BaseObject>>& host_objects_;
  const std::vector<v8::CompiledWasmModule>& wasm_modules_;
  ValueDeserializer* deserializer_ = nullptr;
};

void ThrowDataCloneError(Local<Context> context, const char* message) {
  ThrowDataCloneException(context, OneByteString(context->GetIsolate(), message));
}

}  // namespace

void ThrowDataCloneException(Local<Context> context, Local<String> message) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> exports;
  Local<Value> constructor;
  if (!GetPerContextExports(context).ToLocal(&exports) ||
      !exports->Get(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException")).ToLocal(&constructor))
    return;
  // A context without DOMException cannot report the failure the standard
  // way; report it as a plain error rather than failing silently.
  if (!constructor->IsFunction()) {
    isolate->ThrowException(v8::Exception::Error(message));
    return;
  }
  Local<Value> argv[] = {message, FIXED_ONE_BYTE_STRING(isolate, "DataCloneError")};
  Local<Object> exception;
  if (constructor.As<Function>()->NewInstance(context, 2, argv).ToLocal(&exception))
    isolate->ThrowException(exception);
}

Message::Message(uint8_t* payload, size_t length) : payload_(payload), length_(length) {}

Message::~Message() { std::free(payload_); }

Maybe<bool> Message::Serialize(Environment* env, Local<Context> context, Local<Value> input,
                               const std::vector<Local<Value>>& transfer_list,
                               Local<Object> source_port) {
  CHECK(IsCloseMessage() && array_buffers_.empty() && shared_array_buffers_.empty());
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(context);
  SerializerDelegate delegate(env, context, this);
  ValueSerializer serializer(isolate, &delegate);
  delegate.set_serializer(&serializer);

  // Everything in the transfer list is checked before anything is written
  // or detached, so a refused list hands nothing over.
  std::vector<Local<ArrayBuffer>> buffers;
  for (Local<Value> entry : transfer_list) {
    if (!entry->IsObject()) {
      ThrowDataCloneError(context, "Found invalid value in transferList.");
      return Nothing<bool>();
    }
    Local<Object> object = entry.As<Object>();
    bool untransferable = false;
    if (!object->HasPrivate(context, env->isolate_data()->untransferable_object_private_symbol())
             .To(&untransferable))
      return Nothing<bool>();
    if (untransferable) {
      ThrowDataCloneError(context, "Cannot transfer object of unsupported type.");
      return Nothing<bool>();
    }
    if (entry->IsArrayBuffer()) {
      Local<ArrayBuffer> buffer = entry.As<ArrayBuffer>();
      if (!buffer->IsDetachable() || buffer->WasDetached()) {
        ThrowDataCloneError(context, "Cannot transfer object of unsupported type.");
        return Nothing<bool>();
      }
      if (std::find(buffers.begin(), buffers.end(), buffer) != buffers.end()) {
        ThrowDataCloneError(context, "Transfer list contains duplicate ArrayBuffer");
        return Nothing<bool>();
      }
      serializer.TransferArrayBuffer(static_cast<uint32_t>(buffers.size()), buffer);
      buffers.push_back(buffer);
      continue;
    }
    if (!source_port.IsEmpty() && object == source_port) {
      ThrowDataCloneError(context, "Transfer list contains source port");
      return Nothing<bool>();
    }
    BaseObjectPtr<BaseObject> host;
    if (BaseObject::IsBaseObject(env->isolate_data(), object)) {
      host.reset(BaseObject::FromJSObject(object));
    } else if (JSTransferable::IsJSTransferable(env, context, object)) {
      host = BaseObjectPtr<BaseObject>(JSTransferable::Wrap(env, object));
      if (!host) return Nothing<bool>();
    } else {
      ThrowDataCloneError(context, "Found invalid value in transferList.");
      return Nothing<bool>();
    }
    if (MessagePort::IsInstance(env, object) &&
        (!host || static_cast<MessagePort*>(host.get())->IsDetached())) {
      ThrowDataCloneError(context, "MessagePort in transfer list is already detached");
      return Nothing<bool>();
    }
    if (host && delegate.HasHostObject(host)) {
      Local<String> name = object->GetConstructorName();
      ThrowDataCloneException(
          context,
          String::Concat(isolate, OneByteString(isolate, "Transfer list contains duplicate "),
                         name));
      return Nothing<bool>();
    }
    // An object that could also be cloned is not taken as a transfer.
    if (!host || host->GetTransferMode() != BaseObject::TransferMode::kTransferable) {
      ThrowDataCloneError(context, "Found invalid value in transferList.");
      return Nothing<bool>();
    }
    delegate.AddHostObject(std::move(host));
  }

  // Objects that must travel with the listed ones; the table grows while
  // it is walked.
  std::vector<BaseObjectPtr<BaseObject>>& hosts = delegate.host_objects();
  for (size_t i = 0; i < hosts.size(); ++i) {
    std::vector<BaseObjectPtr<BaseObject>> nested;
    if (!hosts[i]->NestedTransferables().To(&nested)) return Nothing<bool>();
    for (BaseObjectPtr<BaseObject>& object : nested) {
      if (delegate.HasHostObject(object)) {
        ThrowDataCloneError(context, "The transfer list is invalid.");
        return Nothing<bool>();
      }
      // What travels along must itself be able to move now (a busy or
      // closed handle cannot).
      if (!(static_cast<uint32_t>(object->GetTransferMode()) &
            static_cast<uint32_t>(BaseObject::TransferMode::kTransferable))) {
        ThrowDataCloneError(context, "Cannot transfer object of unsupported type.");
        return Nothing<bool>();
      }
      delegate.AddHostObject(std::move(object));
    }
  }

  serializer.WriteHeader();
  if (serializer.WriteValue(context, input).IsNothing()) return Nothing<bool>();

  // The travelling state of each native object, in table order. Clones and
  // script transfers may still fail, so they go first; a port is handed
  // over (and closed here) only once nothing else can fail. What a script
  // transferable writes after the value may meet further cloned objects
  // (a blob's native handle): they join the table and are taken in turn.
  std::vector<std::unique_ptr<TransferData>> data;
  std::vector<bool> is_port;
  for (size_t i = 0; i < hosts.size(); ++i) {
    const size_t first_cloned = std::min(delegate.first_cloned_object_index(), hosts.size());
    is_port.push_back(i < first_cloned && MessagePort::IsInstance(env, hosts[i]->object()));
    data.emplace_back();
    // A port's data writes nothing after the value.
    if (is_port[i]) continue;
    data[i] = i < first_cloned ? hosts[i]->TransferForMessaging() : hosts[i]->CloneForMessaging();
    if (!data[i]) return Nothing<bool>();
    if (data[i]->FinalizeTransferWrite(context, &serializer).IsNothing()) return Nothing<bool>();
  }

  for (Local<ArrayBuffer> buffer : buffers) {
    std::shared_ptr<BackingStore> store = buffer->GetBackingStore();
    if (buffer->Detach(Local<Value>()).IsNothing()) return Nothing<bool>();
    array_buffers_.push_back(std::move(store));
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (is_port[i]) data[i] = hosts[i]->TransferForMessaging();
    CHECK(data[i]);
    AddTransferable(std::move(data[i]));
  }
  hosts.clear();

  std::pair<uint8_t*, size_t> bytes = serializer.Release();
  CHECK_NOT_NULL(bytes.first);
  payload_ = bytes.first;
  length_ = bytes.second;
  return Just(true);
}

bool Message::Carries(const TransferData* data) const {
  for (const std::unique_ptr<TransferData>& entry : transferables_) {
    if (entry.get() == data) return true;
  }
  return false;
}

MaybeLocal<Value> Message::Deserialize(Environment* env, Local<Context> context,
                                       Local<Value>* port_list) {
  CHECK(!IsCloseMessage());
  Isolate* isolate = env->isolate();
  // Made in the caller's handle scope, which outlives this call.
  Local<v8::Array> ports;
  if (port_list != nullptr && !transferables_.empty()) {
    ports = v8::Array::New(isolate);
    *port_list = ports;
  }
  EscapableHandleScope handle_scope(isolate);
  Context::Scope context_scope(context);

  // Revive the native objects first: the value refers to them by index.
  std::vector<BaseObjectPtr<BaseObject>> host_objects(transferables_.size());
  // On failure nothing revived may stay open and reachable: ports close,
  // everything else dies with its last reference.
  auto drop_revived = [env, &host_objects]() {
    for (BaseObjectPtr<BaseObject>& object : host_objects) {
      if (object && MessagePort::IsInstance(env, object->object()))
        static_cast<MessagePort*>(object.get())->Close();
    }
    host_objects.clear();
  };
  for (size_t i = 0; i < transferables_.size(); ++i) {
    HandleScope scope(isolate);
    std::unique_ptr<TransferData> data = std::move(transferables_[i]);
    TransferData* raw = data.get();
    host_objects[i] = raw->Deserialize(env, context, std::move(data));
    if (!host_objects[i]) {
      transferables_.clear();
      drop_revived();
      return {};
    }
    Local<Object> object = host_objects[i]->object();
    if (!ports.IsEmpty() && MessagePort::IsInstance(env, object) &&
        ports->Set(context, ports->Length(), object).IsNothing()) {
      transferables_.clear();
      drop_revived();
      return {};
    }
  }
  transferables_.clear();

  std::vector<Local<SharedArrayBuffer>> shared;
  for (const std::shared_ptr<BackingStore>& store : shared_array_buffers_)
    shared.push_back(SharedArrayBuffer::New(isolate, store));

  DeserializerDelegate delegate(env, shared, host_objects, wasm_modules_);
  ValueDeserializer deserializer(isolate, payload_, length_, &delegate);
  delegate.set_deserializer(&deserializer);
  for (size_t i = 0; i < array_buffers_.size(); ++i) {
    Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, std::move(array_buffers_[i]));
    deserializer.TransferArrayBuffer(static_cast<uint32_t>(i), buffer);
  }
  array_buffers_.clear();

  Local<Value> value;
  if (deserializer.ReadHeader(context).IsNothing() ||
      !deserializer.ReadValue(context).ToLocal(&value)) {
    drop_revived();
    return {};
  }
  // What the objects' data wrote after the value, in table order.
  for (BaseObjectPtr<BaseObject>& object : host_objects) {
    if (object->FinalizeTransferRead(context, &deserializer).IsNothing()) {
      drop_revived();
      return {};
    }
  }
  return handle_scope.Escape(value);
}

}  // namespace worker
}  // namespace vorn
