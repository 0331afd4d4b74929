// The authorizer, extension loading and defensive mode. Under the
// permission model the connection's authorizer also checks every database
// file that ATTACH (and so VACUUM INTO) names.
#include "base_object-inl.h"
#include "env-inl.h"
#include "path.h"
#include "permission/permission.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Value;

namespace {

// Declares db in the caller's scope and returns from the calling function on failure, so it only
// fits void methods and must stand as a statement of its own. After it, db is non-null and its
// connection is open.
#define UNWRAP_OPEN_DATABASE(db, args)                                      \
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());   \
  if (db == nullptr) return;                                                \
  if (!db->IsOpen()) {                                                      \
    THROW_ERR_INVALID_STATE(args.GetIsolate(), "database is not open");     \
    return;                                                                 \
  }

}  // namespace

// Needs an open connection. SQLite hands the this pointer back as the callback's data argument, so
// the object must outlive the registration.
void DatabaseSync::InstallAuthorizer() {
  sqlite3_set_authorizer(connection_, AuthorizerCallback, this);
}

// SQLite calls this while it compiles a statement, once for each action the statement would take.
// SQLITE_OK allows the action, SQLITE_DENY fails the whole statement, and SQLITE_IGNORE lets it
// compile without that action, for example reading a column as NULL. The permission check comes
// first, so a user callback can refuse more but cannot allow a file the check denied.
int DatabaseSync::AuthorizerCallback(void* data, int action, const char* text1,
                                     const char* text2, const char* text3,
                                     const char* text4) {
  auto* db = static_cast<DatabaseSync*>(data);
  Environment* env = db->env();
  Isolate* isolate = env->isolate();
  // One statement can trigger many calls; the scope frees each call's handles on return instead of
  // piling them up in the caller's scope.
  HandleScope scope(isolate);
  // For SQLITE_ATTACH, text1 is the file name. It is checked with read_only false because an
  // attached database can also be written.
  if (action == SQLITE_ATTACH && env->permission()->enabled()) {
    // A file name computed at run time cannot be checked here.
    if (text1 == nullptr) {
      if (!env->permission()->warning_only()) {
        permission::Permission::ThrowAccessDenied(
            env, permission::PermissionScope::kFileSystemRead, "");
        // An exception is already pending, so the THROW_ERR_SQLITE_ERROR that follows the failed
        // statement must not replace it.
        db->SetIgnoreNextSQLiteError(true);
        return SQLITE_DENY;
      }
    } else if (!CheckFilePermission(env, text1, false)) {
      db->SetIgnoreNextSQLiteError(true);
      return SQLITE_DENY;
    }
  }
  // Without a user callback the authorizer is here just for the permission check, and everything
  // that got this far is allowed.
  if (!db->has_user_authorizer_) return SQLITE_OK;
  Local<Value> callback =
      db->object()->GetInternalField(kAuthorizerCallback).As<Value>();
  // Holds because SetAuthorizer stores the function before it raises has_user_authorizer_ and
  // lowers the flag before it clears the field.
  CHECK(callback->IsFunction());
  Local<Value> argv[] = {v8::Integer::New(isolate, action),
                         NullableString(isolate, text1),
                         NullableString(isolate, text2),
                         NullableString(isolate, text3),
                         NullableString(isolate, text4)};
  Local<Value> result;
  // An empty result means the callback threw; the action is denied and the script gets that
  // exception.
  if (!callback.As<Function>()
           ->Call(env->context(), v8::Undefined(isolate), 5, argv)
           .ToLocal(&result)) {
    db->SetIgnoreNextSQLiteError(true);
    return SQLITE_DENY;
  }
  if (result->IsInt32()) {
    int32_t code = result.As<v8::Int32>()->Value();
    // The valid codes are consecutive: SQLITE_OK is 0, SQLITE_DENY 1 and SQLITE_IGNORE 2. A
    // returned 2 passes through, 3 or -1 gives the RangeError, and a value that is no 32-bit
    // integer, such as "0" or undefined, gives the TypeError.
    if (code >= SQLITE_OK && code <= SQLITE_IGNORE) return code;
    isolate->ThrowException(v8::Exception::RangeError(FIXED_ONE_BYTE_STRING(
        isolate, "Authorizer callback returned a invalid authorization code")));
  } else {
    isolate->ThrowException(v8::Exception::TypeError(FIXED_ONE_BYTE_STRING(
        isolate, "Authorizer callback must return an integer authorization "
                 "code")));
  }
  // Both kinds of wrong return value end here: the action is denied, and the exception just thrown
  // takes the place of SQLite's error.
  db->SetIgnoreNextSQLiteError(true);
  return SQLITE_DENY;
}

// Installs, replaces or, with null, removes the script callback. Undefined is not taken as null
// and throws.
void DatabaseSync::SetAuthorizer(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  UNWRAP_OPEN_DATABASE(db, args);
  bool keep_installed = db->env()->permission()->enabled();
  if (args[0]->IsNull()) {
    db->has_user_authorizer_ = false;
    args.This()->SetInternalField(kAuthorizerCallback, v8::Null(isolate));
    // Under the permission model the SQLite authorizer must stay registered, or ATTACH would no
    // longer be checked. Clearing has_user_authorizer_ is then enough to stop calls to the script.
    if (!keep_installed)
      sqlite3_set_authorizer(db->connection_, nullptr, nullptr);
    return;
  }
  if (!args[0]->IsFunction()) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "The \"callback\" argument must be a function or null.");
    return;
  }
  // The internal field keeps the function alive for as long as the database object lives; SQLite
  // holds only the C++ pointer and does not keep it from being collected.
  args.This()->SetInternalField(kAuthorizerCallback, args[0]);
  db->has_user_authorizer_ = true;
  if (sqlite3_set_authorizer(db->connection_, AuthorizerCallback, db) !=
      SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
  }
}

// Turning loading on requires that it was allowed when the database object was created; turning it
// off is possible at any time while the database is open.
void DatabaseSync::EnableLoadExtension(
    const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  UNWRAP_OPEN_DATABASE(db, args);
  if (!args[0]->IsBoolean()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"allow\" argument must be a boolean.");
    return;
  }
  bool allow = args[0]->IsTrue();
  if (allow && !db->allow_extension_) {
    THROW_ERR_INVALID_STATE(isolate,
                            "Cannot enable extension loading because it was "
                            "disabled at database creation.");
    return;
  }
  db->enable_load_extension_ = allow;
  // This setting enables the C function sqlite3_load_extension alone; the SQL function
  // load_extension() stays off.
  if (sqlite3_db_config(db->connection_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION,
                        allow ? 1 : 0, nullptr) != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
  }
}

// Needs both the permission given at creation and the current switch, so a call after
// enableLoadExtension(false) is refused here before SQLite is asked.
void DatabaseSync::LoadExtension(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  UNWRAP_OPEN_DATABASE(db, args);
  if (!db->allow_extension_ || !db->enable_load_extension_) {
    THROW_ERR_INVALID_STATE(isolate, "extension loading is not allowed");
    return;
  }
  if (!args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"path\" argument must be a string.");
    return;
  }
  BufferValue path(isolate, args[0]);
  // The path is converted before the permission check, so the path that is checked is the same one
  // that is loaded.
  ToNamespacedPath(env, &path);
  // Left empty, it becomes a null pointer below, and SQLite then looks for its default entry point
  // names.
  std::optional<std::string> entry_point;
  if (args.Length() > 1 && !args[1]->IsUndefined()) {
    BufferValue entry(isolate, args[1]);
    if (*entry != nullptr) entry_point = entry.ToString();
  }
  if (env->permission()->enabled() &&
      !env->permission()->Allows(env,
                                 permission::PermissionScope::kFileSystemRead,
                                 path.ToStringView())) {
    permission::Permission::ThrowAccessDenied(
        env, permission::PermissionScope::kFileSystemRead,
        path.ToStringView());
    return;
  }
  char* message = nullptr;
  int rc = sqlite3_load_extension(
      db->connection_, *path,
      entry_point.has_value() ? entry_point->c_str() : nullptr, &message);
  if (rc != SQLITE_OK) {
    // SQLite allocates the message and may leave it null, hence the fallback to the generic text.
    // It is copied into a string first because the next line frees it; sqlite3_free accepts null.
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    THROW_ERR_LOAD_SQLITE_EXTENSION(env, text);
  }
}

// Switches SQLite's defensive mode, which blocks SQL features that could corrupt the database
// file, on the open connection. It does not update config_.
void DatabaseSync::EnableDefensive(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  UNWRAP_OPEN_DATABASE(db, args);
  if (!args[0]->IsBoolean()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"active\" argument must be a boolean.");
    return;
  }
  // SQLite writes the resulting setting here; success is judged by the return code alone.
  int enabled = 0;
  if (sqlite3_db_config(db->connection_, SQLITE_DBCONFIG_DEFENSIVE,
                        args[0]->IsTrue() ? 1 : 0, &enabled) != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
  }
}

}  // namespace sqlite
}  // namespace vorn
