// Synchronous recursive removal and the native steps of the recursive
// copy, over std::filesystem.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base_object-inl.h"
#include "env-inl.h"
#include "vorn_errors.h"
#include "vorn_file.h"
#include "vorn_file_copy.h"

namespace vorn {
namespace fs {

namespace stdfs = std::filesystem;

using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::Value;

namespace {

// Raises a std::error_code as a script exception. ErrnoException is given the plain errno value
// here, while the UVException calls in this code are given negative libuv results, so the two
// kinds of number must not be mixed. The exception is only pending afterwards: the caller has to
// return at once.
void ThrowStdErr(Environment* env, const std::error_code& error,
                 const char* syscall, const std::string& path) {
  std::string message = error.message();
  env->isolate()->ThrowException(ErrnoException(
      env->isolate(), error.value(), syscall, message.c_str(), path.c_str()));
}

// Makes the path absolute and splits it into its named parts: "/a/b/" gives "a" and "b", as the
// root and the empty part after a trailing slash are dropped. stdfs::absolute does not resolve
// links or "..", so a ".." stays as a part of its own. If the path can't be made absolute, it is
// split as given.
std::vector<std::string> normalizePathToArray(const stdfs::path& path) {
  std::vector<std::string> parts;
  std::error_code error;
  stdfs::path absolute = stdfs::absolute(path, error);
  if (error) absolute = path;
  for (const auto& part : absolute) {
    std::string text = part.native();
    if (!text.empty() && text != "/") parts.push_back(text);
  }
  return parts;
}

// Compares whole parts and not characters: "/a/b" holds "/a/b/c" but not "/a/bc", since "b" and
// "bc" differ. A path counts as inside itself. The size test has to come first, because std::equal
// reads as many parts of the child as the parent has.
bool isInsideDir(const stdfs::path& parent, const stdfs::path& child) {
  std::vector<std::string> p = normalizePathToArray(parent);
  std::vector<std::string> c = normalizePathToArray(child);
  if (p.size() > c.size()) return false;
  return std::equal(p.begin(), p.end(), c.begin());
}

// Both calls follow symbolic links, so the times of the files behind them are read and set. On
// false an exception that names the failed step is pending.
bool CopyUtimes(const stdfs::path& src, const stdfs::path& dest,
                Environment* env) {
  uv_fs_t req;
  int result = uv_fs_stat(nullptr, &req, src.c_str(), nullptr);
  if (result < 0) {
    uv_fs_req_cleanup(&req);
    env->isolate()->ThrowException(
        UVException(env->isolate(), result, "stat", nullptr, src.c_str()));
    return false;
  }
  // The result belongs to the request, so the times are taken out before the cleanup. The request
  // can then be used again for utime.
  const uv_stat_t* s = static_cast<const uv_stat_t*>(req.ptr);
  // Seconds and nanoseconds join in one double: 5 s and 500000000 ns become 5.5. For present-day
  // times a double moves in steps of about a quarter of a microsecond, so finer digits are
  // rounded.
  double atime = s->st_atim.tv_sec + s->st_atim.tv_nsec / 1e9;
  double mtime = s->st_mtim.tv_sec + s->st_mtim.tv_nsec / 1e9;
  uv_fs_req_cleanup(&req);
  result = uv_fs_utime(nullptr, &req, dest.c_str(), atime, mtime, nullptr);
  uv_fs_req_cleanup(&req);
  if (result < 0) {
    env->isolate()->ThrowException(
        UVException(env->isolate(), result, "utime", nullptr, dest.c_str()));
    return false;
  }
  return true;
}

// `out` must already be built from the argument; a null buffer fails the CHECK instead of
// returning false. ToNamespacedPath works on `out` itself, so callers read the path from it only
// after this has returned true.
bool PathArgument(Environment* env, Local<Value> value, BufferValue* out,
                  const char* name) {
  CHECK_NOT_NULL(**out);
  (void)value;
  if (!CheckPathArgument(env, *out, name)) return false;
  ToNamespacedPath(env, out);
  return true;
}

}  // namespace

// Each successful attempt returns from inside the loop, so the code after the loop runs only for a
// failure, with the last error still in `error`. A path that is already gone counts as removed.
void RmSync(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 4);
  BufferValue path(isolate, args[0]);
  if (!PathArgument(env, args[0], &path, "path")) return;
  if (!CheckPermission(env, PermissionScope::kFileSystemWrite,
                       path.ToStringView(), PathFollow::kNoFollowLast)) {
    return;
  }
  // The script side allows any 32-bit unsigned count.
  THROW_IF_ARG_FAILS(env, args[1]->IsUint32());
  // Held in 64 bits because the loop adds one: with the largest count, 4294967295, a 32-bit sum
  // would wrap to 0 and no attempt would be made.
  uint64_t max_retries = args[1].As<v8::Uint32>()->Value();
  bool recursive = args[2]->IsTrue();
  THROW_IF_ARG_FAILS(env, args[3]->IsInt32());
  int retry_delay = args[3].As<Int32>()->Value();

  stdfs::path file_path(path.ToString());
  std::error_code error;
  // Looks at the link and not at its target. A link to a directory therefore passes the directory
  // check below without `recursive`, and only the link is removed.
  auto file_status = stdfs::symlink_status(file_path, error);
  if (file_status.type() == stdfs::file_type::not_found) return;
  // not_a_directory arises when a leading part of the path is a plain file, as in "/f/x" with "/f"
  // a file: nothing can exist there.
  if (error == std::errc::no_such_file_or_directory ||
      error == std::errc::not_a_directory) {
    return;
  }
  if (file_status.type() == stdfs::file_type::directory && !recursive) {
    THROW_ERR_FS_EISDIR(isolate, "Path is a directory: %s",
                        path.ToString());
    return;
  }

  error.clear();
  // Counts attempts from 1, so a retry count of 0 still gives one attempt and 2 gives up to three.
  for (uint64_t i = 1; i <= max_retries + 1; i++) {
    error.clear();
    if (recursive) {
      stdfs::remove_all(file_path, error);
    } else {
      stdfs::remove(file_path, error);
    }
    if (!error || error == std::errc::no_such_file_or_directory) return;
    // These conditions can pass by themselves, for instance when another process closes a file or
    // stops adding to the directory. An error outside the list, such as permission_denied, ends
    // the loop at once.
    bool retryable = error == std::errc::device_or_resource_busy ||
                     error == std::errc::too_many_files_open ||
                     error == std::errc::too_many_files_open_in_system ||
                     error == std::errc::directory_not_empty ||
                     error == std::errc::operation_not_permitted;
    if (!retryable) break;
    if (retry_delay > 0) {
      // The wait grows with the attempt and is cut to whole seconds: a delay of 500 gives 0 for
      // the first attempt, which skips the sleep, 1 for the second and 2 for the fifth. The
      // product stays below 2^63 for the largest inputs, so it can't overflow.
      uint64_t seconds = i * static_cast<uint64_t>(retry_delay) / 1000u;
      if (seconds > 0) sleep(static_cast<unsigned>(seconds));
    }
  }

  std::string path_text = path.ToString();
  int errno_value;
  std::string message;
  // Four conditions get an errno and a fixed text of their own; the last branch passes on the
  // system's text instead.
  if (error == std::errc::operation_not_permitted) {
    errno_value = EPERM;
    message = "Operation not permitted: " + path_text;
  } else if (error == std::errc::directory_not_empty) {
    errno_value = ENOTEMPTY;
    message = "Directory not empty: " + path_text;
  } else if (error == std::errc::not_a_directory) {
    errno_value = ENOTDIR;
    message = "Not a directory: " + path_text;
  } else if (error == std::errc::permission_denied) {
    errno_value = EACCES;
    message = "Permission denied: " + path_text;
  } else {
    errno_value = UV_UNKNOWN;
    message = "Unknown error: " + error.message();
  }
  isolate->ThrowException(ErrnoException(isolate, errno_value, "rm",
                                         message.c_str(), path_text.c_str()));
}

// Checks a planned copy and refuses it with an exception; no file content is copied here. The one
// change it makes on disk comes last, when the parent directories of dest are created, so a
// refused copy leaves nothing behind.
void CpSyncCheckPaths(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 4);
  BufferValue src(isolate, args[0]);
  if (!PathArgument(env, args[0], &src, "src")) return;
  BufferValue dest(isolate, args[1]);
  if (!PathArgument(env, args[1], &dest, "dest")) return;
  bool dereference = args[2]->IsTrue();
  bool recursive = args[3]->IsTrue();
  // Reading src and writing dest must both be permitted before the first look at the disk.
  if (!CheckPermission(env, PermissionScope::kFileSystemRead,
                       src.ToStringView()) ||
      !CheckPermission(env, PermissionScope::kFileSystemWrite,
                       dest.ToStringView())) {
    return;
  }

  std::error_code error_code;
  stdfs::path src_path(src.ToString());
  stdfs::path dest_path(dest.ToString());
  auto src_status = dereference ? stdfs::symlink_status(src_path, error_code)
                                : stdfs::status(src_path, error_code);
  if (error_code) {
    isolate->ThrowException(UVException(isolate, -error_code.value(),
                                        dereference ? "stat" : "lstat",
                                        nullptr, src.out()));
    return;
  }
  std::error_code dest_error;
  auto dest_status = dereference ? stdfs::status(dest_path, dest_error)
                                 : stdfs::symlink_status(dest_path, dest_error);
  // A missing dest has the type not_found. That case and a failed status both count as no
  // destination, and the comparisons below are then passed over.
  bool dest_exists =
      !dest_error && dest_status.type() != stdfs::file_type::not_found;
  bool src_is_dir = src_status.type() == stdfs::file_type::directory ||
                    (dereference && src_status.type() ==
                                        stdfs::file_type::symlink);

  if (!dest_error) {
    std::error_code eq_error;
    // equivalent compares the files themselves and not the text of the paths, so "a" and "./a", or
    // two hard links to one file, are found to be the same.
    if (dest_exists && stdfs::equivalent(src_path, dest_path, eq_error) &&
        !eq_error) {
      THROW_ERR_FS_CP_EINVAL(isolate, "src and dest cannot be the same %s",
                             dest.ToString());
      return;
    }
    bool dest_is_dir = dest_status.type() == stdfs::file_type::directory;
    if (dest_exists && src_is_dir && !dest_is_dir) {
      THROW_ERR_FS_CP_DIR_TO_NON_DIR(
          isolate, "Cannot overwrite non-directory %s with directory %s",
          dest.ToString(), src.ToString());
      return;
    }
    if (dest_exists && !src_is_dir && dest_is_dir) {
      THROW_ERR_FS_CP_NON_DIR_TO_DIR(
          isolate, "Cannot overwrite directory %s with non-directory %s",
          dest.ToString(), src.ToString());
      return;
    }
  }

  std::string src_text = src.ToString();
  // The closing slash keeps the prefix test on whole names: "/a" becomes "/a/", which "/a/b"
  // starts with and "/ab" does not.
  if (src_text.empty() || src_text.back() != '/') src_text += '/';
  std::string dest_text = dest.ToString();
  if (src_is_dir && dest_text.compare(0, src_text.size(), src_text) == 0) {
    THROW_ERR_FS_CP_EINVAL(isolate,
                           "Cannot copy %s to a subdirectory of self %s",
                           src_text, dest_text);
    return;
  }

  auto dest_parent = dest_path.parent_path();
  // Climbs from dest towards the root and compares each parent with src by identity, which finds a
  // src that is reached under another name and so escapes the text test above. The climb ends at
  // the directory that holds src, at a path without a parent, or at the root, which is its own
  // parent.
  while (src_path.parent_path() != dest_parent && dest_parent.has_parent_path() &&
         dest_parent.parent_path() != dest_parent) {
    std::error_code eq_error;
    bool same = stdfs::equivalent(src_path, dest_parent, eq_error);
    if (eq_error) break;
    if (same) {
      THROW_ERR_FS_CP_EINVAL(isolate,
                             "Cannot copy %s to a subdirectory of self %s",
                             src_text, dest_text);
      return;
    }
    dest_parent = dest_parent.parent_path();
  }

  if (src_is_dir && !recursive) {
    THROW_ERR_FS_EISDIR(
        isolate, "Recursive option not enabled, cannot copy a directory: %s",
        src_text);
    return;
  }

  // Regular files, directories, links and devices fall to the default and go on.
  switch (src_status.type()) {
    case stdfs::file_type::fifo:
      THROW_ERR_FS_CP_FIFO_PIPE(isolate, "Cannot copy a FIFO pipe: %s",
                                dest_text);
      return;
    case stdfs::file_type::unknown:
      THROW_ERR_FS_CP_UNKNOWN(isolate, "Cannot copy an unknown file type: %s",
                              dest_text);
      return;
    case stdfs::file_type::socket:
      THROW_ERR_FS_CP_SOCKET(isolate, "Cannot copy a socket file: %s",
                             dest_text);
      return;
    default:
      break;
  }

  std::error_code parent_error;
  // With dest and its parent in place there is nothing to create. Otherwise the whole chain above
  // dest is made: for "/x/y/z" that is "/x/y", while "z" itself is left to the later steps.
  if (dest_exists && stdfs::exists(dest_path.parent_path(), parent_error))
    return;
  std::error_code ignored;
  stdfs::create_directories(dest_path.parent_path(), ignored);
}

// Replaces dest by removing it and copying anew, so other hard links to the old file keep the old
// content. Once the removal is done, a failing copy does not bring the old file back.
void CpSyncOverrideFile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 4);
  int mode;
  if (!GetValidFileMode(env, args[2], UV_FS_COPYFILE).To(&mode)) return;
  BufferValue src(isolate, args[0]);
  if (!PathArgument(env, args[0], &src, "src")) return;
  BufferValue dest(isolate, args[1]);
  if (!PathArgument(env, args[1], &dest, "dest")) return;
  bool preserve_timestamps = args[3]->IsTrue();
  if (!CheckPermission(env, PermissionScope::kFileSystemRead,
                       src.ToStringView()) ||
      !CheckPermission(env, PermissionScope::kFileSystemWrite,
                       dest.ToStringView())) {
    return;
  }
  // A device, FIFO or socket is written into, never replaced; it keeps its
  // mode and times.
  struct stat target;
  // lstat judges a link as a link, so one that points to a device does not take this branch: the
  // link is removed below and a plain copy takes its place.
  if (lstat(dest.out(), &target) == 0 && IsSpecialFile(target.st_mode)) {
    int result = CopyFileBlocking(src.out(), dest.out(), mode);
    if (result < 0) {
      isolate->ThrowException(
          UVException(isolate, result, "cp", nullptr, src.out(), dest.out()));
    }
    return;
  }
  std::error_code error;
  // remove also returns false, without an error, when there was nothing to remove. Only false
  // together with an error is a failure.
  if (!stdfs::remove(dest.ToString(), error) && error) {
    ThrowStdErr(env, error, "unlink", dest.ToString());
    return;
  }
  if (mode != 0) {
    int result = CopyFileBlocking(src.out(), dest.out(), mode);
    if (result < 0) {
      isolate->ThrowException(
          UVException(isolate, result, "cp", nullptr, src.out(), dest.out()));
      return;
    }
  } else {
    // Called without options, copy_file fails on an existing target, so it relies on the removal
    // above.
    stdfs::copy_file(src.ToString(), dest.ToString(), error);
    if (error) {
      ThrowStdErr(env, error, "cp", dest.ToString());
      return;
    }
  }
  // Has to come after the copy, because writing the content sets a new modification time.
  if (preserve_timestamps) CopyUtimes(src.ToString(), dest.ToString(), env);
}

namespace {

// Settings that stay the same through the whole recursion, passed down by reference.
struct CopyDirOptions {
  bool force;
  bool dereference;
  // Matters only when `force` is false.
  bool error_on_exist;
  // True copies the stored text of a link as it is; false writes a new link to the resolved
  // absolute target.
  bool verbatim_symlinks;
  bool preserve_timestamps;
  // Worked out from `force` and `error_on_exist` in CpSyncCopyDir; it decides what copy_file does
  // with an existing target.
  stdfs::copy_options file_options;
};

// Copies the entries of one directory and calls itself for each subdirectory. `dest` must already
// exist. False means that an exception is pending and the whole copy stops; what was copied so far
// stays.
bool CopyDirContents(Environment* env, const CopyDirOptions& o,
                     const stdfs::path& src, const stdfs::path& dest) {
  Isolate* isolate = env->isolate();
  std::error_code error;
  stdfs::directory_iterator it(src, error);
  if (error) {
    ThrowStdErr(env, error, "cp", src.native());
    return false;
  }
  for (; it != stdfs::directory_iterator(); it.increment(error)) {
    if (error) {
      ThrowStdErr(env, error, "cp", src.native());
      return false;
    }
    const stdfs::directory_entry& entry = *it;
    stdfs::path dest_file_path = dest / entry.path().filename();
    std::error_code type_error;
    // Links must be tested first, because is_directory and is_regular_file follow them and would
    // treat a link as its target.
    if (entry.is_symlink(type_error)) {
      if (o.verbatim_symlinks) {
        stdfs::copy_symlink(entry.path(), dest_file_path, error);
        if (error) {
          ThrowStdErr(env, error, "cp", dest.native());
          return false;
        }
        continue;
      }
      auto symlink_target = stdfs::read_symlink(entry.path(), error);
      if (error) {
        ThrowStdErr(env, error, "cp", dest.native());
        return false;
      }
      std::error_code exists_error;
      if (stdfs::exists(dest_file_path, exists_error)) {
        std::error_code link_error;
        if (stdfs::is_symlink(stdfs::symlink_status(dest_file_path, link_error))) {
          auto current_target = stdfs::read_symlink(dest_file_path, error);
          if (error) {
            ThrowStdErr(env, error, "cp", dest.native());
            return false;
          }
          std::error_code dir_error;
          if (!o.dereference && stdfs::is_directory(symlink_target, dir_error) &&
              isInsideDir(symlink_target, current_target)) {
            THROW_ERR_FS_CP_EINVAL(
                isolate, "Cannot copy %s to a subdirectory of self %s",
                symlink_target.native(), current_target.native());
            return false;
          }
          if (stdfs::is_directory(dest_file_path, dir_error) &&
              isInsideDir(current_target, symlink_target)) {
            THROW_ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY(
                isolate, "cannot overwrite %s with %s",
                current_target.native(), symlink_target.native());
            return false;
          }
          stdfs::remove(dest_file_path, error);
          if (error) {
            ThrowStdErr(env, error, "cp", dest.native());
            return false;
          }
        } else if (stdfs::is_regular_file(dest_file_path, link_error)) {
          if (!o.dereference || (!o.force && o.error_on_exist)) {
            ThrowStdErr(env, std::make_error_code(std::errc::file_exists),
                        "cp", dest_file_path.native());
            return false;
          }
        }
      }
      std::error_code abs_error;
      // A relative target is resolved from the directory that holds the link: "../x" in "/s/d"
      // becomes "/s/x". An absolute target replaces `src` in the join. The new link thus still
      // reaches the original target from its new place.
      auto symlink_target_absolute =
          stdfs::weakly_canonical(stdfs::absolute(src / symlink_target,
                                                  abs_error),
                                  abs_error);
      if (abs_error) {
        ThrowStdErr(env, abs_error, "cp", dest.native());
        return false;
      }
      std::error_code dir_error;
      // Follows the link to learn the kind of its target. POSIX makes the same link either way;
      // the distinction is for systems that keep two kinds.
      if (entry.is_directory(dir_error)) {
        stdfs::create_directory_symlink(symlink_target_absolute,
                                        dest_file_path, error);
      } else {
        stdfs::create_symlink(symlink_target_absolute, dest_file_path, error);
      }
      if (error) {
        ThrowStdErr(env, error, "cp", dest.native());
        return false;
      }
    } else if (entry.is_directory(type_error)) {
      // An existing directory is no error, so a tree can be merged into one that is already there.
      stdfs::create_directory(dest_file_path, error);
      if (error) {
        ThrowStdErr(env, error, "cp", dest.native());
        return false;
      }
      if (!CopyDirContents(env, o, entry.path(), dest_file_path)) return false;
    } else if (entry.is_regular_file(type_error)) {
      stdfs::copy_file(entry.path(), dest_file_path, o.file_options, error);
      if (error) {
        // Reached when neither overwriting nor skipping was chosen and the target exists.
        if (error.value() == EEXIST) {
          THROW_ERR_FS_CP_EEXIST(isolate,
                                 "[ERR_FS_CP_EEXIST]: Target already exists: "
                                 "cp returned EEXIST (%s already exists)",
                                 dest_file_path.native());
          return false;
        }
        ThrowStdErr(env, error, "cp", dest.native());
        return false;
      }
      if (o.preserve_timestamps &&
          !CopyUtimes(entry.path(), dest_file_path, env)) {
        return false;
      }
    }
    // FIFOs, sockets and devices inside a tree are skipped.
  }
  return true;
}

}  // namespace

// Creates the top directory, turns the flags into copy options and starts the recursion. The
// result of CopyDirContents needs no check here, as its exception is already pending.
void CpSyncCopyDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 7);
  BufferValue src(isolate, args[0]);
  if (!PathArgument(env, args[0], &src, "src")) return;
  BufferValue dest(isolate, args[1]);
  if (!PathArgument(env, args[1], &dest, "dest")) return;
  CopyDirOptions o;
  o.force = args[2]->IsTrue();
  o.dereference = args[3]->IsTrue();
  o.error_on_exist = args[4]->IsTrue();
  o.verbatim_symlinks = args[5]->IsTrue();
  o.preserve_timestamps = args[6]->IsTrue();
  std::error_code error;
  stdfs::create_directories(dest.ToString(), error);
  if (error) {
    ThrowStdErr(env, error, "cp", dest.ToString());
    return;
  }
  // copy_file allows at most one choice for existing targets: `force` overwrites, neither flag
  // skips, and `error_on_exist` alone adds no option, so that copy_file reports the file.
  o.file_options = stdfs::copy_options::recursive;
  if (o.force) {
    o.file_options |= stdfs::copy_options::overwrite_existing;
  } else if (!o.error_on_exist) {
    o.file_options |= stdfs::copy_options::skip_existing;
  }
  CopyDirContents(env, o, src.ToString(), dest.ToString());
}

}  // namespace fs
}  // namespace vorn
