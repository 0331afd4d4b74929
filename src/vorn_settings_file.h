// Reading the settings texts of start-up (.env and configuration files),
// which may name anything: bounded, and never waiting on a device or an
// unopened FIFO. Engine-free, so option handling links without the engine.
#ifndef SRC_VORN_SETTINGS_FILE_H_
#define SRC_VORN_SETTINGS_FILE_H_

#include <cstddef>
#include <string>

namespace vorn {

// A regular file, or a pipe such as a shell's process substitution, of at
// most kMaxSettingsFileSize bytes. A device (/dev/zero would never end) or a
// socket is refused with UV_EFTYPE, a directory with UV_EISDIR, a longer
// text with UV_EFBIG; a FIFO nobody writes to reads as empty instead of
// blocking. 0 or a negative libuv code; *result is empty on failure.
constexpr size_t kMaxSettingsFileSize = 64 * 1024 * 1024;
int ReadSettingsFile(const char* path, std::string* result);

}  // namespace vorn

#endif  // SRC_VORN_SETTINGS_FILE_H_
