// Single-executable applications: the fuse, the application blob carried in
// an ELF note of the executable, its reader and writer, the argument fix-up
// at start, and the build commands --experimental-sea-config and
// --build-sea.
#ifndef SRC_VORN_SEA_H_
#define SRC_VORN_SEA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn {
class Environment;

namespace sea {

enum SeaBlobFlags : uint32_t {
  kDefault = 0,
  kDisableExperimentalSEAWarning = 1 << 0,
  kUseSnapshot = 1 << 1,
  kUseCodeCache = 1 << 2,
  kAssets = 1 << 3,
  kExecArgv = 1 << 4,
};

enum class ExecArgvExtension : uint8_t { kNone = 0, kEnv = 1, kCli = 2 };
enum class ModuleFormat : uint8_t { kCommonJS = 0, kModule = 1 };

constexpr uint32_t kMagic = 0x143da20;
constexpr char kNoteName[] = "VORN_SEA_BLOB";
constexpr char kNoteSectionName[] = ".note.vorn.sea";

// The parsed blob. Every view points into the blob's bytes, which outlive
// the record (the mapped executable, or the caller's buffer in tests).
struct SeaResource {
  static constexpr size_t kHeaderSize = 10;

  uint32_t flags = kDefault;
  ExecArgvExtension exec_argv_extension = ExecArgvExtension::kEnv;
  std::string_view code_path;
  std::string_view main_code_or_snapshot;
  ModuleFormat main_code_format = ModuleFormat::kCommonJS;
  std::string_view code_cache;
  std::unordered_map<std::string_view, std::string_view> assets;
  std::vector<std::string_view> exec_argv;

  bool use_snapshot() const { return flags & kUseSnapshot; }
  bool use_code_cache() const { return flags & kUseCodeCache; }
};

// Reads a blob; on a bad magic, a bad format byte or a blob shorter than
// its fields, returns nothing and says why in *error.
std::optional<SeaResource> ParseSeaResource(std::string_view blob,
                                            std::string* error);
// Writes a blob from a record (views may point anywhere).
std::vector<char> SerializeSeaResource(const SeaResource& resource);

// Finds the blob among the notes of memory [start, end): the descriptor of
// the first note whose name begins with "VORN_SEA_BLOB" and whose name and
// descriptor sizes are not 0. Empty when there is none; then *cut_short
// (when given) tells whether such a note starts but runs past `end`.
std::string_view FindBlobInNotes(const char* start, const char* end,
                                 bool* cut_short = nullptr);

// The fuse: true when this executable was turned into an application.
bool IsSingleExecutable();
// The blob of this executable (empty when the fuse is set but no note
// exists). Only with the fuse set.
std::string_view FindSingleExecutableBlob();
// The parsed blob; the process ends with a message when the fuse is set
// but the blob is missing or damaged. Only with the fuse set.
SeaResource FindSingleExecutableResource();

// Rebuilds argv for an application: argv[0], the blob's runtime arguments,
// the tokens of the last --vorn-options= argument (extension kCli only),
// then the remaining arguments from argv[0] on.
std::vector<std::string> FixupArgs(const SeaResource& resource,
                                   const std::vector<std::string>& args);
// The same on the process's own argv; unchanged without the fuse. The
// returned vector lives until exit.
void FixupArgsForSEA(int* argc, char*** argv);

// Whether start-up may read VORN_OPTIONS: always without the fuse, in an
// application only when its blob allows it.
bool ShouldReadVornOptions();

// Loads the main environment as the application when the fuse is set.
bool MaybeLoadSingleExecutableApplication(Environment* env);

// --experimental-sea-config and --build-sea: exit codes of the run.
int WriteSingleExecutableBlob(const std::string& config_path,
                              const std::vector<std::string>& args,
                              const std::vector<std::string>& exec_args);
int BuildSingleExecutable(const std::string& config_path,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& exec_args);

}  // namespace sea
}  // namespace vorn

#endif  // SRC_VORN_SEA_H_
