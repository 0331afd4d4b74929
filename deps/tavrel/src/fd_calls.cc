// The fd_* calls.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"
#include "tavrel_serdes.h"

namespace {

// Holds a looked-up entry and unlocks it when the call ends.
class EntryLock {
 public:
  EntryLock() = default;
  // A null entry_ means that no entry was obtained and there is nothing to unlock. Since every
  // return path runs this, the calls below can return early without unlocking by hand.
  ~EntryLock() {
    if (entry_ != nullptr) uv_mutex_unlock(&entry_->mutex);
  }
  // Looks up fd, asking for the given rights, and keeps the entry in entry_. Call it once per
  // object: a second call would overwrite the pointer, and the first entry would never be
  // unlocked. The other members may be used only after this returns success.
  tavrel_errno_t Get(tavrel_t* instance, tavrel_fd_t fd, tavrel_rights_t base,
                     tavrel_rights_t inheriting = 0) {
    if (instance == nullptr) return TAVREL_EINVAL;
    return tavrel_fd_table_get(instance->fds, fd, &entry_, base, inheriting);
  }
  tavrel_fd_wrap_t* operator->() const { return entry_; }
  tavrel_fd_wrap_t* get() const { return entry_; }

 private:
  tavrel_fd_wrap_t* entry_ = nullptr;
};

// Copies a libuv stat result into the WASI record, reducing the mode to a file type and the times
// to nanoseconds. It has no failure path.
tavrel_errno_t FromStat(const uv_stat_t& st, tavrel_filestat_t* out) {
  out->st_dev = st.st_dev;
  out->st_ino = st.st_ino;
  out->st_nlink = st.st_nlink;
  out->st_size = st.st_size;
  out->st_filetype = tavrel__stat_to_filetype(st.st_mode);
  // The cast comes before the multiplication so that seconds are scaled in 64 bits.
  auto ns = [](const uv_timespec_t& t) {
    return static_cast<tavrel_timestamp_t>(t.tv_sec) * 1000000000ULL + t.tv_nsec;
  };
  out->st_atim = ns(st.st_atim);
  out->st_mtim = ns(st.st_mtim);
  out->st_ctim = ns(st.st_ctim);
  return TAVREL_ESUCCESS;
}

// Host result of a synchronous libuv call: cleaned up, translated.
tavrel_errno_t Finish(uv_fs_t* req, int r) {
  // The request must be released on failure too. Callers pass the libuv call as the argument r, so
  // it has already run, and filled req, by the time this line is reached.
  uv_fs_req_cleanup(req);
  if (r < 0) return tavrel__translate_uv_error(r);
  return TAVREL_ESUCCESS;
}

// Shared body of the four read and write calls, which differ in direction, rights and offset. An
// offset of -1 uses and advances the descriptor's own position; zero or more leaves that position
// alone. The entry stays locked until return, so calls that need the same entry wait for the host
// I/O. Vec is either iovec type; both offer buf and buf_len.
template <typename Vec>
tavrel_errno_t VectoredIo(tavrel_t* instance, tavrel_fd_t fd, const Vec* iovs,
                          size_t iovs_len, int64_t offset, bool write,
                          tavrel_rights_t rights, tavrel_size_t* count) {
  // A null array is accepted when its length is 0.
  if ((iovs == nullptr && iovs_len != 0) || count == nullptr)
    return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, rights);
  if (err != TAVREL_ESUCCESS) return err;
  // Tested after the lookup, so that an empty transfer on a bad descriptor, or on one without the
  // right, still reports that error.
  if (iovs_len == 0) {
    *count = 0;
    return TAVREL_ESUCCESS;
  }
  // libuv takes the number of buffers as an unsigned int, so a larger length would be cut off.
  if (iovs_len > UINT32_MAX) return TAVREL_EINVAL;
  auto* bufs = static_cast<uv_buf_t*>(
      tavrel__calloc(instance, iovs_len, sizeof(uv_buf_t)));
  if (bufs == nullptr) return TAVREL_ENOMEM;
  // The libuv buffers point straight at the caller's memory, so no data is copied. The const_cast
  // is needed because uv_buf_t has no const form; a write merely reads through it.
  for (size_t i = 0; i < iovs_len; i++)
    bufs[i] = uv_buf_init(static_cast<char*>(const_cast<void*>(
                              static_cast<const void*>(iovs[i].buf))),
                          iovs[i].buf_len);
  // A null loop and a null callback make libuv run the call synchronously, so req and bufs can be
  // released as soon as it returns.
  uv_fs_t req;
  int r = write ? uv_fs_write(nullptr, &req, entry->fd, bufs, iovs_len, offset, nullptr)
                : uv_fs_read(nullptr, &req, entry->fd, bufs, iovs_len, offset, nullptr);
  uv_fs_req_cleanup(&req);
  tavrel__free(instance, bufs);
  // A negative r is an error, otherwise it is the number of bytes moved. That may be less than the
  // buffers hold, and 0 on a read means end of file.
  if (r < 0) return tavrel__translate_uv_error(r);
  *count = static_cast<tavrel_size_t>(r);
  return TAVREL_ESUCCESS;
}

}  // namespace

// Works out the access and modification times for the fst flags, as the doubles that libuv
// expects. current_or_null supplies the file's present times, or is null when the caller has not
// read them.
tavrel_errno_t tavrel__set_times(tavrel_t* instance, tavrel_timestamp_t atim,
                                 tavrel_timestamp_t mtim,
                                 tavrel_fstflags_t flags,
                                 const uv_stat_t* current_or_null,
                                 double* out_atime, double* out_mtime);

tavrel_errno_t tavrel_fd_advise(tavrel_t* instance, tavrel_fd_t fd,
                                tavrel_filesize_t offset, tavrel_filesize_t len,
                                tavrel_advice_t advice) {
  // Also keeps advice within the six entries of kAdvice, which is indexed directly below.
  if (advice > 5) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_ADVISE);
  if (err != TAVREL_ESUCCESS) return err;
  struct stat st;
  if (fstat(entry->fd, &st) != 0) return tavrel__translate_uv_error(-errno);
  // Advice on a directory is refused here, before the host is asked.
  if (S_ISDIR(st.st_mode)) return TAVREL_EBADF;
  static const int kAdvice[] = {POSIX_FADV_NORMAL,   POSIX_FADV_SEQUENTIAL,
                                POSIX_FADV_RANDOM,   POSIX_FADV_WILLNEED,
                                POSIX_FADV_DONTNEED, POSIX_FADV_NOREUSE};
  int r = posix_fadvise(entry->fd, static_cast<off_t>(offset),
                        static_cast<off_t>(len), kAdvice[advice]);
  // posix_fadvise returns a positive error number and does not set errno, so the result is negated
  // to the form the translator expects.
  if (r != 0) return tavrel__translate_uv_error(-r);
  return TAVREL_ESUCCESS;
}

// Makes sure the file reaches offset + len, growing it if needed and never shrinking it. With
// offset 100 and len 50 the end is 150: a file of 120 bytes grows to 150, one of 200 is left as it
// is. Added bytes read as zero.
tavrel_errno_t tavrel_fd_allocate(tavrel_t* instance, tavrel_fd_t fd,
                                  tavrel_filesize_t offset,
                                  tavrel_filesize_t len) {
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_ALLOCATE);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_filesize_t end;
  // Rejects both a sum that wraps around 64 bits and one that the signed host offset cannot hold.
  if (__builtin_add_overflow(offset, len, &end) || end > INT64_MAX)
    return TAVREL_EFBIG;
  uv_fs_t req;
  int r = uv_fs_fstat(nullptr, &req, entry->fd, nullptr);
  uint64_t size = req.statbuf.st_size;
  uv_fs_req_cleanup(&req);
  if (r != 0) return tavrel__translate_uv_error(r);
  // Without this test the truncation below would cut off the data of a longer file.
  if (size >= end) return TAVREL_ESUCCESS;
  r = uv_fs_ftruncate(nullptr, &req, entry->fd, static_cast<int64_t>(end), nullptr);
  return Finish(&req, r);
}

// Closes the host side and then drops the table entry. The table lock is held from lookup to
// removal, so no other call that takes it can fetch or reuse the number in between. No rights are
// required.
tavrel_errno_t tavrel_fd_close(tavrel_t* instance, tavrel_fd_t fd) {
  if (instance == nullptr) return TAVREL_EINVAL;
  tavrel_fd_table_t* table = instance->fds;
  tavrel_fd_table_lock(table);
  tavrel_fd_wrap_t* entry;
  // The nolock form is used because this function already holds the table lock. On success the
  // entry comes back locked and is unlocked by hand below.
  tavrel_errno_t err = tavrel_fd_table_get_nolock(table, fd, &entry, 0, 0);
  if (err == TAVREL_ESUCCESS) {
    // A socket is a libuv handle and must be closed through libuv; other entries close their plain
    // descriptor. The pointer is cleared so that nobody reaches the freed handle through the
    // entry.
    if (entry->sock != nullptr) {
      tavrel__free_handle_sync(instance, reinterpret_cast<uv_handle_t*>(entry->sock));
      entry->sock = nullptr;
    } else {
      uv_fs_t req;
      int r = uv_fs_close(nullptr, &req, entry->fd, nullptr);
      uv_fs_req_cleanup(&req);
      if (r != 0) err = tavrel__translate_uv_error(r);
    }
    uv_mutex_unlock(&entry->mutex);
    if (err == TAVREL_ESUCCESS) err = tavrel_fd_table_remove_nolock(instance, table, fd);
  }
  tavrel_fd_table_unlock(table);
  return err;
}

tavrel_errno_t tavrel_fd_datasync(tavrel_t* instance, tavrel_fd_t fd) {
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_DATASYNC);
  if (err != TAVREL_ESUCCESS) return err;
  uv_fs_t req;
  return Finish(&req, uv_fs_fdatasync(nullptr, &req, entry->fd, nullptr));
}

tavrel_errno_t tavrel_fd_sync(tavrel_t* instance, tavrel_fd_t fd) {
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_SYNC);
  if (err != TAVREL_ESUCCESS) return err;
  uv_fs_t req;
  return Finish(&req, uv_fs_fsync(nullptr, &req, entry->fd, nullptr));
}

// Combines what the entry stores (type and both rights sets) with the status flags asked from the
// host. No right is needed to call it.
tavrel_errno_t tavrel_fd_fdstat_get(tavrel_t* instance, tavrel_fd_t fd,
                                    tavrel_fdstat_t* buf) {
  if (buf == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, 0);
  if (err != TAVREL_ESUCCESS) return err;
  buf->fs_filetype = entry->type;
  buf->fs_rights_base = entry->rights_base;
  buf->fs_rights_inheriting = entry->rights_inheriting;
  buf->fs_flags = 0;
  // An entry without a host descriptor has no flags to query and reports 0.
  if (entry->fd < 0) return TAVREL_ESUCCESS;
  int flags = fcntl(entry->fd, F_GETFL);
  if (flags < 0) return tavrel__translate_uv_error(-errno);
  // Each test compares the full mask, because a host flag may have several bits. On Linux O_SYNC
  // contains the O_DSYNC bit, so a descriptor opened with O_SYNC reports both DSYNC and SYNC,
  // while O_DSYNC alone reports just DSYNC.
  if ((flags & O_APPEND) == O_APPEND) buf->fs_flags |= TAVREL_FDFLAG_APPEND;
  if ((flags & O_DSYNC) == O_DSYNC) buf->fs_flags |= TAVREL_FDFLAG_DSYNC;
  if ((flags & O_NONBLOCK) == O_NONBLOCK) buf->fs_flags |= TAVREL_FDFLAG_NONBLOCK;
  if ((flags & O_SYNC) == O_SYNC) buf->fs_flags |= TAVREL_FDFLAG_SYNC;
  return TAVREL_ESUCCESS;
}

// Maps WASI descriptor flags to host open flags; bits it does not know are dropped. RSYNC and SYNC
// both become O_SYNC, so the two cannot be told apart when the flags are read back.
int tavrel__fdflags_to_host(tavrel_fdflags_t flags) {
  int host = 0;
  if (flags & TAVREL_FDFLAG_APPEND) host |= O_APPEND;
  if (flags & TAVREL_FDFLAG_DSYNC) host |= O_DSYNC;
  if (flags & TAVREL_FDFLAG_NONBLOCK) host |= O_NONBLOCK;
  if (flags & (TAVREL_FDFLAG_RSYNC | TAVREL_FDFLAG_SYNC)) host |= O_SYNC;
  return host;
}

// Replaces the flags and does not add to them: an append or nonblock flag that is missing from the
// argument is switched off.
tavrel_errno_t tavrel_fd_fdstat_set_flags(tavrel_t* instance, tavrel_fd_t fd,
                                          tavrel_fdflags_t flags) {
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_FDSTAT_SET_FLAGS);
  if (err != TAVREL_ESUCCESS) return err;
  if (entry->fd < 0) return TAVREL_EBADF;
  if (fcntl(entry->fd, F_SETFL, tavrel__fdflags_to_host(flags)) != 0)
    return tavrel__translate_uv_error(-errno);
  return TAVREL_ESUCCESS;
}

// Rights can be given up but not gained, since each new set must be a subset of the current one.
// The change is made under the entry's lock.
tavrel_errno_t tavrel_fd_fdstat_set_rights(tavrel_t* instance, tavrel_fd_t fd,
                                           tavrel_rights_t fs_rights_base,
                                           tavrel_rights_t fs_rights_inheriting) {
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, 0);
  if (err != TAVREL_ESUCCESS) return err;
  // OR-ing in a right that is not held changes the value: with rights 6 held, asking for 2 gives 6
  // and passes, asking for 8 gives 14 and fails. Both sets are tested before either is stored.
  if ((fs_rights_base | entry->rights_base) != entry->rights_base ||
      (fs_rights_inheriting | entry->rights_inheriting) != entry->rights_inheriting)
    return TAVREL_ENOTCAPABLE;
  entry->rights_base = fs_rights_base;
  entry->rights_inheriting = fs_rights_inheriting;
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_fd_filestat_get(tavrel_t* instance, tavrel_fd_t fd,
                                      tavrel_filestat_t* buf) {
  if (buf == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_FILESTAT_GET);
  if (err != TAVREL_ESUCCESS) return err;
  if (entry->fd < 0) return TAVREL_EBADF;
  uv_fs_t req;
  int r = uv_fs_fstat(nullptr, &req, entry->fd, nullptr);
  // The record is filled before Finish releases the request, and is left untouched on failure.
  if (r == 0) FromStat(req.statbuf, buf);
  return Finish(&req, r);
}

tavrel_errno_t tavrel_fd_filestat_set_size(tavrel_t* instance, tavrel_fd_t fd,
                                           tavrel_filesize_t st_size) {
  // The host takes a signed size, so a larger value would turn negative in the cast below.
  if (st_size > INT64_MAX) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_FILESTAT_SET_SIZE);
  if (err != TAVREL_ESUCCESS) return err;
  uv_fs_t req;
  return Finish(&req, uv_fs_ftruncate(nullptr, &req, entry->fd,
                                      static_cast<int64_t>(st_size), nullptr));
}

// Sets one or both times. The first tavrel__set_times call runs before the lookup, so its errors
// are reported ahead of those for the descriptor.
tavrel_errno_t tavrel_fd_filestat_set_times(tavrel_t* instance, tavrel_fd_t fd,
                                            tavrel_timestamp_t st_atim,
                                            tavrel_timestamp_t st_mtim,
                                            tavrel_fstflags_t fst_flags) {
  double atime, mtime;
  tavrel_errno_t err = tavrel__set_times(instance, st_atim, st_mtim, fst_flags,
                                         nullptr, &atime, &mtime);
  if (err != TAVREL_ESUCCESS) return err;
  EntryLock entry;
  err = entry.Get(instance, fd, TAVREL_RIGHT_FD_FILESTAT_SET_TIMES);
  if (err != TAVREL_ESUCCESS) return err;
  uv_fs_t req;
  // The host call sets both times at once, so a time that was not requested must be written back
  // with its current value. For flags 1 (access time given), 1 & (4 | 8) is 0, so the file is
  // stat'ed and both times are worked out again.
  if ((fst_flags & (TAVREL_FILESTAT_SET_ATIM | TAVREL_FILESTAT_SET_ATIM_NOW)) == 0 ||
      (fst_flags & (TAVREL_FILESTAT_SET_MTIM | TAVREL_FILESTAT_SET_MTIM_NOW)) == 0) {
    int r = uv_fs_fstat(nullptr, &req, entry->fd, nullptr);
    uv_stat_t st = req.statbuf;
    uv_fs_req_cleanup(&req);
    if (r != 0) return tavrel__translate_uv_error(r);
    tavrel__set_times(instance, st_atim, st_mtim, fst_flags, &st, &atime, &mtime);
  }
  return Finish(&req, uv_fs_futime(nullptr, &req, entry->fd, atime, mtime, nullptr));
}

tavrel_errno_t tavrel_fd_pread(tavrel_t* instance, tavrel_fd_t fd,
                               const tavrel_iovec_t* iovs, size_t iovs_len,
                               tavrel_filesize_t offset, tavrel_size_t* nread) {
  // Beyond this limit the cast would give a negative offset, which libuv takes to mean the current
  // position.
  if (offset > INT64_MAX) return TAVREL_EINVAL;
  return VectoredIo(instance, fd, iovs, iovs_len, static_cast<int64_t>(offset),
                    false, TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_SEEK, nread);
}

tavrel_errno_t tavrel_fd_pwrite(tavrel_t* instance, tavrel_fd_t fd,
                                const tavrel_ciovec_t* iovs, size_t iovs_len,
                                tavrel_filesize_t offset,
                                tavrel_size_t* nwritten) {
  if (offset > INT64_MAX) return TAVREL_EINVAL;
  return VectoredIo(instance, fd, iovs, iovs_len, static_cast<int64_t>(offset),
                    true, TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_FD_SEEK, nwritten);
}

tavrel_errno_t tavrel_fd_read(tavrel_t* instance, tavrel_fd_t fd,
                              const tavrel_iovec_t* iovs, size_t iovs_len,
                              tavrel_size_t* nread) {
  // An offset of -1 selects the descriptor's own position, and so needs no seek right, unlike the
  // positioned calls.
  return VectoredIo(instance, fd, iovs, iovs_len, -1, false,
                    TAVREL_RIGHT_FD_READ, nread);
}

tavrel_errno_t tavrel_fd_write(tavrel_t* instance, tavrel_fd_t fd,
                               const tavrel_ciovec_t* iovs, size_t iovs_len,
                               tavrel_size_t* nwritten) {
  return VectoredIo(instance, fd, iovs, iovs_len, -1, true,
                    TAVREL_RIGHT_FD_WRITE, nwritten);
}

// Reports the name length of a preopened directory, which tells a caller how large a buffer
// tavrel_fd_prestat_dir_name needs. The length leaves out the terminator.
tavrel_errno_t tavrel_fd_prestat_get(tavrel_t* instance, tavrel_fd_t fd,
                                     tavrel_prestat_t* buf) {
  if (buf == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, 0);
  if (err != TAVREL_ESUCCESS) return err;
  if (entry->preopen != 1 || entry->path == nullptr) return TAVREL_EINVAL;
  buf->pr_type = TAVREL_PREOPENTYPE_DIR;
  buf->pr_name_len = static_cast<tavrel_size_t>(strlen(entry->path));
  return TAVREL_ESUCCESS;
}

// Copies the name without a terminating zero, so a buffer of exactly pr_name_len bytes is enough.
// A shorter one gets ENOBUFS and is not written to; any bytes beyond the name are left as they
// were.
tavrel_errno_t tavrel_fd_prestat_dir_name(tavrel_t* instance, tavrel_fd_t fd,
                                          char* path, tavrel_size_t path_len) {
  if (path == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, 0);
  if (err != TAVREL_ESUCCESS) return err;
  if (entry->preopen != 1 || entry->path == nullptr) return TAVREL_EBADF;
  size_t len = strlen(entry->path);
  if (len > path_len) return TAVREL_ENOBUFS;
  memcpy(path, entry->path, len);
  return TAVREL_ESUCCESS;
}

// Fills buf with entries, each a 24-byte header followed by its name, starting after the first
// cookie entries. A final *bufused below buf_len means the listing is complete; equal to it means
// the buffer ran out and the guest should call again with the last d_next it received whole.
tavrel_errno_t tavrel_fd_readdir(tavrel_t* instance, tavrel_fd_t fd, void* buf,
                                 tavrel_size_t buf_len,
                                 tavrel_dircookie_t cookie,
                                 tavrel_size_t* bufused) {
  if (instance == nullptr || buf == nullptr || bufused == nullptr)
    return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_READDIR);
  if (err != TAVREL_ESUCCESS) return err;
  // A fresh descriptor of the same directory, never a path: the listing
  // sees exactly the directory the guest holds.
  int dirfd = openat(entry->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return tavrel__translate_uv_error(-errno);
  // On success the stream owns dirfd and closedir closes it. On failure it must be closed here,
  // with errno saved first because close may change it.
  DIR* dir = fdopendir(dirfd);
  if (dir == nullptr) {
    int e = errno;
    close(dirfd);
    return tavrel__translate_uv_error(-e);
  }
  *bufused = 0;
  // Cookies are plain positions counted from 1. With entries a, b and c, a cookie of 1 skips a,
  // and b is returned with d_next 2.
  uint64_t index = 0;
  char* out = static_cast<char*>(buf);
  for (;;) {
    // readdir returns null both at the end and on error; errno tells them apart only if it was
    // cleared beforehand.
    errno = 0;
    struct dirent* d = readdir(dir);
    if (d == nullptr) {
      if (errno != 0) err = tavrel__translate_uv_error(-errno);
      break;
    }
    // Skipped before counting, so these two names take up no cookie value.
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    index++;
    if (index <= cookie) continue;
    tavrel_dirent_t header;
    header.d_next = index;
    header.d_ino = 0;
    header.d_namlen = static_cast<tavrel_size_t>(strlen(d->d_name));
    switch (d->d_type) {
      case DT_REG: header.d_type = TAVREL_FILETYPE_REGULAR_FILE; break;
      case DT_DIR: header.d_type = TAVREL_FILETYPE_DIRECTORY; break;
      case DT_LNK: header.d_type = TAVREL_FILETYPE_SYMBOLIC_LINK; break;
      case DT_SOCK: header.d_type = TAVREL_FILETYPE_SOCKET_STREAM; break;
      case DT_CHR: header.d_type = TAVREL_FILETYPE_CHARACTER_DEVICE; break;
      case DT_BLK: header.d_type = TAVREL_FILETYPE_BLOCK_DEVICE; break;
      default: header.d_type = TAVREL_FILETYPE_UNKNOWN; break;
    }
    // A header is never split. If it does not fit, the buffer is reported as full although its
    // tail was not written, because a smaller count would look like the end of the directory. The
    // sum is made in 64 bits so that it cannot wrap.
    if (static_cast<uint64_t>(*bufused) + TAVREL_SERDES_SIZE_dirent_t > buf_len) {
      *bufused = buf_len;
      break;
    }
    tavrel_serdes_write_dirent_t(out, *bufused, &header);
    *bufused += TAVREL_SERDES_SIZE_dirent_t;
    size_t room = buf_len - *bufused;
    // A name, unlike a header, may be cut, while d_namlen keeps its full length. With buf_len 40
    // and a 20-byte name, room is 16, so 16 bytes are copied and the buffer is full.
    size_t n = header.d_namlen < room ? header.d_namlen : room;
    memcpy(out + *bufused, d->d_name, n);
    *bufused += static_cast<tavrel_size_t>(n);
    if (*bufused == buf_len) break;
  }
  // An error from reading takes precedence over one from closing.
  if (closedir(dir) != 0 && err == TAVREL_ESUCCESS)
    err = tavrel__translate_uv_error(-errno);
  return err;
}

tavrel_errno_t tavrel_fd_renumber(tavrel_t* instance, tavrel_fd_t from,
                                  tavrel_fd_t to) {
  if (instance == nullptr) return TAVREL_EINVAL;
  // The table function takes the destination first, the reverse of this call's own order.
  return tavrel_fd_table_renumber(instance, instance->fds, to, from);
}

tavrel_errno_t tavrel_fd_seek(tavrel_t* instance, tavrel_fd_t fd,
                              tavrel_filedelta_t offset, tavrel_whence_t whence,
                              tavrel_filesize_t* newoffset) {
  if (newoffset == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_SEEK);
  if (err != TAVREL_ESUCCESS) return err;
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Must come before kWhence is indexed, as it has three entries.
  if (whence > 2) return TAVREL_EINVAL;
  off_t r = lseek(entry->fd, static_cast<off_t>(offset), kWhence[whence]);
  // Returns before *newoffset is written, so a failed seek leaves the caller's value alone.
  if (r < 0) return tavrel__translate_uv_error(-errno);
  *newoffset = static_cast<tavrel_filesize_t>(r);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_fd_tell(tavrel_t* instance, tavrel_fd_t fd,
                              tavrel_filesize_t* offset) {
  if (offset == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, TAVREL_RIGHT_FD_TELL);
  if (err != TAVREL_ESUCCESS) return err;
  // Moving by 0 from the current position returns it without changing it. This call asks for the
  // tell right, not the seek right.
  off_t r = lseek(entry->fd, 0, SEEK_CUR);
  if (r < 0) return tavrel__translate_uv_error(-errno);
  *offset = static_cast<tavrel_filesize_t>(r);
  return TAVREL_ESUCCESS;
}
