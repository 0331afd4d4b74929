// The path_* calls. Each resolves its guest path beneath the directory
// descriptor (see path_resolver.cc) and works with *at calls on the
// directory the walk ended in.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

// Carries out guest operations on named files and links, from creating and opening to renaming and
// removing. Most calls with one path go through OnePath, which checks rights, locks the
// descriptor's entry, resolves the path and runs a callback; link and rename lock two entries
// through TwoEntries. Opening has its own sequence, because it must release the directory's entry
// before it inserts the new one. Entries stay locked while a path is resolved and used, so a
// renumber cannot close the directory's descriptor meanwhile.
int tavrel__fdflags_to_host(tavrel_fdflags_t flags);

namespace {

// A resolved path that frees itself.
class Resolved {
 public:
  // These values let the destructor run even if Resolve was never called, as happens to the second
  // path of a link or rename when the first fails. The accessors are meant for use only after
  // Resolve has succeeded.
  explicit Resolved(tavrel_t* instance) : instance_(instance) {
    value_.dirfd = -1;
    value_.owns_dirfd = 0;
    value_.name = nullptr;
  }
  ~Resolved() { tavrel__resolved_free(instance_, &value_); }
  tavrel_errno_t Resolve(const tavrel_fd_wrap_t* entry, const char* path,
                         size_t len, tavrel_lookupflags_t flags) {
    return tavrel__resolve_path(instance_, entry, path, len, &value_, flags);
  }
  int dirfd() const { return value_.dirfd; }
  const char* name() const { return value_.name; }
  bool trailing_slash() const { return value_.trailing_slash != 0; }

 private:
  tavrel_t* instance_;
  tavrel_resolved_t value_;
};

// Holds one entry's mutex and unlocks it at the end of the scope, so early returns cannot leave a
// descriptor locked.
class EntryLock {
 public:
  ~EntryLock() { Release(); }
  // Call it once per object, or after Release: a second successful Get would overwrite entry_ and
  // lose the first lock. On failure entry_ stays null, because the table writes it only on
  // success.
  tavrel_errno_t Get(tavrel_t* instance, tavrel_fd_t fd, tavrel_rights_t base,
                     tavrel_rights_t inheriting = 0) {
    if (instance == nullptr) return TAVREL_EINVAL;
    return tavrel_fd_table_get(instance->fds, fd, &entry_, base, inheriting);
  }
  void Release() {
    if (entry_ != nullptr) uv_mutex_unlock(&entry_->mutex);
    // Cleared so that the destructor does not unlock a second time after an early Release.
    entry_ = nullptr;
  }
  tavrel_fd_wrap_t* get() const { return entry_; }
  tavrel_fd_wrap_t* operator->() const { return entry_; }

 private:
  tavrel_fd_wrap_t* entry_ = nullptr;
};

// The walk drops a trailing slash from the name it ends at; the host
// refuses one on anything but a directory, and so do the calls here.
bool IsNonDirectory(const Resolved& r) {
  struct stat st;
  // A name that does not exist gives false, which leaves the host call to report it. A symbolic
  // link counts as a non-directory even when it points to a directory, because it is not followed.
  return fstatat(r.dirfd(), r.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISDIR(st.st_mode);
}

bool SlashOnNonDirectory(const Resolved& r) {
  return r.trailing_slash() && IsNonDirectory(r);
}

// A name to be made as a link, with a trailing slash: it exists already,
// or a slash asks for a directory that no link call makes.
tavrel_errno_t SlashOnNewLink(const Resolved& r) {
  struct stat st;
  if (fstatat(r.dirfd(), r.name(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return TAVREL_EEXIST;
  return TAVREL_ENOENT;
}

// Reads errno, so it must be given the host call's result directly, with no other call in between
// that could change errno.
tavrel_errno_t HostResult(int r) {
  if (r != 0) return tavrel__translate_uv_error(-errno);
  return TAVREL_ESUCCESS;
}

// Looks up one path on one descriptor and runs op(dirfd, name).
template <typename Op>
tavrel_errno_t OnePath(tavrel_t* instance, tavrel_fd_t fd, tavrel_rights_t right,
                       const char* path, size_t path_len,
                       tavrel_lookupflags_t flags, Op op) {
  if (instance == nullptr || path == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, fd, right);
  if (err != TAVREL_ESUCCESS) return err;
  // Declared after the entry lock, so it is destroyed first: the resolved path is freed while the
  // entry it may borrow its dirfd from is still locked.
  Resolved resolved(instance);
  err = resolved.Resolve(entry.get(), path, path_len, flags);
  if (err != TAVREL_ESUCCESS) return err;
  return op(resolved);
}

// Locks the entries of a two-descriptor call under the table lock, source
// first; one lock when both are the same descriptor.
tavrel_errno_t TwoEntries(tavrel_t* instance, tavrel_fd_t old_fd,
                          tavrel_rights_t old_right, tavrel_fd_t new_fd,
                          tavrel_rights_t new_right, tavrel_fd_wrap_t** old_entry,
                          tavrel_fd_wrap_t** new_entry) {
  tavrel_fd_table_lock(instance->fds);
  tavrel_errno_t err;
  if (old_fd == new_fd) {
    // A single descriptor must carry both rights, so they are joined into one request. Looking it
    // up twice would block on the mutex this thread already holds.
    err = tavrel_fd_table_get_nolock(instance->fds, old_fd, old_entry,
                                     old_right | new_right, 0);
    if (err == TAVREL_ESUCCESS) *new_entry = *old_entry;
  } else {
    err = tavrel_fd_table_get_nolock(instance->fds, old_fd, old_entry, old_right, 0);
    if (err == TAVREL_ESUCCESS) {
      err = tavrel_fd_table_get_nolock(instance->fds, new_fd, new_entry, new_right, 0);
      // The first entry is already locked when the second lookup fails, and the caller releases
      // nothing on error.
      if (err != TAVREL_ESUCCESS) uv_mutex_unlock(&(*old_entry)->mutex);
    }
  }
  tavrel_fd_table_unlock(instance->fds);
  return err;
}

void ReleaseTwo(tavrel_fd_wrap_t* a, tavrel_fd_wrap_t* b) {
  uv_mutex_unlock(&a->mutex);
  // Both pointers are equal when one descriptor served for both paths; its mutex was locked once
  // and must be unlocked once.
  if (b != a) uv_mutex_unlock(&b->mutex);
}

tavrel_timestamp_t ToNs(const struct timespec& t) {
  // The cast comes before the multiplication so that the product is computed in unsigned
  // arithmetic. For example, 2 s and 5 ns give 2000000005.
  return static_cast<tavrel_timestamp_t>(t.tv_sec) * 1000000000ULL + t.tv_nsec;
}

}  // namespace

// Works out the two times to set from the guest's flags. Without current
// times it only validates and reads the clock.
tavrel_errno_t tavrel__set_times(tavrel_t* instance, tavrel_timestamp_t atim,
                                 tavrel_timestamp_t mtim,
                                 tavrel_fstflags_t flags,
                                 const uv_stat_t* current,
                                 double* out_atime, double* out_mtime) {
  if (instance == nullptr) return TAVREL_EINVAL;
  // Asking for a given time and for the current time on the same field contradicts itself and is
  // refused. Mixing them across fields, such as a given access time and a current modification
  // time, is allowed.
  if (flags > 15 ||
      ((flags & TAVREL_FILESTAT_SET_ATIM) && (flags & TAVREL_FILESTAT_SET_ATIM_NOW)) ||
      ((flags & TAVREL_FILESTAT_SET_MTIM) && (flags & TAVREL_FILESTAT_SET_MTIM_NOW)))
    return TAVREL_EINVAL;
  tavrel_timestamp_t now = 0;
  // The clock is read once for both fields, so if both are set to now they get the same instant.
  if (flags & (TAVREL_FILESTAT_SET_ATIM_NOW | TAVREL_FILESTAT_SET_MTIM_NOW)) {
    tavrel_errno_t err = tavrel__clock_gettime_realtime(&now);
    if (err != TAVREL_ESUCCESS) return err;
  }
  // The order decides the source: the clock, then the guest's value, then the file's current time,
  // and zero when there is no current time to keep.
  auto pick = [&](bool is_now, bool given, tavrel_timestamp_t value,
                  const uv_timespec_t* cur) -> double {
    tavrel_timestamp_t t;
    if (is_now) t = now;
    else if (given) t = value;
    else if (cur != nullptr) t = static_cast<tavrel_timestamp_t>(cur->tv_sec) * 1000000000ULL + cur->tv_nsec;
    else t = 0;
    return static_cast<double>(t / 1000000000ULL);
  };
  *out_atime = pick(flags & TAVREL_FILESTAT_SET_ATIM_NOW, flags & TAVREL_FILESTAT_SET_ATIM,
                    atim, current ? &current->st_atim : nullptr);
  *out_mtime = pick(flags & TAVREL_FILESTAT_SET_MTIM_NOW, flags & TAVREL_FILESTAT_SET_MTIM,
                    mtim, current ? &current->st_mtim : nullptr);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_path_create_directory(tavrel_t* instance, tavrel_fd_t fd,
                                            const char* path,
                                            tavrel_size_t path_len) {
  return OnePath(instance, fd, TAVREL_RIGHT_PATH_CREATE_DIRECTORY, path, path_len,
                 0, [](Resolved& r) {
                   // The host applies the process umask to 0777. A trailing slash needs no check
                   // here, since the thing being made is a directory.
                   return HostResult(mkdirat(r.dirfd(), r.name(), 0777));
                 });
}

tavrel_errno_t tavrel_path_filestat_get(tavrel_t* instance, tavrel_fd_t fd,
                                        tavrel_lookupflags_t flags,
                                        const char* path,
                                        tavrel_size_t path_len,
                                        tavrel_filestat_t* buf) {
  if (buf == nullptr) return TAVREL_EINVAL;
  return OnePath(instance, fd, TAVREL_RIGHT_PATH_FILESTAT_GET, path, path_len,
                 flags, [buf](Resolved& r) {
                   struct stat st;
                   // Links are not followed at this point: the walk has already followed a final
                   // one if the lookup flags asked for it, so a link found here is the object the
                   // guest wants described.
                   if (fstatat(r.dirfd(), r.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                     return tavrel__translate_uv_error(-errno);
                   if (r.trailing_slash() && !S_ISDIR(st.st_mode))
                     return static_cast<tavrel_errno_t>(TAVREL_ENOTDIR);
                   buf->st_dev = st.st_dev;
                   buf->st_ino = st.st_ino;
                   buf->st_filetype = tavrel__stat_to_filetype(st.st_mode);
                   buf->st_nlink = st.st_nlink;
                   buf->st_size = st.st_size;
                   buf->st_atim = ToNs(st.st_atim);
                   buf->st_mtim = ToNs(st.st_mtim);
                   buf->st_ctim = ToNs(st.st_ctim);
                   return static_cast<tavrel_errno_t>(TAVREL_ESUCCESS);
                 });
}

tavrel_errno_t tavrel_path_filestat_set_times(
    tavrel_t* instance, tavrel_fd_t fd, tavrel_lookupflags_t flags,
    const char* path, tavrel_size_t path_len, tavrel_timestamp_t st_atim,
    tavrel_timestamp_t st_mtim, tavrel_fstflags_t fst_flags) {
  double atime, mtime;
  // Called for its checks, so contradictory flags are refused before any descriptor is locked. The
  // times it returns are not used; the callback works out its own from the file's stat.
  tavrel_errno_t err = tavrel__set_times(instance, st_atim, st_mtim, fst_flags,
                                         nullptr, &atime, &mtime);
  if (err != TAVREL_ESUCCESS) return err;
  return OnePath(instance, fd, TAVREL_RIGHT_PATH_FILESTAT_SET_TIMES, path,
                 path_len, flags, [&](Resolved& r) -> tavrel_errno_t {
                   struct stat st;
                   if (fstatat(r.dirfd(), r.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                     return tavrel__translate_uv_error(-errno);
                   if (r.trailing_slash() && !S_ISDIR(st.st_mode))
                     return TAVREL_ENOTDIR;
                   struct timespec times[2];
                   auto set = [&](int i, bool is_now, bool given,
                                  tavrel_timestamp_t value,
                                  const struct timespec& cur) {
                     tavrel_timestamp_t t = cur.tv_sec * 1000000000ULL;
                     if (given) t = value;
                     times[i].tv_sec = static_cast<time_t>(t / 1000000000ULL);
                     times[i].tv_nsec = 0;
                     // This must come last, after tv_nsec has been zeroed. utimensat ignores
                     // tv_sec when it sees UTIME_NOW and uses the host's clock.
                     if (is_now) times[i].tv_nsec = UTIME_NOW;
                   };
                   set(0, fst_flags & TAVREL_FILESTAT_SET_ATIM_NOW,
                       fst_flags & TAVREL_FILESTAT_SET_ATIM, st_atim, st.st_atim);
                   set(1, fst_flags & TAVREL_FILESTAT_SET_MTIM_NOW,
                       fst_flags & TAVREL_FILESTAT_SET_MTIM, st_mtim, st.st_mtim);
                   return HostResult(utimensat(r.dirfd(), r.name(), times,
                                               AT_SYMLINK_NOFOLLOW));
                 });
}

tavrel_errno_t tavrel_path_link(tavrel_t* instance, tavrel_fd_t old_fd,
                                tavrel_lookupflags_t old_flags,
                                const char* old_path,
                                tavrel_size_t old_path_len, tavrel_fd_t new_fd,
                                const char* new_path,
                                tavrel_size_t new_path_len) {
  if (instance == nullptr || old_path == nullptr || new_path == nullptr)
    return TAVREL_EINVAL;
  tavrel_fd_wrap_t *old_entry, *new_entry;
  tavrel_errno_t err =
      TwoEntries(instance, old_fd, TAVREL_RIGHT_PATH_LINK_SOURCE, new_fd,
                 TAVREL_RIGHT_PATH_LINK_TARGET, &old_entry, &new_entry);
  if (err != TAVREL_ESUCCESS) return err;
  // Both objects exist before either path is resolved, so whichever part fails, the destructors
  // free what was obtained.
  Resolved from(instance), to(instance);
  err = from.Resolve(old_entry, old_path, old_path_len, old_flags);
  if (err == TAVREL_ESUCCESS) err = to.Resolve(new_entry, new_path, new_path_len, 0);
  if (err == TAVREL_ESUCCESS && SlashOnNonDirectory(from)) err = TAVREL_ENOTDIR;
  if (err == TAVREL_ESUCCESS && to.trailing_slash()) err = SlashOnNewLink(to);
  if (err == TAVREL_ESUCCESS)
    err = HostResult(linkat(from.dirfd(), from.name(), to.dirfd(), to.name(), 0));
  ReleaseTwo(old_entry, new_entry);
  return err;
}

// Turns the requested rights into host open flags, checks them against the directory, opens the
// file and enters it in the table. The directory's entry is locked for the first half only; the
// new entry is locked from the insert until its number has been read.
tavrel_errno_t tavrel_path_open(tavrel_t* instance, tavrel_fd_t dirfd,
                                tavrel_lookupflags_t dirflags, const char* path,
                                tavrel_size_t path_len, tavrel_oflags_t o_flags,
                                tavrel_rights_t fs_rights_base,
                                tavrel_rights_t fs_rights_inheriting,
                                tavrel_fdflags_t fs_flags, tavrel_fd_t* fd_out) {
  if (instance == nullptr || path == nullptr || fd_out == nullptr)
    return TAVREL_EINVAL;
  bool write = (fs_rights_base & (TAVREL_RIGHT_FD_DATASYNC | TAVREL_RIGHT_FD_WRITE |
                                  TAVREL_RIGHT_FD_ALLOCATE |
                                  TAVREL_RIGHT_FD_FILESTAT_SET_SIZE)) != 0;
  bool read = (fs_rights_base & (TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_READDIR)) != 0;
  // The access mode follows from the rights: read and write together give O_RDWR, write alone
  // O_WRONLY, and a request with neither falls back to O_RDONLY.
  int flags = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  tavrel_rights_t needed_base = TAVREL_RIGHT_PATH_OPEN;
  // Rights on the new descriptor come out of the directory's inheriting set. Asking for read as a
  // base right and write as an inheriting one therefore needs both among the directory's
  // inheriting rights.
  tavrel_rights_t needed_inheriting = fs_rights_base | fs_rights_inheriting;
  if (o_flags & TAVREL_O_CREAT) {
    flags |= O_CREAT;
    needed_base |= TAVREL_RIGHT_PATH_CREATE_FILE;
  }
  if (o_flags & TAVREL_O_DIRECTORY) flags |= O_DIRECTORY;
  if (o_flags & TAVREL_O_EXCL) flags |= O_EXCL;
  if (o_flags & TAVREL_O_TRUNC) {
    flags |= O_TRUNC;
    needed_base |= TAVREL_RIGHT_PATH_FILESTAT_SET_SIZE;
  }
  flags |= tavrel__fdflags_to_host(fs_flags);
  if (fs_flags & TAVREL_FDFLAG_DSYNC) needed_inheriting |= TAVREL_RIGHT_FD_DATASYNC;
  if (fs_flags & (TAVREL_FDFLAG_RSYNC | TAVREL_FDFLAG_SYNC))
    needed_inheriting |= TAVREL_RIGHT_FD_SYNC;
  // Tests the host flags, so it has to follow the lines that set O_TRUNC and O_APPEND. A plain
  // write open also needs the seek right; an appending or truncating one does not.
  if (write && !(flags & (O_APPEND | O_TRUNC))) needed_inheriting |= TAVREL_RIGHT_FD_SEEK;

  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, dirfd, needed_base, needed_inheriting);
  if (err != TAVREL_ESUCCESS) return err;
  Resolved resolved(instance);
  err = resolved.Resolve(entry.get(), path, path_len, dirflags);
  if (err != TAVREL_ESUCCESS) return err;
  // The walk has already followed a final link when asked to; the open
  // itself never follows one, so a link swapped in meanwhile cannot lead
  // out of the sandbox.
  int host_fd = openat(resolved.dirfd(), resolved.name(),
                       flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  // Saved at once, because the allocation and formatting below may change errno before the result
  // is examined.
  int open_error = errno;
  // The new entry's host path, for diagnostics only.
  size_t base_len = strlen(entry->real_path);
  size_t rel_len = strnlen(path, path_len);
  // The two extra bytes are for the slash and the terminator: "/tmp/d" and "x" need 6 + 1 + 2 = 9.
  // A failed allocation is dealt with further down, once it is known whether the open worked.
  char* host_path =
      static_cast<char*>(tavrel__malloc(instance, base_len + rel_len + 2));
  if (host_path != nullptr)
    snprintf(host_path, base_len + rel_len + 2, "%s/%.*s", entry->real_path,
             static_cast<int>(rel_len), path);
  // Must happen before the insert below, which takes the table lock. Another thread may hold that
  // lock while waiting for this entry, and the two would block each other for good. It also has to
  // come after the last use of real_path.
  entry.Release();
  if (host_fd < 0) {
    tavrel__free(instance, host_path);
    return tavrel__translate_uv_error(-open_error);
  }

  tavrel_filetype_t type;
  if (host_path == nullptr)
    err = TAVREL_ENOMEM;
  else
    err = tavrel__get_filetype_by_fd(host_fd, &type);
  // The walk strips a trailing slash from the name, so the open itself cannot enforce it. The type
  // of the opened file is compared instead.
  if (err == TAVREL_ESUCCESS && type != TAVREL_FILETYPE_DIRECTORY &&
      ((o_flags & TAVREL_O_DIRECTORY) || resolved.trailing_slash()))
    err = TAVREL_ENOTDIR;
  tavrel_rights_t max_base = 0, max_inheriting = 0;
  if (err == TAVREL_ESUCCESS)
    err = tavrel__get_rights(host_fd, flags, type, &max_base, &max_inheriting);
  tavrel_fd_wrap_t* opened = nullptr;
  // Rights the file cannot support are dropped rather than refused: a request of 0111 against a
  // maximum of 0101 yields 0101. The guest may thus hold fewer rights than it asked for.
  if (err == TAVREL_ESUCCESS)
    err = tavrel_fd_table_insert(instance, instance->fds, host_fd, nullptr,
                                 host_path, host_path, type,
                                 fs_rights_base & max_base,
                                 fs_rights_inheriting & max_inheriting, 0, &opened);
  // The insert copies both strings into its own block, so this buffer is freed on success as well
  // as on failure.
  tavrel__free(instance, host_path);
  if (err != TAVREL_ESUCCESS) {
    // Reached only while the table does not own host_fd: either the insert failed or it was never
    // tried.
    close(host_fd);
    return err;
  }
  *fd_out = opened->id;
  // The number is read before this unlock because a renumber, which changes the id under this
  // mutex, could otherwise come first.
  uv_mutex_unlock(&opened->mutex);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_path_readlink(tavrel_t* instance, tavrel_fd_t fd,
                                    const char* path, tavrel_size_t path_len,
                                    char* buf, tavrel_size_t buf_len,
                                    tavrel_size_t* bufused) {
  if (buf == nullptr || bufused == nullptr) return TAVREL_EINVAL;
  return OnePath(instance, fd, TAVREL_RIGHT_PATH_READLINK, path, path_len, 0,
                 [&](Resolved& r) -> tavrel_errno_t {
                   if (SlashOnNonDirectory(r)) return TAVREL_ENOTDIR;
                   // readlinkat rejects a zero size as an invalid argument, so the case is
                   // answered here as a lack of space.
                   if (buf_len == 0) return TAVREL_ENOBUFS;
                   ssize_t n = readlinkat(r.dirfd(), r.name(), buf, buf_len);
                   if (n < 0) return tavrel__translate_uv_error(-errno);
                   // readlinkat cuts long text short without an error, so a full buffer may mean
                   // lost bytes, and there would be no room for the terminator. A 4-byte target
                   // needs buf_len 5; bufused is then 4, without the terminator.
                   if (static_cast<size_t>(n) >= buf_len) return TAVREL_ENOBUFS;
                   buf[n] = '\0';
                   *bufused = static_cast<tavrel_size_t>(n);
                   return TAVREL_ESUCCESS;
                 });
}

tavrel_errno_t tavrel_path_remove_directory(tavrel_t* instance, tavrel_fd_t fd,
                                            const char* path,
                                            tavrel_size_t path_len) {
  return OnePath(instance, fd, TAVREL_RIGHT_PATH_REMOVE_DIRECTORY, path,
                 path_len, 0, [](Resolved& r) {
                   // AT_REMOVEDIR makes the host refuse anything that is not a directory, so no
                   // separate slash check is needed.
                   return HostResult(unlinkat(r.dirfd(), r.name(), AT_REMOVEDIR));
                 });
}

tavrel_errno_t tavrel_path_rename(tavrel_t* instance, tavrel_fd_t old_fd,
                                  const char* old_path,
                                  tavrel_size_t old_path_len,
                                  tavrel_fd_t new_fd, const char* new_path,
                                  tavrel_size_t new_path_len) {
  if (instance == nullptr || old_path == nullptr || new_path == nullptr)
    return TAVREL_EINVAL;
  tavrel_fd_wrap_t *old_entry, *new_entry;
  tavrel_errno_t err =
      TwoEntries(instance, old_fd, TAVREL_RIGHT_PATH_RENAME_SOURCE, new_fd,
                 TAVREL_RIGHT_PATH_RENAME_TARGET, &old_entry, &new_entry);
  if (err != TAVREL_ESUCCESS) return err;
  Resolved from(instance), to(instance);
  err = from.Resolve(old_entry, old_path, old_path_len, 0);
  if (err == TAVREL_ESUCCESS) err = to.Resolve(new_entry, new_path, new_path_len, 0);
  // A slash on either name asks for a directory: the source must be one,
  // and so must a target that exists.
  if (err == TAVREL_ESUCCESS && (from.trailing_slash() || to.trailing_slash()) &&
      (IsNonDirectory(from) || IsNonDirectory(to)))
    err = TAVREL_ENOTDIR;
  if (err == TAVREL_ESUCCESS)
    err = HostResult(renameat(from.dirfd(), from.name(), to.dirfd(), to.name()));
  ReleaseTwo(old_entry, new_entry);
  return err;
}

tavrel_errno_t tavrel_path_symlink(tavrel_t* instance, const char* old_path,
                                   tavrel_size_t old_path_len, tavrel_fd_t fd,
                                   const char* new_path,
                                   tavrel_size_t new_path_len) {
  if (instance == nullptr || old_path == nullptr || new_path == nullptr)
    return TAVREL_EINVAL;
  if (old_path_len > 0 && old_path[0] == '/') return TAVREL_EPERM;
  size_t text_len = strnlen(old_path, old_path_len);
  // A zero byte is accepted only as the very last one. "abc" plus a terminator with length 4
  // passes, since 3 is 4 - 1; "a", a zero and two more bytes stop at 1 and are refused.
  if (text_len == 0 || (text_len < old_path_len && text_len != old_path_len - 1))
    return TAVREL_EINVAL;
  size_t new_len = strnlen(new_path, new_path_len);
  // The text is stored as given, but must not point above the descriptor's
  // directory from where the link will sit: other programs following the
  // link on the host do not go through our resolver.
  size_t dir_len = new_len;
  while (dir_len > 0 && new_path[dir_len - 1] != '/') dir_len--;
  size_t joined_len = dir_len + text_len + 2;
  // One block holds three strings: the text, the joined path and its normalized form. For
  // "a/b/link" and "../../x", dir_len is 4 and text_len 7, so joined_len is 13 and the size is 8 +
  // 13 + 14 = 35.
  char* text = static_cast<char*>(tavrel__malloc(instance, text_len + 2 * joined_len + 2));
  if (text == nullptr) return TAVREL_ENOMEM;
  char* joined = text + text_len + 1;
  char* normalized = joined + joined_len;
  memcpy(text, old_path, text_len);
  text[text_len] = '\0';
  memcpy(joined, new_path, dir_len);
  memcpy(joined + dir_len, text, text_len + 1);
  // The check works on text alone. "a/b/" joined with "../../x" reduces to "x" and passes, while
  // "../../../x" reduces to "../x" and is refused. A name such as "..x" is not caught, because
  // only ".." itself or a leading "../" counts.
  if (tavrel__normalize_path(joined, strlen(joined), normalized, joined_len + 1) !=
          TAVREL_ESUCCESS ||
      strcmp(normalized, "..") == 0 || strncmp(normalized, "../", 3) == 0) {
    tavrel__free(instance, text);
    return TAVREL_ENOTCAPABLE;
  }
  tavrel_errno_t err = OnePath(instance, fd, TAVREL_RIGHT_PATH_SYMLINK, new_path,
                               new_path_len, 0, [text](Resolved& r) -> tavrel_errno_t {
                                 if (r.trailing_slash()) return SlashOnNewLink(r);
                                 // The target is written exactly as the guest gave it; the joined
                                 // and normalized forms serve only the check above.
                                 return HostResult(symlinkat(text, r.dirfd(), r.name()));
                               });
  tavrel__free(instance, text);
  return err;
}

tavrel_errno_t tavrel_path_unlink_file(tavrel_t* instance, tavrel_fd_t fd,
                                       const char* path,
                                       tavrel_size_t path_len) {
  return OnePath(instance, fd, TAVREL_RIGHT_PATH_UNLINK_FILE, path, path_len, 0,
                 [](Resolved& r) -> tavrel_errno_t {
                   // Needed because the walk has dropped the slash: without this test "file/"
                   // would remove "file". For a directory the call goes on, and the host decides
                   // the error for unlinking one.
                   if (SlashOnNonDirectory(r)) return TAVREL_ENOTDIR;
                   return HostResult(unlinkat(r.dirfd(), r.name(), 0));
                 });
}
