// A recording harness for the parvel tests: every callback appends an event,
// and inputs can be fed whole, in two pieces or a byte at a time, each piece
// in its own buffer so spans cannot rely on contiguous memory.
#ifndef TEST_UNIT_PARVEL_PARVEL_TEST_UTIL_H_
#define TEST_UNIT_PARVEL_PARVEL_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "parvel.h"

namespace parvel_test {

enum class Detail { kBrief, kFull };

struct Recorder {
  parvel_t parser;
  parvel_settings_t settings;
  std::vector<std::string> events;
  Detail detail = Detail::kBrief;
  // Data events of the same kind in a row are joined (split buffers), unless
  // this is set.
  bool keep_pieces = false;
  // A callback name whose notification returns `fail_result`.
  std::string fail_on;
  int fail_result = 0;
  // When on_headers_complete runs, return this.
  int headers_complete_result = 0;

  explicit Recorder(parvel_type_t type, uint16_t lenient = 0,
                    Detail d = Detail::kBrief);

  std::string Events() const;

  // Result of feeding pieces: the first non-zero code and its offset from
  // the start of the whole input.
  struct Outcome {
    int error = 0;
    std::string reason;
    long offset = -1;
  };
  Outcome Feed(const std::vector<std::string>& pieces, bool finish = false);
};

std::vector<std::vector<std::string>> Splits(const std::string& input);

}  // namespace parvel_test

#endif  // TEST_UNIT_PARVEL_PARVEL_TEST_UTIL_H_
