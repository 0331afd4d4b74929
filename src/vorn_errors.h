// Fatal errors and assertion reports, and the coded script errors (ERR_*)
// that native code throws.
#ifndef SRC_VORN_ERRORS_H_
#define SRC_VORN_ERRORS_H_

#include <uv.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "debug_utils-inl.h"
#include "util.h"
#include "v8.h"

namespace vorn {

// Set once an out-of-memory report has started; script stacks are no longer
// captured from then on.
extern std::atomic_bool is_in_oom;

// The engine's fatal-error callback: "FATAL ERROR" line, backtraces, abort.
[[noreturn]] void OnFatalError(const char* location, const char* message);

// The engine's out-of-memory callback.
[[noreturn]] void OOMErrorHandler(const char* location,
                                  const v8::OOMDetails& details);

// Prints `text` and one line break to standard error, then flushes.
void PrintToStderrAndFlush(const std::string& text);

// ---------------------------------------------------------------------------
// Error source lines and stack traces

// The prefix of each formatted stack frame: "    at " or "<n>: ".
enum class StackTracePrefix { kIndentedAt, kFrameNumber };

// Why an arrow is attached; only kFatalError changes what happens.
enum class ErrorHandlingMode { kCompileError, kFatalError, kModuleError };

// Set while this thread is inside the engine's stack capture: a capture
// asked for from within one (a fatal error during a capture) gets nothing.
extern thread_local bool is_retrieving_js_stacktrace;

// A libuv mutex, set up before main runs.
class TtyMutex {
 public:
  TtyMutex();
  ~TtyMutex();
  void Lock() { uv_mutex_lock(&mutex_); }
  void Unlock() { uv_mutex_unlock(&mutex_); }
  TtyMutex(const TtyMutex&) = delete;
  TtyMutex& operator=(const TtyMutex&) = delete;

 private:
  uv_mutex_t mutex_;
};

namespace per_process {
// Held while an exception excerpt is printed directly.
extern TtyMutex tty_mutex;
}  // namespace per_process

// The current script stack; empty with no isolate, no entered context,
// exhausted memory or a capture already running on this thread.
v8::MaybeLocal<v8::StackTrace> GetCurrentStackTrace(v8::Isolate* isolate,
                                                    int frame_count = 10);
// One line per frame; an eval frame ends the listing.
std::string FormatStackTrace(v8::Isolate* isolate,
                             v8::Local<v8::StackTrace> stack,
                             StackTracePrefix prefix);
void PrintStackTrace(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack,
                     StackTracePrefix prefix = StackTracePrefix::kIndentedAt);
void PrintCurrentStackTrace(
    v8::Isolate* isolate,
    StackTracePrefix prefix = StackTracePrefix::kIndentedAt);
// "file:line\n<source line>\n<carets>\n"; `added` tells whether this is a
// real excerpt (not a suppressed line).
std::string GetErrorSource(v8::Isolate* isolate,
                           v8::Local<v8::Context> context,
                           v8::Local<v8::Message> message, bool* added);
std::string FormatErrorMessage(v8::Isolate* isolate,
                               v8::Local<v8::Context> context,
                               const std::string& reason,
                               v8::Local<v8::Message> message,
                               bool add_source_line = true);
std::string FormatCaughtException(v8::Isolate* isolate,
                                  v8::Local<v8::Context> context,
                                  v8::Local<v8::Value> err,
                                  v8::Local<v8::Message> message,
                                  bool add_source_line = true);
std::string FormatCaughtException(v8::Isolate* isolate,
                                  v8::Local<v8::Context> context,
                                  const v8::TryCatch& try_catch);
void PrintCaughtException(v8::Isolate* isolate, v8::Local<v8::Context> context,
                          const v8::TryCatch& try_catch);
// Stores the excerpt on the error (once), or prints it directly when there
// is nothing to carry it; never fails.
void AppendExceptionLine(Environment* env, v8::Local<v8::Value> er,
                         v8::Local<v8::Message> message,
                         ErrorHandlingMode mode);
bool IsExceptionDecorated(Environment* env, v8::Local<v8::Value> er);
// The engine's own stack-overflow error: an InternalError "too much
// recursion".
bool IsStackOverflowError(v8::Isolate* isolate, v8::Local<v8::Value> value);

// ---------------------------------------------------------------------------
// Uncaught exceptions

enum class EnhanceFatalException { kEnhanceStack, kKeepStack };

// The fatal exception report: excerpt, stack (or name and message and the
// --trace-uncaught hint), the throw site when traced, the version line.
void ReportFatalException(Environment* env, v8::Local<v8::Value> error,
                          v8::Local<v8::Message> message,
                          EnhanceFatalException enhance_stack);

class ExternalReferenceRegistry;

namespace errors {

// A try-catch bound to an environment; in the fatal modes a caught
// exception becomes a fatal report and exit code 7.
class TryCatchScope : public v8::TryCatch {
 public:
  enum class CatchMode { kCatchOnly, kFatalOnCatch, kFatalUnlessStackOverflow };
  using Mode = CatchMode;

  explicit TryCatchScope(Environment* env, CatchMode mode = CatchMode::kCatchOnly);
  ~TryCatchScope();

  TryCatchScope(const TryCatchScope&) = delete;
  TryCatchScope& operator=(const TryCatchScope&) = delete;

 private:
  Environment* env_;
  CatchMode mode_;
};

// A try-catch that prints what it caught.
class PrinterTryCatch : public v8::TryCatch {
 public:
  enum SourceLineMode { kWithSourceLine, kWithoutSourceLine };
  explicit PrinterTryCatch(v8::Isolate* isolate,
                           SourceLineMode mode = kWithSourceLine)
      : v8::TryCatch(isolate), isolate_(isolate), mode_(mode) {}
  ~PrinterTryCatch();

 private:
  v8::Isolate* isolate_;
  SourceLineMode mode_;
};

// Hands an exception nothing caught to process._fatalException, and when
// that does not handle it, reports it and ends the environment.
void TriggerUncaughtException(v8::Isolate* isolate, v8::Local<v8::Value> error,
                              v8::Local<v8::Message> message,
                              bool from_promise = false);
void TriggerUncaughtException(v8::Isolate* isolate,
                              const v8::TryCatch& try_catch);

// Prepends the source excerpt to the error's "stack", once.
void DecorateErrorStack(Environment* env, v8::Local<v8::Value> error,
                        v8::Local<v8::Message> message);
void DecorateErrorStack(Environment* env, const TryCatchScope& try_catch);

// The isolate's message listener: errors go to the uncaught path, warnings
// become deferred process warnings of type "V8".
void PerIsolateMessageListener(v8::Local<v8::Message> message,
                               v8::Local<v8::Value> error);

void RegisterExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace errors

// Asked by the engine before eval or new Function compiles a string.
v8::ModifyCodeGenerationFromStringsResult ModifyCodeGenerationFromStrings(
    v8::Local<v8::Context> context, v8::Local<v8::Value> source,
    bool is_code_like);

// ---------------------------------------------------------------------------
// Coded errors: an engine error of a fixed type whose `code` property names
// the error, e.g. a TypeError with code "ERR_INVALID_ARG_TYPE". ERR_X builds
// the error; THROW_ERR_X builds and throws it.

#define ERRORS_WITH_CODE(V)                          \
  V(ERR_ACCESS_DENIED, Error)                        \
  V(ERR_BUFFER_CONTEXT_NOT_AVAILABLE, Error)         \
  V(ERR_BUFFER_OUT_OF_BOUNDS, RangeError)            \
  V(ERR_BUFFER_TOO_LARGE, Error)                     \
  V(ERR_CLOSED_MESSAGE_PORT, Error)                  \
  V(ERR_CONSTRUCT_CALL_INVALID, TypeError)           \
  V(ERR_CONSTRUCT_CALL_REQUIRED, TypeError)          \
  V(ERR_CPU_PROFILE_NOT_STARTED, Error)              \
  V(ERR_CPU_PROFILE_TOO_MANY, Error)                 \
  V(ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED, Error)   \
  V(ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS, Error)      \
  V(ERR_CRYPTO_INVALID_AUTH_TAG, TypeError)          \
  V(ERR_CRYPTO_INVALID_COUNTER, TypeError)           \
  V(ERR_CRYPTO_INVALID_CURVE, TypeError)             \
  V(ERR_CRYPTO_INVALID_DIGEST, TypeError)            \
  V(ERR_CRYPTO_INVALID_IV, TypeError)                \
  V(ERR_CRYPTO_INVALID_JWK, TypeError)               \
  V(ERR_CRYPTO_INVALID_KEYLEN, RangeError)           \
  V(ERR_CRYPTO_INVALID_KEYPAIR, RangeError)          \
  V(ERR_CRYPTO_INVALID_KEYTYPE, RangeError)          \
  V(ERR_CRYPTO_INVALID_MESSAGELEN, RangeError)       \
  V(ERR_CRYPTO_INVALID_SCRYPT_PARAMS, RangeError)    \
  V(ERR_CRYPTO_INVALID_STATE, Error)                 \
  V(ERR_CRYPTO_INVALID_TAG_LENGTH, RangeError)       \
  V(ERR_CRYPTO_JWK_UNSUPPORTED_CURVE, Error)         \
  V(ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE, Error)      \
  V(ERR_CRYPTO_OPERATION_FAILED, Error)              \
  V(ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH, RangeError) \
  V(ERR_CRYPTO_UNKNOWN_CIPHER, Error)                \
  V(ERR_CRYPTO_UNKNOWN_DH_GROUP, Error)              \
  V(ERR_CRYPTO_UNSUPPORTED_OPERATION, Error)         \
  V(ERR_DLOPEN_DISABLED, Error)                      \
  V(ERR_DLOPEN_FAILED, Error)                        \
  V(ERR_ENCODING_INVALID_ENCODED_DATA, TypeError)    \
  V(ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE, Error)  \
  V(ERR_FFI_CALL_FAILED, Error)                      \
  V(ERR_FFI_INVALID_POINTER, Error)                  \
  V(ERR_FFI_LIBRARY_CLOSED, Error)                   \
  V(ERR_FS_CP_DIR_TO_NON_DIR, Error)                 \
  V(ERR_FS_CP_EEXIST, Error)                         \
  V(ERR_FS_CP_EINVAL, Error)                         \
  V(ERR_FS_CP_FIFO_PIPE, Error)                      \
  V(ERR_FS_CP_NON_DIR_TO_DIR, Error)                 \
  V(ERR_FS_CP_SOCKET, Error)                         \
  V(ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY, Error)        \
  V(ERR_FS_CP_UNKNOWN, Error)                        \
  V(ERR_FS_EISDIR, Error)                            \
  V(ERR_HEAP_PROFILE_HAVE_BEEN_STARTED, Error)       \
  V(ERR_HEAP_PROFILE_NOT_STARTED, Error)             \
  V(ERR_HTTP2_ALTSVC_INVALID_ORIGIN, TypeError)      \
  V(ERR_HTTP2_ALTSVC_LENGTH, TypeError)              \
  V(ERR_HTTP2_INVALID_HEADERS, TypeError)            \
  V(ERR_HTTP2_INVALID_ORIGIN, TypeError)             \
  V(ERR_HTTP2_PING_LENGTH, RangeError)               \
  V(ERR_ILLEGAL_CONSTRUCTOR, Error)                  \
  V(ERR_INVALID_ADDRESS, Error)                      \
  V(ERR_INVALID_ARG_TYPE, TypeError)                 \
  V(ERR_INVALID_ARG_VALUE, TypeError)                \
  V(ERR_INVALID_FILE_URL_HOST, TypeError)            \
  V(ERR_INVALID_FILE_URL_PATH, TypeError)            \
  V(ERR_INVALID_INVOCATION, TypeError)               \
  V(ERR_INVALID_MODULE, Error)                       \
  V(ERR_INVALID_OBJECT_DEFINE_PROPERTY, TypeError)   \
  V(ERR_INVALID_PACKAGE_CONFIG, Error)               \
  V(ERR_INVALID_STATE, Error)                        \
  V(ERR_INVALID_THIS, TypeError)                     \
  V(ERR_INVALID_URL, TypeError)                      \
  V(ERR_INVALID_URL_PATTERN, TypeError)              \
  V(ERR_INVALID_URL_SCHEME, TypeError)               \
  V(ERR_LOAD_SQLITE_EXTENSION, Error)                \
  V(ERR_MEMORY_ALLOCATION_FAILED, RangeError)        \
  V(ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE, Error)   \
  V(ERR_MISSING_ARGS, TypeError)                     \
  V(ERR_MISSING_PASSPHRASE, TypeError)               \
  V(ERR_MISSING_PLATFORM_FOR_WORKER, Error)          \
  V(ERR_MODULE_LINK_MISMATCH, TypeError)             \
  V(ERR_MODULE_NOT_FOUND, Error)                     \
  V(ERR_MODULE_NOT_INSTANTIATED, Error)              \
  V(ERR_NON_CONTEXT_AWARE_DISABLED, Error)           \
  V(ERR_OPERATION_FAILED, TypeError)                 \
  V(ERR_OPTIONS_BEFORE_BOOTSTRAPPING, Error)         \
  V(ERR_OSSL_EVP_INVALID_DIGEST, Error)              \
  V(ERR_OUT_OF_RANGE, RangeError)                    \
  V(ERR_PROTO_ACCESS, Error)                         \
  V(ERR_SCRIPT_EXECUTION_INTERRUPTED, Error)         \
  V(ERR_SCRIPT_EXECUTION_TIMEOUT, Error)             \
  V(ERR_SOURCE_PHASE_NOT_DEFINED, SyntaxError)       \
  V(ERR_STRING_TOO_LONG, Error)                      \
  V(ERR_TLS_INVALID_PROTOCOL_METHOD, TypeError)      \
  V(ERR_TLS_PSK_SET_IDENTITY_HINT_FAILED, Error)     \
  V(ERR_VM_MODULE_CACHED_DATA_REJECTED, Error)       \
  V(ERR_VM_MODULE_LINK_FAILURE, Error)               \
  V(ERR_WASI_NOT_STARTED, Error)                     \
  V(ERR_WORKER_INIT_FAILED, Error)                   \
  V(ERR_ZLIB_INITIALIZATION_FAILED, Error)

// Codes whose no-argument form has a built-in message. The two formatted
// ones (ERR_BUFFER_TOO_LARGE, ERR_STRING_TOO_LONG) are defined by hand.
#define PREDEFINED_ERROR_MESSAGES(V)                                         \
  V(ERR_MEMORY_ALLOCATION_FAILED, "Failed to allocate memory")               \
  V(ERR_INVALID_URL_SCHEME, "The URL must be of scheme file:")               \
  V(ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE,                                  \
    "A message object could not be deserialized successfully in the target " \
    "vm.Context")                                                            \
  V(ERR_CRYPTO_INVALID_KEYLEN, "Invalid key length")                         \
  V(ERR_CRYPTO_UNSUPPORTED_OPERATION, "Unsupported crypto operation")        \
  V(ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS,                                     \
    "The selected key encoding is incompatible with the key type")           \
  V(ERR_CRYPTO_UNKNOWN_CIPHER, "Unknown cipher")                             \
  V(ERR_BUFFER_CONTEXT_NOT_AVAILABLE,                                        \
    "Buffer is not available for the current Context")                       \
  V(ERR_BUFFER_OUT_OF_BOUNDS, "\"offset\" is outside of buffer bounds")      \
  V(ERR_CLOSED_MESSAGE_PORT, "Cannot send data on closed MessagePort")       \
  V(ERR_CONSTRUCT_CALL_INVALID, "Constructor cannot be called")              \
  V(ERR_CPU_PROFILE_NOT_STARTED, "CPU profile not started")                  \
  V(ERR_CPU_PROFILE_TOO_MANY, "There are too many CPU profiles")             \
  V(ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED,                                  \
    "Programmatic selection of OpenSSL engines is unsupported while the "    \
    "experimental permission model is enabled")                              \
  V(ERR_CRYPTO_INVALID_COUNTER, "Invalid counter")                           \
  V(ERR_CRYPTO_INVALID_CURVE, "Invalid EC curve name")                       \
  V(ERR_CRYPTO_INVALID_IV, "Invalid initialization vector")                  \
  V(ERR_CRYPTO_INVALID_KEYPAIR, "Invalid key pair")                          \
  V(ERR_CRYPTO_INVALID_MESSAGELEN, "Invalid message length")                 \
  V(ERR_CRYPTO_INVALID_TAG_LENGTH, "Invalid taglength")                      \
  V(ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE, "Unsupported JWK Key Type.")        \
  V(ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH,                                     \
    "Input buffers must have the same byte length")                          \
  V(ERR_CRYPTO_UNKNOWN_DH_GROUP, "Unknown DH group")                         \
  V(ERR_DLOPEN_DISABLED,                                                     \
    "Cannot load native addon because loading addons is disabled.")          \
  V(ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE,                                 \
    "Context not associated with Vorn.js environment")                       \
  V(ERR_FFI_LIBRARY_CLOSED, "Library is closed")                             \
  V(ERR_HEAP_PROFILE_NOT_STARTED, "heap profile not started")                \
  V(ERR_ILLEGAL_CONSTRUCTOR, "Illegal constructor")                          \
  V(ERR_INVALID_ADDRESS, "Invalid socket address")                           \
  V(ERR_INVALID_FILE_URL_PATH,                                               \
    "File URL path must not include encoded / characters")                   \
  V(ERR_INVALID_INVOCATION, "Invalid invocation")                            \
  V(ERR_INVALID_OBJECT_DEFINE_PROPERTY,                                      \
    "'process.env' only accepts a configurable, writable, and enumerable "   \
    "data descriptor")                                                       \
  V(ERR_INVALID_URL, "Invalid URL")                                          \
  V(ERR_INVALID_URL_PATTERN, "Failed to construct URLPattern")               \
  V(ERR_MISSING_PASSPHRASE, "Passphrase required for encrypted key")         \
  V(ERR_MISSING_PLATFORM_FOR_WORKER,                                         \
    "The V8 platform used by this instance of Vorn does not support "        \
    "creating Workers")                                                      \
  V(ERR_MODULE_NOT_INSTANTIATED, "Module is not instantiated")               \
  V(ERR_NON_CONTEXT_AWARE_DISABLED,                                          \
    "Loading non context-aware native addons has been disabled")             \
  V(ERR_OPTIONS_BEFORE_BOOTSTRAPPING,                                        \
    "Should not query options before bootstrapping is done")                 \
  V(ERR_OSSL_EVP_INVALID_DIGEST, "Invalid digest used")                      \
  V(ERR_PROTO_ACCESS,                                                        \
    "Accessing Object.prototype.__proto__ has been disallowed with "         \
    "--disable-proto=throw")                                                 \
  V(ERR_SCRIPT_EXECUTION_INTERRUPTED,                                        \
    "Script execution was interrupted by `SIGINT`")                          \
  V(ERR_TLS_PSK_SET_IDENTITY_HINT_FAILED, "Failed to set PSK identity hint") \
  V(ERR_VM_MODULE_CACHED_DATA_REJECTED, "cachedData buffer was rejected")    \
  V(ERR_WASI_NOT_STARTED, "wasi.start() has not been called")

class Environment;

namespace errors {

enum class ErrorType { kError, kTypeError, kRangeError, kSyntaxError };

// The error object: `message` from the UTF-8 text, `code` an ordinary
// enumerable own property. A message too long for the engine is cut to the
// engine's limit rather than failing.
v8::Local<v8::Object> MakeCodedError(v8::Isolate* isolate, ErrorType type,
                                     std::string_view code,
                                     std::string_view message);

template <typename T, typename...>
using Dependent = T;

template <typename EnvironmentType>
inline v8::Isolate* IsolateOf(EnvironmentType* env) {
  return env->isolate();
}

}  // namespace errors

// ERR_X(isolate, format, args...): with arguments the message is formatted
// by SPrintF; without, the format text is the message verbatim.
#define V(code, type)                                                          \
  template <typename... Args>                                                  \
  inline v8::Local<v8::Object> code(v8::Isolate* isolate,                      \
                                    std::string_view format, Args&&... args) { \
    if constexpr (sizeof...(Args) == 0) {                                      \
      return errors::MakeCodedError(isolate, errors::ErrorType::k##type,       \
                                    #code, format);                            \
    } else {                                                                   \
      return errors::MakeCodedError(                                           \
          isolate, errors::ErrorType::k##type, #code,                          \
          SPrintF(format, std::forward<Args>(args)...));                       \
    }                                                                          \
  }                                                                            \
  template <typename... Args>                                                  \
  inline void THROW_##code(v8::Isolate* isolate, std::string_view format,      \
                           Args&&... args) {                                   \
    isolate->ThrowException(                                                   \
        code(isolate, format, std::forward<Args>(args)...));                   \
  }                                                                            \
  template <typename... Args>                                                  \
  inline void THROW_##code(Environment* env, std::string_view format,          \
                           Args&&... args) {                                   \
    using Env = errors::Dependent<Environment, Args...>;                       \
    THROW_##code(errors::IsolateOf<Env>(env), format,                          \
                 std::forward<Args>(args)...);                                 \
  }
ERRORS_WITH_CODE(V)
#undef V

// The no-argument forms with the built-in message.
#define V(code, message)                                    \
  inline v8::Local<v8::Object> code(v8::Isolate* isolate) { \
    return code(isolate, message);                          \
  }                                                         \
  inline void THROW_##code(v8::Isolate* isolate) {          \
    isolate->ThrowException(code(isolate));                 \
  }                                                         \
  template <typename EnvironmentType = Environment>         \
  inline void THROW_##code(Environment* env) {              \
    THROW_##code(errors::IsolateOf<EnvironmentType>(env));  \
  }
PREDEFINED_ERROR_MESSAGES(V)
#undef V

// "Cannot create a Buffer larger than 0x1fffffffffffff bytes"
v8::Local<v8::Object> ERR_BUFFER_TOO_LARGE(v8::Isolate* isolate);
// "Cannot create a string longer than 0x... characters", with the engine's
// real maximum string length.
v8::Local<v8::Object> ERR_STRING_TOO_LONG(v8::Isolate* isolate);
#define V(code)                                            \
  inline void THROW_##code(v8::Isolate* isolate) {         \
    isolate->ThrowException(code(isolate));                \
  }                                                        \
  template <typename EnvironmentType = Environment>        \
  inline void THROW_##code(Environment* env) {             \
    THROW_##code(errors::IsolateOf<EnvironmentType>(env)); \
  }
V(ERR_BUFFER_TOO_LARGE)
V(ERR_STRING_TOO_LONG)
#undef V

// An argument check of a binding that scripts can reach through the public
// functions: where CHECK would end the process, a failure throws a coded
// TypeError and returns from the binding (with the value given, if any).
#define THROW_IF_ARG_FAILS(env, condition, ...)                               \
  do {                                                                        \
    if (!(condition)) {                                                       \
      THROW_ERR_INVALID_ARG_TYPE((env), "Invalid argument: " #condition);     \
      return __VA_ARGS__;                                                     \
    }                                                                         \
  } while (0)

// ---------------------------------------------------------------------------
// Argument descriptions and shared validators

// How a received value reads at the end of an argument-error message:
// "type string ('abc')", "type number (NaN)", "an instance of Array", ...
std::string DetermineSpecificErrorType(v8::Isolate* isolate,
                                       v8::Local<v8::Context> context,
                                       v8::Local<v8::Value> value);
// The value as a file descriptor (0 to 2147483647), or nothing with a coded
// error thrown.
v8::Maybe<int32_t> GetValidatedFd(v8::Isolate* isolate,
                                  v8::Local<v8::Context> context,
                                  v8::Local<v8::Value> value);
// The mode of an access check (UV_FS_ACCESS) or copy (UV_FS_COPYFILE): 0 to
// 7, default 0; nothing with a coded error thrown.
v8::Maybe<int> GetValidFileMode(v8::Isolate* isolate,
                                v8::Local<v8::Context> context,
                                v8::Local<v8::Value> value, uv_fs_type type);

// The same, for the environment's isolate and principal context.
template <typename EnvironmentType = Environment>
inline std::string DetermineSpecificErrorType(Environment* env,
                                              v8::Local<v8::Value> value) {
  EnvironmentType* e = env;
  return DetermineSpecificErrorType(e->isolate(), e->context(), value);
}
template <typename EnvironmentType = Environment>
inline v8::Maybe<int32_t> GetValidatedFd(Environment* env,
                                         v8::Local<v8::Value> value) {
  EnvironmentType* e = env;
  return GetValidatedFd(e->isolate(), e->context(), value);
}
template <typename EnvironmentType = Environment>
inline v8::Maybe<int> GetValidFileMode(Environment* env,
                                       v8::Local<v8::Value> value,
                                       uv_fs_type type) {
  EnvironmentType* e = env;
  return GetValidFileMode(e->isolate(), e->context(), value, type);
}

}  // namespace vorn

#endif  // SRC_VORN_ERRORS_H_
