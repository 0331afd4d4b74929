/*
 * Holds an IPv4 or IPv6 address with its port in a socket structure and parses, prints, hashes,
 * compares and matches it against networks. Addresses come from text, from a sockaddr or from a
 * libuv handle, and stay in network byte order; the helpers convert to host order where numeric
 * order matters. Comparison and matching treat an IPv4-mapped IPv6 address as its IPv4
 * counterpart, while equality and hashing keep the families apart. SocketAddressBase exposes a
 * shared address to scripts, checking its arguments on construction and copying fields out on
 * request.
 */
#include "socket_address.h"

#include <cstring>

#include "base_object-inl.h"
#include "env-inl.h"
#include "tcp_wrap.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Uint32;
using v8::Value;

namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d); the IPv4 address fills the
// last 4.
constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Points into `addr`, so the result must not outlive it. The bytes are in network order: 4 for
// AF_INET, 16 otherwise. Any family but AF_INET is read as IPv6, so callers check the family
// first.
const uint8_t* AddressBytes(const SocketAddress& addr) {
  if (addr.family() == AF_INET) {
    return reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(addr.data())->sin_addr);
  }
  return reinterpret_cast<const sockaddr_in6*>(addr.data())->sin6_addr.s6_addr;
}

bool IsIPv4Mapped(const uint8_t* bytes16) {
  return memcmp(bytes16, kMappedPrefix, sizeof(kMappedPrefix)) == 0;
}

uint32_t HostOrder32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

uint64_t BigEndian64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; i++) value = (value << 8) | bytes[i];
  return value;
}

SocketAddress::CompareResult Compare(uint64_t a, uint64_t b) {
  if (a < b) return SocketAddress::CompareResult::kLessThan;
  if (a > b) return SocketAddress::CompareResult::kGreaterThan;
  return SocketAddress::CompareResult::kSame;
}

bool InNetwork4(uint32_t address, uint32_t network, int prefix) {
  uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  return ((address ^ network) & mask) == 0;
}

bool InNetwork6(const uint8_t* address, const uint8_t* network, int prefix) {
  if (prefix == 128) return memcmp(address, network, 16) == 0;
  // Whole bytes are compared first, then the leading bits of the next one. A prefix of 20 gives 2
  // whole bytes and 4 bits, so the mask is 0xf0 and only the upper half of byte 2 counts. `prefix`
  // must be 0 to 128.
  int whole = prefix / 8;
  if (memcmp(address, network, whole) != 0) return false;
  int rest = prefix % 8;
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return ((address[whole] ^ network[whole]) & mask) == 0;
}

// memcpy permits unaligned input. The value follows the machine's byte order, which is why
// ordering uses BigEndian64 instead and this serves only the hash.
uint64_t Read64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

uint64_t Read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Replaces the two factors with their 128-bit product: the low half goes to *a, the high half to
// *b.
void Multiply(uint64_t* a, uint64_t* b) {
  __uint128_t r = static_cast<__uint128_t>(*a) * *b;
  *a = static_cast<uint64_t>(r);
  *b = static_cast<uint64_t>(r >> 64);
}

// Folds both halves of the product into one word, so the high bits also affect the result.
uint64_t Mix(uint64_t a, uint64_t b) {
  Multiply(&a, &b);
  return a ^ b;
}

// Packs the optional port and the address into one contiguous key, leaving out the other structure
// fields. Lengths are 4 or 16 bytes without the port, 6 or 18 with it; the buffer fits the
// largest, 2 + 16. The port stays in network order, as only identical bytes matter here.
template <typename T>
size_t HashKey(const SocketAddress& addr, bool with_port) {
  uint8_t key[18];
  size_t length = 0;
  if (with_port) {
    uint16_t port = addr.family() == AF_INET
        ? reinterpret_cast<const sockaddr_in*>(addr.data())->sin_port
        : reinterpret_cast<const sockaddr_in6*>(addr.data())->sin6_port;
    memcpy(key, &port, 2);
    length = 2;
  }
  size_t size = addr.family() == AF_INET ? 4 : 16;
  memcpy(key + length, AddressBytes(addr), size);
  return RapidHashShort(key, length + size);
}

}  // namespace

// Takes 4 to 32 bytes and reads each of them at least once, letting reads overlap rather than
// padding. The length is mixed in as well, so it influences the result alongside the bytes.
uint64_t RapidHashShort(const uint8_t* p, size_t length) {
  constexpr uint64_t kC1 = 0x8bb84b93962eacc9ull;
  constexpr uint64_t kC2 = 0x4b33a62ed433d4a3ull;
  constexpr uint64_t kC7 = 0xaaaaaaaaaaaaaaaaull;
  constexpr uint64_t kSeed = 0x422765567d8fbfd6ull;
  uint64_t s = kSeed;
  uint64_t a = 0;
  uint64_t b = 0;
  if (length <= 16) {
    CHECK_GE(length, 4);
    s ^= length;
    if (length >= 8) {
      a = Read64(p);
      b = Read64(p + length - 8);
    } else {
      // For a 6-byte key these reads cover bytes 0-3 and 2-5; for a 4-byte key both read the same
      // bytes. Fewer than 4 would read outside the key, hence the check above.
      a = Read32(p);
      b = Read32(p + length - 4);
    }
  } else {
    CHECK_LE(length, 32);
    // The first 16 bytes are folded into the seed, then the last 16 are read. An 18-byte key is
    // thus covered by bytes 0-15 and 2-17.
    s = Mix(Read64(p) ^ kC2, Read64(p + 8) ^ s);
    a = Read64(p + length - 16) ^ length;
    b = Read64(p + length - 8);
  }
  a ^= kC1;
  b ^= s;
  Multiply(&a, &b);
  return Mix(a ^ kC7, b ^ kC1 ^ length);
}

// Agrees with operator==: equal addresses have the same address and port bytes. IPv6 addresses
// that differ only in another field, such as the flow label, share a hash and are told apart by
// the equality test.
size_t SocketAddress::Hash::operator()(const SocketAddress& addr) const {
  switch (addr.family()) {
    case AF_INET: return HashKey<sockaddr_in>(addr, true);
    case AF_INET6: return HashKey<sockaddr_in6>(addr, true);
    default: UNREACHABLE();
  }
}

// Ignores the port, so every port of a host hashes alike. It pairs with IpEqual; operator== would
// still separate the ports.
size_t SocketAddress::IpHash::operator()(const SocketAddress& addr) const {
  switch (addr.family()) {
    case AF_INET:
    case AF_INET6:
      return HashKey<sockaddr_in>(addr, false);
    default: UNREACHABLE();
  }
}

bool SocketAddress::IpEqual::operator()(const SocketAddress& a,
                                        const SocketAddress& b) const {
  if (a.family() != b.family()) return false;
  switch (a.family()) {
    case AF_INET: return memcmp(AddressBytes(a), AddressBytes(b), 4) == 0;
    case AF_INET6: return memcmp(AddressBytes(a), AddressBytes(b), 16) == 0;
    default: UNREACHABLE();
  }
}

SocketAddress::SocketAddress(const sockaddr* addr) {
  // Only the family's own size is copied, so clearing first leaves the rest of the storage
  // defined. For any family but AF_INET the source must hold a full sockaddr_in6.
  memset(&address_, 0, sizeof(address_));
  size_t size = addr->sa_family == AF_INET ? sizeof(sockaddr_in)
                                           : sizeof(sockaddr_in6);
  memcpy(&address_, addr, size);
}

// Accepts numeric addresses only, with no name lookup, and returns false for text that does not
// parse. libuv fills in family and port before parsing, so `addr` may be altered even on failure.
bool SocketAddress::ToSockAddr(int32_t family, const char* host, uint32_t port,
                               sockaddr_storage* addr) {
  switch (family) {
    case AF_INET:
      return uv_ip4_addr(host, port, reinterpret_cast<sockaddr_in*>(addr)) == 0;
    case AF_INET6:
      return uv_ip6_addr(host, port, reinterpret_cast<sockaddr_in6*>(addr)) == 0;
    default:
      UNREACHABLE();
  }
}

bool SocketAddress::New(const char* host, uint32_t port, SocketAddress* addr) {
  // IPv4 is tried first: "::1" fails there, and the IPv6 attempt then overwrites whatever the
  // first one left.
  return New(AF_INET, host, port, addr) || New(AF_INET6, host, port, addr);
}

bool SocketAddress::New(int32_t family, const char* host, uint32_t port,
                        SocketAddress* addr) {
  return ToSockAddr(family, host, port, &addr->address_);
}

namespace {

// One body for the four libuv name getters, chosen at compile time. When the getter fails, for
// instance for the peer of an unconnected socket, the result is a default-constructed address
// rather than an error code.
template <typename Handle, int (*F)(const Handle*, sockaddr*, int*)>
SocketAddress FromName(const Handle& handle) {
  SocketAddress addr;
  int len = sizeof(sockaddr_storage);
  if (F(&handle, reinterpret_cast<sockaddr*>(addr.storage()), &len) != 0)
    return SocketAddress();
  // length() depends on the family just written, so this confirms that libuv filled in a structure
  // of the expected size.
  CHECK_EQ(static_cast<size_t>(len), addr.length());
  return addr;
}

}  // namespace

SocketAddress SocketAddress::FromSockName(const uv_udp_t& h) {
  return FromName<uv_udp_t, uv_udp_getsockname>(h);
}
SocketAddress SocketAddress::FromSockName(const uv_tcp_t& h) {
  return FromName<uv_tcp_t, uv_tcp_getsockname>(h);
}
SocketAddress SocketAddress::FromPeerName(const uv_udp_t& h) {
  return FromName<uv_udp_t, uv_udp_getpeername>(h);
}
SocketAddress SocketAddress::FromPeerName(const uv_tcp_t& h) {
  return FromName<uv_tcp_t, uv_tcp_getpeername>(h);
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  // Compares the structure's bytes, so the port counts, and for IPv6 the flow label and scope id
  // too. Use IpEqual or is_match to compare addresses alone.
  return family() == other.family() &&
         memcmp(&address_, &other.address_, length()) == 0;
}

int SocketAddress::port() const {
  CHECK(family() == AF_INET || family() == AF_INET6);
  if (family() == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(data())->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(data())->sin6_port);
}

std::string GetSocketAddressText(const sockaddr* addr) {
  CHECK(addr->sa_family == AF_INET || addr->sa_family == AF_INET6);
  // Large enough for the longest text of either family with its terminator. Port and scope id are
  // not part of the text.
  char text[INET6_ADDRSTRLEN];
  const void* src =
      addr->sa_family == AF_INET
          ? static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr)
          : static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
  uv_inet_ntop(addr->sa_family, src, text, sizeof(text));
  return text;
}

std::string SocketAddress::address() const {
  return GetSocketAddressText(data());
}

uint32_t SocketAddress::flow_label() const {
  if (family() != AF_INET6) return 0;
  return reinterpret_cast<const sockaddr_in6*>(data())->sin6_flowinfo;
}

void SocketAddress::set_flow_label(uint32_t label) {
  // Aborts on a wrong family or a label that is too wide, so callers must check both beforehand,
  // as the script constructor does.
  CHECK_EQ(family(), AF_INET6);
  CHECK_LE(label, kLabelMask);
  reinterpret_cast<sockaddr_in6*>(&address_)->sin6_flowinfo = label;
}

bool SocketAddress::is_match(const SocketAddress& other) const {
  if (family() == other.family()) {
    if (family() == AF_INET)
      return memcmp(AddressBytes(*this), AddressBytes(other), 4) == 0;
    if (family() == AF_INET6)
      return memcmp(AddressBytes(*this), AddressBytes(other), 16) == 0;
    return false;
  }
  // Sorts the pair by family so one test serves both directions. If the pair is not one of each,
  // the check below rejects it.
  const SocketAddress* v6 = family() == AF_INET6 ? this : &other;
  const SocketAddress* v4 = family() == AF_INET ? this : &other;
  if (v6->family() != AF_INET6 || v4->family() != AF_INET) return false;
  const uint8_t* bytes = AddressBytes(*v6);
  return IsIPv4Mapped(bytes) && memcmp(bytes + 12, AddressBytes(*v4), 4) == 0;
}

// Orders by address alone, never by port, and tells where this address stands relative to `other`.
// Mixed families are ordered only when the IPv6 side is IPv4-mapped; otherwise the result is
// kNotComparable, which callers must handle apart from the three orderings.
SocketAddress::CompareResult SocketAddress::compare(
    const SocketAddress& other) const {
  int a = family();
  int b = other.family();
  if (a == AF_INET && b == AF_INET) {
    return Compare(HostOrder32(AddressBytes(*this)),
                   HostOrder32(AddressBytes(other)));
  }
  if (a == AF_INET6 && b == AF_INET6) {
    const uint8_t* x = AddressBytes(*this);
    const uint8_t* y = AddressBytes(other);
    // The upper 8 bytes decide unless they are equal; only then do the lower 8 count.
    CompareResult high = Compare(BigEndian64(x), BigEndian64(y));
    if (high != CompareResult::kSame) return high;
    return Compare(BigEndian64(x + 8), BigEndian64(y + 8));
  }
  if (a == AF_INET && b == AF_INET6) {
    const uint8_t* y = AddressBytes(other);
    if (!IsIPv4Mapped(y)) return CompareResult::kNotComparable;
    return Compare(HostOrder32(AddressBytes(*this)), HostOrder32(y + 12));
  }
  if (a == AF_INET6 && b == AF_INET) {
    const uint8_t* x = AddressBytes(*this);
    if (!IsIPv4Mapped(x)) return CompareResult::kNotComparable;
    return Compare(HostOrder32(x + 12), HostOrder32(AddressBytes(other)));
  }
  return CompareResult::kNotComparable;
}

// `prefix` counts bits of the network's own family, so it must be at most 32 for an IPv4 network
// and 128 for an IPv6 one. An IPv6 address can lie in an IPv4 network only if it is IPv4-mapped.
bool SocketAddress::is_in_network(const SocketAddress& network,
                                  int prefix) const {
  int a = family();
  int n = network.family();
  if (a == AF_INET && n == AF_INET) {
    return InNetwork4(HostOrder32(AddressBytes(*this)),
                      HostOrder32(AddressBytes(network)), prefix);
  }
  if (a == AF_INET6 && n == AF_INET) {
    const uint8_t* x = AddressBytes(*this);
    if (!IsIPv4Mapped(x)) return false;
    return InNetwork4(HostOrder32(x + 12), HostOrder32(AddressBytes(network)),
                      prefix);
  }
  if (a == AF_INET && n == AF_INET6) {
    const uint8_t* net = AddressBytes(network);
    if (prefix == 128) {
      return IsIPv4Mapped(net) &&
             memcmp(net + 12, AddressBytes(*this), 4) == 0;
    }
    uint8_t mapped[16];
    memcpy(mapped, kMappedPrefix, 12);
    memcpy(mapped + 12, AddressBytes(*this), 4);
    return InNetwork6(mapped, net, prefix);
  }
  if (a == AF_INET6 && n == AF_INET6) {
    return InNetwork6(AddressBytes(*this), AddressBytes(network), prefix);
  }
  return false;
}

// --- Script class.

SocketAddressBase::SocketAddressBase(Environment* env, Local<Object> wrap,
                                     std::shared_ptr<SocketAddress> address)
    : BaseObject(env, wrap), address_(std::move(address)) {
  // The script object controls the wrapper's lifetime from here on; the address itself is shared
  // and lasts while any holder keeps it.
  MakeWeak();
}

Local<FunctionTemplate> SocketAddressBase::GetConstructorTemplate(
    Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t = data->socketaddress_constructor_template();
  // The template is built once and cached. HasInstance relies on this: objects made from one
  // template are not instances of another.
  if (!t.IsEmpty()) return t;
  Isolate* isolate = env->isolate();
  t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "SocketAddress"));
  SetProtoMethod(isolate, t, "detail", Detail);
  SetProtoMethod(isolate, t, "legacyDetail", LegacyDetail);
  SetProtoMethodNoSideEffect(isolate, t, "flowlabel", GetFlowLabel);
  data->set_socketaddress_constructor_template(t);
  return t;
}

void SocketAddressBase::Initialize(Environment* env, Local<Object> target) {
  SetConstructorFunction(env->context(), target, "SocketAddress",
                         GetConstructorTemplate(env));
}

bool SocketAddressBase::HasInstance(Environment* env, Local<Value> value) {
  return GetConstructorTemplate(env)->HasInstance(value);
}

// Makes a script object for an existing address. Instantiating the instance template does not run
// New, so no arguments are parsed. If instantiation fails, the pointer returned is empty.
BaseObjectPtr<SocketAddressBase> SocketAddressBase::Create(
    Environment* env, std::shared_ptr<SocketAddress> address) {
  Local<Object> obj;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&obj))
    return BaseObjectPtr<SocketAddressBase>();
  return MakeBaseObject<SocketAddressBase>(env, obj, std::move(address));
}

void SocketAddressBase::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // Expects host, port, family and flow label in that order. Wrong types for the first three, or
  // an unknown family, abort the process, so the calling script must validate them; a bad label or
  // unparsable host throws instead.
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsInt32());
  CHECK(args[2]->IsInt32());
  Utf8Value host(env->isolate(), args[0]);
  int32_t port = args[1].As<Int32>()->Value();
  int32_t family = args[2].As<Int32>()->Value();
  CHECK(family == AF_INET || family == AF_INET6);
  // A flow label is a 20-bit field: a wider value is refused, never cut.
  if (!args[3]->IsUint32() ||
      (family == AF_INET6 &&
       args[3].As<Uint32>()->Value() > SocketAddress::kLabelMask)) {
    THROW_ERR_OUT_OF_RANGE(env, "The flow label must be a 20-bit unsigned integer");
    return;
  }
  uint32_t flow_label = args[3].As<Uint32>()->Value();
  auto address = std::make_shared<SocketAddress>();
  if (!SocketAddress::New(family, *host, static_cast<uint32_t>(port),
                          address.get())) {
    THROW_ERR_INVALID_ADDRESS(env);
    return;
  }
  // Parsing rewrites the structure, so the label is set afterwards. For IPv4 it must still be an
  // unsigned integer but is then ignored.
  if (family == AF_INET6) address->set_flow_label(flow_label);
  new SocketAddressBase(env, args.This(), std::move(address));
}

void SocketAddressBase::Detail(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  Local<Object> detail = args[0].As<Object>();
  SocketAddressBase* base = BaseObject::FromJSObject<SocketAddressBase>(args.This());
  if (base == nullptr) return;
  const SocketAddress& addr = *base->address_;
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Value> address;
  if (!v8::String::NewFromUtf8(isolate, addr.address().c_str()).ToLocal(&address))
    return;
  // Fills the caller's object and returns that same object. The first failed Set stops the chain,
  // leaving earlier fields in place and the exception pending.
  if (detail->Set(context, env->isolate_data()->address_string(), address)
          .IsNothing() ||
      detail->Set(context, env->isolate_data()->port_string(),
                  Integer::New(isolate, addr.port()))
          .IsNothing() ||
      detail->Set(context, env->isolate_data()->family_string(),
                  Integer::New(isolate, addr.family()))
          .IsNothing() ||
      detail->Set(context, FIXED_ONE_BYTE_STRING(isolate, "flowlabel"),
                  Integer::NewFromUnsigned(isolate, addr.flow_label()))
          .IsNothing())
    return;
  args.GetReturnValue().Set(detail);
}

void SocketAddressBase::LegacyDetail(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBase* base = BaseObject::FromJSObject<SocketAddressBase>(args.This());
  if (base == nullptr) return;
  Local<Object> obj;
  // Builds a fresh object with AddressToJS instead of filling one supplied by the caller; a
  // failure returns without setting a result.
  if (!AddressToJS(env, base->address_->data()).ToLocal(&obj)) return;
  args.GetReturnValue().Set(obj);
}

void SocketAddressBase::GetFlowLabel(const FunctionCallbackInfo<Value>& args) {
  SocketAddressBase* base = BaseObject::FromJSObject<SocketAddressBase>(args.This());
  if (base == nullptr) return;
  // Yields 0 for IPv4. The method only reads, as its registration without side effects requires.
  args.GetReturnValue().Set(base->address_->flow_label());
}

}  // namespace vorn
