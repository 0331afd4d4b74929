#include "vorn_settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <cstdint>

namespace vorn {

int ReadSettingsFile(const char* path, std::string* result) {
  result->clear();
  // Opening a FIFO for reading waits for a writer unless non-blocking.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return uv_translate_sys_error(errno);
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = uv_translate_sys_error(errno);
  } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? UV_EISDIR : UV_EFTYPE;
  } else if (S_ISREG(st.st_mode) &&
             static_cast<uint64_t>(st.st_size) > kMaxSettingsFileSize) {
    err = UV_EFBIG;
  } else {
    // Reads block again: a pipe's writer may be slow. Without a writer a
    // read returns end of file at once.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[8192];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = uv_translate_sys_error(errno);
        break;
      }
      if (n == 0) break;
      if (result->size() + static_cast<size_t>(n) > kMaxSettingsFileSize) {
        err = UV_EFBIG;
        break;
      }
      result->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (err != 0) result->clear();
  return err;
}

}  // namespace vorn
