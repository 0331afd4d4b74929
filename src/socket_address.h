// One IPv4 or IPv6 socket address as a value (address, port, flow label),
// its matching and ordering rules, and the script class "SocketAddress".
#ifndef SRC_SOCKET_ADDRESS_H_
#define SRC_SOCKET_ADDRESS_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <uv.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base_object.h"
#include "memory_tracker.h"

namespace vorn {

class Environment;

// A system address held by value in storage wide enough for either family. The family field inside
// that storage decides how the rest is read, so there is no separate type tag to keep in step.
class SocketAddress : public MemoryRetainer {
 public:
  // Test results by name, not by sign: kNotComparable is 2, above zero just as kGreaterThan is.
  enum class CompareResult : int8_t {
    kNotComparable = 2,
    kLessThan = -1,
    kSame = 0,
    kGreaterThan = 1,
  };

  // Twenty one-bits, the width of the flow label in an IPv6 header: 0x12345678 & kLabelMask leaves
  // 0x45678.
  static constexpr uint32_t kLabelMask = 0xFFFFF;

  struct Hash {
    size_t operator()(const SocketAddress& addr) const;
  };
  // In an unordered container that uses IpHash with IpEqual, addresses that IpEqual calls equal
  // must also hash alike, so a change to one functor has to be matched in the other.
  struct IpHash {
    size_t operator()(const SocketAddress& addr) const;
  };
  struct IpEqual {
    bool operator()(const SocketAddress& a, const SocketAddress& b) const;
  };

  static bool ToSockAddr(int32_t family, const char* host, uint32_t port,
                         sockaddr_storage* addr);
  static bool New(const char* host, uint32_t port, SocketAddress* addr);
  static bool New(int32_t family, const char* host, uint32_t port,
                  SocketAddress* addr);
  static SocketAddress FromSockName(const uv_udp_t& handle);
  static SocketAddress FromSockName(const uv_tcp_t& handle);
  static SocketAddress FromPeerName(const uv_udp_t& handle);
  static SocketAddress FromPeerName(const uv_tcp_t& handle);

  // Zeroing makes the family AF_UNSPEC (0), so family() is well defined before an address has been
  // stored.
  SocketAddress() { memset(&address_, 0, sizeof(address_)); }
  explicit SocketAddress(const sockaddr* addr);

  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }

  int family() const { return address_.ss_family; }
  // Only AF_INET gets the short size. Any other family takes the IPv6 size, including the 0 of a
  // default-constructed address: on Linux that is 16 bytes for IPv4 and 28 otherwise.
  size_t length() const {
    return family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  }
  const sockaddr* data() const {
    return reinterpret_cast<const sockaddr*>(&address_);
  }
  // Gives writable access to the member itself, not to a copy. Writing another family through it
  // changes what family() and length() return, and the pointer is good only while this object
  // lives.
  sockaddr_storage* storage() { return &address_; }
  int port() const;
  std::string address() const;
  uint32_t flow_label() const;
  void set_flow_label(uint32_t label);

  bool is_match(const SocketAddress& other) const;
  CompareResult compare(const SocketAddress& other) const;
  bool is_in_network(const SocketAddress& network, int prefix) const;

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SocketAddress"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  sockaddr_storage address_;
};

// The text of an IPv4 or IPv6 system address.
std::string GetSocketAddressText(const sockaddr* addr);

// rapidhash (version 3, seed 0) of a short key, as the address hashes use.
uint64_t RapidHashShort(const uint8_t* key, size_t length);

// Ties a script object to a shared address. Holders of the same shared_ptr see one object, so a
// change made through one of them shows through the others.
class SocketAddressBase : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);
  static BaseObjectPtr<SocketAddressBase> Create(
      Environment* env, std::shared_ptr<SocketAddress> address);

  SocketAddressBase(Environment* env, v8::Local<v8::Object> wrap,
                    std::shared_ptr<SocketAddress> address);

  // Returns a reference to the member; copy the shared_ptr to keep the address alive after this
  // wrapper is gone.
  const std::shared_ptr<SocketAddress>& address() const { return address_; }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SocketAddressBase"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Detail(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LegacyDetail(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFlowLabel(const v8::FunctionCallbackInfo<v8::Value>& args);

  std::shared_ptr<SocketAddress> address_;
};

}  // namespace vorn

#endif  // SRC_SOCKET_ADDRESS_H_
