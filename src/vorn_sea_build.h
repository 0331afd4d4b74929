// Building application blobs: the JSON build configuration, the blob
// generator, and the injection of a blob into a copy of an executable.
#ifndef SRC_VORN_SEA_BUILD_H_
#define SRC_VORN_SEA_BUILD_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_sea.h"

namespace vorn::sea {

struct SeaConfig {
  std::string main_path;
  std::string output_path;
  std::string executable_path;
  uint32_t flags = kDefault;
  ExecArgvExtension exec_argv_extension = ExecArgvExtension::kEnv;
  ModuleFormat main_format = ModuleFormat::kCommonJS;
  // Ordered, so that blobs come out byte for byte the same on every build.
  std::map<std::string, std::string> assets;
  std::vector<std::string> exec_argv;
};

// Reads a configuration text named path (for messages); prints the first
// problem to stderr and returns nothing on failure.
std::optional<SeaConfig> ParseSingleExecutableConfigText(
    std::string text, const std::string& path);
std::optional<SeaConfig> ParseSingleExecutableConfig(const std::string& path);

// Fills out with the blob; returns an exit code after printing the reason.
int GenerateSingleExecutableBlob(std::vector<char>* out,
                                 const SeaConfig& config,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& exec_args);

enum class InjectResult { kAlreadyExists, kError, kSuccess, kUnknownFormat };

struct InjectOutput {
  InjectResult result = InjectResult::kError;
  std::vector<char> data;
  std::string error;
};

// The Mach-O segment that carries the blob, in the section "__" + name.
constexpr char kSegmentName[] = "VORN_SEA";

// Adds the blob to a copy of an executable: an ELF file gets the note
// `name` in a new read-only loadable segment, a 64-bit Mach-O file (or each
// slice of a universal one) the section "__" + name in a new segment
// `segment`, a PE file the RCDATA resource `name` in upper case.
InjectOutput InjectResource(const std::vector<char>& executable,
                            std::string_view name, std::string_view blob,
                            std::string_view segment = kSegmentName);
// Flips the fuse after the sentinel from '0' to '1'; the sentinel must occur
// exactly once.
void MarkSentinel(InjectOutput* output, std::string_view sentinel);
// The fuse's sentinel, assembled here so that this executable holds the
// whole text only inside its own fuse.
std::string FuseSentinel();

}  // namespace vorn::sea

#endif  // SRC_VORN_SEA_BUILD_H_
