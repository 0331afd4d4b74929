/*
 * Runs an environment's inspector from start-up to exit. InitializeInspector hands a worker its
 * parent link, then Start creates the engine client that InspectorGuard requires of the operations
 * scripts can reach. The server thread is separate from the client: the options, a script or a
 * signal can start it, and in-process sessions work without it. Async hook and network switches
 * asked for before the built-in scripts register their functions are kept as pending flags and
 * applied on registration. At exit WaitForDisconnect lets remote front ends finish before the
 * environment goes.
 */
#include "inspector/inspector_agent.h"

#include <netdb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "env-inl.h"
#include "inspector/debug_signal.h"
#include "inspector/inspector_client.h"
#include "inspector/inspector_io.h"
#include "inspector/network_resource_manager.h"
#include "inspector/target_agent.h"
#include "inspector/worker_inspector.h"
#include "permission/permission.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_process_events.h"
#include "vorn_realm.h"
#include "vorn_sea.h"

namespace vorn::inspector {

namespace {

// Operations that run scripts' inspector sessions: names of the permission
// checks.
constexpr char kStartIoThread[] = "StartIoThread";
constexpr char kConnect[] = "Connect";
constexpr char kWaitForDisconnect[] = "WaitForDisconnect";
constexpr char kWaitForConnect[] = "WaitForConnect";
constexpr char kConnectToMainThread[] = "ConnectToMainThread";
constexpr char kGetParentHandle[] = "GetParentHandle";
constexpr char kGetWorkerManager[] = "GetWorkerManager";

// Asks only whether the name resolves and throws the addresses away. The zeroed hints leave the
// address family open, so an IPv6-only name passes too. The lookup blocks the calling thread. The
// result list exists only on success, hence the single freeaddrinfo.
bool HostResolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

// Wraps the bytes without copying them, so the text must outlive the view. The engine reads an
// 8-bit view as one character per byte, which fits the ASCII call types that ConsoleAPIMessage
// passes.
v8_inspector::StringView Utf8View(std::string_view text) {
  return v8_inspector::StringView(
      reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// An in-process session: holds only its id and a weak reference, so a
// session object that outlives the client does nothing.
class SameThreadInspectorSession : public InspectorSession {
 public:
  SameThreadInspectorSession(int session_id,
                             std::shared_ptr<VornInspectorClient> client)
      : session_id_(session_id), client_(client) {}
  // Destroying the session object is what ends the session: Connect's caller owns it and has no
  // separate close call.
  ~SameThreadInspectorSession() override {
    if (auto client = client_.lock()) client->disconnectFrontend(session_id_);
  }
  // The locked pointer keeps the client alive for the whole dispatch, even if handling the message
  // makes the agent drop its own reference.
  void Dispatch(std::string_view message) override {
    if (auto client = client_.lock())
      client->dispatchMessageFromFrontend(session_id_, message);
  }

 private:
  int session_id_;
  std::weak_ptr<VornInspectorClient> client_;
};

}  // namespace

// Creates no client: until Start runs, client_ is null and the methods that test it do nothing.
// The address taken from the options here is replaced by the one Start receives.
Agent::Agent(Environment* env)
    : parent_env_(env),
      debug_options_(env->options()->debug_options),
      host_port_(std::make_shared<SharedHostPort>(
          env->options()->debug_options.inspect_port)) {}

Agent::~Agent() {
  // The IO thread stops before the client and its sessions go.
  io_.reset();
  parent_handle_.reset();
  client_.reset();
}

// Refuses in two steps, each leaving a JavaScript exception pending, so callers return at once on
// false. On true, client_ is set, and callers use it without a test of their own.
bool Agent::InspectorGuard(const char* resource) {
  Environment* env = parent_env_;
  permission::Permission* permission = env->permission();
  if (!permission->Allows(env, permission::PermissionScope::kInspector,
                          resource)) {
    permission::Permission::ThrowAccessDenied(
        env, permission::PermissionScope::kInspector, resource);
    return false;
  }
  // A missing client is an ordinary error only in an environment that was never meant to have an
  // inspector. In any other, it means the call came before Start, and the CHECK below aborts.
  if (!env->should_create_inspector() && !client_) {
    v8::Isolate* isolate = env->isolate();
    isolate->ThrowException(
        OneByteString(isolate,
                      "This Environment was initialized without a "
                      "V8::Inspector"));
    return false;
  }
  CHECK_NOT_NULL(client_);
  return true;
}

// Creates the client, arms the debug signal and the exit hook, and starts the server if the
// options ask for it. False means only that no server runs; the client exists either way and takes
// in-process sessions. InitializeInspector therefore ignores the result and asks IsListening.
bool Agent::Start(const std::string& path, const DebugOptions& options,
                  std::shared_ptr<SharedHostPort> host_port, bool is_main) {
  path_ = path;
  debug_options_ = options;
  CHECK_NOT_NULL(host_port);
  host_port_ = host_port;

  // Must come before StartIoThread below, whose guard and thread handle both need the client.
  client_ = std::make_shared<VornInspectorClient>(parent_env_, is_main);
  if (parent_env_->owns_inspector()) {
    // A single-executable application runs its embedded program, which
    // holds credentials: no signal may open a debugger into it.
    bool start_signal_handler =
        (parent_env_->flags() & EnvironmentFlag::kNoStartDebugSignalHandler) ==
            0 &&
        !parent_env_->options()->disable_sigusr1 &&
        !sea::IsSingleExecutable();
    // Called even when the handler is not wanted; the flag carries that decision.
    ArmDebugSignal(this, start_signal_handler);
  }

  // The hook looks the agent up again when it runs, since it may be gone by then, and waits only
  // if a server or a session is still there.
  parent_env_->AtExit(
      [](void* env) {
        Agent* agent = static_cast<Environment*>(env)->inspector_agent();
        if (agent != nullptr && agent->IsActive()) agent->WaitForDisconnect();
      },
      parent_env_);

  // A worker never listens: its front ends arrive through the parent.
  if (parent_handle_ != nullptr || !is_main) return true;
  // The IO thread routes messages carrying a Target session id.
  SetWorkerSessionLookup(&TargetManager::WorkerForSession);
  // Without --inspect the environment stays ready but silent; RequestIoThreadStart or the
  // binding's open can still start the server later.
  if (!debug_options_.inspect || !debug_options_.debugger_attach_allowed)
    return false;
  // A host that does not resolve was likely meant as something else
  // (--inspect=notaport). Said once, naming the option; the program runs
  // on without a debugger, as when the server cannot start.
  if (!HostResolves(host_port_->host())) {
    const std::vector<std::string>& argv = parent_env_->argv();
    std::fprintf(stderr,
                 "%s: --inspect: \"%s\" is neither a port number nor a host "
                 "name that resolves (expected PORT, HOST or HOST:PORT); the "
                 "program runs without the debugger\n",
                 argv.empty() ? "vorn" : argv[0].c_str(),
                 host_port_->host().c_str());
    return false;
  }
  return StartIoThread();
}

// Can be called repeatedly: a running server answers true before the permission check, so a second
// request neither throws nor opens another port. False means a refusal, with an exception pending,
// or a server that could not start.
bool Agent::StartIoThread() {
  if (io_ != nullptr) return true;
  if (!InspectorGuard(kStartIoThread)) return false;
  io_ = InspectorIo::Start(client_->getThreadHandle(), path_, host_port_,
                           debug_options_.publish_uid);
  if (io_ == nullptr) return false;

  // Cluster workers wait for this message.
  v8::Isolate* isolate = parent_env_->isolate();
  v8::HandleScope handle_scope(isolate);
  // Enters the main context itself instead of relying on the caller's, as this runs from start-up,
  // from scripts and from interrupts.
  v8::Local<v8::Context> context = parent_env_->context();
  v8::Context::Scope context_scope(context);
  // The message is a courtesy on top of a server that already runs: it is left out when scripts
  // cannot run, and its failures do not change the result.
  if (parent_env_->can_call_into_js()) {
    v8::Local<v8::Object> message = v8::Object::New(isolate);
    (void)message->SetPrototype(context, v8::Object::New(isolate)).IsNothing();
    (void)message->Set(context, OneByteString(isolate, "cmd"),
                     OneByteString(isolate, "VORN_DEBUG_ENABLED")).IsNothing();
    (void)ProcessEmit(parent_env_, "internalMessage", message).IsEmpty();
  }
  return true;
}

// Ends the server only. In-process sessions stay, so IsActive may still be true afterwards.
void Agent::Stop() { io_.reset(); }

// Wider than IsListening: a single in-process session is enough, with no server at all.
bool Agent::IsActive() {
  if (client_ == nullptr) return false;
  return io_ != nullptr || client_->hasSessions();
}

std::string Agent::GetWsUrl() const {
  if (io_ == nullptr) return "";
  return io_->GetWsUrl();
}

// Returns null with an exception pending when the guard refuses. Otherwise the caller owns the
// session, which refers to the client only weakly and so does not keep it alive.
std::unique_ptr<InspectorSession> Agent::Connect(
    std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown) {
  if (!InspectorGuard(kConnect)) return nullptr;
  int session_id = client_->connectFrontend(std::move(delegate), holds_shutdown);
  return std::make_unique<SameThreadInspectorSession>(session_id, client_);
}

std::unique_ptr<InspectorSession> Agent::ConnectToMainThread(
    std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown) {
  if (!InspectorGuard(kConnectToMainThread)) return nullptr;
  if (parent_handle_ == nullptr) {
    // A worker whose parent has no inspector: refuse instead of aborting.
    v8::Isolate* isolate = parent_env_->isolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Value> error = v8::Exception::Error(
        OneByteString(isolate, "Inspector is not available"));
    (void)error.As<v8::Object>()
        ->Set(context, OneByteString(isolate, "code"),
              OneByteString(isolate, "ERR_INSPECTOR_NOT_AVAILABLE"))
        .IsNothing();
    // The error carries a code property, so that scripts can tell this case apart without
    // comparing message texts.
    isolate->ThrowException(error);
    return nullptr;
  }
  // The main thread's inspector calls the delegate from another thread, so it is wrapped with this
  // worker's own thread handle before it is handed over.
  std::unique_ptr<InspectorSessionDelegate> thread_safe =
      client_->getThreadHandle()->MakeDelegateThreadSafe(std::move(delegate));
  return parent_handle_->Connect(std::move(thread_safe), holds_shutdown);
}

// Makes the link for a new worker. A worker that starts a worker asks its own parent link for it,
// so nested workers are tied to the root's manager and not to the worker in between. Null when the
// guard refuses or there is no manager.
std::unique_ptr<ParentInspectorHandle> Agent::GetParentHandle(
    uint64_t thread_id, std::string_view url, std::string_view name) {
  if (!InspectorGuard(kGetParentHandle)) return nullptr;
  if (parent_handle_ != nullptr)
    return parent_handle_->NewParentInspectorHandle(thread_id, url, name);
  std::shared_ptr<WorkerManager> manager = client_->getWorkerManager();
  if (manager == nullptr) return nullptr;
  return manager->NewParentHandle(thread_id, url, name,
                                  GetNetworkResourceManager());
}

// Must run before Start and WaitForConnectByOptions: both recognise a worker by this link being
// set.
void Agent::SetParentHandle(
    std::unique_ptr<ParentInspectorHandle> parent_handle) {
  parent_handle_ = std::move(parent_handle);
}

std::shared_ptr<WorkerManager> Agent::GetWorkerManager() {
  if (!InspectorGuard(kGetWorkerManager)) return nullptr;
  return client_->getWorkerManager();
}

// A worker asks through its parent link, so the store is created once, in the root, on first use.
std::shared_ptr<NetworkResourceManager> Agent::GetNetworkResourceManager() {
  if (parent_handle_ != nullptr)
    return parent_handle_->GetNetworkResourceManager();
  if (!network_resource_manager_)
    network_resource_manager_ = std::make_shared<NetworkResourceManager>();
  return network_resource_manager_;
}

// Blocks the environment's thread until a front end is there or StopIfWaitingForConnect ends the
// wait.
void Agent::WaitForConnect() {
  if (!InspectorGuard(kWaitForConnect)) return;
  client_->waitForFrontendConnection();
}

// Returns true only if it waited. With --inspect-wait alone, the root waits but does not break,
// and its options stay as they are. With either break option it waits and also sets inspect and
// inspect_brk. A worker that inherited --inspect-brk while no front end asked for new workers to
// wait gets false from its parent link, has its three wait options cleared and runs on.
bool Agent::WaitForConnectByOptions() {
  if (client_ == nullptr) return false;
  bool wait_for_connect = debug_options_.inspect_brk ||
                          debug_options_.inspect_brk_vorn ||
                          debug_options_.inspect_wait;
  bool should_break =
      debug_options_.inspect_brk || debug_options_.inspect_brk_vorn;
  if (parent_handle_ != nullptr) {
    // A worker waits only when a front end of the root asked new workers
    // to: it has no server of its own, so the --inspect-brk and
    // --inspect-wait it inherited would wait for nobody, forever.
    should_break = parent_handle_->WaitForConnect();
    wait_for_connect = should_break;
    debug_options_.inspect_brk = should_break;
    debug_options_.inspect_brk_vorn = false;
    debug_options_.inspect_wait = false;
    parent_env_->options()->debug_options.inspect_brk = should_break;
    // Reported before the wait below: the front end that is to end the wait learns of this worker
    // through the root.
    parent_handle_->WorkerStarted(client_->getThreadHandle(), should_break);
  }
  if (!wait_for_connect && !should_break) return false;
  if (should_break) {
    // The rest of start-up then breaks on the first user statement.
    debug_options_.inspect = true;
    // inspect_brk_vorn implies inspect_brk, so both are recorded, here and in the environment's
    // options, which other code reads.
    debug_options_.inspect_brk = true;
    parent_env_->options()->debug_options.inspect = true;
    parent_env_->options()->debug_options.inspect_brk = true;
  }
  client_->waitForFrontendConnection();
  return true;
}

// Needs no permission check, as it only ends a wait.
void Agent::StopIfWaitingForConnect() {
  if (client_ == nullptr) return;
  client_->stopWaitingForFrontendConnection();
}

// Ends the debugging of this environment in a fixed order: the parent link, then the notice that
// the context is gone, then the wait for remote sessions.
void Agent::WaitForDisconnect() {
  if (!InspectorGuard(kWaitForDisconnect)) return;
  // Read before the reset below, which would make a worker look like the root.
  bool is_worker = parent_handle_ != nullptr;
  // Tells the root that this worker finished.
  parent_handle_.reset();
  if (client_->hasShutdownHoldingSession() && !is_worker) {
    std::fprintf(stderr, "Waiting for the debugger to disconnect...\n");
    std::fflush(stderr);
  }
  // The context is reported destroyed only when no session asked to keep it; such a session can go
  // on inspecting it during the wait.
  if (!client_->askSessionsToRetainContext()) client_->contextDestroyed();
  if (io_ != nullptr) {
    // New connections are shut out first, since otherwise each newcomer could prolong the wait.
    // Without a server there is no wait.
    io_->StopAcceptingNewConnections();
    client_->waitUntilSessionsDisconnect();
  }
}

void Agent::ReportUncaughtException(v8::Local<v8::Value> error,
                                    v8::Local<v8::Message> message) {
  // In-process sessions alone do not count: only a server can have a remote front end worth
  // stopping for. Listening also implies that client_ is set.
  if (!IsListening()) return;
  client_->ReportUncaughtException(error, message);
  WaitForDisconnect();
}

void Agent::ContextCreated(v8::Local<v8::Context> context,
                           const ContextInfo& info) {
  if (client_ != nullptr)
    client_->contextCreated(context, info.name, info.is_default);
}

// Checks no permission itself; the binding's callAndPauseOnStart does so before it calls this.
void Agent::PauseOnNextJavascriptStatement(const std::string& reason) {
  if (client_ != nullptr) client_->pauseSessionsOnNextStatement(reason);
}

// Stores the switch functions in the realm, then carries out a switch that was asked for too
// early. At most one of the two pending flags is set, as the CHECKs here enforce.
void Agent::RegisterAsyncHook(v8::Isolate* isolate,
                              v8::Local<v8::Function> enable,
                              v8::Local<v8::Function> disable) {
  Realm* realm = parent_env_->principal_realm();
  realm->set_inspector_enable_async_hooks(enable);
  realm->set_inspector_disable_async_hooks(disable);
  if (pending_enable_async_hook_) {
    CHECK(!pending_disable_async_hook_);
    // Cleared before the call, because EnableAsyncHook and DisableAsyncHook read the flags
    // themselves.
    pending_enable_async_hook_ = false;
    EnableAsyncHook();
  } else if (pending_disable_async_hook_) {
    pending_disable_async_hook_ = false;
    DisableAsyncHook();
  }
}

void Agent::EnableAsyncHook() {
  // Recorded before anything else: a postponed switch reads this value and not the request that
  // postponed it.
  async_hook_wanted_ = true;
  v8::HandleScope scope(parent_env_->isolate());
  v8::Local<v8::Function> enable =
      parent_env_->principal_realm()->inspector_enable_async_hooks();
  if (!enable.IsEmpty()) {
    ToggleAsyncHook(parent_env_->isolate(), enable);
  } else if (pending_disable_async_hook_) {
    CHECK(!pending_enable_async_hook_);
    // Before registration opposite requests cancel out: a disable followed by an enable leaves
    // nothing pending, as the hook was never switched.
    pending_disable_async_hook_ = false;
  } else {
    pending_enable_async_hook_ = true;
  }
}

void Agent::DisableAsyncHook() {
  async_hook_wanted_ = false;
  v8::HandleScope scope(parent_env_->isolate());
  v8::Local<v8::Function> disable =
      parent_env_->principal_realm()->inspector_disable_async_hooks();
  if (!disable.IsEmpty()) {
    ToggleAsyncHook(parent_env_->isolate(), disable);
  } else if (pending_enable_async_hook_) {
    CHECK(!pending_disable_async_hook_);
    pending_enable_async_hook_ = false;
  } else {
    pending_disable_async_hook_ = true;
  }
}

// Runs one of the registered functions now, or postpones the switch to the event loop when the
// debugger holds the program. Does nothing once scripts can no longer run.
void Agent::ToggleAsyncHook(v8::Isolate* isolate, v8::Local<v8::Function> fn) {
  if (!parent_env_->can_call_into_js()) return;
  CHECK(parent_env_->principal_realm()->has_run_bootstrapping_code());
  // A front end may ask while it holds the program paused, and the engine
  // runs no program code from inside its debugger: switch once the event
  // loop turns again.
  if (client_ != nullptr && client_->paused()) return ToggleAsyncHookLater();
  v8::HandleScope handle_scope(isolate);
  CHECK(!fn.IsEmpty());
  v8::Local<v8::Context> context = parent_env_->context();
  v8::TryCatch try_catch(isolate);
  (void)fn->Call(context, v8::Undefined(isolate), 0, nullptr).IsEmpty();
  // A first failure outside the postponed run is tried again from the event loop. In that run
  // toggling_later_ is set, so a second failure falls through to the abort below. A terminated
  // script counts as neither.
  if (try_catch.HasCaught() && !try_catch.HasTerminated() && !async_hook_toggle_scheduled_ &&
      !toggling_later_) {
    // Also refused inside the debugger's other hooks (a command that
    // arrived while stepping): the same remedy. A failure from the event
    // loop itself is a fault of the runtime.
    ToggleAsyncHookLater();
    return;
  }
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
    PrintCaughtException(isolate, context, try_catch);
    std::fprintf(stderr,
                 "Cannot toggle Inspector's AsyncHook, please report this.\n");
    std::fflush(stderr);
    std::abort();
  }
}

// Any number of requests share one immediate, and the last one wins: enable, disable, enable while
// paused runs the enable function once.
void Agent::ToggleAsyncHookLater() {
  if (async_hook_toggle_scheduled_) return;
  async_hook_toggle_scheduled_ = true;
  parent_env_->SetImmediate([this](Environment* env) {
    // Cleared first, so that a run which finds the program paused again can schedule another.
    async_hook_toggle_scheduled_ = false;
    toggling_later_ = true;
    if (async_hook_wanted_)
      EnableAsyncHook();
    else
      DisableAsyncHook();
    toggling_later_ = false;
  });
}

// Follows the pattern of RegisterAsyncHook: store both functions, clear the pending flag, then
// carry out the switch.
void Agent::SetupNetworkTracking(v8::Local<v8::Function> enable,
                                 v8::Local<v8::Function> disable) {
  Realm* realm = parent_env_->principal_realm();
  realm->set_inspector_enable_network_tracking(enable);
  realm->set_inspector_disable_network_tracking(disable);
  if (pending_enable_network_tracking_) {
    pending_enable_network_tracking_ = false;
    EnableNetworkTracking();
  } else if (pending_disable_network_tracking_) {
    pending_disable_network_tracking_ = false;
    DisableNetworkTracking();
  }
}

void Agent::EnableNetworkTracking() {
  // Several sessions may enable the Network domain; only the first request reaches the scripts.
  if (network_tracking_enabled_) return;
  v8::HandleScope scope(parent_env_->isolate());
  v8::Local<v8::Function> enable =
      parent_env_->principal_realm()->inspector_enable_network_tracking();
  if (enable.IsEmpty()) {
    // The latest request replaces an opposite one that is still waiting.
    pending_disable_network_tracking_ = false;
    pending_enable_network_tracking_ = true;
    return;
  }
  ToggleNetworkTracking(enable);
  network_tracking_enabled_ = true;
}

// Switches the tracking off only when no session needs it, so each session may call this as it
// leaves.
void Agent::DisableNetworkTracking() {
  // Another session still follows the traffic.
  if (client_ && client_->hasNetworkInspectingSession()) return;
  if (!network_tracking_enabled_) {
    // Not switched on yet: a pending enable is simply withdrawn.
    pending_enable_network_tracking_ = false;
    return;
  }
  v8::HandleScope scope(parent_env_->isolate());
  v8::Local<v8::Function> disable =
      parent_env_->principal_realm()->inspector_disable_network_tracking();
  if (disable.IsEmpty()) {
    pending_disable_network_tracking_ = true;
    return;
  }
  // While a session that holds shutdown is connected, the tracking stays on, and the flag with it.
  if (client_ && client_->hasShutdownHoldingSession()) return;
  ToggleNetworkTracking(disable);
  network_tracking_enabled_ = false;
}

void Agent::ToggleNetworkTracking(v8::Local<v8::Function> fn) {
  if (!parent_env_->can_call_into_js()) return;
  v8::Isolate* isolate = parent_env_->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = parent_env_->context();
  // A front end asked for this: a failure is reported, never fatal.
  v8::TryCatch try_catch(isolate);
  (void)fn->Call(context, v8::Undefined(isolate), 0, nullptr).IsEmpty();
  if (try_catch.HasCaught() && !try_catch.HasTerminated())
    PrintCaughtException(isolate, context, try_catch);
}

void Agent::EmitProtocolEvent(v8::Local<v8::Context> context,
                              std::string_view event,
                              v8::Local<v8::Object> params) {
  if (client_) client_->emitNotification(context, event, params);
}

// This and the three calls below are dropped when there is no client or its engine inspector is
// absent. The task pointer is only a key: all calls about one task must pass the same value.
void Agent::AsyncTaskScheduled(const v8_inspector::StringView& name,
                               void* task, bool recurring) {
  if (client_ && client_->inspector())
    client_->inspector()->asyncTaskScheduled(name, task, recurring);
}

void Agent::AsyncTaskCanceled(void* task) {
  if (client_ && client_->inspector())
    client_->inspector()->asyncTaskCanceled(task);
}

void Agent::AsyncTaskStarted(void* task) {
  if (client_ && client_->inspector())
    client_->inspector()->asyncTaskStarted(task);
}

void Agent::AsyncTaskFinished(void* task) {
  if (client_ && client_->inspector())
    client_->inspector()->asyncTaskFinished(task);
}

void Agent::ConsoleAPIMessage(v8::Local<v8::Context> context,
                              std::string_view type,
                              const v8::Local<v8::Value>* args, size_t argc) {
  if (client_ && client_->inspector())
    client_->inspector()->consoleAPIMessage(context, Utf8View(type), args,
                                            argc);
}

void Agent::RequestIoThreadStart() {
  // Any thread: the async handle wakes an idle loop, the interrupt a busy
  // script; whichever runs first starts the thread.
  if (!debug_options_.debugger_attach_allowed) return;
  SendDebugSignalAsync();
  // Both the async handle and the interrupt may end up running; the later one finds io_ set and
  // StartIoThread returns at once.
  parent_env_->RequestInterrupt([](Environment* env) {
    Agent* agent = env->inspector_agent();
    if (agent == nullptr) return;
    // An interrupt can land in the middle of any script, so it opens its own handle and context
    // scopes.
    v8::HandleScope handle_scope(env->isolate());
    v8::Context::Scope context_scope(env->context());
    // A refusal (permission) has nobody to throw to here.
    v8::TryCatch try_catch(env->isolate());
    agent->StartIoThread();
  });
  SendDebugSignalAsync();
}

// The path is the first program argument, or empty when there is none; a worker uses the URL from
// its parent link instead.
void InitializeInspector(
    Environment* env, std::unique_ptr<ParentInspectorHandle> parent_handle) {
  Agent* agent = env->inspector_agent();
  std::string path = env->argv().size() > 1 ? env->argv()[1] : std::string();
  // Computed before the handle is moved into the agent, since the moved pointer would be null and
  // prove nothing.
  bool is_main = parent_handle == nullptr && env->is_main_thread();
  if (parent_handle != nullptr) {
    path = parent_handle->url();
    agent->SetParentHandle(std::move(parent_handle));
  }
  CHECK(!agent->IsListening());
  agent->Start(path, env->options()->debug_options, agent->host_port(),
               is_main);
  // The server did not start (it said why): no waiting.
  if (env->options()->debug_options.inspect && !agent->IsListening()) return;
  // With this flag the caller runs WaitForInspectorFrontendByOptions itself, at a later point.
  if (env->flags() & EnvironmentFlag::kNoWaitForInspectorFrontend) return;
  WaitForInspectorFrontendByOptions(env);
}

void WaitForInspectorFrontendByOptions(Environment* env) {
  Agent* agent = env->inspector_agent();
  if (agent == nullptr) return;
  // The order matters: WaitForConnectByOptions clears inspect_brk_vorn in a worker, so only the
  // root can break at bootstrap.
  if (agent->WaitForConnectByOptions() && agent->options().inspect_brk_vorn)
    agent->PauseOnNextJavascriptStatement("Break at bootstrap");
}

}  // namespace vorn::inspector
