// The guest's descriptor table: one growable array of entries, each tying
// a guest number to an owned host descriptor or socket handle, its type
// and its rights. Lookups check rights and hand the entry back locked.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

namespace {

// Keeps an array of entry pointers indexed by guest number, where a null slot is free and a filled
// one stores its own index as id. Init builds the table and fills the first slots with duplicates
// of the standard streams; later inserts take the lowest free slot or double the array. The
// table's rwlock guards the array and its count, while an entry's mutex is left held by a
// successful lookup for the caller to release. Lookups wait for that mutex under the table lock,
// so a thread holding an entry must release it before calling anything that takes the table lock.
void FreeEntry(tavrel_t* instance, tavrel_fd_wrap_t* entry) {
  // The mutex must be unlocked by now, since destroying a held one is an error. The path strings
  // need no free of their own: they sit in the same allocation as the entry.
  uv_mutex_destroy(&entry->mutex);
  tavrel__free(instance, entry);
}

// Releases what an entry owns on the host: its descriptor or its socket.
void CloseEntryHost(tavrel_t* instance, tavrel_fd_wrap_t* entry) {
  // The socket is tested first because a socket entry carries -1 as its fd, so at most one of the
  // two branches has something to release.
  if (entry->sock != nullptr) {
    tavrel__free_handle_sync(instance, reinterpret_cast<uv_handle_t*>(entry->sock));
    entry->sock = nullptr;
  } else if (entry->fd >= 0) {
    uv_fs_t req;
    // With a null callback libuv runs the close synchronously, so no loop is needed and the
    // request can live on the stack.
    uv_fs_close(nullptr, &req, entry->fd, nullptr);
    uv_fs_req_cleanup(&req);
    entry->fd = -1;
  }
}

tavrel_errno_t InsertStdio(tavrel_t* instance, tavrel_fd_table_t* table,
                           uv_file host_fd, tavrel_fd_t expected_id,
                           const char* name) {
  // The guest gets its own duplicate: closing or renumbering guest
  // descriptor 1 must not close the runtime's standard output.
  int fd = fcntl(host_fd, F_DUPFD_CLOEXEC, 0);
  // libuv's error codes on Unix are negated errno values, hence the minus sign before translation.
  if (fd < 0) return tavrel__translate_uv_error(-errno);
  tavrel_filetype_t type;
  tavrel_rights_t base, inheriting;
  tavrel_errno_t err = tavrel__get_filetype_by_fd(fd, &type);
  if (err == TAVREL_ESUCCESS)
    err = tavrel__get_rights(fd, O_RDWR, type, &base, &inheriting);
  tavrel_fd_wrap_t* entry = nullptr;
  if (err == TAVREL_ESUCCESS)
    err = tavrel_fd_table_insert(instance, table, fd, nullptr, name, name, type,
                                 base, inheriting, 0, &entry);
  // A failed insert does not take over the descriptor, so the duplicate is still ours to close.
  // Once the insert succeeds the table owns it.
  if (err != TAVREL_ESUCCESS) {
    close(fd);
    return err;
  }
  tavrel_fd_t id = entry->id;
  uv_mutex_unlock(&entry->mutex);
  // No close is needed on a mismatch: the entry is already in the table, and init frees the whole
  // table on error, which closes the duplicate too.
  if (id != expected_id) return TAVREL_EBADF;
  return TAVREL_ESUCCESS;
}

}  // namespace

tavrel_errno_t tavrel_fd_table_init(tavrel_t* instance,
                                    const tavrel_options_t* options) {
  // Three slots are the least that hold stdin, stdout and stderr without growing the array.
  if (instance == nullptr || options == nullptr || options->fd_table_size < 3)
    return TAVREL_EINVAL;
  auto* table = static_cast<tavrel_fd_table_t*>(
      tavrel__calloc(instance, 1, sizeof(tavrel_fd_table_t)));
  if (table == nullptr) return TAVREL_ENOMEM;
  table->entries = static_cast<tavrel_fd_wrap_t**>(tavrel__calloc(
      instance, options->fd_table_size, sizeof(tavrel_fd_wrap_t*)));
  if (table->entries == nullptr) {
    tavrel__free(instance, table);
    return TAVREL_ENOMEM;
  }
  table->size = options->fd_table_size;
  int r = uv_rwlock_init(&table->rwlock);
  if (r != 0) {
    tavrel__free(instance, table->entries);
    tavrel__free(instance, table);
    return tavrel__translate_uv_error(r);
  }
  // The order of these three inserts gives the guest its numbers. Each takes the lowest free slot
  // of an empty table, so they land in 0, 1 and 2, and InsertStdio checks that they did.
  tavrel_errno_t err =
      InsertStdio(instance, table, options->stdin_fd, 0, "<stdin>");
  if (err == TAVREL_ESUCCESS)
    err = InsertStdio(instance, table, options->stdout_fd, 1, "<stdout>");
  if (err == TAVREL_ESUCCESS)
    err = InsertStdio(instance, table, options->stderr_fd, 2, "<stderr>");
  if (err != TAVREL_ESUCCESS) {
    tavrel_fd_table_free(instance, table);
    return err;
  }
  // The table is published only when complete, so a failed init leaves instance->fds as it was.
  instance->fds = table;
  return TAVREL_ESUCCESS;
}

// Takes neither the table lock nor any entry mutex, so no other thread may still be using the
// table or holding one of its entries.
void tavrel_fd_table_free(tavrel_t* instance, tavrel_fd_table_t* table) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < table->size; i++) {
    tavrel_fd_wrap_t* entry = table->entries[i];
    if (entry == nullptr) continue;
    CloseEntryHost(instance, entry);
    FreeEntry(instance, entry);
    table->entries[i] = nullptr;
  }
  uv_rwlock_destroy(&table->rwlock);
  tavrel__free(instance, table->entries);
  tavrel__free(instance, table);
}

// Builds the entry first, then picks a slot under the table lock. On success the table owns fd or
// sock; on failure ownership stays with the caller. If out_entry is given, the entry comes back
// with its mutex held and the caller must unlock it.
tavrel_errno_t tavrel_fd_table_insert(tavrel_t* instance,
                                      tavrel_fd_table_t* table, uv_file fd,
                                      uv_stream_t* sock, const char* mapped_path,
                                      const char* real_path,
                                      tavrel_filetype_t type,
                                      tavrel_rights_t rights_base,
                                      tavrel_rights_t rights_inheriting,
                                      int preopen,
                                      tavrel_fd_wrap_t** out_entry) {
  if (instance == nullptr || table == nullptr) return TAVREL_EINVAL;
  bool has_paths = sock == nullptr && mapped_path != nullptr && real_path != nullptr;
  size_t mapped_len = has_paths ? strlen(mapped_path) : 0;
  size_t real_len = has_paths ? strlen(real_path) : 0;
  size_t size = sizeof(tavrel_fd_wrap_t);
  // One block holds the entry and three strings, the third with room for a normalized path no
  // longer than the mapped one. For "/a" and "/tmp/a" that adds 2 * 3 + 7 = 13 bytes: path at
  // offset 0, real_path at 3, normalized_path at 10.
  if (has_paths) size += 2 * (mapped_len + 1) + real_len + 1;
  auto* entry = static_cast<tavrel_fd_wrap_t*>(tavrel__malloc(instance, size));
  if (entry == nullptr) return TAVREL_ENOMEM;
  memset(entry, 0, sizeof(*entry));
  if (has_paths) {
    char* strings = reinterpret_cast<char*>(entry + 1);
    entry->path = strings;
    memcpy(entry->path, mapped_path, mapped_len + 1);
    entry->real_path = entry->path + mapped_len + 1;
    memcpy(entry->real_path, real_path, real_len + 1);
    entry->normalized_path = entry->real_path + real_len + 1;
    tavrel_errno_t err = tavrel__normalize_path(
        mapped_path, mapped_len, entry->normalized_path, mapped_len + 1);
    if (err != TAVREL_ESUCCESS) {
      tavrel__free(instance, entry);
      return err;
    }
  }

  uv_rwlock_wrlock(&table->rwlock);
  uint32_t index;
  if (table->used < table->size) {
    // The lowest free slot wins: with 0, 1, 2 and 4 taken in a table of 6, the new entry becomes
    // 3.
    for (index = 0; index < table->size; index++)
      if (table->entries[index] == nullptr) break;
    if (index == table->size) {
      uv_rwlock_wrunlock(&table->rwlock);
      tavrel__free(instance, entry);
      return TAVREL_ENOSPC;
    }
  } else {
    uint32_t new_size;
    // Doubling a size of 2^31 would need 2^32, which does not fit in 32 bits, so the insert fails
    // with the table unchanged.
    if (__builtin_mul_overflow(table->size, 2u, &new_size)) {
      uv_rwlock_wrunlock(&table->rwlock);
      tavrel__free(instance, entry);
      return TAVREL_ENOMEM;
    }
    // The result goes into its own variable because a failed realloc leaves the old array valid,
    // and table->entries must keep pointing to it.
    auto* grown = static_cast<tavrel_fd_wrap_t**>(tavrel__realloc(
        instance, table->entries, sizeof(tavrel_fd_wrap_t*) * new_size));
    if (grown == nullptr) {
      uv_rwlock_wrunlock(&table->rwlock);
      tavrel__free(instance, entry);
      return TAVREL_ENOMEM;
    }
    // realloc does not clear the added part, and a slot counts as free only when it is null.
    // Growing from 3 to 6 clears slots 3 to 5, and the new entry takes 3.
    for (uint32_t i = table->size; i < new_size; i++) grown[i] = nullptr;
    index = table->size;
    table->entries = grown;
    table->size = new_size;
  }
  // If this fails after the array has grown, the table just stays larger; used has not been raised
  // and the new slots are null.
  int r = uv_mutex_init(&entry->mutex);
  if (r != 0) {
    uv_rwlock_wrunlock(&table->rwlock);
    tavrel__free(instance, entry);
    return tavrel__translate_uv_error(r);
  }
  entry->id = index;
  entry->fd = fd;
  entry->sock = sock;
  entry->type = type;
  entry->rights_base = rights_base;
  entry->rights_inheriting = rights_inheriting;
  entry->preopen = preopen;
  table->entries[index] = entry;
  table->used++;
  if (out_entry != nullptr) {
    // Locked before the table lock is dropped, so no other thread can look up, renumber or remove
    // the entry before the caller has it.
    uv_mutex_lock(&entry->mutex);
    *out_entry = entry;
  }
  uv_rwlock_wrunlock(&table->rwlock);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_fd_table_insert_preopen(tavrel_t* instance,
                                              tavrel_fd_table_t* table,
                                              uv_file fd,
                                              const char* mapped_path,
                                              const char* real_path) {
  if (table == nullptr || mapped_path == nullptr || real_path == nullptr)
    return TAVREL_EINVAL;
  tavrel_filetype_t type;
  tavrel_errno_t err = tavrel__get_filetype_by_fd(fd, &type);
  if (err != TAVREL_ESUCCESS) return err;
  // Only a directory can be preopened here. On this and the other failures the caller still owns
  // fd.
  if (type != TAVREL_FILETYPE_DIRECTORY) return TAVREL_ENOTDIR;
  tavrel_rights_t base, inheriting;
  err = tavrel__get_rights(fd, O_RDONLY, type, &base, &inheriting);
  if (err != TAVREL_ESUCCESS) return err;
  return tavrel_fd_table_insert(instance, table, fd, nullptr, mapped_path,
                                real_path, type, base, inheriting, 1, nullptr);
}

tavrel_errno_t tavrel_fd_table_insert_preopen_socket(tavrel_t* instance,
                                                     tavrel_fd_table_t* table,
                                                     uv_tcp_t* sock) {
  if (table == nullptr || sock == nullptr) return TAVREL_EINVAL;
  // The -1 and the null paths mark a socket entry: insert then leaves its three path pointers
  // null.
  return tavrel_fd_table_insert(
      instance, table, -1, reinterpret_cast<uv_stream_t*>(sock), nullptr,
      nullptr, TAVREL_FILETYPE_SOCKET_STREAM, tavrel__socket_rights,
      TAVREL_RIGHTS_ALL, 1, nullptr);
}

tavrel_errno_t tavrel_fd_table_get(tavrel_fd_table_t* table, tavrel_fd_t id,
                                   tavrel_fd_wrap_t** out_entry,
                                   tavrel_rights_t rights_base,
                                   tavrel_rights_t rights_inheriting) {
  if (table == nullptr) return TAVREL_EINVAL;
  uv_rwlock_wrlock(&table->rwlock);
  // The table lock is held until the entry's mutex is taken, so the entry cannot be freed between
  // being found and being locked.
  tavrel_errno_t err = tavrel_fd_table_get_nolock(table, id, out_entry,
                                                  rights_base, rights_inheriting);
  uv_rwlock_wrunlock(&table->rwlock);
  return err;
}

// The caller must hold the table lock. On success the entry's mutex is held; on failure nothing is
// locked and out_entry is not written.
tavrel_errno_t tavrel_fd_table_get_nolock(tavrel_fd_table_t* table,
                                          tavrel_fd_t id,
                                          tavrel_fd_wrap_t** out_entry,
                                          tavrel_rights_t rights_base,
                                          tavrel_rights_t rights_inheriting) {
  if (table == nullptr || out_entry == nullptr) return TAVREL_EINVAL;
  if (id >= table->size) return TAVREL_EBADF;
  tavrel_fd_wrap_t* entry = table->entries[id];
  if (entry == nullptr || entry->id != id) return TAVREL_EBADF;
  // Every requested bit must be present. An entry with 0110 satisfies a request for 0010, but 0011
  // leaves 0010 after the mask, which differs, so it is refused.
  if ((entry->rights_base & rights_base) != rights_base ||
      (entry->rights_inheriting & rights_inheriting) != rights_inheriting)
    return TAVREL_ENOTCAPABLE;
  uv_mutex_lock(&entry->mutex);
  *out_entry = entry;
  return TAVREL_ESUCCESS;
}

// The caller must hold the table lock and must have released the entry's mutex, which is destroyed
// here. The host descriptor or socket is not closed, so the caller has to take it from the entry
// beforehand.
tavrel_errno_t tavrel_fd_table_remove_nolock(tavrel_t* instance,
                                             tavrel_fd_table_t* table,
                                             tavrel_fd_t id) {
  if (table == nullptr) return TAVREL_EINVAL;
  if (id >= table->size) return TAVREL_EBADF;
  tavrel_fd_wrap_t* entry = table->entries[id];
  if (entry == nullptr || entry->id != id) return TAVREL_EBADF;
  FreeEntry(instance, entry);
  table->entries[id] = nullptr;
  table->used--;
  return TAVREL_ESUCCESS;
}

// Moves the entry at src to dst, closing the descriptor dst had. Both numbers must be in use and
// dst must not be a socket, or the result is TAVREL_EBADF. Renumbering 5 to 3 leaves the old entry
// 5 in slot 3 and slot 5 free.
tavrel_errno_t tavrel_fd_table_renumber(tavrel_t* instance,
                                        tavrel_fd_table_t* table,
                                        tavrel_fd_t dst, tavrel_fd_t src) {
  if (instance == nullptr || table == nullptr) return TAVREL_EINVAL;
  if (dst == src) return TAVREL_ESUCCESS;
  uv_rwlock_wrlock(&table->rwlock);
  tavrel_errno_t err = TAVREL_EBADF;
  if (dst < table->size && src < table->size) {
    tavrel_fd_wrap_t* to = table->entries[dst];
    tavrel_fd_wrap_t* from = table->entries[src];
    if (to != nullptr && from != nullptr && to->id == dst && from->id == src &&
        to->fd >= 0) {
      // Taking both mutexes waits for any call still working with either entry, so its host
      // descriptor is not closed in the middle of that work.
      uv_mutex_lock(&to->mutex);
      uv_mutex_lock(&from->mutex);
      uv_fs_t req;
      int r = uv_fs_close(nullptr, &req, to->fd, nullptr);
      uv_fs_req_cleanup(&req);
      if (r != 0) {
        uv_mutex_unlock(&from->mutex);
        uv_mutex_unlock(&to->mutex);
        err = tavrel__translate_uv_error(r);
      } else {
        table->entries[dst] = from;
        // The id must follow the slot, since lookups reject an entry whose id differs from its
        // index.
        from->id = dst;
        uv_mutex_unlock(&from->mutex);
        table->entries[src] = nullptr;
        // Two entries have become one, so the count drops by one.
        table->used--;
        uv_mutex_unlock(&to->mutex);
        FreeEntry(instance, to);
        err = TAVREL_ESUCCESS;
      }
    }
  }
  uv_rwlock_wrunlock(&table->rwlock);
  return err;
}

// For callers that need several _nolock calls as one step. Until the matching unlock they must not
// call get, insert or renumber, which take the same non-recursive lock.
tavrel_errno_t tavrel_fd_table_lock(tavrel_fd_table_t* table) {
  if (table == nullptr) return TAVREL_EINVAL;
  uv_rwlock_wrlock(&table->rwlock);
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_fd_table_unlock(tavrel_fd_table_t* table) {
  if (table == nullptr) return TAVREL_EINVAL;
  uv_rwlock_wrunlock(&table->rwlock);
  return TAVREL_ESUCCESS;
}
