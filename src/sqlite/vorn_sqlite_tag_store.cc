// SQLTagStore: template-literal tags whose joined SQL text is prepared once
// and kept in a least-recently-used cache of statements.
#include <limits>

#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::Array;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::Value;

namespace {

// The list holds entries in order of use, newest first, and the map finds an entry's list node by
// SQL text. Both must hold the same keys at all times. Storing iterators works because a std::list
// iterator stays valid until its own node is erased, whatever happens to the nodes around it.
class LRUCache {
 public:
  using Entry = std::pair<std::string, BaseObjectPtr<StatementSync>>;

  explicit LRUCache(uint64_t capacity) : capacity_(capacity) {}

  // The entry moves to the front when found.
  BaseObjectPtr<StatementSync> Get(const std::string& key) {
    auto found = map_.find(key);
    if (found == map_.end()) return {};
    // Splicing relinks the node without copying it or invalidating its iterator, so the map needs
    // no update.
    list_.splice(list_.begin(), list_, found->second);
    return found->second->second;
  }

  // Inserts at the front and evicts at most one entry. With capacity 2 and a, b and c put in that
  // order, the list is c, b, a after the third insert, the size 3 exceeds 2, and a is dropped from
  // both containers.
  void Put(const std::string& key, BaseObjectPtr<StatementSync> value) {
    // Without this, putting a key again would leave its old node in the list with no map entry
    // pointing to it, and evicting that node later would erase the newer map entry.
    Erase(key);
    list_.emplace_front(key, std::move(value));
    map_[key] = list_.begin();
    if (map_.size() > capacity_) {
      // The map goes first because the key is read from the tail node, which pop_back destroys.
      map_.erase(list_.back().first);
      list_.pop_back();
    }
  }

  void Erase(const std::string& key) {
    auto found = map_.find(key);
    if (found == map_.end()) return;
    // The node is erased while the map entry still holds its iterator; the map entry follows.
    list_.erase(found->second);
    map_.erase(found);
  }

  // Drops only the cache's own references. A statement that Execute holds at that moment stays
  // alive until its call ends.
  void Clear() {
    map_.clear();
    list_.clear();
  }

  size_t Size() const { return map_.size(); }
  uint64_t capacity() const { return capacity_; }

 private:
  uint64_t capacity_;
  std::list<Entry> list_;
  std::unordered_map<std::string, std::list<Entry>::iterator> map_;
};

// The script-visible store. The four query callbacks all run through Execute, which asks
// PrepareStatement for a statement from cache_, binds the template values and runs it.
class SQLTagStore : public BaseObject {
 public:
  enum InternalFields {
    // This slot follows the fields BaseObject uses. It holds the database's script object, so the
    // garbage collector keeps that object as long as the store's object is reachable, although db_
    // itself is weak.
    kDatabaseObject = BaseObject::kInternalFieldCount,
    kInternalFieldCount
  };

  SQLTagStore(Environment* env, Local<Object> object, DatabaseSync* db,
              uint64_t capacity)
      : BaseObject(env, object), db_(db), cache_(capacity) {
    MakeWeak();
  }

  static void Get(const FunctionCallbackInfo<Value>& args);
  static void All(const FunctionCallbackInfo<Value>& args);
  static void Iterate(const FunctionCallbackInfo<Value>& args);
  static void Run(const FunctionCallbackInfo<Value>& args);
  static void Clear(const FunctionCallbackInfo<Value>& args);
  static void CapacityGetter(const FunctionCallbackInfo<Value>& args);
  static void SizeGetter(const FunctionCallbackInfo<Value>& args);
  static void DbGetter(const FunctionCallbackInfo<Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SQLTagStore"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  enum class Mode { kGet, kAll, kIterate, kRun };
  static void Execute(const FunctionCallbackInfo<Value>& args, Mode mode);
  StatementSync* PrepareStatement(const FunctionCallbackInfo<Value>& args);

  // Weak, so it can become null. Execute tests it before it calls PrepareStatement, which uses it
  // without a test of its own.
  BaseObjectWeakPtr<DatabaseSync> db_;
  LRUCache cache_;
};

// Builds the SQL text, which is also the cache key, and returns a cached or newly prepared
// statement. Null means failure, and Execute then returns without setting a result. The caller
// must have checked that the database exists and is open.
StatementSync* SQLTagStore::PrepareStatement(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = this->env();
  Isolate* isolate = env->isolate();
  if (!args[0]->IsArray()) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate,
        "First argument must be an array of strings (template literal).");
    return nullptr;
  }
  Local<Array> parts = args[0].As<Array>();
  std::string sql;
  // Joins the literal parts with one placeholder per value. For two values args.Length() is 3, so
  // parts 0 and 1 get a "?" and part 2 does not: "a = ", " AND b = ", "" becomes "a = ? AND b =
  // ?". Values never enter the text, so the same template with other values finds the same
  // statement.
  for (uint32_t i = 0; i < parts->Length(); i++) {
    Local<Value> part;
    if (!parts->Get(env->context(), i).ToLocal(&part)) return nullptr;
    if (!part->IsString()) {
      THROW_ERR_INVALID_ARG_TYPE(isolate,
                                 "Template literal parts must be strings.");
      return nullptr;
    }
    sql += Utf8Value(isolate, part).ToStringView();
    // Both sides are widened to signed 64 bits, because comparing the unsigned index with an int
    // directly would convert the int to unsigned.
    if (static_cast<int64_t>(i) < static_cast<int64_t>(args.Length()) - 1)
      sql += "?";
  }
  BaseObjectPtr<StatementSync> cached = cache_.Get(sql);
  if (cached) {
    // The raw pointer outlives the local reference because the cache entry still owns the
    // statement.
    if (!cached->IsFinalized()) return cached.get();
    cache_.Erase(sql);
  }
  DatabaseSync* db = db_.get();
  sqlite3_stmt* stmt = nullptr;
  int rc;
  {
    DatabaseSync::BusyScope busy(db);
    // The byte length is passed, so SQLite does not search for a terminator. With a null tail
    // argument, only the first statement in the text is compiled and the rest is not reported.
    rc = sqlite3_prepare_v2(db->Connection(), sql.data(),
                            static_cast<int>(sql.size()), &stmt, nullptr);
  }
  if (rc != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
    // SQLite sets the handle to null when preparing fails, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // A text that is empty or only a comment prepares with SQLITE_OK and a null handle. That is why
  // the tracking step below tests stmt.
  BaseObjectPtr<StatementSync> statement =
      StatementSync::Create(env, BaseObjectPtr<DatabaseSync>(db), stmt);
  if (!statement) {
    THROW_ERR_SQLITE_ERROR(isolate, "Failed to create StatementSync");
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // Tracked like any statement, so closing the database finalizes it; a
  // finalized entry is dropped and prepared again on its next use.
  if (stmt != nullptr) db->TrackStatement(statement.get());
  // Taken before the move below empties the smart pointer.
  StatementSync* result = statement.get();
  cache_.Put(sql, std::move(statement));
  return result;
}

void SQLTagStore::Execute(const FunctionCallbackInfo<Value>& args, Mode mode) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  auto* store = BaseObject::FromJSObject<SQLTagStore>(args.This());
  if (store == nullptr) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "This method can only be called on SQLTagStore instances.");
    return;
  }
  DatabaseSync* db = store->db_.get();
  if (db == nullptr || !db->IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is not open");
    return;
  }
  StatementSync* statement = store->PrepareStatement(args);
  if (statement == nullptr) return;
  // Keeps the statement alive although a callback may evict it.
  BaseObjectPtr<StatementSync> hold(statement);
  if (!statement->CheckUsable(env) || !statement->BeginRun()) return;
  // args[0] holds the literal parts, so args[i] matches SQLite's parameter i, which also counts
  // from 1. The minimum matters when a placeholder lands inside a quoted string: '${x}' becomes
  // '?', which is text and not a parameter, so there is one value but nothing to bind.
  int count = std::min<int>(args.Length() - 1,
                            sqlite3_bind_parameter_count(statement->statement()));
  for (int i = 1; i <= count; i++) {
    if (!statement->BindValue(args[i], i)) return;
  }
  Local<Value> result;
  bool ok = false;
  switch (mode) {
    case Mode::kGet:
      ok = StatementExecutionHelper::Get(env, statement).ToLocal(&result);
      break;
    case Mode::kAll:
      ok = StatementExecutionHelper::All(env, statement).ToLocal(&result);
      // Ends the execution so that the cached statement is ready for its next use. It runs before
      // ok is looked at, so a failed run is reset too.
      sqlite3_reset(statement->statement());
      break;
    case Mode::kIterate:
      // Takes the counted pointer where the other modes take the raw one, so the result can own a
      // reference after hold goes out of scope.
      ok = StatementExecutionHelper::Iterate(env, hold).ToLocal(&result);
      break;
    case Mode::kRun:
      ok = StatementExecutionHelper::Run(env, statement).ToLocal(&result);
      break;
  }
  // On failure the return value is left unset.
  if (ok) args.GetReturnValue().Set(result);
}

void SQLTagStore::Get(const FunctionCallbackInfo<Value>& args) {
  Execute(args, Mode::kGet);
}
void SQLTagStore::All(const FunctionCallbackInfo<Value>& args) {
  Execute(args, Mode::kAll);
}
void SQLTagStore::Iterate(const FunctionCallbackInfo<Value>& args) {
  Execute(args, Mode::kIterate);
}
void SQLTagStore::Run(const FunctionCallbackInfo<Value>& args) {
  Execute(args, Mode::kRun);
}

// A receiver that is not a store is ignored here, while Execute throws for it.
void SQLTagStore::Clear(const FunctionCallbackInfo<Value>& args) {
  auto* store = BaseObject::FromJSObject<SQLTagStore>(args.This());
  if (store != nullptr) store->cache_.Clear();
}

void SQLTagStore::CapacityGetter(const FunctionCallbackInfo<Value>& args) {
  auto* store = BaseObject::FromJSObject<SQLTagStore>(args.This());
  if (store == nullptr) return;
  // A double is exact only up to 2^53. A capacity widened from -1 is 2^64 - 1 and reads as
  // 18446744073709551616.
  args.GetReturnValue().Set(Number::New(
      args.GetIsolate(), static_cast<double>(store->cache_.capacity())));
}

void SQLTagStore::SizeGetter(const FunctionCallbackInfo<Value>& args) {
  auto* store = BaseObject::FromJSObject<SQLTagStore>(args.This());
  if (store == nullptr) return;
  args.GetReturnValue().Set(Number::New(
      args.GetIsolate(), static_cast<double>(store->cache_.Size())));
}

// Reads the field without unwrapping the store. This relies on the signature in
// GetTagStoreTemplate, which makes V8 reject receivers not made from that template.
void SQLTagStore::DbGetter(const FunctionCallbackInfo<Value>& args) {
  Local<Value> db =
      args.This()->GetInternalField(kDatabaseObject).As<Value>();
  if (db->IsObject()) args.GetReturnValue().Set(db);
}

}  // namespace

Local<FunctionTemplate> GetTagStoreTemplate(Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t = data->sqlite_tag_store_constructor_template();
  // Built once per IsolateData, so its stores share one prototype.
  if (!t.IsEmpty()) return t;
  Isolate* isolate = env->isolate();
  // CreateTagStore instantiates the instance template, which does not run this constructor
  // callback.
  t = NewFunctionTemplate(isolate, IllegalConstructor);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "SQLTagStore"));
  t->InstanceTemplate()->SetInternalFieldCount(
      SQLTagStore::kInternalFieldCount);
  SetProtoMethod(isolate, t, "get", SQLTagStore::Get);
  SetProtoMethod(isolate, t, "all", SQLTagStore::All);
  SetProtoMethod(isolate, t, "iterate", SQLTagStore::Iterate);
  SetProtoMethod(isolate, t, "run", SQLTagStore::Run);
  SetProtoMethod(isolate, t, "clear", SQLTagStore::Clear);
  Local<v8::Signature> signature = v8::Signature::New(isolate, t);
  // No setter is passed, so assigning to these properties does not change them.
  auto getter = [&](const char* name, v8::FunctionCallback callback) {
    t->PrototypeTemplate()->SetAccessorProperty(
        OneByteString(isolate, name),
        FunctionTemplate::New(isolate, callback, Local<Value>(), signature));
  };
  getter("capacity", SQLTagStore::CapacityGetter);
  getter("db", SQLTagStore::DbGetter);
  getter("size", SQLTagStore::SizeGetter);
  data->set_sqlite_tag_store_constructor_template(t);
  return t;
}

void DatabaseSync::CreateTagStore(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());
  if (db == nullptr) return;
  if (!db->IsOpen()) {
    THROW_ERR_INVALID_STATE(env->isolate(), "database is not open");
    return;
  }
  uint64_t capacity = 1000;
  // A missing or non-numeric argument, such as the string "5", keeps the default of 1000.
  if (args.Length() > 0 && args[0]->IsNumber()) {
    // Out-of-range numbers, NaN and infinities wrap as ToInt32 does; a
    // negative size widens to a cache that never evicts.
    int32_t size = args[0]
                       ->Int32Value(env->context())
                       .FromMaybe(0);
    // Going through int64_t extends the sign, so -1 becomes 2^64 - 1. Input 2.9 gives 2, and
    // 4294967301, which is 2^32 + 5, gives 5.
    capacity = static_cast<uint64_t>(static_cast<int64_t>(size));
  }
  Local<Object> object;
  if (!GetTagStoreTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    THROW_ERR_SQLITE_ERROR(env->isolate(), "Failed to create SQLTagStore");
    return;
  }
  object->SetInternalField(SQLTagStore::kDatabaseObject, args.This());
  new SQLTagStore(env, object, db, capacity);
  args.GetReturnValue().Set(object);
}

}  // namespace sqlite
}  // namespace vorn
