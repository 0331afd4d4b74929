// The file-system checker: granted read and write paths, each direction
// kept as a list (grant order) and a prefix tree for lookups. A granted
// directory covers everything below it; a grant ending in "*" covers every
// path that continues it.
#ifndef SRC_PERMISSION_FS_PERMISSION_H_
#define SRC_PERMISSION_FS_PERMISSION_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "permission/permission_base.h"

namespace vorn {
namespace permission {

// How a checked path is turned into the path the system will reach.
enum class PathFollow {
  // Symbolic links are followed everywhere, the last component included.
  kFollowLinks,
  // The last component is the link itself (lstat, unlink, readlink...).
  kNoFollowLast,
};

class FSPermission final : public PermissionBase {
 public:
  class RadixTree {
   public:
    struct Node {
      std::string prefix;
      std::unordered_map<char, Node*> children;
      Node* wildcard_child = nullptr;
      bool is_leaf = false;

      explicit Node(std::string_view pre) : prefix(pre) {}
      Node() = default;
      ~Node();
      Node(const Node&) = delete;
      Node& operator=(const Node&) = delete;

      Node* NextNode(std::string_view path, size_t index) const;
      Node* CreateChild(std::string_view prefix);
      bool IsEndNode() const { return children.empty() || is_leaf; }
    };

    RadixTree();
    ~RadixTree();
    RadixTree(const RadixTree&) = delete;
    RadixTree& operator=(const RadixTree&) = delete;

    void Insert(const std::string& path);
    bool Lookup(std::string_view path, bool when_empty = false) const;
    void Clear();
    const Node* root() const { return root_node_; }

   private:
    Node* root_node_;
  };

  void Apply(Environment* env, const std::vector<std::string>& allow,
             PermissionScope scope) override;
  void Drop(Environment* env, PermissionScope scope,
            std::string_view resource) override;
  bool is_granted(Environment* env, PermissionScope scope,
                  std::string_view resource) const override;
  bool is_granted(Environment* env, PermissionScope scope,
                  std::string_view resource, PathFollow follow) const;

  // `path` is already resolved. Scopes other than read and write are
  // ignored.
  void GrantAccess(PermissionScope scope, const std::string& path);
  void RevokeAccess(PermissionScope scope, const std::string& path);
  void RebuildTree(PermissionScope scope);

  const std::vector<std::string>& granted_in_fs() const {
    return granted_in_fs_;
  }
  const std::vector<std::string>& granted_out_fs() const {
    return granted_out_fs_;
  }

 private:
  bool is_tree_granted(Environment* env, const RadixTree& tree,
                       const RadixTree& reach, std::string_view resource,
                       PathFollow follow) const;
  void RebuildReach(PermissionScope scope);

  RadixTree granted_in_tree_;
  RadixTree granted_out_tree_;
  std::vector<std::string> granted_in_fs_;
  std::vector<std::string> granted_out_fs_;
  // Grants named through a symbolic link: {granted path, the real place it
  // leads to}. The real place may be reached through the granted path only,
  // never named itself.
  std::vector<std::pair<std::string, std::string>> reach_in_fs_;
  std::vector<std::pair<std::string, std::string>> reach_out_fs_;
  RadixTree reach_in_tree_;
  RadixTree reach_out_tree_;
  bool deny_all_in_ = true;
  bool deny_all_out_ = true;
  bool allow_all_in_ = false;
  bool allow_all_out_ = false;
};

// `path` followed by "/*" ("*" after a trailing "/") when it names a
// directory (following links); otherwise unchanged.
std::string WildcardIfDir(const std::string& path);

// The absolute path the system reaches for `absolute`: symbolic links in
// its longest existing prefix resolved (the last component only with
// kFollowLinks), the missing rest appended. Empty when nothing exists.
std::string RealPathForCheck(const std::string& absolute, PathFollow follow);

}  // namespace permission
}  // namespace vorn

#endif  // SRC_PERMISSION_FS_PERMISSION_H_
