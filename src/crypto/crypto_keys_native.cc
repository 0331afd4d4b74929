// Native key objects and CryptoKeys: the script module builds its classes
// on these bases, and messaging clones them by sharing the key record.
#include "crypto/crypto_keys_native.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "v8-value-serializer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn::crypto {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Null;
using v8::Object;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace {

// Makes sure the realm's key classes exist (they are created while
// "internal/crypto/keys" loads); false with an exception pending.
bool LoadKeyClasses(Environment* env) {
  // The steps below rely on a require that returns without throwing having installed the
  // constructors; callers still CHECK the one they need.
  Isolate* isolate = env->isolate();
  PrincipalRealm* realm = env->principal_realm();
  // The internal CryptoKey constructor stands as the marker for both families of classes, so
  // revival of a plain key object depends on it too. Once it is set, later calls return here
  // without running script.
  if (!realm->crypto_internal_cryptokey_constructor().IsEmpty()) return true;
  Local<Function> require = realm->builtin_module_require();
  CHECK(!require.IsEmpty());
  Local<Value> id = FIXED_ONE_BYTE_STRING(isolate, "internal/crypto/keys");
  // The module's exports are dropped, since only the side effect of loading matters. An empty
  // result means the load threw, and that exception is left for the caller to propagate.
  return !require->Call(env->context(), Null(isolate), 1, &id).IsEmpty();
}

// Refuses a key revived in a vm context: its classes live in the main one.
bool CheckMainContext(Environment* env, Local<Context> context) {
  // The stored constructors belong to the principal realm, so a key built from them would have its
  // prototypes in the main context, not in the one receiving the message.
  if (context == env->context()) return true;
  THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
  return false;
}

// Runs a script class constructor and returns the native object bound to the instance it made. The
// class reaches the native New callback through its base, and New attaches the C++ object to the
// wrapper, so the lookup has to come after NewInstance.
BaseObjectPtr<BaseObject> Construct(Environment* env, Local<Function> ctor, int argc,
                                    Local<Value>* argv) {
  Local<Object> object;
  // An empty pointer here means the constructor threw and its exception is pending.
  if (!ctor->NewInstance(env->context(), argc, argv).ToLocal(&object)) return {};
  BaseObject* native = BaseObject::FromJSObject(object);
  if (native == nullptr) return {};
  return BaseObjectPtr<BaseObject>(native);
}

// Calls the module's class factory with the native base made from `t`;
// its result (an array of classes), or empty with an exception pending.
MaybeLocal<Object> CallClassFactory(Environment* env, Local<Value> factory,
                                    Local<FunctionTemplate> t) {
  Local<Context> context = env->context();
  Local<Value> ctor, result;
  // Both steps share one condition: if making the function fails, the factory is never called, and
  // either failure leaves its exception pending for the caller.
  if (!t->GetFunction(context).ToLocal(&ctor) ||
      !factory.As<Function>()->Call(context, Undefined(env->isolate()), 1, &ctor).ToLocal(&result))
    return {};
  // Callers read the classes by index, so a factory that returns a primitive is a programming
  // error and aborts.
  CHECK(result->IsObject());
  return result.As<Object>();
}

// getKeyObjectSlots / getCryptoKeySlots: the native key behind the argument
// and a new handle over its key record; null after throwing when the
// argument is not one.
template <typename Key>
Key* KeyWithHandle(const FunctionCallbackInfo<Value>& args, const char* not_one,
                   Local<Object>* handle) {
  // Shared by both GetSlots methods; Key supplies HasInstance and handle_data. The steps must keep
  // their order: the template test proves the argument's class, and only then may its native
  // pointer be read as a Key.
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  if (!Key::HasInstance(env, args[0])) {
    THROW_ERR_INVALID_THIS(env, not_one);
    return nullptr;
  }
  Key* key = BaseObject::FromJSObject<Key>(args[0]);
  CHECK_NOT_NULL(key);
  // A fresh handle is created on each call, wrapping the same record, so asking for the slots
  // twice gives two handles but one set of key material.
  if (!KeyObjectHandle::Create(env, key->handle_data()).ToLocal(handle)) return nullptr;
  CHECK(key->handle_data());
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// NativeKeyObject

NativeKeyObject::NativeKeyObject(Environment* env, Local<Object> wrap, const KeyObjectData& key)
    : BaseObject(env, wrap), handle_data_(key) {
  // Ties this object's life to its script wrapper. Collecting it releases one reference to the
  // record, and other holders keep the material alive.
  MakeWeak();
}

// Before the class has been created the template is empty and the answer is false for any value.
// Afterwards script subclasses match as well, because their instances are created by this template
// through super().
bool NativeKeyObject::HasInstance(Environment* env, Local<Value> value) {
  Local<FunctionTemplate> t = env->isolate_data()->crypto_key_object_constructor_template();
  return !t.IsEmpty() && t->HasInstance(value);
}

// Runs for each instance, whether a script or Deserialize constructs it. It accepts a key handle,
// never raw bytes, and copies the handle's record, so the new object shares the material. The
// allocation is owned through the wrapper, not by this function.
void NativeKeyObject::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  CHECK(KeyObjectHandle::HasInstance(env, args[0]));
  KeyObjectHandle* handle = BaseObject::FromJSObject<KeyObjectHandle>(args[0]);
  CHECK_NOT_NULL(handle);
  new NativeKeyObject(env, args.This(), handle->Data());
}

// createNativeKeyObjectClass(callback): callback(NativeKeyObject) returns
// [base, secret, public, private] classes; the last three are kept for
// reviving cloned keys.
void NativeKeyObject::CreateNativeKeyObjectClass(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  // The class may be created once per isolate data; a second call aborts rather than replacing the
  // template that HasInstance tests against, which would make existing keys fail that test.
  CHECK(env->isolate_data()->crypto_key_object_constructor_template().IsEmpty());
  env->isolate_data()->set_crypto_key_object_constructor_template(t);

  Local<Context> context = env->context();
  Local<Object> classes;
  if (!CallClassFactory(env, args[0], t).ToLocal(&classes)) return;
  Local<Value> secret, public_key, private_key;
  // The positions are a contract with the script factory: 1 is secret, 2 public, 3 private.
  // Position 0, the base class, is not stored, since Deserialize constructs only the three
  // concrete kinds.
  if (!classes->Get(context, 1).ToLocal(&secret) ||
      !classes->Get(context, 2).ToLocal(&public_key) ||
      !classes->Get(context, 3).ToLocal(&private_key))
    return;
  CHECK(secret->IsFunction() && public_key->IsFunction() && private_key->IsFunction());
  PrincipalRealm* realm = env->principal_realm();
  // Stored per realm so that a key arriving in a message can be given the right class without
  // asking the module again.
  realm->set_crypto_key_object_secret_constructor(secret.As<Function>());
  realm->set_crypto_key_object_public_constructor(public_key.As<Function>());
  realm->set_crypto_key_object_private_constructor(private_key.As<Function>());
  args.GetReturnValue().Set(classes);
}

// getKeyObjectSlots(key) -> [kind, new key handle]
void NativeKeyObject::GetSlots(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Object> handle;
  NativeKeyObject* key = KeyWithHandle<NativeKeyObject>(
      args, "Value of \"this\" must be of type KeyObject", &handle);
  // An exception is already pending here, either from the type test or from creating the handle.
  if (key == nullptr) return;
  // The kind goes out as its KeyType number; a private key yields 2.
  Local<Value> slots[] = {
      Integer::NewFromUnsigned(isolate, key->handle_data_.GetKeyType()), handle};
  args.GetReturnValue().Set(Array::New(isolate, slots, 2));
}

// The transfer data takes its own reference to the record, so the sender's object may be collected
// before the message is received.
std::unique_ptr<worker::TransferData> NativeKeyObject::CloneForMessaging() const {
  return std::make_unique<KeyObjectTransferData>(handle_data_);
}

// Revives a cloned key on the receiving side: check the context, load the classes, wrap the shared
// record in a new handle, then construct the class matching the key's kind. Each early return
// gives an empty pointer.
BaseObjectPtr<BaseObject> NativeKeyObject::KeyObjectTransferData::Deserialize(
    Environment* env, Local<Context> context, std::unique_ptr<worker::TransferData> self) {
  // Comes first, so that a message meant for another context is refused before any module is
  // loaded.
  if (!CheckMainContext(env, context)) return {};
  // The module loads the crypto binding, which the handle class needs.
  if (!LoadKeyClasses(env)) return {};
  Local<Object> handle;
  if (!KeyObjectHandle::Create(env, data_).ToLocal(&handle)) return {};
  CHECK(data_);
  PrincipalRealm* realm = env->principal_realm();
  Local<Function> ctor;
  // There is no default case: a kind outside the three leaves ctor empty and the CHECK below
  // aborts, instead of reviving the key under a wrong class.
  switch (data_.GetKeyType()) {
    case kKeyTypeSecret:
      ctor = realm->crypto_key_object_secret_constructor();
      break;
    case kKeyTypePublic:
      ctor = realm->crypto_key_object_public_constructor();
      break;
    case kKeyTypePrivate:
      ctor = realm->crypto_key_object_private_constructor();
      break;
  }
  CHECK(!ctor.IsEmpty());
  Local<Value> argv[] = {handle};
  // Construction goes through the script class and ends in New, which copies the record out of the
  // handle, so a revived key is built the same way as a local one.
  return Construct(env, ctor, 1, argv);
}

void NativeKeyObject::Initialize(Environment* env, Local<Object> target) {
  SetMethod(env->context(), target, "createNativeKeyObjectClass", CreateNativeKeyObjectClass);
  SetMethod(env->context(), target, "getKeyObjectSlots", GetSlots);
}

// Callbacks reachable from a startup snapshot must have their addresses registered. New is listed
// although no method is named after it, because the class template refers to it; a callback added
// to this class belongs here too.
void NativeKeyObject::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(CreateNativeKeyObjectClass);
  registry->Register(GetSlots);
  registry->Register(New);
}

// ---------------------------------------------------------------------------
// NativeCryptoKey

NativeCryptoKey::NativeCryptoKey(Environment* env, Local<Object> wrap, const KeyObjectData& key)
    : BaseObject(env, wrap), handle_data_(key) {
  // The algorithm object needs no release of its own: it lives in an internal field of the wrapper
  // and goes when the wrapper does.
  MakeWeak();
}

// Answers false until the class has been created; a true result is what allows KeyWithHandle to
// treat the argument's native object as a NativeCryptoKey.
bool NativeCryptoKey::HasInstance(Environment* env, Local<Value> value) {
  Local<FunctionTemplate> t = env->isolate_data()->crypto_cryptokey_constructor_template();
  return !t.IsEmpty() && t->HasInstance(value);
}

// new (handle, algorithm, usages, extractable); a revived key is made
// with undefined slots, filled by FinalizeTransferRead.
void NativeCryptoKey::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The count is fixed even for a revived key, which passes three undefined values after the
  // handle.
  CHECK_EQ(args.Length(), 4);
  CHECK(KeyObjectHandle::HasInstance(env, args[0]));
  KeyObjectHandle* handle = BaseObject::FromJSObject<KeyObjectHandle>(args[0]);
  CHECK_NOT_NULL(handle);
  NativeCryptoKey* key = new NativeCryptoKey(env, args.This(), handle->Data());
  // An undefined algorithm alone marks a revived key. Returning here leaves the algorithm field
  // undefined, usages at 0 and extractable false until FinalizeTransferRead fills them in.
  if (args[1]->IsUndefined()) return;
  CHECK(args[1]->IsObject());
  CHECK(args[2]->IsUint32());
  CHECK(args[3]->IsBoolean());
  // Kept in an internal field instead of a persistent handle, so the garbage collector sees it as
  // part of the wrapper and a reference cycle through it can still be collected.
  args.This()->SetInternalField(kAlgorithmField, args[1]);
  key->usages_ = args[2].As<Uint32>()->Value();
  key->extractable_ = args[3]->IsTrue();
}

// createCryptoKeyClass(callback): callback(NativeCryptoKey) returns
// [CryptoKey, internal constructor]; the latter makes keys natively.
void NativeCryptoKey::CreateCryptoKeyClass(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  // This is the class's own kInternalFieldCount, one more than BaseObject's. With the base count
  // there would be no slot for kAlgorithmField.
  t->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
  // As with the key object class, creation happens once; replacing the template would make
  // existing keys fail HasInstance.
  CHECK(env->isolate_data()->crypto_cryptokey_constructor_template().IsEmpty());
  env->isolate_data()->set_crypto_cryptokey_constructor_template(t);

  Local<Object> classes;
  if (!CallClassFactory(env, args[0], t).ToLocal(&classes)) return;
  Local<Value> internal;
  // Position 1 is the constructor used by native code. Position 0, the public CryptoKey class, is
  // only handed back to the calling script.
  if (!classes->Get(env->context(), 1).ToLocal(&internal)) return;
  CHECK(internal->IsFunction());
  PrincipalRealm* realm = env->principal_realm();
  CHECK(realm->crypto_internal_cryptokey_constructor().IsEmpty());
  // Setting this also makes LoadKeyClasses return early from now on.
  realm->set_crypto_internal_cryptokey_constructor(internal.As<Function>());
  args.GetReturnValue().Set(classes);
}

// getCryptoKeySlots(key) -> [kind, extractable, algorithm, usages, handle]
void NativeCryptoKey::GetSlots(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Object> handle;
  NativeCryptoKey* key = KeyWithHandle<NativeCryptoKey>(
      args, "Value of \"this\" must be of type CryptoKey", &handle);
  if (key == nullptr) return;
  // Reads the field from the same argument that KeyWithHandle has just verified, so the cast and
  // the field index hold.
  Local<Value> algorithm = args[0].As<Object>()->GetInternalField(kAlgorithmField).As<Value>();
  CHECK(algorithm->IsObject());
  // Scripts read these five values by position, so the order must stay in step with the module
  // that unpacks them.
  Local<Value> slots[] = {
      Integer::NewFromUnsigned(isolate, key->handle_data_.GetKeyType()),
      Boolean::New(isolate, key->extractable_),
      algorithm,
      Integer::NewFromUnsigned(isolate, key->usages_),
      handle,
  };
  args.GetReturnValue().Set(Array::New(isolate, slots, 5));
}

// Makes a finished key in one step: unlike Deserialize it passes all four values, so New fills the
// slots immediately. An empty result means a step failed while loading, creating the handle or
// constructing.
MaybeLocal<Object> NativeCryptoKey::Create(Environment* env, const KeyObjectData& key,
                                           Local<Value> algorithm, uint32_t usages,
                                           bool extractable) {
  Isolate* isolate = env->isolate();
  CHECK(algorithm->IsObject());
  // Must precede reading the constructor, which is empty until the module has run.
  if (!LoadKeyClasses(env)) return {};
  Local<Object> handle;
  if (!KeyObjectHandle::Create(env, key).ToLocal(&handle)) return {};
  Local<Function> ctor = env->principal_realm()->crypto_internal_cryptokey_constructor();
  CHECK(!ctor.IsEmpty());
  Local<Value> argv[] = {handle, algorithm, Integer::NewFromUnsigned(isolate, usages),
                         Boolean::New(isolate, extractable)};
  return ctor->NewInstance(env->context(), 4, argv);
}

std::unique_ptr<worker::TransferData> NativeCryptoKey::CloneForMessaging() const {
  Isolate* isolate = env()->isolate();
  // Keeps the temporary algorithm handle from piling up in the caller's scope; the Global created
  // below is what survives it.
  HandleScope scope(isolate);
  Local<Value> algorithm = object()->GetInternalField(kAlgorithmField).As<Value>();
  CHECK(algorithm->IsObject());
  // The material travels as a shared record, but the algorithm is a script object of this isolate.
  // It is held in a Global only until FinalizeTransferWrite can serialise it.
  return std::make_unique<CryptoKeyTransferData>(
      handle_data_, Global<Object>(isolate, algorithm.As<Object>()), usages_, extractable_);
}

// Writes the script-visible slots on the sending side as a single plain object.
// FinalizeTransferRead looks up the same three property names, so a name changed here must change
// there.
Maybe<bool> NativeCryptoKey::CryptoKeyTransferData::FinalizeTransferWrite(
    Local<Context> context, v8::ValueSerializer* serializer) {
  Isolate* isolate = context->GetIsolate();
  HandleScope scope(isolate);
  // The handle is reset after writing, so this method can run to its end only once for each
  // transfer object.
  CHECK(!algorithm_.IsEmpty());
  Local<Object> bundle = Object::New(isolate);
  if (bundle->Set(context, FIXED_ONE_BYTE_STRING(isolate, "algorithm"), algorithm_.Get(isolate))
          .IsNothing() ||
      bundle->Set(context, FIXED_ONE_BYTE_STRING(isolate, "usages"),
                  Integer::NewFromUnsigned(isolate, usages_))
          .IsNothing() ||
      bundle->Set(context, FIXED_ONE_BYTE_STRING(isolate, "extractable"),
                  Boolean::New(isolate, extractable_))
          .IsNothing())
    return Nothing<bool>();
  Maybe<bool> written = serializer->WriteValue(context, bundle);
  // The Global belongs to the sending isolate and must be gone before this object is used or
  // destroyed on another thread. It is reset whether or not WriteValue succeeded.
  algorithm_.Reset();
  return written;
}

// First half of revival: it yields a key that has its record but no algorithm, usages or flag.
// Those come from the serialised bundle through FinalizeTransferRead, so this method leaves
// usages_ and extractable_ alone.
BaseObjectPtr<BaseObject> NativeCryptoKey::CryptoKeyTransferData::Deserialize(
    Environment* env, Local<Context> context, std::unique_ptr<worker::TransferData> self) {
  if (!CheckMainContext(env, context)) return {};
  if (!LoadKeyClasses(env)) return {};
  Local<Object> handle;
  if (!KeyObjectHandle::Create(env, data_).ToLocal(&handle)) return {};
  Local<Function> ctor = env->principal_realm()->crypto_internal_cryptokey_constructor();
  CHECK(!ctor.IsEmpty());
  Local<Value> undefined = Undefined(env->isolate());
  // New requires four arguments and takes the undefined algorithm as the sign to leave the slots
  // unfilled.
  Local<Value> argv[] = {handle, undefined, undefined, undefined};
  return Construct(env, ctor, 4, argv);
}

// Second half of revival, run on the object Deserialize made. It reads the one value
// FinalizeTransferWrite wrote, so both sides must consume exactly one value or the rest of the
// stream is misread.
Maybe<bool> NativeCryptoKey::FinalizeTransferRead(Local<Context> context,
                                                  v8::ValueDeserializer* deserializer) {
  Isolate* isolate = context->GetIsolate();
  Local<Value> value;
  if (!deserializer->ReadValue(context).ToLocal(&value)) return Nothing<bool>();
  CHECK(value->IsObject());
  Local<Object> bundle = value.As<Object>();
  Local<Object> wrap = object();
  // An undefined field proves the key still awaits its slots; filling a finished key would change
  // its algorithm or its permissions, so that aborts.
  CHECK(wrap->GetInternalField(kAlgorithmField).As<Value>()->IsUndefined());
  Local<Value> algorithm, usages, extractable;
  // All three properties are fetched before any is stored, so a failed read leaves the key
  // unfilled, not half filled.
  if (!bundle->Get(context, FIXED_ONE_BYTE_STRING(isolate, "algorithm")).ToLocal(&algorithm) ||
      !bundle->Get(context, FIXED_ONE_BYTE_STRING(isolate, "usages")).ToLocal(&usages) ||
      !bundle->Get(context, FIXED_ONE_BYTE_STRING(isolate, "extractable")).ToLocal(&extractable))
    return Nothing<bool>();
  CHECK(algorithm->IsObject());
  CHECK(usages->IsUint32());
  CHECK(extractable->IsBoolean());
  wrap->SetInternalField(kAlgorithmField, algorithm);
  usages_ = usages.As<Uint32>()->Value();
  extractable_ = extractable->IsTrue();
  return Just(true);
}

void NativeCryptoKey::Initialize(Environment* env, Local<Object> target) {
  SetMethod(env->context(), target, "createCryptoKeyClass", CreateCryptoKeyClass);
  SetMethod(env->context(), target, "getCryptoKeySlots", GetSlots);
}

void NativeCryptoKey::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(CreateCryptoKeyClass);
  registry->Register(GetSlots);
  // Used through the class template, not through a method name, which makes it easy to overlook
  // when callbacks change.
  registry->Register(New);
}

}  // namespace vorn::crypto
