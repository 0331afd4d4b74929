// The add-on interface's memory and miscellany: array buffers, typed
// arrays, data views, Buffers, promises, dates, scripts, versions,
// external memory and instance data.
#include <cmath>

#include "vopi/vopi_internal.h"
#include "vorn_buffer.h"
#include "vorn_version.h"

using v8::ArrayBuffer;
using v8::Context;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::Value;

namespace {

// `size` is the bytes per element and serves both the alignment and the range check. The message
// is null for one-byte kinds, whose offsets cannot be misaligned.
struct TypedArrayKind {
  size_t size;
  const char* alignment_message;
};

// Indexed directly by vopi_typedarray_type, so the rows must keep the order of that enum. A new
// kind needs its row here, a case in NewTypedArray and a raised upper bound in
// vopi_create_typedarray.
const TypedArrayKind kTypedArrayKinds[] = {
    {1, nullptr},
    {1, nullptr},
    {1, nullptr},
    {2, "start offset of Int16Array should be a multiple of 2"},
    {2, "start offset of Uint16Array should be a multiple of 2"},
    {4, "start offset of Int32Array should be a multiple of 4"},
    {4, "start offset of Uint32Array should be a multiple of 4"},
    {4, "start offset of Float32Array should be a multiple of 4"},
    {8, "start offset of Float64Array should be a multiple of 8"},
    {8, "start offset of BigInt64Array should be a multiple of 8"},
    {8, "start offset of BigUint64Array should be a multiple of 8"},
};

// Returning Local<Value> gives the cases of NewTypedArray one common type, and the template over B
// lets the same switch serve plain and shared buffers.
template <typename T, typename B>
Local<Value> MakeTypedArray(Local<B> buffer, size_t offset, size_t length) {
  return T::New(buffer, offset, length);
}

// Checks neither alignment nor range; vopi_create_typedarray does both first, with messages of its
// own. `offset` is in bytes and `length` in elements.
template <typename B>
Local<Value> NewTypedArray(vopi_typedarray_type type, Local<B> buffer,
                           size_t offset, size_t length) {
  switch (type) {
    case vopi_int8_array:
      return MakeTypedArray<v8::Int8Array>(buffer, offset, length);
    case vopi_uint8_array:
      return MakeTypedArray<v8::Uint8Array>(buffer, offset, length);
    case vopi_uint8_clamped_array:
      return MakeTypedArray<v8::Uint8ClampedArray>(buffer, offset, length);
    case vopi_int16_array:
      return MakeTypedArray<v8::Int16Array>(buffer, offset, length);
    case vopi_uint16_array:
      return MakeTypedArray<v8::Uint16Array>(buffer, offset, length);
    case vopi_int32_array:
      return MakeTypedArray<v8::Int32Array>(buffer, offset, length);
    case vopi_uint32_array:
      return MakeTypedArray<v8::Uint32Array>(buffer, offset, length);
    case vopi_float32_array:
      return MakeTypedArray<v8::Float32Array>(buffer, offset, length);
    case vopi_float64_array:
      return MakeTypedArray<v8::Float64Array>(buffer, offset, length);
    case vopi_bigint64_array:
      return MakeTypedArray<v8::BigInt64Array>(buffer, offset, length);
    case vopi_biguint64_array:
      return MakeTypedArray<v8::BigUint64Array>(buffer, offset, length);
    // The empty Local stands for a kind without an engine type and is turned into a status by the
    // caller's emptiness check.
    default:
      return Local<Value>();
  }
}

// base + offset without wrap-around, compared with a limit.
bool RangeFits(size_t offset, size_t length, size_t element_size,
               size_t limit) {
  // The sum is formed in 128 bits because it can pass 64. With length 2^61 and element size 8 the
  // product is 2^64, which in size_t would wrap to 0 and seem to fit.
  unsigned __int128 end = static_cast<unsigned __int128>(length) *
                              element_size +
                          offset;
  // Ending exactly at the limit is allowed. Offset 8 with 3 elements of 4 bytes ends at 20, which
  // fits a buffer of 20 bytes but not one of 19. An empty view at the very end fits as well.
  return end <= limit;
}

// The caller must already know that the value is one of the two buffer kinds: whatever is not
// shared is cast to ArrayBuffer without a test.
void* BufferBase(Local<Value> buffer) {
  if (buffer->IsSharedArrayBuffer())
    return buffer.As<SharedArrayBuffer>()->Data();
  return buffer.As<ArrayBuffer>()->Data();
}

// Has the same precondition as BufferBase. A detached ArrayBuffer has length 0, so afterwards
// RangeFits accepts only offset 0 with length 0.
size_t BufferLength(Local<Value> buffer) {
  if (buffer->IsSharedArrayBuffer())
    return buffer.As<SharedArrayBuffer>()->ByteLength();
  return buffer.As<ArrayBuffer>()->ByteLength();
}

// Carries an add-on's finalizer until the runtime lets go of the external memory.
// vopi_create_external_buffer allocates one per buffer and takes one reference on the environment
// with it; the callback below gives both back.
struct BufferFinalizer {
  vopi_env env;
  vopi_finalize cb;
  void* data;
  void* hint;
  // The add-on receives the pointer it originally passed, taken from the record, and not the
  // `data` argument.
  static void FinalizeBufferCallback(char* data, void* hint) {
    BufferFinalizer* record = static_cast<BufferFinalizer*>(hint);
    vopi_finalize cb = record->cb;
    void* cb_data = record->data;
    void* cb_hint = record->hint;
    record->cb = nullptr;
    // Kept in a local because the record is already deleted when the environment is released at
    // the end.
    vopi_env env = record->env;
    // An add-on may pass no finalizer. The record and the environment reference must be released
    // even then, so only the call is conditional.
    if (cb != nullptr) env->CallFinalizer(cb, cb_data, cb_hint);
    delete record;
    // Has to be the last step: dropping the final reference runs DeleteMe, so the environment may
    // not be touched after it.
    env->Unref();
  }
};

struct SharedFinalizer {
  vorn_api_noenv_finalize cb;
  void* hint;
};

// Has static lifetime, so vopi_get_vorn_version can hand out its address and the add-on has
// nothing to free.
const vopi_vorn_version kVersion = {VORN_MAJOR_VERSION, VORN_MINOR_VERSION,
                                    VORN_PATCH_VERSION, "vorn"};

}  // namespace

// What a vopi_deferred points to. The Global keeps the resolver alive between API calls, after the
// handle scope that created it has closed. vopi_create_promise allocates it and ConcludeDeferred
// deletes it.
struct vopi_deferred__ {
  v8::Global<v8::Promise::Resolver> resolver;
};

extern "C" {

// ---------------------------------------------------------------------------
// Array buffers, typed arrays, data views

#define VOPI_PREDICATE(fname, test)                                       \
  VOPI_EXTERN vopi_status fname(vopi_env env, vopi_value value,           \
                                bool* result) {                           \
    CHECK_ENV_NOT_IN_GC(env);                                             \
    CHECK_ARG(env, value);                                                \
    CHECK_ARG(env, result);                                               \
    Local<Value> v = V8LocalValueFromJsValue(value);                      \
    *result = (test);                                                     \
    return vopi_clear_last_error(env);                                    \
  }
// The tests read `v`, the local declared inside the macro. No preamble is opened, so these answer
// even while an exception is pending, and a value of another type is a plain false rather than an
// error. vopi_is_buffer is true for every ArrayBufferView, a DataView included.
VOPI_PREDICATE(vopi_is_arraybuffer, v->IsArrayBuffer())
VOPI_PREDICATE(vorn_api_is_sharedarraybuffer, v->IsSharedArrayBuffer())
VOPI_PREDICATE(vopi_is_typedarray, v->IsTypedArray())
VOPI_PREDICATE(vopi_is_dataview, v->IsDataView())
VOPI_PREDICATE(vopi_is_detached_arraybuffer,
               v->IsArrayBuffer() && v.As<ArrayBuffer>()->WasDetached())
VOPI_PREDICATE(vopi_is_buffer, v->IsArrayBufferView())
VOPI_PREDICATE(vopi_is_promise, v->IsPromise())
VOPI_PREDICATE(vopi_is_date, v->IsDate())
#undef VOPI_PREDICATE

VOPI_EXTERN vopi_status vopi_create_arraybuffer(vopi_env env,
                                                size_t byte_length,
                                                void** data,
                                                vopi_value* result) {
  // Opens the `try_catch` that the later checks and GET_RETURN_STATUS refer to. It also means that
  // the call is refused while an earlier exception is still pending.
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // A length equal to the engine's maximum is allowed; anything above it is refused before the
  // engine is asked.
  RETURN_STATUS_IF_FALSE(env, byte_length <= ArrayBuffer::kMaxByteLength,
                         vopi_invalid_argument);
  // A length the allocator cannot serve is a failed status, not the end
  // of the process.
  MaybeLocal<ArrayBuffer> made = ArrayBuffer::MaybeNew(env->isolate, byte_length);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, made, vopi_unknown_failure);
  Local<ArrayBuffer> buffer = made.ToLocalChecked();
  // The address belongs to the buffer. The add-on may fill the memory but not free it, and may not
  // use it once the buffer is collected or detached.
  if (data != nullptr) *data = buffer->Data();
  *result = JsValueFromV8LocalValue(buffer);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vorn_api_create_sharedarraybuffer(vopi_env env,
                                                          size_t byte_length,
                                                          void** data,
                                                          vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, byte_length <= ArrayBuffer::kMaxByteLength,
                         vopi_invalid_argument);
  Local<SharedArrayBuffer> buffer =
      SharedArrayBuffer::New(env->isolate, byte_length);
  // New gives a plain Local here instead of a MaybeLocal; the Local overload of VopiIsEmpty lets
  // the same macro check it.
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, buffer, vopi_unknown_failure);
  if (data != nullptr) *data = buffer->Data();
  *result = JsValueFromV8LocalValue(buffer);
  return GET_RETURN_STATUS(env);
}

// The engine cannot place a shared array buffer over memory it does not
// own, so this always fails; the add-on's finalizer runs at once.
VOPI_EXTERN vopi_status vorn_api_create_external_sharedarraybuffer(
    vopi_env env, void* external_data, size_t byte_length,
    vorn_api_noenv_finalize finalize_cb, void* finalize_hint,
    vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // Runs synchronously and without an environment argument, so the memory may already be gone when
  // the caller sees the failed status.
  if (finalize_cb != nullptr) finalize_cb(external_data, finalize_hint);
  return vopi_set_last_error(env, vopi_invalid_argument);
}

VOPI_EXTERN vopi_status vopi_get_arraybuffer_info(vopi_env env,
                                                  vopi_value arraybuffer,
                                                  void** data,
                                                  size_t* byte_length) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, arraybuffer);
  Local<Value> v = V8LocalValueFromJsValue(arraybuffer);
  // Both buffer kinds are accepted, which also meets the precondition of BufferBase and
  // BufferLength below.
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer() || v->IsSharedArrayBuffer(),
                         vopi_invalid_argument);
  // Either output may be null when the caller does not want it.
  if (data != nullptr) *data = BufferBase(v);
  if (byte_length != nullptr) *byte_length = BufferLength(v);
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_detach_arraybuffer(vopi_env env,
                                                vopi_value arraybuffer) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, arraybuffer);
  Local<Value> v = V8LocalValueFromJsValue(arraybuffer);
  // A SharedArrayBuffer fails here, since it cannot be detached. A plain ArrayBuffer that the
  // engine will not detach gets a different status below, so that an add-on can tell the two cases
  // apart.
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer(), vopi_arraybuffer_expected);
  Local<ArrayBuffer> buffer = v.As<ArrayBuffer>();
  RETURN_STATUS_IF_FALSE(env, buffer->IsDetachable(),
                         vopi_detachable_arraybuffer_expected);
  CHECK(buffer->Detach(Local<Value>()).FromMaybe(false));
  return vopi_clear_last_error(env);
}

// Goes from the cheapest refusal to the construction: buffer kind, element type, alignment, range.
// `length` counts elements while `byte_offset` counts bytes, so only RangeFits, which multiplies
// by the element size, may compare them with the buffer's length.
VOPI_EXTERN vopi_status vopi_create_typedarray(vopi_env env,
                                               vopi_typedarray_type type,
                                               size_t length,
                                               vopi_value arraybuffer,
                                               size_t byte_offset,
                                               vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, arraybuffer);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(arraybuffer);
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer() || v->IsSharedArrayBuffer(),
                         vopi_invalid_argument);
  // Code 11 (Float16Array) has no engine type here.
  RETURN_STATUS_IF_FALSE(
      env, static_cast<uint32_t>(type) <= vopi_biguint64_array,
      vopi_invalid_argument);
  // The bound above keeps this index inside the table; its cast to unsigned makes a negative code
  // a large one, which is refused as well.
  const TypedArrayKind& kind = kTypedArrayKinds[type];
  // Offset 6 is fine for an Int16Array, as 6 % 2 is 0, but throws for an Int32Array, as 6 % 4 is
  // 2.
  if (kind.size > 1 && byte_offset % kind.size != 0) {
    vopi_throw_range_error(env, "ERR_VOPI_INVALID_TYPEDARRAY_ALIGNMENT",
                           kind.alignment_message);
    // Set after the throw, so this is the status left in the record. vopi_create_dataview reports
    // its own range error as vopi_exception_pending instead.
    return vopi_set_last_error(env, vopi_unknown_failure);
  }
  // In a buffer of 16 bytes, an Int32Array at offset 8 may have 2 elements, ending at 16; with 3
  // it would end at 20 and throw.
  if (!RangeFits(byte_offset, length, kind.size, BufferLength(v))) {
    vopi_throw_range_error(env, "ERR_VOPI_INVALID_TYPEDARRAY_LENGTH",
                           "Invalid typed array length");
    return vopi_set_last_error(env, vopi_unknown_failure);
  }
  // The cast in each branch selects the buffer type for the NewTypedArray template.
  Local<Value> made =
      v->IsSharedArrayBuffer()
          ? NewTypedArray(type, v.As<SharedArrayBuffer>(), byte_offset, length)
          : NewTypedArray(type, v.As<ArrayBuffer>(), byte_offset, length);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, made, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(made);
  return GET_RETURN_STATUS(env);
}

// Each output may be null and is then skipped. No preamble is opened, so a pending exception does
// not block the query.
VOPI_EXTERN vopi_status vopi_get_typedarray_info(
    vopi_env env, vopi_value typedarray, vopi_typedarray_type* type,
    size_t* length, void** data, vopi_value* arraybuffer,
    size_t* byte_offset) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, typedarray);
  Local<Value> v = V8LocalValueFromJsValue(typedarray);
  RETURN_STATUS_IF_FALSE(env, v->IsTypedArray(), vopi_invalid_argument);
  Local<v8::TypedArray> array = v.As<v8::TypedArray>();
  // An array has exactly one element type, so the order of the tests does not matter. Float16Array
  // is reported here although vopi_create_typedarray refuses to make one.
  if (type != nullptr) {
    if (v->IsInt8Array()) *type = vopi_int8_array;
    else if (v->IsUint8Array()) *type = vopi_uint8_array;
    else if (v->IsUint8ClampedArray()) *type = vopi_uint8_clamped_array;
    else if (v->IsInt16Array()) *type = vopi_int16_array;
    else if (v->IsUint16Array()) *type = vopi_uint16_array;
    else if (v->IsInt32Array()) *type = vopi_int32_array;
    else if (v->IsUint32Array()) *type = vopi_uint32_array;
    else if (v->IsFloat16Array()) *type = vopi_float16_array;
    else if (v->IsFloat32Array()) *type = vopi_float32_array;
    else if (v->IsFloat64Array()) *type = vopi_float64_array;
    else if (v->IsBigInt64Array()) *type = vopi_bigint64_array;
    else if (v->IsBigUint64Array()) *type = vopi_biguint64_array;
  }
  // Counted in elements, not bytes: a Float64Array over 24 bytes gives 3.
  if (length != nullptr) *length = array->Length();
  // The buffer is fetched once for both outputs, and not at all when neither is wanted. `data`
  // points at the array's first element, so a view at byte offset 8 gives the buffer's base plus
  // 8.
  if (data != nullptr || arraybuffer != nullptr) {
    Local<ArrayBuffer> buffer = array->Buffer();
    if (data != nullptr)
      *data = static_cast<char*>(BufferBase(buffer)) + array->ByteOffset();
    if (arraybuffer != nullptr) *arraybuffer = JsValueFromV8LocalValue(buffer);
  }
  if (byte_offset != nullptr) *byte_offset = array->ByteOffset();
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_dataview(vopi_env env, size_t byte_length,
                                             vopi_value arraybuffer,
                                             size_t byte_offset,
                                             vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, arraybuffer);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(arraybuffer);
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer() || v->IsSharedArrayBuffer(),
                         vopi_invalid_argument);
  // Both numbers are bytes, hence the element size of 1, and a DataView has no alignment rule.
  // Over 16 bytes, offset 12 with length 4 ends at 16 and fits, while length 5 throws.
  if (!RangeFits(byte_offset, byte_length, 1, BufferLength(v))) {
    vopi_throw_range_error(
        env, "ERR_VOPI_INVALID_DATAVIEW_ARGS",
        "byte_offset + byte_length should be less than or equal to the size "
        "in bytes of the array passed in");
    return vopi_set_last_error(env, vopi_exception_pending);
  }
  // DataView::New has one overload for each buffer kind, so the value has to be cast before the
  // call.
  Local<v8::DataView> view =
      v->IsSharedArrayBuffer()
          ? v8::DataView::New(v.As<SharedArrayBuffer>(), byte_offset,
                              byte_length)
          : v8::DataView::New(v.As<ArrayBuffer>(), byte_offset, byte_length);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, view, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(view);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_get_dataview_info(vopi_env env,
                                               vopi_value dataview,
                                               size_t* bytelength, void** data,
                                               vopi_value* arraybuffer,
                                               size_t* byte_offset) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, dataview);
  Local<Value> v = V8LocalValueFromJsValue(dataview);
  RETURN_STATUS_IF_FALSE(env, v->IsDataView(), vopi_invalid_argument);
  Local<v8::DataView> view = v.As<v8::DataView>();
  if (bytelength != nullptr) *bytelength = view->ByteLength();
  // As in vopi_get_typedarray_info, `data` includes the view's own offset, while `arraybuffer` is
  // the whole underlying buffer.
  if (data != nullptr || arraybuffer != nullptr) {
    Local<ArrayBuffer> buffer = view->Buffer();
    if (data != nullptr)
      *data = static_cast<char*>(BufferBase(buffer)) + view->ByteOffset();
    if (arraybuffer != nullptr) *arraybuffer = JsValueFromV8LocalValue(buffer);
  }
  if (byte_offset != nullptr) *byte_offset = view->ByteOffset();
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// Buffers

VOPI_EXTERN vopi_status vopi_create_buffer(vopi_env env, size_t length,
                                           void** data, vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // Goes through the runtime's Buffer factory rather than the engine, so the result belongs to the
  // runtime environment behind env.
  MaybeLocal<Object> made = vorn::Buffer::New(env->runtime_env, length);
  // The form without the preamble lookup: a failure is vopi_unknown_failure even if the factory
  // threw, and the exception is then left pending for the add-on.
  CHECK_MAYBE_EMPTY(env, made, vopi_unknown_failure);
  Local<Object> buffer = made.ToLocalChecked();
  if (data != nullptr) *data = vorn::Buffer::Data(buffer);
  *result = JsValueFromV8LocalValue(buffer);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_create_external_buffer(vopi_env env,
                                                    size_t length, void* data,
                                                    vopi_finalize finalize_cb,
                                                    void* finalize_hint,
                                                    vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // Passed on as the hint of FinalizeBufferCallback, which deletes it. It must live on the heap
  // because the buffer outlives this call.
  BufferFinalizer* record =
      new BufferFinalizer{env, finalize_cb, data, finalize_hint};
  // Keeps the environment alive until the finalizer has run, since the callback calls through it.
  // The matching Unref is the last step of FinalizeBufferCallback, and it must be taken before the
  // runtime is given the callback.
  env->Ref();
  MaybeLocal<Object> made = vorn::Buffer::New(
      env->runtime_env, static_cast<char*>(data), length,
      BufferFinalizer::FinalizeBufferCallback, record);
  CHECK_MAYBE_EMPTY(env, made, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(made.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_create_external_arraybuffer(
    vopi_env env, void* external_data, size_t byte_length,
    vopi_finalize finalize_cb, void* finalize_hint, vopi_value* result) {
  // Makes an external Buffer and returns the ArrayBuffer beneath it, so the finalizer record and
  // the environment reference are those of vopi_create_external_buffer.
  vopi_value buffer;
  vopi_status status = vopi_create_external_buffer(
      env, byte_length, external_data, finalize_cb, finalize_hint, &buffer);
  // The inner call has already filled the error record, so its status is passed on unchanged.
  // `buffer` is set only on success and may not be read before this test.
  if (status != vopi_ok) return status;
  CHECK_ENV_NOT_IN_GC(env);
  Local<Value> v = V8LocalValueFromJsValue(buffer);
  // A Buffer is a Uint8Array, so this holds for what the inner call returns; it guards the cast to
  // TypedArray below.
  RETURN_STATUS_IF_FALSE(env, v->IsTypedArray(), vopi_invalid_argument);
  if (result != nullptr)
    *result = JsValueFromV8LocalValue(v.As<v8::TypedArray>()->Buffer());
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_buffer_copy(vopi_env env, size_t length,
                                                const void* data,
                                                void** result_data,
                                                vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // A null source is accepted for an empty copy only, as there are no bytes to read.
  if (length > 0) CHECK_ARG(env, data);
  // Unlike vopi_create_external_buffer, this sets up no finalizer record and takes no environment
  // reference for the source memory.
  MaybeLocal<Object> made = vorn::Buffer::Copy(
      env->runtime_env, static_cast<const char*>(data), length);
  CHECK_MAYBE_EMPTY(env, made, vopi_unknown_failure);
  Local<Object> buffer = made.ToLocalChecked();
  if (result_data != nullptr) *result_data = vorn::Buffer::Data(buffer);
  *result = JsValueFromV8LocalValue(buffer);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_get_buffer_info(vopi_env env, vopi_value value,
                                             void** data, size_t* length) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8LocalValueFromJsValue(value);
  // Takes any view and not just the runtime's Buffers, in line with vopi_is_buffer.
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBufferView(), vopi_invalid_argument);
  Local<v8::ArrayBufferView> view = v.As<v8::ArrayBufferView>();
  // Points at the view's first byte: a Buffer that starts 32 bytes into a larger ArrayBuffer gives
  // the base plus 32.
  if (data != nullptr) {
    Local<ArrayBuffer> buffer = view->Buffer();
    *data = static_cast<char*>(BufferBase(buffer)) + view->ByteOffset();
  }
  // In bytes whatever the element type, so a Float64Array of 3 elements gives 24, where
  // vopi_get_typedarray_info gives 3.
  if (length != nullptr) *length = view->ByteLength();
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vorn_api_create_buffer_from_arraybuffer(
    vopi_env env, vopi_value arraybuffer, size_t byte_offset,
    size_t byte_length, vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, arraybuffer);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(arraybuffer);
  if (!v->IsArrayBuffer()) return vopi_invalid_argument;
  Local<ArrayBuffer> buffer = v.As<ArrayBuffer>();
  // The range is checked before the runtime builds the view. For an ArrayBuffer of 10 bytes,
  // offset 4 with length 6 passes and length 7 throws.
  if (!RangeFits(byte_offset, byte_length, 1, buffer->ByteLength())) {
    vopi_throw_range_error(env, "ERR_OUT_OF_RANGE",
                           "The byte offset + length is out of range");
    return vopi_invalid_argument;
  }
  // This overload builds a view over the given ArrayBuffer, so the new Buffer and the ArrayBuffer
  // see each other's writes.
  MaybeLocal<v8::Uint8Array> made =
      vorn::Buffer::New(env->runtime_env, buffer, byte_offset, byte_length);
  CHECK_MAYBE_EMPTY(env, made, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(made.ToLocalChecked());
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// Promises, dates, scripts

VOPI_EXTERN vopi_status vopi_create_promise(vopi_env env,
                                            vopi_deferred* deferred,
                                            vopi_value* promise) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, deferred);
  CHECK_ARG(env, promise);
  MaybeLocal<v8::Promise::Resolver> made =
      v8::Promise::Resolver::New(env->context());
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, made, vopi_unknown_failure);
  Local<v8::Promise::Resolver> resolver = made.ToLocalChecked();
  // The Local dies with its handle scope, but the add-on may settle the promise much later, so the
  // resolver moves into a heap record held by a Global.
  auto* record = new vopi_deferred__();
  record->resolver.Reset(env->isolate, resolver);
  // Registers the address so that the settling functions can tell a live deferred from one already
  // used. Without this, CHECK_LIVE_HANDLE would refuse it.
  env->TrackHandle(record, VopiHandleKind::kDeferred);
  *deferred = record;
  *promise = JsValueFromV8LocalValue(resolver->GetPromise());
  return GET_RETURN_STATUS(env);
}

}  // extern "C"

namespace {

// Shared end of vopi_resolve_deferred and vopi_reject_deferred, which must have checked that the
// deferred is live. The preamble and the argument check come before the deferred is consumed, so a
// call refused by them leaves it usable for another try.
vopi_status ConcludeDeferred(vopi_env env, vopi_deferred deferred,
                             vopi_value result, bool is_resolved) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  // Taken before the record is deleted, as the Global goes away with it.
  Local<v8::Promise::Resolver> resolver = deferred->resolver.Get(env->isolate);
  // Forgotten and freed before settling, because Resolve may run script, for instance a `then`
  // getter on the value. If that script leads back into the add-on, a second attempt on this
  // deferred is refused instead of reaching freed memory.
  env->ForgetHandle(deferred);
  delete deferred;
  v8::Maybe<bool> done =
      is_resolved ? resolver->Resolve(context, V8LocalValueFromJsValue(result))
                  : resolver->Reject(context, V8LocalValueFromJsValue(result));
  // An empty Maybe counts as false. By now the deferred is used up, so a failure here cannot be
  // retried with the same handle.
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, done.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

}  // namespace

extern "C" {

VOPI_EXTERN vopi_status vopi_resolve_deferred(vopi_env env,
                                              vopi_deferred deferred,
                                              vopi_value resolution) {
  // Needed although ConcludeDeferred checks env again, because the liveness lookup on the next
  // line already reads the environment's handle table.
  CHECK_ENV(env);
  CHECK_LIVE_HANDLE(env, deferred, VopiHandleKind::kDeferred);
  return ConcludeDeferred(env, deferred, resolution, true);
}

VOPI_EXTERN vopi_status vopi_reject_deferred(vopi_env env,
                                             vopi_deferred deferred,
                                             vopi_value rejection) {
  CHECK_ENV(env);
  // Resolving and rejecting use up the same handle, so whichever comes first wins and the other
  // gets vopi_invalid_argument.
  CHECK_LIVE_HANDLE(env, deferred, VopiHandleKind::kDeferred);
  return ConcludeDeferred(env, deferred, rejection, false);
}

VOPI_EXTERN vopi_status vopi_create_date(vopi_env env, double time,
                                         vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // `time` is in milliseconds since the Unix epoch, as in script. NaN does not fail; it gives an
  // invalid Date.
  MaybeLocal<Value> made = v8::Date::New(env->context(), time);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, made, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(made.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_get_date_value(vopi_env env, vopi_value value,
                                            double* result) {
  // Unlike vopi_is_date this opens a preamble, so it is refused while an exception is pending. For
  // an invalid Date the value read is NaN.
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsDate(), vopi_date_expected);
  *result = v.As<v8::Date>()->ValueOf();
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_run_script(vopi_env env, vopi_value script,
                                        vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, script);
  CHECK_ARG(env, result);
  Local<Value> source = V8LocalValueFromJsValue(script);
  // The source is not converted: a number or a String object is refused rather than turned into
  // text.
  RETURN_STATUS_IF_FALSE(env, source->IsString(), vopi_string_expected);
  Local<Context> context = env->context();
  MaybeLocal<v8::Script> compiled =
      v8::Script::Compile(context, source.As<v8::String>());
  // A syntax error ends here. The status is vopi_unknown_failure, and the SyntaxError becomes the
  // pending exception when `try_catch` closes.
  CHECK_MAYBE_EMPTY(env, compiled, vopi_unknown_failure);
  // The result is the script's completion value, so running the text "1; 2" gives 2. A script that
  // throws leaves this empty and is reported like a failed compile.
  MaybeLocal<Value> ran = compiled.ToLocalChecked()->Run(context);
  CHECK_MAYBE_EMPTY(env, ran, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(ran.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// ---------------------------------------------------------------------------
// Versions, external memory, instance data

VOPI_EXTERN vopi_status vopi_get_version(vorn_api_basic_env env,
                                         uint32_t* result) {
  // Functions taking the basic environment use CHECK_ENV alone, so they may be called from a
  // finalizer that runs inside a collection, where CHECK_ENV_NOT_IN_GC could end the process.
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = VOPI_VERSION;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_vorn_version(
    vorn_api_basic_env env, const vopi_vorn_version** result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = &kVersion;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_adjust_external_memory(vorn_api_basic_env env,
                                                    int64_t change_in_bytes,
                                                    int64_t* adjusted_value) {
  CHECK_ENV(env);
  CHECK_ARG(env, adjusted_value);
  // The engine keeps no readable total, so the environment keeps its own
  // beside the engine's count and gives it back on teardown.
  env->external_memory += change_in_bytes;
  // The engine gets the same change as the environment's own total, so the two stay in step. A
  // negative change reports freed memory: after +100 and then -40 the caller reads 60, which is
  // this environment's share and not that of the whole process.
  env->isolate->AdjustAmountOfExternalAllocatedMemory(change_in_bytes);
  *adjusted_value = env->external_memory;
  return vopi_clear_last_error(env);
}

// An environment has a single instance data slot. The data pointer lives inside a TrackedFinalizer
// together with its callback, and vopi_get_instance_data reads it back from there.
VOPI_EXTERN vopi_status vopi_set_instance_data(vorn_api_basic_env env,
                                               void* data,
                                               vopi_finalize finalize_cb,
                                               void* finalize_hint) {
  CHECK_ENV(env);
  if (env->instance_data != nullptr) {
    // The old data is replaced without its finalizer running.
    env->instance_data->ResetFinalizer();
    delete env->instance_data;
    // Cleared so that the slot does not hold a deleted pointer while the replacement is being
    // made.
    env->instance_data = nullptr;
  }
  env->instance_data =
      v8impl::TrackedFinalizer::New(env, finalize_cb, data, finalize_hint);
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_instance_data(vorn_api_basic_env env,
                                               void** data) {
  // Null comes back both when nothing was ever set and when null was set, and the status is
  // vopi_ok in either case.
  CHECK_ENV(env);
  CHECK_ARG(env, data);
  *data = env->instance_data != nullptr ? env->instance_data->data() : nullptr;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vorn_api_get_module_file_name(vorn_api_basic_env env,
                                                      const char** result) {
  // The result points into the environment's own string: the add-on must not free it, and it is
  // valid no longer than the environment.
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = env->filename.c_str();
  return vopi_clear_last_error(env);
}

}  // extern "C"
