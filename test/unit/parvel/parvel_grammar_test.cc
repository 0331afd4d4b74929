// Grammar tables: each case runs whole, split in two at every byte and a
// byte at a time; the outcome (events, error, reason, position) must not
// depend on where the buffers end.
#include <gtest/gtest.h>

#include <string>

#include "parvel_test_util.h"

namespace parvel_test {
namespace {

using namespace std::string_literals;

// Runs table rows through the parser and checks that the way the input is cut into buffers does
// not change the result. A Case holds the input, the parser type and flags, and the expected
// outcome. The four tables feed one parameterised test, whose body RunCase replays the row for
// each list of pieces from Splits with a new Recorder. The run in one piece is compared with the
// row, and its events then serve as the measure for the cut runs. Error code, reason and position
// are checked in every run.
struct Case {
  // Also becomes the last part of the test name, so it must be unique within its table and use
  // only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // One of REQ, RES or BOTH, defined below.
  parvel_type_t type;
  // Bit set of LENIENT flags; 0 is the strict parser. Many rows come in pairs with the same input
  // and different flags, to show what exactly a flag permits.
  uint16_t lenient;
  // A std::string and not a char pointer, so that an input can hold a zero byte. Such a row needs
  // the s suffix on its literal, as in NulRelaxed; otherwise the text would end at the zero.
  std::string input;
  // Brief events of the whole run; null skips the comparison.
  const char* events;
  // The code expected from every split, with 0 for success. The pause codes for upgrades count as
  // errors here, so their rows also give a reason and a position.
  int error;
  // Compared only when error is not 0; clean rows leave it null.
  const char* reason;
  // Position of the error counted from the start of the whole input, however it is cut. A negative
  // value skips the check. Depending on the rule that failed, it is the offending byte itself or
  // the one after it, so a new row needs the value traced and not assumed.
  long offset;
  // True also signals the end of input after the last piece. EofBody and EofBodyUnfinished differ
  // only in this: with it the response is complete, without it the body stays open.
  bool finish;
};

// GoogleTest finds this through the namespace of Case and prints the row's name in messages.
// Without it the raw bytes of the structure would be printed.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  // Filled by the one-piece run and compared by the later ones, so Splits has to deliver the whole
  // input before the cut versions.
  std::string whole_events;
  for (const auto& pieces : Splits(c.input)) {
    // Names the failing split. For two pieces it adds the length of the first, which is the place
    // of the cut: the input HX cut in the middle gives "pieces: 2 first 1".
    SCOPED_TRACE("pieces: " + std::to_string(pieces.size()) +
                 (pieces.size() == 2 ? " first " + std::to_string(pieces[0].size()) : ""));
    // A new parser for every split, so that no state or error carries over from the previous one.
    Recorder r(c.type, c.lenient);
    Recorder::Outcome out = r.Feed(pieces, c.finish);
    // EXPECT and not ASSERT, so the remaining splits still run and a failure shows at which cuts
    // the outcome changes.
    EXPECT_EQ(out.error, c.error) << out.reason;
    // Clean rows have a null reason, which would never equal the text in out.reason, so the
    // comparison is made only for errors.
    if (c.error != 0) {
      EXPECT_STREQ(out.reason.c_str(), c.reason);
      if (c.offset >= 0) {
        EXPECT_EQ(out.offset, c.offset);
      }
    }
    // Spans delivered in pieces join to the same items; on an error the
    // pieces delivered before it may differ, so only clean runs compare.
    if (pieces.size() == 1) {
      // Kept for error rows too, so the events that come before an error are checked in this run
      // when the row lists them.
      whole_events = r.Events();
      if (c.events != nullptr) {
        EXPECT_EQ(whole_events, c.events);
      }
    } else if (c.error == 0) {
      // Rows with null events still get this check: Http10ResponseLenientKeepAlive gives no list,
      // yet each cut must produce the same events as the whole.
      EXPECT_EQ(r.Events(), whole_events);
    }
  }
}

class Grammar : public testing::TestWithParam<Case> {};
// Runs once per row of each table instantiated below.
TEST_P(Grammar, SameOutcomeAtEverySplit) { RunCase(GetParam()); }

// Uses the row's name in place of the running number GoogleTest would give, so inserting a row
// does not rename the others.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

constexpr parvel_type_t REQ = HTTP_REQUEST;
constexpr parvel_type_t RES = HTTP_RESPONSE;
// With this type the first word decides: "HTTP/" makes the input a response and a method makes it
// a request. HEAD and HTTP share their first letter, so the choice falls on the second byte, where
// HX fails at offset 1.
constexpr parvel_type_t BOTH = HTTP_BOTH;

// Three rows share two HTTP/1.0 requests. By default the first closes the connection, its head
// ends at 18 and the error is at 19, just past the first extra byte. LENIENT_KEEP_ALIVE reads
// both, and LENIENT_DATA_AFTER_CLOSE reports one and skips the rest without an error. In
// VersionTwoDigitMinor the position is the extra digit itself: six bytes up to the version word,
// five for "HTTP/", then 1, a dot and 1 at 11 to 13, and 0 at 14.
const Case kStartLine[] = {
    {"LeadingLineBreaks", REQ, 0, "\r\n\r\nGET / HTTP/1.1\r\n\r\n",
     "begin url:/ headers complete", 0, nullptr, -1, false},
    {"TwoRequestsReset", REQ, 0, "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
     "begin url:/a headers complete reset begin url:/b headers complete", 0,
     nullptr, -1, false},
    {"Http10ThenData", REQ, 0, "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n",
     "begin url:/ headers complete", HPE_CLOSED_CONNECTION,
     "Data after `Connection: close`", 19, false},
    {"Http10LenientKeepAlive", REQ, LENIENT_KEEP_ALIVE,
     "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n",
     "begin url:/ headers complete reset begin url:/ headers complete", 0,
     nullptr, -1, false},
    {"Http10DataAfterCloseSkipped", REQ, LENIENT_DATA_AFTER_CLOSE,
     "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n",
     "begin url:/ headers complete", 0, nullptr, -1, false},
    {"LowercaseMethod", REQ, 0, "get / HTTP/1.1\r\n\r\n", "begin",
     HPE_INVALID_METHOD, "Invalid method encountered", 0, false},
    {"MethodThenLetter", REQ, 0, "GETX / HTTP/1.1\r\n\r\n", "begin",
     HPE_INVALID_METHOD, "Expected space after method", 3, false},
    {"MethodPrefixThenBad", REQ, 0, "GET_X / HTTP/1.1\r\n\r\n", "begin",
     HPE_INVALID_METHOD, "Invalid method encountered", 4, false},
    {"DoubleSpaces", REQ, 0, "GET  /  HTTP/1.1\r\n\r\n",
     "begin url:/ headers complete", 0, nullptr, -1, false},
    {"RtspMethodOverHttp", REQ, 0, "DESCRIBE / HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_CONSTANT, "Invalid method for HTTP/x.x request", 15, false},
    {"RtspPlay", REQ, 0, "PLAY rtsp://h/x RTSP/2.0\r\n\r\n",
     "begin url:rtsp://h/x headers complete", 0, nullptr, -1, false},
    {"IceNeedsSource", REQ, 0, "GET / ICE/1.0\r\n\r\n", nullptr,
     HPE_INVALID_CONSTANT, "Expected SOURCE method for ICE/x.x request", 9,
     false},
    {"IceSource", REQ, 0, "SOURCE / ICE/1.0\r\n\r\n",
     "begin url:/ headers complete", 0, nullptr, -1, false},
    {"Http09", REQ, 0, "GET /x\r\n\r\n", "begin url:/x headers complete", 0,
     nullptr, -1, false},
    {"Http09TabAfterLine", REQ, 0, "GET /x\r\n\tA", nullptr, HPE_INVALID_URL,
     "Invalid characters in url", 9, false},
    {"VersionTwoDigitMinor", REQ, 0, "GET / HTTP/1.10\r\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Expected CRLF after version", 14, false},
    {"VersionTwoDigitMajor", REQ, 0, "GET / HTTP/10.1\r\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Expected dot", 12, false},
    {"Version21", REQ, 0, "GET / HTTP/2.1\r\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Invalid HTTP version", 14, false},
    {"Version30Lenient", REQ, LENIENT_VERSION, "GET / HTTP/3.0\r\n\r\n",
     "begin url:/ headers complete", 0, nullptr, -1, false},
    {"VersionBadMajor", REQ, 0, "GET / HTTP/x.1\r\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Invalid major version", 11, false},
    {"RequestLineBareLf", REQ, 0, "GET / HTTP/1.1\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Expected CRLF after version", 15, false},
    {"RequestLineBareLfLenient", REQ, LENIENT_OPTIONAL_CR_BEFORE_LF,
     "GET / HTTP/1.1\n\r\n", "begin url:/ headers complete", 0, nullptr, -1,
     false},
    {"RequestLineCrWithoutLf", REQ, 0, "GET / HTTP/1.1\rX: y\r\n\r\n", nullptr,
     HPE_STRICT, "Expected CRLF after version", 15, false},
    {"RequestLineCrWithoutLfLenient", REQ, LENIENT_OPTIONAL_LF_AFTER_CR,
     "GET / HTTP/1.1\rX: y\r\n\r\n", "begin url:/ field:X value:y headers complete",
     0, nullptr, -1, false},
    {"Preface", REQ, 0, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", nullptr,
     HPE_PAUSED_H2_UPGRADE, "Pause on PRI/Upgrade", 24, false},
    {"BadPreface", REQ, 0, "PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Expected HTTP/2 Connection Preface", 18, false},
    {"BadProtocol", REQ, 0, "GET / FTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", 6, false},
    {"BadProtocolLiteral", REQ, 0, "GET / HTXP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", 8, false},
    {"ProtocolWithoutSlash", REQ, 0, "GET / HTTP1.1\r\n\r\n", nullptr,
     HPE_INVALID_CONSTANT, "Expected HTTP/, RTSP/ or ICE/", 10, false},
    {"SpaceBeforeFirstHeader", RES, 0, "HTTP/1.1 200 OK\r\n X: y\r\n\r\n",
     nullptr, HPE_UNEXPECTED_SPACE, "Unexpected space after start line", 18,
     false},
    {"SpaceBeforeFirstHeaderLenient", RES, LENIENT_HEADERS,
     "HTTP/1.1 200 OK\r\n X: y\r\nContent-Length: 0\r\n\r\n",
     "begin status:OK field:X value:y field:Content-Length value:0 headers "
     "complete",
     0, nullptr, -1, false},
    // Status lines.
    {"StatusNoReason", RES, 0, "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n",
     "begin field:Content-Length value:0 headers complete", 0, nullptr, -1,
     false},
    {"StatusEmptyReason", RES, 0, "HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n",
     "begin status: field:Content-Length value:0 headers complete", 0, nullptr,
     -1, false},
    {"StatusTwoDigits", RES, 0, "HTTP/1.1 20 OK\r\n\r\n", nullptr,
     HPE_INVALID_STATUS, "Invalid status code", 11, false},
    {"StatusFourDigits", RES, 0, "HTTP/1.1 2000 OK\r\n\r\n", nullptr,
     HPE_INVALID_STATUS, "Invalid response status", 12, false},
    {"StatusDoubleSpace", RES, 0, "HTTP/1.1  200 OK\r\n\r\n", nullptr,
     HPE_INVALID_STATUS, "Invalid status code", 9, false},
    {"StatusBareLf", RES, 0, "HTTP/1.1 200 OK\n\r\n", nullptr,
     HPE_CR_EXPECTED, "Missing expected CR after response line", 16, false},
    {"StatusBareLfLenient", RES, LENIENT_OPTIONAL_CR_BEFORE_LF,
     "HTTP/1.1 200 OK\nContent-Length: 0\n\n",
     "begin status:OK field:Content-Length value:0 headers complete", 0,
     nullptr, -1, false},
    {"StatusNoSpaceAfterVersion", RES, 0, "HTTP/1.1-200 OK\r\n\r\n", nullptr,
     HPE_INVALID_VERSION, "Expected space after version", 8, false},
    {"ReasonWithControlBytes", RES, 0,
     "HTTP/1.1 404 Not\x01 F\xffound\r\nContent-Length: 0\r\n\r\n",
     "begin status:Not\x01 F\xffound field:Content-Length value:0 headers complete",
     0, nullptr, -1, false},
    // Type detection.
    {"DetectResponse", BOTH, 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     "begin status:OK field:Content-Length value:0 headers complete", 0,
     nullptr, -1, false},
    {"DetectHead", BOTH, 0, "HEAD / HTTP/1.1\r\n\r\n",
     "begin url:/ headers complete", 0, nullptr, -1, false},
    {"DetectRequest", BOTH, 0, "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nx",
     "begin url:/ field:Content-Length value:1 headers body:x complete", 0,
     nullptr, -1, false},
    {"DetectBadWord", BOTH, 0, "HX", nullptr, HPE_INVALID_CONSTANT,
     "Invalid word encountered", 1, false},
    {"ConnectPausesForUpgrade", REQ, 0, "CONNECT host:443 HTTP/1.1\r\n\r\nrest",
     "begin url:host:443 headers complete", HPE_PAUSED_UPGRADE,
     "Pause on CONNECT/Upgrade", 29, false},
};
// The full test name joins prefix, test and row, as in
// StartLine/Grammar.SameOutcomeAtEverySplit/Http09, so a row name may appear again in another
// table. For the two pauses in this table the position is where the next protocol takes over: 24
// is the end of the complete HTTP/2 preface, and 29 is the first byte of "rest" after the CONNECT
// head.
INSTANTIATE_TEST_SUITE_P(StartLine, Grammar, testing::ValuesIn(kStartLine),
                         CaseName);

// Request targets.
const Case kTargets[] = {
    {"PathQueryFragment", REQ, 0, "GET /a/b?c=d#frag HTTP/1.1\r\n\r\n",
     "begin url:/a/b?c=d#frag headers complete", 0, nullptr, -1, false},
    {"Asterisk", REQ, 0, "OPTIONS * HTTP/1.1\r\n\r\n",
     "begin url:* headers complete", 0, nullptr, -1, false},
    {"FragmentTwice", REQ, 0, "GET /a#b#c?d HTTP/1.1\r\n\r\n",
     "begin url:/a#b#c?d headers complete", 0, nullptr, -1, false},
    {"AbsoluteWithUserinfo", REQ, 0, "GET http://u@h:80/p?q#f HTTP/1.1\r\n\r\n",
     "begin url:http://u@h:80/p?q#f headers complete", 0, nullptr, -1, false},
    {"TwoAtSigns", REQ, 0, "GET http://a@b@c/ HTTP/1.1\r\n\r\n",
     "begin url:http://a@b@c/ headers complete", 0, nullptr, -1, false},
    {"UpperScheme", REQ, 0, "GET HTTP://x/ HTTP/1.1\r\n\r\n",
     "begin url:HTTP://x/ headers complete", 0, nullptr, -1, false},
    {"Brace", REQ, 0, "GET /a{b HTTP/1.1\r\n\r\n", "begin url:/a{b headers complete",
     0, nullptr, -1, false},
    {"Ipv6Host", REQ, 0, "GET http://h[::1]/ HTTP/1.1\r\n\r\n",
     "begin url:http://h[::1]/ headers complete", 0, nullptr, -1, false},
    {"QuoteInPath", REQ, 0, "GET /a\"b HTTP/1.1\r\n\r\n",
     "begin url:/a\"b headers complete", 0, nullptr, -1, false},
    {"DigitInScheme", REQ, 0, "GET h1://x/ HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Unexpected char in url schema", 5, false},
    {"OneSlash", REQ, 0, "GET http:/x HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Unexpected char in url schema", 10, false},
    {"DelInPath", REQ, 0, "GET /a\x7f" "b HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Invalid char in url path", 6, false},
    {"HighByteInPath", REQ, 0, "GET /a\x80" "b HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Invalid char in url path", 6, false},
    {"TabInPath", REQ, 0, "GET /a\tb HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Invalid characters in url", 7, false},
    {"QuoteInServer", REQ, 0, "GET http://a\"b/ HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Unexpected char in url server", 12, false},
    {"ConnectDoubleAt", REQ, 0, "CONNECT h@@x HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Double @ in url", 11, false},
    {"BadStart", REQ, 0, "GET ?x HTTP/1.1\r\n\r\n", nullptr, HPE_INVALID_URL,
     "Unexpected start char in url", 4, false},
    {"QueryWithQuestionMarks", REQ, 0, "GET /?a?b HTTP/1.1\r\n\r\n",
     "begin url:/?a?b headers complete", 0, nullptr, -1, false},
    {"DelInQuery", REQ, 0, "GET /?a\x7f HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Invalid char in url query", 7, false},
    {"DelInFragment", REQ, 0, "GET /#a\x7f HTTP/1.1\r\n\r\n", nullptr,
     HPE_INVALID_URL, "Invalid char in url fragment start", 7, false},
};
// What a target may hold depends on its part: a quote passes in a path but not in a server name,
// where it fails at 12. TwoAtSigns passes because b stands between the signs, while "h@@x" after
// CONNECT has them at 9 and 10 and fails at 11. DEL in a path is reported at its own offset 6, a
// tab in the same place at 7 and with another reason. The literals with \x7f and \x80 are split in
// two because the b after them would be read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(Targets, Grammar, testing::ValuesIn(kTargets),
                         CaseName);

// Content-Length is held in 64 bits: 18446744073709551615 is the largest value and passes, one
// more fails at 53, just past its last digit. The row for the maximum ends at headers because no
// body follows. ContentLengthDuplicate sets all flag bits and is refused all the same, at the
// second value. In FoldedLineLenient the line break is not part of the value, so b and " c" join
// to "b c". A space before the colon is tolerated by LENIENT_HEADERS after Content-Length, but not
// after the plain name A.
const Case kHeaders[] = {
    {"EmptyValue", REQ, 0, "GET / HTTP/1.1\r\nA:   \r\n\r\n",
     "begin url:/ field:A value: headers complete", 0, nullptr, -1, false},
    {"TrailingWhitespaceKept", REQ, 0, "GET / HTTP/1.1\r\nA: b  \t\r\n\r\n",
     "begin url:/ field:A value:b  \t headers complete", 0, nullptr, -1, false},
    {"SpaceBeforeColon", REQ, 0, "GET / HTTP/1.1\r\nA : b\r\n\r\n", nullptr,
     HPE_INVALID_HEADER_TOKEN, "Invalid header token", 17, false},
    {"SpaceBeforeColonLenient", REQ, LENIENT_HEADERS,
     "GET / HTTP/1.1\r\nA : b\r\n\r\n", nullptr, HPE_INVALID_HEADER_TOKEN,
     "Invalid header token", 17, false},
    {"SpecialSpaceBeforeColon", REQ, 0,
     "POST / HTTP/1.1\r\nContent-Length : 1\r\n\r\nx", nullptr,
     HPE_INVALID_HEADER_TOKEN, "Invalid header field char", 32, false},
    {"SpecialSpaceBeforeColonLenient", REQ, LENIENT_HEADERS,
     "POST / HTTP/1.1\r\nContent-Length : 1\r\n\r\nx",
     "begin url:/ field:Content-Length  value:1 headers body:x complete", 0,
     nullptr, -1, false},
    {"ColonFirst", REQ, 0, "GET / HTTP/1.1\r\n:a\r\n\r\n", nullptr,
     HPE_INVALID_HEADER_TOKEN, "Invalid header token", 16, false},
    {"HeaderLineBareLf", REQ, 0, "GET / HTTP/1.1\r\nA: b\n\r\n", nullptr,
     HPE_CR_EXPECTED, "Missing expected CR after header value", 20, false},
    {"HeaderCrWithoutLf", REQ, LENIENT_HEADERS | LENIENT_OPTIONAL_CR_BEFORE_LF |
         LENIENT_HEADER_VALUE_RELAXED,
     "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", nullptr, HPE_LF_EXPECTED,
     "Missing expected LF after header value", 21, false},
    {"EndOfHeadersCrWithoutLf", REQ, 0, "GET / HTTP/1.1\r\n\rX", nullptr,
     HPE_STRICT, "Expected LF after headers", 17, false},
    {"ControlByteInValue", REQ, 0, "GET / HTTP/1.1\r\nA: b\x01" "c\r\n\r\n",
     nullptr, HPE_INVALID_HEADER_TOKEN, "Invalid header value char", 20, false},
    {"ControlByteLenient", REQ, LENIENT_HEADERS,
     "GET / HTTP/1.1\r\nA: b\x01" "c\r\n\r\n",
     "begin url:/ field:A value:b\x01" "c headers complete", 0, nullptr, -1,
     false},
    {"ControlByteRelaxed", REQ, LENIENT_HEADER_VALUE_RELAXED,
     "GET / HTTP/1.1\r\nA: b\x01" "c\r\n\r\n",
     "begin url:/ field:A value:b\x01" "c headers complete", 0, nullptr, -1,
     false},
    {"NulRelaxed", REQ, LENIENT_HEADER_VALUE_RELAXED,
     "GET / HTTP/1.1\r\nA: b\0c\r\n\r\n"s, nullptr, HPE_INVALID_HEADER_TOKEN,
     "Invalid header value char", 20, false},
    {"FoldedLine", REQ, 0, "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", nullptr,
     HPE_INVALID_HEADER_TOKEN, "Unexpected whitespace after header value", 22,
     false},
    {"FoldedLineLenient", REQ, LENIENT_HEADERS,
     "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n",
     "begin url:/ field:A value:b c headers complete", 0, nullptr, -1,
     false},
    {"ContentLengthMax", RES, 0,
     "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n",
     "begin status:OK field:Content-Length value:18446744073709551615 headers",
     0, nullptr, -1, false},
    {"ContentLengthOverflow", RES, 0,
     "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", nullptr,
     HPE_INVALID_CONTENT_LENGTH, "Content-Length overflow", 53, false},
    {"ContentLengthTwoNumbers", REQ, 0,
     "POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", nullptr,
     HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length", 35,
     false},
    {"ContentLengthSign", REQ, 0, "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
     nullptr, HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length",
     33, false},
    {"ContentLengthList", REQ, 0,
     "POST / HTTP/1.1\r\nContent-Length: 1,1\r\n\r\n", nullptr,
     HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length", 34,
     false},
    {"ContentLengthEmpty", REQ, 0, "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n",
     nullptr, HPE_INVALID_CONTENT_LENGTH, "Empty Content-Length", 34, false},
    {"ContentLengthDuplicate", REQ, 0xffff,
     "POST / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nx",
     nullptr, HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length", 52,
     false},
    {"ContentLengthLeadingZeros", REQ, 0,
     "POST / HTTP/1.1\r\nContent-Length: 002\r\n\r\nxy",
     "begin url:/ field:Content-Length value:002 headers body:xy complete", 0,
     nullptr, -1, false},
    {"TransferEncodingEmpty", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n", nullptr,
     HPE_INVALID_TRANSFER_ENCODING, "Empty Transfer-Encoding", 37, false},
    {"GzipThenChunked", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
     "begin url:/ field:Transfer-Encoding value:gzip, chunked headers chunk=0 "
     "chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkedThenGzipRequest", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", nullptr,
     HPE_INVALID_TRANSFER_ENCODING, "Invalid `Transfer-Encoding` header value",
     44, false},
    {"ChunkedThenGzipResponse", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nabc",
     "begin status:OK field:Transfer-Encoding value:chunked, gzip headers "
     "body:abc complete",
     0, nullptr, -1, true},
    {"ChunkedTab", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\t\r\n\r\n", nullptr,
     HPE_INVALID_TRANSFER_ENCODING, "Request has invalid `Transfer-Encoding`",
     48, false},
    {"ChunkedParameter", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked;q=1\r\n\r\n", nullptr,
     HPE_INVALID_TRANSFER_ENCODING, "Request has invalid `Transfer-Encoding`",
     51, false},
    {"ChunkedUpperCase", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n1\r\nx\r\n0\r\n\r\n",
     "begin url:/ field:Transfer-Encoding value:CHUNKED headers chunk=1 body:x "
     "chunk_done chunk=0 chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkedThenSecondTeHeader", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
     "gzip\r\n\r\n",
     nullptr, HPE_INVALID_TRANSFER_ENCODING,
     "Invalid `Transfer-Encoding` header value", 65, false},
    {"TeThenContentLength", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: "
     "3\r\n\r\n",
     nullptr, HPE_INVALID_CONTENT_LENGTH,
     "Content-Length can't be present with Transfer-Encoding", 60, false},
    {"ContentLengthThenTe", REQ, 0,
     "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: "
     "chunked\r\n\r\n",
     nullptr, HPE_INVALID_TRANSFER_ENCODING,
     "Transfer-Encoding can't be present with Content-Length", 54, false},
    {"TeAndContentLengthLenient", REQ, LENIENT_CHUNKED_LENGTH,
     "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: "
     "chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
     "begin url:/ field:Content-Length value:3 field:Transfer-Encoding "
     "value:chunked headers chunk=1 body:x chunk_done chunk=0 chunk_done "
     "complete",
     0, nullptr, -1, false},
    {"UpgradeRequest", REQ, 0,
     "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\nws",
     "begin url:/ field:Upgrade value:websocket field:Connection value:Upgrade "
     "headers complete",
     HPE_PAUSED_UPGRADE, "Pause on CONNECT/Upgrade", 59, false},
    {"UpgradeHeadersIn200", RES, 0,
     "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: "
     "Upgrade\r\nContent-Length: 2\r\n\r\nok",
     "begin status:OK field:Upgrade value:websocket field:Connection "
     "value:Upgrade field:Content-Length value:2 headers body:ok complete",
     0, nullptr, -1, false},
    {"SwitchingProtocols", RES, 0,
     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: "
     "upgrade\r\n\r\nxx",
     nullptr, HPE_PAUSED_UPGRADE, "Pause on CONNECT/Upgrade", 69, false},
    {"InvalidHeaderName", REQ, 0, "GET / HTTP/1.1\r\nA\x01: b\r\n\r\n",
     nullptr, HPE_INVALID_HEADER_TOKEN, "Invalid header token", 17, false},
    {"HeaderFieldBareLf", REQ, 0, "GET / HTTP/1.1\r\n\n", nullptr,
     HPE_INVALID_HEADER_TOKEN, "Invalid header field char", 17, false},
};
// A conflict between Content-Length and Transfer-Encoding is found once the second name and its
// colon are read, before its value: at 60 in TeThenContentLength and 54 in the reverse order.
// "chunked, gzip" in a request fails at 44, right after the comma, whereas "chunked" with a tab
// fails only at 48, the end of the head, when the body's framing has to be chosen. The same list
// in a response is allowed and its body runs to the end of input. Upgrade headers pause a request
// or a 101, but a 200 keeps its ordinary body.
INSTANTIATE_TEST_SUITE_P(Headers, Grammar, testing::ValuesIn(kHeaders),
                         CaseName);

// Chunk sizes are hexadecimal and the chunk event prints them in decimal: A and a give 10, 0003
// gives 3. The size 10000000000000000 is 16 to the power 16, one more than 64 bits hold. It starts
// at 47, has 17 digits and fails at 64. Extensions are reported before the chunk event because
// that waits for the end of the size line, and a quoted value keeps its quotes. Trailer fields
// come between chunk=0 and its chunk_done.
const Case kBodies[] = {
    {"LengthBody", REQ, 0, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde",
     "begin url:/ field:Content-Length value:5 headers body:abcde complete", 0,
     nullptr, -1, false},
    {"EofBody", RES, 0, "HTTP/1.1 200 OK\r\n\r\nabc",
     "begin status:OK headers body:abc complete", 0, nullptr, -1, true},
    {"EofBodyUnfinished", RES, 0, "HTTP/1.1 200 OK\r\n\r\nabc",
     "begin status:OK headers body:abc", 0, nullptr, -1, false},
    {"ChunkedSimple", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
     "begin url:/ field:Transfer-Encoding value:chunked headers chunk=3 "
     "body:abc chunk_done chunk=0 chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkedHexSizes", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n"
     "a\r\n0123456789\r\n0003\r\nxyz\r\n0\r\n\r\n",
     "begin status:OK field:Transfer-Encoding value:chunked headers chunk=10 "
     "body:0123456789 chunk_done chunk=10 body:0123456789 chunk_done chunk=3 "
     "body:xyz chunk_done chunk=0 chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkSizeOverflow", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
     nullptr, HPE_INVALID_CHUNK_SIZE, "Chunk size overflow", 64, false},
    {"ChunkSpaceAfterSize", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 \r\n", nullptr,
     HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", 49, false},
    {"ChunkSpacesAfterSizeLenient", RES, LENIENT_SPACES_AFTER_CHUNK_SIZE,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 \t \r\nabc\r\n0\r\n\r\n",
     "begin status:OK field:Transfer-Encoding value:chunked headers chunk=3 "
     "body:abc chunk_done chunk=0 chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkSizeLetter", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3x\r\n", nullptr,
     HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", 48, false},
    {"ChunkSizeEmpty", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", nullptr,
     HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", 47, false},
    {"ChunkSizeBareLf", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n",
     nullptr, HPE_CR_EXPECTED, "Missing expected CR after chunk size", 49,
     false},
    {"ChunkSizeBareLfLenient", RES, LENIENT_OPTIONAL_CR_BEFORE_LF,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n",
     "begin status:OK field:Transfer-Encoding value:chunked headers chunk=3 "
     "body:abc chunk_done chunk=0 chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkExtensions", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "3;a=b;c;d=\"x y\";e=f\r\nabc\r\n0\r\n\r\n",
     "begin status:OK field:Transfer-Encoding value:chunked headers "
     "ext_name:a ext_value:b ext_name:c ext_name:d ext_value:\"x y\" "
     "ext_name:e ext_value:f chunk=3 body:abc chunk_done chunk=0 chunk_done "
     "complete",
     0, nullptr, -1, false},
    {"ChunkExtensionSpace", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3; a=b\r\n",
     nullptr, HPE_STRICT, "Invalid character in chunk extensions", 50, false},
    {"ChunkExtensionNameSpace", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a b\r\n", nullptr,
     HPE_STRICT, "Invalid character in chunk extensions name", 51, false},
    {"ChunkExtensionBadQuotedPair", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a=\"\\\x01\"\r\n",
     nullptr, HPE_STRICT,
     "Invalid quoted-pair in chunk extensions quoted value", 54, false},
    {"ChunkExtensionAfterQuote", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a=\"b\"y\r\n",
     nullptr, HPE_STRICT, "Invalid character in chunk extensions quote value",
     54, false},
    {"ChunkExtensionBadValue", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;a=b c\r\n",
     nullptr, HPE_STRICT, "Invalid character in chunk extensions value", 53,
     false},
    {"ChunkExtensionEmptyNameAndValue", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;=v;a=\r\nx\r\n0\r\n\r\n",
     "begin status:OK field:Transfer-Encoding value:chunked headers ext_name: "
     "ext_value:v ext_name:a ext_value: chunk=1 body:x chunk_done chunk=0 "
     "chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkDataNoLineBreak", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc0\r\n\r\n",
     nullptr, HPE_STRICT, "Expected LF after chunk data", 53, false},
    {"ChunkDataNoLineBreakLenient", RES, LENIENT_OPTIONAL_CRLF_AFTER_CHUNK,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc0\r\n\r\n",
     "begin status:OK field:Transfer-Encoding value:chunked headers chunk=3 "
     "body:abc chunk_done chunk=0 chunk_done complete",
     0, nullptr, -1, false},
    {"ChunkDataBareLf", RES, 0,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\n0\r\n\r\n",
     nullptr, HPE_CR_EXPECTED, "Missing expected CR after chunk data", 54,
     false},
    {"Trailers", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\nY: "
     "2\r\n\r\n",
     "begin url:/ field:Transfer-Encoding value:chunked headers chunk=0 "
     "field:X-T value:1 field:Y value:2 chunk_done complete",
     0, nullptr, -1, false},
    {"TrailerContentLength", REQ, 0,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nContent-Length: "
     "1\r\n\r\n",
     nullptr, HPE_INVALID_CONTENT_LENGTH,
     "Content-Length can't be present with Transfer-Encoding", 65, false},
    {"NoContent", RES, 0, "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n",
     "begin status:No Content field:Content-Length value:5 headers complete", 0,
     nullptr, -1, false},
    {"ContinueThenResponse", RES, 0,
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
     "1\r\n\r\nx",
     "begin status:Continue headers complete reset begin status:OK "
     "field:Content-Length value:1 headers body:x complete",
     0, nullptr, -1, false},
    {"Http10ResponseLenientKeepAlive", RES, LENIENT_KEEP_ALIVE,
     "HTTP/1.0 204 No Content\r\nContent-Length: 5\r\n\r\n"
     "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcHTTP/1.0 200 OK\r\n",
     nullptr, 0, nullptr, -1, false},
    {"RequestWithoutLengthHasNoBody", REQ, 0,
     "POST / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n",
     "begin url:/ headers complete reset begin url:/ headers complete", 0,
     nullptr, -1, false},
    {"ConnectionCloseThenData", RES, 0,
     "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\nX",
     nullptr, HPE_CLOSED_CONNECTION, "Data after `Connection: close`", 58,
     false},
};
// The rules on where a body ends decide how the following bytes are read. A 204 has none even with
// a length of 5, and a request without a length has none either, so in both cases the next byte
// belongs to a new message. After abc in ChunkDataNoLineBreak the 0 at 53 is an error, but with
// LENIENT_OPTIONAL_CRLF_AFTER_CHUNK it is the size of the next chunk. In ConnectionCloseThenData
// the message ends at 57, so X is refused with position 58.
INSTANTIATE_TEST_SUITE_P(Bodies, Grammar, testing::ValuesIn(kBodies),
                         CaseName);

}  // namespace
}  // namespace parvel_test
