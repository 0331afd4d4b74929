// Promises, resolvers, rejection tracking and promise hooks.
#ifndef V8ADAPTER_V8_PROMISE_H_
#define V8ADAPTER_V8_PROMISE_H_

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-object.h"

namespace v8 {

class Promise : public Object {
 public:
  enum PromiseState { kPending, kFulfilled, kRejected };

  // A resolver is the promise itself seen through its resolving functions.
  class Resolver : public Object {
   public:
    static V8_WARN_UNUSED_RESULT MaybeLocal<Resolver> New(
        Local<Context> context);
    Local<Promise> GetPromise();
    V8_WARN_UNUSED_RESULT Maybe<bool> Resolve(Local<Context> context,
                                              Local<Value> value);
    V8_WARN_UNUSED_RESULT Maybe<bool> Reject(Local<Context> context,
                                             Local<Value> value);
    static Resolver* Cast(Value* value) {
      return static_cast<Resolver*>(value);
    }
  };

  V8_WARN_UNUSED_RESULT MaybeLocal<Promise> Catch(Local<Context> context,
                                                  Local<Function> handler);
  V8_WARN_UNUSED_RESULT MaybeLocal<Promise> Then(Local<Context> context,
                                                 Local<Function> handler);
  V8_WARN_UNUSED_RESULT MaybeLocal<Promise> Then(Local<Context> context,
                                                 Local<Function> on_fulfilled,
                                                 Local<Function> on_rejected);

  // True once a reaction was added (or the promise was marked handled).
  bool HasHandler() const;
  // The fulfilment value or rejection reason; undefined while pending.
  Local<Value> Result();
  PromiseState State();
  void MarkAsHandled();
  // No rejection event is raised for the promise.
  void MarkAsSilent();

  static Promise* Cast(Value* value) { return static_cast<Promise*>(value); }
};

// PromiseHookType and PromiseHook are in v8-isolate-services.h.

enum PromiseRejectEvent {
  kPromiseRejectWithNoHandler = 0,
  kPromiseHandlerAddedAfterReject = 1,
  // Never raised: the engine does not report these two.
  kPromiseRejectAfterResolved = 2,
  kPromiseResolveAfterResolved = 3,
};

class PromiseRejectMessage {
 public:
  PromiseRejectMessage(Local<Promise> promise, PromiseRejectEvent event,
                       Local<Value> value)
      : promise_(promise), event_(event), value_(value) {}

  Local<Promise> GetPromise() const { return promise_; }
  PromiseRejectEvent GetEvent() const { return event_; }
  // The rejection reason for kPromiseRejectWithNoHandler, else empty.
  Local<Value> GetValue() const { return value_; }

 private:
  Local<Promise> promise_;
  PromiseRejectEvent event_;
  Local<Value> value_;
};

using PromiseRejectCallback = void (*)(PromiseRejectMessage message);

}  // namespace v8

#endif  // V8ADAPTER_V8_PROMISE_H_
