// Web Locks: named shared or exclusive locks coordinated across every
// environment of the process (the main thread and all workers). Script
// values belong to the environment that made them and are only touched on
// its thread; other environments are reached through their thread-safe
// immediates.
#ifndef SRC_VORN_LOCKS_H_
#define SRC_VORN_LOCKS_H_

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base_object.h"
#include "v8.h"

namespace vorn {

class Environment;

namespace worker {
namespace locks {

class Lock {
 public:
  enum class Mode { kShared = 0, kExclusive = 1 };

  Lock(Environment* env, std::u16string name, Mode mode, std::string client_id,
       v8::Local<v8::Promise::Resolver> waiting,
       v8::Local<v8::Promise::Resolver> released);

  Environment* env() const { return env_; }
  const std::u16string& name() const { return name_; }
  Mode mode() const { return mode_; }
  const std::string& client_id() const { return client_id_; }
  bool is_stolen() const { return stolen_.load(); }
  void mark_stolen() { stolen_.store(true); }
  v8::Local<v8::Promise::Resolver> released_promise() const;

 private:
  Environment* const env_;
  const std::u16string name_;
  const Mode mode_;
  const std::string client_id_;
  std::atomic<bool> stolen_{false};
  v8::Global<v8::Promise::Resolver> waiting_promise_;
  v8::Global<v8::Promise::Resolver> released_promise_;
};

class LockRequest {
 public:
  LockRequest(Environment* env, std::u16string name, Lock::Mode mode,
              std::string client_id, bool steal, bool if_available,
              v8::Local<v8::Promise::Resolver> waiting,
              v8::Local<v8::Promise::Resolver> released,
              v8::Local<v8::Function> callback);

  Environment* env() const { return env_; }
  const std::u16string& name() const { return name_; }
  Lock::Mode mode() const { return mode_; }
  const std::string& client_id() const { return client_id_; }
  bool steal() const { return steal_; }
  bool if_available() const { return if_available_; }
  v8::Local<v8::Promise::Resolver> waiting_promise() const;
  v8::Local<v8::Promise::Resolver> released_promise() const;
  v8::Local<v8::Function> callback() const;

 private:
  Environment* const env_;
  const std::u16string name_;
  const Lock::Mode mode_;
  const std::string client_id_;
  const bool steal_;
  const bool if_available_;
  v8::Global<v8::Promise::Resolver> waiting_promise_;
  v8::Global<v8::Promise::Resolver> released_promise_;
  v8::Global<v8::Function> callback_;
};

// Keeps a granted lock alive for as long as the functions that release it
// can still be called.
class LockHolder : public BaseObject {
 public:
  LockHolder(Environment* env, v8::Local<v8::Object> wrap,
             std::shared_ptr<Lock> lock);
  static BaseObjectPtr<LockHolder> Create(Environment* env,
                                          std::shared_ptr<Lock> lock);
  const std::shared_ptr<Lock>& lock() const { return lock_; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(LockHolder)
  SET_SELF_SIZE(LockHolder)

 private:
  std::shared_ptr<Lock> lock_;
};

class LockManager {
 public:
  static LockManager* current() { return &current_; }

  static void Request(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Query(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Environment thread: grants or refuses what can be answered now.
  // `changed`: a lock was released or taken since other threads last
  // looked, so they are woken.
  void ProcessQueue(Environment* env, bool changed);
  void ReleaseLockAndProcessQueue(Environment* env, std::shared_ptr<Lock> lock,
                                  v8::Local<v8::Value> result, bool rejected);

 private:
  static void OnEnvironmentCleanup(void* arg);
  void CleanupEnvironment(Environment* env);
  // Environment thread: settles and drops what other environments stole
  // from this one.
  void SettleStolenLocks(Environment* env);
  bool IsGrantable(const LockRequest* request) const;
  void ReleaseLock(Lock* lock);
  // Under the mutex: a wake-up for each environment that still exists.
  void WakeEnvironmentsLocked(const std::unordered_set<Environment*>& envs,
                              Environment* except);
  // Under the mutex: marks the name's held locks stolen and takes them off
  // the held list; `own` receives those of `env`.
  void TakeForSteal(Environment* env, const std::u16string& name,
                    std::vector<std::shared_ptr<Lock>>* own);
  // Runs the callback of a request already held as `lock`; whether the
  // pass goes on.
  bool Grant(Environment* env, std::unique_ptr<LockRequest> request,
             std::shared_ptr<Lock> lock);
  void AnswerRefused(Environment* env, std::unique_ptr<LockRequest> request);

  static LockManager current_;

  std::mutex mutex_;
  std::unordered_map<std::u16string, std::deque<std::shared_ptr<Lock>>>
      held_locks_;
  std::deque<std::unique_ptr<LockRequest>> pending_queue_;
  std::unordered_set<Environment*> registered_envs_;
  // Locks taken from an environment by another one's steal, waiting for a
  // pass on their own thread to reject their released promises.
  std::unordered_map<Environment*, std::vector<std::shared_ptr<Lock>>>
      stolen_from_;
};

}  // namespace locks
}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_LOCKS_H_
