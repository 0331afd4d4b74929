/*
 * Wraps a libuv polling handle in a script object and passes stat changes to that object's
 * onchange function. Script constructs the object, which sets up an idle handle, then calls start
 * with a path and an interval. From then on the event loop calls Callback, which puts both stats
 * into storage owned by the fs binding data and enters script. The number format is fixed at
 * construction, while path and interval come with start.
 */
#include "vorn_stat_watcher.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "permission/permission.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::ObjectTemplate;
using v8::Uint32;
using v8::Value;

void StatWatcher::CreatePerIsolateProperties(IsolateData* isolate_data,
                                             Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(
      StatWatcher::kInternalFieldCount);
  t->Inherit(HandleWrap::GetConstructorTemplate(isolate_data));
  SetProtoMethod(isolate, t, "start", Start);
  SetConstructorFunction(isolate, target, "StatWatcher", t);
}

void StatWatcher::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Start);
}

// The base class receives just the address of watcher_, which libuv initialises in the body. The
// handle stays idle until Start.
StatWatcher::StatWatcher(fs::BindingData* binding_data, Local<Object> wrap,
                         bool use_bigint)
    : HandleWrap(binding_data->env(), wrap,
                 reinterpret_cast<uv_handle_t*>(&watcher_),
                 AsyncWrap::PROVIDER_STATWATCHER),
      use_bigint_(use_bigint),
      binding_data_(binding_data) {
  CHECK_EQ(0, uv_fs_poll_init(env()->event_loop(), &watcher_));
}

void StatWatcher::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  fs::BindingData* binding_data = fs::BindingData::Get(args);
  // No pointer is kept here: the object ties itself to args.This(), where Start finds it again.
  // Only a literal true selects bigint; a truthy 1 does not.
  new StatWatcher(binding_data, args.This(), args[0]->IsTrue());
}

void StatWatcher::Start(const FunctionCallbackInfo<Value>& args) {
  CHECK_EQ(args.Length(), 2);
  StatWatcher* wrap = BaseObject::FromJSObject<StatWatcher>(args.This());
  if (wrap == nullptr) return;
  // Starting a watcher that is already polling aborts the process, so script must not call start
  // twice on an active one.
  CHECK(!uv_is_active(wrap->GetHandle()));
  Environment* env = wrap->env();
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kFileSystemRead,
                                path.ToStringView()))
    return;
  CHECK(args[1]->IsUint32());
  uint32_t interval = args[1].As<Uint32>()->Value();
  // libuv copies the path, so the local buffer may go away on return. Success leaves the return
  // value undefined; failure returns the negative libuv code.
  int err = uv_fs_poll_start(&wrap->watcher_, Callback, *path, interval);
  if (err != 0) args.GetReturnValue().Set(err);
}

void StatWatcher::Callback(uv_fs_poll_t* handle, int status,
                           const uv_stat_t* prev, const uv_stat_t* curr) {
  // The void pointer is cast to HandleWrap first, the type it was stored as, and only then down to
  // StatWatcher.
  StatWatcher* wrap =
      static_cast<StatWatcher*>(static_cast<HandleWrap*>(handle->data));
  Environment* env = wrap->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  // Status is not tested here: a failed stat is reported too, with its negative code as the first
  // argument.
  Local<Value> arr = fs::FillGlobalStatsArray(wrap->binding_data_.get(),
                                              wrap->use_bigint_, curr);
  // The result of this second fill is dropped; script receives the array returned by the first.
  fs::FillGlobalStatsArray(wrap->binding_data_.get(), wrap->use_bigint_, prev,
                           true);
  Local<Value> argv[] = {Integer::New(env->isolate(), status), arr};
  Local<Value> onchange;
  // The handler is looked up on each report, so script may replace it while polling; without a
  // function the report is dropped.
  if (!wrap->object()
           ->Get(env->context(), env->isolate_data()->onchange_string())
           .ToLocal(&onchange) ||
      !onchange->IsFunction())
    return;
  wrap->MakeCallback(onchange.As<v8::Function>(), arraysize(argv), argv);
}

}  // namespace vorn
