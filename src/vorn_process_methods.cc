// The "process_methods" binding.
#include "vorn_process_methods.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <uv.h>

#include "base_object-inl.h"
#include "debug_utils.h"
#include "env-inl.h"
#if VORN_HAVE_INSPECTOR
#include "inspector/inspector_agent.h"
#endif
#include "permission/permission.h"
#include "signal_wrap.h"
#include "string_bytes.h"
#include "util.h"
#include "uv_errors.h"
#include "v8-code-coverage.h"
#include "vorn.h"
#include "vorn_array_buffer_allocator.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_dotenv.h"
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_perf.h"
#include "vorn_process.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"
#include "vorn_settings_file.h"

namespace vorn {

namespace per_process {
std::mutex umask_mutex;
extern uint64_t vorn_start_time;
}  // namespace per_process

namespace process {

using v8::Array;
using v8::CFunction;
using v8::Context;
using v8::Float64Array;
using v8::FunctionCallbackInfo;
using v8::HeapStatistics;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Uint32;
using v8::Value;

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
constexpr size_t kCwdBufferSize = 4096;

// --- The clock.

CFunction BindingData::fast_hrtime_(CFunction::Make(BindingData::FastHrtime));
CFunction BindingData::fast_hrtime_bigint_(
    CFunction::Make(BindingData::FastHrtimeBigInt));

BindingData::BindingData(Realm* realm, Local<Object> object)
    : BaseObject(realm, object), hrtime_buffer_(realm->isolate(), 3) {
  Isolate* isolate = realm->isolate();
  object
      ->Set(realm->context(), FIXED_ONE_BYTE_STRING(isolate, "hrtimeBuffer"),
            hrtime_buffer_.GetJSArray())
      .Check();
  MakeWeak();
}

void BindingData::WriteHrtime(uint64_t nanoseconds) {
  uint64_t seconds = nanoseconds / kNanosecondsPerSecond;
  hrtime_buffer_[0] = static_cast<uint32_t>(seconds >> 32);
  hrtime_buffer_[1] = static_cast<uint32_t>(seconds & 0xffffffff);
  hrtime_buffer_[2] = static_cast<uint32_t>(nanoseconds % kNanosecondsPerSecond);
}

void BindingData::WriteHrtimeBigInt(uint64_t nanoseconds) {
  // The script side reads elements 0 and 1 through a 64-bit view.
  memcpy(&hrtime_buffer_[0], &nanoseconds, sizeof(nanoseconds));
}

void BindingData::SlowHrtime(const FunctionCallbackInfo<Value>& args) {
  BindingData* data = BaseObject::FromJSObject<BindingData>(args.This());
  CHECK_NOT_NULL(data);
  data->WriteHrtime(uv_hrtime());
}

void BindingData::SlowHrtimeBigInt(const FunctionCallbackInfo<Value>& args) {
  BindingData* data = BaseObject::FromJSObject<BindingData>(args.This());
  CHECK_NOT_NULL(data);
  data->WriteHrtimeBigInt(uv_hrtime());
}

void BindingData::FastHrtime(Local<Value> receiver) {
  BaseObject::FromJSObject<BindingData>(receiver)->WriteHrtime(uv_hrtime());
}

void BindingData::FastHrtimeBigInt(Local<Value> receiver) {
  BaseObject::FromJSObject<BindingData>(receiver)->WriteHrtimeBigInt(
      uv_hrtime());
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("hrtime_buffer", hrtime_buffer_);
}

bool SignalEndsProcessByDefault(int signo) {
  if (signo <= 0) return false;
  switch (signo) {
    // Ignored by default.
    case SIGCHLD:
    case SIGWINCH:
    case SIGURG:
    case SIGCONT:
    // Stop, not end, the process by default.
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

namespace {

void ThrowUV(Isolate* isolate, int err, const char* syscall,
             const char* message = nullptr, const char* path = nullptr,
             const char* dest = nullptr) {
  isolate->ThrowException(
      UVException(isolate, err, syscall, message, path, dest));
}

// The caller's Float64Array of exactly `length` elements, as raw memory.
double* Float64Fields(Local<Value> value, size_t length) {
  CHECK(value->IsFloat64Array());
  Local<Float64Array> array = value.As<Float64Array>();
  CHECK_EQ(array->Length(), length);
  return reinterpret_cast<double*>(
      static_cast<char*>(array->Buffer()->Data()) + array->ByteOffset());
}

double Microseconds(const uv_timeval_t& time) {
  return 1e6 * static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_usec);
}

// --- Debugging and ending the process.

void DebugProcess(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (args.Length() < 1) {
    THROW_ERR_MISSING_ARGS(isolate, "Invalid number of arguments.");
    return;
  }
  CHECK(args[0]->IsNumber());
  pid_t pid = static_cast<pid_t>(args[0].As<Integer>()->Value());
  if (kill(pid, SIGUSR1) != 0)
    isolate->ThrowException(ErrnoException(isolate, errno, "kill"));
}

void DebugEnd(const FunctionCallbackInfo<Value>& args) {
#if VORN_HAVE_INSPECTOR
  Environment* env = Environment::GetCurrent(args);
  if (env->inspector_agent() != nullptr && env->inspector_agent()->IsListening())
    env->inspector_agent()->Stop();
#endif
}

void Abort(const FunctionCallbackInfo<Value>& args) {
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  abort();
}

void CauseSegfault(const FunctionCallbackInfo<Value>& args) {
  // The engine may handle SIGSEGV itself (for its own faults); this one
  // must end the process.
  signal(SIGSEGV, SIG_DFL);
  pthread_kill(pthread_self(), SIGSEGV);
}

void Kill(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  if (args.Length() < 2) {
    THROW_ERR_MISSING_ARGS(isolate, "Bad argument.");
    return;
  }
  Local<Context> context = env->context();
  int pid;
  int sig;
  if (!args[0]->Int32Value(context).To(&pid)) return;
  if (!args[1]->Int32Value(context).To(&sig)) return;

  const int own_pid = uv_os_getpid();
  const bool to_self = pid == 0 || pid == -1 || pid == own_pid ||
                       pid == -own_pid;
  // A signal whose default action ends the process will end it, unless a
  // script handles it: let at-exit work run first.
  if (to_self && SignalEndsProcessByDefault(sig) && !HasSignalJSHandler(sig)) RunAtExit(env);
  args.GetReturnValue().Set(uv_kill(pid, sig));
}

// Makes standard output and error blocking and writes out what libuv still
// holds queued for them: process.exit() ends the process without running the
// loop again, and a write cut short (a slow reader, a signal) would otherwise
// lose its tail. Walks libuv's write queue, whose layout its public header
// fixes. The script side then writes what its streams still buffer.
void FlushStdioWrites(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uv_walk(env->event_loop(), [](uv_handle_t* handle, void*) {
    if (handle->type != UV_NAMED_PIPE && handle->type != UV_TCP &&
        handle->type != UV_TTY) return;
    auto* stream = reinterpret_cast<uv_stream_t*>(handle);
    uv_os_fd_t fd;
    if (uv_is_closing(handle) || uv_fileno(handle, &fd) != 0 ||
        (fd != 1 && fd != 2)) return;
    uv_stream_set_blocking(stream, 1);
    void** head = stream->write_queue;
    for (auto** q = static_cast<void**>(head[0]); q != head;
         q = static_cast<void**>(q[0])) {
      auto* req = reinterpret_cast<uv_write_t*>(
          reinterpret_cast<char*>(q) - offsetof(uv_write_t, queue));
      for (unsigned i = req->write_index; i < req->nbufs; i++) {
        uv_buf_t* buf = &req->bufs[i];
        while (buf->len > 0) {
          ssize_t n = write(fd, buf->base, buf->len);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return;
          // Consumed as libuv would: the shutdown's last loop turn must not
          // write these bytes a second time.
          buf->base += n;
          buf->len -= static_cast<size_t>(n);
          stream->write_queue_size -= static_cast<size_t>(n);
        }
      }
    }
  }, nullptr);
}

// writeStdio(fd, text or bytes): writes the whole UTF-8 text (or the bytes
// of a typed array or DataView) to standard output or error before
// returning, for writers that run while no stream owns the descriptor. A
// descriptor left non-blocking by another process is waited on, not spun
// on. Returns true when all of it went out, else the count of bytes written
// before the error (the caller hands the rest to a writer that reports the
// error as it always does).
void WriteStdio(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsString() || args[1]->IsArrayBufferView());
  const int fd = args[0].As<Int32>()->Value();
  CHECK(fd == 1 || fd == 2);
  std::optional<Utf8Value> text;
  std::optional<ArrayBufferViewContents<char>> bytes;
  const char* data;
  size_t left;
  if (args[1]->IsString()) {
    text.emplace(args.GetIsolate(), args[1]);
    data = text->out();
    left = text->length();
  } else {
    bytes.emplace(args[1]);
    data = bytes->data();
    left = bytes->length();
  }
  size_t written = 0;
  while (left > 0) {
    ssize_t n = write(fd, data + written, left);
    if (n > 0) {
      written += static_cast<size_t>(n);
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd waiting = {fd, POLLOUT, 0};
      int ready = poll(&waiting, 1, -1);
      if (ready > 0 && (waiting.revents & POLLOUT) != 0) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    args.GetReturnValue().Set(static_cast<double>(written));
    return;
  }
  args.GetReturnValue().Set(true);
}

// Bootstrap is over and user code runs next: back to the engine's usual
// warm-up thresholds (once; later calls do nothing).
void EndStartUpTiering(const FunctionCallbackInfo<Value>& args) {
  Environment::GetCurrent(args)->EndStartUpTiering();
}

// The bootstrap milestone, marked from this binding so that an empty start
// loads no performance binding.
void MarkBootstrapComplete(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK_EQ(realm->kind(), Realm::Kind::kPrincipal);
  performance::MarkMilestone(realm->env(),
                             performance::VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE);
}

void ReallyExit(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  RunAtExit(env);
  int code = args[0]->Int32Value(env->context()).FromMaybe(0);
  env->Exit(static_cast<ExitCode>(code));
}

// --- Working directory and file-mode mask.

void Cwd(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->principal_realm()->has_run_bootstrapping_code());
  Isolate* isolate = args.GetIsolate();
  char buffer[kCwdBufferSize];
  size_t size = sizeof(buffer);
  int err = uv_cwd(buffer, &size);
  if (err != 0) {
    std::string message = "process.cwd failed with error ";
    message += uv::ErrorMessage(err);
    if (err == UV_ENOENT) {
      message += ", the current working directory was likely removed ";
      message += "without changing the working directory";
    }
    ThrowUV(isolate, err, "uv_cwd", message.c_str());
    return;
  }
  Local<Value> result;
  if (ToV8Value(env->context(), std::string_view(buffer, size), isolate)
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void Chdir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->owns_process_state());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  Isolate* isolate = args.GetIsolate();
  Utf8Value path(isolate, args[0]);
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kFileSystemRead,
                                path.ToStringView())) {
    return;
  }
  int err = uv_chdir(*path);
  if (err != 0) {
    char buffer[kCwdBufferSize];
    size_t size = sizeof(buffer);
    const bool have_cwd = uv_cwd(buffer, &size) == 0;
    ThrowUV(isolate, err, "chdir", nullptr, have_cwd ? buffer : nullptr,
            *path);
  }
}

void Umask(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->principal_realm()->has_run_bootstrapping_code());
  CHECK_EQ(args.Length(), 1);
  THROW_IF_ARG_FAILS(env, args[0]->IsUndefined() || args[0]->IsUint32());
  uint32_t old;
  {
    std::lock_guard<std::mutex> lock(per_process::umask_mutex);
    if (args[0]->IsUndefined()) {
      old = umask(0);
      umask(static_cast<mode_t>(old));
    } else {
      old = umask(static_cast<mode_t>(args[0].As<Uint32>()->Value()));
    }
  }
  args.GetReturnValue().Set(old);
}

// --- Memory and CPU figures.

void MemoryUsage(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  double* fields = Float64Fields(args[0], 5);
  size_t rss;
  int err = uv_resident_set_memory(&rss);
  if (err != 0) {
    ThrowUV(isolate, err, "uv_resident_set_memory");
    return;
  }
  fields[0] = static_cast<double>(rss);
  fields[1] = static_cast<double>(stats.total_heap_size());
  fields[2] = static_cast<double>(stats.used_heap_size());
  fields[3] = static_cast<double>(stats.external_memory());
  // Every live array buffer's contents, script-made ones included: those
  // never pass the isolate's allocator, whose own count would miss them.
  fields[4] = static_cast<double>(stats.array_buffer_memory());
}

void Rss(const FunctionCallbackInfo<Value>& args) {
  size_t rss;
  int err = uv_resident_set_memory(&rss);
  if (err != 0) {
    ThrowUV(args.GetIsolate(), err, "uv_resident_set_memory");
    return;
  }
  args.GetReturnValue().Set(static_cast<double>(rss));
}

void GetConstrainedMemory(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(
      static_cast<double>(uv_get_constrained_memory()));
}

void GetAvailableMemory(const FunctionCallbackInfo<Value>& args) {
#if UV_VERSION_HEX >= 0x012D00
  args.GetReturnValue().Set(static_cast<double>(uv_get_available_memory()));
#else
  // This libuv cannot ask the control group directly: free memory, no more
  // than what the group's limit leaves beside our resident set.
  uint64_t available = uv_get_free_memory();
  uint64_t limit = uv_get_constrained_memory();
  size_t rss = 0;
  if (limit != 0 && uv_resident_set_memory(&rss) == 0) {
    uint64_t left = limit > rss ? limit - rss : 0;
    available = std::min(available, left);
  }
  args.GetReturnValue().Set(static_cast<double>(available));
#endif
}

void CPUUsage(const FunctionCallbackInfo<Value>& args) {
  uv_rusage_t usage;
  int err = uv_getrusage(&usage);
  if (err != 0) {
    ThrowUV(args.GetIsolate(), err, "uv_getrusage");
    return;
  }
  double* fields = Float64Fields(args[0], 2);
  fields[0] = Microseconds(usage.ru_utime);
  fields[1] = Microseconds(usage.ru_stime);
}

void ThreadCPUUsage(const FunctionCallbackInfo<Value>& args) {
  // This libuv has no per-thread query; the kernel answers it directly.
  rusage usage;
  if (getrusage(RUSAGE_THREAD, &usage) != 0) {
    ThrowUV(args.GetIsolate(), uv_translate_sys_error(errno),
            "uv_getrusage_thread");
    return;
  }
  double* fields = Float64Fields(args[0], 2);
  fields[0] = 1e6 * static_cast<double>(usage.ru_utime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec);
  fields[1] = 1e6 * static_cast<double>(usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_stime.tv_usec);
}

void ResourceUsage(const FunctionCallbackInfo<Value>& args) {
  uv_rusage_t usage;
  int err = uv_getrusage(&usage);
  if (err != 0) {
    ThrowUV(args.GetIsolate(), err, "uv_getrusage");
    return;
  }
  double* fields = Float64Fields(args[0], 16);
  fields[0] = Microseconds(usage.ru_utime);
  fields[1] = Microseconds(usage.ru_stime);
  const uint64_t counters[] = {
      usage.ru_maxrss, usage.ru_ixrss,  usage.ru_idrss,   usage.ru_isrss,
      usage.ru_minflt, usage.ru_majflt, usage.ru_nswap,   usage.ru_inblock,
      usage.ru_oublock, usage.ru_msgsnd, usage.ru_msgrcv, usage.ru_nsignals,
      usage.ru_nvcsw,  usage.ru_nivcsw};
  for (size_t i = 0; i < arraysize(counters); i++)
    fields[2 + i] = static_cast<double>(counters[i]);
}

void Uptime(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uv_update_time(env->event_loop());
  double uptime =
      static_cast<double>(uv_hrtime() - per_process::vorn_start_time);
  args.GetReturnValue().Set(uptime / kNanosecondsPerSecond);
}

// --- What keeps the loop alive.

void GetActiveRequests(const FunctionCallbackInfo<Value>& args) {
  // No request wrapper of this build is owned by a script object yet.
  args.GetReturnValue().Set(Array::New(args.GetIsolate()));
}

void GetActiveHandles(const FunctionCallbackInfo<Value>& args) {
  // No handle wrapper of this build is owned by a script object yet.
  args.GetReturnValue().Set(Array::New(args.GetIsolate()));
}

void GetActiveResourcesInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  std::vector<Local<Value>> names;
  Local<String> timeout = FIXED_ONE_BYTE_STRING(isolate, "Timeout");
  int32_t timers = env->timeout_info()[0];
  for (int32_t i = 0; i < timers; i++) names.push_back(timeout);
  Local<String> immediate = FIXED_ONE_BYTE_STRING(isolate, "Immediate");
  uint32_t immediates = env->immediate_info()->ref_count();
  for (uint32_t i = 0; i < immediates; i++) names.push_back(immediate);
  args.GetReturnValue().Set(Array::New(isolate, names.data(), names.size()));
}

// --- Replacing the process image.

// Elements of a script array of strings, as UTF-8; false when reading one
// threw.
bool CopyStrings(Isolate* isolate, Local<Context> context, Local<Array> list,
                 std::vector<std::string>* out) {
  uint32_t length = list->Length();
  out->reserve(length);
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> element;
    Local<String> string;
    if (!list->Get(context, i).ToLocal(&element) ||
        !element->ToString(context).ToLocal(&string)) {
      return false;
    }
    out->push_back(Utf8Value(isolate, string).ToString());
  }
  return true;
}

std::vector<char*> NullTerminated(std::vector<std::string>* strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings->size() + 1);
  for (std::string& text : *strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void Execve(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = env->context();
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsArray());
  CHECK(args[2]->IsArray());
  Utf8Value file(isolate, args[0]);
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kChildProcess,
                                file.ToStringView())) {
    return;
  }

  // A conversion that throws is replaced by one coded error.
  std::vector<std::string> argv_strings;
  std::vector<std::string> env_strings;
  bool argv_ok;
  bool env_ok = false;
  {
    v8::TryCatch try_catch(isolate);
    argv_ok =
        CopyStrings(isolate, context, args[1].As<Array>(), &argv_strings);
    if (argv_ok) {
      env_ok = CopyStrings(isolate, context, args[2].As<Array>(), &env_strings);
    }
  }
  if (!argv_ok) {
    THROW_ERR_INVALID_ARG_VALUE(isolate, "Failed to deserialize argument.");
    return;
  }
  if (!env_ok) {
    THROW_ERR_INVALID_ARG_VALUE(isolate,
                                "Failed to deserialize environment variable.");
    return;
  }
  std::vector<char*> argv = NullTerminated(&argv_strings);
  std::vector<char*> envp = NullTerminated(&env_strings);

  // The new program inherits standard input, output and error.
  int saved_flags[3];
  for (int fd = 0; fd < 3; fd++) {
    int flags = fcntl(fd, F_GETFD);
    if (flags == -1 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == -1) {
      int err = errno;
      for (int restored = 0; restored < fd; restored++)
        fcntl(restored, F_SETFD, saved_flags[restored]);
      isolate->ThrowException(ErrnoException(isolate, err, "fcntl"));
      return;
    }
    saved_flags[fd] = flags;
  }

  execve(*file, argv.data(), envp.data());

  int err = errno;
  for (int fd = 0; fd < 3; fd++) fcntl(fd, F_SETFD, saved_flags[fd]);
  isolate->ThrowException(
      ErrnoException(isolate, err, "execve", nullptr, *file));
}

// --- .env files and warnings.

void LoadEnvFile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  std::string path = ".env";
  if (args.Length() == 1) {
    BufferValue value(isolate, args[0]);
    CHECK_NOT_NULL(*value);
    path = value.ToString();
  }
  if (!permission::CheckOrThrow(env, permission::PermissionScope::kFileSystemRead,
                                path)) {
    return;
  }

  // Read here rather than through the parser's own reader, which cannot
  // tell why a file failed: the caller gets the real reason. Devices and
  // oversized texts are refused instead of read without end.
  std::string text;
  int err = ReadSettingsFile(path.c_str(), &text);
  if (err == UV_EIO || err == UV_EISDIR) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "Contents of '%s' should be a valid string.",
                               path.c_str());
    return;
  }
  if (err != 0) {
    ThrowUV(isolate, err, "open", nullptr, path.c_str());
    return;
  }

  Dotenv dotenv;
  dotenv.ParseContent(text);
  // A variable that is already set keeps its value.
  env->env_vars()->SetMissing(isolate, dotenv.entries());
}

void SetEmitWarningSync(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsFunction());
  Environment* env = Environment::GetCurrent(args);
  env->principal_realm()->set_process_emit_warning_sync(
      args[0].As<v8::Function>());
}

// The engine's counts so far as LCOV text; empty unless the process was
// started with coverage on.
void GetCodeCoverage(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  std::string lcov = v8::CodeCoverage::TakeLcov(isolate);
  args.GetReturnValue().Set(
      v8::String::NewFromUtf8(isolate, lcov.data(), v8::NewStringType::kNormal,
                              static_cast<int>(lcov.size()))
          .ToLocalChecked());
}

}  // namespace

}  // namespace process

namespace binding {
// process.dlopen(module, filename[, flags]): loads a native add-on.
void DLOpen(const v8::FunctionCallbackInfo<v8::Value>& args);
}  // namespace binding

namespace process {

void BindingData::CreatePerIsolateProperties(IsolateData* isolate_data,
                                             Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  SetFastMethodNoSideEffect(isolate, target, "hrtime", SlowHrtime,
                            &fast_hrtime_);
  SetFastMethodNoSideEffect(isolate, target, "hrtimeBigInt", SlowHrtimeBigInt,
                            &fast_hrtime_bigint_);
  SetMethod(isolate, target, "_debugProcess", DebugProcess);
  SetMethod(isolate, target, "dlopen", binding::DLOpen);
  SetMethod(isolate, target, "abort", Abort);
  SetMethod(isolate, target, "causeSegfault", CauseSegfault);
  SetMethod(isolate, target, "chdir", Chdir);
  SetMethod(isolate, target, "umask", Umask);
  SetMethod(isolate, target, "memoryUsage", MemoryUsage);
  SetMethod(isolate, target, "constrainedMemory", GetConstrainedMemory);
  SetMethod(isolate, target, "availableMemory", GetAvailableMemory);
  SetMethod(isolate, target, "rss", Rss);
  SetMethod(isolate, target, "cpuUsage", CPUUsage);
  SetMethod(isolate, target, "threadCpuUsage", ThreadCPUUsage);
  SetMethod(isolate, target, "resourceUsage", ResourceUsage);
  SetMethod(isolate, target, "_debugEnd", DebugEnd);
  SetMethod(isolate, target, "_getActiveRequests", GetActiveRequests);
  SetMethod(isolate, target, "_getActiveHandles", GetActiveHandles);
  SetMethod(isolate, target, "getActiveResourcesInfo", GetActiveResourcesInfo);
  SetMethod(isolate, target, "_kill", Kill);
  SetMethod(isolate, target, "_rawDebug", RawDebug);
  SetMethodNoSideEffect(isolate, target, "cwd", Cwd);
  SetMethod(isolate, target, "reallyExit", ReallyExit);
  SetMethod(isolate, target, "flushStdioWrites", FlushStdioWrites);
  SetMethod(isolate, target, "writeStdio", WriteStdio);
  SetMethod(isolate, target, "endStartUpTiering", EndStartUpTiering);
  SetMethod(isolate, target, "markBootstrapComplete", MarkBootstrapComplete);
  SetMethod(isolate, target, "execve", Execve);
  SetMethodNoSideEffect(isolate, target, "uptime", Uptime);
  SetMethod(isolate, target, "patchProcessObject", PatchProcessObject);
  SetMethod(isolate, target, "loadEnvFile", LoadEnvFile);
  SetMethod(isolate, target, "setEmitWarningSync", SetEmitWarningSync);
  SetMethod(isolate, target, "getCodeCoverage", GetCodeCoverage);
}

void BindingData::CreatePerContextProperties(Local<Object> target,
                                             Local<Value> unused,
                                             Local<Context> context,
                                             void* priv) {
  Realm* realm = Realm::GetCurrent(context);
  // Weak: lives as long as the binding object the scripts keep.
  realm->AddBindingData<BindingData>(target);
}

}  // namespace process

VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    process_methods, process::BindingData::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(
    process_methods, process::BindingData::CreatePerIsolateProperties)

}  // namespace vorn
