/*
 * Moves HTTP/2 settings between a flat uint32_t buffer and nghttp2 entries, splits packed header
 * and origin texts, and works out padding, error codes and elapsed times. The settings buffer
 * holds seven values, a flag word, a custom count and then identifier/value pairs from index 9.
 * AllowedRemoteCustomSettings seeds a list with marked identifiers, RecordRemoteCustomSetting
 * replaces a marked entry once its setting arrives, and WriteCustomSettings copies the unmarked
 * ones to a buffer. The caller owns the buffers, lists and vectors.
 */
#include "vorn_http2_util.h"

#include <algorithm>
#include <cstring>

namespace vorn {
namespace http2 {

namespace {

// One standard setting: its flag bit, its identifier and its buffer index.
struct StandardSetting {
  // The flag is 1 shifted by the buffer index, while the identifier is the protocol's own number.
  // The two orders differ: the initial window size has index 2, so flag 4, and identifier 4;
  // concurrent streams have index 4, so flag 16, and identifier 3.
  uint32_t flag;
  int32_t id;
  size_t index;
};

// The order entries are sent in (identifier order).
constexpr StandardSetting kStandardSettings[] = {
    {1u << IDX_SETTINGS_HEADER_TABLE_SIZE, NGHTTP2_SETTINGS_HEADER_TABLE_SIZE,
     IDX_SETTINGS_HEADER_TABLE_SIZE},
    {1u << IDX_SETTINGS_ENABLE_PUSH, NGHTTP2_SETTINGS_ENABLE_PUSH,
     IDX_SETTINGS_ENABLE_PUSH},
    {1u << IDX_SETTINGS_MAX_CONCURRENT_STREAMS,
     NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS,
     IDX_SETTINGS_MAX_CONCURRENT_STREAMS},
    {1u << IDX_SETTINGS_INITIAL_WINDOW_SIZE,
     NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, IDX_SETTINGS_INITIAL_WINDOW_SIZE},
    {1u << IDX_SETTINGS_MAX_FRAME_SIZE, NGHTTP2_SETTINGS_MAX_FRAME_SIZE,
     IDX_SETTINGS_MAX_FRAME_SIZE},
    {1u << IDX_SETTINGS_MAX_HEADER_LIST_SIZE,
     NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, IDX_SETTINGS_MAX_HEADER_LIST_SIZE},
    {1u << IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL,
     NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL,
     IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL},
};

// The count is clamped so that the pairs stay inside the buffer: with 10 pairs the last value is
// at 10 + 2 * 9 = 28, the final index of a 29-slot buffer.
size_t CustomCount(const uint32_t* buffer) {
  return std::min<size_t>(buffer[IDX_SETTINGS_CUSTOM_COUNT],
                          kMaxAdditionalSettings);
}

}  // namespace

void RefreshDefaultSettings(uint32_t* buffer) {
  buffer[IDX_SETTINGS_HEADER_TABLE_SIZE] = 4096;
  buffer[IDX_SETTINGS_ENABLE_PUSH] = 1;
  buffer[IDX_SETTINGS_INITIAL_WINDOW_SIZE] = 65535;
  buffer[IDX_SETTINGS_MAX_FRAME_SIZE] = 16384;
  buffer[IDX_SETTINGS_MAX_CONCURRENT_STREAMS] = 0xffffffffu;
  buffer[IDX_SETTINGS_MAX_HEADER_LIST_SIZE] = 65535;
  buffer[IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL] = 0;
  buffer[IDX_SETTINGS_FLAGS] = 0x7f;
  buffer[IDX_SETTINGS_CUSTOM_COUNT] = 0;
}

// The entries array needs room for kMaxSettingsEntries, 7 + 10 = 17, because its size is not
// checked here.
size_t SettingsEntriesFromBuffer(const uint32_t* buffer,
                                 nghttp2_settings_entry* entries) {
  size_t n = 0;
  uint32_t flags = buffer[IDX_SETTINGS_FLAGS];
  for (const StandardSetting& setting : kStandardSettings) {
    if ((flags & setting.flag) == 0) continue;
    entries[n++] = {setting.id, buffer[setting.index]};
  }
  size_t custom = CustomCount(buffer);
  for (size_t k = 0; k < custom; k++) {
    entries[n++] = {static_cast<int32_t>(buffer[9 + 2 * k]),
                    buffer[10 + 2 * k]};
  }
  return n;
}

void AllowedRemoteCustomSettings(const uint32_t* buffer,
                                 CustomSettings* remote) {
  size_t custom = CustomCount(buffer);
  for (size_t k = 0; k < custom; k++) {
    // The identifier is cut to 16 bits before the marker is added, so 0x20 is stored as 0x10020
    // and the marker can be told from the identifier.
    remote->entries[k] = {
        static_cast<int32_t>((buffer[9 + 2 * k] & 0xffff) |
                             kCustomSettingNotReceived),
        0};
  }
  remote->count = custom;
}

void UpdateLocalCustomSettings(CustomSettings* local,
                               const nghttp2_settings_entry* entries,
                               size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (entries[i].settings_id < 7) continue;
    // A repeated identifier overwrites its value in place, so sending 0x20 = 1 and later 0x20 = 2
    // leaves one entry with 2. Once the list holds 10, new identifiers are dropped but known ones
    // are still updated.
    size_t j = 0;
    while (j < local->count &&
           local->entries[j].settings_id != entries[i].settings_id) {
      j++;
    }
    if (j < local->count) {
      local->entries[j].value = entries[i].value;
    } else if (local->count < kMaxAdditionalSettings) {
      local->entries[local->count++] = entries[i];
    }
  }
}

void RecordRemoteCustomSetting(CustomSettings* remote,
                               const nghttp2_settings_entry& received) {
  if (received.settings_id < 7) return;
  for (size_t j = 0; j < remote->count; j++) {
    // The mask makes 0x10020 match a received 0x20, and also matches an entry that was received
    // before. Storing the received entry removes the marker, so WriteCustomSettings starts to
    // report it.
    if ((remote->entries[j].settings_id & 0xffff) == received.settings_id) {
      remote->entries[j] = received;
      return;
    }
  }
}

void WriteCustomSettings(const CustomSettings& list, uint32_t* buffer) {
  size_t written = 0;
  size_t count = std::min(list.count, kMaxAdditionalSettings);
  for (size_t i = 0; i < count; i++) {
    const nghttp2_settings_entry& entry = list.entries[i];
    // Allowed but not received yet.
    if (static_cast<uint32_t>(entry.settings_id) > 0xffff) continue;
    // A second entry with the same identifier reuses its pair, so the last value wins and
    // identifiers stay unique among the pairs written.
    size_t j = 0;
    while (j < written &&
           (buffer[9 + 2 * j] & 0xffff) !=
               static_cast<uint32_t>(entry.settings_id)) {
      j++;
    }
    if (j == written) {
      if (written == kMaxAdditionalSettings) continue;
      written++;
    }
    buffer[9 + 2 * j] = static_cast<uint32_t>(entry.settings_id);
    buffer[10 + 2 * j] = entry.value;
  }
  buffer[IDX_SETTINGS_CUSTOM_COUNT] = static_cast<uint32_t>(written);
}

PackedHeadersResult ParsePackedHeaders(uint8_t* text, size_t length,
                                       uint32_t count,
                                       std::vector<nghttp2_nv>* entries) {
  // Static because the entry that stands for an invalid block points at it after the call returns.
  static uint8_t kZero = 0;
  entries->clear();
  if (count == 0) {
    return length == 0 ? PackedHeadersResult::kOk
                       : PackedHeadersResult::kMalformed;
  }
  entries->reserve(count);
  uint8_t* end = text + length;
  uint8_t* p = text;
  while (p < end) {
    if (entries->size() == count) {
      entries->assign(1, nghttp2_nv{&kZero, &kZero, 1, 1, 0});
      return PackedHeadersResult::kTooManyFields;
    }
    // With a count of 1, the five bytes a NUL b NUL 0 give name a, value b and flag 0, and p lands
    // on end.
    uint8_t* name_end = static_cast<uint8_t*>(memchr(p, 0, end - p));
    if (name_end == nullptr) break;
    uint8_t* value = name_end + 1;
    uint8_t* value_end =
        value < end ? static_cast<uint8_t*>(memchr(value, 0, end - value))
                    : nullptr;
    // The flag byte must follow the value's NUL.
    if (value_end == nullptr || value_end + 1 >= end) break;
    entries->push_back(nghttp2_nv{p, value,
                                  static_cast<size_t>(name_end - p),
                                  static_cast<size_t>(value_end - value),
                                  value_end[1]});
    p = value_end + 2;
  }
  // Each break above leaves p short of end, so a truncated field and a wrong count are caught by
  // one test, and no partial list gets out.
  if (p != end || entries->size() != count) {
    entries->clear();
    return PackedHeadersResult::kMalformed;
  }
  return PackedHeadersResult::kOk;
}

PackedOriginsResult ParsePackedOrigins(
    uint8_t* text, size_t length, uint32_t count,
    std::vector<nghttp2_origin_entry>* out) {
  static uint8_t kZero = 0;
  out->clear();
  if (count == 0) {
    return length == 0 ? PackedOriginsResult::kOk
                       : PackedOriginsResult::kMalformed;
  }
  uint8_t* end = text + length;
  uint8_t* p = text;
  while (p < end) {
    if (out->size() == count) {
      out->assign(1, nghttp2_origin_entry{&kZero, 1});
      return PackedOriginsResult::kTooMany;
    }
    uint8_t* origin_end = static_cast<uint8_t*>(memchr(p, 0, end - p));
    if (origin_end == nullptr) break;
    out->push_back(
        nghttp2_origin_entry{p, static_cast<size_t>(origin_end - p)});
    p = origin_end + 1;
  }
  if (p != end || out->size() != count) {
    out->clear();
    return PackedOriginsResult::kMalformed;
  }
  return PackedOriginsResult::kOk;
}

// The 9 added bytes are the frame header, so header and payload together end on a multiple of 8. A
// length of 10 gives 19 % 8 = 3 and grows to 15, for 24 bytes in total; a max_payload of 12 would
// cut that to 12.
size_t DWordAlignedPadding(size_t frame_length, size_t max_payload) {
  size_t r = (frame_length + 9) % 8;
  if (r == 0) return frame_length;
  return std::min(frame_length + 8 - r, max_payload);
}

size_t MaxFrameSizePadding(size_t frame_length, size_t max_payload) {
  return max_payload;
}

size_t SelectPadding(uint32_t strategy, size_t frame_length,
                     size_t max_payload) {
  switch (strategy) {
    case PADDING_STRATEGY_ALIGNED:
      return DWordAlignedPadding(frame_length, max_payload);
    case PADDING_STRATEGY_MAX:
      return MaxFrameSizePadding(frame_length, max_payload);
    default:
      return frame_length;
  }
}

uint32_t TranslateNghttp2ErrorCode(int lib_error_code) {
  switch (lib_error_code) {
    case NGHTTP2_ERR_REFUSED_STREAM:
      return NGHTTP2_REFUSED_STREAM;
    case NGHTTP2_ERR_HTTP_MESSAGING:
    case NGHTTP2_ERR_HTTP_HEADER:
    case NGHTTP2_ERR_PROTO:
      return NGHTTP2_PROTOCOL_ERROR;
    case NGHTTP2_ERR_FLOW_CONTROL:
      return NGHTTP2_FLOW_CONTROL_ERROR;
    case NGHTTP2_ERR_HEADER_COMP:
      return NGHTTP2_COMPRESSION_ERROR;
    case NGHTTP2_ERR_FRAME_SIZE_ERROR:
      return NGHTTP2_FRAME_SIZE_ERROR;
    case NGHTTP2_ERR_STREAM_CLOSED:
      return NGHTTP2_STREAM_CLOSED;
    default:
      return NGHTTP2_INTERNAL_ERROR;
  }
}

double MillisecondsSince(uint64_t start, uint64_t at) {
  // The second test keeps the unsigned subtraction from wrapping. The times are nanoseconds:
  // 1000000 to 3500000 gives 2.5.
  if (at == 0 || at < start) return 0;
  return static_cast<double>(at - start) / 1e6;
}

}  // namespace http2
}  // namespace vorn
