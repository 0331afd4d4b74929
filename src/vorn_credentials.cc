// Safe getenv and the "credentials" binding.
#include "vorn_credentials.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <uv.h>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Uint32;
using v8::Value;

// Guards the reading of environment variables and lets scripts read and change the process's user
// and group ids. SafeGetenv takes a fresh identity from CurrentProcessIdentity, asks
// MayReadEnvironment and then looks in the variable store. The setters resolve names to ids before
// they make the system call; they return 0 on success or the 1-based position of an item that
// could not be resolved, and throw when the call fails. Initialize exposes them just where the
// environment owns the process state. The secure-mode flag is read once, the ids and capabilities
// anew for every identity.
bool linux_at_secure() {
  // Thread-safe one-time read: the flag cannot change while we run.
  static const bool value = getauxval(AT_SECURE) != 0;
  return value;
}

namespace credentials {

namespace {

// CAP_NET_BIND_SERVICE is 10, so the mask is 0x400 in the first capability word.
constexpr uint32_t kNetBindServiceOnly = 1u << CAP_NET_BIND_SERVICE;

bool ReadPermittedCapabilities(uint32_t permitted[2]) {
  // Pid 0 means the calling thread. Version 3 of the call fills two structs, capabilities 0 to 31
  // in data[0] and the higher ones in data[1], so a single struct would be overrun. On failure
  // `permitted` is left as it was.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, &data) != 0) return false;
  permitted[0] = data[0].permitted;
  permitted[1] = data[1].permitted;
  return true;
}

}  // namespace

ProcessIdentity CurrentProcessIdentity() {
  ProcessIdentity identity;
  identity.at_secure = linux_at_secure();
  identity.capabilities_known = ReadPermittedCapabilities(identity.permitted);
  identity.uid = getuid();
  identity.euid = geteuid();
  identity.gid = getgid();
  identity.egid = getegid();
  return identity;
}

// The permitted set must be exactly the one bit to lift the secure-mode refusal: with equal ids,
// {0x400, 0} gives true, while {0x401, 0} and {0, 0} give false. The ids count even with the flag
// off: uid 1000 with euid 0 is refused.
bool MayReadEnvironment(const ProcessIdentity& identity) {
  // A process allowed only to bind low ports is started in secure mode by
  // the kernel, yet gains nothing from a hostile environment.
  const bool only_net_bind = identity.capabilities_known &&
                             identity.permitted[0] == kNetBindServiceOnly &&
                             identity.permitted[1] == 0;
  if (!only_net_bind && identity.at_secure) return false;
  return identity.uid == identity.euid && identity.gid == identity.egid;
}

bool SafeGetenv(const char* key, std::string* text, Environment* env) {
  if (!MayReadEnvironment(CurrentProcessIdentity())) return false;
  std::shared_ptr<KVStore> store =
      env != nullptr ? env->env_vars() : per_process::system_environment;
  // The process environment also stands in when `env` has no store.
  if (store == nullptr) store = per_process::system_environment;
  std::optional<std::string> value = store->Get(key);
  // Moving the string out leaves the optional engaged, so has_value() below still tells found from
  // missing. Missing keys are traced too; refused reads have returned before this point.
  if (value.has_value()) *text = std::move(*value);
  TraceEnvVar(env, "get", key);
  return value.has_value();
}

namespace {

void SafeGetenvMethod(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  Utf8Value name(isolate, args[0]);
  std::string text;
  if (!SafeGetenv(*name, &text, env)) return;
  Local<Value> result;
  if (ToV8Value(isolate->GetCurrentContext(), text, isolate).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void GetTempDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  std::string dir;
  // A variable set but empty counts as missing.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    // The result can be ignored because a failed read leaves `dir` as it was. With TMPDIR empty
    // and TMP set to "/var/tmp/", the first pass leaves `dir` empty and the second ends the loop.
    SafeGetenv(name, &dir, env);
    if (!dir.empty()) break;
  }
  if (dir.empty()) return;
  // One trailing slash is dropped, so "/var/tmp/" becomes "/var/tmp"; the size test keeps the root
  // "/" from becoming empty.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  Local<Value> result;
  if (ToV8Value(isolate->GetCurrentContext(), dir, isolate).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// The id getters below call this first, so using one before the principal realm has run its
// bootstrap code aborts the process.
void CheckBootstrapped(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->principal_realm()->has_run_bootstrapping_code());
}

void GetUid(const FunctionCallbackInfo<Value>& args) {
  CheckBootstrapped(args);
  args.GetReturnValue().Set(static_cast<uint32_t>(getuid()));
}

void GetGid(const FunctionCallbackInfo<Value>& args) {
  CheckBootstrapped(args);
  args.GetReturnValue().Set(static_cast<uint32_t>(getgid()));
}

void GetEUid(const FunctionCallbackInfo<Value>& args) {
  CheckBootstrapped(args);
  args.GetReturnValue().Set(static_cast<uint32_t>(geteuid()));
}

void GetEGid(const FunctionCallbackInfo<Value>& args) {
  CheckBootstrapped(args);
  args.GetReturnValue().Set(static_cast<uint32_t>(getegid()));
}

void GetGroups(const FunctionCallbackInfo<Value>& args) {
  CheckBootstrapped(args);
  Isolate* isolate = args.GetIsolate();
  int count = getgroups(0, nullptr);
  if (count == -1) {
    isolate->ThrowException(ErrnoException(isolate, errno, "getgroups"));
    return;
  }
  std::vector<gid_t> groups(count);
  count = getgroups(count, groups.data());
  if (count == -1) {
    isolate->ThrowException(ErrnoException(isolate, errno, "getgroups"));
    return;
  }
  // The second call may return fewer groups than were counted; without the cut, the unused zero
  // entries would read as group 0.
  groups.resize(count);
  gid_t egid = getegid();
  // POSIX leaves open whether getgroups includes the effective group, so it is added when absent:
  // {4, 27} with egid 1000 gives {4, 27, 1000}.
  if (std::find(groups.begin(), groups.end(), egid) == groups.end())
    groups.push_back(egid);
  std::vector<uint32_t> ids(groups.begin(), groups.end());
  Local<Value> result;
  if (ToV8Value(isolate->GetCurrentContext(), ids, isolate).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// Stack space for the strings of one user or group record. A record that does not fit fails the
// lookup and counts as not found.
constexpr size_t kLookupBufferSize = 8192;

// A uint32 is taken as the id itself; anything else names the group.
gid_t GroupId(Isolate* isolate, Local<Value> value) {
  // The type decides, not the text: the number 1000 is an id, the string "1000" is looked up as a
  // name. The number 4294967295 equals the -1 that marks a failed lookup, so callers treat it as
  // unresolved.
  if (value->IsUint32()) return static_cast<gid_t>(value.As<Uint32>()->Value());
  Utf8Value name(isolate, value);
  if (*name == nullptr) return static_cast<gid_t>(-1);
  char buffer[kLookupBufferSize];
  group entry;
  group* found = nullptr;
  errno = 0;
  if (getgrnam_r(*name, &entry, buffer, sizeof(buffer), &found) != 0 ||
      found == nullptr) {
    return static_cast<gid_t>(-1);
  }
  return found->gr_gid;
}

// Follows the rules of GroupId, against the user database.
uid_t UserId(Isolate* isolate, Local<Value> value) {
  if (value->IsUint32()) return static_cast<uid_t>(value.As<Uint32>()->Value());
  Utf8Value name(isolate, value);
  if (*name == nullptr) return static_cast<uid_t>(-1);
  char buffer[kLookupBufferSize];
  passwd entry;
  passwd* found = nullptr;
  errno = 0;
  if (getpwnam_r(*name, &entry, buffer, sizeof(buffer), &found) != 0 ||
      found == nullptr) {
    return static_cast<uid_t>(-1);
  }
  return found->pw_uid;
}

// libuv 1.45.0 to 1.48.x may run io_uring workers that keep the old
// credentials after the process changes them.
bool RefuseWithIoUring(Isolate* isolate, const char* method) {
  // libuv packs its version as major << 16 | minor << 8 | patch, so 0x12D00 is 1.45.0, 0x130FF is
  // the top of the 1.48 range, and 1.49.0 (0x13100) passes. The call reports the library in use at
  // run time, not the headers.
  unsigned int version = uv_version();
  if (version >= 0x12D00 && version <= 0x130FF) {
    THROW_ERR_INVALID_STATE(
        isolate, "%s() disabled: io_uring may be enabled. See CVE-2024-22017.",
        method);
    return true;
  }
  return false;
}

void CheckIdArgument(const FunctionCallbackInfo<Value>& args, int index) {
  CHECK(args[index]->IsUint32() || args[index]->IsString());
}

// The shared body of the four single-id setters: Lookup turns the argument into an id and Change
// makes the system call. The io_uring refusal comes first, so a refused call has changed nothing.
template <typename Id, Id (*Lookup)(Isolate*, Local<Value>),
          int (*Change)(Id)>
void ChangeId(const FunctionCallbackInfo<Value>& args, const char* name) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->owns_process_state());
  CHECK_EQ(args.Length(), 1);
  CheckIdArgument(args, 0);
  Isolate* isolate = args.GetIsolate();
  if (RefuseWithIoUring(isolate, name)) return;
  Id id = Lookup(isolate, args[0]);
  if (id == static_cast<Id>(-1)) {
    args.GetReturnValue().Set(1);
    return;
  }
  if (Change(id) != 0) {
    isolate->ThrowException(ErrnoException(isolate, errno, name));
    return;
  }
  args.GetReturnValue().Set(0);
}

// These wrappers have exactly the function type that ChangeId's Change parameter takes.
int SetGidCall(gid_t id) { return setgid(id); }
int SetEGidCall(gid_t id) { return setegid(id); }
int SetUidCall(uid_t id) { return setuid(id); }
int SetEUidCall(uid_t id) { return seteuid(id); }

void SetGid(const FunctionCallbackInfo<Value>& args) {
  ChangeId<gid_t, GroupId, SetGidCall>(args, "setgid");
}

void SetEGid(const FunctionCallbackInfo<Value>& args) {
  ChangeId<gid_t, GroupId, SetEGidCall>(args, "setegid");
}

void SetUid(const FunctionCallbackInfo<Value>& args) {
  ChangeId<uid_t, UserId, SetUidCall>(args, "setuid");
}

void SetEUid(const FunctionCallbackInfo<Value>& args) {
  ChangeId<uid_t, UserId, SetEUidCall>(args, "seteuid");
}

void SetGroups(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->owns_process_state());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsArray());
  Isolate* isolate = args.GetIsolate();
  if (RefuseWithIoUring(isolate, "setgroups")) return;
  Local<Context> context = isolate->GetCurrentContext();
  Local<Array> list = args[0].As<Array>();
  uint32_t size = list->Length();
  // Up to 64 ids stay on the stack; longer lists use the heap. The whole list is resolved before
  // setgroups runs, so one unknown name leaves the process's groups unchanged.
  MaybeStackBuffer<gid_t, 64> groups(size);
  for (uint32_t i = 0; i < size; i++) {
    Local<Value> element;
    if (!list->Get(context, i).ToLocal(&element)) return;
    gid_t gid = GroupId(isolate, element);
    if (gid == static_cast<gid_t>(-1)) {
      // Positions start at 1 because 0 means success: [27, "nosuch"] returns 2 when that group
      // does not exist.
      args.GetReturnValue().Set(i + 1);
      return;
    }
    groups[i] = gid;
  }
  // An empty list is valid and drops the supplementary groups.
  if (setgroups(size, *groups) != 0) {
    isolate->ThrowException(ErrnoException(isolate, errno, "setgroups"));
    return;
  }
  args.GetReturnValue().Set(0);
}

void InitGroups(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->owns_process_state());
  CHECK_EQ(args.Length(), 2);
  CheckIdArgument(args, 0);
  CheckIdArgument(args, 1);
  Isolate* isolate = args.GetIsolate();
  if (RefuseWithIoUring(isolate, "initgroups")) return;

  std::string user;
  if (args[0]->IsUint32()) {
    char buffer[kLookupBufferSize];
    passwd entry;
    passwd* found = nullptr;
    errno = 0;
    // initgroups takes a user name, so a numeric id is first turned into its name; an id without
    // an account returns 1.
    if (getpwuid_r(args[0].As<Uint32>()->Value(), &entry, buffer,
                   sizeof(buffer), &found) != 0 ||
        found == nullptr) {
      args.GetReturnValue().Set(1);
      return;
    }
    // pw_name points into `buffer`, which ends with this block, so the name must be copied.
    user = found->pw_name;
  } else {
    // A name is passed on as given; initgroups itself looks it up.
    Utf8Value name(isolate, args[0]);
    if (*name == nullptr) {
      args.GetReturnValue().Set(1);
      return;
    }
    user = name.ToString();
  }

  gid_t extra_group = GroupId(isolate, args[1]);
  if (extra_group == static_cast<gid_t>(-1)) {
    args.GetReturnValue().Set(2);
    return;
  }
  if (initgroups(user.c_str(), extra_group) != 0) {
    isolate->ThrowException(ErrnoException(isolate, errno, "initgroups"));
    return;
  }
  args.GetReturnValue().Set(0);
}

}  // namespace

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = context->GetIsolate();

  SetMethod(context, target, "safeGetenv", SafeGetenvMethod);
  SetMethod(context, target, "getTempDir", GetTempDir);
  CHECK(target
            ->DefineOwnProperty(
                context,
                FIXED_ONE_BYTE_STRING(isolate, "implementsPosixCredentials"),
                v8::True(isolate), v8::ReadOnly)
            .FromMaybe(false));
  SetMethodNoSideEffect(context, target, "getuid", GetUid);
  SetMethodNoSideEffect(context, target, "geteuid", GetEUid);
  SetMethodNoSideEffect(context, target, "getgid", GetGid);
  SetMethodNoSideEffect(context, target, "getegid", GetEGid);
  SetMethodNoSideEffect(context, target, "getgroups", GetGroups);

  // Identities are process-wide: only the environment owning the process
  // may change them.
  if (env != nullptr && env->owns_process_state()) {
    // Elsewhere these names are absent from the binding, and the CHECK in the functions themselves
    // backs this up.
    SetMethod(context, target, "initgroups", InitGroups);
    SetMethod(context, target, "setegid", SetEGid);
    SetMethod(context, target, "seteuid", SetEUid);
    SetMethod(context, target, "setgid", SetGid);
    SetMethod(context, target, "setuid", SetUid);
    SetMethod(context, target, "setgroups", SetGroups);
  }
}

}  // namespace credentials

VORN_BINDING_CONTEXT_AWARE_INTERNAL(credentials, credentials::Initialize)

}  // namespace vorn
