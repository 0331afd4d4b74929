// The option table: what each parser registers, the order in which the
// parsers are built and merged, and the queries made of the finished table.

#include "vorn_options.h"  // NOLINT(build/include_inline)

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <uv.h>

#include "vorn_options-inl.h"

namespace vorn {

// An OpenSSL cipher string in order of preference, where the "!" entries remove suites for good.
// The pieces join without a separator, so each one but the last must end in a colon.
const char kDefaultTlsCipherList[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:"
    "DHE-RSA-AES256-SHA384:ECDHE-RSA-AES256-SHA256:DHE-RSA-AES256-SHA256:HIGH:"
    "!aNULL:!eNULL:!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA";

// Static initialisation order matters here: the mutex and the process-wide
// options first, then the parsers, each built from its child.
namespace per_process {
// Guards cli_options while a parse writes to it. The table queries further down need no lock, as
// the tables stay constant.
std::mutex cli_options_mutex;
// Exists before main, so start-up code can write to it without creating it.
// EnvironmentOptions::CheckOptions reads it too, whichever options object is being checked.
std::shared_ptr<PerProcessOptions> cli_options =
    std::make_shared<PerProcessOptions>();
}  // namespace per_process

namespace options_parser {

// These words are matched against the names in MapAvailableNamespaces, so a new namespace has to
// be added in both places with the same spelling.
const char* NamespaceText(OptionNamespaces ns) {
  switch (ns) {
    case OptionNamespaces::kTest:
      return "test";
    case OptionNamespaces::kWatch:
      return "watch";
    case OptionNamespaces::kPermission:
      return "permission";
    case OptionNamespaces::kNone:
      break;
  }
  return "";
}

namespace {
constexpr OptionEnvvarSettings kAllowed = kAllowedInEnvvar;
constexpr OptionEnvvarSettings kDisallowed = kDisallowedInEnvvar;
constexpr OptionNamespaces kTestNs = OptionNamespaces::kTest;
constexpr OptionNamespaces kWatchNs = OptionNamespaces::kWatch;
constexpr OptionNamespaces kPermissionNs = OptionNamespaces::kPermission;
}  // namespace

// Registers the inspector options. Each Implies call comes after the option it points to, because
// it aborts when the target is unknown. The forms with "=" are aliases that send the attached
// value to --inspect-port.
DebugOptionsParser::DebugOptionsParser() {
  AddOption("--inspect-port", "set host:port for inspector",
            &DebugOptions::inspect_port, kAllowed);
  AddAlias("--debug-port", "--inspect-port");

  AddOption("--inspect",
            "activate inspector on host:port (default: 127.0.0.1:9229)",
            &DebugOptions::inspect, kAllowed);
  // The order matters: the first word takes the attached value. With --inspect=9230 the port
  // option gets "9230" and --inspect follows as a plain switch. The other way round, --inspect
  // would drop the value and --inspect-port would take the next argument instead.
  AddAlias("--inspect=", {"--inspect-port", "--inspect"});

  // Old spellings, kept only so the checks can point to the new ones.
  AddOption("--debug", "", &DebugOptions::debug, kDisallowed);
  AddAlias("--debug=", "--debug");
  // Writes the same field as --debug, so a single check reports both.
  AddOption("--debug-brk", "", &DebugOptions::debug, kDisallowed);
  AddAlias("--debug-brk=", "--debug-brk");

  AddOption("--inspect-brk",
            "activate inspector on host:port and break at start of user "
            "script",
            &DebugOptions::inspect_brk, kAllowed);
  AddAlias("--inspect-brk=", {"--inspect-port", "--inspect-brk"});
  // Also sets inspect, so code that tests that one field sees this form as well.
  Implies("--inspect-brk", "--inspect");

  AddOption("--inspect-brk-vorn", "", &DebugOptions::inspect_brk_vorn,
            kDisallowed);
  AddAlias("--inspect-brk-vorn=", {"--inspect-port", "--inspect-brk-vorn"});
  Implies("--inspect-brk-vorn", "--inspect");

  AddOption("--inspect-wait",
            "activate inspector on host:port and wait for debugger to be "
            "attached",
            &DebugOptions::inspect_wait, kAllowed);
  AddAlias("--inspect-wait=", {"--inspect-port", "--inspect-wait"});
  Implies("--inspect-wait", "--inspect");

  // Kept as text here. DebugOptions::CheckOptions splits it into publish_uid and refuses unknown
  // destinations.
  AddOption("--inspect-publish-uid",
            "comma separated list of destinations for inspector uid"
            "(default: stderr,http)",
            &DebugOptions::inspect_publish_uid, kAllowed);
}

// Registers the options of one environment. kAllowed admits an option in VORN_OPTIONS and
// kDisallowed keeps it to the command line and the configuration file's namespaces. A true after
// it says the field starts out true. Implies has to follow the registration of its target.
EnvironmentOptionsParser::EnvironmentOptionsParser() {
  using E = EnvironmentOptions;
  AddOption("--conditions",
            "additional user conditions for conditional exports and imports",
            &E::conditions, kAllowed);
  AddAlias("-C", "--conditions");
  AddOption("--experimental-detect-module",
            "when ambiguous modules fail to evaluate because they contain ES "
            "module syntax, try again to evaluate them as ES modules",
            &E::experimental_detect_module, kAllowed, true);
  AddOption("--experimental-print-required-tla",
            "Print pending top-level await. If --require-module is true, "
            "evaluate asynchronous graphs loaded by `require()` but do not "
            "run the microtasks, in order to to find and print top-level "
            "await in the graph",
            &E::experimental_print_required_tla, kAllowed);
  AddOption("--require-module", "Allow loading synchronous ES Modules in require().",
            &E::require_module, kAllowed, true);
  // Both names write one field and the last one given wins, so --no-experimental-require-module
  // switches --require-module off too. GetOptionsAsFlags then lists the negation under both names.
  AddOption("--experimental-require-module", "Legacy alias for --require-module",
            &E::require_module, kAllowed, true);
  Implies("--experimental-require-module", "--require-module");
  AddOption("--diagnostic-dir",
            "set dir for all output files (default: current working "
            "directory)",
            &E::diagnostic_dir, kAllowed);
  AddOption("--disable-sigusr1",
            "Disable inspector thread to be listening for SIGUSR1 signal",
            &E::disable_sigusr1, kAllowed);
  AddOption("--dns-result-order",
            "set default value of verbatim in dns.lookup. Options are "
            "'ipv4first' (IPv4 addresses are placed before IPv6 addresses) "
            "'ipv6first' (IPv6 addresses are placed before IPv4 addresses) "
            "'verbatim' (addresses are in the order the DNS resolver "
            "returned)",
            &E::dns_result_order, kAllowed);
  // On by default, so the help describes the --no- form, the one that makes a difference. Several
  // options below that default to true do the same.
  AddOption("--network-family-autoselection",
            "Disable network address family autodetection algorithm",
            &E::network_family_autoselection, kAllowed, true);
  // An alias also covers negation: the "no-" is cut off before the lookup and the false value is
  // kept.
  AddAlias("--enable-network-family-autoselection",
           "--network-family-autoselection");
  AddOption("--network-family-autoselection-attempt-timeout",
            "Sets the default value for the network family autoselection "
            "attempt timeout.",
            &E::network_family_autoselection_attempt_timeout, kAllowed);
  AddOption("--enable-source-maps", "Source Map V3 support for stack traces",
            &E::enable_source_maps, kAllowed);
  AddOption("--entry-url",
            "take the entry point as a URL (file:, or relative to the "
            "working directory) instead of a file path",
            &E::entry_url, kAllowed);
  AddOption("--experimental-addon-modules",
            "experimental import support for addons",
            &E::experimental_addon_modules, kAllowed);
  // Accepted and without effect. With the entry gone, the name would be unknown: sent on to the
  // engine from the command line, refused in VORN_OPTIONS.
  AddOption("--experimental-abortcontroller", "", NoOp{}, kAllowed);
  AddOption("--experimental-eventsource",
            "experimental EventSource API",
            &E::experimental_eventsource, kAllowed);
  AddOption("--experimental-ffi",
            "experimental foreign function interface",
            &E::experimental_ffi, kAllowed);
  AddOption("--experimental-fetch", "", NoOp{}, kAllowed);
  AddOption("--experimental-websocket", "experimental WebSocket API",
            &E::experimental_websocket, kAllowed, true);
  AddOption("--experimental-global-customevent", "", NoOp{}, kAllowed);
  AddOption("--experimental-sqlite", "experimental vorn:sqlite module",
            &E::experimental_sqlite, kAllowed, true);
  AddOption("--experimental-quic", "", NoOp{}, kAllowed);
  AddOption("--experimental-stream-iter",
            "experimental iterable streams API",
            &E::experimental_stream_iter, kAllowed);
  AddOption("--experimental-vfs", "experimental virtual file system",
            &E::experimental_vfs, kAllowed);
  AddOption("--experimental-webstorage", "experimental Web Storage API",
            &E::experimental_webstorage, kAllowed, true);
  AddAlias("--webstorage", "--experimental-webstorage");
  AddOption("--localstorage-file",
            "file used to persist localStorage data",
            &E::localstorage_file, kAllowed);
  AddOption("--experimental-global-navigator",
            "expose experimental Navigator API on the global scope",
            &E::experimental_global_navigator, kAllowed, true);
  AddOption("--experimental-global-webcrypto", "", NoOp{}, kAllowed);
  AddOption("--experimental-json-modules", "", NoOp{}, kAllowed);
  AddOption("--experimental-loader",
            "use the specified module as a custom loader",
            &E::experimental_loader, kAllowed);
  AddAlias("--loader", "--experimental-loader");
  AddOption("--experimental-modules", "", NoOp{}, kAllowed);
  AddOption("--experimental-wasm-modules", "", NoOp{}, kAllowed);
  AddOption("--experimental-import-text",
            "experimental support for importing source as text with import "
            "attributes",
            &E::experimental_import_text, kAllowed);
  AddOption("--experimental-import-meta-resolve",
            "experimental ES Module import.meta.resolve() parentURL support",
            &E::experimental_import_meta_resolve, kAllowed);
  // The namespace places an option in the map that MapOptionsByNamespace builds for "permission".
  // It does not affect how Parse treats the option.
  AddOption("--permission", "enable the permission system", &E::permission,
            kAllowed, false, kPermissionNs);
  AddOption("--permission-audit",
            "enable the permission system in warning-only mode",
            &E::permission_audit, kAllowed);
  AddOption("--allow-fs-read", "allow permissions to read the filesystem",
            &E::allow_fs_read, kAllowed, kPermissionNs);
  AddOption("--allow-fs-write", "allow permissions to write in the filesystem",
            &E::allow_fs_write, kAllowed, kPermissionNs);
  AddOption("--allow-addons", "allow use of addons when any permissions are set",
            &E::allow_addons, kAllowed, false, kPermissionNs);
  AddOption("--allow-child-process",
            "allow use of child process when any permissions are set",
            &E::allow_child_process, kAllowed, false, kPermissionNs);
  AddOption("--allow-ffi",
            "allow use of the foreign function interface when any "
            "permissions are set",
            &E::allow_ffi, kAllowed, false, kPermissionNs);
  AddOption("--allow-inspector",
            "allow use of inspector when any permissions are set",
            &E::allow_inspector, kAllowed, false, kPermissionNs);
  AddOption("--allow-net", "allow use of network when any permissions are set",
            &E::allow_net, kAllowed, false, kPermissionNs);
  AddOption("--allow-wasi", "allow wasi when any permissions are set",
            &E::allow_wasi, kAllowed, false, kPermissionNs);
  AddOption("--allow-worker",
            "allow worker threads when any permissions are set",
            &E::allow_worker, kAllowed, false, kPermissionNs);
  AddOption("--experimental-repl-await",
            "experimental await keyword support in REPL",
            &E::experimental_repl_await, kAllowed, true);
  AddOption("--allow-openssl-store",
            "allow use of the OpenSSL certificate store when any permissions "
            "are set",
            &E::allow_openssl_store, kAllowed, false, kPermissionNs);
  AddOption("--experimental-vm-modules", "experimental ES Module support in vm module",
            &E::experimental_vm_modules, kAllowed);
  AddOption("--experimental-worker", "", NoOp{}, kAllowed);
  AddOption("--experimental-report", "", NoOp{}, kAllowed);
  AddOption("--experimental-wasi-unstable-preview1", "", NoOp{}, kAllowed);
  AddOption("--async-context-frame",
            "Improve AsyncLocalStorage performance with AsyncContextFrame",
            &E::async_context_frame, kAllowed, true);
  AddOption("--expose-internals", "", &E::expose_internals, kDisallowed);
  AddOption("--frozen-intrinsics",
            "experimental frozen intrinsics support",
            &E::frozen_intrinsics, kAllowed);
  AddOption("--heapsnapshot-signal",
            "Generate heap snapshot on specified signal",
            &E::heapsnapshot_signal, kAllowed);
  AddOption("--heapsnapshot-near-heap-limit",
            "write a heap snapshot each time the heap nears its limit, at "
            "most this many times",
            &E::heapsnapshot_near_heap_limit, kAllowed);
  AddOption("--http-parser", "", NoOp{}, kAllowed);
  AddOption("--insecure-http-parser",
            "use an insecure HTTP parser that accepts invalid HTTP headers",
            &E::insecure_http_parser, kAllowed);
  // Any text is stored; CheckOptions compares it with the accepted words once the parse is over.
  AddOption("--input-type",
            "set module type for string input",
            &E::input_type, kAllowed);
  AddOption("--experimental-specifier-resolution", "", NoOp{}, kAllowed);
  AddAlias("--es-module-specifier-resolution",
           "--experimental-specifier-resolution");
  AddOption("--deprecation", "silence deprecation warnings", &E::deprecation,
            kAllowed, true);
  AddOption("--force-async-hooks-checks",
            "disable checks for async_hooks", &E::force_async_hooks_checks,
            kAllowed, true);
  AddOption("--force-vorn-api-uncaught-exceptions-policy",
            "enforces 'uncaughtException' event on add-on API callbacks",
            &E::force_vorn_api_uncaught_exceptions_policy, kAllowed);
  AddOption("--addons", "disable loading native addons", &E::addons, kAllowed,
            true);
  AddOption("--global-search-paths",
            "disable global module search paths", &E::global_search_paths,
            kAllowed, true);
  AddOption("--warnings", "silence all process warnings", &E::warnings,
            kAllowed, true);
  AddOption("--disable-warning",
            "silence specific process warnings", &E::disable_warning,
            kAllowed);
  AddOption("--force-context-aware",
            "disable loading non-context-aware addons",
            &E::force_context_aware, kAllowed);
  AddOption("--pending-deprecation", "emit pending deprecation warnings",
            &E::pending_deprecation, kAllowed);
  AddOption("--use-env-proxy",
            "parse proxy settings from HTTP_PROXY/HTTPS_PROXY/NO_PROXY "
            "environment variables and apply the setting in global HTTP/HTTPS "
            "clients",
            &E::use_env_proxy, kAllowed);
  AddOption("--preserve-symlinks", "preserve symbolic links when resolving",
            &E::preserve_symlinks, kAllowed);
  AddOption("--preserve-symlinks-main",
            "preserve symbolic links when resolving the main module",
            &E::preserve_symlinks_main, kAllowed);
  // Has no field: the argument joins the engine's list as it was typed.
  AddOption("--prof",
            "write a tick log of the runtime's sampling profiler "
            "(vorn-ticks-PID.log), for --prof-process",
            V8Option{}, kDisallowed);
  AddOption("--prof-process",
            "turn a tick log written with --prof into a profile report",
            &E::prof_process, kDisallowed);
  // Everything after it belongs to the log processor.
  AddAlias("--prof-process", {"--prof-process", "--"});
  AddOption("--cpu-prof",
            "start the engine's CPU sampler at start-up and write its "
            "profile (.cpuprofile) before exit, to --cpu-prof-dir or the "
            "working directory",
            &E::cpu_prof, kAllowed);
  // Giving one of the detail options does not start the profiler. CheckOptions refuses them
  // without --cpu-prof, and the --heap-prof group below follows the same rule.
  AddOption("--cpu-prof-name",
            "file name of the CPU profile written by --cpu-prof",
            &E::cpu_prof_name, kAllowed);
  AddOption("--cpu-prof-interval",
            "sampling interval in microseconds of the CPU profile written by "
            "--cpu-prof (default: 1000)",
            &E::cpu_prof_interval, kAllowed);
  AddOption("--cpu-prof-dir",
            "directory for the CPU profiles written by --cpu-prof (not for "
            "--prof)",
            &E::cpu_prof_dir, kAllowed);
  AddOption("--experimental-network-inspection",
            "experimental network inspection support",
            &E::experimental_network_inspection, kDisallowed);
  AddOption("--experimental-storage-inspection",
            "experimental storage inspection support",
            &E::experimental_storage_inspection, kDisallowed);
  AddOption("--experimental-worker-inspection",
            "experimental worker inspection support",
            &E::experimental_worker_inspection, kDisallowed);
  AddOption("--experimental-inspector-network-resource",
            "experimental load network resources via the inspector",
            &E::experimental_inspector_network_resource, kDisallowed);
  AddOption("--heap-prof",
            "start the engine's sampling heap profiler at start-up and write "
            "its profile (.heapprofile) before exit, to --heap-prof-dir or "
            "the working directory",
            &E::heap_prof, kAllowed);
  AddOption("--heap-prof-name",
            "file name of the heap profile written by --heap-prof",
            &E::heap_prof_name, kAllowed);
  AddOption("--heap-prof-dir",
            "directory for the heap profiles written by --heap-prof",
            &E::heap_prof_dir, kAllowed);
  AddOption("--heap-prof-interval",
            "average number of bytes allocated between samples of the heap "
            "profile written by --heap-prof (default: 524288)",
            &E::heap_prof_interval, kAllowed);
  AddOption("--max-http-header-size",
            "set the maximum size of HTTP headers (default: 16384 (16KB))",
            &E::max_http_header_size, kAllowed);
  AddOption("--redirect-warnings", "write warnings to file instead of stderr",
            &E::redirect_warnings, kAllowed);
  // The square brackets mark an internal flag. Parse takes only arguments that start with a dash
  // as options, so nobody can type this one; it is set through Implies alone, and the listing
  // functions skip it.
  AddOption("[has_env_file_string]", "", &E::has_env_file_string,
            kDisallowed);
  // GatherRuntimeOptions has read the files before this option is parsed. The entry is still
  // needed: without it the name would go to the engine and a separate file name would be taken for
  // the script.
  AddOption("--env-file",
            "set environment variables from supplied file", &E::env_file,
            kDisallowed);
  Implies("--env-file", "[has_env_file_string]");
  // Shares the internal flag with --env-file, so that flag says an env file was named, not that
  // one was found.
  AddOption("--env-file-if-exists",
            "set environment variables from supplied file if it exists",
            &E::env_file_if_exists, kDisallowed);
  Implies("--env-file-if-exists", "[has_env_file_string]");
  // Like --env-file, it is acted on ahead of the parse; GatherRuntimeOptions asks the
  // configuration reader for the path first.
  AddOption("--experimental-config-file",
            "set config file from supplied file",
            &E::experimental_config_file, kDisallowed);
  AddAlias("--experimental-default-config-file", "--experimental-config-file");
  AddOption("--experimental-package-map",
            "use the specified file as the package map",
            &E::experimental_package_map, kAllowed);
  // Refused in VORN_OPTIONS, yet usable from the configuration file's "test" namespace, whose
  // flags are parsed without the environment limit.
  AddOption("--test", "launch test runner on startup", &E::test, kDisallowed,
            false, kTestNs);
  AddOption("--test-concurrency",
            "specify test runner concurrency", &E::test_concurrency,
            kDisallowed, kTestNs);
  AddOption("--test-force-exit",
            "force test runner to exit upon completion",
            &E::test_force_exit, kDisallowed, false, kTestNs);
  AddOption("--test-timeout", "specify test runner timeout",
            &E::test_timeout, kDisallowed, kTestNs);
  AddOption("--test-update-snapshots",
            "regenerate test snapshots", &E::test_update_snapshots,
            kDisallowed, false, kTestNs);
  AddOption("--experimental-test-coverage",
            "enable code coverage in the test runner",
            &E::experimental_test_coverage, kDisallowed, false, kTestNs);
  AddOption("--test-coverage-branches",
            "the branch coverage minimum threshold",
            &E::test_coverage_branches, kAllowed, kTestNs);
  AddOption("--test-coverage-functions",
            "the function coverage minimum threshold",
            &E::test_coverage_functions, kAllowed, kTestNs);
  AddOption("--test-coverage-lines", "the line coverage minimum threshold",
            &E::test_coverage_lines, kAllowed, kTestNs);
  // The value is checked only when --test is on, where it also decides whether a debugger may
  // attach.
  AddOption("--test-isolation",
            "configures the type of test isolation used in the test runner",
            &E::test_isolation, kAllowed, kTestNs);
  // Options and aliases live in separate tables. GetOptionNames lists both, while the namespace
  // maps hold only the name on the right.
  AddAlias("--experimental-test-isolation", "--test-isolation");
  AddOption("--experimental-test-module-mocks",
            "enable module mocking in the test runner",
            &E::experimental_test_module_mocks, kDisallowed, false, kTestNs);
  AddOption("--experimental-test-snapshots", "", NoOp{}, kDisallowed,
            kTestNs);
  AddOption("--test-name-pattern",
            "run tests whose name matches this regular expression",
            &E::test_name_pattern, kAllowed, kTestNs);
  AddOption("--test-reporter",
            "report test output using the given reporter", &E::test_reporter,
            kAllowed, kTestNs);
  AddOption("--test-reporter-destination",
            "report given reporter to the given destination",
            &E::test_reporter_destination, kAllowed, kTestNs);
  AddOption("--test-only", "run tests with 'only' option set", &E::test_only,
            kAllowed, false, kTestNs);
  AddOption("--test-shard", "run test at specific shard", &E::test_shard,
            kAllowed, kTestNs);
  AddOption("--test-skip-pattern",
            "run tests whose name do not match this regular expression",
            &E::test_skip_pattern, kAllowed, kTestNs);
  AddOption("--experimental-test-tag-filter",
            "run tests whose tags match this filter",
            &E::experimental_test_tag_filter, kDisallowed, kTestNs);
  AddOption("--test-coverage-include",
            "include files in coverage report that match this glob pattern",
            &E::test_coverage_include, kAllowed, kTestNs);
  AddOption("--test-coverage-include-all",
            "include files that were not loaded by the tests in the coverage "
            "report",
            &E::test_coverage_include_all, kAllowed, false, kTestNs);
  AddOption("--test-coverage-exclude",
            "exclude files from coverage report that match this glob pattern",
            &E::test_coverage_exclude, kAllowed, kTestNs);
  AddOption("--test-global-setup",
            "specifies the path to the global setup file",
            &E::test_global_setup, kAllowed, kTestNs);
  AddOption("--test-randomize", "run tests in a random order",
            &E::test_randomize, kAllowed, false, kTestNs);
  // Set by the presence of --test-random-seed, whatever number follows it, so that no seed value
  // has to stand for "not given".
  AddOption("[has_test_random_seed]", "", &E::has_test_random_seed,
            kDisallowed);
  AddOption("--test-random-seed",
            "seed used to randomize the order of tests",
            &E::test_random_seed, kAllowed, kTestNs);
  Implies("--test-random-seed", "[has_test_random_seed]");
  AddOption("--test-rerun-failures",
            "specifies the path to the rerun state file",
            &E::test_rerun_failures, kAllowed, kTestNs);
  AddOption("--test-udp-no-try-send", "", &E::test_udp_no_try_send,
            kDisallowed);
  AddOption("--throw-deprecation", "throw an exception on deprecations",
            &E::throw_deprecation, kAllowed);
  AddOption("--trace-deprecation", "show stack traces on deprecations",
            &E::trace_deprecation, kAllowed);
  AddOption("--trace-exit",
            "show stack trace when an environment exits",
            &E::trace_exit, kAllowed);
  AddOption("--trace-sync-io",
            "show stack trace when use of sync IO is detected after the "
            "first tick",
            &E::trace_sync_io, kAllowed);
  AddOption("--trace-tls", "prints TLS packet trace information to stderr",
            &E::trace_tls, kAllowed);
  AddOption("--trace-uncaught",
            "show stack traces for the `throw` behind uncaught exceptions",
            &E::trace_uncaught, kAllowed);
  AddOption("--trace-warnings",
            "show stack traces on process warnings", &E::trace_warnings,
            kAllowed);
  AddOption("--trace-promises",
            "show stack traces on promise initialization and resolution",
            &E::trace_promises, kAllowed);
  AddOption("--trace-env",
            "Print accesses to the environment variables",
            &E::trace_env, kAllowed);
  AddOption("--trace-env-js-stack",
            "Print accesses to the environment variables and the JavaScript "
            "stack trace",
            &E::trace_env_js_stack, kAllowed);
  // Asking for a stack trace also turns on the plain trace. The same holds for the native variant
  // below, and the two can be combined.
  Implies("--trace-env-js-stack", "--trace-env");
  AddOption("--trace-env-native-stack",
            "Print accesses to the environment variables and the native stack "
            "trace",
            &E::trace_env_native_stack, kAllowed);
  Implies("--trace-env-native-stack", "--trace-env");
  AddOption("--use-system-ca", "use system's CA store", &E::use_system_ca,
            kAllowed);
  AddOption("--trace-require-module",
            "Print access to require(esm). Options are 'all' (print all "
            "usage) and 'no-vorn-modules' (excluding usage from the "
            "vorn_modules folder)",
            &E::trace_require_module, kAllowed);
  AddOption("--extra-info-on-fatal-exception",
            "hide extra information on fatal exception that causes exit",
            &E::extra_info_on_fatal_exception, kAllowed, true);
  AddOption("--unhandled-rejections",
            "define unhandled rejections behavior. Options are 'strict' "
            "(always raise an error), 'throw' (raise an error unless "
            "'unhandledRejection' hook is set), 'warn' (log a warning), 'none' "
            "(silence warnings), 'warn-with-error-code' (log a warning and set "
            "exit code 1 unless 'unhandledRejection' hook is set). (default: "
            "throw)",
            &E::unhandled_rejections, kAllowed);
  AddOption("--verify-base-objects", "", &E::verify_base_objects, kAllowed);
  AddOption("--watch",
            "run in watch mode", &E::watch, kAllowed, false, kWatchNs);
  AddOption("--watch-path", "path to watch", &E::watch_path, kAllowed,
            kWatchNs);
  // Naming a path is enough to start watch mode. With --test the combination is refused in
  // CheckOptions.
  Implies("--watch-path", "--watch");
  AddOption("--watch-kill-signal",
            "kill signal to send to the process on watch mode restarts"
            "(default: SIGTERM)",
            &E::watch_kill_signal, kAllowed, kWatchNs);
  AddOption("--watch-preserve-output",
            "preserve outputs on watch mode restart",
            &E::watch_preserve_output, kAllowed, false, kWatchNs);
  AddOption("--check", "syntax check script without executing", &E::check,
            kDisallowed);
  AddAlias("-c", "--check");
  // Records that --eval was given, because the script text may itself be empty: --eval followed by
  // an empty argument passes the parser.
  AddOption("[has_eval_string]", "", &E::has_eval_string, kDisallowed);
  AddOption("--eval", "evaluate script", &E::eval, kDisallowed);
  Implies("--eval", "[has_eval_string]");
  AddOption("--print",
            "evaluate script and print result", &E::print, kDisallowed);
  AddAlias("-e", "--eval");
  // -p 1+1 becomes --print, and as the next word has no dash this entry turns it into -pe, that is
  // --print and then --eval, which takes "1+1". Once --eval is queued, the next word starts with a
  // dash and the expansion stops. Without a word after it, --print stays a plain switch.
  AddAlias("--print <arg>", "-pe");
  // --eval has to come last: it takes the next argument as the script, while --print takes none.
  AddAlias("-pe", {"--print", "--eval"});
  AddAlias("-p", "--print");
  AddOption("--require", "CommonJS module to preload (option can be repeated)",
            &E::require, kAllowed);
  AddAlias("-r", "--require");
  AddOption("--import",
            "ES module to preload (option can be repeated)", &E::import,
            kAllowed);
  // The true states that stripping is on by default, which GetOptionsAsFlags relies on: it lists
  // this option only as --no-strip-types.
  AddOption("--strip-types", "Type-stripping for TypeScript files.",
            &E::strip_types, kAllowed, true);
  AddAlias("--experimental-strip-types", "--strip-types");
  AddOption("--interactive",
            "always enter the REPL even if stdin does not appear to be a "
            "terminal",
            &E::interactive, kDisallowed);
  AddAlias("-i", "--interactive");
  AddOption("--vopi-modules", "", NoOp{}, kAllowed);
  AddOption("--tls-keylog",
            "log TLS decryption keys to named file for traffic analysis",
            &E::tls_keylog, kAllowed);
  AddOption("--tls-min-v1.0",
            "set default TLS minimum to TLSv1.0 (default: TLSv1.2)",
            &E::tls_min_v1_0, kAllowed);
  AddOption("--tls-min-v1.1",
            "set default TLS minimum to TLSv1.1 (default: TLSv1.2)",
            &E::tls_min_v1_1, kAllowed);
  AddOption("--tls-min-v1.2",
            "set default TLS minimum to TLSv1.2 (default: TLSv1.2)",
            &E::tls_min_v1_2, kAllowed);
  // Together with --tls-max-v1.2 this leaves no version to agree on, so CheckOptions refuses the
  // pair.
  AddOption("--tls-min-v1.3",
            "set default TLS minimum to TLSv1.3 (default: TLSv1.2)",
            &E::tls_min_v1_3, kAllowed);
  AddOption("--tls-max-v1.2",
            "set default TLS maximum to TLSv1.2 (default: TLSv1.3)",
            &E::tls_max_v1_2, kAllowed);
  AddOption("--tls-max-v1.3",
            "set default TLS maximum to TLSv1.3 (default: TLSv1.3)",
            &E::tls_max_v1_3, kAllowed);
  AddOption("--report-exclude-env",
            "Exclude environment variables when generating report "
            "(default: false)",
            &E::report_exclude_env, kAllowed);
  AddOption("--report-exclude-network",
            "exclude network interface diagnostics (default: false)",
            &E::report_exclude_network, kAllowed);
  // Forwarded to the engine; no field here records it.
  AddOption("--expose-gc", "expose gc extension", V8Option{}, kAllowed);
}

// Registers the options of one engine instance and then merges the environment table, which
// already contains the debug options. Engine options have no field, so their effect lies only in
// the argument list handed on.
PerIsolateOptionsParser::PerIsolateOptionsParser(
    const EnvironmentOptionsParser& eop) {
  using I = PerIsolateOptions;
  AddOption("--track-heap-objects",
            "track heap object allocations for heap snapshots",
            &I::track_heap_objects, kAllowed);
  // Goes to the engine, but the runtime needs to know it too: GatherRuntimeOptions looks for it in
  // the engine arguments and sets the flag in the environment options.
  AddOption("--abort-on-uncaught-exception",
            "aborting instead of exiting causes a core file to be generated "
            "for analysis",
            V8Option{}, kAllowed);
  AddOption("--interpreted-frames-native-stack",
            "accepted and ignored: it has no effect with this engine",
            V8Option{}, kAllowed);
  AddOption("--max-heap-size", "", V8Option{}, kAllowed);
  // The number must be attached with "=", since the parser reads no value for an engine option.
  AddOption("--max-old-space-size", "", V8Option{}, kAllowed);
  // Held as text, so empty can mean "not given". CheckOptions turns it into a size in MiB, which
  // GatherRuntimeOptions appends after any explicit size.
  AddOption("--max-old-space-size-percentage",
            "set the heap limit to this percentage of the available memory "
            "(e.g. 50); takes precedence over --max-old-space-size",
            &I::max_old_space_size_percentage, kAllowed);
  AddOption("--max-semi-space-size", "", V8Option{}, kAllowed);
  AddOption("--perf-basic-prof", "", V8Option{}, kAllowed);
  AddOption("--perf-basic-prof-only-functions", "", V8Option{}, kAllowed);
  AddOption("--perf-prof", "", V8Option{}, kAllowed);
  AddOption("--perf-prof-unwinding-info", "", V8Option{}, kAllowed);
  // Stored here and forwarded as well: Parse copies the argument to the engine's list by this
  // exact name, so renaming it means changing both places.
  AddOption("--stack-trace-limit", "", &I::stack_trace_limit, kAllowed);
  AddOption("--disallow-code-generation-from-strings",
            "disallow eval and friends", V8Option{}, kAllowed);
  AddOption("--jitless", "disable runtime allocation of executable memory",
            V8Option{}, kAllowed);
  AddOption("--report-uncaught-exception",
            "generate diagnostic report on uncaught exceptions",
            &I::report_uncaught_exception, kAllowed);
  AddOption("--report-on-signal",
            "generate diagnostic report upon receiving signals",
            &I::report_on_signal, kAllowed);
  AddOption("--report-signal",
            "the signal that makes a diagnostic report (default: SIGUSR2)",
            &I::report_signal, kAllowed);
  // Choosing the signal also switches the report on, so --report-on-signal need not be given with
  // it.
  Implies("--report-signal", "--report-on-signal");
  AddOption("--enable-etw-stack-walking",
            "accepted and ignored: it has no effect with this engine",
            V8Option{}, kAllowed);
  AddOption("--experimental-top-level-await", "", NoOp{}, kAllowed);
  AddOption("--experimental-shadow-realm", "", &I::experimental_shadow_realm,
            kAllowed);
  AddOption("--harmony-shadow-realm", "", V8Option{}, kDisallowed);
  // The pair keeps the engine and the field in step. --experimental-shadow-realm sets the field
  // and pushes the engine flag; --harmony-shadow-realm is forwarded and sets the field. Parse
  // follows implications one step only, so the two do not loop.
  Implies("--experimental-shadow-realm", "--harmony-shadow-realm");
  Implies("--harmony-shadow-realm", "--experimental-shadow-realm");
  // The key is the negated spelling, which Parse rebuilds before it looks for implications.
  // --no-harmony-shadow-realm is forwarded and clears the field.
  ImpliesNot("--no-harmony-shadow-realm", "--experimental-shadow-realm");
  AddOption("--build-snapshot",
            "Generate a snapshot blob when the process exits.",
            &I::build_snapshot, kDisallowed);
  AddOption("--build-snapshot-config",
            "Generate a snapshot blob when the process exits using a JSON "
            "configuration in the specified path.",
            &I::build_snapshot_config, kDisallowed);
  // The configuration path alone is enough to request a snapshot build.
  Implies("--build-snapshot-config", "--build-snapshot");

  // Comes last, so for a name present in both tables the entry above wins. An implication to an
  // environment option would have to stand after this line.
  Insert(eop, &PerIsolateOptions::get_per_env_options);
}

// Registers the options that exist once per process and merges the isolate table, and with it all
// the nested ones. The resulting table is the one that parses the command line and answers the
// listing functions.
PerProcessOptionsParser::PerProcessOptionsParser(
    const PerIsolateOptionsParser& iop) {
  using P = PerProcessOptions;
  AddOption("--title", "the process title to use on startup", &P::title,
            kAllowed);
  AddOption("--trace-event-categories",
            "comma separated list of trace event categories to record",
            &P::trace_event_categories, kAllowed);
  AddOption("--trace-event-file-pattern",
            "Template string specifying the filepath for the trace-events "
            "data, it supports ${rotation} and ${pid}.",
            &P::trace_event_file_pattern, kAllowed);
  // The category list becomes a queued word, and --trace-event-categories takes it as its value
  // just as if it had been typed next.
  AddAlias("--trace-events-enabled",
           {"--trace-event-categories", "v8,vorn,vorn.async_hooks"});
  // A size above kMaxV8PoolSize is refused by CheckOptions rather than lowered.
  AddOption("--v8-pool-size",
            "number of threads in the platform's pool for the engine's "
            "background work (0: one fewer than the processors, at least "
            "one)",
            &P::v8_pool_size, kAllowed);
  AddOption("--zero-fill-buffers",
            "automatically zero-fill all newly allocated Buffer instances",
            &P::zero_fill_buffers, kAllowed);
  AddOption("--debug-arraybuffer-allocations", "",
            &P::debug_arraybuffer_allocations, kAllowed);
  AddOption("--disable-proto",
            "disable Object.prototype.__proto__", &P::disable_proto,
            kAllowed);
  AddOption("--vorn-snapshot", "", &P::vorn_snapshot, kAllowed);
  AddOption("--snapshot-blob",
            "Path to the snapshot blob that's either the result of snapshot "
            "building, or the blob that is used to restore the application "
            "state",
            &P::snapshot_blob, kAllowed);
  AddOption("--security-revert", "", &P::security_revert, kDisallowed);
  AddAlias("--security-reverts", "--security-revert");
  // From here to --v8-options, the options that only print something are answered by
  // RunOptionsOnly after all sources have parsed without error.
  AddOption("--completion-bash", "print source-able bash completion script",
            &P::completion_bash, kDisallowed);
  AddOption("--help", "print vorn command line options", &P::help,
            kDisallowed);
  AddAlias("-h", "--help");
  AddOption("--version", "print vorn version", &P::version, kDisallowed);
  AddAlias("-v", "--version");
  AddOption("--v8-options",
            "print the engine options this runtime passes on to its engine",
            &P::v8_options, kDisallowed);
  AddOption("--report-compact",
            "output compact single-line JSON", &P::report_compact, kAllowed);
  AddOption("--report-dir",
            "define custom report pathname. (default: current working "
            "directory)",
            &P::report_dir, kAllowed);
  AddAlias("--report-directory", "--report-dir");
  AddOption("--report-filename",
            "define custom report file name. (default: "
            "YYYYMMDD.HHMMSS.PID.SEQUENCE#.txt)",
            &P::report_filename, kAllowed);
  AddOption("--report-on-fatalerror",
            "generate diagnostic report on fatal (internal) errors",
            &P::report_on_fatalerror, kAllowed);
  // Registered only to be refused with a reason in CheckOptions. As an unknown name it would be
  // passed on to the engine.
  AddOption("--icu-data-dir",
            "refused: the engine's ICU data is built in and cannot be "
            "loaded from a directory",
            &P::icu_data_dir, kAllowed);
  AddOption("--openssl-config", "load OpenSSL configuration from the specified file (overrides OPENSSL_CONF)",
            &P::openssl_config, kAllowed);
  AddOption("--tls-cipher-list", "use an alternative default TLS cipher list",
            &P::tls_cipher_list, kAllowed);
  AddOption("--use-openssl-ca", "use OpenSSL's default CA store",
            &P::use_openssl_ca, kAllowed);
  AddOption("--use-bundled-ca", "use bundled CA store", &P::use_bundled_ca,
            kAllowed);
  // An internal flag for the chosen store: --use-openssl-ca sets it and --use-bundled-ca clears
  // it. If both are given the later one decides the flag, but CheckOptions then reports the pair
  // as an error.
  AddOption("[ssl_openssl_cert_store]", "", &P::ssl_openssl_cert_store,
            kDisallowed);
  Implies("--use-openssl-ca", "[ssl_openssl_cert_store]");
  ImpliesNot("--use-bundled-ca", "[ssl_openssl_cert_store]");
  AddOption("--enable-fips", "enable FIPS crypto at startup",
            &P::enable_fips_crypto, kAllowed);
  AddOption("--force-fips", "force FIPS crypto (cannot be disabled)",
            &P::force_fips_crypto, kAllowed);
  // CheckOptions accepts only powers of two from 2 upwards; smaller values skip the check. It may
  // also rewrite the minimum below.
  AddOption("--secure-heap", "total size of the OpenSSL secure heap",
            &P::secure_heap, kAllowed);
  AddOption("--secure-heap-min",
            "minimum allocation size from the OpenSSL secure heap",
            &P::secure_heap_min, kAllowed);
  AddOption("--openssl-legacy-provider", "enable OpenSSL 3.0 legacy provider",
            &P::openssl_legacy_provider, kAllowed);
  AddOption("--openssl-shared-config",
            "enable OpenSSL shared configuration",
            &P::openssl_shared_config, kAllowed);
  AddOption("--use-largepages",
            "Map the Vorn.js static code to large pages. Options are 'off' "
            "(the default value, meaning do not map), 'on' (map and ignore "
            "failure, reporting it to stderr), or 'silent' (map and silently "
            "ignore failure)",
            &P::use_largepages, kAllowed);
  AddOption("--trace-sigint", "enable printing JavaScript stacktrace on SIGINT",
            &P::trace_sigint, kAllowed);

  // Brings in the isolate, environment and debug options. From here on Implies can name any of
  // them.
  Insert(iop, &PerProcessOptions::get_per_isolate_options);

  // Both targets exist only now that the nested sets are merged in.
  AddOption("--vorn-memory-debug",
            "Run with extra debug checks for memory leaks in Vorn.js itself",
            NoOp{}, kAllowed);
  // The option stores nothing itself; its whole effect is in these two implications.
  // --verify-base-objects comes from the environment table, so ahead of the merge this would
  // abort.
  Implies("--vorn-memory-debug", "--debug-arraybuffer-allocations");
  Implies("--vorn-memory-debug", "--verify-base-objects");

  AddOption("--experimental-sea-config",
            "Generate a blob that can be embedded into the single executable "
            "application",
            &P::experimental_sea_config, kDisallowed);
  AddOption("--run", "Run a script specified in package.json", &P::run,
            kDisallowed);
  AddOption("--disable-wasm-trap-handler",
            "accepted and ignored: the engine chooses how WebAssembly memory "
            "accesses are bounds-checked",
            &P::disable_wasm_trap_handler, kAllowed);
  AddOption("--build-sea",
            "Build a single executable application from the given "
            "configuration",
            &P::build_sea, kDisallowed);
}

namespace {
// Built once, before main, in dependency order; never changed afterwards.
const DebugOptionsParser _dop_instance{};
// This parser's constructor takes no child, so the debug table is merged inside the lambda, before
// the object becomes const.
const EnvironmentOptionsParser _eop_instance = [] {
  EnvironmentOptionsParser parser;
  parser.Insert(_dop_instance, &EnvironmentOptions::get_debug_options);
  return parser;
}();
// Each constructor copies the tables of the parser it is given. Objects in one source file are
// initialised from top to bottom, so moving a parser above its child would copy from an object not
// yet built.
const PerIsolateOptionsParser _piop_instance{_eop_instance};
const PerProcessOptionsParser _ppop_instance{_piop_instance};
}  // namespace

const PerProcessOptionsParser& PerProcessParser() { return _ppop_instance; }

// Knows the isolate's options and those nested in it. A process-wide name such as --title is
// unknown to this table: it is refused when parsing for VORN_OPTIONS and otherwise lands in
// v8_args.
template <>
void Parse(std::vector<std::string>* args,
           std::vector<std::string>* exec_args,
           std::vector<std::string>* v8_args, PerIsolateOptions* options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* errors) {
  _piop_instance.Parse(args, exec_args, v8_args, options,
                       required_env_settings, errors);
}

// Takes no lock itself. When options is the shared per_process object, the caller holds
// cli_options_mutex, as ParseIntoProcessOptions does.
template <>
void Parse(std::vector<std::string>* args,
           std::vector<std::string>* exec_args,
           std::vector<std::string>* v8_args, PerProcessOptions* options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* errors) {
  _ppop_instance.Parse(args, exec_args, v8_args, options,
                       required_env_settings, errors);
}

// Collects what a user can type, options and aliases alike. The list is unsorted and a name may
// occur more than once.
std::vector<std::string> GetOptionNames() {
  // The tables do not change after start-up; no lock is needed to read them.
  std::vector<std::string> names;
  for (const auto& [name, info] : _ppop_instance.options()) {
    if (!name.empty() && name[0] != '[') names.push_back(name);
  }
  for (const auto& [alias, expansion] : _ppop_instance.aliases()) {
    // Cuts the marks off alias keys: "--print <arg>" gives "--print" and "--inspect=" gives
    // "--inspect", both of which are options in their own right and so appear twice.
    std::string name = alias.substr(0, alias.find_first_of(" ="));
    if (!name.empty() && name[0] != '[') names.push_back(name);
  }
  return names;
}

// Lists the options VORN_OPTIONS accepts, with type and help text. Aliases are left out, although
// the parser accepts them there when the option they lead to is allowed.
OptionMap MapEnvOptionsFlagInputType() {
  OptionMap result;
  for (const auto& [name, info] : _ppop_instance.options()) {
    if (name.empty() || name[0] == '[') continue;
    if (info.env_setting != kAllowedInEnvvar) continue;
    result.emplace(name, OptionMappingDetails{info.type, info.help_text});
  }
  return result;
}

// The fixed set of namespaces; the spelling must equal that of NamespaceText, or
// MapOptionsByNamespace finds no options for the name.
std::vector<std::string> MapAvailableNamespaces() {
  return {"test", "watch", "permission"};
}

// Gives the options registered under one namespace, including those that VORN_OPTIONS refuses. A
// name that no option carries yields an empty map, not an error.
OptionMap MapOptionsByNamespace(const std::string& namespace_name) {
  OptionMap result;
  for (const auto& [name, info] : _ppop_instance.options()) {
    if (!name.empty() && name[0] == '[') continue;
    if (info.namespace_name != namespace_name) continue;
    result.emplace(name, OptionMappingDetails{info.type, info.help_text});
  }
  return result;
}

// Scans the whole table once for each namespace, so a caller that needs the result often should
// keep it.
std::unordered_map<std::string, OptionMap> MapNamespaceOptionsAssociations() {
  std::unordered_map<std::string, OptionMap> result;
  for (const std::string& ns : MapAvailableNamespaces())
    result.emplace(ns, MapOptionsByNamespace(ns));
  return result;
}

// Turns the current values back into arguments. Numbers always appear, booleans only when they
// differ from the registered default, and strings when not empty. Aliases and implications play no
// part: an implied option is listed for its own value.
std::vector<std::string> GetOptionsAsFlags(PerProcessOptions* options) {
  std::vector<std::string> flags;
  for (const auto& [name, info] : _ppop_instance.options()) {
    if (name.empty() || name[0] == '[') continue;
    switch (info.type) {
      case kNoOp:
      // No value is stored for these two, so there is nothing to write back. Engine options have
      // to be carried over by other means.
      case kV8Option:
        break;
      case kBoolean: {
        bool value = *info.field->Lookup<bool>(options);
        // substr(2) drops the leading dashes: a false "--warnings", which defaults to true, comes
        // out as "--no-warnings".
        if (info.default_is_true && !value)
          flags.push_back("--no-" + name.substr(2));
        else if (!info.default_is_true && value)
          flags.push_back(name);
        break;
      }
      case kInteger:
        flags.push_back(name + "=" +
                        std::to_string(*info.field->Lookup<int64_t>(options)));
        break;
      case kUInteger:
        flags.push_back(name + "=" +
                        std::to_string(*info.field->Lookup<uint64_t>(options)));
        break;
      case kString: {
        const std::string& value = *info.field->Lookup<std::string>(options);
        if (!value.empty()) flags.push_back(name + "=" + value);
        break;
      }
      // One flag for each entry, in the order given, so parsing them again rebuilds the same list.
      case kStringList:
        for (const std::string& value :
             *info.field->Lookup<std::vector<std::string>>(options)) {
          flags.push_back(name + "=" + value);
        }
        break;
      case kHostPort: {
        const HostPort& value = *info.field->Lookup<HostPort>(options);
        // Neither part is known, so there is nothing to say.
        if (value.host_name.empty() && value.port == 0) break;
        std::string text = value.host_name;
        if (value.port != 0) {
          if (!text.empty()) text += ":";
          text += std::to_string(value.port);
        }
        if (!text.empty()) flags.push_back(name + "=" + text);
        break;
      }
    }
  }
  return flags;
}

// Returns the index of the first argument that belongs to the program, or args.size() when there
// is none. An argument that fails to parse ends the scan, and the index then points past what was
// taken up to there; the errors are dropped.
size_t FindFirstProgramArgument(const std::vector<std::string>& args) {
  if (args.empty()) return 0;
  // Let the parser itself decide which arguments are options and which are
  // their values; it stops at the script name or after "--".
  std::vector<std::string> rest = args;
  // The engine arguments and the errors are thrown away; only the number of arguments taken
  // matters.
  std::vector<std::string> v8_args;
  std::vector<std::string> errors;
  // The parse writes here, so the process-wide options keep their values.
  PerProcessOptions scratch;
  _ppop_instance.Parse(&rest, nullptr, &v8_args, &scratch,
                       kDisallowedInEnvvar, &errors);
  // The words taken are the difference in length, and the program name stays in rest. For "vorn
  // --title x app.js y" rest keeps three of five, so the result is 5 - 2 = 3, the place of app.js.
  // A "--" is taken as well and lies before the index.
  return args.size() - (rest.size() - 1);
}

}  // namespace options_parser
}  // namespace vorn

// ---------------------------------------------------------------------------
// Host and port values.

namespace vorn {
namespace options_parser {

// "[::1]" becomes "::1"; a text with only one bracket stays as it is. SplitHostPort compares the
// lengths to learn whether brackets were removed.
std::string RemoveBrackets(const std::string& host) {
  if (!host.empty() && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// Reads a port in decimal. Zero is allowed; 1 to 1023 and anything above 65535 add an error. The
// errors go into the shared list, which ends the parse that asked.
uint16_t ParseAndValidatePort(std::string_view port,
                              std::vector<std::string>* errors) {
  // Leading digits count; whatever follows them is ignored.
  uint64_t result = 0;
  size_t digits = 0;
  bool overflow = false;
  while (digits < port.size() && port[digits] >= '0' && port[digits] <= '9') {
    result = result * 10 + static_cast<uint64_t>(port[digits] - '0');
    // Once over 32 bits the value is pinned and the flag stays set, so a long row of digits cannot
    // wrap round to a number that looks valid.
    if (result > 0xffffffffull) overflow = true;
    if (overflow) result = 0xffffffffull;
    digits++;
  }
  // No digits is not an error: "localhost:" gives port 0.
  if (digits == 0) return 0;
  if (overflow || result > 65535) {
    errors->push_back("must be 0 or in range 1024 to 65535.");
    return 0;
  }
  // Only the message is added. The number itself is still returned, unlike a port that is too
  // large, which becomes 0.
  if (result >= 1 && result < 1024)
    errors->push_back("must be 0 or in range 1024 to 65535.");
  return static_cast<uint16_t>(result);
}

// Stricter than the C functions it uses: the whole text must be digits, after at most one minus
// for signed options. Spaces, a plus sign, hexadecimal and trailing letters are refused. On false
// a message has been added, and the caller must not use the results.
bool ParseIntegerOptionValue(const std::string& name, const std::string& value,
                             bool is_signed, int64_t* signed_result,
                             uint64_t* unsigned_result,
                             std::vector<std::string>* errors) {
  // Skips the minus of a signed value. A minus alone then fails the length test below, as no digit
  // follows it.
  size_t digits_start = is_signed && !value.empty() && value[0] == '-' ? 1 : 0;
  bool valid =
      value.size() > digits_start &&
      value.find_first_not_of("0123456789", digits_start) == std::string::npos;
  if (valid) {
    // strtoll and strtoull set errno on overflow but do not clear it on success, so a leftover
    // ERANGE would make a good number look too large.
    errno = 0;
    if (is_signed)
      *signed_result = std::strtoll(value.c_str(), nullptr, 10);
    else
      *unsigned_result = std::strtoull(value.c_str(), nullptr, 10);
    // 9223372036854775808 passes the digit test but is one more than a signed 64-bit number can
    // hold, so it is refused here.
    valid = errno != ERANGE;
  }
  if (!valid) {
    errors->push_back(
        "invalid value for " + name + ": \"" + value + "\" (expected " +
        (is_signed ? "an integer" : "a whole number, 0 or more") + ")");
  }
  return valid;
}

// Reads a host, a port, or both joined by a colon. "localhost" gets the default port, "9230" gives
// an empty host, and "localhost:9230" gives both. Port errors are added by ParseAndValidatePort,
// and the result is returned regardless.
HostPort SplitHostPort(const std::string& arg,
                       std::vector<std::string>* errors) {
  constexpr uint16_t kDefaultInspectorPort = 9229;
  std::string host = RemoveBrackets(arg);
  // Shorter means the whole text was in brackets, as in "[::1]", so the colons inside are part of
  // the address and no port was given.
  if (host.size() < arg.size()) return HostPort{host, kDefaultInspectorPort};

  // The last colon separates the port, so "[::1]:9230" splits correctly. An IPv6 address needs its
  // brackets: a bare "::1" would be read as host ":" and port 1.
  size_t colon = arg.rfind(':');
  if (colon == std::string::npos) {
    // Digits alone are a port, not a host name.
    bool all_digits = std::all_of(arg.begin(), arg.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (all_digits) return HostPort{"", ParseAndValidatePort(arg, errors)};
    return HostPort{arg, kDefaultInspectorPort};
  }
  return HostPort{RemoveBrackets(arg.substr(0, colon)),
                  ParseAndValidatePort(
                      std::string_view(arg).substr(colon + 1), errors)};
}

}  // namespace options_parser

// ---------------------------------------------------------------------------
// Checks that need every option of a set at once. Each rule appends its
// message and the next rule still runs.

std::shared_ptr<PerIsolateOptions> PerIsolateOptions::Clone() const {
  // Copying the struct copies the per_env pointer, so both objects would share one set of
  // environment options. The next line gives the copy its own. per_env must not be null.
  auto options = std::make_shared<PerIsolateOptions>(*this);
  options->per_env = std::make_shared<EnvironmentOptions>(*per_env);
  return options;
}

namespace {
// A power of two has a single bit set: 8 & 7 is 0, while 6 & 5 is 4. Zero and negative numbers are
// ruled out first, as 0 would pass the bit test.
bool IsPowerOfTwo(int64_t value) {
  return value > 0 && (value & (value - 1)) == 0;
}

// "invalid value for OPTION", with the value given and the ones taken.
std::string InvalidChoice(const char* option, const std::string& value,
                          const char* choices) {
  return std::string("invalid value for ") + option + ": \"" + value +
         "\" (expected " + choices + ")";
}
}  // namespace

// Checks the process-wide rules and then goes down through the isolate, environment and debug
// options. It runs at the end of every parse, over everything set so far, so a combination must
// already hold after each source and the changes made here must bear repeating.
void PerProcessOptions::CheckOptions(std::vector<std::string>* errors,
                                     std::vector<std::string>* argv) {
  if (!icu_data_dir.empty())
    errors->push_back("--icu-data-dir is not supported: the engine's ICU "
                      "data is built in");

  if (use_openssl_ca && use_bundled_ca) {
    errors->push_back(
        "either --use-openssl-ca or --use-bundled-ca can be used, not both");
  }

  // Values below 2 skip the checks and leave the minimum untouched.
  if (secure_heap >= 2) {
    if (!IsPowerOfTwo(secure_heap))
      errors->push_back("--secure-heap must be a power of 2");
    // The minimum may not exceed the heap: 100000 with a heap of 65536 becomes 65536. It is then
    // capped at the largest 32-bit signed value, and anything below 3 becomes 2, so an unset 0
    // ends up as 2.
    int64_t minimum = std::min(secure_heap, secure_heap_min);
    if (minimum > 2147483647)
      minimum = 2147483647;
    else if (minimum < 3)
      minimum = 2;
    // The adjusted number replaces what the user gave, and the power-of-two test looks at that
    // one: a minimum of 3 stays 3 and is refused.
    secure_heap_min = minimum;
    if (!IsPowerOfTwo(secure_heap_min))
      errors->push_back("--secure-heap-min must be a power of 2");
  }

  if (use_largepages != "off" && use_largepages != "on" &&
      use_largepages != "silent") {
    errors->push_back(
        InvalidChoice("--use-largepages", use_largepages, "off, on or silent"));
  }

  // Every pool thread is a real thread; a pool beyond any machine's needs
  // only runs into the process's thread limit during start-up.
  if (v8_pool_size > kMaxV8PoolSize) {
    errors->push_back("--v8-pool-size must not exceed " +
                      std::to_string(kMaxV8PoolSize));
  }

  per_isolate->CheckOptions(errors, argv);
}

// Settles the heap size before the environment checks. A bad percentage only adds a message, so
// the nested checks still run.
void PerIsolateOptions::CheckOptions(std::vector<std::string>* errors,
                                     std::vector<std::string>* argv) {
  if (!max_old_space_size_percentage.empty())
    HandleMaxOldSpaceSizePercentage(errors, max_old_space_size_percentage);
  per_env->CheckOptions(errors, argv);
}

// Finds the memory the percentage refers to and leaves the arithmetic to the overload below, which
// can be given any amount.
void PerIsolateOptions::HandleMaxOldSpaceSizePercentage(
    std::vector<std::string>* errors, const std::string& value) {
  uint64_t constrained = uv_get_constrained_memory();
  // libuv answers 0 when it knows of no limit and UINT64_MAX when none is set; both fall back to
  // the machine's total. Under a 2 GiB limit on a larger machine, 50 means 1 GiB.
  uint64_t available = (constrained != 0 && constrained != UINT64_MAX)
                           ? constrained
                           : uv_get_total_memory();
  HandleMaxOldSpaceSizePercentage(errors, value, available);
}

// Writes max_old_space_size only on success. Each error returns with the field unchanged.
void PerIsolateOptions::HandleMaxOldSpaceSizePercentage(
    std::vector<std::string>* errors, const std::string& value,
    uint64_t available_memory) {
  char* end = nullptr;
  // Fractions such as 12.5 are fine. end must reach the end of the text, so "50%" is refused.
  double percentage = std::strtod(value.c_str(), &end);
  // "!(x > 0)" also catches not-a-number.
  if (end == value.c_str() || *end != '\0' || !(percentage > 0) ||
      percentage > 100) {
    errors->push_back(
        "--max-old-space-size-percentage must be greater than 0 and up to "
        "100. Got: " +
        value);
    return;
  }
  if (available_memory == 0) {
    errors->push_back("the available memory can not be calculated");
    return;
  }
  // Bytes to MiB, the unit of the engine's size option: 8 GiB is 8192, and 50 percent of that is
  // 4096.
  uint64_t mib = available_memory >> 20;
  double size = percentage * static_cast<double>(mib) / 100;
  // The cast drops the fraction: 33 percent of 8192 is 2703.36 and becomes "2703".
  max_old_space_size = std::to_string(static_cast<uint64_t>(size));
}

// Besides checking, this changes values: debugger_attach_allowed follows --test and --watch, and
// the profile directories may be filled in from --diagnostic-dir. For the options that take a
// fixed word, empty means "not given" and passes.
void EnvironmentOptions::CheckOptions(std::vector<std::string>* errors,
                                      std::vector<std::string>* argv) {
  if (!input_type.empty() && input_type != "commonjs" &&
      input_type != "module" && input_type != "module-typescript" &&
      input_type != "commonjs-typescript") {
    errors->push_back(InvalidChoice(
        "--input-type", input_type,
        "module, commonjs, module-typescript or commonjs-typescript"));
  }

  // Tests the flag rather than the script text, so an empty --eval counts as given.
  if (check && has_eval_string)
    errors->push_back("either --check or --eval can be used, not both");

  if (!unhandled_rejections.empty() && unhandled_rejections != "warn" &&
      unhandled_rejections != "none" && unhandled_rejections != "throw" &&
      unhandled_rejections != "strict" &&
      unhandled_rejections != "warn-with-error-code") {
    errors->push_back(
        InvalidChoice("--unhandled-rejections", unhandled_rejections,
                      "strict, throw, warn, none or warn-with-error-code"));
  }

  if (tls_min_v1_3 && tls_max_v1_2) {
    errors->push_back(
        "either --tls-min-v1.3 or --tls-max-v1.2 can be used, not both");
  }

  // use_openssl_ca is a process-wide option, so it is read from the global object and not from the
  // set being checked.
  if (use_system_ca && per_process::cli_options->use_openssl_ca) {
    errors->push_back(
        "either --use-openssl-ca or --use-system-ca can be used, not both");
  }

  if (heapsnapshot_near_heap_limit < 0)
    errors->push_back("--heapsnapshot-near-heap-limit must not be negative");

  if (!trace_require_module.empty() && trace_require_module != "all" &&
      trace_require_module != "no-vorn-modules") {
    errors->push_back(InvalidChoice("--trace-require-module",
                                    trace_require_module,
                                    "all or no-vorn-modules"));
  }

  // The conflicts in this block are tested one by one, so a single run can report several of them.
  if (test) {
    if (test_isolation == "none") {
      // Isolation "none" is the only value that allows attaching. "process" and an invalid word
      // both turn it off.
      debug_options.debugger_attach_allowed = true;
    } else if (test_isolation == "process") {
      debug_options.debugger_attach_allowed = false;
    } else {
      errors->push_back(
          InvalidChoice("--test-isolation", test_isolation, "process or none"));
      debug_options.debugger_attach_allowed = false;
    }
    if (check)
      errors->push_back("either --test or --check can be used, not both");
    if (has_eval_string)
      errors->push_back("either --test or --eval can be used, not both");
    if (interactive) {
      errors->push_back(
          "either --test or --interactive can be used, not both");
    }
    if (!watch_path.empty())
      errors->push_back("--watch-path cannot be used in combination with --test");
  }

  // Follows the --test block on purpose: with --watch the debugger may not attach, even when
  // isolation "none" has just allowed it.
  if (watch) {
    debug_options.debugger_attach_allowed = false;
    // A chain, so only the first conflict is reported, unlike the block for --test.
    if (check) {
      errors->push_back("either --watch or --check can be used, not both");
    } else if (has_eval_string) {
      errors->push_back("either --watch or --eval can be used, not both");
    } else if (interactive) {
      errors->push_back(
          "either --watch or --interactive can be used, not both");
    } else if (test_force_exit) {
      errors->push_back(
          "either --watch or --test-force-exit can be used, not both");
    }
  }

  if (!cpu_prof) {
    if (!cpu_prof_name.empty())
      errors->push_back("--cpu-prof-name must be used with --cpu-prof");
    if (!cpu_prof_dir.empty())
      errors->push_back("--cpu-prof-dir must be used with --cpu-prof");
    // Compared with the default: an explicit 1000 is indistinguishable.
    if (cpu_prof_interval != kDefaultCpuProfInterval)
      errors->push_back("--cpu-prof-interval must be used with --cpu-prof");
  }
  // An explicit --cpu-prof-dir wins. The directory is filled in only while profiling is on:
  // otherwise the check above would find a directory nobody gave when the next parse runs it
  // again, and refuse it.
  if (cpu_prof && cpu_prof_dir.empty() && !diagnostic_dir.empty())
    cpu_prof_dir = diagnostic_dir;
  // Zero, a negative number (read as a huge one) or text would leave the
  // sampler spinning or stopped.
  if (cpu_prof &&
      (cpu_prof_interval == 0 || cpu_prof_interval > 0x7FFFFFFF))
    errors->push_back("--cpu-prof-interval must be a positive integer");

  // The same rules as for --cpu-prof, applied to its own fields; the two profilers can be used
  // together.
  if (!heap_prof) {
    if (!heap_prof_name.empty())
      errors->push_back("--heap-prof-name must be used with --heap-prof");
    if (!heap_prof_dir.empty())
      errors->push_back("--heap-prof-dir must be used with --heap-prof");
    // Compared with the default, so giving the default number explicitly passes without
    // --heap-prof.
    if (heap_prof_interval != kDefaultHeapProfInterval)
      errors->push_back("--heap-prof-interval must be used with --heap-prof");
  }
  // The same fallback as for the CPU profile, limited to a running profiler for the same reason.
  if (heap_prof && heap_prof_dir.empty() && !diagnostic_dir.empty())
    heap_prof_dir = diagnostic_dir;
  // Zero would sample without end; a negative number is read as a huge
  // one that never samples.
  if (heap_prof &&
      (heap_prof_interval == 0 || heap_prof_interval > (uint64_t{1} << 53)))
    errors->push_back("--heap-prof-interval must be a positive integer");

  // The debug options are nested in this set, so this is the last link of the chain that starts in
  // PerProcessOptions::CheckOptions.
  debug_options.CheckOptions(errors, argv);
}

// Refuses the old --debug spellings and turns the text of --inspect-publish-uid into the record
// publish_uid.
void DebugOptions::CheckOptions(std::vector<std::string>* errors,
                                std::vector<std::string>* argv) {
  if (debug) {
    errors->push_back(
        "[DEP0062]: `vorn --debug` and `vorn --debug-brk` are invalid. "
        "Please use `vorn --inspect` and `vorn --inspect-brk` instead.");
  }

  // The checks run after every parse. Starting from a fresh record keeps a destination named in
  // VORN_OPTIONS from surviving when the command line gives another list.
  publish_uid = InspectPublishUid{};
  if (inspect_publish_uid.empty()) return;
  size_t start = 0;
  // "stderr,http" is cut at position 6 into "stderr", then read from 7 to the end as "http". The
  // loop ends after the piece that has no comma behind it.
  for (;;) {
    size_t comma = inspect_publish_uid.find(',', start);
    std::string_view item = std::string_view(inspect_publish_uid)
                                .substr(start, comma == std::string::npos
                                                   ? std::string::npos
                                                   : comma - start);
    if (item == "stderr") {
      publish_uid.console = true;
    } else if (item == "http") {
      publish_uid.http = true;
    } else {
      // Empty pieces land here too, so "stderr," is refused for the nothing after its comma. The
      // remaining pieces are still read.
      errors->push_back(
          "--inspect-publish-uid destination can be stderr or http");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// ---------------------------------------------------------------------------
// VORN_OPTIONS and the single-purpose variables.

std::vector<std::string> ParseVornOptionsEnvVar(
    const std::string& text, std::vector<std::string>* errors) {
  // Splits at spaces outside double quotes. The text --title="a b" --trace-exit gives two
  // arguments, "--title=a b" and "--trace-exit": the quotes vanish and the space inside them
  // stays. On an error, the arguments split so far are returned, so the caller must look at
  // errors.
  std::vector<std::string> env_argv;
  bool is_in_string = false;
  bool will_start_new_arg = true;
  for (size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    // Only marks that the next character begins an argument, so several spaces in a row produce no
    // empty ones. Tabs and line breaks are ordinary characters.
    if (c == ' ' && !is_in_string) {
      will_start_new_arg = true;
      continue;
    }
    if (c == '"') {
      is_in_string = !is_in_string;
      // A quote does not begin an argument by itself, so a lone pair of quotes adds nothing to the
      // list.
      continue;
    }
    // Outside quotes a backslash is an ordinary byte.
    if (c == '\\' && is_in_string) {
      // The text ends inside a quoted string with nothing left to escape.
      if (index + 1 == text.size()) {
        errors->push_back("invalid value for VORN_OPTIONS (invalid escape)\n");
        return env_argv;
      }
      // The next character is taken as it is, which lets a quote or a backslash into the string.
      // There are no special escapes: a backslash and n give just n.
      c = text[++index];
    }
    if (will_start_new_arg) {
      env_argv.emplace_back(1, c);
      will_start_new_arg = false;
    } else {
      env_argv.back() += c;
    }
  }
  if (is_in_string)
    errors->push_back("invalid value for VORN_OPTIONS (unterminated string)\n");
  return env_argv;
}

// Keeps unset (no value) apart from set but empty (an empty string). GatherRuntimeOptions depends
// on this, as an empty VORN_OPTIONS still replaces the options from the files.
std::optional<std::string> SafeGetenvForOptions(const char* name) {
  // secure_getenv answers nothing when the kernel marked the process secure
  // (set-user-id, set-group-id or raised file capabilities).
  const char* value = secure_getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied because the pointer refers to the environment itself, which a later setenv may change.
  return std::string(value);
}

void HandleEnvOptions(std::shared_ptr<EnvironmentOptions> env_options) {
  HandleEnvOptions(std::move(env_options), [](const char* name) {
    // These variables do not need the difference between unset and empty, so both become an empty
    // string.
    return SafeGetenvForOptions(name).value_or("");
  });
}

// The getter stands in for the environment, so callers decide where the variables come from. It
// has to return an empty string for one that is not set.
void HandleEnvOptions(
    std::shared_ptr<EnvironmentOptions> env_options,
    const std::function<std::string(const char* name)>& getter) {
  // Only the exact text "1" switches a flag on; "true" or "yes" leaves it off. The flags are
  // assigned either way, which overwrites earlier values, so this has to run before options are
  // parsed.
  env_options->pending_deprecation =
      getter("VORN_PENDING_DEPRECATION") == "1";
  env_options->preserve_symlinks = getter("VORN_PRESERVE_SYMLINKS") == "1";
  env_options->preserve_symlinks_main =
      getter("VORN_PRESERVE_SYMLINKS_MAIN") == "1";
  env_options->use_env_proxy = getter("VORN_USE_ENV_PROXY") == "1";
  env_options->use_system_ca = getter("VORN_USE_SYSTEM_CA") == "1";
  // Unlike the flags above, a file name that is already set is kept.
  if (env_options->redirect_warnings.empty())
    env_options->redirect_warnings = getter("VORN_REDIRECT_WARNINGS");
}

}  // namespace vorn
