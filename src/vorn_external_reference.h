// The list of native callback addresses that a start-up snapshot refers to
// by position. Every binding registers each callback it installs; the order
// of bindings and of callbacks within one is part of the snapshot format.
#ifndef SRC_VORN_EXTERNAL_REFERENCE_H_
#define SRC_VORN_EXTERNAL_REFERENCE_H_

#include <cstdint>
#include <vector>

#include "util.h"
#include "v8-fast-api-calls.h"
#include "v8.h"

namespace vorn {

class ExternalReferenceRegistry {
 public:
  // Collects the entries of every binding present in this build.
  ExternalReferenceRegistry();

  // Function callbacks, accessor and interceptor callbacks: one entry.
  template <typename R, typename... Args>
  void Register(R (*callback)(Args...)) {
    RegisterAddress(callback);
  }
  // A fast call takes two entries: its address, then its type information.
  void Register(const v8::CFunction& function) {
    RegisterAddress(function.GetAddress());
    RegisterAddress(function.GetTypeInfo());
  }

  // The list closed by one null entry (appended on the first call only).
  const std::vector<intptr_t>& external_references();

  ExternalReferenceRegistry(const ExternalReferenceRegistry&) = delete;
  ExternalReferenceRegistry& operator=(const ExternalReferenceRegistry&) =
      delete;

 private:
  template <typename T>
  void RegisterAddress(T* address) {
    CHECK(!is_finalized_);
    external_references_.push_back(reinterpret_cast<intptr_t>(address));
  }

  bool is_finalized_ = false;
  std::vector<intptr_t> external_references_;
};

// The registrations, in list order. A binding that is not part of this
// build yet simply has no entries.
#define EXTERNAL_REFERENCE_BINDING_LIST(V) \
  V(async_wrap)                            \
  V(binding)                               \
  V(blob)                                  \
  V(buffer)                                \
  V(builtins)                              \
  V(cares_wrap)                            \
  V(cjs_lexer)                             \
  V(config)                                \
  V(contextify)                            \
  V(credentials)                           \
  V(diagnostics_channel)                   \
  V(encoding_binding)                      \
  V(env_var)                               \
  V(errors)                                \
  V(fs)                                    \
  V(fs_dir)                                \
  V(fs_event_wrap)                         \
  V(handle_wrap)                           \
  V(heap_utils)                            \
  V(http2)                                 \
  V(http_parser)                           \
  V(internal_only_v8)                      \
  V(ipc_serdes)                            \
  V(js_stream)                             \
  V(js_udp_wrap)                           \
  V(locks)                                 \
  V(messaging)                             \
  V(mksnapshot)                            \
  V(module_wrap)                           \
  V(modules)                               \
  V(options)                               \
  V(os)                                    \
  V(performance)                           \
  V(permission)                            \
  V(process_methods)                       \
  V(process_object)                        \
  V(process_wrap)                          \
  V(report)                                \
  V(task_queue)                            \
  V(tcp_wrap)                              \
  V(tty_wrap)                              \
  V(udp_wrap)                              \
  V(url)                                   \
  V(url_pattern)                           \
  V(util)                                  \
  V(pipe_wrap)                             \
  V(sea)                                   \
  V(serdes)                                \
  V(string_decoder)                        \
  V(stream_wrap)                           \
  V(signal_wrap)                           \
  V(spawn_sync)                            \
  V(trace_events)                          \
  V(timers)                                \
  V(types)                                 \
  V(uv)                                    \
  V(v8)                                    \
  V(zlib)                                  \
  V(wasm_web_api)                          \
  V(worker)                                \
  V(inspector)                             \
  V(profiler)                              \
  V(icu)                                   \
  V(crypto)                                \
  V(tls_wrap)                              \
  V(ffi)

// Declared weak: the registry calls the ones a binding has defined.
#define V(modname)                                  \
  void _register_external_reference_##modname(      \
      ExternalReferenceRegistry* registry) __attribute__((weak));
EXTERNAL_REFERENCE_BINDING_LIST(V)
#undef V

}  // namespace vorn

// Defines a binding's registration function in its source file (inside
// namespace vorn).
#define VORN_BINDING_EXTERNAL_REFERENCE(modname, func)        \
  void _register_external_reference_##modname(                \
      ::vorn::ExternalReferenceRegistry* registry) {          \
    func(registry);                                           \
  }

#endif  // SRC_VORN_EXTERNAL_REFERENCE_H_
