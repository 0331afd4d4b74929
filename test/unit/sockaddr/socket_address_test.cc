#include <unordered_set>

#include "gtest/gtest.h"
#include "socket_address.h"

namespace {

using vorn::SocketAddress;
using R = SocketAddress::CompareResult;

SocketAddress Make(const char* text, uint32_t port = 0) {
  SocketAddress addr;
  // ASSERT_TRUE cannot be used here, because it returns without a value and this function must
  // return one. After a failure the test goes on with whatever addr holds.
  EXPECT_TRUE(SocketAddress::New(text, port, &addr)) << text;
  return addr;
}

TEST(SocketAddressTest, ParsesBothFamiliesAndRejectsText) {
  SocketAddress v4 = Make("10.0.0.1", 80);
  EXPECT_EQ(AF_INET, v4.family());
  EXPECT_EQ(16u, v4.length());
  EXPECT_EQ(80, v4.port());
  EXPECT_EQ("10.0.0.1", v4.address());
  // The text is not kept: address() prints from the parsed bytes, so "fe80::0:1" comes back in its
  // short form.
  SocketAddress v6 = Make("fe80::0:1", 443);
  EXPECT_EQ(AF_INET6, v6.family());
  EXPECT_EQ(28u, v6.length());
  EXPECT_EQ("fe80::1", v6.address());
  SocketAddress bad;
  EXPECT_FALSE(SocketAddress::New("not-an-ip", 1, &bad));
  // With the family given, valid text of the other family is refused rather than converted.
  EXPECT_FALSE(SocketAddress::New(AF_INET6, "1.2.3.4", 1, &bad));
  // Ports keep their low 16 bits.
  EXPECT_EQ(1, Make("1.2.3.4", 65537).port());
}

TEST(SocketAddressTest, MatchesAndComparesAcrossFamilies) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
    R order;
  };
  for (const Case& c : {
           Case{"::ffff:10.0.0.1", "10.0.0.1", true, R::kSame},
           Case{"10.0.0.1", "::ffff:10.0.0.1", true, R::kSame},
           Case{"::1", "10.0.0.1", false, R::kNotComparable},
           Case{"10.0.0.1", "::1", false, R::kNotComparable},
           Case{"10.0.0.2", "10.0.0.10", false, R::kLessThan},
           Case{"::2", "::1", false, R::kGreaterThan},
           Case{"1::", "::ffff", false, R::kGreaterThan},
           Case{"10.0.0.3", "::ffff:10.0.0.2", false, R::kGreaterThan},
           Case{"fe80::1", "fe80::1", true, R::kSame},
       }) {
    SocketAddress a = Make(c.a);
    SocketAddress b = Make(c.b);
    EXPECT_EQ(c.match, a.is_match(b)) << c.a << " " << c.b;
    EXPECT_EQ(c.order, a.compare(b)) << c.a << " " << c.b;
  }
}

TEST(SocketAddressTest, NetworkMembership) {
  struct Case {
    const char* address;
    const char* network;
    int prefix;
    bool inside;
  };
  for (const Case& c : {
           Case{"10.1.2.3", "10.0.0.0", 8, true},
           Case{"11.1.2.3", "10.0.0.0", 8, false},
           Case{"1.2.3.4", "0.0.0.0", 0, true},
           Case{"::1", "0.0.0.0", 0, false},
           Case{"::ffff:10.9.9.9", "10.0.0.0", 8, true},
           Case{"::ffff:10.0.0.1", "10.0.0.1", 32, true},
           Case{"192.168.1.77", "::ffff:192.168.1.0", 120, true},
           Case{"192.168.1.77", "::ffff:0:0", 96, true},
           Case{"192.168.1.77", "::ffff:192.168.1.77", 128, true},
           Case{"192.168.1.77", "::1", 128, false},
           Case{"fe80::1", "fe80::", 127, true},
           Case{"fe80::2", "fe80::", 127, false},
           Case{"fe80::1:0:0:1", "fe80::", 64, true},
           Case{"fe81::1", "fe80::", 15, true},
           Case{"fe81::1", "fe80::", 16, false},
       }) {
    EXPECT_EQ(c.inside, Make(c.address).is_in_network(Make(c.network), c.prefix))
        << c.address << " in " << c.network << "/" << c.prefix;
  }
}

TEST(SocketAddressTest, EqualityAndHashesSeePortsOrNot) {
  SocketAddress a = Make("10.0.0.1", 1);
  SocketAddress b = Make("10.0.0.1", 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, Make("10.0.0.1", 1));
  EXPECT_NE(SocketAddress::Hash()(a), SocketAddress::Hash()(b));
  // IpEqual and IpHash leave the port out and must be used together, since keys that compare equal
  // have to hash alike.
  EXPECT_TRUE(SocketAddress::IpEqual()(a, b));
  EXPECT_EQ(SocketAddress::IpHash()(a), SocketAddress::IpHash()(b));
  EXPECT_FALSE(SocketAddress::IpEqual()(a, Make("::ffff:10.0.0.1", 1)));
  // Uses the port-aware Hash with operator==, so 100 ports in two families make 200 separate keys.
  std::unordered_set<SocketAddress, SocketAddress::Hash> set;
  for (int port = 0; port < 100; port++) {
    set.insert(Make("10.0.0.1", port));
    set.insert(Make("fe80::1", port));
  }
  EXPECT_EQ(200u, set.size());
  EXPECT_EQ(1u, set.count(Make("fe80::1", 42)));
}

TEST(SocketAddressTest, FlowLabelsStayWithinTwentyBits) {
  SocketAddress v6 = Make("::1");
  // The mask is also the largest label allowed, so this value is accepted and one more must end
  // the process. EXPECT_DEATH runs its statement in a child process, and the empty pattern accepts
  // any output.
  v6.set_flow_label(SocketAddress::kLabelMask);
  EXPECT_EQ(SocketAddress::kLabelMask, v6.flow_label());
  EXPECT_EQ(0u, Make("1.2.3.4").flow_label());
  EXPECT_DEATH(v6.set_flow_label(SocketAddress::kLabelMask + 1), "");
}

TEST(SocketAddressTest, HashOfShortKeysIsStableAndSpread) {
  const uint8_t key[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  std::unordered_set<uint64_t> seen;
  // Each key is a prefix of the longer ones, so four different hashes show that the added bytes or
  // the length take part in the result.
  for (size_t length : {4u, 6u, 16u, 18u}) {
    uint64_t h = vorn::RapidHashShort(key, length);
    EXPECT_EQ(h, vorn::RapidHashShort(key, length));
    seen.insert(h);
  }
  EXPECT_EQ(4u, seen.size());
}

}  // namespace
