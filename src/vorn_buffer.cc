// The native Buffer API: making Buffers (empty, copied, from strings, over
// caller memory) and the free path of caller memory, which always runs on
// the owning environment's thread.
#include "vorn_buffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "env-inl.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_options.h"
#include "vorn_realm.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::BackingStoreInitializationMode;
using v8::BackingStoreOnFailureMode;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Uint8Array;
using v8::Value;

// A SharedArrayBuffer is not a view, so it is tested first; a view is judged by the buffer under
// it. A Uint8Array over a SharedArrayBuffer gives true, one over a plain ArrayBuffer false, and a
// number false.
bool IsSharedMemory(Local<Value> value) {
  if (value->IsSharedArrayBuffer()) return true;
  if (!value->IsArrayBufferView()) return false;
  return value.As<ArrayBufferView>()->Buffer()->IsSharedArrayBuffer();
}

namespace Buffer {

namespace {

// One per Buffer over caller memory with a free callback. Lives until the
// engine has released the store and the callback has run.
class CallbackInfo final : public Cleanable {
 public:
  // Empty, with ERR_BUFFER_TOO_LARGE thrown, when the engine refuses the
  // length; the free callback still runs once, from the loop.
  static MaybeLocal<ArrayBuffer> CreateTrackedArrayBuffer(Environment* env,
                                                          char* data,
                                                          size_t length,
                                                          FreeCallback callback,
                                                          void* hint);
  ~CallbackInfo() override { array_buffer_.Reset(); }

  // The clean-up queue and the store's deleter both keep this object's address, so a copy would be
  // known to neither.
  CallbackInfo(const CallbackInfo&) = delete;
  CallbackInfo& operator=(const CallbackInfo&) = delete;

 protected:
  void Clean() override;

 private:
  CallbackInfo(Environment* env, FreeCallback callback, char* data,
               void* hint)
      : callback_(callback), data_(data), hint_(hint), env_(env) {
    // Registers the record so that environment clean-up can reach it through Clean() if the engine
    // has not released the store by then. RunFreeCallbackOnce() takes it out again.
    env->cleanable_queue()->PushBack(this);
  }

  static void OnBackingStoreFree(void* data, size_t length,
                                 void* deleter_data);
  void RunFreeCallbackOnce();

  Global<ArrayBuffer> array_buffer_;
  // Guards callback_, which the loop, clean-up and whichever thread releases the store may all
  // touch.
  std::mutex mutex_;
  // Null once the callback has been claimed. This also tells OnBackingStoreFree() whether env_ may
  // still be used.
  FreeCallback callback_;
  char* const data_;
  void* const hint_;
  Environment* const env_;
};

MaybeLocal<ArrayBuffer> CallbackInfo::CreateTrackedArrayBuffer(
    Environment* env, char* data, size_t length, FreeCallback callback,
    void* hint) {
  CHECK_NOT_NULL(callback);
  CHECK(data != nullptr || length == 0);
  CallbackInfo* self = new CallbackInfo(env, callback, data, hint);
  // The store made here gets EmptyDeleter rather than OnBackingStoreFree. With the latter, the
  // record could be handed over twice and deleted twice.
  if (data == nullptr) {
    // No memory: the store has nothing to release, so the record is handed
    // to the loop now and the callback still runs exactly once. The buffer
    // stays attached (a view cannot be made on a detached one here); it has
    // no bytes either way.
    std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
        nullptr, 0, BackingStore::EmptyDeleter, nullptr);
    Local<ArrayBuffer> array_buffer =
        ArrayBuffer::New(env->isolate(), std::move(store));
    OnBackingStoreFree(nullptr, 0, self);
    return array_buffer;
  }
  // From here the record belongs to the store's deleter. No path below may delete it or run the
  // callback directly.
  std::unique_ptr<BackingStore> store =
      ArrayBuffer::NewBackingStore(data, length, OnBackingStoreFree, self);
  Local<ArrayBuffer> array_buffer;
  if (!ArrayBuffer::MaybeNew(env->isolate(), std::move(store))
           .ToLocal(&array_buffer)) {
    // The store is gone already, and its deleter handed the record to the
    // loop.
    THROW_ERR_BUFFER_TOO_LARGE(env->isolate());
    return MaybeLocal<ArrayBuffer>();
  }
  self->array_buffer_.Reset(env->isolate(), array_buffer);
  // Weak, so the record does not keep the buffer alive: a strong handle would hold off the release
  // of the store, and so the callback, until clean-up. The handle is kept only so that Clean() can
  // detach the buffer.
  self->array_buffer_.SetWeak();
  return array_buffer;
}

// Takes over the record in both outcomes: either the queued task owns and deletes it, or it is
// deleted here because the callback has already run.
void CallbackInfo::OnBackingStoreFree(void* /*data*/, size_t /*length*/,
                                      void* deleter_data) {
  CallbackInfo* self = static_cast<CallbackInfo*>(deleter_data);
  {
    // The lock is held across SetImmediateThreadsafe() to keep env_ valid. Clean-up needs the same
    // lock to claim the callback, so it cannot get past this record while a non-null callback_ is
    // being acted on.
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->callback_ != nullptr) {
      // May be any thread: the callback itself runs on the loop.
      self->env_->SetImmediateThreadsafe(
          [self = std::unique_ptr<CallbackInfo>(self)](Environment* env) {
            CHECK_EQ(self->env_, env);
            self->RunFreeCallbackOnce();
          });
      return;
    }
  }
  // Clean-up already ran the callback; the environment may be gone.
  delete self;
}

// Claims the callback by swapping in null under the lock, so of two calls only the first runs it.
// It never deletes the record; that is left to the owner set up in OnBackingStoreFree().
void CallbackInfo::RunFreeCallbackOnce() {
  FreeCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = callback_;
    callback_ = nullptr;
  }
  // Reached when clean-up ran the callback after the task was queued. The task then has nothing to
  // do but delete the record as it is destroyed.
  if (callback == nullptr) return;
  // Unlinked before the caller's code runs, so clean-up cannot visit this record again. The lock
  // is already released, since std::mutex is not recursive and the callback may do anything.
  Remove();
  callback(data_, hint_);
}

// Runs at environment clean-up. Detaching comes before the callback, so script no longer sees the
// memory through a detachable buffer when the caller frees it. If detaching releases the store at
// once, OnBackingStoreFree() queues the record, and that task later finds a null callback.
void CallbackInfo::Clean() {
  {
    HandleScope handle_scope(env_->isolate());
    // Empty when the record was made for null data, or when the weakly held buffer has been
    // collected.
    if (!array_buffer_.IsEmpty()) {
      Local<ArrayBuffer> ab = array_buffer_.Get(env_->isolate());
      if (!ab.IsEmpty() && ab->IsDetachable()) {
        ab->Detach();
        array_buffer_.Reset();
      }
    }
  }
  RunFreeCallbackOnce();
}

// On null an exception is already pending, so callers just return an empty handle. The overloads
// that take over caller memory do their own lookup, because they must release that memory as well.
Environment* CurrentEnvOrThrow(Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
  return env;
}

// kReturnNull makes a failed allocation return null, which callers turn into an exception; V8's
// default would end the process.
std::unique_ptr<BackingStore> NewStore(Isolate* isolate, size_t length,
                                       BackingStoreInitializationMode mode) {
  return ArrayBuffer::NewBackingStore(isolate, length, mode,
                                      BackingStoreOnFailureMode::kReturnNull);
}

}  // namespace

// True for any view, a DataView or Float64Array included, not just for Buffers.
bool HasInstance(Local<Value> val) { return val->IsArrayBufferView(); }
bool HasInstance(Local<Object> obj) { return obj->IsArrayBufferView(); }

// Adds the view's offset to the start of its buffer: a view at offset 8 yields base + 8. The
// pointer is borrowed and holds only while the buffer is alive and attached.
char* Data(Local<Value> val) {
  CHECK(val->IsArrayBufferView());
  Local<ArrayBufferView> ui = val.As<ArrayBufferView>();
  return static_cast<char*>(ui->Buffer()->Data()) + ui->ByteOffset();
}

// The cast picks the Local<Value> overload; without it this function would call itself forever.
char* Data(Local<Object> obj) { return Data(obj.As<Value>()); }

// Counts bytes, not elements: a Uint16Array of 4 elements gives 8.
size_t Length(Local<Value> val) {
  CHECK(val->IsArrayBufferView());
  return val.As<ArrayBufferView>()->ByteLength();
}

size_t Length(Local<Object> obj) { return Length(obj.As<Value>()); }

// The other overloads end here. A Buffer is a Uint8Array whose prototype is replaced by the one
// stored in the principal realm, so that prototype must be set before the first Buffer is made;
// otherwise the CHECK aborts.
MaybeLocal<Uint8Array> New(Environment* env, Local<ArrayBuffer> array_buffer,
                           size_t byte_offset, size_t length) {
  Realm* realm = env->principal_realm();
  CHECK(!realm->buffer_prototype_object().IsEmpty());
  Local<Uint8Array> ui = Uint8Array::New(array_buffer, byte_offset, length);
  if (ui->SetPrototype(realm->context(), realm->buffer_prototype_object())
          .IsNothing()) {
    return MaybeLocal<Uint8Array>();
  }
  return ui;
}

MaybeLocal<Uint8Array> New(Isolate* isolate, Local<ArrayBuffer> array_buffer,
                           size_t byte_offset, size_t length) {
  Environment* env = CurrentEnvOrThrow(isolate);
  if (env == nullptr) return MaybeLocal<Uint8Array>();
  return New(env, array_buffer, byte_offset, length);
}

// Sizes first, then writes. Size() is treated as an upper bound, and the result is trimmed to what
// Write() really produced.
MaybeLocal<Object> New(Isolate* isolate, Local<String> string,
                       enum encoding enc) {
  EscapableHandleScope scope(isolate);
  size_t length;
  if (!StringBytes::Size(isolate, string, enc).To(&length)) {
    return MaybeLocal<Object>();
  }
  if (length == 0) return scope.EscapeMaybe(New(isolate, 0));
  std::unique_ptr<BackingStore> store =
      NewStore(isolate, length, BackingStoreInitializationMode::kZeroInitialized);
  if (!store) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return MaybeLocal<Object>();
  }
  size_t actual = StringBytes::Write(
      isolate, static_cast<char*>(store->Data()), length, string, enc);
  CHECK(actual <= length);
  if (actual == 0) return scope.EscapeMaybe(New(isolate, 0));
  // With a size of 6 and 4 bytes written, a 4-byte store is filled and replaces the first, which
  // is freed by the move. The ArrayBuffer is then 4 bytes long too, not just the view over it.
  if (actual < length) {
    std::unique_ptr<BackingStore> exact = NewStore(
        isolate, actual, BackingStoreInitializationMode::kUninitialized);
    if (!exact) {
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
      return MaybeLocal<Object>();
    }
    memcpy(exact->Data(), store->Data(), actual);
    store = std::move(exact);
  }
  Local<ArrayBuffer> array_buffer = ArrayBuffer::New(isolate, std::move(store));
  Local<Uint8Array> result;
  if (!New(isolate, array_buffer, 0, actual).ToLocal(&result)) {
    return MaybeLocal<Object>();
  }
  return scope.Escape(result.As<Object>());
}

// The bytes are uninitialized, so the caller must fill all of them before script can read the
// Buffer.
MaybeLocal<Object> New(Environment* env, size_t length) {
  Isolate* isolate = env->isolate();
  // Checked before allocating, so an oversized request throws instead of reaching the typed array
  // constructor. A length of exactly kMaxLength passes.
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return MaybeLocal<Object>();
  }
  std::unique_ptr<BackingStore> store =
      NewStore(isolate, length, BackingStoreInitializationMode::kUninitialized);
  if (!store) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return MaybeLocal<Object>();
  }
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(store));
  Local<Uint8Array> result;
  if (!New(env, ab, 0, length).ToLocal(&result)) return MaybeLocal<Object>();
  return result.As<Object>();
}

MaybeLocal<Object> New(Isolate* isolate, size_t length) {
  Environment* env = CurrentEnvOrThrow(isolate);
  if (env == nullptr) return MaybeLocal<Object>();
  return New(env, length);
}

// The caller keeps ownership of data. Uninitialized memory is fine here, as the copy overwrites
// every byte.
MaybeLocal<Object> Copy(Environment* env, const char* data, size_t length) {
  Isolate* isolate = env->isolate();
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return MaybeLocal<Object>();
  }
  std::unique_ptr<BackingStore> store =
      NewStore(isolate, length, BackingStoreInitializationMode::kUninitialized);
  if (!store) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return MaybeLocal<Object>();
  }
  // Lets data be null for an empty copy; passing null to memcpy is undefined even for 0 bytes.
  if (length > 0) memcpy(store->Data(), data, length);
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(store));
  Local<Uint8Array> result;
  if (!New(env, ab, 0, length).ToLocal(&result)) return MaybeLocal<Object>();
  return result.As<Object>();
}

MaybeLocal<Object> Copy(Isolate* isolate, const char* data, size_t length) {
  Environment* env = CurrentEnvOrThrow(isolate);
  if (env == nullptr) return MaybeLocal<Object>();
  return Copy(env, data, length);
}

// Takes over data in every outcome: the callback runs once whether or not a Buffer is returned, so
// the caller must not free the memory after a failure.
MaybeLocal<Object> New(Environment* env, char* data, size_t length,
                       FreeCallback callback, void* hint) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  // No record exists yet, so the callback is run right here, before returning. After
  // CreateTrackedArrayBuffer() it is left to the record, and running it by hand would free the
  // memory twice.
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    callback(data, hint);
    return MaybeLocal<Object>();
  }
  Local<ArrayBuffer> ab;
  if (!CallbackInfo::CreateTrackedArrayBuffer(env, data, length, callback,
                                              hint)
           .ToLocal(&ab)) {
    return MaybeLocal<Object>();
  }
  // Marks the buffer untransferable: the callback is tied to this environment, and clean-up could
  // not detach a store that had moved elsewhere. If this step fails, the callback still runs once
  // the unreachable buffer is collected.
  if (ab->SetPrivate(env->context(),
                     env->isolate_data()->untransferable_object_private_symbol(),
                     v8::True(isolate))
          .IsNothing()) {
    return MaybeLocal<Object>();
  }
  Local<Uint8Array> result;
  if (!New(env, ab, 0, length).ToLocal(&result)) return MaybeLocal<Object>();
  return scope.Escape(result.As<Object>());
}

MaybeLocal<Object> New(Isolate* isolate, char* data, size_t length,
                       FreeCallback callback, void* hint) {
  Environment* env = Environment::GetCurrent(isolate);
  // Without an environment there is no loop to defer to, so the callback runs at once on the
  // calling thread.
  if (env == nullptr) {
    callback(data, hint);
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Object>();
  }
  return New(env, data, length, callback, hint);
}

// Takes ownership of data, which must come from malloc() or a relative, since it is released with
// free(). Null is accepted only with length 0.
MaybeLocal<Object> New(Environment* env, char* data, size_t length) {
  Isolate* isolate = env->isolate();
  if (length > 0) CHECK_NOT_NULL(data);
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    free(data);
    return MaybeLocal<Object>();
  }
  // free() works from any thread, so the deleter needs no CallbackInfo and no trip through the
  // loop. Once the store exists it owns data, so the failure path below does not free it.
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      data, length,
      [](void* data, size_t, void*) { free(data); }, nullptr);
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(store));
  Local<Uint8Array> result;
  if (!New(env, ab, 0, length).ToLocal(&result)) return MaybeLocal<Object>();
  return result.As<Object>();
}

MaybeLocal<Object> New(Isolate* isolate, char* data, size_t length) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    // Ownership passes even when no Buffer can be made, so the caller never frees data after this
    // call.
    free(data);
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Object>();
  }
  return New(env, data, length);
}

}  // namespace Buffer
}  // namespace vorn
