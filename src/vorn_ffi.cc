/*
 * Lets scripts open shared libraries, call their functions and pass script functions out as native
 * callbacks, with libffi and trampolines doing the calls. A DynamicLibrary resolves a symbol,
 * turns the signature into a shared FFIFunction and wraps that in a script function with a fast,
 * shared-buffer or general invoker. The script function carries an FFIFunctionInfo as its data,
 * which holds the same FFIFunction, so closing the library reaches functions already handed out. A
 * per-thread call depth and a deferred list put off freeing callbacks and unloading libraries
 * until the outermost foreign call has returned.
 */
#include "vorn_ffi.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "base_object-inl.h"
#include "debug_utils.h"
#include "env-inl.h"
#include "ffi/stable_copies.h"
#include "lazy_library.h"
#include "memory_tracker.h"
#include "permission/permission.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace ffi {

using permission::PermissionScope;
using v8::Array;
using v8::ArrayBuffer;
using v8::BigInt;
using v8::Boolean;
using v8::ConstructorBehavior;
using v8::Context;
using v8::DontDelete;
using v8::DontEnum;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Null;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::Value;

namespace {

// Signatures and definition tables are plain objects: arrays and memory
// objects are objects too, but would read as empty signatures.
bool IsSignatureObject(Local<Value> value) {
  return value->IsObject() && !value->IsArray() &&
         !value->IsArrayBufferView() && !value->IsArrayBuffer() &&
         !value->IsSharedArrayBuffer();
}

// The number of ForeignCallScopes open on this thread. A script call into a library makes it 1; if
// that library calls back and the callback calls another foreign function, it is 2.
thread_local int foreign_call_depth = 0;
// What closing released while foreign code ran: freed when the outermost
// foreign call returns.
struct Deferred {
  std::vector<std::unique_ptr<FFICallback>> callbacks;
  std::vector<uv_lib_t> libraries;
  // The handles need this explicit loop: uv_lib_t is a plain C struct, and destroying the vector
  // would not unload anything.
  ~Deferred() {
    callbacks.clear();
    for (uv_lib_t& library : libraries) uv_dlclose(&library);
  }
};
// Null while nothing is waiting. DeferredList creates it on demand, and the outermost
// ForeignCallScope takes it over and deletes it.
thread_local Deferred* deferred = nullptr;

Deferred* DeferredList() {
  if (deferred == nullptr) deferred = new Deferred();
  return deferred;
}

void ThrowPrepCifError(Environment* env, const char* what, ffi_status status) {
  const char* reason = status == FFI_BAD_TYPEDEF ? "bad typedef"
                       : status == FFI_BAD_ABI   ? "bad ABI"
                                                 : "unknown error";
  THROW_ERR_FFI_CALL_FAILED(env, "%s failed: %s", what, reason);
}

// The length is passed along, so the text is not cut at a zero byte. A string that V8 cannot
// create ends the process through ToLocalChecked.
Local<String> Utf8(Isolate* isolate, const std::string& text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
      .ToLocalChecked();
}

// Addresses go to script as BigInt because a Number is exact only up to 2^53.
Local<Value> Address(Isolate* isolate, const void* address) {
  return BigInt::NewFromUnsigned(isolate, reinterpret_cast<uintptr_t>(address));
}

// A null result means that an exception is pending, so callers return at once.
DynamicLibrary* UnwrapLibrary(const FunctionCallbackInfo<Value>& args) {
  // Methods and accessors carry a receiver signature; this check keeps a
  // foreign receiver out even if one ever slips through.
  Environment* env = Environment::GetCurrent(args);
  Local<Value> receiver = args.This();
  if (!receiver->IsObject() ||
      !DynamicLibrary::GetConstructorTemplate(env)->HasInstance(receiver)) {
    THROW_ERR_INVALID_THIS(env, "Value of \"this\" must be of type DynamicLibrary");
    return nullptr;
  }
  return BaseObject::FromJSObject<DynamicLibrary>(receiver.As<Object>());
}

// CreateFunction made this info object the function's data. The function keeps the object alive,
// and with it the info and its FFIFunction.
FFIFunctionInfo* InfoOf(const FunctionCallbackInfo<Value>& args) {
  auto* info =
      BaseObject::FromJSObject<FFIFunctionInfo>(args.Data().As<Object>());
  CHECK_NOT_NULL(info);
  return info;
}

// Returns true after throwing. Close sets the flag and clears the pointer in the shared record, so
// a function obtained before the close is caught here.
bool ThrowIfUnusable(Environment* env, const std::shared_ptr<FFIFunction>& fn) {
  if (!fn || fn->closed || fn->ptr == nullptr) {
    THROW_ERR_FFI_LIBRARY_CLOSED(env, "Library is closed");
    return true;
  }
  return false;
}

// Used where a script exception cannot be delivered, because foreign frames lie between the
// callback and the script that started the call. A null env leaves out the script backtrace, which
// a foreign thread could not take.
[[noreturn]] void CallbackFatal(Environment* env, const char* message) {
  fputs(message, stderr);
  DumpNativeBacktrace(stderr);
  if (env != nullptr) DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  Abort();
}

bool DefineHidden(Local<Context> context, Local<Object> target,
                  Local<v8::Name> key, Local<Value> value) {
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontEnum | DontDelete);
  // A throwing definition and a refused one both end as false, and callers give up in either case.
  return target->DefineOwnProperty(context, key, value, attributes)
      .FromMaybe(false);
}

Local<Array> NamesArray(Isolate* isolate,
                        const std::vector<std::string>& names) {
  std::vector<Local<Value>> values;
  for (const std::string& name : names) values.push_back(Utf8(isolate, name));
  return Array::New(isolate, values.data(), values.size());
}

}  // namespace

// On refusal an access-denied error is thrown before false is returned, so callers add no error of
// their own.
bool CheckFFIPermission(Environment* env) {
  permission::Permission* permission = env->permission();
  if (permission->Allows(env, PermissionScope::kFFI, "")) return true;
  permission::Permission::ThrowAccessDenied(env, PermissionScope::kFFI, "");
  return false;
}

ForeignCallScope::ForeignCallScope() { foreign_call_depth++; }

ForeignCallScope::~ForeignCallScope() {
  // The list is detached before it is destroyed at the end of the block. The destructors thus run
  // with depth 0 and no list, and a release made during them is carried out directly or starts a
  // new one. Going from 2 to 1 frees nothing; going from 1 to 0 frees all that waited.
  if (--foreign_call_depth == 0 && deferred != nullptr) {
    std::unique_ptr<Deferred> pending(deferred);
    deferred = nullptr;
  }
}

void ReleaseCallback(std::unique_ptr<FFICallback> callback) {
  // Set before the decision below: a callback that waits in the list still has a working closure,
  // and InvokeCallback answers calls to it with zero instead of running script.
  callback->released = true;
  if (foreign_call_depth == 0) return;  // freed here
  DeferredList()->callbacks.push_back(std::move(callback));
}

// The closure refers to this object's cif and to the object itself, so it is freed together with
// them.
FFICallback::~FFICallback() {
  fn.Reset();
  if (closure != nullptr) ffi_closure_free(closure);
}

// --- FFIFunctionInfo --------------------------------------------------------

FFIFunctionInfo::FFIFunctionInfo(Environment* env, Local<Object> object,
                                 std::shared_ptr<FFIFunction> fn)
    : BaseObject(env, object), fn(std::move(fn)) {
  // The script function's data reference is what keeps the object alive. Once the function is
  // collected, this info goes too and gives up its share of the FFIFunction.
  MakeWeak();
}

void FFIFunctionInfo::MemoryInfo(MemoryTracker* tracker) const {
  if (sb_backing && sb_backing->ByteLength() != 0)
    tracker->TrackFieldWithSize("sb_backing", sb_backing->ByteLength(),
                                "BackingStore");
}

BaseObjectPtr<FFIFunctionInfo> FFIFunctionInfo::Create(
    Environment* env, std::shared_ptr<FFIFunction> fn, Local<Object> library) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> tmpl = data->ffi_function_constructor_template();
  // The template is made on first use and kept in the isolate's data, so later infos share it.
  if (tmpl.IsEmpty()) {
    tmpl = NewFunctionTemplate(env->isolate(), nullptr);
    tmpl->SetClassName(FIXED_ONE_BYTE_STRING(env->isolate(), "FFIFunctionInfo"));
    tmpl->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
    data->set_ffi_function_constructor_template(tmpl);
  }
  Local<Object> object;
  // An empty result leaves V8's exception pending; CreateFunction passes the failure on.
  if (!tmpl->InstanceTemplate()->NewInstance(env->context()).ToLocal(&object))
    return {};
  auto info = MakeBaseObject<FFIFunctionInfo>(env, object, std::move(fn));
  // This reference keeps the library object alive as long as one of its functions is. Without it,
  // collecting the library would run its destructor and close it under a function that script
  // still holds.
  object->SetInternalField(kLibraryField, library);
  return info;
}

// --- DynamicLibrary ---------------------------------------------------------

DynamicLibrary::DynamicLibrary(Environment* env, Local<Object> object)
    : BaseObject(env, object) {
  MakeWeak();
}

DynamicLibrary::~DynamicLibrary() { Close(); }

void DynamicLibrary::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("path", path_.capacity(), "std::string");
  if (!symbols_.empty()) {
    size_t size = 0;
    // An estimate: the key's capacity, the stored pair and one pointer for the map's own node.
    for (const auto& entry : symbols_)
      size += entry.first.capacity() + sizeof(entry) + sizeof(void*);
    tracker->TrackFieldWithSize("symbols", size,
                                "std::unordered_map<std::string, void*>");
  }
}

Local<FunctionTemplate> DynamicLibrary::GetConstructorTemplate(
    Environment* env) {
  // One template per isolate data. UnwrapLibrary tests receivers against it, so a second template
  // would make real libraries fail that test.
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> tmpl = data->ffi_dynamic_library_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = env->isolate();
  tmpl = NewFunctionTemplate(isolate, New);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  // The signature makes V8 refuse a receiver that was not created from this template before the
  // getter is entered.
  Local<Signature> signature = Signature::New(isolate, tmpl);
  PropertyAttribute read_only =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  // The getters check their receiver: a foreign object must not be read as
  // a library.
  tmpl->InstanceTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "path"),
      NewFunctionTemplate(isolate, GetPath, signature), Local<FunctionTemplate>(),
      read_only);
  tmpl->InstanceTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "symbols"),
      NewFunctionTemplate(isolate, GetSymbols, signature),
      Local<FunctionTemplate>(), read_only);
  // A getter is called without arguments, so GetFunctions takes its list branch and returns the
  // functions requested so far.
  tmpl->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "functions"),
      NewFunctionTemplate(isolate, GetFunctions, signature),
      Local<FunctionTemplate>(), ReadOnly);
  SetProtoMethod(isolate, tmpl, "close", CloseMethod);
  SetProtoDispose(isolate, tmpl, CloseMethod);
  SetProtoMethod(isolate, tmpl, "getFunction", GetFunction);
  SetProtoMethod(isolate, tmpl, "getFunctions", GetFunctions);
  SetProtoMethod(isolate, tmpl, "getSymbol", GetSymbol);
  SetProtoMethod(isolate, tmpl, "getSymbols", GetSymbols);
  SetProtoMethod(isolate, tmpl, "registerCallback", RegisterCallback);
  SetProtoMethod(isolate, tmpl, "unregisterCallback", UnregisterCallback);
  SetProtoMethod(isolate, tmpl, "refCallback", RefCallback);
  SetProtoMethod(isolate, tmpl, "unrefCallback", UnrefCallback);
  data->set_ffi_dynamic_library_constructor_template(tmpl);
  return tmpl;
}

void DynamicLibrary::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(
        env,
        "Class constructor DynamicLibrary cannot be invoked without 'new'");
    return;
  }
  if (!CheckFFIPermission(env)) return;
  if (args.Length() < 1 || !(args[0]->IsString() || args[0]->IsNull())) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Library path must be a string or null");
    return;
  }
  // From here on the object belongs to args.This(). The early returns below therefore delete
  // nothing; they leave a library that was not opened, and the collector removes it.
  auto* library = new DynamicLibrary(env, args.This());
  const char* path = nullptr;
  if (args[0]->IsString()) {
    Utf8Value text(env->isolate(), args[0]);
    if (ThrowIfContainsNullBytes(env, text.ToStringView(), "Library path"))
      return;
    // The loader copies a bare name onto its stack: no file has a longer
    // name, so the loader is not asked.
    if (text.length() >= PATH_MAX) {
      THROW_ERR_FFI_CALL_FAILED(env, "dlopen failed: File name too long");
      return;
    }
    // Nor a FIFO or a device, which the loader would wait on or read
    // without end.
    struct stat st;
    // A name without a slash is looked up on the loader's search path, so a stat relative to the
    // current directory could test another file. A failed stat and a directory are left to the
    // loader, which has its own error for them.
    if (std::strchr(*text, '/') != nullptr && stat(*text, &st) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      THROW_ERR_FFI_CALL_FAILED(env, "dlopen failed: %s: not a regular file",
                                text.ToString());
      return;
    }
    // The member holds the text that path points to. For a null argument path stays null, and the
    // loader then returns the handle of the running program.
    library->path_ = text.ToString();
    path = library->path_.c_str();
  }
  CHECK(library->is_closed());
  // The process handle, and libraries opened here, see the libraries loaded
  // on first use as if they were linked.
  lazylib::MakeAllGlobal();
  if (uv_dlopen(path, &library->handle_) != 0) {
    // The message belongs to the uv_lib_t and is freed by uv_dlclose, so it is copied first.
    // Zeroing the handle afterwards leaves nothing for Close to unload.
    std::string error = uv_dlerror(&library->handle_);
    uv_dlclose(&library->handle_);
    library->handle_ = uv_lib_t{};
    THROW_ERR_FFI_CALL_FAILED(env, "dlopen failed: %s", error);
  }
}

// Serves the close method, disposal and the destructor, and may run more than once: a second pass
// finds a null handle and empty maps. Functions are disabled first, then the handle is given up,
// then the callbacks are released.
void DynamicLibrary::Close() {
  for (auto& entry : functions_) {
    // Script functions hold their own reference to this record. Clearing the map alone would not
    // reach them; changing the record does.
    entry.second->closed = true;
    entry.second->ptr = nullptr;
  }
  if (handle_.handle != nullptr) {
    // Foreign code of this library may be running under a callback that
    // closed it: unload only once that call has returned.
    if (foreign_call_depth > 0) {
      DeferredList()->libraries.push_back(handle_);
    } else {
      uv_dlclose(&handle_);
    }
    // After a deferral the copy in the list is the one to unload. Zeroing the member keeps another
    // Close from unloading the same handle twice and marks the library as closed.
    handle_ = uv_lib_t{};
  }
  symbols_.clear();
  functions_.clear();
  // The map is emptied before the callbacks are released, so the member holds no entry that is
  // being destroyed.
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto& entry : callbacks) ReleaseCallback(std::move(entry.second));
}

void DynamicLibrary::CloseMethod(const FunctionCallbackInfo<Value>& args) {
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library != nullptr) library->Close();
}

// Works on a closed library as well, since Close keeps the path. A library opened with null gives
// an empty string.
void DynamicLibrary::GetPath(const FunctionCallbackInfo<Value>& args) {
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  args.GetReturnValue().Set(Utf8(args.GetIsolate(), library->path_));
}

// Looks in the cache first and asks the loader only for new names. It does not store what it
// finds; the callers do that, so a request that fails later leaves the cache as it was.
bool DynamicLibrary::ResolveSymbol(Environment* env, const std::string& name,
                                   void** address) {
  if (is_closed()) {
    THROW_ERR_FFI_LIBRARY_CLOSED(env, "Library is closed");
    return false;
  }
  auto it = symbols_.find(name);
  if (it != symbols_.end()) {
    *address = it->second;
    return true;
  }
  if (uv_dlsym(&handle_, name.c_str(), address) != 0) {
    THROW_ERR_FFI_CALL_FAILED(env, "dlsym failed: %s",
                              std::string(uv_dlerror(&handle_)));
    return false;
  }
  return true;
}

void DynamicLibrary::GetSymbol(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  if (args.Length() < 1 || !args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Symbol name must be a string");
    return;
  }
  Utf8Value name(env->isolate(), args[0]);
  if (ThrowIfContainsNullBytes(env, name.ToStringView(), "Symbol name")) return;
  std::string key = name.ToString();
  void* address = nullptr;
  if (!library->ResolveSymbol(env, key, &address)) return;
  // This entry is what makes the symbol appear in getSymbols. If the name is cached already,
  // emplace changes nothing.
  library->symbols_.emplace(key, address);
  args.GetReturnValue().Set(Address(env->isolate(), address));
}

void DynamicLibrary::GetSymbols(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  if (library->is_closed()) {
    THROW_ERR_FFI_LIBRARY_CLOSED(env, "Library is closed");
    return;
  }
  Local<Context> context = env->context();
  Local<Object> result = Object::New(env->isolate());
  // Without a prototype, a symbol called "toString" or "__proto__" is an ordinary key, and a
  // lookup of an absent name finds nothing inherited.
  if (result->SetPrototype(context, Null(env->isolate())).IsNothing()) return;
  for (const auto& entry : library->symbols_) {
    if (result
            ->Set(context, Utf8(env->isolate(), entry.first),
                  Address(env->isolate(), entry.second))
            .IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

bool DynamicLibrary::PrepareFunction(Environment* env, const std::string& name,
                                     Local<Object> signature,
                                     PreparedFunction* out) {
  auto cached = functions_.find(name);
  FunctionSignature parsed;
  if (!ParseFunctionSignature(env, name, signature).To(&parsed)) return false;
  if (cached != functions_.end()) {
    // A name keeps the signature it was first given while the library is open. Asking for "add"
    // with two int arguments and later with three is refused, because the cached record and its
    // cif describe one way of calling it.
    if (!SignaturesMatch(*cached->second, parsed.return_type, parsed.args)) {
      THROW_ERR_INVALID_ARG_VALUE(
          env, "Function %s was already requested with a different signature",
          name);
      return false;
    }
    *out = PreparedFunction{cached->second, false, false};
    return true;
  }
  void* address = nullptr;
  if (!ResolveSymbol(env, name, &address)) return false;
  // The two flags tell ApplyCacheFlags what to store later. A symbol already fetched through
  // getSymbol is in the map, so here only the function would be new.
  bool should_cache_symbol = symbols_.find(name) == symbols_.end();
  auto fn = std::make_shared<FFIFunction>();
  fn->ptr = address;
  fn->args = std::move(parsed.args);
  fn->return_type = parsed.return_type;
  fn->arg_type_names = std::move(parsed.arg_type_names);
  fn->return_type_name = std::move(parsed.return_type_name);
  // libffi keeps a pointer to the argument type array and does not copy it. fn->args is filled
  // before this call and must not be resized afterwards.
  ffi_status status =
      ffi_prep_cif(&fn->cif, FFI_DEFAULT_ABI,
                   static_cast<unsigned int>(fn->args.size()), fn->return_type,
                   fn->args.data());
  if (status != FFI_OK) {
    ThrowPrepCifError(env, "ffi_prep_cif", status);
    return false;
  }
  *out = PreparedFunction{std::move(fn), should_cache_symbol, true};
  return true;
}

// Stores what PrepareFunction found, once the whole request is known to be good. For a function
// that came from the cache both flags are false and nothing happens.
void DynamicLibrary::ApplyCacheFlags(const std::string& name,
                                     const PreparedFunction& p) {
  if (p.should_cache_symbol) symbols_.emplace(name, p.fn->ptr);
  if (p.should_cache_function) functions_.emplace(name, p.fn);
}

// Makes a new script function at each call, over a record that may be shared: two requests for one
// name give two functions and one FFIFunction. An empty result means that a step failed, and the
// half-made function is dropped.
MaybeLocal<Function> DynamicLibrary::CreateFunction(
    Environment* env, const std::string& name, std::shared_ptr<FFIFunction> fn) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  IsolateData* data = env->isolate_data();
  BaseObjectPtr<FFIFunctionInfo> info =
      FFIFunctionInfo::Create(env, fn, object());
  if (!info) return {};
  Local<Object> info_object = info->object();
  const int argc = static_cast<int>(fn->args.size());
  // The metadata gets the address of the record's closed flag, so the record has to outlive it.
  // The info holds both, which ensures that.
  info->fast_metadata = CreateFastFFIMetadata(*CloneWithRawPointerArgNames(fn),
                                              &fn->closed, isolate);
  Local<Function> function;
  bool shared_buffer = false;
  bool has_pointer = false;
  // The invokers are tried from the most specific to the most general: trampoline, shared buffer,
  // plain libffi call. The fast one reports the real argument count as its length, the other two
  // report 0.
  if (info->fast_metadata) {
    if (!Function::New(context, InvokeFast, info_object, argc,
                       ConstructorBehavior::kThrow)
             .ToLocal(&function)) {
      return {};
    }
  } else if (IsSBEligibleSignature(*fn)) {
    shared_buffer = true;
    has_pointer = SignatureHasPointerArgs(*fn);
    if (!Function::New(context, InvokeFunctionSB, info_object, 0)
             .ToLocal(&function)) {
      return {};
    }
  } else if (!Function::New(context, InvokeFunction, info_object, 0)
                  .ToLocal(&function)) {
    return {};
  }
  function->SetName(Utf8(isolate, name));
  if (function
          ->Set(context, data->pointer_string(), Address(isolate, fn->ptr))
          .IsNothing()) {
    return {};
  }
  if (shared_buffer) {
    // Eight bytes per slot, with slot 0 for the result and slot i + 1 for argument i. Three
    // arguments need 8 * 4 = 32 bytes and lie at offsets 8, 16 and 24.
    Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, 8 * (argc + 1));
    // Holding the backing store keeps the memory valid for InvokeFunctionSB, independent of the
    // script-side ArrayBuffer object.
    info->sb_backing = buffer->GetBackingStore();
    if (!DefineHidden(context, function, data->ffi_sb_shared_buffer_symbol(),
                      buffer)) {
      return {};
    }
    // InvokeFunction takes real arguments and can convert strings and copy buffers, which a raw
    // slot cannot express. Signatures with pointers therefore get it as a second, hidden way in.
    if (has_pointer) {
      Local<Function> slow;
      if (!Function::New(context, InvokeFunction, info_object, 0)
               .ToLocal(&slow) ||
          !DefineHidden(context, function, data->ffi_sb_invoke_slow_symbol(),
                        slow)) {
        return {};
      }
    }
    if (!DefineHidden(context, function, data->ffi_sb_arguments_symbol(),
                      NamesArray(isolate, fn->arg_type_names)) ||
        !DefineHidden(context, function, data->ffi_sb_return_symbol(),
                      Utf8(isolate, fn->return_type_name))) {
      return {};
    }
  } else if (info->fast_metadata) {
    // The argument type names are attached where the script side may have work to do before the
    // call: pointer conversion, integer range checks, or metadata without a library guard.
    bool wrapper = SignatureNeedsRawPointerConversions(*fn) ||
                   SignatureNeedsFastIntegerValidation(*fn) ||
                   !info->fast_metadata->library_guard;
    bool buffer_invoke = SignatureNeedsFastBufferInvoke(*fn);
    if (wrapper || buffer_invoke) {
      if (!DefineHidden(context, function, data->ffi_fast_arguments_symbol(),
                        NamesArray(isolate, fn->arg_type_names))) {
        return {};
      }
    }
    if (buffer_invoke) {
      info->fast_buffer_metadata = CreateFastFFIMetadata(
          *CloneWithFastBufferArgNames(fn), &fn->closed, isolate);
      // The buffer entry is optional. If no metadata can be made for it, the hidden property is
      // left out and the function is returned without it.
      if (info->fast_buffer_metadata) {
        Local<Function> buffer_fn;
        if (!Function::New(context, InvokeFastBuffer, info_object, 1,
                           ConstructorBehavior::kThrow)
                 .ToLocal(&buffer_fn) ||
            !DefineHidden(context, function,
                          data->ffi_fast_buffer_invoke_symbol(), buffer_fn)) {
          return {};
        }
      }
    }
  }
  return function;
}

void DynamicLibrary::GetFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  if (args.Length() < 1 || !args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Function name must be a string");
    return;
  }
  if (args.Length() < 2 || !IsSignatureObject(args[1])) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Function signature must be an object");
    return;
  }
  Utf8Value text(env->isolate(), args[0]);
  if (ThrowIfContainsNullBytes(env, text.ToStringView(), "Function name"))
    return;
  std::string name = text.ToString();
  PreparedFunction prepared;
  if (!library->PrepareFunction(env, name, args[1].As<Object>(), &prepared))
    return;
  // Caching comes before the script function is made. If that step fails, the record stays cached
  // and the next request for the name can use it.
  library->ApplyCacheFlags(name, prepared);
  Local<Function> function;
  if (library->CreateFunction(env, name, prepared.fn).ToLocal(&function))
    args.GetReturnValue().Set(function);
}

// Wraps each cached record anew, so the functions returned here are not the same objects as those
// that getFunction gave, though they share the records.
void DynamicLibrary::ListFunctions(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();
  Local<Object> result = Object::New(env->isolate());
  if (result->SetPrototype(context, Null(env->isolate())).IsNothing()) return;
  // Functions made below may not change the map under the loop.
  std::vector<std::pair<std::string, std::shared_ptr<FFIFunction>>> entries(
      functions_.begin(), functions_.end());
  for (const auto& entry : entries) {
    Local<Function> function;
    if (!CreateFunction(env, entry.first, entry.second).ToLocal(&function) ||
        result->Set(context, Utf8(env->isolate(), entry.first), function)
            .IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

void DynamicLibrary::GetFunctions(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  if (library->is_closed()) {
    THROW_ERR_FFI_LIBRARY_CLOSED(env, "Library is closed");
    return;
  }
  // No argument means "list what is known"; this is also how the "functions" getter arrives. A
  // passed undefined counts as an argument and is refused below as a signature table.
  if (args.Length() == 0) return library->ListFunctions(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> result = Object::New(isolate);
  if (result->SetPrototype(context, Null(isolate)).IsNothing()) return;
  if (!IsSignatureObject(args[0])) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Functions signatures must be an object");
    return;
  }
  Local<Object> definitions = args[0].As<Object>();
  Local<Array> names;
  if (!definitions->GetOwnPropertyNames(context).ToLocal(&names)) return;
  // Requests are handled in three passes: prepare all, cache all, then create the script
  // functions. If the third of three signatures is bad, the first two have not been cached.
  struct Resolved {
    std::string name;
    PreparedFunction prepared;
  };
  std::vector<Resolved> resolved;
  resolved.reserve(names->Length());
  for (uint32_t i = 0; i < names->Length(); ++i) {
    Local<Value> key;
    if (!names->Get(context, i).ToLocal(&key)) return;
    Utf8Value text(isolate, key);
    if (ThrowIfContainsNullBytes(env, text.ToStringView(), "Function name"))
      return;
    std::string name = text.ToString();
    Local<Value> signature;
    // Reading a definition may run a getter, so a failure here is a script exception to pass on,
    // not a missing entry.
    if (!definitions->Get(context, key).ToLocal(&signature)) return;
    if (!IsSignatureObject(signature)) {
      THROW_ERR_INVALID_ARG_TYPE(env, "Signature of function %s must be an object",
                                 name);
      return;
    }
    PreparedFunction prepared;
    if (!library->PrepareFunction(env, name, signature.As<Object>(), &prepared))
      return;
    resolved.push_back({std::move(name), std::move(prepared)});
  }
  for (const Resolved& entry : resolved)
    library->ApplyCacheFlags(entry.name, entry.prepared);
  for (const Resolved& entry : resolved) {
    Local<Function> function;
    if (!library->CreateFunction(env, entry.name, entry.prepared.fn)
             .ToLocal(&function) ||
        result->Set(context, Utf8(isolate, entry.name), function).IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

// --- Calls ------------------------------------------------------------------

void DynamicLibrary::InvokeFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  // The general invoker, also the fallback of the fast ones. The local reference keeps the record
  // and its cif alive if a callback closes the library during the call.
  std::shared_ptr<FFIFunction> fn = InfoOf(args)->fn;
  if (ThrowIfUnusable(env, fn)) return;
  const size_t n = fn->args.size();
  // The count must match exactly: the cif was prepared for n arguments, and libffi reads n
  // addresses whatever the script passed.
  if (static_cast<size_t>(args.Length()) != n) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Invalid argument count: expected %s, got %s",
                                std::to_string(n), std::to_string(args.Length()));
    return;
  }
  // libffi wants an array of pointers to the values, not the values. Each slot holds one
  // argument's bits and addresses[i] points to it; both vectors have their final size, so these
  // pointers stay valid.
  std::vector<uint64_t> slots(n, 0);
  std::vector<void*> addresses(n, nullptr);
  // Reserved up front: the callee holds the addresses of these copies.
  std::vector<std::string> strings;
  // Short texts may live inside the std::string object itself. If the vector grew, they would move
  // and the slots filled earlier would point to freed memory.
  strings.reserve(n);
  StableCopies copies;
  for (size_t i = 0; i < n; ++i) {
    FFIArgumentResult result;
    if (!ToFFIArgument(env, static_cast<unsigned>(i), fn->args[i], args[i],
                       &slots[i])
             .To(&result)) {
      return;
    }
    if (result == FFIArgumentResult::kNeedsStringConversion) {
      Utf8Value text(isolate, args[i]);
      if (ThrowIfContainsNullBytes(env, text.ToStringView(),
                                   "Argument " + std::to_string(i))) {
        return;
      }
      strings.push_back(text.ToString());
      slots[i] = reinterpret_cast<uintptr_t>(strings.back().c_str());
    } else if (result == FFIArgumentResult::kNeedsStableCopy) {
      // The callee gets the address of a copy that stays in place, since V8 may move the bytes of
      // the original when a callback runs script.
      slots[i] = reinterpret_cast<uintptr_t>(copies.Add(args[i]));
    }
    addresses[i] = &slots[i];
  }
  // Two words, so results wider than one register have room. libffi also writes small integer
  // results as a whole ffi_arg, so even an int8 needs more than one byte.
  uint64_t storage[2] = {0, 0};
  bool has_result = fn->return_type != &ffi_type_void &&
                    GetFFIReturnValueStorageSize(fn->return_type) != 0;
  {
    // The scope covers the foreign call alone. What was released during the call is freed at the
    // closing brace, before the result is converted.
    ForeignCallScope scope;
    ffi_call(&fn->cif, FFI_FN(fn->ptr), has_result ? storage : nullptr,
             addresses.data());
  }
  // Has to follow the call: only then do the copies hold what the callee wrote.
  copies.WriteBack();
  if (has_result) ToJSReturnValue(env, args, fn->return_type, storage);
}

// The script side stores the arguments in the shared buffer, calls this without arguments and
// reads the result from slot 0. For two arguments the buffer has 24 bytes, with the arguments at 8
// and 16 and the result at 0.
void DynamicLibrary::InvokeFunctionSB(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  FFIFunctionInfo* info = InfoOf(args);
  std::shared_ptr<FFIFunction> fn = info->fn;
  if (ThrowIfUnusable(env, fn)) return;
  if (args.Length() != 0) {
    THROW_ERR_INVALID_ARG_VALUE(
        env,
        "SB-invoked FFI functions receive arguments through the shared "
        "buffer, not as JavaScript arguments");
    return;
  }
  const size_t n = fn->args.size();
  CHECK(info->sb_backing);
  // The size was fixed by CreateFunction from the same argument list. A mismatch would mean reads
  // past the end, so it stops the process.
  CHECK_EQ(info->sb_backing->ByteLength(), 8 * (n + 1));
  auto* buffer = static_cast<uint8_t*>(info->sb_backing->Data());
  // Up to eight arguments fit in arrays on the stack, which spares two heap allocations per call.
  // From nine on the vectors take over, and the two pointers hide the difference.
  uint64_t slots[8];
  std::vector<uint64_t> more;
  uint64_t* values = slots;
  if (n > 8) {
    more.resize(n);
    values = more.data();
  }
  void* addresses_small[8];
  std::vector<void*> addresses_more;
  void** addresses = addresses_small;
  if (n > 8) {
    addresses_more.resize(n);
    addresses = addresses_more.data();
  }
  for (size_t i = 0; i < n; ++i) {
    values[i] = 0;
    // The arguments leave the buffer before the call starts. A callback may call the same function
    // again and overwrite the buffer, and this call must not see those values.
    ReadFFIArgFromBuffer(fn->args[i], buffer, 8 * (i + 1), &values[i]);
    addresses[i] = &values[i];
  }
  uint64_t result[2] = {0, 0};
  bool is_void = fn->return_type == &ffi_type_void;
  {
    ForeignCallScope scope;
    ffi_call(&fn->cif, FFI_FN(fn->ptr), is_void ? nullptr : result, addresses);
  }
  // Written after the call has returned, so a nested call that used slot 0 has its value replaced
  // by this one's.
  if (!is_void) WriteFFIReturnToBuffer(fn->return_type, result, buffer, 0);
}

namespace {

// Converts the arguments of a fast call; false when a value does not fit
// its kind as is, and the general invoker must handle (or refuse) it. A
// buffer argument whose bytes can move is marked in `movable_arguments` (by
// argument index): it needs a stable copy.
bool ConvertFastArguments(const FunctionCallbackInfo<Value>& args,
                          const FastFFIMetadata& metadata, uint64_t gp[6],
                          double fp[8], uint32_t* movable_arguments) {
  // Integers and floating-point values are counted apart, as they travel in different registers.
  // For (int32, double, pointer) the first goes to gp[0], the second to fp[0] and the third to
  // gp[1].
  size_t gi = 0;
  size_t fi = 0;
  for (size_t i = 0; i < metadata.arg_kinds.size(); ++i) {
    Local<Value> value = args[static_cast<int>(i)];
    FastFFIType kind = metadata.arg_kinds[i];
    uint64_t bits = 0;
    switch (kind) {
      case FastFFIType::kInt8:
      case FastFFIType::kInt16:
      case FastFFIType::kInt32: {
        if (!value->IsInt32()) return false;
        int32_t v = value.As<v8::Int32>()->Value();
        // A value out of range is not cut down here. 200 for an int8 returns false, and
        // InvokeFunction decides what to do with it.
        if (kind == FastFFIType::kInt8 && (v < INT8_MIN || v > INT8_MAX))
          return false;
        if (kind == FastFFIType::kInt16 && (v < INT16_MIN || v > INT16_MAX))
          return false;
        // Widened with its sign, so -1 fills all 64 bits with ones.
        bits = static_cast<uint64_t>(static_cast<int64_t>(v));
        break;
      }
      case FastFFIType::kUint8:
      case FastFFIType::kUint16:
      case FastFFIType::kUint32: {
        if (!value->IsUint32()) return false;
        uint32_t v = value.As<v8::Uint32>()->Value();
        if (kind == FastFFIType::kUint8 && v > UINT8_MAX) return false;
        if (kind == FastFFIType::kUint16 && v > UINT16_MAX) return false;
        bits = v;
        break;
      }
      case FastFFIType::kInt64: {
        if (!value->IsBigInt()) return false;
        bool lossless = false;
        // The lossless flag catches values beyond 64 bits. 2^63 does not fit an int64, so the flag
        // is false and the general invoker takes over.
        bits = static_cast<uint64_t>(value.As<BigInt>()->Int64Value(&lossless));
        if (!lossless) return false;
        break;
      }
      case FastFFIType::kUint64:
      case FastFFIType::kPointer: {
        // Null and undefined leave bits at 0, a null pointer. A string or buffer is no BigInt and
        // returns false, because it needs the copies that InvokeFunction makes.
        if (kind == FastFFIType::kPointer && value->IsNullOrUndefined()) break;
        if (!value->IsBigInt()) return false;
        bool lossless = false;
        bits = value.As<BigInt>()->Uint64Value(&lossless);
        if (!lossless) return false;
        break;
      }
      case FastFFIType::kFloat32: {
        if (!value->IsNumber()) return false;
        float f = static_cast<float>(value.As<v8::Number>()->Value());
        uint32_t raw;
        // A float occupies the low 32 bits of its slot, with the upper half zero: 1.0 is stored as
        // 0x3F800000. Converting it to a double instead would hand the callee the wrong bits.
        std::memcpy(&raw, &f, sizeof(raw));
        uint64_t wide = raw;
        std::memcpy(&fp[fi++], &wide, sizeof(wide));
        // This skips the store into gp after the switch, which is for integer kinds.
        continue;
      }
      case FastFFIType::kFloat64:
        if (!value->IsNumber()) return false;
        fp[fi++] = value.As<v8::Number>()->Value();
        continue;
      case FastFFIType::kBuffer: {
        bool movable = false;
        if (value->IsArrayBufferView()) {
          Local<v8::ArrayBuffer> buffer =
              value.As<v8::ArrayBufferView>()->Buffer();
          // Detached: the general path reports it.
          if (buffer->IsArrayBuffer() && buffer->WasDetached()) return false;
          movable = buffer->IsArrayBuffer() && buffer->IsDataMovable();
        } else if (value->IsArrayBuffer()) {
          if (value.As<ArrayBuffer>()->WasDetached()) return false;
          movable = value.As<ArrayBuffer>()->IsDataMovable();
        }
        // Bits are numbered by argument position, not by register: a movable buffer as the third
        // argument sets bit 2, that is, the value 4.
        if (movable) *movable_arguments |= 1u << i;
        // The slot takes the V8 handle itself, not the address of the buffer's bytes.
        std::memcpy(&bits, &value, sizeof(bits));
        break;
      }
      case FastFFIType::kVoid:
        return false;
    }
    gp[gi++] = bits;
  }
  return true;
}

void FastCall(const FunctionCallbackInfo<Value>& args,
              const std::shared_ptr<FFIFunction>& fn,
              const FastFFIMetadata& metadata) {
  Isolate* isolate = args.GetIsolate();
  uint64_t gp[6] = {0, 0, 0, 0, 0, 0};
  double fp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t movable_arguments = 0;
  // A wrong count or a value that does not fit ends in InvokeFunction, which reads the same
  // arguments and data and throws the proper error or converts more generally. Nothing foreign has
  // run yet, so starting over has no side effect.
  if (static_cast<size_t>(args.Length()) != metadata.arg_kinds.size() ||
      !ConvertFastArguments(args, metadata, gp, fp, &movable_arguments)) {
    return DynamicLibrary::InvokeFunction(args);
  }
  // The trampoline takes the copies' addresses instead of the arguments'.
  StableCopies copies;
  uintptr_t stable[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // The array is indexed by argument position, like the mask. With an empty mask the loop ends at
  // once and no copy is made.
  for (size_t i = 0; movable_arguments != 0 && i < 8; ++i) {
    if ((movable_arguments & (1u << i)) != 0)
      stable[i] =
          reinterpret_cast<uintptr_t>(copies.Add(args[static_cast<int>(i)]));
  }
  v8::FastApiCallbackOptions options;
  options.isolate = isolate;
  // Fast calls with buffers take the options pointer as a last integer argument. For (buffer,
  // double, int32) two integers come before it, so it goes to gp[2]. gp has six entries, which
  // leaves room for five integer arguments in such a signature.
  if (metadata.has_buffer) {
    size_t integers = 0;
    for (FastFFIType kind : metadata.arg_kinds) {
      if (kind != FastFFIType::kFloat32 && kind != FastFFIType::kFloat64)
        integers++;
    }
    gp[integers] = reinterpret_cast<uintptr_t>(&options);
  }
  uint64_t raw;
  {
    ForeignCallScope scope;
    // Lives just for the trampoline call. A null pointer says that no argument was replaced.
    FastBufferSubstitutes substitutes(movable_arguments != 0 ? stable
                                                             : nullptr);
    raw = CallFastTrampoline(metadata, gp, fp);
  }
  copies.WriteBack();
  // If the call threw, raw holds no result. The function returns without setting one and leaves
  // the exception to V8.
  if (TakeFastCallThrew()) return;
  v8::ReturnValue<Value> result = args.GetReturnValue();
  switch (metadata.return_kind) {
    case FastFFIType::kVoid: break;
    // The cast to the declared width comes first, as the upper bits of the register need not mean
    // anything. A raw value of 0x1FF gives -1 as int8 and 255 as uint8.
    case FastFFIType::kInt8: result.Set(int32_t{static_cast<int8_t>(raw)}); break;
    case FastFFIType::kUint8: result.Set(int32_t{static_cast<uint8_t>(raw)}); break;
    case FastFFIType::kInt16: result.Set(int32_t{static_cast<int16_t>(raw)}); break;
    case FastFFIType::kUint16: result.Set(int32_t{static_cast<uint16_t>(raw)}); break;
    case FastFFIType::kInt32: result.Set(static_cast<int32_t>(raw)); break;
    case FastFFIType::kUint32: result.Set(static_cast<uint32_t>(raw)); break;
    case FastFFIType::kInt64:
      result.Set(BigInt::New(isolate, static_cast<int64_t>(raw)));
      break;
    case FastFFIType::kUint64:
    case FastFFIType::kPointer:
      result.Set(BigInt::NewFromUnsigned(isolate, raw));
      break;
    case FastFFIType::kFloat32: {
      float f;
      // The counterpart of the packing in ConvertFastArguments: the float is in the low half of
      // the word.
      uint32_t low = static_cast<uint32_t>(raw);
      std::memcpy(&f, &low, sizeof(f));
      result.Set(static_cast<double>(f));
      break;
    }
    case FastFFIType::kFloat64: {
      double d;
      std::memcpy(&d, &raw, sizeof(d));
      result.Set(d);
      break;
    }
    case FastFFIType::kBuffer: break;
  }
}

}  // namespace

void DynamicLibrary::InvokeFast(const FunctionCallbackInfo<Value>& args) {
  FFIFunctionInfo* info = InfoOf(args);
  FastCall(args, info->fn, *info->fast_metadata);
}

// Differs from InvokeFast in the metadata alone, which CreateFunction built from the buffer
// variant of the argument names. CreateFunction makes this entry only when that metadata exists.
void DynamicLibrary::InvokeFastBuffer(const FunctionCallbackInfo<Value>& args) {
  FFIFunctionInfo* info = InfoOf(args);
  FastCall(args, info->fn, *info->fast_buffer_metadata);
}

// --- Callbacks --------------------------------------------------------------

void DynamicLibrary::InvokeCallback(ffi_cif* cif, void* ret, void** args,
                                    void* user_data) {
  // Entered by libffi when foreign code calls the address from registerCallback. The user data is
  // the FFICallback whose address was given to ffi_prep_closure_loc.
  auto* callback = static_cast<FFICallback*>(user_data);
  // Gives the foreign caller a defined result when there is no script function to run.
  auto zero = [&] {
    if (ret != nullptr && callback->return_type->size != 0)
      std::memset(ret, 0, GetFFIReturnValueStorageSize(callback->return_type));
  };
  if (callback->released || callback->code == nullptr) return zero();
  // V8 and the environment belong to the registering thread. On another one neither may be
  // touched, so a null env is passed and the process ends without a script backtrace.
  if (!pthread_equal(pthread_self(), callback->thread_id)) {
    CallbackFatal(nullptr,
                  "Callbacks can only be invoked on the system thread they "
                  "were created on\n");
  }
  Environment* env = callback->env;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  // After unrefCallback the function may have been collected, while foreign code still holds the
  // address.
  if (callback->fn.IsEmpty()) return zero();
  Local<Function> fn = callback->fn.Get(isolate);
  std::vector<Local<Value>> argv;
  argv.reserve(callback->args.size());
  for (size_t i = 0; i < callback->args.size(); ++i) {
    if (args[i] == nullptr) {
      argv.push_back(Null(isolate));
    } else {
      argv.push_back(ToJSArgument(isolate, callback->args[i], args[i]));
    }
  }
  Local<Context> context = env->context();
  // Foreign code may call from a point where no context is entered, so the environment's own is
  // entered for the script call.
  Context::Scope context_scope(context);
  v8::TryCatch try_catch(isolate);
  // Paired with LeaveScript after the call. V8 reports a script exception through the empty
  // result, not by unwinding, so both lines run.
  StableCopies::EnterScript();
  MaybeLocal<Value> maybe = fn->Call(context, v8::Undefined(isolate),
                                     static_cast<int>(argv.size()), argv.data());
  StableCopies::LeaveScript();
  // Termination is let through, as it is a request to stop and no mistake of the callback.
  if (try_catch.HasCaught() && !try_catch.HasTerminated())
    CallbackFatal(env, "Callbacks cannot throw an exception\n");
  Local<Value> value;
  if (!maybe.ToLocal(&value)) return;
  // The foreign caller needs its value now and cannot wait. The test comes before the conversion,
  // so an async function is refused for a void return type too.
  if (value->IsPromise()) CallbackFatal(env, "Callbacks cannot return promises\n");
  if (!ToFFIReturnValue(value, callback->return_type, ret)) {
    CallbackFatal(env,
                  "Callback returned invalid value for declared FFI type\n");
  }
}

// Accepts (function) or (signature, function). In the first form the signature keeps its default
// state. The address returned to script is also the key under which the callback is later found.
void DynamicLibrary::RegisterCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  if (args.Length() < 1) {
    THROW_ERR_INVALID_ARG_TYPE(
        env, "First argument must be a function or a signature object");
    return;
  }
  FunctionSignature signature;
  Local<Function> fn;
  if (args[0]->IsFunction()) {
    fn = args[0].As<Function>();
  } else {
    if (!IsSignatureObject(args[0])) {
      THROW_ERR_INVALID_ARG_TYPE(
          env, "First argument must be a function or a signature object");
      return;
    }
    if (args.Length() < 2 || !args[1]->IsFunction()) {
      THROW_ERR_INVALID_ARG_TYPE(env, "Second argument must be a function");
      return;
    }
    if (!ParseFunctionSignature(env, "<callback>", args[0].As<Object>())
             .To(&signature)) {
      return;
    }
    fn = args[1].As<Function>();
  }
  // Tested after the signature has been parsed, so a close that happened meanwhile is noticed
  // before anything is allocated.
  if (library->is_closed()) {
    THROW_ERR_FFI_LIBRARY_CLOSED(env, "Library is closed");
    return;
  }
  // libffi is given the address of this object and of its cif, so the object must stay where it
  // is. Moving the unique_ptr into the map or the deferred list moves the ownership, not the
  // object.
  auto callback = std::make_unique<FFICallback>();
  callback->owner = library;
  callback->env = env;
  callback->thread_id = pthread_self();
  // A strong reference: the function stays alive for foreign code until script calls unrefCallback
  // or the callback is released.
  callback->fn.Reset(env->isolate(), fn);
  callback->args = std::move(signature.args);
  callback->return_type = signature.return_type;
  void* code = nullptr;
  // libffi gives two addresses for one closure: the returned one is for writing and freeing, code
  // is the one that foreign callers jump to.
  callback->closure =
      static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
  if (callback->closure == nullptr) {
    THROW_ERR_FFI_CALL_FAILED(env, "ffi_closure_alloc failed");
    return;
  }
  ffi_status status = ffi_prep_cif(
      &callback->cif, FFI_DEFAULT_ABI,
      static_cast<unsigned int>(callback->args.size()), callback->return_type,
      callback->args.data());
  // On this and the later failure the unique_ptr destroys the callback, and its destructor frees
  // the closure.
  if (status != FFI_OK) {
    ThrowPrepCifError(env, "ffi_prep_cif", status);
    return;
  }
  status = ffi_prep_closure_loc(callback->closure, &callback->cif,
                                InvokeCallback, callback.get(), code);
  if (status != FFI_OK) {
    ThrowPrepCifError(env, "ffi_prep_closure_loc", status);
    return;
  }
  // Set once the closure is ready. InvokeCallback takes a null code as "not usable".
  callback->code = code;
  library->callbacks_.emplace(code, std::move(callback));
  args.GetReturnValue().Set(Address(env->isolate(), code));
}

// Looks up the address given as first argument. The pointer it returns is borrowed from the map
// and is good until the callback is unregistered or the library closed; null means that an
// exception is pending.
FFICallback* DynamicLibrary::FindCallback(
    Environment* env, const FunctionCallbackInfo<Value>& args) {
  if (is_closed()) {
    THROW_ERR_FFI_LIBRARY_CLOSED(env, "Library is closed");
    return nullptr;
  }
  if (args.Length() < 1 || !args[0]->IsBigInt()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The first argument must be a bigint");
    return nullptr;
  }
  uint64_t address;
  if (!GetValidatedPointerAddress(env, args[0], "first argument").To(&address))
    return nullptr;
  auto it = callbacks_.find(reinterpret_cast<void*>(address));
  if (it == callbacks_.end()) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Callback not found");
    return nullptr;
  }
  return it->second.get();
}

void DynamicLibrary::UnregisterCallback(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return;
  FFICallback* callback = library->FindCallback(env, args);
  if (callback == nullptr) return;
  auto it = library->callbacks_.find(callback->code);
  // Ownership is taken out before the entry is erased, as erasing it first would destroy the
  // callback at once. ReleaseCallback then chooses between freeing now and waiting for a running
  // foreign call.
  std::unique_ptr<FFICallback> owned = std::move(it->second);
  library->callbacks_.erase(it);
  ReleaseCallback(std::move(owned));
}

FFICallback* DynamicLibrary::HeldCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DynamicLibrary* library = UnwrapLibrary(args);
  if (library == nullptr) return nullptr;
  FFICallback* callback = library->FindCallback(env, args);
  if (callback == nullptr) return nullptr;
  // The entry outlives a collected function, and an empty handle cannot be made strong or weak
  // again. Unregistering does not pass through here, so such a callback can still be removed.
  if (callback->fn.IsEmpty()) {
    THROW_ERR_INVALID_ARG_VALUE(env, "Callback not found");
    return nullptr;
  }
  return callback;
}

void DynamicLibrary::RefCallback(const FunctionCallbackInfo<Value>& args) {
  // Makes the reference strong again. Repeating the call changes nothing.
  if (FFICallback* callback = HeldCallback(args)) callback->fn.ClearWeak();
}

void DynamicLibrary::UnrefCallback(const FunctionCallbackInfo<Value>& args) {
  // Lets the collector take the function when script no longer holds it. The closure stays
  // registered, and later foreign calls get a zero result.
  if (FFICallback* callback = HeldCallback(args)) callback->fn.SetWeak();
}

// --- The binding ------------------------------------------------------------

namespace {

void GetCurrentEventLoop(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // Hands out a raw pointer without needing a library object, so it asks for the permission itself
  // instead of relying on the constructor's check.
  if (!CheckFFIPermission(env)) return;
  args.GetReturnValue().Set(
      Address(env->isolate(), env->isolate_data()->event_loop()));
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  IsolateData* data = env->isolate_data();
  SetConstructorFunction(context, target, "DynamicLibrary",
                         DynamicLibrary::GetConstructorTemplate(env));
// The same V serves the buffer and the accessor lists; #script_name turns the first entry into the
// property name.
#define V(script_name, native_name) SetMethod(context, target, #script_name, native_name);
  FFI_BUFFER_METHODS(V)
  SetMethod(context, target, "getCurrentEventLoop", GetCurrentEventLoop);
  FFI_ACCESSOR_METHODS(V)
#undef V
  auto set = [&](const char* name, Local<Value> value) {
    // Check() ends the process if a property cannot be set, since script would otherwise meet a
    // binding with parts absent.
    target->Set(context, OneByteString(isolate, name), value).Check();
  };
  set("charIsSigned", Boolean::New(isolate, true));
  set("uintptrMax", BigInt::NewFromUnsigned(isolate, UINT64_MAX));
  set("kSbSharedBuffer", data->ffi_sb_shared_buffer_symbol());
  set("kSbInvokeSlow", data->ffi_sb_invoke_slow_symbol());
  set("kSbArguments", data->ffi_sb_arguments_symbol());
  set("kSbReturn", data->ffi_sb_return_symbol());
  set("kFastArguments", data->ffi_fast_arguments_symbol());
  set("kFastBufferInvoke", data->ffi_fast_buffer_invoke_symbol());
}

// Has to name the native callbacks that the templates and functions above are made with, the
// invokers included. A snapshot can refer to a callback only through this list, so a new method
// needs a line here as well.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(DynamicLibrary::New);
  registry->Register(DynamicLibrary::GetPath);
  registry->Register(DynamicLibrary::GetSymbols);
  registry->Register(DynamicLibrary::GetSymbol);
  registry->Register(DynamicLibrary::GetFunction);
  registry->Register(DynamicLibrary::GetFunctions);
  registry->Register(DynamicLibrary::CloseMethod);
  registry->Register(DynamicLibrary::RegisterCallback);
  registry->Register(DynamicLibrary::UnregisterCallback);
  registry->Register(DynamicLibrary::RefCallback);
  registry->Register(DynamicLibrary::UnrefCallback);
  registry->Register(DynamicLibrary::InvokeFunction);
  registry->Register(DynamicLibrary::InvokeFunctionSB);
  registry->Register(DynamicLibrary::InvokeFast);
  registry->Register(DynamicLibrary::InvokeFastBuffer);
  registry->Register(GetCurrentEventLoop);
// Expands the same two lists as Initialize, so a method added to one of them is installed and
// registered together.
#define V(script_name, native_name) registry->Register(native_name);
  FFI_BUFFER_METHODS(V)
  FFI_ACCESSOR_METHODS(V)
#undef V
}

}  // namespace

}  // namespace ffi

// The second macro defines _register_external_reference_ffi, the function that the registry's weak
// declaration for "ffi" resolves to. It must stand in namespace vorn to match that declaration.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(ffi, ffi::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(ffi, ffi::RegisterExternalReferences)

}  // namespace vorn
