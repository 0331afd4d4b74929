// The sock_* calls on preopened listeners and the connections they accept.
#include "internal.h"

namespace {

// Implements receive, send, shutdown and accept on sockets held in the descriptor table. Each call
// checks its arguments, then uses EntryLock to look the descriptor up with the socket rights and
// keep its mutex until return, so the entry stays locked even while the call waits on the loop.
// The waiting itself is done by the synchronous helpers or, for accept, by running the loop here.
// libuv errors are translated before they go back to the guest.
class EntryLock {
 public:
  ~EntryLock() {
    if (entry_ != nullptr) uv_mutex_unlock(&entry_->mutex);
  }
  tavrel_errno_t Get(tavrel_t* instance, tavrel_fd_t fd) {
    if (instance == nullptr) return TAVREL_EINVAL;
    tavrel_errno_t err =
        tavrel_fd_table_get(instance->fds, fd, &entry_, tavrel__socket_rights, 0);
    // The entry is already locked at this point; the destructor releases it on this error too.
    if (err == TAVREL_ESUCCESS && entry_->sock == nullptr) err = TAVREL_ENOTSOCK;
    return err;
  }
  tavrel_fd_wrap_t* operator->() const { return entry_; }

 private:
  tavrel_fd_wrap_t* entry_ = nullptr;
};

}  // namespace

tavrel_errno_t tavrel_sock_recv(tavrel_t* instance, tavrel_fd_t sock,
                                const tavrel_iovec_t* ri_data,
                                size_t ri_data_len, tavrel_riflags_t ri_flags,
                                tavrel_size_t* ro_datalen,
                                tavrel_roflags_t* ro_flags) {
  if (instance == nullptr || ri_data == nullptr || ro_datalen == nullptr ||
      ro_flags == nullptr)
    return TAVREL_EINVAL;
  if (ri_flags != 0) return TAVREL_ENOTSUP;
  if (ri_data_len == 0) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, sock);
  if (err != TAVREL_ESUCCESS) return err;
  ssize_t nread = 0;
  // One call fills the first buffer at most; further ones are ignored, and the guest learns from
  // ro_datalen how much arrived.
  int r = tavrel__read_stream_sync(entry->sock, static_cast<char*>(ri_data[0].buf),
                                   ri_data[0].buf_len, &nread);
  // Two kinds of failure are kept apart: r tells that reading could not start or the loop ran dry,
  // nread carries the result of the read itself.
  if (r != 0) return tavrel__translate_uv_error(r);
  // End of stream is a read of zero bytes, as for any descriptor.
  if (nread == UV_EOF) nread = 0;
  else if (nread < 0) return tavrel__translate_uv_error(static_cast<int>(nread));
  *ro_datalen = static_cast<tavrel_size_t>(nread);
  *ro_flags = 0;
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_sock_send(tavrel_t* instance, tavrel_fd_t sock,
                                const tavrel_ciovec_t* si_data,
                                size_t si_data_len, tavrel_siflags_t si_flags,
                                tavrel_size_t* so_datalen) {
  if (si_flags != 0) return TAVREL_EINVAL;
  if (instance == nullptr || si_data == nullptr || so_datalen == nullptr)
    return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, sock);
  if (err != TAVREL_ESUCCESS) return err;
  // At least one element is requested, because calloc of zero elements may return null and would
  // pass for lack of memory.
  auto* bufs = static_cast<uv_buf_t*>(
      tavrel__calloc(instance, si_data_len ? si_data_len : 1, sizeof(uv_buf_t)));
  if (bufs == nullptr) return TAVREL_ENOMEM;
  for (size_t i = 0; i < si_data_len; i++)
    bufs[i] = uv_buf_init(static_cast<char*>(const_cast<void*>(si_data[i].buf)),
                          si_data[i].buf_len);
  // uv_try_write does not wait: it may send part of the data, reported in so_datalen, or fail with
  // UV_EAGAIN when nothing can be sent now.
  int r = uv_try_write(entry->sock, bufs, static_cast<unsigned>(si_data_len));
  tavrel__free(instance, bufs);
  if (r < 0) return tavrel__translate_uv_error(r);
  *so_datalen = static_cast<tavrel_size_t>(r);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_sock_shutdown(tavrel_t* instance, tavrel_fd_t sock,
                                    tavrel_sdflags_t how) {
  // Any bit besides TAVREL_SHUT_WR is refused, so the read side cannot be shut down on its own or
  // together with the write side.
  if (how & ~TAVREL_SHUT_WR) return TAVREL_ENOTSUP;
  if (instance == nullptr) return TAVREL_EINVAL;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, sock);
  if (err != TAVREL_ESUCCESS) return err;
  // Asking for nothing succeeds, but only after the descriptor has proved to be a socket.
  if (how == 0) return TAVREL_ESUCCESS;
  int r = tavrel__shutdown_stream_sync(entry->sock);
  if (r != 0) return tavrel__translate_uv_error(r);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_sock_accept(tavrel_t* instance, tavrel_fd_t sock,
                                  tavrel_fdflags_t flags, tavrel_fd_t* fd) {
  if (instance == nullptr || fd == nullptr) return TAVREL_EINVAL;
  if (flags != 0 && flags != TAVREL_FDFLAG_NONBLOCK) return TAVREL_ENOTSUP;
  EntryLock entry;
  tavrel_errno_t err = entry.Get(instance, sock);
  if (err != TAVREL_ESUCCESS) return err;
  auto* client = static_cast<uv_tcp_t*>(tavrel__malloc(instance, sizeof(uv_tcp_t)));
  if (client == nullptr) return TAVREL_ENOMEM;
  int r = uv_tcp_init(entry->sock->loop, client);
  if (r != 0) {
    // A handle that failed to initialise is freed directly; from here on it belongs to the loop
    // and must go through uv_close.
    tavrel__free(instance, client);
    return tavrel__translate_uv_error(r);
  }
  auto* stream = reinterpret_cast<uv_stream_t*>(client);
  for (;;) {
    r = uv_accept(entry->sock, stream);
    // UV_EAGAIN means no connection is pending. A nonblocking caller gets that error, others run
    // the loop until one arrives.
    if (r != UV_EAGAIN || flags == TAVREL_FDFLAG_NONBLOCK) break;
    // Zero means the loop has nothing active left, so waiting longer could not bring a connection.
    if (uv_run(entry->sock->loop, UV_RUN_ONCE) == 0) {
      r = UV_ECONNABORTED;
      break;
    }
  }
  if (r == 0) {
    tavrel_fd_wrap_t* accepted;
    err = tavrel_fd_table_insert(instance, instance->fds, -1, stream, nullptr,
                                 nullptr, TAVREL_FILETYPE_SOCKET_STREAM,
                                 tavrel__socket_rights, TAVREL_RIGHTS_ALL, 1,
                                 &accepted);
    if (err == TAVREL_ESUCCESS) {
      *fd = accepted->id;
      // The new entry comes back locked and has to be released before the guest can use it.
      uv_mutex_unlock(&accepted->mutex);
      return TAVREL_ESUCCESS;
    }
  } else {
    err = tavrel__translate_uv_error(r);
  }
  // Reached when accepting or inserting failed; the client handle is still owned here.
  tavrel__free_handle_sync(instance, reinterpret_cast<uv_handle_t*>(client));
  return err;
}
