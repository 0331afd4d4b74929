// The process_methods binding and the process object's patch step.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base_object.h"
#include "permission/permission.h"
#include "process_fixture.h"
#include "vorn.h"
#include "vorn_process_methods.h"

namespace {

using vorn::process::BindingData;

// Runs the process_methods functions from scripts, with the binding published as binding and the
// realm's process object as process. Several tests change state that belongs to the whole test
// program, such as the umask, a signal's handling, the working directory or variables, and must
// put it back before they end. Calls that would normally end or replace the program are arranged
// so that control returns and their effects can be checked.
class ProcessMethodsTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    v8::Local<v8::Object> binding =
        MakeBinding(&BindingData::CreatePerIsolateProperties,
                    &BindingData::CreatePerContextProperties);
    SetGlobal("binding", binding);
    SetGlobal("process", process_);
  }

  void TearDown() override {
    unsetenv("VORN_P1_DOTENV");
    ProcessTest::TearDown();
  }

  std::string TempDir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array. The caller
    // removes the directory.
    char dir[] = "/tmp/vorn-p1-XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(dir));
    return dir;
  }
};

TEST_F(ProcessMethodsTest, HrtimeWritesTheClockIntoTheSharedBuffer) {
  // Readings taken on both sides of the call bound the time it may report.
  uint64_t before = uv_hrtime();
  Run("binding.hrtime()");
  uint64_t after = uv_hrtime();
  SetGlobal("before", v8::BigInt::NewFromUnsigned(isolate(), before));
  SetGlobal("after", v8::BigInt::NewFromUnsigned(isolate(), after));
  // The seconds are split into a high and a low 32-bit half, followed by the nanoseconds: 5 s and
  // 7 ns is stored as 0, 5, 7 and adds up to 5000000007. BigInt keeps the sum exact, which a
  // double cannot do above 2^53.
  EXPECT_EQ("true", RunToString(
                        "const b = binding.hrtimeBuffer;"
                        "const t = (BigInt(b[0]) * 2n ** 32n + BigInt(b[1])) *"
                        " 1000000000n + BigInt(b[2]);"
                        "b[2] < 1e9 && t >= before && t <= after"));
  // The 64-bit result covers only the first two elements of the same buffer. The marker 12345 in
  // the third one shows that nothing beyond them is written.
  RunToString("binding.hrtimeBuffer[2] = 12345; binding.hrtimeBigInt()");
  EXPECT_EQ("true", RunToString(
                        "const v = new BigUint64Array("
                        "binding.hrtimeBuffer.buffer, 0, 1)[0];"
                        "v >= after && binding.hrtimeBuffer[2] === 12345"));
}

TEST_F(ProcessMethodsTest, Umask) {
  // umask can only be read by setting it, so the previous value is kept for the restore at the
  // end.
  mode_t saved = umask(027);
  EXPECT_EQ(std::to_string(027), RunToString("binding.umask(undefined)"));
  // Asking twice proves that the first query put the mask back; otherwise this would return
  // whatever that query had set.
  EXPECT_EQ(std::to_string(027), RunToString("binding.umask(undefined)"));
  // A new mask returns the old one, so 022 only shows up in the next query.
  EXPECT_EQ(std::to_string(027), RunToString("binding.umask(0o22)"));
  EXPECT_EQ(std::to_string(022), RunToString("binding.umask(undefined)"));
  umask(saved);
}

TEST_F(ProcessMethodsTest, KillRunsAtExitWorkOnlyBeforeAnEndingSignal) {
  // A lambda without captures is needed for a plain function pointer, so the counter is static and
  // has to be reset on each run.
  static int at_exit_runs;
  at_exit_runs = 0;
  auto count = [](void*) { at_exit_runs++; };
  SetGlobal("pid", v8::Integer::New(isolate(), getpid()));

  EXPECT_EQ("ERR_MISSING_ARGS", ThrownCode("binding._kill(pid)"));
  EXPECT_EQ("Bad argument.", ThrownMessage("binding._kill(pid)"));

  // Signal 0 and signals whose default is to ignore or stop never end us.
  vorn::AtExit(env_, count, nullptr);
  // These are really sent to this process, which survives because none of them ends it by default.
  for (const char* sig : {"0", "SIGCHLD", "SIGWINCH", "SIGURG", "SIGCONT"}) {
    std::string name = sig;
    int number = name == "0" ? 0
                 : name == "SIGCHLD" ? SIGCHLD
                 : name == "SIGWINCH" ? SIGWINCH
                 : name == "SIGURG" ? SIGURG
                                    : SIGCONT;
    EXPECT_EQ("0", RunToString("binding._kill(pid, " + std::to_string(number) +
                               ")"))
        << sig;
  }
  EXPECT_EQ(0, at_exit_runs);

  // SIGUSR2 would end the process; here it is ignored, so we survive to
  // see that the at-exit work ran first.
  signal(SIGUSR2, SIG_IGN);
  // The choice rests on the signal's default action and not on how it is currently handled, so the
  // at-exit work runs although the signal is ignored.
  EXPECT_EQ("0", RunToString("binding._kill(pid, " + std::to_string(SIGUSR2) +
                             ")"));
  signal(SIGUSR2, SIG_DFL);
  EXPECT_EQ(1, at_exit_runs);

  struct Case {
    int signo;
    bool ends;
  };
  // These are put to the function directly, because sending SIGKILL or SIGSTOP would end or halt
  // the test program. The row with -1 covers a number that is no signal.
  const Case cases[] = {{0, false},       {-1, false},      {SIGCHLD, false},
                        {SIGWINCH, false}, {SIGURG, false},  {SIGCONT, false},
                        {SIGTSTP, false},  {SIGSTOP, false}, {SIGTTIN, false},
                        {SIGTERM, true},   {SIGKILL, true},  {SIGHUP, true},
                        {SIGUSR1, true},   {SIGRTMIN, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.ends, vorn::process::SignalEndsProcessByDefault(c.signo))
        << c.signo;
  }
}

TEST_F(ProcessMethodsTest, ReallyExitRunsAtExitWorkAndExitsWithTheCode) {
  static bool ran;
  ran = false;
  vorn::AtExit(env_, [](void*) { ran = true; }, nullptr);
  // Here the call returns and leaves the code in exit_code_, which makes the checks after it
  // possible.
  Run("binding.reallyExit(7)");
  EXPECT_TRUE(ran);
  EXPECT_EQ(7, exit_code_);
}

TEST_F(ProcessMethodsTest, CwdAndChdir) {
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof(saved)));
  EXPECT_EQ(saved, RunToString("binding.cwd()"));

  std::string dir = TempDir();
  SetGlobal("dir", Str(dir));
  Run("binding.chdir(dir)");
  // The system reports the resolved path, so this equality relies on /tmp not being a symbolic
  // link.
  EXPECT_EQ(dir, RunToString("binding.cwd()"));

  // A failed chdir names both the current and the requested directory.
  EXPECT_EQ("ENOENT|chdir|" + dir + "|/vorn/no/such/dir",
            RunToString("try { binding.chdir('/vorn/no/such/dir'); '' }"
                        " catch (e) { [e.code, e.syscall, e.path, e.dest]"
                        ".join('|') }"));

  // The working directory removed under us.
  ASSERT_EQ(0, rmdir(dir.c_str()));
  EXPECT_EQ("ENOENT|uv_cwd|ENOENT: process.cwd failed with error no such file"
            " or directory, the current working directory was likely removed"
            " without changing the working directory, uv_cwd",
            RunToString("try { binding.cwd(); '' } catch (e) { [e.code,"
                        " e.syscall, e.message].join('|') }"));
  // The process is still inside the removed directory, and later tests need a valid one.
  ASSERT_EQ(0, chdir(saved));
}

TEST_F(ProcessMethodsTest, UsageFigures) {
  // The functions write into the array they are given, so its length must match the number of
  // figures. The values vary between runs, so only signs and relations are checked. Each script
  // names its constant differently because top-level declarations share one scope, where a
  // repeated const is an error.
  const char* cases[][2] = {
      {"const m = new Float64Array(5); binding.memoryUsage(m);"
       "m[0] > 0 && m[1] >= m[2] && m[2] > 0",
       "true"},
      {"binding.rss() > 0", "true"},
      {"const c = new Float64Array(2); binding.cpuUsage(c);"
       "c[0] >= 0 && c[1] >= 0 && c[0] + c[1] > 0",
       "true"},
      {"const t = new Float64Array(2); binding.threadCpuUsage(t);"
       "t[0] + t[1] > 0",
       "true"},
      {"const r = new Float64Array(16); binding.resourceUsage(r);"
       "r[2] > 0 && r.every((v) => v >= 0)",
       "true"},
      {"binding.uptime() > 0", "true"},
      {"typeof binding.constrainedMemory()", "number"},
      {"binding.availableMemory() > 0", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
}

TEST_F(ProcessMethodsTest, ActiveResourcesCountTimersAndImmediates) {
  EXPECT_EQ("", RunToString("binding.getActiveResourcesInfo().join()"));
  // The counters are set by hand, with no real timer behind them. One entry is listed per counted
  // item, hence two Immediates for a count of 2.
  env_->timeout_info()[0] = 1;
  env_->immediate_info()->ref_count_inc(2);
  EXPECT_EQ("Timeout,Immediate,Immediate",
            RunToString("binding.getActiveResourcesInfo().join()"));
  // The counts return to zero so that teardown does not see work that does not exist.
  env_->timeout_info()[0] = 0;
  env_->immediate_info()->ref_count_dec(2);
}

// A failed open and a failed read give different errors. A directory such as /tmp can be opened
// for reading, but reading from it fails, so it reaches the second kind.
TEST_F(ProcessMethodsTest, LoadEnvFileReportsTheRealOpenError) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/vorn/no/such/file", "ENOENT|open|/vorn/no/such/file"},
      // A path through a regular file is ENOTDIR, not "not found".
      {"/etc/passwd/.env", "ENOTDIR|open|/etc/passwd/.env"},
  };
  for (const Case& c : cases) {
    SetGlobal("path", Str(c.path));
    EXPECT_EQ(c.expected,
              RunToString("try { binding.loadEnvFile(path); '' } catch (e) {"
                          " [e.code, e.syscall, e.path].join('|') }"))
        << c.path;
  }
  // Opened, but its contents cannot be read.
  EXPECT_EQ("ERR_INVALID_ARG_TYPE|Contents of '/tmp' should be a valid string.",
            RunToString("try { binding.loadEnvFile('/tmp'); '' } catch (e) {"
                        " [e.code, e.message].join('|') }"));
}

TEST_F(ProcessMethodsTest, LoadEnvFileNeverOverridesSetVariables) {
  std::string dir = TempDir();
  std::string file = dir + "/.env";
  FILE* out = fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, out);
  fputs("VORN_P1_DOTENV=from-file\nHOME=/nowhere\n", out);
  // Closing flushes the buffered lines, which must be on disk before the script loads the file.
  fclose(out);
  // The value is copied because a later change to the environment may invalidate the pointer from
  // getenv.
  std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  SetGlobal("path", Str(file));
  Run("binding.loadEnvFile(path)");
  EXPECT_STREQ("from-file", getenv("VORN_P1_DOTENV"));
  EXPECT_EQ(home, getenv("HOME") != nullptr ? getenv("HOME") : "");
  unlink(file.c_str());
  rmdir(dir.c_str());
}

TEST_F(ProcessMethodsTest, FailedExecveKeepsTheProcessAndItsDescriptors) {
  int flags_before[3];
  // F_GETFD returns the close-on-exec flag of stdin, stdout and stderr. If the call alters it to
  // hand these on to the new program, it must undo that when the program cannot be started.
  for (int fd = 0; fd < 3; fd++) flags_before[fd] = fcntl(fd, F_GETFD);
  EXPECT_EQ("ENOENT|execve|/vorn/no/such/program",
            RunToString("try { binding.execve('/vorn/no/such/program',"
                        " ['x'], ['A=1']); '' } catch (e) {"
                        " [e.code, e.syscall, e.path].join('|') }"));
  for (int fd = 0; fd < 3; fd++) EXPECT_EQ(flags_before[fd], fcntl(fd, F_GETFD));
  // The script's own error is replaced by one that tells which list was bad. The missing program
  // keeps the test alive even if the conversion were to succeed.
  EXPECT_EQ("ERR_INVALID_ARG_VALUE",
            ThrownCode("binding.execve('/vorn/no/such/program', [{ toString() {"
                       " throw new Error('x'); } }], [])"));
  EXPECT_EQ("Failed to deserialize environment variable.",
            ThrownMessage("binding.execve('/vorn/no/such/program', [], [{ toString() {"
                          " throw new Error('x'); } }])"));
}

TEST_F(ProcessMethodsTest, PermissionModelGuardsFilesAndPrograms) {
  // As with --permission and nothing allowed.
  env_->options()->permission = true;
  env_->permission()->Configure(env_);
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof(saved)));
  // Without the check, the first call would succeed and the last would report ENOENT. A denial
  // therefore shows that permission is decided before the system is asked.
  const char* guarded[] = {
      "binding.chdir('/')",
      "binding.loadEnvFile('/etc/hostname')",
      "binding.execve('/vorn/no/such/program', ['x'], [])",
  };
  for (const char* source : guarded)
    EXPECT_EQ("ERR_ACCESS_DENIED", ThrownCode(source)) << source;
  char now[4096];
  ASSERT_NE(nullptr, getcwd(now, sizeof(now)));
  EXPECT_STREQ(saved, now);
}

TEST_F(ProcessMethodsTest, DebugProcessNeedsAPid) {
  EXPECT_EQ("Invalid number of arguments.",
            ThrownMessage("binding._debugProcess()"));
  // 2^30 lies above the highest process id Linux hands out, 2^22, so no such process can exist.
  EXPECT_EQ("ESRCH", ThrownCode("binding._debugProcess(2 ** 30)"));
}

TEST_F(ProcessMethodsTest, PatchProcessObject) {
  Run("binding.patchProcessObject(process)");
  // The row replacing argv comes last because the first row reads the original. Writing pid is
  // ignored without an error.
  const char* cases[][2] = {
      {"JSON.stringify(process.argv)", "[\"vorn\"]"},
      {"JSON.stringify(process.execArgv)", "[]"},
      {"typeof process.execPath", "string"},
      {"typeof process.title", "string"},
      {"process.pid = 1; process.pid === 1", "false"},
      {"process.debugPort", "9229"},
      {"Object.keys(process.versions)[0]", "vorn"},
      {"process.argv = ['replaced']; process.argv[0]", "replaced"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
  EXPECT_EQ(std::to_string(getpid()), RunToString("process.pid"));
  EXPECT_EQ(std::to_string(getppid()), RunToString("process.ppid"));
  // The script replaced its own array, and the environment's argument list must not follow.
  EXPECT_EQ("vorn", env_->argv()[0]);
}

TEST_F(ProcessMethodsTest, DebugPortRange) {
  Run("binding.patchProcessObject(process)");
  // Zero and both ends of the range are accepted; the later list holds their nearest neighbours
  // outside it.
  for (const char* port : {"0", "1024", "65535"}) {
    EXPECT_EQ(port, RunToString(std::string("process.debugPort = ") + port +
                                "; process.debugPort"));
  }
  // A known valid port makes it visible that a rejected assignment leaves the old value in place.
  RunToString("process.debugPort = 4000");
  for (const char* port : {"1", "1023", "65536", "-1"}) {
    std::string source = std::string("process.debugPort = ") + port;
    EXPECT_EQ("ERR_OUT_OF_RANGE", ThrownCode(source)) << port;
    EXPECT_EQ("process.debugPort must be 0 or in range 1024 to 65535",
              ThrownMessage(source));
    EXPECT_EQ("4000", RunToString("process.debugPort"));
  }
  // Text that is not a number converts to 0, which is an accepted port, so this does not throw.
  EXPECT_EQ("0", RunToString("process.debugPort = 'abc'; process.debugPort"));
}

class NonOwnerProcessMethodsTest : public ProcessMethodsTest {
 protected:
  // Flags of zero take away what the setters for title and debug port depend on, while reading
  // them still works.
  uint64_t flags() const override { return 0; }
};

TEST_F(NonOwnerProcessMethodsTest, TitleAndDebugPortCannotBeSet) {
  Run("binding.patchProcessObject(process)");
  std::string title = RunToString("process.title");
  // 4000 is within the valid range, so the port stays at 9229 because of the missing ownership and
  // not the range check. Neither assignment throws.
  RunToString("process.title = 'vorn-p1-renamed'; process.debugPort = 4000");
  EXPECT_EQ(title, RunToString("process.title"));
  EXPECT_EQ("9229", RunToString("process.debugPort"));
}

}  // namespace
