// The binding "locks" and the process-wide lock manager.
#include "vorn_locks.h"

#include <unordered_map>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn.h"

namespace vorn {
namespace worker {
namespace locks {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Promise;
using v8::String;
using v8::TryCatch;
using v8::Value;

namespace {

// Both the message of errors that reject stolen locks and the value of the exported
// LOCK_STOLEN_ERROR, so a script can recognise a steal by comparing the two.
constexpr char kLockStolenError[] = "LOCK_STOLEN";

// A settle that fails leaves its exception pending for the caller's scope.
template <typename T>
void Ignore(const T&) {}

// Names stay UTF-16 from Request to here, so the script gets back the code units it passed,
// unpaired surrogates included.
Local<String> NameString(Isolate* isolate, const std::u16string& name) {
  return String::NewFromTwoByte(isolate,
                                reinterpret_cast<const uint16_t*>(name.data()),
                                v8::NewStringType::kNormal,
                                static_cast<int>(name.size()))
      .ToLocalChecked();
}

// Takes a Lock or a LockRequest, since both offer name(), mode() and client_id(): Grant describes
// the request to its callback, Query describes both kinds. An empty result means a V8 call failed.
template <typename T>
v8::MaybeLocal<Object> LockInfo(Environment* env, const T& lock) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> info = Object::New(isolate);
  Local<String> client_id;
  if (!String::NewFromUtf8(isolate, lock.client_id().c_str()).ToLocal(&client_id))
    return {};
  const char* mode =
      lock.mode() == Lock::Mode::kExclusive ? "exclusive" : "shared";
  if (info->Set(context, OneByteString(isolate, "name"),
                NameString(isolate, lock.name())).IsNothing() ||
      info->Set(context, OneByteString(isolate, "mode"),
                OneByteString(isolate, mode)).IsNothing() ||
      info->Set(context, OneByteString(isolate, "clientId"), client_id)
          .IsNothing()) {
    return {};
  }
  return info;
}

// Rejects the waiting promise and, only when that worked, the released one.
bool RejectBoth(Local<Context> context, Local<Promise::Resolver> waiting,
                Local<Promise::Resolver> released, Local<Value> reason) {
  if (waiting->Reject(context, reason).IsNothing()) return false;
  return released->Reject(context, reason).IsJust();
}

Local<Value> AttachFailedError(Isolate* isolate) {
  return v8::Exception::Error(
      OneByteString(isolate, "Failed to attach promise handlers"));
}

// Common end of a granted callback, reached through the promise handlers or by Grant's direct call
// for a plain value. The function's data is the LockHolder's object, which leads back to the lock.
void OnLockCallbackSettled(const FunctionCallbackInfo<Value>& args,
                           bool rejected) {
  Environment* env = Environment::GetCurrent(args);
  LockHolder* holder;
  ASSIGN_OR_RETURN_UNWRAP(&holder, args.Data().As<Object>());
  BaseObjectPtr<LockHolder> keep(holder);
  std::shared_ptr<Lock> lock = holder->lock();
  LockManager::current()->ReleaseLockAndProcessQueue(
      env, lock, args.Length() > 0 ? args[0] : v8::Undefined(env->isolate()).As<Value>(),
      rejected);
}

void OnLockCallbackFulfilled(const FunctionCallbackInfo<Value>& args) {
  OnLockCallbackSettled(args, false);
}

void OnLockCallbackRejected(const FunctionCallbackInfo<Value>& args) {
  OnLockCallbackSettled(args, true);
}

// The data here is the released resolver itself, not a LockHolder: a refused request never got a
// lock, so there is nothing to release.
void OnIfAvailableSettled(const FunctionCallbackInfo<Value>& args,
                          bool rejected) {
  Local<Context> context = args.GetIsolate()->GetCurrentContext();
  Local<Promise::Resolver> released = args.Data().As<Promise::Resolver>();
  Local<Value> value =
      args.Length() > 0 ? args[0] : v8::Undefined(args.GetIsolate()).As<Value>();
  if (rejected)
    Ignore(released->Reject(context, value));
  else
    Ignore(released->Resolve(context, value));
}

void OnIfAvailableFulfill(const FunctionCallbackInfo<Value>& args) {
  OnIfAvailableSettled(args, false);
}

void OnIfAvailableReject(const FunctionCallbackInfo<Value>& args) {
  OnIfAvailableSettled(args, true);
}

}  // namespace

LockManager LockManager::current_;

Lock::Lock(Environment* env, std::u16string name, Mode mode,
           std::string client_id, Local<Promise::Resolver> waiting,
           Local<Promise::Resolver> released)
    : env_(env),
      name_(std::move(name)),
      mode_(mode),
      client_id_(std::move(client_id)),
      waiting_promise_(env->isolate(), waiting),
      released_promise_(env->isolate(), released) {}

// Opens a handle in the isolate of the lock's own environment, so it must be called on that
// environment's thread with a handle scope open. Locks stolen from other environments therefore
// wait in stolen_from_ instead of being rejected by the stealer.
Local<Promise::Resolver> Lock::released_promise() const {
  return released_promise_.Get(env_->isolate());
}

LockRequest::LockRequest(Environment* env, std::u16string name, Lock::Mode mode,
                         std::string client_id, bool steal, bool if_available,
                         Local<Promise::Resolver> waiting,
                         Local<Promise::Resolver> released,
                         Local<Function> callback)
    : env_(env),
      name_(std::move(name)),
      mode_(mode),
      client_id_(std::move(client_id)),
      steal_(steal),
      if_available_(if_available),
      waiting_promise_(env->isolate(), waiting),
      released_promise_(env->isolate(), released),
      callback_(env->isolate(), callback) {}

Local<Promise::Resolver> LockRequest::waiting_promise() const {
  return waiting_promise_.Get(env_->isolate());
}
Local<Promise::Resolver> LockRequest::released_promise() const {
  return released_promise_.Get(env_->isolate());
}
Local<Function> LockRequest::callback() const {
  return callback_.Get(env_->isolate());
}

LockHolder::LockHolder(Environment* env, Local<Object> wrap,
                       std::shared_ptr<Lock> lock)
    : BaseObject(env, wrap), lock_(std::move(lock)) {
  MakeWeak();
}

// Builds the object that ties a promise handler to its lock. The template is made on first use and
// kept in the isolate data. Returns an empty pointer when the object cannot be created, which
// Grant checks.
BaseObjectPtr<LockHolder> LockHolder::Create(Environment* env,
                                             std::shared_ptr<Lock> lock) {
  Local<FunctionTemplate> tmpl =
      env->isolate_data()->lock_holder_constructor_template();
  if (tmpl.IsEmpty()) {
    tmpl = FunctionTemplate::New(env->isolate());
    tmpl->SetClassName(OneByteString(env->isolate(), "LockHolder"));
    tmpl->InstanceTemplate()->SetInternalFieldCount(
        BaseObject::kInternalFieldCount);
    env->isolate_data()->set_lock_holder_constructor_template(tmpl);
  }
  Local<Object> obj;
  if (!tmpl->InstanceTemplate()->NewInstance(env->context()).ToLocal(&obj))
    return {};
  return BaseObjectPtr<LockHolder>(new LockHolder(env, obj, std::move(lock)));
}

// Looks only at held locks; ProcessQueue checks the order among waiting requests. With two shared
// holders of a name, another shared request passes and an exclusive one does not; with an
// exclusive holder only a steal passes. The caller must hold mutex_.
bool LockManager::IsGrantable(const LockRequest* request) const {
  if (request->steal()) return true;
  auto it = held_locks_.find(request->name());
  if (it == held_locks_.end() || it->second.empty()) return true;
  if (request->mode() == Lock::Mode::kExclusive) return false;
  for (const auto& lock : it->second) {
    if (lock->mode() == Lock::Mode::kExclusive) return false;
  }
  return true;
}

// Finds the lock by identity and does nothing if it is no longer listed. After a steal, the old
// holder's late release may find only the stealer's lock under the name, and that one stays. The
// caller must hold mutex_.
void LockManager::ReleaseLock(Lock* lock) {
  auto it = held_locks_.find(lock->name());
  if (it == held_locks_.end()) return;
  auto& queue = it->second;
  for (auto q = queue.begin(); q != queue.end(); ++q) {
    if (q->get() == lock) {
      queue.erase(q);
      break;
    }
  }
  if (queue.empty()) held_locks_.erase(it);
}

void LockManager::WakeEnvironmentsLocked(
    const std::unordered_set<Environment*>& envs, Environment* except) {
  // Posted while the mutex is held, and only to registered environments:
  // an environment leaves the set under the same mutex before it goes.
  for (Environment* target : envs) {
    // The exception is the caller's own environment, which is either making a pass already or
    // being cleaned up.
    if (target == except || registered_envs_.count(target) == 0) continue;
    if (target->is_stopping()) continue;
    target->SetImmediateThreadsafe(
        [](Environment* env) {
          // The environment may have begun to stop after the check made when this was posted.
          if (env->is_stopping()) return;
          HandleScope handle_scope(env->isolate());
          v8::Context::Scope context_scope(env->context());
          LockManager::current()->ProcessQueue(env, false);
        },
        CallbackFlags::kRefedCallback);
  }
}

// Rejects, on the thread of the environment that lost them, the locks TakeForSteal left for it.
// The list is moved out under the mutex and the promises are rejected after its release. Relies on
// the handle scope that ProcessQueue opens.
void LockManager::SettleStolenLocks(Environment* env) {
  std::vector<std::shared_ptr<Lock>> stolen;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = stolen_from_.find(env);
    if (it == stolen_from_.end()) return;
    stolen.swap(it->second);
    stolen_from_.erase(it);
  }
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  for (const auto& lock : stolen) {
    Local<Value> error =
        v8::Exception::Error(OneByteString(isolate, kLockStolenError));
    if (lock->released_promise()->Reject(context, error).IsNothing()) return;
  }
}

// Serves the requests of `env`, on its own thread. Each round takes at most one request under the
// mutex and answers it unlocked, because the callback may call Request and so enter ProcessQueue
// again, and the mutex is not recursive. After a grant the scan restarts from the front, since the
// callback may have changed the queue.
void LockManager::ProcessQueue(Environment* env, bool changed) {
  HandleScope handle_scope(env->isolate());
  SettleStolenLocks(env);
  // A further round follows only a grant, so from the second round on other environments are woken
  // even if that round grants nothing.
  for (;; changed = true) {
    std::unique_ptr<LockRequest> granted;
    std::unique_ptr<LockRequest> refused;
    std::shared_ptr<Lock> granted_lock;
    std::vector<std::shared_ptr<Lock>> stolen_here;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::unordered_set<Environment*> to_wake;
      // These pointers stay valid for the whole scan because it stops at the first removal.
      std::unordered_map<std::u16string, LockRequest*> first_of_name;
      for (auto it = pending_queue_.begin(); it != pending_queue_.end(); ++it) {
        LockRequest* request = it->get();
        bool ours = request->env() == env;
        if (!ours) to_wake.insert(request->env());
        bool blocked = false;
        // Requests of other environments count here too, so an earlier one keeps its place. If the
        // queue holds shared A, then exclusive B, B is blocked even when nobody holds the name,
        // until A has left the queue.
        auto first = first_of_name.find(request->name());
        if (first == first_of_name.end()) {
          first_of_name.emplace(request->name(), request);
        } else if (first->second != request &&
                   (request->mode() == Lock::Mode::kExclusive ||
                    first->second->mode() == Lock::Mode::kExclusive)) {
          blocked = true;
        }
        // The callback and promises belong to the other environment's isolate, so only its own
        // pass can answer them.
        if (!ours) continue;
        if (!blocked && IsGrantable(request)) {
          granted = std::move(*it);
          pending_queue_.erase(it);
          // Held from the moment it leaves the queue, in the same critical
          // section: no other thread's pass may grant the name in between.
          if (granted->steal()) TakeForSteal(env, granted->name(), &stolen_here);
          granted_lock = std::make_shared<Lock>(
              env, granted->name(), granted->mode(), granted->client_id(),
              granted->waiting_promise(), granted->released_promise());
          // A steal has already cleared this name, so the new lock starts a fresh list; added
          // before TakeForSteal, it would be marked stolen with the rest.
          held_locks_[granted_lock->name()].push_back(granted_lock);
          break;
        }
        // Reached when an earlier request is in the way as well as when the name is held; either
        // counts as not available.
        if (request->if_available()) {
          refused = std::move(*it);
          pending_queue_.erase(it);
          break;
        }
      }
      // Others get another look only when something they may wait for
      // changed; passes that change nothing wake nobody, or waiting threads
      // would wake each other without end.
      if (changed || granted || refused) WakeEnvironmentsLocked(to_wake, env);
    }
    // A waiting request keeps its thread alive; an answered one no longer.
    if (refused || granted) env->add_refs(-1);
    if (refused) {
      AnswerRefused(env, std::move(refused));
      return;
    }
    if (!granted) return;
    // The stealer's own earlier locks learn of the steal at once.
    for (const auto& lock : stolen_here) {
      Local<Value> error = v8::Exception::Error(
          OneByteString(env->isolate(), kLockStolenError));
      if (lock->released_promise()->Reject(env->context(), error).IsNothing())
        return;
    }
    if (!Grant(env, std::move(granted), std::move(granted_lock))) return;
  }
}

// Calls the callback with null in place of a lock. An exception rejects both promises and a plain
// value resolves both; if the callback returns a promise, the waiting one is resolved with it and
// the released one follows through the two handlers.
void LockManager::AnswerRefused(Environment* env,
                                std::unique_ptr<LockRequest> request) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Promise::Resolver> waiting = request->waiting_promise();
  Local<Promise::Resolver> released = request->released_promise();
  TryCatch try_catch(isolate);
  Local<Value> argv[] = {v8::Null(isolate)};
  Local<Value> result;
  if (!request->callback()
           ->Call(context, v8::Undefined(isolate), 1, argv)
           .ToLocal(&result)) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      RejectBoth(context, waiting, released, try_catch.Exception());
    return;
  }
  if (!result->IsPromise()) {
    if (waiting->Resolve(context, result).IsJust())
      Ignore(released->Resolve(context, result));
    return;
  }
  Local<Promise> promise = result.As<Promise>();
  Local<Function> on_fulfill =
      Function::New(context, OnIfAvailableFulfill, released).ToLocalChecked();
  Local<Function> on_reject =
      Function::New(context, OnIfAvailableReject, released).ToLocalChecked();
  // The handlers go on before the waiting promise is resolved, so that both promises can still be
  // rejected if attaching fails.
  if (promise->Then(context, on_fulfill, on_reject).IsEmpty()) {
    if (try_catch.HasTerminated()) return;
    Local<Value> reason = try_catch.HasCaught() ? try_catch.Exception()
                                                : AttachFailedError(isolate);
    try_catch.Reset();
    RejectBoth(context, waiting, released, reason);
    return;
  }
  Ignore(waiting->Resolve(context, promise));
}

// Clears the name for a steal that ProcessQueue is granting, inside that round's critical section.
// Locks of the stealing environment go to `own`, for ProcessQueue to reject once the mutex is
// released; the others are parked in stolen_from_ and their environments woken.
void LockManager::TakeForSteal(Environment* env, const std::u16string& name,
                               std::vector<std::shared_ptr<Lock>>* own) {
  auto it = held_locks_.find(name);
  if (it == held_locks_.end()) return;
  std::unordered_set<Environment*> to_wake;
  for (const auto& held : it->second) {
    // Tells ReleaseLockAndProcessQueue not to settle the released promise when the old holder's
    // callback finishes later; a steal does not stop that callback.
    held->mark_stolen();
    if (held->env() == env) {
      own->push_back(held);
    } else {
      // Rejected on its own thread by that environment's next pass.
      stolen_from_[held->env()].push_back(held);
      to_wake.insert(held->env());
    }
  }
  // Every stolen lock leaves the held list now: the steal owns the name.
  held_locks_.erase(it);
  WakeEnvironmentsLocked(to_wake, env);
}

// Runs the callback for a lock that is already in held_locks_, so mutex_ must not be held here.
// True lets ProcessQueue go on to another round, also after a callback that threw; false ends the
// pass.
bool LockManager::Grant(Environment* env, std::unique_ptr<LockRequest> request,
                        std::shared_ptr<Lock> lock) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Promise::Resolver> waiting = request->waiting_promise();
  Local<Promise::Resolver> released = request->released_promise();

  Local<Object> info;
  if (!LockInfo(env, *request).ToLocal(&info)) {
    std::lock_guard<std::mutex> guard(mutex_);
    ReleaseLock(lock.get());
    return false;
  }

  TryCatch try_catch(isolate);
  Local<Value> argv[] = {info};
  Local<Value> result;
  // Locks mutex_ itself, so it must be called without it.
  auto fail = [&](Local<Value> reason) {
    RejectBoth(context, waiting, released, reason);
    std::lock_guard<std::mutex> guard(mutex_);
    ReleaseLock(lock.get());
  };
  if (!request->callback()
           ->Call(context, v8::Undefined(isolate), 1, argv)
           .ToLocal(&result)) {
    if (!try_catch.HasCaught() || try_catch.HasTerminated()) {
      std::lock_guard<std::mutex> guard(mutex_);
      ReleaseLock(lock.get());
      return false;
    }
    Local<Value> reason = try_catch.Exception();
    try_catch.Reset();
    // A callback that throws releases its lock; the next one may go.
    fail(reason);
    return true;
  }

  // One holder per handler, both sharing the lock. A promise settles once, so only one of the
  // handlers runs.
  BaseObjectPtr<LockHolder> fulfilled_holder = LockHolder::Create(env, lock);
  BaseObjectPtr<LockHolder> rejected_holder = LockHolder::Create(env, lock);
  Local<Function> on_fulfilled;
  Local<Function> on_rejected;
  if (!fulfilled_holder || !rejected_holder ||
      !Function::New(context, OnLockCallbackFulfilled,
                     fulfilled_holder->object())
           .ToLocal(&on_fulfilled) ||
      !Function::New(context, OnLockCallbackRejected, rejected_holder->object())
           .ToLocal(&on_rejected)) {
    std::lock_guard<std::mutex> guard(mutex_);
    ReleaseLock(lock.get());
    return false;
  }

  // The lock stays held until the callback's promise settles, unless it is stolen; then a handler
  // releases it and settles the released promise. The waiting promise takes on the outcome of the
  // callback's promise.
  if (result->IsPromise()) {
    Local<Promise> promise = result.As<Promise>();
    if (promise->Then(context, on_fulfilled, on_rejected).IsEmpty()) {
      if (try_catch.HasTerminated()) return false;
      Local<Value> reason = try_catch.HasCaught() ? try_catch.Exception()
                                                  : AttachFailedError(isolate);
      try_catch.Reset();
      fail(reason);
      return true;
    }
    return waiting->Resolve(context, promise).IsJust();
  }

  // With no promise to wait for, the fulfilled handler is called directly and takes the same
  // release path, which enters ProcessQueue again before this call returns. If three exclusive
  // requests of this environment wait for one name and each callback returns a plain value, the
  // second is granted inside the first's release and the third inside the second's; the outer
  // passes then find none of them left.
  if (waiting->Resolve(context, result).IsNothing()) return false;
  Local<Value> call_argv[] = {result};
  return !on_fulfilled->Call(context, v8::Undefined(isolate), 1, call_argv)
              .IsEmpty();
}

// The mutex is dropped before the promise is settled and before ProcessQueue, which locks it
// again. For a stolen lock the removal changes nothing, but the pass still runs.
void LockManager::ReleaseLockAndProcessQueue(Environment* env,
                                             std::shared_ptr<Lock> lock,
                                             Local<Value> result,
                                             bool rejected) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ReleaseLock(lock.get());
  }
  // A stolen lock's released promise was settled by the steal.
  if (!lock->is_stolen()) {
    Local<Context> context = env->context();
    Local<Promise::Resolver> released = lock->released_promise();
    v8::Maybe<bool> settled = rejected ? released->Reject(context, result)
                                       : released->Resolve(context, result);
    if (settled.IsNothing()) return;
  }
  // A name may have come free, so environments with waiting requests are woken as well.
  ProcessQueue(env, true);
}

void LockManager::OnEnvironmentCleanup(void* arg) {
  current_.CleanupEnvironment(static_cast<Environment*>(arg));
}

// Removes what the manager keeps for an environment that is going away. Its entries hold raw
// Environment pointers, which would dangle if left behind. The promises of the dropped locks and
// requests are not settled.
void LockManager::CleanupEnvironment(Environment* env) {
  // Script handles of this environment are dropped here, on its thread.
  std::vector<std::shared_ptr<Lock>> dropped_locks;
  // Declared outside the locked block, so the collected objects are destroyed after the mutex is
  // released.
  std::vector<std::unique_ptr<LockRequest>> dropped_requests;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = held_locks_.begin(); it != held_locks_.end();) {
      auto& queue = it->second;
      for (auto q = queue.begin(); q != queue.end();) {
        if ((*q)->env() == env) {
          dropped_locks.push_back(std::move(*q));
          q = queue.erase(q);
        } else {
          ++q;
        }
      }
      it = queue.empty() ? held_locks_.erase(it) : std::next(it);
    }
    for (auto it = pending_queue_.begin(); it != pending_queue_.end();) {
      if ((*it)->env() == env) {
        dropped_requests.push_back(std::move(*it));
        it = pending_queue_.erase(it);
      } else {
        ++it;
      }
    }
    // Locks stolen from this environment whose promises no pass has rejected yet.
    auto stolen = stolen_from_.find(env);
    if (stolen != stolen_from_.end()) {
      for (auto& lock : stolen->second) dropped_locks.push_back(std::move(lock));
      stolen_from_.erase(stolen);
    }
    registered_envs_.erase(env);
    // Whoever waited for this environment's locks gets another look.
    std::unordered_set<Environment*> waiting;
    for (const auto& request : pending_queue_) waiting.insert(request->env());
    WakeEnvironmentsLocked(waiting, env);
  }
}

// Expects name, client id, mode, steal, if-available and callback in that order; the CHECKs end
// the process on other types, so the calling script must validate first. Returns the released
// promise. When the request can be granted at once, the callback runs before Request returns.
void LockManager::Request(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  CHECK_EQ(args.Length(), 6);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsString());
  CHECK(args[2]->IsString());
  CHECK(args[3]->IsBoolean());
  CHECK(args[4]->IsBoolean());
  CHECK(args[5]->IsFunction());

  String::Value name_value(isolate, args[0]);
  std::u16string name(reinterpret_cast<const char16_t*>(*name_value),
                      name_value.length());
  Utf8Value client_id(isolate, args[1]);
  Utf8Value mode_text(isolate, args[2]);
  // Only the exact text "shared" gives a shared lock; another string, such as "Shared", means
  // exclusive.
  Lock::Mode mode = std::string(*mode_text) == "shared"
                        ? Lock::Mode::kShared
                        : Lock::Mode::kExclusive;
  bool steal = args[3]->IsTrue();
  bool if_available = args[4]->IsTrue();

  Local<Promise::Resolver> waiting;
  Local<Promise::Resolver> released;
  if (!Promise::Resolver::New(context).ToLocal(&waiting) ||
      !Promise::Resolver::New(context).ToLocal(&released)) {
    return;
  }
  // Request returns only the released promise, so a rejected waiting promise would otherwise be
  // reported as unhandled.
  waiting->GetPromise()->MarkAsHandled();
  released->GetPromise()->MarkAsHandled();

  LockManager* manager = current();
  {
    std::lock_guard<std::mutex> guard(manager->mutex_);
    // The insertion reports true just for a new entry, so later requests add no second cleanup
    // hook.
    if (manager->registered_envs_.insert(env).second)
      env->AddCleanupHook(OnEnvironmentCleanup, env);
    auto request = std::make_unique<LockRequest>(
        env, std::move(name), mode, std::string(*client_id, client_id.length()),
        steal, if_available, waiting, released, args[5].As<Function>());
    // At the front, a steal is the first of its name in ProcessQueue's scan, so no older request
    // blocks it.
    if (steal)
      manager->pending_queue_.push_front(std::move(request));
    else
      manager->pending_queue_.push_back(std::move(request));
  }
  // Balanced by add_refs(-1) in ProcessQueue, and done first because the pass below may answer the
  // request at once.
  env->add_refs(1);
  // Called after the guard's block has ended, since ProcessQueue locks the mutex itself. It passes
  // false because a new request frees nothing for others.
  manager->ProcessQueue(env, false);
  args.GetReturnValue().Set(released->GetPromise());
}

// Lists held locks and pending requests of the calling environment only. A failure in either loop
// clears `ok`, which stops further collecting and leads to the rejection below.
void LockManager::Query(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) return;
  args.GetReturnValue().Set(resolver->GetPromise());

  LockManager* manager = current();
  std::vector<Local<Value>> held;
  std::vector<Local<Value>> pending;
  TryCatch try_catch(isolate);
  bool ok = true;
  {
    std::lock_guard<std::mutex> guard(manager->mutex_);
    for (const auto& [name, queue] : manager->held_locks_) {
      for (const auto& lock : queue) {
        if (lock->env() != env) continue;
        Local<Object> info;
        if (!LockInfo(env, *lock).ToLocal(&info)) { ok = false; break; }
        held.push_back(info);
      }
      if (!ok) break;
    }
    for (const auto& request : manager->pending_queue_) {
      if (!ok || request->env() != env) continue;
      Local<Object> info;
      if (!LockInfo(env, *request).ToLocal(&info)) { ok = false; break; }
      pending.push_back(info);
    }
  }
  Local<Object> result = Object::New(isolate);
  if (ok &&
      (result->Set(context, OneByteString(isolate, "held"),
                   Array::New(isolate, held.data(), held.size())).IsNothing() ||
       result->Set(context, OneByteString(isolate, "pending"),
                   Array::New(isolate, pending.data(), pending.size()))
           .IsNothing())) {
    ok = false;
  }
  // The promise always settles: rejected with what went wrong.
  if (!ok) {
    if (try_catch.HasTerminated()) return;
    Local<Value> reason = try_catch.HasCaught()
                              ? try_catch.Exception()
                              : v8::Exception::Error(OneByteString(
                                    isolate, "Failed to query locks"));
    try_catch.Reset();
    Ignore(resolver->Reject(context, reason));
    return;
  }
  Ignore(resolver->Resolve(context, result));
}

namespace {

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "request", LockManager::Request);
  SetMethod(context, target, "query", LockManager::Query);
  auto constant = [&](const char* name, const char* value) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            OneByteString(isolate, value),
                            static_cast<v8::PropertyAttribute>(
                                v8::ReadOnly | v8::DontDelete))
        .Check();
  };
  // The same two texts that LockInfo reports as the mode.
  constant("LOCK_MODE_SHARED", "shared");
  constant("LOCK_MODE_EXCLUSIVE", "exclusive");
  constant("LOCK_STOLEN_ERROR", kLockStolenError);
}

}  // namespace
}  // namespace locks
}  // namespace worker

VORN_BINDING_CONTEXT_AWARE_INTERNAL(locks, worker::locks::Initialize)

}  // namespace vorn
