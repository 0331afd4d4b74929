// Script origins, error messages and stack traces.
//
// A Message is made when an exception reaches the embedder: it records where
// the exception was thrown (resource, line, columns, source line) and, when
// the isolate asks for it, the stack at that moment. StackTrace and
// StackFrame read the engine's saved frames. All three are handles to
// engine objects, so they live as long as a handle or a Global holds them.
#ifndef V8ADAPTER_V8_MESSAGE_H_
#define V8ADAPTER_V8_MESSAGE_H_

#include <cstdint>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"

namespace v8 {

class Array;
class Data;

class ScriptOriginOptions {
 public:
  ScriptOriginOptions(bool is_shared_cross_origin = false,  // NOLINT
                      bool is_opaque = false, bool is_wasm = false,
                      bool is_module = false)
      : flags_((is_shared_cross_origin ? kIsSharedCrossOrigin : 0) |
               (is_wasm ? kIsWasm : 0) | (is_opaque ? kIsOpaque : 0) |
               (is_module ? kIsModule : 0)) {}
  explicit ScriptOriginOptions(int flags)
      : flags_(flags & (kIsSharedCrossOrigin | kIsOpaque | kIsWasm | kIsModule)) {}

  bool IsSharedCrossOrigin() const { return (flags_ & kIsSharedCrossOrigin) != 0; }
  bool IsOpaque() const { return (flags_ & kIsOpaque) != 0; }
  bool IsWasm() const { return (flags_ & kIsWasm) != 0; }
  bool IsModule() const { return (flags_ & kIsModule) != 0; }
  int Flags() const { return flags_; }

 private:
  enum {
    kIsSharedCrossOrigin = 1,
    kIsOpaque = 1 << 1,
    kIsWasm = 1 << 2,
    kIsModule = 1 << 3,
  };
  int flags_;
};

// Where a script came from. Line and column offsets are 0-based: the first
// line of the source is reported as line_offset + 1.
class ScriptOrigin {
 public:
  ScriptOrigin(Local<Value> resource_name, int resource_line_offset = 0,  // NOLINT
               int resource_column_offset = 0,
               bool resource_is_shared_cross_origin = false, int script_id = -1,
               Local<Value> source_map_url = Local<Value>(),
               bool resource_is_opaque = false, bool is_wasm = false,
               bool is_module = false,
               Local<Data> host_defined_options = Local<Data>())
      : resource_name_(resource_name),
        resource_line_offset_(resource_line_offset),
        resource_column_offset_(resource_column_offset),
        options_(resource_is_shared_cross_origin, resource_is_opaque, is_wasm,
                 is_module),
        script_id_(script_id),
        source_map_url_(source_map_url),
        host_defined_options_(host_defined_options) {}
  // The older form, with the isolate first.
  ScriptOrigin(Isolate* isolate, Local<Value> resource_name,
               int resource_line_offset = 0, int resource_column_offset = 0,
               bool resource_is_shared_cross_origin = false, int script_id = -1,
               Local<Value> source_map_url = Local<Value>(),
               bool resource_is_opaque = false, bool is_wasm = false,
               bool is_module = false,
               Local<Data> host_defined_options = Local<Data>())
      : ScriptOrigin(resource_name, resource_line_offset, resource_column_offset,
                     resource_is_shared_cross_origin, script_id, source_map_url,
                     resource_is_opaque, is_wasm, is_module,
                     host_defined_options) {}

  Local<Value> ResourceName() const { return resource_name_; }
  int LineOffset() const { return resource_line_offset_; }
  int ColumnOffset() const { return resource_column_offset_; }
  int ScriptId() const { return script_id_; }
  Local<Value> SourceMapUrl() const { return source_map_url_; }
  Local<Data> GetHostDefinedOptions() const { return host_defined_options_; }
  ScriptOriginOptions Options() const { return options_; }

 private:
  Local<Value> resource_name_;
  int resource_line_offset_;
  int resource_column_offset_;
  ScriptOriginOptions options_;
  int script_id_;
  Local<Value> source_map_url_;
  Local<Data> host_defined_options_;
};

// One frame of a captured stack. Lines and columns are 1-based.
class StackFrame {
 public:
  int GetLineNumber() const;
  int GetColumn() const;
  // The engine's id of the frame's script source; 0 when unknown.
  int GetScriptId() const;
  // Resource name of the frame's script; the empty string when none.
  Local<String> GetScriptName() const;
  Local<String> GetScriptNameOrSourceURL() const;
  // The function's name (given or inferred); the empty string for
  // top-level code and anonymous functions.
  Local<String> GetFunctionName() const;
  // Code run by eval() or made by the Function constructor.
  bool IsEval() const;
  // The engine's saved frames do not record construct calls: always false.
  bool IsConstructor() const;
  bool IsWasm() const;
  bool IsUserJavaScript() const;

 private:
  StackFrame() = delete;
};

class StackTrace {
 public:
  // Which details a capture should include. Every capture here records all
  // of them; the flags are accepted for compatibility.
  enum StackTraceOptions {
    kLineNumber = 1,
    kColumnOffset = 1 << 1 | kLineNumber,
    kScriptName = 1 << 2,
    kFunctionName = 1 << 3,
    kIsEval = 1 << 4,
    kIsConstructor = 1 << 5,
    kScriptNameOrSourceURL = 1 << 6,
    kScriptId = 1 << 7,
    kExposeFramesAcrossSecurityOrigins = 1 << 8,
    kOverview = kLineNumber | kColumnOffset | kScriptName | kFunctionName,
    kDetailed = kOverview | kIsEval | kIsConstructor | kScriptNameOrSourceURL
  };

  Local<StackFrame> GetFrame(Isolate* isolate, uint32_t index) const;
  int GetFrameCount() const;

  // The script frames now on the stack, innermost first, at most
  // `frame_limit` of them (engine-internal frames left out).
  static Local<StackTrace> CurrentStackTrace(Isolate* isolate, int frame_limit,
                                             StackTraceOptions options = kDetailed);
  // The resource name of the innermost script frame, or empty.
  static Local<String> CurrentScriptNameOrSourceURL(Isolate* isolate);

 private:
  StackTrace() = delete;
};

// An exception's message: its text and where it was thrown.
class Message {
 public:
  // "Uncaught " followed by the exception's string form.
  Local<String> Get() const;
  Isolate* GetIsolate() const;

  // The whole source of the script that threw, when it is known.
  V8_WARN_UNUSED_RESULT MaybeLocal<String> GetSource(
      Local<Context> context) const;
  // The source line of the throw position; the empty string when the
  // script's source is not known.
  V8_WARN_UNUSED_RESULT MaybeLocal<String> GetSourceLine(
      Local<Context> context) const;

  ScriptOrigin GetScriptOrigin() const;
  Local<Value> GetScriptResourceName() const;

  // The stack at the throw, when the isolate captures stacks for uncaught
  // exceptions (Isolate::SetCaptureStackTraceForUncaughtExceptions);
  // empty otherwise.
  Local<StackTrace> GetStackTrace() const;

  // 1-based line number, or kNoLineNumberInfo.
  V8_WARN_UNUSED_RESULT Maybe<int> GetLineNumber(Local<Context> context) const;
  // Character offsets of the failing range in the script's source; -1 when
  // the source is not known.
  int GetStartPosition() const;
  int GetEndPosition() const;
  // 0-based columns of the failing range on its line. The engine records
  // one position, so the range is one character wide.
  int GetStartColumn() const;
  V8_WARN_UNUSED_RESULT Maybe<int> GetStartColumn(Local<Context> context) const;
  int GetEndColumn() const;
  V8_WARN_UNUSED_RESULT Maybe<int> GetEndColumn(Local<Context> context) const;

  int GetWasmFunctionIndex() const { return kNoWasmFunctionIndexInfo; }
  // One of Isolate::MessageErrorLevel.
  int ErrorLevel() const;
  bool IsSharedCrossOrigin() const;
  bool IsOpaque() const;

  static const int kNoLineNumberInfo = 0;
  static const int kNoColumnInfo = 0;
  static const int kNoScriptIdInfo = 0;
  static const int kNoWasmFunctionIndexInfo = -1;

 private:
  Message() = delete;
};

// Isolate callbacks about exceptions.

// Called with the message and the listener's data, or the exception itself
// when the listener was added without data.
using MessageCallback = void (*)(Local<Message> message, Local<Value> data);

// Formats `error.stack`: receives the error and an array of call-site
// objects, returns the value of the stack property.
using PrepareStackTraceCallback = MaybeLocal<Value> (*)(Local<Context> context,
                                                        Local<Value> error,
                                                        Local<Array> sites);

// Asked before an uncaught exception aborts the process (only when the
// isolate was told to abort on uncaught exceptions); true aborts.
using AbortOnUncaughtExceptionCallback = bool (*)(Isolate* isolate);

}  // namespace v8

#endif  // V8ADAPTER_V8_MESSAGE_H_
