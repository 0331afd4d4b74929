// Error source lines ("arrows") and script stack traces as printed text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn.h"
#include "vorn_errors.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Context;
using v8::EscapableHandleScope;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Message;
using v8::Object;
using v8::ScriptOrigin;
using v8::StackFrame;
using v8::StackTrace;
using v8::String;
using v8::Value;

TtyMutex::TtyMutex() { CHECK_EQ(0, uv_mutex_init(&mutex_)); }
TtyMutex::~TtyMutex() { uv_mutex_destroy(&mutex_); }

namespace per_process {
TtyMutex tty_mutex;
}  // namespace per_process

namespace {

// Line, caret and tab characters under one source line, without its break.
constexpr int kUnderlineBufsize = 1020;
constexpr char kSuppressionText[] = "vorn-do-not-add-exception-line";

}  // namespace

void PrintStackTrace(Isolate* isolate, Local<StackTrace> stack,
                     StackTracePrefix prefix) {
  PrintToStderrAndFlush(FormatStackTrace(isolate, stack, prefix));
}

void PrintCurrentStackTrace(Isolate* isolate, StackTracePrefix prefix) {
  Local<StackTrace> stack;
  if (GetCurrentStackTrace(isolate).ToLocal(&stack) &&
      stack->GetFrameCount() > 0) {
    PrintStackTrace(isolate, stack, prefix);
  }
}

namespace {

// The excerpt from the source-map hook, when source maps are on and the
// hook answers with a string.
bool GetSourceMapErrorSource(Isolate* isolate, Local<Context> context,
                             Local<Message> message, std::string* text) {
  v8::TryCatch try_catch(isolate);
  HandleScope handle_scope(isolate);
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return false;
  Local<v8::Function> fn =
      env->principal_realm()->get_source_map_error_source();
  if (fn.IsEmpty()) return false;
  const int line = message->GetLineNumber(context).FromMaybe(0);
  const int column = message->GetStartColumn(context).FromMaybe(0);
  Local<Value> argv[] = {message->GetScriptOrigin().ResourceName(),
                         v8::Integer::New(isolate, line),
                         v8::Integer::New(isolate, column)};
  Local<Value> result;
  if (!fn->Call(context, v8::Undefined(isolate), arraysize(argv), argv)
           .ToLocal(&result) ||
      !result->IsString()) {
    return false;
  }
  Utf8Value utf8(isolate, result);
  *text = std::string(*utf8);  // up to the first NUL byte
  return true;
}

bool IsBuiltinScript(Isolate* isolate, Local<Message> message) {
  Local<Value> name = message->GetScriptOrigin().ResourceName();
  if (name.IsEmpty() || !name->IsString()) return false;
  return Utf8Value(isolate, name).ToStringView().substr(0, 5) == "vorn:";
}

}  // namespace

std::string GetErrorSource(Isolate* isolate, Local<Context> context,
                           Local<Message> message, bool* added) {
  MaybeLocal<String> source_line_maybe = message->GetSourceLine(context);
  Utf8Value encoded_source(isolate, source_line_maybe.ToLocalChecked());
  std::string sourceline(*encoded_source, encoded_source.length());
  *added = false;

  if (sourceline.find(kSuppressionText) != std::string::npos)
    return sourceline;

  // An error raised by native code while no script runs (a FileHandle
  // closed by the collector, say) has no script position: the engine's
  // lines count from 1, so line 0 means there is nothing to point at.
  const int linenum = message->GetLineNumber(context).FromJust();
  if (linenum < 1) return std::string();

  ScriptOrigin origin = message->GetScriptOrigin();
  Local<Value> source_map_url = origin.SourceMapUrl();
  if (!source_map_url.IsEmpty() && !source_map_url->IsUndefined()) {
    Environment* current = Environment::GetCurrent(isolate);
    if (current != nullptr && current->source_maps_enabled()) {
      std::string mapped;
      if (GetSourceMapErrorSource(isolate, context, message, &mapped)) {
        *added = true;
        return mapped;
      }
    }
  }

  Local<Value> resource_name = origin.ResourceName();
  std::string filename = "<anonymous_script>";
  if (!resource_name.IsEmpty() && !resource_name->IsUndefined())
    filename = Utf8Value(isolate, resource_name).ToString();

  // On the script's first line the origin's column offset shifts columns.
  const int script_start = (linenum - origin.LineOffset()) == 1
                               ? origin.ColumnOffset()
                               : 0;
  int start = message->GetStartColumn(context).FromJust();
  int end = message->GetEndColumn(context).FromJust();
  if (start >= script_start && end >= script_start) {
    start -= script_start;
    end -= script_start;
  }

  std::string buf = SPrintF("%s:%i\n%s\n", filename, linenum, sourceline);
  CHECK_GT(buf.size(), 0);
  *added = true;

  if (start > end || start < 0 || static_cast<size_t>(end) > sourceline.size())
    return buf;

  char underline_buf[kUnderlineBufsize + 1];
  int off = 0;
  for (int i = 0; i < start; i++) {
    if (sourceline[i] == '\0' || off >= kUnderlineBufsize) break;
    underline_buf[off++] = sourceline[i] == '\t' ? '\t' : ' ';
  }
  for (int i = start; i < end; i++) {
    if (sourceline[i] == '\0' || off >= kUnderlineBufsize) break;
    underline_buf[off++] = '^';
  }
  underline_buf[off++] = '\n';
  return buf + std::string(underline_buf, off);
}

std::string FormatErrorMessage(Isolate* isolate, Local<Context> context,
                               const std::string& reason,
                               Local<Message> message, bool add_source_line) {
  std::string result;
  if (add_source_line) {
    bool added;
    std::string source = GetErrorSource(isolate, context, message, &added);
    // No position, no excerpt: not even its separating line.
    if (added || !source.empty()) result = source + "\n";
  }
  result += reason + "\n";
  Local<StackTrace> stack = message->GetStackTrace();
  if (!stack.IsEmpty())
    result += FormatStackTrace(isolate, stack, StackTracePrefix::kIndentedAt);
  return result;
}

std::string FormatCaughtException(Isolate* isolate, Local<Context> context,
                                  Local<Value> err, Local<Message> message,
                                  bool add_source_line) {
  HandleScope scope(isolate);
  std::string reason;
  {
    v8::TryCatch try_catch(isolate);
    Local<String> detail;
    if (err->ToDetailString(context).ToLocal(&detail))
      reason = Utf8Value(isolate, detail).ToString();
  }
  return FormatErrorMessage(isolate, context, reason, message,
                            add_source_line);
}

std::string FormatCaughtException(Isolate* isolate, Local<Context> context,
                                  const v8::TryCatch& try_catch) {
  CHECK(try_catch.HasCaught());
  return FormatCaughtException(isolate, context, try_catch.Exception(),
                               try_catch.Message(), true);
}

void PrintCaughtException(Isolate* isolate, Local<Context> context,
                          const v8::TryCatch& try_catch) {
  PrintToStderrAndFlush(FormatCaughtException(isolate, context, try_catch));
}

void AppendExceptionLine(Environment* env, Local<Value> er,
                         Local<Message> message, ErrorHandlingMode mode) {
  if (message.IsEmpty()) return;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env->context();
  // Nothing here may fail the caller: a frozen error, a proxy or a store
  // that throws only means the excerpt is printed directly instead.
  v8::TryCatch try_catch(isolate);

  Local<Object> err_obj;
  if (!er.IsEmpty() && er->IsObject()) err_obj = er.As<Object>();

  // Only objects carry the place they were made. The engine records a
  // cleanup block's implicit rethrow as a new throw site, so a primitive
  // that seems thrown by a built-in only passed through one: where the
  // script threw it is unknown, and the built-in's line would mislead.
  if (err_obj.IsEmpty() && IsBuiltinScript(isolate, message)) return;

  if (!err_obj.IsEmpty()) {
    Local<Value> arrow;
    if (!err_obj->GetPrivate(context, env->isolate_data()->arrow_message_private_symbol())
             .ToLocal(&arrow) ||
        arrow->IsString()) {
      return;  // an error keeps its first arrow
    }
  }

  bool added;
  std::string source = GetErrorSource(isolate, context, message, &added);
  if (!added) return;

  Local<Value> arrow_str;
  if (!ToV8Value(context, source, isolate).ToLocal(&arrow_str))
    arrow_str = Local<Value>();
  try_catch.Reset();

  if (!arrow_str.IsEmpty() && !err_obj.IsEmpty() &&
      (mode != ErrorHandlingMode::kFatalError || err_obj->IsNativeError())) {
    if (err_obj
            ->SetPrivate(context, env->isolate_data()->arrow_message_private_symbol(),
                         arrow_str)
            .FromMaybe(false)) {
      return;
    }
    try_catch.Reset();
  }

  // Nothing can carry the excerpt: print it, once per environment.
  if (env->printed_error()) return;
  per_process::tty_mutex.Lock();
  env->set_printed_error(true);
  ResetStdio();
  FPrintF(stderr, "\n%s", source);
  per_process::tty_mutex.Unlock();
}

bool IsExceptionDecorated(Environment* env, Local<Value> er) {
  if (er.IsEmpty() || !er->IsObject()) return false;
  v8::TryCatch try_catch(env->isolate());
  Local<Value> decorated;
  return er.As<Object>()
             ->GetPrivate(env->context(), env->isolate_data()->decorated_private_symbol())
             .ToLocal(&decorated) &&
         decorated->IsTrue();
}

bool IsStackOverflowError(Isolate* isolate, Local<Value> value) {
  if (value.IsEmpty() || !value->IsNativeError()) return false;
  HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  Local<Object> err = value.As<Object>();
  if (Utf8Value(isolate, err->GetConstructorName()).ToString() !=
      "InternalError") {
    return false;
  }
  Local<Context> context = isolate->GetCurrentContext();
  Local<Value> message;
  if (!err->Get(context, FIXED_ONE_BYTE_STRING(isolate, "message"))
           .ToLocal(&message) ||
      !message->IsString()) {
    return false;
  }
  return Utf8Value(isolate, message).ToString() == "too much recursion";
}

}  // namespace vorn
