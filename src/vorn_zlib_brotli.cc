// The Brotli contexts. This libbrotli (1.0.x) has no shared dictionaries:
// asking for one fails with a coded error instead of being ignored.
#include "vorn_zlib.h"

namespace vorn {

namespace {

// Shared by both Init methods, so encoder and decoder refuse a dictionary with the same words.
constexpr const char* kNoDictionarySupport =
    "Brotli dictionaries need libbrotli 1.1.0 or later";

CompressionError InitFailed() {
  return CompressionError("Could not initialize Brotli instance",
                          "ERR_ZLIB_INITIALIZATION_FAILED", -1);
}

CompressionError ParamFailed() {
  return CompressionError("Setting parameter failed",
                          "ERR_BROTLI_PARAM_SET_FAILED", -1);
}

// The library's full name of a decoder error ("_ERROR_FORMAT_PADDING_1");
// this version's own error text leaves the group prefix out.
const char* DecoderErrorName(int code) {
  switch (code) {
#define V(PREFIX, NAME, CODE) \
  case CODE:                  \
    return #PREFIX #NAME;
#define SEPARATOR
    // Each list entry becomes one case that joins its two stringified parts: prefix _ERROR_FORMAT_
    // and name PADDING_1 give "_ERROR_FORMAT_PADDING_1". SEPARATOR is empty because case labels
    // need nothing between them.
    BROTLI_DECODER_ERROR_CODES_LIST(V, SEPARATOR)
#undef SEPARATOR
#undef V
  }
  // Reached for a code the library's list does not contain, so the caller gets a name to append
  // and not a null pointer.
  return "_ERROR_UNREACHABLE";
}

// Returned when a parameter arrives before Init has made an instance or after Close has dropped
// it.
CompressionError NoInstance() {
  return CompressionError("Brotli stream is not initialized",
                          "ERR_ZLIB_INITIALIZATION_FAILED", -1);
}

}  // namespace

// Encoder ------------------------------------------------------------------

CompressionError BrotliEncoderContext::Init(
    CompressionStreamMemoryOwner* owner, std::vector<uint8_t>&& dictionary) {
  owner_ = owner;
  // Init is also the reset path, so an instance left from an earlier run is freed here;
  // overwriting state_ without this would leak it.
  if (state_ != nullptr) BrotliEncoderDestroyInstance(state_);
  // The library hands owner back to both callbacks as their opaque argument, which charges its
  // memory to that owner. The owner has to outlive the instance, because destroying the instance
  // calls FreeForZlib as well.
  state_ = BrotliEncoderCreateInstance(
      CompressionStreamMemoryOwner::AllocForBrotli,
      CompressionStreamMemoryOwner::FreeForZlib, owner);
  if (state_ == nullptr) return InitFailed();
  // The new instance stays in state_ even when the dictionary is refused; the next Init or Close
  // frees it.
  if (!dictionary.empty()) {
    return CompressionError(kNoDictionarySupport,
                            "ERR_ZLIB_DICTIONARY_LOAD_FAILED", -1);
  }
  return CompressionError();
}

CompressionError BrotliEncoderContext::ApplyParameter(uint32_t key,
                                                      uint32_t value) {
  if (state_ == nullptr) return NoInstance();
  // The encoder takes settings only until it starts on data, so this belongs between Init and the
  // first DoThreadPoolWork. A late call or an unknown key makes the library return false.
  if (!BrotliEncoderSetParameter(
          state_, static_cast<BrotliEncoderParameter>(key), value)) {
    return ParamFailed();
  }
  return CompressionError();
}

void BrotliEncoderContext::DoThreadPoolWork() {
  if (state_ == nullptr) {
    last_outcome_ = false;
    return;
  }
  // The library advances the two pointers and lowers the two counts in place, so what is left
  // afterwards shows how much was used. The cast needs flush_ to hold a BROTLI_OPERATION_ value.
  last_outcome_ = BrotliEncoderCompressStream(
      state_, static_cast<BrotliEncoderOperation>(flush_), &avail_in_,
      &next_in_, &avail_out_, &next_out_, nullptr);
}

CompressionError BrotliEncoderContext::CollectError() {
  if (!last_outcome_) {
    return CompressionError("Compression failed",
                            "ERR_BROTLI_COMPRESSION_FAILED", -1);
  }
  return CompressionError();
}

CompressionError BrotliEncoderContext::ResetStream() {
  return Init(owner_, {});
}

void BrotliEncoderContext::Close() {
  if (state_ != nullptr) BrotliEncoderDestroyInstance(state_);
  // With state_ null, a second Close frees nothing and later work is recorded as failed without
  // touching the old instance.
  state_ = nullptr;
  mode_ = NONE;
}

// Decoder ------------------------------------------------------------------

CompressionError BrotliDecoderContext::Init(
    CompressionStreamMemoryOwner* owner, std::vector<uint8_t>&& dictionary) {
  owner_ = owner;
  if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  state_ = BrotliDecoderCreateInstance(
      CompressionStreamMemoryOwner::AllocForBrotli,
      CompressionStreamMemoryOwner::FreeForZlib, owner);
  if (state_ == nullptr) return InitFailed();
  if (!dictionary.empty()) {
    return CompressionError(kNoDictionarySupport,
                            "ERR_ZLIB_DICTIONARY_LOAD_FAILED", -1);
  }
  return CompressionError();
}

CompressionError BrotliDecoderContext::ApplyParameter(uint32_t key,
                                                      uint32_t value) {
  if (state_ == nullptr) return NoInstance();
  if (!BrotliDecoderSetParameter(
          state_, static_cast<BrotliDecoderParameter>(key), value)) {
    return ParamFailed();
  }
  return CompressionError();
}

void BrotliDecoderContext::DoThreadPoolWork() {
  if (state_ == nullptr) {
    // There is no instance to ask for an error, so a nonzero code and a name are filled in by hand
    // for CollectError to find.
    last_outcome_ = BROTLI_DECODER_RESULT_ERROR;
    decoder_error_ = BROTLI_DECODER_ERROR_UNREACHABLE;
    error_code_text_ = "ERR_BROTLI_NOT_INITIALIZED";
    return;
  }
  last_outcome_ = BrotliDecoderDecompressStream(
      state_, &avail_in_, &next_in_, &avail_out_, &next_out_, nullptr);
  if (last_outcome_ == BROTLI_DECODER_RESULT_ERROR) {
    decoder_error_ = BrotliDecoderGetErrorCode(state_);
    // The name already starts with an underscore, so the result has two in a row, as in
    // "ERR__ERROR_FORMAT_PADDING_1". Keeping it in a member keeps the pointer that CollectError
    // passes on valid after this call.
    error_code_text_ = std::string("ERR_") + DecoderErrorName(decoder_error_);
  }
}

CompressionError BrotliDecoderContext::CollectError() {
  if (decoder_error_ != 0) {
    return CompressionError("Decompression failed", error_code_text_.c_str(),
                            decoder_error_);
  }
  // The caller declared this the last input, yet the decoder wants more, so the data was cut
  // short. A result of NEEDS_MORE_OUTPUT is no error: the caller can return with more room.
  if (flush_ == BROTLI_OPERATION_FINISH &&
      last_outcome_ == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    return CompressionError("unexpected end of file", "Z_BUF_ERROR",
                            Z_BUF_ERROR);
  }
  return CompressionError();
}

CompressionError BrotliDecoderContext::ResetStream() {
  // Init frees the current instance first, so the new stream inherits no window or half-read
  // block.
  return Init(owner_, {});
}

void BrotliDecoderContext::Close() {
  if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
  state_ = nullptr;
  mode_ = NONE;
}

}  // namespace vorn
