/*
 * Reports fatal errors and ends the process, and builds the errors that native code throws to
 * script. The fatal paths (Assert, OnFatalError, OOMErrorHandler) print their message before the
 * native and script backtraces, then call Abort, which does not return. On the script side,
 * MakeCodedError turns a type, code and text into an error object without throwing it. The
 * validators throw such an error and return Nothing, so a caller must return to script when it
 * gets Nothing.
 */
#include "vorn_errors.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_utils-inl.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_report.h"

namespace vorn {

// Set by OOMErrorHandler and not cleared here, since that handler ends the process. Atomic, so
// other threads can read it without a lock.
std::atomic_bool is_in_oom{false};

namespace report {
// Null means no report is written; MaybeWriteFatalReport tests it before calling.
FatalReportHook fatal_report_hook = nullptr;
}  // namespace report

void Abort() {
  // A handler installed for SIGABRT gets its turn first, as with abort();
  // if it returns, the default action ends the process.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGABRT);
  // While SIGABRT is blocked, raise() would only leave it pending and run on, so this thread
  // unblocks it first.
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  raise(SIGABRT);
  // Restoring the default action also covers a process that ignores SIGABRT, where the first
  // raise() had no effect.
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
  // Last resort if both signals failed to end the process. It skips atexit handlers and uses the
  // shell's convention for death by signal: 134 where SIGABRT is 6.
  _exit(128 + SIGABRT);
}

void Assert(const AssertionInfo& info) {
  std::string name = GetHumanReadableProcessName();
  // Plain fprintf: the report must not depend on the formatter, which itself
  // asserts.
  fprintf(
      stderr,
      "\n"
      "  #  %s: %s at %s\n"
      "  #  Assertion failed: %s\n\n",
      name.c_str(),
      info.function != nullptr ? info.function : "(unknown function)",
      info.file_line != nullptr ? info.file_line : "(unknown source location)",
      info.message);
  // Flushed before the backtraces, so the assertion text is out even if walking a stack crashes.
  fflush(stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  Abort();
}

namespace {

// The diagnostic report of a fatal error, when --report-on-fatalerror asks.
void MaybeWriteFatalReport(const char* message, const char* trigger) {
  // Writing the report can itself fail fatally (out of memory again): that
  // second failure writes no second report.
  static std::atomic_bool reported{false};
  // The hook is tested first, so a call without a hook does not use up the single report.
  // exchange() returns the old value: the first caller sees false and goes on, while later or
  // concurrent callers see true and return.
  if (report::fatal_report_hook == nullptr || reported.exchange(true)) return;
  report::fatal_report_hook(message, trigger);
}

[[noreturn]] void ReportAndAbort(const char* location, const char* message,
                                 const char* trigger) {
  if (location != nullptr) {
    FPrintF(stderr, "FATAL ERROR: %s %s\n", location, message);
  } else {
    FPrintF(stderr, "FATAL ERROR: %s\n", message);
  }
  // Written after the message line, so the cause is already printed if the report itself fails.
  MaybeWriteFatalReport(message, trigger);
  fflush(stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  Abort();
}

}  // namespace

void OnFatalError(const char* location, const char* message) {
  ReportAndAbort(location, message, "FatalError");
}

// Follows the same order as ReportAndAbort, with two additions: the out-of-memory flag is raised
// before anything else, and the engine's optional detail is printed ahead of the report.
void OOMErrorHandler(const char* location, const v8::OOMDetails& details) {
  // From here on no script stack is captured: that would need memory.
  is_in_oom.exchange(true);
  const char* message =
      details.is_heap_oom ? "Allocation failed - JavaScript heap out of memory"
                          : "Allocation failed - process out of memory";
  if (location != nullptr) {
    FPrintF(stderr, "FATAL ERROR: %s %s\n", location, message);
  } else {
    FPrintF(stderr, "FATAL ERROR: %s\n", message);
  }
  if (details.detail != nullptr)
    FPrintF(stderr, "Reason: %s\n", details.detail);
  MaybeWriteFatalReport(message, "OOMError");
  fflush(stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  Abort();
}

void PrintToStderrAndFlush(const std::string& text) {
  // The text is passed as an argument, not as the format, so a percent sign in it is printed as it
  // stands.
  FPrintF(stderr, "%s\n", text);
  fflush(stderr);
}

// ---------------------------------------------------------------------------
// Coded errors

namespace errors {

// Needs an open handle scope and an entered context. It only builds the error; throwing is left to
// the caller, as the THROW_ macros do.
v8::Local<v8::Object> MakeCodedError(v8::Isolate* isolate, ErrorType type,
                                     std::string_view code,
                                     std::string_view message) {
  // A message that echoes a huge received value could exceed the engine's
  // string limit; cutting it keeps the error throwable. Bytes never decode
  // to more characters than there are bytes.
  if (message.size() > static_cast<size_t>(v8::String::kMaxLength))
    message = message.substr(0, v8::String::kMaxLength);
  v8::Local<v8::String> js_code = OneByteString(isolate, code);
  v8::Local<v8::String> js_message =
      v8::String::NewFromUtf8(isolate, message.data(),
                              v8::NewStringType::kNormal,
                              static_cast<int>(message.size()))
          .ToLocalChecked();
  v8::Local<v8::Value> error;
  switch (type) {
    case ErrorType::kError:
      error = v8::Exception::Error(js_message);
      break;
    case ErrorType::kTypeError:
      error = v8::Exception::TypeError(js_message);
      break;
    case ErrorType::kRangeError:
      error = v8::Exception::RangeError(js_message);
      break;
    case ErrorType::kSyntaxError:
      error = v8::Exception::SyntaxError(js_message);
      break;
  }
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // The value is already an object, so ToObject hands back the same one and the check cannot fail.
  v8::Local<v8::Object> object = error->ToObject(context).ToLocalChecked();
  // A script may have put a throwing `code` setter on an error prototype;
  // the error is still returned (with that exception pending).
  if (object->Set(context, FIXED_ONE_BYTE_STRING(isolate, "code"), js_code)
          .IsNothing()) {
    return object;
  }
  return object;
}

}  // namespace errors

v8::Local<v8::Object> ERR_BUFFER_TOO_LARGE(v8::Isolate* isolate) {
  char message[128];
  snprintf(message, sizeof(message),
           "Cannot create a Buffer larger than 0x%zx bytes",
           static_cast<size_t>(v8::TypedArray::kMaxByteLength));
  // The explicit string_view selects the overload that takes a message; with no further arguments
  // the text is used verbatim. The engine copies it into its own string before the local buffer
  // goes away.
  return ERR_BUFFER_TOO_LARGE(isolate, std::string_view(message));
}

v8::Local<v8::Object> ERR_STRING_TOO_LONG(v8::Isolate* isolate) {
  char message[128];
  snprintf(message, sizeof(message),
           "Cannot create a string longer than 0x%x characters",
           static_cast<unsigned int>(Buffer::kStringMaxLength));
  return ERR_STRING_TOO_LONG(isolate, std::string_view(message));
}

// ---------------------------------------------------------------------------
// Argument descriptions and validators

std::string DetermineSpecificErrorType(v8::Isolate* isolate,
                                       v8::Local<v8::Context> context,
                                       v8::Local<v8::Value> value) {
  // Functions are objects too, so this test has to come before IsObject.
  if (value->IsFunction()) return "function";
  if (value->IsString()) {
    Utf8Value utf8(isolate, value);
    std::string text = utf8.ToString();
    // Lengths are UTF-8 bytes. A 28-byte text is shown whole; one of 29 becomes its first 25 plus
    // "...", 28 again. The apostrophe search below sees only this shortened text, so an apostrophe
    // at byte 40 does not lead to the JSON form.
    if (text.size() > 28) text = text.substr(0, 25) + "...";
    if (text.find('\'') == std::string::npos)
      return SPrintF("type string ('%s')", text);
    // With an apostrophe the whole string is shown as JSON text.
    v8::Local<v8::String> json;
    // Stringifies the original value, so this form is not shortened.
    if (!v8::JSON::Stringify(context, value).ToLocal(&json))
      return "type string";
    return SPrintF("type string (%s)", Utf8Value(isolate, json));
  }
  if (value->IsObject()) {
    v8::Local<v8::String> name = value.As<v8::Object>()->GetConstructorName();
    return SPrintF("an instance of %s", Utf8Value(isolate, name));
  }
  // Handled before the general ToString below, which throws a TypeError for a symbol.
  if (value->IsSymbol()) {
    v8::Local<v8::String> detail;
    if (!value->ToDetailString(context).ToLocal(&detail)) return "Symbol";
    Utf8Value utf8(isolate, detail);
    return std::string(utf8.out());  // up to the first NUL
  }
  v8::Local<v8::String> string;
  if (!value->ToString(context).ToLocal(&string)) return std::string();
  std::string text = Utf8Value(isolate, string).ToString();
  if (value->IsNumber()) {
    double number = value.As<v8::Number>()->Value();
    if (std::isnan(number)) return "type number (NaN)";
    if (std::isinf(number)) return "type number (Infinity)";
    return SPrintF("type number (%s)", text);
  }
  if (value->IsBigInt()) return SPrintF("type bigint (%s)", text);
  if (value->IsBoolean()) return SPrintF("type boolean (%s)", text);
  // Undefined and null end up here and read as just "undefined" or "null".
  return text;
}

v8::Maybe<int32_t> GetValidatedFd(v8::Isolate* isolate,
                                  v8::Local<v8::Context> context,
                                  v8::Local<v8::Value> value) {
  if (!value->IsInt32() && !value->IsNumber()) {
    std::string type = DetermineSpecificErrorType(isolate, context, value);
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "The \"fd\" argument must be of type number. Received %s",
        type);
    return v8::Nothing<int32_t>();
  }
  const double fd = value.As<v8::Number>()->Value();
  const bool out_of_range = fd < 0 || fd > 2147483647;  // NaN is neither
  // Rejects NaN, infinities, fractions and magnitudes above 2^53 - 1. Together with the range
  // test, it makes the cast to int32_t below exact.
  const bool safe_integer = std::isfinite(fd) &&
                            std::fabs(fd) <= 9007199254740991.0 &&
                            std::trunc(fd) == fd;
  if (!out_of_range && safe_integer)
    return v8::Just(static_cast<int32_t>(fd));  // -0 becomes 0

  v8::Local<v8::String> detail;
  if (!value->ToDetailString(context).ToLocal(&detail))
    return v8::Nothing<int32_t>();
  Utf8Value received(isolate, detail);
  // Picks the message. 1.5 and NaN are not out of range, so they get "must be an integer", as do
  // both infinities. -1 and 2147483648 are finite but outside the limits, so they get the range
  // text.
  if (!out_of_range || std::isinf(fd)) {
    THROW_ERR_OUT_OF_RANGE(isolate,
                           "The value of \"fd\" is out of range. It must be "
                           "an integer. Received %s",
                           received);
  } else {
    THROW_ERR_OUT_OF_RANGE(isolate,
                           "The value of \"fd\" is out of range. It must be "
                           ">= 0 && <= %s. Received %s",
                           "2147483647", received);
  }
  return v8::Nothing<int32_t>();
}

v8::Maybe<int> GetValidFileMode(v8::Isolate* isolate,
                                v8::Local<v8::Context> context,
                                v8::Local<v8::Value> value, uv_fs_type type) {
  // NaN must be stopped here: it would pass both range comparisons below, and casting it to int is
  // undefined.
  if (value->IsNumber() && !std::isfinite(value.As<v8::Number>()->Value())) {
    THROW_ERR_OUT_OF_RANGE(isolate, "mode is out of range");
    return v8::Nothing<int>();
  }
  if (!value->IsNumber() && !value->IsNullOrUndefined()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, "mode must be int32 or null/undefined");
    return v8::Nothing<int>();
  }
  // Any other operation is a mistake in the calling native code, not in the script's input, so it
  // ends the process instead of throwing.
  CHECK(type == UV_FS_ACCESS || type == UV_FS_COPYFILE);
  constexpr int kMin = 0;
  constexpr int kMax = 7;
  constexpr int kDefault = 0;
  if (value->IsNullOrUndefined()) return v8::Just(kDefault);
  // Truncation comes before the range test, so 7.9 is accepted as 7 and -0.5 as 0, while 8 and -1
  // are refused.
  const double number = std::trunc(value.As<v8::Number>()->Value());
  if (number < kMin || number > kMax) {
    THROW_ERR_OUT_OF_RANGE(isolate, "mode is out of range: >= %d && <= %d",
                           kMin, kMax);
    return v8::Nothing<int>();
  }
  return v8::Just(static_cast<int>(number));
}

}  // namespace vorn
