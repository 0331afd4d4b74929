// Reading and writing a 100 MB file (synchronous and promise forms) and
// listing and stat-ing 10,000 files with the runtime, against cat, cp and ls
// on the same data. Each iteration is one whole process, so start-up is in
// every figure; the StartUp benchmark measures that share on its own.
// The runtime's path comes from VORN (environment) or the build.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Times whole child processes: each benchmark builds a command line, and RunEach spawns it through
// Run and waits for it once per iteration. The commands share one Fixture holding the input file,
// the directory of small files and the scripts. Data() makes it on first use, which falls before
// the timed loop because the fixture supplies the command's arguments, and its destructor removes
// the directory at normal exit. A command that fails ends its benchmark with an error.
extern char** environ;

namespace {

constexpr size_t kBigFileBytes = 100u * 1024 * 1024;
constexpr int kManyFiles = 10000;

std::string VornPath() {
  const char* env = std::getenv("VORN");
  return env != nullptr ? env : VORN_PATH;
}

// Runs a command to completion with its output discarded; false on failure.
bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected, so a failing command's messages on stderr still show.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // A name without a slash, such as cat, is looked up in PATH. Failure comes back as an error
  // number, not through errno. The pointers in args stay valid because argv outlives the call.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal counts as a failure too, not just one with a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// The data and scripts, made once for the whole run.
struct Fixture {
  std::string dir;
  std::string big;
  std::string copy;
  std::string many;

  Fixture() {
    char tmpl[] = "/tmp/vorn-fs-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    big = dir + "/big.bin";
    copy = dir + "/copy.bin";
    many = dir + "/many";
    {
      // The enclosing block closes this stream, so the whole file is written out before a command
      // reads it.
      std::ofstream out(big, std::ios::binary);
      std::string block(1 << 20, '\0');
      // As 31 is odd, the low byte takes all 256 values before the pattern repeats: index 1 gives
      // 31, index 9 gives 279 - 256 = 23.
      for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 31);
      // 100 blocks of 1 MiB make exactly kBigFileBytes. A size that is no multiple of the block
      // would be rounded up, and the byte rates would then be off.
      for (size_t written = 0; written < kBigFileBytes; written += block.size()) out << block;
    }
    mkdir(many.c_str(), 0755);
    for (int i = 0; i < kManyFiles; i++) WriteText(many + "/f" + std::to_string(i), "x");
    WriteText(dir + "/read_sync.js",
              "require('fs').readFileSync(process.argv[2]);\n");
    WriteText(dir + "/read_promise.js",
              "require('fs/promises').readFile(process.argv[2]);\n");
    WriteText(dir + "/copy_sync.js",
              "const fs = require('fs');\n"
              "fs.writeFileSync(process.argv[3], fs.readFileSync(process.argv[2]));\n");
    WriteText(dir + "/copy_promise.js",
              "const fsp = require('fs/promises');\n"
              "fsp.readFile(process.argv[2]).then((d) => fsp.writeFile(process.argv[3], d));\n");
    WriteText(dir + "/list_stat.js",
              "const fs = require('fs'); const path = require('path');\n"
              "const dir = process.argv[2];\n"
              "for (const name of fs.readdirSync(dir)) fs.statSync(path.join(dir, name));\n");
    WriteText(dir + "/empty.js", "");
  }

  ~Fixture() { Run({"rm", "-rf", dir}); }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void RunEach(benchmark::State& state, const std::vector<std::string>& argv, size_t bytes) {
  for (auto _ : state) {
    if (!Run(argv)) {
      // SkipWithError does not leave the loop by itself, hence the return.
      state.SkipWithError("command failed");
      return;
    }
  }
  // Zero bytes means the command has no meaningful byte rate, as for start-up and the directory
  // listings.
  if (bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_StartUp(benchmark::State& state) {
  RunEach(state, {VornPath(), Data().dir + "/empty.js"}, 0);
}

void BM_ReadSync(benchmark::State& state) {
  RunEach(state, {VornPath(), Data().dir + "/read_sync.js", Data().big}, kBigFileBytes);
}

void BM_ReadPromise(benchmark::State& state) {
  RunEach(state, {VornPath(), Data().dir + "/read_promise.js", Data().big}, kBigFileBytes);
}

void BM_CatRead(benchmark::State& state) {
  RunEach(state, {"cat", Data().big}, kBigFileBytes);
}

void BM_CopySync(benchmark::State& state) {
  // The first pass creates the copy and later ones overwrite it. The promise and cp benchmarks
  // write to the same path.
  RunEach(state, {VornPath(), Data().dir + "/copy_sync.js", Data().big, Data().copy},
          kBigFileBytes);
}

void BM_CopyPromise(benchmark::State& state) {
  RunEach(state, {VornPath(), Data().dir + "/copy_promise.js", Data().big, Data().copy},
          kBigFileBytes);
}

void BM_CpCopy(benchmark::State& state) {
  RunEach(state, {"cp", Data().big, Data().copy}, kBigFileBytes);
}

void BM_ReaddirStat(benchmark::State& state) {
  RunEach(state, {VornPath(), Data().dir + "/list_stat.js", Data().many}, 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManyFiles));
}

void BM_LsLong(benchmark::State& state) {
  RunEach(state, {"ls", "-l", Data().many}, 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManyFiles));
}

}  // namespace

// Real time is needed throughout because the work happens in child processes, whose CPU time is
// not part of this process's own.
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPromise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopySync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyPromise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
