// Code caches: accepted for the same source, rejected (never crashing) for
// another source, another kind of compile or damaged bytes.
#include <memory>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::Local;
using v8::ScriptCompiler;

// Builds a cache from one source text, offers it back to a later compile and checks two things:
// whether the engine took it, and whether the script still gives the right value. A refused cache
// must cost nothing but the time to compile, so each compile through CompileWith also runs the
// script and compares its result.
class CodeCacheTest : public AdapterTest {
 protected:
  // fib(20) is 6765, the value the tests expect when this text is run. The function unused is not
  // called by the script itself, so a test can call it later to reach code that a lazy engine has
  // not compiled yet.
  const char* kSource =
      "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
      "function unused() { return 'lazy ' + fib(3); }\n"
      "fib(20)";

  // The Source takes ownership of the CachedData, but the CachedData only points at the vector's
  // bytes, so the vector must outlive the Source. A null cache means none is offered. An empty
  // vector still offers one, of length 0, and GetCachedData then has a rejected flag to read.
  ScriptCompiler::Source MakeSource(const char* text,
                                    const std::vector<uint8_t>* cache) {
    v8::ScriptOrigin origin(Str("cache-test.js"));
    auto* data = cache == nullptr
                     ? nullptr
                     : new ScriptCompiler::CachedData(
                           cache->data(), static_cast<int>(cache->size()));
    return ScriptCompiler::Source(Str(text), origin, data);
  }

  // Compiles without running, so the cache holds what the compile alone produced. The bytes are
  // copied into a vector because the unique_ptr frees the engine's CachedData on return. If no
  // cache was made, the failure is recorded and the result is empty, which callers catch with
  // their size assertions.
  std::vector<uint8_t> CacheFor(const char* text) {
    ScriptCompiler::Source source = MakeSource(text, nullptr);
    Local<v8::UnboundScript> unbound =
        ScriptCompiler::CompileUnboundScript(isolate(), &source)
            .ToLocalChecked();
    std::unique_ptr<ScriptCompiler::CachedData> cache(
        ScriptCompiler::CreateCodeCache(unbound));
    EXPECT_NE(cache, nullptr);
    if (cache == nullptr) return {};
    return std::vector<uint8_t>(cache->data, cache->data + cache->length);
  }

  // Compiles with `cache` offered; returns whether it was rejected and
  // checks that the script still gives `expected`.
  bool CompileWith(const char* text, const std::vector<uint8_t>& cache,
                   int expected) {
    ScriptCompiler::Source source = MakeSource(text, &cache);
    Local<v8::Script> script;
    EXPECT_TRUE(ScriptCompiler::Compile(context(), &source,
                                        ScriptCompiler::kConsumeCodeCache)
                    .ToLocal(&script));
    // A failed compile is already recorded by the expectation above. Returning here only avoids
    // running an empty handle; the true does not mean that the cache was refused.
    if (script.IsEmpty()) return true;
    Local<v8::Value> result = script->Run(context()).ToLocalChecked();
    EXPECT_EQ(result->Int32Value(context()).FromJust(), expected) << text;
    // The flag is filled in by the compile, so it has a meaning only after Compile has run on this
    // same Source.
    return source.GetCachedData()->rejected;
  }
};

TEST_F(CodeCacheTest, AcceptedForTheSameSourceInAFreshContext) {
  std::vector<uint8_t> cache = CacheFor(kSource);
  ASSERT_GT(cache.size(), 48u);
  Local<v8::Context> fresh = v8::Context::New(isolate());
  v8::Context::Scope scope(fresh);
  EXPECT_FALSE(CompileWith(kSource, cache, 6765));
  // Lazily compiled functions work from the cache too.
  EXPECT_EQ(RunString("unused()"), "lazy 2");
  // Asks about the bytes directly, with no source text and no compile.
  ScriptCompiler::CachedData data(cache.data(), static_cast<int>(cache.size()));
  EXPECT_EQ(data.CompatibilityCheck(isolate()),
            ScriptCompiler::CachedData::kSuccess);
}

TEST_F(CodeCacheTest, RejectedWithoutHarm) {
  std::vector<uint8_t> cache = CacheFor(kSource);
  // Keeps the cuts below in range: one case drops the last 9 bytes and another keeps just the
  // first 48.
  ASSERT_GT(cache.size(), 64u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* source;
    int expected;
  };
  std::vector<Case> cases;
  // Three elements give 3 * 18 + 1 = 55, so a run that wrongly used the cached fib script would
  // show 6765 instead.
  cases.push_back({"changed source", cache, "[1, 2, 3].length * 18 + 1", 55});
  // Differs from kSource only in fib(4) for fib(3) and fib(19) for fib(20), so both texts have the
  // same length. A check of the length alone would accept the cache and give 6765 where 4181 is
  // right.
  cases.push_back(
      {"same length, other text", cache,
       "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
       "function unused() { return 'lazy ' + fib(4); }\n"
       "fib(19)",
       4181});
  std::vector<uint8_t> flipped = cache;
  // XOR with a nonzero value changes the byte whatever it held, so the damage is certain. The same
  // bytes must later report a checksum mismatch.
  flipped[flipped.size() / 2] ^= 0x5a;
  cases.push_back({"flipped payload byte", flipped, kSource, 6765});
  std::vector<uint8_t> header = cache;
  header[5] ^= 1;
  cases.push_back({"flipped version byte", header, kSource, 6765});
  cases.push_back({"truncated",
                   std::vector<uint8_t>(cache.begin(), cache.end() - 9),
                   kSource, 6765});
  cases.push_back({"header only",
                   std::vector<uint8_t>(cache.begin(), cache.begin() + 48),
                   kSource, 6765});
  cases.push_back({"empty", {}, kSource, 6765});
  std::vector<uint8_t> garbage(4096);
  // A fixed formula instead of random bytes, so that a failure repeats: the sequence starts 7,
  // 138, 13, since 2 * 131 + 7 = 269 wraps to 13.
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  cases.push_back({"garbage", garbage, kSource, 6765});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CompileWith(c.source, c.bytes, c.expected));
  }
  // The refusals above say only that a cache was rejected. These checks also pin the reason, which
  // differs with the byte that was changed.
  ScriptCompiler::CachedData damaged(flipped.data(),
                                     static_cast<int>(flipped.size()));
  EXPECT_EQ(damaged.CompatibilityCheck(isolate()),
            ScriptCompiler::CachedData::kChecksumMismatch);
  ScriptCompiler::CachedData wrong_version(header.data(),
                                           static_cast<int>(header.size()));
  EXPECT_EQ(wrong_version.CompatibilityCheck(isolate()),
            ScriptCompiler::CachedData::kVersionMismatch);
}

// Functions compiled from plain strings reject caches of other kinds; their
// own cache is the stencil of the wrapped text, fit only for the same body
// and parameter list.
TEST_F(CodeCacheTest, FunctionsFromStringsCacheTheirWrappedText) {
  const char* body = "return a * b + 1;";
  // Writes rejected on each call, with false when no cache is offered, so no answer is left over
  // from an earlier compile. As in MakeSource, the bytes stay with the caller.
  auto compile = [&](const char* text, std::vector<const char*> names,
                     const std::vector<uint8_t>* cache, bool* rejected) {
    std::vector<Local<v8::String>> params;
    for (const char* name : names) params.push_back(Str(name));
    v8::ScriptOrigin origin(Str("function-cache.js"));
    ScriptCompiler::Source source(
        Str(text), origin,
        cache == nullptr ? nullptr
                         : new ScriptCompiler::CachedData(
                               cache->data(), static_cast<int>(cache->size())));
    Local<v8::Function> function =
        ScriptCompiler::CompileFunction(
            context(), &source, params.size(), params.data(), 0, nullptr,
            cache == nullptr ? ScriptCompiler::kNoCompileOptions
                             : ScriptCompiler::kConsumeCodeCache)
            .ToLocalChecked();
    *rejected = cache != nullptr && source.GetCachedData()->rejected;
    return function;
  };
  // Passes 6 and 7 by position, so the body a * b + 1 gives 43 whichever parameter name comes
  // first.
  auto call = [&](Local<v8::Function> function) {
    Local<v8::Value> args[] = {v8::Integer::New(isolate(), 6),
                               v8::Integer::New(isolate(), 7)};
    return function->Call(context(), v8::Undefined(isolate()), 2, args)
        .ToLocalChecked()
        ->Int32Value(context())
        .FromJust();
  };

  bool rejected = false;
  // A valid cache, but of a whole script. It must be refused for a function, which then compiles
  // from its text and still gives 6 * 7 + 1 = 43.
  std::vector<uint8_t> script_cache = CacheFor(kSource);
  EXPECT_EQ(call(compile(body, {"a", "b"}, &script_cache, &rejected)), 43);
  EXPECT_TRUE(rejected);

  Local<v8::Function> first = compile(body, {"a", "b"}, nullptr, &rejected);
  std::unique_ptr<ScriptCompiler::CachedData> made(
      ScriptCompiler::CreateCodeCacheForFunction(first));
  ASSERT_NE(made, nullptr);
  std::vector<uint8_t> cache(made->data, made->data + made->length);

  Local<v8::Function> cached = compile(body, {"a", "b"}, &cache, &rejected);
  EXPECT_FALSE(rejected);
  EXPECT_EQ(call(cached), 43);
  // A function decoded from a cache can give its cache again.
  EXPECT_NE(std::unique_ptr<ScriptCompiler::CachedData>(
                ScriptCompiler::CreateCodeCacheForFunction(cached)),
            nullptr);

  // A body with a hashbang line caches and decodes too.
  const char* hashbang = "#!/usr/bin/env vorn\nreturn a * b + 1;";
  Local<v8::Function> plain = compile(hashbang, {"a", "b"}, nullptr, &rejected);
  std::unique_ptr<ScriptCompiler::CachedData> hashbang_made(
      ScriptCompiler::CreateCodeCacheForFunction(plain));
  ASSERT_NE(hashbang_made, nullptr);
  std::vector<uint8_t> hashbang_cache(hashbang_made->data,
                                      hashbang_made->data + hashbang_made->length);
  EXPECT_EQ(call(compile(hashbang, {"a", "b"}, &hashbang_cache, &rejected)), 43);
  EXPECT_FALSE(rejected);

  // Another parameter list or another body does not fit; the text is
  // compiled as usual.
  EXPECT_EQ(call(compile("return b * a + 1;", {"b", "a"}, &cache, &rejected)),
            43);
  EXPECT_TRUE(rejected);
  EXPECT_EQ(call(compile("return a * b + 2;", {"a", "b"}, &cache, &rejected)),
            44);
  EXPECT_TRUE(rejected);
  // The result is not called: the body never reads c and would give 43 anyway, so only the flag
  // can tell that the longer parameter list was noticed.
  compile(body, {"a", "b", "c"}, &cache, &rejected);
  EXPECT_TRUE(rejected);

  // Not a function made by script.
  EXPECT_EQ(ScriptCompiler::CreateCodeCacheForFunction(
                Run("(x) => x").As<v8::Function>()),
            nullptr);
}

TEST_F(CodeCacheTest, VersionTagIsStable) {
  uint32_t tag = ScriptCompiler::CachedDataVersionTag();
  // Compares two calls within one process; nothing here fixes the value from one build to the
  // next.
  EXPECT_NE(tag, 0u);
  EXPECT_EQ(tag, ScriptCompiler::CachedDataVersionTag());
}

}  // namespace
