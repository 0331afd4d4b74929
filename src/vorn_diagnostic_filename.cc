/*
 * Builds names for diagnostic files from the local time, process id, thread id and a shared
 * counter, and reads the wall clock in microseconds.
 */
#include "vorn_diagnostic_filename.h"

#include <sys/time.h>
#include <uv.h>

#include <atomic>
#include <cstdio>

#include "util.h"

namespace vorn {

namespace {
std::atomic_int seq = {0};
}  // namespace

void DiagnosticFilename::LocalTime(struct tm* tm_struct) {
  struct timeval time_val;
  gettimeofday(&time_val, nullptr);
  localtime_r(&time_val.tv_sec, tm_struct);
}

std::string DiagnosticFilename::MakeFilename(uint64_t thread_id,
                                             const char* prefix,
                                             const char* ext) {
  struct tm tm_struct;
  LocalTime(&tm_struct);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so a tm_year of 124 with a tm_mon of 0 prints as
  // 202401.
  snprintf(stamp, sizeof(stamp), "%04d%02d%02d.%02d%02d%02d",
           tm_struct.tm_year + 1900, tm_struct.tm_mon + 1, tm_struct.tm_mday,
           tm_struct.tm_hour, tm_struct.tm_min, tm_struct.tm_sec);
  char sequence[16];
  // The atomic pre-increment gives concurrent callers different values, starting at 001; three
  // digits is a minimum width, so 1000 prints in full.
  snprintf(sequence, sizeof(sequence), "%03d", ++seq);
  return std::string(prefix) + "." + stamp + "." +
         std::to_string(uv_os_getpid()) + "." + std::to_string(thread_id) +
         "." + sequence + "." + ext;
}

double GetCurrentTimeInMicroseconds() {
  uv_timeval64_t tv;
  CHECK_EQ(0, uv_gettimeofday(&tv));
  constexpr double kMicrosecondsPerSecond = 1e6;
  return kMicrosecondsPerSecond * tv.tv_sec + tv.tv_usec;
}

}  // namespace vorn
