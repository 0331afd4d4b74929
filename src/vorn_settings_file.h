// Reading the settings texts of start-up (.env and configuration files),
// which may name anything: bounded, and never reading a device.
// Engine-free, so option handling links without the engine.
#ifndef SRC_VORN_SETTINGS_FILE_H_
#define SRC_VORN_SETTINGS_FILE_H_

#include <cstddef>
#include <string>

namespace vorn {

// A regular file, or a pipe or FIFO such as a shell's process substitution
// (read as any reader reads it: waiting for its writer, to its end), of at
// most kMaxSettingsFileSize bytes. A device (/dev/zero would never end) or a
// socket is refused with UV_EFTYPE, a directory with UV_EISDIR, a longer
// text with UV_EFBIG. 0 or a negative libuv code; *result is empty on
// failure.
constexpr size_t kMaxSettingsFileSize = 64 * 1024 * 1024;
int ReadSettingsFile(const char* path, std::string* result);

}  // namespace vorn

#endif  // SRC_VORN_SETTINGS_FILE_H_
