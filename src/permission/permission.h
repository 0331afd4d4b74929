// The permission model of one environment: off unless --permission or
// --permission-audit is given; then each scope's checker decides, denials
// are published on the scope's diagnostics channel, and in audit mode the
// access check lets denied operations go on.
#ifndef SRC_PERMISSION_PERMISSION_H_
#define SRC_PERMISSION_PERMISSION_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base_object.h"
#include "permission/fs_permission.h"
#include "permission/permission_base.h"
#include "v8.h"

namespace vorn {

class Environment;

namespace fs {
class FSReqBase;
}

namespace diagnostics_channel {
class Channel;
}

namespace permission {

class Permission {
 public:
  Permission();
  ~Permission();
  Permission(const Permission&) = delete;
  Permission& operator=(const Permission&) = delete;

  // The start-up configuration from the environment's options.
  void Configure(Environment* env);

  void EnablePermissions() { enabled_ = true; }
  void EnableWarningOnly() { warning_only_ = true; }
  bool enabled() const { return enabled_; }
  bool warning_only() const { return warning_only_; }

  void Apply(Environment* env, const std::vector<std::string>& allow,
             PermissionScope scope);
  void Drop(Environment* env, PermissionScope scope,
            std::string_view resource);

  // The checker's answer; a refusal is published on the scope's channel.
  bool is_scope_granted(Environment* env, PermissionScope scope,
                        std::string_view resource = {},
                        PathFollow follow = PathFollow::kFollowLinks) const;
  bool is_granted(Environment* env, PermissionScope scope,
                  std::string_view resource = {},
                  PathFollow follow = PathFollow::kFollowLinks) const {
    return !enabled_ || is_scope_granted(env, scope, resource, follow);
  }
  // The access check of guarded operations: true when the operation may go
  // on (model off, granted, or audit mode).
  bool Allows(Environment* env, PermissionScope scope,
              std::string_view resource,
              PathFollow follow = PathFollow::kFollowLinks) const {
    return !enabled_ || is_scope_granted(env, scope, resource, follow) ||
           warning_only_;
  }

  static const char* PermissionToString(PermissionScope scope);
  static PermissionScope StringToPermission(std::string_view text);
  static const char* ChannelName(PermissionScope scope);

  static void ThrowAccessDenied(Environment* env, PermissionScope scope,
                                std::string_view resource);
  static void AsyncThrowAccessDenied(Environment* env, fs::FSReqBase* req,
                                     PermissionScope scope,
                                     std::string_view resource);

 private:
  void Publish(Environment* env, PermissionScope scope,
               std::string_view resource, bool drop) const;
  // The scope's channel, asked for again while the binding is not loaded.
  BaseObjectPtr<diagnostics_channel::Channel> GetOrCreateChannel(
      Environment* env, PermissionScope scope) const;

  std::unordered_map<PermissionScope, std::shared_ptr<PermissionBase>>
      nodes_;
  std::shared_ptr<FSPermission> fs_;
  bool enabled_ = false;
  bool warning_only_ = false;
  mutable bool publishing_ = false;
  mutable std::unordered_map<PermissionScope,
                             BaseObjectWeakPtr<diagnostics_channel::Channel>>
      channels_;
};

v8::MaybeLocal<v8::Value> CreateAccessDeniedError(Environment* env,
                                                  PermissionScope scope,
                                                  std::string_view resource);
const char* GetErrorFlagSuggestion(PermissionScope scope);

// Guarded-operation helpers: false after the access-denied error was thrown.
bool CheckOrThrow(Environment* env, PermissionScope scope,
                  std::string_view resource,
                  PathFollow follow = PathFollow::kFollowLinks);

}  // namespace permission
}  // namespace vorn

#endif  // SRC_PERMISSION_PERMISSION_H_
