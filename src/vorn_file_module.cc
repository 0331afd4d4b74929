// Probes of the module loaders: one bit of an answer per path, without a
// request, a stat array or an error for a missing path.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "base_object-inl.h"
#include "env-inl.h"
#include "path.h"
#include "string_bytes.h"
#include "vorn_errors.h"
#include "vorn_file.h"
#include "vorn_file_utils.h"

namespace vorn {
namespace fs {

using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Value;

namespace {
constexpr int kExtensionlessFormatJavaScript = 0;
constexpr int kExtensionlessFormatWasm = 1;

// Percent-decoding of a file URL's path; false for anything that is not a
// plain local file URL.
bool FileUrlToPath(std::string_view url, std::string* out) {
  constexpr std::string_view kScheme = "file://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return false;
  std::string_view path = rest.substr(slash);
  size_t end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out->clear();
  for (size_t i = 0; i < path.size(); i++) {
    if (path[i] == '%' && i + 2 < path.size() + 1 && i + 2 <= path.size() - 1) {
      int hi = hex(path[i + 1]);
      int lo = hex(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '/') return false;
        out->push_back(c);
        i += 2;
        continue;
      }
    }
    out->push_back(path[i]);
  }
  return true;
}

// What the CommonJS loader's stat answers: 1 for a directory, 0 for any
// other file, a negative error code when there is none. `regular` says
// whether a file is a regular one.
int ModuleStat(Environment* env, const std::string& path,
               bool* regular = nullptr) {
  uv_fs_t req;
  int rc = uv_fs_stat(env->event_loop(), &req, path.c_str(), nullptr);
  if (rc == 0) {
    const uv_stat_t* const s = static_cast<const uv_stat_t*>(req.ptr);
    rc = S_ISDIR(s->st_mode) ? 1 : 0;
    if (regular != nullptr) *regular = S_ISREG(s->st_mode);
  }
  uv_fs_req_cleanup(&req);
  return rc;
}

// A relative request the loader's script would resolve by joining paths
// alone: "./" or "../" first, not naming a directory by its ending.
bool IsPlainRelativeRequest(std::string_view request) {
  if (request.substr(0, 2) != "./" && request.substr(0, 3) != "../") {
    return false;
  }
  auto ends_with = [&](std::string_view tail) {
    return request.size() >= tail.size() &&
           request.substr(request.size() - tail.size()) == tail;
  };
  return !ends_with("/") && !ends_with("/.") && !ends_with("/..");
}

// Appends the components of `path` to the normalised absolute path `out`
// ("" for the root): empty and "." components vanish, ".." drops one.
void AppendComponents(std::string_view path, std::string* out) {
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view()
                                           : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      size_t last = out->rfind('/');
      out->resize(last == std::string::npos ? 0 : last);
      continue;
    }
    out->push_back('/');
    out->append(part);
  }
}

// The kernel's name for the file that `path` opens: the target of its
// descriptor's /proc entry, which is the real path. One open and one
// readlink, where realpath(3) reads a link per component of the path (seven
// for a module six directories down). False when /proc cannot tell (not
// mounted, a name too long, a file removed meanwhile): realpath decides.
bool OpenedRealPath(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  char link[32];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t length = readlink(link, target, sizeof(target));
  close(fd);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(target) ||
      target[0] != '/') {
    return false;
  }
  std::string_view name(target, static_cast<size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() >= kDeleted.size() &&
      name.substr(name.size() - kDeleted.size()) == kDeleted) {
    return false;
  }
  out->assign(name);
  return true;
}

// The real path of an existing file, or false (no access, or the file went
// away since its stat).
bool ModuleRealPath(Environment* env, const std::string& path,
                    std::string* out) {
  if (!PermissionAllows(env, PermissionScope::kFileSystemRead, path)) {
    return false;
  }
  if (OpenedRealPath(path, out)) return true;
  SyncFsCall call("realpath", path.c_str());
  if (RunSyncFsCallNoThrow(env, &call, uv_fs_realpath, path.c_str()) < 0) {
    return false;
  }
  *out = static_cast<const char*>(call.req.ptr);
  return true;
}

}  // namespace

void InternalModuleStat(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The loaders pass the path alone; an older calling form put the realm's
  // binding object first.
  Local<Value> path_value = args[args.Length() > 1 ? 1 : 0];
  THROW_IF_ARG_FAILS(env, path_value->IsString());
  BufferValue path(env->isolate(), path_value);
  CHECK_NOT_NULL(*path);
  if (!CheckPathArgument(env, path)) return;
  ToNamespacedPath(env, &path);
  // The stat tells whether a path exists and what it is: a read. A denied
  // path answers as a missing one, so that resolution moves on.
  if (!PermissionAllows(env, PermissionScope::kFileSystemRead,
                        path.ToStringView())) {
    args.GetReturnValue().Set(UV_EACCES);
    return;
  }
  uv_fs_t req;
  int rc = uv_fs_stat(env->event_loop(), &req, *path, nullptr);
  if (rc == 0) {
    const uv_stat_t* const s = static_cast<const uv_stat_t*>(req.ptr);
    rc = S_ISDIR(s->st_mode) ? 1 : 0;
  }
  uv_fs_req_cleanup(&req);
  args.GetReturnValue().Set(rc);
}

// internalModuleResolveRelative(from, request, extensions): the real path
// of the regular file that a relative require from the module file `from`
// loads, found as the loader's script finds it: the joined path when it is
// a file, else the joined path with each of `extensions` in turn. Undefined
// whenever the script must decide (a directory, nothing found, not a
// regular file, a denied or unusual path), so that its answer and its
// errors stay the only ones.
void InternalModuleResolveRelative(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (args.Length() < 3 || !args[0]->IsString() || !args[1]->IsString() ||
      !args[2]->IsArray() || env->permission()->enabled()) {
    return;
  }
  Utf8Value from_text(isolate, args[0]);
  Utf8Value request_text(isolate, args[1]);
  std::string_view from = from_text.ToStringView();
  std::string_view request = request_text.ToStringView();
  if (from.empty() || from[0] != '/' || !IsPlainRelativeRequest(request) ||
      from.find('\0') != std::string_view::npos ||
      request.find('\0') != std::string_view::npos) {
    return;
  }
  // The requiring file's directory as the script's dirname spells it, and
  // that directory normalised with the request appended.
  size_t end = from.find_last_not_of('/');
  if (end == std::string_view::npos) return;  // "/" has no directory to join
  size_t slash = from.rfind('/', end);
  std::string dir(from.substr(0, slash == 0 ? 1 : slash));
  if (ModuleStat(env, dir) != 1) return;
  std::string base;
  AppendComponents(dir, &base);
  AppendComponents(request, &base);
  if (base.empty()) base = "/";

  // A device or a FIFO found is left to the script, which refuses it.
  std::string real;
  bool regular = false;
  int rc = ModuleStat(env, base, &regular);
  if (rc == 0) {
    if (!regular || !ModuleRealPath(env, base, &real)) return;
  } else {
    Local<v8::Array> extensions = args[2].As<v8::Array>();
    Local<v8::Context> context = env->context();
    const uint32_t count = extensions->Length();
    for (uint32_t i = 0; i < count && real.empty(); i++) {
      Local<Value> extension;
      if (!extensions->Get(context, i).ToLocal(&extension) ||
          !extension->IsString()) {
        return;
      }
      Utf8Value extension_text(isolate, extension);
      if (std::string_view(extension_text.ToStringView()).find('\0') !=
          std::string_view::npos) {
        return;
      }
      std::string candidate = base + extension_text.ToString();
      if (ModuleStat(env, candidate, &regular) != 0) continue;
      if (!regular || !ModuleRealPath(env, candidate, &real)) return;
    }
    if (real.empty()) return;
  }
  Local<v8::String> result;
  if (v8::String::NewFromUtf8(isolate, real.data(), v8::NewStringType::kNormal,
                              static_cast<int>(real.size()))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

namespace {

// Characters that a file: URL path and the file path it names spell
// alike (the URL parser and pathToFileURL encode none of them).
bool IsPlainPathText(std::string_view text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        (c >= '0' && c <= '9')) {
      continue;
    }
    if (std::string_view("_.!$&'()*+,;=@/-").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

// internalModuleResolveRelativeURL(parentURL, specifier): the file: URL
// that a relative import from the plain file: URL `parentURL` names, as
// the ES module loader's script joins it (the URL's path and the
// specifier hold only characters a URL and a path spell alike), when that
// is a file whose real path is its path. Undefined for everything else,
// which the script resolves with its errors.
void InternalModuleResolveRelativeURL(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (args.Length() < 2 || !args[0]->IsString() || !args[1]->IsString() ||
      env->permission()->enabled()) {
    return;
  }
  Utf8Value parent_text(isolate, args[0]);
  Utf8Value specifier_text(isolate, args[1]);
  std::string_view parent = parent_text.ToStringView();
  std::string_view specifier = specifier_text.ToStringView();
  constexpr std::string_view kScheme = "file://";
  if (parent.substr(0, kScheme.size() + 1) != "file:///" ||
      (specifier.substr(0, 2) != "./" && specifier.substr(0, 3) != "../")) {
    return;
  }
  std::string_view parent_path = parent.substr(kScheme.size());
  if ((parent_path.size() > 1 && parent_path[1] == '/') ||
      !IsPlainPathText(parent_path) || !IsPlainPathText(specifier)) {
    return;
  }
  // The parent's directory with its "/", then the leading "./" and "../"
  // steps; above the root stays at the root, as in the URL parser.
  std::string_view dir = parent_path.substr(0, parent_path.rfind('/') + 1);
  std::string_view rest = specifier;
  for (;;) {
    if (rest.substr(0, 2) == "./") {
      rest.remove_prefix(2);
    } else if (rest.substr(0, 3) == "../") {
      rest.remove_prefix(3);
      if (dir.size() > 1)
        dir = dir.substr(0, dir.rfind('/', dir.size() - 2) + 1);
    } else {
      break;
    }
  }
  // Dot segments or empty ones left in the rest are the script's to join.
  for (std::string_view left = rest;;) {
    size_t slash = left.find('/');
    std::string_view part = left.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return;
    if (slash == std::string_view::npos) break;
    left.remove_prefix(slash + 1);
  }
  std::string path(dir);
  path.append(rest);
  std::string real;
  if (ModuleStat(env, path) != 0 || !ModuleRealPath(env, path, &real) ||
      real != path) {
    return;
  }
  std::string url = "file://" + path;
  Local<v8::String> result;
  if (v8::String::NewFromUtf8(isolate, url.data(), v8::NewStringType::kNormal,
                              static_cast<int>(url.size()))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

// internalModuleReadFile(path): the UTF-8 text of a regular file, as
// readFileUtf8 gives it; undefined for anything else (missing, denied, a
// directory, a device or a FIFO, which the open does not wait for), which
// the loader then reads its usual way for the usual error.
void InternalModuleReadFile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (args.Length() < 1 || !args[0]->IsString()) return;
  Utf8Value path(isolate, args[0]);
  std::string_view text = path.ToStringView();
  if (text.find('\0') != std::string_view::npos ||
      !PermissionAllows(env, PermissionScope::kFileSystemRead, text)) {
    return;
  }
  std::string contents;
  try {
    if (ReadFileSync(*path, &contents) != 0) return;
  } catch (const std::bad_alloc&) {
    // A file larger than the memory left is the loader's error to report.
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return;
  }
  Local<Value> value;
  if (ToV8Value(env->context(), contents, isolate).ToLocal(&value))
    args.GetReturnValue().Set(value);
}

void ExistsSync(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 1);
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  if (!CheckPathArgument(env, path)) return;
  ToNamespacedPath(env, &path);
  if (!CheckPermission(env, PermissionScope::kFileSystemRead,
                       path.ToStringView())) {
    return;
  }
  uv_fs_t req;
  env->PrintSyncTrace();
  int err = uv_fs_access(nullptr, &req, *path, F_OK, nullptr);
  uv_fs_req_cleanup(&req);
  args.GetReturnValue().Set(err == 0);
}

void GetFormatOfExtensionlessFile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  THROW_IF_ARG_FAILS(env, args[0]->IsString());
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  if (!CheckPathArgument(env, path)) return;
  ToNamespacedPath(env, &path);
  if (!CheckPermission(env, PermissionScope::kFileSystemRead,
                       path.ToStringView())) {
    return;
  }
  uv_fs_t req;
  int fd = uv_fs_open(nullptr, &req, *path, O_RDONLY, 0, nullptr);
  uv_fs_req_cleanup(&req);
  if (fd < 0) {
    args.GetReturnValue().Set(kExtensionlessFormatJavaScript);
    return;
  }
  char buffer[4];
  uv_buf_t buf = uv_buf_init(buffer, sizeof(buffer));
  int read_bytes = uv_fs_read(nullptr, &req, fd, &buf, 1, 0, nullptr);
  uv_fs_req_cleanup(&req);
  int rc = uv_fs_close(nullptr, &req, fd, nullptr);
  uv_fs_req_cleanup(&req);
  CHECK_EQ(rc, 0);
  static const char kWasmMagic[] = {0x00, 0x61, 0x73, 0x6d};
  bool wasm = read_bytes == 4 && memcmp(buffer, kWasmMagic, 4) == 0;
  args.GetReturnValue().Set(wasm ? kExtensionlessFormatWasm
                                 : kExtensionlessFormatJavaScript);
}

BindingData::FilePathIsFileReturnType BindingData::FilePathIsFile(
    Environment* env, const std::string& path) {
  if (memchr(path.data(), '\0', path.size()) != nullptr)
    return FilePathIsFileReturnType::kIsNotFile;
  if (!CheckPermission(env, PermissionScope::kFileSystemRead, path))
    return FilePathIsFileReturnType::kThrowInsufficientPermissions;
  uv_fs_t req;
  int rc = uv_fs_stat(env->event_loop(), &req, path.c_str(), nullptr);
  bool is_file = false;
  if (rc == 0) {
    const uv_stat_t* const s = static_cast<const uv_stat_t*>(req.ptr);
    is_file = !S_ISDIR(s->st_mode);
  }
  uv_fs_req_cleanup(&req);
  return is_file ? FilePathIsFileReturnType::kIsFile
                 : FilePathIsFileReturnType::kIsNotFile;
}

void BindingData::LegacyMainResolve(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 1);
  THROW_IF_ARG_FAILS(env, args[0]->IsString());
  std::string package_path = Utf8Value(isolate, args[0]).ToString();
  std::string cwd = Environment::GetCwd(env->exec_path());

  static constexpr const char* kMainSuffixes[] = {
      "", ".js", ".json", ".vorn", "/index.js", "/index.json", "/index.vorn"};
  static constexpr const char* kIndexSuffixes[] = {".js", ".json", ".vorn"};

  std::string not_found_name;
  if (args.Length() >= 2 && args[1]->IsString()) {
    std::string main = Utf8Value(isolate, args[1]).ToString();
    std::string main_path = PathResolveFromCwd(cwd, {package_path, main});
    FromNamespacedPath(&main_path);
    not_found_name = main_path;
    for (int i = 0; i < 7; i++) {
      switch (FilePathIsFile(env, main_path + kMainSuffixes[i])) {
        case FilePathIsFileReturnType::kIsFile:
          args.GetReturnValue().Set(i);
          return;
        case FilePathIsFileReturnType::kThrowInsufficientPermissions:
          return;
        case FilePathIsFileReturnType::kIsNotFile:
          break;
      }
    }
  }
  std::string index_path = PathResolveFromCwd(cwd, {package_path, "./index"});
  FromNamespacedPath(&index_path);
  for (int i = 0; i < 3; i++) {
    switch (FilePathIsFile(env, index_path + kIndexSuffixes[i])) {
      case FilePathIsFileReturnType::kIsFile:
        args.GetReturnValue().Set(7 + i);
        return;
      case FilePathIsFileReturnType::kThrowInsufficientPermissions:
        return;
      case FilePathIsFileReturnType::kIsNotFile:
        break;
    }
  }
  if (not_found_name.empty()) not_found_name = index_path + ".js";

  if (args.Length() >= 3 && args[2]->IsString()) {
    std::string base = Utf8Value(isolate, args[2]).ToString();
    std::string base_path;
    if (base.find(':') == std::string::npos) {
      isolate->ThrowException(errors::MakeCodedError(
          isolate, errors::ErrorType::kTypeError, "ERR_INVALID_URL",
          "Invalid URL"));
      return;
    }
    if (!FileUrlToPath(base, &base_path)) {
      isolate->ThrowException(errors::MakeCodedError(
          isolate, errors::ErrorType::kTypeError, "ERR_INVALID_URL_SCHEME",
          "The URL must be of scheme file:"));
      return;
    }
    isolate->ThrowException(errors::MakeCodedError(
        isolate, errors::ErrorType::kError, "ERR_MODULE_NOT_FOUND",
        SPrintF("Cannot find package '%s' imported from %s", not_found_name,
                base_path)));
    return;
  }
  THROW_ERR_INVALID_ARG_TYPE(
      isolate,
      "The \"base\" argument must be of type string or an instance of URL.");
}

}  // namespace fs
}  // namespace vorn
