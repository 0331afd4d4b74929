// libFuzzer target: .env text through the parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn_dotenv.h"

// Any byte sequence must parse and give up its VORN_OPTIONS without a crash; the results
// themselves are not checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::Dotenv dotenv;
  dotenv.ParseContent(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::string text;
  dotenv.AssignVornOptionsIfAvailable(&text);
  return 0;
}
