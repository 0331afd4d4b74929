// The four WASI clocks.
#include <errno.h>
#include <time.h>

#include "internal.h"

namespace {

// Converts to nanoseconds, widening the seconds before the multiplication so that it runs in 64
// bits: 1 s and 500 ns give 1000000500.
tavrel_timestamp_t FromTimespec(const struct timespec& ts) {
  return static_cast<tavrel_timestamp_t>(ts.tv_sec) * 1000000000ULL +
         static_cast<tavrel_timestamp_t>(ts.tv_nsec);
}

}  // namespace

// Reads the wall clock through libuv, which delivers microseconds, and scales to nanoseconds: 2 s
// and 3 us give 2000003000. On failure the output is left untouched.
tavrel_errno_t tavrel__clock_gettime_realtime(tavrel_timestamp_t* time) {
  uv_timeval64_t tv;
  int r = uv_gettimeofday(&tv);
  if (r != 0) return tavrel__translate_uv_error(r);
  *time = static_cast<tavrel_timestamp_t>(tv.tv_sec) * 1000000000ULL +
          static_cast<tavrel_timestamp_t>(tv.tv_usec) * 1000ULL;
  return TAVREL_ESUCCESS;
}

// Reports a clock's resolution in nanoseconds. The realtime and monotonic clocks get a fixed 1
// without asking the host, the two CPU clocks ask it, and an unknown id is EINVAL.
tavrel_errno_t tavrel_clock_res_get(tavrel_t* instance,
                                    tavrel_clockid_t clock_id,
                                    tavrel_timestamp_t* resolution) {
  if (instance == nullptr || resolution == nullptr) return TAVREL_EINVAL;
  struct timespec ts;
  switch (clock_id) {
    case TAVREL_CLOCK_REALTIME:
    case TAVREL_CLOCK_MONOTONIC:
      *resolution = 1;
      return TAVREL_ESUCCESS;
    // A failed query is not an error here: it falls back to 1000000 ns, that is 1 ms. The thread
    // clock below returns the host error instead.
    case TAVREL_CLOCK_PROCESS_CPUTIME_ID:
      *resolution = clock_getres(CLOCK_PROCESS_CPUTIME_ID, &ts) == 0
                        ? FromTimespec(ts)
                        : 1000000;
      return TAVREL_ESUCCESS;
    case TAVREL_CLOCK_THREAD_CPUTIME_ID:
      if (clock_getres(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return tavrel__translate_uv_error(-errno);
      *resolution = FromTimespec(ts);
      return TAVREL_ESUCCESS;
    default:
      return TAVREL_EINVAL;
  }
}

// Reads a clock in nanoseconds, each id from its own host source. The precision argument has no
// effect on the result.
tavrel_errno_t tavrel_clock_time_get(tavrel_t* instance,
                                     tavrel_clockid_t clock_id,
                                     tavrel_timestamp_t precision,
                                     tavrel_timestamp_t* time) {
  if (instance == nullptr || time == nullptr) return TAVREL_EINVAL;
  struct timespec ts;
  switch (clock_id) {
    case TAVREL_CLOCK_REALTIME:
      return tavrel__clock_gettime_realtime(time);
    // Counts from an arbitrary point, so it is good for differences and not for dates.
    case TAVREL_CLOCK_MONOTONIC:
      *time = uv_hrtime();
      return TAVREL_ESUCCESS;
    case TAVREL_CLOCK_PROCESS_CPUTIME_ID:
    case TAVREL_CLOCK_THREAD_CPUTIME_ID:
      if (clock_gettime(clock_id == TAVREL_CLOCK_PROCESS_CPUTIME_ID
                            ? CLOCK_PROCESS_CPUTIME_ID
                            : CLOCK_THREAD_CPUTIME_ID,
                        &ts) != 0)
        return tavrel__translate_uv_error(-errno);
      *time = FromTimespec(ts);
      return TAVREL_ESUCCESS;
    default:
      return TAVREL_EINVAL;
  }
}
