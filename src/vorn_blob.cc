// The "blob" binding. Blob handles hold an idempotent data queue; the
// script side keeps length and type. Readers copy each delivery into a
// fresh ArrayBuffer for the script. Positions and lengths are 64-bit
// (passed as numbers), so blobs over 4 GiB slice and resolve correctly.
#include "vorn_blob.h"

#include <cstring>
#include <vector>

#include "base_object-inl.h"
#include "env-inl.h"
#include "path.h"
#include "permission/permission.h"
#include "url_parser.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_messaging.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::BackingStoreInitializationMode;
using v8::BackingStoreOnFailureMode;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace {

// A position or length from a script number: any integer up to 2^53.
uint64_t ToPosition(Local<Value> value) {
  // Script must resolve negative or missing positions beforehand: a non-number, a negative or a
  // NaN, which fails both comparisons, stops the process. A fraction is cut off, so 3.7 becomes 3.
  CHECK(value->IsNumber());
  double number = value.As<Number>()->Value();
  CHECK(number >= 0 && number <= 9007199254740991.0);
  return static_cast<uint64_t>(number);
}

std::unique_ptr<DataQueue::Entry> EntryFromBuffer(Local<ArrayBuffer> buffer,
                                                  size_t offset,
                                                  size_t length) {
  // The offset is used up here, so the entry below covers the returned store from 0 to length. A
  // null store becomes a null entry, which Blob::New takes as a reason to give up.
  std::shared_ptr<BackingStore> store =
      DataQueue::TakeBytes(buffer, offset, length);
  if (!store) return nullptr;
  return DataQueue::CreateInMemoryEntryFromBackingStore(std::move(store), 0,
                                                        length);
}

// Works just for functions created with the binding object as their data, as
// CreatePerContextProperties does for the URL store methods.
BlobBindingData* BindingDataOf(const FunctionCallbackInfo<Value>& args) {
  BlobBindingData* data = BaseObject::FromJSObject<BlobBindingData>(args.Data());
  CHECK_NOT_NULL(data);
  return data;
}

// Joins buffers and views into one new ArrayBuffer in two passes: the first collects the ranges
// and their total length, the second copies them into a single allocation.
void Concat(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsArray());
  Local<Array> array = args[0].As<Array>();
  struct Part {
    // Sharing the backing store keeps the bytes alive until the copy, even if reading a later
    // array element runs script that drops the buffer.
    std::shared_ptr<BackingStore> store;
    size_t offset;
    size_t length;
  };
  std::vector<Part> parts;
  size_t total = 0;
  for (uint32_t i = 0; i < array->Length(); i++) {
    Local<Value> element;
    // Reading an element can throw; returning at once leaves that exception for the caller.
    if (!array->Get(env->context(), i).ToLocal(&element)) return;
    if (element->IsArrayBuffer()) {
      Local<ArrayBuffer> buffer = element.As<ArrayBuffer>();
      parts.push_back({buffer->GetBackingStore(), 0, buffer->ByteLength()});
    } else {
      CHECK(element->IsArrayBufferView());
      Local<ArrayBufferView> view = element.As<ArrayBufferView>();
      // A view may start inside its buffer, so its byte offset is kept along with the whole
      // buffer's store.
      parts.push_back({view->Buffer()->GetBackingStore(), view->ByteOffset(),
                       view->ByteLength()});
    }
    total += parts.back().length;
  }
  // The memory can stay uninitialised because the parts add up to exactly total bytes and the loop
  // below writes them all. Failure is asked for as null so that it becomes a script exception.
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      env->isolate(), total, BackingStoreInitializationMode::kUninitialized,
      BackingStoreOnFailureMode::kReturnNull);
  if (!store) return THROW_ERR_MEMORY_ALLOCATION_FAILED(env);
  uint8_t* out = static_cast<uint8_t*>(store->Data());
  for (const Part& part : parts) {
    // An empty part may have a null data pointer, which memcpy must not be given even for zero
    // bytes. With lengths 3, 0 and 5, total is 8 and out advances by 3, then by 5.
    if (part.length == 0) continue;
    memcpy(out, static_cast<uint8_t*>(part.store->Data()) + part.offset,
           part.length);
    out += part.length;
  }
  args.GetReturnValue().Set(ArrayBuffer::New(env->isolate(), std::move(store)));
}

void BlobFromFilePath(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  // Converted before the permission test, so the path that is tested is the same one that is
  // opened.
  ToNamespacedPath(env, &path);
  // The test comes before the open, so a denied path raises an access error without the file being
  // touched.
  permission::Permission* permission = env->permission();
  if (!permission->Allows(env, permission::PermissionScope::kFileSystemRead,
                          path.ToStringView())) {
    permission::Permission::ThrowAccessDenied(
        env, permission::PermissionScope::kFileSystemRead,
        path.ToStringView());
    return;
  }
  std::unique_ptr<DataQueue::Entry> entry =
      DataQueue::CreateFdEntry(env, path.ToString());
  if (!entry) {
    return THROW_ERR_INVALID_ARG_VALUE(env, "Unable to open file as blob");
  }
  std::vector<std::unique_ptr<DataQueue::Entry>> entries;
  entries.push_back(std::move(entry));
  std::shared_ptr<DataQueue> queue =
      DataQueue::CreateIdempotent(std::move(entries));
  CHECK(queue);
  BaseObjectPtr<Blob> blob = Blob::Create(env, queue);
  if (!blob) return;
  // Returns the handle together with its byte length, because the handle itself offers script no
  // way to ask for it.
  Local<Value> result[] = {
      blob->object(),
      Number::New(env->isolate(), static_cast<double>(*queue->size()))};
  args.GetReturnValue().Set(Array::New(env->isolate(), result, 2));
}

}  // namespace

// --- Blob

Blob::Blob(Environment* env, Local<Object> object,
           std::shared_ptr<DataQueue> data_queue)
    : BaseObject(env, object), data_queue_(std::move(data_queue)) {
  // The handle is weak and may go once script drops it. The queue is shared, so clones, and blobs
  // built from this one, keep the data alive without it.
  MakeWeak();
}

// Builds the template on first use and caches it on the isolate data. HasInstance relies on that:
// it recognises just objects made from this same template.
Local<FunctionTemplate> Blob::GetConstructorTemplate(Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t = data->blob_constructor_template();
  if (!t.IsEmpty()) return t;
  Isolate* isolate = env->isolate();
  t = NewFunctionTemplate(isolate, nullptr);
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Blob"));
  SetProtoMethod(isolate, t, "getReader", GetReader);
  SetProtoMethod(isolate, t, "slice", ToSlice);
  data->set_blob_constructor_template(t);
  return t;
}

// The single place where Blob handles are made. A null queue or a failed instantiation gives an
// empty pointer, which callers test before they use the object.
BaseObjectPtr<Blob> Blob::Create(Environment* env,
                                 std::shared_ptr<DataQueue> data_queue) {
  if (!data_queue) return BaseObjectPtr<Blob>();
  Local<Function> ctor;
  if (!GetConstructorTemplate(env)->GetFunction(env->context()).ToLocal(&ctor))
    return BaseObjectPtr<Blob>();
  Local<Object> obj;
  if (!ctor->NewInstance(env->context()).ToLocal(&obj))
    return BaseObjectPtr<Blob>();
  return MakeBaseObject<Blob>(env, obj, std::move(data_queue));
}

namespace {

// Carries the queue and not the handle, because a handle belongs to one environment. The receiving
// side wraps the same queue in a new handle, so the bytes are not copied.
class BlobTransferData final : public worker::TransferData {
 public:
  explicit BlobTransferData(std::shared_ptr<DataQueue> data_queue)
      : data_queue_(std::move(data_queue)) {}

  BaseObjectPtr<BaseObject> Deserialize(Environment* env, Local<Context> context,
                                        std::unique_ptr<worker::TransferData> self) override {
    // Blob::Create instantiates in the environment's main context, so a message read in another
    // context is refused instead of yielding an object from the wrong one.
    if (context != env->context()) {
      THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
      return {};
    }
    return BaseObjectPtr<BaseObject>(Blob::Create(env, data_queue_));
  }

 private:
  std::shared_ptr<DataQueue> data_queue_;
};

}  // namespace

std::unique_ptr<worker::TransferData> Blob::CloneForMessaging() const {
  return std::make_unique<BlobTransferData>(data_queue_);
}

bool Blob::HasInstance(Environment* env, Local<Value> object) {
  return GetConstructorTemplate(env)->HasInstance(object);
}

// Turns an array of buffers, views and blobs into one queue whose entries keep the array's order.
// If a part yields no entry, the function returns undefined and creates no blob.
void Blob::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsArray());
  Local<Array> array = args[0].As<Array>();
  std::vector<std::unique_ptr<DataQueue::Entry>> entries;
  for (uint32_t i = 0; i < array->Length(); i++) {
    Local<Value> element;
    if (!array->Get(env->context(), i).ToLocal(&element)) return;
    std::unique_ptr<DataQueue::Entry> entry;
    if (element->IsArrayBuffer()) {
      Local<ArrayBuffer> buffer = element.As<ArrayBuffer>();
      entry = EntryFromBuffer(buffer, 0, buffer->ByteLength());
    } else if (element->IsArrayBufferView()) {
      Local<ArrayBufferView> view = element.As<ArrayBufferView>();
      entry = EntryFromBuffer(view->Buffer(), view->ByteOffset(),
                              view->ByteLength());
    } else {
      // Script has to filter the parts first: a value that is neither a buffer, a view nor a Blob
      // stops the process.
      CHECK(HasInstance(env, element));  // "Incorrect Blob initialization type"
      Blob* blob = BaseObject::FromJSObject<Blob>(element);
      if (blob == nullptr) return;
      // A nested blob is added as a reference to its queue, so its contents are not copied.
      entry = DataQueue::CreateDataQueueEntry(blob->data_queue_);
    }
    if (!entry) return;
    entries.push_back(std::move(entry));
  }
  BaseObjectPtr<Blob> blob =
      Create(env, DataQueue::CreateIdempotent(std::move(entries)));
  if (blob) args.GetReturnValue().Set(blob->object());
}

// Passes both positions to the queue unchanged. A null queue from slice comes back as an empty
// pointer through Create.
BaseObjectPtr<Blob> Blob::Slice(Environment* env, uint64_t start,
                                uint64_t end) {
  return Create(env, data_queue_->slice(start, end));
}

void Blob::GetReader(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Blob* blob = BaseObject::FromJSObject<Blob>(args.This());
  CHECK_NOT_NULL(blob);
  // Each call makes a separate Reader with its own reader on the queue. The Reader holds the blob
  // strongly, so script may drop the blob while still reading.
  BaseObjectPtr<Reader> reader = Reader::Create(env, BaseObjectPtr<Blob>(blob));
  if (reader) args.GetReturnValue().Set(reader->object());
}

void Blob::ToSlice(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Blob* blob = BaseObject::FromJSObject<Blob>(args.This());
  CHECK_NOT_NULL(blob);
  // Both positions are absolute byte offsets; a negative index, as script's own slice allows, must
  // be resolved before this call.
  uint64_t start = ToPosition(args[0]);
  uint64_t end = ToPosition(args[1]);
  BaseObjectPtr<Blob> slice = blob->Slice(env, start, end);
  if (slice) args.GetReturnValue().Set(slice->object());
}

void Blob::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("data_queue_", data_queue_);
}

// --- Blob::Reader

Blob::Reader::Reader(Environment* env, Local<Object> object,
                     BaseObjectPtr<Blob> blob)
    : AsyncWrap(env, object, PROVIDER_BLOBREADER),
      inner_(blob->data_queue()->get_reader()),
      blob_(std::move(blob)) {
  // Members are initialised in declaration order, so inner_ has to be declared before blob_: the
  // first reads blob and the second moves it away.
  MakeWeak();
}

// Caches its template on the isolate data like the Blob one, so the methods are set up once per
// isolate.
BaseObjectPtr<Blob::Reader> Blob::Reader::Create(Environment* env,
                                                 BaseObjectPtr<Blob> blob) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t = data->blob_reader_constructor_template();
  if (t.IsEmpty()) {
    Isolate* isolate = env->isolate();
    t = NewFunctionTemplate(isolate, nullptr);
    // The Reader is an AsyncWrap, so its template inherits from that class's template and reserves
    // that class's number of internal fields, not BaseObject's.
    t->Inherit(AsyncWrap::GetConstructorTemplate(env));
    t->InstanceTemplate()->SetInternalFieldCount(
        AsyncWrap::kInternalFieldCount);
    t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "BlobReader"));
    SetProtoMethod(isolate, t, "pull", Pull);
    SetProtoMethod(isolate, t, "setWakeup", SetWakeup);
    data->set_blob_reader_constructor_template(t);
  }
  Local<Function> ctor;
  Local<Object> obj;
  if (!t->GetFunction(env->context()).ToLocal(&ctor) ||
      !ctor->NewInstance(env->context()).ToLocal(&obj)) {
    return BaseObjectPtr<Reader>();
  }
  return MakeBaseObject<Reader>(env, obj, std::move(blob));
}

// Asks the queue for the next delivery and hands it to the callback as a status and a chunk. The
// callback can run before this function returns or later, and the status is also the return value.
void Blob::Reader::Pull(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Reader* reader = BaseObject::FromJSObject<Reader>(args.This());
  CHECK_NOT_NULL(reader);
  // Pulling answers the last wake-up, so NotifyPull may send another from here on.
  reader->wakeup_pending_ = false;
  CHECK(args[0]->IsFunction());
  Local<Function> callback = args[0].As<Function>();
  // The end of the data is remembered: later pulls report it again without asking the queue.
  if (reader->eos_) {
    Local<Value> argv[] = {Integer::New(env->isolate(), bob::STATUS_EOS)};
    reader->MakeCallback(callback, 1, argv);
    return args.GetReturnValue().Set(bob::STATUS_EOS);
  }
  if (!reader->inner_) {
    Local<Value> argv[] = {Integer::New(env->isolate(), UV_EINVAL)};
    reader->MakeCallback(callback, 1, argv);
    return args.GetReturnValue().Set(UV_EINVAL);
  }
  // Held until the relay has run, which may be after this call returns.
  auto holder = std::make_shared<std::pair<BaseObjectPtr<Reader>,
                                           v8::Global<Function>>>(
      BaseObjectPtr<Reader>(reader),
      v8::Global<Function>(env->isolate(), callback));
  int status = reader->inner_->Pull(
      [holder](int status, const DataQueue::Vec* vecs, uint64_t count,
               DataQueue::Done done) {
        Reader* reader = holder->first.get();
        Environment* env = reader->env();
        Isolate* isolate = env->isolate();
        HandleScope scope(isolate);
        // The relay may run after Pull has returned, when no context is entered, so it opens its
        // own handle scope and context.
        Context::Scope context_scope(env->context());
        if (status == bob::STATUS_EOS) reader->eos_ = true;
        // Stays undefined when the delivery has no data, so script can tell a bare status from a
        // chunk.
        Local<Value> chunk = Undefined(isolate);
        if (count > 0) {
          uint64_t total = 0;
          // The pieces are joined into one buffer: lengths 4, 0 and 6 give a 10-byte store, with
          // the empty piece skipped below.
          for (uint64_t i = 0; i < count; i++) total += vecs[i].len;
          std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
              isolate, total, BackingStoreInitializationMode::kUninitialized);
          uint8_t* out = static_cast<uint8_t*>(store->Data());
          for (uint64_t i = 0; i < count; i++) {
            if (vecs[i].len == 0) continue;
            memcpy(out, vecs[i].base, vecs[i].len);
            out += vecs[i].len;
          }
          // Called after the copy and not before, because it tells the queue that the pieces are
          // finished with and their memory may go.
          done(0);
          chunk = ArrayBuffer::New(isolate, std::move(store));
        }
        Local<Value> argv[] = {Integer::New(isolate, status), chunk};
        Local<Function> callback = holder->second.Get(isolate);
        // The local handle was taken first, so the persistent one can be released before script
        // runs. The relay is good for one run, since its references are gone afterwards.
        holder->second.Reset();
        reader->MakeCallback(callback, 2, argv);
        // Released last: this may be the final strong reference to the Reader, and MakeCallback
        // above still uses it.
        holder->first.reset();
      },
      1, nullptr, 0, 16);
  args.GetReturnValue().Set(status);
}

void Blob::Reader::SetWakeup(const FunctionCallbackInfo<Value>& args) {
  Reader* reader = BaseObject::FromJSObject<Reader>(args.This());
  CHECK_NOT_NULL(reader);
  // Passing undefined removes the wake-up function; passing a function replaces the earlier one.
  if (args[0]->IsUndefined()) {
    reader->wakeup_.Reset();
    return;
  }
  CHECK(args[0]->IsFunction());
  reader->wakeup_.Reset(args.GetIsolate(), args[0].As<Function>());
}

// Tells script that a new pull is worthwhile. Repeated notices are merged: three calls with fin
// false and no Pull between them reach script once, while a call with fin true is not held back by
// a pending one.
void Blob::Reader::NotifyPull(bool fin) {
  Environment* env = this->env();
  // Without a wake-up function, or once the environment can no longer run script, the notice is
  // dropped and the pending flag stays as it was.
  if (wakeup_.IsEmpty() || !env->can_call_into_js() || env->is_stopping())
    return;
  if (!fin && wakeup_pending_) return;
  // Set before the call into script: if the function pulls at once, Pull clears the flag, and
  // setting it afterwards would block the next wake-up.
  wakeup_pending_ = true;
  HandleScope scope(env->isolate());
  Context::Scope context_scope(env->context());
  Local<Value> argv[] = {v8::Boolean::New(env->isolate(), fin)};
  MakeCallback(wakeup_.Get(env->isolate()), 1, argv);
}

// --- Blob URL store

BlobBindingData::BlobBindingData(Realm* realm, Local<Object> object)
    : BaseObject(realm, object) {
  MakeWeak();
}

// Storing under an id already in use replaces the earlier object. The entry refers to its blob
// strongly, so the blob lives until it is revoked or replaced, even if script drops it.
void BlobBindingData::store_data_object(const std::string& id,
                                        const StoredDataObject& object) {
  data_objects_[id] = object;
}

// Revoking an unknown id does nothing, since erasing a missing key is harmless.
void BlobBindingData::revoke_data_object(const std::string& id) {
  data_objects_.erase(id);
  CHECK(!data_objects_.contains(id));
}

// Returns a copy with its own reference to the blob, so a later revocation does not affect a
// caller still using it. An unknown id gives an object with an empty blob.
BlobBindingData::StoredDataObject BlobBindingData::get_data_object(
    const std::string& id) const {
  auto it = data_objects_.find(id);
  if (it == data_objects_.end()) return StoredDataObject();
  return it->second;
}

void BlobBindingData::StoredDataObject::MemoryInfo(
    MemoryTracker* tracker) const {
  tracker->TrackField("blob", blob.get(), "BaseObjectPtr<Blob>");
}

void BlobBindingData::MemoryInfo(MemoryTracker* tracker) const {
  for (const auto& [id, object] : data_objects_) {
    tracker->TrackField("data_objects_", object);
  }
}

// Takes id, blob, length and type in that order. Length and type are stored because the handle
// does not carry them and GetDataObject has to give them back.
void Blob::StoreDataObject(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BlobBindingData* data = BindingDataOf(args);
  CHECK(args[0]->IsString());
  CHECK(HasInstance(env, args[1]));
  CHECK(args[3]->IsString());
  Blob* blob = BaseObject::FromJSObject<Blob>(args[1]);
  CHECK_NOT_NULL(blob);
  Utf8Value id(env->isolate(), args[0]);
  Utf8Value type(env->isolate(), args[3]);
  data->store_data_object(
      id.ToString(),
      BlobBindingData::StoredDataObject(BaseObjectPtr<Blob>(blob),
                                        ToPosition(args[2]), type.ToString()));
}

void Blob::GetDataObject(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BlobBindingData* data = BindingDataOf(args);
  CHECK(args[0]->IsString());
  Utf8Value id(env->isolate(), args[0]);
  BlobBindingData::StoredDataObject stored = data->get_data_object(id.ToString());
  // An unknown or revoked id leaves the return value undefined, which script must test before
  // unpacking the array.
  if (!stored.blob) return;
  Isolate* isolate = env->isolate();
  Local<String> type;
  // The size is passed explicitly, so the string is not measured by looking for a terminator. The
  // conversion can fail, and then nothing is returned.
  if (!String::NewFromUtf8(isolate, stored.type.c_str(),
                           v8::NewStringType::kNormal,
                           static_cast<int>(stored.type.size()))
           .ToLocal(&type)) {
    return;
  }
  Local<Value> result[] = {
      stored.blob->object(),
      Number::New(isolate, static_cast<double>(stored.length)), type};
  args.GetReturnValue().Set(Array::New(isolate, result, 3));
}

// Takes the id from the URL's path, which must hold exactly one colon. For blob:x:abc the path is
// x:abc, the colon is at 1 and the id is abc. Input that does not parse, or has no colon or more
// than one, is ignored without an error.
void Blob::RevokeObjectURL(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BlobBindingData* data = BindingDataOf(args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value input(env->isolate(), args[0]);
  std::optional<url::Url> parsed = url::Url::Parse(input.ToStringView());
  if (!parsed.has_value()) return;
  std::string pathname = parsed->Pathname();
  size_t colon = pathname.find(':');
  if (colon == std::string::npos) return;
  if (pathname.find(':', colon + 1) != std::string::npos) return;
  data->revoke_data_object(pathname.substr(colon + 1));
}

void Blob::CreatePerContextProperties(Local<Object> target, Local<Value>,
                                      Local<Context> context, void*) {
  Realm* realm = Realm::GetCurrent(context);
  Isolate* isolate = realm->isolate();
  // Weak: lives as long as the binding object the scripts keep.
  realm->AddBindingData<BlobBindingData>(target);
  // These three do not use the URL store, so they are set without the binding object as data.
  SetMethod(context, target, "createBlob", New);
  SetMethod(context, target, "concat", Concat);
  SetMethod(context, target, "createBlobFromFilePath", BlobFromFilePath);
  // The table's methods find it through their data, the binding object.
  struct {
    const char* name;
    v8::FunctionCallback callback;
  } table_methods[] = {{"storeDataObject", StoreDataObject},
                       {"getDataObject", GetDataObject},
                       {"revokeObjectURL", RevokeObjectURL}};
  for (const auto& method : table_methods) {
    // Passing target as the data is what makes BindingDataOf work in these callbacks.
    Local<Function> fn =
        Function::New(context, method.callback, target).ToLocalChecked();
    target->Set(context, String::NewFromUtf8(isolate, method.name).ToLocalChecked(), fn)
        .Check();
  }
}

// A start-up snapshot can refer to native functions just through this registry, so a callback
// added to a template or to the binding object in this file has to be registered here too.
void Blob::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(GetReader);
  registry->Register(ToSlice);
  registry->Register(StoreDataObject);
  registry->Register(GetDataObject);
  registry->Register(RevokeObjectURL);
  registry->Register(Reader::Pull);
  registry->Register(Reader::SetWakeup);
  registry->Register(Concat);
  registry->Register(BlobFromFilePath);
}

// Defines the static record and the _register_blob function that RegisterBuiltinBindings calls.
// The binding has no per-isolate template, so its exports object is made from the default one.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(blob, Blob::CreatePerContextProperties)
VORN_BINDING_EXTERNAL_REFERENCE(blob, Blob::RegisterExternalReferences)

}  // namespace vorn
