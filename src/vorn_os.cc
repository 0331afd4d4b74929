/*
 * Answers questions about the machine and its user by calling libuv and turning the results into
 * V8 values. The usual path through a callback is to check the arguments, call libuv, and on
 * failure let CollectUVError fill the context object passed last, returning no value so that the
 * script sees undefined. Processors and network interfaces go out as flat arrays with seven slots
 * per item, which the script has to read in the same stride. Three numeric queries exist twice, as
 * a regular callback and as a fast one. Initialize puts the functions on the binding object and
 * RegisterExternalReferences lists the same ones, so the two have to change together.
 */
#include "vorn_os.h"

#include <uv.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "uv_errors.h"
#include "v8-fast-api-calls.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn::os {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::Float64Array;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace {

// Fills ctx with errno, code, message and syscall; nothing when ctx is not
// an object or err is 0. False when a property store threw.
bool CollectUVError(Environment* env, Local<Value> ctx, int err,
                    const char* syscall) {
  // True here means that no exception is pending, not that an error was recorded.
  if (err == 0 || !ctx->IsObject()) return true;
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> object = ctx.As<Object>();
  // The chain stops at the first store that comes back as Nothing, so no further store runs with
  // an exception pending. Properties set before that point stay on the object.
  return !object
              ->Set(context, env->isolate_data()->errno_string(),
                    Integer::New(isolate, err))
              .IsNothing() &&
         !object
              ->Set(context, env->isolate_data()->code_string(),
                    OneByteString(isolate, uv::ErrorName(err).c_str()))
              .IsNothing() &&
         !object
              ->Set(context, env->isolate_data()->message_string(),
                    OneByteString(isolate, uv::ErrorMessage(err).c_str()))
              .IsNothing() &&
         !object
              ->Set(context, env->isolate_data()->syscall_string(),
                    OneByteString(isolate, syscall))
              .IsNothing();
}

// For callbacks that do not check their argument count. With no arguments the index would be -1;
// undefined is handed back instead, which CollectUVError ignores, so the failure shows only as a
// missing return value.
Local<Value> LastArgument(const FunctionCallbackInfo<Value>& args) {
  return args.Length() == 0 ? v8::Undefined(args.GetIsolate()).As<Value>()
                            : args[args.Length() - 1];
}

// With no length given, V8 reads up to the terminating NUL. The result can be empty, so callers go
// through ToLocal and return without a value.
MaybeLocal<String> Utf8String(Isolate* isolate, const char* text) {
  return String::NewFromUtf8(isolate, text);
}

void GetHostname(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 1);
  char buf[UV_MAXHOSTNAMESIZE];
  // In: the capacity of buf, which has room for the terminator. Out: the length without it. The
  // conversion below relies on the terminator instead.
  size_t size = sizeof(buf);
  int err = uv_os_gethostname(buf, &size);
  if (err != 0) {
    CollectUVError(env, args[args.Length() - 1], err, "uv_os_gethostname");
    return;
  }
  Local<String> name;
  if (Utf8String(env->isolate(), buf).ToLocal(&name))
    args.GetReturnValue().Set(name);
}

void GetOSInformation(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 1);
  uv_utsname_t info;
  int err = uv_os_uname(&info);
  if (err != 0) {
    CollectUVError(env, args[args.Length() - 1], err, "uv_os_uname");
    return;
  }
  Isolate* isolate = env->isolate();
  Local<Value> values[4];
  // Position is the only label the script gets. Version stands before release here, the reverse of
  // their order in uv_utsname_t.
  const char* texts[4] = {info.sysname, info.version, info.release,
                          info.machine};
  for (int i = 0; i < 4; i++) {
    Local<String> text;
    if (!Utf8String(isolate, texts[i]).ToLocal(&text)) return;
    values[i] = text;
  }
  args.GetReturnValue().Set(Array::New(isolate, values, 4));
}

void GetHomeDirectory(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 1);
  char buf[4096];
  size_t size = sizeof(buf);
  // On success size becomes the length without the NUL, 7 for "/home/a", and is passed on below so
  // V8 need not search for the end. A path too long for buf comes back as an error and is not cut
  // short.
  int err = uv_os_homedir(buf, &size);
  if (err != 0) {
    CollectUVError(env, args[args.Length() - 1], err, "uv_os_homedir");
    return;
  }
  Local<String> home;
  if (String::NewFromUtf8(env->isolate(), buf, v8::NewStringType::kNormal,
                          static_cast<int>(size))
          .ToLocal(&home))
    args.GetReturnValue().Set(home);
}

// Seconds since the system started. The context object is optional here, hence LastArgument on the
// error path.
void GetUptime(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  double uptime;
  int err = uv_uptime(&uptime);
  if (err != 0) {
    CollectUVError(env, LastArgument(args), err, "uv_uptime");
    return;
  }
  args.GetReturnValue().Set(uptime);
}

// Fills an array the script passes in rather than returning a new one, so the same array can serve
// many calls. The slots are the 1, 5 and 15 minute averages, in that order.
void GetLoadAvg(const FunctionCallbackInfo<Value>& args) {
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsFloat64Array());
  Local<Float64Array> array = args[0].As<Float64Array>();
  CHECK_EQ(array->Length(), 3);
  double loads[3];
  // Reports no status, so there is no error path; on Windows, which has no load average, libuv
  // gives three zeros.
  uv_loadavg(loads);
  for (uint32_t i = 0; i < 3; i++) {
    array->Set(args.GetIsolate()->GetCurrentContext(), i,
               Number::New(args.GetIsolate(), loads[i]))
        .Check();
  }
}

// Takes and returns plain C++ types, so optimized code can call it without building a
// FunctionCallbackInfo. V8 chooses between this and the regular callback, so both have to give the
// same answer: bytes as a double, exact up to 2^53.
double FastGetFreeMemory(Local<Value> /*receiver*/) {
  return static_cast<double>(uv_get_free_memory());
}
void GetFreeMemory(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(static_cast<double>(uv_get_free_memory()));
}
// Lives at namespace scope because its address is handed out in Initialize and the object is also
// registered as an external reference.
v8::CFunction fast_get_free_memory(v8::CFunction::Make(FastGetFreeMemory));

// Paired with GetTotalMemory under the same rule as the free memory functions: a change to one has
// to be made in the other.
double FastGetTotalMemory(Local<Value> /*receiver*/) {
  return static_cast<double>(uv_get_total_memory());
}
void GetTotalMemory(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(static_cast<double>(uv_get_total_memory()));
}
v8::CFunction fast_get_total_memory(v8::CFunction::Make(FastGetTotalMemory));

// libuv never reports less than 1 here, so the unsigned return type loses nothing.
uint32_t FastGetAvailableParallelism(Local<Value> /*receiver*/) {
  return uv_available_parallelism();
}
void GetAvailableParallelism(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(
      static_cast<uint32_t>(uv_available_parallelism()));
}
v8::CFunction fast_get_available_parallelism(
    v8::CFunction::Make(FastGetAvailableParallelism));

// Has no context object: when libuv fails the script gets undefined and no reason.
void GetCPUInfo(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  uv_cpu_info_t* cpus;
  int count;
  if (uv_cpu_info(&cpus, &count) != 0) return;
  std::vector<Local<Value>> result;
  // Seven slots per processor: model, speed, then the user, nice, sys, idle and irq times. With 8
  // processors the array has 56 slots, and processor 2 starts at slot 14.
  result.reserve(static_cast<size_t>(count) * 7);
  for (int i = 0; i < count; i++) {
    const uv_cpu_info_t& cpu = cpus[i];
    result.push_back(OneByteString(isolate, cpu.model));
    result.push_back(Number::New(isolate, cpu.speed));
    result.push_back(Number::New(isolate, static_cast<double>(cpu.cpu_times.user)));
    result.push_back(Number::New(isolate, static_cast<double>(cpu.cpu_times.nice)));
    result.push_back(Number::New(isolate, static_cast<double>(cpu.cpu_times.sys)));
    result.push_back(Number::New(isolate, static_cast<double>(cpu.cpu_times.idle)));
    result.push_back(Number::New(isolate, static_cast<double>(cpu.cpu_times.irq)));
  }
  // The array and the model strings in it belong to libuv until this call; nothing may read cpus
  // after it.
  uv_free_cpu_info(cpus, count);
  args.GetReturnValue().Set(Array::New(isolate, result.data(), result.size()));
}

void GetInterfaceAddresses(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  uv_interface_address_t* interfaces;
  int count;
  int err = uv_interface_addresses(&interfaces, &count);
  // The platform has no such query. That is not recorded as an error: the script gets undefined
  // and an untouched context object.
  if (err == UV_ENOSYS) return;
  if (err != 0) {
    CollectUVError(env, LastArgument(args), err, "uv_interface_addresses");
    return;
  }
  std::vector<Local<Value>> result;
  result.reserve(static_cast<size_t>(count) * 7);
  // A failed name conversion leaves the loop through this flag rather than by returning, so that
  // the list is still freed below.
  bool ok = true;
  for (int i = 0; i < count && ok; i++) {
    const uv_interface_address_t& entry = interfaces[i];
    Local<String> name;
    if (!Utf8String(isolate, entry.name).ToLocal(&name)) {
      ok = false;
      break;
    }
    // Sized for the longer IPv6 form, so one buffer serves both families. The empty netmask is
    // what goes out for an unknown family.
    char address[INET6_ADDRSTRLEN] = "";
    char netmask[INET6_ADDRSTRLEN] = "";
    Local<String> family;
    // The address is a union, and the family field sits at the same place in both socket address
    // types, so it can be read through address4 before the family is known.
    if (entry.address.address4.sin_family == AF_INET) {
      uv_ip4_name(&entry.address.address4, address, sizeof(address));
      uv_ip4_name(&entry.netmask.netmask4, netmask, sizeof(netmask));
      family = env->isolate_data()->ipv4_string();
    } else if (entry.address.address4.sin_family == AF_INET6) {
      uv_ip6_name(&entry.address.address6, address, sizeof(address));
      uv_ip6_name(&entry.netmask.netmask6, netmask, sizeof(netmask));
      family = env->isolate_data()->ipv6_string();
    } else {
      // The initializer zeroed the whole buffer, and leaving out its last byte keeps the text
      // terminated.
      std::strncpy(address, "<unknown sa family>", sizeof(address) - 1);
      family = env->isolate_data()->unknown_string();
    }
    result.push_back(name);
    result.push_back(OneByteString(isolate, address));
    result.push_back(OneByteString(isolate, netmask));
    result.push_back(family);
    result.push_back(OneByteString(isolate, FormatMac(entry.phys_addr).c_str()));
    result.push_back(Boolean::New(isolate, entry.is_internal != 0));
    if (entry.address.address4.sin_family == AF_INET6) {
      result.push_back(
          Uint32::NewFromUnsigned(isolate, entry.address.address6.sin6_scope_id));
    } else {
      // Keeps the stride at seven for entries without a scope id. 0 would not do as the marker,
      // since an IPv6 address can really have scope id 0.
      result.push_back(Integer::New(isolate, -1));
    }
  }
  uv_free_interface_addresses(interfaces, count);
  if (ok)
    args.GetReturnValue().Set(Array::New(isolate, result.data(), result.size()));
}

// Takes an options object first and the context object last. Uid, gid, name, home directory and
// shell are returned in one object.
void GetUserInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() >= 2);
  enum encoding encoding = UTF8;
  // Anything but an object means UTF-8. Reading the property can run a getter that throws;
  // returning here is fine because libuv has not allocated anything yet.
  if (args[0]->IsObject()) {
    Local<Value> value;
    if (!args[0]
             .As<Object>()
             ->Get(context, env->isolate_data()->encoding_string())
             .ToLocal(&value))
      return;
    encoding = ParseEncoding(isolate, value, UTF8);
  }
  uv_passwd_t passwd;
  int err = uv_os_get_passwd(&passwd);
  if (err != 0) {
    CollectUVError(env, args[args.Length() - 1], err, "uv_os_get_passwd");
    return;
  }
  Local<Value> username;
  Local<Value> homedir;
  // Stays null when the user record has no shell, so the property exists either way.
  Local<Value> shell = Null(isolate);
  bool ok =
      StringBytes::Encode(isolate, passwd.username, encoding).ToLocal(&username) &&
      StringBytes::Encode(isolate, passwd.homedir, encoding).ToLocal(&homedir) &&
      (passwd.shell == nullptr ||
       StringBytes::Encode(isolate, passwd.shell, encoding).ToLocal(&shell));
  const double uid = static_cast<double>(passwd.uid);
  const double gid = static_cast<double>(passwd.gid);
  // Comes after the strings are encoded and the ids read, and before the test of ok, so the record
  // is released on both paths.
  uv_os_free_passwd(&passwd);
  if (!ok) return;
  Local<Name> names[] = {
      env->isolate_data()->uid_string(), env->isolate_data()->gid_string(),
      env->isolate_data()->username_string(),
      env->isolate_data()->homedir_string(), env->isolate_data()->shell_string()};
  Local<Value> values[] = {Number::New(isolate, uid), Number::New(isolate, gid),
                           username, homedir, shell};
  // The null prototype keeps inherited names such as toString off the result. The count of 5 has
  // to match both arrays, which are paired by index.
  args.GetReturnValue().Set(
      Object::New(isolate, Null(isolate), names, values, 5));
}

// Takes pid, priority and context object. A pid of 0 means the calling process.
void SetPriority(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 3);
  THROW_IF_ARG_FAILS(env, args[0]->IsInt32());
  THROW_IF_ARG_FAILS(env, args[1]->IsInt32());
  const int pid = args[0].As<Int32>()->Value();
  const int priority = args[1].As<Int32>()->Value();
  const int err = uv_os_setpriority(pid, priority);
  if (err != 0) {
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsObject());
    // If a store threw, no return value is set and the exception reaches the script.
    if (!CollectUVError(env, args[2], err, "uv_os_setpriority")) return;
  }
  // Unlike the getters this returns the status itself: 0 on success, the negative libuv code on
  // failure.
  args.GetReturnValue().Set(err);
}

void GetPriority(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 2);
  THROW_IF_ARG_FAILS(env, args[0]->IsInt32());
  const int pid = args[0].As<Int32>()->Value();
  int priority;
  const int err = uv_os_getpriority(pid, &priority);
  if (err != 0) {
    THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsObject());
    CollectUVError(env, args[1], err, "uv_os_getpriority");
    return;
  }
  // Negative priorities are valid, so the number cannot double as an error sign; failure is
  // undefined plus the filled context object.
  args.GetReturnValue().Set(priority);
}

// Looks at the byte of a 16-bit 1 that lies lowest in memory. Little-endian stores 01 00, so first
// is 1 and the answer false; big-endian stores 00 01, so first is 0 and the answer true.
bool IsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

}  // namespace

std::string FormatMac(const char bytes[6]) {
  // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18. The casts keep it at
  // that: where char is signed, the byte ff would widen to a negative int and print as ffffffff.
  char text[18];
  std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x",
                static_cast<unsigned char>(bytes[0]),
                static_cast<unsigned char>(bytes[1]),
                static_cast<unsigned char>(bytes[2]),
                static_cast<unsigned char>(bytes[3]),
                static_cast<unsigned char>(bytes[4]),
                static_cast<unsigned char>(bytes[5]));
  return text;
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "getHostname", GetHostname);
  SetMethod(context, target, "getLoadAvg", GetLoadAvg);
  SetMethod(context, target, "getUptime", GetUptime);
  // Marked as free of side effects, which lets V8 call these during evaluations that must not
  // change anything, such as a debugger's previews.
  SetFastMethodNoSideEffect(context, target, "getTotalMem", GetTotalMemory,
                            &fast_get_total_memory);
  SetFastMethodNoSideEffect(context, target, "getFreeMem", GetFreeMemory,
                            &fast_get_free_memory);
  SetMethod(context, target, "getCPUs", GetCPUInfo);
  SetMethod(context, target, "getInterfaceAddresses", GetInterfaceAddresses);
  SetMethod(context, target, "getHomeDirectory", GetHomeDirectory);
  SetMethod(context, target, "getUserInfo", GetUserInfo);
  SetMethod(context, target, "setPriority", SetPriority);
  SetMethod(context, target, "getPriority", GetPriority);
  SetFastMethodNoSideEffect(context, target, "getAvailableParallelism",
                            GetAvailableParallelism,
                            &fast_get_available_parallelism);
  SetMethod(context, target, "getOSInformation", GetOSInformation);
  // A plain value and not a function, since byte order cannot change while the process runs.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "isBigEndian"),
            Boolean::New(isolate, IsBigEndian()))
      .Check();
}

// A startup snapshot can refer to native addresses only if they are registered. A function added
// to Initialize has to be added here, and a fast one needs both its callback and its CFunction.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetHostname);
  registry->Register(GetLoadAvg);
  registry->Register(GetUptime);
  registry->Register(GetTotalMemory);
  registry->Register(fast_get_total_memory);
  registry->Register(GetFreeMemory);
  registry->Register(fast_get_free_memory);
  registry->Register(GetCPUInfo);
  registry->Register(GetInterfaceAddresses);
  registry->Register(GetHomeDirectory);
  registry->Register(GetUserInfo);
  registry->Register(SetPriority);
  registry->Register(GetPriority);
  registry->Register(GetAvailableParallelism);
  registry->Register(fast_get_available_parallelism);
  registry->Register(GetOSInformation);
}

}  // namespace vorn::os

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(os, os::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(os, os::RegisterExternalReferences)
}  // namespace vorn
