/*
 * Runs a debugger socket server on its own thread and carries messages between its sockets and the
 * threads being debugged. An incoming message reaches MessageReceived on the IO thread, which
 * finds or opens the session for the main thread or a worker and dispatches to it. Replies take
 * the other way: IoSessionDelegate posts them to RequestQueue, which passes them to
 * RequestQueueData, whose async handle wakes the loop to call the server. RequestQueueData belongs
 * to the IO thread, while RequestQueue may outlive it and then drops what is posted. InspectorIo
 * starts the thread, waits until the server has tried to start, and joins the thread when
 * destroyed.
 */
#include "inspector/inspector_io.h"

#include <ordane.h>
#include <pthread.h>
#include <simdjson.h>

#include <charconv>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <vector>

#include "debug_utils.h"
#include "inspector/inspector_agent.h"
#include "inspector/inspector_socket_server.h"
#include "util.h"

namespace vorn::inspector {

namespace {

enum class TransportAction { kTerminate, kSend, kStopServer };

// One queued order for the server. The session id and message matter only for kSend; the two
// stopping actions are posted with 0 and an empty string.
struct RequestToServer {
  TransportAction action;
  int session_id;
  std::string message;
};

// Guards worker_lookup, and stays held while the lookup runs, so replacing the function waits for
// a call in progress.
std::mutex worker_lookup_mutex;
WorkerSessionLookup worker_lookup = nullptr;

}  // namespace

void SetWorkerSessionLookup(WorkerSessionLookup lookup) {
  std::lock_guard<std::mutex> lock(worker_lookup_mutex);
  worker_lookup = lookup;
}

std::string GenerateTargetId() {
  uint16_t buffer[8];
  CHECK(ordane::CSPRNG(buffer, sizeof(buffer)));
  // Puts the version digit 4 at the head of the third group: 0xabcd becomes 0x4bcd.
  buffer[3] = (buffer[3] & 0x0fff) | 0x4000;
  // Sets the top two bits to binary 10, the UUID variant, so the fourth group starts with 8, 9, a
  // or b: 0x1234 becomes 0x9234.
  buffer[4] = (buffer[4] & 0x3fff) | 0x8000;
  // 32 hex digits, 4 hyphens and the terminating null.
  char uuid[37];
  std::snprintf(uuid, sizeof(uuid), "%04x%04x-%04x-%04x-%04x-%04x%04x%04x",
                buffer[0], buffer[1], buffer[2], buffer[3], buffer[4],
                buffer[5], buffer[6], buffer[7]);
  return uuid;
}

// Accepts "12" and, with leading zeros, "007"; rejects "", "-1", "1a" and "2147483648". The digit
// check comes first because from_chars by itself would take a minus sign. On false, out is left
// untouched.
bool ParseWorkerSessionId(const std::string& text, int* out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(),
                                      value);
  // Too large for an int: not a session we could have handed out.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

class RequestQueueData;

// The main thread's face of the IO thread's queue; expires when the IO
// thread lets go of the queue data.
class RequestQueue {
 public:
  explicit RequestQueue(RequestQueueData* data) : data_(data) {}
  // Takes the same lock as Post, so once this returns no thread is still inside the queue data or
  // can enter it.
  void Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    data_ = nullptr;
  }
  void Post(int session_id, TransportAction action, std::string message);
  bool Expired() {
    std::lock_guard<std::mutex> lock(lock_);
    return data_ == nullptr;
  }

 private:
  RequestQueueData* data_;
  std::mutex lock_;
};

class RequestQueueData {
 public:
  // The deleter of the shared pointer made in ThreadMain. The handle is reset first, so that no
  // other thread can signal the async while it closes. The memory is freed only in the close
  // callback, because async_ lives inside the object and libuv uses it until then.
  static void CloseAndFree(RequestQueueData* queue) {
    queue->handle_->Reset();
    queue->handle_.reset();
    uv_close(reinterpret_cast<uv_handle_t*>(&queue->async_),
             [](uv_handle_t* handle) {
               delete static_cast<RequestQueueData*>(handle->data);
             });
  }

  explicit RequestQueueData(uv_loop_t* loop)
      : handle_(std::make_shared<RequestQueue>(this)) {
    async_.data = this;
    CHECK_EQ(0, uv_async_init(loop, &async_, [](uv_async_t* async) {
               static_cast<RequestQueueData*>(async->data)->DoDispatch();
             }));
  }

  // Called with RequestQueue's lock held, so the locks are taken in the order lock_, then
  // state_lock_.
  void Post(int session_id, TransportAction action, std::string message) {
    std::lock_guard<std::mutex> lock(state_lock_);
    // Only the first message of a batch wakes the loop; later ones are picked up by the same
    // DoDispatch. Both the test and the push are under the lock, so a message arriving after the
    // swap finds an empty queue and signals again.
    bool notify = messages_.empty();
    messages_.push_back({action, session_id, std::move(message)});
    if (notify) CHECK_EQ(0, uv_async_send(&async_));
  }

  void SetServer(InspectorSocketServer* server) { server_ = server; }
  std::shared_ptr<RequestQueue> handle() { return handle_; }

 private:
  void DoDispatch() {
    if (server_ == nullptr) return;
    std::deque<RequestToServer> messages;
    {
      std::lock_guard<std::mutex> lock(state_lock_);
      // Takes the whole batch and releases the lock before calling the server, so other threads
      // can post meanwhile and a server call that leads to a new post does not deadlock.
      messages.swap(messages_);
    }
    for (RequestToServer& request : messages) {
      switch (request.action) {
        case TransportAction::kStopServer:
          server_->Stop();
          break;
        case TransportAction::kSend:
          server_->Send(request.session_id, std::move(request.message));
          break;
        // Unlike kStopServer, this also ends the connections that are already open.
        case TransportAction::kTerminate:
          server_->TerminateConnections();
          server_->Stop();
          break;
      }
    }
  }

  std::shared_ptr<RequestQueue> handle_;
  uv_async_t async_;
  InspectorSocketServer* server_ = nullptr;
  std::deque<RequestToServer> messages_;
  std::mutex state_lock_;
};

// Defined here because it needs the complete RequestQueueData. The lock is held through the inner
// Post, which keeps the data from being released midway; after Reset the message is dropped.
void RequestQueue::Post(int session_id, TransportAction action,
                        std::string message) {
  std::lock_guard<std::mutex> lock(lock_);
  if (data_ != nullptr) data_->Post(session_id, action, std::move(message));
}

namespace {

// Carries a session's output back to its socket. It holds the RequestQueue and not the queue data,
// so a session that lives on does not keep the async handle, and with it the loop, alive.
class IoSessionDelegate : public InspectorSessionDelegate {
 public:
  IoSessionDelegate(std::shared_ptr<RequestQueue> queue, int id)
      : request_queue_(std::move(queue)), id_(id) {}
  void SendMessageToFrontend(std::string_view message) override {
    request_queue_->Post(id_, TransportAction::kSend, std::string(message));
  }
  void PassMessageToFrontend(std::string&& message) override {
    request_queue_->Post(id_, TransportAction::kSend, std::move(message));
  }

 private:
  std::shared_ptr<RequestQueue> request_queue_;
  // The socket's session id, for worker sessions too, so a worker's replies leave through the
  // socket that addressed it.
  int id_;
};

// Sessions are keyed by socket session id, and by worker session number in
// the high half for messages addressed to a worker, so that neither can
// collide with the other.
uint64_t SessionKey(int socket_session_id, int worker_session_id) {
  // Worker session 3 on socket session 5 gives 0x0000000300000005. The casts through uint32_t keep
  // a negative id from spreading its sign bits into the other half.
  return (uint64_t{static_cast<uint32_t>(worker_session_id)} << 32) |
         static_cast<uint32_t>(socket_session_id);
}

class InspectorIoDelegate : public SocketServerDelegate {
 public:
  InspectorIoDelegate(std::shared_ptr<RequestQueueData> queue,
                      std::shared_ptr<MainThreadHandle> main_thread,
                      const std::string& target_id,
                      const std::string& script_path,
                      const std::string& script_name)
      : request_queue_(std::move(queue)),
        main_thread_(std::move(main_thread)),
        script_name_(script_name),
        script_path_(script_path),
        target_id_(target_id) {}

  void AssignServer(InspectorSocketServer* server) override {
    request_queue_->SetServer(server);
  }

  // Only reports the connection: the inspector session is opened by the first message, when it is
  // known whether that is for a worker.
  void StartSession(int session_id, const std::string& target_id) override {
    std::fprintf(stderr, "Debugger attached.\n");
    std::fflush(stderr);
  }

  void EndSession(int session_id) override {
    // Every session the socket opened ends with it, worker ones included.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // The low half is the socket session id, so 0x0000000300000005 and 0x0000000000000005 both
      // go when session 5 ends.
      if (static_cast<int>(it->first & 0xffffffffu) == session_id) {
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void MessageReceived(int session_id, const std::string& message) override {
    std::shared_ptr<MainThreadHandle> worker;
    int worker_session_id = 0;
    std::string target_session_id = GetTargetSessionId(message);
    if (ParseWorkerSessionId(target_session_id, &worker_session_id)) {
      std::lock_guard<std::mutex> lock(worker_lookup_mutex);
      if (worker_lookup != nullptr) worker = worker_lookup(worker_session_id);
    }
    // A worker number the lookup does not know is treated like no number: the message goes to the
    // main thread's session under worker number 0.
    uint64_t key = worker ? SessionKey(session_id, worker_session_id)
                          : SessionKey(session_id, 0);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
      auto delegate = std::make_unique<IoSessionDelegate>(
          request_queue_->handle(), session_id);
      std::unique_ptr<InspectorSession> session =
          (worker ? worker : main_thread_)->Connect(std::move(delegate), true);
      if (!session) {
        std::fprintf(stderr, "Failed to connect to inspector session.\n");
        // Nothing was stored, so this message is dropped and the next one tries to connect again.
        return;
      }
      it = sessions_.emplace(key, std::move(session)).first;
    }
    it->second->Dispatch(message);
  }

  std::vector<std::string> GetTargetIds() override { return {target_id_}; }

  std::string GetTargetTitle(const std::string& id) override {
    return script_name_.empty() ? GetHumanReadableProcessName() : script_name_;
  }

  std::string GetTargetUrl(const std::string& id) override {
    return "file://" + script_path_;
  }

 private:
  // Returns the top-level "sessionId" string, "7" for {"id":1,"sessionId":"7"}. The text search
  // may also hit a nested key, so the parse decides; invalid JSON, a non-object or a non-string
  // value gives "".
  static std::string GetTargetSessionId(const std::string& message) {
    // Most messages have none; a large one is not parsed twice for it.
    if (message.find("\"sessionId\"") == std::string::npos) return "";
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(message).get(root) != simdjson::SUCCESS) return "";
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) return "";
    std::string_view value;
    if (object["sessionId"].get_string().get(value) != simdjson::SUCCESS)
      return "";
    // Copied because the view points into memory owned by the local parser.
    return std::string(value);
  }

  std::shared_ptr<RequestQueueData> request_queue_;
  std::shared_ptr<MainThreadHandle> main_thread_;
  std::unordered_map<uint64_t, std::unique_ptr<InspectorSession>> sessions_;
  const std::string script_name_;
  const std::string script_path_;
  const std::string target_id_;
};

}  // namespace

// ---------------------------------------------------------------------------
// InspectorIo

std::unique_ptr<InspectorIo> InspectorIo::Start(
    std::shared_ptr<MainThreadHandle> main_thread, const std::string& path,
    std::shared_ptr<SharedHostPort> host_port,
    const InspectPublishUid& publish_uid) {
  auto* io = new InspectorIo(main_thread, path, host_port, publish_uid);
  // The error is tested first because request_queue_ is still null when no thread was created. An
  // expired queue means the IO thread has already let go of its data, so there is no server to
  // talk to.
  if (io->thread_error_ != 0 || io->request_queue_->Expired()) {
    delete io;
    return nullptr;
  }
  return std::unique_ptr<InspectorIo>(io);
}

InspectorIo::InspectorIo(std::shared_ptr<MainThreadHandle> main_thread,
                         const std::string& path,
                         std::shared_ptr<SharedHostPort> host_port,
                         const InspectPublishUid& publish_uid)
    : main_thread_(std::move(main_thread)),
      host_port_(std::move(host_port)),
      publish_uid_(publish_uid),
      script_name_(path),
      id_(GenerateTargetId()) {
  // Taken before the thread exists and released only by the wait, so the IO thread cannot announce
  // its start before this thread is ready to hear it.
  std::unique_lock<std::mutex> lock(thread_start_lock_);
  thread_error_ = uv_thread_create(&thread_, InspectorIo::ThreadMain, this);
  if (thread_error_ != 0) {
    // Under a thread limit: no server, as when the port cannot be had.
    std::fprintf(stderr, "Starting inspector on %s:%d failed: %s\n",
                 host_port_->host().c_str(), host_port_->port(),
                 uv_strerror(thread_error_));
    return;
  }
  // Guarded against spurious wake-ups: the server must have tried to start.
  thread_start_condition_.wait(lock, [this] { return thread_started_; });
}

InspectorIo::~InspectorIo() {
  // Without a thread there is nothing to join and request_queue_ was never set.
  if (thread_error_ != 0) return;
  request_queue_->Post(0, TransportAction::kTerminate, std::string());
  // The IO thread uses this object's members, so they must not go away before it has finished. If
  // the queue has expired the post above does nothing and this just waits for the loop to end.
  CHECK_EQ(uv_thread_join(&thread_), 0);
}

void InspectorIo::StopAcceptingNewConnections() {
  request_queue_->Post(0, TransportAction::kStopServer, std::string());
}

void InspectorIo::ThreadMain(void* io) {
  static_cast<InspectorIo*>(io)->ThreadMain();
}

void InspectorIo::ThreadMain() {
  if (pthread_setname_np(pthread_self(), "InspectorIo") != 0 &&
      per_process::enabled_debug_list.is_enabled(
          NativeDebugCategory::INSPECTOR_SERVER)) {
    std::fprintf(stderr, "Failed to set thread name for Inspector\n");
  }
  uv_loop_t loop;
  loop.data = nullptr;
  CHECK_EQ(uv_loop_init(&loop), 0);
  std::shared_ptr<RequestQueueData> queue(new RequestQueueData(&loop),
                                          RequestQueueData::CloseAndFree);
  std::string script_path;
  if (!script_name_.empty()) {
    uv_fs_t request;
    // Without a callback libuv resolves the path synchronously. On failure script_path stays
    // empty; the result belongs to the request, so it is copied before the cleanup.
    if (uv_fs_realpath(&loop, &request, script_name_.c_str(), nullptr) == 0) {
      CHECK_NOT_NULL(request.ptr);
      script_path = static_cast<const char*>(request.ptr);
    }
    uv_fs_req_cleanup(&request);
  }
  auto delegate = std::make_unique<InspectorIoDelegate>(
      queue, main_thread_, id_, script_path, script_name_);
  std::string host = host_port_->host();
  int port = host_port_->port();
  InspectorSocketServer server(std::move(delegate), &loop, host, port,
                               publish_uid_, stderr);
  // Must be set before thread_started_: the starting thread reads it as soon as its wait ends, and
  // the lock taken below makes the write visible there.
  request_queue_ = queue->handle();
  // The server's delegate now holds the only strong reference.
  queue.reset();
  {
    std::lock_guard<std::mutex> lock(thread_start_lock_);
    // The port the server reports is stored before the starting thread wakes, since GetWsUrl
    // builds its address from host_port_. The started flag is set even on failure, or the
    // constructor would wait forever.
    if (server.Start()) host_port_->set_port(server.Port());
    thread_started_ = true;
    thread_start_condition_.notify_all();
  }
  // Returns once no active handle is left. The queue's async is one of them, so the loop runs at
  // least until the queue data is released and closed.
  uv_run(&loop, UV_RUN_DEFAULT);
  loop.data = nullptr;
  CheckedUvLoopClose(&loop);
}

std::string InspectorIo::GetWsUrl() const {
  return FormatWsAddress(host_port_->host(), host_port_->port(), id_, true);
}

}  // namespace vorn::inspector
