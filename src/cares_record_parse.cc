// Replies to script values, one parser per record kind. Texts from replies
// become one-byte strings: each byte one character, no UTF-8 decoding.
#include <ares.h>
#include <netinet/in.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "cares_record_kinds.h"
#include "cares_reply_walker.h"
#include "env-inl.h"
#include "util.h"

namespace vorn {
namespace cares_wrap {

using v8::Array;
using v8::ArrayBuffer;
using v8::Context;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Not a DNS type: it asks ParseGeneralReply to decide between kTypeCname and kTypeA by looking at
// the reply, and it is overwritten there on success. The other constants equal the numbers the
// traits in cares_record_kinds.h send.
constexpr int kTypeCnameOrA = -1;
constexpr int kTypeA = 1;
constexpr int kTypeNs = 2;
constexpr int kTypeCname = 5;
constexpr int kTypePtr = 12;
constexpr int kTypeAaaa = 28;

// The status of a parse that delivered nothing because a value or a store
// failed in the engine (its exception stays pending).
constexpr std::optional<int> kScriptFailure = std::nullopt;

// The explicit length lets zero bytes inside the data survive. It has to fit in an int, and a
// string the engine refuses to create ends the process through ToLocalChecked instead of being
// reported to the caller.
Local<String> Text(Isolate* isolate, const void* data, size_t length) {
  return String::NewFromOneByte(isolate, static_cast<const uint8_t*>(data),
                                v8::NewStringType::kNormal,
                                static_cast<int>(length))
      .ToLocalChecked();
}

// For zero-terminated text only: the string ends at the first zero byte, and a null pointer is not
// allowed because strlen reads it.
Local<String> Text(Isolate* isolate, const char* text) {
  return Text(isolate, text, strlen(text));
}

// A plain object with the properties in this order; an empty value gives
// the property the value undefined.
Local<Object> MakeRecord(Isolate* isolate, Local<Context> context,
                         std::initializer_list<const char*> names,
                         std::initializer_list<Local<Value>> values,
                         bool* ok) {
  // `names` and `values` are walked in step with no length check, so both lists must have the same
  // number of entries. `ok` is only ever set to false here, so callers start it at true and must
  // test it before using the record, which may be half filled.
  Local<Object> record = Object::New(isolate);
  auto value = values.begin();
  for (const char* name : names) {
    // An empty handle must not reach Set, so it is replaced by undefined. The property therefore
    // still exists on the object: a record made with an empty "type" has that key with the value
    // undefined.
    Local<Value> v = value->IsEmpty() ? v8::Undefined(isolate).As<Value>()
                                      : *value;
    ++value;
    if (record->Set(context, OneByteString(isolate, name), v).IsNothing()) {
      *ok = false;
      return record;
    }
  }
  return record;
}

// Writing at index Length() grows the array by one: with 3 elements the value lands at index 3.
// False means the store threw and the exception is pending, so callers answer it with
// kScriptFailure.
bool Append(Local<Context> context, Local<Array> list, Local<Value> value) {
  return list->Set(context, list->Length(), value).IsJust();
}

// A hostent from c-ares owns further allocations for its names and address lists, so it has to go
// back through ares_free_hostent, not free or delete.
struct HostentDeleter {
  void operator()(hostent* host) const { ares_free_hostent(host); }
};
using HostentPointer = std::unique_ptr<hostent, HostentDeleter>;

// ares_free_data works out the structure's kind by itself and frees a reply list with all its
// linked nodes. Only the head of a list may be owned this way; owning a later node as well would
// free it twice.
struct DataDeleter {
  void operator()(void* data) const { ares_free_data(data); }
};
template <typename T>
using AresData = std::unique_ptr<T, DataDeleter>;

// A, AAAA, CNAME, NS and PTR through c-ares's host-entry parsers. `type`
// kTypeCnameOrA comes back as kTypeCname or kTypeA.
template <typename AddressTtl>
std::optional<int> ParseGeneralReply(Environment* env, const unsigned char* buf,
                                     int len, int* type, Local<Array> ret,
                                     std::vector<AddressTtl>* addrttls,
                                     int* naddrttls) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  hostent* raw = nullptr;
  int status;
  // `type` selects the c-ares parser and also how the host entry is read further down. For the
  // address kinds, `naddrttls` goes in as the capacity of `addrttls` and comes out as the number
  // of entries filled.
  switch (*type) {
    case kTypeA:
    case kTypeCname:
    case kTypeCnameOrA:
      // The A parser also serves CNAME, because it follows the alias chain and leaves the
      // resulting name in h_name. The cast requires AddressTtl to be ares_addrttl whenever one of
      // these three types is passed.
      status = ares_parse_a_reply(
          buf, len, &raw, reinterpret_cast<ares_addrttl*>(addrttls->data()),
          naddrttls);
      break;
    case kTypeNs:
      status = ares_parse_ns_reply(buf, len, &raw);
      break;
    case kTypePtr:
      // No address is supplied because only the alias list of the result is read for PTR, never
      // its address fields.
      status = ares_parse_ptr_reply(buf, len, nullptr, 0, AF_INET, &raw);
      break;
    case kTypeAaaa:
      // Here AddressTtl must be ares_addr6ttl. Its elements are larger than those of ares_addrttl,
      // 20 bytes against 8 on common platforms, so the wrong vector type would let c-ares write
      // past the buffer.
      status = ares_parse_aaaa_reply(
          buf, len, &raw, reinterpret_cast<ares_addr6ttl*>(addrttls->data()),
          naddrttls);
      break;
    default:
      // An unlisted type is a programming error and aborts; without that, `status` would be read
      // uninitialized below.
      CHECK(0 && "Bad NS type");
  }
  // Ownership is taken before the status is looked at, so each return below frees the entry. A
  // null `raw` is fine, since unique_ptr does not call its deleter for null.
  HostentPointer host(raw);
  // `ret` and `*type` are still untouched at this point, which AnyTraits::Parse relies on when a
  // section has no data.
  if (status != ARES_SUCCESS) return status;
  if (!host) return ARES_EBADRESP;

  // An alias in the entry means the queried name was a CNAME. For x -> y with an address for y,
  // h_aliases holds x and h_name is y, so the type becomes kTypeCname and `ret` receives the
  // single name y. Without an alias it becomes kTypeA and the addresses are listed.
  if (*type == kTypeCnameOrA) {
    bool has_alias = host->h_aliases != nullptr && host->h_aliases[0] != nullptr;
    *type = (host->h_name != nullptr && has_alias) ? kTypeCname : kTypeA;
  }
  if (*type == kTypeCname) {
    if (host->h_name == nullptr) return ARES_EBADRESP;
    if (!Append(context, ret, Text(isolate, host->h_name)))
      return kScriptFailure;
    return ARES_SUCCESS;
  }
  // c-ares returns the name servers and the pointer names in the null-terminated alias list, one
  // entry for each name.
  if (*type == kTypeNs || *type == kTypePtr) {
    for (char** alias = host->h_aliases; alias && *alias; alias++) {
      if (!Append(context, ret, Text(isolate, *alias))) return kScriptFailure;
    }
    return ARES_SUCCESS;
  }
  for (char** address = host->h_addr_list; address && *address; address++) {
    // INET6_ADDRSTRLEN is large enough for the text of either family, so one buffer serves A and
    // AAAA; h_addrtype tells uv_inet_ntop how many bytes to read at `*address`.
    char ip[INET6_ADDRSTRLEN];
    if (uv_inet_ntop(host->h_addrtype, *address, ip, sizeof(ip)) != 0)
      continue;
    if (!Append(context, ret, Text(isolate, ip))) return kScriptFailure;
  }
  return ARES_SUCCESS;
}

std::optional<int> ParseMxReply(Environment* env, const unsigned char* buf,
                                int len, Local<Array> ret) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ares_mx_reply* raw = nullptr;
  int status = ares_parse_mx_reply(buf, len, &raw);
  // `replies` owns the list while the loop walks it through `raw`; the strings are copied into the
  // engine, so nothing in `ret` points into the list after it is freed.
  AresData<ares_mx_reply> replies(raw);
  if (status != ARES_SUCCESS) return status;
  for (ares_mx_reply* mx = raw; mx != nullptr; mx = mx->next) {
    bool ok = true;
    Local<Object> record = MakeRecord(
        isolate, context, {"exchange", "priority", "type"},
        {Text(isolate, mx->host), Integer::New(isolate, mx->priority),
         OneByteString(isolate, "MX")},
        &ok);
    if (!ok || !Append(context, ret, record)) return kScriptFailure;
  }
  return ARES_SUCCESS;
}

// c-ares delivers a TXT record as one or more chunks in a flat list, with record_start set on the
// first chunk of each record. They are regrouped into one array per record: a(start), b, c(start)
// gives [[a, b], [c]]. With `need_type` each group is wrapped as {entries, type}.
std::optional<int> ParseTxtReply(Environment* env, const unsigned char* buf,
                                 int len, Local<Array> ret, bool need_type) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ares_txt_ext* raw = nullptr;
  int status = ares_parse_txt_reply_ext(buf, len, &raw);
  AresData<ares_txt_ext> replies(raw);
  if (status != ARES_SUCCESS) return status;
  Local<Array> chunks;
  auto emit = [&]() -> bool {
    // The first record_start comes before any group exists, so an empty handle counts as success
    // with nothing to store.
    if (chunks.IsEmpty() || chunks->Length() == 0) return true;
    Local<Value> entry = chunks;
    if (need_type) {
      bool ok = true;
      entry = MakeRecord(isolate, context, {"entries", "type"},
                         {chunks, OneByteString(isolate, "TXT")}, &ok);
      if (!ok) return false;
    }
    return Append(context, ret, entry);
  };
  for (ares_txt_ext* chunk = raw; chunk != nullptr; chunk = chunk->next) {
    // A new record first stores the finished group and then opens a fresh array. The IsEmpty test
    // makes sure there is an array to append to even if the first chunk lacks the start mark.
    if (chunk->record_start || chunks.IsEmpty()) {
      if (!emit()) return kScriptFailure;
      chunks = Array::New(isolate);
    }
    // The chunk's own length is used because TXT data may contain zero bytes.
    if (!Append(context, chunks, Text(isolate, chunk->txt, chunk->length)))
      return kScriptFailure;
  }
  // The loop stores a group only when the next one starts, so the last group has to be stored here
  // or it would be lost.
  if (!emit()) return kScriptFailure;
  return ARES_SUCCESS;
}

std::optional<int> ParseSrvReply(Environment* env, const unsigned char* buf,
                                 int len, Local<Array> ret) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ares_srv_reply* raw = nullptr;
  int status = ares_parse_srv_reply(buf, len, &raw);
  AresData<ares_srv_reply> replies(raw);
  if (status != ARES_SUCCESS) return status;
  for (ares_srv_reply* srv = raw; srv != nullptr; srv = srv->next) {
    bool ok = true;
    Local<Object> record = MakeRecord(
        isolate, context, {"name", "port", "priority", "weight", "type"},
        {Text(isolate, srv->host), Integer::New(isolate, srv->port),
         Integer::New(isolate, srv->priority),
         Integer::New(isolate, srv->weight), OneByteString(isolate, "SRV")},
        &ok);
    if (!ok || !Append(context, ret, record)) return kScriptFailure;
  }
  return ARES_SUCCESS;
}

std::optional<int> ParseNaptrReply(Environment* env, const unsigned char* buf,
                                   int len, Local<Array> ret, bool need_type) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ares_naptr_reply* raw = nullptr;
  int status = ares_parse_naptr_reply(buf, len, &raw);
  AresData<ares_naptr_reply> replies(raw);
  if (status != ARES_SUCCESS) return status;
  for (ares_naptr_reply* naptr = raw; naptr != nullptr; naptr = naptr->next) {
    bool ok = true;
    Local<Value> type;
    // Left empty otherwise, which MakeRecord turns into a "type" property with the value
    // undefined.
    if (need_type) type = OneByteString(isolate, "NAPTR");
    Local<Object> record = MakeRecord(
        isolate, context,
        {"flags", "service", "regexp", "replacement", "order", "preference",
         "type"},
        {Text(isolate, reinterpret_cast<char*>(naptr->flags)),
         Text(isolate, reinterpret_cast<char*>(naptr->service)),
         Text(isolate, reinterpret_cast<char*>(naptr->regexp)),
         Text(isolate, naptr->replacement),
         Integer::New(isolate, naptr->order),
         Integer::New(isolate, naptr->preference), type},
        &ok);
    if (!ok || !Append(context, ret, record)) return kScriptFailure;
  }
  return ARES_SUCCESS;
}

std::optional<int> ParseCaaReply(Environment* env, const unsigned char* buf,
                                 int len, Local<Array> ret) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ares_caa_reply* raw = nullptr;
  int status = ares_parse_caa_reply(buf, len, &raw);
  AresData<ares_caa_reply> replies(raw);
  if (status != ARES_SUCCESS) return status;
  for (ares_caa_reply* caa = raw; caa != nullptr; caa = caa->next) {
    bool ok = true;
    Local<Object> record = MakeRecord(
        isolate, context, {"critical", "type"},
        {Integer::New(isolate, caa->critical), OneByteString(isolate, "CAA")},
        &ok);
    if (!ok) return kScriptFailure;
    // The tag and the value end at their first zero byte.
    const char* tag = reinterpret_cast<const char*>(caa->property);
    const char* value = reinterpret_cast<const char*>(caa->value);
    // The tag itself becomes the property name, so a record with the tag "issue" reads {critical,
    // type, issue: value}. That is why this property cannot be part of the fixed list given to
    // MakeRecord.
    if (record
            ->Set(context, Text(isolate, tag, strnlen(tag, caa->plength)),
                  Text(isolate, value, strnlen(value, caa->length)))
            .IsNothing() ||
        !Append(context, ret, record))
      return kScriptFailure;
  }
  return ARES_SUCCESS;
}

std::optional<int> ParseTlsaReply(Environment* env, const unsigned char* buf,
                                  int len, Local<Array> ret) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  std::vector<TlsaRecord> records;
  // TLSA goes through the reply walker instead of a c-ares parser. The records are held by value,
  // so there is no c-ares memory to free here.
  int status = FindTlsaRecords(buf, len, &records);
  if (status != ARES_SUCCESS) return status;
  for (const TlsaRecord& tlsa : records) {
    Local<ArrayBuffer> data = ArrayBuffer::New(isolate, tlsa.data.size());
    // The bytes are copied because `records` is destroyed on return while the ArrayBuffer lives on
    // in the script.
    memcpy(data->Data(), tlsa.data.data(), tlsa.data.size());
    bool ok = true;
    Local<Object> record = MakeRecord(
        isolate, context, {"certUsage", "selector", "match", "data"},
        {Integer::NewFromUnsigned(isolate, tlsa.cert_usage),
         Integer::NewFromUnsigned(isolate, tlsa.selector),
         Integer::NewFromUnsigned(isolate, tlsa.match), data},
        &ok);
    if (!ok || !Append(context, ret, record)) return kScriptFailure;
  }
  return ARES_SUCCESS;
}

Local<Object> MakeSoaRecord(Isolate* isolate, Local<Context> context,
                            const char* nsname, const char* hostmaster,
                            uint32_t serial, uint32_t refresh, uint32_t retry,
                            uint32_t expire, uint32_t minttl,
                            Local<Value> type, bool* ok) {
  // Shared by SoaTraits, which passes an empty `type`, and AnyTraits, which passes "SOA". The
  // serial uses the whole 32-bit range, so it is created as unsigned: 4000000000 stays 4000000000
  // rather than turning negative.
  return MakeRecord(
      isolate, context,
      {"nsname", "hostmaster", "serial", "refresh", "retry", "expire",
       "minttl", "type"},
      {Text(isolate, nsname), Text(isolate, hostmaster),
       Integer::NewFromUnsigned(isolate, serial),
       Integer::New(isolate, static_cast<int32_t>(refresh)),
       Integer::New(isolate, static_cast<int32_t>(retry)),
       Integer::New(isolate, static_cast<int32_t>(expire)),
       Integer::NewFromUnsigned(isolate, minttl), type},
      ok);
}

// c-ares hands the 32-bit TTL over as an int: one with the top bit set
// comes out negative. Such a TTL means zero (RFC 2181, section 8).
Local<Integer> TtlValue(Isolate* isolate, int ttl) {
  // The sign has to be tested before the cast: -1 gives 0 here, whereas the bare cast would give
  // 4294967295. A normal 300 passes through unchanged.
  return Integer::NewFromUnsigned(isolate, ttl < 0 ? 0 : static_cast<uint32_t>(ttl));
}

// The size chosen here is the capacity later handed to c-ares, so callers must take their count
// from this vector's size() and from nowhere else.
template <typename AddressTtl>
std::vector<AddressTtl> TtlBuffer(const ResponseData* response) {
  return std::vector<AddressTtl>(
      AnswerCountHint(response->buf.data(),
                      static_cast<int>(response->buf.size())));
}

// `AddressTtl` and `kType` have to match, ares_addrttl with kTypeA and ares_addr6ttl with
// kTypeAaaa, because ParseGeneralReply casts the buffer by type alone.
template <typename AddressTtl, int kType>
std::optional<int> ParseAddresses(QueryWrap* wrap, ResponseData* response) {
  // A host result carries names and no reply bytes, so there is nothing to parse.
  // ReverseTraits::Parse makes the opposite check.
  if (response->is_host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Array> ret = Array::New(isolate);
  std::vector<AddressTtl> addrttls = TtlBuffer<AddressTtl>(response);
  int naddrttls = static_cast<int>(addrttls.size());
  int type = kType;
  std::optional<int> status = ParseGeneralReply(
      env, response->buf.data(), static_cast<int>(response->buf.size()), &type,
      ret, &addrttls, &naddrttls);
  // The optional must be tested before it is dereferenced. Both kinds of failure return without
  // calling CallOnComplete, leaving the caller to report the status or the pending exception.
  if (!status || *status != ARES_SUCCESS) return status;
  Local<Array> ttls = Array::New(isolate);
  // After the parse `naddrttls` is the number of entries c-ares filled, which can be below the
  // buffer's size; slots past it hold no TTL from the reply.
  for (int i = 0; i < naddrttls; i++) {
    if (ttls->Set(context, i, TtlValue(isolate, addrttls[i].ttl))
            .IsNothing())
      return kScriptFailure;
  }
  // Delivery comes last, once both arrays are complete, so the script gets either the whole answer
  // or none of it.
  wrap->CallOnComplete(ret, ttls);
  return ARES_SUCCESS;
}

template <int kType>
std::optional<int> ParseNames(QueryWrap* wrap, ResponseData* response) {
  if (response->is_host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Local<Array> ret = Array::New(env->isolate());
  // The TTLs are dropped, so one slot is enough. It is still needed for kTypeCname, which goes
  // through the A parser and passes this buffer on; NS and PTR do not use it.
  std::vector<ares_addrttl> addrttls(1);
  int naddrttls = 1;
  int type = kType;
  std::optional<int> status = ParseGeneralReply(
      env, response->buf.data(), static_cast<int>(response->buf.size()), &type,
      ret, &addrttls, &naddrttls);
  if (!status || *status != ARES_SUCCESS) return status;
  wrap->CallOnComplete(ret);
  return ARES_SUCCESS;
}

// Runs one list parser into a new array and delivers it.
template <typename Parser>
std::optional<int> ParseList(QueryWrap* wrap, ResponseData* response,
                             Parser parser) {
  if (response->is_host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Local<Array> ret = Array::New(env->isolate());
  // `parser` fills `ret` and returns a status. If it fails part way, the half-filled array is
  // simply abandoned, since only full success reaches CallOnComplete.
  std::optional<int> status =
      parser(env, response->buf.data(), static_cast<int>(response->buf.size()),
             ret);
  if (!status || *status != ARES_SUCCESS) return status;
  wrap->CallOnComplete(ret);
  return ARES_SUCCESS;
}

// Replaces ret[from..] by records made from each element.
template <typename Make>
bool WrapElements(Local<Context> context, Local<Array> ret, uint32_t from,
                  Make make) {
  for (uint32_t i = from; i < ret->Length(); i++) {
    // A record's handles go with it once it is stored.
    v8::HandleScope record_scope(context->GetIsolate());
    Local<Value> element;
    if (!ret->Get(context, i).ToLocal(&element)) return false;
    bool ok = true;
    // `make` gets the index within the whole array, not one relative to `from`, so callers with a
    // side table must subtract their own offset. Storing at the same index keeps the order and the
    // length, so the loop bound does not move.
    Local<Object> record = make(i, element, &ok);
    if (!ok || ret->Set(context, i, record).IsNothing()) return false;
  }
  return true;
}

// A section fails on a script failure or on a status other than success and ARES_ENODATA. An ANY
// reply rarely has every kind, so a missing kind must not end the parse. After a false result the
// optional is known to hold a value.
bool SectionFailed(const std::optional<int>& status) {
  return !status || (*status != ARES_SUCCESS && *status != ARES_ENODATA);
}

}  // namespace

std::optional<int> ATraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseAddresses<ares_addrttl, kTypeA>(wrap, response);
}

std::optional<int> AaaaTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseAddresses<ares_addr6ttl, kTypeAaaa>(wrap, response);
}

std::optional<int> CnameTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseNames<kTypeCname>(wrap, response);
}

std::optional<int> NsTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseNames<kTypeNs>(wrap, response);
}

std::optional<int> PtrTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseNames<kTypePtr>(wrap, response);
}

std::optional<int> MxTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseList(wrap, response, ParseMxReply);
}

std::optional<int> SrvTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseList(wrap, response, ParseSrvReply);
}

std::optional<int> CaaTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseList(wrap, response, ParseCaaReply);
}

std::optional<int> TlsaTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseList(wrap, response, ParseTlsaReply);
}

std::optional<int> TxtTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseList(wrap, response,
                   [](Environment* env, const unsigned char* buf, int len,
                      Local<Array> ret) {
                     // Without the type, a record is a bare array of its chunks; the ANY path
                     // passes true and gets objects instead.
                     return ParseTxtReply(env, buf, len, ret, false);
                   });
}

std::optional<int> NaptrTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  return ParseList(wrap, response,
                   [](Environment* env, const unsigned char* buf, int len,
                      Local<Array> ret) {
                     return ParseNaptrReply(env, buf, len, ret, false);
                   });
}

std::optional<int> SoaTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  if (response->is_host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  ares_soa_reply* raw = nullptr;
  int status = ares_parse_soa_reply(
      response->buf.data(), static_cast<int>(response->buf.size()), &raw);
  // `soa` keeps the reply alive until return, so the name pointers read through `raw` below stay
  // valid while they are copied.
  AresData<ares_soa_reply> soa(raw);
  if (status != ARES_SUCCESS) return status;
  bool ok = true;
  // The empty type leaves the record's "type" property undefined, unlike the "SOA" given to
  // records in an ANY answer.
  Local<Object> record = MakeSoaRecord(
      env->isolate(), env->context(), raw->nsname, raw->hostmaster,
      raw->serial, raw->refresh, raw->retry, raw->expire, raw->minttl,
      Local<Value>(), &ok);
  if (!ok) return kScriptFailure;
  wrap->CallOnComplete(record);
  return ARES_SUCCESS;
}

// Runs one parser after another over the same reply bytes, each picking out its own kind and
// appending to the one array `ret`. The order of the sections is therefore the order the script
// sees: addresses or CNAME, AAAA, MX, NS, TXT, SRV, PTR, NAPTR, SOA, TLSA, CAA. Any failing
// section drops the whole answer.
std::optional<int> AnyTraits::Parse(QueryWrap* wrap, ResponseData* response) {
  if (response->is_host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  const unsigned char* buf = response->buf.data();
  const int len = static_cast<int>(response->buf.size());
  Local<Array> ret = Array::New(isolate);
  std::optional<int> status;

  // Addresses, or the name a CNAME chain leads to.
  std::vector<ares_addrttl> a_ttls = TtlBuffer<ares_addrttl>(response);
  int a_ttl_count = static_cast<int>(a_ttls.size());
  int type = kTypeCnameOrA;
  status = ParseGeneralReply(env, buf, len, &type, ret, &a_ttls, &a_ttl_count);
  if (SectionFailed(status)) return status;
  // Remembered as the start of the AAAA section. It counts whatever the first section stored, be
  // it addresses, one CNAME or nothing.
  uint32_t a_count = ret->Length();
  if (type == kTypeA) {
    // Both counts come from one c-ares parse; a reply that makes them
    // differ is a bad reply, not a broken invariant.
    if (*status == ARES_SUCCESS && a_count != static_cast<uint32_t>(a_ttl_count))
      return ARES_EBADRESP;
    // `ret` was empty before this section, so element i belongs to a_ttls[i]; the count check
    // above keeps that index inside the filled entries.
    if (!WrapElements(context, ret, 0, [&](uint32_t i, Local<Value> e, bool* ok) {
          return MakeRecord(isolate, context, {"address", "ttl", "type"},
                            {e, TtlValue(isolate, a_ttls[i].ttl),
                             OneByteString(isolate, "A")},
                            ok);
        }))
      return kScriptFailure;
  } else {
    // Also taken when the section had no data: `type` is then still kTypeCnameOrA and `ret` is
    // empty, so no element is wrapped.
    if (!WrapElements(context, ret, 0, [&](uint32_t, Local<Value> e, bool* ok) {
          return MakeRecord(isolate, context, {"value", "type"},
                            {e, OneByteString(isolate, "CNAME")}, ok);
        }))
      return kScriptFailure;
  }

  std::vector<ares_addr6ttl> aaaa_ttls = TtlBuffer<ares_addr6ttl>(response);
  int aaaa_ttl_count = static_cast<int>(aaaa_ttls.size());
  type = kTypeAaaa;
  status = ParseGeneralReply(env, buf, len, &type, ret, &aaaa_ttls,
                             &aaaa_ttl_count);
  if (SectionFailed(status)) return status;
  // On ARES_ENODATA nothing was appended and the count may still be the buffer's capacity, so the
  // comparison below would be meaningless.
  if (*status == ARES_SUCCESS) {
    // With 2 elements from the first section and 3 AAAA entries the length must be 5. The wrapping
    // then runs i from 2 to 4 and reads aaaa_ttls[0] to aaaa_ttls[2].
    if (ret->Length() != a_count + static_cast<uint32_t>(aaaa_ttl_count))
      return ARES_EBADRESP;
    if (!WrapElements(context, ret, a_count,
                      [&](uint32_t i, Local<Value> e, bool* ok) {
                        return MakeRecord(
                            isolate, context, {"address", "ttl", "type"},
                            {e,
                             TtlValue(isolate, aaaa_ttls[i - a_count].ttl),
                             OneByteString(isolate, "AAAA")},
                            ok);
                      }))
      return kScriptFailure;
  }

  // MX records already carry their type, so they need no wrapping; the same holds for SRV and CAA
  // further down.
  status = ParseMxReply(env, buf, len, ret);
  if (SectionFailed(status)) return status;

  auto names_of_type = [&](int name_type, const char* type_name) {
    // ParseGeneralReply appends bare strings behind the earlier records; `from` marks where they
    // begin so that only they are wrapped.
    uint32_t from = ret->Length();
    std::vector<ares_addrttl> unused(1);
    int unused_count = 1;
    // A local copy, because ParseGeneralReply takes the type by pointer and may change it.
    int t = name_type;
    std::optional<int> s =
        ParseGeneralReply(env, buf, len, &t, ret, &unused, &unused_count);
    if (SectionFailed(s)) return s;
    if (!WrapElements(context, ret, from,
                      [&](uint32_t, Local<Value> e, bool* ok) {
                        return MakeRecord(isolate, context, {"value", "type"},
                                          {e, OneByteString(isolate, type_name)},
                                          ok);
                      }))
      return kScriptFailure;
    return s;
  };
  status = names_of_type(kTypeNs, "NS");
  if (SectionFailed(status)) return status;

  status = ParseTxtReply(env, buf, len, ret, true);
  if (SectionFailed(status)) return status;

  status = ParseSrvReply(env, buf, len, ret);
  if (SectionFailed(status)) return status;

  status = names_of_type(kTypePtr, "PTR");
  if (SectionFailed(status)) return status;

  status = ParseNaptrReply(env, buf, len, ret, true);
  if (SectionFailed(status)) return status;

  std::optional<SoaRecord> soa;
  // Absence is signalled by an empty `soa` together with success, so this status is compared with
  // ARES_SUCCESS directly instead of going through SectionFailed.
  int soa_status = FindSoaRecord(buf, len, &soa);
  if (soa_status != ARES_SUCCESS) return soa_status;
  if (soa) {
    bool ok = true;
    Local<Object> record = MakeSoaRecord(
        isolate, context, soa->nsname.c_str(), soa->hostmaster.c_str(),
        soa->serial, soa->refresh, soa->retry, soa->expire, soa->minttl,
        OneByteString(isolate, "SOA"), &ok);
    if (!ok || !Append(context, ret, record)) return ARES_ENOMEM;
  }

  status = ParseTlsaReply(env, buf, len, ret);
  if (SectionFailed(status)) return status;

  status = ParseCaaReply(env, buf, len, ret);
  if (SectionFailed(status)) return status;

  // Reached also when each section found nothing, in which case the script receives an empty array
  // as a success.
  wrap->CallOnComplete(ret);
  return ARES_SUCCESS;
}

std::optional<int> ReverseTraits::Parse(QueryWrap* wrap,
                                        ResponseData* response) {
  // Only a host result has its names in host_aliases; a raw reply would give an empty list that
  // looks like a valid answer.
  if (!response->is_host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Isolate* isolate = env->isolate();
  Local<Array> names = Array::New(isolate);
  for (const std::string& alias : response->host_aliases) {
    // The names are std::string copies, so the stored size is used and nothing here depends on
    // c-ares memory.
    if (!Append(env->context(), names, Text(isolate, alias.data(), alias.size())))
      return kScriptFailure;
  }
  wrap->CallOnComplete(names);
  return ARES_SUCCESS;
}

}  // namespace cares_wrap
}  // namespace vorn
