// The library instance: options, allocator, arguments and environment,
// preopened directories and sockets, and the process calls.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"

namespace {

// Builds and tears down a library instance and answers the guest's calls for arguments,
// environment, exit, signals, random bytes and yielding. tavrel_init zeroes the instance, chooses
// an allocator and lets InitInstance pack the strings, create the descriptor table and add the
// preopened directories and sockets; a failure at any step ends in tavrel_destroy. Memory for the
// instance's members goes through the tavrel__ wrappers, so the allocator must be set before
// anything else. The loop exists only if sockets were preopened. These default functions ignore
// the user data argument.
void* DefaultMalloc(size_t size, void*) { return malloc(size); }
void DefaultFree(void* ptr, void*) { free(ptr); }
void* DefaultCalloc(size_t count, size_t size, void*) { return calloc(count, size); }
void* DefaultRealloc(void* ptr, size_t size, void*) { return realloc(ptr, size); }

const tavrel_mem_t default_allocator = {nullptr, DefaultMalloc, DefaultFree,
                                        DefaultCalloc, DefaultRealloc};

// uv_listen wants a callback, but there is nothing to do in it: the connection stays pending until
// tavrel_sock_accept calls uv_accept.
void NoopConnection(uv_stream_t*, int) {}

// Packs strings back to back with their NULs; fills count, buffer, size.
tavrel_errno_t PackStrings(tavrel_t* instance, const char* const* strings,
                           uint32_t count, uint32_t* out_count, char*** out_ptrs,
                           char** out_buf, uint32_t* out_size) {
  // The sum is kept in 64 bits so that a total too large for the 32-bit size fields is noticed and
  // not wrapped.
  uint64_t size = 0;
  for (uint32_t i = 0; i < count; i++) size += strlen(strings[i]) + 1;
  if (size > UINT32_MAX) return TAVREL_E2BIG;
  *out_count = count;
  *out_size = static_cast<uint32_t>(size);
  // Each string counts at least its NUL, so zero means there are no strings. Both pointers then
  // stay as they were, null in a fresh instance.
  if (size == 0) return TAVREL_ESUCCESS;
  *out_buf = static_cast<char*>(tavrel__malloc(instance, size));
  if (*out_buf == nullptr) return TAVREL_ENOMEM;
  *out_ptrs = static_cast<char**>(tavrel__calloc(instance, count, sizeof(char*)));
  // The first buffer is not freed here: it already hangs on the instance, and tavrel_destroy
  // releases it.
  if (*out_ptrs == nullptr) return TAVREL_ENOMEM;
  size_t offset = 0;
  // For "a" and "bc" the size is 2 + 3 = 5, and the pointers go to offsets 0 and 2.
  for (uint32_t i = 0; i < count; i++) {
    size_t len = strlen(strings[i]) + 1;
    memcpy(*out_buf + offset, strings[i], len);
    (*out_ptrs)[i] = *out_buf + offset;
    offset += len;
  }
  return TAVREL_ESUCCESS;
}

// Resolves the host path, opens it as a directory and enters it in the table under the guest's
// name. Resolving comes first so that the table is given the real path, free of symbolic links.
tavrel_errno_t AddPreopen(tavrel_t* instance, const tavrel_preopen_t& preopen) {
  uv_fs_t req;
  int r = uv_fs_realpath(nullptr, &req, preopen.real_path, nullptr);
  if (r != 0) {
    uv_fs_req_cleanup(&req);
    return tavrel__translate_uv_error(r);
  }
  size_t len = strlen(static_cast<const char*>(req.ptr));
  char* real_path = static_cast<char*>(tavrel__malloc(instance, len + 1));
  if (real_path == nullptr) {
    uv_fs_req_cleanup(&req);
    return TAVREL_ENOMEM;
  }
  // The resolved path lives in the request, so it has to be copied before the cleanup; the same
  // request is then used for the open.
  memcpy(real_path, req.ptr, len + 1);
  uv_fs_req_cleanup(&req);
  // O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the
  // descriptor from programs the process may execute.
  r = uv_fs_open(nullptr, &req, real_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                 0666, nullptr);
  uv_fs_req_cleanup(&req);
  if (r < 0) {
    tavrel__free(instance, real_path);
    if (r == UV_ENOTDIR) return TAVREL_ENOTDIR;
    return tavrel__translate_uv_error(r);
  }
  tavrel_errno_t err = tavrel_fd_table_insert_preopen(
      instance, instance->fds, r, preopen.mapped_path, real_path);
  tavrel__free(instance, real_path);
  // r is still the host descriptor here. Until insertion succeeds it belongs to this function,
  // which has to close it.
  if (err != TAVREL_ESUCCESS) {
    uv_fs_close(nullptr, &req, r, nullptr);
    uv_fs_req_cleanup(&req);
  }
  return err;
}

tavrel_errno_t AddPreopenSocket(tavrel_t* instance,
                                const tavrel_preopen_socket_t& socket) {
  struct sockaddr_in addr;
  int r = uv_ip4_addr(socket.address, socket.port, &addr);
  // uv_ip4_addr accepts numeric IPv4 addresses only, so a host name ends here.
  if (r != 0) return TAVREL_EINVAL;
  auto* tcp = static_cast<uv_tcp_t*>(tavrel__malloc(instance, sizeof(uv_tcp_t)));
  if (tcp == nullptr) return TAVREL_ENOMEM;
  r = uv_tcp_init(instance->loop, tcp);
  if (r != 0) {
    // Not yet part of the loop, so a plain free is enough. After a successful init the handle
    // needs the closing path at the end.
    tavrel__free(instance, tcp);
    return tavrel__translate_uv_error(r);
  }
  // A failed bind must fail the instance: ignoring it would leave a
  // listener on whatever address the system picks.
  r = uv_tcp_bind(tcp, reinterpret_cast<const sockaddr*>(&addr), 0);
  if (r == 0)
    r = uv_listen(reinterpret_cast<uv_stream_t*>(tcp), 128, NoopConnection);
  // Insertion is attempted only if bind and listen both worked; one error value then covers the
  // three steps for the cleanup below.
  tavrel_errno_t err = r != 0 ? tavrel__translate_uv_error(r)
                              : tavrel_fd_table_insert_preopen_socket(
                                    instance, instance->fds, tcp);
  if (err != TAVREL_ESUCCESS)
    tavrel__free_handle_sync(instance, reinterpret_cast<uv_handle_t*>(tcp));
  return err;
}

// Does the fallible part of setup. It returns at the first error without undoing earlier steps,
// because tavrel_init then calls tavrel_destroy, which finds finished pieces through the
// instance's fields.
tavrel_errno_t InitInstance(tavrel_t* instance, const tavrel_options_t* options) {
  tavrel_errno_t err =
      PackStrings(instance, options->argv, options->argc, &instance->argc,
                  &instance->argv, &instance->argv_buf, &instance->argv_buf_size);
  if (err != TAVREL_ESUCCESS) return err;
  uint32_t envc = 0;
  // The environment is a list ended by a null pointer, whereas argv comes with a count. A null
  // envp counts as empty.
  if (options->envp != nullptr)
    while (options->envp[envc] != nullptr) envc++;
  err = PackStrings(instance, options->envp, envc, &instance->envc,
                    &instance->env, &instance->env_buf, &instance->env_buf_size);
  if (err != TAVREL_ESUCCESS) return err;
  // Preopen entries are checked before the table exists, so a bad one fails the call before any
  // directory is opened or socket bound.
  for (uint32_t i = 0; i < options->preopen_count; i++) {
    if (options->preopens[i].mapped_path == nullptr ||
        options->preopens[i].real_path == nullptr)
      return TAVREL_EINVAL;
  }
  for (uint32_t i = 0; i < options->preopen_socket_count; i++) {
    // Port 0 passes, which lets the system choose a port.
    if (options->preopen_sockets[i].address == nullptr ||
        options->preopen_sockets[i].port < 0 ||
        options->preopen_sockets[i].port > 65535)
      return TAVREL_EINVAL;
  }
  err = tavrel_fd_table_init(instance, options);
  if (err != TAVREL_ESUCCESS) return err;
  for (uint32_t i = 0; i < options->preopen_count; i++) {
    err = AddPreopen(instance, options->preopens[i]);
    if (err != TAVREL_ESUCCESS) return err;
  }
  if (options->preopen_socket_count > 0) {
    instance->loop = static_cast<uv_loop_t*>(
        tavrel__malloc(instance, sizeof(uv_loop_t)));
    if (instance->loop == nullptr) return TAVREL_ENOMEM;
    int r = uv_loop_init(instance->loop);
    if (r != 0) {
      tavrel__free(instance, instance->loop);
      // Cleared so that tavrel_destroy does not close a loop that never came up and free it a
      // second time.
      instance->loop = nullptr;
      return tavrel__translate_uv_error(r);
    }
    for (uint32_t i = 0; i < options->preopen_socket_count; i++) {
      err = AddPreopenSocket(instance, options->preopen_sockets[i]);
      if (err != TAVREL_ESUCCESS) return err;
    }
  }
  return TAVREL_ESUCCESS;
}

// Copies the packed strings in one piece and rebuilds the pointers for the new place. The caller
// must provide count pointers and size bytes, the numbers given by the matching sizes call;
// nothing is checked here.
tavrel_errno_t CopyStrings(char** ptrs, char* buf, char* const* own_ptrs,
                           const char* own_buf, uint32_t count, uint32_t size) {
  memcpy(buf, own_buf, size);
  // The distance from the start of the own buffer is the same in the copy. Offsets 0 and 2 with
  // buf at 1000 give 1000 and 1002.
  for (uint32_t i = 0; i < count; i++) ptrs[i] = buf + (own_ptrs[i] - own_buf);
  return TAVREL_ESUCCESS;
}

}  // namespace

void* tavrel__malloc(const tavrel_t* instance, size_t size) {
  return instance->allocator->malloc(size, instance->allocator->mem_user_data);
}

void tavrel__free(const tavrel_t* instance, void* ptr) {
  // A custom free function is thus never handed a null pointer, and cleanup may pass fields that
  // were not filled.
  if (ptr == nullptr) return;
  instance->allocator->free(ptr, instance->allocator->mem_user_data);
}

void* tavrel__calloc(const tavrel_t* instance, size_t count, size_t size) {
  return instance->allocator->calloc(count, size,
                                     instance->allocator->mem_user_data);
}

void* tavrel__realloc(const tavrel_t* instance, void* ptr, size_t size) {
  return instance->allocator->realloc(ptr, size,
                                      instance->allocator->mem_user_data);
}

// Zeroing leaves arguments, environment and preopens empty and the allocator null, which selects
// the default one. The table size must not stay zero, as tavrel_init refuses that.
void tavrel_options_init(tavrel_options_t* options) {
  if (options == nullptr) return;
  memset(options, 0, sizeof(*options));
  options->fd_table_size = 3;
  options->stdin_fd = 0;
  options->stdout_fd = 1;
  options->stderr_fd = 2;
}

tavrel_errno_t tavrel_init(tavrel_t* instance, const tavrel_options_t* options) {
  if (instance == nullptr || options == nullptr || options->fd_table_size == 0)
    return TAVREL_EINVAL;
  // Null pointers mark what has not been made yet, which is what lets tavrel_destroy run after a
  // setup that stopped halfway.
  memset(instance, 0, sizeof(*instance));
  // Only the pointer is kept, so a caller's allocator struct must outlive the instance.
  instance->allocator =
      options->allocator != nullptr ? options->allocator : &default_allocator;
  tavrel_errno_t err = InitInstance(instance, options);
  if (err != TAVREL_ESUCCESS) tavrel_destroy(instance);
  return err;
}

void tavrel_destroy(tavrel_t* instance) {
  // A zeroed instance that never got an allocator has nothing to release. The allocator pointer
  // itself is kept below.
  if (instance == nullptr || instance->allocator == nullptr) return;
  tavrel_fd_table_free(instance, instance->fds);
  tavrel__free(instance, instance->argv_buf);
  tavrel__free(instance, instance->argv);
  tavrel__free(instance, instance->env_buf);
  tavrel__free(instance, instance->env);
  if (instance->loop != nullptr) {
    uv_stop(instance->loop);
    uv_run(instance->loop, UV_RUN_NOWAIT);
    uv_loop_close(instance->loop);
    tavrel__free(instance, instance->loop);
  }
  // The fields are reset so that no freed pointer remains, and the zero counts make later argument
  // and environment calls succeed with nothing to copy.
  instance->fds = nullptr;
  instance->argv = nullptr;
  instance->argv_buf = nullptr;
  instance->env = nullptr;
  instance->env_buf = nullptr;
  instance->loop = nullptr;
  instance->argc = instance->envc = 0;
  instance->argv_buf_size = instance->env_buf_size = 0;
}

// Points a guest descriptor at another host descriptor. Type and rights in the entry stay as they
// were, and the previous host descriptor is not closed here.
tavrel_errno_t tavrel_embedder_remap_fd(tavrel_t* instance, tavrel_fd_t fd,
                                        uv_file new_host_fd) {
  if (instance == nullptr) return TAVREL_EINVAL;
  tavrel_fd_wrap_t* entry;
  // Zero for both sets means no particular rights are required; the entry is returned locked.
  tavrel_errno_t err = tavrel_fd_table_get(instance->fds, fd, &entry, 0, 0);
  if (err != TAVREL_ESUCCESS) return err;
  entry->fd = new_host_fd;
  uv_mutex_unlock(&entry->mutex);
  return TAVREL_ESUCCESS;
}

// With no strings the guest's buffers may be empty: that is success, not
// an error, since the sizes call told it so.
tavrel_errno_t tavrel_args_get(tavrel_t* instance, char** argv, char* argv_buf) {
  if (instance == nullptr) return TAVREL_EINVAL;
  // Tested before the buffers, so null buffers are fine when there is nothing to copy.
  if (instance->argc == 0) return TAVREL_ESUCCESS;
  if (argv == nullptr || argv_buf == nullptr) return TAVREL_EINVAL;
  return CopyStrings(argv, argv_buf, instance->argv, instance->argv_buf,
                     instance->argc, instance->argv_buf_size);
}

tavrel_errno_t tavrel_args_sizes_get(tavrel_t* instance, tavrel_size_t* argc,
                                     tavrel_size_t* argv_buf_size) {
  if (instance == nullptr || argc == nullptr || argv_buf_size == nullptr)
    return TAVREL_EINVAL;
  *argc = instance->argc;
  *argv_buf_size = instance->argv_buf_size;
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_environ_get(tavrel_t* instance, char** environment,
                                  char* environ_buf) {
  if (instance == nullptr) return TAVREL_EINVAL;
  // As with the arguments, an empty environment succeeds before the buffers are looked at.
  if (instance->envc == 0) return TAVREL_ESUCCESS;
  if (environment == nullptr || environ_buf == nullptr) return TAVREL_EINVAL;
  return CopyStrings(environment, environ_buf, instance->env, instance->env_buf,
                     instance->envc, instance->env_buf_size);
}

tavrel_errno_t tavrel_environ_sizes_get(tavrel_t* instance,
                                        tavrel_size_t* environ_count,
                                        tavrel_size_t* environ_buf_size) {
  if (instance == nullptr || environ_count == nullptr ||
      environ_buf_size == nullptr)
    return TAVREL_EINVAL;
  *environ_count = instance->envc;
  *environ_buf_size = instance->env_buf_size;
  return TAVREL_ESUCCESS;
}

// Ends the whole host process and does not return; exit runs the registered exit handlers. On
// POSIX systems a parent sees the low 8 bits, so 256 appears as 0.
void tavrel_proc_exit(tavrel_t* instance, tavrel_exitcode_t rval) {
  exit(static_cast<int>(rval));
}

tavrel_errno_t tavrel_proc_raise(tavrel_t* instance, tavrel_signal_t sig) {
  if (instance == nullptr) return TAVREL_EINVAL;
  // Indexed by the guest's signal number, since host numbers differ: guest 18 is SIGSTOP, which is
  // 19 on x86 Linux. Entry 0 is a filler, and the order must not change.
  static const int kSignals[] = {
      0,       SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
      SIGFPE,  SIGKILL, SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
      SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN,   SIGTTOU, SIGURG,  SIGXCPU,
      SIGXFSZ, SIGVTALRM};
  int host;
  // The lower bound keeps 0 out, which uv_kill would take as a mere existence check; the upper one
  // keeps the index inside the table.
  if (sig >= 1 && sig <= TAVREL_SIGVTALRM) host = kSignals[sig];
  else if (sig == TAVREL_SIGSYS) host = SIGSYS;
  else return TAVREL_ENOSYS;
  // The guest's process is the runtime's, and it may kill or stop it as it
  // may exit. SIGUSR1 alone is refused: it starts the runtime's debugger
  // listener, which would hand whoever connects more than the guest has.
  if (host == SIGUSR1) return TAVREL_EPERM;
  int r = uv_kill(uv_os_getpid(), host);
  if (r != 0) return tavrel__translate_uv_error(r);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_random_get(tavrel_t* instance, void* buf,
                                 tavrel_size_t buf_len) {
  if (instance == nullptr || (buf == nullptr && buf_len != 0)) return TAVREL_EINVAL;
  if (buf_len == 0) return TAVREL_ESUCCESS;
  // With neither loop nor callback uv_random works synchronously, so buf is filled when it
  // returns.
  int r = uv_random(nullptr, nullptr, buf, buf_len, 0, nullptr);
  return tavrel__translate_uv_error(r);
}

tavrel_errno_t tavrel_sched_yield(tavrel_t* instance) {
  if (instance == nullptr) return TAVREL_EINVAL;
  // libuv's error codes on Unix are negated errno values, hence the minus sign.
  if (sched_yield() != 0) return tavrel__translate_uv_error(-errno);
  return TAVREL_ESUCCESS;
}
