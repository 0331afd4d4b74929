/*
 * Folds path text without touching the file system, so links are not followed and the path need
 * not exist. PathResolveFromCwd joins the pieces into one string, leaves the folding to
 * NormalizeString and adds the leading '/' itself.
 */
#include "path.h"

#include <cstddef>

namespace vorn {

std::string NormalizeString(std::string_view path, bool allow_above_root,
                            std::string_view separator) {
  std::string res;
  ptrdiff_t last_segment_length = 0;
  ptrdiff_t last_slash = -1;
  int dots = 0;  // '.' count in the current segment; -1 once it has more
  char code = 0;
  // Runs one step past the end. For "/a/b/../c", res grows to "a/b", shrinks to "a" and ends as
  // "a/c".
  for (size_t index = 0; index <= path.size(); ++index) {
    const ptrdiff_t i = static_cast<ptrdiff_t>(index);
    if (index < path.size()) {
      code = path[index];
    } else if (code == '/') {
      break;
    } else {
      code = '/';  // The end closes the last segment.
    }

    if (code != '/') {
      dots = (code == '.' && dots != -1) ? dots + 1 : -1;
      continue;
    }

    if (last_slash == i - 1 || dots == 1) {
      // An empty or "." segment adds nothing.
    } else if (dots == 2) {
      const size_t len = res.size();
      // Only a ".." kept earlier ends this way, and another ".." cannot cancel it: "../.." stays
      // "../.." when allow_above_root is set.
      const bool ends_in_dot_dot = len >= 2 && last_segment_length == 2 &&
                                   res[len - 1] == '.' && res[len - 2] == '.';
      if (!ends_in_dot_dot && len > 2) {
        // Drop the last segment of res.
        size_t cut = res.find_last_of(separator);
        if (cut == std::string::npos) {
          res.clear();
          last_segment_length = 0;
        } else {
          res.resize(cut);
          size_t previous = res.find_last_of(separator);
          last_segment_length =
              previous == std::string::npos
                  ? static_cast<ptrdiff_t>(res.size())
                  : static_cast<ptrdiff_t>(res.size() - 1 - previous);
        }
        last_slash = i;
        dots = 0;
        continue;
      }
      // A res of one or two characters is a single segment, as two need at least three ("a/b"), so
      // it is cleared whole.
      if (!ends_in_dot_dot && len != 0) {
        res.clear();
        last_segment_length = 0;
        last_slash = i;
        dots = 0;
        continue;
      }
      if (allow_above_root) {
        if (!res.empty()) res.append(separator);
        res.append("..");
        last_segment_length = 2;
      }
    } else {
      if (!res.empty()) res.append(separator);
      res.append(path.substr(last_slash + 1, i - last_slash - 1));
      last_segment_length = i - last_slash - 1;
    }
    last_slash = i;
    dots = 0;
  }
  return res;
}

std::string PathResolveFromCwd(std::string_view cwd,
                               const std::vector<std::string_view>& paths) {
  std::string resolved;
  bool absolute = false;
  // Right to left; the current directory comes after the first element.
  for (size_t n = paths.size() + 1; n-- > 0 && !absolute;) {
    std::string_view path = n == 0 ? cwd : paths[n - 1];
    if (path.empty()) continue;
    // Each piece goes in front of those gathered so far: cwd "/home" with "a" and "../b" gives
    // "/home/a/../b/", which folds to "/home/b".
    resolved = std::string(path) + "/" + resolved;
    absolute = path.front() == '/';
  }
  // Under an absolute path a ".." at the top is dropped, so "/../a" becomes "/a".
  std::string normalized = NormalizeString(resolved, !absolute, "/");
  if (absolute) return "/" + normalized;
  return normalized.empty() ? "." : normalized;
}

bool IsAbsoluteFilePath(std::string_view path) {
  if (path.size() >= 7 && path.substr(0, 7) == "file://") return true;
  return !path.empty() && path.front() == '/';
}

}  // namespace vorn
