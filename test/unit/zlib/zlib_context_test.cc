// The compression contexts without the engine: each test drives library
// steps the way the stream template does and checks counts and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn_zlib.h"

namespace vorn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Compresses with the library directly, independent of the code under test.
Bytes GzipMember(const std::string& text) {
  // Window bits 31 is 15 plus 16, which makes zlib write a gzip header and trailer instead of its
  // own wrapper. The zeroed stream leaves the allocator hooks null, so zlib uses its default
  // allocation and nothing here reaches an Owner.
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The gzip wrapper alone takes 18 bytes and short text may not shrink, so the spare 64 let the
  // single Z_FINISH call reach Z_STREAM_END.
  Bytes out(text.size() + 64);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = text.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Passed by pointer to Init, and one owner may serve several contexts. The tests declare it before
// the contexts, so it is destroyed after them.
class Owner : public CompressionStreamMemoryOwner {};

// avail_in is the input left unconsumed and avail_out the space left unused; output holds just the
// bytes the step produced.
struct StepResult {
  CompressionError error;
  uint32_t avail_in = 0;
  uint32_t avail_out = 0;
  std::string output;
};

// Runs one step synchronously on the calling thread. It is a template because the zlib, Brotli and
// Zstd contexts take the same sequence of calls; flush is the constant of the library in question.
// The buffers given to the context are gone or out of reach after the return, so a further step
// has to come through here again with new ones.
template <typename Context>
StepResult Step(Context* context, const Bytes& in, int flush,
                size_t out_size = 4096) {
  Bytes out(out_size);
  context->AssignBuffers(in.data(), in.size(), out.data(), out.size());
  context->AssignFlush(flush);
  context->DoThreadPoolWork();
  StepResult result;
  result.error = context->CollectError();
  context->GetRemaining(&result.avail_in, &result.avail_out);
  // The length comes from the space left: with 4096 bytes offered and 4093 remaining, three bytes
  // are copied.
  result.output.assign(reinterpret_cast<char*>(out.data()),
                       out.size() - result.avail_out);
  return result;
}

// Feeds two joined gzip members in three steps, so the context must remember the first magic byte
// between calls and still decode the whole stream.
TEST(ZlibContext, UnzipPicksGunzipFromMagicSplitAcrossSteps) {
  Owner owner;
  ZlibContext context(UNZIP);
  ASSERT_TRUE(context.Init(&owner, -1, 15, 8, 0, false, {}));
  Bytes data = GzipMember("first");
  Bytes second = GzipMember("second");
  data.insert(data.end(), second.begin(), second.end());

  std::string got;
  // One byte, then one more: the mode is settled on the second byte.
  got += Step(&context, Bytes{data[0]}, Z_NO_FLUSH).output;
  got += Step(&context, Bytes{data[1]}, Z_NO_FLUSH).output;
  // The first two bytes were consumed by the earlier steps, so the rest starts at offset 2.
  // Passing them again would corrupt the header.
  StepResult rest = Step(&context, Bytes(data.begin() + 2, data.end()), Z_FINISH);
  EXPECT_FALSE(rest.error.IsError());
  got += rest.output;
  // Decoded as gunzip, so the second member follows the first.
  EXPECT_EQ(got, "firstsecond");
  // Closing comes before the check because the library state is still allocated until then;
  // outstanding must be back at zero.
  context.Close();
  owner.TakeUnreported();
  EXPECT_EQ(owner.outstanding(), 0u);
}

// Input after the first gzip member has three outcomes: a second member is decoded, it is left
// unread when the reject flag is set, and trailing zeros are left unread without an error.
TEST(ZlibContext, GunzipMembersZerosAndRejectFlag) {
  Bytes two = GzipMember("ab");
  Bytes b = GzipMember("cd");
  size_t first_len = two.size();
  two.insert(two.end(), b.begin(), b.end());

  // left_in is the unread input. With reject set, decoding stops after "ab" and the whole second
  // member remains, hence b.size(); the three zeros remain in the last case.
  struct Case {
    bool reject;
    Bytes tail;
    std::string output;
    uint32_t left_in;
  } cases[] = {
      {false, {}, "abcd", 0},
      {true, {}, "ab", static_cast<uint32_t>(b.size())},
      {false, {0, 0, 0}, "abcd", 3},
  };
  for (const Case& c : cases) {
    Owner owner;
    ZlibContext context(GUNZIP);
    ASSERT_TRUE(context.Init(&owner, -1, 15, 8, 0, c.reject, {}));
    Bytes in = two;
    in.insert(in.end(), c.tail.begin(), c.tail.end());
    StepResult r = Step(&context, in, Z_FINISH);
    EXPECT_FALSE(r.error.IsError()) << r.error.message;
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.avail_in, c.left_in);
  }
  (void)first_len;
}

// Cutting four bytes removes the length field at the end of the gzip trailer, so the data is
// complete but the stream end is never reached. That is an error under Z_FINISH, while under
// Z_NO_FLUSH more input may still come.
TEST(ZlibContext, TruncatedAndCorruptInput) {
  Bytes member = GzipMember("hello hello hello");
  // A null code means that the step must succeed.
  struct Case {
    Bytes in;
    int flush;
    const char* code;
  } cases[] = {
      {Bytes(member.begin(), member.end() - 4), Z_FINISH, "Z_BUF_ERROR"},
      {Bytes(member.begin(), member.end() - 4), Z_NO_FLUSH, nullptr},
      {ToBytes("not gzip at all"), Z_FINISH, "Z_DATA_ERROR"},
  };
  for (const Case& c : cases) {
    Owner owner;
    ZlibContext context(GUNZIP);
    ASSERT_TRUE(context.Init(&owner, -1, 15, 8, 0, false, {}));
    StepResult r = Step(&context, c.in, c.flush);
    if (c.code == nullptr) {
      EXPECT_FALSE(r.error.IsError());
    } else {
      ASSERT_TRUE(r.error.IsError());
      EXPECT_STREQ(r.error.code, c.code);
    }
  }
}

// A zlib stream made with a dictionary carries the dictionary's checksum in its header, which lets
// inflate tell a missing dictionary from a wrong one. Both failures share the code Z_NEED_DICT, so
// the message is what separates them.
TEST(ZlibContext, DictionaryMissingAndBad) {
  Owner owner;
  ZlibContext deflater(DEFLATE);
  ASSERT_TRUE(deflater.Init(&owner, -1, 15, 8, 0, false, ToBytes("dictionary")));
  std::string packed = Step(&deflater, ToBytes("dictionary words"), Z_FINISH).output;
  Bytes compressed(packed.begin(), packed.end());

  struct Case {
    Bytes dictionary;
    const char* message;
  } cases[] = {
      {{}, "Missing dictionary"},
      {ToBytes("other words"), "Bad dictionary"},
      {ToBytes("dictionary"), nullptr},
  };
  for (const Case& c : cases) {
    ZlibContext inflater(INFLATE);
    ASSERT_TRUE(inflater.Init(&owner, -1, 15, 8, 0, false, Bytes(c.dictionary)));
    StepResult r = Step(&inflater, compressed, Z_FINISH);
    if (c.message == nullptr) {
      EXPECT_FALSE(r.error.IsError());
      EXPECT_EQ(r.output, "dictionary words");
    } else {
      ASSERT_TRUE(r.error.IsError());
      EXPECT_STREQ(r.error.message, c.message);
      EXPECT_STREQ(r.error.code, "Z_NEED_DICT");
    }
  }
}

// Some bad settings are refused by Init, others surface as the error of the first step, and a
// closed context answers a step with an error.
TEST(ZlibContext, RefusedSettingsAndStepsAfterClose) {
  Owner owner;
  ZlibContext bad(DEFLATE);
  // Level 12 is above zlib's maximum of 9. The next call has a valid level but window 0, which
  // compression cannot use.
  EXPECT_FALSE(bad.Init(&owner, 12, 15, 8, 0, false, {}));
  EXPECT_FALSE(bad.Init(&owner, -1, 0, 8, 0, false, {}));
  // For inflate, window 0 is valid: zlib then takes the window size from the stream header.
  ZlibContext window_zero(INFLATE);
  EXPECT_TRUE(window_zero.Init(&owner, -1, 0, 8, 0, false, {}));

  // Raw deflate with window 8 passes Init; the library refuses it later.
  ZlibContext raw(DEFLATERAW);
  ASSERT_TRUE(raw.Init(&owner, -1, 8, 8, 0, false, {}));
  StepResult r = Step(&raw, ToBytes("x"), Z_FINISH);
  ASSERT_TRUE(r.error.IsError());
  EXPECT_STREQ(r.error.code, "Z_STREAM_ERROR");
  // A further step is refused the same way instead of aborting.
  r = Step(&raw, ToBytes("x"), Z_FINISH);
  ASSERT_TRUE(r.error.IsError());

  // Closed before any step has run. The step must return an error, and the second Close must be
  // harmless.
  ZlibContext closed(GZIP);
  ASSERT_TRUE(closed.Init(&owner, -1, 15, 8, 0, false, {}));
  closed.Close();
  r = Step(&closed, ToBytes("x"), Z_FINISH);
  EXPECT_TRUE(r.error.IsError());
  closed.Close();
}

// Unlike the zlib contexts, Init here returns a CompressionError, so success is the absence of an
// error.
TEST(BrotliContexts, RoundTripTruncationAndDictionary) {
  Owner owner;
  BrotliEncoderContext encoder;
  ASSERT_FALSE(encoder.Init(&owner, {}).IsError());
  std::string text(5000, 'q');
  StepResult packed = Step(&encoder, ToBytes(text), BROTLI_OPERATION_FINISH);
  ASSERT_FALSE(packed.error.IsError());
  Bytes compressed(packed.output.begin(), packed.output.end());

  BrotliDecoderContext decoder;
  ASSERT_FALSE(decoder.Init(&owner, {}).IsError());
  // The text is 5000 bytes, more than the default 4096 of output, so one step needs the larger
  // buffer to return it whole.
  EXPECT_EQ(Step(&decoder, compressed, BROTLI_OPERATION_FINISH, 8192).output, text);

  BrotliDecoderContext cut;
  ASSERT_FALSE(cut.Init(&owner, {}).IsError());
  Bytes half(compressed.begin(), compressed.begin() + compressed.size() / 2);
  // Half a stream is no error while more may follow. The empty finishing step after it, on the
  // same context, is what reports the truncation.
  EXPECT_FALSE(Step(&cut, half, BROTLI_OPERATION_PROCESS).error.IsError());
  StepResult end = Step(&cut, {}, BROTLI_OPERATION_FINISH);
  ASSERT_TRUE(end.error.IsError());
  EXPECT_STREQ(end.error.message, "unexpected end of file");

  BrotliDecoderContext garbage;
  ASSERT_FALSE(garbage.Init(&owner, {}).IsError());
  StepResult bad = Step(&garbage, Bytes(64, 0xff), BROTLI_OPERATION_FINISH);
  ASSERT_TRUE(bad.error.IsError());
  // rfind with position 0 tests for a prefix, so the check does not depend on which format error
  // the library picks.
  EXPECT_EQ(std::string(bad.error.code).rfind("ERR__ERROR_FORMAT_", 0), 0u)
      << bad.error.code;

  // This libbrotli has no shared dictionaries: a coded refusal.
  BrotliEncoderContext with_dictionary;
  CompressionError err = with_dictionary.Init(&owner, ToBytes("dict"));
  ASSERT_TRUE(err.IsError());
  EXPECT_STREQ(err.code, "ERR_ZLIB_DICTIONARY_LOAD_FAILED");

  // The decoder knows two parameters; the library refuses the others.
  BrotliDecoderContext bad_param;
  ASSERT_FALSE(bad_param.Init(&owner, {}).IsError());
  // LGBLOCK is an encoder parameter numbered 3, beyond the decoder's 0 and 1. Encoder parameters 0
  // and 1 would be taken for the decoder's own.
  EXPECT_STREQ(bad_param.ApplyParameter(BROTLI_PARAM_LGBLOCK, 16).code,
               "ERR_BROTLI_PARAM_SET_FAILED");
}

// Init takes the pledged source size, then a dictionary pointer and length, both empty here.
TEST(ZstdContexts, PledgedSizeTruncationAndFrameEnd) {
  Owner owner;
  std::string text(3000, 'z');
  ZstdCompressContext compressor;
  ASSERT_FALSE(compressor.Init(&owner, text.size(), nullptr, 0).IsError());
  StepResult packed = Step(&compressor, ToBytes(text), ZSTD_e_end);
  ASSERT_FALSE(packed.error.IsError());
  Bytes frame(packed.output.begin(), packed.output.end());

  // Fewer bytes than pledged: the end step finds out.
  ZstdCompressContext liar;
  // Pledges 3001 bytes for a text of 3000. The mismatch shows when the frame is closed by the
  // separate end step.
  ASSERT_FALSE(liar.Init(&owner, text.size() + 1, nullptr, 0).IsError());
  // A single end step would let the library take the real size.
  ASSERT_FALSE(Step(&liar, ToBytes(text), ZSTD_e_continue).error.IsError());
  StepResult wrong = Step(&liar, {}, ZSTD_e_end);
  ASSERT_TRUE(wrong.error.IsError());
  EXPECT_STREQ(wrong.error.code, "ZSTD_error_srcSize_wrong");
  EXPECT_EQ(wrong.error.err_number, 72);

  ZstdDecompressContext whole;
  ASSERT_FALSE(whole.Init(&owner, 0, nullptr, 0).IsError());
  EXPECT_EQ(Step(&whole, frame, ZSTD_e_end).output, text);
  // After a complete frame an empty end step reports nothing.
  EXPECT_FALSE(Step(&whole, {}, ZSTD_e_end).error.IsError());

  Bytes cut(frame.begin(), frame.end() - 3);
  ZstdDecompressContext waiting;
  ASSERT_FALSE(waiting.Init(&owner, 0, nullptr, 0).IsError());
  // The same cut frame goes to two fresh contexts: with ZSTD_e_continue it is merely incomplete,
  // with ZSTD_e_end it is a truncation, reported under zlib's code and number.
  EXPECT_FALSE(Step(&waiting, cut, ZSTD_e_continue).error.IsError());
  ZstdDecompressContext ending;
  ASSERT_FALSE(ending.Init(&owner, 0, nullptr, 0).IsError());
  StepResult eof = Step(&ending, cut, ZSTD_e_end);
  ASSERT_TRUE(eof.error.IsError());
  EXPECT_STREQ(eof.error.code, "Z_BUF_ERROR");
  EXPECT_EQ(eof.error.err_number, -5);

  // Closed contexts refuse steps in order.
  ZstdDecompressContext closed;
  ASSERT_FALSE(closed.Init(&owner, 0, nullptr, 0).IsError());
  closed.Close();
  EXPECT_TRUE(Step(&closed, frame, ZSTD_e_end).error.IsError());
}

// Compresses one frame with the library directly.
Bytes ZstdFrame(const std::string& text) {
  Bytes out(ZSTD_compressBound(text.size()));
  size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

TEST(ZstdContexts, EveryFrameOfAStepIsDecoded) {
  Owner owner;
  Bytes input;
  // The empty text gives a frame without output in the middle; a decoder that took no output for
  // the end would lose "hello".
  for (const char* text : {"abc", "", "hello"}) {
    Bytes frame = ZstdFrame(text);
    input.insert(input.end(), frame.begin(), frame.end());
  }
  // A skippable frame of 3 bytes, then one more.
  const uint8_t skippable[] = {0x50, 0x2a, 0x4d, 0x18, 3,  0,
                               0,    0,    'x',  'y',  'z'};
  input.insert(input.end(), std::begin(skippable), std::end(skippable));
  Bytes last = ZstdFrame("!");
  input.insert(input.end(), last.begin(), last.end());

  ZstdDecompressContext whole;
  ASSERT_FALSE(whole.Init(&owner, 0, nullptr, 0).IsError());
  // One step has to pass through all the frames: "abc", nothing, "hello", the skipped payload and
  // "!" give "abchello!" with no input left.
  StepResult all = Step(&whole, input, ZSTD_e_end);
  EXPECT_FALSE(all.error.IsError());
  EXPECT_EQ(all.output, "abchello!");
  EXPECT_EQ(all.avail_in, 0u);

  // Output full at the end of the first frame: the step stops there and
  // the next one goes on with what is left.
  ZstdDecompressContext full;
  ASSERT_FALSE(full.Init(&owner, 0, nullptr, 0).IsError());
  StepResult first = Step(&full, input, ZSTD_e_end, 3);
  EXPECT_EQ(first.output, "abc");
  EXPECT_EQ(first.avail_out, 0u);
  // avail_in counts the unread tail, so the remaining input is measured back from the end.
  Bytes rest(input.end() - first.avail_in, input.end());
  StepResult second = Step(&full, rest, ZSTD_e_end);
  EXPECT_FALSE(second.error.IsError());
  EXPECT_EQ(second.output, "hello!");

  // Bytes after a frame that start none are the library's error.
  Bytes junk = ZstdFrame("abc");
  junk.insert(junk.end(), {'j', 'u', 'n', 'k'});
  ZstdDecompressContext refused;
  ASSERT_FALSE(refused.Init(&owner, 0, nullptr, 0).IsError());
  StepResult bad = Step(&refused, junk, ZSTD_e_end);
  ASSERT_TRUE(bad.error.IsError());
  EXPECT_STREQ(bad.error.code, "ZSTD_error_prefix_unknown");
}

// The unreported count is signed and starts afresh when taken: positive after a step has
// allocated, negative once that memory is returned.
TEST(CompressionMemory, EveryAllocationIsCountedAndReturned) {
  Owner owner;
  {
    ZlibContext context(GZIP);
    ASSERT_TRUE(context.Init(&owner, 9, 15, 9, 0, false, {}));
    Step(&context, ToBytes("counted"), Z_FINISH);
    // This take must happen while the context is open. Without it, allocation and release would
    // cancel out and the final check for a negative count would fail.
    EXPECT_GT(owner.TakeUnreported(), 0);
    EXPECT_GT(owner.outstanding(), 0u);
    context.Close();
  }
  EXPECT_LT(owner.TakeUnreported(), 0);
  EXPECT_EQ(owner.outstanding(), 0u);
}

// Strerror turns a zstd error number into its name; a number without one, such as 9999, gets the
// generic name.
TEST(ZstdContexts, ErrorNames) {
  EXPECT_STREQ(ZstdContext::Strerror(20), "ZSTD_error_corruption_detected");
  EXPECT_STREQ(ZstdContext::Strerror(82),
               "ZSTD_error_noForwardProgress_inputEmpty");
  EXPECT_STREQ(ZstdContext::Strerror(9999), "ZSTD_error_GENERIC");
}

}  // namespace
}  // namespace vorn
