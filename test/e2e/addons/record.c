/* Registers through a static record, as older add-ons do; the initialiser
 * returns a function that replaces module.exports. */
#include <vopi.h>

static vopi_value Hello(vopi_env env, vopi_callback_info info) {
  vopi_value s;
  vopi_create_string_utf8(env, "hello from a record", VOPI_AUTO_LENGTH, &s);
  return s;
}

static vopi_value Init(vopi_env env, vopi_value exports) {
  vopi_value fn;
  vopi_create_function(env, "hello", VOPI_AUTO_LENGTH, Hello, NULL, &fn);
  return fn;
}

static vopi_module record_module = {1, 0, __FILE__, Init, "record", NULL, {0}};

__attribute__((constructor)) static void Register(void) {
  vopi_module_register(&record_module);
}
