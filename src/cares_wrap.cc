/*
 * Gives scripts host and reverse lookups through libuv, plus helpers for IP text, error messages
 * and constants. A lookup checks its arguments and the net permission, creates a request wrap
 * around the script's object and hands it to libuv through DispatchCustom. The matching After
 * function later recovers the wrap from the request, turns the result into V8 values and calls
 * "oncomplete". Until then the wrap must stay alive, so it is deleted by hand only when libuv
 * refuses to start. Initialize installs the methods on the binding object and then lets
 * InitializeChannel add the c-ares side to it.
 */
#include "cares_wrap.h"

#include <ares.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

#include "env-inl.h"
#include "permission/permission.h"
#include "tracing/trace_event.h"
#include "url_parser.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace cares_wrap {

using v8::Array;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Null;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Value;

namespace {

// The text StrError gives for kPendingQueries, a code that belongs to this binding and not to
// c-ares.
constexpr const char kPendingQueriesMessage[] = "There are pending queries.";

// Host names reach the system and c-ares in their ASCII (punycode) form;
// a name the IDNA rules refuse is passed on as given and fails there.
std::string ToAsciiName(const std::string& name) {
  // For example, "münchen.de" becomes "xn--mnchen-3ya.de", while a plain ASCII name such as
  // "example.com" stays the same.
  std::optional<std::string> ascii = url::DomainToAscii(name);
  // An empty conversion is treated like a refused one, so a non-empty name is never replaced by an
  // empty one.
  if (!ascii || ascii->empty()) return name;
  return *ascii;
}

tracing::TraceCategory dns_category("vorn,vorn.dns,vorn.dns.native");

}  // namespace

// The category object is private to the anonymous namespace, so code elsewhere reaches it through
// these two functions. Callers here ask DnsTraced first, which spares them building trace
// arguments when nothing records.
bool DnsTraced() { return dns_category.enabled(); }
const uint8_t* DnsTraceFlag() { return dns_category.flag(); }

namespace {

// Ends a lookup started by GetAddrInfo: filters and orders the address list, frees it, closes the
// trace span and calls "oncomplete" with the status and either an array of address strings or
// null.
void AfterGetAddrInfo(uv_getaddrinfo_t* req, int status, addrinfo* result) {
  BaseObjectPtr<GetAddrInfoReqWrap> req_wrap{
      static_cast<GetAddrInfoReqWrap*>(req->data)};
  CHECK(req_wrap);
  // Matches the DispatchCustom call in GetAddrInfo. It comes before the conversion work, so it
  // also happens when a failed store makes the function return without a callback.
  req_wrap->FinishCustom();
  Environment* env = req_wrap->env();
  Isolate* isolate = env->isolate();
  // The event loop calls in with no V8 scope open, so the handle scope and the context must both
  // be entered before any value is created.
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);

  Local<Value> argv[] = {Integer::New(isolate, status), Null(isolate)};
  bool ok = true;
  uint32_t count = 0;
  if (status == 0) {
    Local<Array> results = Array::New(isolate);
    uint32_t n = 0;
    // Appends the addresses of the wanted families in list order. Given A (IPv4), B (IPv6), C
    // (IPv4), IPv4 first makes two passes and yields A, C, B; IPv6 first yields B, A, C; verbatim
    // makes one pass and yields A, B, C. Once a store fails, "ok" stops this pass and any later
    // one.
    auto add = [&](bool want_ipv4, bool want_ipv6) {
      for (addrinfo* p = result; ok && p != nullptr; p = p->ai_next) {
        // Holds because GetAddrInfo puts SOCK_STREAM in the hints. Without that hint the resolver
        // could list the same address once per socket type.
        CHECK_EQ(p->ai_socktype, SOCK_STREAM);
        const void* address;
        if (p->ai_family == AF_INET && want_ipv4) {
          address = &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
        } else if (p->ai_family == AF_INET6 && want_ipv6) {
          address = &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr;
        } else {
          continue;
        }
        char text[INET6_ADDRSTRLEN];
        if (uv_inet_ntop(p->ai_family, address, text, sizeof(text)) != 0)
          continue;
        // The index advances only after a successful store, so skipped entries leave no holes in
        // the array.
        if (results->Set(context, n, OneByteString(isolate, text)).IsNothing())
          ok = false;
        else
          n++;
      }
    };
    // An order value other than the two named here behaves as verbatim.
    switch (req_wrap->order()) {
      case kDnsOrderIpv6First:
        add(false, true);
        add(true, false);
        break;
      case kDnsOrderIpv4First:
        add(true, false);
        add(false, true);
        break;
      default:
        add(true, true);
    }
    // A lookup can succeed and still leave nothing usable. The status then becomes UV_EAI_NODATA,
    // and the second argument is an empty array, not null.
    if (n == 0) argv[0] = Integer::New(isolate, UV_EAI_NODATA);
    count = n;
    argv[1] = results;
  }
  // The addresses have been copied into V8 strings by now, so the list can go before script code
  // runs. It is null when the lookup failed.
  if (result != nullptr) uv_freeaddrinfo(result);
  if (DnsTraced()) {
    tracing::TraceArgs trace_args;
    trace_args.Int("count", status == 0 ? count : 0);
    trace_args.Int("order", req_wrap->order());
    // The wrap's address is the id that pairs this end event with the begin event from
    // GetAddrInfo. It is sent before the early return below, so a failed store still closes the
    // span.
    tracing::AddTraceEvent('e', DnsTraceFlag(), "lookup",
                           reinterpret_cast<uintptr_t>(req_wrap.get()),
                           tracing::kFlagHasId, &trace_args);
  }
  // A failed store leaves its exception pending: no callback then.
  if (!ok) return;
  req_wrap->MakeCallback(env->isolate_data()->oncomplete_string(),
                         arraysize(argv), argv);
}

// Ends a lookup started by GetNameInfo and calls "oncomplete" with status, host name and service
// name. Both names stay null on failure, because libuv supplies the strings only when the status
// is 0.
void AfterGetNameInfo(uv_getnameinfo_t* req, int status, const char* hostname,
                      const char* service) {
  BaseObjectPtr<GetNameInfoReqWrap> req_wrap{
      static_cast<GetNameInfoReqWrap*>(req->data)};
  CHECK(req_wrap);
  req_wrap->FinishCustom();
  Environment* env = req_wrap->env();
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());

  Local<Value> argv[] = {Integer::New(isolate, status), Null(isolate),
                         Null(isolate)};
  if (status == 0) {
    argv[1] = OneByteString(isolate, hostname);
    argv[2] = OneByteString(isolate, service);
  }
  if (DnsTraced()) {
    tracing::TraceArgs trace_args;
    // The failure case must not read the two pointers, so empty strings stand in for them.
    trace_args.String("hostname", status == 0 ? hostname : "");
    trace_args.String("service", status == 0 ? service : "");
    tracing::AddTraceEvent('e', DnsTraceFlag(), "lookupService",
                           reinterpret_cast<uintptr_t>(req_wrap.get()),
                           tracing::kFlagHasId, &trace_args);
  }
  req_wrap->MakeCallback(env->isolate_data()->oncomplete_string(),
                         arraysize(argv), argv);
}

// getaddrinfo(req, hostname, family, hints, order): 0 when started, a
// negative libuv code, or the access-denied error under the permission
// model.
void GetAddrInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsUint32());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value hostname(env->isolate(), args[1]);
  std::string name = hostname.ToString();

  // The check runs before the wrap exists, so a refusal has nothing to clean up. The error is the
  // return value here and "oncomplete" is not called; in warning-only mode the lookup goes ahead.
  permission::Permission* permission = env->permission();
  if (permission->enabled() &&
      !permission->is_scope_granted(env, permission::PermissionScope::kNet,
                                    name) &&
      !permission->warning_only()) {
    Local<Value> error;
    if (permission::CreateAccessDeniedError(
            env, permission::PermissionScope::kNet, name)
            .ToLocal(&error)) {
      args.GetReturnValue().Set(error);
    } else {
      args.GetReturnValue().Set(UV_EACCES);
    }
    return;
  }

  std::string ascii = ToAsciiName(name);
  // The hints argument is the one GetAddrInfo does not insist on: anything but a 32-bit integer
  // counts as no flags.
  int32_t flags = args[3]->IsInt32() ? args[3].As<v8::Int32>()->Value() : 0;
  int family;
  const char* family_text;
  // Only 0, 4 and 6 are accepted. Another integer aborts the process, so callers must validate the
  // family first.
  switch (args[2].As<v8::Int32>()->Value()) {
    case 0: family = AF_UNSPEC; family_text = "unspec"; break;
    case 4: family = AF_INET; family_text = "ipv4"; break;
    case 6: family = AF_INET6; family_text = "ipv6"; break;
    default: CHECK(0 && "bad address family");
  }
  uint8_t order = static_cast<uint8_t>(args[4].As<v8::Uint32>()->Value());

  // The order is kept on the wrap because sorting happens only when the result arrives.
  auto* req_wrap = new GetAddrInfoReqWrap(env, req_wrap_obj, order);
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  if (DnsTraced()) {
    tracing::TraceArgs trace_args;
    trace_args.String("hostname", ascii.c_str());
    trace_args.String("family", family_text, false);
    tracing::AddTraceEvent('b', DnsTraceFlag(), "lookup",
                           reinterpret_cast<uintptr_t>(req_wrap),
                           tracing::kFlagHasId, &trace_args);
  }
  // The name and the hints are locals of this call. That is enough, as uv_getaddrinfo copies both
  // before it returns.
  int err = req_wrap->DispatchCustom([&](uv_loop_t* loop, uv_getaddrinfo_t* r) {
    return uv_getaddrinfo(loop, r, AfterGetAddrInfo, ascii.c_str(), nullptr,
                          &hints);
  });
  // After a failed start libuv never calls AfterGetAddrInfo, so the wrap has to be freed here.
  if (err != 0) delete req_wrap;
  args.GetReturnValue().Set(err);
}

// getnameinfo(req, address, port): 0 when started, else the negative code.
void GetNameInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsUint32());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value ip(env->isolate(), args[1]);
  const unsigned port = args[2].As<v8::Uint32>()->Value();
  sockaddr_storage addr;
  CHECK(uv_ip4_addr(*ip, port, reinterpret_cast<sockaddr_in*>(&addr)) == 0 ||
        uv_ip6_addr(*ip, port, reinterpret_cast<sockaddr_in6*>(&addr)) == 0);

  auto* req_wrap = new GetNameInfoReqWrap(env, req_wrap_obj);
  permission::Permission* permission = env->permission();
  if (permission->enabled() &&
      !permission->is_scope_granted(env, permission::PermissionScope::kNet,
                                    *ip)) {
    // Unlike in GetAddrInfo, the refusal travels through "oncomplete". The 0 returned next
    // therefore tells the caller the same as a started lookup does: the outcome comes by callback.
    req_wrap->InsufficientPermissionError(ip.ToString());
    args.GetReturnValue().Set(0);
    return;
  }
  if (DnsTraced()) {
    tracing::TraceArgs trace_args;
    trace_args.String("ip", *ip);
    trace_args.Int("port", port);
    tracing::AddTraceEvent('b', DnsTraceFlag(), "lookupService",
                           reinterpret_cast<uintptr_t>(req_wrap),
                           tracing::kFlagHasId, &trace_args);
  }
  int err = req_wrap->DispatchCustom([&](uv_loop_t* loop, uv_getnameinfo_t* r) {
    // NI_NAMEREQD makes an address without a host name an error; otherwise the numeric address
    // would come back as the name.
    return uv_getnameinfo(loop, r, AfterGetNameInfo,
                          reinterpret_cast<sockaddr*>(&addr), NI_NAMEREQD);
  });
  if (err != 0) delete req_wrap;
  args.GetReturnValue().Set(err);
}

// Parses the text to bytes and prints it back, so different spellings of one address become equal:
// "0:0:0:0:0:0:0:1" gives "::1". Text that is neither IPv4 nor IPv6 returns undefined without
// throwing.
void CanonicalizeIP(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Utf8Value ip(isolate, args[0]);
  unsigned char bytes[sizeof(in6_addr)];
  int family = AF_INET;
  if (uv_inet_pton(AF_INET, *ip, bytes) != 0) {
    family = AF_INET6;
    if (uv_inet_pton(AF_INET6, *ip, bytes) != 0) return;
  }
  char text[INET6_ADDRSTRLEN] = {};
  CHECK_EQ(uv_inet_ntop(family, bytes, text, sizeof(text)), 0);
  args.GetReturnValue().Set(OneByteString(isolate, text));
}

// Returns the 16 address bytes in network order, so "::1" gives fifteen zero bytes and then a 1.
// IPv4 text is not accepted and throws like other invalid input.
void ConvertIpv6StringToBuffer(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Utf8Value ip(isolate, args[0]);
  unsigned char bytes[sizeof(in6_addr)];
  if (uv_inet_pton(AF_INET6, *ip, bytes) != 0) {
    isolate->ThrowException(v8::Exception::Error(
        FIXED_ONE_BYTE_STRING(isolate, "Invalid IPv6 address")));
    return;
  }
  Local<Object> buffer;
  if (Buffer::Copy(isolate, reinterpret_cast<const char*>(bytes),
                   sizeof(bytes))
          .ToLocal(&buffer))
    args.GetReturnValue().Set(buffer);
}

void StrError(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int32_t code;
  // The conversion can run script code and throw, for example on a Symbol; the exception is then
  // left pending.
  if (!args[0]->Int32Value(env->context()).To(&code)) return;
  const char* message =
      code == kPendingQueries ? kPendingQueriesMessage : ares_strerror(code);
  args.GetReturnValue().Set(OneByteString(env->isolate(), message));
}

void DefineConstant(Local<Context> context, Local<Object> target,
                    const char* name, int value) {
  Isolate* isolate = context->GetIsolate();
  // Combining two enum values with "|" gives an int, hence the cast. Scripts can neither overwrite
  // nor delete the constant.
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  target
      ->DefineOwnProperty(context, OneByteString(isolate, name),
                          Integer::New(isolate, value), attributes)
      .Check();
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "getaddrinfo", GetAddrInfo);
  SetMethod(context, target, "getnameinfo", GetNameInfo);
  SetMethodNoSideEffect(context, target, "canonicalizeIP", CanonicalizeIP);
  SetMethodNoSideEffect(context, target, "convertIpv6StringToBuffer",
                        ConvertIpv6StringToBuffer);
  SetMethod(context, target, "strerror", StrError);

  DefineConstant(context, target, "AF_INET", AF_INET);
  DefineConstant(context, target, "AF_INET6", AF_INET6);
  DefineConstant(context, target, "AF_UNSPEC", AF_UNSPEC);
  DefineConstant(context, target, "AI_ADDRCONFIG", AI_ADDRCONFIG);
  DefineConstant(context, target, "AI_ALL", AI_ALL);
  DefineConstant(context, target, "AI_V4MAPPED", AI_V4MAPPED);
  DefineConstant(context, target, "DNS_ORDER_VERBATIM", kDnsOrderVerbatim);
  DefineConstant(context, target, "DNS_ORDER_IPV4_FIRST", kDnsOrderIpv4First);
  DefineConstant(context, target, "DNS_ORDER_IPV6_FIRST", kDnsOrderIpv6First);

  for (const char* name :
       {"GetAddrInfoReqWrap", "GetNameInfoReqWrap", "QueryReqWrap"}) {
    // These templates make the script-side request objects. The internal fields hold the link to
    // the native wrap, and inheriting from AsyncWrap gives the objects its shared methods.
    Local<FunctionTemplate> t = BaseObject::MakeLazilyInitializedJSTemplate(
          env, AsyncWrap::kInternalFieldCount);
    t->Inherit(AsyncWrap::GetConstructorTemplate(env));
    SetConstructorFunction(context, target, name, t);
  }
  (void)isolate;
  InitializeChannel(env, target);
}

// Has to stay in step with Initialize: a native callback installed there also needs its line here.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetAddrInfo);
  registry->Register(GetNameInfo);
  registry->Register(CanonicalizeIP);
  registry->Register(ConvertIpv6StringToBuffer);
  registry->Register(StrError);
  RegisterChannelExternalReferences(registry);
}

}  // namespace

// The table starts at status 1, so status 10 reads index 9, "EBADRESP". ARES_SUCCESS (0), negative
// codes such as kPendingQueries and values above 24 fall outside it and get the fallback name.
const char* AresErrorName(int status) {
  static const char* const kNames[] = {
      "ENODATA",   "EFORMERR",   "ESERVFAIL",      "ENOTFOUND",
      "ENOTIMP",   "EREFUSED",   "EBADQUERY",      "EBADNAME",
      "EBADFAMILY", "EBADRESP",  "ECONNREFUSED",   "ETIMEOUT",
      "EOF",       "EFILE",      "ENOMEM",         "EDESTRUCTION",
      "EBADSTR",   "EBADFLAGS",  "ENONAME",        "EBADHINTS",
      "ENOTINITIALIZED", "ELOADIPHLPAPI", "EADDRGETNETWORKPARAMS",
      "ECANCELLED"};
  if (status < 1 || status > static_cast<int>(arraysize(kNames)))
    return "UNKNOWN_ARES_ERROR";
  return kNames[status - 1];
}

GetAddrInfoReqWrap::GetAddrInfoReqWrap(Environment* env,
                                       Local<Object> req_wrap_obj,
                                       uint8_t order)
    : ReqWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_GETADDRINFOREQWRAP),
      order_(order) {}

GetNameInfoReqWrap::GetNameInfoReqWrap(Environment* env,
                                       Local<Object> req_wrap_obj)
    : ReqWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_GETNAMEINFOREQWRAP) {}

// Calls "oncomplete" with a single argument, the error object, where a finished lookup passes a
// status and two names.
void GetNameInfoReqWrap::InsufficientPermissionError(
    const std::string& resource) {
  Environment* env = this->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  Local<Value> error;
  if (!permission::CreateAccessDeniedError(
           env, permission::PermissionScope::kNet, resource)
           .ToLocal(&error))
    return;
  MakeCallback(env->isolate_data()->oncomplete_string(), 1, &error);
}

}  // namespace cares_wrap

VORN_BINDING_CONTEXT_AWARE_INTERNAL(cares_wrap, cares_wrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(cares_wrap,
                                cares_wrap::RegisterExternalReferences)

}  // namespace vorn
