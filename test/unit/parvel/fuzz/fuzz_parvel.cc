// libFuzzer target for parvel. The first two bytes pick the lenient flags,
// the third the parser type and where the input is cut; the rest is fed in
// two pieces. Every span must lie inside the piece being parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "parvel.h"

namespace {

struct Bounds {
  const char* begin;
  const char* end;
};

int CheckSpan(parvel_t* p, const char* at, size_t length) {
  const Bounds* b = static_cast<const Bounds*>(p->data);
  if (at < b->begin || at + length > b->end) abort();
  return 0;
}

int Notify(parvel_t*) { return 0; }

void Run(const uint8_t* data, size_t size, uint16_t lenient, uint8_t type,
         size_t cut) {
  parvel_settings_t settings;
  parvel_settings_init(&settings);
  settings.on_protocol = CheckSpan;
  settings.on_url = CheckSpan;
  settings.on_status = CheckSpan;
  settings.on_method = CheckSpan;
  settings.on_version = CheckSpan;
  settings.on_header_field = CheckSpan;
  settings.on_header_value = CheckSpan;
  settings.on_chunk_extension_name = CheckSpan;
  settings.on_chunk_extension_value = CheckSpan;
  settings.on_body = CheckSpan;
  settings.on_message_begin = Notify;
  settings.on_message_complete = Notify;
  settings.on_headers_complete = Notify;
  settings.on_chunk_header = Notify;
  settings.on_chunk_complete = Notify;

  parvel_t parser;
  parvel_init(&parser, static_cast<parvel_type_t>(type), &settings);
  parser.lenient_flags = lenient;
  Bounds bounds;
  parser.data = &bounds;

  // Separate heap copies, so a span that runs past its piece is caught by
  // the check above and by the address sanitizer.
  size_t sizes[2] = {cut, size - cut};
  const uint8_t* starts[2] = {data, data + cut};
  for (int i = 0; i < 2; i++) {
    std::unique_ptr<char[]> copy(new char[sizes[i] + 1]);
    memcpy(copy.get(), starts[i], sizes[i]);
    bounds.begin = copy.get();
    bounds.end = copy.get() + sizes[i];
    int err = parvel_execute(&parser, copy.get(), sizes[i]);
    if (err == HPE_PAUSED_UPGRADE) {
      parvel_resume_after_upgrade(&parser);
      err = parvel_execute(&parser, parser.error_pos,
                           bounds.end - parser.error_pos);
    }
    if (err != HPE_OK) {
      const char* pos = parvel_get_error_pos(&parser);
      if (pos < bounds.begin || pos > bounds.end) abort();
      if (parvel_get_error_reason(&parser) == nullptr) abort();
      return;
    }
  }
  parvel_finish(&parser);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint16_t lenient = static_cast<uint16_t>((data[0] | (data[1] << 8)) & 0x7ff);
  uint8_t type = data[2] % 3;
  data += 3;
  size -= 3;
  size_t cut = size == 0 ? 0 : (data[-1] / 3) % (size + 1);
  Run(data, size, lenient, type, cut);
  // The same bytes in one piece as well.
  Run(data, size, lenient, type, size);
  return 0;
}
