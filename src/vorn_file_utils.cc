/*
 * Reads and writes whole files with blocking calls and hands failures back as negative codes. The
 * path readers that fill a string or byte vector share one template, which sizes its buffer from
 * the file and grows it until a read returns nothing. The writers all end in the overload that
 * takes a buffer list, which repeats partial writes. When a write or the final close fails, the
 * path is removed only if it still names the file that was opened, judged by device and inode.
 */
#include "vorn_file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "util.h"
#include "vorn_readable_file.h"

namespace vorn {

namespace {

int CloseFd(int fd) {
  uv_fs_t req;
  int err = uv_fs_close(nullptr, &req, fd, nullptr);
  uv_fs_req_cleanup(&req);
  return err;
}

// `result` is fit for use only after a return of 0: while reading it is longer than the data and
// padded with zeros, and a failure leaves it so.
template <typename Container>
int ReadWhole(const char* path, Container* result) {
  uv_fs_t req;
  int fd = OpenRegularFile(path);
  if (fd < 0) return fd;
  int err = uv_fs_fstat(nullptr, &req, fd, nullptr);
  if (err < 0) {
    uv_fs_req_cleanup(&req);
    CloseFd(fd);
    return err;
  }
  size_t capacity = static_cast<size_t>(req.statbuf.st_size);
  uv_fs_req_cleanup(&req);
  // /proc files report 0 and still have data.
  if (capacity == 0) capacity = 8192;
  result->assign(capacity, 0);
  size_t total = 0;
  while (true) {
    // Capped because the read reports its count as an int. It must not be 0 either, since the
    // answer would look like the end of the file, so a full buffer is grown at once: 100 bytes
    // fill 100, grow it to 200, the next read returns 0 and the result is cut back to 100.
    size_t want = std::min<size_t>(capacity - total, INT_MAX);
    uv_buf_t buf = uv_buf_init(
        reinterpret_cast<char*>(result->data()) + total,
        static_cast<unsigned int>(want));
    int n = uv_fs_read(nullptr, &req, fd, &buf, 1, -1, nullptr);
    uv_fs_req_cleanup(&req);
    if (n < 0) {
      CloseFd(fd);
      return n;
    }
    if (n == 0) {
      int close_err = CloseFd(fd);
      if (close_err < 0) return close_err;
      result->resize(total);
      return 0;
    }
    total += static_cast<size_t>(n);
    if (total == capacity) {
      if (capacity == std::numeric_limits<size_t>::max()) {
        CloseFd(fd);
        return UV_EFBIG;
      }
      capacity = capacity > std::numeric_limits<size_t>::max() / 2
                     ? std::numeric_limits<size_t>::max()
                     : capacity * 2;
      result->resize(capacity, 0);
    }
  }
}

}  // namespace

int OpenRegularFile(const char* path) {
  return OpenReadableFile(path, FileKinds::kRegular);
}

int ReadInputFileSync(const char* path, std::string* result) {
  return ReadReadableFile(path, FileKinds::kRegularOrPipe, kMaxInputFileSize,
                          result);
}

int ReadFileSync(const char* path, std::string* result) {
  return ReadWhole(path, result);
}

int ReadFileSync(std::string* result, const char* path) {
  return ReadWhole(path, result);
}

int ReadFileSync(const char* path, std::vector<unsigned char>* result) {
  return ReadWhole(path, result);
}

std::vector<char> ReadFileSync(FILE* fp) {
  CHECK_EQ(ftell(fp), 0);
  if (fseek(fp, 0, SEEK_END) != 0) return {};
  long size = ftell(fp);
  if (size <= 0 || fseek(fp, 0, SEEK_SET) != 0) return {};
  std::vector<char> contents(static_cast<size_t>(size));
  // One element of the full size is requested, so a short read counts as 0 elements and gives an
  // empty result.
  size_t n = fread(contents.data(), static_cast<size_t>(size), 1, fp);
  if (n != 1) return {};
  return contents;
}

int WriteFileSync(const char* path, uv_buf_t* bufs, size_t buf_count) {
  uv_fs_t req;
  int fd = uv_fs_open(nullptr, &req, path, O_WRONLY | O_CREAT | O_TRUNC,
                      0600, nullptr);
  uv_fs_req_cleanup(&req);
  if (fd < 0) return fd;
  // A copy, because partial writes move the base and length of its entries and the caller's array
  // must stay as it was.
  std::vector<uv_buf_t> remaining(bufs, bufs + buf_count);
  size_t i = 0;
  while (i < remaining.size()) {
    if (remaining[i].len == 0) {
      i++;
      continue;
    }
    int n = uv_fs_write(nullptr, &req, fd, remaining.data() + i,
                        static_cast<unsigned int>(remaining.size() - i), -1,
                        nullptr);
    uv_fs_req_cleanup(&req);
    if (n <= 0) {
      RemovePartialFile(fd, path);
      CloseFd(fd);
      return n == 0 ? UV_EIO : n;
    }
    size_t written = static_cast<size_t>(n);
    // With lengths 5 and 3 and 6 bytes written, the first buffer is finished and the second moves
    // on by 1, leaving 2 for the next write.
    while (written > 0 && i < remaining.size()) {
      if (written >= remaining[i].len) {
        written -= remaining[i].len;
        i++;
      } else {
        remaining[i].base += written;
        remaining[i].len -= written;
        written = 0;
      }
    }
  }
  return CloseWrittenFile(fd, path);
}

void RemovePartialFile(int fd, const char* path) {
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  // Through a link the name is not the file: at least nothing half is left.
  const int truncated = ftruncate(fd, 0);
  static_cast<void>(truncated);
  struct stat named;
  if (lstat(path, &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    unlink(path);
  }
}

int CloseWrittenFile(int fd, const char* path) {
  // Identity has to be taken before the close, after which the descriptor can't be asked.
  struct stat opened;
  const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  if (close(fd) == 0) return 0;
  // Saved before lstat and unlink can change errno.
  const int err = -errno;
  struct stat named;
  if (regular && lstat(path, &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    unlink(path);
  }
  return err;
}

int WriteFileSync(const char* path, uv_buf_t buf) {
  return WriteFileSync(path, &buf, 1);
}

int WriteFileSync(v8::Isolate* isolate, const char* path,
                  v8::Local<v8::String> string) {
  Utf8Value utf8(isolate, string);
  uv_buf_t buf = uv_buf_init(utf8.out(), utf8.length());
  return WriteFileSync(path, buf);
}

}  // namespace vorn
