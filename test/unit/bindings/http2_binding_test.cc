// The http2 binding: settings and header packing, padding, custom-settings
// lists (no environment), then the binding surface on a real environment:
// shared buffers, constants, malformed lists as coded errors and the
// outstanding-ping and settings limits on a session fed by script.
#include <cstring>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "vorn_http2.h"
#include "vorn_http2_util.h"
#include "vorn_realm.h"

namespace {

using vorn::http2::CustomSettings;
using vorn::http2::PackedHeadersResult;
using vorn::http2::PackedOriginsResult;

// Copies by iterator, so NUL bytes inside the text survive and count towards its size.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(Http2Settings, DefaultsAndEntriesFollowTheFlags) {
  uint32_t buffer[vorn::http2::IDX_SETTINGS_COUNT] = {};
  // A stale count goes in first; the last expected value, 0, shows that loading the defaults
  // clears it. Slot 7 ends as 127, seven flag bits, one for each standard setting.
  buffer[vorn::http2::IDX_SETTINGS_CUSTOM_COUNT] = 3;
  vorn::http2::RefreshDefaultSettings(buffer);
  const uint32_t expected[] = {4096, 1, 65535, 16384, 4294967295u,
                               65535, 0, 127, 0};
  for (size_t i = 0; i < 9; i++) EXPECT_EQ(buffer[i], expected[i]) << i;

  nghttp2_settings_entry entries[vorn::http2::kMaxSettingsEntries];
  // All seven standard settings, in identifier order (connect protocol last).
  ASSERT_EQ(vorn::http2::SettingsEntriesFromBuffer(buffer, entries), 7u);
  // Identifier order is not buffer order: the initial window size sits in slot 2 but has
  // identifier 4. Identifier 7 has no entry here.
  const int32_t ids[] = {1, 2, 3, 4, 5, 6, 8};
  for (size_t i = 0; i < 7; i++) EXPECT_EQ(entries[i].settings_id, ids[i]);

  // Flags 0x05: header table size then initial window size, packed to the
  // twelve bytes a peer reads.
  buffer[vorn::http2::IDX_SETTINGS_FLAGS] = 0x05;
  // Flag bits follow the buffer slots: 0x05 is bits 0 and 2, and these two sizes are slots 0 and
  // 2. The other slots keep their defaults but give no entry.
  buffer[vorn::http2::IDX_SETTINGS_HEADER_TABLE_SIZE] = 8192;
  buffer[vorn::http2::IDX_SETTINGS_INITIAL_WINDOW_SIZE] = 1048576;
  size_t count = vorn::http2::SettingsEntriesFromBuffer(buffer, entries);
  ASSERT_EQ(count, 2u);
  uint8_t packed[12];
  ASSERT_EQ(nghttp2_pack_settings_payload(packed, sizeof(packed), entries,
                                          count),
            12);
  // Six bytes for each entry, a two-byte identifier and a four-byte value, high byte first: 8192
  // is 0x00002000 and 1048576 is 0x00100000.
  const uint8_t wire[] = {0x00, 0x01, 0x00, 0x00, 0x20, 0x00,
                          0x00, 0x04, 0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(0, memcmp(packed, wire, sizeof(wire)));
}

TEST(Http2Settings, CustomCountAboveTenIsBounded) {
  uint32_t buffer[vorn::http2::IDX_SETTINGS_COUNT] = {};
  buffer[vorn::http2::IDX_SETTINGS_FLAGS] = 0;
  // A count past the ten pairs the buffer holds must not read beyond it.
  buffer[vorn::http2::IDX_SETTINGS_CUSTOM_COUNT] = 4000;
  // Pairs start at slot 9, identifier first. The tenth (k = 9) takes slots 27 and 28, the last of
  // the 29 that scripts see in settingsBuffer.
  for (uint32_t k = 0; k < 10; k++) {
    buffer[9 + 2 * k] = 100 + k;
    buffer[10 + 2 * k] = k;
  }
  nghttp2_settings_entry entries[vorn::http2::kMaxSettingsEntries];
  EXPECT_EQ(vorn::http2::SettingsEntriesFromBuffer(buffer, entries), 10u);
  CustomSettings remote;
  vorn::http2::AllowedRemoteCustomSettings(buffer, &remote);
  EXPECT_EQ(remote.count, 10u);
  // An allowed identifier is stored with bit 16 set. Identifiers on the wire have 16 bits, so a
  // marked one cannot equal a received one.
  EXPECT_EQ(remote.entries[0].settings_id, 100 | 0x10000);
}

TEST(Http2Settings, CustomListsRecordReplaceAndReport) {
  uint32_t buffer[vorn::http2::IDX_SETTINGS_COUNT] = {};
  buffer[vorn::http2::IDX_SETTINGS_CUSTOM_COUNT] = 2;
  buffer[9] = 0x20;
  buffer[11] = 0x21;
  CustomSettings remote;
  vorn::http2::AllowedRemoteCustomSettings(buffer, &remote);
  // Allowed but not received: not reported.
  buffer[12] = 77;
  // The count drops from 2 to 0, so anything left in the pair slots, such as the 77, is no part of
  // the result.
  vorn::http2::WriteCustomSettings(remote, buffer);
  EXPECT_EQ(buffer[vorn::http2::IDX_SETTINGS_CUSTOM_COUNT], 0u);
  // Received: reported; an identifier never allowed is ignored.
  vorn::http2::RecordRemoteCustomSetting(&remote, {0x21, 9});
  vorn::http2::RecordRemoteCustomSetting(&remote, {0x30, 1});
  vorn::http2::WriteCustomSettings(remote, buffer);
  ASSERT_EQ(buffer[vorn::http2::IDX_SETTINGS_CUSTOM_COUNT], 1u);
  // Reported pairs are packed to the front: 0x21 was allowed second, in slot 11, and moves to slot
  // 9 because 0x20 never arrived.
  EXPECT_EQ(buffer[9], 0x21u);
  EXPECT_EQ(buffer[10], 9u);

  // The same identifier sent twice fills one entry with the later value; an
  // eleventh identifier does not fit the list.
  CustomSettings local;
  // Identifier 3 is a standard setting (maximum concurrent streams), so it is not kept as a custom
  // one.
  nghttp2_settings_entry sent[] = {{0x40, 1}, {0x40, 2}, {3, 5}};
  vorn::http2::UpdateLocalCustomSettings(&local, sent, 3);
  ASSERT_EQ(local.count, 1u);
  EXPECT_EQ(local.entries[0].value, 2u);
  // Ten new identifiers, 0x50 to 0x59, join the 0x40 already there: nine fill the list to ten and
  // 0x59 is dropped.
  for (int32_t id = 0x50; id < 0x5a; id++) {
    nghttp2_settings_entry one = {id, 1};
    vorn::http2::UpdateLocalCustomSettings(&local, &one, 1);
  }
  EXPECT_EQ(local.count, 10u);
}

// One packed text, the field count claimed for it and the expected outcome. The entries are
// checked on failure too: malformed text leaves none, too many fields leave one.
struct HeaderCase {
  const char* name;
  std::string text;
  uint32_t count;
  PackedHeadersResult result;
  size_t entries;
};

// A field is name, NUL, value, NUL and one flag byte, so the shortest full field here, a, b, takes
// five bytes. The explicit lengths count the NULs and must change with the text.
TEST(Http2Headers, PackedTexts) {
  const HeaderCase cases[] = {
      {"one field", std::string("a\0b\0\0", 5), 1, PackedHeadersResult::kOk, 1},
      {"empty", "", 0, PackedHeadersResult::kOk, 0},
      {"empty value", std::string("x\0\0\0", 4), 1, PackedHeadersResult::kOk, 1},
      {"more fields than count", std::string("a\0b\0\0c\0d\0\0", 10), 1,
       PackedHeadersResult::kTooManyFields, 1},
      {"fewer fields than count", std::string("a\0b\0\0", 5), 2,
       PackedHeadersResult::kMalformed, 0},
      {"ends inside a value", std::string("a\0bc", 4), 1,
       PackedHeadersResult::kMalformed, 0},
      {"ends before the flag", std::string("a\0b\0", 4), 1,
       PackedHeadersResult::kMalformed, 0},
      {"text with count 0", std::string("a\0b\0\0", 5), 0,
       PackedHeadersResult::kMalformed, 0},
      {"no terminator at all", "abc", 1, PackedHeadersResult::kMalformed, 0},
  };
  for (const HeaderCase& c : cases) {
    // nghttp2_nv holds plain pointers and owns no bytes, so the text stays in a variable that
    // lives beside the entries.
    std::vector<uint8_t> text = Bytes(c.text);
    std::vector<nghttp2_nv> entries;
    EXPECT_EQ(vorn::http2::ParsePackedHeaders(text.data(), text.size(),
                                              c.count, &entries),
              c.result)
        << c.name;
    EXPECT_EQ(entries.size(), c.entries) << c.name;
  }

  std::vector<uint8_t> text = Bytes(std::string("ab\0cde\0\1", 8));
  std::vector<nghttp2_nv> entries;
  ASSERT_EQ(vorn::http2::ParsePackedHeaders(text.data(), text.size(), 1,
                                            &entries),
            PackedHeadersResult::kOk);
  EXPECT_EQ(entries[0].namelen, 2u);
  EXPECT_EQ(entries[0].valuelen, 3u);
  EXPECT_EQ(entries[0].flags, NGHTTP2_NV_FLAG_NO_INDEX);

  // Too many fields: one entry that nghttp2 refuses as a header.
  text = Bytes(std::string("a\0b\0\0c\0d\0\0", 10));
  vorn::http2::ParsePackedHeaders(text.data(), text.size(), 1, &entries);
  EXPECT_EQ(entries[0].namelen, 1u);
  EXPECT_EQ(entries[0].name[0], 0);
}

TEST(Http2Origins, PackedTexts) {
  // Origins have no flag byte, just a NUL after each: twice 14 + 1 makes 30.
  std::vector<uint8_t> text =
      Bytes(std::string("https://a.test\0https://b.test\0", 30));
  std::vector<nghttp2_origin_entry> entries;
  ASSERT_EQ(vorn::http2::ParsePackedOrigins(text.data(), text.size(), 2,
                                            &entries),
            PackedOriginsResult::kOk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].origin_len, 14u);
  EXPECT_EQ(entries[1].origin_len, 14u);
  // The claimed count must match exactly. Two origins against a count of 1 are too many and leave
  // one entry of length 1; a count of 3 or a missing last NUL is malformed.
  EXPECT_EQ(vorn::http2::ParsePackedOrigins(text.data(), text.size(), 1,
                                            &entries),
            PackedOriginsResult::kTooMany);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].origin_len, 1u);
  EXPECT_EQ(vorn::http2::ParsePackedOrigins(text.data(), text.size(), 3,
                                            &entries),
            PackedOriginsResult::kMalformed);
  EXPECT_EQ(vorn::http2::ParsePackedOrigins(text.data(), text.size() - 1, 2,
                                            &entries),
            PackedOriginsResult::kMalformed);
}

TEST(Http2Padding, Strategies) {
  // Aligned rounds the length plus the 9-byte frame header up to a multiple of 8: 10 + 9 = 19
  // becomes 24, which leaves 15. An unknown strategy, 7 in the last row, adds nothing.
  struct {
    uint32_t strategy;
    size_t length;
    size_t max;
    size_t padded;
  } cases[] = {
      {vorn::http2::PADDING_STRATEGY_ALIGNED, 7, 100, 7},    // 7 + 9 = 16
      {vorn::http2::PADDING_STRATEGY_ALIGNED, 10, 100, 15},  // 15 + 9 = 24
      {vorn::http2::PADDING_STRATEGY_ALIGNED, 10, 12, 12},   // cut short
      {vorn::http2::PADDING_STRATEGY_MAX, 10, 300, 300},
      {vorn::http2::PADDING_STRATEGY_NONE, 10, 300, 10},
      {7, 10, 300, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vorn::http2::SelectPadding(c.strategy, c.length, c.max),
              c.padded)
        << c.strategy << "/" << c.length;
  }
}

TEST(Http2Statistics, EventsThatNeverHappenedReportZero) {
  // Times are in nanoseconds, start first. An end of 0 means the event never came; plain
  // subtraction would give a false duration there.
  EXPECT_EQ(vorn::http2::MillisecondsSince(5000000, 0), 0);
  EXPECT_EQ(vorn::http2::MillisecondsSince(1000000, 3500000), 2.5);
}

TEST(Http2Errors, TranslatedCodes) {
  // The library's negative codes become HTTP/2 protocol error codes; one without a mapping, such
  // as -9999, becomes 2, the internal error.
  EXPECT_EQ(vorn::http2::TranslateNghttp2ErrorCode(NGHTTP2_ERR_REFUSED_STREAM),
            7u);
  EXPECT_EQ(vorn::http2::TranslateNghttp2ErrorCode(NGHTTP2_ERR_PROTO), 1u);
  EXPECT_EQ(vorn::http2::TranslateNghttp2ErrorCode(NGHTTP2_ERR_HEADER_COMP),
            9u);
  EXPECT_EQ(vorn::http2::TranslateNghttp2ErrorCode(NGHTTP2_ERR_STREAM_CLOSED),
            5u);
  EXPECT_EQ(vorn::http2::TranslateNghttp2ErrorCode(-9999), 2u);
}

class Http2BindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    UsePlainBufferPrototype();
    v8::Local<v8::Object> binding =
        MakeBinding(nullptr, &vorn::http2::Initialize);
    SetGlobal("binding", binding);
    // codeOf gives the code of a thrown error, or its name when it has no code, so an engine error
    // shows as TypeError.
    Run(R"JS(
      globalThis.codeOf = (f) => {
        try { f(); } catch (e) { return e.code || e.name; }
        return 'none';
      };
    )JS");
  }
};

TEST_F(Http2BindingTest, SharedBuffersAndConstants) {
  EXPECT_EQ(RunToString(R"JS(
    binding.refreshDefaultSettings();
    Array.from(binding.settingsBuffer.slice(0, 9)).join()
  )JS"),
            "4096,1,65535,16384,4294967295,65535,0,127,0");
  // The views lie end to end: four with 8-byte elements (9 * 8 = 72, 72 + 6 * 8 = 120), then two
  // with 4-byte ones (240 + 14 * 4 = 296). Changing one length moves every view behind it.
  EXPECT_EQ(RunToString(R"JS(
    const views = ['sessionState', 'streamState', 'streamStats',
                   'sessionStats', 'optionsBuffer', 'settingsBuffer'];
    views.map((v) => `${binding[v].byteOffset}:${binding[v].length}`).join()
  )JS"),
            "0:9,72:6,120:6,168:9,240:14,296:29");
  EXPECT_EQ(RunToString(R"JS(
    const c = binding.constants;
    const keys = Object.keys(c);
    [keys[0], keys[keys.length - 1], keys.includes('NGHTTP2_HCAT_REQUEST'),
     keys.includes('STREAM_OPTION_GET_TRAILERS'), c.NGHTTP2_ERR_NOMEM,
     c.NGHTTP2_FLAG_ACK, c.PADDING_STRATEGY_CALLBACK,
     c.HTTP2_HEADER_STATUS, c.HTTP2_HEADER_CONTENT_MD5,
     c.HTTP2_HEADER_HTTP2_SETTINGS, c.HTTP2_METHOD_BASELINE_CONTROL,
     c.DEFAULT_SETTINGS_MAX_CONCURRENT_STREAMS,
     binding.nameForErrorCode.length, binding.nameForErrorCode[13]].join()
  )JS"),
            "NGHTTP2_ERR_FRAME_SIZE_ERROR,"
            "HTTP_STATUS_NETWORK_AUTHENTICATION_REQUIRED,false,false,-901,1,1,"
            ":status,content-md5,http2-settings,BASELINE-CONTROL,4294967295,"
            "14,NGHTTP2_HTTP_1_1_REQUIRED");
  // Read-only: a strict assignment throws and the value stays.
  EXPECT_EQ(RunToString(R"JS(
    [codeOf(() => { 'use strict'; binding.constants.NGHTTP2_NO_ERROR = 5; }),
     binding.constants.NGHTTP2_NO_ERROR].join()
  )JS"),
            "TypeError,0");
  // The settings of the packing test above, written through the shared view: slot 7 is the flags,
  // slot 8 the custom count.
  EXPECT_EQ(RunToString(R"JS(
    binding.settingsBuffer[7] = 0x05;
    binding.settingsBuffer[0] = 8192;
    binding.settingsBuffer[2] = 1048576;
    binding.settingsBuffer[8] = 0;
    Array.from(binding.packSettings()).join()
  )JS"),
            "0,1,0,0,32,0,0,4,0,16,0,0");
}

TEST_F(Http2BindingTest, MalformedListsAreCodedErrors) {
  Run(R"JS(
    binding.refreshDefaultSettings();
    binding.optionsBuffer[13] = 0;
    const noop = () => {};
    binding.setCallbackFunctions(noop, noop, noop, noop, noop, noop, noop,
                                 noop, noop, noop, noop);
    globalThis.session = new binding.Http2Session(0);
  )JS");
  // Among the broken rules: two origins claimed for one, an origin without its NUL, a ping payload
  // of 7 bytes where HTTP/2 has 8, an alternative service on stream 0 without an origin, one of
  // 16400 characters in all, and a plain string where a text and count pair belongs.
  EXPECT_EQ(RunToString(R"JS(
    [codeOf(() => binding.setCallbackFunctions(() => {})),
     codeOf(() => new binding.Http2Session(7)),
     codeOf(() => session.origin('https://a.test\0', 2)),
     codeOf(() => session.origin('https://a.test', 1)),
     codeOf(() => session.ping(new Uint8Array(7), () => {})),
     codeOf(() => session.altsvc(0, '', 'h2=":443"')),
     codeOf(() => session.altsvc(0, 'x'.repeat(16000), 'y'.repeat(400))),
     codeOf(() => session.request(['a\0b\0\0', 2], 0, 0, 16, false)),
     codeOf(() => session.request(['a\0b', 1], 0, 0, 16, false)),
     codeOf(() => session.request('nope', 0, 0, 16, false)),
     codeOf(() => session.consume({}))].join()
  )JS"),
            "ERR_INVALID_ARG_VALUE,ERR_INVALID_ARG_VALUE,"
            "ERR_HTTP2_INVALID_ORIGIN,ERR_HTTP2_INVALID_ORIGIN,"
            "ERR_HTTP2_PING_LENGTH,ERR_HTTP2_ALTSVC_INVALID_ORIGIN,"
            "ERR_HTTP2_ALTSVC_LENGTH,ERR_HTTP2_INVALID_HEADERS,"
            "ERR_HTTP2_INVALID_HEADERS,ERR_HTTP2_INVALID_HEADERS,"
            "ERR_INVALID_ARG_TYPE");
  Run("session.destroy(0, true);");
}

TEST_F(Http2BindingTest, EleventhPingAndSettingsAreRefused) {
  // Ten calls return true, so element 9 is the tenth true. The eleventh calls back at once with
  // ack false and then returns false; the callback's push runs inside the outer call's argument,
  // so its text comes first. Destroying the session adds nothing before the lists are read.
  EXPECT_EQ(RunToString(R"JS(
    binding.refreshDefaultSettings();
    binding.optionsBuffer[13] = 0;
    const noop = () => {};
    binding.setCallbackFunctions(noop, noop, noop, noop, noop, noop, noop,
                                 noop, noop, noop, noop);
    const s = new binding.Http2Session(1);
    const pings = [];
    const settings = [];
    for (let i = 0; i < 11; i++) {
      pings.push(s.ping(undefined, (ack, ms, payload) =>
        pings.push(`cb:${ack}:${typeof ms}:${payload}`)));
      settings.push(s.settings((ack, ms) =>
        settings.push(`cb:${ack}:${typeof ms}`)));
    }
    s.destroy(0, true);
    [pings.slice(9).join(), settings.slice(9).join()].join('|')
  )JS"),
            "true,cb:false:number:undefined,false|true,cb:false:number,false");
}

}  // namespace
