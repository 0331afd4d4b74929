// A parser listening to a native stream: reads land in the realm's shared
// buffer (heap blocks while it is lent), are parsed where they landed and
// reported through kOnExecute; the end of the stream goes to the listener
// below, and unconsume gives the stream back.
#include <uv.h>

#include <string>
#include <vector>

#include "http_parser_fixture.h"
#include "stream_base.h"
#include "vorn_http_parser.h"
#include "vorn_realm.h"

namespace {

using vorn::http_parser::BindingData;
using vorn::http_parser::Parser;

// A stream that reads nothing by itself; the test emits its reads.
class FakeStream : public vorn::StreamResource {
 public:
  int ReadStart() override { return 0; }
  int ReadStop() override { return 0; }
  int DoShutdown(vorn::ShutdownWrap*) override { return 0; }
  int DoWrite(vorn::WriteWrap*, uv_buf_t*, size_t, uv_stream_t*) override {
    return 0;
  }
};

// The bottom listener: records what reaches it.
class RecordingListener : public vorn::StreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t size) override {
    storage.resize(size);
    return uv_buf_init(storage.data(), static_cast<unsigned int>(size));
  }
  void OnStreamRead(ssize_t nread, const uv_buf_t&) override {
    reads.push_back(nread);
  }
  std::vector<char> storage;
  std::vector<ssize_t> reads;
};

class HttpParserConsumeTest : public HttpParserBindingFixture {
 protected:
  void SetUp() override {
    HttpParserBindingFixture::SetUp();
    v8::Local<v8::Value> object = Run(R"JS(
      const { HTTPParser } = binding;
      const p = new HTTPParser();
      p.initialize(HTTPParser.REQUEST, {});
      globalThis.log = [];
      p[HTTPParser.kOnHeadersComplete] = (a, b, h, m, url) => { log.push(url); return 0; };
      p[HTTPParser.kOnExecute] = (ret) => {
        const current = p.getCurrentBuffer();
        log.push(`exec:${ret}:${String.fromCharCode.apply(null, current)}`);
      };
      globalThis.parser = p;
      p
    )JS");
    parser_ = vorn::BaseObject::FromJSObject<Parser>(object);
    ASSERT_NE(parser_, nullptr);
    stream_.PushStreamListener(&bottom_);
    stream_.PushStreamListener(parser_);
  }

  void TearDown() override {
    if (parser_->stream() != nullptr) stream_.RemoveStreamListener(parser_);
    stream_.RemoveStreamListener(&bottom_);
    Run("globalThis.parser = undefined; globalThis.binding = undefined");
    EnvironmentTest::TearDown();
  }

  // Emits `text` as one read through a buffer the stream allocated.
  void Read(const std::string& text) {
    uv_buf_t buf = stream_.EmitAlloc(text.size());
    ASSERT_GE(buf.len, text.size());
    memcpy(buf.base, text.data(), text.size());
    stream_.EmitRead(static_cast<ssize_t>(text.size()), buf);
  }

  BindingData* binding_data() { return BindingData::Get(realm()); }

  FakeStream stream_;
  RecordingListener bottom_;
  Parser* parser_ = nullptr;
};

TEST_F(HttpParserConsumeTest, ReadsAreParsedAndReportedWhereTheyLanded) {
  Read("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HT");
  Read("TP/1.1\r\n\r\n");
  EXPECT_EQ(
      "/a|exec:37:GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HT|/b|"
      "exec:10:TP/1.1\r\n\r\n|0",
      RunToString("[...log, parser.getCurrentBuffer().length].join('|')"));
  EXPECT_TRUE(bottom_.reads.empty());
  // The shared buffer was made once, at full size, and is free again.
  ASSERT_NE(binding_data()->parser_buffer, nullptr);
  EXPECT_EQ(binding_data()->parser_buffer_size, 65536u);
  EXPECT_FALSE(binding_data()->parser_buffer_busy);
}

// A large body piece (over half of its read buffer) that is the whole of
// its read goes to script as the shared buffer itself, which then belongs to
// script: the next read lands in a new one. Any other piece is a copy and
// leaves the buffer where it was, so every piece is alone in a buffer of its
// own size, which a sink that wrote it may free.
TEST_F(HttpParserConsumeTest, LargeBodyPiecesTakeTheSharedBufferAlong) {
  Run(R"JS(
    globalThis.pieces = [];
    parser[binding.HTTPParser.kOnBody] = (b) => pieces.push(b);
  )JS");
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: 80010\r\n\r\n";
  // After the head in one read: large, but not the whole of the read.
  Read(head + std::string(40000, 's'));
  const char* first = binding_data()->parser_buffer;
  ASSERT_NE(first, nullptr);
  Read(std::string(40010, 'L'));
  EXPECT_EQ(binding_data()->parser_buffer, nullptr);
  EXPECT_EQ("40000:40000:0|40010:40010:0",
            RunToString("pieces.map((b) => `${b.length}:${b.buffer.byteLength}:"
                        "${b.byteOffset}`).join('|')"));
  // The next read gets a buffer of its own; the piece keeps its bytes.
  Read(head + "x");
  ASSERT_NE(binding_data()->parser_buffer, nullptr);
  EXPECT_NE(binding_data()->parser_buffer, first);
  EXPECT_EQ("true true", RunToString("`${pieces[0].every((c) => c === 115)} "
                                     "${pieces[1].every((c) => c === 76)}`"));
}

TEST_F(HttpParserConsumeTest, BodyPiecesOfHalfTheBufferOrLessAreCopied) {
  Run(R"JS(
    globalThis.pieces = [];
    parser[binding.HTTPParser.kOnBody] = (b) => pieces.push(b);
  )JS");
  Read("POST / HTTP/1.1\r\nContent-Length: 32768\r\n\r\n");
  const char* first = binding_data()->parser_buffer;
  Read(std::string(32768, 'H'));
  EXPECT_EQ(binding_data()->parser_buffer, first);
  EXPECT_EQ("32768:32768:true",
            RunToString("pieces.map((b) => `${b.length}:${b.buffer.byteLength}:"
                        "${b.every((c) => c === 72)}`).join('|')"));
}

TEST_F(HttpParserConsumeTest, SharedBufferIsLentOnceAtATime) {
  uv_buf_t shared = stream_.EmitAlloc(10);
  EXPECT_EQ(shared.len, 65536u);
  EXPECT_TRUE(binding_data()->parser_buffer_busy);
  // While it is lent, reads get their own memory, or none for size 0.
  uv_buf_t own = stream_.EmitAlloc(100);
  EXPECT_EQ(own.len, 100u);
  EXPECT_NE(own.base, shared.base);
  uv_buf_t none = stream_.EmitAlloc(0);
  EXPECT_EQ(none.base, nullptr);
  EXPECT_EQ(none.len, 0u);
  stream_.EmitRead(0, own);
  stream_.EmitRead(0, none);
  // A read of nothing gives the shared buffer back without parsing.
  stream_.EmitRead(0, shared);
  EXPECT_FALSE(binding_data()->parser_buffer_busy);
  EXPECT_EQ("", RunToString("log.join('|')"));
}

TEST_F(HttpParserConsumeTest, EndGoesBelowAndUnconsumeGivesTheStreamBack) {
  uv_buf_t shared = stream_.EmitAlloc(64);
  stream_.EmitRead(UV_EOF, shared);
  ASSERT_EQ(bottom_.reads.size(), 1u);
  EXPECT_EQ(bottom_.reads[0], UV_EOF);
  EXPECT_FALSE(binding_data()->parser_buffer_busy);
  EXPECT_EQ("", RunToString("log.join('|')"));

  Run("parser.unconsume(); parser.unconsume();");
  EXPECT_EQ(parser_->stream(), nullptr);
  Read("GET / HTTP/1.1\r\n\r\n");
  ASSERT_EQ(bottom_.reads.size(), 2u);
  EXPECT_EQ(bottom_.reads[1], 18);
  EXPECT_EQ("", RunToString("log.join('|')"));
}

TEST_F(HttpParserConsumeTest, ParseErrorsReachKOnExecute) {
  Read("BAD REQUEST LINE\r\n\r\n");
  EXPECT_EQ("exec:Error: Parse Error:BAD REQUEST LINE\r\n\r\n",
            RunToString("log.join('|')"));
}

}  // namespace
