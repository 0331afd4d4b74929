// Stack traces: StackTrace and StackFrame over the engine's saved frames,
// Error.captureStackTrace, and the error.stack accessor that formats
// stacks in V8's shape or through a prepare-stack-trace hook.
//
// The engine records every error's stack when the error is made but has no
// Error.captureStackTrace and formats `stack` its own way. Per realm, this
// file defines captureStackTrace natively and replaces the
// Error.prototype.stack accessor. Reading `stack` formats once and caches
// the result as an own data property, as V8 does lazily.
//
// Error.stackTraceLimit is applied when the frames are chosen: at the
// capture for captureStackTrace, at the first read for errors the engine
// made. Call sites lack getThis/getFunction and never report constructor
// calls: the saved frames do not record them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scripting.h"

namespace v8::internal {

namespace {

constexpr int kDefaultStackTraceLimit = 10;
// Frames captured beyond the limit, to make up for engine-internal ones.
constexpr int kInternalFrameAllowance = 16;

// Reserved slots of the functions made here.
constexpr size_t kHelpersSlot = 0;  // the prelude's helpers object
constexpr size_t kFramesSlot = 1;   // captureStackTrace getters: the frames

// The engine's mark of a WebAssembly frame in a saved frame's column.
constexpr uint32_t kWasmColumnBit = 1u << 31;

// The engine names a module compiled without a URL after the code that
// compiled it: "<file> line <n> > WebAssembly.Module".
bool IsWasmIntroducedName(JSContext* cx, JS::HandleString source) {
  if (source == nullptr || JS::GetStringLength(source) == 0) return true;
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, source);
  if (!utf8) {
    JS_ClearPendingException(cx);
    return true;
  }
  return std::strstr(utf8.get(), " > WebAssembly.") != nullptr;
}

// "wasm://wasm/<8 hex digits>". The engine keeps no module bytes with its
// frames, so the hash is taken over the name it gave the module (where it
// was compiled): stable for a module, though two modules compiled at the
// same place share it.
V8ADAPTER_JSAPI_RESULT JSString* WasmScriptName(JSContext* cx,
                                                JS::HandleString source) {
  uint32_t hash = 2166136261u;  // FNV-1a
  if (source != nullptr) {
    size_t length = JS::GetStringLength(source);
    for (size_t i = 0; i < length; ++i) {
      char16_t unit = 0;
      if (!JS_GetStringCharAt(cx, source, i, &unit)) return nullptr;
      hash = (hash ^ unit) * 16777619u;
    }
  }
  char text[32];
  std::snprintf(text, sizeof(text), "wasm://wasm/%08x", hash);
  return JS_NewStringCopyZ(cx, text);
}

// Whether `source` names code made by eval or new Function; a name that
// cannot be read (out of memory) is taken as not (nothing pending).
bool IsEvalSource(JSContext* cx, JS::HandleString source) {
  if (source == nullptr) return false;
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, source);
  if (!utf8) {
    JS_ClearPendingException(cx);
    return false;
  }
  std::string name(utf8.get());
  return name.find(" > eval") != std::string::npos ||
         name.find(" > Function") != std::string::npos;
}

// The frame's function name, or null for anonymous code. The engine names
// anonymous functions after where they appear ("outer/<"); V8 leaves them
// unnamed.
JSString* FrameFunctionName(JSContext* cx, JS::HandleObject frame) {
  JS::RootedString name(cx);
  JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &name);
  if (name == nullptr || JS::GetStringLength(name) == 0) return nullptr;
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, name);
  if (!utf8) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return std::strchr(utf8.get(), '<') != nullptr ? nullptr : name.get();
}

// Error.stackTraceLimit of the current realm; a non-number means none.
V8ADAPTER_JSAPI_RESULT bool StackTraceLimit(JSContext* cx, int* limit) {
  JS::RootedObject error_constructor(cx);
  if (!JS_GetClassObject(cx, JSProto_Error, &error_constructor)) return false;
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, error_constructor, "stackTraceLimit", &value)) return false;
  if (!value.isNumber()) {
    *limit = 0;
    return true;
  }
  double number = value.toNumber();
  if (!(number > 0)) {
    *limit = 0;
  } else if (number > 1e6) {
    *limit = 1000000;
  } else {
    *limit = static_cast<int>(number);
  }
  return true;
}

// The frames of a stack, innermost first; `async` marks frames reached
// through an async parent (a caller that awaited).
struct Frames {
  explicit Frames(JSContext* cx) : frames(cx) {}
  JS::RootedObjectVector frames;
  std::vector<bool> async;
};

// A frame of the inspector's agent: code a debugger evaluates is called
// from there, and what called the agent is none of that code's stack.
bool IsInspectorAgentFrame(JSContext* cx, JS::HandleObject frame) {
  JS::RootedString source(cx);
  JS::GetSavedFrameSource(cx, nullptr, frame, &source, JS::SavedFrameSelfHosted::Include);
  bool agent = false;
  if (source != nullptr &&
      !JS_StringEqualsAscii(cx, source, kProtocolAgentFileName, &agent)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return agent;
}

V8ADAPTER_JSAPI_RESULT bool CollectFrames(JSContext* cx, JS::HandleObject start,
                                          int limit, Frames* out) {
  JS::RootedObject frame(cx, FirstScriptFrame(cx, start));
  bool via_async = false;
  while (frame != nullptr && static_cast<int>(out->frames.length()) < limit) {
    if (IsInspectorAgentFrame(cx, frame)) break;
    if (!out->frames.append(frame)) return false;
    out->async.push_back(via_async);
    frame = NextScriptFrame(cx, frame, &via_async);
  }
  return true;
}

// Kept as [frame, isAsync, frame, isAsync, ...] in an array.
V8ADAPTER_JSAPI_RESULT JSObject* FramesToArray(JSContext* cx,
                                               const Frames& frames) {
  JS::RootedValueVector values(cx);
  if (!values.reserve(frames.frames.length() * 2)) return nullptr;
  for (size_t i = 0; i < frames.frames.length(); ++i) {
    values.infallibleAppend(JS::ObjectValue(*frames.frames[i]));
    values.infallibleAppend(JS::BooleanValue(frames.async[i]));
  }
  return JS::NewArrayObject(cx, values);
}

V8ADAPTER_JSAPI_RESULT bool ArrayToFrames(JSContext* cx, JS::HandleObject array,
                                          Frames* out) {
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  JS::RootedValue frame(cx);
  JS::RootedValue async(cx);
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    if (!JS_GetElement(cx, array, i, &frame) || !JS_GetElement(cx, array, i + 1, &async)) {
      return false;
    }
    if (!out->frames.append(&frame.toObject())) return false;
    out->async.push_back(async.toBoolean());
  }
  return true;
}

// "name: message", as Error.prototype.toString would say it, but with V8's
// defaults for objects that are not errors.
V8ADAPTER_JSAPI_RESULT JSString* ErrorHeader(JSContext* cx,
                                             JS::HandleObject error) {
  JS::RootedValue name_value(cx);
  JS::RootedValue message_value(cx);
  if (!JS_GetProperty(cx, error, "name", &name_value)) return nullptr;
  JS::RootedString name(cx);
  if (name_value.isUndefined()) {
    name = JS_NewStringCopyZ(cx, "Error");
  } else {
    name = JS::ToString(cx, name_value);
  }
  if (name == nullptr) return nullptr;
  if (!JS_GetProperty(cx, error, "message", &message_value)) return nullptr;
  JS::RootedString message(cx);
  if (message_value.isUndefined()) {
    message = JS_GetEmptyString(cx);
  } else {
    message = JS::ToString(cx, message_value);
  }
  if (message == nullptr) return nullptr;
  if (JS::GetStringLength(name) == 0) return message;
  if (JS::GetStringLength(message) == 0) return name;
  JS::RootedString separator(cx, JS_NewStringCopyZ(cx, ": "));
  if (separator == nullptr) return nullptr;
  JS::RootedString head(cx, JS_ConcatStrings(cx, name, separator));
  return head ? JS_ConcatStrings(cx, head, message) : nullptr;
}

V8ADAPTER_JSAPI_RESULT bool AppendString(JSContext* cx, std::u16string& out,
                                         JS::HandleString string) {
  size_t length = JS::GetStringLength(string);
  size_t at = out.size();
  out.resize(at + length);
  return JS_CopyStringChars(cx, mozilla::Range<char16_t>(out.data() + at, length), string);
}

void AppendAscii(std::u16string& out, const std::string& text) {
  out.append(text.begin(), text.end());
}

// The position part of a frame's location: ":line:column", or for a
// WebAssembly frame ":wasm-function[<index>]:0x<offset>".
std::string PositionText(const FramePosition& position) {
  if (position.wasm) {
    char offset[16];
    std::snprintf(offset, sizeof(offset), "%x", position.wasm_offset);
    return ":wasm-function[" + std::to_string(position.wasm_function) + "]:0x" + offset;
  }
  return ":" + std::to_string(position.line) + ":" + std::to_string(position.column);
}

// One line of V8's stack format, without the "    at " prefix.
V8ADAPTER_JSAPI_RESULT bool AppendFrame(JSContext* cx, std::u16string& out,
                                        JS::HandleObject frame, bool async) {
  JS::RootedString source(cx, FrameScriptName(cx, frame));
  JS::RootedString name(cx);
  if (source == nullptr && JS_IsExceptionPending(cx)) return false;
  name = FrameFunctionName(cx, frame);
  FramePosition position = PositionOfFrame(cx, frame);
  bool named = name != nullptr && JS::GetStringLength(name) > 0;
  if (async) AppendAscii(out, "async ");
  if (named) {
    if (!AppendString(cx, out, name)) return false;
    AppendAscii(out, " (");
  }
  if (source != nullptr && JS::GetStringLength(source) > 0) {
    if (!AppendString(cx, out, source)) return false;
  } else {
    AppendAscii(out, "<anonymous>");
  }
  AppendAscii(out, PositionText(position));
  if (named) AppendAscii(out, ")");
  return true;
}

V8ADAPTER_JSAPI_RESULT JSString* DefaultStackString(JSContext* cx,
                                                    JS::HandleObject error,
                                                    const Frames& frames) {
  JS::RootedString header(cx, ErrorHeader(cx, error));
  if (header == nullptr) return nullptr;
  std::u16string text;
  if (!AppendString(cx, text, header)) return nullptr;
  JS::RootedObject frame(cx);
  for (size_t i = 0; i < frames.frames.length(); ++i) {
    frame = frames.frames[i];
    AppendAscii(text, "\n    at ");
    if (!AppendFrame(cx, text, frame, frames.async[i])) return nullptr;
  }
  return JS_NewUCStringCopyN(cx, text.data(), text.size());
}

V8ADAPTER_JSAPI_RESULT bool DefineProperty(JSContext* cx,
                                           JS::HandleObject object,
                                           const char* name,
                                           JS::HandleValue value,
                                           unsigned attributes) {
  return JS_DefineProperty(cx, object, name, value, attributes);
}

// The record a call site reads: {functionName, fileName, lineNumber,
// columnNumber, isEval, isAsync, scriptId, location}; `location` is the
// frame's text without its function name.
V8ADAPTER_JSAPI_RESULT JSObject* CallSiteRecord(JSContext* cx,
                                                JS::HandleObject frame,
                                                bool async) {
  JS::RootedObject record(cx, JS_NewPlainObject(cx));
  if (record == nullptr) return nullptr;
  JS::RootedString engine_source(cx);
  JS::RootedString name(cx);
  uint32_t source_id = 0;
  JS::GetSavedFrameSource(cx, nullptr, frame, &engine_source);
  JS::RootedString source(cx, FrameScriptName(cx, frame));
  if (source == nullptr && JS_IsExceptionPending(cx)) return nullptr;
  name = FrameFunctionName(cx, frame);
  FramePosition position = PositionOfFrame(cx, frame);
  JS::GetSavedFrameSourceId(cx, nullptr, frame, &source_id);
  JS::RootedValue value(cx);
  value = name ? JS::StringValue(name) : JS::NullValue();
  if (!DefineProperty(cx, record, "functionName", value, JSPROP_ENUMERATE)) return nullptr;
  value = source ? JS::StringValue(source) : JS::UndefinedValue();
  if (!DefineProperty(cx, record, "fileName", value, JSPROP_ENUMERATE)) return nullptr;
  value = JS::NumberValue(position.line);
  if (!DefineProperty(cx, record, "lineNumber", value, JSPROP_ENUMERATE)) return nullptr;
  value = JS::NumberValue(position.column);
  if (!DefineProperty(cx, record, "columnNumber", value, JSPROP_ENUMERATE)) return nullptr;
  std::u16string location;
  if (source != nullptr) {
    if (!AppendString(cx, location, source)) return nullptr;
  } else {
    AppendAscii(location, "<anonymous>");
  }
  AppendAscii(location, PositionText(position));
  JSString* location_string = JS_NewUCStringCopyN(cx, location.data(), location.size());
  if (location_string == nullptr) return nullptr;
  value = JS::StringValue(location_string);
  if (!DefineProperty(cx, record, "location", value, JSPROP_ENUMERATE)) return nullptr;
  value = JS::BooleanValue(IsEvalSource(cx, engine_source));
  if (!DefineProperty(cx, record, "isEval", value, JSPROP_ENUMERATE)) return nullptr;
  value = JS::BooleanValue(async);
  if (!DefineProperty(cx, record, "isAsync", value, JSPROP_ENUMERATE)) return nullptr;
  value = JS::NumberValue(source_id);
  if (!DefineProperty(cx, record, "scriptId", value, JSPROP_ENUMERATE)) return nullptr;
  return record;
}

// Call-site objects for the frames, made by the prelude's factory.
V8ADAPTER_JSAPI_RESULT bool MakeCallSites(JSContext* cx,
                                          JS::HandleObject helpers,
                                          const Frames& frames,
                                          JS::MutableHandleValue sites) {
  JS::RootedValueVector records(cx);
  JS::RootedObject frame(cx);
  for (size_t i = 0; i < frames.frames.length(); ++i) {
    frame = frames.frames[i];
    JSObject* record = CallSiteRecord(cx, frame, frames.async[i]);
    if (record == nullptr || !records.append(JS::ObjectValue(*record))) return false;
  }
  JS::RootedObject array(cx, JS::NewArrayObject(cx, records));
  if (array == nullptr) return false;
  JS::RootedValueArray<1> arguments(cx);
  arguments[0].setObject(*array);
  return JS_CallFunctionName(cx, helpers, "makeCallSites", arguments, sites);
}

// Restores the formatting flag on every exit.
class FormattingScope {
 public:
  explicit FormattingScope(ScriptingState& state) : state_(state), saved_(state.formatting_stack) {
    state_.formatting_stack = true;
  }
  ~FormattingScope() { state_.formatting_stack = saved_; }

 private:
  ScriptingState& state_;
  bool saved_;
};

// Formats the stack of `error` from its frames and caches the result as an
// own data property.
V8ADAPTER_JSAPI_RESULT bool FormatStack(JSContext* cx, JS::HandleObject error,
                                        JS::HandleObject helpers,
                                        const Frames& frames,
                                        JS::MutableHandleValue result) {
  IsolateImpl* isolate = ImplOf(cx);
  ScriptingState& state = ScriptingOf(isolate);
  JS::RootedValue prepare(cx);
  if (!state.formatting_stack && state.prepare_stack_trace == nullptr) {
    JS::RootedObject error_constructor(cx);
    if (!JS_GetClassObject(cx, JSProto_Error, &error_constructor) ||
        !JS_GetProperty(cx, error_constructor, "prepareStackTrace", &prepare)) {
      return false;
    }
  }
  bool use_hook = !state.formatting_stack &&
                  (state.prepare_stack_trace != nullptr ||
                   (prepare.isObject() && JS::IsCallable(&prepare.toObject())));
  if (use_hook && helpers != nullptr) {
    FormattingScope formatting(state);
    JS::RootedValue sites(cx);
    if (!MakeCallSites(cx, helpers, frames, &sites)) return false;
    if (state.prepare_stack_trace != nullptr) {
      NativeCallbackScope depth(isolate);
      Isolate* api = ApiOf(isolate);
      HandleScope scope(api);
      JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
      Local<Context> context = NewLocal<Context>(isolate, JS::ObjectValue(*global));
      Local<Value> error_handle = NewLocal<Value>(isolate, JS::ObjectValue(*error));
      Local<Array> sites_handle = NewLocal<Array>(isolate, sites);
      Local<Value> formatted;
      if (!state.prepare_stack_trace(context, error_handle, sites_handle).ToLocal(&formatted)) {
        return false;
      }
      result.set(ValueOf(formatted));
    } else {
      JS::RootedObject error_constructor(cx);
      if (!JS_GetClassObject(cx, JSProto_Error, &error_constructor)) return false;
      JS::RootedValue receiver(cx, JS::ObjectValue(*error_constructor));
      JS::RootedValueArray<2> arguments(cx);
      arguments[0].setObject(*error);
      arguments[1].set(sites);
      if (!JS::Call(cx, receiver, prepare, arguments, result)) return false;
    }
  } else {
    JSString* text = DefaultStackString(cx, error, frames);
    if (text == nullptr) return false;
    result.setString(text);
  }
  // A frozen error keeps no cached stack; the value is still returned.
  if (!JS_DefineProperty(cx, error, "stack", result, 0)) {
    JS_ClearPendingException(cx);
  }
  return true;
}

JSObject* HelpersOf(const JS::CallArgs& args) {
  JS::Value helpers = js::GetFunctionNativeReserved(&args.callee(), kHelpersSlot);
  return helpers.isObject() ? &helpers.toObject() : nullptr;
}

// Setter of `stack`: an own data property replaces the accessor.
V8ADAPTER_JSAPI_RESULT bool StackSetter(JSContext* cx, unsigned argc,
                                        JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject()) return true;
  JS::RootedObject target(cx, &args.thisv().toObject());
  return JS_DefineProperty(cx, target, "stack", args.get(0), 0);
}

// Getter installed by captureStackTrace: formats the frames it captured.
V8ADAPTER_JSAPI_RESULT bool CapturedStackGetter(JSContext* cx, unsigned argc,
                                                JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) {
    args.rval().setUndefined();
    return true;
  }
  JS::RootedObject error(cx, &args.thisv().toObject());
  JS::RootedObject helpers(cx, HelpersOf(args));
  JS::RootedObject array(cx, &js::GetFunctionNativeReserved(&args.callee(), kFramesSlot).toObject());
  Frames frames(cx);
  if (!ArrayToFrames(cx, array, &frames)) return false;
  return FormatStack(cx, error, helpers, frames, args.rval());
}

// Error.prototype.stack: formats the stack the engine recorded when the
// error was made.
V8ADAPTER_JSAPI_RESULT bool ErrorStackGetter(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The result slot is the callee's: read the callee first.
  JS::RootedObject helpers(cx, HelpersOf(args));
  args.rval().setUndefined();
  if (!args.thisv().isObject()) return true;
  JS::RootedObject error(cx, &args.thisv().toObject());
  js::ESClass kind;
  if (!JS::GetBuiltinClass(cx, error, &kind)) return false;
  if (kind != js::ESClass::Error) return true;
  JS::RootedObject stack(cx, JS::ExceptionStackOrNull(error));
  int limit = kDefaultStackTraceLimit;
  if (!StackTraceLimit(cx, &limit)) return false;
  Frames frames(cx);
  if (!CollectFrames(cx, stack, limit, &frames)) return false;
  return FormatStack(cx, error, helpers, frames, args.rval());
}

// Whether `frame` runs `function`: same script file and display name, and
// a line within the function's text.
struct FunctionLocation {
  std::string file;
  JS::UniqueChars name;  // display name, null for anonymous
  uint32_t first_line = 0;
  uint32_t last_line = 0;
};

// False either when `callable` has no script code (nothing pending) or when
// memory ran out (the error pending): callers tell them apart.
bool LocateFunction(JSContext* cx, JS::HandleObject callable, FunctionLocation* location) {
  if (!JS_ObjectIsFunction(callable)) return false;
  JS::RootedFunction function(cx, JS_GetObjectFunction(callable));
  if (!JS::IsCallable(callable) || !JS_GetFunctionScript(cx, function)) {
    JS_ClearPendingException(cx);
    return false;
  }
  JS::RootedScript script(cx, JS_GetFunctionScript(cx, function));
  const char* file = JS_GetScriptFilename(script);
  location->file = file != nullptr ? file : "";
  location->first_line = JS_GetScriptBaseLineNumber(cx, script);
  JS::RootedString name(cx, JS_GetFunctionDisplayId(function));
  if (name != nullptr) {
    location->name = JS_EncodeStringToUTF8(cx, name);
    if (!location->name) return false;
  }
  // No engine call gives a function's last line: count the lines of its
  // text. Named functions are told apart by name, so only anonymous ones
  // pay for this.
  location->last_line = UINT32_MAX;
  if (name == nullptr) {
    JS::RootedString text(cx, JS_DecompileFunction(cx, function));
    if (text == nullptr) return false;
    size_t length = JS::GetStringLength(text);
    uint32_t newlines = 0;
    for (size_t i = 0; i < length; ++i) {
      char16_t unit;
      if (!JS_GetStringCharAt(cx, text, i, &unit)) return false;
      if (unit == '\n') ++newlines;
    }
    location->last_line = location->first_line + newlines;
  }
  return true;
}

// Whether `frame` runs the located function. False too when memory ran out
// reading the frame's names, with the error pending: callers check for it.
bool FrameRunsFunction(JSContext* cx, JS::HandleObject frame, const FunctionLocation& location) {
  uint32_t line = 0;
  JS::GetSavedFrameLine(cx, nullptr, frame, &line);
  if (line < location.first_line || line > location.last_line) return false;
  JS::RootedString source(cx);
  JS::GetSavedFrameSource(cx, nullptr, frame, &source);
  if (source == nullptr) return false;
  JS::UniqueChars source_utf8 = JS_EncodeStringToUTF8(cx, source);
  if (!source_utf8 || location.file != source_utf8.get()) return false;
  JS::RootedString name(cx);
  JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &name);
  if (location.name == nullptr) return name == nullptr;
  if (name == nullptr) return false;
  JS::UniqueChars name_utf8 = JS_EncodeStringToUTF8(cx, name);
  return name_utf8 && std::strcmp(name_utf8.get(), location.name.get()) == 0;
}

// Error.captureStackTrace(target[, hideFrom]): gives `target` a `stack`
// with the current frames, leaving out those down to and including the
// innermost call of `hideFrom`.
V8ADAPTER_JSAPI_RESULT bool CaptureStackTrace(JSContext* cx, unsigned argc,
                                              JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject()) return ThrowErrorOfKind(cx, JSProto_TypeError, "Invalid argument");
  JS::RootedObject target(cx, &args[0].toObject());
  int limit = kDefaultStackTraceLimit;
  if (!StackTraceLimit(cx, &limit)) return false;

  FunctionLocation hide_from;
  bool hiding = false;
  if (args.get(1).isObject() && JS::IsCallable(&args[1].toObject())) {
    JS::RootedObject callable(cx, &args[1].toObject());
    hiding = true;
    if (!LocateFunction(cx, callable, &hide_from)) {
      if (JS_IsExceptionPending(cx)) return false;
      limit = 0;  // a function with no script frames is never found
    }
  }

  Frames frames(cx);
  if (limit > 0) {
    JS::RootedObject stack(cx);
    JS::StackCapture capture = hiding ? JS::StackCapture(JS::AllFrames())
                                      : JS::StackCapture(JS::MaxFrames(limit + kInternalFrameAllowance));
    if (!JS::CaptureCurrentStack(cx, &stack, std::move(capture))) return false;
    JS::RootedObject frame(cx, FirstScriptFrame(cx, stack));
    if (hiding) {
      // Start after the innermost frame of the hidden function; without
      // one, V8 leaves no frames at all.
      JS::RootedObject found(cx);
      bool via_async = false;
      for (JS::RootedObject each(cx, frame); each != nullptr;
           each = NextScriptFrame(cx, each, &via_async)) {
        if (FrameRunsFunction(cx, each, hide_from)) {
          found = each;
          break;
        }
        if (JS_IsExceptionPending(cx)) return false;
      }
      frame = found ? NextScriptFrame(cx, found, &via_async) : nullptr;
    }
    if (!CollectFrames(cx, frame, limit, &frames)) return false;
  }

  JS::RootedObject array(cx, FramesToArray(cx, frames));
  if (array == nullptr) return false;
  JSFunction* getter = js::NewFunctionWithReserved(cx, CapturedStackGetter, 0, 0, "stack");
  JSFunction* setter = getter ? js::NewFunctionWithReserved(cx, StackSetter, 1, 0, "stack") : nullptr;
  if (setter == nullptr) return false;
  JS::RootedObject getter_object(cx, JS_GetFunctionObject(getter));
  JS::RootedObject setter_object(cx, JS_GetFunctionObject(setter));
  js::SetFunctionNativeReserved(getter_object, kHelpersSlot,
                                js::GetFunctionNativeReserved(&args.callee(), kHelpersSlot));
  js::SetFunctionNativeReserved(getter_object, kFramesSlot, JS::ObjectValue(*array));
  if (!JS_DefineProperty(cx, target, "stack", getter_object, setter_object, 0)) return false;
  args.rval().setUndefined();
  return true;
}

}  // namespace

FramePosition PositionOfFrame(JSContext* cx, JS::HandleObject frame) {
  FramePosition position;
  JS::GetSavedFrameLine(cx, nullptr, frame, &position.line);
  JS::GetSavedFrameColumn(cx, nullptr, frame, &position.column);
  if ((position.column & kWasmColumnBit) != 0) {
    position.wasm = true;
    position.wasm_function = position.column & ~kWasmColumnBit;
    position.wasm_offset = position.line;
    position.line = 1;
    position.column = position.wasm_offset + 1;
  }
  return position;
}

JSString* FrameScriptName(JSContext* cx, JS::HandleObject frame) {
  JS::RootedString source(cx);
  JS::GetSavedFrameSource(cx, nullptr, frame, &source);
  if (!PositionOfFrame(cx, frame).wasm || !IsWasmIntroducedName(cx, source)) return source;
  return WasmScriptName(cx, source);
}

namespace {

std::string FrameText(JSContext* cx, JSString* text) {
  if (text == nullptr) return std::string();
  JS::RootedString rooted(cx, text);
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, rooted);
  if (!chars) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  return std::string(chars.get());
}

}  // namespace

ProfiledFrame DescribeFrame(JSContext* cx, JS::HandleObject frame) {
  ProfiledFrame entry;
  JS::RootedString text(cx);
  JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &text);
  entry.key = FrameText(cx, text);
  if (entry.key.find('<') == std::string::npos) entry.name = entry.key;
  entry.url = FrameText(cx, FrameScriptName(cx, frame));
  uint32_t script_id = 0;
  JS::GetSavedFrameSourceId(cx, nullptr, frame, &script_id);
  entry.script_id = static_cast<int>(script_id);
  FramePosition position = PositionOfFrame(cx, frame);
  entry.line = static_cast<int>(position.line);
  entry.column = static_cast<int>(position.column);
  return entry;
}

// (js::GetFirstSubsumedSavedFrame would do, but it finds nothing unless a
// subsumes callback is installed, and the isolate has none.)
JSObject* FirstScriptFrame(JSContext* cx, JS::HandleObject start, bool* via_async) {
  JS::RootedObject frame(cx, start);
  JS::RootedString source(cx);
  JS::RootedObject parent(cx);
  while (frame != nullptr) {
    JS::GetSavedFrameSource(cx, nullptr, frame, &source, JS::SavedFrameSelfHosted::Include);
    bool self_hosted = false;
    if (source != nullptr && !JS_StringEqualsLiteral(cx, source, "self-hosted", &self_hosted)) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
    if (!self_hosted) return frame;
    JS::GetSavedFrameParent(cx, nullptr, frame, &parent, JS::SavedFrameSelfHosted::Include);
    if (parent == nullptr) {
      JS::GetSavedFrameAsyncParent(cx, nullptr, frame, &parent, JS::SavedFrameSelfHosted::Include);
      if (parent != nullptr && via_async != nullptr) *via_async = true;
    }
    frame = parent;
  }
  return nullptr;
}

JSObject* CapturedFirstFrame(JSContext* cx, JS::HandleObject error) {
  // A proxy would run script to answer.
  if (js::IsProxy(error)) return nullptr;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptor(cx, error, "stack", &desc)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  if (desc.isNothing() || !desc->hasGetter() || desc->getter() == nullptr) return nullptr;
  JSObject* getter = desc->getter();
  if (!JS_IsNativeFunction(getter, CapturedStackGetter)) return nullptr;
  JS::Value frames = js::GetFunctionNativeReserved(getter, kFramesSlot);
  if (!frames.isObject()) return nullptr;
  JS::RootedObject array(cx, &frames.toObject());
  JS::RootedValue first(cx);
  if (!JS_GetElement(cx, array, 0, &first)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return first.isObject() ? &first.toObject() : nullptr;
}

JSObject* NextScriptFrame(JSContext* cx, JS::HandleObject frame, bool* via_async) {
  // The Exclude flag of the saved-frame getters only changes what they
  // report, so engine-internal parents are skipped here.
  JS::RootedObject parent(cx);
  JS::GetSavedFrameParent(cx, nullptr, frame, &parent, JS::SavedFrameSelfHosted::Include);
  *via_async = false;
  if (parent == nullptr) {
    JS::GetSavedFrameAsyncParent(cx, nullptr, frame, &parent, JS::SavedFrameSelfHosted::Include);
    *via_async = parent != nullptr;
  }
  return FirstScriptFrame(cx, parent, via_async);
}

Local<StackTrace> StackTraceFromFrames(IsolateImpl* isolate, JSObject* start, int limit) {
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject frame(cx, start);
  Frames frames(cx);
  JSObject* array = nullptr;
  if (CollectFrames(cx, frame, limit, &frames)) {
    JS::RootedValueVector values(cx);
    bool ok = values.reserve(frames.frames.length());
    for (size_t i = 0; ok && i < frames.frames.length(); ++i)
      values.infallibleAppend(JS::ObjectValue(*frames.frames[i]));
    if (ok) array = JS::NewArrayObject(cx, values);
  }
  if (array == nullptr) {
    JS_ClearPendingException(cx);
    return Local<StackTrace>();
  }
  return NewLocal<StackTrace>(isolate, JS::ObjectValue(*array));
}

bool InstallStackHooks(JSContext* cx, JS::HandleObject global, JS::HandleObject helpers) {
  JS::RootedObject error_constructor(cx);
  JS::RootedObject error_prototype(cx);
  if (!JS_GetClassObject(cx, JSProto_Error, &error_constructor) ||
      !JS_GetClassPrototype(cx, JSProto_Error, &error_prototype)) {
    return false;
  }
  JS::RootedValue helpers_value(cx, helpers ? JS::ObjectValue(*helpers) : JS::UndefinedValue());

  JSFunction* capture =
      js::NewFunctionWithReserved(cx, CaptureStackTrace, 2, 0, "captureStackTrace");
  if (capture == nullptr) return false;
  JS::RootedObject capture_object(cx, JS_GetFunctionObject(capture));
  js::SetFunctionNativeReserved(capture_object, kHelpersSlot, helpers_value);
  JS::RootedValue capture_value(cx, JS::ObjectValue(*capture_object));
  if (!JS_DefineProperty(cx, error_constructor, "captureStackTrace", capture_value, 0)) return false;

  JS::RootedValue limit(cx, JS::Int32Value(process.stack_trace_limit));
  if (!JS_DefineProperty(cx, error_constructor, "stackTraceLimit", limit, JSPROP_ENUMERATE)) {
    return false;
  }

  JSFunction* getter = js::NewFunctionWithReserved(cx, ErrorStackGetter, 0, 0, "stack");
  JSFunction* setter = getter ? js::NewFunctionWithReserved(cx, StackSetter, 1, 0, "stack") : nullptr;
  if (setter == nullptr) return false;
  JS::RootedObject getter_object(cx, JS_GetFunctionObject(getter));
  JS::RootedObject setter_object(cx, JS_GetFunctionObject(setter));
  js::SetFunctionNativeReserved(getter_object, kHelpersSlot, helpers_value);
  return JS_DefineProperty(cx, error_prototype, "stack", getter_object, setter_object, 0);
}

}  // namespace v8::internal

namespace v8 {

using namespace internal;

namespace {

JSObject* FrameOf(const StackFrame* frame) { return ObjectOf(frame); }

}  // namespace

int StackFrame::GetLineNumber() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JS::RootedObject saved(isolate->cx, FrameOf(this));
  return static_cast<int>(PositionOfFrame(isolate->cx, saved).line);
}

int StackFrame::GetColumn() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JS::RootedObject saved(isolate->cx, FrameOf(this));
  return static_cast<int>(PositionOfFrame(isolate->cx, saved).column);
}

int StackFrame::GetScriptId() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JS::RootedObject saved(isolate->cx, FrameOf(this));
  uint32_t id = 0;
  JS::GetSavedFrameSourceId(isolate->cx, nullptr, saved, &id);
  return static_cast<int>(id);
}

Local<String> StackFrame::GetScriptName() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject saved(cx, FrameOf(this));
  JSString* name = FrameScriptName(cx, saved);
  if (name == nullptr) JS_ClearPendingException(cx);
  return NewLocal<String>(isolate, name ? JS::StringValue(name) : JS_GetEmptyStringValue(cx));
}

Local<String> StackFrame::GetScriptNameOrSourceURL() const { return GetScriptName(); }

Local<String> StackFrame::GetFunctionName() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject saved(cx, FrameOf(this));
  JSString* name = FrameFunctionName(cx, saved);
  return NewLocal<String>(isolate, name ? JS::StringValue(name) : JS_GetEmptyStringValue(cx));
}

bool StackFrame::IsEval() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject saved(cx, FrameOf(this));
  JS::RootedString source(cx);
  JS::GetSavedFrameSource(cx, nullptr, saved, &source);
  return IsEvalSource(cx, source);
}

bool StackFrame::IsConstructor() const { return false; }

bool StackFrame::IsWasm() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JS::RootedObject saved(isolate->cx, FrameOf(this));
  return PositionOfFrame(isolate->cx, saved).wasm;
}

bool StackFrame::IsUserJavaScript() const { return true; }

Local<StackFrame> StackTrace::GetFrame(Isolate* isolate, uint32_t index) const {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedObject array(cx, ObjectOf(this));
  JS::RootedValue frame(cx);
  if (!JS_GetElement(cx, array, index, &frame) || !frame.isObject()) {
    JS_ClearPendingException(cx);
    return Local<StackFrame>();
  }
  return NewLocal<StackFrame>(impl, frame);
}

int StackTrace::GetFrameCount() const {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject array(cx, ObjectOf(this));
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) {
    JS_ClearPendingException(cx);
    return 0;
  }
  return static_cast<int>(length);
}

Local<StackTrace> StackTrace::CurrentStackTrace(Isolate* isolate, int frame_limit,
                                                StackTraceOptions) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  if (frame_limit < 0) frame_limit = 0;
  JS::RootedObject stack(cx);
  if (!JS::CaptureCurrentStack(cx, &stack,
                               JS::StackCapture(JS::MaxFrames(frame_limit + kInternalFrameAllowance)))) {
    JS_ClearPendingException(cx);
    stack = nullptr;
  }
  return StackTraceFromFrames(impl, stack, frame_limit);
}

Local<String> StackTrace::CurrentScriptNameOrSourceURL(Isolate* isolate) {
  Local<StackTrace> trace = CurrentStackTrace(isolate, 1);
  if (trace.IsEmpty() || trace->GetFrameCount() == 0) return Local<String>();
  return trace->GetFrame(isolate, 0)->GetScriptNameOrSourceURL();
}

Local<StackTrace> Exception::GetStackTrace(Local<Value> exception) {
  if (exception.IsEmpty() || !ValueOf(exception).isObject()) return Local<StackTrace>();
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JS::RootedObject error(isolate->cx, ObjectOf(exception));
  JSObject* stack = JS::ExceptionStackOrNull(error);
  if (stack == nullptr) return Local<StackTrace>();
  return StackTraceFromFrames(isolate, stack, kDefaultStackTraceLimit);
}

void Isolate::SetPrepareStackTraceCallback(PrepareStackTraceCallback callback) {
  ScriptingOf(ImplOf(this)).prepare_stack_trace = callback;
}

}  // namespace v8
