// The Zstandard contexts.
#include <zstd_errors.h>

#include "vorn_zlib.h"

namespace vorn {

namespace {

CompressionError CreateFailed() {
  return CompressionError("Could not initialize zstd instance",
                          "ERR_ZLIB_INITIALIZATION_FAILED", -1);
}

CompressionError DictionaryFailed() {
  return CompressionError("Failed to load zstd dictionary",
                          "ERR_ZLIB_DICTIONARY_LOAD_FAILED", -1);
}

CompressionError PledgeFailed() {
  return CompressionError("Could not set pledged src size",
                          "ERR_ZLIB_INITIALIZATION_FAILED", -1);
}

CompressionError ParamFailed() {
  return CompressionError("Setting parameter failed",
                          "ERR_ZSTD_PARAM_SET_FAILED", -1);
}

}  // namespace

const char* ZstdContext::Strerror(int code) {
  switch (code) {
// Each entry pastes the name onto the enum prefix and returns the same text as a literal, so
// V(GENERIC) maps ZSTD_error_GENERIC to "ZSTD_error_GENERIC". The names match those exported to
// scripts in the constants list; extend both together.
#define V(name) \
  case ZSTD_error_##name: return "ZSTD_error_" #name;
    V(no_error)
    V(GENERIC)
    V(prefix_unknown)
    V(version_unsupported)
    V(frameParameter_unsupported)
    V(frameParameter_windowTooLarge)
    V(corruption_detected)
    V(checksum_wrong)
    V(literals_headerWrong)
    V(dictionary_corrupted)
    V(dictionary_wrong)
    V(dictionaryCreation_failed)
    V(parameter_unsupported)
    V(parameter_combination_unsupported)
    V(parameter_outOfBound)
    V(tableLog_tooLarge)
    V(maxSymbolValue_tooLarge)
    V(maxSymbolValue_tooSmall)
    V(stabilityCondition_notRespected)
    V(stage_wrong)
    V(init_missing)
    V(memory_allocation)
    V(workSpace_tooSmall)
    V(dstSize_tooSmall)
    V(srcSize_wrong)
    V(dstBuffer_null)
    V(noForwardProgress_destFull)
    V(noForwardProgress_inputEmpty)
#undef V
    default: break;
  }
  // A code from a newer library that is not listed above still gets a valid name.
  return "ZSTD_error_GENERIC";
}

// Zstandard returns sizes and errors in the same size_t, so this expects a value for which
// ZSTD_isError holds. The number, name and text are stored together, which lets the pool thread
// record a failure that StepError builds into an error later.
void ZstdContext::RecordError(size_t result) {
  ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
  zstd_error_ = static_cast<int>(code);
  error_name_ = Strerror(zstd_error_);
  error_text_ = ZSTD_getErrorString(code);
}

CompressionError ZstdContext::StepError() const {
  // Zero is ZSTD_error_no_error, so nothing has been recorded. Otherwise both strings come from
  // members and stay valid after this returns.
  if (zstd_error_ == 0) return CompressionError();
  return CompressionError(error_text_.c_str(), error_name_.c_str(),
                          zstd_error_);
}

ZSTD_customMem ZstdContext::CustomMem() const {
  // Brotli's allocation callback has the signature Zstandard expects and can be shared. owner_
  // must be set before a context is created, because it is captured here.
  return {CompressionStreamMemoryOwner::AllocForBrotli,
          CompressionStreamMemoryOwner::FreeForZlib, owner_};
}

// Compressor ---------------------------------------------------------------

CompressionError ZstdCompressContext::NewContext() {
  // The old context keeps its own copy of the memory hooks, so its blocks are credited to the
  // owner it was created with, even if owner_ has changed since.
  if (cctx_ != nullptr) ZSTD_freeCCtx(cctx_);
  cctx_ = ZSTD_createCCtx_advanced(CustomMem());
  if (cctx_ == nullptr) return CreateFailed();
  return CompressionError();
}

CompressionError ZstdCompressContext::Init(CompressionStreamMemoryOwner* owner,
                                           uint64_t pledged_src_size,
                                           const uint8_t* dictionary,
                                           size_t dictionary_len) {
  owner_ = owner;
  // Remembered because ResetStream has to pledge it again on a fresh context.
  pledged_src_size_ = pledged_src_size;
  CompressionError err = NewContext();
  if (err.IsError()) return err;
  // A zero length skips the load. Otherwise the library makes its own copy, so the caller may
  // release its buffer after Init.
  if (dictionary_len > 0 &&
      ZSTD_isError(
          ZSTD_CCtx_loadDictionary(cctx_, dictionary, dictionary_len))) {
    return DictionaryFailed();
  }
  // The pledge is a promise about the whole input. If the frame ends with a different number of
  // bytes, the library reports an error from the compression step, not here.
  if (ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx_, pledged_src_size_))) {
    return PledgeFailed();
  }
  return CompressionError();
}

CompressionError ZstdCompressContext::ApplyParameter(int key, int value) {
  if (cctx_ == nullptr) return CreateFailed();
  if (ZSTD_isError(ZSTD_CCtx_setParameter(
          cctx_, static_cast<ZSTD_cParameter>(key), value))) {
    return ParamFailed();
  }
  return CompressionError();
}

void ZstdCompressContext::DoThreadPoolWork() {
  if (cctx_ == nullptr) {
    // Builds the value the library itself would return: negating code 62 and casting to size_t
    // gives SIZE_MAX - 61, which ZSTD_getErrorCode turns back into 62.
    RecordError(static_cast<size_t>(-ZSTD_error_init_missing));
    return;
  }
  size_t result = ZSTD_compressStream2(
      cctx_, &out_buffer_, &in_buffer_,
      static_cast<ZSTD_EndDirective>(flush_));
  // A result that is neither zero nor an error is the amount still waiting to be flushed. It needs
  // no record, as the buffer positions show the caller whether to come again.
  if (ZSTD_isError(result)) RecordError(result);
}

CompressionError ZstdCompressContext::CollectError() { return StepError(); }

CompressionError ZstdCompressContext::ResetStream() {
  CompressionError err = NewContext();
  if (err.IsError()) return err;
  if (ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx_, pledged_src_size_))) {
    return PledgeFailed();
  }
  return CompressionError();
}

void ZstdCompressContext::Close() {
  if (cctx_ != nullptr) ZSTD_freeCCtx(cctx_);
  cctx_ = nullptr;
}

// Decompressor -------------------------------------------------------------

CompressionError ZstdDecompressContext::Init(
    CompressionStreamMemoryOwner* owner, uint64_t pledged_src_size,
    const uint8_t* dictionary, size_t dictionary_len) {
  owner_ = owner;
  frame_complete_ = false;
  if (dctx_ != nullptr) ZSTD_freeDCtx(dctx_);
  dctx_ = ZSTD_createDCtx_advanced(CustomMem());
  if (dctx_ == nullptr) return CreateFailed();
  if (dictionary_len > 0 &&
      ZSTD_isError(
          ZSTD_DCtx_loadDictionary(dctx_, dictionary, dictionary_len))) {
    return DictionaryFailed();
  }
  return CompressionError();
}

CompressionError ZstdDecompressContext::ApplyParameter(int key, int value) {
  if (dctx_ == nullptr) return CreateFailed();
  if (ZSTD_isError(ZSTD_DCtx_setParameter(
          dctx_, static_cast<ZSTD_dParameter>(key), value))) {
    return ParamFailed();
  }
  return CompressionError();
}

void ZstdDecompressContext::DoThreadPoolWork() {
  // A finishing call may bring no input after a complete frame. Passing it to the library would
  // start looking for another frame, and CollectError would then report a truncated stream.
  if (frame_complete_ && in_buffer_.size == 0) return;
  if (dctx_ == nullptr) {
    RecordError(static_cast<size_t>(-ZSTD_error_init_missing));
    return;
  }
  // The library stops at the end of each frame. Input that follows is the
  // next frame (a skippable one too), decoded in the same step as the
  // zstd tool does; bytes that start no frame fail as the library says.
  for (;;) {
    size_t in_before = in_buffer_.pos;
    size_t out_before = out_buffer_.pos;
    // With frames of 20 and 30 bytes in a 50-byte input, the first pass stops at position 20 with
    // result 0 and the second reaches 50 and leaves.
    size_t result = ZSTD_decompressStream(dctx_, &out_buffer_, &in_buffer_);
    if (ZSTD_isError(result)) {
      frame_complete_ = false;
      RecordError(result);
      return;
    }
    // Zero means the frame is decoded and fully flushed. Another pass is made only if input and
    // output space both remain and this one moved a position; without that last test, a call that
    // does nothing could loop forever.
    frame_complete_ = result == 0;
    if (!frame_complete_ || in_buffer_.pos == in_buffer_.size ||
        out_buffer_.pos == out_buffer_.size ||
        (in_buffer_.pos == in_before && out_buffer_.pos == out_before)) {
      return;
    }
  }
}

CompressionError ZstdDecompressContext::CollectError() {
  if (zstd_error_ != 0) return StepError();
  // The input is used up, output space is left and the frame is still open, so the data was cut
  // short. A full output buffer is excluded, because decoded bytes may still be waiting inside the
  // library.
  if (flush_ == ZSTD_e_end && !frame_complete_ &&
      in_buffer_.pos == in_buffer_.size &&
      out_buffer_.pos < out_buffer_.size) {
    return CompressionError("unexpected end of file", "Z_BUF_ERROR",
                            Z_BUF_ERROR);
  }
  return CompressionError();
}

CompressionError ZstdDecompressContext::ResetStream() {
  // Left set, this flag would make a new stream with no input look finished.
  frame_complete_ = false;
  if (dctx_ != nullptr) ZSTD_freeDCtx(dctx_);
  dctx_ = ZSTD_createDCtx_advanced(CustomMem());
  if (dctx_ == nullptr) return CreateFailed();
  return CompressionError();
}

void ZstdDecompressContext::Close() {
  if (dctx_ != nullptr) ZSTD_freeDCtx(dctx_);
  // A null context makes a second Close do nothing and later parameter calls fail with an error.
  dctx_ = nullptr;
}

}  // namespace vorn
