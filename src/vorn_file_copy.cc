#include "vorn_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vorn::fs {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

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
  uv_fs_t req;
  int result = uv_fs_copyfile(nullptr, &req, src, dest, flags, nullptr);
  uv_fs_req_cleanup(&req);
  return result;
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
