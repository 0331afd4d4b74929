/*
 * Runs one DNS query from the script call to its oncomplete callback. Query makes a TypedQuery for
 * the record kind, counts it on the channel and lets the kind's traits send it; c-ares later calls
 * RecordCallback or HostCallback, which copy the answer into response_data_ and queue an
 * immediate. There AfterResponse has the traits parse the answer, and CallOnComplete or ParseError
 * reports to the script. Between c-ares and the wrap stands a small heap cell, so that either side
 * may finish first.
 */
#include "cares_query.h"

#include <netinet/in.h>

#include "cares_record_kinds.h"
#include "cares_wrap.h"
#include "env-inl.h"
#include "permission/permission.h"
#include "url_parser.h"
#include "tracing/trace_event.h"
#include "util.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace cares_wrap {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

QueryWrap::QueryWrap(ChannelWrap* channel, Local<Object> req_wrap_obj,
                     const char* trace_name)
    : AsyncWrap(channel->env(), req_wrap_obj, PROVIDER_QUERYWRAP),
      channel_(channel),
      trace_name_(trace_name) {
  CHECK(channel_);
}

QueryWrap::~QueryWrap() {
  // A completion still to come finds the cell empty and only frees it.
  if (callback_ptr_ != nullptr) *callback_ptr_ = nullptr;
}

void QueryWrap::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("channel", channel_.get());
  if (response_data_ && !response_data_->buf.empty())
    tracker->TrackFieldWithSize("response", response_data_->buf.size(),
                                "response");
}

// The cell goes to c-ares as the callback argument and is freed in TakeFromCell, not by the wrap.
// The check limits a wrap to one query in flight.
QueryWrap** QueryWrap::MakeCallbackPointer() {
  CHECK_EQ(callback_ptr_, nullptr);
  callback_ptr_ = new QueryWrap*(this);
  return callback_ptr_;
}

// To be called once per completion, as it frees the cell. Null means the wrap was destroyed
// meanwhile; otherwise the wrap forgets the cell, or its destructor would write to freed memory.
QueryWrap* QueryWrap::TakeFromCell(void* arg) {
  auto** cell = static_cast<QueryWrap**>(arg);
  QueryWrap* wrap = *cell;
  delete cell;
  if (wrap != nullptr) wrap->callback_ptr_ = nullptr;
  return wrap;
}

// On false the error is already queued and the query already counted off, so the caller must stop
// and still report success; an error status would make Query count it off again and delete the
// wrap.
bool QueryWrap::CheckPermission(const std::string& name) {
  permission::Permission* permission = env()->permission();
  if (!permission->enabled() ||
      permission->is_scope_granted(env(), permission::PermissionScope::kNet,
                                   name))
    return true;
  QueuePermissionModelResponseCallback(name);
  return false;
}

// Opens an asynchronous trace span with the wrap's address as id; the 'e' event in ParseError or
// CallOnComplete closes it with the same name and id.
void QueryWrap::TraceBegin(const char* name, const char* family) {
  if (!DnsTraced()) return;
  tracing::TraceArgs args;
  args.String("name", name);
  if (family != nullptr) args.String("family", family, false);
  tracing::AddTraceEvent('b', DnsTraceFlag(), trace_name_,
                         reinterpret_cast<uintptr_t>(this),
                         tracing::kFlagHasId, &args);
}

void QueryWrap::AresQuery(const std::string& name, int dnsclass, int type) {
  if (!CheckPermission(name)) return;
  channel_->EnsureServers();
  TraceBegin(name.c_str());
  if (channel_->cares_channel() == nullptr) {
    // The channel could not be made again: fail the query, never send it.
    response_data_ = std::make_unique<ResponseData>();
    response_data_->status = ARES_ENOTINITIALIZED;
    QueueResponseCallback(ARES_ENOTINITIALIZED);
    return;
  }
  ares_query(channel_->cares_channel(), name.c_str(), dnsclass, type,
             RecordCallback, MakeCallbackPointer());
}

void QueryWrap::AresReverse(const unsigned char* address, int length,
                            int family) {
  // The EnsureServers call in Query may have left no channel. The failure takes the same queued
  // path as a real answer, so the script sees it through oncomplete.
  if (channel_->cares_channel() == nullptr) {
    response_data_ = std::make_unique<ResponseData>();
    response_data_->status = ARES_ENOTINITIALIZED;
    response_data_->is_host = true;
    QueueResponseCallback(ARES_ENOTINITIALIZED);
    return;
  }
  ares_gethostbyaddr(channel_->cares_channel(), address, length, family,
                     HostCallback, MakeCallbackPointer());
}

// The answer buffer belongs to c-ares and is valid only during this call, while parsing happens
// later, so the bytes are copied. On failure the buffer stays empty and only the status counts.
void QueryWrap::RecordCallback(void* arg, int status, int timeouts,
                               unsigned char* answer, int length) {
  QueryWrap* wrap = TakeFromCell(arg);
  if (wrap == nullptr) return;
  auto response = std::make_unique<ResponseData>();
  response->status = status;
  if (status == ARES_SUCCESS && answer != nullptr && length > 0)
    response->buf.assign(answer, answer + length);
  wrap->response_data_ = std::move(response);
  wrap->QueueResponseCallback(status);
}

void QueryWrap::HostCallback(void* arg, int status, int timeouts,
                             hostent* host) {
  QueryWrap* wrap = TakeFromCell(arg);
  if (wrap == nullptr) return;
  auto response = std::make_unique<ResponseData>();
  response->status = status;
  response->is_host = true;
  // Only the aliases are kept, copied because c-ares frees the host entry after the callback. The
  // list ends with a null pointer.
  if (status == ARES_SUCCESS && host != nullptr && host->h_aliases != nullptr) {
    for (char** alias = host->h_aliases; *alias != nullptr; alias++)
      response->host_aliases.emplace_back(*alias);
  }
  wrap->response_data_ = std::move(response);
  wrap->QueueResponseCallback(status);
}

// c-ares may complete a query before ares_query even returns, so the script is called from an
// immediate and not from within its own query call. The captured pointer keeps the wrap alive
// until then.
void QueryWrap::QueueResponseCallback(int status) {
  BaseObjectPtr<QueryWrap> strong(this);
  env()->SetImmediate([strong](Environment*) {
    strong->AfterResponse();
    strong->Detach();
  });
  // A refused connection is the one status that lets EnsureServers look at the server list before
  // the next query.
  channel_->set_query_last_ok(status != ARES_ECONNREFUSED);
  channel_->ModifyActivityQueryCount(-1);
}

void QueryWrap::QueuePermissionModelResponseCallback(const std::string& name) {
  BaseObjectPtr<QueryWrap> strong(this);
  env()->SetImmediate([strong, name](Environment*) {
    strong->InsufficientPermissionError(name);
    strong->Detach();
  });
  // A denied permission says nothing about the servers, so it must not lead to a rebuild.
  channel_->set_query_last_ok(true);
  channel_->ModifyActivityQueryCount(-1);
}

void QueryWrap::AfterResponse() {
  CHECK(response_data_ && "response_data_");
  int status = response_data_->status;
  if (status != ARES_SUCCESS) return ParseError(status);
  HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  // On ARES_SUCCESS nothing more is called here, so Parse itself must have reported the answer. An
  // empty result is reported as cancelled, any other status by its own name.
  std::optional<int> result = Parse(response_data_.get());
  if (!result) return ParseError(ARES_ECANCELLED);
  if (*result != ARES_SUCCESS) ParseError(*result);
}

void QueryWrap::ParseError(int status) {
  CHECK_NE(status, ARES_SUCCESS);
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  Local<Value> code = OneByteString(isolate, AresErrorName(status));
  if (DnsTraced()) {
    tracing::TraceArgs args;
    args.Int("error", status);
    tracing::AddTraceEvent('e', DnsTraceFlag(), trace_name_,
                           reinterpret_cast<uintptr_t>(this),
                           tracing::kFlagHasId, &args);
  }
  MakeCallback(env()->isolate_data()->oncomplete_string(), 1, &code);
}

// Calls oncomplete with 0, the answer and, if given, the extra value; an empty extra shortens the
// call to two arguments. Failures arrive with a single argument instead.
void QueryWrap::CallOnComplete(Local<Value> answer, Local<Value> extra) {
  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());
  Local<Value> argv[] = {Integer::New(isolate, 0), answer, extra};
  int argc = extra.IsEmpty() ? 2 : 3;
  if (DnsTraced()) {
    tracing::AddTraceEvent('e', DnsTraceFlag(), trace_name_,
                           reinterpret_cast<uintptr_t>(this),
                           tracing::kFlagHasId);
  }
  MakeCallback(env()->isolate_data()->oncomplete_string(), argc, argv);
}

void QueryWrap::InsufficientPermissionError(const std::string& name) {
  HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  Local<Value> error;
  if (!permission::CreateAccessDeniedError(
           env(), permission::PermissionScope::kNet, name)
           .ToLocal(&error))
    return;
  MakeCallback(env()->isolate_data()->oncomplete_string(), 1, &error);
}

namespace {

// Binds a record kind at compile time: Traits supplies the trace name, Send and Parse.
template <typename Traits>
class TypedQuery final : public QueryWrap {
 public:
  TypedQuery(ChannelWrap* channel, Local<Object> req_wrap_obj)
      : QueryWrap(channel, req_wrap_obj, Traits::kTraceName) {}

  std::optional<int> Parse(ResponseData* response) override {
    return Traits::Parse(this, response);
  }
};

// The script entry of one kind: (request, name) → status.
template <typename Traits>
void Query(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.This());
  CHECK(!args.IsConstructCall());
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  auto* wrap = new TypedQuery<Traits>(channel, args[0].As<Object>());
  Utf8Value utf8(channel->env()->isolate(), args[1]);
  std::string name = utf8.ToString();
  std::optional<std::string> ascii = url::DomainToAscii(name);
  // If the conversion fails or gives an empty text, the name is sent as the script wrote it.
  if (ascii && !ascii->empty()) name = *ascii;

  // AresReverse does not do this itself, so reverse look-ups depend on this call.
  channel->EnsureServers();
  // Must precede Send: the query may be counted off before Send returns, and from zero that would
  // trip the check in ModifyActivityQueryCount.
  channel->ModifyActivityQueryCount(1);
  int err = Traits::Send(wrap, name);
  // Nonzero means nothing was queued, so no callback will come and the count and the wrap are
  // undone here.
  if (err != 0) {
    channel->ModifyActivityQueryCount(-1);
    delete wrap;
  }
  args.GetReturnValue().Set(err);
}

// One list feeds both the prototype methods and the snapshot registration, so a kind added here
// reaches both.
#define QUERY_KINDS(V)              \
  V(ReverseTraits, "getHostByAddr") \
  V(ATraits, "queryA")              \
  V(AnyTraits, "queryAny")          \
  V(AaaaTraits, "queryAaaa")        \
  V(CaaTraits, "queryCaa")          \
  V(CnameTraits, "queryCname")      \
  V(MxTraits, "queryMx")            \
  V(NaptrTraits, "queryNaptr")      \
  V(NsTraits, "queryNs")            \
  V(PtrTraits, "queryPtr")          \
  V(SrvTraits, "querySrv")          \
  V(SoaTraits, "querySoa")          \
  V(TlsaTraits, "queryTlsa")        \
  V(TxtTraits, "queryTxt")

}  // namespace

void AddQueryMethods(Isolate* isolate, Local<FunctionTemplate> channel) {
#define V(traits, name) SetProtoMethod(isolate, channel, name, Query<traits>);
  QUERY_KINDS(V)
#undef V
}

void RegisterQueryExternalReferences(ExternalReferenceRegistry* registry) {
#define V(traits, name) registry->Register(Query<traits>);
  QUERY_KINDS(V)
#undef V
}

int ReverseTraits::Send(QueryWrap* wrap, const std::string& name) {
  if (!wrap->CheckPermission(name)) return 0;
  unsigned char address[sizeof(in6_addr)];
  int length, family;
  if (uv_inet_pton(AF_INET, name.c_str(), address) == 0) {
    length = 4;
    family = AF_INET;
  } else if (uv_inet_pton(AF_INET6, name.c_str(), address) == 0) {
    length = 16;
    family = AF_INET6;
  } else {
    // Returned before the trace span opens and before anything is queued, which is what lets Query
    // delete the wrap.
    return UV_EINVAL;
  }
  wrap->TraceBegin(name.c_str(), family == AF_INET ? "ipv4" : "ipv6");
  wrap->AresReverse(address, length, family);
  return 0;
}

}  // namespace cares_wrap
}  // namespace vorn
