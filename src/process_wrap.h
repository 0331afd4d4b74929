// What other parts of the runtime may ask about children started by the
// "process_wrap" binding.
#ifndef SRC_PROCESS_WRAP_H_
#define SRC_PROCESS_WRAP_H_

#include <uv.h>

namespace vorn {

// A child started with posix_spawn is held by a timer handle in place of a
// uv_process_t (active while the child runs). True when `handle` is such a
// stand-in; `*pid` is then its child's pid (0 if the spawn failed).
bool IsChildProcessStandIn(const uv_handle_t* handle, int* pid);

}  // namespace vorn

#endif  // SRC_PROCESS_WRAP_H_
