// Connection limits: the `limits` option at creation and the live `limits`
// object whose properties read and write SQLite's run-time limits.
#include <cmath>

#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Intercepted;
using v8::Isolate;
using v8::Local;
using v8::Name;
using v8::Object;
using v8::ObjectTemplate;
using v8::PropertyCallbackInfo;
using v8::Value;

namespace {

// Pairs a property name seen by script with the SQLITE_LIMIT_ code that sqlite3_limit takes.
struct LimitInfo {
  const char* name;
  int id;
};

// The position in this table matters as well as the content: ReadLimitsOption stores entry i in
// config->limits[i], and LimitEnumerator lists names in this order. If kLimitCount grew without a
// new row, the last entry would have a null name, which the lookups and the enumerator would then
// use.
constexpr LimitInfo kLimitMapping[kLimitCount] = {
    {"length", SQLITE_LIMIT_LENGTH},
    {"sqlLength", SQLITE_LIMIT_SQL_LENGTH},
    {"column", SQLITE_LIMIT_COLUMN},
    {"exprDepth", SQLITE_LIMIT_EXPR_DEPTH},
    {"compoundSelect", SQLITE_LIMIT_COMPOUND_SELECT},
    {"vdbeOp", SQLITE_LIMIT_VDBE_OP},
    {"functionArg", SQLITE_LIMIT_FUNCTION_ARG},
    {"attach", SQLITE_LIMIT_ATTACHED},
    {"likePatternLength", SQLITE_LIMIT_LIKE_PATTERN_LENGTH},
    {"variableNumber", SQLITE_LIMIT_VARIABLE_NUMBER},
    {"triggerDepth", SQLITE_LIMIT_TRIGGER_DEPTH},
};

// Returns null for symbols and unknown names. The interceptors answer kNo in that case, so V8
// carries on with its ordinary property handling.
const LimitInfo* GetLimitInfoFromName(Isolate* isolate, Local<Name> name) {
  if (!name->IsString()) return nullptr;
  Utf8Value text(isolate, name);
  for (const LimitInfo& info : kLimitMapping) {
    if (text == info.name) return &info;
  }
  return nullptr;
}

// The limits object holds its database weakly: it must not keep a
// collected database alive.
class DatabaseSyncLimits : public BaseObject {
 public:
  DatabaseSyncLimits(Environment* env, Local<Object> object, DatabaseSync* db)
      : BaseObject(env, object), db_(db) {
    MakeWeak();
  }

  // Covers both ways the database can be gone: collected, which empties the weak pointer, or
  // closed while its object still exists. On null an exception is already pending, so callers just
  // return.
  DatabaseSync* OpenDatabase() {
    DatabaseSync* db = db_.get();
    if (db == nullptr || !db->IsOpen()) {
      THROW_ERR_INVALID_STATE(env()->isolate(), "database is not open");
      return nullptr;
    }
    return db;
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "DatabaseSyncLimits"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  BaseObjectWeakPtr<DatabaseSync> db_;
};

DatabaseSyncLimits* Unwrap(const PropertyCallbackInfo<Value>& info) {
  return BaseObject::FromJSObject<DatabaseSyncLimits>(info.HolderV2());
}

// Reads the limit from the connection on each access, so the value is never a stale copy.
Intercepted LimitGetter(Local<Name> name,
                        const PropertyCallbackInfo<Value>& info) {
  Isolate* isolate = info.GetIsolate();
  const LimitInfo* limit = GetLimitInfoFromName(isolate, name);
  if (limit == nullptr) return Intercepted::kNo;
  DatabaseSyncLimits* limits = Unwrap(info);
  if (limits == nullptr) return Intercepted::kNo;
  DatabaseSync* db = limits->OpenDatabase();
  // kYes although no value is set: the access has been dealt with by throwing, and V8 must not go
  // on to an ordinary lookup.
  if (db == nullptr) return Intercepted::kYes;
  // A negative new value makes sqlite3_limit leave the limit alone and return the current one, so
  // -1 is a pure read.
  info.GetReturnValue().Set(
      Integer::New(isolate, sqlite3_limit(db->Connection(), limit->id, -1)));
  return Intercepted::kYes;
}

// Accepts Infinity and integers from 0 to 2147483647. For example, 500 is passed on, -1 gives a
// range error, and 1.5, NaN, -Infinity and 2147483648 give type errors.
Intercepted LimitSetter(Local<Name> name, Local<Value> value,
                        const PropertyCallbackInfo<void>& info) {
  Isolate* isolate = info.GetIsolate();
  const LimitInfo* limit = GetLimitInfoFromName(isolate, name);
  if (limit == nullptr) return Intercepted::kNo;
  DatabaseSyncLimits* limits =
      BaseObject::FromJSObject<DatabaseSyncLimits>(info.HolderV2());
  if (limits == nullptr) return Intercepted::kNo;
  DatabaseSync* db = limits->OpenDatabase();
  if (db == nullptr) return Intercepted::kYes;
  const char* kTypeMessage =
      "Limit value must be a non-negative integer or Infinity.";
  if (!value->IsNumber()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kTypeMessage);
    return Intercepted::kYes;
  }
  double number = value.As<v8::Number>()->Value();
  if (std::isinf(number) && number > 0) {
    // The largest int stands for no limit. SQLite lowers a value above its compiled-in maximum to
    // that maximum, so a later read may return a smaller number.
    sqlite3_limit(db->Connection(), limit->id, 2147483647);
  } else if (value->IsInt32()) {
    int32_t integer = value.As<v8::Int32>()->Value();
    // Must be refused here, because SQLite would take a negative value as a read and silently
    // change nothing.
    if (integer < 0) {
      THROW_ERR_OUT_OF_RANGE(isolate, "Limit value must be non-negative.");
      return Intercepted::kYes;
    }
    sqlite3_limit(db->Connection(), limit->id, integer);
  } else {
    THROW_ERR_INVALID_ARG_TYPE(isolate, kTypeMessage);
  }
  return Intercepted::kYes;
}

Intercepted LimitQuery(Local<Name> name,
                       const PropertyCallbackInfo<Integer>& info) {
  if (GetLimitInfoFromName(info.GetIsolate(), name) == nullptr)
    return Intercepted::kNo;
  // With only DontDelete set, the property appears writable and enumerable but not configurable.
  // No open database is needed to answer this.
  info.GetReturnValue().Set(Integer::New(info.GetIsolate(), v8::DontDelete));
  return Intercepted::kYes;
}

void LimitEnumerator(const PropertyCallbackInfo<Array>& info) {
  Isolate* isolate = info.GetIsolate();
  Local<Value> names[kLimitCount];
  for (int i = 0; i < kLimitCount; i++)
    names[i] = OneByteString(isolate, kLimitMapping[i].name);
  info.GetReturnValue().Set(Array::New(isolate, names, kLimitCount));
}

}  // namespace

// Returns false with an exception pending. Entries are written as they are read, so after a
// failure config may already hold the earlier ones.
bool ReadLimitsOption(Environment* env, Local<Value> value,
                      DatabaseOpenConfiguration* config) {
  Isolate* isolate = env->isolate();
  if (value->IsUndefined()) return true;
  if (!value->IsObject()) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "The \"options.limits\" argument must be an object.");
    return false;
  }
  Local<Object> limits = value.As<Object>();
  for (int i = 0; i < kLimitCount; i++) {
    const char* name = kLimitMapping[i].name;
    Local<Value> limit;
    if (!limits->Get(env->context(), OneByteString(isolate, name))
             .ToLocal(&limit)) {
      return false;
    }
    // An absent limit leaves its config entry as it was.
    if (limit->IsUndefined()) continue;
    // Stricter than the live setter: Infinity is not an int32, so it is rejected here, as are null
    // and 1.5.
    if (!limit->IsInt32()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate,
          "The \"options.limits." + std::string(name) +
              "\" argument must be an integer.");
      return false;
    }
    int32_t number = limit.As<v8::Int32>()->Value();
    if (number < 0) {
      THROW_ERR_OUT_OF_RANGE(isolate, "The \"options.limits." +
                                          std::string(name) +
                                          "\" argument must be non-negative.");
      return false;
    }
    config->limits[i] = number;
  }
  return true;
}

// Works for a closed database too, since the open check happens on each property access and not at
// creation.
v8::MaybeLocal<Object> CreateLimitsObject(Environment* env, DatabaseSync* db) {
  Isolate* isolate = env->isolate();
  Local<ObjectTemplate> tmpl = env->isolate_data()->sqlite_limits_template();
  if (tmpl.IsEmpty()) {
    tmpl = ObjectTemplate::New(isolate);
    tmpl->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    // The null is the deleter slot. The flag tells V8 that reading, querying and listing have no
    // side effects, which lets a debugger evaluate them.
    tmpl->SetHandler(v8::NamedPropertyHandlerConfiguration(
        LimitGetter, LimitSetter, LimitQuery, nullptr, LimitEnumerator,
        Local<Value>(), v8::PropertyHandlerFlags::kHasNoSideEffect));
    env->isolate_data()->set_sqlite_limits_template(tmpl);
  }
  Local<Object> object;
  if (!tmpl->NewInstance(env->context()).ToLocal(&object)) return {};
  new DatabaseSyncLimits(env, object, db);
  return object;
}

void DatabaseSync::LimitsGetter(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());
  if (db == nullptr) return;
  Local<Object> self = args.This();
  // The object is cached in the database's own internal field, so repeated reads return the same
  // object and it lives as long as the database object does.
  Local<Value> cached = self->GetInternalField(kLimitsObject).As<Value>();
  if (cached->IsObject()) {
    args.GetReturnValue().Set(cached);
    return;
  }
  Local<Object> limits;
  if (!CreateLimitsObject(env, db).ToLocal(&limits)) return;
  self->SetInternalField(kLimitsObject, limits);
  args.GetReturnValue().Set(limits);
}

}  // namespace sqlite
}  // namespace vorn
