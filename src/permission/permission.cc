/*
 * Decides whether guarded operations may run, and reports the refusals. Start-up options become
 * checker state once, when an environment's permission object is first asked for; later checks go
 * through the per-scope checker map, or straight to the file-system checker when links matter.
 * Refusals and drops are published on the scope's diagnostics channel, and a shared flag stops
 * messages from nesting. The same code builds the access-denied error and gives scripts the has
 * and drop calls.
 */
#include "permission/permission.h"

#include <cstring>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_diagnostics_channel.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file.h"

namespace vorn {

// Built on first use, so the options must be final before the first call. The environment keeps
// ownership; callers get a borrowed pointer.
permission::Permission* Environment::permission() {
  if (!permission_) {
    permission_ = std::make_shared<permission::Permission>();
    // Runs after permission_ is set, so a call to permission() made during configuration finds
    // this object and does not start a second one.
    permission_->Configure(this);
  }
  return permission_.get();
}

namespace permission {

namespace {

// The fixed strings of one scope. They point at string literals, so they can be returned without
// copying or freeing.
struct ScopeInfo {
  const char* script_name;
  const char* display_name;
  const char* channel;
  const char* suggestion;
};

// Row i describes the scope whose enum value is i, because the enum and this table expand the same
// list. Adjacent literals are joined: the suffix "fs" gives "vorn:permission-model:fs", which the
// three file-system scopes share.
constexpr ScopeInfo kScopes[] = {
#define V(name, script, display, channel, suggestion) \
  {script, display, "vorn:permission-model:" channel, suggestion},
    VORN_PERMISSION_SCOPES(V)
#undef V
};

// Null for kNoScope (-1) and for kPermissionsCount or above, which would index outside the table.
// Callers use the null to recognise a scope that has no name or channel.
const ScopeInfo* InfoOf(PermissionScope scope) {
  int index = static_cast<int>(scope);
  if (index < 0 ||
      index >= static_cast<int>(PermissionScope::kPermissionsCount)) {
    return nullptr;
  }
  return &kScopes[index];
}

}  // namespace

// The three file-system scopes point at one checker, so they see the same grants. fs_ keeps its
// concrete type as well, since the overload that takes a PathFollow is not part of PermissionBase.
Permission::Permission() : fs_(std::make_shared<FSPermission>()) {
  nodes_[PermissionScope::kFileSystem] = fs_;
  nodes_[PermissionScope::kFileSystemRead] = fs_;
  nodes_[PermissionScope::kFileSystemWrite] = fs_;
  nodes_[PermissionScope::kChildProcess] =
      std::make_shared<ChildProcessPermission>();
  nodes_[PermissionScope::kWASI] = std::make_shared<WASIPermission>();
  nodes_[PermissionScope::kWorkerThreads] =
      std::make_shared<WorkerPermission>();
  nodes_[PermissionScope::kInspector] = std::make_shared<InspectorPermission>();
  nodes_[PermissionScope::kNet] = std::make_shared<NetPermission>();
  nodes_[PermissionScope::kAddon] = std::make_shared<AddonPermission>();
  nodes_[PermissionScope::kFFI] = std::make_shared<FFIPermission>();
  nodes_[PermissionScope::kOpenSSLStore] =
      std::make_shared<OpenSSLStorePermission>();
}

Permission::~Permission() = default;

// Most flag checkers start out granting, so a missing allow option is what triggers Apply for
// them. Net and the file system start out denying and are applied when something is allowed.
void Permission::Configure(Environment* env) {
  EnvironmentOptions* options = env->options().get();
  // With neither option enabled_ stays false, and is_granted and Allows answer true before any
  // checker is asked.
  if (!options->permission && !options->permission_audit) return;
  EnablePermissions();
  // Audit adds to the enabled state and does not replace it: checks still run and publish, but
  // Allows turns the refusal into true.
  if (options->permission_audit) EnableWarningOnly();
  const std::vector<std::string> all = {"*"};
  if (!options->allow_addons) {
    // Clears the option too, so code that reads the option and not the checker also finds addons
    // off.
    options->addons = false;
    Apply(env, all, PermissionScope::kAddon);
  }
  if (!options->allow_inspector) {
    env->add_flags(EnvironmentFlag::kNoCreateInspector);
    Apply(env, all, PermissionScope::kInspector);
  }
  if (!options->allow_child_process)
    Apply(env, all, PermissionScope::kChildProcess);
  if (!options->allow_ffi) Apply(env, all, PermissionScope::kFFI);
  if (!options->allow_openssl_store)
    Apply(env, all, PermissionScope::kOpenSSLStore);
  if (!options->allow_worker) Apply(env, all, PermissionScope::kWorkerThreads);
  if (!options->allow_wasi) Apply(env, all, PermissionScope::kWASI);

  // A copy, so the extra entries below do not end up in the options themselves.
  std::vector<std::string> read = options->allow_fs_read;
  // Required modules and the entry script are granted for reading along with the listed paths.
  // With argv {"vorn", "app.js"} and one required "./a.js", the list gains "./a.js" and then
  // "app.js"; a first argument of "inspect" is not added.
  if (!options->has_eval_string && !options->interactive) {
    for (const std::string& module : options->require) read.push_back(module);
    std::string script = env->argv().size() > 1 ? env->argv()[1] : "";
    if (script != "inspect") read.push_back(script);
  }
  // When nothing is listed the checker is left alone and keeps its initial deny_all flags.
  if (!read.empty()) Apply(env, read, PermissionScope::kFileSystemRead);
  if (!options->allow_fs_write.empty())
    Apply(env, options->allow_fs_write, PermissionScope::kFileSystemWrite);
  // The test is the reverse of the ones above because applying the net checker grants, while
  // applying the other flag checkers denies.
  if (options->allow_net) Apply(env, all, PermissionScope::kNet);
}

// Whether this widens or narrows access depends on the checker. A scope without a checker, such as
// kNoScope, is ignored.
void Permission::Apply(Environment* env, const std::vector<std::string>& allow,
                       PermissionScope scope) {
  auto it = nodes_.find(scope);
  if (it != nodes_.end()) it->second->Apply(env, allow, scope);
}

// The checker changes first, so subscribers already see the reduced rights. A drop made from
// inside a subscriber still takes effect; only its message is left out.
void Permission::Drop(Environment* env, PermissionScope scope,
                      std::string_view resource) {
  auto it = nodes_.find(scope);
  if (it != nodes_.end()) it->second->Drop(env, scope, resource);
  if (InfoOf(scope) == nullptr || publishing_) return;
  Publish(env, scope, resource, true);
}

// Besides answering, a refusal publishes a message, even in audit mode where the operation then
// goes on. `follow` matters only for the read and write scopes; the other checkers have no
// parameter for it.
bool Permission::is_scope_granted(Environment* env, PermissionScope scope,
                                  std::string_view resource,
                                  PathFollow follow) const {
  bool granted = false;
  if (scope == PermissionScope::kFileSystemRead ||
      scope == PermissionScope::kFileSystemWrite) {
    granted = fs_->is_granted(env, scope, resource, follow);
  } else {
    auto it = nodes_.find(scope);
    granted = it != nodes_.end() && it->second->is_granted(env, scope, resource);
  }
  if (granted) return true;
  if (publishing_ || InfoOf(scope) == nullptr) return false;
  Publish(env, scope, resource, false);
  return false;
}

// Const although it runs script code: the members it changes, publishing_ and channels_, are
// mutable. If the message cannot be built, nothing is published.
void Permission::Publish(Environment* env, PermissionScope scope,
                         std::string_view resource, bool drop) const {
  // A strong pointer, so the channel stays alive while its subscribers run.
  BaseObjectPtr<diagnostics_channel::Channel> channel =
      GetOrCreateChannel(env, scope);
  // Tested before the message is built, so a refusal nobody listens to costs little.
  if (!channel || !channel->HasSubscribers()) return;
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = env->context();
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> message = v8::Object::New(isolate);
  // Not null here: both callers return earlier for a scope without a table row.
  const char* display = PermissionToString(scope);
  v8::Local<v8::Value> permission;
  v8::Local<v8::Value> resource_value;
  // The steps run left to right and stop at the first failure, so both values are filled before
  // they are stored. The null prototype keeps Object.prototype out of the message. A refused read
  // gives {permission: "FileSystemRead", resource: path}; "drop" is present only for drops.
  if (message->SetPrototype(context, v8::Null(isolate)).IsNothing() ||
      !ToV8Value(context, std::string_view(display), isolate)
           .ToLocal(&permission) ||
      !ToV8Value(context, resource, isolate).ToLocal(&resource_value) ||
      message
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "permission"),
                permission)
          .IsNothing() ||
      message
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "resource"),
                resource_value)
          .IsNothing() ||
      (drop && message
                   ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "drop"),
                         v8::True(isolate))
                   .IsNothing())) {
    return;
  }
  // A check made by a subscriber must not publish again.
  publishing_ = true;
  channel->Publish(env, message);
  publishing_ = false;
}

// The cache holds weak pointers, so it does not keep channels alive by itself. A failed lookup is
// not stored, which lets the next call try again.
BaseObjectPtr<diagnostics_channel::Channel> Permission::GetOrCreateChannel(
    Environment* env, PermissionScope scope) const {
  auto it = channels_.find(scope);
  if (it != channels_.end()) {
    if (it->second) return BaseObjectPtr<diagnostics_channel::Channel>(it->second);
    // The dead entry has to go first, because emplace leaves an existing key unchanged.
    channels_.erase(it);
  }
  const char* name = ChannelName(scope);
  if (name == nullptr) return {};
  diagnostics_channel::Channel* channel =
      diagnostics_channel::Channel::Get(env, name);
  if (channel == nullptr) return {};
  channels_.emplace(scope,
                    BaseObjectWeakPtr<diagnostics_channel::Channel>(channel));
  return BaseObjectPtr<diagnostics_channel::Channel>(channel);
}

// Null for a scope outside the table; callers have to allow for that.
const char* Permission::PermissionToString(PermissionScope scope) {
  const ScopeInfo* info = InfoOf(scope);
  return info == nullptr ? nullptr : info->display_name;
}

// An exact, case-sensitive match: "fs.read" gives kFileSystemRead, while "FS.read" and "" give
// kNoScope. The row index is cast straight to the enum, which relies on the shared order.
PermissionScope Permission::StringToPermission(std::string_view text) {
  for (int i = 0; i < static_cast<int>(PermissionScope::kPermissionsCount);
       ++i) {
    if (text == kScopes[i].script_name) return static_cast<PermissionScope>(i);
  }
  return PermissionScope::kNoScope;
}

const char* Permission::ChannelName(PermissionScope scope) {
  const ScopeInfo* info = InfoOf(scope);
  return info == nullptr ? nullptr : info->channel;
}

// Never null, since the result is formatted with %s in the error message.
const char* GetErrorFlagSuggestion(PermissionScope scope) {
  if (scope == PermissionScope::kFileSystem) return "";
  const ScopeInfo* info = InfoOf(scope);
  return info == nullptr ? "" : info->suggestion;
}

// Builds the error without throwing it, so callers can throw, reject or return it. For
// kFileSystemRead the message ends in "Use --allow-fs-read to manage permissions." Empty when a
// value cannot be converted or stored.
v8::MaybeLocal<v8::Value> CreateAccessDeniedError(Environment* env,
                                                  PermissionScope scope,
                                                  std::string_view resource) {
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> err =
      ERR_ACCESS_DENIED(isolate, "Access to this API has been restricted. %s",
                        GetErrorFlagSuggestion(scope));
  const char* display = Permission::PermissionToString(scope);
  v8::Local<v8::Value> permission;
  v8::Local<v8::Value> resource_value;
  if (!ToV8Value(context, std::string_view(display ? display : ""), isolate)
           .ToLocal(&permission) ||
      !ToV8Value(context, resource, isolate).ToLocal(&resource_value)) {
    return {};
  }
  if (err->Set(context, FIXED_ONE_BYTE_STRING(isolate, "permission"),
               permission)
          .IsNothing() ||
      err->Set(context, FIXED_ONE_BYTE_STRING(isolate, "resource"),
               resource_value)
          .IsNothing()) {
    return {};
  }
  return err;
}

void Permission::ThrowAccessDenied(Environment* env, PermissionScope scope,
                                   std::string_view resource) {
  v8::Local<v8::Value> err;
  if (CreateAccessDeniedError(env, scope, resource).ToLocal(&err))
    env->isolate()->ThrowException(err);
}

// Delivers the same error through the request, so the caller of an asynchronous operation does not
// get a synchronous throw.
void Permission::AsyncThrowAccessDenied(Environment* env, fs::FSReqBase* req,
                                        PermissionScope scope,
                                        std::string_view resource) {
  v8::Local<v8::Value> err;
  if (CreateAccessDeniedError(env, scope, resource).ToLocal(&err))
    req->Reject(err);
}

// Asks Allows and not is_granted, so audit mode lets the operation continue. After false an
// exception is pending, and the caller should return at once.
bool CheckOrThrow(Environment* env, PermissionScope scope,
                  std::string_view resource, PathFollow follow) {
  if (env->permission()->Allows(env, scope, resource, follow)) return true;
  Permission::ThrowAccessDenied(env, scope, resource);
  return false;
}

// --- The "permission" binding.

namespace {

// "" for an absent or undefined resource.
bool ResourceArgument(const v8::FunctionCallbackInfo<v8::Value>& args,
                      std::string* out) {
  // False leaves *out untouched. The result lets a caller tell a missing resource from an explicit
  // empty string.
  if (args.Length() < 2 || args[1]->IsUndefined()) return false;
  Utf8Value text(args.GetIsolate(), args[1]);
  *out = text.ToString();
  return true;
}

// An unknown scope name is false even with the model off. Without a resource the checker is asked
// with an empty one.
void Has(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value name(args.GetIsolate(), args[0]);
  PermissionScope scope = Permission::StringToPermission(name.ToStringView());
  if (scope == PermissionScope::kNoScope) {
    args.GetReturnValue().Set(false);
    return;
  }
  std::string resource;
  if (!ResourceArgument(args, &resource)) {
    args.GetReturnValue().Set(env->permission()->is_granted(env, scope, ""));
    return;
  }
  // Answered here because passing "" on would look the same as giving no resource.
  if (resource.empty()) {
    args.GetReturnValue().Set(false);
    return;
  }
  args.GetReturnValue().Set(env->permission()->is_granted(env, scope, resource));
}

// Absent, undefined and "" all arrive as an empty resource, which drops the whole scope. An
// unknown scope name does nothing.
void DropBinding(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value name(args.GetIsolate(), args[0]);
  PermissionScope scope = Permission::StringToPermission(name.ToStringView());
  if (scope == PermissionScope::kNoScope) return;
  std::string resource;
  ResourceArgument(args, &resource);
  env->permission()->Drop(env, scope, resource);
}

void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> /*unused*/,
                                v8::Local<v8::Context> context,
                                void* /*priv*/) {
  SetMethodNoSideEffect(context, target, "has", Has);
  SetMethod(context, target, "drop", DropBinding);
  // Has to come last, as a frozen object takes no new properties. Scripts cannot replace either
  // method afterwards.
  target->SetIntegrityLevel(context, v8::IntegrityLevel::kFrozen).Check();
}

// A V8 snapshot can only refer to native callbacks whose addresses are registered, so a method
// added to the binding needs an entry here too.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(Has);
  registry->Register(DropBinding);
}

}  // namespace

}  // namespace permission

VORN_BINDING_CONTEXT_AWARE_INTERNAL(permission,
                                    permission::CreatePerContextProperties)
VORN_BINDING_EXTERNAL_REFERENCE(permission,
                                permission::RegisterExternalReferences)

}  // namespace vorn
