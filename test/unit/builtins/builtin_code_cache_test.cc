// The code caches compiled into the executable: one per built-in, each
// accepted by the engine for the text it was made from.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "debug_utils.h"
#include "libplatform/libplatform.h"
#include "v8.h"
#include "vorn_builtins.h"

namespace vorn::builtins {
namespace {

size_t CountOccurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Stepping on by one character also counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// The test starts and disposes of V8 itself. V8 can't be initialized again after V8::Dispose, so
// another test that needs the engine can't follow in the same process.
TEST(EmbeddedCodeCache, EveryBuiltinIsDecodedFromTheCache) {
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform(1);
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  // Declared outside the block because the handle, context and isolate scopes must close before
  // isolate->Dispose(), while the text is checked after them.
  std::string output;
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);

    const std::vector<CodeCacheInfo>& caches = EmbeddedCodeCache();
    BuiltinLoader loader;
    std::set<std::string> ids(loader.GetBuiltinIds().begin(), loader.GetBuiltinIds().end());
    std::set<std::string> cached;
    for (const CodeCacheInfo& info : caches) {
      cached.insert(info.id);
      EXPECT_GT(info.data.length, 0u) << info.id;
      EXPECT_EQ(info.data.owner, nullptr) << info.id;  // static bytes
    }
    EXPECT_EQ(cached, ids);
    // The set would hide an id cached twice; comparing the sizes shows it.
    EXPECT_EQ(caches.size(), ids.size());

    loader.RefreshCodeCache(caches);
    // The flag is process-wide, so it is switched off again after the loop.
    per_process::enabled_debug_list.set_enabled(NativeDebugCategory::CODE_CACHE, true);
    ::testing::internal::CaptureStderr();
    for (const std::string& id : ids) {
      // A scope for each round releases that built-in's handles instead of piling up 412 of them.
      v8::HandleScope scope(isolate);
      EXPECT_FALSE(loader.LookupAndCompile(context, id.c_str(), nullptr).IsEmpty()) << id;
    }
    output = ::testing::internal::GetCapturedStderr();
    per_process::enabled_debug_list.set_enabled(NativeDebugCategory::CODE_CACHE, false);
  }
  EXPECT_EQ(CountOccurrences(output, "is accepted\n"), 412u) << output;
  EXPECT_EQ(CountOccurrences(output, "is rejected"), 0u);
  isolate->Dispose();
  // The isolate uses the allocator until it is disposed of, so the allocator goes second.
  delete params.array_buffer_allocator;
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
}

}  // namespace
}  // namespace vorn::builtins
