// File types of host descriptors and the rights each type starts with.
#include <fcntl.h>
#include <sys/stat.h>

#include "internal.h"

namespace {

// Turns a host descriptor into a WASI file type and a type into starting rights.
// tavrel__get_filetype_by_fd stats the descriptor and lets tavrel__stat_to_filetype read the mode;
// tavrel__get_rights takes such a type and picks a base set, for the descriptor itself, and an
// inheriting set, for descriptors derived from it. The open flags then narrow the base set alone.
constexpr tavrel_rights_t kDirectoryBase =
    TAVREL_RIGHT_FD_FDSTAT_SET_FLAGS | TAVREL_RIGHT_FD_SYNC |
    TAVREL_RIGHT_FD_ADVISE | TAVREL_RIGHT_PATH_CREATE_DIRECTORY |
    TAVREL_RIGHT_PATH_CREATE_FILE | TAVREL_RIGHT_PATH_LINK_SOURCE |
    TAVREL_RIGHT_PATH_LINK_TARGET | TAVREL_RIGHT_PATH_OPEN |
    TAVREL_RIGHT_FD_READDIR | TAVREL_RIGHT_PATH_READLINK |
    TAVREL_RIGHT_PATH_RENAME_SOURCE | TAVREL_RIGHT_PATH_RENAME_TARGET |
    TAVREL_RIGHT_PATH_FILESTAT_GET | TAVREL_RIGHT_PATH_FILESTAT_SET_SIZE |
    TAVREL_RIGHT_PATH_FILESTAT_SET_TIMES | TAVREL_RIGHT_FD_FILESTAT_GET |
    TAVREL_RIGHT_FD_FILESTAT_SET_TIMES | TAVREL_RIGHT_PATH_SYMLINK |
    TAVREL_RIGHT_PATH_REMOVE_DIRECTORY | TAVREL_RIGHT_PATH_UNLINK_FILE |
    TAVREL_RIGHT_POLL_FD_READWRITE;
// Directories pass on everything except the two socket rights.
constexpr tavrel_rights_t kDirectoryInheriting =
    TAVREL_RIGHTS_ALL &
    ~(TAVREL_RIGHT_SOCK_SHUTDOWN | TAVREL_RIGHT_SOCK_ACCEPT);
constexpr tavrel_rights_t kRegularFileBase =
    TAVREL_RIGHT_FD_DATASYNC | TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_SEEK |
    TAVREL_RIGHT_FD_FDSTAT_SET_FLAGS | TAVREL_RIGHT_FD_SYNC |
    TAVREL_RIGHT_FD_TELL | TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_FD_ADVISE |
    TAVREL_RIGHT_FD_ALLOCATE | TAVREL_RIGHT_FD_FILESTAT_GET |
    TAVREL_RIGHT_FD_FILESTAT_SET_SIZE | TAVREL_RIGHT_FD_FILESTAT_SET_TIMES |
    TAVREL_RIGHT_POLL_FD_READWRITE;
constexpr tavrel_rights_t kTerminalBase =
    TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_FDSTAT_SET_FLAGS |
    TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_FD_FILESTAT_GET |
    TAVREL_RIGHT_POLL_FD_READWRITE;

}  // namespace

extern "C" const tavrel_rights_t tavrel__socket_rights =
    kTerminalBase | TAVREL_RIGHT_SOCK_SHUTDOWN | TAVREL_RIGHT_SOCK_ACCEPT;

tavrel_filetype_t tavrel__stat_to_filetype(uint64_t mode) {
  // S_IFMT strips the permission bits: 0100644 & 0170000 gives 0100000, which is S_IFREG.
  switch (mode & S_IFMT) {
    // WASI has no file type for pipes, so they are reported as stream sockets.
    case S_IFIFO: return TAVREL_FILETYPE_SOCKET_STREAM;
    case S_IFCHR: return TAVREL_FILETYPE_CHARACTER_DEVICE;
    case S_IFDIR: return TAVREL_FILETYPE_DIRECTORY;
    case S_IFBLK: return TAVREL_FILETYPE_BLOCK_DEVICE;
    case S_IFREG: return TAVREL_FILETYPE_REGULAR_FILE;
    case S_IFLNK: return TAVREL_FILETYPE_SYMBOLIC_LINK;
    case S_IFSOCK: return TAVREL_FILETYPE_SOCKET_STREAM;
    default: return TAVREL_FILETYPE_UNKNOWN;
  }
}

tavrel_errno_t tavrel__get_filetype_by_fd(uv_file fd, tavrel_filetype_t* type) {
  uv_fs_t req;
  int r = uv_fs_fstat(nullptr, &req, fd, nullptr);
  if (r != 0) {
    uv_fs_req_cleanup(&req);
    uv_handle_type guess = uv_guess_handle(fd);
    // A failed stat is not final: if libuv still recognises a file or terminal, the call succeeds
    // with a character device.
    if (guess == UV_FILE || guess == UV_TTY) {
      *type = TAVREL_FILETYPE_CHARACTER_DEVICE;
      return TAVREL_ESUCCESS;
    }
    *type = TAVREL_FILETYPE_UNKNOWN;
    return tavrel__translate_uv_error(r);
  }
  *type = tavrel__stat_to_filetype(req.statbuf.st_mode);
  uv_fs_req_cleanup(&req);
  // S_IFSOCK does not tell datagram from stream, so the handle guess singles out UDP.
  if (*type == TAVREL_FILETYPE_SOCKET_STREAM && uv_guess_handle(fd) == UV_UDP)
    *type = TAVREL_FILETYPE_SOCKET_DGRAM;
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel__get_rights(uv_file fd, int open_flags,
                                  tavrel_filetype_t type,
                                  tavrel_rights_t* rights_base,
                                  tavrel_rights_t* rights_inheriting) {
  switch (type) {
    case TAVREL_FILETYPE_UNKNOWN:
      // Returns before either output is written.
      return TAVREL_EINVAL;
    case TAVREL_FILETYPE_BLOCK_DEVICE:
      *rights_base = TAVREL_RIGHTS_ALL;
      *rights_inheriting = TAVREL_RIGHTS_ALL;
      break;
    case TAVREL_FILETYPE_CHARACTER_DEVICE:
      // A device such as /dev/null is a character device but no terminal, and takes the full set.
      if (uv_guess_handle(fd) == UV_TTY) {
        *rights_base = kTerminalBase;
        *rights_inheriting = 0;
      } else {
        *rights_base = TAVREL_RIGHTS_ALL;
        *rights_inheriting = TAVREL_RIGHTS_ALL;
      }
      break;
    case TAVREL_FILETYPE_DIRECTORY:
      *rights_base = kDirectoryBase;
      *rights_inheriting = kDirectoryInheriting;
      break;
    case TAVREL_FILETYPE_REGULAR_FILE:
      *rights_base = kRegularFileBase;
      *rights_inheriting = 0;
      break;
    case TAVREL_FILETYPE_SOCKET_DGRAM:
    case TAVREL_FILETYPE_SOCKET_STREAM:
      *rights_base = tavrel__socket_rights;
      *rights_inheriting = TAVREL_RIGHTS_ALL;
      break;
    // A symbolic link ends up here, with no rights.
    default:
      *rights_base = 0;
      *rights_inheriting = 0;
      break;
  }
  // O_RDONLY is 0 on common platforms and cannot be tested as a bit, so the masked mode is
  // compared. O_RDWR matches neither branch and keeps both rights.
  int mode = open_flags & O_ACCMODE;
  if (mode == O_RDONLY) *rights_base &= ~TAVREL_RIGHT_FD_WRITE;
  else if (mode == O_WRONLY) *rights_base &= ~TAVREL_RIGHT_FD_READ;
  return TAVREL_ESUCCESS;
}
