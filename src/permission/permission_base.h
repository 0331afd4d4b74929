// The checker interface behind each permission scope, and the scope list.
#ifndef SRC_PERMISSION_PERMISSION_BASE_H_
#define SRC_PERMISSION_PERMISSION_BASE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Gives the permission code one list of scopes and one interface to ask them through. The list
// macro produces the enum here and the name table in permission.cc, so a scope is added or moved
// in one place. Apply and Drop change a checker's state and is_granted reads it; scopes with a
// plain on/off state share the FlagPermission template, while file-system access has a checker of
// its own.
class Environment;

namespace permission {

// V(name, script name, display name, channel suffix, flag suggestion)
#define VORN_PERMISSION_SCOPES(V)                                            \
  V(FileSystem, "fs", "FileSystem", "fs", "")                                \
  V(FileSystemRead, "fs.read", "FileSystemRead", "fs",                       \
    "Use --allow-fs-read to manage permissions.")                            \
  V(FileSystemWrite, "fs.write", "FileSystemWrite", "fs",                    \
    "Use --allow-fs-write to manage permissions.")                           \
  V(ChildProcess, "child", "ChildProcess", "child",                          \
    "Use --allow-child-process to manage permissions.")                      \
  V(WASI, "wasi", "WASI", "wasi", "Use --allow-wasi to manage permissions.") \
  V(WorkerThreads, "worker", "WorkerThreads", "worker",                      \
    "Use --allow-worker to manage permissions.")                             \
  V(Inspector, "inspector", "Inspector", "inspector",                        \
    "Use --allow-inspector to manage permissions.")                          \
  V(Net, "net", "Net", "net", "Use --allow-net to manage permissions.")      \
  V(Addon, "addon", "Addon", "addon",                                        \
    "Use --allow-addons to manage permissions.")                             \
  V(FFI, "ffi", "FFI", "ffi", "Use --allow-ffi to manage permissions.")      \
  V(OpenSSLStore, "openssl.store", "OpenSSLStore", "openssl-store",          \
    "Use --allow-openssl-store to manage permissions.")

// Starting at -1 makes the first listed scope 0, so values can index a table directly. With the
// present list kFileSystem is 0, kOpenSSLStore is 10 and kPermissionsCount is 11.
enum class PermissionScope : int32_t {
  kNoScope = -1,
#define V(name, _, __, ___, ____) k##name,
  VORN_PERMISSION_SCOPES(V)
#undef V
  kPermissionsCount,
};

class PermissionBase {
 public:
  // Not necessarily a grant: for FlagPermission<false> this is the call that starts denying.
  virtual void Apply(Environment* env, const std::vector<std::string>& allow,
                     PermissionScope scope) = 0;
  // An empty resource means the whole scope.
  virtual void Drop(Environment* env, PermissionScope scope,
                    std::string_view resource) = 0;
  // Only answers; publishing a refusal is left to Permission.
  virtual bool is_granted(Environment* env, PermissionScope scope,
                          std::string_view resource) const = 0;

 protected:
  // Protected and not virtual, so nobody can delete through a base pointer. A shared_ptr created
  // with make_shared for the concrete type still destroys it correctly.
  ~PermissionBase() = default;
};

// The scopes that hold one flag and ignore resources. `kAllowFlag` true:
// the flag allows (net); false: the flag denies (all others).
template <bool kAllowFlag>
class FlagPermission final : public PermissionBase {
 public:
  void Apply(Environment*, const std::vector<std::string>&,
             PermissionScope) override {
    // The list is not read, so even an empty one sets the flag.
    flag_ = true;
  }
  void Drop(Environment*, PermissionScope, std::string_view) override {
    // Always ends in the denying state: false for net, true for the others, where it equals the
    // effect of Apply.
    flag_ = !kAllowFlag;
  }
  bool is_granted(Environment*, PermissionScope,
                  std::string_view) const override {
    return kAllowFlag ? flag_ : !flag_;
  }

 private:
  // Until the first Apply or Drop, net is therefore refused and the other flag scopes are granted.
  bool flag_ = false;
};

using ChildProcessPermission = FlagPermission<false>;
using WASIPermission = FlagPermission<false>;
using WorkerPermission = FlagPermission<false>;
using InspectorPermission = FlagPermission<false>;
using AddonPermission = FlagPermission<false>;
using FFIPermission = FlagPermission<false>;
using OpenSSLStorePermission = FlagPermission<false>;
using NetPermission = FlagPermission<true>;

}  // namespace permission
}  // namespace vorn

#endif  // SRC_PERMISSION_PERMISSION_BASE_H_
