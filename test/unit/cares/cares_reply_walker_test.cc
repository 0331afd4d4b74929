#include "cares_reply_walker.h"

#include <ares.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cares_wrap.h"

namespace vorn {
namespace cares_wrap {
namespace {

using Bytes = std::vector<unsigned char>;

void Append(Bytes* out, std::initializer_list<int> bytes) {
  for (int b : bytes) out->push_back(static_cast<unsigned char>(b));
}

void AppendName(Bytes* out, const std::string& name) {
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out->push_back(static_cast<unsigned char>(dot - start));
    out->insert(out->end(), name.begin() + start, name.begin() + dot);
    start = dot + 1;
  }
  out->push_back(0);
}

void Append16(Bytes* out, int value) { Append(out, {value >> 8, value & 255}); }
void Append32(Bytes* out, uint32_t value) {
  Append(out, {int(value >> 24), int((value >> 16) & 255), int((value >> 8) & 255),
               int(value & 255)});
}

// A reply to one question about "q.test" with `answers` answer records.
Bytes Header(int answers) {
  Bytes out;
  Append(&out, {0x12, 0x34, 0x81, 0x80});
  Append16(&out, 1);
  Append16(&out, answers);
  Append16(&out, 0);
  Append16(&out, 0);
  AppendName(&out, "q.test");
  Append16(&out, 255);
  Append16(&out, 1);
  return out;
}

void AppendRecord(Bytes* out, int type, const Bytes& data) {
  Append(out, {0xc0, 12});  // the question's name
  Append16(out, type);
  Append16(out, 1);
  Append32(out, 300);
  Append16(out, static_cast<int>(data.size()));
  out->insert(out->end(), data.begin(), data.end());
}

Bytes SoaData() {
  Bytes data;
  AppendName(&data, "ns.test");
  AppendName(&data, "root.test");
  for (uint32_t v : {7u, 3600u, 600u, 0xffffffffu, 300u}) Append32(&data, v);
  return data;
}

TEST(CaresReplyWalkerTest, FindsTheSoaRecordAmongOthers) {
  Bytes reply = Header(3);
  AppendRecord(&reply, 1, {192, 0, 2, 1});
  AppendRecord(&reply, 6, SoaData());
  AppendRecord(&reply, 1, {192, 0, 2, 2});
  std::optional<SoaRecord> soa;
  ASSERT_EQ(FindSoaRecord(reply.data(), int(reply.size()), &soa), ARES_SUCCESS);
  ASSERT_TRUE(soa);
  EXPECT_EQ(soa->nsname, "ns.test");
  EXPECT_EQ(soa->hostmaster, "root.test");
  EXPECT_EQ(soa->serial, 7u);
  EXPECT_EQ(soa->refresh, 3600u);
  EXPECT_EQ(soa->retry, 600u);
  EXPECT_EQ(soa->expire, 0xffffffffu);
  EXPECT_EQ(soa->minttl, 300u);

  Bytes without = Header(1);
  AppendRecord(&without, 1, {192, 0, 2, 1});
  ASSERT_EQ(FindSoaRecord(without.data(), int(without.size()), &soa), ARES_SUCCESS);
  EXPECT_FALSE(soa);
}

// Every cut through a reply, and a few broken ones, give EBADRESP: never a
// read past the end.
TEST(CaresReplyWalkerTest, MalformedRepliesAreBadResponses) {
  Bytes reply = Header(2);
  AppendRecord(&reply, 52, {3, 1, 1, 0xaa, 0xbb});
  AppendRecord(&reply, 6, SoaData());
  for (size_t cut = 0; cut < reply.size(); cut++) {
    Bytes part(reply.begin(), reply.begin() + cut);
    std::optional<SoaRecord> soa;
    std::vector<TlsaRecord> tlsa;
    SCOPED_TRACE(cut);
    EXPECT_EQ(FindSoaRecord(part.data(), int(part.size()), &soa), ARES_EBADRESP);
    EXPECT_EQ(FindTlsaRecords(part.data(), int(part.size()), &tlsa), ARES_EBADRESP);
  }

  struct Broken {
    const char* what;
    Bytes reply;
  };
  Bytes pointer_loop = Header(1);
  Append(&pointer_loop, {0xc0, static_cast<int>(pointer_loop.size())});
  Bytes soa_too_short = Header(1);
  Bytes short_soa = SoaData();
  short_soa.resize(short_soa.size() - 4);
  AppendRecord(&soa_too_short, 6, short_soa);
  Bytes data_past_end = Header(1);
  AppendRecord(&data_past_end, 52, {3, 1, 1, 9});
  data_past_end[data_past_end.size() - 5] = 40;  // the data length
  for (const Broken& broken : {Broken{"pointer loop", pointer_loop},
                               Broken{"SOA shorter than its numbers", soa_too_short},
                               Broken{"data past the end", data_past_end}}) {
    SCOPED_TRACE(broken.what);
    std::optional<SoaRecord> soa;
    std::vector<TlsaRecord> tlsa;
    EXPECT_EQ(FindSoaRecord(broken.reply.data(), int(broken.reply.size()), &soa),
              ARES_EBADRESP);
    if (std::string(broken.what) != "SOA shorter than its numbers") {
      EXPECT_EQ(FindTlsaRecords(broken.reply.data(), int(broken.reply.size()), &tlsa),
                ARES_EBADRESP);
    }
  }
}

TEST(CaresReplyWalkerTest, TlsaRecordsSkipOtherTypesAndEmptyData) {
  Bytes cname;
  AppendName(&cname, "other.test");
  Bytes reply = Header(4);
  AppendRecord(&reply, 5, cname);
  AppendRecord(&reply, 52, {3, 1, 1, 0xde, 0xad});
  AppendRecord(&reply, 52, {3, 1, 1});
  AppendRecord(&reply, 52, {2, 0, 2, 0x01});
  std::vector<TlsaRecord> records;
  ASSERT_EQ(FindTlsaRecords(reply.data(), int(reply.size()), &records), ARES_SUCCESS);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].cert_usage, 3);
  EXPECT_EQ(records[0].selector, 1);
  EXPECT_EQ(records[0].match, 1);
  EXPECT_EQ(records[0].data, (Bytes{0xde, 0xad}));
  EXPECT_EQ(records[1].cert_usage, 2);
  EXPECT_EQ(records[1].match, 2);
  EXPECT_EQ(records[1].data, (Bytes{0x01}));
}

TEST(CaresReplyWalkerTest, AnswerCountHint) {
  Bytes three = Header(3);
  Bytes none = Header(0);
  Bytes tiny = {1, 2, 3};
  EXPECT_EQ(AnswerCountHint(three.data(), int(three.size())), 3);
  EXPECT_EQ(AnswerCountHint(none.data(), int(none.size())), 1);
  EXPECT_EQ(AnswerCountHint(tiny.data(), int(tiny.size())), 256);
}

TEST(CaresErrorNameTest, NamesAndUnknownCodes) {
  EXPECT_STREQ(AresErrorName(1), "ENODATA");
  EXPECT_STREQ(AresErrorName(10), "EBADRESP");
  EXPECT_STREQ(AresErrorName(11), "ECONNREFUSED");
  EXPECT_STREQ(AresErrorName(17), "EBADSTR");
  EXPECT_STREQ(AresErrorName(24), "ECANCELLED");
  for (int code : {0, -1, 25, 1000}) EXPECT_STREQ(AresErrorName(code), "UNKNOWN_ARES_ERROR");
}

}  // namespace
}  // namespace cares_wrap
}  // namespace vorn
