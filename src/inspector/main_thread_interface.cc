/*
 * Carries inspector sessions between threads. A thread calls Connect on the MainThreadHandle and
 * gets a session whose creation, messages and destruction become requests; Post queues them, and
 * an interrupt makes DispatchMessages run them in order on the environment's thread.
 * MakeDelegateThreadSafe wraps a delegate so that calls to it are posted to the thread that owns
 * it. The handle can outlive the interface: Reset clears its pointer, after which posts are
 * refused.
 */
#include "inspector/main_thread_interface.h"

#include <utility>

#include "env-inl.h"
#include "inspector/inspector_agent.h"
#include "inspector/inspector_client.h"
#include "util.h"

namespace vorn::inspector {

namespace {

// The state of a session that another thread connected: lives in the id
// table on the main thread.
class MainThreadSessionState {
 public:
  MainThreadSessionState(MainThreadInterface* thread, bool holds_shutdown)
      : thread_(thread), holds_shutdown_(holds_shutdown) {}

  static std::unique_ptr<MainThreadSessionState> Create(
      MainThreadInterface* thread, bool holds_shutdown) {
    return std::make_unique<MainThreadSessionState>(thread, holds_shutdown);
  }

  // Leaves session_ null when the interface has no agent, and Dispatch then ignores messages.
  void Connect(std::unique_ptr<InspectorSessionDelegate> delegate) {
    Agent* agent = thread_->inspector_agent();
    if (agent != nullptr)
      session_ = agent->Connect(std::move(delegate), holds_shutdown_);
  }

  void Dispatch(const std::string& message) {
    // Dropped when the agent refused the session.
    if (session_) session_->Dispatch(message);
  }

 private:
  MainThreadInterface* thread_;
  bool holds_shutdown_;
  std::unique_ptr<InspectorSession> session_;
};

// Proxy used on the connecting thread. Creation, Connect, messages and deletion go through one
// first-in, first-out queue, so the real session exists before its first message and goes after
// its last.
class CrossThreadInspectorSession : public InspectorSession {
 public:
  CrossThreadInspectorSession(
      int id, std::shared_ptr<MainThreadHandle> thread,
      std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown)
      : state_(thread, [holds_shutdown](MainThreadInterface* thread) {
          return MainThreadSessionState::Create(thread, holds_shutdown);
        }) {
    // std::function needs a copyable callable: the delegate moves through a
    // shared holder.
    auto holder = std::make_shared<std::unique_ptr<InspectorSessionDelegate>>(
        std::move(delegate));
    state_.Call([holder](MainThreadSessionState* session) {
      session->Connect(std::move(*holder));
    });
  }

  void Dispatch(std::string_view message) override {
    // Copied, because the viewed text may be gone by the time the request runs.
    state_.Call([text = std::string(message)](MainThreadSessionState* session) {
      session->Dispatch(text);
    });
  }

 private:
  AnotherThreadObjectReference<MainThreadSessionState> state_;
};

// The real delegate stays in the id table of its own thread; this object knows it only by id and
// can therefore be used from another thread.
class ThreadSafeDelegate : public InspectorSessionDelegate {
 public:
  ThreadSafeDelegate(std::shared_ptr<MainThreadHandle> thread, int object_id)
      : thread_(thread), delegate_(thread, object_id) {}

  void SendMessageToFrontend(std::string_view message) override {
    PassMessageToFrontend(std::string(message));
  }
  void PassMessageToFrontend(std::string&& message) override {
    // Shared: std::function needs a copyable callable.
    auto text = std::make_shared<std::string>(std::move(message));
    delegate_.Call([text](InspectorSessionDelegate* delegate) {
      delegate->PassMessageToFrontend(std::move(*text));
    });
  }

 private:
  std::shared_ptr<MainThreadHandle> thread_;
  AnotherThreadObjectReference<InspectorSessionDelegate> delegate_;
};

}  // namespace

// ---------------------------------------------------------------------------
// MainThreadInterface

MainThreadInterface::MainThreadInterface(Agent* agent) : agent_(agent) {}

MainThreadInterface::~MainThreadInterface() {
  // Reset takes block_lock_, so it waits for a handle's Post in progress before the pointer is
  // cleared.
  if (handle_) handle_->Reset();
}

void MainThreadInterface::Post(std::unique_ptr<Request> request) {
  CHECK_NOT_NULL(agent_);
  std::lock_guard<std::mutex> lock(requests_lock_);
  // Three posts before a dispatch request one interrupt: only the first finds the queue empty.
  bool needs_notify = requests_.empty();
  requests_.push_back(std::move(request));
  if (needs_notify) {
    // One interrupt per empty-to-non-empty transition; later posts ride on
    // the pending one.
    std::weak_ptr<MainThreadInterface> weak_self = shared_from_this();
    agent_->env()->RequestInterrupt([weak_self](Environment*) {
      if (auto interface = weak_self.lock()) interface->DispatchMessages();
    });
  }
  // Wakes WaitForFrontendEvent, whose blocked thread could not get to the interrupt.
  incoming_message_cond_.notify_all();
}

bool MainThreadInterface::WaitForFrontendEvent() {
  // A pause may begin inside a dispatched request: dispatching must be
  // possible again from within it.
  dispatching_ = false;
  // Requests left over from the interrupted dispatch count as an event; waiting on requests_ alone
  // would block although work is ready.
  if (!dispatching_message_queue_.empty()) return true;
  // Waiting for a front end (at a pause, or before the program starts) is
  // idle time for the CPU profiler.
  v8::Isolate* isolate = agent_->env()->isolate();
  isolate->SetIdle(true);
  {
    std::unique_lock<std::mutex> lock(requests_lock_);
    incoming_message_cond_.wait(lock, [this] {
      return !requests_.empty() || stop_waiting_for_frontend_event_requested_;
    });
    // Cleared so that one stop request ends one wait; a request made before the wait began ends it
    // at once.
    stop_waiting_for_frontend_event_requested_ = false;
  }
  isolate->SetIdle(false);
  return true;
}

void MainThreadInterface::StopWaitingForFrontendEvent() {
  std::lock_guard<std::mutex> lock(requests_lock_);
  stop_waiting_for_frontend_event_requested_ = true;
  incoming_message_cond_.notify_all();
}

void MainThreadInterface::DispatchMessages() {
  // An interrupt can arrive while a request is running; the outer loop picks up what it announces.
  if (dispatching_) return;
  dispatching_ = true;
  // Requests reach handlers, which may disconnect the sessions they run in.
  std::optional<VornInspectorClient::CalloutScope> scope;
  if (agent_->client() != nullptr) scope.emplace(agent_->client());
  bool had_messages = false;
  do {
    if (dispatching_message_queue_.empty()) {
      std::lock_guard<std::mutex> lock(requests_lock_);
      // Leaves requests_ empty, so the next Post asks for a new interrupt. The lock is released
      // before requests run, because they may post more.
      requests_.swap(dispatching_message_queue_);
    }
    had_messages = !dispatching_message_queue_.empty();
    while (!dispatching_message_queue_.empty()) {
      std::unique_ptr<Request> request =
          std::move(dispatching_message_queue_.front());
      // Removed before the call: a nested dispatch from a pause continues with the next request
      // and does not run this one again.
      dispatching_message_queue_.pop_front();
      // Makes a request open its own HandleScope before it creates handles.
      v8::SealHandleScope seal_handle_scope(agent_->env()->isolate());
      request->Call(this);
    }
  } while (had_messages);
  dispatching_ = false;
}

std::shared_ptr<MainThreadHandle> MainThreadInterface::GetHandle() {
  if (handle_ == nullptr)
    handle_ = std::make_shared<MainThreadHandle>(this);
  return handle_;
}

// Ids should come from NextObjectId: reusing one destroys the object stored under it.
void MainThreadInterface::AddObject(int id,
                                    std::unique_ptr<Deletable> object) {
  CHECK_NOT_NULL(object);
  managed_objects_[id] = std::move(object);
}

// An unknown id fails the check, so an object can be removed only once.
void MainThreadInterface::RemoveObject(int id) {
  CHECK_EQ(1, managed_objects_.erase(id));
}

Deletable* MainThreadInterface::GetObject(int id) {
  Deletable* pointer = GetObjectIfExists(id);
  CHECK_NOT_NULL(pointer);
  return pointer;
}

Deletable* MainThreadInterface::GetObjectIfExists(int id) {
  auto iterator = managed_objects_.find(id);
  return iterator == managed_objects_.end() ? nullptr : iterator->second.get();
}

// ---------------------------------------------------------------------------
// MainThreadHandle

MainThreadHandle::~MainThreadHandle() {
  std::lock_guard<std::mutex> lock(block_lock_);
  CHECK_EQ(main_thread_, nullptr);
}

std::unique_ptr<InspectorSession> MainThreadHandle::Connect(
    std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown) {
  return std::make_unique<CrossThreadInspectorSession>(
      NextObjectId(), shared_from_this(), std::move(delegate), holds_shutdown);
}

bool MainThreadHandle::Post(std::unique_ptr<Request> request) {
  // Held across the inner Post, so the interface's destructor, which needs this lock in Reset,
  // cannot finish meanwhile. The order is block_lock_, then requests_lock_.
  std::lock_guard<std::mutex> lock(block_lock_);
  if (main_thread_ == nullptr) return false;
  main_thread_->Post(std::move(request));
  return true;
}

void MainThreadHandle::Reset() {
  std::lock_guard<std::mutex> lock(block_lock_);
  main_thread_ = nullptr;
}

// True is final, but false may be outdated at once; the result of Post is the dependable answer.
bool MainThreadHandle::Expired() {
  std::lock_guard<std::mutex> lock(block_lock_);
  return main_thread_ == nullptr;
}

// Stores the delegate in this thread's table; destroying the returned wrapper posts its deletion.
std::unique_ptr<InspectorSessionDelegate>
MainThreadHandle::MakeDelegateThreadSafe(
    std::unique_ptr<InspectorSessionDelegate> delegate) {
  int id = NextObjectId();
  main_thread_->AddObject(
      id, std::make_unique<DeletableWrapper<InspectorSessionDelegate>>(
              std::move(delegate)));
  return std::make_unique<ThreadSafeDelegate>(shared_from_this(), id);
}

}  // namespace vorn::inspector
