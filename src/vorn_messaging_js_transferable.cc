// Native stand-ins for script transferables. The serializer meets script
// objects that carry a transfer mode; their transfer, clone and deserialize
// methods do the work, and only a descriptor string and one value travel.
#include "vorn_messaging_js_transferable.h"

#include <tuple>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "v8-value-serializer.h"
#include "vorn_errors.h"
#include "vorn_realm.h"

namespace vorn {
namespace worker {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Null;
using v8::Object;
using v8::String;
using v8::Symbol;
using v8::TryCatch;
using v8::Value;

namespace {

Local<FunctionTemplate> WrapperTemplate(IsolateData* isolate_data) {
  Local<FunctionTemplate> tmpl = isolate_data->js_transferable_constructor_template();
  if (tmpl.IsEmpty()) {
    tmpl = BaseObject::MakeLazilyInitializedJSTemplate(isolate_data);
    tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate_data->isolate(), "JSTransferable"));
    isolate_data->set_js_transferable_constructor_template(tmpl);
  }
  return tmpl;
}

}  // namespace

// Only the presence of the mode is tested, not its value; GetTransferMode reads that later.
// Private symbols are not looked up through prototypes, so a mode set on a class prototype does
// not count here.
bool JSTransferable::IsJSTransferable(Environment* env, Local<Context> context,
                                      Local<Object> object) {
  return object->HasPrivate(context, env->isolate_data()->transfer_mode_private_symbol())
      .FromJust();
}

bool JSTransferable::IsOfUncloneableClass(Environment* env, Local<Context> context,
                                          Local<Object> object) {
  Local<v8::Private> key = env->isolate_data()->transfer_mode_private_symbol();
  // The walk starts at the prototype because a mode on the object itself is the business of
  // IsJSTransferable.
  Local<Value> proto = object->GetPrototype();
  // Bounded: a chain longer than any class hierarchy ends the walk.
  for (int depth = 0; depth < 64 && proto->IsObject(); ++depth) {
    Local<Object> current = proto.As<Object>();
    Local<Value> mode;
    // A failed query counts as unmarked and the walk goes on to the next prototype.
    if (current->HasPrivate(context, key).FromMaybe(false) &&
        current->GetPrivate(context, key).ToLocal(&mode) && mode->IsUint32() &&
        mode.As<v8::Uint32>()->Value() ==
            static_cast<uint32_t>(TransferMode::kDisallowCloneAndTransfer))
      return true;
    proto = current->GetPrototype();
  }
  return false;
}

// Until the first Wrap has made the template no wrapper can exist, so an empty one simply means
// false. The deserializer casts to JSTransferable on the strength of this answer.
bool JSTransferable::IsWrapper(Environment* env, Local<Object> object) {
  Local<FunctionTemplate> tmpl = env->isolate_data()->js_transferable_constructor_template();
  return !tmpl.IsEmpty() && tmpl->HasInstance(object);
}

BaseObjectPtr<JSTransferable> JSTransferable::Wrap(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<v8::Private> wrapper_key = env->isolate_data()->js_transferable_wrapper_private_symbol();
  Local<Value> existing;
  // A missing private property reads as undefined, not as a failure, so only a real error leaves
  // here; undefined falls through to making a new wrapper.
  if (!target->GetPrivate(context, wrapper_key).ToLocal(&existing)) return {};
  if (existing->IsObject()) {
    // Handing back the same native object matters because the serializer finds duplicates and
    // table indexes by comparing pointers.
    return BaseObjectPtr<JSTransferable>(
        BaseObject::FromJSObject<JSTransferable>(existing.As<Object>()));
  }
  Local<Function> ctor;
  Local<Object> wrapper;
  if (!WrapperTemplate(env->isolate_data())->GetFunction(context).ToLocal(&ctor) ||
      !ctor->NewInstance(context, 0, nullptr).ToLocal(&wrapper))
    return {};
  BaseObjectPtr<JSTransferable> result =
      MakeDetachedBaseObject<JSTransferable>(env, wrapper, target);
  // The link is stored last, once the native part exists, so a later Wrap cannot pick up a wrapper
  // that was only half made.
  if (target->SetPrivate(context, wrapper_key, wrapper).IsNothing()) return {};
  (void)isolate;
  return result;
}

JSTransferable::JSTransferable(Environment* env, Local<Object> wrapper, Local<Object> target)
    : BaseObject(env, wrapper), target_(env->isolate(), target) {}

JSTransferable::~JSTransferable() {
  // target() creates a local handle, and a destructor cannot count on its caller having a handle
  // scope open.
  HandleScope scope(env()->isolate());
  Local<Object> target = this->target();
  // Removing the link makes the next Wrap of this target build a new wrapper instead of finding
  // one whose native part is gone.
  if (!target.IsEmpty()) {
    // The wrapper is only a cache for the serializer's identity checks,
    // and a destructor has no one to tell of a failure.
    std::ignore = target->DeletePrivate(
        env()->context(),
        env()->isolate_data()->js_transferable_wrapper_private_symbol());
  }
  target_.Reset();
}

Local<Object> JSTransferable::target() const {
  if (target_.IsEmpty()) return Local<Object>();
  return target_.Get(env()->isolate());
}

BaseObject::TransferMode JSTransferable::GetTransferMode() const {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  // Keeps an exception from the lookup from staying pending; the caller just sees a mode that
  // permits nothing, as it does for a missing or non-integer mode.
  TryCatch try_catch(isolate);
  Local<Value> mode;
  if (!target()
           ->GetPrivate(env()->context(), env()->isolate_data()->transfer_mode_private_symbol())
           .ToLocal(&mode) ||
      !mode->IsUint32())
    return TransferMode::kDisallowCloneAndTransfer;
  return static_cast<TransferMode>(mode.As<v8::Uint32>()->Value());
}

std::unique_ptr<TransferData> JSTransferable::TransferForMessaging() {
  return TransferOrClone(TransferMode::kTransferable);
}

std::unique_ptr<TransferData> JSTransferable::CloneForMessaging() const {
  return TransferOrClone(TransferMode::kCloneable);
}

// The target's method returns a record with two fields. For { data: 5, deserializeInfo: "x" } the
// result holds the string "x" and a handle to 5, which is not serialized until
// FinalizeTransferWrite. A null result makes Message::Serialize give up the whole message.
std::unique_ptr<TransferData> JSTransferable::TransferOrClone(TransferMode mode) const {
  Isolate* isolate = env()->isolate();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Symbol> method_name = mode == TransferMode::kTransferable
                                  ? env()->isolate_data()->messaging_transfer_symbol()
                                  : env()->isolate_data()->messaging_clone_symbol();
  Local<Object> target = this->target();
  Local<Value> method;
  if (!target->Get(context, method_name).ToLocal(&method) || !method->IsFunction()) return nullptr;
  Local<Value> record;
  if (!method.As<Function>()->Call(context, target, 0, nullptr).ToLocal(&record) ||
      !record->IsObject())
    return nullptr;
  Local<Value> data;
  Local<Value> info;
  if (!record.As<Object>()->Get(context, FIXED_ONE_BYTE_STRING(isolate, "data")).ToLocal(&data) ||
      !record.As<Object>()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "deserializeInfo"))
           .ToLocal(&info))
    return nullptr;
  Local<String> info_string;
  // Any convertible value is accepted, so 42 travels as "42"; a symbol throws here and ends the
  // attempt.
  if (!info->ToString(context).ToLocal(&info_string)) return nullptr;
  String::Utf8Value utf8(isolate, info_string);
  return std::make_unique<Data>(std::string(*utf8, utf8.length()),
                                Global<Value>(isolate, data));
}

// Nothing means script threw or a wrap failed; an object without the method, or one whose method
// returns no array, just has an empty list. Message::Serialize appends the entries to the table it
// is walking, so their own nested objects are asked for too.
Maybe<std::vector<BaseObjectPtr<BaseObject>>> JSTransferable::NestedTransferables() const {
  using Result = std::vector<BaseObjectPtr<BaseObject>>;
  Isolate* isolate = env()->isolate();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Object> target = this->target();
  Local<Value> method;
  if (!target->Get(context, env()->isolate_data()->messaging_transfer_list_symbol())
           .ToLocal(&method))
    return Nothing<Result>();
  Result result;
  if (!method->IsFunction()) return Just(std::move(result));
  Local<Value> list;
  if (!method.As<Function>()->Call(context, target, 0, nullptr).ToLocal(&list))
    return Nothing<Result>();
  if (!list->IsArray()) return Just(std::move(result));
  Local<Array> array = list.As<Array>();
  // The length is read again on each pass because Get may run a script getter that changes the
  // array.
  for (uint32_t i = 0; i < array->Length(); ++i) {
    Local<Value> entry;
    if (!array->Get(context, i).ToLocal(&entry)) return Nothing<Result>();
    if (!entry->IsObject()) continue;
    Local<Object> object = entry.As<Object>();
    if (BaseObject::IsBaseObject(env()->isolate_data(), object)) {
      // A native object whose native part is gone cannot travel.
      BaseObject* native = BaseObject::FromJSObject(object);
      if (native != nullptr) result.emplace_back(native);
      continue;
    }
    if (IsJSTransferable(env(), context, object)) {
      BaseObjectPtr<JSTransferable> wrapped = Wrap(env(), object);
      if (!wrapped) return Nothing<Result>();
      result.emplace_back(std::move(wrapped));
    }
  }
  return Just(std::move(result));
}

Maybe<bool> JSTransferable::FinalizeTransferRead(Local<Context> context,
                                                 v8::ValueDeserializer* deserializer) {
  Local<Value> data;
  // The value is read before the method is looked up, since its bytes are in the stream either
  // way. Left unread, they would be taken for the data of the next object in the table.
  if (!deserializer->ReadValue(context).ToLocal(&data)) return Nothing<bool>();
  Local<Object> target = this->target();
  Local<Value> method;
  if (!target->Get(context, env()->isolate_data()->messaging_deserialize_symbol())
           .ToLocal(&method))
    return Nothing<bool>();
  if (!method->IsFunction()) return Just(true);
  // The method's return value is ignored; an empty result means that it threw.
  if (method.As<Function>()->Call(context, target, 1, &data).IsEmpty()) return Nothing<bool>();
  return Just(true);
}

Maybe<bool> JSTransferable::Data::FinalizeTransferWrite(Local<Context> context,
                                                        v8::ValueSerializer* serializer) {
  Isolate* isolate = context->GetIsolate();
  HandleScope scope(isolate);
  Local<Value> data = data_.Get(isolate);
  // Writing may meet further cloned objects, which the delegate adds to the message's table while
  // Serialize is still walking it.
  Maybe<bool> written = serializer->WriteValue(context, data);
  // The handle belongs to the sending isolate, so it is dropped even if the write failed. From
  // here on only the string is left to travel.
  data_.Reset();
  return written;
}

// Runs before the main value is read, and creates the object without its state;
// FinalizeTransferRead supplies that afterwards. `self` owns this Data, so its members stay valid
// until the call returns.
BaseObjectPtr<BaseObject> JSTransferable::Data::Deserialize(Environment* env,
                                                            Local<Context> context,
                                                            std::unique_ptr<TransferData> self) {
  // The factory and the classes it names live in the main context only.
  if (context != env->context()) {
    THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
    return {};
  }
  Isolate* isolate = env->isolate();
  Local<String> info;
  if (!String::NewFromUtf8(isolate, deserialize_info_.data(), v8::NewStringType::kNormal,
                           static_cast<int>(deserialize_info_.size()))
           .ToLocal(&info))
    return {};
  Local<Object> factory = env->principal_realm()->messaging_deserialize_create_object();
  // The process aborts if no factory function has been registered by the time such a message is
  // read.
  CHECK(!factory.IsEmpty() && factory->IsFunction());
  Local<Value> argv[] = {info};
  Local<Value> created;
  // The factory must return an object that carries a transfer mode itself; anything else fails the
  // whole message.
  if (!factory.As<Function>()->Call(context, Null(isolate), 1, argv).ToLocal(&created) ||
      !created->IsObject() || !IsJSTransferable(env, context, created.As<Object>()))
    return {};
  return BaseObjectPtr<BaseObject>(Wrap(env, created.As<Object>()));
}

}  // namespace worker
}  // namespace vorn
