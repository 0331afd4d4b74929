// Incremental decoding of byte chunks into text without splitting a
// character across chunks. The whole state is kSize bytes inside a Buffer
// the script owns; StringDecoder is laid over those bytes.
#ifndef SRC_STRING_DECODER_H_
#define SRC_STRING_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "string_bytes.h"
#include "v8.h"

namespace vorn {

class StringDecoder {
 public:
  StringDecoder() { state_[kEncodingField] = BUFFER; }

  void SetEncoding(enum encoding encoding) {
    state_[kBufferedBytes] = 0;
    state_[kMissingBytes] = 0;
    state_[kEncodingField] = encoding;
  }
  enum encoding Encoding() const {
    return static_cast<enum encoding>(state_[kEncodingField]);
  }

  // The text of one chunk, taking in what earlier chunks held back; empty
  // with an exception pending when the text is too long.
  v8::MaybeLocal<v8::String> DecodeData(v8::Isolate* isolate, const char* data,
                                        size_t* nread);
  // The text of what is still held back; the state then holds nothing.
  v8::MaybeLocal<v8::String> FlushData(v8::Isolate* isolate);

  enum Fields {
    kIncompleteCharactersStart = 0,
    kIncompleteCharactersEnd = 4,
    kMissingBytes = 4,
    kBufferedBytes = 5,
    kEncodingField = 6,
    kNumFields = 7
  };

 private:
  uint8_t* IncompleteCharacterBuffer() {
    return state_ + kIncompleteCharactersStart;
  }
  uint8_t& MissingBytes() { return state_[kMissingBytes]; }
  uint8_t& BufferedBytes() { return state_[kBufferedBytes]; }

  uint8_t state_[kNumFields] = {};
};

}  // namespace vorn

#endif  // SRC_STRING_DECODER_H_
