// The adapter's default platform: a small worker pool and one foreground
// queue per isolate, pumped by the embedder.
#ifndef V8ADAPTER_LIBPLATFORM_LIBPLATFORM_H_
#define V8ADAPTER_LIBPLATFORM_LIBPLATFORM_H_

#include <cstddef>
#include <memory>

#include "../v8-platform.h"

namespace v8::platform {

enum class IdleTaskSupport { kDisabled, kEnabled };
enum class InProcessStackDumping { kDisabled, kEnabled };
enum class MessageLoopBehavior : bool { kDoNotWait = false, kWaitForWork = true };
enum class PriorityMode { kDontApply, kApply };

// thread_pool_size 0 picks the number of processors less one (at least 1).
std::unique_ptr<v8::Platform> NewDefaultPlatform(
    int thread_pool_size = 0, IdleTaskSupport idle_task_support = IdleTaskSupport::kDisabled,
    InProcessStackDumping in_process_stack_dumping = InProcessStackDumping::kDisabled,
    std::unique_ptr<v8::TracingController> tracing_controller = {},
    PriorityMode priority_mode = PriorityMode::kDontApply);

// A job handle running `job_task` on `platform`'s worker threads with at most
// `num_worker_threads` of them at once; the joining thread helps.
std::unique_ptr<v8::JobHandle> NewDefaultJobHandle(v8::Platform* platform,
                                                   v8::TaskPriority priority,
                                                   std::unique_ptr<v8::JobTask> job_task,
                                                   size_t num_worker_threads);

// Runs one pending foreground task of `isolate` on a default platform;
// returns whether it ran one.
bool PumpMessageLoop(v8::Platform* platform, v8::Isolate* isolate,
                     MessageLoopBehavior behavior = MessageLoopBehavior::kDoNotWait);

void RunIdleTasks(v8::Platform* platform, v8::Isolate* isolate, double idle_time_in_seconds);

// Forgets `isolate`'s foreground queue on a default platform.
void NotifyIsolateShutdown(v8::Platform* platform, v8::Isolate* isolate);

}  // namespace v8::platform

#endif  // V8ADAPTER_LIBPLATFORM_LIBPLATFORM_H_
