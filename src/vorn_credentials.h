// The guarded read of the runtime's own configuration variables, and the
// process's user and group identities.
#ifndef SRC_VORN_CREDENTIALS_H_
#define SRC_VORN_CREDENTIALS_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "v8.h"

namespace vorn {

class Environment;

// The kernel's AT_SECURE flag, read once per process.
bool linux_at_secure();

namespace credentials {

// What decides whether the environment may be trusted: the secure-mode
// flag, the permitted capability sets and the real and effective ids.
struct ProcessIdentity {
  bool at_secure = false;
  bool capabilities_known = false;
  uint32_t permitted[2] = {0, 0};
  uid_t uid = 0;
  uid_t euid = 0;
  gid_t gid = 0;
  gid_t egid = 0;
};

ProcessIdentity CurrentProcessIdentity();

// False in set-user-ID and set-group-ID processes and in secure-mode
// processes with any permitted capability beyond CAP_NET_BIND_SERVICE.
bool MayReadEnvironment(const ProcessIdentity& identity);

// Reads `key` from env's store (the process environment without one) into
// *text. False, with *text unchanged, when absent or refused.
bool SafeGetenv(const char* key, std::string* text, Environment* env = nullptr);

}  // namespace credentials
}  // namespace vorn

#endif  // SRC_VORN_CREDENTIALS_H_
