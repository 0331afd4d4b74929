// The synchronous forms: results, shared stat arrays and errors.
#include <sys/stat.h>

#include "fs_fixture.h"

namespace {

// Runs the synchronous calls in scripts and compares the value of the last expression, turned into
// a string. Failures are caught in the script and flattened to code, system call and paths joined
// by bars, leaving out what is undefined. Synchronous writes differ: they return a negative errno
// and fill a context object instead of throwing. Files are prepared and inspected from C++ as
// well, so a mistake shared by the binding's reads and writes does not go unnoticed.
TEST_F(FsBindingTest, OpenWriteReadCloseRoundTrip) {
  EXPECT_EQ("5,5,hello,0", RunToString(R"(
    const path = TMP + '/a.txt';
    const w = fs.open(path, 0x241, 0o644);
    const ctx = {};
    const written = fs.writeBuffer(w, bytes('hello'), 0, 5, null, undefined,
                                   ctx);
    fs.close(w);
    const r = fs.open(path, 0, 0);
    const buf = new Uint8Array(8);
    const n = fs.read(r, buf, 0, 8, -1);
    const again = fs.read(r, buf, 0, 8, -1);
    fs.close(r);
    [written, n, text(buf.subarray(0, n)), again].join())"));
}

TEST_F(FsBindingTest, WriteStringEncodesAsAsked) {
  // One character between 0x80 and 0xFF: 6 bytes in UTF-8, 5 in latin1,
  // 10 in UCS-2.
  EXPECT_EQ("6,5,10", RunToString(R"(
    const fd = fs.open(TMP + '/s', 0x241, 0o644);
    const out = ['utf8', 'latin1', 'ucs2'].map(
        (enc) => fs.writeString(fd, 'ab\xe9cd', null, enc, undefined, {}));
    fs.close(fd);
    out.join())"));
  // 6 + 5 + 10: with a null position each write goes on where the last one ended, so nothing is
  // overwritten.
  EXPECT_EQ(21u, ReadFile("s").size());
}

TEST_F(FsBindingTest, FailedSyncWriteReportsOnContextObject) {
  WriteFile("ro", "x");
  // The descriptor is open for reading only, so the write fails with EBADF (9). Nothing is thrown;
  // a caller that ignores both the result and the context object misses the error.
  EXPECT_EQ("-9,-9,write", RunToString(R"(
    const fd = fs.open(TMP + '/ro', 0, 0);
    const ctx = {};
    const r = fs.writeBuffer(fd, bytes('y'), 0, 1, null, undefined, ctx);
    fs.close(fd);
    [r, ctx.errno, ctx.syscall].join())"));
}

TEST_F(FsBindingTest, StatFillsTheSharedArray) {
  WriteFile("f", "12345");
  // Both calls fill the same array, so the size is saved before lstat overwrites it. The masked
  // mode then shows that the array describes the directory.
  EXPECT_EQ("true,5,true,true", RunToString(R"(
    const a = fs.stat(TMP + '/f', false, undefined, true);
    const size = a[8];
    const b = fs.lstat(TMP, false, undefined, true);
    [a === fs.statValues, size, b === a, (b[1] & 0o170000) === 0o040000]
        .join())"));
  // BigInt results use a second shared array, so they do not disturb the number one.
  EXPECT_EQ("true,5", RunToString(R"(
    const big = fs.stat(TMP + '/f', true, undefined, true);
    [big === fs.bigintStatValues, String(big[8])].join())"));
}

TEST_F(FsBindingTest, MissingEntries) {
  WriteFile("file", "x");
  struct Case {
    const char* call;
    const char* expected;
  };
  // The last argument has opposite senses: for stat and lstat true means throw on a missing entry,
  // for fstat it means do not throw. With false, stat also turns ENOTDIR into undefined, while
  // lstat throws it.
  const Case cases[] = {
      {"fs.stat(TMP + '/nope', false, undefined, false)", "undefined"},
      {"fs.stat(TMP + '/file/x', false, undefined, false)", "undefined"},
      {"fs.lstat(TMP + '/nope', false, undefined, false)", "undefined"},
      {"caught(() => fs.lstat(TMP + '/file/x', false, undefined, false))",
       "ENOTDIR|lstat|"},
      {"caught(() => fs.stat(TMP + '/nope', false, undefined, true))",
       "ENOENT|stat|"},
      {"fs.fstat(987654, false, undefined, true)", "undefined"},
      {"caught(() => fs.fstat(987654, false, undefined, false))",
       "EBADF|fstat"},
      {"caught(() => fs.open(TMP + '/nope', 0, 0))", "ENOENT|open|"},
      {"caught(() => fs.rename(TMP + '/nope', TMP + '/to'))",
       "ENOENT|rename||"},
      {"caught(() => fs.close(987654))", "EBADF|close"},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    // Paths in errors are the temporary directory's.
    size_t bar = expected.find("||");
    // Two bars stand for both paths of a rename, so "ENOENT|rename||" gets the paths of "nope" and
    // "to". This is tested first, because such a string also ends in a bar.
    if (bar != std::string::npos) {
      expected.replace(bar, 2, "|" + Path("nope") + "|" + Path("to"));
    } else if (!expected.empty() && expected.back() == '|') {
      // A single closing bar takes one path, chosen by whether the call mentions "file/x". Errors
      // on bare descriptors have no bar at the end and stay as they are.
      std::string name = std::string(c.call).find("file/x") != std::string::npos
                             ? Path("file/x")
                             : Path("nope");
      expected += name;
    }
    EXPECT_EQ(expected, RunToString(std::string("String(") + c.call + ")"))
        << c.call;
  }
}

TEST_F(FsBindingTest, PathsWithNulBytesAreRefused) {
  // A C string ends at the NUL, so without the refusal the call would act on the file "a" instead.
  EXPECT_EQ("ERR_INVALID_ARG_VALUE",
            RunToString("caught(() => fs.open(TMP + '/a\\0b', 0, 0))"));
  EXPECT_EQ("ERR_INVALID_ARG_VALUE",
            RunToString("caught(() => fs.readFileUtf8(TMP + '/a\\0b', 0))"));
}

TEST_F(FsBindingTest, WholeFileUtf8) {
  // The literal is split because "b" is a hex digit and would otherwise join the escape before it.
  WriteFile("bad", std::string("a\xff" "b", 3));
  mkdir(Path("dir").c_str(), 0755);
  EXPECT_EQ("h\u00e9llo \u2603", RunToString(R"(
    fs.writeFileUtf8(TMP + '/t', 'h\u00e9llo \u2603', 0x241, 0o666);
    fs.readFileUtf8(TMP + '/t', 0))"));
  // The file holds UTF-8: two bytes for the accented letter and three for the snowman.
  EXPECT_EQ("h\xc3\xa9llo \xe2\x98\x83", ReadFile("t"));
  // An invalid byte does not fail the read; it becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ("a\xef\xbf\xbd" "b", RunToString("fs.readFileUtf8(TMP + '/bad', 0)"));
  // Opening a directory for reading succeeds and only the read fails, so the error names read and
  // carries no path.
  EXPECT_EQ("EISDIR|read",
            RunToString("caught(() => fs.readFileUtf8(TMP + '/dir', 0))"));
  // The file still holds the earlier text, so the empty write has to truncate it.
  EXPECT_EQ("", RunToString(R"(
    fs.writeFileUtf8(TMP + '/t', '', 0x241, 0o666);
    fs.readFileUtf8(TMP + '/t', 0))"));
  // A descriptor is read from its position and left open.
  EXPECT_EQ("llo \u2603|true", RunToString(R"(
    const fd = fs.open(TMP + '/t2', 0x242, 0o644);
    fs.writeFileUtf8(fd, 'hello \u2603', 0, 0);
    const b = new Uint8Array(2);
    fs.read(fd, b, 0, 2, 0);
    const fd2 = fs.open(TMP + '/t2', 0, 0);
    fs.read(fd2, b, 0, 2, -1);
    const rest = fs.readFileUtf8(fd2, 0);
    fs.close(fd2);
    fs.close(fd);
    rest + '|' + (fs.fstat(fd2, false, undefined, true) === undefined))"));
}

TEST_F(FsBindingTest, RecursiveMkdirReportsTheFirstCreated) {
  WriteFile("file", "x");
  // Three directories are created and only the topmost is returned, which tells a caller where to
  // start undoing.
  EXPECT_EQ(Path("a"), RunToString("fs.mkdir(TMP + '/a/b/c', 0o777, true)"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  // Nothing had to be created, which is a success with an undefined result.
  EXPECT_EQ("undefined",
            RunToString("String(fs.mkdir(TMP + '/a/b', 0o777, true))"));
  EXPECT_EQ(Path("x"), RunToString("fs.mkdir(TMP + '/x/y/', 0o777, true)"));
  EXPECT_EQ("undefined", RunToString("String(fs.mkdir('/', 0o777, true))"));
  // Recursive mode forgives an existing directory but not an existing file. A file in the middle
  // of the path gives ENOTDIR instead.
  EXPECT_EQ("EEXIST|mkdir|" + Path("file"),
            RunToString("caught(() => fs.mkdir(TMP + '/file', 0o777, true))"));
  EXPECT_EQ("ENOTDIR|mkdir|" + Path("file/x"),
            RunToString("caught(() => fs.mkdir(TMP + '/file/x', 0o777, "
                        "true))"));
  EXPECT_EQ("EEXIST|mkdir|" + Path("a"),
            RunToString("caught(() => fs.mkdir(TMP + '/a', 0o777, false))"));
}

TEST_F(FsBindingTest, ReaddirNamesAndTypes) {
  WriteFile("b", "");
  mkdir(Path("a").c_str(), 0755);
  symlink("b", Path("c").c_str());
  // Names come back sorted, although the entries were created as b, a, c.
  EXPECT_EQ("a,b,c", RunToString("fs.readdir(TMP, 'utf8', false).join()"));
  // Types run parallel to names: 2 is a directory, 1 a file and 3 a symbolic link, which is
  // reported as itself and not as its target.
  EXPECT_EQ("a,b,c|2,1,3",
            RunToString("const [n, t] = fs.readdir(TMP, 'utf8', true);"
                        "n.join() + '|' + t.join()"));
  // An empty directory still returns the pair, with two empty arrays.
  EXPECT_EQ("true", RunToString("String(fs.readdir(TMP + '/a', 'utf8', "
                                "true).every((x) => x.length === 0))"));
  EXPECT_EQ("ENOENT|scandir|" + Path("none"),
            RunToString("caught(() => fs.readdir(TMP + '/none', 'utf8', "
                        "false))"));
}

TEST_F(FsBindingTest, ModuleResolutionHelpers) {
  WriteFile("f", "");
  // The length is given because the content starts with a NUL, which would otherwise make an empty
  // string.
  WriteFile("wasm", std::string("\0asm\1\0\0\0", 8));
  WriteFile("short", std::string("\0as", 3));
  mkdir(Path("d").c_str(), 0755);
  // 0 is a file, 1 a directory and a negative number an errno: -2 is ENOENT, -20 is ENOTDIR, as
  // "f" is not a directory.
  EXPECT_EQ("0,1,-2,-20", RunToString(
      "['f', 'd', 'none', 'f/x'].map((p) => fs.internalModuleStat(TMP + '/' "
      "+ p)).join()"));
  EXPECT_EQ("true,true,false", RunToString(
      "['f', 'd', 'none'].map((p) => fs.existsSync(TMP + '/' + p)).join()"));
  // Only the file with the complete header gives 1; one that is too short, empty or missing gives
  // 0 without an error.
  EXPECT_EQ("1,0,0,0", RunToString(
      "['wasm', 'short', 'f', 'none'].map((p) => "
      "fs.getFormatOfExtensionlessFile(TMP + '/' + p)).join()"));
}

TEST_F(FsBindingTest, LegacyMainResolve) {
  mkdir(Path("pkg").c_str(), 0755);
  mkdir(Path("pkg/lib").c_str(), 0755);
  WriteFile("pkg/lib/index.json", "{}");
  WriteFile("pkg/index.js", "");
  // The result is the index of the candidate that was found. Both files exist here, and those
  // built from the main name come first: lib/index.json is 5.
  EXPECT_EQ("5", RunToString("String(fs.legacyMainResolve(TMP + '/pkg', "
                             "'lib', 'file:///x.js'))"));
  EXPECT_EQ("7", RunToString("String(fs.legacyMainResolve(TMP + '/pkg', "
                             "undefined, 'file:///x.js'))"));
  // A main that matches nothing falls back to the package's index.js, as if no main had been
  // given.
  EXPECT_EQ("7", RunToString("String(fs.legacyMainResolve(TMP + '/pkg', "
                             "'nothing', 'file:///x.js'))"));
  EXPECT_EQ("ERR_MODULE_NOT_FOUND", RunToString(
      "caught(() => fs.legacyMainResolve(TMP + '/lib', 'm', 'file:///b.js'))"));
  // The base has to parse as a URL: the same failing lookup now reports the base instead of the
  // missing module.
  EXPECT_EQ("ERR_INVALID_URL", RunToString(
      "caught(() => fs.legacyMainResolve(TMP + '/lib', 'm', 'nope'))"));
  EXPECT_EQ("ERR_INVALID_ARG_TYPE", RunToString(
      "caught(() => fs.legacyMainResolve(TMP + '/lib', 'm'))"));
}

TEST_F(FsBindingTest, PathOperations) {
  WriteFile("src", "data");
  // The link's target is relative and resolves against the directory of the link, not the working
  // directory, so the read follows "soft" to "moved".
  EXPECT_EQ("data", RunToString(R"(
    fs.copyFile(TMP + '/src', TMP + '/copy', 0);
    fs.rename(TMP + '/copy', TMP + '/moved');
    fs.link(TMP + '/moved', TMP + '/hard');
    fs.symlink('moved', TMP + '/soft', 0);
    fs.readFileUtf8(TMP + '/soft', 0))"));
  EXPECT_EQ("moved", RunToString("fs.readlink(TMP + '/soft', 'utf8')"));
  // The expected path is made canonical too, in case the temporary directory itself lies behind a
  // link.
  EXPECT_EQ(std::filesystem::canonical(Path("moved")).string(),
            RunToString("fs.realpath(TMP + '/soft', 'utf8')"));
  // The link target's bytes in hexadecimal: 6d 6f 76 65 64 spells "moved".
  EXPECT_EQ("6d6f766564", RunToString("fs.readlink(TMP + '/soft', 'hex')"));
  // Mode 1 is the exclusive copy, which must not replace an existing file.
  EXPECT_EQ("EEXIST|copyfile|" + Path("src") + "|" + Path("moved"),
            RunToString("caught(() => fs.copyFile(TMP + '/src', TMP + "
                        "'/moved', 1))"));
  // The copy flags are 1, 2 and 4, so 7 is the largest valid mode.
  EXPECT_EQ("ERR_OUT_OF_RANGE",
            RunToString("caught(() => fs.copyFile(TMP + '/src', TMP + "
                        "'/x', 8))"));
  Run("fs.chmod(TMP + '/src', 0o600); fs.utimes(TMP + '/src', 1.5, 2.5);"
      "fs.unlink(TMP + '/hard'); fs.rmdir(fs.mkdtemp(TMP + '/t-', 'utf8'))");
  struct stat st;
  ASSERT_EQ(0, stat(Path("src").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The modification time of 2.5 seconds splits into 2 seconds and 500000000 nanoseconds.
  EXPECT_EQ(2, st.st_mtim.tv_sec);
  EXPECT_EQ(500000000, st.st_mtim.tv_nsec);
  EXPECT_FALSE(std::filesystem::exists(Path("hard")));
}

TEST_F(FsBindingTest, RecursiveRemovalAndCopy) {
  mkdir(Path("tree").c_str(), 0755);
  mkdir(Path("tree/sub").c_str(), 0755);
  WriteFile("tree/sub/f", "f");
  symlink("sub/f", Path("tree/link").c_str());
  // The parent "out" does not exist beforehand, so the check and the copy together have to create
  // it. The check comes first because it refuses impossible pairs before anything is copied.
  Run("fs.cpSyncCheckPaths(TMP + '/tree', TMP + '/out/copy', false, true);"
      "fs.cpSyncCopyDir(TMP + '/tree', TMP + '/out/copy', true, false, false,"
      " false, false)");
  EXPECT_EQ("f", ReadFile("out/copy/sub/f"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("out/copy/link")));
  // The link was made with the relative target "sub/f"; its copy holds the absolute path into the
  // source tree. The source must still exist at this point for canonical to resolve it.
  EXPECT_EQ(std::filesystem::canonical(Path("tree/sub/f")),
            std::filesystem::read_symlink(Path("out/copy/link")));
  // Copying a directory into itself would never come to an end, so the check refuses it.
  EXPECT_EQ("ERR_FS_CP_EINVAL", RunToString(
      "caught(() => fs.cpSyncCheckPaths(TMP + '/tree', TMP + '/tree/in', "
      "false, true))"));
  EXPECT_EQ("ERR_FS_EISDIR", RunToString(
      "caught(() => fs.cpSyncCheckPaths(TMP + '/tree', TMP + '/other', "
      "false, false))"));
  EXPECT_EQ("ERR_FS_EISDIR", RunToString(
      "caught(() => fs.rmSync(TMP + '/tree', 0, false, 100))"));
  // Only the recursive form removes a directory with content, and a path that does not exist is
  // passed over.
  Run("fs.rmSync(TMP + '/tree', 0, true, 100);"
      "fs.rmSync(TMP + '/missing', 0, true, 100)");
  EXPECT_FALSE(std::filesystem::exists(Path("tree")));
  // Removing the source must leave the copied file in place, as it is a file of its own.
  EXPECT_TRUE(std::filesystem::exists(Path("out/copy/sub/f")));
}

}  // namespace
