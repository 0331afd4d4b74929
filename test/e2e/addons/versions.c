/* An add-on whose declared version comes from the build: DECLARE unset
 * declares none; NO_INIT exports no initialiser at all. */
#include <vopi.h>

#ifndef NO_INIT
#ifdef DECLARE
/* Reports its interface version and load count to the test, with the declared version set at build
   time. The initialiser attaches the functions to exports one by one and returns it. */
VOPI_EXTERN int32_t vorn_api_module_get_api_version_v1(void) {
  return DECLARE;
}
#endif

static vopi_value Version(vopi_env env, vopi_callback_info info) {
  uint32_t v;
  vopi_value out;
  vopi_get_version(env, &v);
  vopi_create_uint32(env, v, &out);
  return out;
}

/* Numbers may be referenced from version 10 on. */
static vopi_value RefNumber(vopi_env env, vopi_callback_info info) {
  vopi_value num, out;
  vopi_ref ref;
  vopi_create_int32(env, 1, &num);
  /* The status itself is the result, so a refusal comes back as a number and not as an exception;
     the reference is deleted only if it was made. */
  vopi_status s = vopi_create_reference(env, num, 1, &ref);
  if (s == vopi_ok) vopi_delete_reference(env, ref);
  vopi_create_int32(env, s, &out);
  return out;
}

/* Has no return statement because the fatal error call ends the process. */
static vopi_value Fatal(vopi_env env, vopi_callback_info info) {
  vopi_fatal_error("", 0, "the add-on gave up", VOPI_AUTO_LENGTH);
}

VOPI_EXTERN vopi_value vopi_register_module_v1(vopi_env env,
                                               vopi_value exports) {
  vopi_value fn, loads;
  vopi_create_function(env, "refNumber", VOPI_AUTO_LENGTH, RefNumber, NULL,
                       &fn);
  vopi_set_named_property(env, exports, "refNumber", fn);
  vopi_create_function(env, "fatal", VOPI_AUTO_LENGTH, Fatal, NULL, &fn);
  vopi_set_named_property(env, exports, "fatal", fn);
  /* Static, so it outlives one call: a second initialisation in the same process sets loads to 2. */
  static int count = 0;
  vopi_create_function(env, "version", VOPI_AUTO_LENGTH, Version, NULL, &fn);
  vopi_set_named_property(env, exports, "version", fn);
  vopi_create_int32(env, ++count, &loads);
  vopi_set_named_property(env, exports, "loads", loads);
  return exports;
}
#else
/* Leaves the library with a symbol but no initialiser to find. */
int not_an_addon = 1;
#endif
