// The process entry and the once-per-process initialisation and tear-down:
// standard descriptors and signals, the binding registry, runtime options,
// the engine and its platform.
#include "vorn.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "crypto/crypto_root_store.h"
#include "crypto/crypto_util.h"
#include "debug_utils.h"
#include "large_pages/vorn_large_page.h"
#include "lazy_library.h"
#include "tracing/agent.h"
#include "util.h"
#include "uv_errors.h"
#include "v8-code-coverage.h"
#include "v8-start-up-code-cache.h"
#include "vorn_binding.h"
#include "vorn_credentials.h"
#include "vorn_engine_flags.h"
#include "vorn_main_instance.h"
#include "vorn_metadata.h"
#include "vorn_option_sources.h"
#include "vorn_options.h"
#include "vorn_perf.h"
#include "vorn_platform.h"
#include "vorn_profiling.h"
#include "vorn_sea.h"
#include "vorn_snapshot_builder.h"
#include "vorn_task_runner.h"
#include "vorn_version.h"

namespace vorn {

std::atomic<uint32_t> init_process_flags{0};
static std::atomic_bool init_called{false};

namespace per_process {
bool v8_initialized = false;
uint64_t vorn_start_time = 0;
std::unique_ptr<MultiIsolatePlatform> v8_platform;
tracing::Agent::Pointer tracing_agent;
}  // namespace per_process

// ---------------------------------------------------------------------------
// Standard descriptors and signals. Everything the signal handlers touch is
// written before they are installed.

namespace {

struct StdioState {
  int flags;
  bool is_tty;
  struct stat stat;
  struct termios termios;
};
StdioState stdio[3];

[[noreturn]] void FatalStdioError(const char* what) {
  std::fprintf(stderr, "%s failed while setting up standard I/O: %s\n", what,
               std::strerror(errno));
  DumpNativeBacktrace(stderr);
  std::fflush(stderr);
  std::abort();
}

void MakeStdioValid() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fstat(fd, &stdio[fd].stat) == 0) continue;
    if (errno != EBADF) FatalStdioError("fstat");
    int null_fd;
    do {
      null_fd = open("/dev/null", O_RDWR);
    } while (null_fd < 0 && errno == EINTR);
    if (null_fd < 0) FatalStdioError("open(/dev/null)");
    if (null_fd != fd) {
      int err;
      do {
        err = dup2(null_fd, fd);
      } while (err < 0 && errno == EINTR);
      CHECK_EQ(err, fd);
      close(null_fd);
    }
    if (fstat(fd, &stdio[fd].stat) != 0) FatalStdioError("fstat");
  }
}

void RecordStdio() {
  for (int fd = 0; fd <= 2; fd++) {
    StdioState& s = stdio[fd];
    do {
      s.flags = fcntl(fd, F_GETFL);
    } while (s.flags == -1 && errno == EINTR);
    CHECK_NE(s.flags, -1);
    if (uv_guess_handle(fd) != UV_TTY) continue;
    s.is_tty = true;
    int err;
    do {
      err = tcgetattr(fd, &s.termios);
    } while (err == -1 && errno == EINTR);
    CHECK_EQ(err, 0);
  }
}

}  // namespace

void SignalExit(int signo, siginfo_t*, void*) {
  ResetStdio();
  raise(signo);
}

void RegisterSignalHandler(int signal,
                           void (*handler)(int, siginfo_t*, void*),
                           bool reset_handler) {
  CHECK_NOT_NULL(handler);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = handler;
  sa.sa_flags = reset_handler ? SA_RESETHAND : 0;
  sigfillset(&sa.sa_mask);
  CHECK_EQ(sigaction(signal, &sa, nullptr), 0);
}

namespace {

// Inherited "ignored" dispositions would silently break child processes
// and scripts; real handlers (an embedder's, a preloaded library's) stay.
void ResetSignalHandlers() {
  for (int nr = 1; nr < 32; nr++) {
    if (nr == SIGKILL || nr == SIGSTOP) continue;
    struct sigaction act;
    std::memset(&act, 0, sizeof(act));
    if (nr == SIGPIPE || nr == SIGXFSZ) {
      act.sa_handler = SIG_IGN;
    } else {
      struct sigaction old;
      CHECK_EQ(0, sigaction(nr, nullptr, &old));
      if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_IGN) continue;
      act.sa_handler = SIG_DFL;
    }
    CHECK_EQ(0, sigaction(nr, &act, nullptr));
  }
}

void RaiseFileLimit() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == lim.rlim_max)
    return;
  uint64_t min = lim.rlim_cur;
  uint64_t max = 1 << 20;
  if (lim.rlim_max != RLIM_INFINITY) min = max = lim.rlim_max;
  do {
    lim.rlim_cur = min + (max - min) / 2;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      max = lim.rlim_cur;
    } else {
      min = lim.rlim_cur;
    }
  } while (min + 1 < max);
}

}  // namespace

void ResetStdio() {
  if (init_process_flags.load() & ProcessInitializationFlags::kSkipStdioSetup)
    return;
  uv_tty_reset_mode();
  for (int fd = 0; fd <= 2; fd++) {
    StdioState& s = stdio[fd];
    struct stat tmp;
    if (fstat(fd, &tmp) != 0) {
      CHECK_EQ(errno, EBADF);  // the program closed it
      continue;
    }
    // Reopened by the program onto another file: not ours to restore.
    if (tmp.st_dev != s.stat.st_dev || tmp.st_ino != s.stat.st_ino) continue;
    int flags;
    do {
      flags = fcntl(fd, F_GETFL);
    } while (flags == -1 && errno == EINTR);
    CHECK_NE(flags, -1);
    if ((flags ^ s.flags) & O_NONBLOCK) {
      flags &= ~O_NONBLOCK;
      flags |= s.flags & O_NONBLOCK;
      int err;
      do {
        err = fcntl(fd, F_SETFL, flags);
      } while (err == -1 && errno == EINTR);
      CHECK_NE(err, -1);
    }
    if (s.is_tty) {
      // A background job that does not own the terminal would be stopped
      // by SIGTTOU.
      sigset_t sa;
      sigemptyset(&sa);
      sigaddset(&sa, SIGTTOU);
      CHECK_EQ(0, pthread_sigmask(SIG_BLOCK, &sa, nullptr));
      int err;
      do {
        err = tcsetattr(fd, TCSANOW, &s.termios);
      } while (err == -1 && errno == EINTR);
      CHECK_EQ(0, pthread_sigmask(SIG_UNBLOCK, &sa, nullptr));
    }
  }
}

// ---------------------------------------------------------------------------
// Argument processing.

namespace {

constexpr int kExitInvalidArgument =
    static_cast<int>(ExitCode::kInvalidCommandLineArgument);
constexpr int kExitInvalidArgument2 =
    static_cast<int>(ExitCode::kInvalidCommandLineArgument2);

// No fix can be reverted in this runtime.
void Revert(const char* cve, std::string* error) {
  *error = std::string("Error: Attempt to revert an unknown CVE [") + cve + "]";
}

// The engine's own help does not apply: list what this runtime forwards.
void PrintEngineOptionHelp() {
  std::puts("Engine options accepted by this runtime:");
  for (const EngineFlagRule& rule : EngineFlagRules()) {
    if (rule.kind != EngineFlagKind::kForward) continue;
    std::printf("  %s%s\n", rule.name, rule.takes_value ? "=..." : "");
  }
}

bool Contains(const std::vector<std::string>& list, const char* entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

// The checks after parsing that need more than the parser: security
// reverts, --disable-proto, and the engine's share of the arguments.
int CheckProcessOptionsAndApplyEngineFlags(std::vector<std::string>* v8_args,
                                           std::vector<std::string>* errors) {
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    const PerProcessOptions& options = *per_process::cli_options;
    for (const std::string& cve : options.security_revert) {
      std::string message;
      Revert(cve.c_str(), &message);
      if (!message.empty()) {
        errors->push_back(message);
        return kExitInvalidArgument2;
      }
    }
    const std::string& proto = options.disable_proto;
    if (!proto.empty() && proto != "delete" && proto != "throw") {
      errors->push_back("invalid mode passed to --disable-proto");
      return kExitInvalidArgument2;
    }
  }
  if (v8_args->empty()) v8_args->push_back("vorn");
  if (!Contains(*v8_args, "--no-harmony-import-attributes"))
    v8_args->push_back("--harmony-import-attributes");
  if (!Contains(*v8_args, "--no-js-source-phase-imports"))
    v8_args->push_back("--js-source-phase-imports");
  if (Contains(*v8_args, "--prof")) {
    uv_loop_configure(uv_default_loop(), UV_LOOP_BLOCK_SIGNAL, SIGPROF);
    profiler::RequestTickLog();
  }
  return ApplyEngineFlags(*v8_args, errors);
}

// Collects the first line OpenSSL prints for its error queue; returning 0
// stops the walk there.
int CollectFirstErrorLine(const char* str, size_t len, void* out) {
  static_cast<std::string*>(out)->append(str, len).append("\n");
  return 0;
}

// The OpenSSL configuration chosen at start: the file (empty for the
// library's default) and the section of it this program reads.
struct OpenSslConfig {
  std::string file;
  const char* section = nullptr;
  std::string program;  // for the message of a failure at first use
};
OpenSslConfig openssl_config;

// Loads the OpenSSL configuration. A broken configuration is reported with
// the invalid-argument code: the library's reason code is no exit status
// (its low byte can be 0, which would report failure as success).
int LoadOpenSslConfig(const std::string& file,
                      std::vector<std::string>* errors) {
  // The library would wait on a FIFO for ever. Devices it reads as it
  // reads files (/dev/null is the usual way to name no configuration); a
  // missing file is the library's to ignore.
  struct stat info;
  if (!file.empty() && stat(file.c_str(), &info) == 0 &&
      (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    errors->push_back("OpenSSL configuration error:\n" + file +
                      ": not a regular file");
    return kExitInvalidArgument;
  }
  OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
  OPENSSL_INIT_set_config_filename(settings,
                                   file.empty() ? nullptr : file.c_str());
  OPENSSL_INIT_set_config_appname(settings, openssl_config.section);
  OPENSSL_INIT_set_config_file_flags(settings,
                                     CONF_MFLAGS_IGNORE_MISSING_FILE);
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, settings);
  OPENSSL_INIT_free(settings);
  if (ERR_peek_error() == 0) return 0;
  std::string message = "OpenSSL configuration error:\n";
  ERR_print_errors_cb(CollectFirstErrorLine, &message);
  ERR_clear_error();
  errors->push_back(message);
  return kExitInvalidArgument;
}

// Runs when libcrypto is first loaded, before anything else uses it. The
// default file is named explicitly, as the start would have found it: an
// OPENSSL_CONF the script set since then must not count. A broken file
// ends the process as it would have ended the start.
void LoadOpenSslConfigOnFirstUse() {
  std::string file =
      std::string(X509_get_default_cert_area()) + "/openssl.cnf";
  std::vector<std::string> errors;
  int code = LoadOpenSslConfig(file, &errors);
  if (code == 0) return;
  for (const std::string& error : errors) {
    std::fprintf(stderr, "%s: %s\n", openssl_config.program.c_str(),
                 error.c_str());
  }
  std::fflush(stderr);
  // Any thread can get here, with others running.
  _exit(code);
}

// A configuration named by option or environment (or FIPS, which needs the
// library) is read at start, so that a broken one stops the start. The
// library's default file is read when libcrypto is first loaded: most
// programs never load it (see src/lazy_library.h).
int InitializeOpenSsl(const std::string& program,
                      std::vector<std::string>* errors) {
  const PerProcessOptions& options = *per_process::cli_options;
  openssl_config.section =
      options.openssl_shared_config ? "openssl_conf" : "vidoze_conf";
  openssl_config.program = program;
  std::string file = options.openssl_config;
  if (file.empty()) file = SafeGetenvForOptions("OPENSSL_CONF").value_or("");
  bool fips = options.enable_fips_crypto || options.force_fips_crypto;
  if (file.empty() && !fips && lazylib::IsDeferred("crypto") &&
      !lazylib::IsLoaded("crypto")) {
    lazylib::SetLoadHook("crypto", LoadOpenSslConfigOnFirstUse);
    return 0;
  }
  return LoadOpenSslConfig(file, errors);
}

class InitializationResultImpl final : public InitializationResult {
 public:
  ExitCode exit_code() const override { return exit_code_; }
  bool early_return() const override { return early_return_; }
  const std::vector<std::string>& args() const override { return args_; }
  const std::vector<std::string>& exec_args() const override {
    return exec_args_;
  }
  const std::vector<std::string>& errors() const override { return errors_; }
  MultiIsolatePlatform* platform() const override { return platform_; }

  ExitCode exit_code_ = ExitCode::kNoFailure;
  std::vector<std::string> args_;
  std::vector<std::string> exec_args_;
  std::vector<std::string> errors_;
  bool early_return_ = false;
  MultiIsolatePlatform* platform_ = nullptr;
};

// Threads alive on the whole system (the fourth field of /proc/loadavg),
// or -1. The user's own count, which the limit is about, is no larger.
long SystemThreadCount() {
  FILE* file = std::fopen("/proc/loadavg", "re");
  if (file == nullptr) return -1;
  double loads[3];
  long running = 0;
  long total = -1;
  if (std::fscanf(file, "%lf %lf %lf %ld/%ld", &loads[0], &loads[1], &loads[2],
                  &running, &total) != 5) {
    total = -1;
  }
  std::fclose(file);
  return total;
}

void StartUvThreadPool() {
  static uv_work_t start;
  uv_queue_work(
      uv_default_loop(), &start, [](uv_work_t*) {}, [](uv_work_t*, int) {});
}

// libuv's pool size, read as libuv reads it.
unsigned UvThreadPoolSize() {
  constexpr unsigned kDefault = 4, kMost = 1024;
  const char* value = std::getenv("UV_THREADPOOL_SIZE");
  if (value == nullptr) return kDefault;
  long size = std::atol(value);
  return static_cast<unsigned>(std::clamp(size, 1L, static_cast<long>(kMost)));
}

// The threads a run may need besides the main one: the engine's helpers,
// which its first context starts (one per online processor, whatever the
// affinity, at least two and at most eight); the platform's pool and its
// scheduler, started with their first task; libuv's pool, started with the
// first file or DNS request, which aborts when it cannot make them; and the
// thread that waits for the inspector's signal.
unsigned ThreadsToStart(int pool_size) {
  constexpr long kMostEngineThreads = 8;
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  unsigned engine = static_cast<unsigned>(std::clamp(
      std::max(processors, static_cast<long>(uv_available_parallelism())), 2L,
      kMostEngineThreads));
  return engine + static_cast<unsigned>(pool_size) + 1 + UvThreadPoolSize() + 1;
}

// Under a limit on threads that leaves no plain room for them all, find
// out first whether that many more can be made at once. An engine that
// still cannot start its context later is reported by the main instance.
// Returns 0, or the error of the thread that could not be made; *tight is
// set when the limit was close enough to try.
// Whether a limit on threads leaves no plain room for those of a run.
bool ThreadLimitIsTight(int pool_size) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return false;
  unsigned count = ThreadsToStart(pool_size);
  long alive = SystemThreadCount();
  return alive < 0 || static_cast<rlim_t>(alive) + 2 * count >= limit.rlim_cur;
}

int TryStartEngineThreads(int pool_size, bool* tight) {
  *tight = ThreadLimitIsTight(pool_size);
  if (!*tight) return 0;
  unsigned count = ThreadsToStart(pool_size);
  // A thread that has ended no longer counts: each waits until all exist.
  uv_mutex_t hold;
  CHECK_EQ(uv_mutex_init(&hold), 0);
  uv_mutex_lock(&hold);
  auto wait = [](void* data) {
    auto* mutex = static_cast<uv_mutex_t*>(data);
    uv_mutex_lock(mutex);
    uv_mutex_unlock(mutex);
  };
  std::vector<uv_thread_t> threads(count);
  unsigned started = 0;
  int err = 0;
  while (started < count && err == 0) {
    err = uv_thread_create(&threads[started], wait, &hold);
    if (err == 0) ++started;
  }
  uv_mutex_unlock(&hold);
  for (unsigned i = 0; i < started; ++i) CHECK_EQ(uv_thread_join(&threads[i]), 0);
  uv_mutex_destroy(&hold);
  return err;
}

std::string ThreadStartError(int pool_size, int err) {
  return "could not start the engine's threads (" + uv::ErrorMessage(err) +
         "); the process thread limit leaves no room for --v8-pool-size=" +
         std::to_string(pool_size) + " and the engine";
}

}  // namespace

std::string EngineStartError() {
  int pool_size = static_cast<int>(per_process::cli_options->v8_pool_size);
  if (ThreadLimitIsTight(PlatformThreadPoolSize(pool_size)))
    return ThreadStartError(pool_size, UV_EAGAIN);
  return "could not start the engine (out of memory)";
}

namespace {

std::shared_ptr<InitializationResultImpl> InitializeOncePerProcessInternal(
    const std::vector<std::string>& args,
    ProcessInitializationFlags::Flags flags) {
  using PF = ProcessInitializationFlags::Flags;
  auto result = std::make_shared<InitializationResultImpl>();
  result->args_ = args;
  auto fail = [&](int code) {
    result->exit_code_ = static_cast<ExitCode>(code);
    result->early_return_ = true;
    return result;
  };

  if (!(flags & PF::kSkipDebugListParse))
    per_process::enabled_debug_list.Parse(nullptr);
  init_process_flags.store(flags);

  if (!(flags & PF::kSkipStdioSetup)) {
    atexit(ResetStdio);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    MakeStdioValid();
  }
  if (!(flags & PF::kSkipSignalSetup)) {
    sigset_t sigmask;
    sigemptyset(&sigmask);
    sigaddset(&sigmask, SIGUSR1);
    const int err = pthread_sigmask(SIG_SETMASK, &sigmask, nullptr);
    CHECK_EQ(err, 0);
    ResetSignalHandlers();
  }
  if (!(flags & PF::kSkipStdioSetup)) RecordStdio();
  if (!(flags & PF::kSkipSignalSetup)) {
    RegisterSignalHandler(SIGINT, SignalExit, true);
    RegisterSignalHandler(SIGTERM, SignalExit, true);
  }
  if (!(flags & PF::kSkipFileLimitRaise)) RaiseFileLimit();

  CHECK(!init_called.exchange(true));
  per_process::vorn_start_time = uv_hrtime();
  binding::RegisterBuiltinBindings();

  if (!(flags & (PF::kKeepStdioInheritable | PF::kSkipStdioSetup)))
    uv_disable_stdio_inheritance();

  per_process::cli_options->cmdline = args;
  std::vector<std::string> v8_args;
  v8_args.push_back(args.empty() ? "vorn" : args[0]);
  v8_args.push_back("--no-freeze-flags-after-init");
  v8_args.push_back("--rehash-snapshot");

  OptionSourceSettings sources;
  sources.use_vorn_options_env = !(flags & PF::kDisableVornOptionsEnv) &&
                                  sea::ShouldReadVornOptions();
  sources.parse_command_line = !(flags & PF::kSkipCommandLineOptions);
  int code = GatherRuntimeOptions(&result->args_, &result->exec_args_,
                                  &v8_args, &result->errors_, sources);
  if (code != 0) return fail(code);
  code = CheckProcessOptionsAndApplyEngineFlags(&v8_args, &result->errors_);
  if (code != 0) return fail(code);

  const PerProcessOptions& options = *per_process::cli_options;
  if (!options.title.empty()) uv_set_process_title(options.title.c_str());
  // The engine carries its own ICU with its data built in, so a data
  // directory could not reach Intl: the variable is refused like
  // --icu-data-dir (checked with the options) rather than ignored. The
  // versions of the system's ICU, which vorn's own text code uses, are
  // asked on first read.
  if (!(flags & PF::kSkipIcuSetup) && options.icu_data_dir.empty()) {
    std::string icu_data;
    if (credentials::SafeGetenv("VORN_ICU_DATA", &icu_data) && !icu_data.empty()) {
      result->errors_.push_back(
          "VORN_ICU_DATA is not supported: the engine's ICU data is built in");
      return fail(static_cast<int>(ExitCode::kInvalidCommandLineArgument));
    }
  }
  vorn_is_initialized = true;

  if (!(flags & PF::kSkipLargePages) &&
      (options.use_largepages == "on" || options.use_largepages == "silent")) {
    const int status = MapStaticCodeToLargePages();
    if (options.use_largepages == "on" && status != 0)
      result->errors_.emplace_back(LargePagesError(status));
  }

  // `--run` runs a package script and nothing else.
  if (!options.run.empty()) {
    result->exit_code_ = static_cast<ExitCode>(task_runner::RunTask(
        options.run, task_runner::GetPositionalArgs(args)));
    result->early_return_ = true;
    return result;
  }

  if (!(flags & PF::kSkipInfoOutput)) {
    if (options.version) {
      std::printf("%s\n", VORN_VERSION);
      return fail(0);
    }
    if (options.completion_bash) {
      std::printf("%s\n", options_parser::GetBashCompletion().c_str());
      return fail(0);
    }
    if (options.v8_options) {
      PrintEngineOptionHelp();
      return fail(0);
    }
    // Answered natively: the help script needs a bootstrapped environment,
    // and help must work even when none can start.
    if (options.help) {
      std::fputs(
          options_parser::GetHelpText(options_parser::StandardOutputColumns())
              .c_str(),
          stdout);
      return fail(0);
    }
  }

  if (!(flags & PF::kSkipOpenSslInit)) {
    code = InitializeOpenSsl(
        result->args_.empty() ? std::string("vorn") : result->args_[0],
        &result->errors_);
    if (code == 0 && !crypto::ProcessFipsOptions()) {
      std::string message = "OpenSSL error when trying to enable FIPS:\n";
      ERR_print_errors_cb(CollectFirstErrorLine, &message);
      ERR_clear_error();
      result->errors_.push_back(message);
      code = static_cast<int>(ExitCode::kGenericUserError);
    }
    // Present but empty still counts: the file name is then empty.
    std::string extra_ca_certs;
    if (credentials::SafeGetenv("VORN_EXTRA_CA_CERTS", &extra_ca_certs))
      crypto::UseExtraCaCerts(extra_ca_certs);
    if (code != 0) return fail(code);
  }

  if (!(flags & PF::kSkipPlatformInit)) {
    // This libuv has no thread naming; name the thread directly.
    pthread_setname_np(pthread_self(), "vorn-MainThread");
    int pool_size = static_cast<int>(options.v8_pool_size);
    // The trace agent exists before the engine and everything that may
    // record; file tracing starts at once when categories are given.
    per_process::tracing_agent = tracing::Agent::CreateDefault();
    static_cast<tracing::LegacyTracingAgent*>(
        per_process::tracing_agent.get())
        ->set_file_pattern(options.trace_event_file_pattern);
    if (!options.trace_event_categories.empty())
      per_process::tracing_agent->StartTracing(options.trace_event_categories);
    auto platform = std::make_unique<VornPlatform>(
        pool_size, per_process::tracing_agent->GetTracingController());
    int err = platform->thread_start_error();
    bool tight = false;
    if (err == 0)
      err = TryStartEngineThreads(PlatformThreadPoolSize(pool_size), &tight);
    if (err != 0) {
      result->errors_.push_back(ThreadStartError(pool_size, err));
      platform->Shutdown();
      return fail(static_cast<int>(ExitCode::kInvalidCommandLineArgument));
    }
    // libuv aborts when its pool cannot start, which would happen on some
    // later file request: while the room is known to be there, start it.
    if (tight) StartUvThreadPool();
    per_process::v8_platform = std::move(platform);
    v8::V8::InitializePlatform(per_process::v8_platform.get());
    result->platform_ = per_process::v8_platform.get();
  }
  // The engine has no separate native-object heap to start (no cppgc).
  if (!(flags & PF::kSkipEngineInit)) {
    // Counting must be on before the first realm exists; the test runner's
    // children get the flag too.
    const char* coverage_dir = std::getenv("VORN_V8_COVERAGE");
    if (options.per_isolate->per_env->experimental_test_coverage ||
        (coverage_dir != nullptr && *coverage_dir != '\0'))
      v8::CodeCoverage::Enable();
    if (!v8::V8::Initialize()) {
      result->errors_.push_back(EngineStartError());
      return fail(static_cast<int>(ExitCode::kInvalidCommandLineArgument));
    }
    performance::performance_v8_start = uv_hrtime();
  }
  // No WebAssembly trap handler: the engine installs its own signal
  // handling for out-of-bounds accesses.

  per_process::v8_initialized = true;
  return result;
}

}  // namespace

std::shared_ptr<InitializationResult> InitializeOncePerProcess(
    const std::vector<std::string>& args,
    ProcessInitializationFlags::Flags flags) {
  return InitializeOncePerProcessInternal(args, flags);
}

int ProcessGlobalArgs(std::vector<std::string>* args,
                      std::vector<std::string>* exec_args,
                      std::vector<std::string>* errors, int settings) {
  std::vector<std::string> v8_args;
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    options_parser::Parse(args, exec_args, &v8_args,
                          per_process::cli_options.get(),
                          static_cast<OptionEnvvarSettings>(settings), errors);
  }
  if (!errors->empty()) return kExitInvalidArgument;
  return CheckProcessOptionsAndApplyEngineFlags(&v8_args, errors);
}

void TearDownOncePerProcess() {
  using PF = ProcessInitializationFlags::Flags;
  const uint32_t flags = init_process_flags.load();
  ResetStdio();
  if (!(flags & PF::kSkipSignalSetup)) ResetSignalHandlers();
  per_process::v8_initialized = false;
  if (!(flags & PF::kSkipEngineInit)) v8::V8::Dispose();
  if (!(flags & PF::kSkipPlatformInit) && per_process::v8_platform) {
    // The last trace file is completed first.
    if (per_process::tracing_agent) per_process::tracing_agent->StopTracing();
    v8::V8::DisposePlatform();
    per_process::v8_platform->Shutdown();
    per_process::v8_platform.reset();
  }
  per_process::tracing_agent.reset();
  crypto::CleanupCachedRootCertificates();
}

// ---------------------------------------------------------------------------
// The process entry.

namespace {

// The first option given whose feature the engine cannot serve yet, or
// nullptr. Such an option is refused rather than accepted and ignored.
const char* UnservedOption(const PerProcessOptions& options) {
  (void)options;
  return nullptr;
}

ExitCode StartInternal(int argc, char** argv) {
  CHECK_GT(argc, 0);
  // libuv takes the original argv area for the process title first: the
  // rebuilt argv of an application lies elsewhere.
  argv = uv_setup_args(argc, argv);
  // An application's own runtime arguments go in before anything else
  // reads argv.
  sea::FixupArgsForSEA(&argc, &argv);
  std::vector<std::string> args(argv, argv + argc);

  std::shared_ptr<InitializationResultImpl> result =
      InitializeOncePerProcessInternal(args,
                                       ProcessInitializationFlags::kNoFlags);
  for (const std::string& error : result->errors())
    std::fprintf(stderr, "%s: %s\n", result->args().at(0).c_str(),
                 error.c_str());
  if (result->early_return()) return result->exit_code();

  uv_loop_configure(uv_default_loop(), UV_METRICS_IDLE_TIME);

  const PerProcessOptions& options = *per_process::cli_options;
  ExitCode exit_code;
  if (!options.experimental_sea_config.empty()) {
    exit_code = static_cast<ExitCode>(sea::WriteSingleExecutableBlob(
        options.experimental_sea_config, result->args(), result->exec_args()));
  } else if (!options.build_sea.empty()) {
    exit_code = static_cast<ExitCode>(sea::BuildSingleExecutable(
        options.build_sea, result->args(), result->exec_args()));
  } else if (const char* unserved = UnservedOption(options)) {
    std::fprintf(stderr, "%s: %s is not supported by this build\n",
                 args[0].c_str(), unserved);
    exit_code = ExitCode::kInvalidCommandLineArgument;
  } else if (options.per_isolate->build_snapshot) {
    if (options.per_isolate->build_snapshot_config.empty() &&
        result->args().size() <= 1) {
      std::fprintf(stderr,
                   "--build-snapshot must be used with an entry point "
                   "script.\nUsage: vorn --build-snapshot /path/to/entry.js\n");
      exit_code = ExitCode::kInvalidCommandLineArgument;
    } else {
      exit_code =
          GenerateAndWriteSnapshotData(result->args(), result->exec_args());
    }
  } else if (std::optional<SnapshotEntry> snapshot;
             !LoadSnapshotData(&snapshot)) {
    exit_code = ExitCode::kStartupSnapshotFailure;
  } else {
    // Every start bootstraps from the built-in scripts: the engine has no
    // start-up snapshot of a context. A snapshot's entry script runs
    // again on the bootstrapped environment.
    VornMainInstance main_instance(nullptr, uv_default_loop(),
                                   per_process::v8_platform.get(),
                                   result->args(), result->exec_args());
    if (snapshot.has_value()) main_instance.set_snapshot_entry(&*snapshot);
    exit_code = main_instance.Run();
#if !defined(__SANITIZE_ADDRESS__)
    // The environment is gone by now: its exit handlers, cleanup hooks and
    // at-exit callbacks have run. Disposing the isolate and the engine would
    // only hand back memory and threads that the system takes back anyway,
    // at a cost of milliseconds on every run. Sanitizer builds tear down in
    // full, so that their leak checks keep their meaning, and so does a
    // start-up recording, whose caches are written when the isolate goes.
    // The last trace file is completed first.
    if (!v8::StartUpCodeCache::Recording()) {
      if (per_process::tracing_agent) per_process::tracing_agent->StopTracing();
      Exit(exit_code);
    }
#endif
  }

  TearDownOncePerProcess();
  return exit_code;
}

}  // namespace

int Start(int argc, char** argv) {
  return static_cast<int>(StartInternal(argc, argv));
}

}  // namespace vorn
