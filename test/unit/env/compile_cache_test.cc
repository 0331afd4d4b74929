// The on-disk compile cache: enabling from the environment and its
// statuses, keys, the cache-file format and its checks, and a CommonJS
// wrapper compiled once, written, and taken from the cache by a new
// handler.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compile_cache.h"
#include "env_fixture.h"
#include "vorn_contextify.h"

namespace {

using vorn::CachedCodeType;
using vorn::CompileCacheCrc32;
using vorn::CompileCacheEnableStatus;
using vorn::CompileCacheEntry;
using vorn::CompileCacheHandler;
using vorn::EnableOption;

// Sets variables for one test and restores them afterwards.
class ScopedEnvVar {
 public:
  // A null value unsets the variable. The old value is copied into a string because the pointer
  // from getenv need not survive the setenv that follows. The name is kept as a bare pointer and
  // must outlive the object; the tests pass literals.
  ScopedEnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // An empty `old_` means that the variable did not exist, so it is removed again instead of being
  // set to something. Nested objects for the same name unwind in reverse order and each restores
  // what it found.
  ~ScopedEnvVar() {
    if (old_.has_value()) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A file that cannot be opened reads as an empty string, so callers that need the file to exist
// have to check the size.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds the fixed start of a cache file: five 32-bit words in the machine's own byte order, 20
// bytes in all. The magic number is a parameter only so that a test can write a wrong one.
std::string Header(uint32_t code_size, uint32_t cache_size, uint32_t code_hash,
                   uint32_t cache_hash,
                   uint32_t magic = CompileCacheEntry::kMagicNumber) {
  uint32_t words[5] = {magic, code_size, cache_size, code_hash, cache_hash};
  return std::string(reinterpret_cast<const char*>(words), sizeof(words));
}

uint32_t Crc(const std::string& text) {
  return CompileCacheCrc32(0, text.data(), text.size());
}

// The SHA-256 of the source that follows the header.
std::string Digest(const std::string& text) {
  // The digest is returned as raw bytes, not as hex text, because it is compared with and written
  // into files as it is.
  auto digest = vorn::CompileCacheDigest(text.data(), text.size());
  return std::string(reinterpret_cast<const char*>(digest.data()),
                     digest.size());
}

// The key is one CRC over the kind byte followed by the path; passing the first sum as the start
// of the second call joins the two. The same path therefore gets a different key for each kind.
uint32_t Key(CachedCodeType type, const std::string& path) {
  uint8_t byte = static_cast<uint8_t>(type);
  return CompileCacheCrc32(CompileCacheCrc32(0, &byte, 1), path.data(),
                           path.size());
}

// Cache files are named after their key, padded with zeros to eight digits: 0x1f becomes
// "0000001f". The ninth byte of the buffer is for the terminator.
std::string Hex8(uint32_t value) {
  char text[9];
  snprintf(text, sizeof(text), "%08x", value);
  return text;
}

// Gives each test an empty cache directory of its own, so no test can find entries written by
// another.
class CompileCacheTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/vorn-compile-cache-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    EnvironmentTest::SetUp();
  }
  void TearDown() override {
    // The environment goes first, so the directory is still there for whatever its teardown does.
    EnvironmentTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  // Compiles a CommonJS wrapper the way the module loader does.
  v8::Local<v8::Function> CompileModule(const std::string& code,
                                        const std::string& filename) {
    bool rejected = false;
    v8::Local<v8::Function> fn;
    // A failed compile is recorded as a test failure, but the helper still returns, with an empty
    // handle.
    EXPECT_TRUE(vorn::contextify::CompileFunctionForCJSLoader(
                    env_, context(), Str(code), Str(filename), &rejected, true,
                    nullptr,
                    env_->isolate_data()->vm_dynamic_import_default_internal())
                    .ToLocal(&fn));
    return fn;
  }

  std::string dir_;
  // Unsets the veto before SetUp runs, so a value inherited from the calling shell cannot disable
  // the cache under test. The destructor puts that value back.
  ScopedEnvVar no_veto_{"VORN_DISABLE_COMPILE_CACHE", nullptr};
};

TEST_F(CompileCacheTest, EnableStatuses) {
  // Flushing before any enabling does nothing.
  env_->FlushCompileCache();
  EXPECT_EQ(env_->compile_cache_handler(), nullptr);

  // A directory that cannot be made fails and keeps no handler.
  auto failed = env_->EnableCompileCache("/dev/null/cache", EnableOption::kDefault);
  // /dev/null is a file, so nothing can be created below it, not even by root.
  EXPECT_EQ(failed.status, CompileCacheEnableStatus::FAILED);
  EXPECT_EQ(failed.message, "Cannot create cache directory: not a directory");
  EXPECT_EQ(env_->compile_cache_handler(), nullptr);

  // The first success reports the base directory, a second enable the
  // tagged directory of the first; its arguments are ignored.
  auto first = env_->EnableCompileCache(dir_, EnableOption::kDefault);
  EXPECT_EQ(first.status, CompileCacheEnableStatus::ENABLED);
  EXPECT_EQ(first.cache_directory, dir_);
  EXPECT_TRUE(first.message.empty());
  ASSERT_NE(env_->compile_cache_handler(), nullptr);
  const std::string tagged = env_->compile_cache_handler()->cache_dir();
  // rfind with position 0 matches only at the start, which makes this a prefix check. The cache
  // works in a subdirectory whose name starts with "v" and ends in the user id, as the checks
  // below show.
  EXPECT_EQ(tagged.rfind(dir_ + "/v", 0), 0u) << tagged;
  EXPECT_NE(tagged.find("-x64-"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(tagged));
  EXPECT_EQ(tagged.substr(tagged.rfind('-') + 1), std::to_string(getuid()));

  // Both arguments differ from the first call, and the result must show neither of them.
  auto again = env_->EnableCompileCache(dir_ + "/other", EnableOption::kPortable);
  EXPECT_EQ(again.status, CompileCacheEnableStatus::ALREADY_ENABLED);
  EXPECT_EQ(again.cache_directory, tagged);

  // The veto wins even over an enabled cache, whose handler stays.
  ScopedEnvVar veto("VORN_DISABLE_COMPILE_CACHE", "");
  auto disabled = env_->EnableCompileCache(dir_, EnableOption::kDefault);
  EXPECT_EQ(disabled.status, CompileCacheEnableStatus::DISABLED);
  EXPECT_EQ(disabled.message, "Disabled by VORN_DISABLE_COMPILE_CACHE");
  EXPECT_TRUE(disabled.cache_directory.empty());
  EXPECT_NE(env_->compile_cache_handler(), nullptr);
}

TEST_F(CompileCacheTest, RelativeDirectoryResolvesAgainstTheWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // The working directory belongs to the whole process, so it is changed only around the one call
  // and put back before the results are looked at.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  auto result = env_->EnableCompileCache("a/../b", EnableOption::kDefault);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(result.status, CompileCacheEnableStatus::ENABLED);
  // "a/.." cancels out, although no directory "a" was ever made.
  EXPECT_EQ(result.cache_directory, dir_ + "/b");
}

TEST_F(CompileCacheTest, InitializeReadsTheVariables) {
  struct Case {
    const char* cache;
    const char* portable;
    bool enabled;
    bool portable_keys;
  };
  // "DIR" stands for a real directory chosen in the loop; other values are passed on as they are.
  // Portable keys need exactly "1": "true", "01" and "10" enable the cache but leave the keys
  // absolute.
  const Case cases[] = {
      {nullptr, nullptr, false, false},
      {"", "1", false, false},  // empty: nothing, silently
      {"DIR", nullptr, true, false},
      {"DIR", "true", true, false},
      {"DIR", "01", true, false},
      {"DIR", "10", true, false},
      {"DIR", "1", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cache ? c.cache : "(unset)") + " / " +
                 (c.portable ? c.portable : "(unset)"));
    // An environment enables its cache only once, so each case needs a fresh one.
    FreeEnvironment();
    CreateEnvironment(vorn::EnvironmentFlag::kStandard);
    std::string dir = dir_ + "/init";
    // Both variables are restored at the end of each round, so no case sees the settings of the
    // one before.
    ScopedEnvVar cache("VORN_COMPILE_CACHE",
                       c.cache && std::strcmp(c.cache, "DIR") == 0 ? dir.c_str()
                                                                   : c.cache);
    ScopedEnvVar portable("VORN_COMPILE_CACHE_PORTABLE", c.portable);
    env_->InitializeCompileCache();
    CompileCacheHandler* handler = env_->compile_cache_handler();
    ASSERT_EQ(handler != nullptr, c.enabled);
    if (handler == nullptr) continue;
    // A file inside the cache directory is keyed relative to it only in
    // portable mode.
    std::string file = handler->cache_dir() + "/../../src/m.js";
    // The cache directory lies two levels below dir_, under "init" and its tagged name, so the
    // path leads to dir_ + "/src/m.js". Portable mode hashes the path as seen from the cache
    // directory, "../../src/m.js"; otherwise the text of `file` is hashed unchanged, dots
    // included.
    CompileCacheEntry* entry = handler->GetOrInsert(
        Str("1"), Str(file), CachedCodeType::kCommonJS);
    ASSERT_NE(entry, nullptr);
    std::string key_path = c.portable_keys ? "../../src/m.js" : file;
    EXPECT_EQ(entry->key, Key(CachedCodeType::kCommonJS, key_path));
    // The entry remembers the full name in both modes; only the key differs.
    EXPECT_EQ(entry->source_file, file);
  }
}

TEST_F(CompileCacheTest, CommonJSWrapperRoundTrip) {
  ASSERT_EQ(env_->EnableCompileCache(dir_, EnableOption::kDefault).status,
            CompileCacheEnableStatus::ENABLED);
  CompileCacheHandler* handler = env_->compile_cache_handler();
  const std::string file = dir_ + "/m.js";
  const std::string code = "module.exports = exports.answer = 6 * 7;";

  CompileModule(code, file);
  ASSERT_EQ(handler->entry_count(), 1u);
  // Flushing writes the entry and then empties the table in memory, so the next lookup has to go
  // to the file.
  env_->FlushCompileCache();
  EXPECT_EQ(handler->entry_count(), 0u);

  const std::string cache_file =
      handler->cache_dir() + "/" + Hex8(Key(CachedCodeType::kCommonJS, file));
  std::string bytes = ReadFile(cache_file);
  ASSERT_GT(bytes.size(), CompileCacheEntry::kPayloadOffset);
  std::string payload = bytes.substr(CompileCacheEntry::kPayloadOffset);
  // The file is the 20-byte header, the 32-byte SHA-256 of the source and then the payload, which
  // puts kPayloadOffset at 52. The sizes and CRCs are computed here independently of the handler.
  EXPECT_EQ(bytes.substr(0, CompileCacheEntry::kPayloadOffset),
            Header(static_cast<uint32_t>(code.size()),
                   static_cast<uint32_t>(payload.size()), Crc(code),
                   Crc(payload)) +
                Digest(code));
  struct stat st;
  ASSERT_EQ(stat(cache_file.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(handler->cache_dir())) {
    (void)e;
    files++;
  }
  EXPECT_EQ(files, 1u);

  // After the flush the entry is read back from its file, and the engine
  // takes it: the entry is kept, not refreshed, so nothing is rewritten.
  v8::Local<v8::Function> fn = CompileModule(code, file);
  // This returns the entry that the compile above has just used, so its fields tell what happened
  // there.
  CompileCacheEntry* entry =
      handler->GetOrInsert(Str(code), Str(file), CachedCodeType::kCommonJS);
  ASSERT_NE(entry->cache, nullptr);
  EXPECT_EQ(static_cast<size_t>(entry->cache->length), payload.size());
  EXPECT_FALSE(entry->refreshed);
  // Running the wrapper shows that the function built from cached bytes works. Its parameters are
  // exports, require, module and the two path strings, and the script assigns 42 to
  // module.exports.
  SetGlobal("wrapper", fn);
  EXPECT_EQ(RunToString("const m = { exports: {} };"
                        "wrapper(m.exports, null, m, '', '');"
                        "String(m.exports)"),
            "42");

  // Changed text under the same key: the file no longer matches, the old
  // bytes are dropped and new ones made.
  const std::string changed = code + " // changed";
  // The key depends only on kind and path, so the changed text finds the old file, whose recorded
  // size and hash no longer fit.
  CompileModule(changed, file);
  entry = handler->GetOrInsert(Str(changed), Str(file), CachedCodeType::kCommonJS);
  EXPECT_EQ(entry->code_size, changed.size());
  // `refreshed` marks an entry whose bytes are new and have yet to be written.
  EXPECT_TRUE(entry->refreshed);
  ASSERT_NE(entry->cache, nullptr);
}

TEST_F(CompileCacheTest, DamagedCacheFilesAreIgnored) {
  ASSERT_EQ(env_->EnableCompileCache(dir_, EnableOption::kDefault).status,
            CompileCacheEnableStatus::ENABLED);
  CompileCacheHandler* handler = env_->compile_cache_handler();
  const std::string code = "x";
  const uint32_t size = 1;
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
  };
  const std::string digest = Digest(code);
  // Each case spoils one property of a file that would otherwise load. The short header, for
  // example, stops at 19 of its 20 bytes, and "other code size" claims 2 bytes for a source of 1.
  // "abcd" is no real code cache, but it loads, because this stage checks only sizes, CRCs and the
  // digest; the engine is not asked.
  const Case cases[] = {
      {"short header", Header(size, 0, Crc(code), 0).substr(0, 19), false},
      {"empty payload", Header(size, 0, Crc(code), 0) + digest, true},
      {"bad magic", Header(size, 0, Crc(code), 0, 1) + digest, false},
      {"other code size", Header(2, 0, Crc(code), 0) + digest, false},
      {"other code hash", Header(size, 0, Crc(code) + 1, 0) + digest, false},
      {"no digest", Header(size, 0, Crc(code), 0), false},
      {"short digest", Header(size, 0, Crc(code), 0) + digest.substr(1), false},
      // Size and CRC of the source can be forged for another text; its
      // SHA-256 cannot.
      {"digest of another text",
       Header(size, 4, Crc(code), Crc("abcd")) + Digest("y") + "abcd", false},
      {"short payload",
       Header(size, 4, Crc(code), Crc("abcd")) + digest + "abc", false},
      {"bad payload hash", Header(size, 4, Crc(code), 7) + digest + "abcd",
       false},
      {"good payload",
       Header(size, 4, Crc(code), Crc("abcd")) + digest + "abcd", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own per case, so no entry is answered from memory.
    std::string file = dir_ + "/f" + std::to_string(n++) + ".js";
    std::string cache_file =
        handler->cache_dir() + "/" + Hex8(Key(CachedCodeType::kCommonJS, file));
    WriteFile(cache_file, c.bytes);
    CompileCacheEntry* entry =
        handler->GetOrInsert(Str(code), Str(file), CachedCodeType::kCommonJS);
    ASSERT_NE(entry, nullptr);
    // An entry is returned for a damaged file too; it merely has no cached bytes, so the caller
    // compiles as usual.
    EXPECT_EQ(entry->cache != nullptr, c.loads);
    if (c.loads) {
      // The loaded length is what follows the first 52 bytes: 0 for the empty payload and 4 for
      // "abcd".
      EXPECT_EQ(static_cast<size_t>(entry->cache->length),
                c.bytes.size() - CompileCacheEntry::kPayloadOffset);
    }
  }
  // Entries that were never filled are not written.
  handler->Persist();
  // The first case left a broken file behind. Its bytes are unchanged, so Persist() did not touch
  // an entry that had nothing to save.
  EXPECT_EQ(ReadFile(handler->cache_dir() + "/" +
                     Hex8(Key(CachedCodeType::kCommonJS, dir_ + "/f0.js"))),
            cases[0].bytes);
}

TEST_F(CompileCacheTest, KindsGetTheirOwnKeys) {
  ASSERT_EQ(env_->EnableCompileCache(dir_, EnableOption::kDefault).status,
            CompileCacheEnableStatus::ENABLED);
  CompileCacheHandler* handler = env_->compile_cache_handler();
  std::string file = dir_ + "/same.js";
  CompileCacheEntry* cjs =
      handler->GetOrInsert(Str("1"), Str(file), CachedCodeType::kCommonJS);
  CompileCacheEntry* esm =
      handler->GetOrInsert(Str("1"), Str(file), CachedCodeType::kESM);
  // The path is the same, so only the kind byte can make the keys, and with them the file names,
  // differ.
  EXPECT_NE(cjs->key, esm->key);
  EXPECT_NE(cjs->cache_file, esm->cache_file);
  EXPECT_EQ(handler->entry_count(), 2u);

  // Transpiled text is stored as it is, for its own kind only.
  CompileCacheEntry* ts = handler->GetOrInsert(
      Str("let a: number = 1;"), Str(file), CachedCodeType::kStrippedTypeScript);
  // For this kind the payload is the transpiled source text, not engine bytecode.
  handler->MaybeSave(ts, std::string_view("let a = 1;"));
  EXPECT_TRUE(ts->refreshed);
  // The name is copied first, so nothing reads the entry after Persist().
  std::string ts_file = ts->cache_file;
  handler->Persist();
  EXPECT_EQ(ReadFile(ts_file).substr(CompileCacheEntry::kPayloadOffset),
            "let a = 1;");
}

// Texts whose CRC-32 and length agree are still different entries in
// memory: the digest decides.
TEST_F(CompileCacheTest, SameCrcOtherTextIsNotTheSameEntry) {
  ASSERT_EQ(env_->EnableCompileCache(dir_, EnableOption::kDefault).status,
            CompileCacheEnableStatus::ENABLED);
  CompileCacheHandler* handler = env_->compile_cache_handler();
  std::string file = dir_ + "/t.ts";
  // Both texts are 10 bytes long and share path and kind, so the second lookup below arrives at
  // the key of this entry.
  CompileCacheEntry* first = handler->GetOrInsert(
      Str("let a = 1;"), Str(file), CachedCodeType::kStrippedTypeScript);
  handler->MaybeSave(first, std::string_view("let a = 1;"));
  // Forge a text of the same CRC: the entry's CRC is what a reuse by CRC
  // alone would compare.
  first->code_hash = Crc("let b = 2;");
  CompileCacheEntry* second = handler->GetOrInsert(
      Str("let b = 2;"), Str(file), CachedCodeType::kStrippedTypeScript);
  // A null cache means that the second text was not handed the output saved for the first.
  EXPECT_EQ(second->cache, nullptr);
}

// A cache directory that someone else can write is code someone else can
// make this process run: enabling refuses it, and a parent writable by
// others without the sticky bit.
TEST_F(CompileCacheTest, DirectoriesOthersCanWriteAreRefused) {
  // `spoil` gets the base directory and the tagged one inside it, and changes one of them between
  // two enables.
  struct Case {
    const char* name;
    std::function<void(const std::string& base, const std::string& tagged)>
        spoil;
    const char* problem;  // expected in the message; null: enabled
  };
  // The sticky bit counts only for the base. There it stops other users from renaming or removing
  // the tagged directory; inside the tagged directory they could still add files of their own, so
  // mode 01777 is refused. The owner cases use an id that is not the current user's.
  const Case cases[] = {
      {"private", [](auto&, auto&) {}, nullptr},
      {"tagged group-writable",
       [](auto&, auto& tagged) { chmod(tagged.c_str(), 0770); },
       "is writable by other users"},
      {"tagged world-writable and sticky",
       [](auto&, auto& tagged) { chmod(tagged.c_str(), 01777); },
       "is writable by other users"},
      {"tagged owned by another user",
       [](auto&, auto& tagged) { ASSERT_EQ(chown(tagged.c_str(), 65534, 65534), 0); },
       "is not owned by the current user"},
      {"tagged is a link",
       [](auto& base, auto& tagged) {
         // The link leads to an ordinary directory made by the current user, so the link itself is
         // the only reason to refuse.
         std::filesystem::remove(tagged);
         std::filesystem::create_directory(base + "/real");
         std::filesystem::create_directory_symlink(base + "/real", tagged);
       },
       "is not a directory"},
      {"base world-writable", [](auto& base, auto&) { chmod(base.c_str(), 0777); },
       "is writable by other users"},
      {"base world-writable and sticky",
       [](auto& base, auto&) { chmod(base.c_str(), 01777); }, nullptr},
      {"base owned by another user",
       [](auto& base, auto&) { ASSERT_EQ(chown(base.c_str(), 65534, 65534), 0); },
       "is not owned by the current user"},
  };
  // This skips the whole test, including the cases that only change modes.
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeEnvironment();
    CreateEnvironment(vorn::EnvironmentFlag::kStandard);
    // A base directory per case keeps the damage of one case away from the next.
    std::string base = dir_ + "/case" + std::to_string(n++);
    // Made by a first enable, then spoilt, then enabled again afresh.
    ASSERT_EQ(env_->EnableCompileCache(base, EnableOption::kDefault).status,
              CompileCacheEnableStatus::ENABLED);
    std::string tagged = env_->compile_cache_handler()->cache_dir();
    struct stat st;
    ASSERT_EQ(stat(tagged.c_str(), &st), 0);
    // The handler creates the tagged directory for its owner alone, and the cases start from that
    // state.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    c.spoil(base, tagged);
    // A second enable in the same environment would only report ALREADY_ENABLED and never look at
    // the directory again.
    FreeEnvironment();
    CreateEnvironment(vorn::EnvironmentFlag::kStandard);
    auto result = env_->EnableCompileCache(base, EnableOption::kDefault);
    if (c.problem == nullptr) {
      EXPECT_EQ(result.status, CompileCacheEnableStatus::ENABLED);
    } else {
      EXPECT_EQ(result.status, CompileCacheEnableStatus::FAILED);
      EXPECT_NE(result.message.find(c.problem), std::string::npos)
          << result.message;
      // The message must begin with this text; the check above finds the particular problem
      // somewhere after it.
      EXPECT_EQ(result.message.rfind("Skipping compile cache because ", 0), 0u);
      EXPECT_EQ(env_->compile_cache_handler(), nullptr);
    }
  }
}

// A write that fails (here: the file-size limit) leaves no temporary file
// and no cache file behind.
TEST_F(CompileCacheTest, FailedWritesLeaveNoTemporaryFiles) {
  ASSERT_EQ(env_->EnableCompileCache(dir_, EnableOption::kDefault).status,
            CompileCacheEnableStatus::ENABLED);
  CompileCacheHandler* handler = env_->compile_cache_handler();
  // The complete file would be 20 + 32 + 10 = 62 bytes. A limit of 0 fails at the first byte,
  // while 30 lets the header through and fails inside the digest, after part of the file has been
  // written.
  for (rlim_t limit : {rlim_t{0}, rlim_t{30}}) {
    SCOPED_TRACE(limit);
    CompileCacheEntry* entry = handler->GetOrInsert(
        Str("let a: number = 1;"), Str(dir_ + "/w.ts"),
        CachedCodeType::kStrippedTypeScript);
    handler->MaybeSave(entry, std::string_view("let a = 1;"));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows the old
    // value to be set again below.
    small.rlim_cur = limit;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead, and that is the path under test.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    handler->Persist();
    // The limit holds for the whole process, so it is lifted before anything else, such as the
    // test's own output, has to write to a file.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(std::filesystem::is_empty(handler->cache_dir()));
  }
}

TEST(CompileCacheHelpers, Crc32AndRelativePaths) {
  // This is the well-known check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(CompileCacheCrc32(0, "123456789", 9), 0xcbf43926u);
  EXPECT_EQ(CompileCacheCrc32(0, "", 0), 0u);
  // Continuing a sum equals summing the whole.
  EXPECT_EQ(CompileCacheCrc32(CompileCacheCrc32(0, "1234", 4), "56789", 5),
            0xcbf43926u);

  struct Case {
    const char* from;
    const char* to;
    const char* relative;
  };
  // The shared leading components are dropped, and each one left in `from` becomes a "..". From
  // "a/b/cache" to "a/b/src/x.js" only "cache" is left, which gives one step up; "c/x.js" shares
  // nothing, which gives three.
  const Case cases[] = {
      {"a/b/cache", "a/b/cache/x.js", "x.js"},
      {"a/b/cache", "a/b/src/x.js", "../src/x.js"},
      {"a/b/cache", "c/x.js", "../../../c/x.js"},
      {"a/b", "a/b", ""},
      {"", "x.js", "x.js"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::compile_cache::RelativePath(c.from, c.to), c.relative)
        << c.from << " -> " << c.to;
  }
}

}  // namespace
