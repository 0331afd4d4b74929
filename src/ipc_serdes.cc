// The "advanced" message format of the channel between a parent and a
// child process: each message is one structured-clone value behind a
// 4-byte big-endian length. Views travel as host objects of our own
// encoding (kind, byte length, bytes), so a Buffer comes back a Buffer and
// a view carries only its own bytes, never the rest of its array buffer.
#include <cstring>

#include "env-inl.h"
#include "util.h"
#include "v8-value-serializer.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace ipc_serdes {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;
using v8::ValueDeserializer;
using v8::ValueSerializer;

namespace {

// Tags of a host-object body.
constexpr uint32_t kViewTag = 0;
// Followed by one ordinary serialized value, where a view tag is followed by kind, byte length and
// raw bytes.
constexpr uint32_t kPlainObjectTag = 1;

// View kinds on the wire; the numbers are the format.
enum ViewType : uint32_t {
  kInt8Array = 0,
  kUint8Array = 1,
  kUint8ClampedArray = 2,
  kInt16Array = 3,
  kUint16Array = 4,
  kInt32Array = 5,
  kUint32Array = 6,
  kFloat32Array = 7,
  kFloat64Array = 8,
  kDataView = 9,
  // A Buffer is also a Uint8Array; the separate number is what lets the receiver rebuild the right
  // class.
  kBuffer = 10,
  kBigInt64Array = 11,
  kBigUint64Array = 12,
  kFloat16Array = 13,
};

// Unknown numbers get 1, like the byte-sized kinds, DataView and Buffer. The result is thus never
// zero, and the reader can divide by it before it has checked a kind taken from the wire.
size_t ElementSize(uint32_t type) {
  switch (type) {
    case kInt16Array:
    case kUint16Array:
    case kFloat16Array:
      return 2;
    case kInt32Array:
    case kUint32Array:
    case kFloat32Array:
      return 4;
    case kFloat64Array:
    case kBigInt64Array:
    case kBigUint64Array:
      return 8;
    default:
      return 1;
  }
}

// The wire kind of a view, tested in a fixed order; false for none.
bool ViewTypeOf(Local<Value> view, uint32_t* type) {
  // A Buffer would be reported here as kUint8Array, so the caller has to test for it first. On
  // false, *type is left unset.
  if (view->IsInt8Array()) *type = kInt8Array;
  else if (view->IsUint8Array()) *type = kUint8Array;
  else if (view->IsUint8ClampedArray()) *type = kUint8ClampedArray;
  else if (view->IsInt16Array()) *type = kInt16Array;
  else if (view->IsUint16Array()) *type = kUint16Array;
  else if (view->IsInt32Array()) *type = kInt32Array;
  else if (view->IsUint32Array()) *type = kUint32Array;
  else if (view->IsFloat32Array()) *type = kFloat32Array;
  else if (view->IsFloat64Array()) *type = kFloat64Array;
  else if (view->IsDataView()) *type = kDataView;
  else if (view->IsBigInt64Array()) *type = kBigInt64Array;
  else if (view->IsBigUint64Array()) *type = kBigUint64Array;
  else if (view->IsFloat16Array()) *type = kFloat16Array;
  else return false;
  return true;
}

// The serializer needs its delegate at construction and the delegate needs the serializer to
// write, so set_serializer closes the loop and must be called before the first WriteValue.
class IPCSerializerDelegate : public ValueSerializer::Delegate {
 public:
  IPCSerializerDelegate(Environment* env, Local<Value> buffer_constructor)
      : env_(env), buffer_constructor_(buffer_constructor) {}

  void set_serializer(ValueSerializer* serializer) { serializer_ = serializer; }

  void ThrowDataCloneError(Local<String> message) override {
    env_->isolate()->ThrowException(v8::Exception::Error(message));
  }

  // Called by V8 for each view, because Serialize asks for that, and for host objects. Nothing
  // means that an exception is pending and the whole message is given up.
  Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> object) override {
    Local<Context> context = env_->context();
    if (!object->IsArrayBufferView()) {
      serializer_->WriteUint32(kPlainObjectTag);
      return WritePlainCopy(context, object);
    }
    serializer_->WriteUint32(kViewTag);
    Local<Value> constructor;
    // An ordinary property read, which may run a getter and throw.
    if (!object->Get(context, FIXED_ONE_BYTE_STRING(isolate, "constructor"))
             .ToLocal(&constructor)) {
      return Nothing<bool>();
    }
    uint32_t type;
    // Decided by the constructor property, before the general test. A subclass of Buffer has
    // another constructor and so travels as a plain Uint8Array.
    if (constructor->StrictEquals(buffer_constructor_)) {
      type = kBuffer;
    } else if (!ViewTypeOf(object, &type)) {
      THROW_ERR_INVALID_STATE(isolate, "Unserializable host object");
      return Nothing<bool>();
    }
    ArrayBufferViewContents<char> contents(object.As<ArrayBufferView>());
    serializer_->WriteUint32(type);
    // The length counts bytes, not elements: an Int32Array of 2 elements writes kind 5, length 8
    // and 8 bytes, however large the array buffer behind it is.
    serializer_->WriteUint32(static_cast<uint32_t>(contents.length()));
    serializer_->WriteRawBytes(contents.data(), contents.length());
    return Just(true);
  }

 private:
  // Any other host object travels as a plain object of its own
  // properties.
  Maybe<bool> WritePlainCopy(Local<Context> context, Local<Object> object) {
    Local<v8::Array> names;
    // Own enumerable string keys; symbols and inherited members such as methods on the prototype
    // do not travel.
    if (!object->GetOwnPropertyNames(context).ToLocal(&names))
      return Nothing<bool>();
    Local<Object> copy = Object::New(env_->isolate());
    for (uint32_t i = 0; i < names->Length(); i++) {
      Local<Value> name;
      Local<Value> value;
      if (!names->Get(context, i).ToLocal(&name) ||
          !object->Get(context, name).ToLocal(&value) ||
          copy->CreateDataProperty(context, name.As<v8::Name>(), value)
              .IsNothing()) {
        return Nothing<bool>();
      }
    }
    // Goes back through the serializer, so a view or host object among the values returns to
    // WriteHostObject.
    return serializer_->WriteValue(context, copy);
  }

  Environment* env_;
  Local<Value> buffer_constructor_;
  ValueSerializer* serializer_ = nullptr;
};

// Rebuilds what IPCSerializerDelegate wrote, reading the fields in the same order. It keeps the
// payload's array buffer and base address, because views are made on that buffer by offset, while
// the deserializer hands out bare pointers.
class IPCDeserializerDelegate : public ValueDeserializer::Delegate {
 public:
  IPCDeserializerDelegate(Environment* env, Local<ArrayBuffer> source,
                          const uint8_t* source_base)
      : env_(env), source_(source), source_base_(source_base) {}

  void set_deserializer(ValueDeserializer* deserializer) {
    deserializer_ = deserializer;
  }

  MaybeLocal<Object> ReadHostObject(Isolate* isolate) override {
    uint32_t tag;
    if (!deserializer_->ReadUint32(&tag)) return MaybeLocal<Object>();
    if (tag == kPlainObjectTag) {
      Local<Value> value;
      if (!deserializer_->ReadValue(env_->context()).ToLocal(&value))
        return MaybeLocal<Object>();
      // The tag comes from the wire, so the value behind it may be a primitive, which cannot be
      // returned as a host object.
      if (!value->IsObject()) {
        THROW_ERR_INVALID_STATE(isolate, "Host object must be an object");
        return MaybeLocal<Object>();
      }
      return value.As<Object>();
    }
    if (tag != kViewTag) {
      THROW_ERR_INVALID_STATE(isolate, "Invalid host object tag");
      return MaybeLocal<Object>();
    }
    uint32_t type;
    uint32_t length;
    const void* bytes;
    // ReadRawBytes fails when fewer than length bytes remain, so a false length is refused before
    // anything is allocated for it.
    if (!deserializer_->ReadUint32(&type) ||
        !deserializer_->ReadUint32(&length) ||
        !deserializer_->ReadRawBytes(length, &bytes)) {
      return MaybeLocal<Object>();
    }
    // Measured from the start of the array buffer, not of the view passed to Deserialize, since
    // that is how a typed array's offset counts and what its alignment depends on.
    size_t offset = static_cast<const uint8_t*>(bytes) - source_base_;
    Local<ArrayBuffer> buffer = source_;
    // Aligned bytes are shared with the payload; the others are copied.
    if (offset % ElementSize(type) != 0) {
      buffer = ArrayBuffer::New(isolate, length);
      // An empty array buffer may have a null data pointer, which memcpy must not be given.
      if (length > 0) memcpy(buffer->Data(), bytes, length);
      offset = 0;
    }
    return MakeView(isolate, type, buffer, offset, length);
  }

 private:
  MaybeLocal<Object> MakeView(Isolate* isolate, uint32_t type,
                              Local<ArrayBuffer> ab, size_t offset,
                              size_t length) {
    // Rounds down: 10 bytes sent as an Int32Array make 2 elements, and the last 2 bytes are
    // ignored.
    size_t count = length / ElementSize(type);
    switch (type) {
      case kInt8Array: return v8::Int8Array::New(ab, offset, count);
      case kUint8Array: return v8::Uint8Array::New(ab, offset, count);
      case kUint8ClampedArray:
        return v8::Uint8ClampedArray::New(ab, offset, count);
      case kInt16Array: return v8::Int16Array::New(ab, offset, count);
      case kUint16Array: return v8::Uint16Array::New(ab, offset, count);
      case kInt32Array: return v8::Int32Array::New(ab, offset, count);
      case kUint32Array: return v8::Uint32Array::New(ab, offset, count);
      case kFloat32Array: return v8::Float32Array::New(ab, offset, count);
      case kFloat64Array: return v8::Float64Array::New(ab, offset, count);
      // DataView and Buffer take their length in bytes, not the element count.
      case kDataView: return v8::DataView::New(ab, offset, length);
      case kBuffer: {
        Local<v8::Uint8Array> buffer;
        if (!Buffer::New(env_, ab, offset, length).ToLocal(&buffer))
          return MaybeLocal<Object>();
        return buffer;
      }
      case kBigInt64Array: return v8::BigInt64Array::New(ab, offset, count);
      case kBigUint64Array: return v8::BigUint64Array::New(ab, offset, count);
      default:
        // Float16Array included: the engine has no such kind to make.
        THROW_ERR_INVALID_STATE(isolate, "Invalid host object type index");
        return MaybeLocal<Object>();
    }
  }

  Environment* env_;
  Local<ArrayBuffer> source_;
  const uint8_t* source_base_;
  ValueDeserializer* deserializer_ = nullptr;
};

// Takes the value and the Buffer constructor, and returns one Buffer with length prefix and
// payload. On failure nothing is returned and the exception stays pending.
void Serialize(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  IPCSerializerDelegate delegate(env, args[1]);
  ValueSerializer serializer(isolate, &delegate);
  delegate.set_serializer(&serializer);
  // Without this V8 would write views itself, together with their entire array buffers, and
  // WriteHostObject would not see them.
  serializer.SetTreatArrayBufferViewsAsHostObjects(true);
  // Room for the length, filled in once the size is known.
  const uint8_t length_room[4] = {0, 0, 0, 0};
  // Written before the header, so that the room is the first four bytes of the block.
  serializer.WriteRawBytes(length_room, sizeof(length_room));
  serializer.WriteHeader();
  if (serializer.WriteValue(env->context(), args[0]).IsNothing()) {
    // Release hands the memory to the caller, so the abandoned block must be freed here, through
    // the delegate that the serializer allocates with.
    std::pair<uint8_t*, size_t> dropped = serializer.Release();
    delegate.FreeBufferMemory(dropped.first);
    return;
  }
  std::pair<uint8_t*, size_t> data = serializer.Release();
  // The length leaves out its own 4 bytes but counts the format header. A block of 300 bytes has a
  // payload of 296, stored as 0, 0, 1, 40.
  uint32_t payload = static_cast<uint32_t>(data.second - 4);
  data.first[0] = static_cast<uint8_t>(payload >> 24);
  data.first[1] = static_cast<uint8_t>(payload >> 16);
  data.first[2] = static_cast<uint8_t>(payload >> 8);
  data.first[3] = static_cast<uint8_t>(payload);
  Local<Object> buffer;
  if (Buffer::New(env, reinterpret_cast<char*>(data.first), data.second)
          .ToLocal(&buffer)) {
    args.GetReturnValue().Set(buffer);
  }
}

// Expects the payload without the 4-byte length, since it starts by reading the format header. The
// bytes should not be reused afterwards, because views in the result may share them.
void Deserialize(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsArrayBufferView());
  Local<ArrayBufferView> view = args[0].As<ArrayBufferView>();
  Local<ArrayBuffer> source = view->Buffer();
  const uint8_t* base = static_cast<const uint8_t*>(source->Data());
  // An array buffer without memory has a null base, and no offset is added to that.
  const uint8_t* start = base == nullptr ? nullptr : base + view->ByteOffset();
  IPCDeserializerDelegate delegate(env, source, base);
  ValueDeserializer deserializer(env->isolate(), start, view->ByteLength(),
                                 &delegate);
  // Must come before ReadValue, which may call ReadHostObject.
  delegate.set_deserializer(&deserializer);
  Local<Value> value;
  // A bad header or value returns undefined to script, with any exception left pending.
  if (deserializer.ReadHeader(env->context()).IsNothing() ||
      !deserializer.ReadValue(env->context()).ToLocal(&value)) {
    return;
  }
  args.GetReturnValue().Set(value);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "serialize", Serialize);
  SetMethod(context, target, "deserialize", Deserialize);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  // The same two functions that Initialize installs; one added there belongs here too.
  registry->Register(Serialize);
  registry->Register(Deserialize);
}

}  // namespace
}  // namespace ipc_serdes

VORN_BINDING_CONTEXT_AWARE_INTERNAL(ipc_serdes, ipc_serdes::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(ipc_serdes,
                                ipc_serdes::RegisterExternalReferences)

}  // namespace vorn
