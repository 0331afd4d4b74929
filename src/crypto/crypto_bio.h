// An OpenSSL BIO over a growable ring of heap buffers. The TLS layer keeps
// two per connection (encrypted input and output) and reaches into the ring
// directly so network reads land in it without a copy and pending output
// leaves it as one vectored write. A "fixed" BIO holds given bytes and
// reports end-of-file once drained; the root store parses PEM through it.
#ifndef SRC_CRYPTO_CRYPTO_BIO_H_
#define SRC_CRYPTO_CRYPTO_BIO_H_

#include <openssl/bio.h>

#include <cstddef>

#include "ordane.h"

namespace vorn {
class Environment;

namespace crypto {

class VornBIO {
 public:
  // Owned by the BIO; `env` may be null (no accounting then).
  static ordane::BIOPointer New(Environment* env = nullptr);
  // Filled once with `len` bytes; empty pointer on any failure.
  static ordane::BIOPointer NewFixed(const char* data, size_t len,
                                     Environment* env = nullptr);
  static VornBIO* FromBIO(BIO* bio);
  static const BIO_METHOD* GetMethod();

  VornBIO() = default;
  ~VornBIO();
  VornBIO(const VornBIO&) = delete;
  VornBIO& operator=(const VornBIO&) = delete;

  // Copies (or, with a null `out`, skips) up to `size` bytes.
  size_t Read(char* out, size_t size);
  void Write(const char* data, size_t size);
  // The contiguous unread bytes of the read head.
  char* Peek(size_t* size);
  // Up to *count chunks in ring order; returns their total.
  size_t PeekMultiple(char** out, size_t* sizes, size_t* count);
  // Free space in the write head, at least *size when it asks for more.
  char* PeekWritable(size_t* size);
  void Commit(size_t size);
  size_t IndexOf(char delim, size_t limit);
  void Reset();

  size_t Length() const { return length_; }
  void set_empty_read_result(int value) { empty_read_result_ = value; }
  void set_initial(size_t length) { first_buffer_length_ = length; }
  // Large writes reserve their whole encrypted size in one buffer.
  void set_allocate_hint(size_t size) {
    constexpr size_t kRecord = 16384;
    constexpr size_t kRecordWithOverhead = 16421;
    if (size >= kRecord)
      next_alloc_minimum_ = (size / kRecord + 1) * kRecordWithOverhead;
  }
  // Number of buffers in the ring (for tests).
  size_t BufferCount() const;

  static constexpr size_t kInitialBufferLength = 1024;
  static constexpr size_t kMinimumBufferLength = 16384;

 private:
  struct Buffer {
    size_t read_pos = 0;
    size_t write_pos = 0;
    size_t len = 0;
    Buffer* next = nullptr;
    char* data = nullptr;
  };

  void TryAllocateForWrite(size_t hint);
  void TryMoveReadHead();
  void FreeEmpty();
  void FreeBuffer(Buffer* buffer);

  // BIO method callbacks.
  static int Create(BIO* bio);
  static int Destroy(BIO* bio);
  static int ReadCallback(BIO* bio, char* out, int len);
  static int WriteCallback(BIO* bio, const char* data, int len);
  static int Puts(BIO* bio, const char* text);
  static int Gets(BIO* bio, char* out, int size);
  static long Ctrl(BIO* bio, int cmd, long num, void* ptr);  // NOLINT

  Environment* env_ = nullptr;
  size_t first_buffer_length_ = kInitialBufferLength;
  size_t length_ = 0;
  size_t next_alloc_minimum_ = 0;
  int empty_read_result_ = -1;
  Buffer* read_head_ = nullptr;
  Buffer* write_head_ = nullptr;
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_BIO_H_
