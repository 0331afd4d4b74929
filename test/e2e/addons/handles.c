/* Handles used again after they were freed, and producers blocking on a
 * bounded thread-safe function queue. */
#include <pthread.h>
#include <stdlib.h>
#include <vopi.h>

/* Uses handles after the call that freed them, and lets four threads push into one bounded queue.
   FreedHandles makes each first and second call within one run, while a thread-safe function is
   freed by the loop, so MakeGone and UseGone must be called in that order with a turn of the loop
   between them. StartProducers returns while its threads still work, and Counts reads their
   progress. The external memory test likewise counts its finalizer in a static that another method
   returns. Results go by position through Put, so their order matters to the test. */
static vopi_value Num(vopi_env env, double d) {
  vopi_value v;
  vopi_create_double(env, d, &v);
  return v;
}

static void Put(vopi_env env, vopi_value out, uint32_t* n, double d) {
  vopi_set_element(env, out, (*n)++, Num(env, d));
}

/* Every freeing call, made a second time on the same handle: each second
 * call must answer vopi_invalid_argument (1) and touch nothing. */
static void Nothing(vopi_env env, void* data) {}
static void NoCleanup(vopi_async_cleanup_hook_handle handle, void* arg) {}

static vopi_value FreedHandles(vopi_env env, vopi_callback_info info) {
  vopi_value out, obj, value, promise;
  /* The 7 is a marker: it must survive the refused ref and unref calls below, which would
     otherwise store a new count. */
  uint32_t n = 0, count = 7;
  vopi_create_array(env, &out);
  vopi_create_object(env, &obj);

  vopi_ref ref;
  vopi_create_reference(env, obj, 1, &ref);
  Put(env, out, &n, vopi_delete_reference(env, ref));
  Put(env, out, &n, vopi_delete_reference(env, ref));
  Put(env, out, &n, vopi_reference_ref(env, ref, &count));
  Put(env, out, &n, vopi_reference_unref(env, ref, &count));
  /* Set to obj beforehand, so the check after the call can tell that a refused read did not
     replace it. */
  value = obj;
  Put(env, out, &n, vopi_get_reference_value(env, ref, &value));
  Put(env, out, &n, count == 7 && value == obj);
  /* A pointer that was never a reference. */
  Put(env, out, &n, vopi_delete_reference(env, (vopi_ref)&count));

  vopi_deferred deferred;
  vopi_create_promise(env, &deferred, &promise);
  /* Settling a promise uses up its deferred, so the reject that follows must be refused although
     it is a different call. */
  Put(env, out, &n, vopi_resolve_deferred(env, deferred, obj));
  Put(env, out, &n, vopi_reject_deferred(env, deferred, obj));

  vopi_value name;
  vopi_create_string_utf8(env, "probe", VOPI_AUTO_LENGTH, &name);
  vopi_async_work work;
  /* The work is never queued, so Nothing does not run and the work can be deleted at once. */
  vopi_create_async_work(env, NULL, name, Nothing, NULL, NULL, &work);
  Put(env, out, &n, vopi_delete_async_work(env, work));
  Put(env, out, &n, vopi_delete_async_work(env, work));
  Put(env, out, &n, vopi_queue_async_work(env, work));

  vopi_async_context context;
  vopi_callback_scope scope;
  vopi_async_init(env, NULL, name, &context);
  vopi_open_callback_scope(env, obj, context, &scope);
  Put(env, out, &n, vopi_close_callback_scope(env, scope));
  vopi_open_callback_scope(env, obj, context, &scope);
  /* A second scope inside the first. Closing other twice while scope is still open checks that the
     repeated close does not take the outer one instead; the close of scope after it must therefore
     still succeed. */
  vopi_callback_scope other;
  vopi_open_callback_scope(env, obj, context, &other);
  Put(env, out, &n, vopi_close_callback_scope(env, other));
  Put(env, out, &n, vopi_close_callback_scope(env, other));
  Put(env, out, &n, vopi_close_callback_scope(env, scope));
  Put(env, out, &n, vopi_async_destroy(env, context));
  Put(env, out, &n, vopi_async_destroy(env, context));
  /* Opening a scope needs a living context, and this one has just been destroyed. */
  Put(env, out, &n, vopi_open_callback_scope(env, obj, context, &scope));

  vopi_escapable_handle_scope escapable;
  vopi_open_escapable_handle_scope(env, &escapable);
  Put(env, out, &n, vopi_close_escapable_handle_scope(env, escapable));
  /* The scope is already closed, so it has no outer scope left to hand obj to. */
  Put(env, out, &n, vopi_escape_handle(env, escapable, obj, &value));

  vopi_async_cleanup_hook_handle hook;
  vopi_add_async_cleanup_hook(env, NoCleanup, NULL, &hook);
  Put(env, out, &n, vopi_remove_async_cleanup_hook(hook));
  Put(env, out, &n, vopi_remove_async_cleanup_hook(hook));
  return out;
}

/* A thread-safe function that the loop frees; the test asks again after a
 * turn of the loop, when it is gone. */
static vopi_threadsafe_function gone;

static void DropAll(vopi_env env, vopi_value js_cb, void* context,
                    void* data) {}

static vopi_value MakeGone(vopi_env env, vopi_callback_info info) {
  vopi_value name;
  vopi_create_string_utf8(env, "gone", VOPI_AUTO_LENGTH, &name);
  /* No JavaScript function is given, so DropAll has to be there as the callback. The thread count
     of 1 stands for this function's own use. */
  vopi_create_threadsafe_function(env, NULL, NULL, name, 0, 1, NULL, NULL,
                                  NULL, DropAll, &gone);
  /* Gives up the only use, which lets the loop free the function. gone keeps the old pointer on
     purpose, for UseGone to try. */
  vopi_release_threadsafe_function(gone, vopi_release_normal);
  return NULL;
}

/* Tries the four operations on the stale pointer. MakeGone must have run first, or gone would
   still be NULL. */
static vopi_value UseGone(vopi_env env, vopi_callback_info info) {
  vopi_value out;
  uint32_t n = 0;
  void* context;
  vopi_create_array(env, &out);
  Put(env, out, &n, vopi_call_threadsafe_function(gone, NULL, 0));
  Put(env, out, &n, vopi_acquire_threadsafe_function(gone));
  Put(env, out, &n, vopi_release_threadsafe_function(gone, 0));
  Put(env, out, &n, vopi_get_threadsafe_function_context(gone, &context));
  return out;
}

/* External memory longer than the engine can hold: a failed status with
 * an exception, and the finalizer still runs once. */
static int external_finalized;
/* Stands in for 2^40 bytes. It is static, so ExternalDone only counts and must not free it. */
static char external_byte;

static void ExternalDone(vorn_api_basic_env env, void* data, void* hint) {
  external_finalized++;
}

static vopi_value HugeExternal(vopi_env env, vopi_callback_info info) {
  /* buffer starts as NULL so that the result can show that the failed call stored nothing. */
  vopi_value out, buffer = NULL, error;
  uint32_t n = 0;
  bool pending = false;
  vopi_status status = vopi_create_external_buffer(
      env, (size_t)1 << 40, &external_byte, ExternalDone, NULL, &buffer);
  vopi_is_exception_pending(env, &pending);
  /* Cleared before the array is made, since the calls below should not run with an exception
     pending. error is set only on this path, hence the same test before it is stored. */
  if (pending) vopi_get_and_clear_last_exception(env, &error);
  vopi_create_array(env, &out);
  Put(env, out, &n, status != vopi_ok);
  Put(env, out, &n, pending);
  Put(env, out, &n, buffer == NULL);
  if (pending) vopi_set_element(env, out, n++, error);
  return out;
}

static vopi_value ExternalFinalized(vopi_env env, vopi_callback_info info) {
  return Num(env, external_finalized);
}

/* Producers blocking on a bounded queue: every call must get through. */
#define PRODUCERS 4
/* Four producers make 4 * 2000 = 8000 calls in all, so a finished run should show 8000 delivered
   and 0 failed. */
#define CALLS 2000

static vopi_threadsafe_function feed;
static pthread_t producers[PRODUCERS];
/* failed is raised by the producer threads at the same time and needs the atomic add; delivered
   changes only in Count, which runs on the loop's thread. */
static long delivered, failed;

/* A NULL env means the item is being discarded at shutdown, so it does not count as delivered. */
static void Count(vopi_env env, vopi_value js_cb, void* context, void* data) {
  if (env != NULL) delivered++;
}

static void* Produce(void* arg) {
  for (int i = 0; i < CALLS; i++) {
    if (vopi_call_threadsafe_function(feed, NULL, vopi_call_blocking) !=
        vopi_ok)
      __atomic_add_fetch(&failed, 1, __ATOMIC_SEQ_CST);
  }
  /* Each thread gives back its own use. The function was created with PRODUCERS uses, so it can
     end only after the last thread has made all its calls. */
  vopi_release_threadsafe_function(feed, vopi_release_normal);
  return NULL;
}

/* Runs as the finalizer, after the last release, when each thread has nothing left to do but
   return, so the joins do not wait long. */
static void Joined(vorn_api_basic_env env, void* data, void* hint) {
  for (int i = 0; i < PRODUCERS; i++) pthread_join(producers[i], NULL);
}

static vopi_value StartProducers(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], name;
  uint32_t queue;
  vopi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  /* The test chooses the queue bound; one far below 8000 makes the producers block on a full
     queue. */
  vopi_get_value_uint32(env, argv[0], &queue);
  vopi_create_string_utf8(env, "feed", VOPI_AUTO_LENGTH, &name);
  /* feed must be set before the first thread starts, because Produce reads it without any lock. */
  vopi_create_threadsafe_function(env, NULL, NULL, name, queue, PRODUCERS,
                                  NULL, Joined, NULL, Count, &feed);
  for (int i = 0; i < PRODUCERS; i++)
    pthread_create(&producers[i], NULL, Produce, NULL);
  return NULL;
}

static vopi_value Counts(vopi_env env, vopi_callback_info info) {
  vopi_value out;
  uint32_t n = 0;
  vopi_create_array(env, &out);
  Put(env, out, &n, delivered);
  Put(env, out, &n, failed);
  return out;
}

VOPI_MODULE_INIT {
  vopi_property_descriptor props[] = {
      {"freedHandles", NULL, FreedHandles, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"makeGone", NULL, MakeGone, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"useGone", NULL, UseGone, NULL, NULL, NULL, vopi_default_method, NULL},
      {"startProducers", NULL, StartProducers, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"counts", NULL, Counts, NULL, NULL, NULL, vopi_default_method, NULL},
      {"hugeExternal", NULL, HugeExternal, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"externalFinalized", NULL, ExternalFinalized, NULL, NULL, NULL,
       vopi_default_method, NULL},
  };
  vopi_define_properties(env, exports, sizeof props / sizeof props[0], props);
  return exports;
}
