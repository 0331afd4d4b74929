/* Async work, thread-safe functions and cleanup hooks. */
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <vopi.h>

/* Exports probes for the parts of the add-on interface that depend on threads and the event loop,
   and hands statuses and counts back to the script. RunPair's items run Execute on the pool and
   Complete on the loop, with a Job carrying the callback. The feed sends heap integers from a
   native thread through a bounded queue to CallJs. Statics hold the semaphores, the feed and the
   counters, so repeated calls share them, and counts are read through separate functions once the
   loop has run. CALL needs a local env and a function that can return NULL. */
#define CALL(x)                                         \
  do {                                                  \
    if ((x) != vopi_ok) {                               \
      vopi_throw_error(env, "ERR_PROBE", #x " failed"); \
      return NULL;                                      \
    }                                                   \
  } while (0)

/* --- async work: a blocker occupies the (single) pool thread, so the
 * second item is still queued when it is cancelled. */
typedef struct {
  vopi_async_work work;
  vopi_ref callback;
  /* Set on the pool thread and read by Complete on the loop thread. It stays 0 from calloc when
     the item is cancelled before it runs. */
  int executed;
  /* Works as a flag: a nonzero value makes Execute wait on the gate, and the number is not used as
     a duration. */
  int sleep_ms;
} Job;

/* The slow item holds the pool's only thread until the test lets it go. */
static sem_t started, gate;

/* Runs off the loop thread, so it touches the Job and the semaphores but makes no interface calls
   with env. */
static void Execute(vopi_env env, void* data) {
  Job* job = data;
  if (job->sleep_ms) {
    /* Tells RunPair that the pool thread is taken; from here the item can no longer be cancelled
       as queued. */
    sem_post(&started);
    sem_wait(&gate);
  }
  job->executed = 1;
}

/* Runs on the loop for finished and cancelled items alike and passes (status, executed) to the
   callback. It owns the Job: the reference and the work are deleted through its fields first, and
   the memory is freed last. */
static void Complete(vopi_env env, vopi_status status, void* data) {
  Job* job = data;
  vopi_value cb, global, argv[2];
  vopi_get_reference_value(env, job->callback, &cb);
  vopi_get_global(env, &global);
  vopi_create_int32(env, status, &argv[0]);
  vopi_get_boolean(env, job->executed, &argv[1]);
  vopi_call_function(env, global, cb, 2, argv, NULL);
  vopi_delete_reference(env, job->callback);
  vopi_delete_async_work(env, job->work);
  free(job);
}

/* The count of 1 keeps the callback alive until Complete deletes the reference. The Job is handed
   to the work as its data, so after queueing it belongs to Complete. */
static Job* NewJob(vopi_env env, vopi_value cb, int sleep_ms) {
  Job* job = calloc(1, sizeof *job);
  vopi_value name;
  job->sleep_ms = sleep_ms;
  vopi_create_reference(env, cb, 1, &job->callback);
  vopi_create_string_utf8(env, "probe", VOPI_AUTO_LENGTH, &name);
  vopi_create_async_work(env, NULL, name, Execute, Complete, job, &job->work);
  return job;
}

/* runPair(cbA, cbB): queues a slow item and a second one, cancels the
 * second; returns the cancel status and the engine code. */
static vopi_value RunPair(vopi_env env, vopi_callback_info info) {
  size_t argc = 2;
  vopi_value argv[2], out, v;
  const vopi_extended_error_info* err;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  Job* slow = NewJob(env, argv[0], 200);
  Job* queued = NewJob(env, argv[1], 0);
  /* Both semaphores start at 0 and must be ready before the first item is queued, as Execute may
     use them at once. */
  sem_init(&started, 0, 0);
  sem_init(&gate, 0, 0);
  CALL(vopi_queue_async_work(env, slow->work));
  CALL(vopi_queue_async_work(env, queued->work));
  /* Without this wait the slow item might itself still be queued, and both cancel results would
     depend on timing. */
  sem_wait(&started);
  vopi_status cancel_queued = vopi_cancel_async_work(env, queued->work);
  vopi_status cancel_running = vopi_cancel_async_work(env, slow->work);
  /* The code is copied out right after the second cancel, because the calls below may change the
     last-error record. */
  vopi_get_last_error_info(env, &err);
  int32_t engine_code = (int32_t)err->engine_error_code;
  /* Opened after both cancels, so the slow item is surely still running when they are tried.
     Without this post the pool thread would stay blocked. */
  sem_post(&gate);
  CALL(vopi_create_array(env, &out));
  vopi_create_int32(env, cancel_queued, &v);
  vopi_set_element(env, out, 0, v);
  vopi_create_int32(env, cancel_running, &v);
  vopi_set_element(env, out, 1, v);
  vopi_create_int32(env, engine_code, &v);
  vopi_set_element(env, out, 2, v);
  return out;
}

/* --- thread-safe function fed from a native thread */
#define ITEMS 2500
/* One slot each for the function and its thread, so one feed must be finalized before the next is
   started. */
static vopi_threadsafe_function tsfn;
static pthread_t producer;
static int finalized = 0;

/* Takes over each item that was queued successfully. A NULL env means that no script can be called
   any more, but the integer is still freed. */
static void CallJs(vopi_env env, vopi_value js_cb, void* context, void* data) {
  int* item = data;
  if (env != NULL) {
    vopi_value global, arg;
    vopi_get_global(env, &global);
    vopi_create_int32(env, *item, &arg);
    vopi_call_function(env, global, js_cb, 1, &arg, NULL);
  }
  free(item);
}

/* Sends 0 to 2499 in order. With a queue of 16, the blocking mode makes this thread wait whenever
   the loop falls behind. */
static void* Produce(void* arg) {
  for (int i = 0; i < ITEMS; i++) {
    int* item = malloc(sizeof *item);
    *item = i;
    /* A refused item was not queued, so CallJs will not see it and it is freed here; the loop then
       stops, as the function is no longer accepting items. */
    if (vopi_call_threadsafe_function(tsfn, item, vopi_call_blocking) !=
        vopi_ok) {
      free(item);
      break;
    }
  }
  /* Gives back the single thread claim made in StartFeed. The normal mode lets items already
     queued be delivered before finalizing. */
  vopi_release_threadsafe_function(tsfn, vopi_release_normal);
  return NULL;
}

/* Runs on the loop once the function is done. The join waits for Produce to return, so the
   thread's resources are reclaimed. */
static void Finalize(vorn_api_basic_env env, void* data, void* hint) {
  finalized++;
  pthread_join(producer, NULL);
}

static vopi_value StartFeed(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], name;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_create_string_utf8(env, "feed", VOPI_AUTO_LENGTH, &name));
  /* The 16 is the queue limit and the 1 is the producer's claim. The function must exist before
     the thread starts, because Produce reads tsfn straight away. */
  CALL(vopi_create_threadsafe_function(env, argv[0], NULL, name, 16, 1, NULL,
                                       Finalize, NULL, CallJs, &tsfn));
  pthread_create(&producer, NULL, Produce, NULL);
  return NULL;
}

static vopi_value Finalized(vopi_env env, vopi_callback_info info) {
  vopi_value v;
  vopi_create_int32(env, finalized, &v);
  return v;
}

/* A full queue and a blocking call from the loop thread itself. */
static vopi_value WouldDeadlock(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], name, out, v;
  vopi_threadsafe_function f;
  /* Static, so its address stays valid for an item that is still queued after this call returns. */
  static int item;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_create_string_utf8(env, "full", VOPI_AUTO_LENGTH, &name));
  CALL(vopi_create_threadsafe_function(env, argv[0], NULL, name, 1, 1, NULL,
                                       NULL, NULL, NULL, &f));
  /* With a limit of 1 this call fills the queue. The loop cannot drain it while this function
     runs, so the next two calls both meet a full queue. */
  vopi_status first = vopi_call_threadsafe_function(f, &item, 0);
  vopi_status nonblocking = vopi_call_threadsafe_function(f, &item, 0);
  /* The thread that would wait here is the one that empties the queue, so a real wait could not
     end. The returned status is the result under test. */
  vopi_status blocking = vopi_call_threadsafe_function(f, &item, 1);
  vopi_release_threadsafe_function(f, vopi_release_abort);
  /* Records how a call is answered once the function has been aborted. */
  vopi_status after = vopi_call_threadsafe_function(f, &item, 0);
  CALL(vopi_create_array(env, &out));
  vopi_create_int32(env, first, &v);
  vopi_set_element(env, out, 0, v);
  vopi_create_int32(env, nonblocking, &v);
  vopi_set_element(env, out, 1, v);
  vopi_create_int32(env, blocking, &v);
  vopi_set_element(env, out, 2, v);
  vopi_create_int32(env, after, &v);
  vopi_set_element(env, out, 3, v);
  return out;
}

/* --- abort with items still queued: they go to the add-on with a NULL
 * environment, never to the script; the thread finalizer runs once. */
static int abort_null_env = 0, abort_js = 0, abort_finalized = 0;

/* Items carry NULL data here, so there is nothing to free and counting is enough. */
static void CountingCallJs(vopi_env env, vopi_value js_cb, void* context,
                           void* data) {
  if (env == NULL) abort_null_env++;
  else abort_js++;
}

static void AbortFinalize(vorn_api_basic_env env, void* data, void* hint) {
  abort_finalized++;
}

static vopi_value AbortWithQueued(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], name;
  vopi_threadsafe_function f;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_create_string_utf8(env, "abort", VOPI_AUTO_LENGTH, &name));
  /* A limit of 0 means an unbounded queue, so none of the five nonblocking calls is refused for
     lack of room. */
  CALL(vopi_create_threadsafe_function(env, argv[0], NULL, name, 0, 1, NULL,
                                       AbortFinalize, NULL, CountingCallJs,
                                       &f));
  for (int i = 0; i < 5; i++)
    CALL(vopi_call_threadsafe_function(f, NULL, vopi_call_nonblocking));
  /* The loop has had no turn since the items were queued, so all five are still waiting.
     Afterwards the counts are 5, 0 and 1; a second run adds to them and gives 10, 0 and 2. */
  CALL(vopi_release_threadsafe_function(f, vopi_release_abort));
  return NULL;
}

/* Has to be called after the loop has handled the abort, or the counts are still incomplete. */
static vopi_value AbortCounts(vopi_env env, vopi_callback_info info) {
  vopi_value out, v;
  struct uv_loop_s* loop = NULL;
  CALL(vopi_create_array(env, &out));
  vopi_create_int32(env, abort_null_env, &v);
  vopi_set_element(env, out, 0, v);
  vopi_create_int32(env, abort_js, &v);
  vopi_set_element(env, out, 1, v);
  vopi_create_int32(env, abort_finalized, &v);
  vopi_set_element(env, out, 2, v);
  /* The pointer starts as NULL, so the fourth element is true if the call supplied a loop. */
  vopi_get_uv_event_loop(env, &loop);
  vopi_get_boolean(env, loop != NULL, &v);
  vopi_set_element(env, out, 3, v);
  return out;
}

/* --- exceptions left by callbacks the loop runs */
static vopi_value CallOnce(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], name;
  vopi_threadsafe_function f;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_create_string_utf8(env, "once", VOPI_AUTO_LENGTH, &name));
  CALL(vopi_create_threadsafe_function(env, argv[0], NULL, name, 0, 1, NULL,
                                       NULL, NULL, NULL, &f));
  CALL(vopi_call_threadsafe_function(f, NULL, vopi_call_nonblocking));
  /* Released in normal mode, so the one queued call still reaches the script function, and what it
     throws surfaces from the loop. */
  CALL(vopi_release_threadsafe_function(f, vopi_release_normal));
  return NULL;
}

/* The work needs an execute step, but this probe is about the completion. */
static void Nothing(vopi_env env, void* data) {}

/* Cleans up before calling, unlike Complete: the callback may leave an exception pending, and
   nothing remains to be done after it. The cb handle outlives the deleted reference. */
static void CompleteThrows(vopi_env env, vopi_status status, void* data) {
  Job* job = data;
  vopi_value cb, global;
  vopi_get_reference_value(env, job->callback, &cb);
  vopi_get_global(env, &global);
  vopi_delete_reference(env, job->callback);
  vopi_delete_async_work(env, job->work);
  free(job);
  vopi_call_function(env, global, cb, 0, NULL, NULL);
}

static vopi_value WorkThatThrows(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], name;
  Job* job = calloc(1, sizeof *job);
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  vopi_create_reference(env, argv[0], 1, &job->callback);
  vopi_create_string_utf8(env, "throws", VOPI_AUTO_LENGTH, &name);
  CALL(vopi_create_async_work(env, NULL, name, Nothing, CompleteThrows, job,
                              &job->work));
  CALL(vopi_queue_async_work(env, job->work));
  return NULL;
}

/* --- an environment used from another thread */
static vopi_env foreign_env;
/* Written by the second thread and read after the join, which makes the value visible here without
   a lock. */
static vopi_status foreign_status;

static void* UseEnv(void* arg) {
  vopi_value v;
  foreign_status = vopi_create_object(foreign_env, &v);
  return NULL;
}

static vopi_value WrongThread(vopi_env env, vopi_callback_info info) {
  pthread_t t;
  vopi_value v;
  foreign_env = env;
  /* The new thread makes its call while this one waits in the join, so the two do not use env at
     the same time. */
  pthread_create(&t, NULL, UseEnv, NULL);
  pthread_join(t, NULL);
  vopi_create_int32(env, foreign_status, &v);
  return v;
}

/* --- asynchronous cleanup hooks */
static vopi_async_cleanup_hook_handle never_called;

/* Removing the handle tells the environment that this hook has finished, so teardown can go on. */
static void AsyncHook(vopi_async_cleanup_hook_handle handle, void* arg) {
  printf("async hook %s\n", (const char*)arg);
  fflush(stdout);
  vopi_remove_async_cleanup_hook(handle);
}

/* --- cleanup hooks print in the order they run */
static void Hook(void* arg) {
  printf("cleanup %s\n", (const char*)arg);
  /* Flushed at once, so the lines appear in order even when stdout is a pipe and the process is
     ending. */
  fflush(stdout);
}

/* Registers the hooks at load time. The "removed" hook is taken back immediately, so its text must
   not be printed, while "runs" gets its handle as an argument when it is called. */
VOPI_MODULE_INIT {
  vopi_property_descriptor props[] = {
      {"runPair", NULL, RunPair, NULL, NULL, NULL, vopi_default_method, NULL},
      {"startFeed", NULL, StartFeed, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"finalized", NULL, Finalized, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"wouldDeadlock", NULL, WouldDeadlock, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"callOnce", NULL, CallOnce, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"abortWithQueued", NULL, AbortWithQueued, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"abortCounts", NULL, AbortCounts, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"workThatThrows", NULL, WorkThatThrows, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"wrongThread", NULL, WrongThread, NULL, NULL, NULL, vopi_default_method,
       NULL},
  };
  vopi_add_async_cleanup_hook(env, AsyncHook, "removed", &never_called);
  vopi_remove_async_cleanup_hook(never_called);
  vopi_add_async_cleanup_hook(env, AsyncHook, "runs", NULL);
  vopi_add_env_cleanup_hook(env, Hook, "first");
  vopi_add_env_cleanup_hook(env, Hook, "second");
  vopi_define_properties(env, exports, sizeof props / sizeof props[0], props);
  return exports;
}
