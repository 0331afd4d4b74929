// The engine's self-hosted code cache: isolates decoded from it run the
// engine's script-written built-ins correctly, and bytes that do not fit
// (damaged, cut short, made by another build) are never decoded: the isolate
// compiles instead and behaves the same.
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "adapter_fixture.h"
#include "v8-self-hosted-cache.h"

namespace {

using Origin = v8::SelfHostedCodeCache::Origin;

// Each result exercises built-ins the engine writes in script.
constexpr const char* kSelfHostedScript = R"JS(
  [
    [5, 3, 10, 1].sort((a, b) => a - b).join(),
    ['b', 'c', 'a'].sort().join(''),
    'a-b-c'.replaceAll('-', '+'),
    'x1y22'.replace(/\d+/g, (digits) => digits.length),
    [...'a1b2'.matchAll(/[a-z](\d)/g)].map((m) => m[1]).join(''),
    'one two'.split(/\s/).reverse().join(' '),
    Array.from(new Set([3, 3, 4]), (n) => n * 2).join(),
    [[1, [2]], [3]].flat(Infinity).join(),
    Object.entries({p: 1, q: 2}).flat().join(),
    new Int16Array([3, -1, 2]).sort().join(),
    [1, NaN].includes(NaN),
    'abc'.padStart(5, '*') + 'abc'.at(-1),
  ].join('|')
)JS";
constexpr const char* kSelfHostedExpected =
    "1,3,5,10|abc|a+b+c|x1y2|12|two one|6,8|1,2,3|p,1,q,2|-1,2,3|true|**abcc";

// Buffers handed to the engine must outlive every isolate of the process.
std::deque<std::vector<uint8_t>>& KeptBuffers() {
  static auto* buffers = new std::deque<std::vector<uint8_t>>();
  return *buffers;
}

// The engine allows one context per thread at a time, so these tests make
// their isolates one after the other instead of beside the fixture's.
class SelfHostedCacheTest : public AdapterTest {
 protected:
  void SetUp() override {}
  void TearDown() override { v8::SelfHostedCodeCache::Reset(); }

  static std::vector<uint8_t> CurrentBytes() {
    v8::SelfHostedCodeCache::Bytes bytes = v8::SelfHostedCodeCache::Current();
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.length);
  }

  // Makes an isolate (here, or on a thread of its own), runs the script
  // there and gives back how its self-hosted code was set up.
  Origin NewIsolateRuns(std::string* result) {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator_shared.reset(
        v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate* isolate = v8::Isolate::New(params);
    Origin origin = v8::SelfHostedCodeCache::OriginOf(isolate);
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope scope(isolate);
      v8::Local<v8::Context> context = v8::Context::New(isolate);
      v8::Context::Scope context_scope(context);
      v8::TryCatch try_catch(isolate);
      v8::Local<v8::Value> value;
      v8::Local<v8::String> source =
          v8::String::NewFromUtf8(isolate, kSelfHostedScript).ToLocalChecked();
      v8::Local<v8::Script> script;
      if (v8::Script::Compile(context, source).ToLocal(&script) &&
          script->Run(context).ToLocal(&value)) {
        *result = *v8::String::Utf8Value(isolate, value);
      } else {
        *result = "threw: " + std::string(*v8::String::Utf8Value(isolate, try_catch.Exception()));
      }
    }
    isolate->Dispose();
    return origin;
  }
};

TEST_F(SelfHostedCacheTest, IsolatesStartFromTheCacheAndRunSelfHostedBuiltins) {
  // The test program's adapter carries the cache made at build time.
  std::string result;
  EXPECT_EQ(NewIsolateRuns(&result), Origin::kCache);
  EXPECT_EQ(result, kSelfHostedExpected);

  // Without a cache the same script gives the same results.
  v8::SelfHostedCodeCache::Set(nullptr, 0);
  EXPECT_EQ(NewIsolateRuns(&result), Origin::kCompiled);
  EXPECT_EQ(result, kSelfHostedExpected);
}

TEST_F(SelfHostedCacheTest, AnIsolateOnAnotherThreadSharesTheMainRuntime) {
  // Damaged bytes do not matter to it: it takes the main isolate's code.
  std::vector<uint8_t>& damaged = KeptBuffers().emplace_back(CurrentBytes());
  damaged.resize(damaged.size() / 2);
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator_shared.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate* main_isolate = v8::Isolate::New(params);
  v8::SelfHostedCodeCache::Set(damaged.data(), damaged.size());
  std::string result;
  Origin origin = Origin::kCompiled;
  std::thread worker([&] { origin = NewIsolateRuns(&result); });
  worker.join();
  main_isolate->Dispose();
  EXPECT_EQ(origin, Origin::kParentRuntime);
  EXPECT_EQ(result, kSelfHostedExpected);
}

TEST_F(SelfHostedCacheTest, BytesThatDoNotFitAreCompiledOverNeverDecoded) {
  const std::vector<uint8_t> good = CurrentBytes();
  ASSERT_GT(good.size(), 100000u);
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>& bytes);
    Origin expected;
  };
  const Case cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, Origin::kCache},
      // The payload read at an odd address is copied to an aligned one.
      {"misaligned", [](std::vector<uint8_t>& b) { b.insert(b.begin(), 0); }, Origin::kCache},
      {"payload byte flipped", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x5a; },
       Origin::kCompiled},
      {"payload zeroed", [](std::vector<uint8_t>& b) { std::fill(b.begin() + 64, b.end(), 0); },
       Origin::kCompiled},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4096); }, Origin::kCompiled},
      {"grown", [](std::vector<uint8_t>& b) { b.resize(b.size() + 8, 0); }, Origin::kCompiled},
      {"another engine build", [](std::vector<uint8_t>& b) { b[30] ^= 1; }, Origin::kCompiled},
      {"wrong magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xff; }, Origin::kCompiled},
      {"header only", [](std::vector<uint8_t>& b) { b.resize(24); }, Origin::kCompiled},
      {"a few bytes", [](std::vector<uint8_t>& b) { b.resize(3); }, Origin::kCompiled},
      {"garbage", [](std::vector<uint8_t>& b) {
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
       }, Origin::kCompiled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t>& bytes = KeptBuffers().emplace_back(good);
    c.damage(bytes);
    const uint8_t* data = bytes.data();
    if (std::string(c.name) == "misaligned") ++data;
    v8::SelfHostedCodeCache::Set(data, bytes.size() - (data - bytes.data()));
    std::string result;
    EXPECT_EQ(NewIsolateRuns(&result), c.expected);
    EXPECT_EQ(result, kSelfHostedExpected);
  }
}

TEST_F(SelfHostedCacheTest, TheCurrentBytesRoundTrip) {
  // What the process uses can be handed back (as the build tool embeds it).
  std::vector<uint8_t>& copy = KeptBuffers().emplace_back(CurrentBytes());
  v8::SelfHostedCodeCache::Set(copy.data(), copy.size());
  std::string result;
  EXPECT_EQ(NewIsolateRuns(&result), Origin::kCache);
  EXPECT_EQ(result, kSelfHostedExpected);
  // Damaged bytes given later are checked on their own.
  std::vector<uint8_t>& damaged = KeptBuffers().emplace_back(copy);
  damaged[damaged.size() - 1] ^= 0xff;
  v8::SelfHostedCodeCache::Set(damaged.data(), damaged.size());
  EXPECT_EQ(NewIsolateRuns(&result), Origin::kCompiled);
  EXPECT_EQ(result, kSelfHostedExpected);
  v8::SelfHostedCodeCache::Reset();
  EXPECT_EQ(NewIsolateRuns(&result), Origin::kCache);
}

}  // namespace

TEST_F(SelfHostedCacheTest, ContextsDecodeTheEmbeddedLanguagePrelude) {
  v8::SelfHostedCodeCache::Bytes before = v8::SelfHostedCodeCache::PreludeCurrent();
  ASSERT_NE(before.length, 0u);
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator_shared.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate* isolate = v8::Isolate::New(params);
  std::string result;
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::Local<v8::String> source =
        v8::String::NewFromUtf8Literal(isolate, "[[3, 1, 2].toSorted().join(), Array.prototype.toSorted.name, "
        "/native code/.test(Array.prototype.toSorted)].join(' ')");
    v8::Local<v8::Value> value =
        v8::Script::Compile(context, source).ToLocalChecked()->Run(context).ToLocalChecked();
    result = *v8::String::Utf8Value(isolate, value);
  }
  isolate->Dispose();
  // The prelude's methods work and read as native code, and no context had
  // to compile the prelude: the bytes are still the embedded ones.
  EXPECT_EQ(result, "1,2,3 toSorted true");
  v8::SelfHostedCodeCache::Bytes after = v8::SelfHostedCodeCache::PreludeCurrent();
  EXPECT_EQ(after.data, before.data);
}
