#include "vorn_file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace vorn::fs {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;
// One kernel copy call moves at most this much, so that a huge file is
// copied in steps that each end soon.
constexpr size_t kKernelCopyStep = 1 << 30;

int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return uv_translate_sys_error(errno);
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

// Reads `src` to its end into the open node; no truncation, no mode change.
int CopyIntoNode(const char* src, const char* dest) {
  int source = open(src, O_RDONLY | O_CLOEXEC);
  if (source < 0) return uv_translate_sys_error(errno);
  int target = open(dest, O_WRONLY | O_CLOEXEC);
  if (target < 0) {
    int err = uv_translate_sys_error(errno);
    close(source);
    return err;
  }
  char buffer[kCopyChunk];
  int err = 0;
  for (;;) {
    ssize_t n = read(source, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = uv_translate_sys_error(errno);
    if (n <= 0) break;
    err = WriteAll(target, buffer, static_cast<size_t>(n));
    if (err != 0) break;
  }
  close(source);
  if (close(target) != 0 && err == 0 && errno != EINTR) err = uv_translate_sys_error(errno);
  return err;
}

// How the bytes move; each way falls back to the next when the kernel or
// the file systems involved do not offer it.
enum class CopyWay { kCopyFileRange, kSendfile, kReadWrite };

bool IsUnsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS ||
         error == EOPNOTSUPP || error == ENOTSUP;
}

// Copies up to `length` bytes from `source` at `*offset` to `target` at its
// file position, advancing both. Answers the bytes copied (0 at the end of
// the source) or a libuv error.
ssize_t CopyStep(int source, int target, off_t* offset, size_t length,
                 CopyWay* way) {
  length = std::min(length, kKernelCopyStep);
  for (;;) {
    ssize_t n;
    if (*way == CopyWay::kCopyFileRange) {
      n = copy_file_range(source, offset, target, nullptr, length, 0);
    } else if (*way == CopyWay::kSendfile) {
      n = sendfile(target, source, offset, length);
    } else {
      char buffer[kCopyChunk];
      n = pread(source, buffer, std::min(length, sizeof(buffer)), *offset);
      if (n > 0) {
        int err = WriteAll(target, buffer, static_cast<size_t>(n));
        if (err != 0) return err;
        *offset += n;
      }
    }
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (*way != CopyWay::kReadWrite && IsUnsupported(errno)) {
      *way = *way == CopyWay::kCopyFileRange ? CopyWay::kSendfile
                                             : CopyWay::kReadWrite;
      continue;
    }
    return uv_translate_sys_error(errno);
  }
}

// Copies `src` onto a regular or new `dest` the way uv_fs_copyfile does
// (same checks, modes, clone attempts and clean-up), except that the copy
// ends where the source ends. libuv takes the source's size when it opens
// it and, once the source is shorter (truncated meanwhile, by a concurrent
// copy onto it or another process, or a file whose size overstates what it
// holds), copies 0 bytes for ever. The size taken at the start still bounds
// the copy, so a source that keeps growing ends too.
int CopyRegularFile(const char* src, const char* dest, int flags) {
  int source = open(src, O_RDONLY | O_CLOEXEC);
  if (source < 0) return uv_translate_sys_error(errno);
  struct stat source_stat;
  if (fstat(source, &source_stat) != 0) {
    int err = uv_translate_sys_error(errno);
    close(source);
    return err;
  }
  int target_flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if ((flags & UV_FS_COPYFILE_EXCL) != 0) target_flags |= O_EXCL;
  int target = open(dest, target_flags, source_stat.st_mode);
  if (target < 0) {
    int err = uv_translate_sys_error(errno);
    close(source);
    return err;
  }

  int err = 0;
  bool done = false;
  if ((flags & UV_FS_COPYFILE_EXCL) == 0) {
    struct stat target_stat;
    if (fstat(target, &target_stat) != 0) {
      err = uv_translate_sys_error(errno);
    } else if (source_stat.st_dev == target_stat.st_dev &&
               source_stat.st_ino == target_stat.st_ino) {
      // Copying a file onto itself leaves it as it is.
      done = true;
    } else if (ftruncate(target, 0) != 0 && errno != EACCES) {
      // Some file systems refuse to truncate a file created read-only
      // through the descriptor that created it; it is empty then anyway.
      err = uv_translate_sys_error(errno);
    }
  }
  // The mode is best effort: some network file systems always refuse it.
  if (err == 0 && !done && fchmod(target, source_stat.st_mode) != 0 &&
      errno != EPERM) {
    err = uv_translate_sys_error(errno);
  }
  if (err == 0 && !done &&
      (flags & (UV_FS_COPYFILE_FICLONE | UV_FS_COPYFILE_FICLONE_FORCE)) != 0) {
    if (ioctl(target, FICLONE, source) == 0) {
      done = true;
    } else if ((flags & UV_FS_COPYFILE_FICLONE_FORCE) != 0) {
      err = uv_translate_sys_error(errno);
    }
  }
  if (err == 0 && !done) {
    off_t offset = 0;
    size_t remaining = static_cast<size_t>(source_stat.st_size);
    CopyWay way = CopyWay::kCopyFileRange;
    while (remaining > 0) {
      ssize_t n = CopyStep(source, target, &offset, remaining, &way);
      if (n < 0) {
        err = static_cast<int>(n);
        break;
      }
      if (n == 0) break;  // the source ended sooner than it said
      remaining -= static_cast<size_t>(n);
    }
  }

  close(source);
  if (close(target) != 0 && err == 0 && errno != EINTR) {
    err = uv_translate_sys_error(errno);
  }
  // As libuv does: a copy that failed leaves no destination behind.
  if (err != 0) unlink(dest);
  return err;
}

struct CopyJob {
  uv_work_t work;
  uv_fs_t* req;
  uv_fs_cb cb;
  std::string src;
  std::string dest;
  int flags;
  int result = 0;
};

void PrepareRequest(uv_loop_t* loop, uv_fs_t* req, const char* src,
                    int result) {
  req->type = UV_FS;
  req->fs_type = UV_FS_COPYFILE;
  req->loop = loop;
  req->cb = nullptr;  // so that uv_fs_req_cleanup never frees `path`
  req->result = result;
  req->path = src;
  req->new_path = nullptr;
  req->ptr = nullptr;
  req->bufs = nullptr;
}

}  // namespace

bool IsSpecialFile(mode_t mode) {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

int CopyFileBlocking(const char* src, const char* dest, int flags) {
  struct stat target;
  if (stat(dest, &target) == 0 && IsSpecialFile(target.st_mode)) {
    if ((flags & UV_FS_COPYFILE_EXCL) != 0) return UV_EEXIST;
    if ((flags & UV_FS_COPYFILE_FICLONE_FORCE) != 0) return UV_ENOTSUP;
    return CopyIntoNode(src, dest);
  }
  return CopyRegularFile(src, dest, flags);
}

int CopyFileAny(uv_loop_t* loop, uv_fs_t* req, const char* src,
                const char* dest, int flags, uv_fs_cb cb) {
  if (cb == nullptr) {
    int result = CopyFileBlocking(src, dest, flags);
    PrepareRequest(loop, req, nullptr, result);
    return result;
  }
  auto* job = new CopyJob{{}, req, cb, src, dest, flags};
  // While the job runs the request is no libuv request: cancelling it
  // must find nothing to cancel rather than libuv's own queue entry.
  PrepareRequest(loop, req, nullptr, 0);
  req->type = UV_UNKNOWN_REQ;
  job->work.data = job;
  int err = uv_queue_work(
      loop, &job->work,
      [](uv_work_t* work) {
        auto* job = static_cast<CopyJob*>(work->data);
        job->result = CopyFileBlocking(job->src.c_str(), job->dest.c_str(),
                                       job->flags);
      },
      [](uv_work_t* work, int status) {
        auto* job = static_cast<CopyJob*>(work->data);
        int result = status == UV_ECANCELED ? UV_ECANCELED : job->result;
        PrepareRequest(work->loop, job->req, job->src.c_str(), result);
        job->cb(job->req);
        delete job;
      });
  if (err != 0) {
    PrepareRequest(loop, req, nullptr, err);
    delete job;
  }
  return err;
}

}  // namespace vorn::fs
