/*
 * Callbacks find their Recorder through the parser's data pointer and turn what the parser reports
 * into a list of strings. Data callbacks go through AddData, which leaves an item such as "url:/a"
 * open for more bytes, while notifications go through Notify, which closes it with a trailing '|'.
 * Feed drives the parser and Events joins the list into one line for comparison. Nothing here
 * clears the list, so events build up over successive Feed calls.
 */
#include "parvel_test_util.h"

#include <cstring>

namespace parvel_test {

namespace {

Recorder* Self(parvel_t* p) { return static_cast<Recorder*>(p->data); }

void AddData(parvel_t* p, const char* kind, const char* at, size_t len) {
  Recorder* r = Self(p);
  std::string prefix = std::string(kind) + ":";
  // Bytes "/a" then "b" of kind "url" become one "url:/ab", so the result does not depend on where
  // the input was split. The prefix match also proves the string non-empty before back() reads it.
  if (!r->keep_pieces && !r->events.empty() &&
      r->events.back().compare(0, prefix.size(), prefix) == 0 &&
      r->events.back().back() != '|') {
    r->events.back().append(at, len);
    return;
  }
  r->events.push_back(prefix + std::string(at, len));
}

int Notify(parvel_t* p, const char* name, bool brief) {
  Recorder* r = Self(p);
  // A notification closes any data item before it.
  if (!r->events.empty() && r->events.back().find(':') != std::string::npos &&
      r->events.back().back() != '|') {
    r->events.back().push_back('|');
  }
  // Closing happens above this filter, so in brief mode an unrecorded "value_done" still keeps two
  // values in a row apart.
  if (brief || r->detail == Detail::kFull) r->events.push_back(name);
  if (r->fail_on == name) return r->fail_result;
  return 0;
}

// Kinds that are not brief return 0 before the fail_on test, so naming one there takes effect only
// with Detail::kFull. Notify tests fail_on at either level.
#define DATA_CB(cb, kind, brief)                                              \
  int cb(parvel_t* p, const char* at, size_t len) {                           \
    if (!(brief) && Self(p)->detail != Detail::kFull) return 0;               \
    AddData(p, kind, at, len);                                                \
    if (Self(p)->fail_on == kind) return Self(p)->fail_result;                \
    return 0;                                                                 \
  }
DATA_CB(OnProtocol, "protocol", false)
DATA_CB(OnUrl, "url", true)
DATA_CB(OnStatus, "status", true)
DATA_CB(OnMethod, "method", false)
DATA_CB(OnVersion, "version", false)
DATA_CB(OnHeaderField, "field", true)
DATA_CB(OnHeaderValue, "value", true)
DATA_CB(OnExtName, "ext_name", true)
DATA_CB(OnExtValue, "ext_value", true)
DATA_CB(OnBody, "body", true)
#undef DATA_CB

#define NOTIFY_CB(cb, name, brief)                                            \
  int cb(parvel_t* p) { return Notify(p, name, brief); }
NOTIFY_CB(OnMessageBegin, "begin", true)
NOTIFY_CB(OnMessageComplete, "complete", true)
NOTIFY_CB(OnProtocolComplete, "protocol_done", false)
NOTIFY_CB(OnUrlComplete, "url_done", false)
NOTIFY_CB(OnStatusComplete, "status_done", false)
NOTIFY_CB(OnMethodComplete, "method_done", false)
NOTIFY_CB(OnVersionComplete, "version_done", false)
NOTIFY_CB(OnHeaderFieldComplete, "field_done", false)
NOTIFY_CB(OnHeaderValueComplete, "value_done", false)
NOTIFY_CB(OnExtNameComplete, "ext_name_done", false)
NOTIFY_CB(OnExtValueComplete, "ext_value_done", false)
NOTIFY_CB(OnChunkComplete, "chunk_done", true)
NOTIFY_CB(OnReset, "reset", true)
#undef NOTIFY_CB

int OnHeadersComplete(parvel_t* p) {
  int fail = Notify(p, "headers", true);
  // A failure requested through fail_on wins over headers_complete_result.
  if (fail != 0) return fail;
  return Self(p)->headers_complete_result;
}

int OnChunkHeader(parvel_t* p) {
  int fail = Notify(p, "chunk", true);
  // Notify was called with brief set, so the last event is the "chunk" just pushed; a length of 5
  // makes it "chunk=5", even when the callback then fails.
  Self(p)->events.back() += "=" + std::to_string(p->content_length);
  return fail;
}

}  // namespace

Recorder::Recorder(parvel_type_t type, uint16_t lenient, Detail d)
    : detail(d) {
  parvel_settings_init(&settings);
  settings.on_message_begin = OnMessageBegin;
  settings.on_protocol = OnProtocol;
  settings.on_url = OnUrl;
  settings.on_status = OnStatus;
  settings.on_method = OnMethod;
  settings.on_version = OnVersion;
  settings.on_header_field = OnHeaderField;
  settings.on_header_value = OnHeaderValue;
  settings.on_chunk_extension_name = OnExtName;
  settings.on_chunk_extension_value = OnExtValue;
  settings.on_headers_complete = OnHeadersComplete;
  settings.on_body = OnBody;
  settings.on_message_complete = OnMessageComplete;
  settings.on_protocol_complete = OnProtocolComplete;
  settings.on_url_complete = OnUrlComplete;
  settings.on_status_complete = OnStatusComplete;
  settings.on_method_complete = OnMethodComplete;
  settings.on_version_complete = OnVersionComplete;
  settings.on_header_field_complete = OnHeaderFieldComplete;
  settings.on_header_value_complete = OnHeaderValueComplete;
  settings.on_chunk_extension_name_complete = OnExtNameComplete;
  settings.on_chunk_extension_value_complete = OnExtValueComplete;
  settings.on_chunk_header = OnChunkHeader;
  settings.on_chunk_complete = OnChunkComplete;
  settings.on_reset = OnReset;
  parvel_init(&parser, type, &settings);
  // Set after parvel_init so that initialisation cannot overwrite them.
  parser.lenient_flags = lenient;
  // The callbacks write through this address, so a Recorder must stay where it was built: a copy's
  // parser would still report to the source object.
  parser.data = this;
}

std::string Recorder::Events() const {
  std::string out;
  for (const std::string& e : events) {
    if (!out.empty()) out += ' ';
    if (!e.empty() && e.back() == '|') {
      out += e.substr(0, e.size() - 1);
    } else {
      out += e;
    }
  }
  return out;
}

Recorder::Outcome Recorder::Feed(const std::vector<std::string>& pieces,
                                 bool finish) {
  Outcome out;
  long base = 0;
  for (const std::string& piece : pieces) {
    // A private copy per piece: spans must not run across buffers.
    std::unique_ptr<char[]> copy(new char[piece.size() + 1]);
    memcpy(copy.get(), piece.data(), piece.size());
    int err = parvel_execute(&parser, copy.get(), piece.size());
    if (err != 0) {
      out.error = err;
      out.reason = parvel_get_error_reason(&parser);
      // With pieces of 4 and 2 bytes, an error at index 1 of the second gives 4 + 1 = 5. It is
      // computed while the copy is still alive.
      out.offset = base + (parvel_get_error_pos(&parser) - copy.get());
      return out;
    }
    base += static_cast<long>(piece.size());
  }
  // Reached only if every piece was accepted. An error here leaves offset at -1.
  if (finish) {
    int err = parvel_finish(&parser);
    if (err != 0) {
      out.error = err;
      out.reason = parvel_get_error_reason(&parser);
    }
  }
  return out;
}

// For "abc" this yields {abc}, {a, bc}, {ab, c} and {a, b, c}. Empty input yields one list holding
// an empty piece and one list with no pieces.
std::vector<std::vector<std::string>> Splits(const std::string& input) {
  std::vector<std::vector<std::string>> all;
  all.push_back({input});
  for (size_t i = 1; i < input.size(); i++) {
    all.push_back({input.substr(0, i), input.substr(i)});
  }
  std::vector<std::string> bytes;
  for (char c : input) bytes.push_back(std::string(1, c));
  all.push_back(bytes);
  return all;
}

}  // namespace parvel_test
