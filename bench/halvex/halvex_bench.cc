// halvex conversions against plain one-character-at-a-time loops, on the
// same inputs in the same run. Bytes/s are of the input.
#include <cstring>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "halvex.h"
#include "halvex_transcode.h"

namespace {

// Runs conversions over inputs of at most 64 KB and reports throughput, setting many halvex calls
// beside a simple loop defined here. Text comes from Utf8Text, indexed by the benchmark's argument
// where it has one, and Utf16Of and Latin1Text derive the other encodings from it; the base64 and
// hex runs start from Binary. Inputs and output buffers are made before the timed loop, so their
// cost stays out of the figures. The Plain functions take no output capacity: the caller must size
// the buffer for the worst case.
constexpr size_t kInputSize = 64 * 1024;

// Words drawn at random (fixed seed) up to about kInputSize bytes. Random
// order keeps the branch predictor from learning a short repeating text,
// which would flatter branchy loops.
std::string MakeText(const std::vector<std::string>& words) {
  std::string text;
  // State of a xorshift generator. It must start non-zero, since zero would map to itself and pick
  // the same word for ever. Each call starts from the same seed, so the texts are identical from
  // run to run.
  uint32_t x = 2463534242u;
  for (;;) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const std::string& word = words[x % words.size()];
    // Stops at the first word that does not fit together with its space, so the text never exceeds
    // kInputSize and always ends on a whole character.
    if (text.size() + word.size() + 1 > kInputSize) break;
    text += word;
    text += ' ';
  }
  return text;
}

const std::string& Utf8Text(int kind) {
  // All the texts are built on the first call, whichever kind is asked for, and live until exit,
  // so callers may keep the reference. The index is not checked: kind must be 0 to 2.
  static const std::string texts[] = {
      MakeText({"The", "quick", "brown", "fox", "jumps", "over", "the",
                "lazy", "dog.", "0123456789", "a", "of", "in", "seventeen"}),
      MakeText({"Fran\xc3\xa7ois", "a", "d\xc3\xa9j\xc3\xa0",
                "pay\xc3\xa9", "l'\xc3\xa9t\xc3\xa9", "\xc3\xa0",
                "Cr\xc3\xa9teil.", "le", "caf\xc3\xa9", "na\xc3\xafve",
                "gar\xc3\xa7on", "\xc3\xa9l\xc3\xa8ve", "tr\xc3\xa8s",
                "bien", "o\xc3\xb9", "f\xc3\xaate"}),
      MakeText({"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                "\xe3\x81\xae\xe6\x96\x87", "text", "\xf0\x9f\x98\x80",
                "mixed", "\xe4\xb8\xad\xe6\x96\x87",
                "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", "ok",
                "\xe2\x82\xac", "12"}),
  };
  return texts[kind];
}

const char* KindName(int kind) {
  // The order must match the texts in Utf8Text, or results would carry the wrong label.
  static const char* names[] = {"ascii", "latin", "cjk_emoji"};
  return names[kind];
}

// --- Plain reference loops ---

// Decodes and validates one sequence at a time, writing UTF-16.
size_t PlainUtf8ToUtf16(const char* data, size_t length, uint16_t* out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(data);
  size_t k = 0;
  for (size_t i = 0; i < length;) {
    uint8_t b = s[i];
    uint32_t cp;
    size_t n;
    // The lead byte gives the length and the top bits of the code point. 0x80 to 0xBF are
    // continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would
    // pass U+10FFFF, so none of them may lead.
    if (b < 0x80) { cp = b; n = 1; }
    else if (b >= 0xC2 && b < 0xE0) { cp = b & 0x1F; n = 2; }
    else if (b >= 0xE0 && b < 0xF0) { cp = b & 0x0F; n = 3; }
    else if (b >= 0xF0 && b < 0xF5) { cp = b & 0x07; n = 4; }
    else return SIZE_MAX;
    // Checked before the continuation bytes are read, so a sequence cut off at the end is an error
    // and not a read past the input. SIZE_MAX cannot be mistaken for a real count.
    if (i + n > length) return SIZE_MAX;
    for (size_t j = 1; j < n; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) return SIZE_MAX;
      // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 =
      // 0xE9.
      cp = (cp << 6) | (s[i + j] & 0x3F);
    }
    // Rejects what the lead byte alone cannot: overlong forms (E0 80 80 decodes to 0), surrogates
    // (ED A0 80 decodes to 0xD800) and values past the Unicode limit (F4 90 80 80 decodes to
    // 0x110000).
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return SIZE_MAX;
    }
    if (cp >= 0x10000) {
      // Splits the remaining 20 bits into a surrogate pair. U+1F600 becomes 0xF600, whose upper
      // ten bits are 0x3D and lower ten 0x200, giving D83D DE00.
      cp -= 0x10000;
      out[k++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
      out[k++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[k++] = static_cast<uint16_t>(cp);
    }
    i += n;
  }
  return k;
}

// Never fails: a surrogate without its partner is written as U+FFFD. The output needs up to three
// bytes per input unit; a pair takes four bytes for its two units.
size_t PlainUtf16ToUtf8(const uint16_t* s, size_t length, char* out) {
  size_t k = 0;
  for (size_t i = 0; i < length; ++i) {
    uint32_t cp = s[i];
    // The bound on i + 1 comes before the look at the next unit, so a high surrogate in last place
    // falls through to the replacement below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // The increment consumes the low surrogate, and the loop's own step then moves past the
      // pair. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out[k++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      out[k++] = static_cast<char>(0xC0 | (cp >> 6));
      out[k++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[k++] = static_cast<char>(0xE0 | (cp >> 12));
      out[k++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[k++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out[k++] = static_cast<char>(0xF0 | (cp >> 18));
      out[k++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[k++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[k++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return k;
}

size_t PlainLatin1ToUtf8(const char* data, size_t length, char* out) {
  size_t k = 0;
  for (size_t i = 0; i < length; ++i) {
    // The cast to unsigned matters where char is signed: bytes from 0x80 up would otherwise be
    // negative and pass the ASCII test.
    uint8_t b = static_cast<uint8_t>(data[i]);
    if (b < 0x80) {
      out[k++] = static_cast<char>(b);
    } else {
      // Latin-1 bytes equal their code points, so two bytes are enough and the lead is C2 or C3:
      // E9 becomes C3 A9.
      out[k++] = static_cast<char>(0xC0 | (b >> 6));
      out[k++] = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return k;
}

bool PlainIsAscii(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<uint8_t>(data[i]) >= 0x80) return false;
  }
  return true;
}

// Collects input in a bit accumulator and emits a character for every six bits. The single byte
// 'M' (77) gives 77 >> 2 = 19, 'T'; its two leftover bits, padded with zeros, give 16, 'Q'; the
// result is "TQ==".
size_t PlainBase64Encode(const char* data, size_t length, char* out) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t k = 0;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i) {
    // Fewer than six unread bits are carried over, so at most 13 are live here; older bits drop
    // off the top of the word without harm.
    bits = (bits << 8) | static_cast<uint8_t>(data[i]);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out[k++] = alphabet[(bits >> count) & 0x3F];
    }
  }
  // One or two input bytes beyond a multiple of three leave two or four bits, which are shifted up
  // to fill a last character before the '=' padding.
  if (count > 0) out[k++] = alphabet[(bits << (6 - count)) & 0x3F];
  while (k % 4 != 0) out[k++] = '=';
  return k;
}

int PlainBase64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

size_t PlainBase64Decode(const char* data, size_t length, char* out) {
  size_t k = 0;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i) {
    int v = PlainBase64Value(data[i]);
    // Skips whatever is outside the alphabet, padding and line breaks included, so this loop
    // reports no errors.
    if (v < 0) continue;
    bits = (bits << 6) | v;
    count += 6;
    if (count >= 8) {
      count -= 8;
      // The cast keeps just the low eight bits, which discards those already written. Bits left
      // over at the end, fewer than eight, are dropped.
      out[k++] = static_cast<char>(bits >> count);
    }
  }
  return k;
}

size_t PlainHexEncode(const char* data, size_t length, char* out) {
  for (size_t i = 0; i < length; ++i) {
    // Working on the unsigned value keeps the shift from dragging in sign bits: 0x3F gives 3 and
    // 15, written "3f".
    uint8_t hi = static_cast<uint8_t>(data[i]) >> 4;
    uint8_t lo = static_cast<uint8_t>(data[i]) & 0xF;
    out[2 * i] = static_cast<char>(hi < 10 ? '0' + hi : 'a' + hi - 10);
    out[2 * i + 1] = static_cast<char>(lo < 10 ? '0' + lo : 'a' + lo - 10);
  }
  return 2 * length;
}

int PlainHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t PlainHexDecode(const char* data, size_t length, char* out) {
  size_t k = 0;
  // The bound leaves out the last character of an odd-length input.
  for (size_t i = 0; i + 1 < length; i += 2) {
    int hi = PlainHexValue(data[i]);
    int lo = PlainHexValue(data[i + 1]);
    // Decoding ends at the first bad pair, and the count returned covers the bytes before it.
    if (hi < 0 || lo < 0) break;
    out[k++] = static_cast<char>((hi << 4) | lo);
  }
  return k;
}

// Same loop and stopping rule as PlainHexDecode, but with halvex's lookup table in place of the
// range comparisons.
size_t TableHexDecode(const char* data, size_t length, char* out) {
  size_t k = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    uint8_t hi = halvex::unhex_table[static_cast<uint8_t>(data[i])];
    uint8_t lo = halvex::unhex_table[static_cast<uint8_t>(data[i + 1])];
    // One test serves both digits: a table entry of 0xFF on either side makes the OR 0xFF, while
    // two digit values of at most 15 can never reach it.
    if ((hi | lo) == 0xFF) break;
    out[k++] = static_cast<char>((hi << 4) | lo);
  }
  return k;
}

std::string Binary() {
  std::string data(kInputSize, '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245 + 12345;
    // Takes bits 16 to 23 because the low bits of such a generator, modulo a power of two, repeat
    // after short periods. The fixed seed makes each call return the same bytes.
    c = static_cast<char>(x >> 16);
  }
  return data;
}

std::string Latin1Text() {
  // Kind 1 is used because its accented letters all lie below U+0100 and so exist in Latin-1; the
  // cjk_emoji text could not be converted.
  const std::string& utf8 = Utf8Text(1);
  // Latin-1 never needs more bytes than UTF-8, so the source size is enough; the string is cut to
  // the converted count afterwards.
  std::string latin1(utf8.size(), '\0');
  auto result = halvex::ConvertUtf8ToLatin1WithErrors(utf8.data(), utf8.size(),
                                                      latin1.data());
  latin1.resize(result.count);
  return latin1;
}

std::basic_string<uint16_t> Utf16Of(const std::string& utf8) {
  // One unit per input byte is always enough: sequences of one to three bytes give one unit, and
  // four bytes give two. The converter used here expects valid input, which the fixed texts are.
  std::basic_string<uint16_t> out(utf8.size(), 0);
  out.resize(halvex::ConvertValidUtf8ToUtf16(utf8.data(), utf8.size(),
                                             out.data()));
  return out;
}

// --- Benchmarks ---

void BM_Utf8ToUtf16_Halvex(benchmark::State& state) {
  const std::string& text = Utf8Text(state.range(0));
  // Sized by the same bound of one unit per input byte.
  std::vector<uint16_t> out(text.size());
  for (auto _ : state) {
    auto result =
        halvex::ConvertUtf8ToUtf16WithErrors(text.data(), text.size(),
                                             out.data());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  state.SetLabel(KindName(state.range(0)));
}

void BM_Utf8ToUtf16_Plain(benchmark::State& state) {
  const std::string& text = Utf8Text(state.range(0));
  std::vector<uint16_t> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainUtf8ToUtf16(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  state.SetLabel(KindName(state.range(0)));
}

// Has no plain loop of its own; compare it with the validating conversion of the same text to see
// what validation costs.
void BM_ValidUtf8ToUtf16_Halvex(benchmark::State& state) {
  const std::string& text = Utf8Text(state.range(0));
  std::vector<uint16_t> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        halvex::ConvertValidUtf8ToUtf16(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  state.SetLabel(KindName(state.range(0)));
}

void BM_Utf16ToUtf8_Halvex(benchmark::State& state) {
  auto text = Utf16Of(Utf8Text(state.range(0)));
  // Three bytes per unit is the worst case, reached by CJK characters.
  std::vector<char> out(text.size() * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        halvex::ConvertUtf16ToUtf8(text.data(), text.size(), out.data()));
  }
  // Doubled because each UTF-16 unit is two input bytes, unlike the UTF-8 benchmarks, where the
  // size is already in bytes.
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
  state.SetLabel(KindName(state.range(0)));
}

void BM_Utf16ToUtf8_Plain(benchmark::State& state) {
  auto text = Utf16Of(Utf8Text(state.range(0)));
  std::vector<char> out(text.size() * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainUtf16ToUtf8(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
  state.SetLabel(KindName(state.range(0)));
}

void BM_ValidateUtf8_Halvex(benchmark::State& state) {
  const std::string& text = Utf8Text(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::ValidateUtf8(text.data(), text.size()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  state.SetLabel(KindName(state.range(0)));
}

void BM_ValidateAscii_Halvex(benchmark::State& state) {
  // The pure ASCII text is used so that the check has to go through the whole input; any other
  // kind could end it at the first accented byte.
  const std::string& text = Utf8Text(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::ValidateAscii(text.data(), text.size()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ValidateAscii_Plain(benchmark::State& state) {
  const std::string& text = Utf8Text(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlainIsAscii(text.data(), text.size()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Latin1ToUtf8_Halvex(benchmark::State& state) {
  std::string text = Latin1Text();
  // Each Latin-1 byte grows to at most two.
  std::vector<char> out(text.size() * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        halvex::ConvertLatin1ToUtf8(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Latin1ToUtf8_Plain(benchmark::State& state) {
  std::string text = Latin1Text();
  std::vector<char> out(text.size() * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainLatin1ToUtf8(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Utf8ToLatin1_Halvex(benchmark::State& state) {
  const std::string& text = Utf8Text(1);
  std::vector<char> out(text.size());
  for (auto _ : state) {
    auto result = halvex::ConvertUtf8ToLatin1WithErrors(
        text.data(), text.size(), out.data());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Base64Encode_Halvex(benchmark::State& state) {
  std::string data = Binary();
  std::vector<char> out(
      halvex::Base64LengthFromBinary(data.size(), halvex::kBase64Default));
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::BinaryToBase64(
        data.data(), data.size(), out.data(), halvex::kBase64Default));
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_Base64Encode_Plain(benchmark::State& state) {
  std::string data = Binary();
  // Room for the whole groups plus a padded last one. 65536 bytes are 21845 groups and one byte
  // over, which needs 87384 characters; this gives 87388.
  std::vector<char> out(data.size() / 3 * 4 + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainBase64Encode(data.data(), data.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

std::string Base64Text() {
  std::string data = Binary();
  std::string text(
      halvex::Base64LengthFromBinary(data.size(), halvex::kBase64Default),
      '\0');
  halvex::BinaryToBase64(data.data(), data.size(), text.data(),
                         halvex::kBase64Default);
  return text;
}

void BM_Base64DecodeStrict_Halvex(benchmark::State& state) {
  std::string text = Base64Text();
  // Decoding yields about three bytes for four characters, so the text's own size is more than
  // enough.
  std::vector<char> out(text.size());
  for (auto _ : state) {
    // Set anew on each pass, so every iteration starts with the full capacity.
    size_t size = out.size();
    auto result = halvex::Base64ToBinarySafe(text.data(), text.size(),
                                             out.data(), size,
                                             halvex::kBase64Default);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Base64DecodeTolerant_Halvex(benchmark::State& state) {
  std::string text = Base64Text();
  std::vector<char> out(text.size());
  // Computed outside the timed loop, so the figure does not include the cost of the estimate.
  size_t estimate = halvex::Base64DecodedSize(text.data(), text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvex::Base64DecodeFast(
        out.data(), out.size(), text.data(), text.size(), estimate));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Base64Decode_Plain(benchmark::State& state) {
  std::string text = Base64Text();
  std::vector<char> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainBase64Decode(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_HexEncode_Halvex(benchmark::State& state) {
  std::string data = Binary();
  std::vector<char> out(data.size() * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        halvex::HexEncode(data.data(), data.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_HexEncode_Plain(benchmark::State& state) {
  std::string data = Binary();
  std::vector<char> out(data.size() * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainHexEncode(data.data(), data.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_HexDecodeTable_Halvex(benchmark::State& state) {
  // The temporary from Binary() lives until the end of this statement, long enough for the encoder
  // to read it. It holds exactly kInputSize bytes, so the hex text is twice that.
  std::string text = halvex::HexEncode(Binary().data(), kInputSize);
  std::vector<char> out(text.size() / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TableHexDecode(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_HexDecode_Plain(benchmark::State& state) {
  std::string text = halvex::HexEncode(Binary().data(), kInputSize);
  std::vector<char> out(text.size() / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        PlainHexDecode(text.data(), text.size(), out.data()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

// DenseRange(0, 2) runs kinds 0, 1 and 2; a wider range would index past the tables in Utf8Text
// and KindName.
BENCHMARK(BM_Utf8ToUtf16_Halvex)->DenseRange(0, 2);
BENCHMARK(BM_Utf8ToUtf16_Plain)->DenseRange(0, 2);
BENCHMARK(BM_ValidUtf8ToUtf16_Halvex)->DenseRange(0, 2);
BENCHMARK(BM_Utf16ToUtf8_Halvex)->DenseRange(0, 2);
BENCHMARK(BM_Utf16ToUtf8_Plain)->DenseRange(0, 2);
BENCHMARK(BM_ValidateUtf8_Halvex)->DenseRange(0, 2);
BENCHMARK(BM_ValidateAscii_Halvex);
BENCHMARK(BM_ValidateAscii_Plain);
BENCHMARK(BM_Latin1ToUtf8_Halvex);
BENCHMARK(BM_Latin1ToUtf8_Plain);
BENCHMARK(BM_Utf8ToLatin1_Halvex);
BENCHMARK(BM_Base64Encode_Halvex);
BENCHMARK(BM_Base64Encode_Plain);
BENCHMARK(BM_Base64DecodeStrict_Halvex);
BENCHMARK(BM_Base64DecodeTolerant_Halvex);
BENCHMARK(BM_Base64Decode_Plain);
BENCHMARK(BM_HexEncode_Halvex);
BENCHMARK(BM_HexEncode_Plain);
BENCHMARK(BM_HexDecodeTable_Halvex);
BENCHMARK(BM_HexDecode_Plain);

}  // namespace

BENCHMARK_MAIN();
