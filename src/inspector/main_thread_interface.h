// How other threads reach an environment's inspector: requests posted to a
// queue under a mutex, run on the environment's thread from an interrupt,
// and a table of main-thread objects named by integer ids so that no
// pointer to them crosses threads. Messages cross threads as UTF-8 text.
#ifndef SRC_INSPECTOR_MAIN_THREAD_INTERFACE_H_
#define SRC_INSPECTOR_MAIN_THREAD_INTERFACE_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vorn::inspector {

class Agent;
class MainThreadInterface;

// Receives a session's outgoing messages (UTF-8 JSON text).
class InspectorSessionDelegate {
 public:
  virtual ~InspectorSessionDelegate() = default;
  virtual void SendMessageToFrontend(std::string_view message) = 0;
  // The same for a message the caller gives up: a delegate that keeps or
  // forwards it takes it without a copy.
  virtual void PassMessageToFrontend(std::string&& message) {
    SendMessageToFrontend(message);
  }
};

// A connected session; destroying it disconnects.
class InspectorSession {
 public:
  virtual ~InspectorSession() = default;
  virtual void Dispatch(std::string_view message) = 0;
};

class Request {
 public:
  virtual void Call(MainThreadInterface*) = 0;
  virtual ~Request() = default;
};

class Deletable {
 public:
  virtual ~Deletable() = default;
};

template <typename T>
class DeletableWrapper : public Deletable {
 public:
  explicit DeletableWrapper(std::unique_ptr<T> object)
      : object_(std::move(object)) {}
  T* get() { return object_.get(); }
  static T* From(Deletable* object) {
    return static_cast<DeletableWrapper<T>*>(object)->get();
  }

 private:
  std::unique_ptr<T> object_;
};

class MainThreadHandle : public std::enable_shared_from_this<MainThreadHandle> {
 public:
  explicit MainThreadHandle(MainThreadInterface* main_thread)
      : main_thread_(main_thread) {}
  ~MainThreadHandle();

  // Any thread. Never null: once the interface is gone the session's
  // requests are dropped.
  std::unique_ptr<InspectorSession> Connect(
      std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown);
  // False (the request destroyed unrun) when the interface is gone.
  bool Post(std::unique_ptr<Request> request);
  bool Expired();
  int NextObjectId() { return ++next_object_id_; }
  // Main thread only, while the interface lives.
  std::unique_ptr<InspectorSessionDelegate> MakeDelegateThreadSafe(
      std::unique_ptr<InspectorSessionDelegate> delegate);

  // Set on a worker's handle when a front end attaches to it by target;
  // outgoing messages then carry it as "sessionId". Written on the root's
  // thread, read on the worker's: atomic, 0 while unset (ids start at 1).
  void set_target_session_id(int id) { target_session_id_.store(id); }
  std::optional<int> target_session_id() const {
    int id = target_session_id_.load();
    return id == 0 ? std::nullopt : std::optional<int>(id);
  }

 private:
  friend class MainThreadInterface;
  void Reset();

  MainThreadInterface* main_thread_;
  std::mutex block_lock_;
  std::atomic<int> next_object_id_{1};
  std::atomic<int> target_session_id_{0};
};

class MainThreadInterface
    : public std::enable_shared_from_this<MainThreadInterface> {
 public:
  explicit MainThreadInterface(Agent* agent);
  ~MainThreadInterface();

  void Post(std::unique_ptr<Request> request);
  void DispatchMessages();
  bool WaitForFrontendEvent();
  void StopWaitingForFrontendEvent();
  std::shared_ptr<MainThreadHandle> GetHandle();
  Agent* inspector_agent() { return agent_; }
  void AddObject(int id, std::unique_ptr<Deletable> object);
  Deletable* GetObject(int id);
  Deletable* GetObjectIfExists(int id);
  void RemoveObject(int id);

 private:
  using MessageQueue = std::deque<std::unique_ptr<Request>>;

  MessageQueue requests_;
  std::mutex requests_lock_;
  MessageQueue dispatching_message_queue_;
  bool dispatching_ = false;
  bool stop_waiting_for_frontend_event_requested_ = false;
  std::condition_variable incoming_message_cond_;
  Agent* const agent_;
  std::shared_ptr<MainThreadHandle> handle_;
  std::unordered_map<int, std::unique_ptr<Deletable>> managed_objects_;
};

// Posts work for a main-thread object of type T kept under an id.
template <typename T>
class AnotherThreadObjectReference {
 public:
  AnotherThreadObjectReference(
      std::shared_ptr<MainThreadHandle> thread,
      std::function<std::unique_ptr<T>(MainThreadInterface*)> factory);
  AnotherThreadObjectReference(std::shared_ptr<MainThreadHandle> thread,
                               int object_id)
      : thread_(std::move(thread)), object_id_(object_id) {}
  ~AnotherThreadObjectReference();

  // Runs fn(object) on the main thread.
  void Call(std::function<void(T*)> fn) const;

  AnotherThreadObjectReference(const AnotherThreadObjectReference&) = delete;
  AnotherThreadObjectReference& operator=(const AnotherThreadObjectReference&) =
      delete;

 private:
  std::shared_ptr<MainThreadHandle> thread_;
  const int object_id_;
};

// Requests that create, call and delete a main-thread object by id.
class CreateObjectRequest : public Request {
 public:
  using Factory = std::function<std::unique_ptr<Deletable>(MainThreadInterface*)>;
  CreateObjectRequest(int object_id, Factory factory)
      : object_id_(object_id), factory_(std::move(factory)) {}
  void Call(MainThreadInterface* thread) override {
    thread->AddObject(object_id_, factory_(thread));
  }

 private:
  const int object_id_;
  Factory factory_;
};

class CallRequest : public Request {
 public:
  CallRequest(int object_id, std::function<void(Deletable*)> fn)
      : object_id_(object_id), fn_(std::move(fn)) {}
  void Call(MainThreadInterface* thread) override {
    fn_(thread->GetObject(object_id_));
  }

 private:
  const int object_id_;
  std::function<void(Deletable*)> fn_;
};

class DeleteRequest : public Request {
 public:
  explicit DeleteRequest(int object_id) : object_id_(object_id) {}
  void Call(MainThreadInterface* thread) override {
    thread->RemoveObject(object_id_);
  }

 private:
  const int object_id_;
};

template <typename T>
AnotherThreadObjectReference<T>::AnotherThreadObjectReference(
    std::shared_ptr<MainThreadHandle> thread,
    std::function<std::unique_ptr<T>(MainThreadInterface*)> factory)
    : thread_(std::move(thread)), object_id_(thread_->NextObjectId()) {
  thread_->Post(std::make_unique<CreateObjectRequest>(
      object_id_, [factory = std::move(factory)](MainThreadInterface* thread)
                      -> std::unique_ptr<Deletable> {
        return std::make_unique<DeletableWrapper<T>>(factory(thread));
      }));
}

template <typename T>
AnotherThreadObjectReference<T>::~AnotherThreadObjectReference() {
  thread_->Post(std::make_unique<DeleteRequest>(object_id_));
}

template <typename T>
void AnotherThreadObjectReference<T>::Call(std::function<void(T*)> fn) const {
  thread_->Post(std::make_unique<CallRequest>(
      object_id_, [fn = std::move(fn)](Deletable* object) {
        fn(DeletableWrapper<T>::From(object));
      }));
}

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_MAIN_THREAD_INTERFACE_H_
