/*
 * Ties a c-ares resolver channel to the libuv loop and exposes it to scripts as ChannelWrap.
 * c-ares tells SockStateCallback which sockets to watch; each gets a poll task in task_list_, and
 * PollCallback or the timer hands control back through ares_process_fd, from where finished
 * queries run their own callbacks. last_query_ok_ and servers_are_default_ decide whether
 * EnsureServers rebuilds the channel, while active_query_count_ keeps SetServers from swapping
 * servers under a running query. The c-ares channel can be null after a failed rebuild, so the
 * script methods test for that.
 */
#include "cares_channel.h"

#include <netinet/in.h>

#include <cstring>

#include "cares_query.h"
#include "tracing/trace_event.h"
#include "cares_wrap.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace cares_wrap {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

void VornAresTask::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("channel", channel);
}

// Returns null when libuv cannot watch the socket. The task keeps a bare pointer to its channel;
// the channel's destructor closes the sockets, and with them the tasks, before the channel goes.
VornAresTask* VornAresTask::Create(ChannelWrap* channel, ares_socket_t sock) {
  auto* task = new VornAresTask();
  task->channel = channel;
  task->sock = sock;
  if (uv_poll_init_socket(channel->env()->event_loop(), &task->poll_handle,
                          sock) < 0) {
    // Never polled: its query ends by c-ares's time-out.
    delete task;
    return nullptr;
  }
  return task;
}

ChannelWrap::ChannelWrap(Environment* env, Local<Object> object, int timeout,
                         int tries, int max_timeout)
    : AsyncWrap(env, object, PROVIDER_DNSCHANNEL),
      timeout_(timeout),
      tries_(tries),
      max_timeout_(max_timeout) {
  // The script object decides the lifetime: once it is collected, this wrap is deleted and the
  // destructor tears the c-ares channel down.
  MakeWeak();
}

ChannelWrap::~ChannelWrap() {
  // c-ares ends the pending queries and reports each closed socket, which
  // closes its task.
  holder_.Destroy();
  // Comes after Destroy(), whose socket reports may already have closed the timer; the call then
  // finds a null handle and does nothing.
  CloseTimer();
}

void ChannelWrap::MemoryInfo(MemoryTracker* tracker) const {
  if (timer_handle_ != nullptr)
    tracker->TrackFieldWithSize("timer_handle", sizeof(*timer_handle_),
                                "uv_timer_t");
  tracker->TrackFieldWithSize("task_list",
                              task_list_.size() * sizeof(VornAresTask),
                              "VornAresTask::List");
}

// Only the fields named in the returned mask are read by c-ares, so a new option needs both its
// field and its bit. With timeout -1 and max_timeout 500 the first try gets 500 ms; with 5000 and
// 2000 it gets 2000; with -1 and 0 the -1 passes through and c-ares uses its own default.
int ChannelWrap::FillOptions(ares_options* options, int timeout, int tries,
                             int max_timeout, void* sock_state_data) {
  memset(options, 0, sizeof(*options));
  // Without this flag c-ares drops SERVFAIL, NOTIMP and REFUSED replies and moves on, so the
  // script would not see those codes.
  options->flags = ARES_FLAG_NOCHECKRESP;
  // This c-ares has no cap on the growing per-try time-out; the cap is
  // applied to the first try, later tries may wait longer.
  options->timeout = (max_timeout > 0 && (timeout < 0 || timeout > max_timeout))
                         ? max_timeout
                         : timeout;
  options->tries = tries;
  options->sock_state_cb = SockStateCallback;
  options->sock_state_cb_data = sock_state_data;
  // It also has no query cache, so nothing needs turning off.
  return ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES |
         ARES_OPT_SOCK_STATE_CB;
}

// The timer only prompts c-ares to look at its own time-outs, so its period bounds how late one is
// noticed: 250 gives 250, while 5000, 0 and -1 give 1000. Zero must not get through, as libuv
// would then fire once and not repeat; a negative number would turn into an enormous unsigned
// period.
uint64_t ChannelWrap::TimerPeriod(int timeout) {
  return (timeout >= 1 && timeout <= 1000) ? timeout : 1000;
}

int ChannelWrap::Setup() {
  ares_options options;
  int mask = FillOptions(&options, timeout_, tries_, max_timeout_, this);
  return holder_.Setup(&options, mask);
}

void ChannelWrap::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 3);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsInt32());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsInt32());
  Environment* env = Environment::GetCurrent(args);
  // No pointer is kept or freed here, not even when the set-up below fails: the wrap goes away
  // with its script object.
  auto* channel = new ChannelWrap(env, args.This(),
                                  args[0].As<Int32>()->Value(),
                                  args[1].As<Int32>()->Value(),
                                  args[2].As<Int32>()->Value());
  int status = channel->Setup();
  if (status != ARES_SUCCESS) {
    Isolate* isolate = env->isolate();
    isolate->ThrowException(v8::Exception::Error(
        OneByteString(isolate, AresErrorName(status))));
  }
}

void ChannelWrap::StartTimer() {
  if (timer_handle_ == nullptr) {
    timer_handle_ = new uv_timer_t();
    timer_handle_->data = this;
    uv_timer_init(env()->event_loop(), timer_handle_);
  } else if (uv_is_active(reinterpret_cast<uv_handle_t*>(timer_handle_))) {
    // A running timer is left alone, so opening another socket does not push back the next tick.
    return;
  }
  uint64_t period = TimerPeriod(timeout_);
  uv_timer_start(timer_handle_, TimeoutCallback, period, period);
}

// libuv uses the handle until its close callback runs in a later loop step, so the handle lives on
// the heap and is freed there, possibly after this channel is gone. Clearing the pointer at once
// lets StartTimer make a fresh timer while the old one is still closing.
void ChannelWrap::CloseTimer() {
  if (timer_handle_ == nullptr) return;
  env()->CloseHandle(timer_handle_, [](uv_timer_t* handle) { delete handle; });
  timer_handle_ = nullptr;
}

void ChannelWrap::TimeoutCallback(uv_timer_t* handle) {
  auto* channel = static_cast<ChannelWrap*>(handle->data);
  CHECK_EQ(channel->timer_handle(), handle);
  if (channel->cares_channel() == nullptr) return;
  // With no socket named for either direction, c-ares only handles queries whose time has run out.
  ares_process_fd(channel->cares_channel(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

void ChannelWrap::PollCallback(uv_poll_t* handle, int status, int events) {
  VornAresTask* task = ContainerOf(&VornAresTask::poll_handle, handle);
  ChannelWrap* channel = task->channel;
  // Restarts the countdown, since the ares_process_fd call below checks time-outs as well. With a
  // period of 1000 ms, activity 900 ms after a tick puts the next tick at 1900.
  if (channel->timer_handle_ != nullptr) uv_timer_again(channel->timer_handle_);
  ares_channel cares = channel->cares_channel();
  if (cares == nullptr) return;
  if (status < 0) {
    // Let c-ares see the error on both directions.
    ares_process_fd(cares, task->sock, task->sock);
    return;
  }
  // A read-only event passes the socket first and ARES_SOCKET_BAD second. During this call c-ares
  // may close the socket, which sends the task through CloseTask, so nothing may use the task
  // afterwards.
  ares_process_fd(cares, (events & UV_READABLE) ? task->sock : ARES_SOCKET_BAD,
                  (events & UV_WRITABLE) ? task->sock : ARES_SOCKET_BAD);
}

// The poll handle is a member of the task, so the whole task has to outlive the close and is
// deleted in its callback. The caller takes it out of task_list_ first.
void ChannelWrap::CloseTask(VornAresTask* task) {
  env()->CloseHandle(&task->poll_handle, [](uv_poll_t* handle) {
    delete ContainerOf(&VornAresTask::poll_handle, handle);
  });
}

// Called by c-ares whenever its interest in a socket changes; read and write both zero mean that
// the socket is being closed. The timer's life follows the sockets: the first one starts it and
// the last one to go closes it.
void ChannelWrap::SockStateCallback(void* data, ares_socket_t sock, int read,
                                    int write) {
  auto* channel = static_cast<ChannelWrap*>(data);
  auto it = channel->task_list_.find(sock);
  if (read || write) {
    VornAresTask* task;
    if (it == channel->task_list_.end()) {
      channel->StartTimer();
      task = VornAresTask::Create(channel, sock);
      if (task == nullptr) return;
      channel->task_list_.emplace(sock, task);
    } else {
      task = it->second;
    }
    // Starting a handle that is already active replaces its event set, so a socket going from
    // write to read interest keeps its task and stops reporting writable.
    uv_poll_start(&task->poll_handle,
                  (read ? UV_READABLE : 0) | (write ? UV_WRITABLE : 0),
                  PollCallback);
    return;
  }
  if (it != channel->task_list_.end()) {
    VornAresTask* task = it->second;
    // Erased before closing because the system may reuse the descriptor number at once, and the
    // new socket must get a task of its own rather than one that is closing.
    channel->task_list_.erase(it);
    channel->CloseTask(task);
  }
  if (channel->task_list_.empty()) channel->CloseTimer();
}

void ChannelWrap::EnsureServers() {
  // Both conditions must hold to go on: the last query was refused, and the servers are not yet
  // known to come from a script or a real configuration.
  if (last_query_ok_ || !servers_are_default_) return;
  if (cares_channel() == nullptr) return;
  ares_addr_port_node* servers = nullptr;
  ares_get_servers_ports(cares_channel(), &servers);
  if (servers == nullptr) return;
  bool lone_loopback = false;
  // c-ares falls back to a single loopback server when it finds no configuration, so exactly that
  // list is taken as a sign that the configuration may have been missing. Two entries, even both
  // loopback, do not count.
  if (servers->next == nullptr) {
    static const in6_addr loopback6 = IN6ADDR_LOOPBACK_INIT;
    lone_loopback =
        (servers->family == AF_INET &&
         servers->addr.addr4.s_addr == htonl(INADDR_LOOPBACK)) ||
        (servers->family == AF_INET6 &&
         memcmp(&servers->addr.addr6, &loopback6, sizeof(loopback6)) == 0);
  }
  // The list is a copy allocated by c-ares and has to go back through its own free function; the
  // verdict is already in a local.
  ares_free_data(servers);
  if (!lone_loopback) {
    // Remembers that a real server list was found, so later calls return at the first test even
    // after a refused query.
    servers_are_default_ = false;
    return;
  }
  // Pending queries are ended by this and report back through their callbacks. The timer is closed
  // next, so that the new channel starts one of its own with its first socket.
  holder_.Destroy();
  CloseTimer();
  // A failed set-up leaves no channel: the queries then fail with
  // ENOTINITIALIZED instead of reaching a destroyed one.
  Setup();
}

// Query adds one before sending; queuing a response, or a failed send, takes it off again. The
// count therefore drops before the script's callback runs, and a second decrement for one query
// aborts here.
void ChannelWrap::ModifyActivityQueryCount(int delta) {
  active_query_count_ += delta;
  CHECK_GE(active_query_count_, 0);
}

// Gives the script an array of [address, port] pairs, or an empty array when there is no channel.
void ChannelWrap::GetServers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.This());
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Array> result = Array::New(isolate);
  if (channel->cares_channel() == nullptr) {
    args.GetReturnValue().Set(result);
    return;
  }
  ares_addr_port_node* servers = nullptr;
  CHECK_EQ(ares_get_servers_ports(channel->cares_channel(), &servers),
           ARES_SUCCESS);
  uint32_t i = 0;
  for (ares_addr_port_node* cur = servers; cur != nullptr; cur = cur->next) {
    char ip[INET6_ADDRSTRLEN];
    CHECK_EQ(uv_inet_ntop(cur->family, &cur->addr, ip, sizeof(ip)), 0);
    Local<Value> pair[] = {OneByteString(isolate, ip),
                           Integer::New(isolate, cur->udp_port)};
    // Nothing means a script exception is pending. Breaking out instead of returning still frees
    // the server list below.
    if (result->Set(context, i++, Array::New(isolate, pair, arraysize(pair)))
            .IsNothing())
      break;
  }
  ares_free_data(servers);
  args.GetReturnValue().Set(result);
}

// Takes an array of [family, address, port] entries with family 4 or 6, and returns a c-ares
// status or kPendingQueries. Entries of another shape abort the process through the CHECKs, so the
// calling script must have checked them; a bad port or address text only yields ARES_EBADSTR.
void ChannelWrap::SetServers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.This());
  if (channel->active_query_count_ != 0) {
    args.GetReturnValue().Set(kPendingQueries);
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsArray());
  if (channel->cares_channel() == nullptr) {
    args.GetReturnValue().Set(ARES_ENOTINITIALIZED);
    return;
  }
  Local<Array> list = args[0].As<Array>();
  uint32_t length = list->Length();
  if (length == 0) {
    args.GetReturnValue().Set(
        ares_set_servers(channel->cares_channel(), nullptr));
    return;
  }
  Local<Context> context = env->context();
  // Sized once and never grown, because the nodes link to each other by address and a reallocation
  // would break the chain.
  std::vector<ares_addr_port_node> servers(length);
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> element;
    // A getter on the list may throw; the return leaves that exception pending and the old servers
    // in place.
    if (!list->Get(context, i).ToLocal(&element)) return;
    CHECK(element->IsArray());
    Local<Array> entry = element.As<Array>();
    Local<Value> family_value, address_value, port_value;
    if (!entry->Get(context, 0).ToLocal(&family_value) ||
        !entry->Get(context, 1).ToLocal(&address_value) ||
        !entry->Get(context, 2).ToLocal(&port_value))
      return;
    CHECK(family_value->IsInt32());
    CHECK(address_value->IsString());
    CHECK(port_value->IsInt32());
    int family_number = family_value.As<Int32>()->Value();
    int port = port_value.As<Int32>()->Value();
    // A server text ending in ":0" gets here; it names no usable server.
    if (port <= 0 || port > 65535) {
      args.GetReturnValue().Set(ARES_EBADSTR);
      return;
    }
    ares_addr_port_node* node = &servers[i];
    switch (family_number) {
      case 4: node->family = AF_INET; break;
      case 6: node->family = AF_INET6; break;
      default: CHECK(0 && "Bad address family");
    }
    node->udp_port = port;
    node->tcp_port = port;
    Utf8Value address(env->isolate(), address_value);
    if (uv_inet_pton(node->family, *address, &node->addr) != 0) {
      args.GetReturnValue().Set(ARES_EBADSTR);
      return;
    }
    node->next = i + 1 < length ? &servers[i + 1] : nullptr;
  }
  // Reached only when all entries were read, so a bad entry further down the list never leaves
  // half of it installed.
  int status = ares_set_servers_ports(channel->cares_channel(), servers.data());
  if (status == ARES_SUCCESS) channel->servers_are_default_ = false;
  args.GetReturnValue().Set(status);
}

// Takes one address, or one IPv4 and one IPv6 address in either order. first_family records what
// the first was, so that a second of the same family can be rejected.
void ChannelWrap::SetLocalAddress(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.This());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args.Length() == 2);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsString());
  ares_channel cares = channel->cares_channel();
  if (cares == nullptr) return;

  Isolate* isolate = env->isolate();
  unsigned char address[sizeof(in6_addr)];
  int first_family;
  {
    Utf8Value ip(isolate, args[0]);
    if (uv_inet_pton(AF_INET, *ip, address) == 0) {
      // c-ares wants the IPv4 address as a number in host order but the IPv6 address as
      // network-order bytes, hence ntohl here and not below.
      ares_set_local_ip4(cares, ntohl(*reinterpret_cast<uint32_t*>(address)));
      first_family = AF_INET;
    } else if (uv_inet_pton(AF_INET6, *ip, address) == 0) {
      ares_set_local_ip6(cares, address);
      first_family = AF_INET6;
    } else {
      THROW_ERR_INVALID_ARG_VALUE(isolate, "Invalid IP address.");
      return;
    }
  }
  // With a single address the other family is reset to all zeros, meaning any local address, so a
  // value from an earlier call does not linger.
  if (args[1]->IsUndefined()) {
    if (first_family == AF_INET) {
      memset(address, 0, sizeof(address));
      ares_set_local_ip6(cares, address);
    } else {
      ares_set_local_ip4(cares, 0);
    }
    return;
  }
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  Utf8Value ip(isolate, args[1]);
  if (uv_inet_pton(AF_INET, *ip, address) == 0) {
    if (first_family == AF_INET) {
      THROW_ERR_INVALID_ARG_VALUE(isolate,
                                  "Cannot specify two IPv4 addresses.");
      return;
    }
    ares_set_local_ip4(cares, ntohl(*reinterpret_cast<uint32_t*>(address)));
  } else if (uv_inet_pton(AF_INET6, *ip, address) == 0) {
    if (first_family == AF_INET6) {
      THROW_ERR_INVALID_ARG_VALUE(isolate,
                                  "Cannot specify two IPv6 addresses.");
      return;
    }
    ares_set_local_ip6(cares, address);
  } else {
    THROW_ERR_INVALID_ARG_VALUE(isolate, "Invalid IP address.");
  }
}

void ChannelWrap::Cancel(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.This());
  if (DnsTraced()) tracing::AddTraceEvent('I', DnsTraceFlag(), "cancel");
  // Each pending query ends with ARES_ECANCELLED through its usual callback, and the channel stays
  // usable.
  if (channel->cares_channel() != nullptr) ares_cancel(channel->cares_channel());
}

void InitializeChannel(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> channel = NewFunctionTemplate(isolate, ChannelWrap::New);
  // Room for the native pointer that ASSIGN_OR_RETURN_UNWRAP reads back from the script object.
  channel->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  channel->Inherit(AsyncWrap::GetConstructorTemplate(env));
  AddQueryMethods(isolate, channel);
  SetProtoMethodNoSideEffect(isolate, channel, "getServers",
                             ChannelWrap::GetServers);
  SetProtoMethod(isolate, channel, "setServers", ChannelWrap::SetServers);
  SetProtoMethod(isolate, channel, "setLocalAddress",
                 ChannelWrap::SetLocalAddress);
  SetProtoMethod(isolate, channel, "cancel", ChannelWrap::Cancel);
  SetConstructorFunction(env->context(), target, "ChannelWrap", channel);
}

// A startup snapshot can only refer to native functions registered here, so a method added in
// InitializeChannel needs a matching line.
void RegisterChannelExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(ChannelWrap::New);
  RegisterQueryExternalReferences(registry);
  registry->Register(ChannelWrap::GetServers);
  registry->Register(ChannelWrap::SetServers);
  registry->Register(ChannelWrap::SetLocalAddress);
  registry->Register(ChannelWrap::Cancel);
}

}  // namespace cares_wrap
}  // namespace vorn
