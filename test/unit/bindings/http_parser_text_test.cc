// A parser's message text (start line, header and trailer lines) lives in a
// block the parser takes from its realm only while a header section is
// read. Fed whole, the text is read where it lies; fed in pieces, it is
// kept in the block's arena or on the heap between reads. Both must report
// the same, and an idle parser must hold no block.
#include <string>
#include <vector>

#include "http_parser_fixture.h"
#include "vorn_http_parser.h"
#include "vorn_realm.h"

namespace {

using vorn::http_parser::BindingData;
using vorn::http_parser::kSpareTexts;
using vorn::http_parser::Parser;

class HttpParserTextTest : public HttpParserBindingFixture {
 protected:
  void SetUp() override {
    HttpParserBindingFixture::SetUp();
    Run(R"JS(
      const { HTTPParser } = binding;
      globalThis.bytes = (s) => {
        const u = new Uint8Array(s.length);
        for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i);
        return u;
      };
      globalThis.all = [];
      // A parser that records everything it reports, body pieces joined
      // (how a body is cut follows the reads).
      globalThis.recorder = (type) => {
        const p = new HTTPParser();
        p.initialize(type, {}, 65536);
        const log = p.log = [];
        const body = (s) => {
          if (log.length && log[log.length - 1][0] === 'body') log[log.length - 1][1] += s;
          else log.push(['body', s]);
        };
        p[HTTPParser.kOnHeaders] = (h, url) => log.push(['headers', h, url]);
        p[HTTPParser.kOnHeadersComplete] = (...args) => { log.push(['head', ...args]); return 0; };
        p[HTTPParser.kOnBody] = (b) => body(String.fromCharCode.apply(null, b));
        p[HTTPParser.kOnMessageComplete] = () => log.push(['end']);
        all.push(p);
        return p;
      };
      // Feeds `text` in the pieces that `cuts` (offsets) make; returns the
      // log, or the parse error.
      globalThis.feed = (p, text, cuts) => {
        let at = 0;
        for (const cut of [...cuts, text.length]) {
          const r = p.execute(bytes(text.slice(at, cut)));
          if (r instanceof Error) return `error ${r.code} at ${at}`;
          at = cut;
        }
        return JSON.stringify(p.log);
      };
    )JS");
  }

  void TearDown() override {
    Run("globalThis.all = undefined; globalThis.binding = undefined");
    EnvironmentTest::TearDown();
  }

  // Whether any parser made so far holds a text block.
  bool AnyHoldsText() {
    v8::Local<v8::Value> list = Run("all");
    v8::Local<v8::Array> parsers = list.As<v8::Array>();
    for (uint32_t i = 0; i < parsers->Length(); i++) {
      v8::Local<v8::Value> object = parsers->Get(context_, i).ToLocalChecked();
      Parser* parser = vorn::BaseObject::FromJSObject<Parser>(object);
      if (parser != nullptr && parser->holds_text()) return true;
    }
    return false;
  }
};

TEST_F(HttpParserTextTest, PiecesReportWhatTheWholeReports) {
  // Each message is parsed whole, cut in two at many places, a byte at a
  // time, and byte by byte beside a second parser reading the same, so
  // that two parsers hold text blocks at once; every way must give the
  // whole one's log and leave no block held.
  EXPECT_EQ("ok", RunToString(R"JS(
    const { REQUEST, RESPONSE } = binding.HTTPParser;
    const lines = (n, size) => Array.from({ length: n },
      (_, i) => `X-Field-${i}: ${'v'.repeat(size)}${i}\r\n`).join('');
    const cases = [
      [REQUEST, 'GET /path?q=1 HTTP/1.1\r\nHost: example\r\nAccept: */*\r\n\r\n'],
      [REQUEST, 'POST /up HTTP/1.1\r\nHost: h\r\nX-Pad: a b \t\r\n' +
                'Content-Length: 11\r\n\r\nhello world'],
      // Over the 32 pairs a parser holds: batches through kOnHeaders.
      [REQUEST, `GET /many HTTP/1.1\r\n${lines(70, 3)}\r\n`],
      // Trailers come after the body: a block is taken again for them.
      [REQUEST, 'POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n' +
                '5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t1\r\nX-More: t2\r\n\r\n'],
      [RESPONSE, 'HTTP/1.1 200 Fine Thanks\r\nContent-Length: 2\r\n\r\nok'],
      [RESPONSE, 'HTTP/1.1 204 No Content\r\n\r\n'],
      // One value longer than the arena, and a section that overflows it
      // field by field: kept text goes to the heap.
      [REQUEST, `GET /long HTTP/1.1\r\nX-Long: ${'L'.repeat(9000)}\r\nHost: h\r\n\r\n`],
      [REQUEST, `GET /${'u'.repeat(3000)} HTTP/1.1\r\n${lines(24, 400)}\r\n`],
      // Two messages in one input.
      [REQUEST, 'GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: i\r\n\r\n'],
    ];
    const problems = [];
    for (const [type, text] of cases) {
      const whole = feed(recorder(type), text, []);
      const step = text.length > 600 ? 97 : 1;
      const ways = [];
      for (let cut = 1; cut < text.length; cut += step) ways.push([cut]);
      ways.push(Array.from({ length: text.length - 1 }, (_, i) => i + 1));
      for (const cuts of ways) {
        const got = feed(recorder(type), text, cuts);
        if (got !== whole) problems.push(`${text.slice(0, 12)} cut ${cuts.slice(0, 3)}`);
      }
      // Side by side, a byte each in turn.
      const a = recorder(type);
      const b = recorder(type);
      for (let i = 0; i < text.length; i++) {
        a.execute(bytes(text[i]));
        b.execute(bytes(text[i]));
      }
      for (const p of [a, b]) {
        if (JSON.stringify(p.log) !== whole) problems.push(`${text.slice(0, 12)} side by side`);
      }
    }
    problems.length ? problems.slice(0, 5).join(', ') : 'ok'
  )JS"));
  EXPECT_FALSE(AnyHoldsText());
}

TEST_F(HttpParserTextTest, BlocksAreHeldOnlyInsideHeaderSections) {
  // Many connections stopped inside their header sections each hold a
  // block; once they finish, none does and the realm keeps only a few
  // spares.
  Run(R"JS(
    globalThis.waiting = [];
    for (let i = 0; i < 3 * 8; i++) {
      const p = recorder(binding.HTTPParser.REQUEST);
      p.execute(bytes('GET /wait HTTP/1.1\r\nHost: h'));
      waiting.push(p);
    }
  )JS");
  EXPECT_TRUE(AnyHoldsText());
  // A body in progress holds none: its header section is done.
  EXPECT_EQ("/wait Host,h,Content-Length,3", RunToString(R"JS(
    for (const p of waiting) p.execute(bytes('\r\nContent-Length: 3\r\n\r\nab'));
    `${waiting[0].log[0][5]} ${waiting[0].log[0][3]}`
  )JS"));
  EXPECT_FALSE(AnyHoldsText());
  EXPECT_EQ("ok", RunToString(R"JS(
    const bad = waiting.filter((p) => {
      p.execute(bytes('c'));
      return p.log[p.log.length - 1][0] !== 'end';
    });
    bad.length ? `${bad.length} did not end` : 'ok'
  )JS"));
  BindingData* data = BindingData::Get(realm());
  ASSERT_NE(data, nullptr);
  EXPECT_LE(data->spare_texts(), kSpareTexts);
  EXPECT_GT(data->spare_texts(), 0u);
  // A message cut off inside its header section keeps its block until the
  // parser is initialized again.
  Run(R"JS(
    globalThis.cut = recorder(binding.HTTPParser.REQUEST);
    cut.execute(bytes('GET / HTTP/1.1\r\nHo'));
  )JS");
  EXPECT_TRUE(AnyHoldsText());
  Run("cut.initialize(binding.HTTPParser.REQUEST, {})");
  EXPECT_FALSE(AnyHoldsText());
}

}  // namespace
