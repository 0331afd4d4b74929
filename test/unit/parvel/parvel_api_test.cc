// The interface around the state machine: set-up, pauses, callback results,
// keep-alive rules, names and methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parvel_test_util.h"

namespace parvel_test {
namespace {

// Drives the parser through direct parvel_execute calls and checks the return code, the error
// reason and position, the parser's fields and the events a Recorder collected. Most tests feed
// one message through Execute, make a chosen callback return a value by way of fail_on and
// fail_result, then resume and feed the remaining bytes. The order that matters is execute, read
// the error position, resume, and execute again from that position. Tests that need the flags or
// the keep-alive answer use their own settings and read them inside on_headers_complete. The
// string handed to Execute must outlive any error position taken from it.
int Execute(parvel_t* p, const std::string& s) {
  return parvel_execute(p, s.data(), s.size());
}

// The lower-case method sets the error. The second request is valid, yet must return the same
// code, which shows that the parser does not start afresh by itself.
TEST(ParvelApi, ErrorIsStickyAndCallsNothing) {
  Recorder r(HTTP_REQUEST);
  EXPECT_EQ(Execute(&r.parser, "get / HTTP/1.1\r\n"), HPE_INVALID_METHOD);
  // The failed call may already have recorded the start of a message, so the list is emptied
  // before checking that nothing is added.
  r.events.clear();
  EXPECT_EQ(Execute(&r.parser, "GET / HTTP/1.1\r\n\r\n"), HPE_INVALID_METHOD);
  EXPECT_TRUE(r.events.empty());
  // finish() leaves the error to the caller.
  EXPECT_EQ(parvel_finish(&r.parser), HPE_OK);
}

TEST(ParvelApi, ValueSplitOverThreeBuffersArrivesInPieces) {
  Recorder r(HTTP_REQUEST, 0, Detail::kFull);
  r.keep_pieces = true;
  // Each piece becomes a temporary string that is gone after the call, so an open span has to be
  // delivered at the end of every buffer and continued in the next. That gives ab, cd and ef, with
  // value_done only once, after the last.
  for (const char* piece : {"GET / HTTP/1.1\r\nA: ab", "cd", "ef\r\n\r\n"}) {
    ASSERT_EQ(Execute(&r.parser, piece), 0);
  }
  std::string events = r.Events();
  EXPECT_NE(events.find("value:ab value:cd value:ef value_done headers"),
            std::string::npos)
      << events;
}

TEST(ParvelApi, LiteralCutByBufferEnds) {
  Recorder r(HTTP_REQUEST, 0, Detail::kFull);
  r.keep_pieces = true;
  for (const char* piece : {"PROP", "PAT", "CH / HTTP/1.1\r\n\r\n"}) {
    ASSERT_EQ(Execute(&r.parser, piece), 0);
  }
  EXPECT_EQ(r.parser.method, HTTP_PROPPATCH);
  // The first 45 characters end with the word method that follows the third piece, so only the
  // start of the next event is compared.
  EXPECT_EQ(r.Events().substr(0, 45),
            "begin method:PROP method:PAT method:CH method");
}

// The name Content-Length is cut twice. The body shows that it was still recognised: a POST
// without a length has no body, so ab would otherwise be read as a new message.
TEST(ParvelApi, SpecialHeaderNameSplitStillCounts) {
  Recorder r(HTTP_REQUEST);
  for (const char* piece :
       {"POST / HTTP/1.1\r\nConte", "nt-Le", "ngth: 2\r\n\r\nab"}) {
    ASSERT_EQ(Execute(&r.parser, piece), 0);
  }
  EXPECT_EQ(r.Events(),
            "begin url:/ field:Content-Length value:2 headers body:ab complete");
}

TEST(ParvelApi, DataCallbackResults) {
  {
    Recorder r(HTTP_REQUEST);
    r.fail_on = "value";
    // A result of -1 is turned into HPE_USER with a reason that names the callback.
    r.fail_result = -1;
    EXPECT_EQ(Execute(&r.parser, "GET / HTTP/1.1\r\nA: b\r\n\r\n"), HPE_USER);
    EXPECT_STREQ(parvel_get_error_reason(&r.parser),
                 "Span callback error in on_header_value");
  }
  {
    Recorder r(HTTP_REQUEST);
    // A result such as 7 is returned unchanged, and a reason set beforehand must survive it.
    parvel_set_error_reason(&r.parser, "earlier");
    r.fail_on = "value";
    r.fail_result = 7;
    EXPECT_EQ(Execute(&r.parser, "GET / HTTP/1.1\r\nA: b\r\n\r\n"), 7);
    EXPECT_STREQ(parvel_get_error_reason(&r.parser), "earlier");
  }
  {
    // HPE_PAUSED from a span pauses right after the span.
    Recorder r(HTTP_REQUEST);
    r.fail_on = "url";
    r.fail_result = HPE_PAUSED;
    // Kept in a named string because the error position points into it after Execute returns.
    std::string in = "GET /x HTTP/1.1\r\n\r\n";
    ASSERT_EQ(Execute(&r.parser, in), HPE_PAUSED);
    const char* pos = parvel_get_error_pos(&r.parser);
    EXPECT_EQ(*pos, ' ');
    r.fail_on.clear();
    parvel_resume(&r.parser);
    // The remainder starts at the space after /x and lies in a new buffer. The final events hold
    // the url once, so the resumed parser neither repeats the span nor needs the old buffer.
    std::string rest(pos, static_cast<const char*>(in.data() + in.size()));
    EXPECT_EQ(Execute(&r.parser, rest), 0);
    EXPECT_EQ(r.Events(), "begin url:/x headers complete");
  }
}

TEST(ParvelApi, NotificationPauseResumesWithoutRepeating) {
  // Pause in every notification once, resume with the rest of the input;
  // the events must equal an uninterrupted run.
  const std::string in =
      "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "2;a=b\r\nxy\r\n0\r\nT: 1\r\n\r\nGET / HTTP/1.1\r\n\r\n";
  // The uninterrupted run is the yardstick for every paused run below. The input has a chunk
  // extension, a trailer and a second request, so that each listed notification occurs, including
  // reset, which comes between messages.
  Recorder plain(HTTP_REQUEST, 0, Detail::kFull);
  ASSERT_EQ(Execute(&plain.parser, in), 0);
  const char* names[] = {"begin",         "method_done", "url_done",
                         "protocol_done", "version_done", "field_done",
                         "value_done",    "headers",      "ext_name_done",
                         "ext_value_done", "chunk",       "chunk_done",
                         "complete",      "reset"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Recorder r(HTTP_REQUEST, 0, Detail::kFull);
    r.fail_on = name;
    r.fail_result = HPE_PAUSED;
    std::string rest = in;
    int pauses = 0;
    for (;;) {
      int err = Execute(&r.parser, rest);
      if (err == 0) break;
      ASSERT_EQ(err, HPE_PAUSED) << parvel_get_error_reason(&r.parser);
      pauses++;
      // Cleared after the first pause, so a notification that comes again, such as begin for the
      // second request, does not pause a second time.
      r.fail_on.clear();
      const char* pos = parvel_get_error_pos(&r.parser);
      // The new string is built from the old one before the assignment replaces it, so pos is
      // still valid while it is read.
      rest = std::string(pos, static_cast<const char*>(rest.data() + rest.size()));
      parvel_resume(&r.parser);
    }
    // A name that was never reported would give 0 here, so this also proves that the pause took
    // place.
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(r.Events(), plain.Events());
  }
}

TEST(ParvelApi, NotificationErrorsCarryTheirCodes) {
  // Unlike span callbacks, whose result is passed on, a failing notification gives a code of its
  // own: 99 comes back as the code in the row. The headers row has a general reason text where the
  // others name their callback.
  struct {
    const char* name;
    int code;
    const char* reason;
  } table[] = {
      {"begin", HPE_CB_MESSAGE_BEGIN, "`on_message_begin` callback error"},
      {"url_done", HPE_CB_URL_COMPLETE, "`on_url_complete` callback error"},
      {"headers", HPE_CB_HEADERS_COMPLETE, "User callback error"},
      {"chunk", HPE_CB_CHUNK_HEADER, "`on_chunk_header` callback error"},
      {"complete", HPE_CB_MESSAGE_COMPLETE,
       "`on_message_complete` callback error"},
  };
  for (const auto& row : table) {
    Recorder r(HTTP_REQUEST, 0, Detail::kFull);
    r.fail_on = row.name;
    r.fail_result = 99;
    EXPECT_EQ(Execute(&r.parser,
                      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "0\r\n\r\n"),
              row.code);
    EXPECT_STREQ(parvel_get_error_reason(&r.parser), row.reason);
  }
}

TEST(ParvelApi, HeadersCompleteResults) {
  {
    // 1: no body even with a length; the bytes after start the next message.
    Recorder r(HTTP_RESPONSE);
    // The five bytes promised by Content-Length are not awaited, so the 204 status line is read as
    // the next message.
    r.headers_complete_result = 1;
    EXPECT_EQ(Execute(&r.parser,
                      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"
                      "HTTP/1.1 204 No\r\n\r\n"),
              0);
    EXPECT_EQ(r.Events(),
              "begin status:OK field:Content-Length value:5 headers complete "
              "reset begin status:No headers complete");
  }
  {
    // 2: no body and the connection changes protocol.
    Recorder r(HTTP_RESPONSE);
    r.headers_complete_result = 2;
    std::string in = "HTTP/1.1 200 OK\r\n\r\nraw";
    EXPECT_EQ(Execute(&r.parser, in), HPE_PAUSED_UPGRADE);
    EXPECT_EQ(parvel_get_error_pos(&r.parser) - in.data(), 19);
    EXPECT_EQ(r.parser.upgrade, 1);
  }
}

TEST(ParvelApi, PauseAndResumeOnlyTouchTheirCodes) {
  parvel_t p;
  // Null settings are accepted, so the parser can run with no callbacks at all.
  parvel_init(&p, HTTP_REQUEST, nullptr);
  parvel_pause(&p);
  EXPECT_EQ(parvel_get_errno(&p), HPE_PAUSED);
  EXPECT_STREQ(parvel_get_error_reason(&p), "Paused");
  // A pause set between calls is returned at once.
  EXPECT_EQ(Execute(&p, "GET / HTTP/1.1\r\n\r\n"), HPE_PAUSED);
  parvel_resume(&p);
  EXPECT_EQ(Execute(&p, "GET / HTTP/1.1\r\n\r\n"), 0);

  // The error is written directly to stand for a failed parse. Neither pausing nor either kind of
  // resume may replace or clear it.
  p.error = HPE_INVALID_METHOD;
  parvel_pause(&p);
  EXPECT_EQ(parvel_get_errno(&p), HPE_INVALID_METHOD);
  parvel_resume(&p);
  EXPECT_EQ(parvel_get_errno(&p), HPE_INVALID_METHOD);
  parvel_resume_after_upgrade(&p);
  EXPECT_EQ(parvel_get_errno(&p), HPE_INVALID_METHOD);
}

TEST(ParvelApi, PauseInClosingMessageCompleteThenEmptyExecute) {
  Recorder r(HTTP_REQUEST);
  r.fail_on = "complete";
  r.fail_result = HPE_PAUSED;
  // An HTTP/1.0 request without keep-alive ends the connection, and the pause falls in its last
  // notification. After the resume an empty call brings no data and succeeds, while a single
  // further byte is data after the close.
  EXPECT_EQ(Execute(&r.parser, "GET / HTTP/1.0\r\n\r\n"), HPE_PAUSED);
  r.fail_on.clear();
  parvel_resume(&r.parser);
  EXPECT_EQ(parvel_execute(&r.parser, "", 0), 0);
  EXPECT_EQ(Execute(&r.parser, "X"), HPE_CLOSED_CONNECTION);
}

TEST(ParvelApi, UpgradeResumesIntoTheNextMessage) {
  Recorder r(HTTP_REQUEST);
  std::string in = "CONNECT h:1 HTTP/1.1\r\n\r\n";
  EXPECT_EQ(Execute(&r.parser, in), HPE_PAUSED_UPGRADE);
  parvel_resume(&r.parser);  // the wrong resume does nothing
  EXPECT_EQ(parvel_get_errno(&r.parser), HPE_PAUSED_UPGRADE);
  // Only this call lifts the upgrade pause. The same parser then reads an ordinary request, with a
  // reset between the two messages.
  parvel_resume_after_upgrade(&r.parser);
  EXPECT_EQ(Execute(&r.parser, "GET / HTTP/1.1\r\n\r\n"), 0);
  EXPECT_EQ(r.Events(),
            "begin url:h:1 headers complete reset begin url:/ headers complete");
}

TEST(ParvelApi, FinishStates) {
  {
    Recorder r(HTTP_REQUEST);
    ASSERT_EQ(Execute(&r.parser, "GET / HT"), 0);
    EXPECT_EQ(parvel_finish(&r.parser), HPE_INVALID_EOF_STATE);
    EXPECT_STREQ(parvel_get_error_reason(&r.parser), "Invalid EOF state");
    // parvel_finish returns the error and sets the reason, but does not store the code in the
    // parser.
    EXPECT_EQ(parvel_get_errno(&r.parser), HPE_OK);
  }
  {
    Recorder r(HTTP_RESPONSE);
    // A response without a length runs until the connection ends, so complete is reported by
    // parvel_finish and not by Execute.
    ASSERT_EQ(Execute(&r.parser, "HTTP/1.1 200 OK\r\n\r\nabc"), 0);
    EXPECT_EQ(parvel_finish(&r.parser), HPE_OK);
    EXPECT_EQ(r.Events(), "begin status:OK headers body:abc complete");
  }
  {
    Recorder r(HTTP_REQUEST);
    ASSERT_EQ(Execute(&r.parser, "GET / HTTP/1.1\r\n\r\n"), 0);
    EXPECT_EQ(parvel_finish(&r.parser), HPE_OK);
  }
}

TEST(ParvelApi, ResetKeepsDetectedTypeAndSettings) {
  Recorder r(HTTP_BOTH);
  r.parser.lenient_flags = LENIENT_VERSION;
  // The input stops inside the head, so the reset drops a half-read message while the type found
  // from its first word stays.
  ASSERT_EQ(Execute(&r.parser, "HTTP/1.1 200 OK\r\n"), 0);
  EXPECT_EQ(r.parser.type, HTTP_RESPONSE);
  parvel_reset(&r.parser);
  EXPECT_EQ(r.parser.type, HTTP_RESPONSE);
  EXPECT_EQ(r.parser.data, &r);
  EXPECT_EQ(r.parser.lenient_flags, LENIENT_VERSION);
  EXPECT_EQ(r.parser.settings, &r.settings);
  // The detected type persists: the next message is read as a response.
  r.events.clear();
  ASSERT_EQ(Execute(&r.parser, "HTTP/1.1 204 X\r\n\r\n"), 0);
  EXPECT_EQ(r.Events(), "begin status:X headers complete");
}

TEST(ParvelApi, KeepAliveRules) {
  // Only a whole comma-separated item counts, in any letter case: "x, Close" closes, while
  // "closed", "close x" and "x close" do not. A response whose body has no length and no final
  // chunked coding ends only with the connection, so its answer is 0, whereas a 304 has no body
  // and gives 1.
  struct {
    parvel_type_t type;
    const char* head;
    int keep_alive;
  } table[] = {
      {HTTP_REQUEST, "GET / HTTP/1.0\r\n\r\n", 0},
      {HTTP_REQUEST, "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 1},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\n\r\n", 1},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 0},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\nConnection: x, Close\r\n\r\n", 0},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\nConnection: closed\r\n\r\n", 1},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\nConnection: close x\r\n\r\n", 1},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\nConnection: x close\r\n\r\n", 1},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\nConnection: close\t\r\n\r\n", 0},
      {HTTP_RESPONSE,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", 0},
      {HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n\r\n", 0},
      {HTTP_RESPONSE, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1},
      {HTTP_RESPONSE, "HTTP/1.1 304 Not Modified\r\n\r\n", 1},
  };
  struct Probe {
    // Starts at -1, which no row expects, so a row fails if the callback never runs.
    int keep_alive = -1;
    uint16_t flags = 0;
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.head);
    parvel_settings_t settings;
    parvel_settings_init(&settings);
    // A lambda used as a C callback cannot capture, so the result travels through p->data, which
    // must be set before Execute.
    settings.on_headers_complete = [](parvel_t* p) {
      static_cast<Probe*>(p->data)->keep_alive = parvel_should_keep_alive(p);
      static_cast<Probe*>(p->data)->flags = p->flags;
      return 0;
    };
    parvel_t p;
    Probe probe;
    parvel_init(&p, row.type, &settings);
    p.data = &probe;
    Execute(&p, row.head);
    EXPECT_EQ(probe.keep_alive, row.keep_alive);
  }
}

TEST(ParvelApi, ConnectionTokensSetFlags) {
  struct {
    const char* value;
    uint16_t flags;
  } table[] = {
      {"close, upgrade", F_CONNECTION_CLOSE | F_CONNECTION_UPGRADE},
      {"Keep-Alive", F_CONNECTION_KEEP_ALIVE},
      {"keep-alive, close", F_CONNECTION_KEEP_ALIVE | F_CONNECTION_CLOSE},
      {",close", F_CONNECTION_CLOSE},
      {"closed", 0},
      {"close x", 0},
      {"x close", 0},
      {"close\t", F_CONNECTION_CLOSE},
      {"closed, upgrade", F_CONNECTION_UPGRADE},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.value);
    parvel_settings_t settings;
    parvel_settings_init(&settings);
    settings.on_headers_complete = [](parvel_t* p) {
      *static_cast<uint16_t*>(p->data) = p->flags;
      return 0;
    };
    parvel_t p;
    // If the callback never ran, the mask below would leave 7, all three low bits, and no row asks
    // for three flags.
    uint16_t flags = 0xffff;
    parvel_init(&p, HTTP_REQUEST, &settings);
    p.data = &flags;
    std::string in =
        std::string("GET / HTTP/1.1\r\nConnection: ") + row.value + "\r\n\r\n";
    Execute(&p, in);
    // Only the three lowest bits are compared, and flags outside them are ignored. The last row
    // shows that an unknown item such as "closed" does not spoil the upgrade after the comma.
    EXPECT_EQ(flags & 0x7, row.flags);
  }
}

TEST(ParvelApi, EveryMethodParses) {
  // Counts through the method numbers, so a method added to the enumeration is tested without a
  // change here, unless it needs a special protocol or target.
  for (int m = 0; m < PARVEL_METHOD_COUNT; m++) {
    const char* name = parvel_method_name(static_cast<parvel_method_t>(m));
    SCOPED_TRACE(name);
    // Relies on the enumeration order: the numbers from HTTP_DESCRIBE to HTTP_FLUSH are taken as
    // RTSP methods.
    bool rtsp = m >= HTTP_DESCRIBE && m <= HTTP_FLUSH;
    std::string proto = m == HTTP_SOURCE ? "ICE/1.0" : rtsp ? "RTSP/1.0" : "HTTP/1.1";
    std::string target = m == HTTP_CONNECT ? "h:1" : "/";
    if (m == HTTP_PRI) continue;  // the HTTP/2 preface has its own case
    for (const auto& pieces :
         Splits(std::string(name) + " " + target + " " + proto + "\r\n\r\n")) {
      Recorder r(HTTP_REQUEST);
      int err = r.Feed(pieces).error;
      // CONNECT may stop with the upgrade pause after its head; for the other methods only 0
      // passes.
      EXPECT_TRUE(err == 0 || (m == HTTP_CONNECT && err == HPE_PAUSED_UPGRADE))
          << err;
      EXPECT_EQ(r.parser.method, m);
    }
  }
  // The RTSP methods are refused over HTTP, and GET is allowed over RTSP.
  Recorder rtsp(HTTP_REQUEST);
  EXPECT_EQ(Execute(&rtsp.parser, "GET / RTSP/1.0\r\n\r\n"), 0);
}

TEST(ParvelApi, Names) {
  EXPECT_STREQ(parvel_errno_name(HPE_OK), "HPE_OK");
  EXPECT_STREQ(parvel_errno_name(HPE_CB_PROTOCOL_COMPLETE),
               "HPE_CB_PROTOCOL_COMPLETE");
  EXPECT_STREQ(parvel_errno_name(HPE_PAUSED_H2_UPGRADE),
               "HPE_PAUSED_H2_UPGRADE");
  // The returned name is the text sent on the wire, so the underscore of the constant becomes a
  // hyphen.
  EXPECT_STREQ(parvel_method_name(HTTP_M_SEARCH), "M-SEARCH");
  EXPECT_STREQ(parvel_method_name(HTTP_QUERY), "QUERY");
  EXPECT_STREQ(parvel_status_name(HTTP_STATUS_IM_A_TEAPOT), "IM_A_TEAPOT");
  EXPECT_STREQ(parvel_status_name(HTTP_STATUS_NETWORK_CONNECT_TIMEOUT),
               "NETWORK_CONNECT_TIMEOUT");
}

TEST(ParvelApi, LenientSettersTouchOneBit) {
  parvel_t p;
  parvel_init(&p, HTTP_REQUEST, nullptr);
  // Any nonzero value, here 5, switches the flag on without spilling into other bits. Switching it
  // off later must leave the two flags set in between.
  parvel_set_lenient_version(&p, 5);
  EXPECT_EQ(p.lenient_flags, LENIENT_VERSION);
  parvel_set_lenient_header_value_relaxed(&p, 1);
  parvel_set_lenient_headers(&p, 1);
  parvel_set_lenient_version(&p, 0);
  EXPECT_EQ(p.lenient_flags, LENIENT_HEADER_VALUE_RELAXED | LENIENT_HEADERS);
}

// The 204 has no body, so its length of 5 is never used up. The next head must still give exactly
// 3, which makes abc the body and leaves d for a third message.
TEST(ParvelApi, ResponseLengthAfterLenientKeepAlive) {
  Recorder r(HTTP_RESPONSE, LENIENT_KEEP_ALIVE);
  ASSERT_EQ(Execute(&r.parser,
                    "HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n"
                    "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcd"),
            HPE_INVALID_CONSTANT);
  // "d" starts a third message, which cannot be a status line.
  EXPECT_NE(r.Events().find("body:abc complete reset begin"), std::string::npos)
      << r.Events();
}

TEST(ParvelApi, EmptyExecuteWithOpenSpan) {
  Recorder r(HTTP_REQUEST);
  r.keep_pieces = true;
  ASSERT_EQ(Execute(&r.parser, "GET /ab"), 0);
  ASSERT_EQ(parvel_execute(&r.parser, "", 0), 0);
  // The empty call continues the open url span and closes it again at once, which gives a second
  // piece of length 0.
  EXPECT_EQ(r.Events(), "begin url:/ab url:");
}

}  // namespace
}  // namespace parvel_test
