// The zlib-family context: deflate, inflate, gzip, gunzip, raw and unzip.
#include <cstdlib>

#include "vorn_zlib.h"

namespace vorn {

namespace {

constexpr uint8_t kGzipMagic0 = 0x1f;
constexpr uint8_t kGzipMagic1 = 0x8b;

}  // namespace

// Memory accounting ---------------------------------------------------------

void* CompressionStreamMemoryOwner::AllocForZlib(void* opaque, unsigned items,
                                                 unsigned size) {
  // Two 32-bit factors cannot overflow a 64-bit product. The check against SIZE_MAX matters where
  // size_t is 32 bits wide, as the cast below would otherwise cut the size short.
  uint64_t total = static_cast<uint64_t>(items) * size;
  if (total > SIZE_MAX) return nullptr;
  return AllocForBrotli(opaque, static_cast<size_t>(total));
}

// The common allocator behind zlib, Brotli and Zstandard. Each block carries its own size, so the
// free callback, which receives only a pointer, can subtract exactly what was added here.
void* CompressionStreamMemoryOwner::AllocForBrotli(void* opaque, size_t size) {
  auto* owner = static_cast<CompressionStreamMemoryOwner*>(opaque);
  size_t total = size + 16;
  // A sum that wrapped is smaller than its input: a size of SIZE_MAX - 7 would give a total of 8.
  if (total < size) return nullptr;
  // The size sits in front of the block; 16 bytes keep the alignment.
  char* block = static_cast<char*>(malloc(total));
  if (block == nullptr) {
    // Ask V8 to release memory, then try once more. A thread with no current isolate skips the
    // request and simply retries.
    v8::Isolate* isolate = v8::Isolate::TryGetCurrent();
    if (isolate != nullptr) isolate->LowMemoryNotification();
    block = static_cast<char*>(malloc(total));
    if (block == nullptr) return nullptr;
  }
  *reinterpret_cast<size_t*>(block) = total;
  // Work may run on a pool thread, so the count is atomic. Relaxed order is enough because only
  // the sum matters and no other data is published through it.
  owner->unreported_allocations_.fetch_add(static_cast<int64_t>(total),
                                           std::memory_order_relaxed);
  return block + 16;
}

void CompressionStreamMemoryOwner::FreeForZlib(void* opaque, void* pointer) {
  if (pointer == nullptr) return;
  auto* owner = static_cast<CompressionStreamMemoryOwner*>(opaque);
  // Steps back over the 16-byte header to the address malloc returned; free needs that one and not
  // the pointer the library held.
  char* block = static_cast<char*>(pointer) - 16;
  size_t total = *reinterpret_cast<size_t*>(block);
  owner->unreported_allocations_.fetch_sub(static_cast<int64_t>(total),
                                           std::memory_order_relaxed);
  free(block);
}

int64_t CompressionStreamMemoryOwner::TakeUnreported() {
  // Reading and zeroing in one step keeps a concurrent allocation from being lost between the two.
  // The result is a change, not a total: a request for 100 bytes reports 116, and its later
  // release reports -116.
  int64_t report = unreported_allocations_.exchange(0);
  // More memory returned than was ever reported means the accounting is broken, so the process
  // stops before the total can go below zero.
  if (report < 0 && static_cast<size_t>(-report) > zlib_memory_) abort();
  zlib_memory_ += report;
  return report;
}

// zlib ---------------------------------------------------------------------

ZlibContext::~ZlibContext() { Close(); }

const char* ZlibContext::StatusName(int status) {
  switch (status) {
    case Z_OK: return "Z_OK";
    case Z_STREAM_END: return "Z_STREAM_END";
    case Z_NEED_DICT: return "Z_NEED_DICT";
    case Z_ERRNO: return "Z_ERRNO";
    case Z_STREAM_ERROR: return "Z_STREAM_ERROR";
    case Z_DATA_ERROR: return "Z_DATA_ERROR";
    case Z_MEM_ERROR: return "Z_MEM_ERROR";
    case Z_BUF_ERROR: return "Z_BUF_ERROR";
    case Z_VERSION_ERROR: return "Z_VERSION_ERROR";
  }
  return "Z_UNKNOWN_ERROR";
}

bool ZlibContext::Init(CompressionStreamMemoryOwner* owner, int level,
                       int window_bits, int mem_level, int strategy,
                       bool reject_garbage_after_end,
                       std::vector<uint8_t>&& dictionary) {
  // Set before any library call, since InitZlib allocates through these hooks. Closing the stream
  // frees through them too, so owner must live at least as long as the open stream.
  stream_.zalloc = CompressionStreamMemoryOwner::AllocForZlib;
  stream_.zfree = CompressionStreamMemoryOwner::FreeForZlib;
  stream_.opaque = owner;

  // Zero asks inflate to take the window size from the stream's header. Raw data has no header and
  // a compressor has to choose a size, so those modes need 8 to 15.
  bool header_sized = mode_ == INFLATE || mode_ == GUNZIP || mode_ == UNZIP;
  if (!(window_bits == 0 && header_sized) &&
      (window_bits < 8 || window_bits > 15)) {
    return false;
  }
  if (level < -1 || level > 9 || mem_level < 1 || mem_level > 9 ||
      strategy < 0 || strategy > 4) {
    return false;
  }

  level_ = level;
  window_bits_ = window_bits;
  mem_level_ = mem_level;
  strategy_ = strategy;
  reject_garbage_after_end_ = reject_garbage_after_end;
  flush_ = Z_NO_FLUSH;
  last_status_ = Z_OK;

  // The library reads the wrapper format from the window argument. A value of 15 becomes 31 for
  // gzip, 47 for detecting gzip or zlib, and -15 for raw data.
  if (mode_ == GZIP || mode_ == GUNZIP) window_bits_ += 16;
  if (mode_ == UNZIP) window_bits_ += 32;
  if (mode_ == DEFLATERAW || mode_ == INFLATERAW) window_bits_ *= -1;

  dictionary_ = std::move(dictionary);
  return true;
}

// Sets the library stream up on first use, from whichever method comes first. True means this call
// did the set-up, even if it failed, and last_status_ then holds the outcome. False means it was
// done before, so callers must not mistake an older last_status_ for a set-up error.
bool ZlibContext::InitZlib() {
  std::lock_guard<std::mutex> lock(init_mutex_);
  if (stream_initialized_) return false;
  stream_.msg = nullptr;
  if (IsInflateGroup()) {
    last_status_ = inflateInit2(&stream_, window_bits_);
  } else if (IsDeflateGroup()) {
    last_status_ = deflateInit2(&stream_, level_, Z_DEFLATED, window_bits_,
                                mem_level_, strategy_);
  } else {
    // Closed, or an earlier initialisation failed.
    last_status_ = Z_STREAM_ERROR;
  }
  if (last_status_ != Z_OK) {
    dictionary_.clear();
    mode_ = NONE;
    return true;
  }
  if (!dictionary_.empty()) {
    last_status_ = Z_OK;
    // A compressor needs its dictionary before the first data. Raw inflate gets it here as well,
    // because raw data cannot ask for one; zlib-format inflate waits for Z_NEED_DICT in
    // InflateStep.
    if (mode_ == DEFLATE || mode_ == DEFLATERAW) {
      last_status_ = deflateSetDictionary(&stream_, dictionary_.data(),
                                          dictionary_.size());
    } else if (mode_ == INFLATERAW) {
      last_status_ = inflateSetDictionary(&stream_, dictionary_.data(),
                                          dictionary_.size());
    }
  }
  // Set even when the dictionary was refused, because the library stream exists by now and Close
  // has to end it.
  stream_initialized_ = true;
  return true;
}

void ZlibContext::AssignBuffers(const uint8_t* in, uint32_t in_len,
                                uint8_t* out, uint32_t out_len) {
  stream_.next_in = const_cast<Bytef*>(in);
  stream_.avail_in = in_len;
  stream_.next_out = out;
  stream_.avail_out = out_len;
}

// Used amounts follow by subtraction: 100 bytes given and 30 remaining means 70 were consumed.
void ZlibContext::GetRemaining(uint32_t* avail_in, uint32_t* avail_out) const {
  *avail_in = stream_.avail_in;
  *avail_out = stream_.avail_out;
}

void ZlibContext::DoThreadPoolWork() {
  if (InitZlib() && last_status_ != Z_OK) return;
  if (IsDeflateGroup()) {
    last_status_ = deflate(&stream_, flush_);
    return;
  }
  if (!IsInflateGroup()) {
    // A closed stream or one whose set-up failed: refuse in order.
    last_status_ = Z_STREAM_ERROR;
    return;
  }
  InflateStep();
}

void ZlibContext::InflateStep() {
  if (mode_ == UNZIP) {
    // Only local copies move during the check, so inflate still receives the magic bytes. First
    // byte 0x78 selects INFLATE; 0x1f then 0x8b selects GUNZIP. If the input ends after 0x1f, the
    // mode stays UNZIP and the second byte is checked on the next call.
    const uint8_t* next = stream_.next_in;
    uint32_t left = stream_.avail_in;
    if (gzip_magic_bytes_read_ == 0 && left > 0) {
      if (*next != kGzipMagic0) {
        mode_ = INFLATE;
      } else {
        gzip_magic_bytes_read_ = 1;
        next++;
        left--;
      }
    }
    if (mode_ == UNZIP && gzip_magic_bytes_read_ == 1 && left > 0) {
      if (*next == kGzipMagic1) {
        gzip_magic_bytes_read_ = 2;
        mode_ = GUNZIP;
      } else {
        mode_ = INFLATE;
      }
    }
  }

  last_status_ = inflate(&stream_, flush_);

  if (mode_ != INFLATERAW && last_status_ == Z_NEED_DICT &&
      !dictionary_.empty()) {
    int status =
        inflateSetDictionary(&stream_, dictionary_.data(), dictionary_.size());
    if (status == Z_OK) {
      // The first attempt stopped at the header's dictionary request, so decoding resumes from
      // there with the remaining input.
      last_status_ = inflate(&stream_, flush_);
    } else if (status == Z_DATA_ERROR) {
      // Reads as "Bad dictionary" rather than as corrupt data.
      last_status_ = Z_NEED_DICT;
    } else {
      last_status_ = status;
    }
  }

  // Concatenated gzip members; zero bytes after a member are filler.
  while (stream_.avail_in > 0 && mode_ == GUNZIP &&
         last_status_ == Z_STREAM_END && !reject_garbage_after_end_ &&
         stream_.next_in[0] != 0x00) {
    // The reset leaves the buffer pointers alone, so the next member is read from where the last
    // one ended. The loop stops at the end of input, on a zero byte, or on a status other than
    // Z_STREAM_END.
    ResetStream();
    last_status_ = inflate(&stream_, flush_);
  }
}

CompressionError ZlibContext::ErrorForMessage(const char* message) const {
  // The library's own message is more specific, so it replaces the fallback text when present.
  if (stream_.msg != nullptr) message = stream_.msg;
  return CompressionError(message, StatusName(last_status_), last_status_);
}

CompressionError ZlibContext::CollectError() {
  switch (last_status_) {
    case Z_OK:
    case Z_BUF_ERROR:
      // Room left in the output on a finishing call means the input ran out before the stream
      // ended. With the output full, the caller only needs to supply more space.
      if (stream_.avail_out != 0 && flush_ == Z_FINISH) {
        return ErrorForMessage("unexpected end of file");
      }
      return CompressionError();
    case Z_STREAM_END:
      return CompressionError();
    case Z_NEED_DICT:
      return ErrorForMessage(dictionary_.empty() ? "Missing dictionary"
                                                 : "Bad dictionary");
    default:
      return ErrorForMessage("Zlib error");
  }
}

CompressionError ZlibContext::ResetStream() {
  if (InitZlib() && last_status_ != Z_OK) {
    return ErrorForMessage("Failed to init stream before reset");
  }
  last_status_ = Z_OK;
  if (IsDeflateGroup()) {
    last_status_ = deflateReset(&stream_);
  } else if (mode_ == INFLATE || mode_ == GUNZIP || mode_ == INFLATERAW) {
    last_status_ = inflateReset(&stream_);
  }
  if (last_status_ != Z_OK) return ErrorForMessage("Failed to reset stream");
  // A library reset forgets the dictionary, so it is loaded again for the modes that take it up
  // front.
  return ApplyDictionary();
}

CompressionError ZlibContext::ApplyDictionary() {
  if (dictionary_.empty()) return CompressionError();
  last_status_ = Z_OK;
  if (mode_ == DEFLATE || mode_ == DEFLATERAW) {
    last_status_ =
        deflateSetDictionary(&stream_, dictionary_.data(), dictionary_.size());
  } else if (mode_ == INFLATERAW) {
    last_status_ =
        inflateSetDictionary(&stream_, dictionary_.data(), dictionary_.size());
  }
  if (last_status_ != Z_OK) return ErrorForMessage("Failed to set dictionary");
  return CompressionError();
}

CompressionError ZlibContext::SetParams(int level, int strategy) {
  if (InitZlib() && last_status_ != Z_OK) {
    return ErrorForMessage("Failed to init stream before set parameters");
  }
  last_status_ = Z_OK;
  // Gzip streams take new parameters too: the library supports it and a
  // caller asking for them expects them applied.
  if (IsDeflateGroup()) {
    last_status_ = deflateParams(&stream_, level, strategy);
  }
  // Z_BUF_ERROR is tolerated: it reports too little output space to flush pending data, not a bad
  // level or strategy.
  if (last_status_ != Z_OK && last_status_ != Z_BUF_ERROR) {
    return ErrorForMessage("Failed to set parameters");
  }
  return CompressionError();
}

void ZlibContext::Close() {
  {
    std::lock_guard<std::mutex> lock(init_mutex_);
    if (!stream_initialized_) {
      dictionary_.clear();
      mode_ = NONE;
      return;
    }
  }
  if (IsInflateGroup()) {
    inflateEnd(&stream_);
  } else if (IsDeflateGroup()) {
    deflateEnd(&stream_);
  }
  // The mode also guards against ending twice. stream_initialized_ stays true, so a second Close
  // passes the check above but matches neither group, and later work is refused with
  // Z_STREAM_ERROR.
  mode_ = NONE;
  dictionary_.clear();
}

}  // namespace vorn
