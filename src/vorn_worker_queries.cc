// Questions the parent asks a running worker: CPU usage, heap statistics,
// profiles and heap snapshots. Each request is a taker object on the parent
// thread; the work runs on the worker thread as an interrupt of its
// environment and the answer comes back as an unreferenced thread-safe
// immediate that calls the taker's "ondone". An outstanding question never
// keeps the parent alive.
#include <sys/resource.h>

#include <cerrno>
#include <cinttypes>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "heap_utils.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_profiling.h"
#include "vorn_worker.h"

namespace vorn {
namespace worker {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Uint32;
using v8::Value;

// Carries a question from the parent thread to the worker thread and its answer back. Each query
// method reads its arguments on the parent thread, then gives QueueRequest two functions: one that
// collects plain data in the worker's environment, and one that turns this data into values of the
// parent's isolate. QueueRequest ties both to a taker object, returns that object to script at
// once and later calls its "ondone". Values of one isolate must not cross to the other thread, so
// only text, numbers and owned native objects travel. CreateTakerTemplates must have run before
// the first request.
template <typename Fn>
bool Worker::RunOnWorkerThread(Fn&& cb) {
  // The lock covers both the test and the request, so no other holder of mutex_ can clear env_
  // between them. False means that the callback was not queued and will not run.
  std::lock_guard<std::mutex> lock(mutex_);
  if (env_ == nullptr) return false;
  env_->RequestInterrupt(std::forward<Fn>(cb));
  return true;
}

// Offers RunOnWorkerThread with a fixed signature. std::function accepts only copyable callables,
// a limit the template does not add by itself.
bool Worker::QueueOnWorkerThread(std::function<void(Environment*)> cb) {
  return RunOnWorkerThread(std::move(cb));
}

namespace {

// Each entry gives the class name, the suffix of its async provider and the name of its template
// slot in IsolateData. The list is expanded twice, for the classes and in CreateTakerTemplates, so
// a new entry also needs the matching provider and slot accessors.
#define WORKER_TAKERS(V)                                          \
  V(WorkerHeapSnapshotTaker, WORKERHEAPSNAPSHOT,                  \
    worker_heap_snapshot_taker_template)                          \
  V(WorkerHeapStatisticsTaker, WORKERHEAPSTATISTICS,              \
    worker_heap_statistics_taker_template)                        \
  V(WorkerCpuUsageTaker, WORKERCPUUSAGE, worker_cpu_usage_taker_template) \
  V(WorkerCpuProfileTaker, WORKERCPUPROFILE,                      \
    worker_cpu_profile_taker_template)                            \
  V(WorkerHeapProfileTaker, WORKERHEAPPROFILE,                    \
    worker_heap_profile_taker_template)

#define V(Name, Provider, Template)                               \
  class Name : public AsyncWrap {                                 \
   public:                                                        \
    Name(Environment* env, Local<Object> wrap)                    \
        : AsyncWrap(env, wrap, AsyncWrap::PROVIDER_##Provider) {} \
    SET_NO_MEMORY_INFO()                                          \
    SET_MEMORY_INFO_NAME(Name)                                    \
    SET_SELF_SIZE(Name)                                           \
  };
// The classes have no behaviour of their own; separate types give each kind of request its own
// async provider and name.
WORKER_TAKERS(V)
#undef V

// The answer of one request, built on the parent thread from what the
// worker thread produced. Fewer than zero arguments: building them failed
// and "ondone" is not called.
struct Answer {
  // Number of entries of argv in use, at most two. The handles are local, so an Answer is valid
  // only inside the handle scope that QueueRequest opens around `reply`.
  int argc = 0;
  Local<Value> argv[2];
};

// Queues `work(worker environment)` on the worker thread and hands its
// result to `answer(parent environment, result)` back on the parent
// thread. Returns the taker's object, or nothing when the worker does not
// run (the taker is then freed at once).
template <typename Taker, typename Work, typename Reply>
void QueueRequest(const FunctionCallbackInfo<Value>& args, Worker* w,
                  Local<ObjectTemplate> templ, Work work, Reply reply) {
  // This is the parent's environment, the one that owns the Worker object; the member env_ used by
  // RunOnWorkerThread is the worker's own. Mixing them up would run a step on the wrong thread's
  // isolate.
  Environment* env = w->env();
  Local<Object> wrap;
  {
    // Makes the Worker the async trigger of the taker created below.
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_id_scope(w);
    if (!templ->NewInstance(env->context()).ToLocal(&wrap)) return;
  }
  // Detached: the taker lives as long as a BaseObjectPtr holds it, not as long as script keeps the
  // wrapper. The pointer moves into the interrupt, then into the immediate, and is released after
  // the answer.
  BaseObjectPtr<Taker> taker = MakeDetachedBaseObject<Taker>(env, wrap);
  bool queued = w->RunOnWorkerThread(
      [taker = std::move(taker), env, work = std::move(work),
       reply = std::move(reply)](Environment* worker_env) mutable {
        // Runs on the worker thread. The result must not hold handles of the worker's isolate,
        // because it is moved into a callback that runs on the parent thread.
        auto result = work(worker_env);
        // The worker thread only carries the taker; it is released on the
        // parent thread, whether the immediate runs or is dropped there.
        env->SetImmediateThreadsafe(
            [taker = std::move(taker), result = std::move(result),
             reply = std::move(reply)](Environment* env) mutable {
              Isolate* isolate = env->isolate();
              // The reply creates script values, so it needs an open handle scope and an entered
              // context of the parent's environment.
              HandleScope handle_scope(isolate);
              Context::Scope context_scope(env->context());
              AsyncHooks::DefaultTriggerAsyncIdScope trigger_id_scope(
                  taker.get());
              // The result is passed by pointer so that a reply can move out of it, as the heap
              // snapshot does with its owning pointer.
              Answer answer = reply(env, &result);
              if (answer.argc < 0) return;
              taker->MakeCallback(env->isolate_data()->ondone_string(),
                                  answer.argc, answer.argv);
            },
            CallbackFlags::kUnrefedCallback);
      });
  // If nothing was queued the return value stays undefined, which is how script can tell that no
  // "ondone" will follow.
  if (queued) args.GetReturnValue().Set(wrap);
}

// Without a prototype the result has just its own fields, so a lookup such as "toString" finds
// nothing inherited. A failure here aborts.
Local<Object> NullPrototype(Environment* env, Local<Object> object) {
  object->SetPrototype(env->context(), v8::Null(env->isolate())).Check();
  return object;
}

// Made on first use and then kept in IsolateData, so later answers reuse one template. CpuUsage
// supplies its values by position: user first, then system.
Local<v8::DictionaryTemplate> CpuUsageTemplate(IsolateData* data) {
  Local<v8::DictionaryTemplate> templ = data->cpu_usage_template();
  if (!templ.IsEmpty()) return templ;
  static constexpr std::string_view kNames[] = {"user", "system"};
  templ = v8::DictionaryTemplate::New(data->isolate(), kNames);
  data->set_cpu_usage_template(templ);
  return templ;
}

Local<v8::DictionaryTemplate> HeapStatisticsTemplate(IsolateData* data) {
  Local<v8::DictionaryTemplate> templ = data->heap_statistics_template();
  if (!templ.IsEmpty()) return templ;
  // The order is a contract with the values array in GetHeapStatistics: both have fifteen entries
  // matched by position. Adding or moving a name here without the same change there would put
  // numbers under the wrong names.
  static constexpr std::string_view kNames[] = {
      "total_heap_size",
      "total_heap_size_executable",
      "total_physical_size",
      "total_available_size",
      "used_heap_size",
      "heap_size_limit",
      "malloced_memory",
      "peak_malloced_memory",
      "does_zap_garbage",
      "number_of_native_contexts",
      "number_of_detached_contexts",
      "total_global_handles_size",
      "used_global_handles_size",
      "external_memory",
      "total_allocated_bytes",
  };
  templ = v8::DictionaryTemplate::New(data->isolate(), kNames);
  data->set_heap_statistics_template(templ);
  return templ;
}

// Failure gives an empty handle, not an empty string; callers must test IsEmpty() before use. Text
// longer than the engine's string limit is one such case.
Local<Value> StringOrEmpty(Isolate* isolate, const std::string& text) {
  Local<String> result;
  if (!String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                           static_cast<int>(text.size()))
           .ToLocal(&result)) {
    return Local<Value>();
  }
  return result;
}

// The answer to a profile stop: (null, the profile's text), or the error
// saying no profile was started.
template <typename NotStarted>
Answer ProfileStopAnswer(Environment* env,
                         const std::optional<std::string>& profile,
                         NotStarted not_started) {
  Isolate* isolate = env->isolate();
  Answer answer;
  answer.argc = 2;
  // Only a missing optional means that no profile was started; an empty text would still count as
  // a result.
  if (!profile.has_value()) {
    answer.argv[0] = not_started(isolate);
    answer.argv[1] = v8::Undefined(isolate);
    return answer;
  }
  answer.argv[0] = v8::Null(isolate);
  answer.argv[1] = StringOrEmpty(isolate, *profile);
  // The text could not become a string, so the negative count makes QueueRequest skip "ondone".
  if (answer.argv[1].IsEmpty()) answer.argc = -1;
  return answer;
}

}  // namespace

void Worker::CpuUsage(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // Plain data that can be moved between threads. err is 0 or a negated errno, which is the form
  // libuv uses for its error codes on this platform.
  struct Usage {
    int err = 0;
    rusage usage{};
  };
  QueueRequest<WorkerCpuUsageTaker>(
      args, w, w->env()->isolate_data()->worker_cpu_usage_taker_template(),
      [](Environment*) {
        Usage result;
        // The worker thread's own times, not the whole process's.
        if (getrusage(RUSAGE_THREAD, &result.usage) != 0) result.err = -errno;
        return result;
      },
      [](Environment* env, Usage* result) {
        Isolate* isolate = env->isolate();
        Answer answer;
        answer.argc = 2;
        // The exception is built here, not in the worker, since it has to belong to the parent's
        // isolate.
        if (result->err != 0) {
          answer.argv[0] =
              UVException(isolate, result->err, "uv_getrusage_thread");
          answer.argv[1] = v8::Undefined(isolate);
          return answer;
        }
        // Seconds and microseconds are joined into one count of microseconds: 2 s and 500 us give
        // 2000500.
        auto micros = [](const timeval& time) {
          return 1e6 * static_cast<double>(time.tv_sec) +
                 static_cast<double>(time.tv_usec);
        };
        // User time comes first and system time second, to match the names in CpuUsageTemplate.
        v8::MaybeLocal<Value> values[] = {
            Number::New(isolate, micros(result->usage.ru_utime)),
            Number::New(isolate, micros(result->usage.ru_stime)),
        };
        Local<Object> object = CpuUsageTemplate(env->isolate_data())
                                   ->NewInstance(env->context(), values);
        answer.argv[0] = v8::Null(isolate);
        answer.argv[1] = NullPrototype(env, object);
        return answer;
      });
}

void Worker::GetHeapStatistics(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  QueueRequest<WorkerHeapStatisticsTaker>(
      args, w,
      w->env()->isolate_data()->worker_heap_statistics_taker_template(),
      [](Environment* worker_env) {
        // The statistics are read on the thread that runs the isolate. They are plain numbers, so
        // the parent can read them after the worker has moved on.
        auto stats = std::make_unique<v8::HeapStatistics>();
        worker_env->isolate()->GetHeapStatistics(stats.get());
        return stats;
      },
      [](Environment* env, std::unique_ptr<v8::HeapStatistics>* result) {
        Isolate* isolate = env->isolate();
        v8::HeapStatistics* s = result->get();
        // Script numbers are doubles, so sizes are exact up to 2^53 bytes.
        auto num = [&](size_t value) -> MaybeLocal<Value> {
          return Number::New(isolate, static_cast<double>(value));
        };
        // "external_memory" comes after the global-handle sizes.
        MaybeLocal<Value> values[] = {
            num(s->total_heap_size()),
            num(s->total_heap_size_executable()),
            num(s->total_physical_size()),
            num(s->total_available_size()),
            num(s->used_heap_size()),
            num(s->heap_size_limit()),
            num(s->malloced_memory()),
            num(s->peak_malloced_memory()),
            v8::Boolean::New(isolate, s->does_zap_garbage() != 0),
            num(s->number_of_native_contexts()),
            num(s->number_of_detached_contexts()),
            num(s->total_global_handles_size()),
            num(s->used_global_handles_size()),
            num(s->external_memory()),
            num(s->total_allocated_bytes()),
        };
        Local<Object> object = HeapStatisticsTemplate(env->isolate_data())
                                   ->NewInstance(env->context(), values);
        Answer answer;
        // One argument and no error slot, unlike CpuUsage: the collecting step has no failure to
        // report.
        answer.argc = 1;
        answer.argv[0] = NullPrototype(env, object);
        return answer;
      });
}

void Worker::StartCpuProfile(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // Parsed here because `args` is valid only during this call; the request carries a copy of the
  // options.
  CpuProfileOptions options = ParseCpuProfileOptions(args);
  QueueRequest<WorkerCpuProfileTaker>(
      args, w, w->env()->isolate_data()->worker_cpu_profile_taker_template(),
      [options](Environment* worker_env) {
        // The qualifier is needed: inside a member function the plain name would find
        // Worker::StartCpuProfile.
        return vorn::StartCpuProfile(worker_env, options);
      },
      [](Environment* env, v8::CpuProfilingResult* result) {
        Isolate* isolate = env->isolate();
        Answer answer;
        answer.argc = 2;
        answer.argv[0] = v8::Null(isolate);
        answer.argv[1] = v8::Undefined(isolate);
        // The status picks the pair: started gives (null, id), too many profilers gives (error,
        // undefined), and another status leaves (null, undefined). The id is what StopCpuProfile
        // expects later.
        if (result->status == v8::CpuProfilingStatus::kStarted) {
          answer.argv[1] = Uint32::NewFromUnsigned(isolate, result->id);
        } else if (result->status ==
                   v8::CpuProfilingStatus::kErrorTooManyProfilers) {
          answer.argv[0] = ERR_CPU_PROFILE_TOO_MANY(isolate);
        }
        return answer;
      });
}

void Worker::StopCpuProfile(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // An id that is not an unsigned 32-bit integer aborts the process, so the calling script must
  // have checked it.
  CHECK(args[0]->IsUint32());
  v8::ProfilerId id = args[0].As<Uint32>()->Value();
  QueueRequest<WorkerCpuProfileTaker>(
      args, w, w->env()->isolate_data()->worker_cpu_profile_taker_template(),
      [id](Environment* worker_env) {
        std::optional<std::string> text;
        // A null profile leaves the text unset, which ProfileStopAnswer turns into the not-started
        // error.
        if (v8::CpuProfile* profile = vorn::StopCpuProfile(worker_env, id)) {
          // The profile belongs to the worker's isolate, so it is turned into text and deleted on
          // this thread; only the text goes to the parent.
          text = SerializeCpuProfile(profile);
          profile->Delete();
        }
        return text;
      },
      [](Environment* env, std::optional<std::string>* profile) {
        return ProfileStopAnswer(env, *profile, [](Isolate* isolate) {
          return ERR_CPU_PROFILE_NOT_STARTED(isolate);
        });
      });
}

void Worker::StartHeapProfile(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  HeapProfileOptions options = ParseHeapProfileOptions(args);
  QueueRequest<WorkerHeapProfileTaker>(
      args, w, w->env()->isolate_data()->worker_heap_profile_taker_template(),
      [options](Environment* worker_env) {
        // The engine returns false when sampling is already running in this isolate; the reply
        // reports that as an error.
        return worker_env->isolate()->GetHeapProfiler()->StartSamplingHeapProfiler(
            options.sample_interval, options.stack_depth,
            static_cast<v8::HeapProfiler::SamplingFlags>(options.flags));
      },
      [](Environment* env, bool* started) {
        Answer answer;
        answer.argc = 1;
        // "ondone" gets a single argument, null or the error. The casts give both arms of the
        // conditional the same type.
        answer.argv[0] =
            *started ? v8::Null(env->isolate()).As<Value>()
                     : ERR_HEAP_PROFILE_HAVE_BEEN_STARTED(
                           env->isolate(), "heap profiler have been started")
                           .As<Value>();
        return answer;
      });
}

void Worker::StopHeapProfile(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  QueueRequest<WorkerHeapProfileTaker>(
      args, w, w->env()->isolate_data()->worker_heap_profile_taker_template(),
      [](Environment* worker_env) {
        std::ostringstream out;
        std::optional<std::string> text;
        // The text is set only when serialization succeeds, so a false result reaches script as
        // the not-started error.
        if (SerializeHeapProfile(worker_env->isolate(), out)) text = out.str();
        return text;
      },
      [](Environment* env, std::optional<std::string>* profile) {
        return ProfileStopAnswer(env, *profile, [](Isolate* isolate) {
          return ERR_HEAP_PROFILE_NOT_STARTED(isolate);
        });
      });
}

// The snapshot is taken on the worker thread; its copy of the heap holds
// no engine values, so the parent reads it as a stream of its own. A
// snapshot that cannot be taken gives "ondone" no stream.
void Worker::TakeHeapSnapshot(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsUint8Array());
  // The option bytes are read on the parent thread, where the array lives, and travel as a plain
  // copy.
  v8::HeapProfiler::HeapSnapshotOptions options =
      heap::GetHeapSnapshotOptions(args[0]);
  DebugPrint(w, "Worker %" PRIu64 " taking heap snapshot", w->thread_id());
  QueueRequest<WorkerHeapSnapshotTaker>(
      args, w,
      w->env()->isolate_data()->worker_heap_snapshot_taker_template(),
      [options](Environment* worker_env) {
        // The owning pointer goes along with the request, so the snapshot is still released if the
        // answer is dropped before a stream takes it.
        return heap::HeapSnapshotPointer(
            worker_env->isolate()->GetHeapProfiler()->TakeHeapSnapshot(options));
      },
      [](Environment* env, heap::HeapSnapshotPointer* snapshot) {
        Answer answer;
        answer.argc = 1;
        answer.argv[0] = v8::Undefined(env->isolate());
        Local<Object> stream;
        // The pointer is tested before it is moved into the stream. A null snapshot or a failed
        // stream keeps the undefined set above, and "ondone" is still called.
        if (*snapshot &&
            heap::CreateHeapSnapshotStream(env, std::move(*snapshot)).ToLocal(&stream))
          answer.argv[0] = stream;
        return answer;
      });
}

void CreateTakerTemplates(IsolateData* isolate_data) {
  Isolate* isolate = isolate_data->isolate();
  // The instance templates are made once per isolate.
#define V(Name, Provider, Template)                                       \
  if (isolate_data->Template().IsEmpty()) {                               \
    Local<FunctionTemplate> t = FunctionTemplate::New(isolate);           \
    t->InstanceTemplate()->SetInternalFieldCount(                         \
        Name::kInternalFieldCount);                                       \
    t->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));          \
    t->SetClassName(OneByteString(isolate, #Name));                       \
    isolate_data->set_##Template(t->InstanceTemplate());                  \
  }
  // Expands to one guarded block per taker. The guard keeps an existing template when a further
  // context of the isolate loads the binding, and the class name seen by script is the C++ name.
  WORKER_TAKERS(V)
#undef V
}

}  // namespace worker
}  // namespace vorn
