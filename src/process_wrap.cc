// Child processes started asynchronously: the "process_wrap" binding with
// the script class "Process" over one uv_process_t.
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "env-inl.h"
#include "handle_wrap.h"
#include "permission/permission.h"
#include "process_wrap.h"
#include "stream_wrap.h"
#include "util.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Value;

namespace {

enum ProcessFlags : uint32_t {
  kProcessFlagDetached = 1,
  kProcessFlagWindowsHide = 2,
  kProcessFlagWindowsVerbatimArguments = 4,
};

// Texts for libuv: owned strings plus the null-terminated pointer vector.
class CStringVector {
 public:
  void Add(std::string text) { texts_.push_back(std::move(text)); }
  char** Get() {
    pointers_.clear();
    for (std::string& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Reads every element of an array as text; false with an exception pending.
bool ReadStringArray(Environment* env, Local<Array> array, CStringVector* out) {
  uint32_t length = array->Length();
  if (length >= 2147483647u) {
    THROW_ERR_OUT_OF_RANGE(env, "Too many arguments or environment entries");
    return false;
  }
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> element;
    if (!array->Get(env->context(), i).ToLocal(&element)) return false;
    Utf8Value text(env->isolate(), element);
    if (*text == nullptr) return false;
    out->Add(std::string(*text, text.length()));
  }
  return true;
}

// The PATH a child's exec would search: the one in its environment, else
// the system default.
std::string ChildPath(char** envp) {
  if (envp == nullptr) {
    const char* path = getenv("PATH");
    return path != nullptr ? path : "/bin:/usr/bin";
  }
  for (char** entry = envp; *entry != nullptr; entry++) {
    if (strncmp(*entry, "PATH=", 5) == 0) return *entry + 5;
  }
  return "/bin:/usr/bin";
}

// The files an exec's PATH search would try for `file`, in order: every
// entry where something of that name exists (a missing file or a
// component that is not a directory only sends the exec on, and so does
// a symlink loop here). False where this cannot be decided here: an
// empty name, or a relative or empty entry, which the child's own
// directory would resolve.
bool PathCandidates(const char* file, char** envp,
                    std::vector<std::string>* candidates) {
  if (strchr(file, '/') != nullptr) {
    candidates->push_back(file);
    return true;
  }
  if (*file == '\0') return false;
  std::string path = ChildPath(envp);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty() || dir[0] != '/') return false;
    std::string candidate = dir + "/" + file;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 ||
        (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)) {
      candidates->push_back(std::move(candidate));
    }
    start = end + 1;
  }
  return true;
}

// Exec failures after which a PATH search goes on to the next entry: the
// file, or what it names to run it (an interpreter), is not there.
bool SearchGoesOn(int err) {
  return err == ENOENT || err == ENOTDIR || err == ESTALE || err == ENODEV ||
         err == ETIMEDOUT;
}

// The due time of the timer that stands for a running child: one no loop
// reaches (millions of years), yet a sane figure in a diagnostic report.
constexpr uint64_t kNeverMs = uint64_t{1} << 62;

// For tests: false sends every spawn through uv_spawn.
bool spawn_without_copy = true;

void SetSpawnWithoutCopy(const FunctionCallbackInfo<Value>& args) {
  if (args[0]->IsBoolean()) spawn_without_copy = args[0]->IsTrue();
}

// posix_spawn's objects, released on every path.
struct SpawnObjects {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnObjects() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnObjects() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// The timer handles that stand in for children started with posix_spawn,
// with each child's pid (0 until it runs). Any thread's loop may hold one.
std::mutex stand_ins_mutex;
std::unordered_map<const uv_handle_t*, pid_t> stand_ins;

void SetStandIn(const uv_timer_t* timer, pid_t pid) {
  std::lock_guard<std::mutex> lock(stand_ins_mutex);
  stand_ins[reinterpret_cast<const uv_handle_t*>(timer)] = pid;
}

}  // namespace

bool IsChildProcessStandIn(const uv_handle_t* handle, int* pid) {
  if (handle->type != UV_TIMER) return false;
  std::lock_guard<std::mutex> lock(stand_ins_mutex);
  auto found = stand_ins.find(handle);
  if (found == stand_ins.end()) return false;
  *pid = found->second;
  return true;
}

class ProcessWrap;

// Reaps the children one loop started with posix_spawn. libuv writes one
// message per watching handle into its loop's non-blocking signal pipe
// and drops what does not fit, so a SIGCHLD watcher per child loses exits
// when many children end together. There is one watcher per loop instead,
// and every message makes it try each child of the loop, as libuv's own
// child watcher does: a coalesced or dropped signal loses nothing, since
// the message that did arrive covers every child. Only the loop's own
// children are waited for, so no loop reaps another's.
class ChildReaper {
 public:
  // The loop's reaper, made and watching on first use; loop thread only.
  static ChildReaper* ForEnvironment(Environment* env);

  // Reports the end of `pid` to `wrap` through ProcessWrap::OnChildEnded.
  void Watch(pid_t pid, ProcessWrap* wrap) { children_.push_back({pid, wrap}); }
  // `wrap` is closing: its child is still reaped, but reported to nobody.
  void Forget(ProcessWrap* wrap);

 private:
  struct Child {
    pid_t pid;
    ProcessWrap* wrap;  // null once forgotten
  };

  explicit ChildReaper(Environment* env);
  static void OnSignal(uv_signal_t* handle, int signum);
  static void Cleanup(void* arg);
  void Reap();

  static std::mutex mutex_;
  static std::unordered_map<uv_loop_t*, ChildReaper*> by_loop_;

  Environment* const env_;
  uv_signal_t signal_;
  std::vector<Child> children_;
  // The children of the running Reap whose ends are being reported.
  std::vector<std::pair<ProcessWrap*, int>>* reporting_ = nullptr;
};

std::mutex ChildReaper::mutex_;
std::unordered_map<uv_loop_t*, ChildReaper*> ChildReaper::by_loop_;

class ProcessWrap : public HandleWrap {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
    Environment* env = Environment::GetCurrent(context);
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        ProcessWrap::kInternalFieldCount);
    t->Inherit(HandleWrap::GetConstructorTemplate(env));
    SetProtoMethod(isolate, t, "spawn", Spawn);
    SetProtoMethod(isolate, t, "kill", Kill);
    SetConstructorFunction(context, target, "Process", t);
    SetMethod(context, target, "setSpawnWithoutCopy", SetSpawnWithoutCopy);

    Local<Object> constants = Object::New(isolate);
    PropertyAttribute attributes =
        static_cast<PropertyAttribute>(ReadOnly | DontDelete);
    auto define = [&](const char* name, int value) {
      constants
          ->DefineOwnProperty(context, OneByteString(isolate, name),
                              Integer::New(isolate, value), attributes)
          .Check();
    };
    define("kProcessFlagDetached", kProcessFlagDetached);
    define("kProcessFlagWindowsHide", kProcessFlagWindowsHide);
    define("kProcessFlagWindowsVerbatimArguments",
           kProcessFlagWindowsVerbatimArguments);
    target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
        .Check();
  }

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    registry->Register(New);
    registry->Register(Spawn);
    registry->Register(Kill);
    registry->Register(SetSpawnWithoutCopy);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "ProcessWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  ProcessWrap(Environment* env, Local<Object> object)
      : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                   AsyncWrap::PROVIDER_PROCESSWRAP) {
    // Only a spawn makes the handle exist; until then pid_ is 0, so a kill
    // before any spawn finds none.
    MarkAsUninitialized();
  }

  // The handle is closed by now; its memory goes with this object.
  ~ProcessWrap() override {
    if (!stand_in_) return;
    std::lock_guard<std::mutex> lock(stand_ins_mutex);
    stand_ins.erase(reinterpret_cast<const uv_handle_t*>(&handle_.timer));
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    Environment* env = Environment::GetCurrent(args);
    new ProcessWrap(env, args.This());
  }

  // Fills the stdio containers; false with an exception pending.
  static bool ParseStdio(Environment* env, Local<Array> stdio,
                         std::vector<uv_stdio_container_t>* containers) {
    Local<Context> context = env->context();
    Isolate* isolate = env->isolate();
    uint32_t count = stdio->Length();
    containers->assign(count, uv_stdio_container_t{});
    for (uint32_t i = 0; i < count; i++) {
      Local<Value> entry_value;
      if (!stdio->Get(context, i).ToLocal(&entry_value)) return false;
      THROW_IF_ARG_FAILS(env, entry_value->IsObject(), false);
      Local<Object> entry = entry_value.As<Object>();
      Local<Value> type_value;
      if (!entry->Get(context, FIXED_ONE_BYTE_STRING(isolate, "type"))
               .ToLocal(&type_value))
        return false;
      Utf8Value type(isolate, type_value);
      std::string_view kind = type.ToStringView();
      uv_stdio_container_t& c = (*containers)[i];
      if (kind == "ignore") {
        c.flags = UV_IGNORE;
      } else if (kind == "pipe" || kind == "overlapped" || kind == "wrap") {
        Local<Value> handle;
        if (!entry->Get(context, FIXED_ONE_BYTE_STRING(isolate, "handle"))
                 .ToLocal(&handle))
          return false;
        THROW_IF_ARG_FAILS(env, handle->IsObject(), false);
        LibuvStreamWrap* wrap =
            BaseObject::FromJSObject<LibuvStreamWrap>(handle.As<Object>());
        THROW_IF_ARG_FAILS(env, wrap != nullptr && wrap->stream() != nullptr,
                           false);
        uv_stream_t* stream = wrap->stream();
        if (kind == "wrap") {
          c.flags = UV_INHERIT_STREAM;
        } else {
          c.flags = static_cast<uv_stdio_flags>(
              UV_CREATE_PIPE | UV_READABLE_PIPE | UV_WRITABLE_PIPE |
              (kind == "overlapped" ? UV_OVERLAPPED_PIPE : 0));
        }
        c.data.stream = stream;
      } else {
        Local<Value> fd_value;
        if (!entry->Get(context, FIXED_ONE_BYTE_STRING(isolate, "fd"))
                 .ToLocal(&fd_value))
          return false;
        THROW_IF_ARG_FAILS(env, fd_value->IsInt32(), false);
        c.flags = UV_INHERIT_FD;
        c.data.fd = fd_value.As<Int32>()->Value();
      }
    }
    return true;
  }

  static void Spawn(const FunctionCallbackInfo<Value>& args) {
    ProcessWrap* wrap = BaseObject::FromJSObject<ProcessWrap>(args.This());
    if (wrap == nullptr) return;
    Environment* env = wrap->env();
    Isolate* isolate = env->isolate();
    Local<Context> context = env->context();

    uv_process_options_t options{};
    options.exit_cb = OnExit;

    // The permission comes first: a refused caller learns nothing from
    // argument errors.
    std::string file_text;
    if (args[0]->IsString()) file_text = *Utf8Value(isolate, args[0]);
    if (!permission::CheckOrThrow(env, permission::PermissionScope::kChildProcess,
                                  file_text))
      return;
    THROW_IF_ARG_FAILS(env, args[0]->IsString());
    options.file = file_text.c_str();

    Local<Value> uid_v = args[6];
    if (!uid_v->IsUndefined() && !uid_v->IsNull()) {
      THROW_IF_ARG_FAILS(env, uid_v->IsInt32());
      options.flags |= UV_PROCESS_SETUID;
      options.uid = static_cast<uv_uid_t>(uid_v.As<Int32>()->Value());
    }
    Local<Value> gid_v = args[7];
    if (!gid_v->IsUndefined() && !gid_v->IsNull()) {
      THROW_IF_ARG_FAILS(env, gid_v->IsInt32());
      options.flags |= UV_PROCESS_SETGID;
      options.gid = static_cast<uv_gid_t>(gid_v.As<Int32>()->Value());
    }

    CStringVector argv;
    if (args[1]->IsArray()) {
      if (!ReadStringArray(env, args[1].As<Array>(), &argv)) return;
      options.args = argv.Get();
    }

    std::string cwd;
    if (args[2]->IsString() && args[2].As<String>()->Length() > 0) {
      Utf8Value text(isolate, args[2]);
      cwd.assign(*text, text.length());
      options.cwd = cwd.c_str();
    }

    CStringVector envp;
    if (args[3]->IsArray()) {
      if (!ReadStringArray(env, args[3].As<Array>(), &envp)) return;
      options.env = envp.Get();
    }

    if (!args[4]->IsArray()) {
      THROW_ERR_INVALID_ARG_TYPE(env, "options.stdio must be an array");
      return;
    }
    std::vector<uv_stdio_container_t> stdio;
    if (!ParseStdio(env, args[4].As<Array>(), &stdio)) return;
    options.stdio = stdio.data();
    options.stdio_count = static_cast<int>(stdio.size());

    THROW_IF_ARG_FAILS(env, args[5]->IsUint32());
    uint32_t flags = args[5].As<v8::Uint32>()->Value();
    if (flags & kProcessFlagDetached) options.flags |= UV_PROCESS_DETACHED;
    if (flags & kProcessFlagWindowsHide) options.flags |= UV_PROCESS_WINDOWS_HIDE;
    if (flags & kProcessFlagWindowsVerbatimArguments)
      options.flags |= UV_PROCESS_WINDOWS_VERBATIM_ARGUMENTS;
    if (env->hide_console_windows())
      options.flags |= UV_PROCESS_WINDOWS_HIDE_CONSOLE;

    if (wrap->spawned_) {
      THROW_ERR_INVALID_STATE(env, "The process handle was spawned already");
      return;
    }
    wrap->spawned_ = true;
    int err = 0;
    if (!wrap->SpawnWithoutCopy(options, &err)) {
      err = uv_spawn(env->event_loop(), &wrap->handle_.process, &options);
      // libuv set the handle up even when the spawn failed: it needs a close.
      wrap->MarkAsInitialized();
      if (err == 0) {
        CHECK_EQ(wrap->handle_.process.data, static_cast<HandleWrap*>(wrap));
        wrap->pid_ = wrap->handle_.process.pid;
      }
    }
    if (err == 0) {
      if (wrap->object()
              ->Set(context, env->isolate_data()->pid_string(),
                    Integer::New(isolate, wrap->pid_))
              .IsNothing())
        return;
    }
    args.GetReturnValue().Set(err);
  }

  // libuv forks, which copies the whole parent's page tables and then
  // faults on every page either side writes. Here the child shares the
  // parent's memory until its exec (posix_spawn), set up as libuv's child
  // sets itself up, and its exit is watched through SIGCHLD as libuv does.
  // This covers what the common spawn asks for; anything else (user or
  // group ids, a stdio layout that needs reordering, a command the PATH
  // search does not find here) returns false with nothing changed, for
  // uv_spawn to do. Once started, `*err` is the spawn's outcome: the
  // errno of the step that failed, as libuv's child reports it.
  bool SpawnWithoutCopy(const uv_process_options_t& options, int* err_out) {
    if (!spawn_without_copy) return false;
    if (options.args == nullptr || options.args[0] == nullptr) return false;
    if (options.flags & (UV_PROCESS_SETUID | UV_PROCESS_SETGID)) return false;
    const int count = options.stdio_count;
    // What each child descriptor gets: a descriptor of ours, or -1 for
    // /dev/null (0 to 2) or nothing (above).
    std::vector<int> use(count, -1);
    // Socket pairs made here, [ours, the child's].
    std::vector<std::pair<int, int>> pairs(count, {-1, -1});
    auto close_pairs = [&] {
      for (auto& pair : pairs) {
        if (pair.first >= 0) close(pair.first);
        if (pair.second >= 0) close(pair.second);
      }
    };
    for (int i = 0; i < count; i++) {
      const uv_stdio_container_t& c = options.stdio[i];
      if (c.flags & UV_CREATE_PIPE) {
        if (c.data.stream->type != UV_NAMED_PIPE) {
          close_pairs();
          return false;
        }
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
          close_pairs();
          return false;
        }
        pairs[i] = {fds[0], fds[1]};
        use[i] = fds[1];
      } else if (c.flags & UV_INHERIT_FD) {
        use[i] = c.data.fd;
      } else if (c.flags & UV_INHERIT_STREAM) {
        uv_os_fd_t fd;
        if (uv_fileno(reinterpret_cast<uv_handle_t*>(c.data.stream), &fd) != 0) {
          close_pairs();
          return false;
        }
        use[i] = fd;
      }
      // A descriptor the child sets up earlier would be overwritten before
      // its turn; libuv moves those aside first.
      if (use[i] >= 0 && use[i] != i && use[i] < count) {
        close_pairs();
        return false;
      }
    }
    std::vector<std::string> candidates;
    if (!PathCandidates(options.file, options.env, &candidates) ||
        candidates.empty()) {
      close_pairs();
      return false;
    }

    SpawnObjects spawn;
    int err = 0;
    for (int i = 0; i < count && err == 0; i++) {
      if (use[i] < 0) {
        if (i <= 2)
          err = posix_spawn_file_actions_addopen(
              &spawn.actions, i, "/dev/null", i == 0 ? O_RDONLY : O_RDWR, 0);
      } else {
        // dup2 onto itself clears close-on-exec.
        err = posix_spawn_file_actions_adddup2(&spawn.actions, use[i], i);
      }
    }
    // Descriptors handed on under another number are not left to the
    // child under their own.
    for (int i = 0; i < count && err == 0; i++) {
      if (use[i] < count) continue;
      bool seen = false;
      for (int j = 0; j < i; j++) seen = seen || use[j] == use[i];
      if (!seen) err = posix_spawn_file_actions_addclose(&spawn.actions, use[i]);
    }
    if (err == 0 && options.cwd != nullptr)
      err = posix_spawn_file_actions_addchdir_np(&spawn.actions, options.cwd);
    sigset_t defaults, empty;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int n = 1; n < 32; n++) {
      if (n != SIGKILL && n != SIGSTOP) sigaddset(&defaults, n);
    }
    // The C library's two internal signals (32 and 33): its spawn leaves
    // them ignored in the child unless named here, where libuv's child
    // execs with them at their default. sigaddset refuses them; the set
    // is one bit per signal, signal n at bit n - 1.
    reinterpret_cast<unsigned long*>(&defaults)[0] |= (1UL << 31) | (1UL << 32);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.flags & UV_PROCESS_DETACHED) flags |= POSIX_SPAWN_SETSID;
    if (err == 0) err = posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    if (err == 0) err = posix_spawnattr_setsigmask(&spawn.attributes, &empty);
    if (err == 0) err = posix_spawnattr_setflags(&spawn.attributes, flags);
    if (err != 0) {
      close_pairs();
      return false;
    }
    // The child's standard descriptors block, as libuv leaves them; the
    // flag belongs to the shared open file, so setting it here is the same.
    for (int i = 0; i < count && i <= 2; i++) {
      if (use[i] < 0 || pairs[i].second >= 0) continue;
      int fl = fcntl(use[i], F_GETFL);
      if (fl != -1 && (fl & O_NONBLOCK)) fcntl(use[i], F_SETFL, fl & ~O_NONBLOCK);
    }
    // The reaper watches before the child exists, so its end cannot be
    // missed. The handle the wrapper holds is a timer that never fires:
    // active while the child runs, it keeps the loop alive and answers ref
    // and unref as libuv's process handle does. From here on it needs a
    // close, as libuv's does even after a failed spawn.
    ChildReaper* reaper = ChildReaper::ForEnvironment(env());
    CHECK_EQ(uv_timer_init(env()->event_loop(), &handle_.timer), 0);
    handle_.timer.data = static_cast<HandleWrap*>(this);
    SetStandIn(&handle_.timer, 0);
    stand_in_ = true;
    MarkAsInitialized();
    char** envp = options.env != nullptr ? options.env : environ;
    pid_t pid;
    // The exec's PATH search: past a file that is missing or whose
    // interpreter is, on to the next entry; a refused one is remembered
    // and reported if nothing later runs; any other failure ends it.
    bool refused = false;
    for (std::string& file : candidates) {
      err = posix_spawn(&pid, file.c_str(), &spawn.actions, &spawn.attributes,
                        options.args, envp);
      if (err == ENOEXEC) {
        // No known format: the shell runs it, as the exec's search does.
        std::vector<char*> shell_args = {const_cast<char*>("/bin/sh"),
                                         file.data()};
        for (char** arg = options.args + 1; *arg != nullptr; arg++)
          shell_args.push_back(*arg);
        shell_args.push_back(nullptr);
        err = posix_spawn(&pid, "/bin/sh", &spawn.actions, &spawn.attributes,
                          shell_args.data(), envp);
      }
      if (err == EACCES) {
        refused = true;
        continue;
      }
      if (!SearchGoesOn(err)) break;
    }
    if (refused && SearchGoesOn(err)) err = EACCES;
    if (err != 0) {
      close_pairs();
      *err_out = -err;  // libuv's codes are negative errno values
      return true;
    }
    pid_ = pid;
    SetStandIn(&handle_.timer, pid);
    CHECK_EQ(uv_timer_start(
                 &handle_.timer, [](uv_timer_t*) {}, kNeverMs, 0),
             0);
    reaper->Watch(pid, this);
    reaper_ = reaper;
    for (int i = 0; i < count; i++) {
      if (pairs[i].first < 0) continue;
      close(pairs[i].second);
      CHECK_EQ(uv_pipe_open(reinterpret_cast<uv_pipe_t*>(
                                options.stdio[i].data.stream),
                            pairs[i].first),
               0);
    }
    return true;
  }

  void Close(Local<Value> close_callback = Local<Value>()) override {
    if (reaper_ != nullptr) {
      reaper_->Forget(this);
      reaper_ = nullptr;
    }
    HandleWrap::Close(close_callback);
  }

 public:
  // The reaper found the child ended with `wstatus`: report it as libuv
  // does, unless the wrapper is closing.
  void OnChildEnded(int wstatus) {
    reaper_ = nullptr;
    if (state() != kInitialized) return;
    uv_timer_stop(&handle_.timer);
    int64_t exit_status = 0;
    int term_signal = 0;
    if (WIFEXITED(wstatus)) exit_status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) term_signal = WTERMSIG(wstatus);
    ReportExit(this, exit_status, term_signal);
  }

  // The reaper goes with its environment, after the wrappers closed.
  void OnReaperGone() { reaper_ = nullptr; }

 private:
  static void Kill(const FunctionCallbackInfo<Value>& args) {
    ProcessWrap* wrap = BaseObject::FromJSObject<ProcessWrap>(args.This());
    if (wrap == nullptr) return;
    int signal;
    if (!args[0]->Int32Value(wrap->env()->context()).To(&signal)) return;
    // Without a child, pid 0 would signal our whole process group.
    if (wrap->pid_ <= 0) return args.GetReturnValue().Set(UV_ESRCH);
    args.GetReturnValue().Set(uv_kill(wrap->pid_, signal));
  }

  static void OnExit(uv_process_t* handle, int64_t exit_status,
                     int term_signal) {
    ReportExit(static_cast<ProcessWrap*>(static_cast<HandleWrap*>(handle->data)),
               exit_status, term_signal);
  }

  static void ReportExit(ProcessWrap* wrap, int64_t exit_status,
                         int term_signal) {
    Environment* env = wrap->env();
    HandleScope scope(env->isolate());
    Context::Scope context_scope(env->context());
    Local<Value> argv[] = {
        Number::New(env->isolate(), static_cast<double>(exit_status)),
        OneByteString(env->isolate(), signo_string(term_signal)),
    };
    Local<Value> callback;
    if (!wrap->object()
             ->Get(env->context(), env->isolate_data()->onexit_string())
             .ToLocal(&callback) ||
        !callback->IsFunction())
      return;
    wrap->MakeCallback(callback.As<v8::Function>(), arraysize(argv), argv);
  }

  // A child started by uv_spawn, or one started here and watched by the
  // loop's reaper; both begin with the common handle fields.
  union Handle {
    uv_process_t process;
    uv_timer_t timer;
  } handle_;
  pid_t pid_ = 0;
  // The reaper watching this wrapper's child; null when there is none.
  ChildReaper* reaper_ = nullptr;
  // One spawn per handle: a second would set up a handle the loop holds.
  bool spawned_ = false;
  // The handle is a timer standing in for the child, listed as such.
  bool stand_in_ = false;
};

ChildReaper* ChildReaper::ForEnvironment(Environment* env) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = by_loop_.find(env->event_loop());
  if (found != by_loop_.end()) return found->second;
  ChildReaper* reaper = new ChildReaper(env);
  by_loop_.emplace(env->event_loop(), reaper);
  return reaper;
}

ChildReaper::ChildReaper(Environment* env) : env_(env) {
  CHECK_EQ(uv_signal_init(env->event_loop(), &signal_), 0);
  signal_.data = this;
  CHECK_EQ(uv_signal_start(&signal_, OnSignal, SIGCHLD), 0);
  // The children's own handles hold the loop, not the watcher.
  uv_unref(reinterpret_cast<uv_handle_t*>(&signal_));
  env->AddCleanupHook(Cleanup, this);
}

void ChildReaper::Cleanup(void* arg) {
  ChildReaper* reaper = static_cast<ChildReaper*>(arg);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    by_loop_.erase(reaper->env_->event_loop());
  }
  for (Child& child : reaper->children_) {
    if (child.wrap != nullptr) child.wrap->OnReaperGone();
  }
  reaper->env_->CloseHandle(&reaper->signal_, [](uv_signal_t* handle) {
    delete static_cast<ChildReaper*>(handle->data);
  });
}

void ChildReaper::Forget(ProcessWrap* wrap) {
  for (Child& child : children_) {
    if (child.wrap == wrap) child.wrap = nullptr;
  }
  if (reporting_ == nullptr) return;
  for (auto& ended : *reporting_) {
    if (ended.first == wrap) ended.first = nullptr;
  }
}

void ChildReaper::OnSignal(uv_signal_t* handle, int signum) {
  static_cast<ChildReaper*>(handle->data)->Reap();
}

void ChildReaper::Reap() {
  // A burst of ends leaves many messages; once the first has reaped them
  // all, a look that reaps nothing shows the rest have no work.
  siginfo_t info;
  info.si_pid = 0;
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0) {
    return;
  }
  std::vector<std::pair<ProcessWrap*, int>> ended;
  for (size_t i = 0; i < children_.size();) {
    int wstatus = 0;
    pid_t reaped;
    do {
      reaped = waitpid(children_[i].pid, &wstatus, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // Still running, or reaped by someone else (libuv waits on in that
    // case too).
    if (reaped <= 0) {
      i++;
      continue;
    }
    if (children_[i].wrap != nullptr)
      ended.emplace_back(children_[i].wrap, wstatus);
    children_[i] = children_.back();
    children_.pop_back();
  }
  // Reports run script, which may close wrappers of this same batch.
  reporting_ = &ended;
  for (auto& [wrap, wstatus] : ended) {
    if (wrap != nullptr) wrap->OnChildEnded(wstatus);
  }
  reporting_ = nullptr;
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(process_wrap, ProcessWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(process_wrap,
                                ProcessWrap::RegisterExternalReferences)

}  // namespace vorn
