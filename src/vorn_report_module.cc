// Where a report goes (file, standard output or error) with its progress
// lines, and the "report" binding: writing and getting reports and the
// report settings. The report module validates arguments first, so the
// binding asserts instead of throwing.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

#include "env-inl.h"
#include "permission/permission.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_diagnostic_filename.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file_utils.h"
#include "vorn_options.h"
#include "vorn_report.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// The process-wide settings are read one at a time under the options mutex.
template <typename T>
T ReadSetting(T PerProcessOptions::*field) {
  // The lock is held while the return value is copied out, so the caller gets its own copy and a
  // string setting cannot change under it. The mutex is not recursive: a caller must not already
  // hold it.
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  return (*per_process::cli_options).*field;
}

// T is deduced from the member pointer and from the argument, and the two must agree exactly. That
// is why the string setters below wrap their Utf8Value in std::string before calling.
template <typename T>
void WriteSetting(T PerProcessOptions::*field, T value) {
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  (*per_process::cli_options).*field = std::move(value);
}

// What a report leaves out. Both flags are fetched before writing starts, so one report uses one
// pair of answers from beginning to end.
struct Exclusions {
  bool network;
  bool env;
};

// With an environment its own options decide, the same ones that setExcludeNetwork and
// setExcludeEnv change. Without one the process-wide defaults are used.
Exclusions ExclusionsOf(Environment* env) {
  if (env != nullptr)
    return {env->options()->report_exclude_network,
            env->options()->report_exclude_env};
  // ReadSetting reaches only direct members of PerProcessOptions. These flags sit two levels
  // deeper, so the lock is taken here, once for both.
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  const EnvironmentOptions& defaults =
      *per_process::cli_options->per_isolate->per_env;
  return {defaults.report_exclude_network, defaults.report_exclude_env};
}

}  // namespace

namespace {

// The report's bytes go straight to the descriptor, and the first failed
// write is kept: a report cut short (full disk, size limit) is never called
// complete.
class ReportBuffer final : public std::streambuf {
 public:
  // The put area spans the whole buffer of 65536 bytes (1 << 16), so the stream calls overflow()
  // only when that is full.
  explicit ReportBuffer(int fd) : fd_(fd), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  // 0, or the errno of the first failed write. Read it after a flush, since bytes still in the
  // buffer have not been tried yet.
  int error() const { return error_; }

 protected:
  // Runs when the buffer is full: empties it, then stores c at its start. An eof for c means there
  // is no character to store, and not_eof() turns it into a value that still reports success.
  // Returning eof makes the stream mark itself bad.
  int_type overflow(int_type c) override {
    if (!WriteOut()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return WriteOut() ? 0 : -1; }

 private:
  // Loops because write() may take only part of the data: with 65536 bytes pending and 4096 taken,
  // the next round asks for the remaining 61440. Once error_ is set the loop is not entered again,
  // so later calls fail without writing.
  bool WriteOut() {
    const char* at = pbase();
    while (error_ == 0 && at < pptr()) {
      const ssize_t written = write(fd_, at, pptr() - at);
      if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // Standard output may be a non-blocking socket: wait for room.
          pollfd room = {fd_, POLLOUT, 0};
          // A timeout of -1 blocks this thread until the descriptor is ready. An interrupted poll
          // is no error: the loop simply tries the write again.
          if (poll(&room, 1, -1) < 0 && errno != EINTR) error_ = errno;
        } else if (errno != EINTR) {
          // An interrupted write is retried. Other errors are kept here, which ends the loop.
          error_ = errno;
        }
        continue;
      }
      at += written;
    }
    // The buffer is emptied after a failure too. The unwritten bytes are then dropped, and error_
    // is what remains to tell the caller.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0;
  }

  // Borrowed: this class never closes it. WriteReportTo closes the descriptor of a file it opened
  // and leaves standard output open.
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// What a refused file-system write permission leads to: an exception for reports a caller asked
// for, a line on standard error for those the runtime writes unasked.
enum class DeniedWrite { kThrow, kPrint };

// The common path of TriggerVornReport and WriteUnaskedReport: pick a name, open the target,
// write, close, and tell the outcome. Progress lines go to standard error, so a report sent to
// standard output is not mixed with them.
std::string WriteReportTo(Isolate* isolate, Environment* env,
                          std::string_view message, std::string_view trigger,
                          std::string_view name, Local<Value> error,
                          DeniedWrite denied) {
  // The argument wins over the configured name, which wins over a generated one. The comparison
  // with "stdout" and "stderr" comes after this choice, so the setting can select them as well.
  std::string filename(name);
  if (filename.empty()) filename = ReadSetting(&PerProcessOptions::report_filename);
  if (filename.empty()) {
    filename = DiagnosticFilename::MakeFilename(
        env != nullptr ? env->thread_id() : 0, "report", "json");
  }

  // The report carries the environment and the command line: it is
  // created readable by its owner only, as heap snapshots are.
  std::string directory;
  // Stays empty for standard output and standard error. The closing steps test it to know whether
  // there is a file to finish or remove.
  std::string path;
  // Stays -1 for "stderr", where the report goes through std::cerr instead of a ReportBuffer.
  int fd = -1;
  if (filename == "stdout") {
    // Straight to the descriptor, after what the process printed before.
    std::cout.flush();
    fflush(stdout);
    fd = STDOUT_FILENO;
  } else if (filename != "stderr") {
    directory = ReadSetting(&PerProcessOptions::report_dir);
    // With directory "/tmp/reports" and filename "a.json" the path is "/tmp/reports/a.json".
    // Without a directory the name is relative to the working directory unless it is absolute.
    path = directory.empty() ? filename : directory + "/" + filename;
    // Must come before open(), whose O_TRUNC would already have emptied an existing file. In
    // warning-only mode a missing grant does not stop the report.
    if (env != nullptr && env->permission()->enabled() &&
        !env->permission()->is_granted(
            env, permission::PermissionScope::kFileSystemWrite, path) &&
        !env->permission()->warning_only()) {
      // A report the runtime writes on its own must not end the process
      // over a refused permission: say why and go on.
      if (denied == DeniedWrite::kPrint) {
        std::cerr << "\nVorn.js report not written: no write permission for "
                  << path << std::endl;
      } else {
        permission::Permission::ThrowAccessDenied(
            env, permission::PermissionScope::kFileSystemWrite, path);
      }
      return std::string();
    }
    // An earlier file of the same name is replaced. O_CLOEXEC keeps the descriptor out of programs
    // started while the report is being written.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Saved at once, because the output below may itself change errno.
      const int open_errno = errno;
      std::cerr << "\nFailed to open Vorn.js report file: " << filename;
      if (!directory.empty()) std::cerr << " directory: " << directory;
      std::cerr << " (errno: " << open_errno << ")" << std::endl;
      return std::string();
    }
    // Ends without a newline, since the completion and failure lines begin with one.
    std::cerr << "\nWriting Vorn.js report to file: " << filename;
  }

  // Declared before the stream, so it is destroyed after it: the stream keeps a bare pointer to
  // this buffer.
  std::unique_ptr<ReportBuffer> buffer;
  std::unique_ptr<std::ostream> stream;
  std::ostream* out = &std::cerr;
  if (fd >= 0) {
    buffer = std::make_unique<ReportBuffer>(fd);
    stream = std::make_unique<std::ostream>(buffer.get());
    out = stream.get();
  }

  const bool compact = ReadSetting(&PerProcessOptions::report_compact);
  const Exclusions exclude = ExclusionsOf(env);
  report::WriteVornReport(isolate, env, message, trigger, filename, *out,
                          error, compact, exclude.network, exclude.env);
  int write_errno = 0;
  if (stream) {
    // A report smaller than the buffer may reach the descriptor only here, through sync(), so the
    // error is read after the flush and not before.
    stream->flush();
    write_errno = buffer->error();
  }
  // Only a file opened above is closed. Standard output belongs to the process and stays open.
  if (!path.empty()) {
    if (write_errno != 0) {
      RemovePartialFile(fd, path.c_str());
      close(fd);
    } else {
      // The result is negated to get a plain error number: -28 becomes 28, and 0 stays 0. A
      // failure at this step counts as a failed write.
      write_errno = -CloseWrittenFile(fd, path.c_str());
    }
  }
  // Reached with an error for standard output as well as for files. The empty result tells the
  // caller not to count on a report.
  if (write_errno != 0) {
    std::cerr << "\nFailed to write Vorn.js report file: " << filename;
    if (!directory.empty()) std::cerr << " directory: " << directory;
    std::cerr << " (errno: " << write_errno << ")" << std::endl;
    return std::string();
  }
  // On standard error the report itself is the last output, so no completion line is added after
  // it.
  if (filename != "stderr")
    std::cerr << "\nVorn.js report completed" << std::endl;
  else
    std::cerr.flush();
  // The name without its directory: for "/tmp/reports/a.json" the caller gets "a.json".
  return filename;
}

}  // namespace

// A refused write permission leaves an exception for the caller's script and returns "".
std::string TriggerVornReport(Isolate* isolate, Environment* env,
                              std::string_view message,
                              std::string_view trigger, std::string_view name,
                              Local<Value> error) {
  return WriteReportTo(isolate, env, message, trigger, name, error,
                       DeniedWrite::kThrow);
}

std::string TriggerVornReport(Isolate* isolate, std::string_view message,
                              std::string_view trigger, std::string_view name,
                              Local<Value> error) {
  Environment* env =
      isolate != nullptr ? Environment::GetCurrent(isolate) : nullptr;
  return TriggerVornReport(isolate, env, message, trigger, name, error);
}

std::string TriggerVornReport(Environment* env, std::string_view message,
                              std::string_view trigger, std::string_view name,
                              Local<Value> error) {
  return TriggerVornReport(env != nullptr ? env->isolate() : nullptr, env,
                           message, trigger, name, error);
}

void GetVornReport(Environment* env, std::string_view message,
                   std::string_view trigger, Local<Value> error,
                   std::ostream& out) {
  const Exclusions exclude = ExclusionsOf(env);
  // The file name is empty because there is no file. The compact setting is not consulted here,
  // while the exclusions are.
  report::WriteVornReport(env != nullptr ? env->isolate() : nullptr, env,
                          message, trigger, "", out, error, false,
                          exclude.network, exclude.env);
}

void GetVornReport(Isolate* isolate, std::string_view message,
                   std::string_view trigger, Local<Value> error,
                   std::ostream& out) {
  Environment* env =
      isolate != nullptr ? Environment::GetCurrent(isolate) : nullptr;
  const Exclusions exclude = ExclusionsOf(env);
  report::WriteVornReport(isolate, env, message, trigger, "", out, error,
                          false, exclude.network, exclude.env);
}

namespace report {

std::string WriteUnaskedReport(Isolate* isolate, Environment* env,
                               std::string_view message,
                               std::string_view trigger, Local<Value> error) {
  return WriteReportTo(isolate, env, message, trigger, "", error,
                       DeniedWrite::kPrint);
}

namespace {

// A fatal error's report, when --report-on-fatalerror asks; on the failing
// thread, with its isolate if it has one.
void WriteFatalReport(const char* message, const char* trigger) {
  if (!ReadSetting(&PerProcessOptions::report_on_fatalerror)) return;
  // Null when no isolate is entered on this thread. The report is then written with neither
  // isolate nor environment.
  Isolate* isolate = Isolate::TryGetCurrent();
  WriteUnaskedReport(isolate,
                     isolate != nullptr ? Environment::GetCurrent(isolate)
                                        : nullptr,
                     message, trigger, Local<Value>());
}

// The comma expression installs the hook during static initialization and yields true only to give
// the constant a value. Nothing reads the constant afterwards.
[[maybe_unused]] const bool fatal_report_hook_set =
    (fatal_report_hook = WriteFatalReport, true);

// Takes the event message, the trigger, a file name and the error value, and returns the name
// used, or "" when nothing was written.
void WriteReport(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 4);
  Utf8Value event(isolate, args[0]);
  Utf8Value trigger(isolate, args[1]);
  std::string filename;
  // Anything but a string leaves the name empty, which selects the configured or generated one.
  if (args[2]->IsString()) filename = *Utf8Value(isolate, args[2]);
  const std::string written =
      TriggerVornReport(env, *event, *trigger, filename, args[3]);
  Local<Value> result;
  // An empty result means the conversion failed, and the return value is left unset.
  if (ToV8Value(env->context(), written, isolate).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void GetReport(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 1);
  // A value that is not an object is replaced by an empty handle, so the report is written without
  // an error.
  Local<Value> error = args[0]->IsObject() ? args[0] : Local<Value>();
  // The report is built in memory, so this path opens no file, asks for no write permission and
  // prints no progress lines.
  std::ostringstream out;
  GetVornReport(env, "JavaScript API", "GetReport", error, out);
  Local<Value> result;
  if (ToV8Value(env->context(), out.str(), isolate).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// Sets the return value of the call, not a setting. The string getters below share it.
void SetString(const FunctionCallbackInfo<Value>& args,
               const std::string& value) {
  Local<Value> result;
  if (ToV8Value(args.GetIsolate()->GetCurrentContext(), value,
                args.GetIsolate())
          .ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void GetCompact(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(ReadSetting(&PerProcessOptions::report_compact));
}
void SetCompact(const FunctionCallbackInfo<Value>& args) {
  // Converts instead of checking: 0 or an empty string counts as false, where the other boolean
  // setters demand a real boolean.
  WriteSetting(&PerProcessOptions::report_compact,
               args[0]->BooleanValue(args.GetIsolate()));
}

void GetExcludeNetwork(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(env->options()->report_exclude_network);
}
// Held by the environment, so the change affects its own reports and takes no options mutex.
void SetExcludeNetwork(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsBoolean());
  env->options()->report_exclude_network = args[0]->IsTrue();
}

void GetExcludeEnv(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(env->options()->report_exclude_env);
}
void SetExcludeEnv(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsBoolean());
  env->options()->report_exclude_env = args[0]->IsTrue();
}

void GetDirectory(const FunctionCallbackInfo<Value>& args) {
  SetString(args, ReadSetting(&PerProcessOptions::report_dir));
}
// An empty string is accepted and means that reports are opened by file name alone.
void SetDirectory(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  WriteSetting(&PerProcessOptions::report_dir,
               std::string(*Utf8Value(args.GetIsolate(), args[0])));
}

void GetFilename(const FunctionCallbackInfo<Value>& args) {
  SetString(args, ReadSetting(&PerProcessOptions::report_filename));
}
// Setting an empty string brings back generated names.
void SetFilename(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  WriteSetting(&PerProcessOptions::report_filename,
               std::string(*Utf8Value(args.GetIsolate(), args[0])));
}

// The signal and uncaught-exception settings belong to the isolate, not the process, so they are
// used without the options mutex. The pointer is borrowed: use it within the call and do not keep
// it.
PerIsolateOptions* IsolateOptions(const FunctionCallbackInfo<Value>& args) {
  return Environment::GetCurrent(args)->isolate_data()->options().get();
}

void GetSignal(const FunctionCallbackInfo<Value>& args) {
  SetString(args, IsolateOptions(args)->report_signal);
}
void SetSignal(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  IsolateOptions(args)->report_signal = *Utf8Value(args.GetIsolate(), args[0]);
}

void ShouldReportOnFatalError(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(
      ReadSetting(&PerProcessOptions::report_on_fatalerror));
}
// Process-wide: this is the flag WriteFatalReport reads before it does anything else.
void SetReportOnFatalError(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsBoolean());
  WriteSetting(&PerProcessOptions::report_on_fatalerror, args[0]->IsTrue());
}

void ShouldReportOnSignal(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(IsolateOptions(args)->report_on_signal);
}
void SetReportOnSignal(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsBoolean());
  IsolateOptions(args)->report_on_signal = args[0]->IsTrue();
}

void ShouldReportOnUncaughtException(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(IsolateOptions(args)->report_uncaught_exception);
}
void SetReportOnUncaughtException(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsBoolean());
  IsolateOptions(args)->report_uncaught_exception = args[0]->IsTrue();
}

// One table feeds both Initialize and RegisterExternalReferences, so a function added here is
// bound and registered together. The first name is the script property, the second the C++
// callback.
#define REPORT_METHODS(V)                                           \
  V(writeReport, WriteReport)                                       \
  V(getReport, GetReport)                                           \
  V(getCompact, GetCompact)                                         \
  V(setCompact, SetCompact)                                         \
  V(getExcludeNetwork, GetExcludeNetwork)                           \
  V(setExcludeNetwork, SetExcludeNetwork)                           \
  V(getExcludeEnv, GetExcludeEnv)                                   \
  V(setExcludeEnv, SetExcludeEnv)                                   \
  V(getDirectory, GetDirectory)                                     \
  V(setDirectory, SetDirectory)                                     \
  V(getFilename, GetFilename)                                       \
  V(setFilename, SetFilename)                                       \
  V(getSignal, GetSignal)                                           \
  V(setSignal, SetSignal)                                           \
  V(shouldReportOnFatalError, ShouldReportOnFatalError)             \
  V(setReportOnFatalError, SetReportOnFatalError)                   \
  V(shouldReportOnSignal, ShouldReportOnSignal)                     \
  V(setReportOnSignal, SetReportOnSignal)                           \
  V(shouldReportOnUncaughtException, ShouldReportOnUncaughtException) \
  V(setReportOnUncaughtException, SetReportOnUncaughtException)

void Initialize(Local<Object> exports, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
#define V(name, function) SetMethod(context, exports, #name, function);
  REPORT_METHODS(V)
#undef V
}

// Lists the address of each callback bound in Initialize, so that a startup snapshot can refer to
// it.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
#define V(name, function) registry->Register(function);
  REPORT_METHODS(V)
#undef V
}

}  // namespace
}  // namespace report

VORN_BINDING_CONTEXT_AWARE_INTERNAL(report, report::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(report, report::RegisterExternalReferences)

}  // namespace vorn
