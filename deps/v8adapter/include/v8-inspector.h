// The inspector interface: sessions speaking the debugging protocol for the
// engine's own domains (Runtime, Debugger, Console, Profiler, HeapProfiler,
// Schema), implemented on SpiderMonkey's Debugger API. Engine-free: nothing
// here includes an engine header.
#ifndef V8ADAPTER_INCLUDE_V8_INSPECTOR_H_
#define V8ADAPTER_INCLUDE_V8_INSPECTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "v8.h"
#include "v8-message.h"

namespace v8_inspector {

// A borrowed run of characters: 8-bit (Latin-1 or UTF-8 bytes, as the
// caller says) or 16-bit. Protocol messages travel as UTF-8 in 8-bit views.
class StringView {
 public:
  StringView() : is8Bit_(true), length_(0), characters8_(nullptr) {}
  StringView(const uint8_t* characters, size_t length)
      : is8Bit_(true), length_(length), characters8_(characters) {}
  StringView(const uint16_t* characters, size_t length)
      : is8Bit_(false), length_(length), characters16_(characters) {}

  bool is8Bit() const { return is8Bit_; }
  size_t length() const { return length_; }
  const uint8_t* characters8() const { return characters8_; }
  const uint16_t* characters16() const { return characters16_; }

 private:
  bool is8Bit_;
  size_t length_;
  union {
    const uint8_t* characters8_;
    const uint16_t* characters16_;
  };
};

// Owns the characters a StringView borrows.
class StringBuffer {
 public:
  virtual ~StringBuffer() = default;
  virtual StringView string() const = 0;
  // Copies `view`.
  static std::unique_ptr<StringBuffer> create(StringView view);
};

class V8ContextInfo {
 public:
  V8ContextInfo(v8::Local<v8::Context> context, int contextGroupId, StringView humanReadableName)
      : context(context), contextGroupId(contextGroupId), humanReadableName(humanReadableName) {}

  v8::Local<v8::Context> context;
  int contextGroupId;
  StringView humanReadableName;
  StringView origin;
  StringView auxData;  // a JSON object text, e.g. {"isDefault":true}
  bool hasMemoryOnConsole = false;
};

class V8StackTrace {
 public:
  virtual ~V8StackTrace() = default;
};

class V8InspectorClient {
 public:
  virtual ~V8InspectorClient() = default;

  // Runs a nested message loop while the program is paused; returns once
  // quitMessageLoopOnPause is called (from a resume command).
  virtual void runMessageLoopOnPause(int contextGroupId) {}
  virtual void quitMessageLoopOnPause() {}
  virtual void runIfWaitingForDebugger(int contextGroupId) {}
  virtual v8::Local<v8::Context> ensureDefaultContextInGroup(int contextGroupId) { return {}; }
  virtual void installAdditionalCommandLineAPI(v8::Local<v8::Context>, v8::Local<v8::Object>) {}
  virtual double currentTimeMS() { return 0; }
  typedef void (*TimerCallback)(void*);
  virtual void startRepeatingTimer(double seconds, TimerCallback callback, void* data) {}
  virtual void cancelTimer(void* data) {}
  virtual void maxAsyncCallStackDepthChanged(int depth) {}
  virtual std::unique_ptr<StringBuffer> resourceNameToUrl(const StringView& resourceName) {
    return nullptr;
  }
};

class V8InspectorSession {
 public:
  virtual ~V8InspectorSession() = default;

  // True for methods of the engine's own domains ("Runtime.evaluate", ...).
  static bool canDispatchMethod(StringView method);

  // One protocol message (a JSON text, or CBOR starting with 0xd8) from the
  // front end; the answer and any events go to the session's Channel.
  virtual void dispatchProtocolMessage(StringView message) = 0;
  virtual void schedulePauseOnNextStatement(StringView breakReason, StringView breakDetails) = 0;
  virtual void cancelPauseOnNextStatement() = 0;
  virtual void setSkipAllPauses(bool skip) = 0;
  virtual void resume(bool setTerminateOnResume = false) = 0;
  virtual void stop() = 0;
};

class V8Inspector {
 public:
  static std::unique_ptr<V8Inspector> create(v8::Isolate* isolate, V8InspectorClient* client);
  virtual ~V8Inspector() = default;

  virtual void contextCreated(const V8ContextInfo& info) = 0;
  virtual void contextDestroyed(v8::Local<v8::Context> context) = 0;
  virtual void resetContextGroup(int contextGroupId) = 0;
  virtual void idleStarted() = 0;
  virtual void idleFinished() = 0;

  virtual void asyncTaskScheduled(StringView taskName, void* task, bool recurring) = 0;
  virtual void asyncTaskCanceled(void* task) = 0;
  virtual void asyncTaskStarted(void* task) = 0;
  virtual void asyncTaskFinished(void* task) = 0;
  virtual void allAsyncTasksCanceled() = 0;

  // Reports an exception to every session with Runtime enabled; returns the
  // exception's id (0 when none was reported).
  virtual unsigned exceptionThrown(v8::Local<v8::Context> context, StringView message,
                                   v8::Local<v8::Value> exception, StringView detailedMessage,
                                   StringView url, unsigned lineNumber, unsigned columnNumber,
                                   std::unique_ptr<V8StackTrace> stackTrace, int scriptId) = 0;
  virtual std::unique_ptr<V8StackTrace> createStackTrace(v8::Local<v8::StackTrace> stackTrace) = 0;

  // A console call from the runtime's console: `type` is the protocol's
  // ConsoleAPICalled type ("log", "warning", "error", ...), `args` the
  // values passed. Sent as Runtime.consoleAPICalled to sessions with
  // Runtime enabled.
  virtual void consoleAPIMessage(v8::Local<v8::Context> context, StringView type,
                                 const v8::Local<v8::Value>* args, size_t argc) = 0;

  class Channel {
   public:
    virtual ~Channel() = default;
    virtual void sendResponse(int callId, std::unique_ptr<StringBuffer> message) = 0;
    virtual void sendNotification(std::unique_ptr<StringBuffer> message) = 0;
    virtual void flushProtocolNotifications() = 0;
  };

  enum ClientTrustLevel { kUntrusted, kFullyTrusted };
  enum SessionPauseState { kWaitingForDebugger, kNotWaitingForDebugger };

  virtual std::unique_ptr<V8InspectorSession> connect(int contextGroupId, Channel* channel,
                                                      StringView state, ClientTrustLevel trust,
                                                      SessionPauseState pauseState) = 0;
};

}  // namespace v8_inspector

#endif  // V8ADAPTER_INCLUDE_V8_INSPECTOR_H_
