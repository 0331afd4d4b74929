/*
 * Decides whether file paths may be read or written, with separate state for each direction.
 * Grants are held twice: as a list of texts, which revoking edits, and as a radix tree, which
 * lookups walk and which is rebuilt from the list when an entry goes. The reach lists and trees
 * hold the real places behind grants named through symbolic links. A check tests the deny flag,
 * then the allow flag, then looks up the folded text and, where it differs, the real path.
 */
#include "permission/fs_permission.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "path.h"
#include "util.h"
#include "vorn.h"

namespace vorn {
namespace permission {

namespace {

std::string Resolve(Environment* env, std::string_view path) {
  return PathResolveFromCwd(Environment::GetCwd(env->exec_path()), {path});
}

bool DebugEnabled(Environment* env) {
  return env->enabled_debug_list()->is_enabled(
      NativeDebugCategory::PERMISSION_MODEL);
}

void PrintTree(const FSPermission::RadixTree::Node* node, size_t depth,
               const std::string& indent, bool is_last) {
  if (node == nullptr) return;
  if (depth > 0 || !node->prefix.empty()) {
    std::string line = depth > 0 ? indent + (is_last ? "└─ " : "├─ ") : "";
    FPrintF(stderr, "%s%s\n", line, node->prefix);
  }
  size_t count = node->children.size();
  size_t i = 0;
  for (const auto& [label, child] : node->children) {
    (void)label;
    ++i;
    std::string child_indent =
        depth == 0 ? "" : indent + (is_last ? "   " : "│  ");
    PrintTree(child, depth + 1, child_indent, i == count);
  }
}

}  // namespace

std::string WildcardIfDir(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!path.empty() && path.back() == '/') return path + "*";
    return path + "/*";
  }
  return path;
}

std::string RealPathForCheck(const std::string& absolute, PathFollow follow) {
  // Walk up until a prefix exists; its real form plus the missing rest is
  // what an operation that creates the rest will reach.
  std::string head = absolute;
  std::string tail;
  if (follow == PathFollow::kNoFollowLast) {
    // Moving the last name into tail keeps it out of realpath, so "/d/l" stands for the link
    // itself and not its target. A path ending in '/' is left whole.
    size_t slash = head.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < head.size()) {
      tail = head.substr(slash);
      head = slash == 0 ? "/" : head.substr(0, slash);
    }
  }
  // Example: if "/d" links to "/real", which has no "new", then "/d/new/f" fails twice while tail
  // grows to "/new/f"; "/d" then resolves and the result is "/real/new/f".
  while (true) {
    char buf[PATH_MAX];
    if (::realpath(head.c_str(), buf) != nullptr) {
      std::string joined = std::string(buf) + tail;
      // A ".." in the missing rest (which recursive creation will make
      // exist) may climb back onto existing links: fold it and resolve
      // again. The folded text holds no "..", so this ends.
      if (tail.find("/..") != std::string::npos) {
        return RealPathForCheck(PathResolveFromCwd("/", {joined}), follow);
      }
      return PathResolveFromCwd("/", {joined});
    }
    if (errno != ENOENT && errno != ENOTDIR) return std::string();
    size_t slash = head.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    tail = head.substr(slash) + tail;
    if (slash == 0) {
      head = "/";
    } else {
      head = head.substr(0, slash);
    }
  }
}

// --- RadixTree

FSPermission::RadixTree::Node::~Node() {
  for (auto& [label, child] : children) delete child;
  delete wildcard_child;
}

FSPermission::RadixTree::Node* FSPermission::RadixTree::Node::NextNode(
    std::string_view path, size_t index) const {
  // Past the end of the path there is no next node, which is also what ends the loop in Lookup.
  if (index >= path.size()) return nullptr;
  if (children.size() > 1) {
    auto it = children.find('*');
    if (it != children.end()) return it->second;
  }
  auto it = children.find(path[index]);
  if (it == children.end()) return nullptr;
  Node* child = it->second;
  const std::string& pre = child->prefix;
  // The comparison is bounded by the path's length, so a child can be returned although its prefix
  // is longer than the rest of the path. Lookup allows for this by counting the whole prefix.
  size_t steps = std::max<size_t>(1, std::min(pre.size(), path.size()));
  for (size_t i = 0; i < steps && i < pre.size(); ++i) {
    if (pre[i] == '*') return child;
    if (index >= path.size() && pre[i] == '/') continue;
    if (index >= path.size() || path[index] != pre[i]) return nullptr;
    ++index;
  }
  return child;
}

FSPermission::RadixTree::Node* FSPermission::RadixTree::Node::CreateChild(
    std::string_view pre) {
  // An empty rest means the entry ends at this node, so the node is marked and no child is made.
  if (pre.empty() && !is_leaf) {
    is_leaf = true;
    return this;
  }
  CHECK(!pre.empty());
  char label = pre[0];
  auto it = children.find(label);
  if (it == children.end()) {
    Node* child = new Node(pre);
    children[label] = child;
    return child;
  }
  Node* child = it->second;
  size_t i = 0;
  for (; i < child->prefix.size(); ++i) {
    if (i >= pre.size() || pre[i] != child->prefix[i]) {
      // The shared part moves into a new parent: "/ab" meeting "/ac" becomes "/a" with children
      // "b" and "c". The slot under label must then point to the new parent, which now owns the
      // old child.
      Node* split = new Node(child->prefix.substr(0, i));
      child->prefix = child->prefix.substr(i);
      split->children[child->prefix[0]] = child;
      children[label] = split;
      return split->CreateChild(pre.substr(i));
    }
  }
  // A child without children holds an entry that ends there. Marking it before longer entries hang
  // below keeps "/a" an end after "/a/b" is added.
  if (child->children.empty() || child->is_leaf) child->is_leaf = true;
  return child->CreateChild(pre.substr(child->prefix.size()));
}

FSPermission::RadixTree::RadixTree() : root_node_(new Node("")) {}

FSPermission::RadixTree::~RadixTree() { delete root_node_; }

void FSPermission::RadixTree::Insert(const std::string& path) {
  Node* node = root_node_;
  size_t start = node->prefix.size();
  size_t length = path.size();
  for (size_t i = 1; i <= length; ++i) {
    bool wild = path[i - 1] == '*';
    bool last = i == length;
    if (wild || last) {
      node = node->CreateChild(std::string_view(path).substr(start, i - start));
    }
    if (wild) {
      if (node->wildcard_child == nullptr) node->wildcard_child = new Node("");
      node = node->wildcard_child;
      start = i;
    }
  }
  if (per_process::enabled_debug_list.is_enabled(
          NativeDebugCategory::PERMISSION_MODEL)) {
    FPrintF(stderr, "Inserting %s\n", path);
    PrintTree(root_node_, 0, "", true);
  }
}

bool FSPermission::RadixTree::Lookup(std::string_view path,
                                     bool when_empty) const {
  if (root_node_->children.empty()) return when_empty;
  size_t consumed = root_node_->prefix.size();
  const Node* node = root_node_;
  while (true) {
    if (consumed == path.size() && node->IsEndNode()) return true;
    node = node->NextNode(path, consumed);
    if (node == nullptr) return false;
    consumed += node->prefix.size();
    // Unsigned on purpose: a consumed length below 2 never matches.
    if (node->wildcard_child != nullptr &&
        path.size() >= static_cast<size_t>(consumed - 2)) {
      return true;
    }
  }
}

// The root stays, as the next Insert starts from it; its pointers are reset so that freed children
// are not reached or deleted again.
void FSPermission::RadixTree::Clear() {
  for (auto& [label, child] : root_node_->children) delete child;
  root_node_->children.clear();
  delete root_node_->wildcard_child;
  root_node_->wildcard_child = nullptr;
  root_node_->is_leaf = false;
}

// --- FSPermission

void FSPermission::Apply(Environment* env,
                         const std::vector<std::string>& allow,
                         PermissionScope scope) {
  for (const std::string& entry : allow) {
    // "*" opens the whole direction, so the rest of the list is not read. The deny flag must be
    // cleared too, because is_granted tests it first.
    if (entry == "*") {
      if (scope == PermissionScope::kFileSystemRead) {
        deny_all_in_ = false;
        allow_all_in_ = true;
      } else {
        deny_all_out_ = false;
        allow_all_out_ = true;
      }
      return;
    }
    std::string resolved = Resolve(env, entry);
    GrantAccess(scope, resolved);
    // A grant named through a symbolic link: checks compare the real paths
    // too, so the place it leads to is reachable through the grant, though
    // not granted under its own name.
    std::string real = RealPathForCheck(resolved, PathFollow::kFollowLinks);
    if (!real.empty() && real != resolved &&
        (scope == PermissionScope::kFileSystemRead ||
         scope == PermissionScope::kFileSystemWrite)) {
      auto& reach = scope == PermissionScope::kFileSystemRead ? reach_in_fs_
                                                              : reach_out_fs_;
      // The first half must be spelled as GrantAccess lists it, since RevokeAccess finds the pair
      // by that text.
      reach.emplace_back(WildcardIfDir(resolved), WildcardIfDir(real));
      RebuildReach(scope);
    }
  }
}

// No flag changes here, because the reach tree is consulted only after the granted tree has
// accepted the path as written.
void FSPermission::RebuildReach(PermissionScope scope) {
  bool read = scope == PermissionScope::kFileSystemRead;
  RadixTree& tree = read ? reach_in_tree_ : reach_out_tree_;
  tree.Clear();
  for (const auto& [granted, real] : read ? reach_in_fs_ : reach_out_fs_)
    tree.Insert(real);
}

void FSPermission::GrantAccess(PermissionScope scope,
                               const std::string& path) {
  std::string p = WildcardIfDir(path);
  if (scope == PermissionScope::kFileSystemRead) {
    if (!granted_in_tree_.Lookup(p, false)) {
      granted_in_tree_.Insert(p);
      granted_in_fs_.push_back(p);
      deny_all_in_ = false;
    }
  } else if (scope == PermissionScope::kFileSystemWrite) {
    if (!granted_out_tree_.Lookup(p, false)) {
      granted_out_tree_.Insert(p);
      granted_out_fs_.push_back(p);
      deny_all_out_ = false;
    }
  }
}

void FSPermission::RevokeAccess(PermissionScope scope,
                                const std::string& path) {
  std::string p = WildcardIfDir(path);
  std::vector<std::string>* list;
  if (scope == PermissionScope::kFileSystemRead) {
    list = &granted_in_fs_;
  } else if (scope == PermissionScope::kFileSystemWrite) {
    list = &granted_out_fs_;
  } else {
    return;
  }
  auto it = std::find(list->begin(), list->end(), p);
  if (it == list->end()) return;
  list->erase(it);
  RebuildTree(scope);
  auto& reach =
      scope == PermissionScope::kFileSystemRead ? reach_in_fs_ : reach_out_fs_;
  std::erase_if(reach, [&](const auto& entry) { return entry.first == p; });
  RebuildReach(scope);
}

void FSPermission::RebuildTree(PermissionScope scope) {
  bool read = scope == PermissionScope::kFileSystemRead;
  RadixTree& tree = read ? granted_in_tree_ : granted_out_tree_;
  std::vector<std::string>& list = read ? granted_in_fs_ : granted_out_fs_;
  tree.Clear();
  // With no entry left the deny flag has to refuse, because is_tree_granted asks Lookup to answer
  // true for an empty tree.
  if (list.empty()) {
    (read ? deny_all_in_ : deny_all_out_) = true;
    return;
  }
  for (const std::string& path : list) tree.Insert(path);
}

void FSPermission::Drop(Environment* env, PermissionScope scope,
                        std::string_view resource) {
  bool read = scope == PermissionScope::kFileSystem ||
              scope == PermissionScope::kFileSystemRead;
  bool write = scope == PermissionScope::kFileSystem ||
               scope == PermissionScope::kFileSystemWrite;
  if (!resource.empty()) {
    // A relative path names a place under the working directory. Once that
    // directory is removed the place is unknown, and dropping some other
    // place instead would leave the one meant granted: say so instead.
    if (resource[0] != '/') {
      char buffer[4096];
      size_t size = sizeof(buffer);
      // This only tests that a working directory exists; Resolve fetches its own. On failure the
      // exception is left pending and nothing is revoked.
      int err = uv_cwd(buffer, &size);
      if (err != 0) {
        env->isolate()->ThrowException(
            UVException(env->isolate(), err, "uv_cwd"));
        return;
      }
    }
    std::string resolved = Resolve(env, resource);
    // While a direction is allowed as a whole, a named drop leaves it unchanged.
    if (read && !allow_all_in_)
      RevokeAccess(PermissionScope::kFileSystemRead, resolved);
    if (write && !allow_all_out_)
      RevokeAccess(PermissionScope::kFileSystemWrite, resolved);
    return;
  }
  // Trees and lists are emptied together: a list left behind would bring old entries back at the
  // next rebuild.
  if (read) {
    deny_all_in_ = true;
    allow_all_in_ = false;
    granted_in_tree_.Clear();
    granted_in_fs_.clear();
    reach_in_tree_.Clear();
    reach_in_fs_.clear();
  }
  if (write) {
    deny_all_out_ = true;
    allow_all_out_ = false;
    granted_out_tree_.Clear();
    granted_out_fs_.clear();
    reach_out_tree_.Clear();
    reach_out_fs_.clear();
  }
}

bool FSPermission::is_granted(Environment* env, PermissionScope scope,
                              std::string_view resource) const {
  return is_granted(env, scope, resource, PathFollow::kFollowLinks);
}

bool FSPermission::is_granted(Environment* env, PermissionScope scope,
                              std::string_view resource,
                              PathFollow follow) const {
  // The tree is asked only when neither flag decides. An empty resource asks about the whole
  // direction, so grants for single paths do not count; kFileSystem needs both directions and
  // ignores resource.
  switch (scope) {
    case PermissionScope::kFileSystemWrite:
      if (resource.empty()) return allow_all_out_;
      if (deny_all_out_) return false;
      if (allow_all_out_) return true;
      return is_tree_granted(env, granted_out_tree_, reach_out_tree_, resource,
                             follow);
    case PermissionScope::kFileSystemRead:
      if (resource.empty()) return allow_all_in_;
      if (deny_all_in_) return false;
      if (allow_all_in_) return true;
      return is_tree_granted(env, granted_in_tree_, reach_in_tree_, resource,
                             follow);
    case PermissionScope::kFileSystem:
      return allow_all_in_ && allow_all_out_;
    default:
      return false;
  }
}

bool FSPermission::is_tree_granted(Environment* env, const RadixTree& tree,
                                   const RadixTree& reach,
                                   std::string_view resource,
                                   PathFollow follow) const {
  // The system would stop at a NUL byte and reach another path than the
  // one checked.
  if (resource.find('\0') != std::string_view::npos) return false;
  // A relative path is resolved by the system from the working directory.
  // Once that directory is removed its name is unknown here, and no other
  // stands in for it: refuse rather than check a different place.
  std::string cwd;
  if (resource.empty() || resource[0] != '/') {
    char buffer[4096];
    size_t size = sizeof(buffer);
    if (uv_cwd(buffer, &size) != 0) {
      if (DebugEnabled(env))
        FPrintF(stderr, "Access 0 to %s (no working directory)\n", resource);
      return false;
    }
    cwd.assign(buffer, size);
  }
  // For an absolute resource cwd is still empty, which does not matter because resolving stops
  // before reaching it.
  std::string resolved = PathResolveFromCwd(cwd, {resource});
  bool granted = tree.Lookup(resolved, true);
  if (granted) {
    // The text may stay inside a grant while a symbolic link on the way
    // leads out of it: the place the system reaches must be granted too,
    // or be where a grant named through a link leads.
    // The system applies ".." after following links, so the unfolded path
    // is what gets resolved.
    std::string raw(resource);
    if (raw.empty() || raw[0] != '/') raw = cwd + "/" + raw;
    std::string real = RealPathForCheck(raw, follow);
    if (!real.empty() && real != resolved)
      granted = tree.Lookup(real, true) || reach.Lookup(real, false);
  }
  if (DebugEnabled(env))
    FPrintF(stderr, "Access %d to %s\n", granted ? 1 : 0, resource);
  return granted;
}

}  // namespace permission
}  // namespace vorn
