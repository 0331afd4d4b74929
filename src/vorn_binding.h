// The registry of internal bindings: the native modules the built-in
// scripts reach with internalBinding(name), and the linked bindings that
// libraries built into the executable register before start-up.
#ifndef SRC_VORN_BINDING_H_
#define SRC_VORN_BINDING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "v8.h"

namespace vorn {

class IsolateData;
class Realm;

#define VORN_MODULE_VERSION 147

enum ModuleFlags : uint32_t {
  ZM_F_BUILTIN = 1 << 0,
  ZM_F_LINKED = 1 << 1,
  ZM_F_INTERNAL = 1 << 2,
  ZM_F_DELETEME = 1 << 3,
};

using addon_register_func = void (*)(v8::Local<v8::Object> exports,
                                     v8::Local<v8::Value> module, void* priv);
using addon_context_register_func = void (*)(v8::Local<v8::Object> exports,
                                             v8::Local<v8::Value> module,
                                             v8::Local<v8::Context> context,
                                             void* priv);

// Shared with add-ons built separately: field order and widths are fixed.
struct vorn_module {
  int32_t zm_version;
  uint32_t zm_flags;
  void* zm_dso_handle;
  const char* zm_filename;
  addon_register_func zm_register_func;
  addon_context_register_func zm_context_register_func;
  const char* zm_modname;
  void* zm_priv;
  vorn_module* zm_link;
};

// The internal bindings in registration order. A binding is listed here
// once its source file exists; the others stay commented out in their
// place, so scripts asking for them get "No such binding".
#define VORN_BUILTIN_BINDINGS(V) \
  V(async_context_frame)         \
  V(async_wrap)                  \
  V(blob)                        \
  V(block_list)                  \
  V(buffer)                      \
  V(builtins)                    \
  V(cares_wrap)                  \
  V(cjs_lexer)                   \
  V(config)                      \
  V(constants)                   \
  V(contextify)                  \
  V(credentials)                 \
  V(diagnostics_channel)         \
  V(encoding_binding)            \
  V(errors)                      \
  V(fs)                          \
  V(fs_dir)                      \
  V(fs_event_wrap)               \
  V(heap_utils)                  \
  V(http2)                       \
  V(http_parser)                 \
  V(inspector)                   \
  V(internal_only_v8)            \
  V(ipc_serdes)                  \
  V(js_stream)                   \
  V(js_udp_wrap)                 \
  V(locks)                       \
  V(messaging)                   \
  V(modules)                     \
  V(module_wrap)                 \
  V(mksnapshot)                  \
  V(options)                     \
  V(os)                          \
  V(performance)                 \
  V(permission)                  \
  V(pipe_wrap)                   \
  V(process_wrap)                \
  V(process_methods)             \
  V(report)                      \
  V(sea)                        \
  V(serdes)                      \
  V(signal_wrap)                 \
  V(spawn_sync)                  \
  V(stream_pipe)                 \
  V(stream_wrap)                 \
  V(string_decoder)              \
  V(symbols)                     \
  V(task_queue)                  \
  V(tcp_wrap)                    \
  V(timers)                      \
  V(trace_events)                \
  V(tty_wrap)                    \
  V(types)                       \
  V(udp_wrap)                    \
  V(url)                         \
  V(url_pattern)                 \
  V(util)                        \
  V(uv)                          \
  V(v8)                          \
  V(wasi)                        \
  V(wasm_web_api)                \
  V(watchdog)                    \
  V(worker)                      \
  V(zlib)                        \
  V(crypto)                      \
  V(tls_wrap)                    \
  V(icu)                         \
  V(profiler)                    \
  V(sqlite)                      \
  V(webstorage)                  \
  V(ffi)

// The per-isolate template functions of the bindings that have one and
// exist, in template order.
#define VORN_BINDINGS_WITH_PER_ISOLATE_INIT(V) \
  V(async_wrap) V(builtins) V(contextify) V(diagnostics_channel) V(fs) V(fs_dir) V(http_parser) V(module_wrap) V(modules) V(process_methods) V(timers)

namespace binding {

void RegisterBuiltinBindings();
// Fills the isolate data's binding templates (fresh isolate data only).
void CreateInternalBindingTemplates(IsolateData* isolate_data);
vorn_module* FindModule(vorn_module* list, const char* name, uint32_t flag);
v8::Local<v8::Object> InitInternalBinding(Realm* realm, vorn_module* mod);
void GetInternalBinding(const v8::FunctionCallbackInfo<v8::Value>& args);
void GetLinkedBinding(const v8::FunctionCallbackInfo<v8::Value>& args);
// The registered internal binding names, in registration order.
std::vector<std::string> RegisteredInternalBindingNames();
// The record waiting in this thread's slot (for the add-on loader).
vorn_module* TakePendingModule();

}  // namespace binding

// Set once options and ICU are set up; registrations after it are add-ons.
extern bool vorn_is_initialized;

}  // namespace vorn

extern "C" void vorn_module_register(void* mod);

// Defines the record and the registration function of one internal binding
// in its source file.
#define VORN_BINDING_CONTEXT_AWARE_INTERNAL(modname, regfunc)              \
  static ::vorn::vorn_module _vorn_module_##modname = {                    \
      VORN_MODULE_VERSION,                                                 \
      ::vorn::ZM_F_INTERNAL,                                               \
      nullptr,                                                             \
      __FILE__,                                                            \
      nullptr,                                                             \
      (::vorn::addon_context_register_func)(regfunc),                      \
      #modname,                                                            \
      nullptr,                                                             \
      nullptr};                                                            \
  void _register_##modname() { vorn_module_register(&_vorn_module_##modname); }

#define VORN_BINDING_PER_ISOLATE_INIT(modname, perisolate_func)            \
  void _register_isolate_##modname(::vorn::IsolateData* isolate_data,       \
                                   v8::Local<v8::ObjectTemplate> target) { \
    perisolate_func(isolate_data, target);                                 \
  }

#endif  // SRC_VORN_BINDING_H_
