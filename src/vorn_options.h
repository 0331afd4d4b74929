#ifndef SRC_VORN_OPTIONS_H_
#define SRC_VORN_OPTIONS_H_

// The runtime's option sets, the table-driven parser that fills them, and the
// queries other parts make of the finished option table. Engine-free: values
// meant for the engine are only collected here (see vorn_engine_flags.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn {

struct HostPort {
  std::string host_name;
  uint16_t port;

  // A parsed host replaces ours only when it names one; the port always does.
  void Update(const HostPort& other) {
    if (!other.host_name.empty()) host_name = other.host_name;
    port = other.port;
  }
};

// Where the debugger's connection id is announced.
struct InspectPublishUid {
  bool console = false;
  bool http = false;
};

class Options {
 public:
  virtual void CheckOptions(std::vector<std::string>* errors,
                            std::vector<std::string>* argv) {}
  virtual ~Options() = default;
};

class DebugOptions : public Options {
 public:
  DebugOptions() = default;
  DebugOptions(const DebugOptions&) = default;
  DebugOptions& operator=(const DebugOptions&) = default;

  // Rewritten by the environment checks: false in watch mode, and in the
  // test runner unless its isolation is "none".
  bool debugger_attach_allowed = true;
  bool inspect = false;
  bool inspect_wait = false;
  bool debug = false;  // --debug and --debug-brk, both rejected by the check
  bool inspect_brk = false;
  bool inspect_brk_vorn = false;
  std::string inspect_publish_uid = "stderr,http";
  InspectPublishUid publish_uid;
  HostPort inspect_port{"127.0.0.1", 9229};

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

class EnvironmentOptions : public Options {
 public:
  EnvironmentOptions() = default;
  EnvironmentOptions(const EnvironmentOptions&) = default;
  EnvironmentOptions& operator=(const EnvironmentOptions&) = default;

  // Set at start-up when the engine flags ask for it; no option of its own.
  bool abort_on_uncaught_exception = false;
  std::vector<std::string> conditions;
  bool experimental_detect_module = true;
  bool disable_sigusr1 = false;
  bool experimental_print_required_tla = false;
  bool require_module = true;
  std::string dns_result_order;
  bool enable_source_maps = false;
  bool experimental_addon_modules = true;
  bool experimental_eventsource = false;
  bool experimental_ffi = false;
  bool experimental_websocket = true;
  bool experimental_sqlite = true;
  bool experimental_stream_iter = false;
  bool experimental_vfs = false;
  bool experimental_webstorage = true;
  std::string localstorage_file;
  bool experimental_global_navigator = true;
  bool experimental_import_text = false;
  bool experimental_import_meta_resolve = false;
  std::string input_type;
  bool entry_url = false;
  bool permission = false;
  bool permission_audit = false;
  std::vector<std::string> allow_fs_read;
  std::vector<std::string> allow_fs_write;
  bool allow_addons = false;
  bool allow_inspector = false;
  bool allow_child_process = false;
  bool allow_net = false;
  bool allow_wasi = false;
  bool allow_ffi = false;
  bool allow_openssl_store = false;
  bool allow_worker = false;
  bool experimental_repl_await = true;
  bool experimental_vm_modules = false;
  bool async_context_frame = true;
  bool expose_internals = false;
  bool force_vorn_api_uncaught_exceptions_policy = false;
  bool frozen_intrinsics = false;
  int64_t heapsnapshot_near_heap_limit = 0;
  std::string heapsnapshot_signal;
  bool network_family_autoselection = true;
  uint64_t network_family_autoselection_attempt_timeout = 500;
  uint64_t max_http_header_size = 16 * 1024;
  bool deprecation = true;
  bool force_async_hooks_checks = true;
  bool addons = true;
  bool global_search_paths = true;
  bool warnings = true;
  std::vector<std::string> disable_warning;
  bool force_context_aware = false;
  bool pending_deprecation = false;
  bool preserve_symlinks = false;
  bool preserve_symlinks_main = false;
  bool prof_process = false;
  std::string cpu_prof_dir;
  static constexpr uint64_t kDefaultCpuProfInterval = 1000;
  uint64_t cpu_prof_interval = kDefaultCpuProfInterval;
  std::string cpu_prof_name;
  bool cpu_prof = false;
  bool experimental_network_inspection = false;
  bool experimental_worker_inspection = false;
  bool experimental_storage_inspection = false;
  bool experimental_inspector_network_resource = false;
  std::string heap_prof_dir;
  std::string heap_prof_name;
  static constexpr uint64_t kDefaultHeapProfInterval = 512 * 1024;
  uint64_t heap_prof_interval = kDefaultHeapProfInterval;
  bool heap_prof = false;
  std::string redirect_warnings;
  std::string diagnostic_dir;
  std::vector<std::string> env_file;
  std::vector<std::string> env_file_if_exists;
  bool has_env_file_string = false;
  bool test = false;
  uint64_t test_concurrency = 0;
  uint64_t test_timeout = 0;
  bool experimental_test_coverage = false;
  bool test_force_exit = false;
  uint64_t test_coverage_branches = 0;
  uint64_t test_coverage_functions = 0;
  uint64_t test_coverage_lines = 0;
  bool experimental_test_module_mocks = false;
  bool test_update_snapshots = false;
  std::vector<std::string> test_name_pattern;
  std::vector<std::string> test_reporter;
  std::string test_rerun_failures;
  std::vector<std::string> test_reporter_destination;
  std::string test_global_setup;
  bool test_randomize = false;
  bool has_test_random_seed = false;
  uint64_t test_random_seed = 0;
  bool test_only = false;
  bool test_udp_no_try_send = false;
  std::string test_isolation = "process";
  std::string test_shard;
  std::vector<std::string> test_skip_pattern;
  std::vector<std::string> experimental_test_tag_filter;
  std::vector<std::string> test_coverage_include;
  bool test_coverage_include_all = false;
  std::vector<std::string> test_coverage_exclude;
  bool throw_deprecation = false;
  bool trace_deprecation = false;
  bool trace_exit = false;
  bool trace_sync_io = false;
  bool trace_tls = false;
  bool trace_uncaught = false;
  bool trace_warnings = false;
  bool trace_promises = false;
  bool trace_env = false;
  bool trace_env_js_stack = false;
  bool trace_env_native_stack = false;
  bool use_system_ca = false;
  std::string trace_require_module;
  bool extra_info_on_fatal_exception = true;
  std::string unhandled_rejections;
  std::vector<std::string> experimental_loader;
  bool verify_base_objects = false;
  bool watch = false;
  bool watch_preserve_output = false;
  std::string watch_kill_signal = "SIGTERM";
  std::vector<std::string> watch_path;
  bool check = false;
  bool has_eval_string = false;
  std::string eval;
  bool print = false;
  bool interactive = false;
  bool insecure_http_parser = false;
  bool use_env_proxy = false;
  bool tls_min_v1_0 = false;
  bool tls_min_v1_1 = false;
  bool tls_min_v1_2 = false;
  bool tls_min_v1_3 = false;
  bool tls_max_v1_2 = false;
  bool tls_max_v1_3 = false;
  std::string tls_keylog;
  std::vector<std::string> require;
  std::vector<std::string> import;
  bool strip_types = true;
  bool report_exclude_env = false;
  bool report_exclude_network = false;
  std::string experimental_config_file;
  std::string experimental_package_map;
  DebugOptions debug_options;

  DebugOptions* get_debug_options() { return &debug_options; }

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

class PerIsolateOptions : public Options {
 public:
  PerIsolateOptions() = default;
  // A copy shares the environment options; Clone() does not.
  PerIsolateOptions(const PerIsolateOptions&) = default;
  PerIsolateOptions& operator=(const PerIsolateOptions&) = default;

  std::shared_ptr<EnvironmentOptions> per_env =
      std::make_shared<EnvironmentOptions>();
  bool track_heap_objects = false;
  bool report_uncaught_exception = false;
  bool report_on_signal = false;
  bool experimental_shadow_realm = false;
  std::string max_old_space_size_percentage;
  // MiB as decimal text, worked out from the percentage by the checks.
  std::string max_old_space_size;
  int64_t stack_trace_limit = 10;
  std::string report_signal = "SIGUSR2";
  bool build_snapshot = false;
  std::string build_snapshot_config;

  EnvironmentOptions* get_per_env_options() { return per_env.get(); }
  std::shared_ptr<PerIsolateOptions> Clone() const;

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
  void HandleMaxOldSpaceSizePercentage(std::vector<std::string>* errors,
                                       const std::string& value);
  // The arithmetic of the above with the available memory given, so it can
  // be checked without depending on the machine.
  void HandleMaxOldSpaceSizePercentage(std::vector<std::string>* errors,
                                       const std::string& value,
                                       uint64_t available_memory);
};

extern const char kDefaultTlsCipherList[];

class PerProcessOptions : public Options {
 public:
  PerProcessOptions() = default;
  PerProcessOptions(const PerProcessOptions&) = default;
  PerProcessOptions& operator=(const PerProcessOptions&) = default;

  std::shared_ptr<PerIsolateOptions> per_isolate =
      std::make_shared<PerIsolateOptions>();
  std::string title;
  std::string trace_event_categories;
  std::string trace_event_file_pattern = "vorn_trace.${rotation}.log";
  int64_t v8_pool_size = 4;
  static constexpr int64_t kMaxV8PoolSize = 1024;
  bool zero_fill_buffers = false;
  bool debug_arraybuffer_allocations = false;
  std::string disable_proto;
  bool vorn_snapshot = true;
  std::string snapshot_blob;
  std::vector<std::string> security_revert;
  bool completion_bash = false;
  bool help = false;
  bool v8_options = false;
  bool version = false;
  std::string experimental_sea_config;
  std::string run;
  std::string build_sea;
  std::string icu_data_dir;
  std::string openssl_config;
  std::string tls_cipher_list = kDefaultTlsCipherList;
  int64_t secure_heap = 0;
  int64_t secure_heap_min = 2;
  bool ssl_openssl_cert_store = false;
  bool use_openssl_ca = false;
  bool use_bundled_ca = false;
  bool enable_fips_crypto = false;
  bool force_fips_crypto = false;
  bool openssl_legacy_provider = false;
  bool openssl_shared_config = false;
  bool disable_wasm_trap_handler = false;
  bool report_on_fatalerror = false;
  bool report_compact = false;
  std::string report_dir;
  std::string report_filename;
  std::string use_largepages = "off";
  bool trace_sigint = false;
  // The whole command line, recorded before any option is parsed.
  std::vector<std::string> cmdline;

  PerIsolateOptions* get_per_isolate_options() { return per_isolate.get(); }

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

enum OptionEnvvarSettings {
  kAllowedInEnvvar = 0,     // may appear in VORN_OPTIONS
  kDisallowedInEnvvar = 1,  // command line only
};

namespace options_parser {

enum OptionType {
  kNoOp = 0,
  kV8Option = 1,
  kBoolean = 2,
  kInteger = 3,
  kUInteger = 4,
  kString = 5,
  kHostPort = 6,
  kStringList = 7,
};

enum class OptionNamespaces {
  kNone = 0,
  kTest = 1,
  kWatch = 2,
  kPermission = 3,
};

const char* NamespaceText(OptionNamespaces ns);

HostPort SplitHostPort(const std::string& arg,
                       std::vector<std::string>* errors);
std::string RemoveBrackets(const std::string& host);
uint16_t ParseAndValidatePort(std::string_view port,
                              std::vector<std::string>* errors);
// The number a kInteger (`is_signed`) or kUInteger option's value gives;
// false when the value is not a decimal integer of that kind and range
// (text after the digits, a sign on an unsigned value, too many digits),
// with the option's error appended to `errors`.
bool ParseIntegerOptionValue(const std::string& name, const std::string& value,
                             bool is_signed, int64_t* signed_result,
                             uint64_t* unsigned_result,
                             std::vector<std::string>* errors);

struct OptionMappingDetails {
  OptionType type;
  std::string help_text;
};

// One parser per option set. A parent parser absorbs its child's tables
// (Insert), so the per-process parser knows every option of every set.
template <typename OptionsT>
class OptionsParser {
 public:
  using TargetType = OptionsT;

  virtual ~OptionsParser() = default;

  struct NoOp {};
  struct V8Option {};

  class BaseOptionField {
   public:
    virtual ~BaseOptionField() = default;
    virtual void* LookupImpl(OptionsT* options) const = 0;

    template <typename T>
    T* Lookup(OptionsT* options) const {
      return static_cast<T*>(LookupImpl(options));
    }
  };

  struct OptionInfo {
    OptionType type;
    std::shared_ptr<BaseOptionField> field;
    OptionEnvvarSettings env_setting;
    std::string help_text;
    bool default_is_true = false;
    std::string namespace_name;
  };

  struct Implication {
    OptionType type;
    std::string name;
    std::shared_ptr<BaseOptionField> target_field;
    bool target_value;
  };

  using OptionsMap = std::unordered_map<std::string, OptionInfo>;
  using AliasesMap =
      std::unordered_map<std::string, std::vector<std::string>>;
  using ImplicationsMap = std::unordered_multimap<std::string, Implication>;

  void AddOption(const char* name, const char* help_text,
                 bool OptionsT::*field, OptionEnvvarSettings env_setting,
                 bool default_is_true = false,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text,
                 int64_t OptionsT::*field, OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text,
                 uint64_t OptionsT::*field, OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text,
                 std::string OptionsT::*field,
                 OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text,
                 HostPort OptionsT::*field, OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text,
                 std::vector<std::string> OptionsT::*field,
                 OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text, NoOp tag,
                 OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);
  void AddOption(const char* name, const char* help_text, V8Option tag,
                 OptionEnvvarSettings env_setting,
                 OptionNamespaces ns = OptionNamespaces::kNone);

  void AddAlias(const char* from, const char* to);
  void AddAlias(const char* from, const std::vector<std::string>& to);

  void Implies(const char* from, const char* to);
  void ImpliesNot(const char* from, const char* to);

  template <typename ChildOptions>
  void Insert(const OptionsParser<ChildOptions>& child,
              ChildOptions* (OptionsT::*get_child)());

  void Parse(std::vector<std::string>* args,
             std::vector<std::string>* exec_args,
             std::vector<std::string>* v8_args, OptionsT* options,
             OptionEnvvarSettings required_env_settings,
             std::vector<std::string>* errors) const;

  const OptionsMap& options() const { return options_; }
  const AliasesMap& aliases() const { return aliases_; }
  const ImplicationsMap& implications() const { return implications_; }

 private:
  template <typename T>
  class SimpleOptionField;
  template <typename ChildOptions>
  class AdaptedField;
  struct ArgsInfo;

  template <typename T>
  void AddFieldOption(const char* name, const char* help_text,
                      T OptionsT::*field, OptionType type,
                      OptionEnvvarSettings env_setting, bool default_is_true,
                      OptionNamespaces ns);
  void AddFieldlessOption(const char* name, const char* help_text,
                          OptionType type, OptionEnvvarSettings env_setting,
                          OptionNamespaces ns);

  template <typename ChildOptions>
  static std::shared_ptr<BaseOptionField> Convert(
      std::shared_ptr<typename OptionsParser<ChildOptions>::BaseOptionField>
          original,
      ChildOptions* (OptionsT::*get_child)());

  OptionsMap options_;
  AliasesMap aliases_;
  ImplicationsMap implications_;

  template <typename OtherOptions>
  friend class OptionsParser;
};

class DebugOptionsParser : public OptionsParser<DebugOptions> {
 public:
  DebugOptionsParser();
};

class EnvironmentOptionsParser : public OptionsParser<EnvironmentOptions> {
 public:
  EnvironmentOptionsParser();
};

class PerIsolateOptionsParser : public OptionsParser<PerIsolateOptions> {
 public:
  PerIsolateOptionsParser() = delete;
  explicit PerIsolateOptionsParser(const EnvironmentOptionsParser& eop);
};

class PerProcessOptionsParser : public OptionsParser<PerProcessOptions> {
 public:
  PerProcessOptionsParser() = delete;
  explicit PerProcessOptionsParser(const PerIsolateOptionsParser& iop);
};

// The finished per-process table: every option, alias and implication.
const PerProcessOptionsParser& PerProcessParser();

// Parses with the singleton parser of that option set; instantiated for
// PerIsolateOptions and PerProcessOptions.
template <typename OptionsT>
void Parse(std::vector<std::string>* args,
           std::vector<std::string>* exec_args,
           std::vector<std::string>* v8_args, OptionsT* options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* errors);

using OptionMap = std::unordered_map<std::string, OptionMappingDetails>;

// The bash completion script printed by --completion-bash: it offers the
// names --help lists.
std::string GetBashCompletion();
// The option names --help lists (short spellings included), in its order.
std::vector<std::string> GetHelpOptionNames();
// Every option and alias name the command line takes ("--inspect", "-e"),
// for suggesting one in place of a mistyped name.
std::vector<std::string> GetOptionNames();
OptionMap MapEnvOptionsFlagInputType();
std::vector<std::string> MapAvailableNamespaces();
OptionMap MapOptionsByNamespace(const std::string& namespace_name);
std::unordered_map<std::string, OptionMap> MapNamespaceOptionsAssociations();

// Flags that reproduce the options' current state: switches that differ
// from their documented default, every number, non-empty strings, each list
// element and a set host-and-port. Internal and engine options are left out.
std::vector<std::string> GetOptionsAsFlags(PerProcessOptions* options);

// The option help printed by --help, built from the table, its
// descriptions wrapped to `columns`.
std::string GetHelpText(size_t columns);
// The width of the terminal on standard output, 80 when it is none.
size_t StandardOutputColumns();

// Index of the first argument that belongs to the program rather than to the
// runtime: the script name, or what follows "--". args[0] is the program name;
// the result is args.size() when every argument is a runtime option. Scanners
// that look for options in the raw command line stop here.
size_t FindFirstProgramArgument(const std::vector<std::string>& args);

}  // namespace options_parser

// Splits a VORN_OPTIONS-style text into arguments: spaces separate, double
// quotes group (and inside them a backslash escapes the next byte).
std::vector<std::string> ParseVornOptionsEnvVar(
    const std::string& text, std::vector<std::string>* errors);

// Copies the single-purpose VORN_* variables into the environment options.
// The getter returns the empty string for an absent variable.
void HandleEnvOptions(std::shared_ptr<EnvironmentOptions> env_options);
void HandleEnvOptions(
    std::shared_ptr<EnvironmentOptions> env_options,
    const std::function<std::string(const char* name)>& getter);

// getenv that refuses in set-user-id, set-group-id and capability-raised
// processes, where the environment is controlled by a less trusted user.
std::optional<std::string> SafeGetenvForOptions(const char* name);

namespace per_process {
extern std::mutex cli_options_mutex;
extern std::shared_ptr<PerProcessOptions> cli_options;
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_VORN_OPTIONS_H_
