#include "util.h"

#include <uv.h>

#include <string>
#include <vector>

#include "debug_utils-inl.h"

namespace vorn {

std::string ToLower(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string GetProcessTitle(const char* default_title) {
  std::vector<char> buffer(16, '\0');
  for (;;) {
    int rc = uv_get_process_title(buffer.data(), buffer.size());
    if (rc == 0) return std::string(buffer.data());
    // Titles of a megabyte or more are not worth chasing.
    if (rc != UV_ENOBUFS || buffer.size() >= 1024 * 1024) break;
    buffer.resize(buffer.size() * 2, '\0');
  }
  return default_title;
}

std::string GetHumanReadableProcessName() {
  return SPrintF("%s[%d]", GetProcessTitle("Vorn.js"), uv_os_getpid());
}

void LowMemoryNotification() {
  // Without an engine on this thread there is nothing to collect.
}

}  // namespace vorn
