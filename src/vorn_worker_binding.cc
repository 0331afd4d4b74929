// The binding "worker": the Worker class (its constructor decides the
// worker's variables, options and limits), the facts of the current thread
// and the port through which a worker's bootstrap reaches its parent.
#include <cstring>

#include "env-inl.h"
#include "permission/permission.h"
#include "util.h"
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_options.h"
#include "vorn_perf.h"
#include "vorn_realm.h"
#include "vorn_worker.h"

namespace vorn {
namespace worker {

using v8::Array;
using v8::Context;
using v8::Float64Array;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Builds the native side of a Worker object and tells script what the current thread is.
// Worker::New settles the variable store first, because the options are then read from that store,
// and creates the native Worker after the steps that can return early. A bad option is not thrown:
// the error list is left as a property on the object under construction and New returns. The
// limits getter hands out copies, and the two loop-time getters hold mutex_ while they use env_.
// Initialize also creates the taker templates that the worker queries instantiate later.
std::string OptionalString(Environment* env, Local<Value> value) {
  if (value->IsNullOrUndefined()) return std::string();
  Utf8Value text(env->isolate(), value);
  return std::string(*text, text.length());
}

// The array is filled before it is attached, so a failed conversion or store leaves `target`
// without the property instead of with a partial list.
void SetStringArray(Environment* env, Local<Object> target, const char* name,
                    const std::vector<std::string>& list) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Array> array = Array::New(isolate, static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    Local<String> item;
    if (!String::NewFromUtf8(isolate, list[i].data(), v8::NewStringType::kNormal,
                             static_cast<int>(list[i].size()))
             .ToLocal(&item) ||
        array->Set(context, static_cast<uint32_t>(i), item).IsNothing()) {
      return;
    }
  }
  if (target->Set(context, OneByteString(isolate, name), array).IsNothing()) return;
}

}  // namespace

// new Worker(url, env, execArgv, resourceLimits, trackUnmanagedFds,
//            isInternal, name)
void Worker::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = env->context();
  bool is_internal = args[5]->IsTrue();
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // The runtime's own workers (loader hooks) are not the script's to ask.
  if (!is_internal &&
      !permission::CheckOrThrow(env, permission::PermissionScope::kWorkerThreads, ""))
    return;

  // Checked before any store or option is built, so this failure leaves nothing to undo.
  if (env->isolate_data()->platform() == nullptr) {
    THROW_ERR_MISSING_PLATFORM_FOR_WORKER(env);
    return;
  }
  CHECK(!env->isolate_data()->builds_snapshot());

  std::string url = OptionalString(env, args[0]);
  std::string name = OptionalString(env, args[6]);

  // null: a copy of the parent's variables; an object: exactly those; else
  // the parent's own store, shared.
  std::shared_ptr<KVStore> env_vars;
  // Null and undefined part ways here: undefined fails both tests and lands in the last branch,
  // where the worker and its parent use one store.
  if (args[1]->IsNull()) {
    env_vars = env->env_vars()->Clone(isolate);
  } else if (args[1]->IsObject()) {
    env_vars = KVStore::CreateMapKVStore();
    // Nothing means the object could not be copied; construction ends here, before a native Worker
    // exists.
    if (env_vars->AssignFromObject(context, args[1].As<Object>()).IsNothing())
      return;
  } else {
    env_vars = env->env_vars();
  }
  if (env_vars == nullptr) {
    THROW_ERR_OPERATION_FAILED(env, "Failed to copy environment variables");
    return;
  }

  std::shared_ptr<PerIsolateOptions> per_isolate_opts;
  std::vector<std::string> exec_argv_out;
  // Options are parsed afresh when the caller passes its own variables or its own arguments. Null
  // is not an object, so (env null, execArgv undefined) takes the else branch and clones the
  // parent's options, while (env undefined, execArgv an array) comes in here and reads the shared
  // store.
  if (args[1]->IsObject() || args[2]->IsArray()) {
    per_isolate_opts = std::make_shared<PerIsolateOptions>();
    // The lookup goes to the worker's store, not to the process environment, so variables given by
    // the caller take effect; a missing one reads as an empty string.
    HandleEnvOptions(per_isolate_opts->per_env, [&env_vars](const char* name) {
      return env_vars->Get(name).value_or(std::string());
    });

    // The worker's own VORN_OPTIONS, when its variables differ.
    std::vector<std::string> errors;
    if (std::optional<std::string> text = env_vars->Get("VORN_OPTIONS")) {
      std::vector<std::string> env_argv = ParseVornOptionsEnvVar(*text, &errors);
      // The parser treats the first element as the program name. Without this blank, the first
      // real option would be taken for it.
      env_argv.insert(env_argv.begin(), std::string());
      std::vector<std::string> v8_args;
      std::optional<std::string> parent_text =
          env->env_vars()->Get("VORN_OPTIONS");
      // The wrapper shares per_isolate_opts, so per-isolate options still reach the worker, while
      // anything process-wide is stored in the wrapper and disappears with it. Text that differs
      // from the parent's is parsed straight into the per-isolate options instead.
      if (parent_text.has_value() && *parent_text == *text) {
        // Process-wide options are accepted and go nowhere.
        PerProcessOptions wrapper;
        wrapper.per_isolate = per_isolate_opts;
        options_parser::Parse(&env_argv, nullptr, &v8_args, &wrapper,
                              kAllowedInEnvvar, &errors);
      } else {
        options_parser::Parse(&env_argv, nullptr, &v8_args,
                              per_isolate_opts.get(), kAllowedInEnvvar,
                              &errors);
      }
      // Errors stop construction only if the caller supplied the variables. With an inherited
      // store they are dropped and the worker is still made.
      if (!errors.empty() && args[1]->IsObject()) {
        SetStringArray(env, args.This(), "invalidVornOptions", errors);
        return;
      }
    }

    // Again a blank program name. These arguments are parsed into the same options object after
    // VORN_OPTIONS, so they are applied on top of it.
    std::vector<std::string> exec_argv = {""};
    if (args[2]->IsArray()) {
      Local<Array> array = args[2].As<Array>();
      // ToString can run script, which may change the array, so the length is read again on each
      // pass.
      for (uint32_t i = 0; i < array->Length(); ++i) {
        Local<Value> item;
        Local<String> text;
        if (!array->Get(context, i).ToLocal(&item) ||
            !item->ToString(context).ToLocal(&text)) {
          return;
        }
        Utf8Value utf8(isolate, text);
        exec_argv.emplace_back(*utf8, utf8.length());
      }
    } else {
      // Without an array the parent's own arguments are parsed again, this time over the worker's
      // variables.
      exec_argv.insert(exec_argv.end(), env->exec_argv().begin(),
                       env->exec_argv().end());
    }

    std::vector<std::string> invalid_args;
    std::vector<std::string> parse_errors;
    options_parser::Parse(&exec_argv, &exec_argv_out, &invalid_args,
                          per_isolate_opts.get(), kDisallowedInEnvvar,
                          &parse_errors);
    // The parser puts the program name first.
    if (!invalid_args.empty()) invalid_args.erase(invalid_args.begin());
    if (!parse_errors.empty()) {
      SetStringArray(env, args.This(), "invalidExecArgv", parse_errors);
      return;
    }
    // Unknown arguments are refused only when the caller wrote them; inherited ones are ignored.
    // For execArgv ["--nope"] the parser reports ["", "--nope"], the erase leaves ["--nope"], and
    // that list becomes "invalidExecArgv". Parse errors come first, so the two lists are not
    // mixed.
    if (!invalid_args.empty() && args[2]->IsArray()) {
      SetStringArray(env, args.This(), "invalidExecArgv", invalid_args);
      return;
    }
  } else {
    // A clone, not the parent's pointer, so that the worker holds an options object of its own.
    exec_argv_out = env->exec_argv();
    per_isolate_opts = env->isolate_data()->options()->Clone();
  }

  // From here on there is no early return: what follows either succeeds or aborts the process.
  // exec_argv_out is moved from and must not be read again.
  Worker* worker = new Worker(env, args.This(), url, name, per_isolate_opts,
                              std::move(exec_argv_out), env_vars, is_internal);

  // The length check matters because CopyContents copies no more than the source holds: a shorter
  // array would leave the tail of resource_limits_ unwritten.
  CHECK(args[3]->IsFloat64Array());
  Local<Float64Array> limits = args[3].As<Float64Array>();
  CHECK_EQ(limits->Length(), static_cast<size_t>(kTotalResourceLimitCount));
  limits->CopyContents(worker->resource_limits_,
                       sizeof(worker->resource_limits_));

  CHECK(args[4]->IsBoolean());
  uint64_t parent_flags = env->flags();
  // The argument can only switch tracking on. If it is false and the parent tracks raw
  // descriptors, the worker tracks them too.
  if (args[4]->IsTrue() || (parent_flags & EnvironmentFlags::kTrackRawFds))
    worker->environment_flags_ |= EnvironmentFlags::kTrackRawFds;
  // This flag and the three below are inherited one by one; a new parent flag does not reach
  // workers until it is added here.
  if (parent_flags & EnvironmentFlags::kHideChildWindows)
    worker->environment_flags_ |= EnvironmentFlags::kHideChildWindows;
  if (parent_flags & EnvironmentFlags::kAddonsDisabled)
    worker->environment_flags_ |= EnvironmentFlags::kAddonsDisabled;
  if (parent_flags & EnvironmentFlags::kNoGlobalSearchPaths)
    worker->environment_flags_ |= EnvironmentFlags::kNoGlobalSearchPaths;
  if (parent_flags & EnvironmentFlags::kNoBrowserGlobals)
    worker->environment_flags_ |= EnvironmentFlags::kNoBrowserGlobals;
}

// The limits go through a local array into a fresh buffer, so script that writes to the result
// does not alter the worker's limits.
void Worker::GetResourceLimits(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Isolate* isolate = args.GetIsolate();
  Local<v8::ArrayBuffer> buffer =
      v8::ArrayBuffer::New(isolate, sizeof(w->resource_limits_));
  double copy[kTotalResourceLimitCount];
  w->CopyResourceLimits(copy);
  std::memcpy(buffer->Data(), copy, sizeof(copy));
  args.GetReturnValue().Set(
      Float64Array::New(buffer, 0, kTotalResourceLimitCount));
}

void Worker::LoopIdleTime(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // The lock keeps env_ from being changed by another holder of mutex_ between the test and the
  // read of its loop. A result of -1 means there is no running loop to ask.
  std::lock_guard<std::mutex> lock(w->mutex_);
  if (w->stopped_ || w->env_ == nullptr) return args.GetReturnValue().Set(-1);
  // libuv reports nanoseconds and the result is in milliseconds: 2500000 becomes 2.5. The count
  // stays 0 unless the loop was configured to measure idle time.
  uint64_t idle_time = uv_metrics_idle_time(w->env_->event_loop());
  args.GetReturnValue().Set(1.0 * idle_time / 1e6);
}

void Worker::LoopStartTime(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  std::lock_guard<std::mutex> lock(w->mutex_);
  // Same guard and same -1 as in LoopIdleTime, since the milestones are reached through env_.
  if (w->stopped_ || w->env_ == nullptr) return args.GetReturnValue().Set(-1);
  double loop_start = performance::GetPerformanceState(w->env_)->milestones
      [performance::VORN_PERFORMANCE_MILESTONE_LOOP_START];
  args.GetReturnValue().Set(loop_start / 1e6);
}

namespace {

void GetEnvMessagePort(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Object> port = env->principal_realm()->message_port();
  // A worker without a port aborts here, as its bootstrap could not reach the parent. On the main
  // thread an empty port is allowed and script gets undefined.
  CHECK(env->is_main_thread() || !port.IsEmpty());
  if (!port.IsEmpty()) args.GetReturnValue().Set(port);
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  {
    Local<FunctionTemplate> w = NewFunctionTemplate(isolate, Worker::New);
    // The internal fields hold the link from the script object to its native Worker, which the
    // methods unwrap; they must be reserved before an instance is made.
    w->InstanceTemplate()->SetInternalFieldCount(Worker::kInternalFieldCount);
    w->Inherit(AsyncWrap::GetConstructorTemplate(env));
    SetProtoMethod(isolate, w, "startThread", Worker::StartThread);
    SetProtoMethod(isolate, w, "stopThread", Worker::StopThread);
    SetProtoMethod(isolate, w, "hasRef", Worker::HasRef);
    SetProtoMethod(isolate, w, "ref", Worker::Ref);
    SetProtoMethod(isolate, w, "unref", Worker::Unref);
    SetProtoMethod(isolate, w, "getResourceLimits", Worker::GetResourceLimits);
    SetProtoMethod(isolate, w, "takeHeapSnapshot", Worker::TakeHeapSnapshot);
    SetProtoMethod(isolate, w, "loopIdleTime", Worker::LoopIdleTime);
    SetProtoMethod(isolate, w, "loopStartTime", Worker::LoopStartTime);
    SetProtoMethod(isolate, w, "getHeapStatistics", Worker::GetHeapStatistics);
    SetProtoMethod(isolate, w, "cpuUsage", Worker::CpuUsage);
    SetProtoMethod(isolate, w, "startCpuProfile", Worker::StartCpuProfile);
    SetProtoMethod(isolate, w, "stopCpuProfile", Worker::StopCpuProfile);
    SetProtoMethod(isolate, w, "startHeapProfile", Worker::StartHeapProfile);
    SetProtoMethod(isolate, w, "stopHeapProfile", Worker::StopHeapProfile);
    SetConstructorFunction(context, target, "Worker", w);
  }
  // Has to run before the first query, because QueueRequest instantiates these templates without
  // checking them. Repeating it for another context of the same isolate changes nothing.
  CreateTakerTemplates(env->isolate_data());
  SetMethod(context, target, "getEnvMessagePort", GetEnvMessagePort);
  SetMethod(context, target, "openThreadInbox", OpenThreadInbox);
  SetMethod(context, target, "postMessageToThread", PostMessageToThread);

  // Null when this isolate does not belong to a worker; isMainThread, isInternalThread and
  // resourceLimits below all follow from it.
  Worker* worker_context = env->isolate_data()->worker_context();
  auto set = [&](const char* name, Local<Value> value) {
    target->Set(context, OneByteString(isolate, name), value).Check();
  };
  set("threadId", v8::Number::New(isolate, static_cast<double>(env->thread_id())));
  set("threadName", String::NewFromUtf8(isolate, env->thread_name().data(),
                                        v8::NewStringType::kNormal,
                                        static_cast<int>(env->thread_name().size()))
                        .ToLocalChecked());
  set("isMainThread", v8::Boolean::New(isolate, worker_context == nullptr));
  set("isInternalThread",
      v8::Boolean::New(isolate,
                       worker_context != nullptr && worker_context->is_internal()));
  set("ownsProcessState", v8::Boolean::New(isolate, env->owns_process_state()));
  // In an isolate without a worker the property is not defined at all, so script reads undefined
  // there.
  if (worker_context != nullptr) {
    Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(
        isolate, sizeof(double) * kTotalResourceLimitCount);
    double copy[kTotalResourceLimitCount];
    worker_context->CopyResourceLimits(copy);
    std::memcpy(buffer->Data(), copy, sizeof(copy));
    set("resourceLimits", Float64Array::New(buffer, 0, kTotalResourceLimitCount));
  }
  // Unlike the values stored through `set`, these can be neither overwritten nor deleted. Script
  // uses them as positions in the limits array, so they must match the native layout.
  auto constant = [&](const char* name, int value) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            v8::Integer::New(isolate, value),
                            static_cast<v8::PropertyAttribute>(
                                v8::ReadOnly | v8::DontDelete))
        .Check();
  };
  constant("kMaxYoungGenerationSizeMb", kMaxYoungGenerationSizeMb);
  constant("kMaxOldGenerationSizeMb", kMaxOldGenerationSizeMb);
  constant("kCodeRangeSizeMb", kCodeRangeSizeMb);
  constant("kStackSizeMb", kStackSizeMb);
  constant("kTotalResourceLimitCount", kTotalResourceLimitCount);
}

}  // namespace
}  // namespace worker

VORN_BINDING_CONTEXT_AWARE_INTERNAL(worker, worker::Initialize)

}  // namespace vorn
