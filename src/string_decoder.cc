/*
 * Turns a stream of byte chunks into script strings without breaking a character, or a base64
 * group of three bytes, at a chunk's end. The state between calls is a small byte buffer plus two
 * counts, the bytes held and the bytes still awaited, kept inside a Buffer that script passes to
 * each native call. A decode call first completes the held bytes, then cuts an unfinished tail off
 * the new chunk and converts what lies between. A flush call, meant for the end of the stream,
 * emits what is still held and clears the counts.
 */
#include "string_decoder.h"

#include <algorithm>
#include <cstring>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// The engine's longest string.
constexpr size_t kMaxStringLength = 0x1fffffe8;

// Returns empty only with an exception pending, so callers just pass the empty result on. UTF-8
// goes straight to the engine, which puts replacement characters where the bytes are malformed;
// the other encodings go through StringBytes::Encode.
MaybeLocal<String> MakeString(Isolate* isolate, const char* data,
                              size_t length, enum encoding encoding) {
  Local<Value> result;
  MaybeLocal<Value> ret;
  if (encoding == UTF8) {
    MaybeLocal<String> utf8_string;
    // The limit is compared with the byte count before the cast to int, so the cast cannot
    // overflow.
    if (length <= kMaxStringLength) {
      utf8_string = String::NewFromUtf8(isolate, data,
                                        v8::NewStringType::kNormal,
                                        static_cast<int>(length));
    }
    // Reached both when the length test above failed and when the engine itself gave no string.
    if (utf8_string.IsEmpty()) {
      // Nothing may be pending twice: the engine's refusal is replaced.
      isolate->ThrowException(ERR_STRING_TOO_LONG(
          isolate, "Cannot create a string longer than 0x%x characters",
          static_cast<unsigned int>(kMaxStringLength)));
      return MaybeLocal<String>();
    }
    return utf8_string;
  }
  ret = StringBytes::Encode(isolate, data, length, encoding);
  if (!ret.ToLocal(&result)) return MaybeLocal<String>();
  // Encode yields a Buffer rather than a string for BUFFER, so the cast below depends on this
  // check.
  CHECK(result->IsString());
  return result.As<String>();
}

}  // namespace

// Returns the text that is complete so far, which is an empty string when the whole chunk had to
// be held back. `prepend` is the character finished from earlier chunks and `body` is the text of
// the rest.
MaybeLocal<String> StringDecoder::DecodeData(Isolate* isolate,
                                             const char* data, size_t* nread_ptr) {
  Local<String> prepend, body;
  size_t nread = *nread_ptr;

  if (Encoding() == UTF8 || Encoding() == UCS2 || Encoding() == BASE64 ||
      Encoding() == BASE64URL) {
    // Finish the character held back from earlier chunks.
    if (MissingBytes() > 0) {
      // The counts live in memory that script holds, so their sum is checked before it bounds the
      // copies into the buffer below.
      CHECK_LE(MissingBytes() + BufferedBytes(), kIncompleteCharactersEnd);
      if (Encoding() == UTF8) {
        // A byte that cannot continue the held character ends it early: the
        // held bytes are emitted as they are and that byte starts new text.
        for (size_t i = 0; i < nread && i < MissingBytes(); ++i) {
          if ((data[i] & 0xC0) != 0x80) {
            // Zero awaited bytes makes the code below copy nothing more and emit the held bytes at
            // once. Held E2 82 followed by 41 emits the malformed E2 82 first, then 41 is decoded
            // as the start of the body.
            MissingBytes() = 0;
            memcpy(IncompleteCharacterBuffer() + BufferedBytes(), data, i);
            BufferedBytes() += i;
            data += i;
            nread -= i;
            break;
          }
        }
      }

      // A chunk may be shorter than what is awaited: with F0 held and three bytes awaited, a
      // one-byte chunk leaves two held and two awaited, and the call returns an empty string.
      const size_t found_bytes = std::min(nread, static_cast<size_t>(MissingBytes()));
      memcpy(IncompleteCharacterBuffer() + BufferedBytes(), data, found_bytes);
      data += found_bytes;
      nread -= found_bytes;
      MissingBytes() -= found_bytes;
      BufferedBytes() += found_bytes;

      if (MissingBytes() == 0) {
        if (!MakeString(isolate,
                        reinterpret_cast<char*>(IncompleteCharacterBuffer()),
                        BufferedBytes(), Encoding())
                 .ToLocal(&prepend)) {
          return MaybeLocal<String>();
        }
        *nread_ptr += nread;
        BufferedBytes() = 0;
      }
    }

    // If bytes are still awaited here, the chunk was used up, so this branch is taken. The other
    // branch can therefore rely on both counts being zero and reuse them for the new tail.
    if (nread == 0) {
      body = !prepend.IsEmpty() ? prepend : String::Empty(isolate);
      // The finished character has become the body, so it must not be prepended a second time.
      prepend = Local<String>();
    } else {
      // Find what to hold back at the end of the chunk.
      CHECK(MissingBytes() == 0 && BufferedBytes() == 0);
      // Walks back from the last byte to the lead byte of the final character, counting the bytes
      // passed. A chunk that ends in an ASCII byte has nothing to hold back and skips the walk.
      if (Encoding() == UTF8 && (data[nread - 1] & 0x80)) {
        for (size_t i = nread - 1;; --i) {
          BufferedBytes()++;
          if ((data[i] & 0xC0) == 0x80) {
            // A continuation byte: go on unless four bytes were seen or
            // this is the chunk's first byte.
            if (BufferedBytes() >= 4 || i == 0) {
              // No lead byte was found within reach, so holding these bytes could not complete a
              // character; they are decoded with the body.
              BufferedBytes() = 0;
              break;
            }
          } else {
            // MissingBytes first takes the full length that the lead byte announces; the bytes
            // already seen are subtracted below. For a tail of E2 82 that is 3 - 2 = 1 awaited
            // byte.
            if ((data[i] & 0xE0) == 0xC0) {
              MissingBytes() = 2;
            } else if ((data[i] & 0xF0) == 0xE0) {
              MissingBytes() = 3;
            } else if ((data[i] & 0xF8) == 0xF0) {
              MissingBytes() = 4;
            } else {
              BufferedBytes() = 0;  // ASCII or an invalid lead byte
              break;
            }
            if (BufferedBytes() >= MissingBytes()) {
              // Complete (or malformed): nothing to hold back.
              MissingBytes() = 0;
              BufferedBytes() = 0;
            }
            MissingBytes() -= BufferedBytes();
            break;
          }
        }
      } else if (Encoding() == UCS2) {
        // Half a code unit: of 5 bytes, 4 are decoded and 1 is held.
        if ((nread % 2) == 1) {
          MissingBytes() = 1;
          BufferedBytes() = 1;
        } else if ((data[nread - 1] & 0xFC) == 0xD8) {
          // A high surrogate (little-endian) waits for its partner.
          MissingBytes() = 2;
          BufferedBytes() = 2;
        }
      } else if (Encoding() == BASE64 || Encoding() == BASE64URL) {
        // Three bytes make exactly four base64 characters, so converting only multiples of three
        // keeps padding out of the middle of the joined text. For 5 bytes, 3 are encoded, 2 are
        // held and 1 is awaited.
        BufferedBytes() = nread % 3;
        if (BufferedBytes() > 0) MissingBytes() = 3 - BufferedBytes();
      }

      if (BufferedBytes() > 0) {
        // Shortening nread first makes data + nread point at the held tail and keeps that tail out
        // of the body.
        nread -= BufferedBytes();
        *nread_ptr -= BufferedBytes();
        memcpy(IncompleteCharacterBuffer(), data + nread, BufferedBytes());
      }

      if (nread > 0) {
        if (!MakeString(isolate, data, nread, Encoding()).ToLocal(&body))
          return MaybeLocal<String>();
      } else {
        body = String::Empty(isolate);
      }
    }

    // The finished character came earlier in the stream, so it goes before the body.
    if (prepend.IsEmpty()) return body;
    return String::Concat(isolate, prepend, body);
  }
  // In these encodings each byte converts on its own, so nothing is held between chunks.
  CHECK(Encoding() == ASCII || Encoding() == HEX || Encoding() == LATIN1);
  return MakeString(isolate, data, nread, Encoding());
}

// Emits an unfinished tail as it stands: a cut UTF-8 character as malformed input, one or two
// base64 bytes as a final short group, a lone high surrogate as one code unit.
MaybeLocal<String> StringDecoder::FlushData(Isolate* isolate) {
  if (Encoding() == ASCII || Encoding() == HEX || Encoding() == LATIN1) {
    CHECK_EQ(MissingBytes(), 0);
    CHECK_EQ(BufferedBytes(), 0);
  }
  // With three bytes held, a high surrogate and half of its partner, the surrogate is still
  // emitted. With one byte held, both counts drop to zero and the result is empty.
  if (Encoding() == UCS2 && BufferedBytes() % 2 == 1) {
    // An odd byte cannot become a character: it is dropped.
    MissingBytes()--;
    BufferedBytes()--;
  }
  if (BufferedBytes() == 0) return String::Empty(isolate);
  MaybeLocal<String> ret =
      MakeString(isolate, reinterpret_cast<char*>(IncompleteCharacterBuffer()),
                 BufferedBytes(), Encoding());
  // The counts are cleared even if the conversion failed, so the decoder can start on new text.
  MissingBytes() = 0;
  BufferedBytes() = 0;
  return ret;
}

namespace {

// args[0] is the Buffer whose bytes are the decoder itself, args[1] the chunk. On failure no
// return value is set and the exception reaches script.
void DecodeData(const FunctionCallbackInfo<Value>& args) {
  StringDecoder* decoder =
      reinterpret_cast<StringDecoder*>(Buffer::Data(args[0]));
  CHECK_NOT_NULL(decoder);
  CHECK(args[1]->IsArrayBufferView());
  ArrayBufferViewContents<char> content(args[1].As<v8::ArrayBufferView>());
  size_t length = content.length();
  Local<String> ret;
  if (decoder->DecodeData(args.GetIsolate(), content.data(), &length)
          .ToLocal(&ret)) {
    args.GetReturnValue().Set(ret);
  }
}

void FlushData(const FunctionCallbackInfo<Value>& args) {
  StringDecoder* decoder =
      reinterpret_cast<StringDecoder*>(Buffer::Data(args[0]));
  CHECK_NOT_NULL(decoder);
  Local<String> ret;
  if (decoder->FlushData(args.GetIsolate()).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

// Publishes the layout of the state, so that script can allocate the Buffer and find its fields by
// the same offsets as the native code.
void InitializeStringDecoder(Local<Object> target, Local<Value> /*unused*/,
                             Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
#define SET_DECODER_CONSTANT(name)                                         \
  target                                                                   \
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, #name),                \
            Integer::New(isolate, StringDecoder::name))                    \
      .Check();
  SET_DECODER_CONSTANT(kIncompleteCharactersStart)
  SET_DECODER_CONSTANT(kIncompleteCharactersEnd)
  SET_DECODER_CONSTANT(kMissingBytes)
  SET_DECODER_CONSTANT(kBufferedBytes)
  SET_DECODER_CONSTANT(kEncodingField)
  SET_DECODER_CONSTANT(kNumFields)
#undef SET_DECODER_CONSTANT

  Local<Array> encodings = Array::New(isolate);
// The array index is the enum's number, so the order of the lines below does not matter; LATIN1
// fills slot 4, which it shares with BINARY.
#define ADD_TO_ENCODINGS_ARRAY(cname, jsname)                              \
  encodings                                                                \
      ->Set(context, static_cast<int32_t>(cname),                          \
            FIXED_ONE_BYTE_STRING(isolate, jsname))                        \
      .Check();
  ADD_TO_ENCODINGS_ARRAY(ASCII, "ascii")
  ADD_TO_ENCODINGS_ARRAY(UTF8, "utf8")
  ADD_TO_ENCODINGS_ARRAY(BASE64, "base64")
  ADD_TO_ENCODINGS_ARRAY(BASE64URL, "base64url")
  ADD_TO_ENCODINGS_ARRAY(UCS2, "utf16le")
  ADD_TO_ENCODINGS_ARRAY(HEX, "hex")
  ADD_TO_ENCODINGS_ARRAY(BUFFER, "buffer")
  ADD_TO_ENCODINGS_ARRAY(LATIN1, "latin1")
#undef ADD_TO_ENCODINGS_ARRAY
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "encodings"), encodings)
      .Check();

  // The native calls treat the Buffer's memory as a StringDecoder, so script needs this size to
  // allocate it.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kSize"),
            Integer::New(isolate, sizeof(StringDecoder)))
      .Check();

  SetMethod(context, target, "decode", DecodeData);
  SetMethod(context, target, "flush", FlushData);
}

// V8 startup snapshots find native callbacks through a table of known addresses, so a function
// added with SetMethod above belongs in this list too.
void RegisterStringDecoderExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(DecodeData);
  registry->Register(FlushData);
}

}  // namespace

VORN_BINDING_CONTEXT_AWARE_INTERNAL(string_decoder, InitializeStringDecoder)
VORN_BINDING_EXTERNAL_REFERENCE(string_decoder,
                                RegisterStringDecoderExternalReferences)

}  // namespace vorn
