// Small HTTP/2 helpers that need no environment: the layout of the shared
// settings and options buffers, settings entries, packed header and origin
// texts, padding arithmetic and the custom-settings lists. The binding in
// vorn_http2*.cc uses them; unit tests drive them directly.
#ifndef SRC_VORN_HTTP2_UTIL_H_
#define SRC_VORN_HTTP2_UTIL_H_

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {
namespace http2 {

// Indexes of "settingsBuffer".
enum SettingsIndex : size_t {
  IDX_SETTINGS_HEADER_TABLE_SIZE,
  IDX_SETTINGS_ENABLE_PUSH,
  IDX_SETTINGS_INITIAL_WINDOW_SIZE,
  IDX_SETTINGS_MAX_FRAME_SIZE,
  IDX_SETTINGS_MAX_CONCURRENT_STREAMS,
  IDX_SETTINGS_MAX_HEADER_LIST_SIZE,
  IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL,
  IDX_SETTINGS_FLAGS,
  IDX_SETTINGS_CUSTOM_COUNT,
  IDX_SETTINGS_COUNT = 29,
};

// Indexes of "optionsBuffer".
enum OptionsIndex : size_t {
  IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE,
  IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS,
  IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH,
  IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS,
  IDX_OPTIONS_PADDING_STRATEGY,
  IDX_OPTIONS_MAX_HEADER_LIST_PAIRS,
  IDX_OPTIONS_MAX_OUTSTANDING_PINGS,
  IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS,
  IDX_OPTIONS_MAX_SESSION_MEMORY,
  IDX_OPTIONS_MAX_SETTINGS,
  IDX_OPTIONS_STREAM_RESET_RATE,
  IDX_OPTIONS_STREAM_RESET_BURST,
  IDX_OPTIONS_STRICT_HTTP_FIELD_WHITESPACE_VALIDATION,
  IDX_OPTIONS_FLAGS,
  IDX_OPTIONS_COUNT,
};

enum SessionStateIndex : size_t {
  IDX_SESSION_STATE_EFFECTIVE_LOCAL_WINDOW_SIZE,
  IDX_SESSION_STATE_EFFECTIVE_RECV_DATA_LENGTH,
  IDX_SESSION_STATE_NEXT_STREAM_ID,
  IDX_SESSION_STATE_LOCAL_WINDOW_SIZE,
  IDX_SESSION_STATE_LAST_PROC_STREAM_ID,
  IDX_SESSION_STATE_REMOTE_WINDOW_SIZE,
  IDX_SESSION_STATE_OUTBOUND_QUEUE_SIZE,
  IDX_SESSION_STATE_HD_DEFLATE_DYNAMIC_TABLE_SIZE,
  IDX_SESSION_STATE_HD_INFLATE_DYNAMIC_TABLE_SIZE,
  IDX_SESSION_STATE_COUNT,
};

enum StreamStateIndex : size_t {
  IDX_STREAM_STATE,
  IDX_STREAM_STATE_WEIGHT,
  IDX_STREAM_STATE_SUM_DEPENDENCY_WEIGHT,
  IDX_STREAM_STATE_LOCAL_CLOSE,
  IDX_STREAM_STATE_REMOTE_CLOSE,
  IDX_STREAM_STATE_LOCAL_WINDOW_SIZE,
  IDX_STREAM_STATE_COUNT,
};

enum PaddingStrategy : uint32_t {
  PADDING_STRATEGY_NONE,
  PADDING_STRATEGY_ALIGNED,
  PADDING_STRATEGY_MAX,
};

constexpr size_t kMaxAdditionalSettings = 10;
constexpr size_t kMaxSettingsEntries = 7 + kMaxAdditionalSettings;
// Marks a custom identifier the peer may send but has not sent yet.
constexpr int32_t kCustomSettingNotReceived = 0x10000;

// Writes the default settings (and flags 0x7f, no custom settings).
void RefreshDefaultSettings(uint32_t* buffer);

// The settings the buffer asks for, in identifier order of the flag bits,
// then the custom pairs. A custom count above 10 counts as 10.
size_t SettingsEntriesFromBuffer(const uint32_t* buffer,
                                 nghttp2_settings_entry* entries);

// A list of up to 10 custom settings kept per session and direction.
struct CustomSettings {
  size_t count = 0;
  nghttp2_settings_entry entries[kMaxAdditionalSettings];
};

// Identifiers the scripts allow the peer to send, flagged as not received.
void AllowedRemoteCustomSettings(const uint32_t* buffer,
                                 CustomSettings* remote);
// Records custom settings (identifier 7 and up) this side sent.
void UpdateLocalCustomSettings(CustomSettings* local,
                               const nghttp2_settings_entry* entries,
                               size_t count);
// Records a received custom setting if its identifier was allowed.
void RecordRemoteCustomSetting(CustomSettings* remote,
                               const nghttp2_settings_entry& received);
// Writes a list's reportable pairs and their count into the buffer.
void WriteCustomSettings(const CustomSettings& list, uint32_t* buffer);

// The outcome of reading a packed header text: name NUL value NUL flag,
// `count` times.
enum class PackedHeadersResult {
  kOk,
  // More fields than the count: the block is one invalid entry, which
  // nghttp2 refuses, so no field of it reaches the wire.
  kTooManyFields,
  // Fewer fields than the count, a text ending inside a field, or a text
  // with a count of 0: refused outright.
  kMalformed,
};

// Reads `text` (Latin-1 bytes) into `entries`, which point into `text`; the
// text must outlive the entries.
PackedHeadersResult ParsePackedHeaders(uint8_t* text, size_t length,
                                       uint32_t count,
                                       std::vector<nghttp2_nv>* entries);

// The same shape for origins: each origin followed by a NUL. More origins
// than `count` give one invalid entry; fewer, or a truncated one, fail.
enum class PackedOriginsResult { kOk, kTooMany, kMalformed };
PackedOriginsResult ParsePackedOrigins(uint8_t* text, size_t length,
                                       uint32_t count,
                                       std::vector<nghttp2_origin_entry>* out);

// Padded payload length (pad-length byte included) for a frame payload of
// `frame_length` bytes with at most `max_payload` allowed.
size_t DWordAlignedPadding(size_t frame_length, size_t max_payload);
size_t MaxFrameSizePadding(size_t frame_length, size_t max_payload);
size_t SelectPadding(uint32_t strategy, size_t frame_length,
                     size_t max_payload);

// nghttp2's library code turned into the HTTP/2 error code of a frame that
// could not be sent.
uint32_t TranslateNghttp2ErrorCode(int lib_error_code);

// Milliseconds from `start` to `at`, or 0 when `at` never happened.
double MillisecondsSince(uint64_t start, uint64_t at);

}  // namespace http2
}  // namespace vorn

#endif  // SRC_VORN_HTTP2_UTIL_H_
