// StringBytes::Encode and Write against the plain loops a first version
// would use, on 64 KiB inputs. Each pair makes or reads the same strings, so
// the difference is the conversion itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "libplatform/libplatform.h"
#include "string_bytes.h"
#include "util.h"
#include "v8.h"

namespace {

// Times conversions between byte buffers and V8 strings, each one once through StringBytes and
// once through a hand-written loop. The benchmarks share one lazily built engine whose isolate,
// context and outer handle scope stay open for the whole run. Input comes from two generators,
// repeating UTF-8 text or a byte pattern, and is prepared before the timed loop. The encode
// benchmarks open a handle scope per iteration because each pass creates a string, while the write
// benchmarks make their source string once and reuse it and the output buffer.
constexpr size_t kSize = 64 * 1024;

// The construction order matters: the platform comes before V8, the isolate is entered before the
// handle scope opens, and the context handle needs that scope. The context is a plain Local, so it
// stays valid only while the scope member is open. The allocator is held here because the isolate
// keeps using it.
struct Engine {
  Engine() {
    platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(platform.get());
    v8::V8::Initialize();
    allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator.get();
    isolate = v8::Isolate::New(params);
    isolate->Enter();
    scope.emplace(isolate);
    context = v8::Context::New(isolate);
    context->Enter();
  }
  std::unique_ptr<v8::Platform> platform;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  v8::Isolate* isolate;
  std::optional<v8::HandleScope> scope;
  v8::Local<v8::Context> context;
};

// The instance is allocated on first use and not deleted, so neither the isolate nor V8 is torn
// down at exit. Handles made outside an inner scope land in its outer scope and live until the
// process ends.
Engine& engine() {
  static Engine* instance = new Engine();
  return *instance;
}

// Mostly ASCII text with a two- and a three-byte character now and then.
std::string MixedUtf8() {
  // The phrase is 23 bytes long, so the loop stops at 2850 copies, or 65550 bytes. Trimming to
  // 65536 leaves 2849 whole phrases and the 9 bytes "plain wor", so the cut falls in ASCII and
  // splits no multi-byte character.
  std::string text;
  while (text.size() < kSize) text += "plain words \xc3\xa9 and \xe2\x82\xac ";
  text.resize(kSize - kSize % 32);
  return text;
}

// Since 131 is odd, i * 131 runs through all 256 byte values in every block of 256. The sequence
// starts 0, 131, 6, the last being 262 reduced to eight bits.
std::string Binary() {
  std::string bytes(kSize, '\0');
  for (size_t i = 0; i < kSize; i++) bytes[i] = static_cast<char>(i * 131);
  return bytes;
}

// --- bytes to string -------------------------------------------------------

void ReferenceUtf8Decode(const std::string& in, std::vector<uint16_t>* out) {
  // The input must be complete, valid UTF-8: the lead byte alone decides the length, and
  // continuation bytes are read without a bounds or format check. Clearing the vector keeps its
  // capacity, so later passes do not grow it again.
  out->clear();
  for (size_t i = 0; i < in.size();) {
    uint8_t c = in[i];
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F, n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F, n = 3;
    } else {
      cp = c & 0x07, n = 4;
    }
    // Each continuation byte adds six bits. For E2 82 AC the lead gives 2, then 2 * 64 + 2 = 130,
    // then 130 * 64 + 44 = 8364, which is U+20AC.
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (in[i + k] & 0x3F);
    // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, giving
    // D83D and DE00. MixedUtf8 has no four-byte characters, so this benchmark does not take the
    // branch.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(0xD800 | (cp >> 10));
      out->push_back(0xDC00 | (cp & 0x3FF));
    } else {
      out->push_back(cp);
    }
    i += n;
  }
}

void BM_EncodeUtf8_Codec(benchmark::State& state) {
  Engine& e = engine();
  std::string text = MixedUtf8();
  for (auto _ : state) {
    // Without a scope per iteration, every string made here would stay reachable from the engine's
    // outer scope, and the heap would grow with the iteration count.
    v8::HandleScope scope(e.isolate);
    benchmark::DoNotOptimize(vorn::StringBytes::Encode(
        e.isolate, text.data(), text.size(), vorn::UTF8));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_EncodeUtf8_Reference(benchmark::State& state) {
  Engine& e = engine();
  std::string text = MixedUtf8();
  std::vector<uint16_t> units;
  for (auto _ : state) {
    v8::HandleScope scope(e.isolate);
    ReferenceUtf8Decode(text, &units);
    benchmark::DoNotOptimize(v8::String::NewFromTwoByte(
        e.isolate, units.data(), v8::NewStringType::kNormal,
        static_cast<int>(units.size())));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_EncodeBase64_Codec(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  for (auto _ : state) {
    v8::HandleScope scope(e.isolate);
    benchmark::DoNotOptimize(vorn::StringBytes::Encode(
        e.isolate, bytes.data(), bytes.size(), vorn::BASE64));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_EncodeBase64_Reference(benchmark::State& state) {
  Engine& e = engine();
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes = Binary();
  std::string out;
  for (auto _ : state) {
    v8::HandleScope scope(e.isolate);
    out.clear();
    // The bound keeps all three reads inside the input. The first bytes 0, 131, 6 form the group
    // 0x008306, whose six-bit digits 0, 8, 12, 6 give "AIMG". The top digit needs no mask because
    // the group has only 24 bits.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
      uint32_t group = (uint8_t(bytes[i]) << 16) |
                       (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
      out += kAlphabet[group >> 18];
      out += kAlphabet[(group >> 12) & 63];
      out += kAlphabet[(group >> 6) & 63];
      out += kAlphabet[group & 63];
    }
    benchmark::DoNotOptimize(v8::String::NewFromOneByte(
        e.isolate, reinterpret_cast<const uint8_t*>(out.data()),
        v8::NewStringType::kNormal, static_cast<int>(out.size())));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_EncodeHex_Codec(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  for (auto _ : state) {
    v8::HandleScope scope(e.isolate);
    benchmark::DoNotOptimize(vorn::StringBytes::Encode(
        e.isolate, bytes.data(), bytes.size(), vorn::HEX));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_EncodeHex_Reference(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  std::string out;
  for (auto _ : state) {
    v8::HandleScope scope(e.isolate);
    out.clear();
    for (char c : bytes) {
      // The cast to uint8_t comes before the shift because char may be signed, and a negative
      // value would index outside the literal. Byte 131 is 0x83 and gives '8' then '3'.
      out += "0123456789abcdef"[uint8_t(c) >> 4];
      out += "0123456789abcdef"[uint8_t(c) & 15];
    }
    benchmark::DoNotOptimize(v8::String::NewFromOneByte(
        e.isolate, reinterpret_cast<const uint8_t*>(out.data()),
        v8::NewStringType::kNormal, static_cast<int>(out.size())));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// --- string to bytes -------------------------------------------------------

v8::Local<v8::String> TwoByteString(Engine& e) {
  std::string text = MixedUtf8();
  return vorn::StringBytes::Encode(e.isolate, text.data(), text.size(),
                                   vorn::UTF8)
      .ToLocalChecked()
      .As<v8::String>();
}

void BM_WriteUtf8_Codec(benchmark::State& state) {
  Engine& e = engine();
  v8::Local<v8::String> str = TwoByteString(e);
  // Three bytes per UTF-16 unit is the worst case: a unit outside the surrogates needs at most
  // three, and a surrogate pair needs four for its two units.
  std::vector<char> out(3 * str->Length());
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorn::StringBytes::Write(
        e.isolate, out.data(), out.size(), str, vorn::UTF8));
  }
  // The rate counts UTF-16 units, not UTF-8 bytes: a 23-byte phrase is 20 units, so this figure is
  // not directly comparable with the UTF-8 encode rates.
  state.SetBytesProcessed(state.iterations() * str->Length());
}

void BM_WriteUtf8_Reference(benchmark::State& state) {
  Engine& e = engine();
  v8::Local<v8::String> str = TwoByteString(e);
  std::vector<char> out(3 * str->Length());
  std::vector<uint16_t> units(str->Length());
  for (auto _ : state) {
    // The copy out of the V8 heap is inside the timed loop, since the reference has to fetch the
    // units before it can convert them.
    str->WriteV2(e.isolate, 0, str->Length(), units.data());
    size_t k = 0;
    for (uint16_t u : units) {  // no surrogates in this text
      if (u < 0x80) {
        out[k++] = static_cast<char>(u);
      } else if (u < 0x800) {
        // U+00E9 takes this branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
        out[k++] = static_cast<char>(0xC0 | (u >> 6));
        out[k++] = static_cast<char>(0x80 | (u & 0x3F));
      } else {
        out[k++] = static_cast<char>(0xE0 | (u >> 12));
        out[k++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[k++] = static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    benchmark::DoNotOptimize(k);
  }
  state.SetBytesProcessed(state.iterations() * str->Length());
}

void BM_WriteBase64_Codec(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  v8::Local<v8::Value> text =
      vorn::StringBytes::Encode(e.isolate, bytes.data(), bytes.size(),
                                vorn::BASE64)
          .ToLocalChecked();
  std::vector<char> out(bytes.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorn::StringBytes::Write(
        e.isolate, out.data(), out.size(), text, vorn::BASE64));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_WriteBase64_Reference(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  v8::Local<v8::String> text =
      vorn::StringBytes::Encode(e.isolate, bytes.data(), bytes.size(),
                                vorn::BASE64)
          .ToLocalChecked()
          .As<v8::String>();
  std::vector<char> out(bytes.size());
  std::vector<uint8_t> chars(text->Length());
  uint8_t table[256];
  // All 256 entries are set, so any byte is a valid index; characters outside the alphabet read as
  // 0.
  for (int i = 0; i < 256; i++) table[i] = 0;
  const char* alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; i++) table[uint8_t(alphabet[i])] = i;
  for (auto _ : state) {
    // Base64 text is pure ASCII, so one byte per character loses nothing.
    text->WriteOneByteV2(e.isolate, 0, text->Length(), chars.data());
    size_t k = 0;
    // Testing the fourth character ends the loop at a padded group, where '=' would otherwise be
    // looked up as the digit 0. The casts below keep the low eight bits, so digits 0, 8, 12, 6
    // turn back into 0, 131, 6.
    for (size_t i = 0; i + 3 < chars.size() && chars[i + 3] != '='; i += 4) {
      uint32_t group = (table[chars[i]] << 18) | (table[chars[i + 1]] << 12) |
                       (table[chars[i + 2]] << 6) | table[chars[i + 3]];
      out[k++] = static_cast<char>(group >> 16);
      out[k++] = static_cast<char>(group >> 8);
      out[k++] = static_cast<char>(group);
    }
    benchmark::DoNotOptimize(k);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_WriteLatin1_Codec(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  v8::Local<v8::Value> text =
      vorn::StringBytes::Encode(e.isolate, bytes.data(), bytes.size(),
                                vorn::LATIN1)
          .ToLocalChecked();
  std::vector<char> out(bytes.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorn::StringBytes::Write(
        e.isolate, out.data(), out.size(), text, vorn::LATIN1));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_WriteLatin1_Reference(benchmark::State& state) {
  Engine& e = engine();
  std::string bytes = Binary();
  v8::Local<v8::String> text =
      vorn::StringBytes::Encode(e.isolate, bytes.data(), bytes.size(),
                                vorn::LATIN1)
          .ToLocalChecked()
          .As<v8::String>();
  std::vector<uint16_t> units(text->Length());
  std::vector<char> out(bytes.size());
  for (auto _ : state) {
    text->WriteV2(e.isolate, 0, text->Length(), units.data());
    // Every unit came from one Latin-1 byte and is below 256, so narrowing is exact and the output
    // has one byte per unit.
    for (size_t i = 0; i < units.size(); i++)
      out[i] = static_cast<char>(units[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Registration only records the functions; the engine is built when the first selected benchmark
// runs. Each codec stands directly before its reference, so the pairs are adjacent in the report.
BENCHMARK(BM_EncodeUtf8_Codec);
BENCHMARK(BM_EncodeUtf8_Reference);
BENCHMARK(BM_EncodeBase64_Codec);
BENCHMARK(BM_EncodeBase64_Reference);
BENCHMARK(BM_EncodeHex_Codec);
BENCHMARK(BM_EncodeHex_Reference);
BENCHMARK(BM_WriteUtf8_Codec);
BENCHMARK(BM_WriteUtf8_Reference);
BENCHMARK(BM_WriteBase64_Codec);
BENCHMARK(BM_WriteBase64_Reference);
BENCHMARK(BM_WriteLatin1_Codec);
BENCHMARK(BM_WriteLatin1_Reference);

}  // namespace

BENCHMARK_MAIN();
