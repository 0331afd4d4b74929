#include "vorn_readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <cstdint>

namespace vorn {

namespace {

int KindError(mode_t mode) { return S_ISDIR(mode) ? UV_EISDIR : UV_EFTYPE; }

}  // namespace

int OpenReadableFile(const char* path, FileKinds kinds) {
  // The type is looked at before the open: opening a FIFO without blocking
  // would make a read before its writer came look like its end, and a
  // device is not opened at all.
  struct stat named;
  if (stat(path, &named) != 0) return uv_translate_sys_error(errno);
  const bool pipe =
      S_ISFIFO(named.st_mode) && kinds == FileKinds::kRegularOrPipe;
  if (!S_ISREG(named.st_mode) && !pipe) return KindError(named.st_mode);
  // A regular file never blocks; the flag only keeps a file swapped in
  // meanwhile from holding the open.
  const int flags = O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK);
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return uv_translate_sys_error(errno);
  struct stat opened;
  int err = 0;
  if (fstat(fd, &opened) != 0) {
    err = uv_translate_sys_error(errno);
  } else if (pipe ? !S_ISFIFO(opened.st_mode) : !S_ISREG(opened.st_mode)) {
    // Something else was put in its place between the two looks.
    err = KindError(opened.st_mode);
  } else if (!pipe) {
    const int now = fcntl(fd, F_GETFL);
    if (now >= 0) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  if (err != 0) {
    close(fd);
    return err;
  }
  return fd;
}

int ReadReadableFile(const char* path, FileKinds kinds, size_t max_size,
                     std::string* result) {
  result->clear();
  int fd = OpenReadableFile(path, kinds);
  if (fd < 0) return fd;
  int err = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > max_size)
      err = UV_EFBIG;
    else
      result->reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[64 * 1024];
  while (err == 0) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = uv_translate_sys_error(errno);
      break;
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > max_size - result->size()) {
      err = UV_EFBIG;
      break;
    }
    result->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (err != 0) result->clear();
  return err;
}

}  // namespace vorn
