// Runs the fuzz entry point over the seed corpus and seeded mutations of it,
// so every test run exercises what a fuzzing session starts from.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry :
       std::filesystem::directory_iterator(TARNEL_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    seeds.push_back(buffer.str());
  }
  return seeds;
}

void RunInput(const std::string& input) {
  // A copy of exactly the input's size, so a read past it is caught by the
  // sanitizer build.
  std::vector<uint8_t> bytes(input.begin(), input.end());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

TEST(Corpus, SeedsAndMutations) {
  std::vector<std::string> seeds = Seeds();
  ASSERT_FALSE(seeds.empty());
  std::mt19937 random(20261216);
  const char interesting[] = "(){}[]`'\"/\\*$\n\r=.";
  for (const std::string& seed : seeds) {
    RunInput(seed);
    for (int round = 0; round < 300; ++round) {
      std::string mutated = seed;
      int edits = 1 + random() % 4;
      for (int e = 0; e < edits && !mutated.empty(); ++e) {
        size_t at = random() % mutated.size();
        switch (random() % 3) {
          case 0:
            mutated[at] = interesting[random() % (sizeof interesting - 1)];
            break;
          case 1:
            mutated.erase(at, 1 + random() % 8);
            break;
          default:
            mutated.resize(at);
        }
      }
      RunInput(mutated);
    }
  }
}

}  // namespace
