// Error construction and TryCatch.
//
// A failed engine call leaves its exception pending in the engine. The
// innermost TryCatch takes it over the first time it is asked (HasCaught,
// Exception, Message, ...), or drops it when it is destroyed. An exception
// that reaches the outermost adapter entry point with no TryCatch active is
// reported to the isolate's message listeners and cleared there; inside a
// native callback called from script it stays pending, so the callback's
// return rethrows it into the calling script.
#ifndef V8ADAPTER_V8_EXCEPTION_H_
#define V8ADAPTER_V8_EXCEPTION_H_

#include <cstddef>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-message.h"

namespace v8 {

namespace internal {
struct TryCatchAccess;
}  // namespace internal

// Error objects made with the current context's constructors (their stack
// is captured where they are made).
class Exception {
 public:
  static Local<Value> RangeError(Local<String> message, Local<Value> options = {});
  static Local<Value> ReferenceError(Local<String> message, Local<Value> options = {});
  static Local<Value> SyntaxError(Local<String> message, Local<Value> options = {});
  static Local<Value> TypeError(Local<String> message, Local<Value> options = {});
  static Local<Value> Error(Local<String> message, Local<Value> options = {});

  // A message for any exception value: for an error object, where it was
  // made; for other values, where the current script is.
  static Local<Message> CreateMessage(Isolate* isolate, Local<Value> exception);
  // The stack captured when the error object was made, or empty.
  static Local<StackTrace> GetStackTrace(Local<Value> exception);
};

class TryCatch {
 public:
  explicit TryCatch(Isolate* isolate);
  ~TryCatch();

  bool HasCaught() const;
  // False once execution is terminating: script cannot run again until the
  // termination is cancelled.
  bool CanContinue() const;
  bool HasTerminated() const;

  // Throws the caught exception again, past this TryCatch: it is pending
  // again when this TryCatch is destroyed. The caller must return at once.
  Local<Value> ReThrow();

  Local<Value> Exception() const;
  // The caught exception's "stack" property.
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> StackTrace(
      Local<Context> context) const;
  static V8_WARN_UNUSED_RESULT MaybeLocal<Value> StackTrace(
      Local<Context> context, Local<Value> exception);
  Local<v8::Message> Message() const;

  // Forgets the caught exception; the TryCatch stays active.
  void Reset();
  // A verbose TryCatch still catches, but first reports the exception to
  // the message listeners as if it were uncaught.
  void SetVerbose(bool value);
  bool IsVerbose() const;
  void SetCaptureMessage(bool value);

  TryCatch(const TryCatch&) = delete;
  TryCatch& operator=(const TryCatch&) = delete;
  void* operator new(size_t size) = delete;
  void* operator new[](size_t size) = delete;
  void operator delete(void*, size_t) = delete;
  void operator delete[](void*, size_t) = delete;

 private:
  friend struct internal::TryCatchAccess;

  // Takes the pending exception, if any, when this is the innermost
  // TryCatch.
  void Capture() const;

  Isolate* isolate_;
  TryCatch* next_;
  // Global nodes (engine-rooted) holding the caught exception and its
  // saved stack; null when nothing is caught.
  mutable void* exception_node_ = nullptr;
  mutable void* stack_node_ = nullptr;
  mutable void* message_node_ = nullptr;
  mutable bool terminated_ = false;
  bool is_verbose_ = false;
  bool capture_message_ = true;
  bool rethrow_ = false;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_EXCEPTION_H_
