// A C++ add-on: a class whose instances wrap a native counter, RAII for
// handle scopes, and C++ exceptions turned into script errors.
#include <vopi.h>

#include <stdexcept>
#include <string>

namespace {

// Exports a Counter class whose script objects each own a native Counter. New allocates and wraps
// it, This finds it again from the receiver, and Delete destroys it when the script object is
// finalized. Failed interface calls become C++ exceptions in Check, and Guard turns those into
// script errors, so none crosses the C boundary. The constructor and destructor keep live_counters
// in step, which lets the script see whether finalizers have run.
int live_counters = 0;

struct Counter {
  explicit Counter(double start) : value(start) { live_counters++; }
  ~Counter() { live_counters--; }
  double value;
};

class Scope {
 public:
  explicit Scope(vopi_env env) : env_(env) { vopi_open_handle_scope(env, &s_); }
  // Closing in the destructor means the scope also ends when a Check throws.
  ~Scope() { vopi_close_handle_scope(env_, s_); }

 private:
  vopi_env env_;
  vopi_handle_scope s_;
};

void Check(vopi_env env, vopi_status status, const char* what) {
  if (status != vopi_ok) throw std::runtime_error(std::string(what) + " failed");
}

// Runs a body; a C++ exception leaves as a script Error.
template <typename Body>
vopi_value Guard(vopi_env env, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    // A failed call may already have left a script exception, which is kept instead of being
    // replaced by a general one.
    bool pending = false;
    vopi_is_exception_pending(env, &pending);
    if (!pending) vopi_throw_error(env, "ERR_NATIVE", e.what());
    return nullptr;
  }
}

void Delete(vorn_api_basic_env, void* data, void*) {
  delete static_cast<Counter*>(data);
}

// Both methods pass argc as 0 with null args, as they need just the receiver. An object without a
// wrapped counter fails the unwrap and throws.
Counter* This(vopi_env env, vopi_callback_info info, vopi_value* args,
              size_t* argc) {
  vopi_value self;
  Check(env, vopi_get_cb_info(env, info, argc, args, &self, nullptr), "info");
  void* native = nullptr;
  Check(env, vopi_unwrap(env, self, &native), "unwrap");
  return static_cast<Counter*>(native);
}

vopi_value New(vopi_env env, vopi_callback_info info) {
  return Guard(env, [&]() -> vopi_value {
    size_t argc = 1;
    vopi_value argv[1], self, target;
    Check(env, vopi_get_new_target(env, info, &target), "new target");
    if (target == nullptr) throw std::invalid_argument("use new Counter()");
    Check(env, vopi_get_cb_info(env, info, &argc, argv, &self, nullptr),
          "info");
    double start = 0;
    // After the call argc holds the real number of arguments, so new Counter() starts at 0.
    if (argc > 0) Check(env, vopi_get_value_double(env, argv[0], &start),
                        "start must be a number");
    Counter* counter = new Counter(start);
    // Once wrapped, the counter belongs to the script object and is freed by Delete.
    Check(env, vopi_wrap(env, self, counter, Delete, nullptr, nullptr), "wrap");
    return self;
  });
}

vopi_value Increment(vopi_env env, vopi_callback_info info) {
  return Guard(env, [&]() -> vopi_value {
    Scope scope(env);
    size_t argc = 0;
    Counter* counter = This(env, info, nullptr, &argc);
    // Checked before adding: from 0 three calls succeed and the fourth throws, while 2.5 still
    // goes to 3.5.
    if (counter->value >= 3) throw std::overflow_error("counter is full");
    counter->value += 1;
    return nullptr;
  });
}

vopi_value Value(vopi_env env, vopi_callback_info info) {
  return Guard(env, [&]() -> vopi_value {
    size_t argc = 0;
    vopi_value v;
    Check(env, vopi_create_double(env, This(env, info, nullptr, &argc)->value,
                                  &v),
          "double");
    return v;
  });
}

vopi_value Live(vopi_env env, vopi_callback_info) {
  vopi_value v;
  vopi_create_int32(env, live_counters, &v);
  return v;
}

}  // namespace

// The count 4 given to the class definition must match props. The static flag puts live on the
// class itself, not on instances.
VOPI_MODULE_INIT {
  vopi_value kind;
  vopi_create_string_utf8(env, "counter", VOPI_AUTO_LENGTH, &kind);
  vopi_property_descriptor props[] = {
      {"increment", nullptr, Increment, nullptr, nullptr, nullptr,
       vopi_default_method, nullptr},
      {"value", nullptr, nullptr, Value, nullptr, nullptr, vopi_property_enumerable,
       nullptr},
      {"kind", nullptr, nullptr, nullptr, nullptr, kind, vopi_default, nullptr},
      {"live", nullptr, Live, nullptr, nullptr, nullptr,
       static_cast<vopi_property_flags>(vopi_property_static |
                                        vopi_property_writable),
       nullptr},
  };
  vopi_value cls;
  vopi_define_class(env, "Counter", VOPI_AUTO_LENGTH, New, nullptr, 4, props,
                    &cls);
  vopi_set_named_property(env, exports, "Counter", cls);
  return exports;
}
