// Guest paths are resolved beneath the directory descriptor they are
// relative to, one component at a time: every intermediate directory is
// opened with O_NOFOLLOW and held as a descriptor, symbolic links are read
// and spliced into the walk by hand, and ".." may never climb above the
// starting directory. Nothing is ever looked up again by text, so a guest
// (or anyone racing it) cannot swap a component for a link that leaves the
// sandbox. Absolute guest paths and absolute link texts are refused.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "internal.h"

namespace {

constexpr int kFollowBudget = 32;

void Split(const char* text, size_t len, std::deque<std::string>* out,
           bool at_front) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= len; i++) {
    if (i == len || text[i] == '/') {
      if (i > start) parts.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  if (at_front)
    out->insert(out->begin(), parts.begin(), parts.end());
  else
    out->insert(out->end(), parts.begin(), parts.end());
}

// Reads a link's text. Returns 0, or a negative host errno.
int ReadLink(int dirfd, const char* name, std::string* text) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlinkat(dirfd, name, buf.data(), buf.size());
    if (n < 0) return -errno;
    if (static_cast<size_t>(n) < buf.size()) {
      text->assign(buf.data(), n);
      return 0;
    }
    if (buf.size() >= 65536) return -ENAMETOOLONG;
    buf.resize(buf.size() * 2);
  }
}

class Walk {
 public:
  explicit Walk(int base) { fds_.push_back(base); }
  ~Walk() {
    for (size_t i = 1; i < fds_.size(); i++) close(fds_[i]);
  }
  int top() const { return fds_.back(); }
  size_t depth() const { return fds_.size() - 1; }
  void Push(int fd) { fds_.push_back(fd); }
  void Pop() {
    close(fds_.back());
    fds_.pop_back();
  }
  // Hands the innermost directory to the caller.
  int Release(int* owned) {
    int fd = fds_.back();
    *owned = fds_.size() > 1;
    if (*owned) fds_.pop_back();
    return fd;
  }

 private:
  std::vector<int> fds_;
};

// Splices a link's text in place of the link; an absolute text would leave
// the sandbox.
tavrel_errno_t FollowLink(int dirfd, const char* name, int* budget,
                          std::deque<std::string>* todo) {
  if (--*budget == 0) return TAVREL_ELOOP;
  std::string text;
  int r = ReadLink(dirfd, name, &text);
  if (r != 0) return tavrel__translate_uv_error(r);
  if (!text.empty() && text[0] == '/') return TAVREL_ENOTCAPABLE;
  Split(text.data(), text.size(), todo, true);
  return TAVREL_ESUCCESS;
}

}  // namespace

tavrel_errno_t tavrel__resolve_path(tavrel_t* instance,
                                    const tavrel_fd_wrap_t* entry,
                                    const char* path, size_t path_len,
                                    tavrel_resolved_t* out,
                                    tavrel_lookupflags_t flags) {
  if (out == nullptr) return TAVREL_EINVAL;
  out->dirfd = -1;
  out->owns_dirfd = 0;
  out->name = nullptr;
  out->trailing_slash = 0;
  if (instance == nullptr || entry == nullptr || path == nullptr)
    return TAVREL_EINVAL;
  if (path_len == 0) return TAVREL_EINVAL;
  const void* nul = memchr(path, '\0', path_len);
  if (nul != nullptr) {
    if (static_cast<const char*>(nul) != path + path_len - 1) return TAVREL_EINVAL;
    path_len--;
    if (path_len == 0) return TAVREL_EINVAL;
  }
  if (path[0] == '/') return TAVREL_ENOTCAPABLE;
  if (entry->fd < 0) return TAVREL_ENOTDIR;

  bool follow = (flags & TAVREL_LOOKUP_SYMLINK_FOLLOW) != 0;
  bool trailing = path[path_len - 1] == '/';
  std::deque<std::string> todo;
  Split(path, path_len, &todo, false);
  // A path that climbs above its start by its text alone is refused before
  // the host is asked anything, whether or not its components exist.
  int depth = 0;
  for (const std::string& component : todo) {
    if (component == "..") {
      if (--depth < 0) return TAVREL_ENOTCAPABLE;
    } else if (component != ".") {
      depth++;
    }
  }
  int budget = kFollowBudget;
  Walk walk(entry->fd);
  std::string final_name = ".";

  while (!todo.empty()) {
    std::string component = std::move(todo.front());
    todo.pop_front();
    bool last = todo.empty();
    if (component == ".") {
      if (last) final_name = ".";
      continue;
    }
    if (component == "..") {
      if (walk.depth() == 0) return TAVREL_ENOTCAPABLE;
      walk.Pop();
      if (last) final_name = ".";
      continue;
    }
    if (last) {
      if (!follow && !trailing) {
        final_name = component;
        break;
      }
      struct stat st;
      if (fstatat(walk.top(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(st.st_mode)) {
        // Missing or not a link: the name itself is the result.
        final_name = component;
        break;
      }
      tavrel_errno_t err = FollowLink(walk.top(), component.c_str(), &budget, &todo);
      if (err != TAVREL_ESUCCESS) return err;
      if (todo.empty()) final_name = ".";
      continue;
    }
    int fd = openat(walk.top(), component.c_str(),
                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      walk.Push(fd);
      continue;
    }
    int open_error = errno;
    struct stat st;
    if ((open_error == ELOOP || open_error == ENOTDIR) &&
        fstatat(walk.top(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      tavrel_errno_t err = FollowLink(walk.top(), component.c_str(), &budget, &todo);
      if (err != TAVREL_ESUCCESS) return err;
      continue;
    }
    return tavrel__translate_uv_error(-open_error);
  }

  char* name = static_cast<char*>(tavrel__malloc(instance, final_name.size() + 1));
  if (name == nullptr) return TAVREL_ENOMEM;
  memcpy(name, final_name.c_str(), final_name.size() + 1);
  out->dirfd = walk.Release(&out->owns_dirfd);
  out->name = name;
  out->trailing_slash = trailing;
  return TAVREL_ESUCCESS;
}

void tavrel__resolved_free(tavrel_t* instance, tavrel_resolved_t* resolved) {
  if (resolved == nullptr) return;
  if (resolved->owns_dirfd && resolved->dirfd >= 0) close(resolved->dirfd);
  resolved->dirfd = -1;
  resolved->owns_dirfd = 0;
  tavrel__free(instance, resolved->name);
  resolved->name = nullptr;
}

tavrel_errno_t tavrel__normalize_path(const char* path, size_t path_len,
                                      char* out, size_t out_capacity) {
  if (path_len > out_capacity) return TAVREL_ENOBUFS;
  if (path == nullptr) {
    if (out_capacity < 2) return TAVREL_ENOBUFS;
    memcpy(out, ".", 2);
    return TAVREL_ESUCCESS;
  }
  size_t len = strnlen(path, path_len);
  bool absolute = len > 0 && path[0] == '/';
  bool trailing = len > 0 && path[len - 1] == '/';
  std::vector<std::string> segments;
  std::deque<std::string> parts;
  Split(path, len, &parts, false);
  for (auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (segments.empty()) {
        if (!absolute) segments.push_back("..");
      } else if (segments.back() == "..") {
        segments.push_back("..");
      } else {
        segments.pop_back();
      }
      continue;
    }
    segments.push_back(part);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < segments.size(); i++) {
    if (i > 0) result += '/';
    result += segments[i];
  }
  if (result.empty()) result = ".";
  if (trailing && result.back() != '/') result += '/';
  if (result.size() + 1 > out_capacity) return TAVREL_ENOBUFS;
  memcpy(out, result.c_str(), result.size() + 1);
  return TAVREL_ESUCCESS;
}
