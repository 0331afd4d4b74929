// Internal interfaces shared by the library's units.
#ifndef DEPS_TAVREL_SRC_INTERNAL_H_
#define DEPS_TAVREL_SRC_INTERNAL_H_

#include "tavrel.h"

#ifdef __cplusplus
extern "C" {
#endif

void* tavrel__malloc(const tavrel_t* instance, size_t size);
void tavrel__free(const tavrel_t* instance, void* ptr);
void* tavrel__calloc(const tavrel_t* instance, size_t count, size_t size);
void* tavrel__realloc(const tavrel_t* instance, void* ptr, size_t size);

tavrel_errno_t tavrel__translate_uv_error(int uv_error);

// Descriptor table.
typedef struct tavrel_fd_entry_t {
  tavrel_fd_t id;
  uv_file fd;                // host descriptor, owned; -1 for sockets
  uv_stream_t* sock;         // socket handle, owned; null otherwise
  char* path;                // what the guest was told
  char* real_path;           // host path, for diagnostics only
  char* normalized_path;
  tavrel_filetype_t type;
  tavrel_rights_t rights_base;
  tavrel_rights_t rights_inheriting;
  int preopen;
  uv_mutex_t mutex;
} tavrel_fd_wrap_t;

typedef struct tavrel_fd_table_t {
  tavrel_fd_wrap_t** entries;
  uint32_t size;
  uint32_t used;
  uv_rwlock_t rwlock;
} tavrel_fd_table_t;

tavrel_errno_t tavrel_fd_table_init(tavrel_t* instance,
                                    const tavrel_options_t* options);
// Closes every host descriptor and socket the table holds, then frees it.
void tavrel_fd_table_free(tavrel_t* instance, tavrel_fd_table_t* table);
tavrel_errno_t tavrel_fd_table_insert(tavrel_t* instance,
                                      tavrel_fd_table_t* table, uv_file fd,
                                      uv_stream_t* sock, const char* mapped_path,
                                      const char* real_path,
                                      tavrel_filetype_t type,
                                      tavrel_rights_t rights_base,
                                      tavrel_rights_t rights_inheriting,
                                      int preopen,
                                      tavrel_fd_wrap_t** out_entry);
tavrel_errno_t tavrel_fd_table_insert_preopen(tavrel_t* instance,
                                              tavrel_fd_table_t* table,
                                              uv_file fd,
                                              const char* mapped_path,
                                              const char* real_path);
tavrel_errno_t tavrel_fd_table_insert_preopen_socket(tavrel_t* instance,
                                                     tavrel_fd_table_t* table,
                                                     uv_tcp_t* sock);
tavrel_errno_t tavrel_fd_table_get(tavrel_fd_table_t* table, tavrel_fd_t id,
                                   tavrel_fd_wrap_t** out_entry,
                                   tavrel_rights_t rights_base,
                                   tavrel_rights_t rights_inheriting);
tavrel_errno_t tavrel_fd_table_get_nolock(tavrel_fd_table_t* table,
                                          tavrel_fd_t id,
                                          tavrel_fd_wrap_t** out_entry,
                                          tavrel_rights_t rights_base,
                                          tavrel_rights_t rights_inheriting);
tavrel_errno_t tavrel_fd_table_remove_nolock(tavrel_t* instance,
                                             tavrel_fd_table_t* table,
                                             tavrel_fd_t id);
tavrel_errno_t tavrel_fd_table_renumber(tavrel_t* instance,
                                        tavrel_fd_table_t* table,
                                        tavrel_fd_t dst, tavrel_fd_t src);
tavrel_errno_t tavrel_fd_table_lock(tavrel_fd_table_t* table);
tavrel_errno_t tavrel_fd_table_unlock(tavrel_fd_table_t* table);

// Rights and file types.
extern const tavrel_rights_t tavrel__socket_rights;
tavrel_errno_t tavrel__get_filetype_by_fd(uv_file fd, tavrel_filetype_t* type);
tavrel_errno_t tavrel__get_rights(uv_file fd, int open_flags,
                                  tavrel_filetype_t type,
                                  tavrel_rights_t* rights_base,
                                  tavrel_rights_t* rights_inheriting);
tavrel_filetype_t tavrel__stat_to_filetype(uint64_t mode);

// Path resolution beneath a directory descriptor. The result names the
// final component inside an open directory: every host call on it is an
// *at call on dirfd, so nothing is looked up again by text.
typedef struct tavrel_resolved_s {
  int dirfd;        // owned unless it is the base descriptor itself
  int owns_dirfd;
  char* name;       // final component ("." for the directory itself)
  int trailing_slash;
} tavrel_resolved_t;

tavrel_errno_t tavrel__resolve_path(tavrel_t* instance,
                                    const tavrel_fd_wrap_t* entry,
                                    const char* path, size_t path_len,
                                    tavrel_resolved_t* out,
                                    tavrel_lookupflags_t flags);
void tavrel__resolved_free(tavrel_t* instance, tavrel_resolved_t* resolved);
tavrel_errno_t tavrel__normalize_path(const char* path, size_t path_len,
                                      char* out, size_t out_capacity);

// Clocks.
tavrel_errno_t tavrel__clock_gettime_realtime(tavrel_timestamp_t* time);

// Sockets on the instance's private loop.
void tavrel__free_handle_sync(tavrel_t* instance, uv_handle_t* handle);
int tavrel__read_stream_sync(uv_stream_t* stream, char* buf, size_t len,
                             ssize_t* nread);
int tavrel__shutdown_stream_sync(uv_stream_t* stream);

#ifdef __cplusplus
}
#endif

#endif  // DEPS_TAVREL_SRC_INTERNAL_H_
