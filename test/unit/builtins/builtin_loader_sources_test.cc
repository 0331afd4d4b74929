// The loader's source side: ids, categories, lookups, added sources, and
// sharing between loaders.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vorn_builtins.h"

namespace vorn::builtins {
namespace {

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
  std::string path = ::testing::TempDir() + name;
  // Binary mode writes the bytes unchanged. The stream is a temporary, so the file is flushed and
  // closed at the end of this statement, before a caller opens the path.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(BuiltinLoaderSources, NewLoaderSeesTheCompiledInTable) {
  BuiltinLoader loader;
  EXPECT_TRUE(loader.Exists("fs"));
  // The configuration text is not a built-in and is reached through config_text() instead.
  EXPECT_FALSE(loader.Exists("config"));
  EXPECT_FALSE(loader.Exists(""));
  auto ids = loader.GetBuiltinIds();
  std::vector<std::string> list(ids.begin(), ids.end());
  ASSERT_EQ(list.size(), 412u);
  EXPECT_EQ(list.front(), "_http_agent");
  EXPECT_EQ(list.back(), "zlib/iter");
  // No engine runs in this test, so the lookup gets a null isolate.
  EXPECT_EQ(loader.LoadBuiltinSource(nullptr, "fs")->type,
            BuiltinSourceType::kFunction);
  // Comparing addresses shows that the loader hands out the one shared resource, not a copy.
  EXPECT_EQ(&loader.config_text(), &ConfigResource());
}

TEST(BuiltinLoaderSources, Categories) {
  BuiltinLoader loader;
  BuiltinRequireCategories categories = loader.GetBuiltinCategories();
  EXPECT_EQ(categories.cannot_be_required.size(), 61u);
  // 61 and 351 add up to the 412 ids of the table, so no id is missing from both groups unless
  // another is in both.
  EXPECT_EQ(categories.can_be_required.size(), 351u);
  for (const char* id : {"internal/bootstrap/realm", "internal/main/run_main_module",
                         "internal/deps/minimatch/index", "sys",
                         "internal/test/binding"}) {
    EXPECT_EQ(categories.cannot_be_required.count(id), 1u) << id;
    EXPECT_EQ(categories.can_be_required.count(id), 0u) << id;
  }
  for (const char* id : {"fs", "path", "trace_events", "internal/util"}) {
    EXPECT_EQ(categories.can_be_required.count(id), 1u) << id;
  }

  // Added ids follow the same rules.
  StaticExternalByteResource text("x;\n", 3, 3, Width::kOneByte);
  loader.AddFromDisk("my/module", "my/module.js", BuiltinText(&text));
  loader.AddFromDisk("internal/main/extra", "", BuiltinText(&text));
  loader.AddFromDisk("sys", "sys.js", BuiltinText(&text));
  // The earlier result is a snapshot taken before the three additions, so the categories have to
  // be asked for again.
  categories = loader.GetBuiltinCategories();
  EXPECT_EQ(categories.can_be_required.count("my/module"), 1u);
  EXPECT_EQ(categories.cannot_be_required.count("internal/main/extra"), 1u);
  EXPECT_EQ(categories.cannot_be_required.count("sys"), 1u);
}

TEST(BuiltinLoaderSources, AddsStayWithTheLoaderThatMadeThem) {
  BuiltinLoader first;
  BuiltinLoader second;
  StaticExternalByteResource text("export {};\n", 11, 11, Width::kOneByte);
  // The text comes from the resource passed in. The file name matters for the kind: ".mjs" makes
  // this entry a source text module, while the compiled-in "fs" is a function.
  const BuiltinSource* added = first.AddFromDisk("fs", "/tmp/fs.mjs", BuiltinText(&text));
  EXPECT_EQ(added->type, BuiltinSourceType::kSourceTextModule);
  // The entry points at the caller's resource and doesn't copy it, so the resource must stay alive
  // as long as the entry is used.
  EXPECT_EQ(added->source.resource(), &text);
  EXPECT_EQ(first.LoadBuiltinSource(nullptr, "fs"), added);
  EXPECT_EQ(second.LoadBuiltinSource(nullptr, "fs")->type, BuiltinSourceType::kFunction);
  BuiltinLoader third;
  // A loader created after the addition still gets the compiled-in entry, so the addition did not
  // reach the process-wide table.
  EXPECT_EQ(third.LoadBuiltinSource(nullptr, "fs")->type, BuiltinSourceType::kFunction);

  // A worker's loader sees what its creator added before, and neither sees
  // what the other adds afterwards.
  BuiltinLoader worker;
  worker.CopySourceAndCodeCacheReferenceFrom(&first);
  EXPECT_EQ(worker.LoadBuiltinSource(nullptr, "fs")->source.resource(), &text);
  // Both sides add after the copy, in turn, so a table still shared between them would show up in
  // either of the two checks below.
  worker.AddFromDisk("worker/only", "", BuiltinText(&text));
  first.AddFromDisk("creator/only", "", BuiltinText(&text));
  EXPECT_FALSE(first.Exists("worker/only"));
  EXPECT_FALSE(worker.Exists("creator/only"));
  EXPECT_EQ(second.GetBuiltinIds().size(), 412u);
}

TEST(BuiltinLoaderSources, ExternalizedBuiltinsAreReadOncePerProcess) {
  std::string path = WriteTempFile("vorn-ext-a.js", "// \xe2\x80\x94 \xf0\x9f\x98\x80\n");
  BuiltinLoader first;
  const BuiltinSource* a = first.AddExternalizedBuiltin("ext/a", path.c_str());
  EXPECT_EQ(a->source.view(), "// \xe2\x80\x94 \xf0\x9f\x98\x80\n");
  // The em dash is U+2014, above U+00FF, so the text can't be stored one byte per character.
  EXPECT_FALSE(a->source.is_one_byte());
  // "// ", em dash, " ", two units for the astral character, "\n".
  EXPECT_EQ(a->source.resource()->code_units(), 8u);

  // The second call, from another loader and with another file name, reuses
  // the first text; the kind follows the file name it was given.
  std::remove(path.c_str());
  BuiltinLoader second;
  // The first file is gone and "other.mjs" was never written. A new read would end the process, as
  // the death test below shows for a missing file, so returning at all means the stored text was
  // used.
  const BuiltinSource* again = second.AddExternalizedBuiltin("ext/a", "other.mjs");
  EXPECT_EQ(again->source.resource(), a->source.resource());
  EXPECT_EQ(again->type, BuiltinSourceType::kSourceTextModule);

  std::string empty = WriteTempFile("vorn-ext-empty.js", "");
  // An empty file is a valid built-in of length 0; only a file that can't be read or decoded is
  // fatal.
  EXPECT_EQ(second.AddExternalizedBuiltin("ext/empty", empty.c_str())->source.length(), 0u);
  std::string latin = WriteTempFile("vorn-ext-latin.js", "// caf\xc3\xa9\n");
  // The last letter takes two bytes in UTF-8, but its code point U+00E9 fits in one, so width goes
  // by code points and not by encoded bytes.
  EXPECT_TRUE(second.AddExternalizedBuiltin("ext/latin", latin.c_str())->source.is_one_byte());
}

// Specifiers without a leading "./" come back unchanged. The limit of six characters counts the
// "./" itself: "./abc.js" has eight, loses "c.js" and leaves "ab"; "./a.mj" has exactly six and
// leaves nothing after the directory; "./abc" has five and stays whole.
TEST(BuiltinModuleResolution, RelativeSpecifiersNameTools) {
  struct Case {
    const char* specifier;
    const char* id;
  } cases[] = {
      {"./tickprocessor.mjs", "internal/deps/v8/tools/tickprocessor"},
      {"./profile_view.mjs", "internal/deps/v8/tools/profile_view"},
      {"./splaytree.mjs", "internal/deps/v8/tools/splaytree"},
      {"internal/deps/v8/tools/splaytree", "internal/deps/v8/tools/splaytree"},
      {"fs", "fs"},
      // Six or more characters lose the last four, whatever they are.
      {"./abc.js", "internal/deps/v8/tools/ab"},
      {"./a.mj", "internal/deps/v8/tools/"},
      // Shorter ones keep everything after "./".
      {"./", "internal/deps/v8/tools/"},
      {"./abc", "internal/deps/v8/tools/abc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveRequestForBuiltin(c.specifier), c.id) << c.specifier;
}

using BuiltinLoaderSourcesDeathTest = ::testing::Test;

TEST(BuiltinLoaderSourcesDeathTest, FatalLookups) {
  BuiltinLoader loader;
  // EXPECT_DEATH runs the call in a child process and matches its stderr against the pattern, so
  // the loader in this process carries on unharmed.
  EXPECT_DEATH(loader.LoadBuiltinSource(nullptr, "no/such/module"),
               "Cannot find native builtin: \"no/such/module\"\\.");
  EXPECT_DEATH(loader.AddExternalizedBuiltin("ext/missing", "/nonexistent/x.js"),
               "Cannot load externalized builtin: \"ext/missing:/nonexistent/x.js\"\\.");
  // Not UTF-8: the process stops naming the file instead of loading an
  // empty module.
  std::string bad = WriteTempFile("vorn-ext-bad.js", "// caf\xe9\n");
  // The byte E9 opens a three-byte sequence in UTF-8, but a newline follows it. The ".*" in the
  // pattern stands for the temporary directory, which varies.
  EXPECT_DEATH(loader.AddExternalizedBuiltin("ext/bad", bad.c_str()),
               "Cannot load externalized builtin: \"ext/bad:.*vorn-ext-bad.js\": "
               "not valid UTF-8");
}

}  // namespace
}  // namespace vorn::builtins
