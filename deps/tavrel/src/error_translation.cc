// Host errors (negative errno values, as libuv reports them) to WASI errno
// values, and the errno names the embedder prints.
#include <errno.h>

#include "internal.h"

namespace {

struct Translation {
  // Indexed by the negated host error, 0 to 125.
  tavrel_errno_t table[126];
  Translation() {
    for (auto& value : table) value = TAVREL_ENOSYS;
    table[0] = TAVREL_ESUCCESS;
    // The host errors that libuv knows by name map to their WASI namesake;
    // every other one (EILSEQ, ENOTTY, ESTALE, ... and libuv's own codes
    // such as end of stream) is ENOSYS.
    // clang-format off
#define M(name) table[name] = TAVREL_##name;
    M(E2BIG) M(EACCES) M(EADDRINUSE) M(EADDRNOTAVAIL) M(EAFNOSUPPORT)
    M(EAGAIN) M(EALREADY) M(EBADF) M(EBUSY) M(ECANCELED) M(ECONNABORTED)
    M(ECONNREFUSED) M(ECONNRESET) M(EDESTADDRREQ) M(EEXIST) M(EFAULT)
    M(EFBIG) M(EHOSTUNREACH) M(EINTR) M(EINVAL) M(EIO) M(EISCONN) M(EISDIR)
    M(ELOOP) M(EMFILE) M(EMLINK) M(EMSGSIZE) M(ENAMETOOLONG) M(ENETDOWN)
    M(ENETUNREACH) M(ENFILE) M(ENOBUFS) M(ENODEV) M(ENOENT) M(ENOMEM)
    M(ENOPROTOOPT) M(ENOSPC) M(ENOSYS) M(ENOTCONN) M(ENOTDIR) M(ENOTEMPTY)
    M(ENOTSOCK) M(ENOTSUP) M(ENXIO) M(EPERM) M(EPIPE) M(EPROTO)
    M(EPROTONOSUPPORT) M(EPROTOTYPE) M(ERANGE) M(EROFS) M(ESPIPE) M(ESRCH)
    M(ETIMEDOUT) M(ETXTBSY) M(EXDEV)
#undef M
    // clang-format on
  }
};

const Translation kTranslation;

const char* const kNames[] = {
#define V(name, value) "TAVREL_" #name,
    TAVREL_ERRNO_MAP(V)
#undef V
};

}  // namespace

tavrel_errno_t tavrel__translate_uv_error(int uv_error) {
  if (uv_error > 0) return static_cast<tavrel_errno_t>(uv_error);
  if (uv_error >= -125) return kTranslation.table[-uv_error];
  return TAVREL_ENOSYS;
}

const char* tavrel_embedder_err_code_to_string(tavrel_errno_t code) {
  if (code < sizeof(kNames) / sizeof(kNames[0])) return kNames[code];
  return "TAVREL_UNKNOWN_ERROR";
}
