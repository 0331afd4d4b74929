// Guest-memory layouts of the WASI records, little-endian at any offset.
#include "tavrel_serdes.h"

#include <string.h>

namespace {

// Moves WASI records between host structs and guest memory one byte at a time, lowest byte first,
// so neither host byte order nor alignment matters. Store and Load do the work, and the record
// functions give them fixed offsets and widths. Neither knows where guest memory ends: callers
// must check the record's own range first, for which the two check functions at the end serve. The
// vector readers do check the buffer that a record points to, and turn its guest address into a
// host pointer.
void Store(void* ptr, size_t offset, uint64_t value, int width) {
  uint8_t* p = static_cast<uint8_t*>(ptr) + offset;
  for (int i = 0; i < width; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Load(const void* ptr, size_t offset, int width) {
  const uint8_t* p = static_cast<const uint8_t*>(ptr) + offset;
  uint64_t value = 0;
  // The cast comes before the shift because a uint8_t would be promoted to int, too narrow for
  // shifts of 32 and up. Bytes 34 12 00 00 read with width 4 give 0x1234.
  for (int i = 0; i < width; i++) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

// Reads one 8-byte pair of guest address and length. It is a template because the const and
// mutable vector types differ only in the pointer they hold. ptr must be the start of guest
// memory, since both offset and the address found there count from it.
template <typename Vec>
tavrel_errno_t ReadBufferDescription(const void* ptr, size_t end,
                                     size_t offset, Vec* value) {
  uint32_t buf = static_cast<uint32_t>(Load(ptr, offset, 4));
  uint32_t len = static_cast<uint32_t>(Load(ptr, offset + 4, 4));
  value->buf_len = len;
  // With end 65536, address 65532 and length 4 pass, while length 8 gives TAVREL_EOVERFLOW. On
  // that path buf_len is already set but buf is not, so the value must not be used.
  if (!tavrel_serdes_check_bounds(buf, end, len)) return TAVREL_EOVERFLOW;
  // The pointer aims into guest memory itself, nothing is copied, so it holds only as long as that
  // memory stays in place. The const_cast is needed because an iovec buffer is there to be
  // written.
  value->buf = static_cast<uint8_t*>(const_cast<void*>(ptr)) + buf;
  return TAVREL_ESUCCESS;
}

}  // namespace

#define V(type, width)                                                      \
  void tavrel_serdes_write_##type(void* ptr, size_t offset, uint64_t value) { \
    Store(ptr, offset, value, width);                                       \
  }                                                                         \
  uint64_t tavrel_serdes_read_##type(const void* ptr, size_t offset) {      \
    return Load(ptr, offset, width);                                        \
  }
// Expands to a write and read pair for each scalar in the list. Writing keeps just the low width
// bytes of value, and reading fills the upper bytes with zeros.
TAVREL_SERDES_SCALARS(V)
#undef V

void tavrel_serdes_write_dirent_t(void* ptr, size_t offset,
                                  const tavrel_dirent_t* value) {
  Store(ptr, offset, value->d_next, 8);
  Store(ptr, offset + 8, value->d_ino, 8);
  Store(ptr, offset + 16, value->d_namlen, 4);
  // The last field is a single byte at 20, so the write ends after 21 bytes and leaves any padding
  // behind it as it was.
  Store(ptr, offset + 20, value->d_type, 1);
}

void tavrel_serdes_read_dirent_t(const void* ptr, size_t offset,
                                 tavrel_dirent_t* value) {
  value->d_next = Load(ptr, offset, 8);
  value->d_ino = Load(ptr, offset + 8, 8);
  value->d_namlen = static_cast<uint32_t>(Load(ptr, offset + 16, 4));
  value->d_type = static_cast<uint8_t>(Load(ptr, offset + 20, 1));
}

void tavrel_serdes_write_fdstat_t(void* ptr, size_t offset,
                                  const tavrel_fdstat_t* value) {
  Store(ptr, offset, value->fs_filetype, 1);
  // The flags sit at 2 and the rights at 8 to keep natural alignment. The gaps, byte 1 and bytes 4
  // to 7, are not written and keep what the guest had there.
  Store(ptr, offset + 2, value->fs_flags, 2);
  Store(ptr, offset + 8, value->fs_rights_base, 8);
  Store(ptr, offset + 16, value->fs_rights_inheriting, 8);
}

void tavrel_serdes_read_fdstat_t(const void* ptr, size_t offset,
                                 tavrel_fdstat_t* value) {
  value->fs_filetype = static_cast<uint8_t>(Load(ptr, offset, 1));
  value->fs_flags = static_cast<uint16_t>(Load(ptr, offset + 2, 2));
  value->fs_rights_base = Load(ptr, offset + 8, 8);
  value->fs_rights_inheriting = Load(ptr, offset + 16, 8);
}

void tavrel_serdes_write_filestat_t(void* ptr, size_t offset,
                                    const tavrel_filestat_t* value) {
  Store(ptr, offset, value->st_dev, 8);
  Store(ptr, offset + 8, value->st_ino, 8);
  Store(ptr, offset + 16, value->st_filetype, 1);
  // The one-byte file type at 16 is followed by a gap up to 24, where the next 8-byte field is
  // aligned. Bytes 17 to 23 are left alone.
  Store(ptr, offset + 24, value->st_nlink, 8);
  Store(ptr, offset + 32, value->st_size, 8);
  Store(ptr, offset + 40, value->st_atim, 8);
  Store(ptr, offset + 48, value->st_mtim, 8);
  Store(ptr, offset + 56, value->st_ctim, 8);
}

void tavrel_serdes_read_filestat_t(const void* ptr, size_t offset,
                                   tavrel_filestat_t* value) {
  value->st_dev = Load(ptr, offset, 8);
  value->st_ino = Load(ptr, offset + 8, 8);
  value->st_filetype = static_cast<uint8_t>(Load(ptr, offset + 16, 1));
  value->st_nlink = Load(ptr, offset + 24, 8);
  value->st_size = Load(ptr, offset + 32, 8);
  value->st_atim = Load(ptr, offset + 40, 8);
  value->st_mtim = Load(ptr, offset + 48, 8);
  value->st_ctim = Load(ptr, offset + 56, 8);
}

void tavrel_serdes_write_prestat_t(void* ptr, size_t offset,
                                   const tavrel_prestat_t* value) {
  Store(ptr, offset, value->pr_type, 1);
  // The name length is a 4-byte field, hence offset 4 and not 1.
  Store(ptr, offset + 4, value->pr_name_len, 4);
}

void tavrel_serdes_read_prestat_t(const void* ptr, size_t offset,
                                  tavrel_prestat_t* value) {
  value->pr_type = static_cast<uint8_t>(Load(ptr, offset, 1));
  value->pr_name_len = static_cast<uint32_t>(Load(ptr, offset + 4, 4));
}

// Decides for events and subscriptions alike whether the descriptor part of the record is present,
// so writers and readers agree on it.
static bool IsDescriptorEvent(uint8_t type) {
  return type == TAVREL_EVENTTYPE_FD_READ || type == TAVREL_EVENTTYPE_FD_WRITE;
}

void tavrel_serdes_write_event_t(void* ptr, size_t offset,
                                 const tavrel_event_t* value) {
  Store(ptr, offset, value->userdata, 8);
  Store(ptr, offset + 8, value->error, 2);
  Store(ptr, offset + 10, value->type, 1);
  // For other types, such as a clock, bytes from 16 on are left untouched in guest memory.
  if (IsDescriptorEvent(value->type)) {
    Store(ptr, offset + 16, value->nbytes, 8);
    Store(ptr, offset + 24, value->flags, 2);
  }
}

void tavrel_serdes_read_event_t(const void* ptr, size_t offset,
                                tavrel_event_t* value) {
  value->userdata = Load(ptr, offset, 8);
  value->error = static_cast<uint16_t>(Load(ptr, offset + 8, 2));
  value->type = static_cast<uint8_t>(Load(ptr, offset + 10, 1));
  // The type has to be loaded first, as it decides this. For other types nbytes and flags keep the
  // caller's old values.
  if (IsDescriptorEvent(value->type)) {
    value->nbytes = Load(ptr, offset + 16, 8);
    value->flags = static_cast<uint16_t>(Load(ptr, offset + 24, 2));
  }
}

// The type byte at 8 selects what lies from 16 on: a clock uses 16 to 41, a descriptor event just
// the 4 bytes of its fd. The same bytes therefore mean different things by type.
void tavrel_serdes_write_subscription_t(void* ptr, size_t offset,
                                        const tavrel_subscription_t* value) {
  Store(ptr, offset, value->userdata, 8);
  Store(ptr, offset + 8, value->type, 1);
  if (value->type == TAVREL_EVENTTYPE_CLOCK) {
    Store(ptr, offset + 16, value->clock_id, 4);
    Store(ptr, offset + 24, value->timeout, 8);
    Store(ptr, offset + 32, value->precision, 8);
    Store(ptr, offset + 40, value->flags, 2);
  } else if (IsDescriptorEvent(value->type)) {
    Store(ptr, offset + 16, value->fd, 4);
  }
}

void tavrel_serdes_read_subscription_t(const void* ptr, size_t offset,
                                       tavrel_subscription_t* value) {
  value->userdata = Load(ptr, offset, 8);
  value->type = static_cast<uint8_t>(Load(ptr, offset + 8, 1));
  // An unknown type fills in userdata and type alone and reports no error, so the caller has to
  // look at type before using the rest.
  if (value->type == TAVREL_EVENTTYPE_CLOCK) {
    value->clock_id = static_cast<uint32_t>(Load(ptr, offset + 16, 4));
    value->timeout = Load(ptr, offset + 24, 8);
    value->precision = Load(ptr, offset + 32, 8);
    value->flags = static_cast<uint16_t>(Load(ptr, offset + 40, 2));
  } else if (IsDescriptorEvent(value->type)) {
    value->fd = static_cast<uint32_t>(Load(ptr, offset + 16, 4));
  }
}

tavrel_errno_t tavrel_serdes_read_ciovec_t(const void* ptr, size_t end,
                                           size_t offset,
                                           tavrel_ciovec_t* value) {
  return ReadBufferDescription(ptr, end, offset, value);
}

tavrel_errno_t tavrel_serdes_read_iovec_t(const void* ptr, size_t end,
                                          size_t offset,
                                          tavrel_iovec_t* value) {
  return ReadBufferDescription(ptr, end, offset, value);
}

// Fills iovs from consecutive 8-byte records and stops at the first bad one, leaving earlier
// entries filled. iovs must have room for iovs_len entries, and the record array itself must have
// been bounds-checked. A length of zero succeeds without touching either.
tavrel_errno_t tavrel_serdes_readv_ciovec_t(const void* ptr, size_t end,
                                            size_t offset,
                                            tavrel_ciovec_t* iovs,
                                            tavrel_size_t iovs_len) {
  for (tavrel_size_t i = 0; i < iovs_len; i++) {
    tavrel_errno_t err =
        ReadBufferDescription(ptr, end, offset + 8 * static_cast<size_t>(i), &iovs[i]);
    if (err != TAVREL_ESUCCESS) return err;
  }
  return TAVREL_ESUCCESS;
}

tavrel_errno_t tavrel_serdes_readv_iovec_t(const void* ptr, size_t end,
                                           size_t offset, tavrel_iovec_t* iovs,
                                           tavrel_size_t iovs_len) {
  for (tavrel_size_t i = 0; i < iovs_len; i++) {
    // Widening i first makes the multiplication happen in size_t.
    tavrel_errno_t err =
        ReadBufferDescription(ptr, end, offset + 8 * static_cast<size_t>(i), &iovs[i]);
    if (err != TAVREL_ESUCCESS) return err;
  }
  return TAVREL_ESUCCESS;
}

// Comparing against end - offset avoids the sum offset + size, which could wrap; offset < end is
// tested first so the subtraction cannot. With end 100 and offset 96, size 4 passes and 5 fails.
// An empty range at offset 100 is refused as well.
int tavrel_serdes_check_bounds(size_t offset, size_t end, size_t size) {
  return offset < end && size <= end - offset;
}

int tavrel_serdes_check_array_bounds(size_t offset, size_t end, size_t size,
                                     size_t count) {
  size_t total;
  // A wrapped product would look small: with a 64-bit size_t, size 8 and count 2^61 multiply to 0
  // and would pass the test below.
  if (__builtin_mul_overflow(size, count, &total)) return 0;
  return offset < end && total <= end - offset;
}
