// The http_parser binding driven from scripts on a real environment: header
// batches, limits, errors as values, malformed calls and the connections
// list.
#include <uv.h>

#include "http_parser_fixture.h"
#include "vorn_http_parser.h"
#include "vorn_realm.h"

namespace vorn {
namespace http_parser {

// Reaches the start time, which only the clock sets otherwise.
class ParserTestPeer {
 public:
  // The parser must have been initialized with a connections list, since the pointer is used
  // unchecked. It leaves both lists before its start time changes and joins them again afterwards,
  // so a list ordered by start time never holds an entry whose key has moved. It is put among the
  // active ones whatever its state was, so use this just for parsers that wait for or are inside a
  // message.
  static void SetStart(Parser* parser, uint64_t start) {
    ConnectionsList* list = parser->connections_.get();
    list->Pop(parser);
    list->PopActive(parser);
    parser->message_start_ns_ = start;
    list->Push(parser);
    list->PushActive(parser);
  }
};

}  // namespace http_parser
}  // namespace vorn

namespace {

class HttpParserBindingTest : public HttpParserBindingFixture {
 protected:
  void SetUp() override {
    HttpParserBindingFixture::SetUp();
    // make passes its optional arguments by position and leaves out undefined ones, so a caller
    // that gives a list must give limit and lenient too, as in make(type, 0, 0, list). Header
    // arrays are flat, name then value, hence h.length / 2. The answer of kOnHeadersComplete comes
    // from p.headResult, read at call time, so a test can set it after make. bytes keeps one byte
    // for each character.
    Run(R"JS(
      globalThis.bytes = (s) => {
        const u = new Uint8Array(s.length);
        for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i);
        return u;
      };
      globalThis.text = (u) => String.fromCharCode.apply(null, u);
      const { HTTPParser } = binding;
      // A parser that records what it reports.
      globalThis.make = (type, limit, lenient, list) => {
        const p = new HTTPParser();
        const args = [type, {}];
        if (limit !== undefined) args.push(limit);
        if (lenient !== undefined) args.push(lenient);
        if (list !== undefined) args.push(list);
        p.initialize(...args);
        p.log = [];
        p[HTTPParser.kOnMessageBegin] = () => p.log.push('begin');
        p[HTTPParser.kOnHeaders] = (h, url) =>
          p.log.push(`headers(${h.length / 2},${JSON.stringify(url)})`);
        p[HTTPParser.kOnHeadersComplete] = (maj, min, h, method, url, code,
                                            msg, upgrade, ka) => {
          p.last = { maj, min, h, method, url, code, msg, upgrade, ka };
          p.log.push('complete-headers');
          return p.headResult || 0;
        };
        p[HTTPParser.kOnBody] = (b) => p.log.push('body:' + text(b));
        p[HTTPParser.kOnMessageComplete] = () => p.log.push('end');
        return p;
      };
      globalThis.errorOf = (f) => {
        try { f(); } catch (e) { return `${e.name}:${e.code}`; }
        return 'none';
      };
    )JS");
  }

  void TearDown() override {
    // Needs a live environment to run in, so it comes before the base teardown.
    Run("globalThis.binding = undefined");
    EnvironmentTest::TearDown();
  }
};

TEST_F(HttpParserBindingTest, RequestReachesTheScript) {
  // All 65 bytes are consumed: 20 for the request line, 9 for Host, 10 for X, 19 for
  // Content-Length, 2 for the blank line and 5 of body. The space and tab after "y z" are trimmed.
  // Method 3 is POST. The two method tables differ at index 34, QUERY against PRI, so an index
  // from one must not be looked up in the other.
  EXPECT_EQ(
      "65|begin,complete-headers,body:hello,end|1.1 3 /x?y "
      "Host,h,X,y z|true false|35 47 QUERY PRI",
      RunToString(R"JS(
    const p = make(binding.HTTPParser.REQUEST);
    const n = p.execute(bytes('POST /x?y HTTP/1.1\r\nHost: h\r\nX: y z \t\r\n' +
                              'Content-Length: 5\r\n\r\nhello'));
    const l = p.last;
    [n, p.log.join(), `${l.maj}.${l.min} ${l.method} ${l.url} ${l.h.slice(0, 4)}`,
     `${l.ka} ${l.upgrade}`,
     `${binding.methods.length} ${binding.allMethods.length} ` +
     `${binding.methods[34]} ${binding.allMethods[34]}`].join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, SpansSplitAcrossCallsAreJoined) {
  // Each piece arrives in its own array, so the parser has to join the URL (/a, b, c), the header
  // name, the value and the status text across calls. The space that opens the last request piece
  // lies inside the value and must be kept, unlike one at its end.
  EXPECT_EQ("/abc|Long-Name|value one|200 Fine Thanks", RunToString(R"JS(
    const p = make(binding.HTTPParser.REQUEST);
    for (const s of ['GET /a', 'b', 'c HTTP/1.1\r\nLong-', 'Name: value',
                     ' one\r\n\r\n'])
      p.execute(bytes(s));
    const r = make(binding.HTTPParser.RESPONSE);
    for (const s of ['HTTP/1.1 200 Fi', 'ne Tha', 'nks\r\nContent-Length: 0\r\n\r\n'])
      r.execute(bytes(s));
    [p.last.url, p.last.h[0], p.last.h[1], `${r.last.code} ${r.last.msg}`].join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, LargeSectionsGoOutInBatches) {
  // Up to 31 headers arrive with the headers-complete call. The 32nd makes the first 31 go out
  // early through kOnHeaders with the URL; the last one follows with an empty URL, and
  // headers-complete then gets neither headers nor URL. A parser that has done this once keeps to
  // it: its next message, with a single header, goes out through kOnHeaders as well.
  EXPECT_EQ(
      "31 undefined|begin,headers(31,\"/\"),headers(1,\"\"),complete-headers,"
      "end true|begin,headers(1,\"/\"),complete-headers,end",
      RunToString(R"JS(
    const lines = (n) => Array.from({ length: n }, (_, i) => `H${i}: v\r\n`).join('');
    const a = make(binding.HTTPParser.REQUEST);
    a.execute(bytes(`GET / HTTP/1.1\r\n${lines(31)}\r\n`));
    const b = make(binding.HTTPParser.REQUEST);
    b.execute(bytes(`GET / HTTP/1.1\r\n${lines(32)}\r\n`));
    const first = b.log.join() + ' ' + (b.last.h === undefined && b.last.url === undefined);
    b.log = [];
    b.execute(bytes(`GET / HTTP/1.1\r\n${lines(1)}\r\n`));
    [`${a.last.h.length / 2} ${a.log.find((e) => e.startsWith('headers'))}`,
     first, b.log.join()].join('|')
  )JS"));
}

// The size limit adds up the URL and the header bytes: "/" and 49 letters plus a 49-letter name
// make 99 and pass under 100, while one more letter reaches 100 and fails.
TEST_F(HttpParserBindingTest, LimitsGiveCodedParseErrors) {
  // maxHeaderPairs counts names and values singly, so 4 allows two headers and the third fails,
  // even when it comes in a later call. Responses are not held to it. The chunk extension limit
  // lets 16384 letters pass and refuses 16385; it starts afresh with each chunk, so two extensions
  // of 10000 are fine.
  EXPECT_EQ(
      "ok|HPE_HEADER_OVERFLOW Header overflow|ok|HPE_HEADER_OVERFLOW Header "
      "overflow|ok|ok|HPE_HEADER_OVERFLOW Header overflow|ok|"
      "HPE_CHUNK_EXTENSIONS_OVERFLOW Chunk extensions overflow|ok",
      RunToString(R"JS(
    const res = (p, s) => {
      const r = p.execute(bytes(s));
      return typeof r === 'number' ? 'ok' : r.code + (r.reason === 'Header overflow' ||
        r.reason === 'Chunk extensions overflow' ? ' ' + r.reason : '');
    };
    const out = [];
    // Spans of 99 bytes pass a limit of 100; 100 fail.
    const name = 'N'.repeat(49);
    out.push(res(make(binding.HTTPParser.REQUEST, 100),
                 `GET /${'u'.repeat(49)} HTTP/1.1\r\n${name}: \r\n\r\n`));
    const p100 = make(binding.HTTPParser.REQUEST, 100);
    out.push(res(p100, `GET /${'u'.repeat(50)} HTTP/1.1\r\n${name}: \r\n\r\n`));
    const pairs = make(binding.HTTPParser.REQUEST);
    pairs.maxHeaderPairs = 4;
    out.push(res(pairs, 'GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n'));
    out.push(res(pairs, 'C: 3\r\n\r\n'));
    const response = make(binding.HTTPParser.RESPONSE);
    response.maxHeaderPairs = 4;
    out.push(res(response, 'HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\nContent-Length: 0\r\n\r\n'));
    // A limit changed between messages holds for the next one.
    const between = make(binding.HTTPParser.REQUEST);
    between.maxHeaderPairs = 4;
    out.push(res(between, 'GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n'));
    between.maxHeaderPairs = 2;
    out.push(res(between, 'GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n'));
    const ext = (n) => `;${'e'.repeat(n)}`;
    const chunked = 'POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n';
    out.push(res(make(binding.HTTPParser.REQUEST), chunked + `1${ext(16384)}\r\nx\r\n`));
    out.push(res(make(binding.HTTPParser.REQUEST), chunked + `1${ext(16385)}\r\nx\r\n`));
    out.push(res(make(binding.HTTPParser.REQUEST),
                 chunked + `1${ext(10000)}\r\nx\r\n1${ext(10000)}\r\ny\r\n0\r\n\r\n`));
    out.join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, ResultsOfHeadersCompleteAndUpgrades) {
  // An answer of 1 tells the parser to expect no body, so the bytes after the first response are
  // read as a new message despite its Content-Length of 3. CONNECT stops the parser after the 24
  // bytes of the header section; the returned count tells the caller where the tunnel data starts.
  EXPECT_EQ("complete-headers,end,begin,complete-headers,end|24 true",
            RunToString(R"JS(
    const r = make(binding.HTTPParser.RESPONSE);
    r.headResult = 1;
    r.execute(bytes('HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n' +
                    'HTTP/1.1 204 No\r\n\r\n'));
    const u = make(binding.HTTPParser.REQUEST);
    const n = u.execute(bytes('CONNECT h:1 HTTP/1.1\r\n\r\nTUNNEL BYTES'));
    [r.log.slice(1).join(), `${n} ${u.last.upgrade}`].join('|')
  )JS"));
}

// The parser tells the script when a message ends with its header section
// (a request with no body), and the script may then finish it in the same
// call: answering kMessageDone leaves out the end report; answering it for
// a message that goes on is an error, and any other answer keeps the report.
TEST_F(HttpParserBindingTest, MessagesThatEndWithTheirHeaders) {
  // The tenth argument, arguments[9], tells whether the message ends here, and the replaced
  // callback is a plain function because an arrow function has no arguments of its own. It is true
  // just for requests without a body that do not upgrade: a chunked body of length zero, CONNECT
  // and even a 204 response give false. A failing case is listed by its index.
  EXPECT_EQ("ok", RunToString(R"JS(
    const P = binding.HTTPParser;
    const cases = [
      // [type, bytes, answer, told it ends, log after the headers]
      [P.REQUEST, 'GET / HTTP/1.1\r\n\r\n', 0, true, 'end'],
      [P.REQUEST, 'GET / HTTP/1.1\r\n\r\n', P.kMessageDone, true, ''],
      [P.REQUEST, 'POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n',
       P.kMessageDone, true, ''],
      [P.REQUEST, 'GET / HTTP/1.0\r\n\r\n', P.kMessageDone, true, ''],
      [P.REQUEST, 'POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab', 0, false,
       'body:ab,end'],
      [P.REQUEST, 'POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab',
       P.kMessageDone, false, 'error HPE_CB_HEADERS_COMPLETE'],
      [P.REQUEST,
       'POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 0, false, 'end'],
      [P.REQUEST, 'GET / HTTP/1.1\r\nUpgrade: x\r\nConnection: upgrade\r\n\r\n',
       0, false, 'end'],
      [P.REQUEST, 'CONNECT h:1 HTTP/1.1\r\n\r\n', 0, false, 'end'],
      [P.RESPONSE, 'HTTP/1.1 204 No\r\n\r\n', 0, false, 'end'],
      [P.RESPONSE, 'HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n',
       P.kMessageDone, false, 'error HPE_CB_HEADERS_COMPLETE'],
    ];
    const problems = [];
    cases.forEach(([type, text, answer, ends, after], i) => {
      const p = make(type);
      let told;
      p[P.kOnHeadersComplete] = function() {
        told = arguments[9];
        p.log.push('complete-headers');
        return answer;
      };
      const r = p.execute(bytes(text));
      if (r instanceof Error) p.log.push(`error ${r.code}`);
      const log = p.log.slice(p.log.indexOf('complete-headers') + 1).join();
      if (told !== ends || log !== after) problems.push(`${i}: ${told} ${log}`);
    });
    problems.length ? problems.join(' | ') : 'ok'
  )JS"));
}

TEST_F(HttpParserBindingTest, ErrorsAreValues) {
  // Parse errors come back as the result of execute or finish and are not thrown. Methods are
  // case-sensitive, so "get" fails at byte 0. finish fails after 3 of 9 body bytes but gives
  // undefined between messages. An HTTP/1.0 request without keep-alive ends the connection, so
  // further bytes are refused.
  EXPECT_EQ(
      "Parse Error 0 HPE_INVALID_METHOD Invalid method encountered|"
      "Parse Error 0 HPE_INVALID_EOF_STATE Invalid EOF state|undefined|"
      "HPE_CLOSED_CONNECTION",
      RunToString(R"JS(
    const show = (e) => `${e.message} ${e.bytesParsed} ${e.code} ${e.reason}`;
    const a = make(binding.HTTPParser.REQUEST);
    const e1 = a.execute(bytes('get / HTTP/1.1\r\n\r\n'));
    const b = make(binding.HTTPParser.REQUEST);
    b.execute(bytes('POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc'));
    const e2 = b.finish();
    const c = make(binding.HTTPParser.REQUEST);
    c.execute(bytes('GET / HTTP/1.1\r\n\r\n'));
    const ok = c.finish();
    const d = make(binding.HTTPParser.REQUEST);
    const e3 = d.execute(bytes('GET / HTTP/1.0\r\n\r\nGET'));
    [show(e1), show(e2), String(ok), e3.code].join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, ThrowingCallbacksStopTheRead) {
  // An exception from a callback passes through execute to the caller, which is why r is never
  // assigned. The parser stays failed: the next execute returns an error value and reads nothing
  // more.
  EXPECT_EQ("boom|undefined|HPE_JS_EXCEPTION JS Exception", RunToString(R"JS(
    const p = make(binding.HTTPParser.REQUEST);
    p[binding.HTTPParser.kOnBody] = () => { throw new Error('boom'); };
    let msg;
    try { p.execute(bytes('POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nx')); }
    catch (e) { msg = e.message; }
    const q = make(binding.HTTPParser.REQUEST);
    q[binding.HTTPParser.kOnHeadersComplete] = () => { throw new Error('x'); };
    let r;
    try { r = q.execute(bytes('GET / HTTP/1.1\r\n\r\n')); } catch (e) {}
    const again = p.execute(bytes('GET'));
    [msg, String(r), `${again.code} ${again.reason}`].join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, CloseRemoveAndCurrentBuffer) {
  // A closed parser answers undefined. After remove, b still consumes its 18 bytes but reports
  // nothing. The current buffer can be read just while execute runs: "GET /" inside the callback,
  // length 0 afterwards. Closing from inside a callback is refused, because execute is still using
  // the parser.
  EXPECT_EQ("undefined|18 |0|GET /|ERR_INVALID_STATE", RunToString(R"JS(
    const a = make(binding.HTTPParser.REQUEST);
    a.close();
    const closed = String(a.execute(bytes('GET / HTTP/1.1\r\n\r\n')));
    const b = make(binding.HTTPParser.REQUEST);
    b.remove();
    const n = b.execute(bytes('GET / HTTP/1.1\r\n\r\n'));
    const c = make(binding.HTTPParser.REQUEST);
    let seen;
    c[binding.HTTPParser.kOnMessageBegin] = () => { seen = text(c.getCurrentBuffer()); };
    c.execute(bytes('GET /'));
    const d = make(binding.HTTPParser.REQUEST);
    let err;
    d[binding.HTTPParser.kOnMessageBegin] = () => {
      try { d.close(); } catch (e) { err = e.code; }
    };
    d.execute(bytes('GET / HTTP/1.1\r\n\r\n'));
    [closed, `${n} ${b.log.join()}`, c.getCurrentBuffer().length, seen, err].join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, MalformedCallsGiveCodedErrors) {
  // A type of 3 is a number but no known type, so it gets the value error where the string '1'
  // gets the type error. The last two calls have a receiver of the wrong class and fail with a
  // TypeError that carries no code.
  EXPECT_EQ(
      "TypeError:ERR_INVALID_ARG_TYPE|TypeError:ERR_INVALID_ARG_VALUE|"
      "TypeError:ERR_INVALID_ARG_TYPE|TypeError:ERR_INVALID_ARG_TYPE|"
      "TypeError:ERR_INVALID_ARG_TYPE|TypeError:ERR_INVALID_ARG_TYPE|"
      "TypeError:ERR_INVALID_ARG_TYPE|TypeError:undefined|TypeError:undefined",
      RunToString(R"JS(
    const p = new binding.HTTPParser();
    const { ConnectionsList } = binding;
    const HP = binding.HTTPParser;
    [
      () => p.initialize('1', {}),
      () => p.initialize(3, {}),
      () => p.initialize(1, 5),
      () => p.initialize(1, {}, 'big'),
      () => p.initialize(1, {}, 0, 1.5),
      () => { p.initialize(1, {}); p.execute('GET / HTTP/1.1\r\n\r\n'); },
      () => new ConnectionsList().expired('1', 2),
      () => HP.prototype.execute.call(new ConnectionsList(), bytes('x')),
      () => ConnectionsList.prototype.all.call(p),
    ].map(errorOf).join('|')
  )JS"));
}

TEST_F(HttpParserBindingTest, ConnectionsListTracksMessages) {
  // New parsers count as both idle and active, hence 2 2 2. A message in progress leaves its
  // parser just active, a finished one just idle, and finished parsers come first in all().
  // Timeouts of 0 expire nothing.
  EXPECT_EQ("0|2 2 2|1 1 1|0 2|1|0 0 0", RunToString(R"JS(
    const list = new binding.ConnectionsList();
    const a = make(binding.HTTPParser.REQUEST, 0, 0, list);
    const b = make(binding.HTTPParser.REQUEST, 0, 0, list);
    const out = [list.expired(0, 0).length];
    out.push(`${list.all().length} ${list.idle().length} ${list.active().length}`);
    a.execute(bytes('GET / HTTP/1.1\r\n'));  // a message in progress
    b.execute(bytes('GET / HTTP/1.1\r\n\r\n'));  // one that ended
    out.push(`${list.idle().length} ${list.active().length} ` +
             `${list.all().indexOf(b) === 0 ? 1 : 0}`);
    // A huge timeout expires nothing; the clock has not run that long.
    out.push(`${list.expired(4e9, 0).length} ${list.all().length}`);
    a.remove();
    out.push(list.all().length);
    b.remove();
    out.push(`${list.all().length} ${list.idle().length} ${list.active().length}`);
    out.join('|')
  )JS"));
}

// Parsers leave and join the list in every order a server produces (the
// last one, the first one, one in the middle, one twice, a reused one); each
// step must leave exactly the expected members, finished ones listed first.
TEST_F(HttpParserBindingTest, ConnectionsListKeepsMembersThroughAnyOrder) {
  // The state map is the model, and after each step the three lists are compared with it: active
  // is fresh and busy, idle is fresh and done, all is the three together. Removing parser 2 twice
  // must be harmless, and reuse puts a removed parser back through initialize. When adding steps,
  // do not end a busy parser: its header section is still open, so a new request line would be
  // read as a header.
  EXPECT_EQ("ok", RunToString(R"JS(
    const list = new binding.ConnectionsList();
    const ps = [];
    for (let i = 0; i < 6; i++) ps.push(make(binding.HTTPParser.REQUEST, 0, 0, list));
    // fresh: waits for its first request; busy: inside a message; done:
    // between messages; gone: removed.
    const state = new Map(ps.map((p) => [p, 'fresh']));
    const steps = [
      // [what, parser index]
      ['end', 0], ['end', 5], ['begin', 0], ['remove', 5], ['remove', 0],
      ['end', 2], ['remove', 2], ['remove', 2], ['end', 3], ['begin', 3],
      ['reuse', 2], ['end', 1], ['remove', 4], ['end', 2], ['remove', 1],
      ['remove', 3], ['reuse', 0], ['remove', 2], ['remove', 0],
    ];
    const problems = [];
    const members = (...wanted) => new Set(ps.filter((p) => wanted.includes(state.get(p))));
    const same = (list, set) => list.length === set.size && list.every((x) => set.has(x));
    for (const [what, i] of steps) {
      const p = ps[i];
      if (what === 'end') {
        p.execute(bytes('GET / HTTP/1.1\r\n\r\n'));
        state.set(p, 'done');
      } else if (what === 'begin') {
        p.execute(bytes('GET / HTTP/1.1\r\n'));
        state.set(p, 'busy');
      } else if (what === 'remove') {
        p.remove();
        state.set(p, 'gone');
      } else {
        p.initialize(binding.HTTPParser.REQUEST, {}, 0, 0, list);
        state.set(p, 'fresh');
      }
      const all = list.all();
      const done = members('done');
      const doneFirst = all.every((x, n) => (n < done.size) === done.has(x));
      if (!same(all, members('fresh', 'busy', 'done')) ||
          !same(list.active(), members('fresh', 'busy')) ||
          !same(list.idle(), members('fresh', 'done')) || !doneFirst) {
        problems.push(`${what} ${i}`);
      }
    }
    problems.length ? problems.join(', ') : 'ok'
  )JS"));
}

TEST_F(HttpParserBindingTest, TimeoutsReachParsersWithEqualStartTimes) {
  Run(R"JS(
    globalThis.list = new binding.ConnectionsList();
    globalThis.parsers = [];
    for (let i = 0; i < 3; i++)
      parsers.push(make(binding.HTTPParser.REQUEST, 0, 0, list));
  )JS");
  // Three connections that began in the same clock tick, long enough ago.
  uint64_t start = uv_hrtime() - 5'000'000'000ull;
  // The globals keep the script objects reachable, so the raw pointers taken here stay valid
  // between scripts.
  for (int i = 0; i < 3; i++) {
    v8::Local<v8::Value> p =
        Run("parsers[" + std::to_string(i) + "]");
    auto* parser = vorn::BaseObject::FromJSObject<vorn::http_parser::Parser>(p);
    vorn::http_parser::ParserTestPeer::SetStart(parser, start);
  }
  // A list that told entries apart by start time alone would keep one of the three. Expired
  // parsers leave the active list, 0, but stay in all(), 3, until they are removed.
  EXPECT_EQ("3 3|3|0 3", RunToString(R"JS(
    const before = `${list.all().length} ${list.active().length}`;
    const expired = list.expired(1000, 0);
    const all = expired.filter((p) => parsers.includes(p)).length;
    [before, all, `${list.active().length} ${list.all().length}`].join('|')
  )JS"));
  Run("for (const p of parsers) p.remove()");
}

TEST_F(HttpParserBindingTest, ExpiredSwapsTimeoutsAndSparesFinishedHeaders) {
  // waiting has read nothing; reading has its headers and 2 of 9 body bytes. With the timeouts
  // swapped to 1 s and 5 s, an age of 2 s makes waiting late and spares reading. The second call
  // finds nothing, since waiting has left the active list. With 0 there is no headers deadline,
  // and reading is past the request deadline of 1 s.
  Run(R"JS(
    globalThis.list = new binding.ConnectionsList();
    globalThis.waiting = make(binding.HTTPParser.REQUEST, 0, 0, list);
    globalThis.reading = make(binding.HTTPParser.REQUEST, 0, 0, list);
    reading.execute(bytes('POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nab'));
  )JS");
  // Must lie between the two timeouts, 1 s and 5 s, for the parsers to be told apart.
  uint64_t start = uv_hrtime() - 2'000'000'000ull;  // two seconds ago
  for (const char* name : {"waiting", "reading"}) {
    auto* parser = vorn::BaseObject::FromJSObject<vorn::http_parser::Parser>(
        Run(name));
    vorn::http_parser::ParserTestPeer::SetStart(parser, start);
  }
  // Headers timeout 1 s (given second, the smaller one wins), request 5 s:
  // only the connection still waiting for its headers is late.
  EXPECT_EQ("1 true|0|1", RunToString(R"JS(
    const e = list.expired(5000, 1000);
    const r = [`${e.length} ${e[0] === waiting}`, list.expired(5000, 1000).length];
    r.push(list.expired(0, 1000).length);  // the request deadline alone
    r.join('|')
  )JS"));
  Run("waiting.remove(); reading.remove()");
}

}  // namespace
