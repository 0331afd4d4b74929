// Small equivalents of calls that newer libuv releases have and the
// Debian libuv (1.44) lacks, written with plain socket calls.
#ifndef SRC_UV_COMPAT_H_
#define SRC_UV_COMPAT_H_

#include <uv.h>

#include <cstddef>

namespace vorn {
namespace uv_compat {

// Flag values of the newer interface.
constexpr unsigned int kPipeNoTruncate = 1;
constexpr unsigned int kTcpReusePort = 2;
constexpr unsigned int kUdpReusePort = 64;

// Keep-alive with interval and probe count (seconds, count).
int TcpKeepAlive(uv_tcp_t* handle, int enable, unsigned int delay,
                 unsigned int interval, unsigned int count);

// uv_tcp_bind that also understands kTcpReusePort.
int TcpBind(uv_tcp_t* handle, const struct sockaddr* addr,
            unsigned int flags);

// uv_udp_bind that also understands kUdpReusePort: the option is set on a
// socket made here before the bind.
int UdpBind(uv_udp_t* handle, const struct sockaddr* addr,
            unsigned int flags);

// Binds a local-domain socket to `name` of `length` bytes (a first byte NUL
// names an abstract socket) without ever truncating it.
int PipeBind(uv_pipe_t* handle, const char* name, size_t length);

// Starts a local-domain connect. Returns < 0 when it cannot start; 0 when
// libuv runs it (completion through `cb`); 1 when it completed at once
// (abstract names), and *status holds the outcome to report later.
int PipeConnect(uv_connect_t* req, uv_pipe_t* handle, const char* name,
                size_t length, uv_connect_cb cb, int* status);

}  // namespace uv_compat
}  // namespace vorn

#endif  // SRC_UV_COMPAT_H_
