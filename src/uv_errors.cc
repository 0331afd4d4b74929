/*
 * Turns error numbers into names and texts from two fixed tables. Negative libuv codes are looked
 * up in an array built from libuv's own macro plus a few extra entries, and codes not found there
 * go to libuv's formatter; the same array is exposed as a span for listing. Positive errno values
 * use a separate table indexed by number, which is filled on first use.
 */
#include "uv_errors.h"

#include <errno.h>
#include <uv.h>

namespace vorn {

namespace per_process {
namespace {
// libuv's own map, in its order, then the codes that newer libuv releases
// list and the installed one passes through as plain negated errno values.
// clang-format off
constexpr UVError kErrors[] = {
#define V(name, message) {UV_##name, #name, message},
    UV_ERRNO_MAP(V)
#undef V
#ifndef UV_ENODATA
    {-ENODATA, "ENODATA", "no data available"},
#endif
#ifndef UV_EUNATCH
    {-EUNATCH, "EUNATCH", "protocol driver not attached"},
#endif
#ifndef UV_ENOEXEC
    {-ENOEXEC, "ENOEXEC", "exec format error"},
#endif
};
// clang-format on
}  // namespace

const std::span<const UVError> uv_errors_map(kErrors);
}  // namespace per_process

namespace uv {

namespace {
// A linear scan, as the table is not sorted by value. The codes are negative on Unix, so a
// positive errno such as 2 finds nothing.
const per_process::UVError* Find(int code) {
  for (const per_process::UVError& error : per_process::kErrors) {
    if (error.value == code) return &error;
  }
  return nullptr;
}
}  // namespace

std::string ErrorName(int code) {
  const per_process::UVError* error = Find(code);
  if (error != nullptr) return error->name;
  // Large enough: "Unknown system error " has 21 characters and the longest int 11, which with the
  // NUL makes 33. The _r call writes into this buffer, where uv_err_name would allocate a string
  // for an unknown code.
  char name[50];
  uv_err_name_r(code, name, sizeof(name));
  return name;
}

std::string ErrorMessage(int code) {
  const per_process::UVError* error = Find(code);
  if (error != nullptr) return error->message;
  char message[50];
  uv_strerror_r(code, message, sizeof(message));
  return message;
}

}  // namespace uv

namespace errors {

namespace {
// Indexed by errno - 1; gaps are empty.
// clang-format off
struct ErrnoNames {
  const char* names[125] = {};
  ErrnoNames() {
    // Covers the gaps, so that a lookup never yields null.
    for (const char*& name : names) name = "";
// The # operator takes its argument unexpanded: N(ENOENT) stores "ENOENT", not "2", at names[1].
#define N(name) names[name - 1] = #name;
    N(EPERM) N(ENOENT) N(ESRCH) N(EINTR) N(EIO) N(ENXIO) N(ENOEXEC) N(EBADF)
    N(ECHILD) N(EAGAIN) N(ENOMEM) N(EACCES) N(EFAULT) N(EBUSY) N(EEXIST)
    N(EXDEV) N(ENODEV) N(ENOTDIR) N(EISDIR) N(EINVAL) N(ENFILE) N(EMFILE)
    N(ENOTTY) N(ETXTBSY) N(EFBIG) N(ENOSPC) N(ESPIPE) N(EROFS) N(EMLINK)
    N(EPIPE) N(EDOM) N(ERANGE) N(EDEADLK) N(ENAMETOOLONG) N(ENOLCK) N(ENOSYS)
    N(ENOTEMPTY) N(ELOOP) N(ENOMSG) N(EIDRM) N(ENOSTR) N(ENODATA) N(ETIME)
    N(ENOSR) N(ENOLINK) N(EPROTO) N(EMULTIHOP) N(EBADMSG) N(EOVERFLOW)
    N(EILSEQ) N(ENOTSOCK) N(EDESTADDRREQ) N(EMSGSIZE) N(EPROTOTYPE)
    N(ENOPROTOOPT) N(EPROTONOSUPPORT) N(ENOTSUP) N(EAFNOSUPPORT)
    N(EADDRINUSE) N(EADDRNOTAVAIL) N(ENETDOWN) N(ENETUNREACH) N(ENETRESET)
    N(ECONNABORTED) N(ECONNRESET) N(ENOBUFS) N(EISCONN) N(ENOTCONN)
    N(ETIMEDOUT) N(ECONNREFUSED) N(EHOSTUNREACH) N(EALREADY) N(EINPROGRESS)
    N(ESTALE) N(EDQUOT) N(ECANCELED)
#undef N
  }
};
// clang-format on
}  // namespace

const char* errno_string(int errorno) {
  static const ErrnoNames table;
  // The unsigned subtraction turns 0 into 4294967295 and negative values into large numbers, so
  // the one comparison below refuses both ends; 125 gives index 124, the last slot.
  unsigned int index = static_cast<unsigned int>(errorno) - 1;
  return index < 125 ? table.names[index] : "";
}

}  // namespace errors
}  // namespace vorn
