/*
 * Ties a file descriptor to a script object and carries it through closing, release or transfer to
 * another thread. Background work brackets its use of a descriptor with Acquire and Release; a
 * promise close that finds the descriptor in use is parked in deferred_close_, and the Release
 * that brings the count to zero dispatches it. An idle descriptor goes straight to DispatchClose,
 * and AfterClose then marks the handle closed and settles the promise. MarkClosed sets fd_ to -1,
 * so the number has to be closed or copied before that call.
 */
#include "vorn_file_handle.h"

#include <map>
#include <utility>

#include "base_object-inl.h"
#include "env-inl.h"
#include "vorn_errors.h"
#include "vorn_file.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {
namespace fs {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::ObjectTemplate;
using v8::Promise;
using v8::Value;

// --- Descriptors in use by background work

namespace {
// Bookkeeping for one descriptor of one environment. waiting_close is a plain pointer that owns
// nothing, so a handle being destroyed must have it cleared, which CloseWhenIdle does.
struct FdState {
  int in_use = 0;
  FileHandle* waiting_close = nullptr;
  // Set when the handle is gone: close the bare descriptor when idle.
  bool close_when_idle = false;
};
// Each thread has its own map, so no lock is taken; Acquire and the matching Release must
// therefore run on the same thread.
thread_local std::map<std::pair<Environment*, int>, FdState>* fd_states =
    nullptr;

std::map<std::pair<Environment*, int>, FdState>& FdStates() {
  if (fd_states == nullptr)
    fd_states = new std::map<std::pair<Environment*, int>, FdState>();
  return *fd_states;
}
}  // namespace

void FdInUseTracker::Acquire(Environment* env, int fd) {
  // The first use creates the entry with a count of 0 and raises it to 1.
  FdStates()[{env, fd}].in_use++;
}

void FdInUseTracker::Release(Environment* env, int fd) {
  auto it = FdStates().find({env, fd});
  if (it == FdStates().end()) return;
  // With two Acquire calls the count is 2: the first Release leaves 1 and returns here, the second
  // reaches 0 and goes on to any pending close.
  if (--it->second.in_use > 0) return;
  FileHandle* waiting = it->second.waiting_close;
  bool close_when_idle = it->second.close_when_idle;
  // Both fields are copied out first because erasing invalidates the iterator. The entry goes
  // before the close so that a later file given the same number starts with fresh state.
  FdStates().erase(it);
  if (close_when_idle) {
    // A null callback makes libuv run the close synchronously. The handle has already given up
    // this descriptor, so the result is dropped.
    uv_fs_t close_req;
    uv_fs_close(nullptr, &close_req, fd, nullptr);
    uv_fs_req_cleanup(&close_req);
    return;
  }
  if (waiting != nullptr) {
    // Moving the request out empties deferred_close_, so the handle no longer looks as if it were
    // waiting, and the local reference keeps the request alive until this function ends.
    BaseObjectPtr<FileHandle::CloseReq> req = std::move(waiting->deferred_close_);
    if (!req) return;
    if (env->is_stopping()) {
      // No loop turn is left to run a request on: close here.
      uv_fs_t close_req;
      uv_fs_close(nullptr, &close_req, waiting->fd_, nullptr);
      uv_fs_req_cleanup(&close_req);
      // The handle ends up closed, but the promise is left unsettled on this path.
      waiting->MarkClosed();
      req->Detach();
      return;
    }
    waiting->DispatchClose(req.get());
  }
}

bool FdInUseTracker::InUse(Environment* env, int fd) {
  auto it = FdStates().find({env, fd});
  // The count is tested as well as the entry, since DeferClose and CloseWhenIdle can create an
  // entry whose count is 0.
  return it != FdStates().end() && it->second.in_use > 0;
}

void FdInUseTracker::DeferClose(Environment* env, int fd, FileHandle* handle) {
  // Call this only after InUse has returned true: it is a later Release that picks the handle up,
  // and with no work outstanding none would come.
  FdStates()[{env, fd}].waiting_close = handle;
}

void FdInUseTracker::CloseWhenIdle(Environment* env, int fd) {
  FdState& state = FdStates()[{env, fd}];
  // The handle is going away, so Release must not reach it through this pointer; only the bare
  // number is kept.
  state.waiting_close = nullptr;
  state.close_when_idle = true;
}

// --- FileHandle

FileHandle::FileHandle(BindingData* binding_data, Local<Object> obj, int fd,
                       const std::string& original_name)
    : AsyncWrap(binding_data->env(), obj, AsyncWrap::PROVIDER_FILEHANDLE),
      original_name_(original_name),
      fd_(fd),
      binding_data_(binding_data) {
  // A weak handle does not keep its script object alive; once that object is collected the
  // destructor runs and closes whatever is still open.
  MakeWeak();
}

FileHandle* FileHandle::New(BindingData* binding_data, int fd,
                            Local<Object> obj,
                            const std::string& original_name, int64_t offset,
                            int64_t length) {
  Environment* env = binding_data->env();
  // An empty obj means a call from native code, so the object is made from the template stored by
  // CreatePerIsolateProperties; script construction passes its own. On failure null is returned
  // and the descriptor stays open in the caller's hands, which Deserialize relies on.
  if (obj.IsEmpty() && !env->isolate_data()
                            ->fd_constructor_template()
                            ->NewInstance(env->context())
                            .ToLocal(&obj)) {
    return nullptr;
  }
  ForgetNowaitRefusal(fd);
  FileHandle* handle = new FileHandle(binding_data, obj, fd, original_name);
  // A negative offset or length means "not given" and leaves the field at its default of -1.
  if (offset >= 0) handle->read_offset_ = offset;
  if (length >= 0) handle->read_length_ = length;
  return handle;
}

void FileHandle::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  BindingData* binding_data = BindingData::Get(args);
  CHECK_NOT_NULL(binding_data);
  Local<Context> context = args.GetIsolate()->GetCurrentContext();
  int64_t offset = -1;
  int64_t length = -1;
  // The IsNumber test makes FromJust sound, as converting a number cannot throw. Fractions are
  // truncated, so 2.9 becomes 2.
  if (args[1]->IsNumber()) offset = args[1]->IntegerValue(context).FromJust();
  if (args[2]->IsNumber()) length = args[2]->IntegerValue(context).FromJust();
  FileHandle* handle =
      FileHandle::New(binding_data, args[0].As<Int32>()->Value(), args.This(),
                      std::string(), offset, length);
  if (handle == nullptr) return;
}

FileHandle::~FileHandle() {
  if (deferred_close_) {
    // Torn down while its close waited for background work: the last of
    // that work closes the descriptor.
    FdInUseTracker::CloseWhenIdle(env(), fd_);
    deferred_close_.reset();
    MarkClosed();
  }
  // A close in progress holds the script object through the request's ref_, so a handle can be
  // destroyed while closing_ is set only when the environment is being torn down.
  CHECK(!closing_ || env()->is_stopping());
  CloseOnCollection();
  CHECK(closed_ || closing_);
}

void FileHandle::MemoryInfo(MemoryTracker* tracker) const {
  if (!original_name_.empty())
    tracker->TrackFieldWithSize("original_name", original_name_.size(),
                                "std::basic_string");
}

BaseObject::TransferMode FileHandle::GetTransferMode() const {
  // Operations in flight are refused by the script side, which counts
  // them; the in-use tracker here also counts finished requests not yet
  // collected, so it cannot tell.
  if (closed_ || closing_ || deferred_close_ || fd_ < 0)
    return TransferMode::kDisallowCloneAndTransfer;
  return TransferMode::kTransferable;
}

std::unique_ptr<worker::TransferData> FileHandle::TransferForMessaging() {
  if (GetTransferMode() != TransferMode::kTransferable) return nullptr;
  // The descriptor now belongs to the message: this handle neither closes
  // it nor counts as open.
  return std::make_unique<TransferData>(Release());
}

FileHandle::TransferData::~TransferData() {
  // Deserialize sets fd_ to -1 once a new handle has taken the descriptor, which leaves nothing to
  // close here.
  if (fd_ < 0) return;
  uv_fs_t req;
  uv_fs_close(nullptr, &req, fd_, nullptr);
  uv_fs_req_cleanup(&req);
}

BaseObjectPtr<BaseObject> FileHandle::TransferData::Deserialize(
    Environment* env, Local<Context> context, std::unique_ptr<worker::TransferData> self) {
  Realm* realm = Realm::GetCurrent(context);
  BindingData* binding_data = realm == nullptr ? nullptr : BindingData::Get(realm);
  // Without the file system binding the descriptor stays here and is
  // closed with the transfer data.
  if (binding_data == nullptr) return {};
  // Only the number travels: the new handle has an empty name and default offsets, so a later
  // collection report shows "<unknown path>".
  FileHandle* handle = FileHandle::New(binding_data, fd_);
  if (handle == nullptr) return {};
  // This comes after the null check so that a failed creation leaves the descriptor with this
  // object, whose destructor closes it.
  fd_ = -1;
  return BaseObjectPtr<BaseObject>(handle);
}

// Changes state only and closes nothing. Resetting fd_ keeps later code from touching a number the
// system may already have given to another file.
void FileHandle::MarkClosed() {
  closing_ = false;
  closed_ = true;
  fd_ = -1;
}

int FileHandle::Release() {
  int fd = fd_;
  MarkClosed();
  return fd;
}

void FileHandle::CloseOnCollection() {
  if (closed_ || closing_) return;
  CHECK_NE(fd_, -1);
  // Stays 0 when the close is left to background work, so the report below then takes the branch
  // for a handle closed by collection.
  int ret = 0;
  if (FdInUseTracker::InUse(env(), fd_)) {
    // Background work still reads or writes it: the last one closes it.
    FdInUseTracker::CloseWhenIdle(env(), fd_);
  } else {
    uv_fs_t req;
    ret = uv_fs_close(nullptr, &req, fd_, nullptr);
    uv_fs_req_cleanup(&req);
  }
  // The number and path are copied because MarkClosed resets fd_ and the immediate runs after this
  // handle has been destroyed.
  int fd = fd_;
  std::string path =
      original_name_.empty() ? std::string("<unknown path>") : original_name_;
  MarkClosed();
  Environment* env = this->env();
  if (env->is_stopping() || !env->can_call_into_js()) return;
  // Script cannot be entered from a destructor that may run during collection, so the exception is
  // thrown from a later loop turn. One is thrown whether or not the close succeeded.
  env->SetImmediate([ret, fd, path](Environment* env) {
    HandleScope scope(env->isolate());
    Context::Scope context_scope(env->context());
    if (ret < 0) {
      std::string message = SPrintF(
          "Closing file descriptor %d on garbage collection failed (%s)", fd,
          path);
      env->isolate()->ThrowException(UVException(
          env->isolate(), ret, "close", message.c_str(), nullptr, nullptr));
    } else {
      THROW_ERR_INVALID_STATE(
          env,
          "A FileHandle object was closed during garbage collection. This "
          "used to be allowed with a deprecation warning but is now "
          "considered an error. Please close FileHandle objects explicitly. "
          "File descriptor: %d (%s)",
          fd, path);
    }
  });
}

// --- Promise close

FileHandle::CloseReq::CloseReq(Environment* env, Local<Object> obj,
                               Local<Promise::Resolver> promise,
                               Local<Value> ref)
    : ReqWrap(env, obj, AsyncWrap::PROVIDER_FILEHANDLECLOSEREQ) {
  promise_.Reset(env->isolate(), promise);
  // This strong reference to the handle's object keeps the handle from being collected before its
  // close finishes.
  ref_.Reset(env->isolate(), ref);
}

FileHandle::CloseReq::~CloseReq() {
  uv_fs_req_cleanup(req());
  promise_.Reset();
  ref_.Reset();
}

FileHandle* FileHandle::CloseReq::file_handle() {
  HandleScope scope(env()->isolate());
  Local<Value> val = ref_.Get(env()->isolate());
  return BaseObject::FromJSObject<FileHandle>(val);
}

void FileHandle::CloseReq::Resolve() {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  // When this scope ends it drains the microtask and tick queues, so reactions to the promise can
  // run before Resolve returns.
  InternalCallbackScope callback_scope(this);
  // Fails only when execution is ending or memory ran out: no queue runs
  // after it, as after a callback that threw.
  if (promise_.Get(isolate)
          ->Resolve(env()->context(), v8::Undefined(isolate))
          .IsNothing())
    callback_scope.MarkAsFailed();
}

void FileHandle::CloseReq::Reject(Local<Value> reason) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  InternalCallbackScope callback_scope(this);
  if (promise_.Get(isolate)->Reject(env()->context(), reason).IsNothing())
    callback_scope.MarkAsFailed();
}

void FileHandle::CloseReq::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("promise", promise_);
  tracker->TrackField("ref", ref_);
}

void FileHandle::AfterClose(uv_fs_t* req) {
  // The data pointer was stored as the ReqWrap base, so it is cast back to exactly that type
  // before going down to CloseReq.
  CloseReq* close = static_cast<CloseReq*>(
      static_cast<ReqWrap<uv_fs_t>*>(req->data));
  if (AsyncFsCallTraced()) TraceAsyncFsEnd(close, req);
  // After Detach this local pointer is what keeps the request alive, and the request is deleted
  // when the function returns.
  BaseObjectPtr<CloseReq> strong(close);
  close->Detach();
  Environment* env = close->env();
  HandleScope scope(env->isolate());
  Context::Scope context_scope(env->context());
  int result = static_cast<int>(req->result);
  FileHandle* handle = close->file_handle();
  // Done before the promise settles, so its reactions already see a closed handle, and done for a
  // failed close too.
  if (handle != nullptr) handle->MarkClosed();
  if (!env->can_call_into_js()) return;
  if (result < 0) {
    close->Reject(UVException(env->isolate(), result, "close"));
  } else {
    close->Resolve();
  }
}

int FileHandle::DispatchClose(CloseReq* req) {
  if (AsyncFsCallTraced()) TraceAsyncFsBegin(req, "close");
  int err = req->Dispatch(uv_fs_close, AfterClose, fd_);
  // A negative result means the request was not started and AfterClose will not run, so this
  // branch does its work: reject, mark closed and free the request.
  if (err < 0) {
    HandleScope scope(env()->isolate());
    req->Reject(UVException(env()->isolate(), err, "close"));
    // The descriptor cannot be closed through this request; it counts as
    // closed so that the handle can still be collected.
    MarkClosed();
    BaseObjectPtr<CloseReq> strong(req);
    req->Detach();
  }
  return err;
}

// Starts the close at most once and gives every caller the same promise. An empty result means a
// script exception is pending and the handle is still open.
MaybeLocal<Promise> FileHandle::ClosePromise() {
  Isolate* isolate = env()->isolate();
  Local<Context> context = env()->context();
  // The slot is never cleared here, so a repeated call gets the first promise even after the close
  // has finished.
  Local<Value> existing =
      object()->GetInternalField(kClosingPromiseSlot).As<Value>();
  if (!existing.IsEmpty() && existing->IsPromise())
    return existing.As<Promise>();

  // A handle closed synchronously or released has no promise in the slot and would abort here, so
  // callers must rule that out first.
  CHECK(!closed_ && !closing_);
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) return {};
  Local<Promise> promise = resolver->GetPromise();
  Local<Object> close_obj;
  if (!env()->isolate_data()
           ->fdclose_constructor_template()
           ->NewInstance(context)
           .ToLocal(&close_obj)) {
    return {};
  }
  // Set only after the steps that can fail; set earlier, a failed allocation would leave the
  // handle closing with no request to finish it.
  closing_ = true;
  object()->SetInternalField(kClosingPromiseSlot, promise);
  CloseReq* req = new CloseReq(env(), close_obj, resolver, object());
  CHECK_NE(fd_, -1);
  if (FdInUseTracker::InUse(env(), fd_)) {
    // Background work still uses the descriptor: close once it is done.
    deferred_close_ = BaseObjectPtr<CloseReq>(req);
    FdInUseTracker::DeferClose(env(), fd_, this);
    (void)isolate;
    return promise;
  }
  DispatchClose(req);
  return promise;
}

void FileHandle::Close(const FunctionCallbackInfo<Value>& args) {
  FileHandle* fd;
  ASSIGN_OR_RETURN_UNWRAP(&fd, args.This());
  Local<Promise> promise;
  if (fd->ClosePromise().ToLocal(&promise))
    args.GetReturnValue().Set(promise);
}

void FileHandle::CloseSync(const FunctionCallbackInfo<Value>& args) {
  FileHandle* fd;
  ASSIGN_OR_RETURN_UNWRAP(&fd, args.This());
  // A second close, or one during a promise close, is a quiet no-op rather than an error.
  if (fd->closed_ || fd->closing_) return;
  CHECK_NE(fd->fd_, -1);
  Environment* env = fd->env();
  uv_fs_t req;
  int ret = uv_fs_close(nullptr, &req, fd->fd_, nullptr);
  uv_fs_req_cleanup(&req);
  // Comes before the throw, so a failed close also counts as closed and collection does not try
  // the descriptor again.
  fd->MarkClosed();
  if (ret < 0)
    env->isolate()->ThrowException(UVException(env->isolate(), ret, "close"));
}

void FileHandle::ReleaseFD(const FunctionCallbackInfo<Value>& args) {
  FileHandle* fd;
  ASSIGN_OR_RETURN_UNWRAP(&fd, args.This());
  // The number is not returned to script, which has to read fd beforehand if it wants to keep
  // using the descriptor.
  fd->Release();
}

void FileHandle::GetFDGetter(const FunctionCallbackInfo<Value>& args) {
  FileHandle* fd;
  ASSIGN_OR_RETURN_UNWRAP(&fd, args.This());
  // Gives -1 once the handle is closed, released or transferred.
  args.GetReturnValue().Set(fd->fd_);
}

void FileHandle::CreatePerIsolateProperties(
    IsolateData* isolate_data, Local<ObjectTemplate> target,
    Local<FunctionTemplate> async_wrap) {
  Isolate* isolate = isolate_data->isolate();
  Local<FunctionTemplate> fd = NewFunctionTemplate(isolate, FileHandle::New);
  fd->Inherit(async_wrap);
  SetProtoMethod(isolate, fd, "close", Close);
  SetProtoMethod(isolate, fd, "closeSync", CloseSync);
  SetProtoMethod(isolate, fd, "releaseFD", ReleaseFD);
  // The descriptor accessor of byte streams; file handles have no other
  // stream members yet.
  fd->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "fd"),
      NewFunctionTemplate(isolate, GetFDGetter));
  Local<ObjectTemplate> fdt = fd->InstanceTemplate();
  // The closing promise sits in slot 6, the last one, so the count is 7; with fewer fields
  // ClosePromise would index past the end.
  fdt->SetInternalFieldCount(kFileHandleInternalFieldCount);
  SetConstructorFunction(isolate, target, "FileHandle", fd);
  // FileHandle::New instantiates this template when native code opens a handle without a script
  // object.
  isolate_data->set_fd_constructor_template(fdt);
}

}  // namespace fs
}  // namespace vorn
