// Host errors (negative errno values, as libuv reports them) to WASI errno
// values, and the errno names the embedder prints.
#include <errno.h>

#include "internal.h"

namespace {

struct Translation {
  // Indexed by the host errno; Linux numbers them up to 133.
  tavrel_errno_t table[134];
  Translation() {
    for (auto& value : table) value = TAVREL_ENOSYS;
    table[0] = TAVREL_ESUCCESS;
    // Every host errno that has a WASI namesake maps to it; the rest (and
    // libuv's own codes such as end of stream) become ENOSYS.
#define M(name) table[name] = TAVREL_##name;
    M(E2BIG) M(EACCES) M(EADDRINUSE) M(EADDRNOTAVAIL) M(EAFNOSUPPORT)
    M(EAGAIN) M(EALREADY) M(EBADF) M(EBADMSG) M(EBUSY) M(ECANCELED) M(ECHILD)
    M(ECONNABORTED) M(ECONNREFUSED) M(ECONNRESET) M(EDEADLK) M(EDESTADDRREQ)
    M(EDOM) M(EDQUOT) M(EEXIST) M(EFAULT) M(EFBIG) M(EHOSTUNREACH) M(EIDRM)
    M(EILSEQ) M(EINPROGRESS) M(EINTR) M(EINVAL) M(EIO) M(EISCONN) M(EISDIR)
    M(ELOOP) M(EMFILE) M(EMLINK) M(EMSGSIZE) M(EMULTIHOP) M(ENAMETOOLONG)
    M(ENETDOWN) M(ENETRESET) M(ENETUNREACH) M(ENFILE) M(ENOBUFS) M(ENODEV)
    M(ENOENT) M(ENOEXEC) M(ENOLCK) M(ENOLINK) M(ENOMEM) M(ENOMSG)
    M(ENOPROTOOPT) M(ENOSPC) M(ENOSYS) M(ENOTCONN) M(ENOTDIR) M(ENOTEMPTY)
    M(ENOTRECOVERABLE) M(ENOTSOCK) M(ENOTSUP) M(ENOTTY) M(ENXIO) M(EOVERFLOW)
    M(EOWNERDEAD) M(EPERM) M(EPIPE) M(EPROTO) M(EPROTONOSUPPORT)
    M(EPROTOTYPE) M(ERANGE) M(EROFS) M(ESPIPE) M(ESRCH) M(ESTALE)
    M(ETIMEDOUT) M(ETXTBSY) M(EXDEV)
#undef M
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
  if (uv_error >= -133) return kTranslation.table[-uv_error];
  return TAVREL_ENOSYS;
}

const char* tavrel_embedder_err_code_to_string(tavrel_errno_t code) {
  if (code < sizeof(kNames) / sizeof(kNames[0])) return kNames[code];
  return "TAVREL_UNKNOWN_ERROR";
}
