/*
 * Keeps native module records in singly linked lists chained through zm_link and turns a name
 * given by script into an exports object. vorn_module_register sorts each record into the internal
 * list, the process-wide linked list or a per-thread slot, by its flags and by whether start-up is
 * done. Lookups go through FindModule, after which the record's register function fills the
 * exports. Environments also hold lists of their own, which AddLinkedBinding extends under a mutex
 * and GetLinkedBinding searches before the process-wide one. RegisterBuiltinBindings has to run
 * before script can find an internal binding.
 */
#include "vorn_binding.h"

#include <cstring>
#include <list>
#include <mutex>

#include "async_context_frame.h"
#include "async_wrap.h"
#include "base_object.h"
#include "env-inl.h"
#include "vorn_errors.h"
#include "vorn_realm.h"

namespace vorn {

bool vorn_is_initialized = false;

namespace {
// Heads of the two process-wide lists. New records go in front, so a walk meets the latest
// registration first.
vorn_module* modlist_internal = nullptr;
vorn_module* modlist_linked = nullptr;
// One slot per thread, so add-ons opened at the same time on different threads do not overwrite
// each other's record.
thread_local vorn_module* thread_local_modpending = nullptr;
}  // namespace

// Each binding registers itself in its own source file.
#define V(modname) void _register_##modname();
VORN_BUILTIN_BINDINGS(V)
#undef V
#define V(modname)                                                   \
  void _register_isolate_##modname(IsolateData* isolate_data,        \
                                   v8::Local<v8::ObjectTemplate> target);
VORN_BINDINGS_WITH_PER_ISOLATE_INIT(V)
#undef V

namespace binding {

// Must run once per process: the records are static, and linking them a second time would close
// the internal list into a ring, on which a search for an unknown name never ends.
void RegisterBuiltinBindings() {
#define V(modname) _register_##modname();
  VORN_BUILTIN_BINDINGS(V)
#undef V
}

void CreateInternalBindingTemplates(IsolateData* isolate_data) {
  v8::Isolate* isolate = isolate_data->isolate();
  v8::HandleScope handle_scope(isolate);
// The internal field count is set before the binding's own function runs, and the finished
// template is stored where TemplateFor looks it up.
#define V(modname)                                                     \
  {                                                                    \
    v8::Local<v8::ObjectTemplate> templ = v8::ObjectTemplate::New(isolate); \
    templ->SetInternalFieldCount(BaseObject::kInternalFieldCount);     \
    _register_isolate_##modname(isolate_data, templ);                  \
    isolate_data->set_##modname##_binding_template(templ);             \
  }
  VORN_BINDINGS_WITH_PER_ISOLATE_INIT(V)
#undef V
}

// Returns the first record with this name, or null if the list is empty or has none.
vorn_module* FindModule(vorn_module* list, const char* name, uint32_t flag) {
  vorn_module* mp = list;
  for (; mp != nullptr; mp = mp->zm_link) {
    if (std::strcmp(mp->zm_modname, name) == 0) break;
  }
  // A name found on a record without the expected flag stops the process instead of counting as a
  // miss.
  CHECK(mp == nullptr || (mp->zm_flags & flag) != 0);
  return mp;
}

namespace {

v8::Local<v8::ObjectTemplate> TemplateFor(IsolateData* isolate_data,
                                          const char* name) {
// Expands to one name test per binding with a template. A name outside the list, or one whose
// template is still empty, falls through to the shared default template.
#define V(modname)                                               \
  if (std::strcmp(name, #modname) == 0) {                        \
    v8::Local<v8::ObjectTemplate> templ =                        \
        isolate_data->modname##_binding_template();              \
    if (!templ.IsEmpty()) return templ;                          \
  }
  VORN_BINDINGS_WITH_PER_ISOLATE_INIT(V)
#undef V
  return isolate_data->binding_data_default_template();
}

}  // namespace

// Builds a new exports object on each call and keeps no cache, so two calls for one module run its
// register function twice.
v8::Local<v8::Object> InitInternalBinding(Realm* realm, vorn_module* mod) {
  v8::EscapableHandleScope scope(realm->isolate());
  v8::Local<v8::Context> context = realm->context();
  v8::Local<v8::Object> exports =
      TemplateFor(realm->isolate_data(), mod->zm_modname)
          ->NewInstance(context)
          .ToLocalChecked();
  // Internal bindings have just the context-aware entry point, and they get undefined as module
  // because they fill exports in place.
  CHECK_EQ(mod->zm_register_func, nullptr);
  CHECK_NOT_NULL(mod->zm_context_register_func);
  mod->zm_context_register_func(exports, v8::Undefined(realm->isolate()),
                                context, mod->zm_priv);
  return scope.Escape(exports);
}

void GetInternalBinding(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  v8::Isolate* isolate = args.GetIsolate();
  v8::HandleScope handle_scope(isolate);
  CHECK(args[0]->IsString());
  Utf8Value name(isolate, args[0]);
  vorn_module* mod = FindModule(modlist_internal, *name, ZM_F_INTERNAL);
  if (mod == nullptr) {
    THROW_ERR_INVALID_MODULE(isolate, "No such binding: %s", *name);
    return;
  }
  v8::Local<v8::Object> exports = InitInternalBinding(realm, mod);
  args.GetReturnValue().Set(exports);
}

void GetLinkedBinding(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  v8::Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsString());
  Utf8Value name(isolate, args[0]);
  // The nearest environment wins: this one, then the environments a worker
  // was started from, then the process-wide list.
  vorn_module* mod = nullptr;
  for (Environment* current = env; current != nullptr && mod == nullptr;) {
    // The lock lasts for one pass of the loop, so two environments' mutexes are not held together.
    // The record found is used after the unlock.
    std::lock_guard<std::mutex> lock(current->extra_linked_bindings_mutex());
    mod = FindModule(current->extra_linked_bindings_head(), *name,
                     ZM_F_LINKED);
    current = current->worker_parent_env();
  }
  if (mod == nullptr) mod = FindModule(modlist_linked, *name, ZM_F_LINKED);
  if (mod == nullptr) {
    THROW_ERR_INVALID_MODULE(isolate, "No such binding was linked: %s", *name);
    return;
  }
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> module = v8::Object::New(isolate);
  v8::Local<v8::Object> exports = v8::Object::New(isolate);
  // The exports object is stored on module first, because the entry point may replace
  // module.exports; the property is read back afterwards and that value is returned.
  v8::Local<v8::String> exports_prop = OneByteString(isolate, "exports");
  if (module->Set(context, exports_prop, exports).IsNothing()) return;
  // The context-aware entry point wins when a record has both.
  if (mod->zm_context_register_func != nullptr) {
    mod->zm_context_register_func(exports, module, context, mod->zm_priv);
  } else if (mod->zm_register_func != nullptr) {
    mod->zm_register_func(exports, module, mod->zm_priv);
  } else {
    THROW_ERR_INVALID_MODULE(isolate,
                             "Linked binding has no declared entry point.");
    return;
  }
  v8::Local<v8::Value> effective_exports;
  if (module->Get(context, exports_prop).ToLocal(&effective_exports))
    args.GetReturnValue().Set(effective_exports);
}

// The list runs from newest to oldest, so each name is inserted at the front: after registering a,
// b, c the walk sees c, b, a and returns a, b, c.
std::vector<std::string> RegisteredInternalBindingNames() {
  std::vector<std::string> names;
  for (vorn_module* mp = modlist_internal; mp != nullptr; mp = mp->zm_link)
    names.insert(names.begin(), mp->zm_modname);
  return names;
}

// Empties the slot as it reads it, so a second call without a new registration returns null.
vorn_module* TakePendingModule() {
  vorn_module* mod = thread_local_modpending;
  thread_local_modpending = nullptr;
  return mod;
}

}  // namespace binding

void AddLinkedBinding(Environment* env, const vorn_module& mod) {
  CHECK_NOT_NULL(env);
  std::lock_guard<std::mutex> lock(env->extra_linked_bindings_mutex());
  std::list<vorn_module>* list = env->extra_linked_bindings();
  // Taken before the push, while back() is still the old tail. std::list does not move its
  // elements, so the zm_link pointers stay valid as it grows.
  vorn_module* previous = list->empty() ? nullptr : &list->back();
  list->push_back(mod);
  // The copy ends the chain; it must not lead into the list the original
  // record sits on.
  list->back().zm_link = nullptr;
  if (previous != nullptr) previous->zm_link = &list->back();
}

void AddLinkedBinding(Environment* env, const char* name,
                      addon_context_register_func fn, void* priv) {
  // The record stores the name and priv pointers, not copies of what they point to, so both must
  // outlive the environment's list.
  vorn_module mod = {VORN_MODULE_VERSION, ZM_F_LINKED, nullptr, nullptr,
                     nullptr, fn, name, priv, nullptr};
  AddLinkedBinding(env, mod);
}

}  // namespace vorn

extern "C" void vorn_module_register(void* m) {
  using vorn::vorn_module;
  vorn_module* mp = static_cast<vorn_module*>(m);
  // Tested before the start-up flag, so an internal record joins its list whenever it is
  // registered. The record itself is linked, not a copy, and must stay alive.
  if (mp->zm_flags & vorn::ZM_F_INTERNAL) {
    mp->zm_link = vorn::modlist_internal;
    vorn::modlist_internal = mp;
  } else if (vorn::vorn_is_initialized) {
    // An add-on opened on this thread; its loader takes the record.
    vorn::thread_local_modpending = mp;
  } else {
    // Overwrites the flags, so the record passes the ZM_F_LINKED check in FindModule whatever it
    // was declared with.
    mp->zm_flags = vorn::ZM_F_LINKED;
    mp->zm_link = vorn::modlist_linked;
    vorn::modlist_linked = mp;
  }
}
