// Cleanup: requests libuv cannot cancel, unmanaged descriptors, handles
// closed through the environment.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "env_fixture.h"

namespace {

using vorn::Environment;

// Work on the thread pool, linked into the request queue until its
// completion has run.
class SlowWork : public vorn::ReqWrapBase {
 public:
  explicit SlowWork(Environment* env) {
    env->req_wrap_queue()->PushBack(this);
    req_.data = this;
    CHECK_EQ(0, uv_queue_work(
                    env->event_loop(), &req_,
                    [](uv_work_t* req) {
                      static_cast<SlowWork*>(req->data)->started = true;
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    },
                    [](uv_work_t* req, int status) {
                      auto* self = static_cast<SlowWork*>(req->data);
                      self->completed = true;
                      self->Remove();
                    }));
  }
  void Cancel() override { cancel_result = uv_cancel(reinterpret_cast<uv_req_t*>(&req_)); }

  std::atomic<bool> started{false};
  bool completed = false;
  int cancel_result = 0;

 private:
  uv_work_t req_;
};

TEST_F(EnvironmentTest, CleanupWaitsForRequestsLibuvCannotCancel) {
  SlowWork work(env_);
  while (!work.started.load()) std::this_thread::yield();
  FreeEnvironment();
  // Already running on the pool: the cancel failed, and cleanup waited for
  // the completion instead of leaving it to a freed environment.
  EXPECT_NE(work.cancel_result, 0);
  EXPECT_TRUE(work.completed);
}

class TrackingFdsTest : public EnvironmentTest {
 protected:
  uint64_t flags() const override {
    return vorn::EnvironmentFlag::kStandard |
           vorn::EnvironmentFlag::kTrackUnmanagedFds;
  }
};

TEST_F(TrackingFdsTest, UnmanagedDescriptorsAreClosedOnce) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  env_->AddUnmanagedFd(fd);
  env_->set_stopping(true);
  env_->RunCleanup();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);

  // The number is reused by a descriptor the environment does not own; a
  // second cleanup must leave it open.
  int reused = open("/dev/null", O_RDONLY);
  ASSERT_EQ(reused, fd);
  env_->RunCleanup();
  EXPECT_NE(fcntl(reused, F_GETFD), -1);
  close(reused);
}

TEST_F(EnvironmentTest, CloseHandleCountsUntilTheCloseCallback) {
  uv_timer_t timer;
  ASSERT_EQ(0, uv_timer_init(loop(), &timer));
  timer.data = &timer;
  bool closed = false;
  env_->CloseHandle(&timer, [&closed](uv_timer_t* handle) {
    // The handle's own data is back in place.
    EXPECT_EQ(handle->data, handle);
    closed = true;
  });
  uv_run(loop(), UV_RUN_DEFAULT);
  EXPECT_TRUE(closed);
}

}  // namespace
