// The inspector: sessions speaking the debugging protocol for the engine's
// own domains. The domains are the protocol agent, a script
// (inspector_protocol_agent.js and its units) run in a global of its own
// compartment, where it holds a Debugger over the
// inspected contexts; this file gives it a few host functions (answers,
// events, the pause loop) and forwards the embedder's calls to it.
#include "v8-inspector.h"

#include <js/Debug.h>
#include <jsfriendapi.h>
#include <js/Exception.h>
#include <js/SavedFrameAPI.h>
#include <js/Stack.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "scripting.h"
#include "services.h"
#include "v8-code-coverage.h"
#include "v8-cpu-profiler.h"
#include "v8-heap-profiler.h"

namespace v8::internal {
// InitProtocolAgent() compiles straight from this buffer without copying it, so the text has to
// stay in place for as long as the compile runs.
extern const char kProtocolAgentSource[];
extern const size_t kProtocolAgentSourceLength;
// The three out-parameters are what HostHeapObjectStats() hands to the agent; a false result is
// passed on there as the failure of the host call itself.
V8ADAPTER_JSAPI_RESULT bool HeapObjectStats(JSContext* cx, uint64_t* count,
                                            uint64_t* size, uint64_t* max_id);
}  // namespace v8::internal

namespace v8_inspector {

using v8::internal::ContextData;
using v8::internal::ImplOf;
using v8::internal::IsolateImpl;
using v8::internal::ObjectOf;
using v8::internal::ValueOf;

namespace {

// InitProtocolAgent() compiles the agent under this name, so it is the source name that stack
// frames of the agent's own functions carry.
constexpr const char* kAgentFileName = v8::internal::kProtocolAgentFileName;
// Application slot of the inspector's global holding the InspectorImpl.
constexpr uint32_t kInspectorSlot = 2;
// The slots after the application ones belong to the engine. An index that strayed into them would
// overwrite engine state, so a bad value stops the build.
static_assert(kInspectorSlot < JSCLASS_GLOBAL_APPLICATION_SLOTS);

// Owns a text in one of two stores, picked by is8Bit_; the other store stays empty. Messages to a
// channel travel in this type, and ownership passes to the channel with the unique_ptr.
class StringBufferImpl final : public StringBuffer {
 public:
  // Copies the view's characters, so the view may die afterwards. An empty view returns before its
  // pointer is touched, yet keeps its width: string() then gives an empty view of the same kind.
  explicit StringBufferImpl(StringView view) : is8Bit_(view.is8Bit()) {
    if (view.length() == 0) return;
    if (is8Bit_)
      bytes_.assign(reinterpret_cast<const char*>(view.characters8()), view.length());
    else
      units_.assign(view.characters16(), view.characters16() + view.length());
  }
  // Takes the text: a large answer is not copied again.
  explicit StringBufferImpl(std::string utf8) : is8Bit_(true), bytes_(std::move(utf8)) {}

  // The view points into this buffer's own store and is good only while the buffer lives and is
  // not changed.
  StringView string() const override {
    return is8Bit_ ? StringView(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size())
                   : StringView(units_.data(), units_.size());
  }

 private:
  bool is8Bit_;
  std::string bytes_;
  std::vector<uint16_t> units_;
};

// 8-bit views are UTF-8; bytes that are not valid UTF-8 are taken as
// Latin-1 rather than failing.
V8ADAPTER_JSAPI_RESULT JSString* NewString(JSContext* cx, StringView view) {
  // The result is not rooted, so a caller has to store it in something rooted before the next call
  // that can collect. Null means failure.
  if (view.length() == 0) return JS_GetEmptyString(cx);
  if (!view.is8Bit())
    return JS_NewUCStringCopyN(cx, reinterpret_cast<const char16_t*>(view.characters16()),
                               view.length());
  const char* bytes = reinterpret_cast<const char*>(view.characters8());
  // The UTF-8 attempt comes first. A lone byte E9, for example, is not valid UTF-8, so this call
  // fails, its exception is cleared, and the Latin-1 copy below makes it U+00E9. A failure for
  // lack of memory takes the same path, and then the second copy decides the outcome.
  JSString* text = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(bytes, view.length()));
  if (text != nullptr) return text;
  JS_ClearPendingException(cx);
  return JS_NewStringCopyN(cx, bytes, view.length());
}

// Anything but a string gives an empty result, and so does a failed encoding, whose exception is
// dropped. A caller that must tell those from a real empty string has to check the value itself
// beforehand.
std::string ToUtf8(JSContext* cx, JS::HandleValue value) {
  if (!value.isString()) return {};
  JS::RootedString text(cx, value.toString());
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, text);
  if (!chars) {
    JS_ClearPendingException(cx);
    return {};
  }
  return std::string(chars.get());
}

class SessionImpl;

// Where an async task was scheduled: its name, the stack then, and the task
// that was running then (so nested tasks chain, at most kMaxTaskChain deep).
struct AsyncTaskRecord {
  // The record lives on the heap, inside a shared_ptr, where a stack-bound Rooted cannot be used.
  // The PersistentRooted keeps the saved frames alive and up to date across collections, and must
  // be gone before the context is.
  AsyncTaskRecord(JSContext* cx, JSObject* saved) : stack(cx, saved) {}
  std::u16string name;
  JS::PersistentRooted<JSObject*> stack;
  // Shared because a one-shot task's record leaves the map when the task finishes, while tasks it
  // scheduled may still be waiting and need its stack.
  std::shared_ptr<const AsyncTaskRecord> parent;
  // Number of records from this one to the end of its parent chain, itself included;
  // asyncTaskScheduled() keeps it between 1 and kMaxTaskChain.
  int chain = 1;
  // A recurring task keeps its record after a run, since its callback will run again; it goes when
  // the task is cancelled.
  bool recurring = false;
};
// The limit also bounds how deep the destructors nest when the last holder of a chain lets go,
// because each record releases its parent in turn.
constexpr int kMaxTaskChain = 32;
// Tasks scheduled but not yet run or cancelled; past this many, new ones
// carry no stack rather than grow memory without end.
constexpr size_t kMaxAsyncTasks = 100000;

// Owns the agent's global and passes the embedder's calls into it through CallProtocolAgent().
// global_ and agent_ are set together at the end of a successful start and dropped together in
// Release(); outside that span alive() is false and the calls to the agent do nothing. Sessions
// are owned by whoever called connect(), so this class keeps plain pointers to them, and whichever
// side goes first cuts the link.
class InspectorImpl final : public V8Inspector {
 public:
  InspectorImpl(v8::Isolate* isolate, V8InspectorClient* client)
      : impl_(ImplOf(isolate)), cx_(impl_->cx), client_(client) {}
  ~InspectorImpl() override;

  // False means that the agent did not start. The object may still be kept: it then behaves as an
  // inspector without an agent, and its sessions are inert.
  bool Init();
  bool InitProtocolAgent(JS::HandleObject global);

  void contextCreated(const V8ContextInfo& info) override;
  void contextDestroyed(v8::Local<v8::Context> context) override;
  void resetContextGroup(int contextGroupId) override;
  void idleStarted() override {}
  void idleFinished() override {}
  // The runtime's async tasks (timers, immediates, ticks, I/O callbacks,
  // promises) extend the engine's saved stacks: where those end without an
  // async parent, the running task's scheduling stack continues them.
  void asyncTaskScheduled(StringView name, void* task, bool recurring) override;
  // A task cancelled from inside its own callback stays in running_tasks_ until
  // asyncTaskFinished(); running_task() then finds no record for it and answers null.
  void asyncTaskCanceled(void* task) override { async_tasks_.erase(task); }
  void asyncTaskStarted(void* task) override;
  void asyncTaskFinished(void* task) override;
  void allAsyncTasksCanceled() override;
  // A depth of zero or less both stops new records, through the check in asyncTaskScheduled(), and
  // frees the stacks held so far.
  void set_async_depth(int depth) {
    async_depth_ = depth;
    if (depth <= 0) allAsyncTasksCanceled();
  }
  // The task whose callback runs now (innermost), or null.
  std::shared_ptr<const AsyncTaskRecord> running_task() const {
    // Only the innermost task is looked up. If that one has no record, the answer is null and not
    // the task around it, whose stack did not schedule the running code.
    if (running_tasks_.empty()) return nullptr;
    auto found = async_tasks_.find(running_tasks_.back());
    return found == async_tasks_.end() ? nullptr : found->second;
  }
  unsigned exceptionThrown(v8::Local<v8::Context> context, StringView message,
                           v8::Local<v8::Value> exception, StringView detailedMessage,
                           StringView url, unsigned lineNumber, unsigned columnNumber,
                           std::unique_ptr<V8StackTrace> stackTrace, int scriptId) override;
  std::unique_ptr<V8StackTrace> createStackTrace(v8::Local<v8::StackTrace>) override;
  void consoleAPIMessage(v8::Local<v8::Context> context, StringView type,
                         const v8::Local<v8::Value>* args, size_t argc) override;
  std::unique_ptr<V8InspectorSession> connect(int contextGroupId, Channel* channel,
                                              StringView state, ClientTrustLevel trust,
                                              SessionPauseState pauseState) override;

  // Calls the protocol agent's agent[name](...args) in the inspector's
  // realm. False when the agent is gone or threw (the exception is dropped:
  // the agent answers its own failures).
  bool CallProtocolAgent(const char* name, const JS::HandleValueArray& args,
                         JS::MutableHandleValue rval);
  // Wraps a value of an inspected context for the inspector's compartment.
  V8ADAPTER_JSAPI_RESULT bool Wrap(JS::MutableHandleValue value) {
    // Wraps for the compartment of the current realm, so the caller must have entered global_'s
    // realm first. Otherwise the agent would be given a value wrapped for another compartment.
    return JS_WrapValue(cx_, value);
  }
  // Tells whether there is an agent to talk to: false before the start has succeeded, after a
  // failed start and after Release().
  bool alive() const { return global_ != nullptr; }
  JSContext* cx() const { return cx_; }
  JSObject* global() const { return global_ ? global_->get() : nullptr; }
  V8InspectorClient* client() const { return client_; }
  v8::Isolate* isolate() const { return v8::internal::ApiOf(impl_); }
  // Shared by the sessions' Profiler domains; made on first use.
  v8::CpuProfiler* profiler() {
    // The profiler is not held by a smart pointer; Release() gives it back through Dispose().
    if (profiler_ == nullptr) profiler_ = v8::CpuProfiler::New(isolate());
    return profiler_;
  }
  SessionImpl* FindSession(int id) {
    // Null stands for a session that has left. The host functions treat that as an ordinary case
    // and drop the message.
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
  }
  // Called by a session's destructor, after the agent has been told of the disconnect.
  void ForgetSession(int id) { sessions_.erase(id); }

 private:
  // Static because a teardown hook is a plain function with a data pointer. The pair of this
  // function and the object's address is also how the destructor finds its own hook again.
  static void Teardown(IsolateImpl* isolate, void* data);
  void Release();

  IsolateImpl* impl_;
  JSContext* cx_;
  V8InspectorClient* client_;
  // Held through a pointer so that null can mean "no agent", and so that the rooting can end in
  // Release(), before this object itself dies.
  std::unique_ptr<JS::PersistentRooted<JSObject*>> global_;
  std::unique_ptr<JS::PersistentRooted<JSObject*>> agent_;
  // Sessions by id, not owned. The agent knows a session by its number and never holds a pointer.
  std::unordered_map<int, SessionImpl*> sessions_;
  // Counts up from 1 and is not reset, so a late message for a closed session cannot reach a newer
  // one.
  int next_session_id_ = 1;
  v8::CpuProfiler* profiler_ = nullptr;
  int async_depth_ = 0;
  // Keyed by the address the embedder gives for the task. It is used as a key and not dereferenced
  // here.
  std::unordered_map<void*, std::shared_ptr<const AsyncTaskRecord>> async_tasks_;
  // Tasks whose callbacks are on the stack, innermost last. Tasks without a record are listed too,
  // so that starts and finishes stay paired.
  std::vector<void*> running_tasks_;
};

// The embedder's end of one connection. It turns method calls into agent calls that carry the
// session's id; answers come back through the host functions, which find the session by that id
// and write to its channel. It does not delete the channel.
class SessionImpl final : public V8InspectorSession {
 public:
  SessionImpl(InspectorImpl* inspector, int id, V8Inspector::Channel* channel)
      : inspector_(inspector), id_(id), channel_(channel) {}
  // The agent is told first and the id forgotten second, so whatever the agent sends while it
  // disconnects still finds this session. An orphaned session has nobody left to tell.
  ~SessionImpl() override {
    if (inspector_ == nullptr) return;
    Call("disconnect");
    inspector_->ForgetSession(id_);
  }

  void dispatchProtocolMessage(StringView message) override {
    if (!Usable()) return;
    // The realm is entered before the string is made: a string belongs to the zone it was
    // allocated in, and this one goes to the agent without being wrapped.
    JSAutoRealm realm(inspector_->cx(), inspector_->global());
    JS::RootedString text(inspector_->cx(), NewString(inspector_->cx(), message));
    if (text == nullptr) return;
    Call("dispatch", JS::StringValue(text));
  }
  void schedulePauseOnNextStatement(StringView breakReason, StringView breakDetails) override {
    if (!Usable()) return;
    JSContext* cx = inspector_->cx();
    JSAutoRealm realm(cx, inspector_->global());
    // This call has three arguments, one more than Call() can carry, so it builds its own array.
    JS::RootedValueArray<3> args(cx);
    args[0].setInt32(id_);
    // The string goes into the rooted array before the second one is made. Making the second can
    // trigger a collection, which would leave a bare pointer to the first dangling.
    JSString* reason = NewString(cx, breakReason);
    if (reason == nullptr) return;
    args[1].setString(reason);
    JSString* details = NewString(cx, breakDetails);
    if (details == nullptr) return;
    args[2].setString(details);
    JS::RootedValue rval(cx);
    inspector_->CallProtocolAgent("schedulePause", args, &rval);
  }
  // Sent through Call(), so the agent receives the session's id and an undefined second argument;
  // with no agent it does nothing.
  void cancelPauseOnNextStatement() override { Call("cancelPause"); }
  void setSkipAllPauses(bool skip) override { Call("setSkipAllPauses", JS::BooleanValue(skip)); }
  void resume(bool setTerminateOnResume) override {
    Call("resume", JS::BooleanValue(setTerminateOnResume));
  }
  void stop() override { Call("stop"); }

  V8Inspector::Channel* channel() const { return channel_; }
  // Called when the inspector is released before the session. From then on Usable() is false and
  // the destructor returns at once, so the dead inspector is not touched.
  void Orphan() { inspector_ = nullptr; }

 private:
  // Both tests are needed: an inspector may still exist whose agent is gone, and an orphaned
  // session has no inspector to ask.
  bool Usable() const { return inspector_ != nullptr && inspector_->alive(); }
  // extra arrives unrooted and is put into the rooted array before anything here can collect; keep
  // it so when adding steps. The agent's answer and any failure are dropped, as the session's
  // methods return nothing.
  void Call(const char* name, JS::Value extra = JS::UndefinedValue()) {
    if (!Usable()) return;
    JSContext* cx = inspector_->cx();
    JSAutoRealm realm(cx, inspector_->global());
    JS::RootedValueArray<2> args(cx);
    args[0].setInt32(id_);
    args[1].set(extra);
    JS::RootedValue rval(cx);
    inspector_->CallProtocolAgent(name, args, &rval);
  }

  InspectorImpl* inspector_;
  int id_;
  V8Inspector::Channel* channel_;
};

// Reads the current global, which is the inspector's while one of its host functions runs. The
// slot is undefined after Release() or a failed start, and the agent's functions may outlive both,
// so callers have to test for null.
InspectorImpl* InspectorOf(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  JS::Value slot = JS::GetReservedSlot(global, kInspectorSlot);
  return slot.isUndefined() ? nullptr : static_cast<InspectorImpl*>(slot.toPrivate());
}

// host.respond(sessionId, callId, text)
V8ADAPTER_JSAPI_RESULT bool HostRespond(JSContext* cx, unsigned argc,
                                        JS::Value* vp) {
  // Wrong arguments and unknown sessions make the call return undefined instead of throwing, so
  // the agent needs no special handling for a client that has just left.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 3 || !args[0].isInt32() || !args[1].isNumber())
    return true;
  SessionImpl* session = inspector->FindSession(args[0].toInt32());
  if (session == nullptr) return true;
  std::string text = ToUtf8(cx, args[2]);
  // The text is moved into the buffer, and the buffer is handed to the channel. The call id is a
  // JS number, so it is narrowed to int here.
  session->channel()->sendResponse(static_cast<int>(args[1].toNumber()),
                                   std::make_unique<StringBufferImpl>(std::move(text)));
  return true;
}

// host.notify(sessionId, text)
V8ADAPTER_JSAPI_RESULT bool HostNotify(JSContext* cx, unsigned argc,
                                       JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 2 || !args[0].isInt32()) return true;
  SessionImpl* session = inspector->FindSession(args[0].toInt32());
  if (session == nullptr) return true;
  // Encoded while the value is still rooted in args; after that the text no longer depends on the
  // JS heap.
  std::string text = ToUtf8(cx, args[1]);
  session->channel()->sendNotification(std::make_unique<StringBufferImpl>(std::move(text)));
  return true;
}

// host.flush(sessionId)
V8ADAPTER_JSAPI_RESULT bool HostFlush(JSContext* cx, unsigned argc,
                                      JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 1 || !args[0].isInt32()) return true;
  SessionImpl* session = inspector->FindSession(args[0].toInt32());
  // Flushing is passed straight to the channel; nothing is queued on this side.
  if (session != nullptr) session->channel()->flushProtocolNotifications();
  return true;
}

// host.runPauseLoop(contextGroupId, global): runs the embedder's nested
// loop from inside a Debugger hook, in the paused context's realm so the
// embedder never runs with the inspector's global as the current one.
V8ADAPTER_JSAPI_RESULT bool HostRunPauseLoop(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 2 || !args[0].isInt32() || !args[1].isObject())
    return true;
  // args[1] reaches the agent as a cross-compartment wrapper. It must be unwrapped because a realm
  // is entered through the real object, not through a wrapper that stands for it in another
  // compartment.
  JS::RootedObject target(cx, js::UncheckedUnwrap(&args[1].toObject()));
  JSAutoRealm realm(cx, target);
  // The loop is where commands run.
  v8::internal::IsolateServices* services = v8::internal::ServicesOf(inspector->isolate());
  // Holds are lifted for the length of the loop, otherwise the commands that should end the pause
  // would wait for the pause to end. With two holds open, the count goes 2, then 0 during the
  // loop, then 2 again.
  int held = services->interrupts_held;
  services->interrupts_held = 0;
  // Does not return until the embedder leaves its loop, normally after quitPauseLoop. Until then
  // messages it dispatches enter the agent again from inside this call, so the agent's state can
  // have changed when it returns.
  inspector->client()->runMessageLoopOnPause(args[0].toInt32());
  // The earlier count is put back as it was, whatever holds and releases ran inside the loop, so
  // that the releases still owed by the outer code match it.
  services->interrupts_held = held;
  // Whatever the loop left pending belongs to no script frame here.
  if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
  return true;
}

// Only asks the embedder to leave its loop. The paused code goes on when runMessageLoopOnPause()
// returns in HostRunPauseLoop().
V8ADAPTER_JSAPI_RESULT bool HostQuitPauseLoop(JSContext* cx, unsigned argc,
                                              JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector != nullptr) inspector->client()->quitMessageLoopOnPause();
  return true;
}

// host.holdInterrupts() / host.releaseInterrupts(): the embedder's
// interrupts (protocol commands among them) wait in between, except in
// runPauseLoop (see interrupt.cc).
V8ADAPTER_JSAPI_RESULT bool HostHoldInterrupts(JSContext* cx, unsigned argc,
                                               JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  // A count and not a flag, so holds can nest; as many releases are needed before interrupts run
  // again.
  if (inspector != nullptr) ++v8::internal::ServicesOf(inspector->isolate())->interrupts_held;
  return true;
}

// The counterpart of the hold: the release that ends the outermost hold also wakes the requests
// that came in meanwhile.
V8ADAPTER_JSAPI_RESULT bool HostReleaseInterrupts(JSContext* cx, unsigned argc,
                                                  JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr) return true;
  v8::internal::IsolateServices* services = v8::internal::ServicesOf(inspector->isolate());
  // Only the step from 1 to 0 goes on: from 2 the count drops to 1 and nothing else happens. At 0
  // the first test fails, so a surplus release cannot make the count negative.
  if (services->interrupts_held > 0 && --services->interrupts_held == 0) {
    // The queue is read under its mutex because other threads may be adding requests to it.
    std::lock_guard<std::mutex> lock(services->interrupt_mutex);
    // Requests that queued up during the hold need a new interrupt, or they would sit there until
    // something else raised one.
    if (!services->interrupts.empty()) JS_RequestInterruptCallbackCanWait(cx);
  }
  return true;
}

// host.runIfWaiting(contextGroupId)
V8ADAPTER_JSAPI_RESULT bool HostRunIfWaiting(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  // An id that is not an int32 is ignored, so the client is not told to go on for some other
  // group.
  if (inspector != nullptr && args.length() >= 1 && args[0].isInt32())
    inspector->client()->runIfWaitingForDebugger(args[0].toInt32());
  return true;
}

// host.resourceUrl(name): the client's URL for a script's resource name,
// or "" when it has none (the name then stands as it is).
V8ADAPTER_JSAPI_RESULT bool HostResourceUrl(JSContext* cx, unsigned argc,
                                            JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  // args.get(0) yields undefined when the argument is missing, and ToUtf8() turns that into an
  // empty name, so no separate length check is needed.
  std::string name = ToUtf8(cx, args.get(0));
  std::unique_ptr<StringBuffer> url;
  if (inspector != nullptr && !name.empty())
    url = inspector->client()->resourceNameToUrl(
        StringView(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  // The client may return no buffer at all; that becomes the empty string. A buffer it does return
  // is decoded by NewString(), in either width.
  JSString* text = url ? NewString(cx, url->string()) : JS_GetEmptyString(cx);
  if (text == nullptr) return false;
  args.rval().setString(text);
  return true;
}

// host.reportFault(text): a fault of the protocol agent itself, which it
// caught and went on past; written on stderr so that it is seen.
V8ADAPTER_JSAPI_RESULT bool HostReportFault(JSContext* cx, unsigned argc,
                                            JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Does not look up the inspector, so a report gets out even after the slot has been cleared.
  std::string text = ToUtf8(cx, args.get(0));
  std::fprintf(stderr, "inspector protocol agent: %s\n", text.c_str());
  args.rval().setUndefined();
  return true;
}

// host.weakKeys(object): the keys of a WeakMap or WeakSet (an array), or
// undefined for anything else. Reading them runs no script.
V8ADAPTER_JSAPI_RESULT bool HostWeakKeys(JSContext* cx, unsigned argc,
                                         JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  // get(0) makes a missing argument undefined, so that case and any primitive value leave here
  // with undefined.
  if (!args.get(0).isObject()) return true;
  // The agent holds a wrapper; the key readers need the map or set itself.
  JS::RootedObject target(cx, js::UncheckedUnwrap(&args[0].toObject()));
  JS::RootedObject keys(cx);
  {
    // The key array is made in the collection's own realm, where the keys can be stored as they
    // are. The realm is left again before the result is wrapped.
    JSAutoRealm realm(cx, target);
    // For an object of another kind the call succeeds and leaves keys null, which is why the set
    // version is tried next. The order of the keys is not specified, so the agent must not rely on
    // it.
    if (!JS_NondeterministicGetWeakMapKeys(cx, target, &keys)) return false;
    if (keys == nullptr && !JS_NondeterministicGetWeakSetKeys(cx, target, &keys)) return false;
  }
  if (keys == nullptr) return true;
  JS::RootedValue value(cx, JS::ObjectValue(*keys));
  // Wraps the array for the agent's compartment. Its elements get their wrappers when they are
  // read through it.
  if (!JS_WrapValue(cx, &value)) return false;
  args.rval().set(value);
  return true;
}

// host.asyncDepth(depth)
V8ADAPTER_JSAPI_RESULT bool HostAsyncDepth(JSContext* cx, unsigned argc,
                                           JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  // The inspector's own setting changes first, so by the time the client hears of the new depth,
  // tasks it schedules are recorded or skipped accordingly.
  if (inspector != nullptr && args.length() >= 1 && args[0].isInt32()) {
    inspector->set_async_depth(args[0].toInt32());
    inspector->client()->maxAsyncCallStackDepthChanged(args[0].toInt32());
  }
  return true;
}

// host.asyncStacks(on): promise jobs carry the stack that made their
// promise, so captured stacks reach across awaits.
V8ADAPTER_JSAPI_RESULT bool HostAsyncStacks(JSContext* cx, unsigned argc,
                                            JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  // Only the value true turns this on; a missing argument or any other value, even a truthy one,
  // turns it off.
  if (inspector != nullptr)
    v8::internal::ServicesOf(inspector->isolate())->async_stacks = args.get(0).isTrue();
  return true;
}

// Defines an own property instead of assigning, so no setter on a prototype can run while the
// frames are being built.
V8ADAPTER_JSAPI_RESULT bool DefineFrameField(JSContext* cx,
                                             JS::HandleObject target,
                                             const char* name,
                                             JS::HandleValue value) {
  return JS_DefineProperty(cx, target, name, value, JSPROP_ENUMERATE);
}

// host.asyncStack(maxDepth): the async parents of the running code, oldest
// last: [{description, frames: [{functionName, url, line, column}]}], at
// most maxDepth of them. Lines and columns are the engine's (one-based).
// The engine's own async parents (awaits, promise jobs) come first; where
// it knows none, the runtime's running task (a timer, an immediate, a
// tick, an I/O callback) gives the stack that scheduled it, and that
// task's own scheduler after it. A stack is never given twice: once the
// engine has named a parent, tasks add nothing.
V8ADAPTER_JSAPI_RESULT bool HostAsyncStack(JSContext* cx, unsigned argc,
                                           JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  // Holding the shared_ptr keeps the record, and through it the chain of schedulers, alive even if
  // the task's map entry is removed.
  std::shared_ptr<const AsyncTaskRecord> task =
      inspector != nullptr ? inspector->running_task() : nullptr;
  bool engine_parent = false;
  // Zero, negative, missing and non-integer depths all become 0, which gives an empty array.
  uint32_t max_depth = args.get(0).isInt32() && args[0].toInt32() > 0
                           ? static_cast<uint32_t>(args[0].toInt32()) : 0;
  JS::RootedObject segments(cx, JS::NewArrayObject(cx, 0));
  if (segments == nullptr) return false;
  // The result is set before it is filled, so each later break or return simply gives back the
  // segments gathered so far.
  args.rval().setObject(*segments);
  if (max_depth == 0) return true;
  JS::RootedObject frame(cx);
  // The capture starts at the running code. Its synchronous frames are walked to find the async
  // parent but not reported, since frames is still null at that point.
  if (!JS::CaptureCurrentStack(cx, &frame)) return false;
  // Self-hosted frames are walked through (the async parent hangs off
  // them) but not reported.
  constexpr auto kInclude = JS::SavedFrameSelfHosted::Include;
  constexpr uint32_t kMaxFrames = 200;  // per segment
  uint32_t segment_count = 0;
  JS::RootedObject frames(cx), parent(cx), item(cx), segment(cx);
  JS::RootedString text(cx), source(cx);
  JS::RootedValue value(cx);
  uint32_t frame_count = 0;
  // Walks one chain of saved frames, starting a new segment at each async step. If timer B runs,
  // was scheduled from timer A's callback, and the engine knows no parent, the result is B's name
  // with the stack that scheduled B, then A's name with the stack that scheduled A.
  while (frame != nullptr) {
    source = nullptr;
    JS::GetSavedFrameSource(cx, nullptr, frame, &source, kInclude);
    bool self_hosted = false;
    if (source != nullptr && !JS_StringEqualsLiteral(cx, source, "self-hosted", &self_hosted))
      return false;
    // A segment past 200 frames stops collecting, but the walk goes on, because the async parent
    // hangs off its oldest frame.
    if (frames != nullptr && frame_count < kMaxFrames && !self_hosted) {
      item = JS_NewPlainObject(cx);
      if (item == nullptr) return false;
      uint32_t line = 0, column = 0;
      JS::GetSavedFrameLine(cx, nullptr, frame, &line, kInclude);
      JS::GetSavedFrameColumn(cx, nullptr, frame, &column, kInclude);
      text = nullptr;
      JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &text, kInclude);
      // An anonymous function has no display name; it gets an empty string so that the field keeps
      // its type.
      value = text ? JS::StringValue(text) : JS_GetEmptyStringValue(cx);
      if (!DefineFrameField(cx, item, "functionName", value)) return false;
      value = source ? JS::StringValue(source) : JS_GetEmptyStringValue(cx);
      if (!DefineFrameField(cx, item, "url", value)) return false;
      value.setNumber(line);
      if (!DefineFrameField(cx, item, "line", value)) return false;
      value.setNumber(column);
      if (!DefineFrameField(cx, item, "column", value)) return false;
      value.setObject(*item);
      // Indexing by frame_count, which skips unreported frames, keeps the array dense.
      if (!JS_DefineElement(cx, frames, frame_count++, value, JSPROP_ENUMERATE)) return false;
    }
    // A synchronous parent belongs to the same segment. Only when there is none has the walk
    // reached the oldest frame, where the async parent is looked up.
    parent = nullptr;
    JS::GetSavedFrameParent(cx, nullptr, frame, &parent, kInclude);
    if (parent != nullptr) {
      frame = parent;
      continue;
    }
    parent = nullptr;
    JS::GetSavedFrameAsyncParent(cx, nullptr, frame, &parent, kInclude);
    // Checked before a segment is opened. With a limit of 2, the test passes at counts 0 and 1,
    // and at the end of the second segment the count is 2 and the walk ends.
    if (segment_count >= max_depth) break;
    text = nullptr;
    if (parent != nullptr) {
      // Stays set for the rest of the walk, so a later gap in the engine's chain does not bring in
      // the runtime's tasks.
      engine_parent = true;
      JS::GetSavedFrameAsyncCause(cx, nullptr, parent, &text, kInclude);
    } else {
      if (engine_parent || task == nullptr) break;
      // The stack was captured in whatever realm was current when the task was scheduled, so it is
      // wrapped before it is walked from here.
      parent = task->stack;
      if (!JS_WrapObject(cx, &parent)) return false;
      text = JS_NewUCStringCopyN(cx, task->name.data(), task->name.size());
      if (text == nullptr) return false;
      // Steps to the task's own scheduler, so the next time the chain ends, that record's stack
      // continues it.
      task = task->parent;
    }
    segment = JS_NewPlainObject(cx);
    frames = JS::NewArrayObject(cx, 0);
    if (segment == nullptr || frames == nullptr) return false;
    value = text ? JS::StringValue(text) : JS_GetEmptyStringValue(cx);
    if (!DefineFrameField(cx, segment, "description", value)) return false;
    value.setObject(*frames);
    if (!DefineFrameField(cx, segment, "frames", value)) return false;
    value.setObject(*segment);
    // The segment is added while its frames array is still empty; the following turns of the loop
    // fill that same array.
    if (!JS_DefineElement(cx, segments, segment_count++, value, JSPROP_ENUMERATE)) return false;
    // Starts numbering the new segment's frames from 0.
    frame_count = 0;
    frame = parent;
  }
  return true;
}

// host.now(): the embedder's clock in milliseconds.
V8ADAPTER_JSAPI_RESULT bool HostNow(JSContext* cx, unsigned argc,
                                    JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  // Without an inspector there is no clock to ask, and the answer is 0.
  args.rval().setDouble(inspector != nullptr ? inspector->client()->currentTimeMS() : 0);
  return true;
}

// Appends text as a quoted JSON string. Bytes from 0x80 up are copied unchanged, so UTF-8 input
// stays UTF-8; broken input is not repaired here.
void AppendJsonString(std::string* out, const char* text, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  // Runs of bytes that need no escape go in whole: snapshot chunks are
  // long and mostly plain.
  size_t run = 0;
  for (size_t n = 0; n < length; ++n) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
    // wrongly fall under the control-character test.
    unsigned char byte = static_cast<unsigned char>(text[n]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    // Flushes what was skipped over since the last escape. For the four characters a, b, quote, c,
    // the quote at n = 2 writes bytes 0 to 1 and sets run to 3; the append after the loop then
    // writes the c.
    out->append(text + run, n - run);
    run = n + 1;
    if (byte == '"' || byte == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(byte));
    } else if (byte == '\n') {
      out->append("\\n");
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      out->append(escape, sizeof(escape));
    }
  }
  // Writes the rest after the last escape, or the whole text when nothing needed one.
  out->append(text + run, length - run);
  out->push_back('"');
}

// For zero-terminated text; the pointer must not be null.
void AppendJsonString(std::string* out, const char* text) {
  AppendJsonString(out, text, std::strlen(text));
}

// A profile as the protocol's Profile object (JSON text): nodes in tree
// order, positions zero-based (-1 where there is none) except the
// positionTicks lines, times in microseconds.
std::string ProfileJson(const v8::CpuProfile* profile) {
  std::string out = "{\"nodes\":[";
  // The tree is walked with a stack of its own and not by recursion, so a very deep call tree does
  // not use up the native stack.
  std::vector<const v8::CpuProfileNode*> pending{profile->GetTopDownRoot()};
  bool first = true;
  while (!pending.empty()) {
    const v8::CpuProfileNode* node = pending.back();
    pending.pop_back();
    if (!first) out.push_back(',');
    first = false;
    out += "{\"id\":" + std::to_string(node->GetNodeId()) + ",\"callFrame\":{\"functionName\":";
    AppendJsonString(&out, node->GetFunctionNameStr());
    out += ",\"scriptId\":\"" + std::to_string(node->GetScriptId()) + "\",\"url\":";
    AppendJsonString(&out, node->GetScriptResourceNameStr());
    out += ",\"lineNumber\":" + std::to_string(node->GetLineNumber() - 1) +
           ",\"columnNumber\":" + std::to_string(node->GetColumnNumber() - 1) +
           "},\"hitCount\":" + std::to_string(node->GetHitCount()) + ",\"children\":[";
    // Children are named by id only. Their full entries follow as nodes of their own when the loop
    // reaches them.
    for (int i = 0; i < node->GetChildrenCount(); ++i) {
      if (i > 0) out.push_back(',');
      out += std::to_string(node->GetChild(i)->GetNodeId());
    }
    out += "]";
    // The lines its own samples fell on, 1-based.
    std::vector<v8::CpuProfileNode::LineTick> ticks(node->GetHitLineCount());
    // The vector is sized by the node's own count before it is filled. A node without line hits
    // gets no positionTicks field at all.
    if (!ticks.empty() && node->GetLineTicks(ticks.data(), static_cast<unsigned>(ticks.size()))) {
      out += ",\"positionTicks\":[";
      for (size_t i = 0; i < ticks.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"line\":" + std::to_string(ticks[i].line) +
               ",\"ticks\":" + std::to_string(ticks[i].hit_count) + "}";
      }
      out.push_back(']');
    }
    out.push_back('}');
    // Pushed from last to first, because the stack gives back the last one in. With children 2 and
    // 3, 3 goes in before 2, so 2 and its whole subtree are written before 3.
    for (int i = node->GetChildrenCount() - 1; i >= 0; --i) pending.push_back(node->GetChild(i));
  }
  out += "],\"startTime\":" + std::to_string(profile->GetStartTime()) +
         ",\"endTime\":" + std::to_string(profile->GetEndTime()) + ",\"samples\":[";
  for (int i = 0; i < profile->GetSamplesCount(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(profile->GetSample(i)->GetNodeId());
  }
  out += "],\"timeDeltas\":[";
  // Each delta is counted from the sample before it, and the first from the start time. A start of
  // 1000 with samples at 1010 and 1025 gives 10 and 15.
  int64_t last = profile->GetStartTime();
  for (int i = 0; i < profile->GetSamplesCount(); ++i) {
    if (i > 0) out.push_back(',');
    int64_t at = profile->GetSampleTimestamp(i);
    out += std::to_string(at - last);
    last = at;
  }
  out += "]}";
  return out;
}

// Turns UTF-8 text into the call's result. Unlike NewString() it has no Latin-1 fallback: text
// that is not valid UTF-8 makes the host call fail. The length is passed on, so a zero byte does
// not end the text early.
V8ADAPTER_JSAPI_RESULT bool ReturnText(JSContext* cx, JS::CallArgs& args,
                                       const std::string& text) {
  JSString* string = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
  if (string == nullptr) return false;
  args.rval().setString(string);
  return true;
}

// host.profilerStart(intervalMicroseconds): the profile's id, or -1.
V8ADAPTER_JSAPI_RESULT bool HostProfilerStart(JSContext* cx, unsigned argc,
                                              JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Set up front, so a refused argument and a profiler that did not start both report -1.
  args.rval().setInt32(-1);
  InspectorImpl* inspector = InspectorOf(cx);
  // The interval has to be a positive int32; a fraction or a larger number is refused and not
  // rounded.
  if (inspector == nullptr || args.length() < 1 || !args[0].isInt32() || args[0].toInt32() <= 0)
    return true;
  v8::CpuProfilingResult result = inspector->profiler()->Start(v8::CpuProfilingOptions(
      v8::kLeafNodeLineNumbers, v8::CpuProfilingOptions::kNoSampleLimit, args[0].toInt32()));
  if (result.status == v8::CpuProfilingStatus::kStarted)
    args.rval().setNumber(static_cast<double>(result.id));
  return true;
}

// host.profilerStop(id): the profile as JSON text, or "" for an id that is
// not recording.
V8ADAPTER_JSAPI_RESULT bool HostProfilerStop(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  std::string text;
  if (inspector != nullptr && args.length() >= 1 && args[0].isNumber()) {
    v8::CpuProfile* profile =
        inspector->profiler()->Stop(static_cast<v8::ProfilerId>(args[0].toNumber()));
    if (profile != nullptr) {
      // The JSON is built before Delete(), since the nodes and their names belong to the profile.
      // The text is a copy and outlives it.
      text = ProfileJson(profile);
      profile->Delete();
    }
  }
  return ReturnText(cx, args, text);
}

// host.coverageStart(): 2 when counting starts now, 1 when it was running
// already (someone else's), 0 when it could not start.
V8ADAPTER_JSAPI_RESULT bool HostCoverageStart(JSContext* cx, unsigned argc,
                                              JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setInt32(0);
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr) return true;
  // Asks before starting, so a count somebody else has running is left as it is. The different
  // answers let the agent know whether the counting is its own to stop.
  if (v8::CodeCoverage::PreciseEnabled(inspector->isolate()))
    args.rval().setInt32(1);
  else if (v8::CodeCoverage::StartPrecise(inspector->isolate()))
    args.rval().setInt32(2);
  return true;
}

// host.coverageTake(): the counts as JSON text ("" when not counting).
V8ADAPTER_JSAPI_RESULT bool HostCoverageTake(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  std::string text;
  // Without an inspector the text stays empty, which the agent reads the same way as "not
  // counting".
  if (inspector != nullptr) text = v8::CodeCoverage::TakePrecise(inspector->isolate());
  return ReturnText(cx, args, text);
}

// Stops counting without checking who started it. That knowledge rests with the caller, from the
// answer of coverageStart.
V8ADAPTER_JSAPI_RESULT bool HostCoverageStop(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector != nullptr) v8::CodeCoverage::StopPrecise(inspector->isolate());
  return true;
}

// Sends a snapshot's progress and text to one session as it is made.
class SnapshotToSession final : public v8::ActivityControl, public v8::OutputStream {
 public:
  // Keeps the session's id, not a pointer, because the session may go away while the snapshot is
  // being made or written. The id is looked up again for each message.
  SnapshotToSession(InspectorImpl* inspector, int session_id, bool progress)
      : inspector_(inspector), session_id_(session_id), progress_(progress) {}

  // Asks to continue even when the session has left; it is the chunk writing that stops for that.
  ControlOption ReportProgressValue(uint32_t done, uint32_t total) override {
    if (progress_) Progress(done, total, false);
    return v8::ActivityControl::kContinue;
  }
  // Writes the event by hand, as it holds nothing but numbers and a flag. The finished field is
  // left out until the last event.
  void Progress(uint32_t done, uint32_t total, bool finished) {
    std::string text = "{\"method\":\"HeapProfiler.reportHeapSnapshotProgress\",\"params\":{\"done\":" +
                       std::to_string(done) + ",\"total\":" + std::to_string(total);
    if (finished) text += ",\"finished\":true";
    text += "}}";
    Send(std::move(text));
  }
  // Each chunk becomes one notification, so this is also the rough size of a message before
  // escaping.
  int GetChunkSize() override { return 64 * 1024; }
  WriteResult WriteAsciiChunk(char* data, int size) override {
    std::string text = "{\"method\":\"HeapProfiler.addHeapSnapshotChunk\",\"params\":{\"chunk\":";
    // Room for the data, an eighth more for escapes, and the closing characters: 65536 + 8192 + 8
    // bytes on top of the prefix for a full chunk. Text with more escapes than that still fits, at
    // the price of growing the string.
    text.reserve(text.size() + static_cast<size_t>(size) + size / 8 + 8);
    AppendJsonString(&text, data, static_cast<size_t>(size));
    text += "}}";
    // A session that left stops the writing.
    return Send(std::move(text)) ? v8::OutputStream::kContinue : v8::OutputStream::kAbort;
  }
  // Nothing is held back between chunks, so there is nothing left to send at the end.
  void EndOfStream() override {}

 private:
  // False means that the session is gone. Progress() ignores this, while WriteAsciiChunk() turns
  // it into an abort.
  bool Send(std::string text) {
    SessionImpl* session = inspector_->FindSession(session_id_);
    if (session == nullptr) return false;
    session->channel()->sendNotification(std::make_unique<StringBufferImpl>(std::move(text)));
    return true;
  }

  InspectorImpl* inspector_;
  int session_id_;
  bool progress_;
};

// host.heapSnapshot(sessionId, reportProgress): takes a snapshot and sends
// it to the session as chunk events; false when it could not be taken.
V8ADAPTER_JSAPI_RESULT bool HostHeapSnapshot(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 2 || !args[0].isInt32()) return true;
  // Serves twice: as the progress control while the snapshot is taken, and as the output stream
  // while it is written. It therefore has to outlive both calls.
  SnapshotToSession sink(inspector, args[0].toInt32(), JS::ToBoolean(args[1]));
  v8::HeapProfiler::HeapSnapshotOptions options;
  options.control = &sink;
  const v8::HeapSnapshot* snapshot = inspector->isolate()->GetHeapProfiler()->TakeHeapSnapshot(options);
  if (snapshot == nullptr) return true;
  // Once the snapshot exists its true size is known, so the closing event gives the node count for
  // both done and total. It goes out before the first chunk.
  if (JS::ToBoolean(args[1])) {
    uint32_t count = static_cast<uint32_t>(snapshot->GetNodesCount());
    sink.Progress(count, count, true);
  }
  snapshot->Serialize(&sink);
  // The snapshot comes back const, but deleting it is a non-const call. It must follow
  // Serialize(), which reads the snapshot.
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();
  // Says that the snapshot was taken. Writing that was cut short because the session left still
  // ends here with true.
  args.rval().setBoolean(true);
  return true;
}

// Engine objects that hold a scope's variables: never handed to a front end.
bool IsEnvironmentObject(JSObject* object) {
  static const char* const kNames[] = {"Call", "Var", "With", "LexicalEnvironment",
                                       "BlockLexicalEnvironment", "ModuleEnvironmentObject",
                                       "NonSyntacticVariablesObject", "RuntimeLexicalError",
                                       "WasmCall", "WasmInstance"};
  // Compared by class name, so an entry has to match the engine's spelling exactly; an environment
  // class missing from the list would pass as an ordinary object.
  const char* name = JS::GetClass(object)->name;
  for (const char* known : kNames)
    if (std::strcmp(name, known) == 0) return true;
  return false;
}

// host.heapObjectId(object): the object's id in snapshots, as text.
V8ADAPTER_JSAPI_RESULT bool HostHeapObjectId(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 1 || !args[0].isObject()) {
    args.rval().setUndefined();
    return true;
  }
  v8::Isolate* isolate = inspector->isolate();
  // The Local made below needs an open handle scope, since a host function is called directly by
  // the engine.
  v8::HandleScope scope(isolate);
  // Unwrapped first, or the id would be that of the agent's wrapper and would not match the object
  // in a snapshot.
  JS::Value target = JS::ObjectValue(*js::UncheckedUnwrap(&args[0].toObject()));
  v8::SnapshotObjectId id = isolate->GetHeapProfiler()->GetObjectId(
      v8::internal::NewLocal<v8::Value>(isolate, target));
  // Text keeps the id exact whatever its size, where a JS number is exact for integers only up to
  // 2^53.
  return ReturnText(cx, args, std::to_string(id));
}

// host.heapObjectById(text): [object, its global] for a live script object
// with that id, or undefined.
V8ADAPTER_JSAPI_RESULT bool HostHeapObjectById(JSContext* cx, unsigned argc,
                                               JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 1 || !args[0].isString()) return true;
  std::string text = ToUtf8(cx, args[0]);
  // Digits only: strtoull would also accept leading blanks and a sign. Twenty digits are enough
  // for the largest 64-bit value, 18446744073709551615; a larger 20-digit number is clamped to
  // that value by strtoull.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return true;
  v8::SnapshotObjectId id = std::strtoull(text.c_str(), nullptr, 10);
  v8::Isolate* isolate = inspector->isolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Value> found = isolate->GetHeapProfiler()->FindObjectById(id);
  // An id may be unknown, belong to something already collected, or name a value that is not an
  // object, such as a string; these give undefined.
  if (found.IsEmpty() || !ValueOf(found).isObject()) return true;
  JS::RootedObject object(cx, &ValueOf(found).toObject());
  if (IsEnvironmentObject(object)) return true;
  // The global goes along so that the agent can tell which inspected context the object comes
  // from.
  JS::RootedObject global(cx, JS::GetNonCCWObjectGlobal(object));
  JS::RootedObject pair(cx, JS::NewArrayObject(cx, 2));
  if (pair == nullptr) return false;
  JS::RootedValue item(cx, JS::ObjectValue(*object));
  // The pair lives in the agent's compartment, so both objects have to be wrapped before they are
  // stored in it.
  if (!JS_WrapValue(cx, &item) || !JS_SetElement(cx, pair, 0, item)) return false;
  item.setObject(*global);
  if (!JS_WrapValue(cx, &item) || !JS_SetElement(cx, pair, 1, item)) return false;
  args.rval().setObject(*pair);
  return true;
}

// Appends a handle's text as a JSON string. An empty handle or a failed encoding still writes an
// empty string, because leaving the value out would break the JSON around it.
void AppendUtf8Of(std::string* out, JSContext* cx, v8::Local<v8::String> text) {
  if (text.IsEmpty()) {
    AppendJsonString(out, "");
    return;
  }
  JS::RootedString string(cx, ValueOf(text).toString());
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, string);
  if (!chars) {
    JS_ClearPendingException(cx);
    AppendJsonString(out, "");
    return;
  }
  AppendJsonString(out, chars.get());
}

// One node of a sampling heap profile and its subtree, as the protocol's
// SamplingHeapProfileNode: positions zero-based, -1 where unknown.
void AppendSamplingNode(std::string* out, JSContext* cx, const v8::AllocationProfile::Node* node) {
  // Counts what was allocated at this node itself, not below it. Three objects of 32 bytes and one
  // of 100 give 3 * 32 + 100 = 196.
  size_t self_size = 0;
  for (const v8::AllocationProfile::Allocation& allocation : node->allocations)
    self_size += allocation.size * allocation.count;
  *out += "{\"callFrame\":{\"functionName\":";
  AppendUtf8Of(out, cx, node->name);
  *out += ",\"scriptId\":\"" + std::to_string(node->script_id) + "\",\"url\":";
  AppendUtf8Of(out, cx, node->script_name);
  *out += ",\"lineNumber\":" + std::to_string(node->line_number - 1) +
          ",\"columnNumber\":" + std::to_string(node->column_number - 1) +
          "},\"selfSize\":" + std::to_string(self_size) + ",\"id\":" + std::to_string(node->node_id) +
          ",\"children\":[";
  for (size_t i = 0; i < node->children.size(); ++i) {
    if (i > 0) out->push_back(',');
    // Recursion follows the depth of the sampled stacks, which HostHeapSamplingStart() limits for
    // profiles started here.
    AppendSamplingNode(out, cx, node->children[i]);
  }
  *out += "]}";
}

// The deepest stack a sampling profile keeps: its tree is written
// recursively.
constexpr int kMaxSamplingDepth = 1024;

// host.heapSamplingStart(intervalBytes, stackDepth): false when the heap
// is being sampled already (by anyone) or sampling could not start.
V8ADAPTER_JSAPI_RESULT bool HostHeapSamplingStart(JSContext* cx, unsigned argc,
                                                  JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setBoolean(false);
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 2 || !args[0].isNumber() || !args[1].isNumber())
    return true;
  double interval = args[0].toNumber();
  double depth = args[1].toNumber();
  // Written as a negated comparison so that NaN, for which each comparison is false, is refused as
  // well. The upper bound is 2^53 - 1, which keeps the interval an exact integer range and its
  // conversion to uint64_t defined.
  if (!(interval >= 1) || interval > 9007199254740991.0 || !(depth >= 1)) return true;
  // The size is compared as a double before the cast, since a huge value or infinity does not fit
  // an int. A depth of 128.9 becomes 128, and 5000 becomes 1024.
  int stack_depth = depth > kMaxSamplingDepth ? kMaxSamplingDepth : static_cast<int>(depth);
  args.rval().setBoolean(inspector->isolate()->GetHeapProfiler()->StartSamplingHeapProfiler(
      static_cast<uint64_t>(interval), stack_depth));
  return true;
}

// host.heapSamplingProfile(): the running sampling profile as the
// protocol's SamplingHeapProfile (JSON text), or "" when none runs.
V8ADAPTER_JSAPI_RESULT bool HostHeapSamplingProfile(JSContext* cx,
                                                    unsigned argc,
                                                    JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOf(cx);
  std::string text;
  if (inspector != nullptr) {
    v8::HandleScope scope(inspector->isolate());
    // The profile is handed over to the caller, so the unique_ptr frees it, after the text has
    // been built from it. Null means that no sampling runs.
    std::unique_ptr<v8::AllocationProfile> profile(
        inspector->isolate()->GetHeapProfiler()->GetAllocationProfile());
    if (profile != nullptr) {
      text = "{\"head\":";
      AppendSamplingNode(&text, cx, profile->GetRootNode());
      text += ",\"samples\":[";
      bool first = true;
      // Samples refer to the tree by node id, and size is the sample's total: the size of one
      // object times the count.
      for (const v8::AllocationProfile::Sample& sample : profile->GetSamples()) {
        if (!first) text.push_back(',');
        first = false;
        text += "{\"size\":" + std::to_string(sample.size * sample.count) +
                ",\"nodeId\":" + std::to_string(sample.node_id) +
                ",\"ordinal\":" + std::to_string(sample.sample_id) + "}";
      }
      text += "]}";
    }
  }
  return ReturnText(cx, args, text);
}

// Stops the isolate's sampling without asking who started it, so the caller has to know that it is
// the agent's own.
V8ADAPTER_JSAPI_RESULT bool HostHeapSamplingStop(JSContext* cx, unsigned argc,
                                                 JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector != nullptr) inspector->isolate()->GetHeapProfiler()->StopSamplingHeapProfiler();
  return true;
}

// host.collectGarbage(): a full collection that moves nothing, so the ids
// of the last snapshot stay valid.
V8ADAPTER_JSAPI_RESULT bool HostCollectGarbage(JSContext* cx, unsigned argc,
                                               JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  // Marks all zones for collection; without it the collection below would cover only the zones
  // already scheduled.
  JS::PrepareForFullGC(cx);
  // Runs to its end before returning, so the agent can measure the heap right afterwards. The
  // normal option, unlike the shrinking one, does not ask for compaction.
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
  return true;
}

// host.heapUsage(): [used, total, backing store] bytes of the isolate's heap.
V8ADAPTER_JSAPI_RESULT bool HostHeapUsage(JSContext* cx, unsigned argc,
                                          JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr) return true;
  // Filled by the isolate on the line after next; the sizes then go to script as doubles, which
  // hold byte counts exactly up to 2^53.
  v8::HeapStatistics stats;
  inspector->isolate()->GetHeapStatistics(&stats);
  JS::RootedValueArray<3> items(cx);
  items[0].setNumber(static_cast<double>(stats.used_heap_size()));
  items[1].setNumber(static_cast<double>(stats.total_heap_size()));
  items[2].setNumber(static_cast<double>(stats.external_memory()));
  JSObject* array = JS::NewArrayObject(cx, items);
  if (array == nullptr) return false;
  args.rval().setObject(*array);
  return true;
}

// Objects whose prototype chain holds a given object; the chain is read
// without running code (proxies are never listed).
class PrototypeChainHolds final : public v8::QueryObjectPredicate {
 public:
  // The member is a stack root, and those must be released in reverse order of creation, so
  // objects of this class may live only in a local variable.
  PrototypeChainHolds(JSContext* cx, JSObject* prototype) : cx_(cx), prototype_(cx, prototype) {}
  // The test starts at the object's prototype, not at the object. With Array.prototype as the
  // target, an empty array matches on the first step, while Array.prototype itself does not match.
  bool Filter(v8::Local<v8::Object> object) override {
    JS::RootedObject current(cx_, &ValueOf(object).toObject());
    JS::RootedObject proto(cx_);
    // The walk gives up after 1000 steps and counts a longer chain as not matching, which keeps
    // the cost of one object bounded.
    for (int depth = 0; depth < 1000; ++depth) {
      bool ordinary = false;
      if (!JS_GetPrototypeIfOrdinary(cx_, current, &ordinary, &proto) || !ordinary ||
          proto == nullptr)
        return false;
      // Compared by identity, which works because the caller unwrapped the prototype: a wrapper
      // would not equal the object found on the chain.
      if (proto == prototype_) return true;
      current = proto;
    }
    return false;
  }

 private:
  JSContext* cx_;
  JS::RootedObject prototype_;
};

// host.queryObjects(prototype, global): an array, made in that global's
// realm, of the objects of that realm that inherit from the prototype; or
// undefined.
V8ADAPTER_JSAPI_RESULT bool HostQueryObjects(JSContext* cx, unsigned argc,
                                             JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOf(cx);
  if (inspector == nullptr || args.length() < 2 || !args[0].isObject() || !args[1].isObject())
    return true;
  // Both arguments come as wrappers in the agent's compartment. The query compares and enters the
  // real objects, so they are unwrapped here.
  JS::RootedObject prototype(cx, js::UncheckedUnwrap(&args[0].toObject()));
  JS::RootedObject global(cx, js::UncheckedUnwrap(&args[1].toObject()));
  // The object is used as a context below, and only a global can stand for one.
  if (!JS_IsGlobalObject(global)) return true;
  v8::Isolate* isolate = inspector->isolate();
  // The results outlive the handle scope of the query, so they are kept in Globals. These also
  // hold the objects alive while the array is being built.
  std::vector<v8::Global<v8::Object>> found;
  {
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context =
        v8::internal::NewLocal<v8::Context>(isolate, JS::ObjectValue(*global));
    PrototypeChainHolds predicate(cx, prototype);
    isolate->GetHeapProfiler()->QueryObjects(context, &predicate, &found);
  }
  JS::RootedObject array(cx);
  {
    // With this realm current the array gets the inspected page's own Array.prototype, so code
    // evaluated there sees an ordinary array.
    JSAutoRealm realm(cx, global);
    array = JS::NewArrayObject(cx, 0);
    if (array == nullptr) return false;
    v8::HandleScope scope(isolate);
    JS::RootedValue item(cx);
    uint32_t index = 0;
    for (const v8::Global<v8::Object>& object : found) {
      item = ValueOf(object.Get(isolate));
      // Wrapped even though the objects are expected in this compartment; for an object already at
      // home there the wrap changes nothing.
      if (!JS_WrapValue(cx, &item) || !JS_SetElement(cx, array, index++, item)) return false;
    }
  }
  JS::RootedValue result(cx, JS::ObjectValue(*array));
  // Done after the inspected realm has been left, so the wrapper is made for the agent's
  // compartment.
  if (!JS_WrapValue(cx, &result)) return false;
  args.rval().set(result);
  return true;
}

// host.heapObjectStats(): [objects, bytes, highest object id] after a
// full collection.
V8ADAPTER_JSAPI_RESULT bool HostHeapObjectStats(JSContext* cx, unsigned argc,
                                                JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  uint64_t count = 0, size = 0, max_id = 0;
  // The one case here that returns false: an error raised while counting goes on to the agent's
  // script.
  if (!v8::internal::HeapObjectStats(cx, &count, &size, &max_id)) return false;
  JS::RootedValueArray<3> items(cx);
  items[0].setNumber(static_cast<double>(count));
  items[1].setNumber(static_cast<double>(size));
  items[2].setNumber(static_cast<double>(max_id));
  JSObject* array = JS::NewArrayObject(cx, items);
  if (array == nullptr) return false;
  args.rval().setObject(*array);
  return true;
}

// The agent's view of this code: these names are what its script calls on the host object, so
// renaming one means changing the script too. The number in each entry is the function's length
// property and is not enforced, which is why the functions check their arguments themselves.
const JSFunctionSpec kHostFunctions[] = {
    JS_FN("respond", HostRespond, 3, 0),
    JS_FN("notify", HostNotify, 2, 0),
    JS_FN("flush", HostFlush, 1, 0),
    JS_FN("runPauseLoop", HostRunPauseLoop, 2, 0),
    JS_FN("quitPauseLoop", HostQuitPauseLoop, 0, 0),
    JS_FN("holdInterrupts", HostHoldInterrupts, 0, 0),
    JS_FN("releaseInterrupts", HostReleaseInterrupts, 0, 0),
    JS_FN("runIfWaiting", HostRunIfWaiting, 1, 0),
    JS_FN("asyncDepth", HostAsyncDepth, 1, 0),
    JS_FN("resourceUrl", HostResourceUrl, 1, 0),
    JS_FN("weakKeys", HostWeakKeys, 1, 0),
    JS_FN("reportFault", HostReportFault, 1, 0),
    JS_FN("asyncStacks", HostAsyncStacks, 1, 0),
    JS_FN("asyncStack", HostAsyncStack, 1, 0),
    JS_FN("now", HostNow, 0, 0),
    JS_FN("profilerStart", HostProfilerStart, 1, 0),
    JS_FN("profilerStop", HostProfilerStop, 1, 0),
    JS_FN("coverageStart", HostCoverageStart, 0, 0),
    JS_FN("coverageTake", HostCoverageTake, 0, 0),
    JS_FN("coverageStop", HostCoverageStop, 0, 0),
    JS_FN("heapSnapshot", HostHeapSnapshot, 2, 0),
    JS_FN("heapObjectId", HostHeapObjectId, 1, 0),
    JS_FN("heapObjectById", HostHeapObjectById, 1, 0),
    JS_FN("collectGarbage", HostCollectGarbage, 0, 0),
    JS_FN("heapSamplingStart", HostHeapSamplingStart, 2, 0),
    JS_FN("heapSamplingProfile", HostHeapSamplingProfile, 0, 0),
    JS_FN("heapSamplingStop", HostHeapSamplingStop, 0, 0),
    JS_FN("heapUsage", HostHeapUsage, 0, 0),
    JS_FN("queryObjects", HostQueryObjects, 2, 0),
    JS_FN("heapObjectStats", HostHeapObjectStats, 0, 0),
    JS_FS_END,
};

bool InspectorImpl::Init() {
  JS::RealmOptions options;
  // Debugger objects only observe other compartments.
  options.creationOptions().setNewCompartmentAndZone();
  // The new-global hook is not fired, so a debugger elsewhere in the runtime is not told of this
  // global.
  JS::RootedObject global(
      cx_, JS_NewGlobalObject(cx_, v8::internal::DefaultGlobalClass(), nullptr,
                              JS::DontFireOnNewGlobalHook, options));
  if (global == nullptr) return false;
  // The adapter reads every global's context data; this one gets an empty
  // record, so nothing mistakes it for an inspected context's.
  auto* data = new ContextData();
  data->isolate = impl_;
  data->global = global;
  // Set before any script runs in the global, since the adapter may look up the context data as
  // soon as code is running there.
  JS::SetReservedSlot(global, v8::internal::kGlobalContextDataSlot, JS::PrivateValue(data));
  // Has to be in place before InitProtocolAgent(): the agent's script can call host functions
  // while it is still being evaluated, and those find the inspector through this slot.
  JS::SetReservedSlot(global, kInspectorSlot, JS::PrivateValue(this));

  if (InitProtocolAgent(global)) return true;
  // Whatever the agent's script left behind must not reach this object.
  JS::SetReservedSlot(global, kInspectorSlot, JS::UndefinedValue());
  return false;
}

}  // namespace

// Empty but in tests of the agent's own fault reporting, which break what
// the agent relies on through it.
std::string& ProtocolAgentTestPrelude() {
  // Made on the first call and handed out by reference, so a test can fill it before it creates an
  // inspector. It keeps its content until it is changed again.
  static std::string text;
  return text;
}

namespace {

// Runs ProtocolAgentTestPrelude() in the agent's global; true when empty.
bool RunTestPrelude(JSContext* cx) {
  // Held by reference and compiled as borrowed text, so the string must not change while the
  // prelude is being evaluated.
  const std::string& text = ProtocolAgentTestPrelude();
  if (text.empty()) return true;
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("vorn:test/agent-prelude", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  JS::RootedValue ignored(cx);
  if (source.init(cx, text.data(), text.size(),
                  JS::SourceOwnership::Borrowed) &&
      JS::Evaluate(cx, compile, source, &ignored))
    return true;
  // A prelude that fails makes the whole start fail; its exception is dropped, as the boolean is
  // what the caller acts on.
  JS_ClearPendingException(cx);
  return false;
}

bool InspectorImpl::InitProtocolAgent(JS::HandleObject global) {
  JSAutoRealm realm(cx_, global);
  // A new global is bare. The script needs the standard classes and the Debugger constructor to be
  // there before its first line runs.
  if (!JS::InitRealmStandardClasses(cx_) || !JS_DefineDebuggerObject(cx_, global)) return false;
  JS::RootedObject host(cx_, JS_NewPlainObject(cx_));
  // Read-only and permanent, so nothing running in the agent's global can replace or delete the
  // host binding. The functions on the object itself are defined without flags and can still be
  // changed.
  if (host == nullptr || !JS_DefineFunctions(cx_, host, kHostFunctions) ||
      !JS_DefineProperty(cx_, global, "host", host, JSPROP_READONLY | JSPROP_PERMANENT))
    return false;
  // Runs after the host object exists and before the agent is compiled, so a test can alter what
  // the agent finds at its start.
  if (!RunTestPrelude(cx_)) return false;

  JS::CompileOptions compile(cx_);
  compile.setFileAndLine(kAgentFileName, 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx_, v8::internal::kProtocolAgentSource,
                   v8::internal::kProtocolAgentSourceLength,
                   JS::SourceOwnership::Borrowed))
    return false;
  JS::RootedValue agent(cx_);
  // The script's completion value is the agent: an object whose methods CallProtocolAgent() calls
  // by name. A script that ends in any other value counts as a failed start.
  if (!JS::Evaluate(cx_, compile, source, &agent) || !agent.isObject()) {
    JS_ClearPendingException(cx_);
    return false;
  }
  // From here on alive() is true. No step that can report failure follows, so the two roots, the
  // zone and the hook are set together or not at all.
  global_ = std::make_unique<JS::PersistentRooted<JSObject*>>(cx_, global);
  agent_ = std::make_unique<JS::PersistentRooted<JSObject*>>(cx_, &agent.toObject());
  // Made known to the rest of the adapter through the services; Release() sets it back to null so
  // that it does not outlive the global.
  v8::internal::ServicesOf(isolate())->inspector_zone = JS::GetObjectZone(global);
  // Covers an isolate that is torn down before the inspector: the roots have to be dropped while
  // the context still exists. If the inspector goes first, its destructor takes the hook out
  // again.
  impl_->teardown_hooks.emplace_back(Teardown, this);
  return true;
}

void InspectorImpl::Teardown(IsolateImpl*, void* data) {
  static_cast<InspectorImpl*>(data)->Release();
}

void InspectorImpl::asyncTaskScheduled(StringView name, void* task, bool recurring) {
  // A task that gets no record still runs as usual; running_task() answers null for it, so its
  // stack just ends without an async parent.
  if (async_depth_ <= 0 || async_tasks_.size() >= kMaxAsyncTasks) return;
  JS::RootedObject stack(cx_);
  if (!JS::CaptureCurrentStack(cx_, &stack, JS::StackCapture(JS::MaxFrames(200)))) {
    JS_ClearPendingException(cx_);
    return;
  }
  // With no script on the stack there is nothing to remember, and the task goes unrecorded.
  if (stack == nullptr) return;
  auto record = std::make_shared<AsyncTaskRecord>(cx_, stack);
  // An 8-bit name is widened byte by byte, each byte becoming one UTF-16 unit.
  if (name.is8Bit())
    record->name.assign(name.characters8(), name.characters8() + name.length());
  else
    record->name.assign(name.characters16(), name.characters16() + name.length());
  record->recurring = recurring;
  if (!running_tasks_.empty()) {
    auto parent = async_tasks_.find(running_tasks_.back());
    // Links to the task now running. A parent with chain 31 gives this record 32; a parent already
    // at 32 is left out and the record starts a new chain at 1.
    if (parent != async_tasks_.end() && parent->second->chain < kMaxTaskChain) {
      record->parent = parent->second;
      record->chain = parent->second->chain + 1;
    }
  }
  // Scheduling the same address again replaces the older record. Records that have it as their
  // parent keep their own reference to it.
  async_tasks_[task] = std::move(record);
}

// Pushed even without a record. Otherwise a task inside a recorded one would seem to have been
// scheduled where the outer one was.
void InspectorImpl::asyncTaskStarted(void* task) { running_tasks_.push_back(task); }

void InspectorImpl::asyncTaskFinished(void* task) {
  // Searched from the innermost outwards, so if the same task is listed twice the later start is
  // ended first. A task that is not listed, as after allAsyncTasksCanceled(), changes nothing.
  for (auto it = running_tasks_.rbegin(); it != running_tasks_.rend(); ++it) {
    if (*it != task) continue;
    // A reverse iterator's base() lies one past its element, so it takes one more step to name the
    // element itself. In [A, B], the iterator at B has base() at the end, and std::next(it).base()
    // is B.
    running_tasks_.erase(std::next(it).base());
    break;
  }
  // A one-shot task will not run again, so its entry goes now. Tasks it scheduled still reach its
  // stack through their parent pointers.
  auto found = async_tasks_.find(task);
  if (found != async_tasks_.end() && !found->second->recurring) async_tasks_.erase(found);
}

void InspectorImpl::allAsyncTasksCanceled() {
  async_tasks_.clear();
  // Cleared together with the records; the finish calls still to come for these tasks then find
  // nothing to remove.
  running_tasks_.clear();
}

// Drops whatever ties this object to the isolate. It runs from the teardown hook, from the
// destructor, or from both in that order; the second time it finds nothing left to do. It does not
// call the agent, so a proper farewell has to come before it.
void InspectorImpl::Release() {
  // The records hold rooted stacks, which must not outlast the context.
  allAsyncTasksCanceled();
  if (profiler_ != nullptr) {
    profiler_->Dispose();
    profiler_ = nullptr;
  }
  // The sessions belong to the embedder and may live on, so they are told to forget this object
  // before the map is cleared.
  for (auto& [id, session] : sessions_) session->Orphan();
  sessions_.clear();
  if (global_ != nullptr) {
    v8::internal::ServicesOf(isolate())->inspector_zone = nullptr;
    // The global may exist until the next collection, with functions that can still be called.
    // Clearing the slot makes InspectorOf() answer null instead of giving them a pointer to a dead
    // object.
    JS::SetReservedSlot(global_->get(), kInspectorSlot, JS::UndefinedValue());
    agent_.reset();
    global_.reset();
  }
}

InspectorImpl::~InspectorImpl() {
  // Null here means that the start failed or that teardown has already run Release(). In both
  // cases there is no agent to tell and no hook to take out.
  if (global_ != nullptr) {
    // Leaving sessions resume what they paused and drop their debuggers.
    {
      JSAutoRealm realm(cx_, global_->get());
      // Done before Release(), while the sessions are still in the map, so messages the agent
      // sends on leaving reach their channels.
      for (auto& [id, session] : sessions_) {
        JS::RootedValueArray<1> args(cx_);
        args[0].setInt32(id);
        JS::RootedValue rval(cx_);
        CallProtocolAgent("disconnect", args, &rval);
      }
    }
    auto& hooks = impl_->teardown_hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
      // Other users may have hooks of their own, and so may another inspector, so both the
      // function and the data must match. Left in place, the hook would later run on a destroyed
      // object.
      if (it->first == Teardown && it->second == this) {
        hooks.erase(it);
        // The erase has made the iterator invalid, so the loop must not take another step.
        break;
      }
    }
  }
  Release();
}

bool InspectorImpl::CallProtocolAgent(const char* name,
                                      const JS::HandleValueArray& args,
                                      JS::MutableHandleValue rval) {
  if (agent_ == nullptr) return false;
  // Sets aside an exception that was pending when the embedder called and puts it back on return,
  // so the agent starts clean and talking to it does not swallow the page's own error.
  JS::AutoSaveExceptionState saved(cx_);
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedObject agent(cx_, agent_->get());
  if (!JS_CallFunctionName(cx_, agent, name, args, rval)) {
    JS_ClearPendingException(cx_);
    // Callers that look at the result see undefined after a failure and not a half-made value.
    rval.setUndefined();
    return false;
  }
  return true;
}

void InspectorImpl::contextCreated(const V8ContextInfo& info) {
  if (!alive() || info.context.IsEmpty()) return;
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedValueArray<5> args(cx_);
  // A context is represented by its global object. It is written into the rooted array first and
  // wrapped in place, so it is rooted throughout.
  args[0].setObject(*ObjectOf(info.context));
  if (!Wrap(args[0])) return;
  args[1].setInt32(info.contextGroupId);
  JSString* text = NewString(cx_, info.humanReadableName);
  // Each string is stored in the array before the next one is made, since making it may collect.
  // If one cannot be made, the agent is not told of the context at all.
  if (text == nullptr) return;
  args[2].setString(text);
  text = NewString(cx_, info.origin);
  if (text == nullptr) return;
  args[3].setString(text);
  text = NewString(cx_, info.auxData);
  if (text == nullptr) return;
  args[4].setString(text);
  JS::RootedValue rval(cx_);
  CallProtocolAgent("contextCreated", args, &rval);
}

void InspectorImpl::contextDestroyed(v8::Local<v8::Context> context) {
  if (!alive() || context.IsEmpty()) return;
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedValueArray<1> args(cx_);
  // Wrapping the same global gives the same wrapper as in contextCreated(), so the agent can find
  // its record by identity.
  args[0].setObject(*ObjectOf(context));
  if (!Wrap(args[0])) return;
  JS::RootedValue rval(cx_);
  CallProtocolAgent("contextDestroyed", args, &rval);
}

void InspectorImpl::resetContextGroup(int contextGroupId) {
  if (!alive()) return;
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedValueArray<1> args(cx_);
  // Only the group's number is passed; which contexts belong to it is for the agent to know.
  args[0].setInt32(contextGroupId);
  JS::RootedValue rval(cx_);
  CallProtocolAgent("resetContextGroup", args, &rval);
}

unsigned InspectorImpl::exceptionThrown(v8::Local<v8::Context> context, StringView message,
                                        v8::Local<v8::Value> exception,
                                        StringView detailedMessage, StringView url,
                                        unsigned lineNumber, unsigned columnNumber,
                                        std::unique_ptr<V8StackTrace>, int scriptId) {
  // Zero is the answer for "not reported" and is also used for each failure below.
  if (!alive() || context.IsEmpty()) return 0;
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedValueArray<8> args(cx_);
  args[0].setObject(*ObjectOf(context));
  if (!Wrap(args[0])) return 0;
  JSString* text = NewString(cx_, message);
  if (text == nullptr) return 0;
  args[1].setString(text);
  // With no exception value, args[2] keeps the undefined it was created with, so the positions of
  // the later arguments do not shift.
  if (!exception.IsEmpty()) {
    args[2].set(ValueOf(exception));
    if (!Wrap(args[2])) return 0;
  }
  text = NewString(cx_, detailedMessage);
  if (text == nullptr) return 0;
  args[3].setString(text);
  text = NewString(cx_, url);
  if (text == nullptr) return 0;
  args[4].setString(text);
  args[5].setNumber(lineNumber);
  args[6].setNumber(columnNumber);
  args[7].setInt32(scriptId);
  JS::RootedValue rval(cx_);
  // The agent returns the exception's id. Any answer that is not a number is treated as a failed
  // report.
  if (!CallProtocolAgent("exceptionThrown", args, &rval) || !rval.isNumber())
    return 0;
  return static_cast<unsigned>(rval.toNumber());
}

// Gives an object of the base class and does not read its argument, so callers get something
// non-null that carries none of the frames.
std::unique_ptr<V8StackTrace> InspectorImpl::createStackTrace(v8::Local<v8::StackTrace>) {
  return std::make_unique<V8StackTrace>();
}

void InspectorImpl::consoleAPIMessage(v8::Local<v8::Context> context, StringView type,
                                      const v8::Local<v8::Value>* args, size_t argc) {
  if (!alive() || context.IsEmpty()) return;
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedValueArray<3> call(cx_);
  call[0].setObject(*ObjectOf(context));
  if (!Wrap(call[0])) return;
  JSString* text = NewString(cx_, type);
  if (text == nullptr) return;
  call[1].setString(text);
  // The console arguments travel as one array, because the agent call has a fixed number of
  // arguments and a console call does not.
  JS::RootedObject list(cx_, JS::NewArrayObject(cx_, 0));
  if (list == nullptr) return;
  JS::RootedValue item(cx_);
  for (size_t n = 0; n < argc; ++n) {
    // An empty handle becomes undefined instead of being skipped, so later arguments keep their
    // index.
    item = args[n].IsEmpty() ? JS::UndefinedValue() : ValueOf(args[n]);
    // One argument that cannot be wrapped or stored drops the whole message; a list with a gap
    // would misreport the call.
    if (!Wrap(&item) || !JS_SetElement(cx_, list, static_cast<uint32_t>(n), item)) {
      JS_ClearPendingException(cx_);
      return;
    }
  }
  call[2].setObject(*list);
  JS::RootedValue rval(cx_);
  CallProtocolAgent("consoleAPICalled", call, &rval);
}

std::unique_ptr<V8InspectorSession> InspectorImpl::connect(int contextGroupId, Channel* channel,
                                                           StringView, ClientTrustLevel,
                                                           SessionPauseState pauseState) {
  // The number is taken even if the inspector turns out to be dead, which costs nothing, as
  // numbers are not reused.
  int id = next_session_id_++;
  auto session = std::make_unique<SessionImpl>(this, id, channel);
  // The embedder still gets a session, so it need not handle null. Being orphaned, that session
  // ignores what is sent to it.
  if (!alive()) {
    session->Orphan();
    return session;
  }
  // Registered before the agent hears of it: messages the agent sends during its connect call are
  // delivered by id and would be lost otherwise.
  sessions_[id] = session.get();
  JSAutoRealm realm(cx_, global_->get());
  JS::RootedValueArray<3> args(cx_);
  args[0].setInt32(id);
  args[1].setInt32(contextGroupId);
  // Of the last three parameters only the pause state reaches the agent, as a boolean; the saved
  // state and the trust level are not used.
  args[2].setBoolean(pauseState == kWaitingForDebugger);
  JS::RootedValue rval(cx_);
  CallProtocolAgent("connect", args, &rval);
  return session;
}

}  // namespace

std::unique_ptr<StringBuffer> StringBuffer::create(StringView view) {
  // Copies the view, so the caller's characters need not outlive the call.
  return std::make_unique<StringBufferImpl>(view);
}

// Looks at the domain only: "Runtime.enable" passes, and so would any other name after the dot.
// The dot is part of the comparison, so a longer domain name that merely starts the same way is
// refused.
bool V8InspectorSession::canDispatchMethod(StringView method) {
  static const char* const kDomains[] = {"Runtime.",  "Debugger.",     "Console.",
                                         "Profiler.", "HeapProfiler.", "Schema."};
  for (const char* domain : kDomains) {
    size_t length = std::strlen(domain);
    // Guards the reads below. "Debug" has 5 characters and "Debugger." has 9, so it is skipped
    // before the loop could read past its end.
    if (method.length() < length) continue;
    bool match = true;
    for (size_t n = 0; n < length && match; ++n) {
      // Both widths are read as 16-bit units, so one comparison serves either kind of view.
      uint16_t c = method.is8Bit() ? method.characters8()[n] : method.characters16()[n];
      match = c == static_cast<uint8_t>(domain[n]);
    }
    if (match) return true;
  }
  return false;
}

std::unique_ptr<V8Inspector> V8Inspector::create(v8::Isolate* isolate, V8InspectorClient* client) {
  auto inspector = std::make_unique<InspectorImpl>(isolate, client);
  v8::internal::AnyRealmScope scope(isolate);
  // A failed start is fatal unless the thread is on its way out. In that case the inspector is
  // returned all the same: alive() is false, so its calls do nothing and connect() gives orphaned
  // sessions.
  if (!inspector->Init()) {
    // A thread being ended (a worker terminated while a front end attaches)
    // cannot run the agent: its sessions are inert and the thread ends.
    v8::internal::IsolateServices* services = v8::internal::ServicesOf(isolate);
    // Either flag counts: the termination may be under way already or only have been asked for.
    // They are atomic, as the request can come from another thread.
    bool ending = services != nullptr && (services->terminating.load() ||
                                          services->terminate_requested.load());
    if (!ending)
      v8::internal::Fatal("V8Inspector::create",
                          "the inspector's agent did not start");
    // What the failed start left pending must not show up as an exception of the embedder's next
    // call.
    JS_ClearPendingException(v8::internal::CxOf(isolate));
  }
  return inspector;
}

}  // namespace v8_inspector
