// State and helpers shared by the exceptions-and-scripts part of the
// adapter: exception.cc (TryCatch, reporting), message.cc (Message),
// stack-trace.cc (stack traces, Error.captureStackTrace, error.stack),
// script.cc (compiling, script records, static source texts) and
// prelude.cc (the language prelude).
//
// Engine objects made here (messages, script records) are ordinary engine
// objects of private classes, so handles and Globals keep them alive and
// the collector frees them.
#ifndef V8ADAPTER_SRC_SCRIPTING_H_
#define V8ADAPTER_SRC_SCRIPTING_H_

#include <string>
#include <vector>

#include "internal.h"

namespace v8::internal {

struct MessageListenerEntry {
  MessageCallback callback;
  int levels;
  void* data_node;  // Global node of the listener's data, or null
};

// Per-isolate state of this part; made on first use, freed by a teardown
// hook before the engine context goes away.
struct ScriptingState {
  std::vector<MessageListenerEntry> message_listeners;
  PrepareStackTraceCallback prepare_stack_trace = nullptr;
  AbortOnUncaughtExceptionCallback abort_on_uncaught_exception = nullptr;
  bool capture_stack_for_uncaught = false;
  int capture_frame_limit = 10;
  // Set while a stack is being formatted: a stack read inside a
  // prepareStackTrace hook gets the default format instead of recursing.
  bool formatting_stack = false;
  // Set while the listeners run: an exception they leave is dropped.
  bool reporting = false;
  // Global node of a Map: resource name -> the newest script record.
  void* script_registry_node = nullptr;
  // The language prelude, compiled once per isolate.
  JS::Stencil* prelude_stencil = nullptr;
  bool source_hook_installed = false;
  bool trusted_principals_set = false;
  int next_script_id = 1;
  // The ASCII parameter names of the last function compiled from a string
  // and its wrapper prefix, a pinned atom: a module loader compiles every
  // module with the same names.
  std::vector<std::string> last_parameter_names;
  JSString* last_wrapper_prefix = nullptr;
};

ScriptingState& ScriptingOf(IsolateImpl* isolate);

// ---------------------------------------------------------------------------
// Start-up recording (start-up-code-cache.cc).

// Whether static texts compile for a start-up recording: lazily, with the
// text kept.
bool RecordingStartUp();
// Follows `script`, just instantiated from `stencil` (the wrapped text of
// the static text `body`), so that its cache is written with every function
// compiled from now on.
bool RecordStartUpScript(JSContext* cx, const char* resource_name,
                         const StaticSourceText& body, JS::HandleScript script,
                         JS::Stencil* stencil);

// ---------------------------------------------------------------------------
// Exceptions (exception.cc).

// Takes the pending exception (with the stack captured at the throw) and
// reports it to the message listeners as an uncaught error, aborting first
// when the isolate is set to abort on uncaught exceptions. Nothing is
// pending afterwards.
void ReportPendingException(IsolateImpl* isolate);

// The isolate's abort-on-uncaught-exception decision for an exception that
// reached the embedder; aborts the process (after printing the exception)
// when it says so.
void MaybeAbortOnUncaughtException(IsolateImpl* isolate, JS::HandleValue exception);

// For a failure no caller can hear of (a step of an entry point that
// returns nothing, such as a profiler's stop): says on stderr what failed
// and the exception pending, if any (none when execution was terminated),
// which it clears. Call it inside a realm.
void ReportUnreceivedFailure(JSContext* cx, const char* what);

// Throws a new error of the given kind with a UTF-8 message. Always false,
// with that error (or the failure of making it) pending. Not marked: the
// result says nothing, so a caller whose own failure is not `false` (an
// empty handle, a Nothing) may drop it.
bool ThrowErrorOfKind(JSContext* cx, JSProtoKey kind, const char* message);

// ---------------------------------------------------------------------------
// Messages (message.cc).

// Reserved slots of a message object.
enum MessageSlot : uint32_t {
  kMessageException,
  kMessageStack,         // saved frames at the throw, or null
  kMessageText,          // "Uncaught ..."
  kMessageResourceName,  // the origin's resource name, or undefined
  kMessageFileName,      // the file name the engine reported, or undefined
  kMessageLine,          // 1-based; 0 when unknown
  kMessageStartColumn,   // 0-based
  kMessageSourceLine,    // string, or undefined: look it up in the record
  kMessageScriptId,
  kMessageLevel,
  kMessageRecord,        // the script record, or undefined
  kMessageSlotCount
};

// Message levels (Isolate::MessageErrorLevel).
constexpr int kMessageLevelError = 1 << 3;
constexpr int kMessageLevelWarning = 1 << 4;

// Makes a message object for `exception`. `stack` is the stack at the
// throw (or null): its innermost script frame is the message's position,
// unless the exception is a syntax error from compilation, whose own
// position and source line are used.
V8ADAPTER_JSAPI_RESULT JSObject* NewMessageObject(JSContext* cx,
                                                  JS::HandleValue exception,
                                                  JS::HandleObject stack,
                                                  int level);

// Calls every listener registered for `level` with the message (and the
// listener's data, or the exception). Exceptions they throw are dropped.
void CallMessageListeners(IsolateImpl* isolate, JS::HandleObject message,
                          JS::HandleValue exception, int level);

// ---------------------------------------------------------------------------
// Stack traces (stack-trace.cc).

// The innermost frame at or below `frame` that is not engine-internal
// (self-hosted), or null. `via_async` is set when an async link was crossed.
JSObject* FirstScriptFrame(JSContext* cx, JS::HandleObject frame, bool* via_async = nullptr);

// The file name the inspector's protocol agent script runs under.
inline constexpr char kProtocolAgentFileName[] =
    "vorn:internal/inspector-agent";
// The first frame that Error.captureStackTrace kept for `error` (after the
// frames it hid), while its `stack` has not been replaced; else null.
JSObject* CapturedFirstFrame(JSContext* cx, JS::HandleObject error);
// The next such frame after `frame` (its caller, or when it has none, the
// frame that awaited it: then `via_async` is set), or null.
JSObject* NextScriptFrame(JSContext* cx, JS::HandleObject frame, bool* via_async);

// Where a saved frame stands, in V8's terms. The engine marks a
// WebAssembly frame by the column's high bit, keeps the function index in
// the rest of the column and the module offset as the line; V8 reports such
// a frame at line 1, column offset + 1.
struct FramePosition {
  uint32_t line = 0;    // 1-based
  uint32_t column = 0;  // 1-based
  bool wasm = false;
  uint32_t wasm_function = 0;
  uint32_t wasm_offset = 0;
};
FramePosition PositionOfFrame(JSContext* cx, JS::HandleObject frame);
// The frame's script name: the engine's source name, except for a
// WebAssembly module compiled without a URL, which V8 names
// "wasm://wasm/<hash>". Null if the frame has none.
JSString* FrameScriptName(JSContext* cx, JS::HandleObject frame);
// A saved frame as the profilers record it: the engine's function name
// (`key`, which tells anonymous functions apart: "outer/<"), the name shown
// (empty for anonymous functions), the script's URL and id, and the 1-based
// line and column.
struct ProfiledFrame {
  std::string key;
  std::string name;
  std::string url;
  int script_id = 0;
  int line = 0;
  int column = 0;
};
ProfiledFrame DescribeFrame(JSContext* cx, JS::HandleObject frame);

// A StackTrace handle over the script frames from `frame` outwards, at
// most `limit` of them.
Local<StackTrace> StackTraceFromFrames(IsolateImpl* isolate, JSObject* frame, int limit);

// Error.captureStackTrace and the Error.prototype.stack accessor for the
// current realm; `helpers` is the object the prelude returned.
V8ADAPTER_JSAPI_RESULT bool InstallStackHooks(JSContext* cx,
                                              JS::HandleObject global,
                                              JS::HandleObject helpers);

// ---------------------------------------------------------------------------
// Allocation metadata (allocation-metadata.cc): one builder per isolate
// serves every use, installed in every context's realm while one is on.

// The sampling heap profile's own builder while a profile runs (null to
// stop); the objects it picks keep the stack it returns.
void SetHeapSampler(IsolateImpl* isolate,
                    const js::AllocationMetadataBuilder* sampler);
// While on, every new object the sampler does not pick keeps its stack.
void SetAllocationTracking(IsolateImpl* isolate, bool on);
bool AllocationTracking(IsolateImpl* isolate);
// The allocation stack kept for `object` (tracked or sampled), or null.
// Does not collect.
JSObject* AllocationStackOf(JSObject* object);
// Whether `object` is one of the records that hold a tracked stack.
bool IsAllocationSite(JSObject* object);
// Gives a new context's realm the builder when a use is on.
void InstallMetadataBuilder(IsolateImpl* isolate, JSObject* global);

// ---------------------------------------------------------------------------
// Profiler debuggers (debugger-global.cc).

// A global of a compartment of its own, hidden from debuggers, with the
// standard classes and the Debugger constructor, in which `script` (named
// `filename`) has run: the home of an engine-side profiler's debugger.
// Null, with no exception pending, when any step fails.
JSObject* NewDebuggerGlobal(JSContext* cx, const JSClass* clasp, const char* filename,
                            const char* script, size_t length);

// ---------------------------------------------------------------------------
// Scripts (script.cc).

// The script record of every compiled script and function: where it came
// from and, for user scripts, its source, so messages can show source
// lines. Records are found by resource name (the newest compile wins).
enum ScriptRecordSlot : uint32_t {
  kRecordResourceName,
  kRecordSource,          // the source string; undefined for static texts
  kRecordFirstLine,       // line number of the source's first line (1-based)
  kRecordLineOffset,
  kRecordColumnOffset,
  kRecordSourceMapUrl,    // as given in the origin, or undefined
  kRecordHostDefinedOptions,
  kRecordOptionFlags,     // ScriptOriginOptions::Flags()
  kRecordStencil,         // PrivateValue(JS::Stencil*) or undefined
  kRecordScriptId,
  kRecordWrappedFunction, // true: compiled as a wrapped function script
  kRecordWrapperPrefix,   // a function compiled from a string: the text
                          // "(function (params) {\n" that makes it a
                          // wrapped script when a code cache is asked for
  kRecordSlotCount
};

bool IsScriptRecord(JSObject* object);
// The newest record compiled under `name`, or null.
JSObject* FindScriptRecord(JSContext* cx, JS::HandleValue name);
// Registers the source of a module under its resource name, so messages
// of errors raised in it find their source lines.
V8ADAPTER_JSAPI_RESULT JSObject* NewModuleRecord(
    JSContext* cx, JS::HandleValue resource_name, JS::HandleString source,
    int line_offset, int column_offset, JS::HandleValue host_defined_options,
    int script_id);
// The record of the script or function `function` belongs to, or null.
JSObject* ScriptRecordOfFunction(JSContext* cx, JS::HandleObject function);
// The engine's stencil of a record (not addrefed), or null.
JS::Stencil* StencilOfRecord(JSObject* record);
// The code cache of a function compiled from a string (its record holds a
// wrapper prefix); null when it cannot be made.
ScriptCompiler::CachedData* EncodeWrappedFunction(JSContext* cx, JS::HandleObject record);
// These three answer for entry points that have no failure channel (a
// message's source line, a script's line number): running out of memory
// reads as "not known", and nothing is ever left pending.
// Line `line` (1-based, as reported) of the record's source; false when the
// source is not known or has no such line.
bool SourceLineOfRecord(JSContext* cx, JS::HandleObject record, uint32_t line,
                        JS::MutableHandleString out);
// Offset of the first character of line `index` (0-based) of `source`;
// false when the source has fewer lines.
bool LineStartInSource(JSContext* cx, JSString* source, uint32_t index, size_t* offset);
// The record's whole source text, or null when it is not known.
JSString* SourceOfRecord(JSContext* cx, JS::HandleObject record);

// Makes sure the isolate's engine context has the source hook that serves
// static texts back to the engine.
void EnsureSourceHook(IsolateImpl* isolate);

}  // namespace v8::internal

#endif  // V8ADAPTER_SRC_SCRIPTING_H_
