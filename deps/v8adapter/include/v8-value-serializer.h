// The value format used for structured cloning and v8.serialize: V8's wire
// format (version 15), written and read by the adapter itself so bytes stay
// compatible with peers that speak it. Not part of v8.h: include it where
// it is used.
//
// The delegate decides for everything the format leaves to the embedder:
// host objects, shared array buffer ids and the error thrown for values
// that cannot be cloned.
#ifndef V8ADAPTER_V8_VALUE_SERIALIZER_H_
#define V8ADAPTER_V8_VALUE_SERIALIZER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "v8-forward.h"
#include "v8-isolate.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"

namespace v8 {

class SharedArrayBuffer;
class WasmModuleObject;

// Shared values (the engine has none that cross isolates this way): kept
// for the delegate's signature only.
class SharedValueConveyor final {
 public:
  SharedValueConveyor(SharedValueConveyor&&) noexcept = default;
  SharedValueConveyor& operator=(SharedValueConveyor&&) noexcept = default;
  ~SharedValueConveyor() = default;

 private:
  SharedValueConveyor() = default;
};

// The delegates' virtual methods are all inline, so embedders built with
// RTTI can derive from them although the adapter is built without.
class ValueSerializer {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Throws the error for a value that cannot be cloned. The adapter's
    // default (no delegate) throws a plain Error with the message.
    virtual void ThrowDataCloneError(Local<String> message) = 0;
    // True: IsHostObject decides for every plain object. False: only
    // objects with internal fields are host objects.
    virtual bool HasCustomHostObject(Isolate* isolate) { return false; }
    virtual Maybe<bool> IsHostObject(Isolate* isolate, Local<Object> object) {
      return Just(HasInternalFields(object));
    }
    // Writes the data of a host object after its tag. The default throws a
    // DataCloneError.
    virtual Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> object) {
      ThrowCannotClone(isolate, "Object");
      return Nothing<bool>();
    }
    // The id under which a shared array buffer travels. The default throws
    // a DataCloneError.
    virtual Maybe<uint32_t> GetSharedArrayBufferId(
        Isolate* isolate, Local<SharedArrayBuffer> shared_array_buffer) {
      ThrowCannotClone(isolate, "SharedArrayBuffer");
      return Nothing<uint32_t>();
    }
    // WebAssembly modules cannot travel: the default throws.
    virtual Maybe<uint32_t> GetWasmModuleTransferId(
        Isolate* isolate, Local<WasmModuleObject> module) {
      ThrowCannotClone(isolate, "WebAssembly.Module");
      return Nothing<uint32_t>();
    }
    virtual bool AdoptSharedValueConveyor(Isolate* isolate,
                                          SharedValueConveyor&& conveyor) {
      return false;
    }
    // The output buffer's memory: realloc and free by default. Release()
    // hands over memory from these.
    virtual void* ReallocateBufferMemory(void* old_buffer, size_t size,
                                         size_t* actual_size) {
      *actual_size = size;
      return std::realloc(old_buffer, size);
    }
    virtual void FreeBufferMemory(void* buffer) { std::free(buffer); }

   protected:
    static bool HasInternalFields(Local<Object> object);
    void ThrowCannotClone(Isolate* isolate, const char* what);
  };

  explicit ValueSerializer(Isolate* isolate);
  ValueSerializer(Isolate* isolate, Delegate* delegate);
  ~ValueSerializer();
  ValueSerializer(const ValueSerializer&) = delete;
  ValueSerializer& operator=(const ValueSerializer&) = delete;

  void WriteHeader();
  V8_WARN_UNUSED_RESULT Maybe<bool> WriteValue(Local<Context> context,
                                               Local<Value> value);
  // The bytes written so far; the caller owns them (freed through the
  // delegate's FreeBufferMemory, by default free()).
  std::pair<uint8_t*, size_t> Release();
  // `array_buffer` is written as a reference to `transfer_id` instead of
  // its bytes.
  void TransferArrayBuffer(uint32_t transfer_id, Local<ArrayBuffer> array_buffer);
  // Typed arrays and data views go to the delegate as host objects.
  void SetTreatArrayBufferViewsAsHostObjects(bool mode);

  // For delegates: raw values inside a host object's data.
  void WriteUint32(uint32_t value);
  void WriteUint64(uint64_t value);
  void WriteDouble(double value);
  void WriteRawBytes(const void* source, size_t length);

  struct PrivateData;

 private:
  PrivateData* private_;
};

class ValueDeserializer {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Reads a host object. The default throws.
    virtual MaybeLocal<Object> ReadHostObject(Isolate* isolate) {
      ThrowMalformed(isolate);
      return MaybeLocal<Object>();
    }
    virtual MaybeLocal<WasmModuleObject> GetWasmModuleFromId(Isolate* isolate,
                                                             uint32_t transfer_id) {
      ThrowMalformed(isolate);
      return MaybeLocal<WasmModuleObject>();
    }
    virtual MaybeLocal<SharedArrayBuffer> GetSharedArrayBufferFromId(
        Isolate* isolate, uint32_t clone_id) {
      ThrowMalformed(isolate);
      return MaybeLocal<SharedArrayBuffer>();
    }
    virtual const SharedValueConveyor* GetSharedValueConveyor(Isolate* isolate) {
      ThrowMalformed(isolate);
      return nullptr;
    }

   protected:
    // Throws "Unable to deserialize cloned data."
    static void ThrowMalformed(Isolate* isolate);
  };

  // `data` must outlive the deserializer.
  ValueDeserializer(Isolate* isolate, const uint8_t* data, size_t size);
  ValueDeserializer(Isolate* isolate, const uint8_t* data, size_t size,
                    Delegate* delegate);
  ~ValueDeserializer();
  ValueDeserializer(const ValueDeserializer&) = delete;
  ValueDeserializer& operator=(const ValueDeserializer&) = delete;

  // Reads and checks the version header; throws when it is missing or
  // newer than this format.
  V8_WARN_UNUSED_RESULT Maybe<bool> ReadHeader(Local<Context> context);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> ReadValue(Local<Context> context);
  void TransferArrayBuffer(uint32_t transfer_id, Local<ArrayBuffer> array_buffer);
  void TransferSharedArrayBuffer(uint32_t id,
                                 Local<SharedArrayBuffer> shared_array_buffer);
  uint32_t GetWireFormatVersion() const;

  // For delegates: false at the end of the data or on a malformed value.
  bool ReadUint32(uint32_t* value);
  bool ReadUint64(uint64_t* value);
  bool ReadDouble(double* value);
  bool ReadRawBytes(size_t length, const void** data);

  struct PrivateData;

 private:
  PrivateData* private_;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_VALUE_SERIALIZER_H_
