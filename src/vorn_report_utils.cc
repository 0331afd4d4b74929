// The report's "libuv" section: one object per loop handle, with what the
// handle's type can tell (paths, endpoints, timers, descriptors, queues).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "process_wrap.h"
#include "util.h"
#include "vorn.h"
#include "vorn_report.h"

namespace vorn::report {

namespace {

// Passed where a value is unknown, so that the key stays in the report with a null instead of
// vanishing.
const JSONWriter::Null null{};

// A name the library fills into a buffer (a pipe's or a watcher's path),
// growing it once when the library says the buffer is short. Empty when the
// call fails.
template <typename Handle, typename Getter>
std::string ReadName(Handle* handle, Getter get) {
  std::vector<char> buffer(1024);
  // In and out: the capacity when the getter is called, the length of the name when it returns.
  size_t size = buffer.size();
  int rc = get(handle, buffer.data(), &size);
  if (rc == UV_ENOBUFS) {
    // A short buffer makes libuv put the needed size here: for 1500 the buffer grows to 1501 and
    // the getter runs again. The CHECK guards the string built below from reading past the buffer.
    buffer.resize(size + 1);
    size = buffer.size();
    rc = get(handle, buffer.data(), &size);
    CHECK_LE(size, buffer.size());
  }
  // Covers the second call too, so a name that still does not fit gives an empty string.
  if (rc != 0) return {};
  return std::string(buffer.data(), size);
}

void WriteNameOrNull(JSONWriter* writer, const char* key,
                     const std::string& name) {
  if (name.empty())
    writer->json_keyvalue(key, null);
  else
    writer->json_keyvalue(key, name);
}

// Writes null for an unknown address, otherwise an object with the host, the numeric address and
// the port.
void ReportEndpoint(uv_handle_t* handle, const sockaddr* address,
                    const char* name, JSONWriter* writer,
                    bool exclude_network) {
  if (address == nullptr) {
    writer->json_keyvalue(name, null);
    return;
  }
  writer->json_objectstart(name);
  bool wrote_host = false;
  if (!exclude_network) {
    uv_getnameinfo_t request;
    // Without a callback libuv does the lookup synchronously, so the request can live on the
    // stack, but the thread may wait for name resolution. Excluding the network skips this call.
    // NI_NUMERICSERV avoids a service-name lookup, as the port is written as a number below.
    if (uv_getnameinfo(handle->loop, &request, nullptr, address,
                       NI_NUMERICSERV) == 0) {
      writer->json_keyvalue("host", request.host);
      wrote_host = true;
    }
  }
  char numeric[INET6_ADDRSTRLEN] = "";
  int port = 0;
  bool formatted = false;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    formatted = uv_ip4_name(in, numeric, sizeof(numeric)) == 0;
    // Ports are stored in network byte order. On a little-endian machine port 8080 (0x1F90) would
    // read as 36895 (0x901F) without ntohs().
    port = ntohs(in->sin_port);
    if (formatted) writer->json_keyvalue("ip4", numeric);
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    formatted = uv_ip6_name(in6, numeric, sizeof(numeric)) == 0;
    port = ntohs(in6->sin6_port);
    if (formatted) writer->json_keyvalue("ip6", numeric);
  }
  // When the lookup was skipped or failed, the numeric address stands in as the host, so readers
  // still find that key.
  if (!wrote_host && formatted) writer->json_keyvalue("host", numeric);
  writer->json_keyvalue("port", port);
  writer->json_objectend();
}

void ReportSocketEndpoints(uv_handle_t* handle, JSONWriter* writer,
                           bool exclude_network) {
  // sockaddr_storage has room for either address family. The two pointers below stay null unless
  // the query succeeds, so an unconnected socket gets a null remoteEndpoint.
  sockaddr_storage local, remote;
  int local_size = sizeof(local), remote_size = sizeof(remote);
  const sockaddr* local_address = nullptr;
  const sockaddr* remote_address = nullptr;
  auto* as_local = reinterpret_cast<sockaddr*>(&local);
  auto* as_remote = reinterpret_cast<sockaddr*>(&remote);
  if (handle->type == UV_TCP) {
    auto* tcp = reinterpret_cast<uv_tcp_t*>(handle);
    if (uv_tcp_getsockname(tcp, as_local, &local_size) == 0)
      local_address = as_local;
    if (uv_tcp_getpeername(tcp, as_remote, &remote_size) == 0)
      remote_address = as_remote;
  } else {
    auto* udp = reinterpret_cast<uv_udp_t*>(handle);
    if (uv_udp_getsockname(udp, as_local, &local_size) == 0)
      local_address = as_local;
    if (uv_udp_getpeername(udp, as_remote, &remote_size) == 0)
      remote_address = as_remote;
  }
  ReportEndpoint(handle, local_address, "localEndpoint", writer,
                 exclude_network);
  ReportEndpoint(handle, remote_address, "remoteEndpoint", writer,
                 exclude_network);
}

}  // namespace

std::string ValueToHexString(uint64_t value) {
  // Two characters for "0x", sixteen digits and the terminating zero make 19. The value 255 gives
  // 0x00000000000000ff.
  char text[19];
  std::snprintf(text, sizeof(text), "0x%016" PRIx64, value);
  return text;
}

// uv_walk passes one argument, already taken by the writer, so the choice of callback carries the
// network flag.
void WalkHandleNetwork(uv_handle_t* handle, void* arg) {
  WalkHandle(handle, static_cast<JSONWriter*>(arg), false);
}

void WalkHandleNoNetwork(uv_handle_t* handle, void* arg) {
  WalkHandle(handle, static_cast<JSONWriter*>(arg), true);
}

void WalkHandle(uv_handle_t* handle, JSONWriter* writer,
                bool exclude_network) {
  // A child started without a fork is held by a timer: listed as the
  // process it stands for.
  int pid = 0;
  const uv_handle_type type =
      IsChildProcessStandIn(handle, &pid) ? UV_PROCESS : handle->type;
  // Paired with json_end() at the bottom. The cases below leave by break, not return, because an
  // early return would leave the object open.
  writer->json_start();
  writer->json_keyvalue("type", uv_handle_type_name(type));
  writer->json_keyvalue("is_active", static_cast<bool>(uv_is_active(handle)));
  writer->json_keyvalue("is_referenced", static_cast<bool>(uv_has_ref(handle)));
  writer->json_keyvalue("address", ValueToHexString(handle));

  switch (type) {
    case UV_FS_EVENT:
      WriteNameOrNull(writer, "filename",
                      ReadName(reinterpret_cast<uv_fs_event_t*>(handle),
                               uv_fs_event_getpath));
      break;
    case UV_FS_POLL:
      WriteNameOrNull(writer, "filename",
                      ReadName(reinterpret_cast<uv_fs_poll_t*>(handle),
                               uv_fs_poll_getpath));
      break;
    case UV_TIMER: {
      auto* timer = reinterpret_cast<uv_timer_t*>(handle);
      // uv_timer_get_due_in clamps at 0: the due time is read from the
      // handle so an overdue timer shows a negative figure.
      const uint64_t timeout = timer->timeout;
      // The loop's cached time, not a fresh clock reading, so the figures are relative to the
      // loop's last time update.
      const uint64_t now = uv_now(handle->loop);
      // Both sides are made signed before subtracting: a timeout of 1000 at time 1250 gives -250,
      // where unsigned arithmetic would wrap to a huge number.
      const int64_t from_now =
          static_cast<int64_t>(timeout) - static_cast<int64_t>(now);
      writer->json_keyvalue("repeat", uv_timer_get_repeat(timer));
      writer->json_keyvalue("firesInMsFromNow", from_now);
      writer->json_keyvalue("expired", timeout <= now);
      break;
    }
    case UV_TTY: {
      int width, height;
      // Both sizes are uninitialized until this call succeeds, so they are written only then.
      if (uv_tty_get_winsize(reinterpret_cast<uv_tty_t*>(handle), &width,
                             &height) == 0) {
        writer->json_keyvalue("width", width);
        writer->json_keyvalue("height", height);
      }
      break;
    }
    case UV_NAMED_PIPE: {
      auto* pipe = reinterpret_cast<uv_pipe_t*>(handle);
      WriteNameOrNull(writer, "localEndpoint",
                      ReadName(pipe, uv_pipe_getsockname));
      WriteNameOrNull(writer, "remoteEndpoint",
                      ReadName(pipe, uv_pipe_getpeername));
      break;
    }
    case UV_TCP:
    case UV_UDP:
      ReportSocketEndpoints(handle, writer, exclude_network);
      break;
    case UV_PROCESS:
      if (handle->type == UV_PROCESS)
        pid = uv_process_get_pid(reinterpret_cast<uv_process_t*>(handle));
      writer->json_keyvalue("pid", pid);
      break;
    case UV_SIGNAL: {
      const int signum = reinterpret_cast<uv_signal_t*>(handle)->signum;
      writer->json_keyvalue("signum", signum);
      writer->json_keyvalue("signal", signo_string(signum));
      break;
    }
    default:
      break;
  }

  if (type == UV_NAMED_PIPE || type == UV_TCP || type == UV_UDP) {
    // The zeros matter: libuv reads the size when it is given 0, but sets it when given another
    // value. A failed query is reported as 0.
    int send_size = 0, recv_size = 0;
    if (uv_send_buffer_size(handle, &send_size) != 0) send_size = 0;
    if (uv_recv_buffer_size(handle, &recv_size) != 0) recv_size = 0;
    writer->json_keyvalue("sendBufferSize", send_size);
    writer->json_keyvalue("recvBufferSize", recv_size);
  }

  if (type == UV_NAMED_PIPE || type == UV_POLL || type == UV_TCP ||
      type == UV_TTY || type == UV_UDP) {
    uv_os_fd_t fd;
    // A handle without an open descriptor fails here, and both keys are then left out.
    if (uv_fileno(handle, &fd) == 0) {
      writer->json_keyvalue("fd", static_cast<int>(fd));
      static const char* const kStdio[] = {"stdin", "stdout", "stderr"};
      if (fd >= 0 && fd <= 2) writer->json_keyvalue("stdio", kStdio[fd]);
    }
  }

  // These three types are libuv streams, which makes the cast valid. UDP handles are not, so their
  // queue is read through separate calls below.
  if (type == UV_NAMED_PIPE || type == UV_TCP || type == UV_TTY) {
    auto* stream = reinterpret_cast<uv_stream_t*>(handle);
    writer->json_keyvalue("writeQueueSize",
                          static_cast<uint64_t>(stream->write_queue_size));
    writer->json_keyvalue("readable",
                          static_cast<bool>(uv_is_readable(stream)));
    writer->json_keyvalue("writable",
                          static_cast<bool>(uv_is_writable(stream)));
  }
  if (type == UV_UDP) {
    auto* udp = reinterpret_cast<uv_udp_t*>(handle);
    writer->json_keyvalue("writeQueueSize",
                          static_cast<uint64_t>(uv_udp_get_send_queue_size(udp)));
    writer->json_keyvalue("writeQueueCount",
                          static_cast<uint64_t>(uv_udp_get_send_queue_count(udp)));
  }
  writer->json_end();
}

}  // namespace vorn::report
