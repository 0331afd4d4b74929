// Function: calling script functions and making native ones.
#ifndef V8ADAPTER_V8_FUNCTION_H_
#define V8ADAPTER_V8_FUNCTION_H_

#include "v8-forward.h"
#include "v8-function-callback.h"
#include "v8-local-handle.h"
#include "v8-object.h"
#include "v8-template.h"
#include "v8config.h"

namespace v8 {

class Function : public Object {
 public:
  // A native function without a template (not cached: a new function per
  // call).
  static V8_WARN_UNUSED_RESULT MaybeLocal<Function> New(
      Local<Context> context, FunctionCallback callback,
      Local<Value> data = Local<Value>(), int length = 0,
      ConstructorBehavior behavior = ConstructorBehavior::kAllow,
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect);

  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstance(
      Local<Context> context, int argc, Local<Value> argv[]) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstance(
      Local<Context> context) const {
    return NewInstance(context, 0, nullptr);
  }
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstanceWithSideEffectType(
      Local<Context> context, int argc, Local<Value> argv[],
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect) const {
    return NewInstance(context, argc, argv);
  }

  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Call(Local<Context> context,
                                               Local<Value> recv, int argc,
                                               Local<Value> argv[]);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Call(Isolate* isolate,
                                               Local<Context> context,
                                               Local<Value> recv, int argc,
                                               Local<Value> argv[]) {
    return Call(context, recv, argc, argv);
  }

  void SetName(Local<String> name);
  Local<Value> GetName() const;
  // The engine's display name (given or inferred); empty string when none.
  Local<Value> GetInferredName() const;
  Local<Value> GetDebugName() const;

  // 0-based line and column of the function's source, or kLineOffsetNotFound
  // for natives and bound functions.
  int GetScriptLineNumber() const;
  int GetScriptColumnNumber() const;
  ScriptOrigin GetScriptOrigin() const;
  Local<Value> GetBoundFunction() const;

  static const int kLineOffsetNotFound;

  static Function* Cast(Value* value) { return static_cast<Function*>(value); }
  static Function* Cast(Data* data) { return static_cast<Function*>(data); }

 private:
  Function() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_FUNCTION_H_
