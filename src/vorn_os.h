#ifndef SRC_VORN_OS_H_
#define SRC_VORN_OS_H_

// The internal binding "os": machine and user facts from libuv for the
// built-in `os` module. Failing queries do not throw; they fill the context
// object the script passes last, and the script throws from it.

#include <string>

#include "v8.h"

namespace vorn {
class ExternalReferenceRegistry;
}  // namespace vorn

namespace vorn::os {

void RegisterExternalReferences(ExternalReferenceRegistry* registry);

void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);

// "aa:bb:cc:dd:ee:ff" in lower-case hexadecimal.
std::string FormatMac(const char bytes[6]);

}  // namespace vorn::os

#endif  // SRC_VORN_OS_H_
