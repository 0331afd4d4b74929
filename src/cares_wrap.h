// Name resolution for scripts: the "cares_wrap" binding. Host and service
// lookups go through the system resolver on the thread pool; resolver
// channels and record queries go through c-ares.
#ifndef SRC_CARES_WRAP_H_
#define SRC_CARES_WRAP_H_

#include <netdb.h>
#include <uv.h>

#include <cstdint>
#include <string>

#include "req_wrap.h"

namespace vorn {
namespace cares_wrap {

// Result orders of "getaddrinfo".
enum DnsOrder : uint8_t {
  kDnsOrderVerbatim = 0,
  kDnsOrderIpv4First = 1,
  kDnsOrderIpv6First = 2,
};

// The code of the "pending queries" refusal of setServers.
constexpr int kPendingQueries = -1000;

// The "vorn.dns.native" trace category: whether it records, and its flag.
bool DnsTraced();
const uint8_t* DnsTraceFlag();

// The error-code name of a c-ares status ("ENODATA" ... "ECANCELLED").
const char* AresErrorName(int status);

class GetAddrInfoReqWrap final : public ReqWrap<uv_getaddrinfo_t> {
 public:
  GetAddrInfoReqWrap(Environment* env, v8::Local<v8::Object> req_wrap_obj,
                     uint8_t order);

  uint8_t order() const { return order_; }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "GetAddrInfoReqWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  const uint8_t order_;
};

class GetNameInfoReqWrap final : public ReqWrap<uv_getnameinfo_t> {
 public:
  GetNameInfoReqWrap(Environment* env, v8::Local<v8::Object> req_wrap_obj);

  // Hands the access-denied error for `resource` to "oncomplete".
  void InsufficientPermissionError(const std::string& resource);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "GetNameInfoReqWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }
};

// Registers "ChannelWrap" and its methods (cares_channel.cc).
void InitializeChannel(Environment* env, v8::Local<v8::Object> target);
void RegisterChannelExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_CARES_WRAP_H_
