/*
 * Moves bytes, errors and job results between OpenSSL, libuv's thread pool and V8. ByteSource owns
 * or borrows a byte range and can give owned memory to an ArrayBuffer without a copy.
 * CryptoErrorStore drains OpenSSL's error queue into strings, which can be turned into a
 * JavaScript exception later, on the thread that runs script. CryptoJobBase does its work at once
 * inside Run or queues it, then returns the outcome of ToResult, passes it to a callback or
 * settles a promise with it. A queued job stays alive until AfterThreadPoolWork, which deletes it.
 */
#include "crypto/crypto_util.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cctype>
#include <cstring>

#include "util.h"
#include "vorn.h"
#include "vorn_external_reference.h"
#include "tracing/trace_event.h"
#include "vorn_internals.h"

namespace vorn::crypto {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::Exception;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::Promise;
using v8::String;
using v8::Value;

// ---------------------------------------------------------------------------
// Bytes

ByteSource::ByteSource(ByteSource&& other) noexcept
    : data_(other.data_), allocated_(other.allocated_), size_(other.size_) {
  // Emptying the source prevents a double free, since its destructor skips a null allocated_.
  other.data_ = nullptr;
  other.allocated_ = nullptr;
  other.size_ = 0;
}

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
  // Without this test a self-assignment would free the block and then lose the pointer to it.
  if (this == &other) return *this;
  // Borrowed bytes have a null allocated_ and are neither wiped nor freed. This must come before
  // the fields are overwritten, because size_ still has to be the length of the old block.
  if (allocated_ != nullptr) OPENSSL_clear_free(allocated_, size_);
  data_ = other.data_;
  allocated_ = other.allocated_;
  size_ = other.size_;
  other.data_ = nullptr;
  other.allocated_ = nullptr;
  other.size_ = 0;
  return *this;
}

ByteSource::~ByteSource() {
  if (allocated_ != nullptr) OPENSSL_clear_free(allocated_, size_);
}

ByteSource ByteSource::Allocated(ordane::DataPointer&& data) {
  // The size is read first, because release() makes `data` give up its block.
  size_t size = data.size();
  ordane::Buffer<void> buffer = data.release();
  return Allocated(buffer.data, size);
}

// Takes ownership of `data`, which must come from OpenSSL's allocator because it is later released
// with OPENSSL_clear_free.
ByteSource ByteSource::Allocated(void* data, size_t size) {
  ByteSource source;
  source.data_ = data;
  source.allocated_ = data;
  source.size_ = size;
  return source;
}

// Borrows the bytes, leaving allocated_ null. The memory must outlive this object and any
// ByteSource it is moved into.
ByteSource ByteSource::Foreign(const void* data, size_t size) {
  ByteSource source;
  source.data_ = data;
  source.size_ = size;
  return source;
}

ByteSource ByteSource::CopyFrom(const void* data, size_t size) {
  // OPENSSL_malloc(0) returns null, which the check below would treat as running out of memory.
  if (size == 0) return ByteSource();
  void* copy = OPENSSL_malloc(size);
  CHECK_NOT_NULL(copy);
  memcpy(copy, data, size);
  return Allocated(copy, size);
}

namespace {
// Deleter for a backing store: wipes the bytes, then frees them. It runs once V8 drops the store,
// when the ByteSource may be long gone, so it uses nothing but its arguments.
void FreeOwnedBytes(void* data, size_t length, void* deleter_data) {
  OPENSSL_clear_free(data, length);
}
}  // namespace

// Owned bytes change hands without a copy and leave this object empty, so a second call gives a
// zero-length buffer. Borrowed bytes are copied, since their owner may free them while script
// still holds the result, and this object stays as it was.
Local<ArrayBuffer> ByteSource::ToArrayBuffer(Environment* env) {
  Isolate* isolate = env->isolate();
  if (size_ == 0) return ArrayBuffer::New(isolate, 0);
  if (allocated_ == nullptr) {
    Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, size_);
    memcpy(ab->Data(), data_, size_);
    return ab;
  }
  std::shared_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      allocated_, size_, FreeOwnedBytes, nullptr);
  // The store now owns the block. Leaving allocated_ set would make the destructor free it a
  // second time.
  allocated_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  return ArrayBuffer::New(isolate, std::move(store));
}

// Counterpart of FreeOwnedBytes that skips the wipe, for bytes that are not secret.
void FreePublicBytes(void* data, size_t length, void* deleter_data) {
  OPENSSL_free(data);
}

// Turns an OpenSSL allocation into a Buffer without copying. `length` may be smaller than the
// allocation, but a larger one aborts. For a null or empty result the block is not taken over and
// stays with the caller's DataPointer.
MaybeLocal<Object> DataPointerToBuffer(Environment* env,
                                       ordane::DataPointer&& data,
                                       size_t length, Secret secret) {
  Isolate* isolate = env->isolate();
  if (!data || length == 0) {
    return Buffer::New(env, ArrayBuffer::New(isolate, 0), 0, 0);
  }
  size_t capacity = data.size();
  CHECK_LE(length, capacity);
  ordane::Buffer<void> bytes = data.release();
  // The store is given the full capacity, so the wiping deleter clears the whole block and not
  // just the part in use. With 48 bytes allocated and 40 used, all 48 are wiped while the Buffer
  // spans 40.
  std::shared_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      bytes.data, capacity,
      secret == Secret::kYes ? FreeOwnedBytes : FreePublicBytes, nullptr);
  return Buffer::New(env, ArrayBuffer::New(isolate, std::move(store)), 0,
                     length);
}

MaybeLocal<Object> ByteSource::ToBuffer(Environment* env) {
  // Saved first, because ToArrayBuffer sets size_ to zero when it gives the memory away.
  size_t size = size_;
  Local<ArrayBuffer> ab = ToArrayBuffer(env);
  return Buffer::New(env, ab, 0, size);
}

bool IsAnyBufferSource(Local<Value> value) {
  return value->IsArrayBufferView() || value->IsArrayBuffer() ||
         value->IsSharedArrayBuffer();
}

// Records a pointer into the caller's memory without copying. data_ is never null: an empty handle
// or a zero-length buffer leaves it at the placeholder, for callees that reject null even with
// length 0. A value that is neither empty nor one of the kinds IsAnyBufferSource accepts aborts.
ArrayBufferOrViewContents::ArrayBufferOrViewContents(Local<Value> value) {
  static const unsigned char kPlaceholder = 0;
  data_ = &kPlaceholder;
  if (value.IsEmpty()) return;
  if (value->IsArrayBufferView()) {
    Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
    size_ = view->ByteLength();
    if (size_ > 0) {
      // Data() is the start of the whole underlying buffer, so a view at offset 16 begins 16 bytes
      // further on.
      data_ = static_cast<const unsigned char*>(view->Buffer()->Data()) +
              view->ByteOffset();
    }
  } else if (value->IsArrayBuffer()) {
    Local<ArrayBuffer> ab = value.As<ArrayBuffer>();
    size_ = ab->ByteLength();
    if (size_ > 0) data_ = static_cast<const unsigned char*>(ab->Data());
  } else {
    CHECK(value->IsSharedArrayBuffer());
    Local<v8::SharedArrayBuffer> sab = value.As<v8::SharedArrayBuffer>();
    size_ = sab->ByteLength();
    if (size_ > 0) data_ = static_cast<const unsigned char*>(sab->Data());
  }
}

// On false an out-of-range exception is already pending, so the caller should just return.
bool CheckSize(Environment* env, const ArrayBufferOrViewContents& contents,
               const char* message) {
  if (contents.CheckSizeInt32()) return true;
  THROW_ERR_OUT_OF_RANGE(env, message);
  return false;
}

// ---------------------------------------------------------------------------
// Errors

namespace {

// Turns a reason text into part of an error code, so "bad decrypt" becomes "BAD_DECRYPT". The cast
// to unsigned char is needed because toupper is undefined for negative values.
std::string ToUpperCase(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c == ' ' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The length is passed explicitly, as a string_view need not end in a null byte. Nothing means
// that a V8 call failed and the caller should stop.
Maybe<void> SetString(Environment* env, Local<Object> obj, const char* key,
                      std::string_view value) {
  Isolate* isolate = env->isolate();
  Local<String> string;
  if (!String::NewFromUtf8(isolate, value.data(), v8::NewStringType::kNormal,
                           static_cast<int>(value.size()))
           .ToLocal(&string) ||
      obj->Set(env->context(), OneByteString(isolate, key), string)
          .IsNothing()) {
    return Nothing<void>();
  }
  return JustVoid();
}

}  // namespace

// Adds `library`, `reason` and `code` as far as OpenSSL has texts for `err`. The reason
// "unsupported" from the EVP library, for instance, gives the code ERR_OSSL_EVP_UNSUPPORTED. With
// err 0 the object is left alone.
Maybe<void> DecorateErrorStack(Environment* env, Local<Object> obj,
                               unsigned long err) {  // NOLINT(runtime/int)
  if (err == 0) return JustVoid();
  const char* library = ERR_lib_error_string(err);
  const char* reason = ERR_reason_error_string(err);
  if (library != nullptr &&
      SetString(env, obj, "library", library).IsNothing()) {
    return Nothing<void>();
  }
  // The code is built from the reason, so without one there is no code either.
  if (reason == nullptr) return JustVoid();
  if (SetString(env, obj, "reason", reason).IsNothing()) return Nothing<void>();
  std::string code;
  if (ERR_GET_LIB(err) == ERR_LIB_SSL) {
    code = "ERR_SSL_" + ToUpperCase(reason);
  } else {
    // OpenSSL's library names read "digital envelope routines"; the code
    // uses OpenSSL's short name of the library.
    const char* prefix = nullptr;
    switch (ERR_GET_LIB(err)) {
#define V(lib, name) \
  case ERR_LIB_##lib: \
    prefix = name;    \
    break;
      V(SYS, "SYS")
      V(BN, "BN")
      V(RSA, "RSA")
      V(DH, "DH")
      V(EVP, "EVP")
      V(BUF, "BUF")
      V(OBJ, "OBJ")
      V(PEM, "PEM")
      V(DSA, "DSA")
      V(X509, "X509")
      V(ASN1, "ASN1")
      V(CONF, "CONF")
      V(CRYPTO, "CRYPTO")
      V(EC, "EC")
      V(BIO, "BIO")
      V(PKCS7, "PKCS7")
      V(X509V3, "X509V3")
      V(PKCS12, "PKCS12")
      V(RAND, "RAND")
      V(DSO, "DSO")
      V(ENGINE, "ENGINE")
      V(OCSP, "OCSP")
      V(UI, "UI")
      V(COMP, "COMP")
      V(ECDSA, "ECDSA")
      V(ECDH, "ECDH")
      V(OSSL_STORE, "OSSL_STORE")
      V(CMS, "CMS")
      V(TS, "TS")
      V(HMAC, "HMAC")
      V(CT, "CT")
      V(ASYNC, "ASYNC")
      V(KDF, "KDF")
      V(SM2, "SM2")
      V(USER, "USER")
#undef V
      default:
        break;
    }
    // Libraries without a short name (the providers') give no prefix.
    code = std::string("ERR_OSSL_") + (prefix ? std::string(prefix) + "_" : "") +
           ToUpperCase(reason);
  }
  return SetString(env, obj, "code", code);
}

// Has to run on the thread where the OpenSSL call failed, because the error queue is per thread.
// It empties that queue and discards whatever the store held, so Insert must come after it.
void CryptoErrorStore::Capture() {
  errors_.clear();
  custom_code_.clear();
  first_code_ = 0;
  while (unsigned long err = ERR_get_error()) {  // NOLINT(runtime/int)
    // ERR_get_error returns the oldest entry first. Its code is kept because ToException takes
    // library, reason and code from it.
    if (first_code_ == 0) first_code_ = err;
    char buf[256];
    ERR_error_string_n(err, buf, sizeof(buf));
    errors_.emplace_back(buf);
  }
  // Earliest last: it becomes the message.
  std::reverse(errors_.begin(), errors_.end());
}

// Appends at the end, where ToException looks for the message, so the latest insertion becomes the
// message and earlier entries move to the stack. A non-null code takes precedence over one derived
// from OpenSSL.
void CryptoErrorStore::Insert(std::string message, const char* code) {
  errors_.push_back(std::move(message));
  if (code != nullptr) custom_code_ = code;
}

// With no message given, the last entry becomes the message and the rest go to opensslErrorStack.
// If A was queued before B, the store holds B, A, so the message is A and the stack is [B]. A
// given message leaves both on the stack. An empty result means a V8 call failed.
MaybeLocal<Value> CryptoErrorStore::ToException(Environment* env,
                                                Local<String> message) const {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  // A copy, because the message is popped off it while the store itself stays unchanged.
  std::vector<std::string> stack = errors_;
  if (message.IsEmpty()) {
    std::string text = stack.empty() ? "Ok" : stack.back();
    if (!stack.empty()) stack.pop_back();
    if (!String::NewFromUtf8(isolate, text.c_str()).ToLocal(&message)) {
      return {};
    }
  }
  Local<Object> error = Exception::Error(message).As<Object>();
  if (!stack.empty()) {
    std::vector<Local<Value>> values;
    for (const std::string& entry : stack) {
      Local<String> value;
      if (!String::NewFromUtf8(isolate, entry.c_str()).ToLocal(&value)) {
        return {};
      }
      values.push_back(value);
    }
    Local<v8::Array> array = v8::Array::New(isolate, values.data(), values.size());
    if (error->Set(context, OneByteString(isolate, "opensslErrorStack"), array)
            .IsNothing()) {
      return {};
    }
  }
  if (!custom_code_.empty()) {
    if (SetString(env, error, "code", custom_code_).IsNothing()) return {};
  } else if (DecorateErrorStack(env, error, first_code_).IsNothing()) {
    return {};
  }
  return error;
}

// A non-zero `err` supplies the text and `message` is ignored. `message` is used only when err is
// 0, and if it is null too, the text for code 0 is used.
void ThrowCryptoError(Environment* env, unsigned long err,  // NOLINT
                      const char* message) {
  Isolate* isolate = env->isolate();
  char buf[128] = {0};
  if (err != 0 || message == nullptr) {
    ERR_error_string_n(err, buf, sizeof(buf));
    message = buf;
  }
  Local<String> text;
  if (!String::NewFromUtf8(isolate, message).ToLocal(&text)) return;
  CryptoErrorStore store;
  // Drains what is left in the queue, which ends up in opensslErrorStack because a message is
  // always passed below.
  store.Capture();
  Local<Value> exception;
  if (!store.ToException(env, text).ToLocal(&exception)) return;
  // Comes after ToException so that the details of `err` replace those taken from the first queued
  // error. With err 0 those stay.
  if (DecorateErrorStack(env, exception.As<Object>(), err).IsNothing()) return;
  isolate->ThrowException(exception);
}

// ---------------------------------------------------------------------------
// Jobs

CryptoJobMode GetCryptoJobMode(Local<Value> value) {
  CHECK(value->IsUint32());
  uint32_t mode = value.As<v8::Uint32>()->Value();
  // The range is checked before the cast, so a number above the last mode aborts instead of
  // becoming an invalid enum value.
  CHECK_LE(mode, kCryptoJobWebCrypto);
  return static_cast<CryptoJobMode>(mode);
}

// Builds the OperationError that a WebCrypto promise is rejected with and keeps the underlying
// error as its `cause`. If a step on the DOMException path fails, control falls through to the
// plain Error, so the caller still gets an object.
Local<Value> CreateWebCryptoJobError(Environment* env, Local<Value> cause) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> exports;
  Local<Value> ctor;
  Local<String> message = FIXED_ONE_BYTE_STRING(
      isolate, "The operation failed for an operation-specific reason");
  if (GetPerContextExports(context).ToLocal(&exports) &&
      exports->Get(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"))
          .ToLocal(&ctor) &&
      ctor->IsFunction()) {
    Local<Object> options = Object::New(isolate);
    if (options->Set(context, FIXED_ONE_BYTE_STRING(isolate, "name"),
                     FIXED_ONE_BYTE_STRING(isolate, "OperationError"))
            .IsJust() &&
        options->Set(context, FIXED_ONE_BYTE_STRING(isolate, "cause"), cause)
            .IsJust()) {
      Local<Value> argv[] = {message, options};
      Local<Object> error;
      if (ctor.As<v8::Function>()->NewInstance(context, 2, argv).ToLocal(&error))
        return error;
    }
  }
  // Without the DOMException class, an Error with the same name and cause.
  Local<Object> error = Exception::Error(message).As<Object>();
  Ignore(error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "name"),
                 FIXED_ONE_BYTE_STRING(isolate, "OperationError")));
  Ignore(error->Set(context, FIXED_ONE_BYTE_STRING(isolate, "cause"), cause));
  return error;
}

CryptoJobBase::CryptoJobBase(Environment* env, Local<Object> object,
                             AsyncWrap::ProviderType provider,
                             CryptoJobMode mode)
    : AsyncWrap(env, object, provider), mode_(mode) {
  // A synchronous job dies with its script object; the others live until
  // their completion has been delivered.
  if (mode == kCryptoJobSync) MakeWeak();
}

CryptoJobBase::~CryptoJobBase() = default;

// A synchronous job does its work right here and returns an [err, result] pair. The other modes
// queue the work, and only WebCrypto mode returns something, a promise.
void CryptoJobBase::Run(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  auto* job = BaseObject::FromJSObject<CryptoJobBase>(args.This());
  if (job == nullptr) return;
  if (job->mode_ == kCryptoJobSync) {
    job->DoThreadPoolWork();
    Local<Value> err, result;
    // The conversion failed, so return with no value set and let its exception reach the script.
    if (job->ToResult(&err, &result).IsNothing()) return;
    CHECK(!err.IsEmpty() && !result.IsEmpty());
    Local<Value> pair[] = {err, result};
    args.GetReturnValue().Set(v8::Array::New(env->isolate(), pair, 2));
    return;
  }
  // A job can be queued only once: it has a single work_req_, and it is deleted after delivery.
  CHECK(!job->scheduled_);
  if (job->mode_ == kCryptoJobWebCrypto) {
    Local<Promise::Resolver> resolver;
    if (!Promise::Resolver::New(env->context()).ToLocal(&resolver)) return;
    // Stored before the work is queued, because completion settles the promise through this
    // handle.
    job->resolver_.Reset(env->isolate(), resolver);
    args.GetReturnValue().Set(resolver->GetPromise());
  }
  job->ScheduleWork();
}

// Queues the work and returns at once. work_req_ is a member and points back to the job, so the
// job must stay alive until the second callback has run.
void CryptoJobBase::ScheduleWork() {
  scheduled_ = true;
  work_req_.data = this;
  // The counter and the queue entry are undone in the completion callback. libuv calls that for
  // cancelled work too, so the two stay balanced.
  env()->IncreaseWaitingRequestCounter();
  env()->req_wrap_queue()->PushBack(this);
  tracing::TraceThreadPoolWorkQueued("crypto", this);
  int status = uv_queue_work(
      env()->event_loop(), &work_req_,
      [](uv_work_t* req) {
        // Runs on a pool thread, where V8 must not be touched. Results and errors have to stay in
        // the job until ToResult converts them on the loop thread.
        tracing::ThreadPoolWorkScope trace("crypto");
        static_cast<CryptoJobBase*>(req->data)->DoThreadPoolWork();
        // Errors never leak into the next job on this pool thread.
        ordane::ClearErrorQueue();
      },
      [](uv_work_t* req, int status) {
        auto* job = static_cast<CryptoJobBase*>(req->data);
        // The bookkeeping comes first, because AfterThreadPoolWork deletes the job.
        job->ReqWrapBase::Remove();
        job->env()->DecreaseWaitingRequestCounter();
        tracing::TraceThreadPoolWorkDone("crypto", job, status);
        job->AfterThreadPoolWork(status);
      });
  CHECK_EQ(status, 0);
}

void CryptoJobBase::Cancel() {
  // libuv can cancel only work that has not started. Work already running finishes and arrives
  // with status 0. Either way the completion callback deletes the job, so it must not be deleted
  // here. Before scheduling, work_req_ is not yet set up.
  if (scheduled_) uv_cancel(reinterpret_cast<uv_req_t*>(&work_req_));
}

void CryptoJobBase::AfterThreadPoolWork(int status) {
  Environment* env = this->env();
  Isolate* isolate = env->isolate();
  // Declared before the scopes below, so it is destroyed after them, on every return path.
  std::unique_ptr<CryptoJobBase> self(this);  // deleted after delivery
  // Cancelled, or finished while its environment shuts down: nobody is
  // left to receive the result, and scripts may no longer run.
  if (status == UV_ECANCELED || !env->can_call_into_js()) return;
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());

  if (mode_ == kCryptoJobWebCrypto) {
    InternalCallbackScope callback_scope(this);
    Local<Value> err, result;
    {
      v8::TryCatch try_catch(isolate);
      if (ToResult(&err, &result).IsNothing()) {
        // A termination cannot be turned into a rejection, so the promise stays unsettled.
        if (!try_catch.HasCaught() || try_catch.HasTerminated()) return;
        // An exception thrown by the conversion becomes the cause of the rejection instead of
        // escaping into the event loop.
        err = try_catch.Exception();
        result = Local<Value>();
        try_catch.Reset();
      }
    }
    ResolveWebCrypto(err, result);
    return;
  }

  Local<Value> err, result;
  Local<Value> ondone;
  bool converted;
  {
    // Only the conversion is caught here: the callback runs after this
    // scope closes, so what it throws reaches the uncaught-exception path.
    v8::TryCatch try_catch(isolate);
    if (!object()->Get(env->context(), env->isolate_data()->ondone_string())
             .ToLocal(&ondone)) {
      return;
    }
    converted = ToResult(&err, &result).IsJust();
    if (!converted) {
      if (!try_catch.HasCaught() || try_catch.HasTerminated()) return;
      err = try_catch.Exception();
      try_catch.Reset();
    }
  }
  // Without a callback function there is nowhere to deliver to, and the result is dropped.
  if (!ondone->IsFunction()) return;
  if (!converted) {
    // A failed conversion passes the exception as the only argument. Otherwise the callback gets
    // both err and result.
    MakeCallback(ondone.As<v8::Function>(), 1, &err);
    return;
  }
  Local<Value> argv[] = {err, result};
  MakeCallback(ondone.As<v8::Function>(), 2, argv);
}

// Settles the promise that Run returned. An `err` that is neither empty nor undefined rejects it,
// wrapped as an OperationError; otherwise it resolves with the result.
void CryptoJobBase::ResolveWebCrypto(Local<Value> err, Local<Value> result) {
  Environment* env = this->env();
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Promise::Resolver> resolver = resolver_.Get(isolate);
  if (!err.IsEmpty() && !err->IsUndefined()) {
    Ignore(resolver->Reject(context, CreateWebCryptoJobError(env, err)));
    return;
  }
  if (result->IsArrayBufferView()) {
    result = result.As<v8::ArrayBufferView>()->Buffer();
  }
  if (result->IsArrayBuffer() || (result->IsObject() && !result->IsArray())) {
    // Shield the result from the thenable lookup while it resolves.
    Local<Object> object = result.As<Object>();
    Local<String> then = FIXED_ONE_BYTE_STRING(isolate, "then");
    // If the lookup itself fails, an own `then` is assumed, so nothing is defined here or deleted
    // later.
    bool had_then = object->HasOwnProperty(context, then).FromMaybe(true);
    v8::TryCatch try_catch(isolate);
    // Resolving reads `then` from the object, and one added to Object.prototype by a script would
    // be called with the result. An own property with the value undefined hides it. DontEnum alone
    // leaves the property configurable, which the later delete relies on.
    if (!had_then &&
        object->DefineOwnProperty(context, then, v8::Undefined(isolate),
                                  v8::DontEnum)
            .IsNothing()) {
      Local<Value> reason =
          try_catch.HasCaught()
              ? try_catch.Exception()
              : Exception::Error(FIXED_ONE_BYTE_STRING(
                    isolate, "Failed to prepare WebCrypto job result"));
      try_catch.Reset();
      // This reason is passed as it is, not wrapped in an OperationError.
      Ignore(resolver->Reject(context, reason));
      return;
    }
    Ignore(resolver->Resolve(context, result));
    // Resolve reads `then` before it returns, while promise reactions run later, so they do not
    // see the temporary property.
    if (!had_then) Ignore(object->Delete(context, then));
    return;
  }
  // Other kinds of result, such as arrays, strings and numbers, abort here.
  CHECK(result->IsBoolean() || result->IsUndefined());
  Ignore(resolver->Resolve(context, result));
}

void CryptoJobBase::InitializeJobClass(Environment* env, Local<Object> target,
                                       const char* name,
                                       v8::FunctionCallback new_fn) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> job = NewFunctionTemplate(isolate, new_fn);
  job->Inherit(AsyncWrap::GetConstructorTemplate(env));
  // Instances need the internal fields in which the native object is stored; Run finds its job
  // through them.
  job->InstanceTemplate()->SetInternalFieldCount(
      AsyncWrap::kInternalFieldCount);
  SetProtoMethod(isolate, job, "run", Run);
  SetConstructorFunction(env->context(), target, name, job);
}

// V8 can put native callbacks into a startup snapshot only if their addresses are registered.
// `new_fn` must be the same function that InitializeJobClass is given.
void CryptoJobBase::RegisterJobClass(ExternalReferenceRegistry* registry,
                                     v8::FunctionCallback new_fn) {
  registry->Register(new_fn);
  registry->Register(Run);
}

}  // namespace vorn::crypto
