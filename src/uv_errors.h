// Names and messages of libuv error codes, from the runtime's own table:
// the installed libuv lacks some codes that its system passes through
// (ENODATA, EUNATCH, ENOEXEC), and names those only as unknown errors.
#ifndef SRC_UV_ERRORS_H_
#define SRC_UV_ERRORS_H_

#include <span>
#include <string>

namespace vorn {

namespace per_process {
struct UVError {
  int value;
  const char* name;     // without the "UV_" prefix
  const char* message;  // libuv's text
};
// Every known code, in libuv's map order (not sorted by value).
extern const std::span<const UVError> uv_errors_map;
}  // namespace per_process

namespace uv {

// "ENOENT" for UV_ENOENT; "Unknown system error <code>" for a code that
// is not in the table.
std::string ErrorName(int code);
// "no such file or directory" for UV_ENOENT; unknown codes as above.
std::string ErrorMessage(int code);

}  // namespace uv

namespace errors {

// The symbolic name of a Linux errno value ("ENOENT" for 2), from a fixed
// table of 76 names; the empty string for any other value. Where Linux has
// two names for one number, the first of EAGAIN, EDEADLK and ENOTSUP.
// Never null, never to be freed.
const char* errno_string(int errorno);

}  // namespace errors
}  // namespace vorn

#endif  // SRC_UV_ERRORS_H_
