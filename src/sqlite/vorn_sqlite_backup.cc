// Online backup: copies a database into a file in steps of a fixed number
// of pages, each step on the thread pool, reporting progress between
// steps on the script thread and settling a promise at the end.
#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"
#include "tracing/trace_event.h"
#include "vorn_internals.h"

namespace vorn {
namespace sqlite {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Promise;
using v8::Value;

// One backup from start to end. The job owns itself: Backup creates it, and it is deleted in
// Settle or, once abandoned, in AfterThreadPoolWork. ScheduleBackup opens the destination on the
// script thread; after that ScheduleWork and AfterThreadPoolWork alternate, a step on the pool
// followed by a decision on the loop thread. The next step is queued after the previous one has
// reported back, so two steps of a job do not overlap.
class BackupJob {
 public:
  static constexpr const char* kWorkType = "vorn_sqlite3.BackupJob";

  BackupJob(Environment* env, DatabaseSync* source,
            Local<Promise::Resolver> resolver, std::string source_name,
            std::string destination_path, std::string destination_name,
            int pages, Local<Function> progress)
      : env_(env),
        source_(source),
        pages_(pages),
        source_name_(std::move(source_name)),
        destination_path_(std::move(destination_path)),
        destination_name_(std::move(destination_name)) {
    Isolate* isolate = env->isolate();
    // The resolver and the callback arrive as local handles that die with the script call, while
    // the job lives on across loop turns, so both are kept as globals.
    resolver_.Reset(isolate, resolver);
    if (!progress.IsEmpty()) progress_.Reset(isolate, progress);
    // The libuv callbacks get just the request, and find the job again through this pointer.
    work_.data = this;
  }

  // Runs inside the script's call to Backup. A failure here rejects the promise and deletes the
  // job before returning, so the caller must not touch the job afterwards.
  void ScheduleBackup() {
    Isolate* isolate = env_->isolate();
    HandleScope scope(isolate);
    // SQLITE_OPEN_URI lets the destination be a "file:" URI, the form that CheckFilePermission
    // also takes apart. A missing file is created.
    status_ = sqlite3_open_v2(
        destination_path_.c_str(), &destination_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    if (status_ != SQLITE_OK) return HandleDestinationError(nullptr);
    // SQLite records a failure of this call in the destination connection, not in the source,
    // which is why the error is read from there.
    backup_ = sqlite3_backup_init(destination_, destination_name_.c_str(),
                                  source_->Connection(), source_name_.c_str());
    if (backup_ == nullptr) return HandleDestinationError(nullptr);
    ScheduleWork();
  }

  // Called by the source database when it is destroyed first.
  void Abandon() {
    // The backup handle is finished before the connection it writes to is closed. The null backup_
    // then tells AfterThreadPoolWork that the job was abandoned. The job is not deleted here,
    // because a queued request still points into it, and it does not take itself off the source's
    // list, which FinalizeBackups is walking.
    if (backup_ != nullptr) {
      sqlite3_backup_finish(backup_);
      backup_ = nullptr;
    }
    if (destination_ != nullptr) {
      status_ = sqlite3_errcode(destination_);
      sqlite3_close_v2(destination_);
      destination_ = nullptr;
    }
  }

 private:
  // Queues a single step. The waiting-request counter raised here is lowered again in the
  // completion callback, so the two must stay paired.
  void ScheduleWork() {
    env_->IncreaseWaitingRequestCounter();
    vorn::tracing::TraceThreadPoolWorkQueued(kWorkType, this);
    int rc = uv_queue_work(
        env_->event_loop(), &work_,
        [](uv_work_t* req) {
          vorn::tracing::ThreadPoolWorkScope trace(kWorkType);
          auto* job = static_cast<BackupJob*>(req->data);
          // Runs on a pool thread, so it must not touch V8; it just leaves its result in status_.
          // A negative page count copies all that remains. With 100 pages per step, a source of
          // 250 pages takes steps of 100, 100 and 50; the third returns SQLITE_DONE, and progress
          // is reported twice, with 150 and 50 remaining.
          job->status_ = sqlite3_backup_step(job->backup_, job->pages_);
        },
        [](uv_work_t* req, int status) {
          auto* job = static_cast<BackupJob*>(req->data);
          job->env_->DecreaseWaitingRequestCounter();
          vorn::tracing::TraceThreadPoolWorkDone(kWorkType, job, status);
          job->AfterThreadPoolWork(status);
        });
    CHECK_EQ(rc, 0);
  }

  // Back on the loop thread with no script on the stack, so handle scope, context and callback
  // scope are all set up here before any JavaScript value is made.
  void AfterThreadPoolWork(int uv_status) {
    Isolate* isolate = env_->isolate();
    HandleScope scope(isolate);
    Context::Scope context_scope(env_->context());
    // Settling the promise or calling the progress callback must be
    // followed by a microtask checkpoint.
    InternalCallbackScope callback_scope(env_, Object::New(isolate), {0, 0});
    if (backup_ == nullptr) {
      // The source went away while the step ran.
      delete this;
      return;
    }
    int status = status_;
    // SQLITE_BUSY and SQLITE_LOCKED mean that another user holds a lock. They are not fatal to the
    // backup, so with pages remaining the job goes on to try another step.
    if (status != SQLITE_OK && status != SQLITE_BUSY &&
        status != SQLITE_LOCKED && status != SQLITE_DONE) {
      return HandleCodeError(status, &callback_scope);
    }
    // Both counts are read from the backup handle, so this has to come before Finish frees it.
    int total = sqlite3_backup_pagecount(backup_);
    int remaining = sqlite3_backup_remaining(backup_);
    if (remaining == 0) {
      // The counters are zero until a step has got far enough to count pages, so zero remaining
      // proves completion only together with SQLITE_DONE.
      if (status != SQLITE_DONE) return HandleDestinationError(&callback_scope);
      // The destination is closed before the promise resolves, so script reacting to it finds the
      // file no longer held by this job.
      Finish();
      Settle(v8::Integer::New(isolate, total), true, &callback_scope);
      return;
    }
    if (!progress_.IsEmpty()) {
      Local<Context> context = env_->context();
      Local<Object> info = Object::New(isolate);
      if (info->Set(context, FIXED_ONE_BYTE_STRING(isolate, "totalPages"),
                    v8::Integer::New(isolate, total))
              .IsNothing() ||
          info->Set(context, FIXED_ONE_BYTE_STRING(isolate, "remainingPages"),
                    v8::Integer::New(isolate, remaining))
              .IsNothing()) {
        Finish();
        Settle(v8::Undefined(isolate), false, &callback_scope);
        return;
      }
      // An exception from the progress callback is caught here and becomes the reason of the
      // rejection, which ends the backup.
      v8::TryCatch try_catch(isolate);
      Local<Value> argv[] = {info};
      if (progress_.Get(isolate)
              ->Call(context, v8::Null(isolate), 1, argv)
              .IsEmpty()) {
        if (!try_catch.CanContinue()) return;
        Local<Value> exception = try_catch.Exception();
        // The exception was copied to a local first, since Reset drops it; settling below then
        // runs with nothing pending.
        try_catch.Reset();
        Finish();
        Settle(exception, false, &callback_scope);
        return;
      }
    }
    ScheduleWork();
  }

  // Releases the SQLite handles, backup first; finishing an incomplete backup rolls back what it
  // wrote to the destination. Must run before Settle, which moves source_ away. Leaving the
  // source's list keeps FinalizeBackups from reaching a deleted job.
  void Finish() {
    if (backup_ != nullptr) {
      sqlite3_backup_finish(backup_);
      backup_ = nullptr;
    }
    if (destination_ != nullptr) {
      status_ = sqlite3_errcode(destination_);
      sqlite3_close_v2(destination_);
      destination_ = nullptr;
    }
    source_->RemoveBackup(this);
  }

  // Settles the promise and deletes the job. `callback_scope` is the scope
  // of the loop's callback running it, null when called from script.
  void Settle(Local<Value> value, bool resolve,
              InternalCallbackScope* callback_scope) {
    Local<Promise::Resolver> resolver = resolver_.Get(env_->isolate());
    Local<Context> context = env_->context();
    // Holds the database past the deletion of the job, until the promise has been settled.
    BaseObjectPtr<DatabaseSync> source = std::move(source_);
    // No member may be used from here on; resolver and context were copied to locals for that
    // reason.
    delete this;
    v8::Maybe<bool> settled = resolve ? resolver->Resolve(context, value)
                                      : resolver->Reject(context, value);
    // Fails only when execution is ending or memory ran out. Called from
    // script (the backup could not start), the error goes back to it; from
    // the loop, no queue runs after it, as after a callback that threw.
    if (settled.IsNothing() && callback_scope != nullptr)
      callback_scope->MarkAsFailed();
  }

  // For a failed step, whose code is all there is to go by. The reason stays undefined if the
  // error object cannot be made.
  void HandleCodeError(int code, InternalCallbackScope* callback_scope) {
    Local<Object> error;
    Local<Value> reason = v8::Undefined(env_->isolate());
    if (CreateSQLiteError(env_->isolate(), code).ToLocal(&error)) reason = error;
    Finish();
    Settle(reason, false, callback_scope);
  }

  void HandleDestinationError(InternalCallbackScope* callback_scope) {
    Local<Object> error;
    Local<Value> reason = v8::Undefined(env_->isolate());
    // The connection is asked first because opening and sqlite3_backup_init leave their errors
    // there; status_ serves when there is no handle. Both must be read before Finish, which closes
    // the one and overwrites the other.
    if (destination_ != nullptr &&
        CreateSQLiteError(env_->isolate(), destination_).ToLocal(&error)) {
      reason = error;
    } else if (CreateSQLiteError(env_->isolate(), status_).ToLocal(&error)) {
      reason = error;
    }
    Finish();
    Settle(reason, false, callback_scope);
  }

  Environment* env_;
  BaseObjectPtr<DatabaseSync> source_;
  Global<Promise::Resolver> resolver_;
  Global<Function> progress_;
  sqlite3* destination_ = nullptr;
  // Non-null from a successful init until Finish or Abandon.
  sqlite3_backup* backup_ = nullptr;
  int pages_;
  int status_ = SQLITE_OK;
  std::string source_name_;
  std::string destination_path_;
  std::string destination_name_;
  // Reused for each step, which libuv allows once the completion callback has been entered. It is
  // embedded, so the job must outlive a queued request.
  uv_work_t work_;
};

// Called when the database is destroyed. Jobs with a step in flight stay allocated until that step
// reports back and finds its handles gone.
void DatabaseSync::FinalizeBackups() {
  for (BackupJob* job : backups_) job->Abandon();
  backups_.clear();
}

// Bad arguments and denied permissions throw at once; from the moment the promise exists, failures
// to open or copy reject it instead.
void Backup(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  DatabaseSync* db = nullptr;
  if (args.Length() > 0 && args[0]->IsObject())
    db = BaseObject::FromJSObject<DatabaseSync>(args[0]);
  if (db == nullptr) {
    // Also for objects that are not databases.
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"sourceDb\" argument must be an object.");
    return;
  }
  if (!db->IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is not open");
    return;
  }
  std::optional<std::string> path = ValidateDatabasePath(env, args[1], "path");
  if (!path.has_value()) return;
  int pages = 100;
  std::string source = "main";
  std::string target = "main";
  Local<Function> progress;
  if (args.Length() > 2) {
    if (!args[2]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Object> options = args[2].As<Object>();
    Local<Value> value;
    if (!options->Get(context, FIXED_ONE_BYTE_STRING(isolate, "rate"))
             .ToLocal(&value)) {
      return;
    }
    if (!value->IsUndefined()) {
      if (!value->IsInt32()) {
        THROW_ERR_INVALID_ARG_TYPE(
            isolate, "The \"options.rate\" argument must be an integer.");
        return;
      }
      pages = value.As<v8::Int32>()->Value();
    }
    auto read_string = [&](const char* key, const char* message,
                           std::string* out) {
      Local<Value> text;
      if (!options->Get(context, OneByteString(isolate, key)).ToLocal(&text))
        return false;
      // An absent option leaves the caller's default, "main", in place.
      if (text->IsUndefined()) return true;
      if (!text->IsString()) {
        THROW_ERR_INVALID_ARG_TYPE(isolate, message);
        return false;
      }
      *out = Utf8Value(isolate, text).ToString();
      return true;
    };
    if (!read_string("source",
                     "The \"options.source\" argument must be a string.",
                     &source) ||
        !read_string("target",
                     "The \"options.target\" argument must be a string.",
                     &target)) {
      return;
    }
    if (!options->Get(context, FIXED_ONE_BYTE_STRING(isolate, "progress"))
             .ToLocal(&value)) {
      return;
    }
    if (!value->IsUndefined()) {
      if (!value->IsFunction()) {
        THROW_ERR_INVALID_ARG_TYPE(
            isolate, "The \"options.progress\" argument must be a function.");
        return;
      }
      progress = value.As<Function>();
    }
  }
  // The destination is written, so it needs both grants.
  if (!DatabaseSync::CheckFilePermission(env, *path, false)) return;
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) return;
  // Set before the work starts, because ScheduleBackup may already settle the promise and delete
  // the job.
  args.GetReturnValue().Set(resolver->GetPromise());
  auto* job = new BackupJob(env, db, resolver, source, *path, target, pages,
                            progress);
  // Registered before it starts: a start that fails goes through Finish, which takes the job off
  // this list again.
  db->AddBackup(job);
  job->ScheduleBackup();
}

}  // namespace sqlite
}  // namespace vorn
