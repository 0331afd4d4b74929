#include "uv_errors.h"

#include <errno.h>
#include <uv.h>

namespace vorn {

namespace per_process {
namespace {
// libuv's own map, in its order, then the codes that newer libuv releases
// list and the installed one passes through as plain negated errno values.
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
}  // namespace

const std::span<const UVError> uv_errors_map(kErrors);
}  // namespace per_process

namespace uv {

namespace {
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
}  // namespace vorn
