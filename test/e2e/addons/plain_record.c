/* Registers a module record of its own layout (the runtime's record, as
 * linked bindings use it): a plain initialiser, or a record of another
 * module version (OLD_VERSION). */
#include <vopi.h>

struct record {
  int32_t version;
  uint32_t flags;
  void* dso_handle;
  const char* filename;
  void (*register_func)(void* exports, void* module, void* priv);
  void (*context_register_func)(void*, void*, void*, void*);
  const char* modname;
  void* priv;
  struct record* link;
};

void vorn_module_register(void* mod);

static void Init(void* exports, void* module, void* priv) {}

#ifdef OLD_VERSION
#define VERSION OLD_VERSION
#else
#define VERSION 147
#endif

static struct record plain = {VERSION, 0, NULL, __FILE__, Init, NULL,
                              "plain", NULL, NULL};

__attribute__((constructor)) static void Register(void) {
  vorn_module_register(&plain);
}
