// libFuzzer target: configuration file text through the reader. The reader
// prints diagnostics; run with -close_fd_mask=2 to keep the log readable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vorn_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::ConfigReader reader;
  reader.ParseConfigText(std::string(reinterpret_cast<const char*>(data), size),
                         "fuzz.json");
  (void)reader.GetVornOptions();
  return 0;
}
