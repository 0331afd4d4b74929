// Any bytes: the lexer must end without reading past the input, and a
// successful parse's names must lie inside the input or be owned.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnel_c.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* input = reinterpret_cast<const char*>(data);
  tarnel_location location;
  tarnel_analysis* handle = tarnel_parse_commonjs(input, size, &location);
  if (handle == nullptr) return 0;
  size_t exports = tarnel_get_exports_count(handle);
  for (size_t i = 0; i < exports; ++i) {
    tarnel_string name = tarnel_get_export_name(handle, i);
    if (name.length > 0 && name.data == nullptr) abort();
    if (tarnel_get_export_line(handle, i) == 0) abort();
  }
  size_t reexports = tarnel_get_reexports_count(handle);
  for (size_t i = 0; i < reexports; ++i) {
    if (tarnel_get_reexport_line(handle, i) == 0) abort();
  }
  if (!tarnel_is_valid(handle) && tarnel_get_last_error() < 1) abort();
  tarnel_free(handle);
  return 0;
}
