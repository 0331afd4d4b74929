// WASI preview 1 scalar types, records and constants as host values.
#ifndef DEPS_TAVREL_INCLUDE_TAVREL_TYPES_H_
#define DEPS_TAVREL_INCLUDE_TAVREL_TYPES_H_

#include <stdint.h>

// Gives host code its vocabulary for WASI: fixed-width integers for scalars, constants for their
// values, and plain structs for records. The widths match the interface, but the structs are laid
// out by the host compiler, so records cross into guest memory through the serdes functions and
// not by copying bytes. The scalar names are plain aliases, so the compiler does not notice when
// two of the same width, such as a descriptor and a size, are swapped in a call.
typedef uint8_t tavrel_advice_t;
typedef uint8_t tavrel_eventtype_t;
typedef uint8_t tavrel_filetype_t;
typedef uint8_t tavrel_preopentype_t;
typedef uint8_t tavrel_sdflags_t;
typedef uint8_t tavrel_signal_t;
typedef uint8_t tavrel_whence_t;
// Only 16 bits wide and unsigned, so a negative host error must be translated before it is stored
// here.
typedef uint16_t tavrel_errno_t;
typedef uint16_t tavrel_eventrwflags_t;
typedef uint16_t tavrel_fdflags_t;
typedef uint16_t tavrel_fstflags_t;
typedef uint16_t tavrel_oflags_t;
typedef uint16_t tavrel_riflags_t;
typedef uint16_t tavrel_roflags_t;
typedef uint16_t tavrel_siflags_t;
typedef uint16_t tavrel_subclockflags_t;
typedef uint32_t tavrel_clockid_t;
typedef uint32_t tavrel_exitcode_t;
typedef uint32_t tavrel_fd_t;
typedef uint32_t tavrel_lookupflags_t;
// 32 bits even on a 64-bit host. A host length needs a range check or a known limit before it is
// narrowed to this type.
typedef uint32_t tavrel_size_t;
typedef uint64_t tavrel_device_t;
typedef uint64_t tavrel_dircookie_t;
typedef uint64_t tavrel_filesize_t;
// Signed, unlike the other 64-bit scalars, because a seek may move backwards.
typedef int64_t tavrel_filedelta_t;
typedef uint64_t tavrel_inode_t;
typedef uint64_t tavrel_linkcount_t;
typedef uint64_t tavrel_rights_t;
typedef uint64_t tavrel_timestamp_t;
typedef uint64_t tavrel_userdata_t;

// The errno values, in the standard's numbering.
#define TAVREL_ERRNO_MAP(V)                                                  \
  V(ESUCCESS, 0) V(E2BIG, 1) V(EACCES, 2) V(EADDRINUSE, 3)                   \
  V(EADDRNOTAVAIL, 4) V(EAFNOSUPPORT, 5) V(EAGAIN, 6) V(EALREADY, 7)         \
  V(EBADF, 8) V(EBADMSG, 9) V(EBUSY, 10) V(ECANCELED, 11) V(ECHILD, 12)      \
  V(ECONNABORTED, 13) V(ECONNREFUSED, 14) V(ECONNRESET, 15) V(EDEADLK, 16)   \
  V(EDESTADDRREQ, 17) V(EDOM, 18) V(EDQUOT, 19) V(EEXIST, 20) V(EFAULT, 21)  \
  V(EFBIG, 22) V(EHOSTUNREACH, 23) V(EIDRM, 24) V(EILSEQ, 25)                \
  V(EINPROGRESS, 26) V(EINTR, 27) V(EINVAL, 28) V(EIO, 29) V(EISCONN, 30)    \
  V(EISDIR, 31) V(ELOOP, 32) V(EMFILE, 33) V(EMLINK, 34) V(EMSGSIZE, 35)     \
  V(EMULTIHOP, 36) V(ENAMETOOLONG, 37) V(ENETDOWN, 38) V(ENETRESET, 39)      \
  V(ENETUNREACH, 40) V(ENFILE, 41) V(ENOBUFS, 42) V(ENODEV, 43)              \
  V(ENOENT, 44) V(ENOEXEC, 45) V(ENOLCK, 46) V(ENOLINK, 47) V(ENOMEM, 48)    \
  V(ENOMSG, 49) V(ENOPROTOOPT, 50) V(ENOSPC, 51) V(ENOSYS, 52)               \
  V(ENOTCONN, 53) V(ENOTDIR, 54) V(ENOTEMPTY, 55) V(ENOTRECOVERABLE, 56)     \
  V(ENOTSOCK, 57) V(ENOTSUP, 58) V(ENOTTY, 59) V(ENXIO, 60)                  \
  V(EOVERFLOW, 61) V(EOWNERDEAD, 62) V(EPERM, 63) V(EPIPE, 64) V(EPROTO, 65) \
  V(EPROTONOSUPPORT, 66) V(EPROTOTYPE, 67) V(ERANGE, 68) V(EROFS, 69)        \
  V(ESPIPE, 70) V(ESRCH, 71) V(ESTALE, 72) V(ETIMEDOUT, 73) V(ETXTBSY, 74)   \
  V(EXDEV, 75) V(ENOTCAPABLE, 76)

// V(EBADF, 8) becomes enum { TAVREL_EBADF = 8 }. The same list also builds the table of error
// names, which is indexed by the code itself, so entries must stay in ascending order without
// gaps.
#define V(name, value) enum { TAVREL_##name = value };
TAVREL_ERRNO_MAP(V)
#undef V

// Rights, by bit.
#define TAVREL_RIGHT_FD_DATASYNC (1ULL << 0)
#define TAVREL_RIGHT_FD_READ (1ULL << 1)
#define TAVREL_RIGHT_FD_SEEK (1ULL << 2)
#define TAVREL_RIGHT_FD_FDSTAT_SET_FLAGS (1ULL << 3)
#define TAVREL_RIGHT_FD_SYNC (1ULL << 4)
#define TAVREL_RIGHT_FD_TELL (1ULL << 5)
#define TAVREL_RIGHT_FD_WRITE (1ULL << 6)
#define TAVREL_RIGHT_FD_ADVISE (1ULL << 7)
#define TAVREL_RIGHT_FD_ALLOCATE (1ULL << 8)
#define TAVREL_RIGHT_PATH_CREATE_DIRECTORY (1ULL << 9)
#define TAVREL_RIGHT_PATH_CREATE_FILE (1ULL << 10)
#define TAVREL_RIGHT_PATH_LINK_SOURCE (1ULL << 11)
#define TAVREL_RIGHT_PATH_LINK_TARGET (1ULL << 12)
#define TAVREL_RIGHT_PATH_OPEN (1ULL << 13)
#define TAVREL_RIGHT_FD_READDIR (1ULL << 14)
#define TAVREL_RIGHT_PATH_READLINK (1ULL << 15)
#define TAVREL_RIGHT_PATH_RENAME_SOURCE (1ULL << 16)
#define TAVREL_RIGHT_PATH_RENAME_TARGET (1ULL << 17)
#define TAVREL_RIGHT_PATH_FILESTAT_GET (1ULL << 18)
#define TAVREL_RIGHT_PATH_FILESTAT_SET_SIZE (1ULL << 19)
#define TAVREL_RIGHT_PATH_FILESTAT_SET_TIMES (1ULL << 20)
#define TAVREL_RIGHT_FD_FILESTAT_GET (1ULL << 21)
#define TAVREL_RIGHT_FD_FILESTAT_SET_SIZE (1ULL << 22)
#define TAVREL_RIGHT_FD_FILESTAT_SET_TIMES (1ULL << 23)
#define TAVREL_RIGHT_PATH_SYMLINK (1ULL << 24)
#define TAVREL_RIGHT_PATH_REMOVE_DIRECTORY (1ULL << 25)
#define TAVREL_RIGHT_PATH_UNLINK_FILE (1ULL << 26)
#define TAVREL_RIGHT_POLL_FD_READWRITE (1ULL << 27)
#define TAVREL_RIGHT_SOCK_SHUTDOWN (1ULL << 28)
#define TAVREL_RIGHT_SOCK_ACCEPT (1ULL << 29)
#define TAVREL_RIGHTS_ALL ((1ULL << 30) - 1)

enum {
  TAVREL_FILETYPE_UNKNOWN = 0,
  TAVREL_FILETYPE_BLOCK_DEVICE = 1,
  TAVREL_FILETYPE_CHARACTER_DEVICE = 2,
  TAVREL_FILETYPE_DIRECTORY = 3,
  TAVREL_FILETYPE_REGULAR_FILE = 4,
  TAVREL_FILETYPE_SOCKET_DGRAM = 5,
  TAVREL_FILETYPE_SOCKET_STREAM = 6,
  TAVREL_FILETYPE_SYMBOLIC_LINK = 7,
};

// Bits that may be combined: append with nonblock is 1 | 4 = 5.
enum {
  TAVREL_FDFLAG_APPEND = 1,
  TAVREL_FDFLAG_DSYNC = 2,
  TAVREL_FDFLAG_NONBLOCK = 4,
  TAVREL_FDFLAG_RSYNC = 8,
  TAVREL_FDFLAG_SYNC = 16,
};

// Bits as well, passed together when a path is opened.
enum {
  TAVREL_O_CREAT = 1,
  TAVREL_O_DIRECTORY = 2,
  TAVREL_O_EXCL = 4,
  TAVREL_O_TRUNC = 8,
};

enum { TAVREL_LOOKUP_SYMLINK_FOLLOW = 1 };

// Consecutive from 0, which lets tavrel_fd_seek use the value as an index into its table of host
// constants.
enum {
  TAVREL_WHENCE_SET = 0,
  TAVREL_WHENCE_CUR = 1,
  TAVREL_WHENCE_END = 2,
};

// Each time has two bits, one for a time given by the caller and one for the current time. With
// neither bit set, that time is to keep its value.
enum {
  TAVREL_FILESTAT_SET_ATIM = 1,
  TAVREL_FILESTAT_SET_ATIM_NOW = 2,
  TAVREL_FILESTAT_SET_MTIM = 4,
  TAVREL_FILESTAT_SET_MTIM_NOW = 8,
};

enum {
  TAVREL_CLOCK_REALTIME = 0,
  TAVREL_CLOCK_MONOTONIC = 1,
  TAVREL_CLOCK_PROCESS_CPUTIME_ID = 2,
  TAVREL_CLOCK_THREAD_CPUTIME_ID = 3,
};

// Selects which group of fields in a subscription or event carries meaning.
enum {
  TAVREL_EVENTTYPE_CLOCK = 0,
  TAVREL_EVENTTYPE_FD_READ = 1,
  TAVREL_EVENTTYPE_FD_WRITE = 2,
};

enum { TAVREL_EVENT_FD_READWRITE_HANGUP = 1 };
// With this bit the timeout is a point in time on the chosen clock; without it, a duration from
// now.
enum { TAVREL_SUBSCRIPTION_CLOCK_ABSTIME = 1 };
enum { TAVREL_PREOPENTYPE_DIR = 0 };
// Bits, so closing both directions is 1 | 2 = 3.
enum { TAVREL_SHUT_RD = 1, TAVREL_SHUT_WR = 2 };

// Numbered by position, from 0 for none to 30 for TAVREL_SIGSYS, so inserting or moving a name
// renumbers those after it. The values are not host signal numbers: TAVREL_SIGCHLD is 16, while
// SIGCHLD is 17 on common Linux targets.
enum {
  TAVREL_SIGNONE = 0, TAVREL_SIGHUP, TAVREL_SIGINT, TAVREL_SIGQUIT,
  TAVREL_SIGILL, TAVREL_SIGTRAP, TAVREL_SIGABRT, TAVREL_SIGBUS, TAVREL_SIGFPE,
  TAVREL_SIGKILL, TAVREL_SIGUSR1, TAVREL_SIGSEGV, TAVREL_SIGUSR2,
  TAVREL_SIGPIPE, TAVREL_SIGALRM, TAVREL_SIGTERM, TAVREL_SIGCHLD,
  TAVREL_SIGCONT, TAVREL_SIGSTOP, TAVREL_SIGTSTP, TAVREL_SIGTTIN,
  TAVREL_SIGTTOU, TAVREL_SIGURG, TAVREL_SIGXCPU, TAVREL_SIGXFSZ,
  TAVREL_SIGVTALRM, TAVREL_SIGPROF, TAVREL_SIGWINCH, TAVREL_SIGPOLL,
  TAVREL_SIGPWR, TAVREL_SIGSYS,
};

// The base rights govern calls on the descriptor itself; the inheriting rights limit descriptors
// opened through it.
typedef struct tavrel_fdstat_s {
  tavrel_filetype_t fs_filetype;
  tavrel_fdflags_t fs_flags;
  tavrel_rights_t fs_rights_base;
  tavrel_rights_t fs_rights_inheriting;
} tavrel_fdstat_t;

// Times are nanoseconds since the epoch.
typedef struct tavrel_filestat_s {
  tavrel_device_t st_dev;
  tavrel_inode_t st_ino;
  tavrel_filetype_t st_filetype;
  tavrel_linkcount_t st_nlink;
  tavrel_filesize_t st_size;
  tavrel_timestamp_t st_atim;
  tavrel_timestamp_t st_mtim;
  tavrel_timestamp_t st_ctim;
} tavrel_filestat_t;

typedef struct tavrel_prestat_s {
  tavrel_preopentype_t pr_type;
  tavrel_size_t pr_name_len;
} tavrel_prestat_t;

// Header of one directory entry. The name follows it in the guest buffer as d_namlen bytes without
// a terminator, and d_next is the cookie that resumes the listing after this entry.
typedef struct tavrel_dirent_s {
  tavrel_dircookie_t d_next;
  tavrel_inode_t d_ino;
  tavrel_size_t d_namlen;
  tavrel_filetype_t d_type;
} tavrel_dirent_t;

typedef struct tavrel_event_s {
  tavrel_userdata_t userdata;
  tavrel_errno_t error;
  tavrel_eventtype_t type;
  tavrel_filesize_t nbytes;        // descriptor events only
  tavrel_eventrwflags_t flags;     // descriptor events only
} tavrel_event_t;

// The clock and descriptor fields sit side by side here, where the interface overlays them in a
// union. The host size therefore need not be the 48 bytes of the guest form, and type tells which
// group to read.
typedef struct tavrel_subscription_s {
  tavrel_userdata_t userdata;
  tavrel_eventtype_t type;
  // clock
  tavrel_clockid_t clock_id;
  tavrel_timestamp_t timeout;
  tavrel_timestamp_t precision;
  tavrel_subclockflags_t flags;
  // descriptor read or write
  tavrel_fd_t fd;
} tavrel_subscription_t;

#endif  // DEPS_TAVREL_INCLUDE_TAVREL_TYPES_H_
