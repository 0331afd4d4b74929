// The "serdes" binding: the engine's value serializer and deserializer as
// two script classes. The native object is also the engine's delegate and
// asks its script object (_getDataCloneError, _getSharedArrayBufferId,
// _writeHostObject, _readHostObject) whenever the format leaves a decision
// to the embedder.
#include <cstring>
#include <memory>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "v8-value-serializer.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace vorn {
namespace serdes {

using v8::Array;
using v8::ArrayBuffer;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::String;
using v8::Value;
using v8::ValueDeserializer;
using v8::ValueSerializer;

namespace {

// Numeric arguments are converted as numbers are; a BigInt or a Symbol has
// no such conversion, and gets the coded error instead of the engine's.
bool HasNumberForm(Environment* env, Local<Value> value, const char* name) {
  // Everything else goes through to the engine's conversion: undefined becomes NaN and then 0 as
  // an integer, the string "7" becomes 7. Objects may run script there and throw, so callers still
  // have to test the converted value.
  if (!value->IsBigInt() && !value->IsSymbol()) return true;
  THROW_ERR_INVALID_ARG_TYPE(
      env, "The \"%s\" argument must be of type number. Received %s", name,
      DetermineSpecificErrorType(env, value).c_str());
  return false;
}

// The script object's hook `name`, or an empty handle when it is not a
// function; false when reading it threw.
bool GetHook(Local<Context> context, Local<Object> self, const char* name,
             Local<Function>* hook) {
  // The property is read afresh at each call, through the prototype chain, so a hook set after
  // construction or defined by a subclass is found. `hook` is not touched when there is no
  // function, so callers must pass in an empty handle. After a false result an exception is
  // pending, and they must return at once.
  Local<Value> value;
  if (!self->Get(context, OneByteString(context->GetIsolate(), name)).ToLocal(&value))
    return false;
  if (value->IsFunction()) *hook = value.As<Function>();
  return true;
}

// Script calls come in through the static methods, go to `serializer_`, and may come back during
// WriteValue through the delegate overrides, which call hooks on the same script object. A hook
// can therefore call writeUint32 and the like on the serializer that is in the middle of a value.
class SerializerContext : public BaseObject, public ValueSerializer::Delegate {
 public:
  SerializerContext(Environment* env, Local<Object> wrap)
      : BaseObject(env, wrap), serializer_(env->isolate(), this) {
    // The native object now lives as long as its script object: a weak handle does not keep the
    // script object from being collected.
    MakeWeak();
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SerializerContext"; }
  size_t SelfSize() const override { return sizeof(*this); }

  void ThrowDataCloneError(Local<String> message) override {
    Isolate* isolate = env()->isolate();
    Local<Context> context = env()->context();
    Local<Object> self = object();
    Local<Function> hook;
    // When reading the hook threw, that exception is already pending and takes the place of the
    // clone error.
    if (!GetHook(context, self, "_getDataCloneError", &hook)) return;
    if (hook.IsEmpty()) {
      isolate->ThrowException(v8::Exception::Error(message));
      return;
    }
    Local<Value> argv[] = {message};
    Local<Value> error;
    // Whatever the hook returns is thrown, not only Error objects. If the hook itself throws, the
    // result is empty and its own exception stays pending.
    if (hook->Call(context, self, 1, argv).ToLocal(&error)) isolate->ThrowException(error);
  }

  Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> input) override {
    Local<Context> context = env()->context();
    Local<Object> self = object();
    Local<Function> hook;
    if (!GetHook(context, self, "_writeHostObject", &hook)) return Nothing<bool>();
    // Without a hook the engine's default decides, and it refuses the object with a clone error.
    if (hook.IsEmpty()) return ValueSerializer::Delegate::WriteHostObject(isolate, input);
    Local<Value> argv[] = {input};
    if (hook->Call(context, self, 1, argv).IsEmpty()) return Nothing<bool>();
    // The hook's return value is ignored: it is expected to have written the object's bytes
    // itself, and only an exception counts as failure.
    return Just(true);
  }

  Maybe<uint32_t> GetSharedArrayBufferId(Isolate* isolate,
                                         Local<SharedArrayBuffer> buffer) override {
    Local<Context> context = env()->context();
    Local<Object> self = object();
    Local<Function> hook;
    if (!GetHook(context, self, "_getSharedArrayBufferId", &hook)) return Nothing<uint32_t>();
    if (hook.IsEmpty())
      return ValueSerializer::Delegate::GetSharedArrayBufferId(isolate, buffer);
    Local<Value> argv[] = {buffer};
    Local<Value> id;
    if (!hook->Call(context, self, 1, argv).ToLocal(&id)) return Nothing<uint32_t>();
    // The id is converted as a 32-bit number, so -1 becomes 4294967295. A conversion that throws
    // yields Nothing, which stops the serialization like a throwing hook.
    return id->Uint32Value(context);
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    if (!args.IsConstructCall()) {
      return THROW_ERR_CONSTRUCT_CALL_REQUIRED(
          env, "Class constructor Serializer cannot be invoked without 'new'");
    }
    // The pointer is not kept here: BaseObject ties the new object to `args.This()`, where Unwrap
    // finds it again.
    new SerializerContext(env, args.This());
  }

  static SerializerContext* Unwrap(const FunctionCallbackInfo<Value>& args) {
    // Callers test for null and then return without a result or an error.
    return BaseObject::FromJSObject<SerializerContext>(args.This());
  }

  static void WriteHeader(const FunctionCallbackInfo<Value>& args) {
    if (SerializerContext* self = Unwrap(args)) self->serializer_.WriteHeader();
  }

  static void WriteValue(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    Maybe<bool> written = self->serializer_.WriteValue(self->env()->context(), args[0]);
    // Nothing means that an exception is pending, perhaps one thrown by a hook, so the return
    // value is left unset.
    if (written.IsJust()) args.GetReturnValue().Set(written.FromJust());
  }

  static void ReleaseBuffer(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    // The serializer's memory is malloc()ed (the default delegate
    // allocation): the Buffer takes it over without copying.
    std::pair<uint8_t*, size_t> bytes = self->serializer_.Release();
    Local<Object> buffer;
    if (Buffer::New(self->env(), reinterpret_cast<char*>(bytes.first), bytes.second)
            .ToLocal(&buffer))
      args.GetReturnValue().Set(buffer);
  }

  static void TransferArrayBuffer(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    // The id is tested and converted before the buffer's type, so when both arguments are wrong
    // the error is about the id.
    if (!HasNumberForm(self->env(), args[0], "id")) return;
    Maybe<uint32_t> id = args[0]->Uint32Value(self->env()->context());
    if (id.IsNothing()) return;
    if (!args[1]->IsArrayBuffer()) {
      return THROW_ERR_INVALID_ARG_TYPE(self->env(), "arrayBuffer must be an ArrayBuffer");
    }
    // The buffer's contents will not be written; a value that refers to it gets the id instead.
    // The call therefore has to come before the writeValue that meets the buffer, and the reading
    // side must register a buffer under the same id.
    self->serializer_.TransferArrayBuffer(id.FromJust(), args[1].As<ArrayBuffer>());
  }

  static void WriteUint32(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    if (!HasNumberForm(self->env(), args[0], "value")) return;
    // Conversion wraps modulo 2^32 and drops fractions: 4294967297 is written as 1, and 1.9 as 1.
    Maybe<uint32_t> value = args[0]->Uint32Value(self->env()->context());
    if (value.IsJust()) self->serializer_.WriteUint32(value.FromJust());
  }

  static void WriteUint64(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    Local<Context> context = self->env()->context();
    // Both arguments are tested before either is converted, so no script code of `hi` runs when
    // `lo` is a BigInt or a Symbol.
    if (!HasNumberForm(self->env(), args[0], "hi") ||
        !HasNumberForm(self->env(), args[1], "lo"))
      return;
    Maybe<uint32_t> high = args[0]->Uint32Value(context);
    if (high.IsNothing()) return;
    Maybe<uint32_t> low = args[1]->Uint32Value(context);
    if (low.IsNothing()) return;
    // Widening comes before the shift, since shifting a 32-bit value by 32 is undefined. High 1
    // and low 2 give 4294967298.
    self->serializer_.WriteUint64((uint64_t{high.FromJust()} << 32) | low.FromJust());
  }

  static void WriteDouble(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    if (!HasNumberForm(self->env(), args[0], "value")) return;
    Maybe<double> value = args[0]->NumberValue(self->env()->context());
    if (value.IsJust()) self->serializer_.WriteDouble(value.FromJust());
  }

  static void WriteRawBytes(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    if (!args[0]->IsArrayBufferView()) {
      return THROW_ERR_INVALID_ARG_TYPE(self->env(), "source must be a TypedArray or a DataView");
    }
    ArrayBufferViewContents<char> bytes(args[0]);
    // Only the part of the buffer that the view covers is written, and no length goes with it: the
    // reader has to know how many bytes to ask for.
    self->serializer_.WriteRawBytes(bytes.data(), bytes.length());
  }

  static void SetTreatArrayBufferViewsAsHostObjects(const FunctionCallbackInfo<Value>& args) {
    SerializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    // Goes by truthiness, so a missing argument turns the setting off. When it is on, typed arrays
    // and DataViews reach WriteHostObject, and with it the `_writeHostObject` hook, instead of the
    // engine's own format.
    self->serializer_.SetTreatArrayBufferViewsAsHostObjects(
        args[0]->BooleanValue(args.GetIsolate()));
  }

 private:
  // Holds a raw pointer to this object as its delegate; being a member, it cannot outlive it.
  ValueSerializer serializer_;
};

// Counterpart of SerializerContext: reads must come in the same order and with the same types as
// the writes, since raw numbers and bytes carry no tag. A `_readHostObject` hook reads from this
// same object while ReadValue is still running.
class DeserializerContext : public BaseObject, public ValueDeserializer::Delegate {
 public:
  // Reads a private copy of the bytes, so changes to (or detaching) the
  // caller's buffer cannot reach the reader.
  DeserializerContext(Environment* env, Local<Object> wrap, Local<Value> view)
      : BaseObject(env, wrap) {
    ArrayBufferViewContents<uint8_t> contents(view);
    length_ = contents.length();
    // An empty view still gets one byte, so `data_` points to real memory and the position checks
    // in ReadRawBytes have a base to compare with.
    data_.reset(new uint8_t[length_ == 0 ? 1 : length_]);
    if (length_ != 0) std::memcpy(data_.get(), contents.data(), length_);
    // Created only now because it keeps a raw pointer into `data_`, which must be allocated and
    // filled first.
    deserializer_ =
        std::make_unique<ValueDeserializer>(env->isolate(), data_.get(), length_, this);
    // Script sees the view it passed in, not the copy. The offsets that ReadRawBytes returns apply
    // to this view.
    wrap->Set(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(), "buffer"), view).Check();
    MakeWeak();
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "DeserializerContext"; }
  size_t SelfSize() const override { return sizeof(*this); }

  MaybeLocal<Object> ReadHostObject(Isolate* isolate) override {
    // Handles made on the way are dropped at return; only the result is passed out to the caller's
    // scope by Escape.
    v8::EscapableHandleScope scope(isolate);
    Local<Context> context = env()->context();
    Local<Object> self = object();
    Local<Function> hook;
    if (!GetHook(context, self, "_readHostObject", &hook)) return {};
    if (hook.IsEmpty()) return ValueDeserializer::Delegate::ReadHostObject(isolate);
    Local<Value> result;
    if (!hook->Call(context, self, 0, nullptr).ToLocal(&result)) return {};
    // Arrays and functions count as objects; null, undefined and other primitives are refused, as
    // the reader can take only an object here.
    if (!result->IsObject()) {
      isolate->ThrowException(v8::Exception::TypeError(
          FIXED_ONE_BYTE_STRING(isolate, "readHostObject must return an object")));
      return {};
    }
    return scope.Escape(result.As<Object>());
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    if (!args.IsConstructCall()) {
      return THROW_ERR_CONSTRUCT_CALL_REQUIRED(
          env, "Class constructor Deserializer cannot be invoked without 'new'");
    }
    // Must come before the construction, which treats the argument as a view without testing it. A
    // bare ArrayBuffer is refused too.
    if (!args[0]->IsArrayBufferView()) {
      return THROW_ERR_INVALID_ARG_TYPE(env, "buffer must be a TypedArray or a DataView");
    }
    new DeserializerContext(env, args.This(), args[0]);
  }

  static DeserializerContext* Unwrap(const FunctionCallbackInfo<Value>& args) {
    return BaseObject::FromJSObject<DeserializerContext>(args.This());
  }

  static void ReadHeader(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    // Consumes the header from the front of the bytes, so it has to run before the first value is
    // read.
    Maybe<bool> read = self->deserializer_->ReadHeader(self->env()->context());
    if (read.IsJust()) args.GetReturnValue().Set(read.FromJust());
  }

  static void ReadValue(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    Local<Value> value;
    // An empty result means an exception is pending, from the engine or from the hook, so nothing
    // is returned.
    if (self->deserializer_->ReadValue(self->env()->context()).ToLocal(&value))
      args.GetReturnValue().Set(value);
  }

  static void GetWireFormatVersion(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    // The version is learned from the header, so the answer means something only after readHeader.
    args.GetReturnValue().Set(self->deserializer_->GetWireFormatVersion());
  }

  static void TransferArrayBuffer(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    if (!HasNumberForm(self->env(), args[0], "id")) return;
    Maybe<uint32_t> id = args[0]->Uint32Value(self->env()->context());
    if (id.IsNothing()) return;
    // Shared buffers are accepted here, unlike in the serializer, where their ids come from the
    // `_getSharedArrayBufferId` hook. Either kind has to be registered before the readValue that
    // meets its id.
    if (args[1]->IsArrayBuffer()) {
      self->deserializer_->TransferArrayBuffer(id.FromJust(), args[1].As<ArrayBuffer>());
    } else if (args[1]->IsSharedArrayBuffer()) {
      self->deserializer_->TransferSharedArrayBuffer(id.FromJust(),
                                                     args[1].As<SharedArrayBuffer>());
    } else {
      THROW_ERR_INVALID_ARG_TYPE(self->env(),
                                 "arrayBuffer must be an ArrayBuffer or SharedArrayBuffer");
    }
  }

  static void ReadUint32(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    uint32_t value = 0;
    // The engine reports a failed raw read by its return value alone, without an exception, so one
    // is thrown here. The same holds for the other raw reads below.
    if (!self->deserializer_->ReadUint32(&value)) return self->ThrowReadFailed("ReadUint32() failed");
    args.GetReturnValue().Set(value);
  }

  static void ReadUint64(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    uint64_t value = 0;
    if (!self->deserializer_->ReadUint64(&value)) return self->ThrowReadFailed("ReadUint64() failed");
    Isolate* isolate = args.GetIsolate();
    // Given as [high, low], in the argument order of writeUint64, because a script number is exact
    // only up to 2^53: 4294967298 comes back as [1, 2].
    Local<Value> halves[] = {
        Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(value >> 32)),
        Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(value))};
    args.GetReturnValue().Set(Array::New(isolate, halves, 2));
  }

  static void ReadDouble(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    double value = 0;
    if (!self->deserializer_->ReadDouble(&value)) return self->ThrowReadFailed("ReadDouble() failed");
    args.GetReturnValue().Set(value);
  }

  // The offset of the bytes read, counted from the start of the view given
  // to the constructor (the copy has the same layout). A wider offset
  // than 32 bits stays exact as a double.
  static void ReadRawBytes(const FunctionCallbackInfo<Value>& args) {
    DeserializerContext* self = Unwrap(args);
    if (self == nullptr) return;
    if (!HasNumberForm(self->env(), args[0], "length")) return;
    // Fractions are dropped and NaN becomes 0, so 3.7 reads three bytes and a missing length reads
    // none.
    Maybe<int64_t> length = args[0]->IntegerValue(self->env()->context());
    if (length.IsNothing()) return;
    const void* data = nullptr;
    // The sign is tested before the cast, which would turn -1 into a huge size.
    if (length.FromJust() < 0 ||
        !self->deserializer_->ReadRawBytes(static_cast<size_t>(length.FromJust()), &data))
      return self->ThrowReadFailed("ReadRawBytes() failed");
    const uint8_t* position = static_cast<const uint8_t*>(data);
    // The engine returns a pointer into the copy it was given, so the difference below is a plain
    // offset. If 8 bytes are already consumed, reading 4 returns 8, and the next read starts at
    // 12.
    CHECK_GE(position, self->data_.get());
    CHECK_LE(position + length.FromJust(), self->data_.get() + self->length_);
    args.GetReturnValue().Set(static_cast<double>(position - self->data_.get()));
  }

 private:
  void ThrowReadFailed(const char* message) {
    Isolate* isolate = env()->isolate();
    isolate->ThrowException(v8::Exception::Error(OneByteString(isolate, message)));
  }

  // Declared before `deserializer_`, which points into it: members are destroyed in reverse order,
  // so the bytes outlast their reader.
  std::unique_ptr<uint8_t[]> data_;
  size_t length_ = 0;
  std::unique_ptr<ValueDeserializer> deserializer_;
};

void Initialize(Local<Object> target, Local<Value> unused, Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> serializer = NewFunctionTemplate(isolate, SerializerContext::New);
  // BaseObject keeps its native pointer in these internal fields, so they must be set aside on the
  // template before an instance is made.
  serializer->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, serializer, "writeHeader", SerializerContext::WriteHeader);
  SetProtoMethod(isolate, serializer, "writeValue", SerializerContext::WriteValue);
  SetProtoMethod(isolate, serializer, "releaseBuffer", SerializerContext::ReleaseBuffer);
  SetProtoMethod(isolate, serializer, "transferArrayBuffer",
                 SerializerContext::TransferArrayBuffer);
  SetProtoMethod(isolate, serializer, "writeUint32", SerializerContext::WriteUint32);
  SetProtoMethod(isolate, serializer, "writeUint64", SerializerContext::WriteUint64);
  SetProtoMethod(isolate, serializer, "writeDouble", SerializerContext::WriteDouble);
  SetProtoMethod(isolate, serializer, "writeRawBytes", SerializerContext::WriteRawBytes);
  SetProtoMethod(isolate, serializer, "_setTreatArrayBufferViewsAsHostObjects",
                 SerializerContext::SetTreatArrayBufferViewsAsHostObjects);
  // Makes the constructor's `prototype` property read-only, as it is for a script class. It is set
  // on the template before the function is created from it.
  serializer->ReadOnlyPrototype();
  SetConstructorFunction(context, target, "Serializer", serializer);

  Local<FunctionTemplate> deserializer = NewFunctionTemplate(isolate, DeserializerContext::New);
  deserializer->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, deserializer, "readHeader", DeserializerContext::ReadHeader);
  SetProtoMethod(isolate, deserializer, "readValue", DeserializerContext::ReadValue);
  SetProtoMethod(isolate, deserializer, "getWireFormatVersion",
                 DeserializerContext::GetWireFormatVersion);
  SetProtoMethod(isolate, deserializer, "transferArrayBuffer",
                 DeserializerContext::TransferArrayBuffer);
  SetProtoMethod(isolate, deserializer, "readUint32", DeserializerContext::ReadUint32);
  SetProtoMethod(isolate, deserializer, "readUint64", DeserializerContext::ReadUint64);
  SetProtoMethod(isolate, deserializer, "readDouble", DeserializerContext::ReadDouble);
  // Returns an offset, not bytes; script has to cut them out of its `buffer` itself.
  SetProtoMethod(isolate, deserializer, "_readRawBytes", DeserializerContext::ReadRawBytes);
  // The script-visible `length` of the constructor, matching its one required argument; Serializer
  // takes none and keeps the default of 0.
  deserializer->SetLength(1);
  deserializer->ReadOnlyPrototype();
  SetConstructorFunction(context, target, "Deserializer", deserializer);
}

}  // namespace
}  // namespace serdes

// Stands outside the `serdes` namespace, hence the qualified name of Initialize.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(serdes, serdes::Initialize)

}  // namespace vorn
