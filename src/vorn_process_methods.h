// The "process_methods" binding: the native side of most process methods
// (hrtime, memory and CPU figures, cwd/chdir, umask, kill, exit, execve,
// loadEnvFile, ...). The built-in scripts validate arguments and shape the
// results.
#ifndef SRC_VORN_PROCESS_METHODS_H_
#define SRC_VORN_PROCESS_METHODS_H_

#include <cstdint>
#include <mutex>

#include "aliased_buffer.h"
#include "base_object.h"
#include "memory_tracker.h"
#include "v8-fast-api-calls.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class IsolateData;
class Realm;

namespace per_process {
// Serialises every read and change of the process's file-mode mask.
extern std::mutex umask_mutex;
}  // namespace per_process

namespace process {

// Owns the buffer the high-resolution clock is written into, so reading the
// clock allocates no script objects.
class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::process_binding_data;

  BindingData(Realm* realm, v8::Local<v8::Object> object);

  static void SlowHrtime(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SlowHrtimeBigInt(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void FastHrtime(v8::Local<v8::Value> receiver);
  static void FastHrtimeBigInt(v8::Local<v8::Value> receiver);

  // [seconds high 32 bits, seconds low 32 bits, nanoseconds].
  void WriteHrtime(uint64_t nanoseconds);
  // The 64-bit count in elements 0 and 1 (machine byte order).
  void WriteHrtimeBigInt(uint64_t nanoseconds);

  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  AliasedUint32Array hrtime_buffer_;

  static v8::CFunction fast_hrtime_;
  static v8::CFunction fast_hrtime_bigint_;
};

// True when signal `signo` sent to this process ends it by default (the
// at-exit callbacks must run first): not for SIGCHLD, SIGWINCH, SIGURG,
// SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN or SIGTTOU, nor for 0.
bool SignalEndsProcessByDefault(int signo);

}  // namespace process
}  // namespace vorn

#endif  // SRC_VORN_PROCESS_METHODS_H_
