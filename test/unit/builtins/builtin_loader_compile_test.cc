// Compiling built-ins: functions with their kind's parameters under
// "vorn:<id>", ES modules, and code caches that are accepted for the text
// they were made from and refused for any other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/engine_fixture.h"
#include "debug_utils.h"
#include "v8.h"
#include "vorn_builtins.h"

namespace vorn::builtins {
namespace {

class BuiltinCompileTest : public test::EngineTest {
 protected:
  // These isolates get the default array buffer allocator and the
  // engine's own heap limits.
  void ConfigureIsolate(v8::Isolate::CreateParams* params) override {
    params->array_buffer_allocator =
        v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  }

  void TearDown() override {
    EngineTest::TearDown();
    per_process::enabled_debug_list.set_enabled(NativeDebugCategory::CODE_CACHE, false);
  }

  std::string Run(const std::string& script) {
    v8::Local<v8::String> text =
        v8::String::NewFromUtf8(isolate_, script.c_str()).ToLocalChecked();
    v8::Local<v8::Value> result =
        v8::Script::Compile(context_, text).ToLocalChecked()->Run(context_).ToLocalChecked();
    return *v8::String::Utf8Value(isolate_, result);
  }

  std::string Call(v8::Local<v8::Function> function, const char* script) {
    context_->Global()
        ->Set(context_, v8::String::NewFromUtf8(isolate_, "f").ToLocalChecked(), function)
        .FromJust();
    return Run(script);
  }
};

TEST_F(BuiltinCompileTest, FunctionsGetTheirKindsParametersAndName) {
  BuiltinLoader loader;
  struct Case {
    const char* id;
    const char* length;
  } cases[] = {
      {"fs", "6"},                                 // exports ... primordials
      {"internal/bootstrap/realm", "4"},           // process, getLinkedBinding, ...
      {"internal/per_context/primordials", "4"},   // exports, primordials, ...
      {"internal/main/run_main_module", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    v8::Local<v8::Function> function =
        loader.LookupAndCompileFunction(context_, c.id, nullptr).ToLocalChecked();
    EXPECT_EQ(Call(function, "f.length"), c.length);
  }
  // A module not written yet: its placeholder takes its exports from the
  // shared helper, and an error thrown inside shows the built-in's name.
  v8::Local<v8::Function> placeholder =
      loader.LookupAndCompileFunction(context_, "internal/quic/state", nullptr)
          .ToLocalChecked();
  EXPECT_EQ(Call(placeholder,
                 "const m = {}; f({}, (id) => ({ placeholderModule: (name) => "
                 "id + ' ' + name }), m, {}, null, {}); m.exports"),
            "internal/util internal/quic/state");
  EXPECT_EQ(Call(placeholder,
                 "try { f({}, () => { throw new Error('x'); }, {}) } "
                 "catch (e) { /vorn:internal\\/quic\\/state/.test(e.stack) }"),
            "true");
  // The engine shows the real text, served from the table.
  std::string text(
      loader.LoadBuiltinSource(isolate_, "internal/quic/state")->source.view());
  EXPECT_NE(Call(placeholder, "f.toString()").find(text.substr(0, 40)), std::string::npos);
}

TEST_F(BuiltinCompileTest, PlaceholdersAreKnownByTheirMarker) {
  BuiltinLoader loader;
  EXPECT_TRUE(loader.IsPlaceholder("internal/quic/state"));
  EXPECT_FALSE(loader.IsPlaceholder("fs"));
  EXPECT_FALSE(loader.IsPlaceholder("no/such/module"));
}

TEST_F(BuiltinCompileTest, SourceTextModulesCompileAsModules) {
  BuiltinLoader loader;
  v8::Local<v8::Data> compiled =
      loader.LookupAndCompile(context_, "internal/deps/v8/tools/tickprocessor-driver",
                              nullptr)
          .ToLocalChecked();
  ASSERT_TRUE(compiled->IsModule());
  // arguments, logreader and tickprocessor; the other eight come through
  // them.
  EXPECT_EQ(compiled.As<v8::Module>()->GetModuleRequests()->Length(), 3);
}

TEST_F(BuiltinCompileTest, SyntaxErrorsLeaveTheExceptionPending) {
  BuiltinLoader loader;
  StaticExternalByteResource broken("let = ;\n", 8, 8, Width::kOneByte);
  loader.AddFromDisk("broken", "broken.js", BuiltinText(&broken));
  v8::TryCatch try_catch(isolate_);
  EXPECT_TRUE(loader.LookupAndCompile(context_, "broken", nullptr).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

// A cache made from a text is accepted for that text, refused for another;
// the debug output says which.
TEST_F(BuiltinCompileTest, CodeCacheAcceptedForItsTextRefusedForAnother) {
  BuiltinLoader maker;
  maker.SaveCodeCache("fs", maker.LookupAndCompile(context_, "fs", nullptr).ToLocalChecked());
  BuiltinCodeCacheData made = maker.FindCodeCache("fs");
  ASSERT_NE(made.data, nullptr);
  ASSERT_GT(made.length, 0u);

  per_process::enabled_debug_list.set_enabled(NativeDebugCategory::CODE_CACHE, true);
  BuiltinLoader same;
  same.RefreshCodeCache({CodeCacheInfo{"fs", made}});
  EXPECT_TRUE(same.has_cached_builtins());
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(same.LookupAndCompile(context_, "fs", nullptr).IsEmpty());
  std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("Compiling fs with code cache lazily"), std::string::npos) << output;
  EXPECT_NE(output.find("Code cache of fs (BufferNotOwned) is accepted"), std::string::npos)
      << output;

  BuiltinLoader changed;
  StaticExternalByteResource other("module.exports = 42;\n", 21, 21, Width::kOneByte);
  changed.AddFromDisk("fs", "fs.js", BuiltinText(&other));
  changed.RefreshCodeCache({CodeCacheInfo{"fs", made}});
  ::testing::internal::CaptureStderr();
  v8::Local<v8::Function> function =
      changed.LookupAndCompileFunction(context_, "fs", nullptr).ToLocalChecked();
  output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("Code cache of fs (BufferNotOwned) is rejected"), std::string::npos)
      << output;
  // The refused cache changed nothing: the function runs the new text.
  EXPECT_EQ(Call(function, "(() => { const m = {}; f({}, null, m); return m.exports })()"),
            "42");
}

TEST_F(BuiltinCompileTest, EagerCompilationIsReported) {
  per_process::enabled_debug_list.set_enabled(NativeDebugCategory::CODE_CACHE, true);
  BuiltinLoader loader;
  loader.set_eager_compile_all(true);
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(loader.LookupAndCompile(context_, "os", nullptr).IsEmpty());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Compiling os without code cache eagerly"),
            std::string::npos);
}

TEST_F(BuiltinCompileTest, CompileAllMakesOneCachePerBuiltin) {
  BuiltinLoader loader;
  std::vector<CodeCacheInfo> out;
  out.push_back(CodeCacheInfo{"kept/in/front", {}});
  ASSERT_TRUE(loader.CompileAllBuiltinsAndCopyCodeCache(context_, {}, &out));
  ASSERT_EQ(out.size(), 413u);
  EXPECT_EQ(out.front().id, "kept/in/front");
  EXPECT_EQ(loader.eager_compile_ids().size(), 25u);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].data.length, 0u) << out[i].id;

  // One text that does not compile fails the whole run but not the others.
  BuiltinLoader broken_loader;
  StaticExternalByteResource broken("let = ;\n", 8, 8, Width::kOneByte);
  broken_loader.AddFromDisk("os", "os.js", BuiltinText(&broken));
  std::vector<CodeCacheInfo> partial;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(broken_loader.CompileAllBuiltinsAndCopyCodeCache(context_, {}, &partial));
  std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("vorn:os"), std::string::npos) << output;
  EXPECT_EQ(partial.size(), 411u);
}

}  // namespace
}  // namespace vorn::builtins
