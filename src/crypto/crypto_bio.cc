/*
 * Keeps the bytes passing through an OpenSSL BIO in a circular list of heap buffers, and supplies
 * the callbacks that make the list look like a memory BIO. Bytes enter at the write head, through
 * Write or the PeekWritable and Commit pair, and leave at the read head through Read. The buffers
 * from the read head to the write head hold the unread bytes that length_ counts; those beyond the
 * write head are empty and get reused. The read, write and control callbacks find their ring
 * through the BIO's data pointer, which Create fills.
 */
#include "crypto/crypto_bio.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "util.h"

namespace vorn::crypto {

namespace {
// Flags of a read that should be retried (BIO_FLAGS_READ | SHOULD_RETRY).
constexpr int kRetryReadFlags = BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY;
constexpr int kAllRetryFlags = BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY;
}  // namespace

const BIO_METHOD* VornBIO::GetMethod() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  // Runs once even when several threads make their first BIO together; later BIOs share the table.
  std::call_once(once, [] {
    // Our ring is a memory BIO to OpenSSL's eyes.
    method = BIO_meth_new(BIO_TYPE_MEM, "vorn.js SSL buffer");
    CHECK_NOT_NULL(method);
    BIO_meth_set_write(method, WriteCallback);
    BIO_meth_set_read(method, ReadCallback);
    BIO_meth_set_puts(method, Puts);
    BIO_meth_set_gets(method, Gets);
    BIO_meth_set_ctrl(method, Ctrl);
    BIO_meth_set_create(method, Create);
    BIO_meth_set_destroy(method, Destroy);
  });
  return method;
}

ordane::BIOPointer VornBIO::New(Environment* env) {
  ordane::BIOPointer bio(BIO_new(GetMethod()));
  if (bio && env != nullptr) FromBIO(bio.get())->env_ = env;
  return bio;
}

ordane::BIOPointer VornBIO::NewFixed(const char* data, size_t len,
                                     Environment* env) {
  // BIO_write takes an int length, so a larger size is refused before the casts below could cut
  // it.
  if (len > INT_MAX) return {};
  ordane::BIOPointer bio = New(env);
  if (!bio) return {};
  if (len > 0 && BIO_write(bio.get(), data, static_cast<int>(len)) !=
                     static_cast<int>(len)) {
    return {};
  }
  // With 0 a drained read reports end-of-file; the default of -1 would ask the reader to retry for
  // bytes that do not come.
  if (BIO_set_mem_eof_return(bio.get(), 0) != 1) return {};
  return bio;
}

VornBIO* VornBIO::FromBIO(BIO* bio) {
  void* data = BIO_get_data(bio);
  CHECK_NOT_NULL(data);
  return static_cast<VornBIO*>(data);
}

int VornBIO::Create(BIO* bio) {
  BIO_set_data(bio, new VornBIO());
  // OpenSSL refuses reads and writes on a BIO until its init flag is set.
  BIO_set_init(bio, 1);
  return 1;
}

int VornBIO::Destroy(BIO* bio) {
  if (bio == nullptr) return 0;
  // Once BIO_CTRL_SET_CLOSE has cleared the shutdown flag, the ring outlives its BIO.
  if (BIO_get_shutdown(bio) && BIO_get_init(bio) &&
      BIO_get_data(bio) != nullptr) {
    delete FromBIO(bio);
    BIO_set_data(bio, nullptr);
  }
  return 1;
}

int VornBIO::ReadCallback(BIO* bio, char* out, int len) {
  // A retry flag left by an earlier empty read would make a successful one look blocked.
  BIO_clear_flags(bio, kAllRetryFlags);
  VornBIO* self = FromBIO(bio);
  int bytes = static_cast<int>(self->Read(out, static_cast<size_t>(len)));
  if (bytes == 0) {
    bytes = self->empty_read_result_;
    if (bytes != 0) BIO_set_flags(bio, kRetryReadFlags);
  }
  return bytes;
}

int VornBIO::WriteCallback(BIO* bio, const char* data, int len) {
  BIO_clear_flags(bio, kAllRetryFlags);
  FromBIO(bio)->Write(data, static_cast<size_t>(len));
  return len;
}

int VornBIO::Puts(BIO* bio, const char* text) {
  return WriteCallback(bio, text, static_cast<int>(strlen(text)));
}

int VornBIO::Gets(BIO* bio, char* out, int size) {
  VornBIO* self = FromBIO(bio);
  if (self->Length() == 0 || size <= 0) return 0;
  size_t limit = static_cast<size_t>(size);
  // IndexOf gives the newline's offset, or the number of bytes searched. With "ab\ncd" stored,
  // size 10 gives 2, raised to 3, and "ab\n" is copied; size 3 also reaches 3 but drops to 2, so
  // the newline stays for the next call.
  size_t i = self->IndexOf('\n', limit);
  // Keep the newline, and leave room for the terminator.
  if (i < limit && i < self->Length()) i++;
  if (i == limit) i--;
  self->Read(out, i);
  out[i] = '\0';
  return static_cast<int>(i);
}

long VornBIO::Ctrl(BIO* bio, int cmd, long num, void* ptr) {  // NOLINT
  VornBIO* self = FromBIO(bio);
  switch (cmd) {
    case BIO_CTRL_RESET:
      self->Reset();
      return 1;
    case BIO_CTRL_EOF:
      return self->Length() == 0 ? 1 : 0;
    case BIO_C_SET_BUF_MEM_EOF_RETURN:
      self->empty_read_result_ = static_cast<int>(num);
      return 1;
    case BIO_CTRL_INFO:
      if (ptr != nullptr) *static_cast<void**>(ptr) = nullptr;
      return static_cast<long>(self->Length());  // NOLINT
    case BIO_C_SET_BUF_MEM:
      // The bytes may span several buffers, so there is no single BUF_MEM to take or hand out.
      ERROR_AND_ABORT("Can't use SET_BUF_MEM_PTR with VornBIO");
    case BIO_C_GET_BUF_MEM_PTR:
      ERROR_AND_ABORT("Can't use GET_BUF_MEM_PTR with VornBIO");
    case BIO_CTRL_GET_CLOSE:
      return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE:
      BIO_set_shutdown(bio, static_cast<int>(num));
      return 1;
    case BIO_CTRL_PENDING:
      return static_cast<long>(self->Length());  // NOLINT
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    default:
      return 0;
  }
}

VornBIO::~VornBIO() {
  if (read_head_ == nullptr) return;
  Buffer* current = read_head_;
  do {
    Buffer* next = current->next;
    FreeBuffer(current);
    current = next;
  } while (current != read_head_);
  read_head_ = write_head_ = nullptr;
}

void VornBIO::FreeBuffer(Buffer* buffer) {
  delete[] buffer->data;
  delete buffer;
}

size_t VornBIO::BufferCount() const {
  if (read_head_ == nullptr) return 0;
  size_t count = 0;
  const Buffer* current = read_head_;
  do {
    count++;
    current = current->next;
  } while (current != read_head_);
  return count;
}

void VornBIO::TryAllocateForWrite(size_t hint) {
  Buffer* w = write_head_;
  Buffer* r = read_head_;
  // Only the first allocation sets the write head. Later ones just put an empty buffer behind it,
  // and Write or Commit steps onto that.
  if (w != nullptr) {
    // Any room is enough, even less than `hint`: Write loops for the rest.
    if (w->write_pos < w->len) return;
    // The next buffer is free when it is empty and not being read.
    if (w->next != r && w->next->write_pos == 0) return;
  }
  size_t base = w == nullptr ? first_buffer_length_ : kMinimumBufferLength;
  size_t len = hint > base ? hint : base;
  // Used once, and only when larger than the size chosen above: set_allocate_hint(20000) stores 2
  // * 16421 = 32842, which beats 16384.
  if (next_alloc_minimum_ > len) {
    len = next_alloc_minimum_;
    next_alloc_minimum_ = 0;
  }
  Buffer* fresh = new Buffer();
  fresh->len = len;
  fresh->data = new char[len];
  if (w == nullptr) {
    fresh->next = fresh;
    read_head_ = write_head_ = fresh;
  } else {
    fresh->next = w->next;
    w->next = fresh;
  }
}

void VornBIO::TryMoveReadHead() {
  // A drained write head is rewound but stays the read head, so its whole length can be filled
  // again.
  while (read_head_->read_pos != 0 &&
         read_head_->read_pos == read_head_->write_pos) {
    read_head_->read_pos = 0;
    read_head_->write_pos = 0;
    if (read_head_ != write_head_) read_head_ = read_head_->next;
  }
}

void VornBIO::Write(const char* data, size_t size) {
  TryAllocateForWrite(size);
  size_t left = size;
  while (left > 0) {
    size_t avail = write_head_->len - write_head_->write_pos;
    size_t chunk = left < avail ? left : avail;
    memcpy(write_head_->data + write_head_->write_pos, data, chunk);
    write_head_->write_pos += chunk;
    length_ += chunk;
    data += chunk;
    left -= chunk;
    if (left == 0) break;
    CHECK_EQ(write_head_->write_pos, write_head_->len);
    // Makes sure the next buffer is empty; in a full ring the head would otherwise step onto
    // unread bytes.
    TryAllocateForWrite(left);
    write_head_ = write_head_->next;
    TryMoveReadHead();
  }
}

size_t VornBIO::Read(char* out, size_t size) {
  size_t want = size < length_ ? size : length_;
  size_t done = 0;
  while (done < want) {
    size_t avail = read_head_->write_pos - read_head_->read_pos;
    size_t chunk = want - done < avail ? want - done : avail;
    if (out != nullptr)
      memcpy(out + done, read_head_->data + read_head_->read_pos, chunk);
    read_head_->read_pos += chunk;
    done += chunk;
    CHECK_LE(read_head_->read_pos, read_head_->write_pos);
    // Leaves a drained buffer at once, so the next pass finds bytes and the loop advances.
    TryMoveReadHead();
  }
  length_ -= done;
  FreeEmpty();
  return done;
}

void VornBIO::FreeEmpty() {
  if (write_head_ == nullptr) return;
  // One empty buffer behind the write head is kept as a spare, and those between it and the read
  // head are freed. In a ring W, A, B with both heads on W, A stays, B goes and A links back to W.
  Buffer* child = write_head_->next;
  if (child == write_head_ || child == read_head_) return;
  Buffer* current = child->next;
  while (current != read_head_) {
    CHECK_NE(current, write_head_);
    CHECK_EQ(current->write_pos, current->read_pos);
    Buffer* next = current->next;
    FreeBuffer(current);
    current = next;
  }
  child->next = read_head_;
}

char* VornBIO::Peek(size_t* size) {
  if (read_head_ == nullptr) {
    *size = 0;
    return nullptr;
  }
  *size = read_head_->write_pos - read_head_->read_pos;
  return read_head_->data + read_head_->read_pos;
}

size_t VornBIO::PeekMultiple(char** out, size_t* sizes, size_t* count) {
  size_t max = *count;
  size_t total = 0;
  *count = 0;
  if (read_head_ == nullptr || max == 0) return 0;
  // Nothing is consumed here; a later Read may recycle or free the buffers pointed to. A ring with
  // a buffer but no bytes yields one chunk of size 0.
  Buffer* pos = read_head_;
  while (*count < max) {
    out[*count] = pos->data + pos->read_pos;
    sizes[*count] = pos->write_pos - pos->read_pos;
    total += sizes[*count];
    (*count)++;
    if (pos == write_head_) break;
    pos = pos->next;
  }
  return total;
}

char* VornBIO::PeekWritable(size_t* size) {
  TryAllocateForWrite(*size);
  size_t avail = write_head_->len - write_head_->write_pos;
  // Zero asks for all the free space. Otherwise the smaller number wins: with 1000 bytes free, 300
  // stays 300 and 5000 becomes 1000.
  if (*size == 0 || avail <= *size) *size = avail;
  return write_head_->data + write_head_->write_pos;
}

// Needs an earlier PeekWritable, which creates the write head; it counts bytes the caller has
// already stored there.
void VornBIO::Commit(size_t size) {
  write_head_->write_pos += size;
  length_ += size;
  CHECK_LE(write_head_->write_pos, write_head_->len);
  TryAllocateForWrite(0);
  if (write_head_->write_pos == write_head_->len) {
    write_head_ = write_head_->next;
    TryMoveReadHead();
  }
}

size_t VornBIO::IndexOf(char delim, size_t limit) {
  // A hit lies below this bound, and a miss returns the bound itself, which is how callers tell
  // them apart.
  size_t max = length_ < limit ? length_ : limit;
  size_t off = 0;
  Buffer* current = read_head_;
  while (off < max && current != nullptr) {
    size_t avail = current->write_pos - current->read_pos;
    if (avail > max - off) avail = max - off;
    const char* start = current->data + current->read_pos;
    const void* hit = memchr(start, delim, avail);
    if (hit != nullptr)
      return off + static_cast<size_t>(static_cast<const char*>(hit) - start);
    off += avail;
    if (current == write_head_) break;
    current = current->next;
  }
  return max;
}

void VornBIO::Reset() {
  if (read_head_ == nullptr) return;
  // Ends at the first buffer without unread bytes, at the latest back at the start, since each one
  // passed is emptied. The buffers are kept for later writes.
  while (read_head_->read_pos != read_head_->write_pos) {
    length_ -= read_head_->write_pos - read_head_->read_pos;
    read_head_->read_pos = 0;
    read_head_->write_pos = 0;
    read_head_ = read_head_->next;
  }
  write_head_ = read_head_;
  CHECK_EQ(length_, 0);
}

}  // namespace vorn::crypto
