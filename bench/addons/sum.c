/* sum(a, b): the add-on side of the call benchmark. */
#include <vopi.h>

/* Takes two numbers from a script call as doubles and returns their sum as a new number; the
   module's init code exports it under the name "sum". */
static vopi_value Sum(vopi_env env, vopi_callback_info info) {
  size_t argc = 2;
  vopi_value argv[2], result;
  double a, b;
  vopi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  vopi_get_value_double(env, argv[0], &a);
  vopi_get_value_double(env, argv[1], &b);
  vopi_create_double(env, a + b, &result);
  return result;
}

VOPI_MODULE_INIT {
  vopi_value fn;
  vopi_create_function(env, "sum", VOPI_AUTO_LENGTH, Sum, NULL, &fn);
  vopi_set_named_property(env, exports, "sum", fn);
  return exports;
}
