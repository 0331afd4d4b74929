/*
 * Turns SIGUSR1 into a request to start the inspector's IO thread, moving the work in steps away
 * from the signal handler. The handler posts a semaphore, a detached thread wakes and calls the
 * registered agent, and the async handle's callback runs StartIoThread on the loop's own thread.
 * ArmDebugSignal sets up this state for one agent at a time, and a cleanup hook takes it down
 * again.
 */
#include "inspector/debug_signal.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <uv.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "env-inl.h"
#include "inspector/inspector_agent.h"
#include "util.h"
#include "vorn_internals.h"

namespace vorn::inspector {

namespace {

// Guards the agent pointer below. The signal thread holds it throughout RequestIoThreadStart, so
// cleanup cannot clear the registration halfway through that call.
std::mutex start_io_thread_async_mutex;
uv_async_t start_io_thread_async;
std::atomic<bool> start_io_thread_async_initialized{false};
sem_t start_io_thread_semaphore;
// The registered agent, under the mutex; null once the environment is gone.
Agent* start_io_thread_agent = nullptr;

// Async-signal-safe: only posts the semaphore.
void StartIoThreadWakeup(int signo, siginfo_t* info, void* ucontext) {
  sem_post(&start_io_thread_semaphore);
}

void* StartIoThreadMain(void* unused) {
  pthread_setname_np(pthread_self(), "SignalInspector");
  for (;;) {
    // A wait interrupted by a signal returns EINTR and is simply repeated.
    while (sem_wait(&start_io_thread_semaphore) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(start_io_thread_async_mutex);
    // Once the environment is cleaned up the registration is gone and the
    // wake-up is ignored.
    if (!start_io_thread_async_initialized) continue;
    if (start_io_thread_agent != nullptr)
      start_io_thread_agent->RequestIoThreadStart();
  }
  return nullptr;
}

int StartDebugSignalHandler() {
  CHECK_EQ(0, sem_init(&start_io_thread_semaphore, 0, 0));
  pthread_attr_t attributes;
  CHECK_EQ(0, pthread_attr_init(&attributes));
  CHECK_EQ(0, pthread_attr_setstacksize(&attributes, 32768));
  CHECK_EQ(0, pthread_attr_setdetachstate(&attributes,
                                          PTHREAD_CREATE_DETACHED));
  sigset_t sigmask;
  // The thread starts with every signal blocked: it never runs the handler.
  sigfillset(&sigmask);
  sigset_t saved_sigmask;
  CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, &saved_sigmask));
  // From here sigmask holds the caller's own mask, which both the error path and the normal path
  // restore.
  sigmask = saved_sigmask;
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, StartIoThreadMain,
                                   nullptr);
  CHECK_EQ(0, pthread_attr_destroy(&attributes));
  if (error != 0) {
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, nullptr));
    std::fprintf(stderr, "vorn[%u]: pthread_create: %s\n",
                 static_cast<unsigned>(uv_os_getpid()), std::strerror(error));
    std::fflush(stderr);
    return -error;
  }
  // Installed only once the semaphore and thread exist, with signals still blocked in this thread.
  RegisterSignalHandler(SIGUSR1, StartIoThreadWakeup);
  CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, nullptr));
  // The restored mask may itself have SIGUSR1 blocked, so it is unblocked explicitly.
  sigemptyset(&sigmask);
  sigaddset(&sigmask, SIGUSR1);
  CHECK_EQ(0, pthread_sigmask(SIG_UNBLOCK, &sigmask, nullptr));
  return 0;
}

void StartIoThreadAsyncCallback(uv_async_t* handle) {
  Agent* agent;
  {
    std::lock_guard<std::mutex> lock(start_io_thread_async_mutex);
    agent = start_io_thread_agent;
  }
  if (agent == nullptr) return;
  Environment* env = agent->env();
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  v8::TryCatch try_catch(env->isolate());
  agent->StartIoThread();
}

// Works in two stages. The agent is cleared at once, so wake-ups find nothing to call, while the
// initialized flag stays true until libuv has closed the handle.
void DisarmDebugSignal(void* data) {
  auto* env = static_cast<Environment*>(data);
  {
    std::lock_guard<std::mutex> lock(start_io_thread_async_mutex);
    start_io_thread_agent = nullptr;
  }
  env->CloseHandle(&start_io_thread_async, [](uv_async_t*) {
    CHECK(start_io_thread_async_initialized.exchange(false));
  });
}

}  // namespace

void ArmDebugSignal(Agent* agent, bool start_signal_handler) {
  Environment* env = agent->env();
  std::lock_guard<std::mutex> lock(start_io_thread_async_mutex);
  // Aborts if another agent is armed before the previous handle has finished closing.
  CHECK_EQ(start_io_thread_async_initialized.exchange(true), false);
  CHECK_EQ(0, uv_async_init(env->event_loop(), &start_io_thread_async,
                            StartIoThreadAsyncCallback));
  uv_unref(reinterpret_cast<uv_handle_t*>(&start_io_thread_async));
  start_io_thread_agent = agent;
  // The handler and its thread are set up once per process.
  static bool handler_started = false;
  if (start_signal_handler && !handler_started) {
    handler_started = true;
    StartDebugSignalHandler();
  }
  env->AddCleanupHook(DisarmDebugSignal, env);
}

void SendDebugSignalAsync() {
  CHECK(start_io_thread_async_initialized);
  // libuv may merge several sends into one callback, so calls are not counted.
  uv_async_send(&start_io_thread_async);
}

}  // namespace vorn::inspector
