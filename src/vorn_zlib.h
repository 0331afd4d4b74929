// The compression contexts behind the "zlib" binding: one per library
// (zlib, Brotli encoder and decoder, Zstandard compressor and
// decompressor). A context runs one library step over the buffers it was
// given and turns the library's status into a CompressionError; the stream
// template in vorn_zlib.cc does everything else.
#ifndef SRC_VORN_ZLIB_H_
#define SRC_VORN_ZLIB_H_

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>
// Custom allocators need the advanced context constructors.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "v8.h"

namespace vorn {

enum vorn_zlib_mode {
  NONE,
  DEFLATE,
  INFLATE,
  GZIP,
  GUNZIP,
  DEFLATERAW,
  INFLATERAW,
  UNZIP,
  BROTLI_DECODE,
  BROTLI_ENCODE,
  ZSTD_COMPRESS,
  ZSTD_DECOMPRESS,
};

// The outcome of a context operation; an error exactly when `code` is set.
struct CompressionError {
  CompressionError() = default;
  CompressionError(const char* message, const char* code, int err)
      : message(message), code(code), err_number(err) {}

  bool IsError() const { return code != nullptr; }

  const char* message = nullptr;
  const char* code = nullptr;
  int err_number = 0;
};

// Counts every byte the libraries allocate through the callbacks below, so
// the engine learns about it as external memory. The counter is the only
// state a pool thread touches.
class CompressionStreamMemoryOwner {
 public:
  static void* AllocForZlib(void* opaque, unsigned items, unsigned size);
  static void* AllocForBrotli(void* opaque, size_t size);
  static void FreeForZlib(void* opaque, void* pointer);

  // Moves the balance into the reported total; returns the change.
  int64_t TakeUnreported();
  size_t outstanding() const {
    return zlib_memory_ + unreported_allocations_.load();
  }

 protected:
  std::atomic<int64_t> unreported_allocations_{0};
  size_t zlib_memory_ = 0;
};

class ZlibContext {
 public:
  explicit ZlibContext(vorn_zlib_mode mode) : mode_(mode) {}
  ~ZlibContext();

  void AssignBuffers(const uint8_t* in, uint32_t in_len, uint8_t* out,
                     uint32_t out_len);
  void AssignFlush(int flush) { flush_ = flush; }
  void DoThreadPoolWork();
  CompressionError CollectError();
  void GetRemaining(uint32_t* avail_in, uint32_t* avail_out) const;
  CompressionError ResetStream();
  void Close();

  // Records the parameters; the library is set up lazily by the first step.
  // False when a value is outside the library's range.
  bool Init(CompressionStreamMemoryOwner* owner, int level, int window_bits,
            int mem_level, int strategy, bool reject_garbage_after_end,
            std::vector<uint8_t>&& dictionary);
  CompressionError SetParams(int level, int strategy);

  static const char* StatusName(int status);

 private:
  bool InitZlib();
  CompressionError ErrorForMessage(const char* message) const;
  CompressionError ApplyDictionary();
  bool IsDeflateGroup() const {
    return mode_ == DEFLATE || mode_ == GZIP || mode_ == DEFLATERAW;
  }
  bool IsInflateGroup() const {
    return mode_ == INFLATE || mode_ == GUNZIP || mode_ == INFLATERAW ||
           mode_ == UNZIP;
  }
  void InflateStep();

  std::mutex init_mutex_;
  bool stream_initialized_ = false;
  int last_status_ = 0;
  int flush_ = 0;
  int level_ = 0;
  int mem_level_ = 0;
  vorn_zlib_mode mode_;
  int strategy_ = 0;
  int window_bits_ = 0;
  bool reject_garbage_after_end_ = false;
  uint32_t gzip_magic_bytes_read_ = 0;
  std::vector<uint8_t> dictionary_;
  z_stream stream_{};
};

// Shared buffer handling of the Brotli contexts.
class BrotliContext {
 public:
  explicit BrotliContext(vorn_zlib_mode mode) : mode_(mode) {}

  void AssignBuffers(const uint8_t* in, size_t in_len, uint8_t* out,
                     size_t out_len) {
    next_in_ = in;
    avail_in_ = in_len;
    next_out_ = out;
    avail_out_ = out_len;
  }
  void AssignFlush(int flush) { flush_ = flush; }
  void GetRemaining(uint32_t* avail_in, uint32_t* avail_out) const {
    *avail_in = static_cast<uint32_t>(avail_in_);
    *avail_out = static_cast<uint32_t>(avail_out_);
  }

 protected:
  vorn_zlib_mode mode_;
  const uint8_t* next_in_ = nullptr;
  uint8_t* next_out_ = nullptr;
  size_t avail_in_ = 0;
  size_t avail_out_ = 0;
  int flush_ = 0;
};

class BrotliEncoderContext : public BrotliContext {
 public:
  BrotliEncoderContext() : BrotliContext(BROTLI_ENCODE) {}
  ~BrotliEncoderContext() { Close(); }

  CompressionError Init(CompressionStreamMemoryOwner* owner,
                        std::vector<uint8_t>&& dictionary);
  CompressionError ApplyParameter(uint32_t key, uint32_t value);
  void DoThreadPoolWork();
  CompressionError CollectError();
  CompressionError ResetStream();
  void Close();

 private:
  CompressionStreamMemoryOwner* owner_ = nullptr;
  bool last_outcome_ = false;
  BrotliEncoderState* state_ = nullptr;
};

class BrotliDecoderContext : public BrotliContext {
 public:
  BrotliDecoderContext() : BrotliContext(BROTLI_DECODE) {}
  ~BrotliDecoderContext() { Close(); }

  CompressionError Init(CompressionStreamMemoryOwner* owner,
                        std::vector<uint8_t>&& dictionary);
  CompressionError ApplyParameter(uint32_t key, uint32_t value);
  void DoThreadPoolWork();
  CompressionError CollectError();
  CompressionError ResetStream();
  void Close();

 private:
  CompressionStreamMemoryOwner* owner_ = nullptr;
  int last_outcome_ = BROTLI_DECODER_RESULT_SUCCESS;
  int decoder_error_ = 0;
  std::string error_code_text_;
  BrotliDecoderState* state_ = nullptr;
};

// Shared buffer and error handling of the Zstandard contexts.
class ZstdContext {
 public:
  void AssignBuffers(const uint8_t* in, size_t in_len, uint8_t* out,
                     size_t out_len) {
    in_buffer_ = {in, in_len, 0};
    out_buffer_ = {out, out_len, 0};
  }
  void AssignFlush(int flush) { flush_ = flush; }
  void GetRemaining(uint32_t* avail_in, uint32_t* avail_out) const {
    *avail_in = static_cast<uint32_t>(in_buffer_.size - in_buffer_.pos);
    *avail_out = static_cast<uint32_t>(out_buffer_.size - out_buffer_.pos);
  }

  static const char* Strerror(int code);

 protected:
  void RecordError(size_t result);
  CompressionError StepError() const;
  ZSTD_customMem CustomMem() const;

  CompressionStreamMemoryOwner* owner_ = nullptr;
  int flush_ = 0;
  ZSTD_inBuffer in_buffer_{nullptr, 0, 0};
  ZSTD_outBuffer out_buffer_{nullptr, 0, 0};
  int zstd_error_ = 0;
  std::string error_text_;
  std::string error_name_;
};

class ZstdCompressContext : public ZstdContext {
 public:
  ~ZstdCompressContext() { Close(); }

  CompressionError Init(CompressionStreamMemoryOwner* owner,
                        uint64_t pledged_src_size,
                        const uint8_t* dictionary, size_t dictionary_len);
  CompressionError ApplyParameter(int key, int value);
  void DoThreadPoolWork();
  CompressionError CollectError();
  CompressionError ResetStream();
  void Close();

 private:
  CompressionError NewContext();

  ZSTD_CCtx* cctx_ = nullptr;
  uint64_t pledged_src_size_ = ZSTD_CONTENTSIZE_UNKNOWN;
};

class ZstdDecompressContext : public ZstdContext {
 public:
  ~ZstdDecompressContext() { Close(); }

  CompressionError Init(CompressionStreamMemoryOwner* owner,
                        uint64_t pledged_src_size,
                        const uint8_t* dictionary, size_t dictionary_len);
  CompressionError ApplyParameter(int key, int value);
  void DoThreadPoolWork();
  CompressionError CollectError();
  CompressionError ResetStream();
  void Close();

 private:
  ZSTD_DCtx* dctx_ = nullptr;
  bool frame_complete_ = false;
};

// Fills the "zlib" group of the constants binding.
void DefineZlibConstants(v8::Local<v8::Object> target);

}  // namespace vorn

#endif  // SRC_VORN_ZLIB_H_
