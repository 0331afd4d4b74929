/*
 * Makes up for missing libuv calls by working on the socket descriptor directly. Where an option
 * must precede the bind, or a name cannot pass through libuv's C-string calls, the code makes the
 * socket itself, prepares it and hands it to the libuv handle with an open call. From a successful
 * open the handle owns the descriptor; until then the failure paths here close it. Errors come
 * back as negative libuv codes, translated from errno.
 */
#include "uv_compat.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vorn {
namespace uv_compat {

namespace {

int SetSocketOption(int fd, int level, int option, int value) {
  if (setsockopt(fd, level, option, &value, sizeof(value)) != 0)
    return uv_translate_sys_error(errno);
  return 0;
}

// Fills a local-domain address; names that do not fit are refused.
int MakeUnixAddress(const char* name, size_t length, sockaddr_un* addr,
                    socklen_t* addr_length) {
  // Tested first because name[0] is read next.
  if (length == 0) return UV_EINVAL;
  // A path needs room for its terminating NUL; an abstract name does not.
  size_t room = sizeof(addr->sun_path) - (name[0] == '\0' ? 0 : 1);
  // With Linux's 108-byte sun_path, a path may have 107 bytes and an abstract name all 108.
  if (length > room) return UV_EINVAL;
  // The zero fill supplies a path's terminating NUL, since only `length` bytes are copied in.
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  // The address length set below counts exactly the bytes given: in an abstract name each byte is
  // significant, so trailing zeros would name another socket.
  memcpy(addr->sun_path, name, length);
  *addr_length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  return 0;
}

// One int carries both outcomes: a descriptor is zero or more, a libuv error is negative.
int NewUnixSocket() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return fd < 0 ? uv_translate_sys_error(errno) : fd;
}

}  // namespace

int TcpKeepAlive(uv_tcp_t* handle, int enable, unsigned int delay,
                 unsigned int interval, unsigned int count) {
  int err = uv_tcp_keepalive(handle, enable, delay);
  if (err != 0 || !enable) return err;
  uv_os_fd_t fd;
  // Without a socket yet there is nothing more to set.
  if (uv_fileno(reinterpret_cast<uv_handle_t*>(handle), &fd) != 0) return 0;
  // Zero leaves the system's own interval in force; the same goes for count below.
  if (interval > 0) {
    err = SetSocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL,
                          static_cast<int>(interval));
    if (err != 0) return err;
  }
  if (count > 0) {
    err = SetSocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT,
                          static_cast<int>(count));
  }
  return err;
}

int TcpBind(uv_tcp_t* handle, const struct sockaddr* addr,
            unsigned int flags) {
  if (flags & kTcpReusePort) {
    uv_os_fd_t fd;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(handle), &fd) != 0) {
      // Make the socket now, so the option is set before the bind.
      fd = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                  0);
      if (fd < 0) return uv_translate_sys_error(errno);
      int err = uv_tcp_open(handle, fd);
      if (err != 0) {
        close(fd);
        return err;
      }
    }
    // Reached for both a new and an existing socket. On failure the descriptor is left open, as
    // the handle owns it by now.
    int err = SetSocketOption(fd, SOL_SOCKET, SO_REUSEPORT, 1);
    if (err != 0) return err;
  }
  // The extra bit is removed before libuv sees the flags: 3 (kTcpReusePort plus UV_TCP_IPV6ONLY)
  // goes on as 1.
  return uv_tcp_bind(handle, addr, flags & ~kTcpReusePort);
}

int UdpBind(uv_udp_t* handle, const struct sockaddr* addr,
            unsigned int flags) {
  if (flags & kUdpReusePort) {
    uv_os_fd_t fd;
    if (uv_fileno(reinterpret_cast<uv_handle_t*>(handle), &fd) != 0) {
      fd = socket(addr->sa_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                  0);
      if (fd < 0) return uv_translate_sys_error(errno);
      int err = uv_udp_open(handle, fd);
      if (err != 0) {
        close(fd);
        return err;
      }
    }
    int err = SetSocketOption(fd, SOL_SOCKET, SO_REUSEPORT, 1);
    if (err != 0) return err;
  }
  return uv_udp_bind(handle, addr, flags & ~kUdpReusePort);
}

int PipeBind(uv_pipe_t* handle, const char* name, size_t length) {
  sockaddr_un addr;
  socklen_t addr_length;
  // Even a plain path goes through this, for its length check alone: an overlong name is refused
  // before libuv sees it.
  int err = MakeUnixAddress(name, length, &addr, &addr_length);
  if (err != 0) return err;
  // Names with a NUL anywhere take the raw-socket route, as a C string would end at that byte.
  if (name[0] != '\0' && memchr(name, '\0', length) == nullptr) {
    // A path: libuv binds it and removes the file again on close.
    return uv_pipe_bind(handle, std::string(name, length).c_str());
  }
  int fd = NewUnixSocket();
  if (fd < 0) return fd;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), addr_length) != 0) {
    err = uv_translate_sys_error(errno);
    close(fd);
    return err;
  }
  err = uv_pipe_open(handle, fd);
  if (err != 0) close(fd);
  return err;
}

int PipeConnect(uv_connect_t* req, uv_pipe_t* handle, const char* name,
                size_t length, uv_connect_cb cb, int* status) {
  sockaddr_un addr;
  socklen_t addr_length;
  int err = MakeUnixAddress(name, length, &addr, &addr_length);
  if (err != 0) return err;
  if (name[0] != '\0' && memchr(name, '\0', length) == nullptr) {
    // uv_pipe_connect returns nothing; its failures arrive through cb.
    uv_pipe_connect(req, handle, std::string(name, length).c_str(), cb);
    return 0;
  }
  // Abstract names: a local connect finishes at once or fails at once.
  req->handle = reinterpret_cast<uv_stream_t*>(handle);
  int fd = NewUnixSocket();
  // On this route cb is not called: the return value 1 tells the caller to report *status itself.
  if (fd < 0) {
    *status = fd;
    return 1;
  }
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_length);
  } while (r != 0 && errno == EINTR);
  if (r != 0 && errno != EINPROGRESS) {
    *status = uv_translate_sys_error(errno);
    // errno was translated first, since close may overwrite it.
    close(fd);
    return 1;
  }
  *status = uv_pipe_open(handle, fd);
  if (*status != 0) close(fd);
  return 1;
}

}  // namespace uv_compat
}  // namespace vorn
