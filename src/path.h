// POSIX path helpers for native code: folding "." and ".." segments,
// resolving against the current directory, and recognising absolute paths
// and file URLs. '/' is the only separator on this platform.
#ifndef SRC_PATH_H_
#define SRC_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class BufferValue;
class Environment;

// Folds "." and ".." segments and collapses separator runs. The result has
// no leading and no trailing separator; an absolute caller adds the '/'.
// With allow_above_root, ".." segments that climb above the start are kept.
std::string NormalizeString(std::string_view path, bool allow_above_root,
                            std::string_view separator);

// Resolves paths right to left, stopping at the first absolute one, with
// cwd as the last resort, and normalises the result. A relative result
// ("." when empty) arises only when cwd itself is relative.
std::string PathResolveFromCwd(std::string_view cwd,
                               const std::vector<std::string_view>& paths);

// True for text starting with "file://" and for text starting with '/'.
bool IsAbsoluteFilePath(std::string_view path);

// Long-path prefixes exist on other platforms only; here these change
// nothing.
inline void ToNamespacedPath(Environment* env, BufferValue* path) {}
inline void FromNamespacedPath(std::string* path) {}

}  // namespace vorn

#endif  // SRC_PATH_H_
