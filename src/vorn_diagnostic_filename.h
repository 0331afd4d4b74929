// Names of diagnostic output files (reports, heap snapshots, profiles):
// prefix.YYYYMMDD.HHMMSS.pid.threadid.seq.ext in local time.
#ifndef SRC_VORN_DIAGNOSTIC_FILENAME_H_
#define SRC_VORN_DIAGNOSTIC_FILENAME_H_

#include <cstdint>
#include <ctime>
#include <string>

namespace vorn {

class DiagnosticFilename {
 public:
  // Every name takes the next value of one process-wide counter, so names
  // made in the same second (or on other threads) never collide.
  static std::string MakeFilename(uint64_t thread_id, const char* prefix,
                                  const char* ext);
  static void LocalTime(struct tm* tm_struct);
};

// Microseconds since the Unix epoch.
double GetCurrentTimeInMicroseconds();

}  // namespace vorn

#endif  // SRC_VORN_DIAGNOSTIC_FILENAME_H_
