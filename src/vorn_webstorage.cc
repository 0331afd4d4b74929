// Web Storage on SQLite. Keys and values are stored as BLOBs of UTF-16 code
// units; three triggers keep the byte total and refuse changes past the
// quota. LENGTH() of a BLOB is its byte count, which is what the quota
// counts (OCTET_LENGTH only arrived in later SQLite versions).
#include "vorn_webstorage.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "path.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_process.h"

namespace vorn {
namespace webstorage {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Intercepted;
using v8::Isolate;
using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Map;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Name;
using v8::Nothing;
using v8::Object;
using v8::PropertyCallbackInfo;
using v8::PropertyDescriptor;
using v8::String;
using v8::Value;

namespace {

// Compared with the stored version in Open(): a new database starts at 0 and is raised to 1, while
// a stored 2 is refused.
constexpr int kCurrentSchemaVersion = 1;

// Executed on each real open, so every statement must be harmless when repeated. The CHECK and
// primary key on single_row_ allow one state row, and OR IGNORE keeps an existing total. The
// default quota is 10 * 1024 * 1024 = 10485760 bytes, and a total equal to it still passes.
// Storing "ab" = "cde" adds 4 + 6 = 10 bytes; replacing the value with "c" adds (4 + 2) - (4 + 6)
// = -4, leaving 6. RAISE(ABORT) undoes the whole statement, including the change to the total.
constexpr const char* kSchema =
    "PRAGMA encoding = 'UTF-16le';"
    "PRAGMA busy_timeout = 3000;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = memory;"
    "PRAGMA optimize;"
    "CREATE TABLE IF NOT EXISTS vidoze_webstorage("
    "  key BLOB NOT NULL,"
    "  value BLOB NOT NULL,"
    "  PRIMARY KEY(key)"
    ") STRICT;"
    "CREATE TABLE IF NOT EXISTS vidoze_webstorage_state("
    "  max_size INTEGER NOT NULL DEFAULT 10485760,"
    "  total_size INTEGER NOT NULL,"
    "  schema_version INTEGER NOT NULL DEFAULT 0,"
    "  single_row_ INTEGER NOT NULL DEFAULT 1 CHECK(single_row_ = 1),"
    "  PRIMARY KEY(single_row_)"
    ") STRICT;"
    "CREATE TRIGGER IF NOT EXISTS vidoze_quota_insert "
    "AFTER INSERT ON vidoze_webstorage FOR EACH ROW BEGIN "
    "  UPDATE vidoze_webstorage_state"
    "    SET total_size = total_size + LENGTH(NEW.key) + LENGTH(NEW.value);"
    "  SELECT RAISE(ABORT, 'QuotaExceeded') WHERE EXISTS ("
    "    SELECT 1 FROM vidoze_webstorage_state WHERE total_size > max_size"
    "  );"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS vidoze_quota_update "
    "AFTER UPDATE ON vidoze_webstorage FOR EACH ROW BEGIN "
    "  UPDATE vidoze_webstorage_state"
    "    SET total_size = total_size +"
    "      ((LENGTH(NEW.key) + LENGTH(NEW.value)) -"
    "       (LENGTH(OLD.key) + LENGTH(OLD.value)));"
    "  SELECT RAISE(ABORT, 'QuotaExceeded') WHERE EXISTS ("
    "    SELECT 1 FROM vidoze_webstorage_state WHERE total_size > max_size"
    "  );"
    "END;"
    "CREATE TRIGGER IF NOT EXISTS vidoze_quota_delete "
    "AFTER DELETE ON vidoze_webstorage FOR EACH ROW BEGIN "
    "  UPDATE vidoze_webstorage_state"
    "    SET total_size = total_size - (LENGTH(OLD.key) + LENGTH(OLD.value));"
    "END;"
    "INSERT OR IGNORE INTO vidoze_webstorage_state (total_size) VALUES (0);";

// Copies the column out, because SQLite's pointer is good only until the statement is stepped or
// finalized. The column must be a BLOB, which the STRICT tables guarantee for key and value;
// anything else aborts the process.
std::u16string BlobText(sqlite3_stmt* stmt, int column) {
  CHECK_EQ(sqlite3_column_type(stmt, column), SQLITE_BLOB);
  const void* data = sqlite3_column_blob(stmt, column);
  // Bytes to UTF-16 units: 6 bytes give 3 units.
  size_t units = sqlite3_column_bytes(stmt, column) / 2;
  std::u16string text(units, u'\0');
  // SQLite returns a null pointer for an empty BLOB, so nothing is copied then.
  if (units > 0) memcpy(text.data(), data, units * 2);
  return text;
}

// The length is passed explicitly, so embedded zero units survive, and unpaired surrogates are
// kept as they are. The result is empty if V8 cannot make a string of that length.
MaybeLocal<String> ToString(Isolate* isolate, const std::u16string& text) {
  return String::NewFromTwoByte(isolate,
                                reinterpret_cast<const uint16_t*>(text.data()),
                                v8::NewStringType::kNormal,
                                static_cast<int>(text.size()));
}

// Builds the error from the context's own QuotaExceededError class. If a lookup or the
// construction fails, it returns early and the exception of that step stands in its place.
void ThrowQuotaExceededException(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> exports;
  if (!GetPerContextExports(context, nullptr).ToLocal(&exports)) return;
  Local<Value> constructor;
  if (!exports
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "QuotaExceededError"))
           .ToLocal(&constructor)) {
    return;
  }
  CHECK(constructor->IsFunction());
  Local<Value> argv[] = {
      FIXED_ONE_BYTE_STRING(isolate, "Setting the value exceeded the quota")};
  Local<Object> error;
  if (constructor.As<v8::Function>()
          ->NewInstance(context, 1, argv)
          .ToLocal(&error)) {
    isolate->ThrowException(error);
  }
}

}  // namespace

void conn_deleter::operator()(sqlite3* connection) const noexcept {
  // sqlite3_close refuses while a statement is unfinalized, and that aborts here. Each statement
  // must therefore be released before its connection.
  CHECK_EQ(sqlite3_close(connection), SQLITE_OK);
}

Storage::Storage(Environment* env, Local<Object> object, std::string location)
    : BaseObject(env, object), location_(std::move(location)) {
  // The script object owns this one: once it is collected, the Storage may go too.
  MakeWeak();
  // Symbol-keyed properties live in this map, in memory only; they never reach the database or
  // count towards the quota.
  symbols_.Reset(env->isolate(), Map::New(env->isolate()));
}

void Storage::MemoryInfo(MemoryTracker* tracker) const {}

// Throws an invalid-state error worded from the result code, with the SQLite error attached as its
// cause. Given a connection, the cause is built from that connection's last error, so call this
// before using the connection again.
void Storage::ThrowSQLiteError(int code, sqlite3* connection) {
  Isolate* isolate = env()->isolate();
  Local<Object> error = ERR_INVALID_STATE(isolate, sqlite3_errstr(code));
  Local<Object> cause;
  bool built = connection != nullptr
                   ? sqlite::CreateSQLiteError(isolate, connection).ToLocal(&cause)
                   : sqlite::CreateSQLiteError(isolate, code).ToLocal(&cause);
  if (built) {
    // If attaching the cause throws, that exception is already pending and no second one is
    // thrown.
    if (error->Set(env()->context(), FIXED_ONE_BYTE_STRING(isolate, "cause"),
                   cause)
            .IsNothing()) {
      return;
    }
  }
  isolate->ThrowException(error);
}

// Opens the database on first use; the methods that touch it call this first. db_ is set only at
// the very end, so a failure leaves it empty, with an exception pending, and the next call tries
// again.
Maybe<void> Storage::Open() {
  if (db_) return JustVoid();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open(location_.c_str(), &raw);
  // Takes ownership before the result is checked, because sqlite3_open can hand back a connection
  // even when it fails, and that must be closed too. Declared before the statement below, so on an
  // early return the statement is finalized first.
  DatabasePointer db(raw);
  if (rc != SQLITE_OK) {
    ThrowSQLiteError(rc, raw);
    return Nothing<void>();
  }
  rc = sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    ThrowSQLiteError(rc, raw);
    return Nothing<void>();
  }
  sqlite3_stmt* stmt_raw = nullptr;
  rc = sqlite3_prepare_v2(raw,
                          "SELECT schema_version FROM vidoze_webstorage_state",
                          -1, &stmt_raw, nullptr);
  StatementPointer stmt(stmt_raw);
  // The step runs only if preparing succeeded. A missing state row gives SQLITE_DONE and is
  // treated as an error as well.
  if (rc != SQLITE_OK || (rc = sqlite3_step(stmt_raw)) != SQLITE_ROW) {
    ThrowSQLiteError(rc, raw);
    return Nothing<void>();
  }
  CHECK_EQ(sqlite3_column_type(stmt_raw, 0), SQLITE_INTEGER);
  int64_t version = sqlite3_column_int64(stmt_raw, 0);
  // Ends the read before the version is written.
  stmt.reset();
  if (version > kCurrentSchemaVersion) {
    THROW_ERR_INVALID_STATE(
        env()->isolate(),
        "localStorage was created with a newer version of Vorn.js");
    return Nothing<void>();
  }
  // A fresh state row has version 0 from the column default and is stamped here; a database
  // already at 1 is not written to.
  if (version != kCurrentSchemaVersion) {
    std::string update =
        "UPDATE vidoze_webstorage_state SET schema_version = " +
        std::to_string(kCurrentSchemaVersion) + ";";
    rc = sqlite3_exec(raw, update.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      ThrowSQLiteError(rc, raw);
      return Nothing<void>();
    }
  }
  db_ = std::move(db);
  return JustVoid();
}

// Needs an open connection, so callers run Open() first. On failure SQLite yields a null
// statement, `out` ends up empty and an exception is pending.
bool Storage::Prepare(const char* sql, StatementPointer* out) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
  out->reset(raw);
  if (rc != SQLITE_OK) {
    ThrowSQLiteError(rc, db_.get());
    return false;
  }
  return true;
}

// Copies all string entries into plain C++ strings, without creating V8 values for them. An empty
// map can mean an empty store or a failure to open or prepare; a prepare failure throws nothing.
std::unordered_map<std::u16string, std::u16string> Storage::GetAll() {
  std::unordered_map<std::u16string, std::u16string> result;
  if (Open().IsNothing()) return result;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), "SELECT key, value FROM vidoze_webstorage",
                         -1, &raw, nullptr) != SQLITE_OK) {
    // Finalizing a null statement does nothing, so this needs no test.
    sqlite3_finalize(raw);
    return result;
  }
  StatementPointer stmt(raw);
  while (sqlite3_step(raw) == SQLITE_ROW)
    result.emplace(BlobText(raw, 0), BlobText(raw, 1));
  return result;
}

// The delete trigger keeps SQLite from dropping the rows wholesale: it runs for each row and
// brings the total down by that row's size.
Maybe<void> Storage::Clear() {
  if (Open().IsNothing()) return Nothing<void>();
  StatementPointer stmt;
  if (!Prepare("DELETE FROM vidoze_webstorage", &stmt)) return Nothing<void>();
  int rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) {
    ThrowSQLiteError(rc, db_.get());
    return Nothing<void>();
  }
  return JustVoid();
}

MaybeLocal<Array> Storage::Enumerate() {
  if (Open().IsNothing()) return {};
  Isolate* isolate = env()->isolate();
  StatementPointer stmt;
  if (!Prepare("SELECT key FROM vidoze_webstorage", &stmt)) return {};
  std::vector<Local<Value>> keys;
  int rc;
  // The result code is kept, so that a read that broke off is told apart from reaching the last
  // row. An error discards the keys gathered so far.
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    Local<String> key;
    if (!ToString(isolate, BlobText(stmt.get(), 0)).ToLocal(&key)) return {};
    keys.push_back(key);
  }
  if (rc != SQLITE_DONE) {
    ThrowSQLiteError(rc, db_.get());
    return {};
  }
  return Array::New(isolate, keys.data(), keys.size());
}

MaybeLocal<Value> Storage::Length() {
  if (Open().IsNothing()) return {};
  StatementPointer stmt;
  if (!Prepare("SELECT count(*) FROM vidoze_webstorage", &stmt)) return {};
  int rc = sqlite3_step(stmt.get());
  // count(*) yields one row even for an empty table, so anything else is an error.
  if (rc != SQLITE_ROW) {
    ThrowSQLiteError(rc, db_.get());
    return {};
  }
  CHECK_EQ(sqlite3_column_type(stmt.get(), 0), SQLITE_INTEGER);
  return Integer::New(env()->isolate(), sqlite3_column_int(stmt.get(), 0));
}

// Has three outcomes for string names: the value, null when the key is absent, and an empty handle
// with an exception pending when something failed. Callers rely on null to tell absence from an
// empty string.
MaybeLocal<Value> Storage::Load(Local<Name> name) {
  Isolate* isolate = env()->isolate();
  if (name->IsSymbol()) {
    // An absent symbol gives undefined here, as Map lookup does, and not null.
    return symbols_.Get(isolate)->Get(env()->context(), name);
  }
  if (Open().IsNothing()) return {};
  StatementPointer stmt;
  if (!Prepare("SELECT value FROM vidoze_webstorage WHERE key = ? LIMIT 1",
               &stmt)) {
    return {};
  }
  // SQLITE_STATIC means SQLite does not copy the key, so this buffer has to stay alive until the
  // step is done. The size is in bytes: a key of 2 units binds 4.
  TwoByteValue key(isolate, name);
  int rc = sqlite3_bind_blob(stmt.get(), 1, key.out(),
                             static_cast<int>(key.length() * 2),
                             SQLITE_STATIC);
  if (rc != SQLITE_OK) {
    ThrowSQLiteError(rc, db_.get());
    return {};
  }
  rc = sqlite3_step(stmt.get());
  // No row matched. At most one can, since key is the primary key.
  if (rc == SQLITE_DONE) return v8::Null(isolate);
  if (rc != SQLITE_ROW) {
    ThrowSQLiteError(rc, db_.get());
    return {};
  }
  Local<String> value;
  if (!ToString(isolate, BlobText(stmt.get(), 0)).ToLocal(&value)) return {};
  return value;
}

// Skips `index` rows and returns the next key: with three keys, index 2 gives the last one and
// index 3 gives null. The query sets no order, so positions follow whatever order SQLite reads in.
// The index must not be negative; Key() sees to that.
MaybeLocal<Value> Storage::LoadKey(int index) {
  Isolate* isolate = env()->isolate();
  if (Open().IsNothing()) return {};
  StatementPointer stmt;
  if (!Prepare("SELECT key FROM vidoze_webstorage LIMIT 1 OFFSET ?", &stmt))
    return {};
  int rc = sqlite3_bind_int(stmt.get(), 1, index);
  if (rc != SQLITE_OK) {
    ThrowSQLiteError(rc, db_.get());
    return {};
  }
  rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return v8::Null(isolate);
  if (rc != SQLITE_ROW) {
    ThrowSQLiteError(rc, db_.get());
    return {};
  }
  Local<String> key;
  if (!ToString(isolate, BlobText(stmt.get(), 0)).ToLocal(&key)) return {};
  return key;
}

Maybe<void> Storage::Remove(Local<Name> name) {
  Isolate* isolate = env()->isolate();
  if (name->IsSymbol()) {
    // Only a thrown exception counts as failure; whether the symbol was there is ignored.
    if (symbols_.Get(isolate)->Delete(env()->context(), name).IsNothing())
      return Nothing<void>();
    return JustVoid();
  }
  if (Open().IsNothing()) return Nothing<void>();
  StatementPointer stmt;
  if (!Prepare("DELETE FROM vidoze_webstorage WHERE key = ?", &stmt))
    return Nothing<void>();
  TwoByteValue key(isolate, name);
  int rc = sqlite3_bind_blob(stmt.get(), 1, key.out(),
                             static_cast<int>(key.length() * 2),
                             SQLITE_STATIC);
  // A failed bind skips the step and falls into the error branch below. Deleting an absent key
  // still ends in SQLITE_DONE, so it succeeds.
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE) {
    ThrowSQLiteError(rc, db_.get());
    return Nothing<void>();
  }
  return JustVoid();
}

// Inserts or replaces one entry. Symbols keep the value as it is, while string names store its
// string form.
Maybe<void> Storage::Store(Local<Name> name, Local<Value> value) {
  Isolate* isolate = env()->isolate();
  Local<Context> context = env()->context();
  if (name->IsSymbol()) {
    if (symbols_.Get(isolate)->Set(context, name, value).IsEmpty())
      return Nothing<void>();
    return JustVoid();
  }
  Local<String> text;
  // Conversion may run script and may throw, so it comes before the database is opened or a
  // statement prepared.
  if (!value->ToString(context).ToLocal(&text)) return Nothing<void>();
  if (Open().IsNothing()) return Nothing<void>();
  StatementPointer stmt;
  // An existing key is updated in place, so the update trigger charges only the difference in size
  // instead of the full entry.
  if (!Prepare("INSERT INTO vidoze_webstorage (key, value) VALUES (?, ?)"
               "  ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value"
               "  WHERE EXCLUDED.key = key",
               &stmt)) {
    return Nothing<void>();
  }
  // Both buffers are bound without copying and must outlive the step.
  TwoByteValue key(isolate, name);
  TwoByteValue val(isolate, text);
  int rc = sqlite3_bind_blob64(stmt.get(), 1, key.out(), key.length() * 2,
                               SQLITE_STATIC);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_blob64(stmt.get(), 2, val.out(), val.length() * 2,
                             SQLITE_STATIC);
  }
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt.get());
  if (rc == SQLITE_DONE) return JustVoid();
  // The low byte is the primary code, so extended codes match too: SQLITE_CONSTRAINT_TRIGGER is
  // 1811, and 1811 & 0xff is 19, SQLITE_CONSTRAINT. The quota trigger raises it, and the aborted
  // statement leaves the old value and total in place.
  if ((rc & 0xff) == SQLITE_CONSTRAINT) {
    ThrowQuotaExceededException(context);
  } else {
    ThrowSQLiteError(rc, db_.get());
  }
  return Nothing<void>();
}

namespace {

// The callers test for null, which stands for an object with no Storage behind it.
Storage* Unwrap(Local<Object> object) {
  return BaseObject::FromJSObject<Storage>(object);
}

// Throws when too few arguments were passed, and the caller then returns at once. For setItem with
// one argument the message ends in "2 arguments required"; for getItem with none it ends in "1
// argument required".
bool RequireArgs(const FunctionCallbackInfo<Value>& args, int count,
                 const char* method) {
  if (args.Length() >= count) return true;
  THROW_ERR_MISSING_ARGS(
      args.GetIsolate(),
      "Failed to execute '%s' on 'Storage': %d argument%s required", method,
      count, count == 1 ? "" : "s");
  return false;
}

void New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Value> key = env->isolate_data()->constructor_key_symbol();
  // Only callers holding the internal key symbol may construct. This is tested before the `new`
  // check, so script calling Storage() either way gets the illegal-constructor error.
  if (!args[0]->StrictEquals(key)) {
    THROW_ERR_ILLEGAL_CONSTRUCTOR(isolate);
    return;
  }
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // Past the key check the caller is internal code, so a location that is not a string aborts
  // instead of throwing.
  CHECK(args[1]->IsString());
  BufferValue location(isolate, args[1]);
  // ":memory:" is SQLite's name for an in-memory database; resolving it as a path would turn it
  // into an ordinary file name.
  if (location.ToStringView() != ":memory:") ToNamespacedPath(env, &location);
  new Storage(env, args.This(), location.ToString());
}

void ClearMethod(const FunctionCallbackInfo<Value>& args) {
  Storage* storage = Unwrap(args.This());
  // The result is dropped because a failure has already left its exception pending, which script
  // sees when the call returns.
  if (storage != nullptr) static_cast<void>(storage->Clear());
}

void GetItem(const FunctionCallbackInfo<Value>& args) {
  Storage* storage = Unwrap(args.This());
  if (storage == nullptr || !RequireArgs(args, 1, "getItem")) return;
  Local<String> key;
  // The key becomes a string first, so getItem never reaches the symbol map: a symbol argument
  // throws in this conversion.
  if (!args[0]->ToString(args.GetIsolate()->GetCurrentContext()).ToLocal(&key))
    return;
  Local<Value> value;
  // Null for an absent key is passed on to script, unlike property access, which gives undefined.
  if (storage->Load(key).ToLocal(&value)) args.GetReturnValue().Set(value);
}

void Key(const FunctionCallbackInfo<Value>& args) {
  Storage* storage = Unwrap(args.This());
  if (storage == nullptr || !RequireArgs(args, 1, "key")) return;
  int32_t index;
  // Follows script number conversion: 1.7 becomes 1, and text that is no number becomes 0.
  if (!args[0]->Int32Value(args.GetIsolate()->GetCurrentContext()).To(&index))
    return;
  // SQLite treats a negative OFFSET as 0, so without this test key(-1) would return the first key.
  if (index < 0) return args.GetReturnValue().SetNull();
  Local<Value> key;
  if (storage->LoadKey(index).ToLocal(&key)) args.GetReturnValue().Set(key);
}

void RemoveItem(const FunctionCallbackInfo<Value>& args) {
  Storage* storage = Unwrap(args.This());
  if (storage == nullptr || !RequireArgs(args, 1, "removeItem")) return;
  Local<String> key;
  if (!args[0]->ToString(args.GetIsolate()->GetCurrentContext()).ToLocal(&key))
    return;
  static_cast<void>(storage->Remove(key));
}

void SetItem(const FunctionCallbackInfo<Value>& args) {
  Storage* storage = Unwrap(args.This());
  if (storage == nullptr || !RequireArgs(args, 2, "setItem")) return;
  Local<String> key;
  if (!args[0]->ToString(args.GetIsolate()->GetCurrentContext()).ToLocal(&key))
    return;
  // The key is converted here and the value inside Store(), so the key's conversion runs first.
  static_cast<void>(storage->Store(key, args[1]));
}

void LengthGetter(const FunctionCallbackInfo<Value>& args) {
  Storage* storage = Unwrap(args.This());
  if (storage == nullptr) return;
  Local<Value> length;
  // On failure no return value is set and the exception stays pending.
  if (storage->Length().ToLocal(&length)) args.GetReturnValue().Set(length);
}

// True when ordinary lookup should find the name on the prototype chain;
// a throwing test counts as found, leaving its exception to surface.
bool FoundOnPrototype(Local<Object> holder, Local<Name> name) {
  Local<Context> context = holder->GetIsolate()->GetCurrentContext();
  Local<Value> prototype = holder->GetPrototypeV2();
  // A null prototype has nothing to find, so the lookup goes on to the stored entries.
  if (!prototype->IsObject()) return false;
  Maybe<bool> has = prototype.As<Object>()->Has(context, name);
  return has.IsNothing() || has.FromJust();
}

// Names on the prototype chain win, so a stored "length" or "getItem" does not hide the built-in
// member; such an entry can still be read with getItem().
Intercepted StorageGetter(Local<Name> name,
                          const PropertyCallbackInfo<Value>& info) {
  if (FoundOnPrototype(info.HolderV2(), name)) return Intercepted::kNo;
  Storage* storage = Unwrap(info.HolderV2());
  if (storage == nullptr) return Intercepted::kNo;
  Local<Value> value;
  // Reported as handled although it failed, so that V8 surfaces the pending exception and does not
  // continue the lookup.
  if (!storage->Load(name).ToLocal(&value)) return Intercepted::kYes;
  // With no return value set, an absent key reads as undefined.
  if (!value->IsNull()) info.GetReturnValue().Set(value);
  return Intercepted::kYes;
}

// Does not consult the prototype, so assigning to a built-in name stores an entry under it.
// Reading the property afterwards still finds the built-in member.
Intercepted StorageSetter(Local<Name> name, Local<Value> value,
                          const PropertyCallbackInfo<void>& info) {
  Storage* storage = Unwrap(info.HolderV2());
  if (storage == nullptr) return Intercepted::kNo;
  static_cast<void>(storage->Store(name, value));
  return Intercepted::kYes;
}

// Answers whether the property exists, for `in` and own-property checks, by loading its value.
Intercepted StorageQuery(Local<Name> name,
                         const PropertyCallbackInfo<Integer>& info) {
  if (FoundOnPrototype(info.HolderV2(), name)) return Intercepted::kNo;
  Storage* storage = Unwrap(info.HolderV2());
  if (storage == nullptr) return Intercepted::kNo;
  // Swallows the exception of a failed read, so an existence test does not throw for it.
  v8::TryCatch try_catch(info.GetIsolate());
  Local<Value> value;
  if (!storage->Load(name).ToLocal(&value) || value->IsNull()) {
    // A failed read reports the property as absent.
    return Intercepted::kNo;
  }
  // No attribute bits means writable, enumerable and deletable, so stored keys show up in
  // Object.keys().
  info.GetReturnValue().Set(Integer::New(info.GetIsolate(), v8::None));
  return Intercepted::kYes;
}

Intercepted StorageDeleter(Local<Name> name,
                           const PropertyCallbackInfo<Boolean>& info) {
  Storage* storage = Unwrap(info.HolderV2());
  if (storage == nullptr) return Intercepted::kNo;
  // Deleting an absent key gives true, since Remove() treats it as success; false comes with a
  // pending exception.
  info.GetReturnValue().Set(storage->Remove(name).IsJust());
  return Intercepted::kYes;
}

// Lists the database keys only; symbol-keyed entries are left out.
void StorageEnumerator(const PropertyCallbackInfo<Array>& info) {
  Storage* storage = Unwrap(info.HolderV2());
  if (storage == nullptr) return;
  Local<Array> keys;
  if (storage->Enumerate().ToLocal(&keys)) info.GetReturnValue().Set(keys);
}

Intercepted StorageDefiner(Local<Name> name, const PropertyDescriptor& desc,
                           const PropertyCallbackInfo<void>& info) {
  Storage* storage = Unwrap(info.HolderV2());
  if (storage == nullptr) return Intercepted::kNo;
  // Only the descriptor's value is used, through the same path as assignment. Attributes such as
  // writable are ignored, and a descriptor without a value stores nothing.
  if (desc.has_value()) static_cast<void>(storage->Store(name, desc.value()));
  return Intercepted::kYes;
}

// V8 sends names that are array indexes to the indexed handlers, so storage[5] arrives as the
// number 5 and becomes the key "5". The text has at most ten digits, so creating the string is not
// expected to fail.
Local<Name> IndexName(Isolate* isolate, uint32_t index) {
  return String::NewFromUtf8(isolate, std::to_string(index).c_str())
      .ToLocalChecked();
}

// This and the four handlers below only turn the index into its string name and forward it, so
// storage[5] and getItem("5") see the same entry.
Intercepted IndexedGetter(uint32_t index,
                          const PropertyCallbackInfo<Value>& info) {
  return StorageGetter(IndexName(info.GetIsolate(), index), info);
}
Intercepted IndexedSetter(uint32_t index, Local<Value> value,
                          const PropertyCallbackInfo<void>& info) {
  return StorageSetter(IndexName(info.GetIsolate(), index), value, info);
}
Intercepted IndexedQuery(uint32_t index,
                         const PropertyCallbackInfo<Integer>& info) {
  return StorageQuery(IndexName(info.GetIsolate(), index), info);
}
Intercepted IndexedDeleter(uint32_t index,
                           const PropertyCallbackInfo<Boolean>& info) {
  return StorageDeleter(IndexName(info.GetIsolate(), index), info);
}
Intercepted IndexedDefiner(uint32_t index, const PropertyDescriptor& desc,
                           const PropertyCallbackInfo<void>& info) {
  return StorageDefiner(IndexName(info.GetIsolate(), index), desc, info);
}

}  // namespace

void Storage::Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Storage"));
  // Reserves the slots that tie the script object to its native Storage; Unwrap() depends on them.
  t->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  t->InstanceTemplate()->SetHandler(v8::NamedPropertyHandlerConfiguration(
      StorageGetter, StorageSetter, StorageQuery, StorageDeleter,
      StorageEnumerator, StorageDefiner, nullptr, Local<Value>(),
      v8::PropertyHandlerFlags::kHasNoSideEffect));
  // No enumerator is given here, because the named one already lists all database keys, numeric
  // ones included.
  t->InstanceTemplate()->SetHandler(v8::IndexedPropertyHandlerConfiguration(
      IndexedGetter, IndexedSetter, IndexedQuery, IndexedDeleter, nullptr,
      IndexedDefiner, nullptr, Local<Value>(),
      v8::PropertyHandlerFlags::kHasNoSideEffect));
  SetProtoMethod(isolate, t, "clear", ClearMethod);
  // Marked free of side effects, so the debugger may evaluate getItem and key while inspecting;
  // the methods that write are registered without the mark.
  SetProtoMethodNoSideEffect(isolate, t, "getItem", GetItem);
  SetProtoMethodNoSideEffect(isolate, t, "key", Key);
  SetProtoMethod(isolate, t, "removeItem", RemoveItem);
  SetProtoMethod(isolate, t, "setItem", SetItem);
  // An accessor on the prototype, so FoundOnPrototype() finds `length` and the stored entries
  // cannot replace it. The signature makes V8 reject receivers that were not made from this
  // template.
  t->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "length"),
      FunctionTemplate::New(isolate, LengthGetter, Local<Value>(),
                            v8::Signature::New(isolate, t)),
      Local<FunctionTemplate>(), v8::DontDelete);
  SetConstructorFunction(context, target, "Storage", t);
  // Hands the key that New() demands to the internal script that loads this binding, read-only so
  // that it cannot be swapped by assignment.
  target
      ->DefineOwnProperty(context,
                          FIXED_ONE_BYTE_STRING(isolate, "kConstructorKey"),
                          env->isolate_data()->constructor_key_symbol(),
                          v8::ReadOnly)
      .Check();
}

}  // namespace webstorage

VORN_BINDING_CONTEXT_AWARE_INTERNAL(webstorage,
                                    webstorage::Storage::Initialize)

}  // namespace vorn
