// Change tracking with SQLite's session extension: sessions that record
// changes as changesets or patchsets, and applyChangeset with filter and
// conflict callbacks.
#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::ArrayBuffer;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Uint8Array;
using v8::Value;

// Owns one sqlite3_session and holds its database strongly, while the database keeps a set of its
// sessions for DeleteSessions. A session is in that set exactly while handle_ is not null: the
// constructor adds it, and Delete clears the handle and removes it.
class Session : public BaseObject {
 public:
  Session(Environment* env, Local<Object> object,
          BaseObjectPtr<DatabaseSync> db, sqlite3_session* handle)
      : BaseObject(env, object), db_(std::move(db)), handle_(handle) {
    MakeWeak();
    db_->AddSession(this);
  }
  // Also covers a session that script never closed; after an explicit close, Delete finds a null
  // handle and does nothing.
  ~Session() override { Delete(); }

  // Deletes the SQLite session and leaves the database's set.
  void Delete() {
    if (handle_ == nullptr) return;
    sqlite3session_delete(handle_);
    handle_ = nullptr;
    db_->RemoveSession(this);
  }

  static void Changeset(const FunctionCallbackInfo<Value>& args) {
    Changes(args, sqlite3session_changeset);
  }
  static void Patchset(const FunctionCallbackInfo<Value>& args) {
    Changes(args, sqlite3session_patchset);
  }
  static void Close(const FunctionCallbackInfo<Value>& args) {
    Session* session = CheckedUnwrap(args);
    if (session != nullptr) session->Delete();
  }
  // Runs Close but swallows what it throws, so disposing a session that is already closed, or
  // whose database is closed, is silent where close() would throw. Termination cannot be
  // swallowed, hence the check that execution can continue.
  static void Dispose(const FunctionCallbackInfo<Value>& args) {
    v8::TryCatch try_catch(args.GetIsolate());
    Close(args);
    if (try_catch.HasCaught()) CHECK(try_catch.CanContinue());
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "Session"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  static Session* CheckedUnwrap(const FunctionCallbackInfo<Value>& args) {
    auto* session = BaseObject::FromJSObject<Session>(args.This());
    if (session == nullptr) return nullptr;
    // Tested before the handle, so after the database closes the error names the database and not
    // the session.
    if (!session->db_->IsOpen()) {
      THROW_ERR_INVALID_STATE(args.GetIsolate(), "database is not open");
      return nullptr;
    }
    if (session->handle_ == nullptr) {
      THROW_ERR_INVALID_STATE(args.GetIsolate(), "session is not open");
      return nullptr;
    }
    return session;
  }

  // Shared by Changeset and Patchset, whose SQLite functions have the same signature. SQLite
  // allocates the output, which is copied into a V8 buffer and then freed.
  template <typename Fn>
  static void Changes(const FunctionCallbackInfo<Value>& args, Fn fn) {
    Isolate* isolate = args.GetIsolate();
    Session* session = CheckedUnwrap(args);
    if (session == nullptr) return;
    int size = 0;
    void* data = nullptr;
    if (fn(session->handle_, &size, &data) != SQLITE_OK) {
      THROW_ERR_SQLITE_ERROR(isolate, session->db_.get());
      return;
    }
    Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, size);
    // A session without recorded changes yields size 0 and may leave data null; the copy is
    // skipped, and sqlite3_free accepts null. The caller gets an empty Uint8Array.
    if (size > 0) memcpy(buffer->Data(), data, size);
    sqlite3_free(data);
    args.GetReturnValue().Set(Uint8Array::New(buffer, 0, size));
  }

  // Strong, so the database object outlives its sessions and Delete can still call RemoveSession
  // from the destructor.
  BaseObjectPtr<DatabaseSync> db_;
  sqlite3_session* handle_;
};

// SQLite requires sessions to be deleted before their connection closes. Each Delete takes its
// session out of the set, so the loop starts again from begin() instead of keeping an iterator
// that the removal would invalidate.
void DatabaseSync::DeleteSessions() {
  while (!sessions_.empty()) (*sessions_.begin())->Delete();
}

Local<FunctionTemplate> GetSessionTemplate(Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t = data->sqlite_session_constructor_template();
  if (!t.IsEmpty()) return t;
  Isolate* isolate = env->isolate();
  t = NewFunctionTemplate(isolate, IllegalConstructor);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Session"));
  t->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "changeset", Session::Changeset);
  SetProtoMethod(isolate, t, "patchset", Session::Patchset);
  SetProtoMethod(isolate, t, "close", Session::Close);
  SetProtoDispose(isolate, t, Session::Dispose);
  data->set_sqlite_session_constructor_template(t);
  return t;
}

namespace {

// Leaves out untouched when the key is not an own property, which is how the caller's defaults
// survive. A key that is present but undefined is a type error. False means an exception is
// pending.
bool ReadOwnString(Environment* env, Local<Object> options, const char* key,
                   const char* message, std::string* out) {
  Isolate* isolate = env->isolate();
  Local<v8::String> name = OneByteString(isolate, key);
  bool own;
  if (!options->HasOwnProperty(env->context(), name).To(&own)) return false;
  if (!own) return true;
  Local<Value> value;
  if (!options->Get(env->context(), name).ToLocal(&value)) return false;
  if (!value->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, message);
    return false;
  }
  *out = Utf8Value(isolate, value).ToString();
  return true;
}

// Carries the callbacks through SQLite's void pointer. Local handles are enough because the apply
// call is synchronous and ends before ApplyChangeset returns.
struct ApplyContext {
  Environment* env;
  DatabaseSync* db;
  Local<Function> filter;
  Local<Function> on_conflict;
};

// Decides per table whether its changes are applied: 1 applies them, 0 skips them.
int xFilter(void* data, const char* table) {
  auto* context = static_cast<ApplyContext*>(data);
  DatabaseSync* db = context->db;
  // After one filter call has thrown, JavaScript must not be entered again with that exception
  // pending, so the remaining tables are skipped without asking.
  if (db->ShouldIgnoreSQLiteError()) return 0;
  Isolate* isolate = context->env->isolate();
  Local<Value> argv[] = {NullableString(isolate, table)};
  Local<Value> result;
  if (!context->filter
           ->Call(context->env->context(), v8::Null(isolate), 1, argv)
           .ToLocal(&result)) {
    db->SetIgnoreNextSQLiteError(true);
    return 0;
  }
  return result->BooleanValue(isolate) ? 1 : 0;
}

// Passes the conflict kind to script as an integer and returns the integer that script answers.
// Without a handler, a conflict aborts the apply.
int xConflict(void* data, int kind, sqlite3_changeset_iter* iterator) {
  auto* context = static_cast<ApplyContext*>(data);
  if (context->on_conflict.IsEmpty()) return SQLITE_CHANGESET_ABORT;
  Isolate* isolate = context->env->isolate();
  v8::TryCatch try_catch(isolate);
  Local<Value> argv[] = {v8::Integer::New(isolate, kind)};
  Local<Value> result;
  if (!context->on_conflict
           ->Call(context->env->context(), v8::Null(isolate), 1, argv)
           .ToLocal(&result)) {
    // The local TryCatch would discard the exception when it goes out of scope, so it is thrown
    // again for the caller of applyChangeset to see.
    if (try_catch.HasCaught() && try_catch.CanContinue()) try_catch.ReThrow();
    return SQLITE_CHANGESET_ABORT;
  }
  // -1 is not a valid conflict answer, so SQLite rolls the changes back and fails with
  // SQLITE_MISUSE, which ApplyChangeset reports as an error.
  if (!result->IsInt32()) return -1;
  return result.As<v8::Int32>()->Value();
}

}  // namespace

void DatabaseSync::CreateSession(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());
  if (db == nullptr) return;
  std::string table;
  std::string schema = "main";
  if (args.Length() > 0) {
    if (!args[0]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Object> options = args[0].As<Object>();
    if (!ReadOwnString(env, options, "table",
                       "The \"options.table\" argument must be a string.",
                       &table) ||
        !ReadOwnString(env, options, "db",
                       "The \"options.db\" argument must be a string.",
                       &schema)) {
      return;
    }
  }
  // Checked after the options are read, because a getter on them runs script that could close the
  // database.
  if (!db->IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is not open");
    return;
  }
  sqlite3_session* handle = nullptr;
  if (sqlite3session_create(db->connection_, schema.c_str(), &handle) !=
      SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
    return;
  }
  // A null table name attaches all tables, so leaving out the option and passing an empty string
  // mean the same.
  if (sqlite3session_attach(handle, table.empty() ? nullptr : table.c_str()) !=
      SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
    // Until a Session takes the handle over, each failing exit has to delete it here.
    sqlite3session_delete(handle);
    return;
  }
  Local<Object> object;
  if (!GetSessionTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    sqlite3session_delete(handle);
    return;
  }
  // From here on the Session owns the handle and the database's set knows about it.
  new Session(env, object, BaseObjectPtr<DatabaseSync>(db), handle);
  args.GetReturnValue().Set(object);
}

void DatabaseSync::ApplyChangeset(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());
  if (db == nullptr) return;
  if (!db->IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is not open");
    return;
  }
  if (!args[0]->IsUint8Array()) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "The \"changeset\" argument must be a Uint8Array.");
    return;
  }
  ApplyContext context{env, db, Local<Function>(), Local<Function>()};
  if (args.Length() > 1 && !args[1]->IsUndefined()) {
    if (!args[1]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Object> options = args[1].As<Object>();
    Local<Value> on_conflict;
    // Read with a plain Get, so an inherited onConflict counts and undefined means none. The
    // filter below must be an own property, and there an explicit undefined is a type error.
    if (!options->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "onConflict"))
             .ToLocal(&on_conflict)) {
      return;
    }
    if (!on_conflict->IsUndefined()) {
      if (!on_conflict->IsFunction()) {
        THROW_ERR_INVALID_ARG_TYPE(
            isolate, "The \"options.onConflict\" argument must be a function.");
        return;
      }
      context.on_conflict = on_conflict.As<Function>();
    }
    Local<v8::String> filter_key = FIXED_ONE_BYTE_STRING(isolate, "filter");
    bool own;
    if (!options->HasOwnProperty(env->context(), filter_key).To(&own)) return;
    if (own) {
      Local<Value> filter;
      if (!options->Get(env->context(), filter_key).ToLocal(&filter)) return;
      if (!filter->IsFunction()) {
        THROW_ERR_INVALID_ARG_TYPE(
            isolate, "The \"options.filter\" argument must be a function.");
        return;
      }
      context.filter = filter.As<Function>();
    }
  }
  // Keeps the database object alive while the callbacks run script that might drop its last
  // reference.
  BaseObjectPtr<DatabaseSync> hold(db);
  Local<Uint8Array> changeset = args[0].As<Uint8Array>();
  // SQLite reads a private copy, so a callback that writes to the array or detaches its buffer
  // cannot change the input halfway through.
  std::vector<char> bytes(changeset->ByteLength());
  if (!bytes.empty()) changeset->CopyContents(bytes.data(), bytes.size());
  int rc;
  {
    // Lasts for the apply call alone, the time in which xFilter and xConflict can run script.
    BusyScope busy(db);
    rc = sqlite3changeset_apply(
        db->connection_, static_cast<int>(bytes.size()), bytes.data(),
        context.filter.IsEmpty() ? nullptr : xFilter, xConflict, &context);
  }
  // A filter that threw skipped the rest; its exception is pending.
  if (db->ShouldIgnoreSQLiteError()) {
    // The flag is cleared so that it does not suppress the error of a later operation.
    db->SetIgnoreNextSQLiteError(false);
    return;
  }
  if (rc == SQLITE_OK) return args.GetReturnValue().Set(true);
  // An abort chosen by the conflict handler, or by its absence, is a normal outcome and gives
  // false; other failures throw with the returned code.
  if (rc == SQLITE_ABORT) return args.GetReturnValue().Set(false);
  THROW_ERR_SQLITE_ERROR(isolate, rc);
}

}  // namespace sqlite
}  // namespace vorn
