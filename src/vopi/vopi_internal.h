// Entry checks, the catch scope and the call protocol shared by the
// add-on interface's source files.
#ifndef SRC_VOPI_VOPI_INTERNAL_H_
#define SRC_VOPI_VOPI_INTERNAL_H_

#include "env-inl.h"
#include "util.h"
#include "vopi/vopi_env.h"
#include "vorn_errors.h"

// Values are engine handles: the address of a slot in the adapter's traced
// handle arena.
inline vopi_value JsValueFromV8LocalValue(v8::Local<v8::Value> local) {
  // The slot address itself becomes the C handle. Nothing is copied or rooted here, so the result
  // is usable only as long as the handle behind the Local, and an empty Local gives a null handle.
  return reinterpret_cast<vopi_value>(*local);
}
// Inverse of JsValueFromV8LocalValue. A null handle turns into an empty Local, on which no method
// may be called, so API functions run CHECK_ARG on a value before converting it.
inline v8::Local<v8::Value> V8LocalValueFromJsValue(vopi_value v) {
  v8::Local<v8::Value> local;
  // The byte copy below is only valid while a Local is exactly one pointer wide; a wider Local
  // stops the build here.
  static_assert(sizeof(local) == sizeof(v));
  memcpy(static_cast<void*>(&local), &v, sizeof(v));
  return local;
}

// One overload for each shape an engine call can return, so that the CHECK_MAYBE_EMPTY macros work
// unchanged on a MaybeLocal, a plain Local or a Maybe.
template <typename T>
bool VopiIsEmpty(const v8::MaybeLocal<T>& m) { return m.IsEmpty(); }
template <typename T>
bool VopiIsEmpty(const v8::Local<T>& m) { return m.IsEmpty(); }
template <typename T>
bool VopiIsEmpty(const v8::Maybe<T>& m) { return m.IsNothing(); }

// A NULL environment, or one used from a thread other than its own (whose
// record that thread may not touch), is refused without a record.
#define CHECK_ENV(env)                                                 \
  do {                                                                 \
    if ((env) == nullptr ||                                            \
        !pthread_equal((env)->owner_thread, pthread_self()))           \
      return vopi_invalid_argument;                                    \
  } while (0)

// CHECK_ENV has to come first, because the collection check reads fields of env. The two also
// differ in outcome: a bad env returns a status, while a forbidden call during collection does not
// return.
#define CHECK_ENV_NOT_IN_GC(env) \
  do {                           \
    CHECK_ENV((env));            \
    vopi_check_gc_access((env)); \
  } while (0)

// Usable only in functions returning vopi_status, and only after env itself was checked, since the
// failure is written into its error record.
#define RETURN_STATUS_IF_FALSE(env, condition, status) \
  do {                                                 \
    if (!(condition)) return vopi_set_last_error((env), (status)); \
  } while (0)

#define CHECK_ARG(env, arg) \
  RETURN_STATUS_IF_FALSE((env), ((arg) != nullptr), vopi_invalid_argument)

// A handle of a kind the add-on frees itself must still be live in this
// environment: a freed one is refused instead of being used.
#define CHECK_LIVE_HANDLE(env, handle, kind)                              \
  RETURN_STATUS_IF_FALSE(                                                 \
      (env), ((handle) != nullptr && (env)->IsLiveHandle((handle), (kind))), \
      vopi_invalid_argument)
// The kind must match as well as the address, so a live deferred passed as a reference is refused
// too.
#define CHECK_LIVE_REF(env, ref) \
  CHECK_LIVE_HANDLE(env, ref, VopiHandleKind::kReference)

// Needs the `try_catch` opened by VOPI_PREAMBLE. A caught exception outranks the given status: if
// making a resolver throws, vopi_create_promise returns vopi_exception_pending, not
// vopi_unknown_failure.
#define RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, condition, status)    \
  do {                                                                  \
    if (!(condition)) {                                                 \
      return vopi_set_last_error(                                       \
          (env), try_catch.HasCaught() ? vopi_exception_pending : (status)); \
    }                                                                   \
  } while (0)

#define CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, maybe, status) \
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE((env), !VopiIsEmpty(maybe), (status))

// Gives the stated status even when the engine call threw. Under a preamble the exception is not
// lost, because the destructor of `try_catch` still stores it.
#define CHECK_MAYBE_EMPTY(env, maybe, status) \
  RETURN_STATUS_IF_FALSE((env), !VopiIsEmpty(maybe), (status))

// The script-calling preamble: opens `try_catch`.
#define VOPI_PREAMBLE(env)                                                  \
  CHECK_ENV_NOT_IN_GC((env));                                               \
  RETURN_STATUS_IF_FALSE(                                                   \
      (env), (env)->last_exception.IsEmpty(), vopi_exception_pending);      \
  RETURN_STATUS_IF_FALSE((env), (env)->can_call_into_js(),                  \
                         ((env)->module_api_version >= 10                   \
                              ? vopi_cannot_run_js                          \
                              : vopi_exception_pending));                   \
  vopi_clear_last_error((env));                                             \
  v8impl::TryCatch try_catch((env))

// Evaluated while `try_catch` is still open; its destructor then moves the exception into the
// environment. On success the record stays as the preamble cleared it.
#define GET_RETURN_STATUS(env)                                              \
  (!try_catch.HasCaught()                                                   \
       ? vopi_ok                                                            \
       : vopi_set_last_error((env), vopi_exception_pending))

// ToObject wraps primitives such as numbers, but undefined and null have no object form and end in
// vopi_object_expected.
#define CHECK_TO_OBJECT(env, context, result, src)                          \
  do {                                                                      \
    CHECK_ARG((env), (src));                                                \
    auto maybe = V8LocalValueFromJsValue((src))->ToObject((context));       \
    CHECK_MAYBE_EMPTY((env), maybe, vopi_object_expected);                  \
    (result) = maybe.ToLocalChecked();                                      \
  } while (0)

// The engine takes an int length, with -1 meaning that the text ends at its NUL. Longer lengths
// are refused because the cast would change them: 2147483648 would turn negative.
#define CHECK_NEW_FROM_UTF8_LEN(env, result, str, len)                     \
  do {                                                                      \
    static_assert(static_cast<int>(VOPI_AUTO_LENGTH) == -1,                 \
                  "Casting VOPI_AUTO_LENGTH to int must result in -1");     \
    RETURN_STATUS_IF_FALSE(                                                 \
        (env), (len == VOPI_AUTO_LENGTH) || len <= INT_MAX,                 \
        vopi_invalid_argument);                                             \
    RETURN_STATUS_IF_FALSE((env), (str) != nullptr, vopi_invalid_argument); \
    auto str_maybe = v8::String::NewFromUtf8((env)->isolate, (str),         \
                                             v8::NewStringType::kInternalized, \
                                             static_cast<int>(len));        \
    CHECK_MAYBE_EMPTY((env), str_maybe, vopi_unknown_failure);              \
    (result) = str_maybe.ToLocalChecked();                                  \
  } while (0)

#define CHECK_NEW_FROM_UTF8(env, result, str) \
  CHECK_NEW_FROM_UTF8_LEN((env), (result), (str), VOPI_AUTO_LENGTH)

namespace v8impl {

// The catch scope of an API function: what it caught becomes the
// environment's pending exception when the function returns.
class TryCatch : public v8::TryCatch {
 public:
  // The environment must outlive this scope, as the destructor writes to it.
  explicit TryCatch(vopi_env env) : v8::TryCatch(env->isolate), env_(env) {}
  // Runs before the base destructor, so the caught exception can still be read. Once it is stored,
  // functions that open with VOPI_PREAMBLE refuse to run until last_exception is emptied.
  ~TryCatch() {
    if (HasCaught()) {
      env_->last_exception.Reset(env_->isolate, Exception());
    }
  }

 private:
  vopi_env env_;
};

}  // namespace v8impl

template <typename Call, typename Handler>
void vopi_env__::CallIntoModule(Call&& call, Handler&& handle_exception) {
  // Both counts are taken before add-on code runs and must be equal afterwards. An add-on that
  // opens two handle scopes and closes one leaves the count one too high and fails the CHECK.
  int open_handle_scopes_before = open_handle_scopes;
  int open_callback_scopes_before = open_callback_scopes;
  vopi_clear_last_error(this);
  call(this);
  CHECK_EQ(open_handle_scopes, open_handle_scopes_before);
  CHECK_EQ(open_callback_scopes, open_callback_scopes_before);
  // The Local keeps the value usable after the slot is emptied. The slot is emptied only once the
  // handler is back, so a preamble call made by the handler on this environment gets
  // vopi_exception_pending.
  if (!last_exception.IsEmpty()) {
    v8::Local<v8::Value> value = last_exception.Get(isolate);
    handle_exception(this, value);
    last_exception.Reset();
  }
}

// Differs from the one-argument CallIntoModule in where a pending exception goes: to
// HandleUncaught with the policy flag, instead of being rethrown.
template <typename Call>
void vopi_env__::CallbackIntoModule(bool enforce_uncaught_policy,
                                    Call&& call) {
  CallIntoModule(std::forward<Call>(call),
                 [enforce_uncaught_policy](vopi_env env,
                                           v8::Local<v8::Value> value) {
                   env->HandleUncaught(enforce_uncaught_policy, value);
                 });
}

#endif  // SRC_VOPI_VOPI_INTERNAL_H_
