// DatabaseSync: one SQLite connection, its options, opening and closing,
// exec, location, serialize and deserialize, and the binding's templates.
#include <uv.h>

#include "base_object-inl.h"
#include "env-inl.h"
#include "path.h"
#include "permission/permission.h"
#include "sqlite/vorn_sqlite.h"
#include "url_parser.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using permission::PermissionScope;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Uint8Array;
using v8::Value;

namespace {

// Declares `db` in the calling function and returns from that function when the receiver is not a
// database. Because it declares a variable it cannot be wrapped in a block, so use it as a full
// statement, not as the body of an `if`.
#define UNWRAP_DATABASE(db, args)                                        \
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This()); \
  if (db == nullptr) return

// A macro so that its `return` leaves the calling method. It expects `db` to be non-null, so it
// goes after UNWRAP_DATABASE.
#define REQUIRE_OPEN(env, db)                                     \
  if (!(db)->IsOpen()) {                                          \
    THROW_ERR_INVALID_STATE((env)->isolate(), "database is not open"); \
    return;                                                       \
  }

// An undefined argument selects "main". An empty result means that an exception has been thrown,
// and the caller has to return without doing more.
std::optional<std::string> ReadDbName(Environment* env, Local<Value> value) {
  if (value->IsUndefined()) return std::string("main");
  if (!value->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(env->isolate(),
                               "The \"dbName\" argument must be a string.");
    return std::nullopt;
  }
  return Utf8Value(env->isolate(), value).ToString();
}

// uv_cwd takes the buffer's capacity in `size` and leaves the length of the path there. On
// failure, a path too long for the buffer included, the root directory stands in.
std::string CurrentDirectory() {
  char buffer[4096];
  size_t size = sizeof(buffer);
  if (uv_cwd(buffer, &size) != 0) return "/";
  return std::string(buffer, size);
}

}  // namespace

// Works out which file a location names, as SQLite will read it, and asks
// the permission model for it. URI options that would let SQLite reach a
// file by another road (a chosen VFS) are refused while the model is on.
bool DatabaseSync::CheckFilePermission(Environment* env,
                                       std::string_view location,
                                       bool read_only) {
  permission::Permission* permission = env->permission();
  if (!permission->enabled()) return true;
  // An empty name gives a private temporary database and ":memory:" one in memory, so neither
  // names a file to ask about.
  if (location.empty() || location == ":memory:") return true;
  std::string path(location);
  if (location.substr(0, 5) == "file:") {
    std::string_view rest = location.substr(5);
    // The fragment is cut off before the query is looked for, so a question mark behind a '#' does
    // not start a query: "file:a.db#x?y=1" leaves "a.db" and no options.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
      query = rest.substr(question + 1);
      rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
      size_t slash = rest.find('/', 2);
      rest = slash == std::string_view::npos ? std::string_view()
                                             : rest.substr(slash);
    }
    // Decoded after the split, so that an escaped separator stays part of the name: "a%3Fb.db"
    // names the file "a?b.db" and has no query.
    path = url::PercentDecode(rest);
    while (!query.empty()) {
      size_t amp = query.find('&');
      // Without an ampersand `amp` is npos, which makes this the whole rest of the query and
      // empties `query` to end the loop.
      std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view()
                                            : query.substr(amp + 1);
      // An option without '=' becomes a key with an empty value.
      size_t eq = pair.find('=');
      std::string key = url::PercentDecode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos
                              ? std::string()
                              : url::PercentDecode(pair.substr(eq + 1));
      if (key == "mode" && value == "memory") return true;
      if (key == "mode" && value == "ro") read_only = true;
      // In warning-only mode the option is let through, and the checks of the path below still
      // run.
      if (key == "vfs" && !permission->warning_only()) {
        permission::Permission::ThrowAccessDenied(
            env, PermissionScope::kFileSystemRead, location);
        return false;
      }
    }
    // A URI without a path, such as "file:?cache=shared", opens a temporary database, as an empty
    // name does.
    if (path.empty()) return true;
  }
  // Relative names are resolved against the working directory, as grants are asked for by full
  // path.
  path = PathResolveFromCwd(CurrentDirectory(), {path});
  // Read access is needed even by a connection that writes; write access is asked for in addition
  // unless the use is read-only.
  if (!permission->Allows(env, PermissionScope::kFileSystemRead, path)) {
    permission::Permission::ThrowAccessDenied(
        env, PermissionScope::kFileSystemRead, path);
    return false;
  }
  if (!read_only &&
      !permission->Allows(env, PermissionScope::kFileSystemWrite, path)) {
    permission::Permission::ThrowAccessDenied(
        env, PermissionScope::kFileSystemWrite, path);
    return false;
  }
  return true;
}

// Stores the settings without connecting; Open does that, possibly much later or again after a
// close. MakeWeak leaves the lifetime to the garbage collector, so the destructor has to be able
// to close an open connection.
DatabaseSync::DatabaseSync(Environment* env, Local<Object> object,
                           DatabaseOpenConfiguration&& config,
                           bool allow_extension)
    : BaseObject(env, object),
      config_(std::move(config)),
      allow_extension_(allow_extension),
      enable_load_extension_(allow_extension) {
  MakeWeak();
}

DatabaseSync::~DatabaseSync() {
  // Done even when the connection is closed, because Close does not end backups that are still
  // running.
  FinalizeBackups();
  if (IsOpen()) {
    FinalizeStatements();
    DeleteSessions();
    sqlite3_close_v2(connection_);
    connection_ = nullptr;
  }
}

void DatabaseSync::MemoryInfo(MemoryTracker* tracker) const {}

// Statement objects may still be held by script, so they are finalized in place and then
// forgotten, not deleted. Finalize must not take the statement off this list while the loop walks
// it.
void DatabaseSync::FinalizeStatements() {
  for (StatementSync* statement : statements_) statement->Finalize();
  statements_.clear();
}

// Returns false after throwing. Except when the database was already open, connection_ is null at
// that point, so a later open() can try again.
bool DatabaseSync::Open() {
  Isolate* isolate = env()->isolate();
  if (IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is already open");
    return false;
  }
  // Asked at each opening and not in the constructor, before SQLite can touch or create the file.
  if (!CheckFilePermission(env(), config_.location, config_.read_only))
    return false;
  int flags = config_.read_only
                  ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                        SQLITE_OPEN_URI;
  // sqlite3_open_v2 can hand out a connection even when it fails, and that one must be closed too.
  auto fail = [&]() {
    if (connection_ != nullptr) sqlite3_close_v2(connection_);
    connection_ = nullptr;
    return false;
  };
  // The error is read from the connection, so it has to be thrown before fail() closes it.
  auto raise = [&]() {
    THROW_ERR_SQLITE_ERROR(isolate, this);
    return fail();
  };
  int rc = sqlite3_open_v2(config_.location.c_str(), &connection_, flags,
                           nullptr);
  if (rc == SQLITE_OK) {
    // Double-quoted strings have separate switches for queries and for schema statements; both are
    // set to the same value.
    int dqs = config_.enable_dqs ? 1 : 0;
    rc = sqlite3_db_config(connection_, SQLITE_DBCONFIG_DQS_DML, dqs, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_db_config(connection_, SQLITE_DBCONFIG_DQS_DDL, dqs,
                             nullptr);
    }
  }
  if (rc != SQLITE_OK) {
    // SQLite gives no connection at all when it cannot allocate one, and then the bare result code
    // is the only source for the error.
    if (connection_ == nullptr) {
      THROW_ERR_SQLITE_ERROR(isolate, rc);
      return fail();
    }
    return raise();
  }
  int enabled = 0;
  // The last argument receives the setting now in force. The check below stops the process if
  // SQLite accepted the call but did not apply it.
  if (sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_FKEY,
                        config_.enable_foreign_keys ? 1 : 0,
                        &enabled) != SQLITE_OK) {
    return raise();
  }
  CHECK_EQ(enabled, config_.enable_foreign_keys ? 1 : 0);
  if (sqlite3_db_config(connection_, SQLITE_DBCONFIG_DEFENSIVE,
                        config_.enable_defensive ? 1 : 0,
                        &enabled) != SQLITE_OK) {
    return raise();
  }
  CHECK_EQ(enabled, config_.enable_defensive ? 1 : 0);
  // Zero or a negative timeout turns waiting off, so a locked database fails at once.
  sqlite3_busy_timeout(connection_, config_.timeout);
  // The index is passed to SQLite as the limit's id, so the order of config_.limits must follow
  // SQLite's numbering. Limits without a value keep SQLite's default, and SQLite cuts values above
  // its compiled-in maximum down to that maximum.
  for (int id = 0; id < kLimitCount; id++) {
    if (config_.limits[id].has_value())
      sqlite3_limit(connection_, id, *config_.limits[id]);
  }
  if (allow_extension_) {
    if (env()->permission()->enabled()) {
      THROW_ERR_LOAD_SQLITE_EXTENSION(
          env(),
          "Cannot load SQLite extensions when the permission model is "
          "enabled.");
      return fail();
    }
    // Switches on the C interface for loading extensions only; the SQL function load_extension()
    // stays off.
    if (sqlite3_db_config(connection_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION,
                          1, nullptr) != SQLITE_OK) {
      return raise();
    }
  }
  // Under the permission model the connection always carries our
  // authorizer, which checks the files ATTACH and VACUUM INTO name.
  if (env()->permission()->enabled()) InstallAuthorizer();
  // A new connection starts without an authorizer from script, whatever the one before it had.
  has_user_authorizer_ = false;
  return true;
}

// Reads the options into a local configuration first. If one is bad or its getter throws, the
// constructor returns with that exception and no DatabaseSync has been created.
void DatabaseSync::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(
        isolate, "Cannot call constructor without `new`");
    return;
  }
  std::optional<std::string> location =
      ValidateDatabasePath(env, args[0], "path");
  if (!location.has_value()) return;
  DatabaseOpenConfiguration config;
  config.location = std::move(*location);
  bool open = true;
  bool allow_extension = false;
  if (args.Length() > 1) {
    if (!args[1]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Object> options = args[1].As<Object>();
    auto boolean = [&](const char* key, bool* out) {
      std::string message = std::string("The \"options.") + key +
                            "\" argument must be a boolean.";
      return ReadBooleanOption(env, options, key, message.c_str(), out);
    };
    // The chain stops at the first option that fails, so no further getter runs with an exception
    // pending.
    if (!boolean("open", &open) || !boolean("readOnly", &config.read_only) ||
        !boolean("enableForeignKeyConstraints",
                 &config.enable_foreign_keys) ||
        !boolean("enableDoubleQuotedStringLiterals", &config.enable_dqs) ||
        !boolean("allowExtension", &allow_extension)) {
      return;
    }
    Local<Value> timeout;
    if (!options->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "timeout"))
             .ToLocal(&timeout)) {
      return;
    }
    if (!timeout->IsUndefined()) {
      if (!timeout->IsInt32()) {
        THROW_ERR_INVALID_ARG_TYPE(
            isolate, "The \"options.timeout\" argument must be an integer.");
        return;
      }
      config.timeout = timeout.As<v8::Int32>()->Value();
    }
    if (!boolean("readBigInts", &config.read_big_ints) ||
        !boolean("returnArrays", &config.return_arrays) ||
        !boolean("allowBareNamedParameters",
                 &config.allow_bare_named_params) ||
        !boolean("allowUnknownNamedParameters",
                 &config.allow_unknown_named_params) ||
        !boolean("defensive", &config.enable_defensive)) {
      return;
    }
    Local<Value> limits;
    if (!options->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "limits"))
             .ToLocal(&limits) ||
        !ReadLimitsOption(env, limits, &config)) {
      return;
    }
  }
  // Not leaked: the new object ties itself to the script object being constructed and is freed
  // through it.
  auto* db = new DatabaseSync(env, args.This(), std::move(config),
                              allow_extension);
  // Open throws its own errors, so its result is not needed; a failure makes `new` throw.
  if (open) db->Open();
}

void DatabaseSync::OpenMethod(const FunctionCallbackInfo<Value>& args) {
  UNWRAP_DATABASE(db, args);
  db->Open();
}

// Expects an open connection with no statement running. Statements are finalized first, and
// sessions must be deleted before the connection they belong to is closed.
void DatabaseSync::CloseConnection() {
  FinalizeStatements();
  DeleteSessions();
  // With a backup still reading from it, sqlite3_close_v2 reports success and SQLite frees the
  // connection when the backup is finished. On failure connection_ is kept, as the error is read
  // from it.
  if (sqlite3_close_v2(connection_) == SQLITE_OK) {
    connection_ = nullptr;
  } else {
    THROW_ERR_SQLITE_ERROR(env()->isolate(), this);
  }
}

void DatabaseSync::Close(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  UNWRAP_DATABASE(db, args);
  REQUIRE_OPEN(env, db);
  // A script callback can call close() in the middle of a step, and closing would then finalize
  // the very statement that is running.
  if (db->IsBusy()) {
    THROW_ERR_INVALID_STATE(
        env->isolate(),
        "database cannot be closed while a statement or callback is running");
    return;
  }
  db->CloseConnection();
}

void DatabaseSync::Dispose(const FunctionCallbackInfo<Value>& args) {
  // Swallows what Close throws, so disposing of a database that is already closed is not an error
  // for the script.
  v8::TryCatch try_catch(args.GetIsolate());
  Close(args);
  if (try_catch.HasCaught()) CHECK(try_catch.CanContinue());
}

void DatabaseSync::IsOpenGetter(const FunctionCallbackInfo<Value>& args) {
  UNWRAP_DATABASE(db, args);
  args.GetReturnValue().Set(db->IsOpen());
}

void DatabaseSync::IsTransactionGetter(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  UNWRAP_DATABASE(db, args);
  REQUIRE_OPEN(env, db);
  // SQLite is in autocommit mode outside a transaction, so zero means that one is open.
  args.GetReturnValue().Set(sqlite3_get_autocommit(db->connection_) == 0);
}

void DatabaseSync::Exec(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  UNWRAP_DATABASE(db, args);
  REQUIRE_OPEN(env, db);
  if (!args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(env->isolate(),
                               "The \"sql\" argument must be a string.");
    return;
  }
  // Functions written in script can run during the call and drop the last reference to the
  // database; this keeps it alive until the method returns.
  BaseObjectPtr<DatabaseSync> hold(db);
  Utf8Value sql(env->isolate(), args[0]);
  int rc;
  {
    // Marks the database busy while the SQL runs, which makes close() and deserialize() refuse
    // when called from a callback. The block ends the scope before the error is thrown.
    BusyScope busy(db);
    // Runs the statements in order up to the first that fails; the earlier ones keep their effect
    // unless a transaction is rolled back. Rows are discarded, and the text ends at the first NUL
    // character.
    rc = sqlite3_exec(db->connection_, *sql, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) THROW_ERR_SQLITE_ERROR(env->isolate(), db);
}

void DatabaseSync::Location(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  UNWRAP_DATABASE(db, args);
  REQUIRE_OPEN(env, db);
  std::optional<std::string> name = ReadDbName(env, args[0]);
  if (!name.has_value()) return;
  const char* file = sqlite3_db_filename(db->connection_, name->c_str());
  // SQLite answers null or an empty string for an unknown name and for temporary or in-memory
  // databases; script sees null in these cases.
  if (file == nullptr || file[0] == '\0') {
    args.GetReturnValue().SetNull();
    return;
  }
  args.GetReturnValue().Set(NullableString(env->isolate(), file));
}

void DatabaseSync::Serialize(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  UNWRAP_DATABASE(db, args);
  REQUIRE_OPEN(env, db);
  std::optional<std::string> name = ReadDbName(env, args[0]);
  if (!name.has_value()) return;
  sqlite3_int64 size = 0;
  // With no flags set SQLite returns a copy in its own memory, which the caller has to free.
  unsigned char* data =
      sqlite3_serialize(db->connection_, name->c_str(), &size, 0);
  // No data with size zero is taken as an empty database and gives an empty array; no data with
  // another size is a failure, such as running out of memory.
  if (data == nullptr) {
    if (size != 0) {
      THROW_ERR_SQLITE_ERROR(isolate, db);
      return;
    }
    Local<ArrayBuffer> empty = ArrayBuffer::New(isolate, 0);
    args.GetReturnValue().Set(Uint8Array::New(empty, 0, 0));
    return;
  }
  // Hands the copy to the buffer without copying again. The deleter returns it to SQLite's
  // allocator when the buffer is collected.
  std::shared_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      data, static_cast<size_t>(size),
      [](void* bytes, size_t, void*) { sqlite3_free(bytes); }, nullptr);
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, std::move(store));
  args.GetReturnValue().Set(
      Uint8Array::New(buffer, 0, static_cast<size_t>(size)));
}

void DatabaseSync::Deserialize(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  UNWRAP_DATABASE(db, args);
  REQUIRE_OPEN(env, db);
  if (!args[0]->IsUint8Array()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"buffer\" argument must be a Uint8Array.");
    return;
  }
  Local<Uint8Array> buffer = args[0].As<Uint8Array>();
  size_t length = buffer->ByteLength();
  if (length == 0) {
    THROW_ERR_INVALID_ARG_VALUE(isolate,
                                "The \"buffer\" argument must not be empty.");
    return;
  }
  std::string name = "main";
  if (args.Length() > 1 && !args[1]->IsUndefined()) {
    if (!args[1]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Value> value;
    if (!args[1]
             .As<Object>()
             ->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "dbName"))
             .ToLocal(&value)) {
      return;
    }
    if (!value->IsUndefined()) {
      if (!value->IsString()) {
        THROW_ERR_INVALID_ARG_TYPE(
            isolate, "The \"options.dbName\" argument must be a string.");
        return;
      }
      name = Utf8Value(isolate, value).ToString();
    }
  }
  // Statements are finalized below, which must not happen to one that is being stepped.
  if (db->IsBusy()) {
    THROW_ERR_INVALID_STATE(isolate,
                            "database cannot be replaced while a statement or "
                            "callback is running");
    return;
  }
  // The memory must come from SQLite's allocator, because SQLite will resize and free it. Working
  // on a copy also keeps later writes to the script's array out of the database.
  auto* data = static_cast<unsigned char*>(sqlite3_malloc64(length));
  if (data == nullptr) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return;
  }
  buffer->CopyContents(data, length);
  // Open statements were prepared against the old content, and one still reading would make the
  // call below fail as busy.
  db->FinalizeStatements();
  // The two lengths are the size of the database and of its buffer, equal here since there is no
  // spare room; the resizeable flag lets SQLite grow it. With the free-on-close flag SQLite frees
  // the data even when this call fails, so freeing it here would be a double free.
  int rc = sqlite3_deserialize(
      db->connection_, name.c_str(), data, length, length,
      SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
  if (rc != SQLITE_OK) THROW_ERR_SQLITE_ERROR(isolate, db);
}

void DatabaseSync::Initialize(Local<Object> target, Local<Value> unused,
                              Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
  Local<Object> constants = Object::New(isolate);
  DefineConstants(context, constants);

  SetProtoMethod(isolate, t, "open", OpenMethod);
  SetProtoMethod(isolate, t, "close", Close);
  SetProtoDispose(isolate, t, Dispose);
  SetProtoMethod(isolate, t, "prepare", Prepare);
  SetProtoMethod(isolate, t, "exec", Exec);
  SetProtoMethod(isolate, t, "function", CustomFunction);
  SetProtoMethod(isolate, t, "createTagStore", CreateTagStore);
  // Marked free of side effects so that the debugger may call it while evaluating expressions
  // eagerly.
  SetProtoMethodNoSideEffect(isolate, t, "location", Location);
  SetProtoMethod(isolate, t, "aggregate", AggregateFunction);
  SetProtoMethod(isolate, t, "createSession", CreateSession);
  SetProtoMethod(isolate, t, "applyChangeset", ApplyChangeset);
  SetProtoMethod(isolate, t, "enableLoadExtension", EnableLoadExtension);
  SetProtoMethod(isolate, t, "enableDefensive", EnableDefensive);
  SetProtoMethod(isolate, t, "loadExtension", LoadExtension);
  SetProtoMethod(isolate, t, "serialize", Serialize);
  SetProtoMethod(isolate, t, "deserialize", Deserialize);
  SetProtoMethod(isolate, t, "setAuthorizer", SetAuthorizer);

  // V8 rejects a getter call whose receiver was not made from this template, before the callback
  // runs.
  Local<v8::Signature> signature = v8::Signature::New(isolate, t);
  auto getter = [&](const char* name, v8::FunctionCallback callback) {
    // No setter is given, so the properties are read-only, and DontDelete keeps script from
    // removing them.
    t->InstanceTemplate()->SetAccessorProperty(
        OneByteString(isolate, name),
        FunctionTemplate::New(isolate, callback, Local<Value>(), signature),
        Local<FunctionTemplate>(), DontDelete);
  };
  getter("isOpen", IsOpenGetter);
  getter("isTransaction", IsTransactionGetter);
  getter("limits", LimitsGetter);
  // Symbol::For uses the global symbol registry, so script can reach the same key through
  // Symbol.for and recognize a database without having the class.
  t->InstanceTemplate()->Set(
      v8::Symbol::For(isolate, FIXED_ONE_BYTE_STRING(isolate, "sqlite-type")),
      FIXED_ONE_BYTE_STRING(isolate, "vorn:sqlite"));

  SetConstructorFunction(context, target, "DatabaseSync", t);
  SetConstructorFunction(context, target, "StatementSync",
                         StatementSync::GetConstructorTemplate(env));
  SetConstructorFunction(context, target, "Session", GetSessionTemplate(env));
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
      .Check();
  // Backup is a free function, so it has no signature to restrict the receiver, and calling it
  // with `new` throws.
  Local<FunctionTemplate> backup_template = NewFunctionTemplate(
      isolate, Backup, Local<v8::Signature>(), v8::ConstructorBehavior::kThrow);
  // The source and the path are required; the options are not counted.
  backup_template->SetLength(2);
  Local<v8::Function> backup =
      backup_template->GetFunction(context).ToLocalChecked();
  backup->SetName(FIXED_ONE_BYTE_STRING(isolate, "backup"));
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "backup"), backup)
      .Check();
}

}  // namespace sqlite
}  // namespace vorn
