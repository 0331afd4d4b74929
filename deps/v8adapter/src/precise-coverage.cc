// Function and block counts of every script in the coverage JSON form (see
// v8-code-coverage.h).
//
// The counts come from the engine's debugger: a Debugger object in a
// global of its own compartment observes every other global of the isolate
// with collectCoverageInfo on. Each script's range is its sourceStart and
// sourceLength; its counts (Script.getOffsetsCoverage: per jump target, a
// line, a column and a count) become offsets into the source text. A
// function whose code never ran has no counts: count 0.
#include <mutex>
#include <unordered_map>

#include <js/Debug.h>

#include "internal.h"
#include "scripting.h"
#include "v8-code-coverage.h"

namespace v8 {

namespace {

// Coverage runs as one debugger global per isolate, kept in a table that the whole process shares
// under a mutex. StartPrecise builds that global from this script, records it and calls attach;
// TakePrecise calls take and hands back its JSON; StopPrecise calls stop and then drops the entry.
// An entry in the table is what counts as running, so taking or stopping without one does nothing.
// The C++ side finds attach, take and stop by name, so a rename here must be made there too. take
// attaches again first, which brings in globals created since the start.
constexpr char kCoverageScript[] = R"JS(
var dbg = new Debugger();
dbg.collectCoverageInfo = true;

function attach() {
  dbg.collectCoverageInfo = true;
  dbg.addAllGlobalsAsDebuggees();
}

function lineStarts(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) === 10) starts.push(i + 1);
  }
  return starts;
}

// A function's sourceStart is its parameter list; its range starts at its
// own text: "async", "function", "*", its name or key, "get"/"set",
// "static". Without them the declaration of a function that never ran
// would lie in the enclosing function's counted range.
const functionHead = new RegExp(
  '(?:\\bstatic\\s+)?(?:' +
  '(?:\\basync\\s+)?\\bfunction\\b\\s*(?:\\*\\s*)?(?:[\\p{ID_Continue}$]+\\s*)?' +
  '|(?:\\b(?:get|set)\\s+)?(?:\\basync\\s+)?(?:\\*\\s*)?' +
  // An arrow function's "(" after an operator word is no method key.
  '(?<![\\p{ID_Continue}$#])(?!(?:return|typeof|void|await|yield|in|of|instanceof|new|delete|case|' +
  'do|else|throw|default|extends)\\b)' +
  '(?:#?[\\p{ID_Continue}$]+|\\[[^\\]\\n]*\\]|\'[^\'\\n]*\'|"[^"\\n]*")\\s*' +
  ')$', 'u');
const arrowHead = /\basync\s+$/;
function headStart(text, at) {
  if (at <= 0 || at > text.length) return at;
  const from = Math.max(0, at - 512);
  const before = text.slice(from, at);
  // A lone arrow parameter: only "async" belongs to the function.
  const match = (text[at] === '(' ? functionHead : arrowHead).exec(before);
  return match ? from + match.index : at;
}

// A function body compiled on its own ("function anonymous(params\n) {\n"
// + body + "\n}") keeps offsets into that whole text, while its source text
// is the body alone: offsets move back by the header, clipped to the body,
// and the outermost function is the body's top level.
function functionCoverage(script, entry) {
  const length = entry.text.length;
  const clip = (at) => Math.min(Math.max(at - entry.header, 0), length);
  const start = clip(script.isFunction
    ? headStart(entry.text, script.sourceStart - entry.header) + entry.header
    : script.sourceStart);
  const end = clip(script.sourceStart + script.sourceLength);
  const outermost = entry.header > 0 && script.sourceStart === 0;
  const functionName = (!outermost && script.isFunction && script.displayName) || '';
  const points = script.getOffsetsCoverage();
  if (!points) {
    return { functionName, ranges: [{ startOffset: start, endOffset: end, count: 0 }],
             isBlockCoverage: false };
  }
  if (!entry.starts) entry.starts = lineStarts(entry.text);
  // The function's own count is that of its first instruction.
  let count = 0;
  let first = Infinity;
  const marks = [];
  for (const point of points) {
    if (point.offset < first) {
      first = point.offset;
      count = point.count;
    }
    const line = point.lineNumber - entry.firstLine;
    if (line < 0 || line >= entry.starts.length) continue;
    const at = entry.starts[line] + point.columnNumber;
    if (at >= start && at < end) marks.push([at, point.count]);
  }
  marks.sort((a, b) => a[0] - b[0]);
  const ranges = [{ startOffset: start, endOffset: end, count }];
  let open = null;
  for (let i = 0; i < marks.length; i++) {
    const [at, hits] = marks[i];
    const next = i + 1 < marks.length ? marks[i + 1][0] : end;
    if (next <= at) continue;
    if (hits === count) {
      open = null;
    } else if (open && open.count === hits && open.endOffset === at) {
      open.endOffset = next;
    } else {
      open = { startOffset: at, endOffset: next, count: hits };
      ranges.push(open);
    }
  }
  return { functionName, ranges, isBlockCoverage: ranges.length > 1 };
}

function take() {
  attach();
  const sources = new Map();
  for (const script of dbg.findScripts()) {
    if (script.format !== 'js') continue;
    const source = script.source;
    let entry = sources.get(source);
    if (!entry) {
      let text;
      try {
        text = source.text;
      } catch {
        continue;
      }
      if (typeof text !== 'string') continue;
      entry = { id: source.id, url: source.url || '', text, startLine: source.startLine || 0,
                scripts: [], starts: null, header: 0, firstLine: 1 };
      sources.set(source, entry);
    }
    entry.scripts.push(script);
  }
  const result = [];
  for (const entry of sources.values()) {
    let whole = 0;
    for (const script of entry.scripts) {
      whole = Math.max(whole, script.sourceStart + script.sourceLength);
    }
    // Code whose text the engine did not keep cannot be placed.
    if (entry.text.length === 0 && whole > 0) continue;
    // The body's first line is reported one after the line it was given.
    if (whole > entry.text.length) {
      entry.header = whole - entry.text.length - 2;
      entry.firstLine = entry.startLine + 1;
    } else {
      entry.firstLine = entry.startLine || 1;
    }
    const functions = entry.scripts.map((script) => functionCoverage(script, entry))
      .filter((f) => f.ranges[0].startOffset < f.ranges[0].endOffset || entry.text.length === 0);
    functions.sort((a, b) => a.ranges[0].startOffset - b.ranges[0].startOffset ||
                             b.ranges[0].endOffset - a.ranges[0].endOffset);
    result.push({ scriptId: String(entry.id), url: entry.url, functions });
  }
  result.sort((a, b) => Number(a.scriptId) - Number(b.scriptId));
  return JSON.stringify({ result });
}

function stop() {
  dbg.collectCoverageInfo = false;
  dbg.removeAllDebuggees();
}
)JS";

// A global object's class needs the global flags, which reserve the slots the engine keeps its
// per-global data in, and the default ops, which supply the hook that traces them.
const JSClass kCoverageGlobalClass = {"VornCoverage", JSCLASS_GLOBAL_FLAGS,
                                      &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Guards the table only, since isolates on different threads share it. It is not recursive, so
// nothing that looks up or erases an entry may be called while it is held.
std::mutex debuggers_mutex;
// The isolate's coverage global, while coverage runs.
std::unordered_map<internal::IsolateImpl*, std::unique_ptr<JS::PersistentRooted<JSObject*>>>&
Debuggers() {
  // Allocated once and never freed, so no destructor runs at process exit to release roots whose
  // runtime may already be gone.
  static auto* all = new std::unordered_map<internal::IsolateImpl*,
                                            std::unique_ptr<JS::PersistentRooted<JSObject*>>>();
  return *all;
}

// Null means coverage is not running for this isolate. The pointer returned is bare and the lock
// is already released, so a caller that goes on to run script must root it first.
JSObject* DebuggerGlobal(internal::IsolateImpl* isolate) {
  std::lock_guard<std::mutex> lock(debuggers_mutex);
  auto it = Debuggers().find(isolate);
  return it == Debuggers().end() ? nullptr : it->second->get();
}

// Has the shape of a teardown hook, hence the unused second parameter, and StopPrecise also calls
// it directly. Erasing the entry destroys its persistent root, which lets the global be collected.
// An isolate without an entry is left as it is, so a hook that runs after a stop does no harm.
void ForgetDebugger(internal::IsolateImpl* isolate, void*) {
  std::lock_guard<std::mutex> lock(debuggers_mutex);
  Debuggers().erase(isolate);
}

// Calls the coverage script's `name`; its string result as UTF-8.
V8ADAPTER_JSAPI_RESULT bool CallCoverage(JSContext* cx, JS::HandleObject global,
                                         const char* name, std::string* out) {
  // The function lives in the debugger's own realm, so that realm is entered for the call and left
  // again on return.
  JSAutoRealm realm(cx, global);
  JS::RootedValue result(cx);
  // On failure the exception stays pending on the context; the caller has to clear or report it.
  if (!JS_CallFunctionName(cx, global, name, JS::HandleValueArray::empty(),
                           &result))
    return false;
  // Callers that want no text pass null. A result that is not a string also counts as success and
  // leaves the output untouched.
  if (out == nullptr || !result.isString()) return true;
  JS::RootedString text(cx, result.toString());
  // The copy below stops at the first zero byte. JSON.stringify escapes control characters, so the
  // coverage text holds none and arrives whole.
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
  if (!utf8) return false;
  *out = utf8.get();
  return true;
}

}  // namespace

bool CodeCoverage::StartPrecise(Isolate* api) {
  internal::IsolateImpl* isolate = internal::ImplOf(api);
  JSContext* cx = isolate->cx;
  // A second start keeps the running debugger and reports success.
  if (DebuggerGlobal(isolate) != nullptr) return true;
  // The length passed leaves out the literal's terminating zero, which is no part of the script.
  JS::RootedObject global(cx, internal::NewDebuggerGlobal(cx, &kCoverageGlobalClass,
                                                          "vorn:coverage", kCoverageScript,
                                                          sizeof(kCoverageScript) - 1));
  if (global == nullptr) return false;
  {
    // The block ends the lock before attach runs, so no script executes while other isolates wait
    // for the table.
    std::lock_guard<std::mutex> lock(debuggers_mutex);
    // The stack root above ends with this function; the persistent one keeps the global and its
    // debugger alive between calls.
    auto rooted = std::make_unique<JS::PersistentRooted<JSObject*>>(cx, global);
    Debuggers()[isolate] = std::move(rooted);
  }
  // Drops the root at teardown if coverage is still running then, so that it does not outlive the
  // isolate's context.
  isolate->teardown_hooks.emplace_back(ForgetDebugger, nullptr);
  if (CallCoverage(cx, global, "attach", nullptr)) return true;
  // The embedder hears only that counting did not start.
  JS_ClearPendingException(cx);
  return false;
}

// Only looks in the table; no script runs.
bool CodeCoverage::PreciseEnabled(Isolate* api) {
  return DebuggerGlobal(internal::ImplOf(api)) != nullptr;
}

// Leaves the debugger attached, so counts can be taken again later. As an example of the ranges,
// take a function covering 0 to 50 that ran once, with marks at 10 (count 1), 20 (count 0) and 30
// (count 1). It gives the range 0 to 50 with count 1, then 20 to 30 with count 0, because marks
// equal to the function's own count open no range.
std::string CodeCoverage::TakePrecise(Isolate* api) {
  internal::IsolateImpl* isolate = internal::ImplOf(api);
  JSContext* cx = isolate->cx;
  JS::RootedObject global(cx, DebuggerGlobal(isolate));
  std::string text;
  if (global == nullptr) return std::string();
  // For a body compiled on its own, take works out the header from lengths. With a 10-character
  // body and no parameters the whole text is 36 long, so the header is 36 - 10 - 2 = 24, the 2
  // being the closing newline and brace, and offset 30 becomes 6 in the body.
  if (!CallCoverage(cx, global, "take", &text)) {
    // Counts that could not be read (out of memory) are answered as none.
    JS_ClearPendingException(cx);
    return std::string();
  }
  return text;
}

// Without a running debugger this returns at once, so stopping twice is harmless.
void CodeCoverage::StopPrecise(Isolate* api) {
  internal::IsolateImpl* isolate = internal::ImplOf(api);
  JSContext* cx = isolate->cx;
  JS::RootedObject global(cx, DebuggerGlobal(isolate));
  if (global == nullptr) return;
  if (!CallCoverage(cx, global, "stop", nullptr)) {
    // The debugger is dropped all the same: a later take answers nothing.
    JSAutoRealm realm(cx, global);
    internal::ReportUnreceivedFailure(cx,
                                      "precise coverage could not be stopped");
  }
  // Comes last because the stop call needs the global. From here PreciseEnabled answers false, and
  // the next start builds a new debugger.
  ForgetDebugger(isolate, nullptr);
}

}  // namespace v8
