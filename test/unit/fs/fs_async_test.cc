// The callback and promise forms, permission denials through requests, the
// memory of background reads and writes, and file handles.
#include <fcntl.h>
#include <unistd.h>

#include "fs_fixture.h"
#include "permission/permission.h"

namespace {

using vorn::permission::PermissionScope;

// Starts file system requests from scripts and checks how they finish, through FSReqCallback
// objects or promises. The scripts leave results in globals, RunUntil turns the loop and the
// microtasks until these are filled, and a last expression reads them back as one string. Later
// tests deny access with the permission model and follow descriptors through closing, release and
// garbage collection. C++ checks descriptors with fcntl, which returns -1 once a number is no
// longer open.
TEST_F(FsBindingTest, CallbackRequestsCompleteOnTheLoop) {
  WriteFile("f", "abc");
  Run(R"(
    globalThis.results = {};
    const req = new fs.FSReqCallback();
    req.oncomplete = (err, stats) => { results.stat = [err, stats[8]]; };
    fs.stat(TMP + '/f', false, req, true);
    const req2 = new fs.FSReqCallback();
    req2.oncomplete = (err) => {
      results.open = [err.code, err.syscall, err.path]; };
    fs.open(TMP + '/none', 0, 0, req2);
    const req3 = new fs.FSReqCallback();
    req3.oncomplete = (...args) => { results.access = [args.length, args[0]]; };
    fs.access(TMP + '/f', 0, req3);)");
  // Waits for all three keys, because the requests may finish in any order.
  RunUntil("Object.keys(results).length === 3");
  // Success passes null as the error; access passes nothing more, hence one argument. The failed
  // open carries its code, system call and path.
  EXPECT_EQ("null,3|ENOENT,open," + Path("none") + "|1,null",
            RunToString("[results.stat, results.open, results.access]"
                        ".map((a) => a.map(String).join()).join('|')"));
}

TEST_F(FsBindingTest, PromiseRequestsSettle) {
  WriteFile("f", "abc");
  std::filesystem::create_directory(Path("r"));
  WriteFile("r/f", "");
  Run(R"(
    globalThis.out = {};
    fs.stat(TMP + '/f', false, fs.kUsePromises, true)
        .then((s) => { out.size = s[8]; out.own = s !== fs.statValues; });
    fs.stat(TMP + '/f', true, fs.kUsePromises, true)
        .then((s) => { out.big = s instanceof BigInt64Array; });
    fs.stat(TMP + '/none', false, fs.kUsePromises, false)
        .then((s) => { out.missing = s; });
    fs.readdir(TMP + '/r', 'utf8', true, fs.kUsePromises)
        .then(([names, types]) => { out.dir = names + ':' + types; });
    fs.mkdir(TMP + '/p/q', 0o777, true, fs.kUsePromises)
        .then((first) => { out.first = first; });
    fs.rename(TMP + '/none', TMP + '/x', fs.kUsePromises)
        .catch((e) => { out.err = [e.code, e.syscall, e.dest].join(); });
    fs.readlink(TMP + '/f', 'utf8', fs.kUsePromises)
        .catch((e) => { out.link = e.code; });)");
  // A key counts even if its value is undefined, so the stat of the missing entry is waited for
  // too.
  RunUntil("Object.keys(out).length === 8");
  // A promise resolves to an array of its own, not the shared one that the next synchronous stat
  // would overwrite. A missing entry resolves to undefined when the last argument is false, and
  // readlink on a regular file gives EINVAL.
  EXPECT_EQ("3|true|true|undefined|f:1|" + Path("p") + "|ENOENT,rename," +
                Path("x") + "|EINVAL",
            RunToString("[out.size, out.own, out.big, out.missing, out.dir, "
                        "out.first, out.err, out.link].map(String).join('|')"));
}

TEST_F(FsBindingTest, BackgroundReadsAndWritesUseTheirOwnMemory) {
  WriteFile("src", "0123456789");
  Run(R"(
    globalThis.done = 0;
    globalThis.buf = new Uint8Array(16).fill(46);
    const fd = fs.open(TMP + '/src', 0, 0);
    fs.read(fd, buf, 3, 5, 2, fs.kUsePromises).then((n) => {
      globalThis.n = n; fs.close(fd); done++; });
    const out = fs.open(TMP + '/dst', 0x241, 0o644);
    const data = bytes('written');
    fs.writeBuffer(out, data, 0, data.length, 0, fs.kUsePromises)
        .then((w) => { globalThis.w = w; fs.close(out); done++; });
    // The script's buffer changes at once; the write has its own copy.
    data.fill(0);
    const rd = fs.open(TMP + '/src', 0, 0);
    const views = [new Uint8Array(4), new Uint8Array(3)];
    fs.readBuffers(rd, views, 0, fs.kUsePromises).then((n) => {
      globalThis.vec = n + ':' + text(views[0]) + text(views[1]);
      fs.close(rd); done++; });)");
  RunUntil("done === 3");
  // Five bytes from file position 2, "23456", land at buffer offset 3; the other bytes keep the
  // fill, a dot (46). The vectored read fills views of 4 and 3 bytes in order, 7 in all.
  EXPECT_EQ("5|...23456........|7|7:0123456",
            RunToString("[n, text(buf), w, vec].join('|')"));
  // The buffer was zeroed right after the write began, so the original text can only come from the
  // copy.
  EXPECT_EQ("written", ReadFile("dst"));
}

TEST_F(FsBindingTest, DenialsTravelThroughTheRequest) {
  WriteFile("f", "x");
  vorn::permission::Permission* permission = env_->permission();
  permission->EnablePermissions();
  // Once permissions are enabled, only reading this one file is granted. Reading "g" or writing to
  // "f" is denied from here on.
  permission->Apply(env_, {Path("f")}, PermissionScope::kFileSystemRead);
  EXPECT_EQ("x", RunToString("fs.readFileUtf8(TMP + '/f', 0)"));
  // A read-only open with O_CREAT needs write permission too.
  EXPECT_EQ("ERR_ACCESS_DENIED",
            RunToString("caught(() => fs.open(TMP + '/f', 0x40, 0o644))"));
  // Checked after the mode is chosen: the promise rejects.
  Run(R"(
    globalThis.r = [];
    fs.stat(TMP + '/g', false, fs.kUsePromises, true)
        .catch((e) => r.push(e.code + ':' + e.permission));
    const req = new fs.FSReqCallback();
    req.oncomplete = (e) => r.push(e.resource);
    fs.unlink(TMP + '/f', req);
    r.push('after');)");
  // Callback mode reports inside the call, before "after".
  RunUntil("r.length === 3");
  // The unlink callback runs during the call and so pushes first. The promise's handler is a
  // microtask that has to wait for the script to end.
  EXPECT_EQ(Path("f"), RunToString("r[0]"));
  // Sorting makes the order of the last two entries irrelevant; upper case sorts before lower
  // case.
  EXPECT_EQ("ERR_ACCESS_DENIED:FileSystemRead,after",
            RunToString("r.slice(1).sort().join()"));
  // Checked before the mode: even promise mode throws.
  EXPECT_EQ("ERR_ACCESS_DENIED", RunToString(
      "caught(() => fs.rmdir(TMP + '/d', fs.kUsePromises))"));
  // lstat and the module probe are checked as well.
  EXPECT_EQ("ERR_ACCESS_DENIED", RunToString(
      "caught(() => fs.lstat(TMP + '/g', false, undefined, true))"));
  // The module probe returns a negative errno instead of throwing; 13 is EACCES on Linux.
  EXPECT_EQ("-13", RunToString("String(fs.internalModuleStat(TMP))"));
  EXPECT_EQ("ERR_ACCESS_DENIED",
            RunToString("caught(() => fs.existsSync(TMP + '/g'))"));
}

TEST_F(FsBindingTest, FileHandlesClose) {
  WriteFile("f", "x");
  Run(R"(
    globalThis.fh = {};
    fs.openFileHandle(TMP + '/f', 0, 0, fs.kUsePromises).then((h) => {
      fh.handle = h;
      fh.fd = h.fd;
      const p1 = h.close();
      fh.same = p1 === h.close();
      p1.then(() => { fh.closed = h.fd; });
    });
    const ctx = {};
    fh.missing = fs.openFileHandle(TMP + '/none', 0, 0, undefined, ctx);
    fh.ctx = ctx.errno + ':' + ctx.syscall;)");
  RunUntil("fh.closed !== undefined");
  // A second close returns the promise of the first, and the handle's fd reads -1 afterwards. The
  // failed synchronous open returns undefined, which joins as an empty string, and reports -2
  // (ENOENT) on the context object.
  EXPECT_EQ("true|-1||-2:open",
            RunToString("[fh.same, fh.closed, fh.missing, fh.ctx].join('|')"));
  int fd = std::stoi(RunToString("String(fh.fd)"));
  // The kernel hands freed numbers out again, so no file may be opened between the close and this
  // check.
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));

  // The second closeSync must do nothing, neither throw nor close the number again.
  Run("globalThis.h2 = fs.openFileHandle(TMP + '/f', 0, 0, undefined, {});"
      "globalThis.fd2 = h2.fd; h2.closeSync(); h2.closeSync();");
  EXPECT_EQ(-1, fcntl(std::stoi(RunToString("String(fd2)")), F_GETFD));

  Run("globalThis.h3 = fs.openFileHandle(TMP + '/f', 0, 0, undefined, {});"
      "globalThis.fd3 = h3.fd; h3.releaseFD();");
  int fd3 = std::stoi(RunToString("String(fd3)"));
  // releaseFD gives up ownership without closing, so the descriptor is still open and the test has
  // to close it.
  EXPECT_NE(-1, fcntl(fd3, F_GETFD));
  close(fd3);
}

// The close is requested while a read of 1 MiB is pending. If the descriptor went first, the read
// could fail or hit another file that had been given the same number, so "closed" must come second
// and the read must be complete.
TEST_F(FsBindingTest, CloseWaitsForBackgroundWorkOnTheDescriptor) {
  WriteFile("f", std::string(1 << 20, 'z'));
  Run(R"(
    globalThis.order = [];
    globalThis.h = fs.openFileHandle(TMP + '/f', 0, 0, undefined, {});
    const buf = new Uint8Array(1 << 20);
    fs.read(h.fd, buf, 0, buf.length, 0, fs.kUsePromises)
        .then((n) => order.push('read ' + n));
    h.close().then(() => order.push('closed'));)");
  RunUntil("order.length === 2");
  EXPECT_EQ("read 1048576,closed", RunToString("order.join()"));
}

TEST_F(FsBindingTest, CollectedOpenHandleClosesItsDescriptor) {
  WriteFile("f", "x");
  // Only the number leaves the script. Nothing refers to the handle any more, so it can be
  // collected.
  int fd = std::stoi(RunToString(
      "String(fs.openFileHandle(TMP + '/f', 0, 0, undefined, {}).fd)"));
  EXPECT_NE(-1, fcntl(fd, F_GETFD));
  // One collection may not be enough, so up to five are tried, stopping once the descriptor is
  // closed.
  for (int i = 0; i < 5 && fcntl(fd, F_GETFD) != -1; i++) CollectGarbage();
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
}

TEST_F(FsBindingTest, CollectedHandleLeavesItsDescriptorToWorkInFlight) {
  WriteFile("f", std::string(4 << 20, 'z'));
  int fd = std::stoi(RunToString(R"(
    globalThis.got = undefined;
    const fd = fs.openFileHandle(TMP + '/f', 0, 0, undefined, {}).fd;
    const buf = new Uint8Array(4 << 20);
    fs.read(fd, buf, 0, buf.length, 0, fs.kUsePromises)
        .then((n) => { got = n; });
    String(fd))"));
  // The handle is already unreachable while the read may still be running, so collecting it must
  // not close the descriptor under the read.
  CollectGarbage();
  RunUntil("got !== undefined");
  // The full 4 << 20 bytes show that the read was not cut short.
  EXPECT_EQ("4194304", RunToString("String(got)"));
  // With the read finished nothing holds the descriptor back, and collection must close it now.
  for (int i = 0; i < 5 && fcntl(fd, F_GETFD) != -1; i++) CollectGarbage();
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
}

}  // namespace
