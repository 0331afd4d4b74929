// Moving WASI values between guest linear memory (little-endian bytes at
// 32-bit offsets) and host records. Readers and writers do not test
// bounds; callers test ranges first with the two bounds tests.
#ifndef DEPS_TAVREL_INCLUDE_TAVREL_SERDES_H_
#define DEPS_TAVREL_INCLUDE_TAVREL_SERDES_H_

#include <stddef.h>
#include <stdint.h>

#include "tavrel.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the conversions between guest memory and host values, in two tiers. Scalars come from
// one list of names and byte widths, which is expanded into a reader and a writer for each entry;
// records have a hand-written pair each, working on the host structs. A caller first tests the
// range with a bounds check, using the record's SIZE constant, and then reads or writes at that
// offset. The I/O vector readers differ: they also take the end of memory and return an errno,
// since an element describes a further buffer in guest memory.
#define TAVREL_SERDES_SCALARS(V)                                             \
  V(uint8_t, 1) V(uint16_t, 2) V(uint32_t, 4) V(uint64_t, 8)                 \
  V(advice_t, 1) V(eventtype_t, 1) V(filetype_t, 1) V(preopentype_t, 1)      \
  V(sdflags_t, 1) V(signal_t, 1) V(whence_t, 1) V(errno_t, 2)                \
  V(eventrwflags_t, 2) V(fdflags_t, 2) V(fstflags_t, 2) V(oflags_t, 2)       \
  V(riflags_t, 2) V(roflags_t, 2) V(siflags_t, 2) V(subclockflags_t, 2)      \
  V(clockid_t, 4) V(exitcode_t, 4) V(fd_t, 4) V(lookupflags_t, 4)            \
  V(size_t, 4) V(device_t, 8) V(dircookie_t, 8) V(filesize_t, 8)             \
  V(inode_t, 8) V(linkcount_t, 8) V(rights_t, 8) V(timestamp_t, 8)           \
  V(userdata_t, 8)

// Each entry yields two prototypes and drops the width: V(fd_t, 4) declares
// tavrel_serdes_write_fd_t and tavrel_serdes_read_fd_t. Values travel as uint64_t whatever their
// width in guest memory.
#define V(type, width)                                                      \
  void tavrel_serdes_write_##type(void* ptr, size_t offset, uint64_t value); \
  uint64_t tavrel_serdes_read_##type(const void* ptr, size_t offset);
// The names are pasted onto a prefix, so size_t in the list stands for the 4-byte WASI size, not
// for the host's size_t.
TAVREL_SERDES_SCALARS(V)
#undef V

#define TAVREL_SERDES_SIZE_ciovec_t 8
#define TAVREL_SERDES_SIZE_iovec_t 8
#define TAVREL_SERDES_SIZE_dirent_t 24
#define TAVREL_SERDES_SIZE_fdstat_t 24
#define TAVREL_SERDES_SIZE_filestat_t 64
#define TAVREL_SERDES_SIZE_prestat_t 8
#define TAVREL_SERDES_SIZE_event_t 32
#define TAVREL_SERDES_SIZE_subscription_t 48

void tavrel_serdes_write_dirent_t(void* ptr, size_t offset,
                                  const tavrel_dirent_t* value);
// No end is passed and nothing is returned, so the caller must already know that the whole record
// fits. For this 24-byte record and an end of 124, offset 100 is the last one that does.
void tavrel_serdes_read_dirent_t(const void* ptr, size_t offset,
                                 tavrel_dirent_t* value);
void tavrel_serdes_write_fdstat_t(void* ptr, size_t offset,
                                  const tavrel_fdstat_t* value);
void tavrel_serdes_read_fdstat_t(const void* ptr, size_t offset,
                                 tavrel_fdstat_t* value);
void tavrel_serdes_write_filestat_t(void* ptr, size_t offset,
                                    const tavrel_filestat_t* value);
void tavrel_serdes_read_filestat_t(const void* ptr, size_t offset,
                                   tavrel_filestat_t* value);
void tavrel_serdes_write_prestat_t(void* ptr, size_t offset,
                                   const tavrel_prestat_t* value);
void tavrel_serdes_read_prestat_t(const void* ptr, size_t offset,
                                  tavrel_prestat_t* value);
void tavrel_serdes_write_event_t(void* ptr, size_t offset,
                                 const tavrel_event_t* value);
void tavrel_serdes_read_event_t(const void* ptr, size_t offset,
                                tavrel_event_t* value);
void tavrel_serdes_write_subscription_t(void* ptr, size_t offset,
                                        const tavrel_subscription_t* value);
void tavrel_serdes_read_subscription_t(const void* ptr, size_t offset,
                                       tavrel_subscription_t* value);

// Takes end and returns an errno, so the result must be tested before value is used.
tavrel_errno_t tavrel_serdes_read_ciovec_t(const void* ptr, size_t end,
                                           size_t offset,
                                           tavrel_ciovec_t* value);
tavrel_errno_t tavrel_serdes_read_iovec_t(const void* ptr, size_t end,
                                          size_t offset, tavrel_iovec_t* value);
// Reads iovs_len consecutive elements into iovs, which the caller must have sized for that many.
// At 8 bytes each, 3 elements at offset 16 occupy guest bytes 16 to 39.
tavrel_errno_t tavrel_serdes_readv_ciovec_t(const void* ptr, size_t end,
                                            size_t offset,
                                            tavrel_ciovec_t* iovs,
                                            tavrel_size_t iovs_len);
tavrel_errno_t tavrel_serdes_readv_iovec_t(const void* ptr, size_t end,
                                           size_t offset, tavrel_iovec_t* iovs,
                                           tavrel_size_t iovs_len);

// True when [offset, offset + size) lies inside [0, end); an object that
// starts at or past end fails even with size 0.
int tavrel_serdes_check_bounds(size_t offset, size_t end, size_t size);
// The same for count elements of size bytes; an overflowing product fails.
int tavrel_serdes_check_array_bounds(size_t offset, size_t end, size_t size,
                                     size_t count);

#ifdef __cplusplus
}
#endif

#endif  // DEPS_TAVREL_INCLUDE_TAVREL_SERDES_H_
