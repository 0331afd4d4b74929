// tavrel: the WASI preview 1 system interface on libuv.
//
// Every call takes host values (host pointers into the guest's memory, host
// records) and returns a WASI errno; results go through out-pointers and
// are written only on success. Paths are confined beneath the directory
// descriptor of a preopen: the library never resolves a guest path as text
// on the host.
#ifndef DEPS_TAVREL_INCLUDE_TAVREL_H_
#define DEPS_TAVREL_INCLUDE_TAVREL_H_

#include <stddef.h>
#include <stdint.h>

#include "uv.h"
#include "tavrel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface through which an embedder gives a guest program WASI system calls. The
// embedder prepares a tavrel_options_t, turns it into an instance with tavrel_init, passes that
// instance to the calls and ends with tavrel_destroy. The instance carries the descriptor table,
// the argument and environment copies, the allocator and the libuv loop. Guest descriptors are
// numbers in that table and differ from the host's uv_file values. The allocator hooks declared
// first take mem_user_data as their last argument, so an embedder can keep allocator state without
// globals.
typedef struct tavrel_mem_s {
  void* mem_user_data;
  void* (*malloc)(size_t size, void* mem_user_data);
  void (*free)(void* ptr, void* mem_user_data);
  void* (*calloc)(size_t nmemb, size_t size, void* mem_user_data);
  void* (*realloc)(void* ptr, size_t size, void* mem_user_data);
} tavrel_mem_t;

// Pairs the directory name shown to the guest, mapped_path, with the host directory behind it,
// real_path.
typedef struct tavrel_preopen_s {
  const char* mapped_path;
  const char* real_path;
} tavrel_preopen_t;

typedef struct tavrel_preopen_socket_s {
  const char* address;
  int port;
} tavrel_preopen_socket_t;

typedef struct tavrel_options_s {
  uint32_t fd_table_size;
  // The preopens array has no end marker, so this count must match its length; the same goes for
  // preopen_socket_count and its array.
  uint32_t preopen_count;
  tavrel_preopen_t* preopens;
  uint32_t preopen_socket_count;
  tavrel_preopen_socket_t* preopen_sockets;
  uint32_t argc;
  const char** argv;
  // Unlike argv, this list comes without a count, so a null pointer has to mark its end.
  const char** envp;
  // The three standard streams are given as host descriptors, not as guest numbers.
  uv_file stdin_fd;
  uv_file stdout_fd;
  uv_file stderr_fd;
  const tavrel_mem_t* allocator;
} tavrel_options_t;

// Left incomplete here, so embedders can hold a pointer to the table but cannot depend on its
// layout.
struct tavrel_fd_table_t;

typedef struct tavrel_s {
  struct tavrel_fd_table_t* fds;
  uint32_t argc;
  // The pointer array goes with one character block, argv_buf, whose byte size is kept beside it;
  // env and env_buf are paired the same way.
  char** argv;
  char* argv_buf;
  uint32_t argv_buf_size;
  uint32_t envc;
  char** env;
  char* env_buf;
  uint32_t env_buf_size;
  // Held by pointer, so the hook table it points to must stay in place until tavrel_destroy has
  // returned.
  const tavrel_mem_t* allocator;
  uv_loop_t* loop;
} tavrel_t;

// A host buffer description of a vectored call.
typedef struct tavrel_ciovec_s {
  // Const because write and send calls only read from it; the iovec counterpart is writable since
  // read and receive calls fill it.
  const void* buf;
  tavrel_size_t buf_len;
} tavrel_ciovec_t;

typedef struct tavrel_iovec_s {
  void* buf;
  tavrel_size_t buf_len;
} tavrel_iovec_t;

// Call this before setting fields, as it would overwrite values set earlier.
void tavrel_options_init(tavrel_options_t* options);
tavrel_errno_t tavrel_init(tavrel_t* instance, const tavrel_options_t* options);
// Releases everything the instance owns, host descriptors and socket
// handles included. Harmless on a failed or already destroyed instance.
void tavrel_destroy(tavrel_t* instance);
// The guest keeps using the same number fd, while the host descriptor behind it becomes
// new_host_fd.
tavrel_errno_t tavrel_embedder_remap_fd(tavrel_t* instance, tavrel_fd_t fd,
                                        uv_file new_host_fd);
const char* tavrel_embedder_err_code_to_string(tavrel_errno_t code);

// The WASI preview 1 calls.
tavrel_errno_t tavrel_args_get(tavrel_t* instance, char** argv, char* argv_buf);
// Call before tavrel_args_get to size its two buffers. The byte count includes terminators:
// arguments "a" and "bc" give argc 2 and a buffer size of 2 + 3 = 5.
tavrel_errno_t tavrel_args_sizes_get(tavrel_t* instance, tavrel_size_t* argc,
                                     tavrel_size_t* argv_buf_size);
tavrel_errno_t tavrel_clock_res_get(tavrel_t* instance,
                                    tavrel_clockid_t clock_id,
                                    tavrel_timestamp_t* resolution);
// Time and precision are in nanoseconds; precision is the error the caller will accept, not a
// request for rounding.
tavrel_errno_t tavrel_clock_time_get(tavrel_t* instance,
                                     tavrel_clockid_t clock_id,
                                     tavrel_timestamp_t precision,
                                     tavrel_timestamp_t* time);
// The caller provides both areas, sized by tavrel_environ_sizes_get: one pointer per variable, and
// bytes for the "NAME=value" strings with their terminators. "A=1" takes 4 bytes.
tavrel_errno_t tavrel_environ_get(tavrel_t* instance, char** environment,
                                  char* environ_buf);
tavrel_errno_t tavrel_environ_sizes_get(tavrel_t* instance,
                                        tavrel_size_t* environ_count,
                                        tavrel_size_t* environ_buf_size);
tavrel_errno_t tavrel_fd_advise(tavrel_t* instance, tavrel_fd_t fd,
                                tavrel_filesize_t offset, tavrel_filesize_t len,
                                tavrel_advice_t advice);
tavrel_errno_t tavrel_fd_allocate(tavrel_t* instance, tavrel_fd_t fd,
                                  tavrel_filesize_t offset,
                                  tavrel_filesize_t len);
tavrel_errno_t tavrel_fd_close(tavrel_t* instance, tavrel_fd_t fd);
// Flushes the file's data but not necessarily all its metadata, which tavrel_fd_sync also covers.
tavrel_errno_t tavrel_fd_datasync(tavrel_t* instance, tavrel_fd_t fd);
tavrel_errno_t tavrel_fd_fdstat_get(tavrel_t* instance, tavrel_fd_t fd,
                                    tavrel_fdstat_t* buf);
tavrel_errno_t tavrel_fd_fdstat_set_flags(tavrel_t* instance, tavrel_fd_t fd,
                                          tavrel_fdflags_t flags);
// Rights can only be taken away. Asking for a right the descriptor lacks is an error, so a dropped
// right cannot be regained through this call.
tavrel_errno_t tavrel_fd_fdstat_set_rights(tavrel_t* instance, tavrel_fd_t fd,
                                           tavrel_rights_t fs_rights_base,
                                           tavrel_rights_t fs_rights_inheriting);
tavrel_errno_t tavrel_fd_filestat_get(tavrel_t* instance, tavrel_fd_t fd,
                                      tavrel_filestat_t* buf);
tavrel_errno_t tavrel_fd_filestat_set_size(tavrel_t* instance, tavrel_fd_t fd,
                                           tavrel_filesize_t st_size);
// The flags choose, separately for access and modification time, between the given value, the
// current time and no change; a timestamp argument counts only when its "set" flag is present.
tavrel_errno_t tavrel_fd_filestat_set_times(tavrel_t* instance, tavrel_fd_t fd,
                                            tavrel_timestamp_t st_atim,
                                            tavrel_timestamp_t st_mtim,
                                            tavrel_fstflags_t fst_flags);
// Reads at the given offset and leaves the descriptor's own position alone, unlike tavrel_fd_read.
tavrel_errno_t tavrel_fd_pread(tavrel_t* instance, tavrel_fd_t fd,
                               const tavrel_iovec_t* iovs, size_t iovs_len,
                               tavrel_filesize_t offset, tavrel_size_t* nread);
// Guests find their preopens by calling this on successive descriptors from 3 upwards until one is
// rejected as a bad descriptor. The result also gives the name length to pass to
// tavrel_fd_prestat_dir_name.
tavrel_errno_t tavrel_fd_prestat_get(tavrel_t* instance, tavrel_fd_t fd,
                                     tavrel_prestat_t* buf);
// The name is written without a terminator, so the guest must add its own after the length it got
// from tavrel_fd_prestat_get.
tavrel_errno_t tavrel_fd_prestat_dir_name(tavrel_t* instance, tavrel_fd_t fd,
                                          char* path, tavrel_size_t path_len);
tavrel_errno_t tavrel_fd_pwrite(tavrel_t* instance, tavrel_fd_t fd,
                                const tavrel_ciovec_t* iovs, size_t iovs_len,
                                tavrel_filesize_t offset,
                                tavrel_size_t* nwritten);
tavrel_errno_t tavrel_fd_read(tavrel_t* instance, tavrel_fd_t fd,
                              const tavrel_iovec_t* iovs, size_t iovs_len,
                              tavrel_size_t* nread);
// Packs entries as a fixed header followed by an unterminated name. Cookie 0 starts at the
// beginning; later calls pass the next-cookie of the last complete entry. The final entry may be
// cut off when the buffer fills, so with buf_len 4096 a bufused of 4096 means there may be more,
// while 900 means the end was reached.
tavrel_errno_t tavrel_fd_readdir(tavrel_t* instance, tavrel_fd_t fd, void* buf,
                                 tavrel_size_t buf_len,
                                 tavrel_dircookie_t cookie,
                                 tavrel_size_t* bufused);
// What was open at to is replaced by from's entry, and the number from is no longer valid
// afterwards.
tavrel_errno_t tavrel_fd_renumber(tavrel_t* instance, tavrel_fd_t from,
                                  tavrel_fd_t to);
// The offset is signed, so it can move backwards; newoffset is the resulting position counted from
// the start of the file.
tavrel_errno_t tavrel_fd_seek(tavrel_t* instance, tavrel_fd_t fd,
                              tavrel_filedelta_t offset, tavrel_whence_t whence,
                              tavrel_filesize_t* newoffset);
tavrel_errno_t tavrel_fd_sync(tavrel_t* instance, tavrel_fd_t fd);
tavrel_errno_t tavrel_fd_tell(tavrel_t* instance, tavrel_fd_t fd,
                              tavrel_filesize_t* offset);
// May write less than the buffers hold, so callers must compare nwritten with their total and
// continue from there.
tavrel_errno_t tavrel_fd_write(tavrel_t* instance, tavrel_fd_t fd,
                               const tavrel_ciovec_t* iovs, size_t iovs_len,
                               tavrel_size_t* nwritten);
// Paths come with an explicit length and need no terminator; they are resolved relative to the
// directory fd.
tavrel_errno_t tavrel_path_create_directory(tavrel_t* instance, tavrel_fd_t fd,
                                            const char* path,
                                            tavrel_size_t path_len);
// The lookup flags decide whether a symbolic link in the last position is followed or described
// itself.
tavrel_errno_t tavrel_path_filestat_get(tavrel_t* instance, tavrel_fd_t fd,
                                        tavrel_lookupflags_t flags,
                                        const char* path,
                                        tavrel_size_t path_len,
                                        tavrel_filestat_t* buf);
tavrel_errno_t tavrel_path_filestat_set_times(
    tavrel_t* instance, tavrel_fd_t fd, tavrel_lookupflags_t flags,
    const char* path, tavrel_size_t path_len, tavrel_timestamp_t st_atim,
    tavrel_timestamp_t st_mtim, tavrel_fstflags_t fst_flags);
// The lookup flags apply to the old path only. The two paths are each resolved against their own
// directory descriptor.
tavrel_errno_t tavrel_path_link(tavrel_t* instance, tavrel_fd_t old_fd,
                                tavrel_lookupflags_t old_flags,
                                const char* old_path,
                                tavrel_size_t old_path_len, tavrel_fd_t new_fd,
                                const char* new_path,
                                tavrel_size_t new_path_len);
// fs_rights_base applies to the new descriptor itself, fs_rights_inheriting to descriptors later
// opened through it. Guests must use the number returned in fd and not assume it is the lowest
// free one.
tavrel_errno_t tavrel_path_open(tavrel_t* instance, tavrel_fd_t dirfd,
                                tavrel_lookupflags_t dirflags, const char* path,
                                tavrel_size_t path_len, tavrel_oflags_t o_flags,
                                tavrel_rights_t fs_rights_base,
                                tavrel_rights_t fs_rights_inheriting,
                                tavrel_fdflags_t fs_flags, tavrel_fd_t* fd);
// The link text has no terminator; bufused is its only length.
tavrel_errno_t tavrel_path_readlink(tavrel_t* instance, tavrel_fd_t fd,
                                    const char* path, tavrel_size_t path_len,
                                    char* buf, tavrel_size_t buf_len,
                                    tavrel_size_t* bufused);
tavrel_errno_t tavrel_path_remove_directory(tavrel_t* instance, tavrel_fd_t fd,
                                            const char* path,
                                            tavrel_size_t path_len);
tavrel_errno_t tavrel_path_rename(tavrel_t* instance, tavrel_fd_t old_fd,
                                  const char* old_path,
                                  tavrel_size_t old_path_len,
                                  tavrel_fd_t new_fd, const char* new_path,
                                  tavrel_size_t new_path_len);
// old_path is the text stored in the link, which is why it has no descriptor of its own; fd is the
// directory for new_path alone.
tavrel_errno_t tavrel_path_symlink(tavrel_t* instance, const char* old_path,
                                   tavrel_size_t old_path_len, tavrel_fd_t fd,
                                   const char* new_path,
                                   tavrel_size_t new_path_len);
tavrel_errno_t tavrel_path_unlink_file(tavrel_t* instance, tavrel_fd_t fd,
                                       const char* path,
                                       tavrel_size_t path_len);
// The out array needs room for nsubscriptions events, though nevents may be smaller. A problem
// with one subscription is reported in the error field of its event, so a successful return does
// not mean that all of them succeeded. Events carry the subscription's userdata, which is how
// callers match them up.
tavrel_errno_t tavrel_poll_oneoff(tavrel_t* instance,
                                  const tavrel_subscription_t* in,
                                  tavrel_event_t* out,
                                  tavrel_size_t nsubscriptions,
                                  tavrel_size_t* nevents);
// Ends the process with the code; never returns.
void tavrel_proc_exit(tavrel_t* instance, tavrel_exitcode_t rval);
tavrel_errno_t tavrel_proc_raise(tavrel_t* instance, tavrel_signal_t sig);
tavrel_errno_t tavrel_random_get(tavrel_t* instance, void* buf,
                                 tavrel_size_t buf_len);
tavrel_errno_t tavrel_sched_yield(tavrel_t* instance);
// The flags apply to the newly accepted descriptor, which is returned through fd; sock goes on
// listening.
tavrel_errno_t tavrel_sock_accept(tavrel_t* instance, tavrel_fd_t sock,
                                  tavrel_fdflags_t flags, tavrel_fd_t* fd);
// ro_datalen counts the bytes stored in the buffers, while ro_flags reports conditions such as a
// truncated message.
tavrel_errno_t tavrel_sock_recv(tavrel_t* instance, tavrel_fd_t sock,
                                const tavrel_iovec_t* ri_data,
                                size_t ri_data_len, tavrel_riflags_t ri_flags,
                                tavrel_size_t* ro_datalen,
                                tavrel_roflags_t* ro_flags);
tavrel_errno_t tavrel_sock_send(tavrel_t* instance, tavrel_fd_t sock,
                                const tavrel_ciovec_t* si_data,
                                size_t si_data_len, tavrel_siflags_t si_flags,
                                tavrel_size_t* so_datalen);
// how is a set of bits, so the receiving and sending sides can be shut down singly or together;
// the descriptor itself still has to be closed.
tavrel_errno_t tavrel_sock_shutdown(tavrel_t* instance, tavrel_fd_t sock,
                                    tavrel_sdflags_t how);

#ifdef __cplusplus
}
#endif

#endif  // DEPS_TAVREL_INCLUDE_TAVREL_H_
