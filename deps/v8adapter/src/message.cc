// Message: an exception's text and position, and the message listeners.
//
// A message is an engine object of a private class whose reserved slots
// hold what was known when it was made (MessageSlot). The position is the
// innermost script frame of the stack at the throw; a syntax error from
// compilation brings its own position and source line instead. Source
// lines of other positions come from the script record of the resource
// name (script.cc), looked up when asked.
#include <cstring>
#include <string>

#include "scripting.h"

namespace v8::internal {

namespace {

const JSClass kMessageClass = {
    "Message", JSCLASS_HAS_RESERVED_SLOTS(kMessageSlotCount),
    nullptr,   nullptr,
    nullptr,   nullptr};

JSObject* MessageOf(const Message* message) { return ObjectOf(message); }

// The exception's text for "Uncaught ...": its string form, or for a
// symbol its description. What its conversion throws is dropped; null only
// when memory ran out, the error pending.
V8ADAPTER_JSAPI_RESULT JSString* ExceptionText(JSContext* cx,
                                               JS::HandleValue exception) {
  if (exception.isSymbol()) {
    JS::RootedSymbol symbol(cx, exception.toSymbol());
    JS::RootedString description(cx, JS::GetSymbolDescription(symbol));
    JS::RootedString open(cx, JS_NewStringCopyZ(cx, "Symbol("));
    JS::RootedString close(cx, JS_NewStringCopyZ(cx, ")"));
    if (open == nullptr || close == nullptr) return nullptr;
    JS::RootedString inner(cx, description ? description.get() : JS_GetEmptyString(cx));
    JS::RootedString head(cx, JS_ConcatStrings(cx, open, inner));
    return head ? JS_ConcatStrings(cx, head, close) : nullptr;
  }
  JS::RootedString text(cx, JS::ToString(cx, exception));
  if (text == nullptr) {
    JS_ClearPendingException(cx);
    text = JS_NewStringCopyZ(cx, "exception");
  }
  return text;
}

V8ADAPTER_JSAPI_RESULT JSString* Utf8String(JSContext* cx, const char* text) {
  return JS_NewStringCopyUTF8Z(cx, JS::ConstUTF8CharsZ(text, std::strlen(text)));
}

// V8's wording for the compile errors whose text embedders test (whether a
// script failed only because it is an ES module, or only because of the
// CommonJS wrapper's parameters). Only the message text takes it; the error
// object keeps the engine's own.
bool V8SyntaxErrorText(const JSErrorReport* report, std::string* text) {
  if (report->exnType != JSEXN_SYNTAXERR) return false;
  switch (report->errorNumber) {
    case JSMSG_IMPORT_DECL_AT_TOP_LEVEL:
      *text = "SyntaxError: Cannot use import statement outside a module";
      return true;
    case JSMSG_EXPORT_DECL_AT_TOP_LEVEL:
      *text = "SyntaxError: Unexpected token 'export'";
      return true;
    case JSMSG_IMPORT_META_OUTSIDE_MODULE:
      *text = "SyntaxError: Cannot use 'import.meta' outside a module";
      return true;
    case JSMSG_AWAIT_OUTSIDE_ASYNC:
    case JSMSG_AWAIT_OUTSIDE_ASYNC_OR_MODULE:
      *text =
          "SyntaxError: await is only valid in async functions and the top level bodies of "
          "modules";
      return true;
    case JSMSG_REDECLARED_VAR: {
      // "redeclaration of <kind> <name>"
      const char* message = report->message().c_str();
      const char* name = message != nullptr ? std::strrchr(message, ' ') : nullptr;
      if (name == nullptr) return false;
      *text = std::string("SyntaxError: Identifier '") + (name + 1) + "' has already been declared";
      return true;
    }
    default:
      return false;
  }
}

// The engine's function compiler closes a body on a line of its own, so a
// body cut short is reported on a line past the text. Such a place moves
// to the last character of the text's last line that has anything on it. False when
// the place is inside the text or the text is not known.
bool PlaceAtEndOfText(JSContext* cx, JS::HandleObject record, uint32_t* line, uint32_t* column,
                      JS::MutableHandleValue source_line) {
  JS::RootedString source(cx, SourceOfRecord(cx, record));
  if (source == nullptr) return false;
  size_t length = JS::GetStringLength(source);
  std::u16string chars(length, u'\0');
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(chars.data(), length), source)) {
    JS_ClearPendingException(cx);
    return false;
  }
  int32_t first_line = JS::GetReservedSlot(record, kRecordFirstLine).toInt32();
  size_t breaks = 0;
  for (char16_t unit : chars) breaks += unit == u'\n';
  if (static_cast<int64_t>(*line) <= first_line + static_cast<int64_t>(breaks)) return false;
  size_t end = length;
  while (end > 0 && (chars[end - 1] == u'\n' || chars[end - 1] == u'\r' ||
                     chars[end - 1] == u' ' || chars[end - 1] == u'\t')) {
    --end;
  }
  size_t start = end;
  while (start > 0 && chars[start - 1] != u'\n') --start;
  size_t line_index = 0;
  for (size_t i = 0; i < start; ++i) line_index += chars[i] == u'\n';
  JSString* text = JS_NewDependentString(cx, source, start, end - start);
  if (text == nullptr) return false;
  source_line.setString(text);
  *line = static_cast<uint32_t>(first_line) + static_cast<uint32_t>(line_index);
  // On the line's last character: a caret past the end is not shown.
  *column = end > start ? static_cast<uint32_t>(end - start - 1) : 0;
  return true;
}

}  // namespace

JSObject* NewMessageObject(JSContext* cx, JS::HandleValue exception,
                           JS::HandleObject thrown_stack, int level) {
  JS::RootedObject message(cx, JS_NewObject(cx, &kMessageClass));
  if (message == nullptr) return nullptr;

  JSErrorReport* report = nullptr;
  if (exception.isObject()) {
    JS::RootedObject error(cx, &exception.toObject());
    report = JS_ErrorFromException(cx, error);
  }
  std::string v8_text;
  JS::RootedString text(cx);
  if (report != nullptr && V8SyntaxErrorText(report, &v8_text)) {
    text = Utf8String(cx, v8_text.c_str());
  } else {
    text = ExceptionText(cx, exception);
  }
  if (text == nullptr) return nullptr;
  if (level == kMessageLevelError) {
    JS::RootedString prefix(cx, JS_NewStringCopyZ(cx, "Uncaught "));
    if (prefix == nullptr) return nullptr;
    text = JS_ConcatStrings(cx, prefix, text);
    if (text == nullptr) return nullptr;
  }

  JS::RootedValue file_name(cx);
  JS::RootedValue source_line(cx);
  uint32_t line = 0;
  uint32_t column = 0;  // 0-based
  uint32_t script_id = 0;

  // An error object is placed where it was made. The engine records a
  // finally block's implicit rethrow as a new throw site, which would put
  // every error passing through a cleanup block at that block.
  // An error whose frames Error.captureStackTrace chose is placed at the
  // first frame it kept: an error factory hides itself that way, and its
  // own line says nothing about the failure.
  JS::RootedObject stack(cx, thrown_stack);
  if (exception.isObject()) {
    JS::RootedObject error(cx, &exception.toObject());
    if (JSObject* captured = CapturedFirstFrame(cx, error)) {
      stack = captured;
    } else if (JSObject* own_stack = JS::ExceptionStackOrNull(error)) {
      stack = own_stack;
    }
  }

  // A syntax error from compilation knows its own position and line text.
  JS::RootedObject frame(cx, FirstScriptFrame(cx, stack));
  if (report != nullptr && report->linebuf() != nullptr) {
    if (report->filename != nullptr) {
      JSString* name = Utf8String(cx, report->filename);
      if (name == nullptr) return nullptr;
      file_name.setString(name);
    }
    line = report->lineno;
    column = report->column;  // 0-based for compile errors
    script_id = report->sourceId;
    JSString* text_line = JS_NewUCStringCopyN(cx, report->linebuf(), report->linebufLength());
    if (text_line == nullptr) return nullptr;
    source_line.setString(text_line);
  } else if (frame != nullptr) {
    JS::RootedString source(cx, FrameScriptName(cx, frame));
    if (source == nullptr && JS_IsExceptionPending(cx)) return nullptr;
    if (source != nullptr) file_name.setString(source);
    FramePosition position = PositionOfFrame(cx, frame);
    line = position.line;
    column = position.column > 0 ? position.column - 1 : 0;  // saved frames count from 1
    JS::GetSavedFrameSourceId(cx, nullptr, frame, &script_id);
  } else if (report != nullptr) {
    if (report->filename != nullptr) {
      JSString* name = Utf8String(cx, report->filename);
      if (name == nullptr) return nullptr;
      file_name.setString(name);
    }
    line = report->lineno;
    column = report->column > 0 ? report->column - 1 : 0;
    script_id = report->sourceId;
  }

  // The origin's resource name is what the script was compiled under.
  JS::RootedValue resource_name(cx, file_name);
  JS::RootedObject record(cx);
  if (file_name.isString()) {
    record = FindScriptRecord(cx, file_name);
    if (record != nullptr) resource_name = JS::GetReservedSlot(record, kRecordResourceName);
  }
  if (record != nullptr && report != nullptr && report->linebuf() != nullptr &&
      report->exnType == JSEXN_SYNTAXERR &&
      !PlaceAtEndOfText(cx, record, &line, &column, &source_line) && JS_IsExceptionPending(cx)) {
    return nullptr;
  }

  JS::SetReservedSlot(message, kMessageException, exception);
  JS::SetReservedSlot(message, kMessageStack, stack ? JS::ObjectValue(*stack) : JS::NullValue());
  JS::SetReservedSlot(message, kMessageText, JS::StringValue(text));
  JS::SetReservedSlot(message, kMessageResourceName, resource_name);
  JS::SetReservedSlot(message, kMessageFileName, file_name);
  JS::SetReservedSlot(message, kMessageLine, JS::Int32Value(static_cast<int32_t>(line)));
  JS::SetReservedSlot(message, kMessageStartColumn, JS::Int32Value(static_cast<int32_t>(column)));
  JS::SetReservedSlot(message, kMessageSourceLine, source_line);
  JS::SetReservedSlot(message, kMessageScriptId, JS::Int32Value(static_cast<int32_t>(script_id)));
  JS::SetReservedSlot(message, kMessageLevel, JS::Int32Value(level));
  JS::SetReservedSlot(message, kMessageRecord, record ? JS::ObjectValue(*record) : JS::UndefinedValue());
  return message;
}

void CallMessageListeners(IsolateImpl* isolate, JS::HandleObject message,
                          JS::HandleValue exception, int level) {
  ScriptingState& state = ScriptingOf(isolate);
  // Listeners may add or remove listeners while they run.
  std::vector<MessageListenerEntry> listeners = state.message_listeners;
  bool was_reporting = state.reporting;
  state.reporting = true;
  {
    Isolate* api = ApiOf(isolate);
    HandleScope scope(api);
    // What a listener throws and leaves uncaught is dropped.
    TryCatch drop(api);
    Local<Message> message_handle = NewLocal<Message>(isolate, JS::ObjectValue(*message));
    for (const MessageListenerEntry& entry : listeners) {
      if ((entry.levels & level) == 0) continue;
      JS::Value data = entry.data_node != nullptr
                           ? static_cast<GlobalNode*>(entry.data_node)->value.get()
                           : exception.get();
      entry.callback(message_handle, NewLocal<Value>(isolate, data));
    }
  }
  state.reporting = was_reporting;
}

}  // namespace v8::internal

namespace v8 {

using namespace internal;

bool Isolate::AddMessageListener(MessageCallback that, Local<Value> data) {
  return AddMessageListenerWithErrorLevel(that, kMessageError, data);
}

bool Isolate::AddMessageListenerWithErrorLevel(MessageCallback that, int message_levels,
                                               Local<Value> data) {
  if (that == nullptr) return false;
  IsolateImpl* isolate = ImplOf(this);
  void* node = data.IsEmpty() ? nullptr : GlobalizeSlot(this, &ValueOf(data));
  ScriptingOf(isolate).message_listeners.push_back({that, message_levels, node});
  return true;
}

void Isolate::RemoveMessageListeners(MessageCallback that) {
  auto& listeners = ScriptingOf(ImplOf(this)).message_listeners;
  for (auto it = listeners.begin(); it != listeners.end();) {
    if (it->callback == that) {
      if (it->data_node != nullptr) DisposeGlobal(it->data_node);
      it = listeners.erase(it);
    } else {
      ++it;
    }
  }
}

void Isolate::SetCaptureStackTraceForUncaughtExceptions(bool capture, int frame_limit,
                                                        StackTrace::StackTraceOptions) {
  ScriptingState& state = ScriptingOf(ImplOf(this));
  state.capture_stack_for_uncaught = capture;
  state.capture_frame_limit = frame_limit;
}

// --- Message ---------------------------------------------------------------------

namespace {

JS::Value Slot(const Message* message, MessageSlot slot) {
  return JS::GetReservedSlot(MessageOf(message), slot);
}

int32_t IntSlot(const Message* message, MessageSlot slot) { return Slot(message, slot).toInt32(); }

JSObject* RecordOf(const Message* message) {
  JS::Value record = Slot(message, kMessageRecord);
  return record.isObject() ? &record.toObject() : nullptr;
}

int32_t RecordInt(JSObject* record, ScriptRecordSlot slot, int32_t fallback) {
  if (record == nullptr) return fallback;
  JS::Value value = JS::GetReservedSlot(record, slot);
  return value.isInt32() ? value.toInt32() : fallback;
}

// Character offset of the message's position in its script's source, or -1.
int StartPosition(const Message* message) {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject record(cx, RecordOf(message));
  if (record == nullptr) return -1;
  JS::RootedString source(cx, SourceOfRecord(cx, record));
  if (source == nullptr) return -1;
  int32_t line = IntSlot(message, kMessageLine);
  int32_t first_line = RecordInt(record, kRecordFirstLine, 1);
  int32_t column = IntSlot(message, kMessageStartColumn);
  if (line < first_line) return -1;
  if (line == first_line) column -= RecordInt(record, kRecordColumnOffset, 0);
  if (column < 0) column = 0;
  size_t position = 0;
  if (!LineStartInSource(cx, source, static_cast<uint32_t>(line - first_line),
                         &position))
    return -1;
  return static_cast<int>(position) + column;
}

}  // namespace

Local<String> Message::Get() const {
  return NewLocal<String>(current_isolate, Slot(this, kMessageText));
}

Isolate* Message::GetIsolate() const { return CurrentIsolate(); }

MaybeLocal<String> Message::GetSource(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject record(cx, RecordOf(this));
  if (record == nullptr) return MaybeLocal<String>();
  JS::RootedString source(cx, SourceOfRecord(cx, record));
  if (source == nullptr) return MaybeLocal<String>();
  return NewLocal<String>(scope.isolate(), JS::StringValue(source));
}

MaybeLocal<String> Message::GetSourceLine(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::Value known = Slot(this, kMessageSourceLine);
  if (known.isString()) return NewLocal<String>(scope.isolate(), known);
  JS::RootedObject record(cx, RecordOf(this));
  JS::RootedString line(cx);
  if (record != nullptr &&
      SourceLineOfRecord(cx, record, static_cast<uint32_t>(IntSlot(this, kMessageLine)), &line)) {
    return NewLocal<String>(scope.isolate(), JS::StringValue(line));
  }
  // The source of eval code and of unknown scripts is not kept.
  return NewLocal<String>(scope.isolate(), JS_GetEmptyStringValue(cx));
}

ScriptOrigin Message::GetScriptOrigin() const {
  IsolateImpl* isolate = current_isolate;
  JSObject* record = RecordOf(this);
  Local<Value> resource_name = NewLocal<Value>(isolate, Slot(this, kMessageResourceName));
  if (record == nullptr) {
    return ScriptOrigin(resource_name, 0, 0, false, IntSlot(this, kMessageScriptId));
  }
  ScriptOriginOptions options(RecordInt(record, kRecordOptionFlags, 0));
  JS::Value source_map_url = JS::GetReservedSlot(record, kRecordSourceMapUrl);
  JS::Value host_defined = JS::GetReservedSlot(record, kRecordHostDefinedOptions);
  return ScriptOrigin(resource_name, RecordInt(record, kRecordLineOffset, 0),
                      RecordInt(record, kRecordColumnOffset, 0), options.IsSharedCrossOrigin(),
                      IntSlot(this, kMessageScriptId),
                      source_map_url.isUndefined() ? Local<Value>()
                                                   : NewLocal<Value>(isolate, source_map_url),
                      options.IsOpaque(), options.IsWasm(), options.IsModule(),
                      host_defined.isUndefined() ? Local<Data>()
                                                 : NewLocal<Data>(isolate, host_defined));
}

Local<Value> Message::GetScriptResourceName() const {
  return NewLocal<Value>(current_isolate, Slot(this, kMessageResourceName));
}

Local<StackTrace> Message::GetStackTrace() const {
  IsolateImpl* isolate = current_isolate;
  ScriptingState& state = ScriptingOf(isolate);
  JS::Value stack = Slot(this, kMessageStack);
  if (!state.capture_stack_for_uncaught || !stack.isObject()) return Local<StackTrace>();
  return internal::StackTraceFromFrames(isolate, &stack.toObject(), state.capture_frame_limit);
}

Maybe<int> Message::GetLineNumber(Local<Context> context) const {
  return Just<int>(IntSlot(this, kMessageLine));
}

int Message::GetStartPosition() const { return StartPosition(this); }

int Message::GetEndPosition() const {
  int start = StartPosition(this);
  return start < 0 ? start : start + 1;
}

int Message::GetStartColumn() const { return IntSlot(this, kMessageStartColumn); }

Maybe<int> Message::GetStartColumn(Local<Context> context) const {
  return Just<int>(GetStartColumn());
}

int Message::GetEndColumn() const { return IntSlot(this, kMessageStartColumn) + 1; }

Maybe<int> Message::GetEndColumn(Local<Context> context) const { return Just<int>(GetEndColumn()); }

int Message::ErrorLevel() const { return IntSlot(this, kMessageLevel); }

bool Message::IsSharedCrossOrigin() const {
  return ScriptOriginOptions(RecordInt(RecordOf(this), kRecordOptionFlags, 0)).IsSharedCrossOrigin();
}

bool Message::IsOpaque() const {
  return ScriptOriginOptions(RecordInt(RecordOf(this), kRecordOptionFlags, 0)).IsOpaque();
}

}  // namespace v8
