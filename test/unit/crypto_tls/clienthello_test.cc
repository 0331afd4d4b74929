// The ClientHello reader: waits for whole records, reports session id,
// server name and ticket flag once, and ends on anything it does not
// understand so OpenSSL can judge the bytes itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crypto_clienthello.h"

namespace vorn::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* out, size_t value) {
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

Bytes Extension(uint16_t type, const Bytes& body) {
  Bytes out;
  Put16(&out, type);
  Put16(&out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes ServerName(const std::vector<std::pair<uint8_t, std::string>>& names) {
  Bytes list;
  for (const auto& [type, name] : names) {
    list.push_back(type);
    Put16(&list, name.size());
    list.insert(list.end(), name.begin(), name.end());
  }
  Bytes body;
  Put16(&body, list.size());
  body.insert(body.end(), list.begin(), list.end());
  return Extension(0, body);
}

// One TLS record holding a ClientHello.
Bytes Hello(size_t session_size, const std::vector<Bytes>& extensions,
            bool with_extensions = true, uint8_t minor = 3,
            uint8_t handshake_type = 1) {
  Bytes hello = {3, minor};
  hello.insert(hello.end(), 32, 0x11);  // random
  hello.push_back(static_cast<uint8_t>(session_size));
  hello.insert(hello.end(), session_size, 0x22);
  Put16(&hello, 2);
  hello.push_back(0x13);
  hello.push_back(0x01);
  hello.push_back(1);  // one compression method
  hello.push_back(0);
  if (with_extensions) {
    Bytes all;
    for (const Bytes& e : extensions) all.insert(all.end(), e.begin(), e.end());
    Put16(&hello, all.size());
    hello.insert(hello.end(), all.begin(), all.end());
  }
  Bytes handshake = {handshake_type, 0};
  Put16(&handshake, hello.size());
  handshake.insert(handshake.end(), hello.begin(), hello.end());
  Bytes record = {22, 3, 1};
  Put16(&record, handshake.size());
  record.insert(record.end(), handshake.begin(), handshake.end());
  return record;
}

struct Recorder {
  int hellos = 0;
  int ends = 0;
  std::string session;
  std::string servername;
  size_t servername_size = 0;
  bool ticket = false;
  ClientHelloParser parser;

  Recorder() {
    parser.Start(
        [](void* arg, const ClientHelloParser::ClientHello& hello) {
          auto* self = static_cast<Recorder*>(arg);
          self->hellos++;
          self->session.assign(reinterpret_cast<const char*>(hello.session_id),
                               hello.session_id ? hello.session_size : 0);
          self->servername_size = hello.servername_size;
          if (hello.servername != nullptr) {
            self->servername.assign(
                reinterpret_cast<const char*>(hello.servername),
                hello.servername_size);
          }
          self->ticket = hello.has_ticket;
        },
        [](void* arg) { static_cast<Recorder*>(arg)->ends++; }, this);
  }
  void Feed(const Bytes& data, size_t count) { parser.Parse(data.data(), count); }
  void Feed(const Bytes& data) { Feed(data, data.size()); }
};

TEST(ClientHelloParserTest, ReportsTheHelloOnceWhenWhole) {
  Bytes record = Hello(32, {ServerName({{0, "example.com"}}),
                            Extension(35, {1, 2, 3})});
  Recorder r;
  r.Feed(record, 4);
  EXPECT_EQ(r.hellos + r.ends, 0);
  r.Feed(record, record.size() / 2);
  EXPECT_EQ(r.hellos, 0);
  r.Feed(record);
  EXPECT_EQ(r.hellos, 1);
  EXPECT_EQ(r.session, std::string(32, '\x22'));
  EXPECT_EQ(r.servername, "example.com");
  EXPECT_TRUE(r.ticket);
  r.Feed(record);  // paused: no second report
  EXPECT_EQ(r.hellos, 1);
  r.parser.End();
  r.parser.End();
  EXPECT_EQ(r.ends, 1);
  EXPECT_TRUE(r.parser.IsEnded());
}

TEST(ClientHelloParserTest, FieldsTable) {
  struct Case {
    const char* name;
    Bytes record;
    std::string servername;
    size_t servername_size;
    bool ticket;
  } cases[] = {
      {"no extensions", Hello(4, {}, false), "", 0, false},
      {"two host names", Hello(0, {ServerName({{0, "a.test"}, {0, "b.test"}})}),
       "b.test", 6, false},
      {"other name type first", Hello(0, {ServerName({{1, "x"}, {0, "a.test"}})}),
       "", 0, false},
      {"empty ticket", Hello(0, {Extension(35, {})}), "", 0, false},
      {"long host name", Hello(0, {ServerName({{0, std::string(300, 'h')}})}),
       std::string(44, 'h'), 44, false},
      {"not a ClientHello", Hello(0, {}, true, 3, 2), "", 0, false},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.Feed(c.record);
    EXPECT_EQ(r.hellos, 1) << c.name;
    EXPECT_EQ(r.ends, 0) << c.name;
    EXPECT_EQ(r.servername_size, c.servername_size) << c.name;
    EXPECT_EQ(r.servername, c.servername) << c.name;
    EXPECT_EQ(r.ticket, c.ticket) << c.name;
  }
}

TEST(ClientHelloParserTest, EndsOnWhatItDoesNotUnderstand) {
  Bytes too_long = {22, 3, 1};
  Put16(&too_long, 16389);
  Bytes not_tls = {25, 3, 1, 0, 10};
  Bytes tiny = {22, 3, 1, 0, 5, 1, 0, 0, 1, 3};
  struct Case {
    const char* name;
    Bytes record;
  } cases[] = {
      {"record too long", too_long},
      {"content type 25", not_tls},
      {"record of five bytes", tiny},
      {"version 3.4", Hello(0, {}, true, 4)},
      {"session id of 33 bytes", Hello(33, {})},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.Feed(c.record);
    EXPECT_EQ(r.hellos, 0) << c.name;
    EXPECT_EQ(r.ends, 1) << c.name;
  }
}

}  // namespace
}  // namespace vorn::crypto
