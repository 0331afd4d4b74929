// StatementSync: prepared statements, parameter binding, and the column
// conversions shared with iterators and the tagged-SQL store.
#include <cmath>

#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::Array;
using v8::ArrayBuffer;
using v8::BigInt;
using v8::Context;
using v8::DictionaryTemplate;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Number;
using v8::Object;
using v8::ObjectLayout;
using v8::String;
using v8::Uint8Array;
using v8::Value;

namespace {

// Largest integer up to which a double holds each integer exactly: 2^53 - 1 = 9007199254740991. It
// applies symmetrically to negative values in IntegerToValue.
constexpr int64_t kMaxSafeInteger = (int64_t{1} << 53) - 1;

// A byte of 0x80 or more belongs to a multi-byte UTF-8 sequence, so finding none means the text
// has one byte per character. Empty input returns true.
bool IsAscii(const char* data, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

// Pure ASCII reads the same as UTF-8 and as Latin-1, so it can become a one-byte V8 string without
// UTF-8 decoding. Anything else must be decoded: "é" is the two bytes C3 A9 and would turn into
// two characters on the one-byte path.
MaybeLocal<Value> TextToValue(Isolate* isolate, const char* data,
                              size_t length) {
  if (IsAscii(data, length)) {
    return String::NewFromOneByte(isolate,
                                  reinterpret_cast<const uint8_t*>(data),
                                  v8::NewStringType::kNormal,
                                  static_cast<int>(length));
  }
  return Utf8String(isolate, data, length);
}

// The bytes are copied into a fresh ArrayBuffer because SQLite owns the source memory and may
// reuse it once the statement is stepped or reset.
Local<Value> BlobToValue(Isolate* isolate, const void* data, size_t length) {
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, length);
  // SQLite returns a null pointer for a zero-length blob, and memcpy must not be given one, so an
  // empty blob skips the copy and yields an empty Uint8Array.
  if (length > 0) memcpy(buffer->Data(), data, length);
  return Uint8Array::New(buffer, 0, length);
}

// Declares the statement variable in the calling function and returns from that function on
// failure, so it works only in void callbacks. Unlike CheckUsable it does not look at running_, so
// its users can be called from a callback while the statement is being stepped.
#define UNWRAP_STATEMENT(statement, args)                      \
  StatementSync* statement =                                   \
      BaseObject::FromJSObject<StatementSync>(args.This());     \
  if (statement == nullptr) return;                            \
  if (statement->IsFinalized()) {                              \
    THROW_ERR_INVALID_STATE(args.GetIsolate(),                 \
                            "statement has been finalized");   \
    return;                                                    \
  }

}  // namespace

// With use_big_ints the full 64-bit range is returned. Otherwise a value beyond the exact range of
// a double throws instead of being rounded: 9007199254740991 becomes a Number, 9007199254740992
// throws. An empty result means an exception is pending.
MaybeLocal<Value> IntegerToValue(Isolate* isolate, int64_t value,
                                 bool use_big_ints) {
  if (use_big_ints) return BigInt::New(isolate, value);
  if (value > kMaxSafeInteger || value < -kMaxSafeInteger) {
    THROW_ERR_OUT_OF_RANGE(
        isolate,
        "Value is too large to be represented as a JavaScript number: %ld",
        value);
    return {};
  }
  return Number::New(isolate, static_cast<double>(value));
}

// Counterpart of ColumnToValue for a standalone sqlite3_value instead of a column of the current
// row. Both go through the same helpers, so integers, text and blobs convert alike in either
// place.
MaybeLocal<Value> SQLiteValueToJS(Environment* env, DatabaseSync* db,
                                  sqlite3_value* value, bool use_big_ints) {
  Isolate* isolate = env->isolate();
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return IntegerToValue(isolate, sqlite3_value_int64(value), use_big_ints);
    case SQLITE_FLOAT:
      return Number::New(isolate, sqlite3_value_double(value));
    case SQLITE_TEXT:
      return TextToValue(
          isolate, reinterpret_cast<const char*>(sqlite3_value_text(value)),
          sqlite3_value_bytes(value));
    case SQLITE_BLOB:
      return BlobToValue(isolate, sqlite3_value_blob(value),
                         sqlite3_value_bytes(value));
    case SQLITE_NULL:
      return v8::Null(isolate);
  }
  // SQLite has five fundamental types and the switch returns for each of them, so control gets
  // here only with a type code outside that set.
  UNREACHABLE("Bad SQLite value");
}

namespace StatementExecutionHelper {

// Reads from the row the statement currently stands on, so the last sqlite3_step must have
// returned SQLITE_ROW. Integers may throw through IntegerToValue, in which case the result is
// empty.
MaybeLocal<Value> ColumnToValue(Environment* env, sqlite3_stmt* stmt,
                                int index, bool use_big_ints) {
  Isolate* isolate = env->isolate();
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER:
      return IntegerToValue(isolate, sqlite3_column_int64(stmt, index),
                            use_big_ints);
    case SQLITE_FLOAT:
      return Number::New(isolate, sqlite3_column_double(stmt, index));
    case SQLITE_TEXT: {
      // The text pointer is fetched before the byte count on purpose. sqlite3_column_text may
      // convert the value to UTF-8, and sqlite3_column_bytes then reports the length of that
      // converted form.
      const char* text =
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      return TextToValue(isolate, text, sqlite3_column_bytes(stmt, index));
    }
    case SQLITE_BLOB: {
      const void* blob = sqlite3_column_blob(stmt, index);
      return BlobToValue(isolate, blob, sqlite3_column_bytes(stmt, index));
    }
    case SQLITE_NULL:
      return v8::Null(isolate);
  }
  UNREACHABLE("Bad SQLite value");
}

// Names are internalized because they serve as property keys, which V8 looks up by identity.
MaybeLocal<Name> ColumnNameToName(Environment* env, sqlite3_stmt* stmt,
                                  int index) {
  const char* name = sqlite3_column_name(stmt, index);
  // SQLite returns null here when it runs out of memory while producing the name.
  if (name == nullptr) {
    THROW_ERR_INVALID_STATE(env->isolate(), "Cannot get name of column %d",
                            index);
    return {};
  }
  return String::NewFromUtf8(env->isolate(), name,
                             v8::NewStringType::kInternalized);
}

// Fills a vector the caller can reuse from row to row: clear() keeps the capacity, so after the
// first row of a result no further allocation is needed. On false an exception is pending and the
// vector may hold only the leading columns.
bool ExtractRowValues(Environment* env, sqlite3_stmt* stmt, int count,
                      bool use_big_ints, std::vector<Local<Value>>* values) {
  values->clear();
  values->reserve(count);
  for (int i = 0; i < count; i++) {
    Local<Value> value;
    if (!ColumnToValue(env, stmt, i, use_big_ints).ToLocal(&value))
      return false;
    values->push_back(value);
  }
  return true;
}

// The shape follows the statement's current return_arrays flag: a plain array in column order, or
// an object built by MakeRowObject, which needs as many values as there are column names.
MaybeLocal<Value> RowFromValues(Environment* env, StatementSync* statement,
                                std::vector<Local<Value>>* values) {
  Isolate* isolate = env->isolate();
  if (statement->return_arrays())
    return Array::New(isolate, values->data(), values->size());
  Local<Object> row;
  if (!statement->MakeRowObject(values->data(), values->size()).ToLocal(&row))
    return {};
  return row;
}

// Steps the statement to the end and collects the rows. It does not reset the statement on any
// path, so the caller has to do that, after failures too.
MaybeLocal<Value> All(Environment* env, StatementSync* statement) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  sqlite3_stmt* stmt = statement->statement();
  Local<Array> rows = Array::New(isolate);
  std::vector<Local<Value>> values;
  int count = -1;
  uint32_t index = 0;
  int rc;
  {
    // The scope marks the statement as running while SQLite may call back into JavaScript.
    // CheckUsable then rejects a nested run of the same statement. It ends before the final status
    // is examined.
    StatementSync::RunningScope running(statement);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // The count is read after the first step, not before the loop, because that step may
      // re-prepare the statement after a schema change. A "SELECT *" prepared with two columns can
      // yield three once a column has been added.
      if (count < 0) count = sqlite3_column_count(stmt);
      // Each row goes into the result as it is made, and its handles with
      // its scope: live handles stay a few per row instead of growing with
      // the result, which every minor collection would trace again.
      v8::HandleScope row_scope(isolate);
      // A failed conversion, such as an integer too large for a Number, drops the whole result.
      // The rows gathered so far are not returned.
      if (!ExtractRowValues(env, stmt, count, statement->use_big_ints(),
                            &values)) {
        return {};
      }
      Local<Value> row;
      if (statement->return_arrays()) {
        row = Array::New(isolate, values.data(), values.size());
      } else {
        Local<Object> object;
        if (!statement->MakeRowObject(values.data(), values.size())
                 .ToLocal(&object)) {
          return {};
        }
        row = object;
      }
      // Defined, not set: a setter on Array.prototype never sees the rows.
      if (rows->CreateDataProperty(context, index++, row).IsNothing())
        return {};
    }
  }
  // The loop ends on anything other than SQLITE_ROW, so SQLITE_DONE has to be told apart from an
  // error here. The exception is built before the caller resets the statement, while the
  // connection still holds the error of this step.
  if (rc != SQLITE_DONE) {
    THROW_ERR_SQLITE_ERROR(isolate, statement->database());
    return {};
  }
  return rows;
}

// Takes a single step and leaves the statement standing on that row. The caller must reset it, but
// not before the row has been converted, since the column values are gone after a reset.
MaybeLocal<Value> GetRow(Environment* env, StatementSync* statement) {
  Isolate* isolate = env->isolate();
  sqlite3_stmt* stmt = statement->statement();
  int rc;
  {
    StatementSync::RunningScope running(statement);
    rc = sqlite3_step(stmt);
  }
  // No row is not an error: a query that matches nothing gives undefined rather than null or an
  // empty object.
  if (rc == SQLITE_DONE) return v8::Undefined(isolate);
  if (rc != SQLITE_ROW) {
    THROW_ERR_SQLITE_ERROR(isolate, statement->database());
    return {};
  }
  int count = sqlite3_column_count(stmt);
  if (count == 0) return v8::Undefined(isolate);
  std::vector<Local<Value>> values;
  if (!ExtractRowValues(env, stmt, count, statement->use_big_ints(), &values))
    return {};
  return RowFromValues(env, statement, &values);
}

MaybeLocal<Value> Get(Environment* env, StatementSync* statement) {
  MaybeLocal<Value> row = GetRow(env, statement);
  // The reset comes after the row has been copied into JavaScript values, and runs whether or not
  // GetRow succeeded. Its return code is ignored because GetRow has already thrown for a failed
  // step.
  sqlite3_reset(statement->statement());
  return row;
}

MaybeLocal<Value> Run(Environment* env, StatementSync* statement) {
  Isolate* isolate = env->isolate();
  sqlite3_stmt* stmt = statement->statement();
  {
    StatementSync::RunningScope running(statement);
    // The step's own result can be dropped because sqlite3_reset returns the error of the most
    // recent step. The check below therefore covers both, and the statement is left reset in
    // either case.
    sqlite3_step(stmt);
  }
  if (sqlite3_reset(stmt) != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, statement->database());
    return {};
  }
  sqlite3* connection = statement->database()->Connection();
  // Both counters belong to the connection, not to the statement, so they are read right after the
  // run, before anything else can execute on the connection. A statement that inserts nothing
  // leaves the last rowid of an earlier insert in place.
  int64_t changes = sqlite3_changes64(connection);
  int64_t last_id = sqlite3_last_insert_rowid(connection);
  Local<DictionaryTemplate> tmpl =
      env->isolate_data()->sqlite_run_result_template();
  // The template is built on first use and kept in the isolate data, so later results share one
  // object shape.
  if (tmpl.IsEmpty()) {
    static constexpr std::string_view kNames[] = {"changes",
                                                  "lastInsertRowid"};
    tmpl = DictionaryTemplate::New(isolate, kNames);
    env->isolate_data()->set_sqlite_run_result_template(tmpl);
  }
  // The values are matched to the template by position, so index 0 must stay "changes" and index 1
  // "lastInsertRowid".
  MaybeLocal<Value> fields[2];
  if (statement->use_big_ints()) {
    fields[0] = BigInt::New(isolate, changes);
    fields[1] = BigInt::New(isolate, last_id);
  } else {
    fields[0] = Number::New(isolate, static_cast<double>(changes));
    fields[1] = Number::New(isolate, static_cast<double>(last_id));
  }
  return tmpl->NewInstance(env->context(), fields);
}

}  // namespace StatementExecutionHelper

// Takes ownership of the sqlite3_stmt, which may be null, and holds a strong reference to the
// database so that the connection object outlives the statement. The flags start from the database
// configuration; Prepare may override them afterwards.
StatementSync::StatementSync(Environment* env, Local<Object> object,
                             BaseObjectPtr<DatabaseSync> db,
                             sqlite3_stmt* statement)
    : BaseObject(env, object), db_(std::move(db)), statement_(statement) {
  // A weak wrapper lets the garbage collector destroy this object once JavaScript drops it. Native
  // code that needs it longer must hold a BaseObjectPtr, as Iterate does.
  MakeWeak();
  const DatabaseOpenConfiguration& config = db_->config();
  set_flags(config.return_arrays, config.read_big_ints,
            config.allow_bare_named_params, config.allow_unknown_named_params);
}

StatementSync::~StatementSync() {
  // A null statement was either finalized earlier or never tracked, since Prepare tracks only
  // non-null ones. Skipping it here keeps the tracking calls paired.
  if (statement_ != nullptr) {
    db_->UntrackStatement(this);
    Finalize();
  }
}

// Also drops the cached names and layouts. The pointer is cleared so that a second call is
// harmless, as sqlite3_finalize accepts null. It does not untrack the statement from the database;
// the destructor does that itself.
void StatementSync::Finalize() {
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  column_names_.clear();
  // Re-prepare counts start at 0, so -1 matches none of them and forces RefreshColumnNames to
  // rebuild.
  column_names_reprepare_ = -1;
  row_layout_.Reset();
  result_layout_.Reset();
}

// On an empty result the object was not created and the sqlite3_stmt still belongs to the caller,
// who must finalize it. On success ownership has passed to the new object.
BaseObjectPtr<StatementSync> StatementSync::Create(
    Environment* env, BaseObjectPtr<DatabaseSync> db, sqlite3_stmt* stmt) {
  Local<Object> object;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    return {};
  }
  return MakeBaseObject<StatementSync>(env, object, std::move(db), stmt);
}

// Must come before BeginRun, which would otherwise reset a statement that is in the middle of a
// step. On false an exception is pending and the caller just returns.
bool StatementSync::CheckUsable(Environment* env) {
  if (IsFinalized()) {
    THROW_ERR_INVALID_STATE(env->isolate(), "statement has been finalized");
    return false;
  }
  if (running_) {
    // Resetting or stepping a statement from a callback it is running
    // would pull SQLite's state out from under the outer step.
    THROW_ERR_INVALID_STATE(env->isolate(),
                            "statement cannot be used while it is running");
    return false;
  }
  return true;
}

// Puts the statement back to its start, which must precede BindParams because SQLite refuses to
// bind to a statement that is in mid-run. The generation goes up before the reset, so a number
// saved during an earlier run no longer matches, even if the reset reports an error.
bool StatementSync::BeginRun() {
  reset_generation_++;
  if (sqlite3_reset(statement_) != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(env()->isolate(), db_.get());
    return false;
  }
  return true;
}

// Keeps the cached column names in step with the schema. SQLite counts how often it has
// re-prepared the statement, so an unchanged count means the names are still valid and the call
// costs one status query.
bool StatementSync::RefreshColumnNames() {
  Isolate* isolate = env()->isolate();
  int reprepare =
      sqlite3_stmt_status(statement_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (reprepare == column_names_reprepare_) return true;
  column_names_.clear();
  // The layout was built from the old names, so it goes with them, and the counter restarts so
  // that MakeRowObject may try again with the new ones.
  row_layout_.Reset();
  rows_without_layout_ = 0;
  int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; i++) {
    Local<Name> name;
    if (!StatementExecutionHelper::ColumnNameToName(env(), statement_, i)
             .ToLocal(&name)) {
      // A partial list must not survive. The stored count is not updated on this path, so the next
      // call rebuilds the list from scratch.
      column_names_.clear();
      return false;
    }
    column_names_.emplace_back(isolate, name);
  }
  column_names_reprepare_ = reprepare;
  return true;
}

// Appends to the vector instead of replacing its contents, so a caller that wants just the column
// names must pass an empty one.
bool StatementSync::GetCachedColumnNames(std::vector<Local<Name>>* names) {
  if (!RefreshColumnNames()) return false;
  Isolate* isolate = env()->isolate();
  names->reserve(names->size() + column_names_.size());
  for (const Global<Name>& name : column_names_)
    names->push_back(name.Get(isolate));
  return true;
}

// Builds a row object with a null prototype, so a column named "toString" or "__proto__" is plain
// data. Values must be in column order. Call it after a step, when any re-prepare has already
// happened.
MaybeLocal<Object> StatementSync::MakeRowObject(Local<Value>* values,
                                                size_t count) {
  if (!RefreshColumnNames()) return {};
  Isolate* isolate = env()->isolate();
  // Names and values are paired by position, so a mismatch would label data wrongly or read past
  // the end. The process aborts instead.
  CHECK_EQ(column_names_.size(), count);
  // The layout is made at the second row, so a query that yields one row does not pay for it. The
  // first row raises the counter to 1, the second to 2 and triggers the attempt. It then stays at
  // 2, so a failed attempt is not repeated until the column names change.
  if (row_layout_.IsEmpty() && rows_without_layout_ < 2 &&
      ++rows_without_layout_ == 2) {
    // Made once; names that cannot share a layout (a repeated column name,
    // an index such as "0") leave it empty and every row is defined key by
    // key.
    std::vector<Local<Name>> names;
    GetCachedColumnNames(&names);
    Local<ObjectLayout> layout;
    if (ObjectLayout::New(isolate, v8::Null(isolate), names.data(),
                          names.size())
            .ToLocal(&layout)) {
      row_layout_.Reset(isolate, layout);
    }
  }
  if (!row_layout_.IsEmpty())
    return row_layout_.Get(isolate)->NewInstance(isolate, values, count);
  std::vector<Local<Name>> names;
  GetCachedColumnNames(&names);
  return Object::New(isolate, v8::Null(isolate), names.data(), values, count);
}

// Builds the { done, value } object of the iterator protocol. It delays the shared layout to the
// second result just as MakeRowObject does, but the names are fixed, so a re-prepare does not
// affect it.
Local<Object> StatementSync::MakeIteratorResult(bool done, Local<Value> value) {
  Isolate* isolate = env()->isolate();
  IsolateData* data = env()->isolate_data();
  // The two arrays are paired by index, so their order must match.
  Local<Name> names[] = {data->done_string(), data->value_string()};
  Local<Value> values[] = {v8::Boolean::New(isolate, done), value};
  if (result_layout_.IsEmpty() && results_without_layout_ < 2 &&
      ++results_without_layout_ == 2) {
    Local<ObjectLayout> layout;
    if (ObjectLayout::New(isolate, v8::Null(isolate), names, 2)
            .ToLocal(&layout)) {
      result_layout_.Reset(isolate, layout);
    }
  }
  if (!result_layout_.IsEmpty())
    return result_layout_.Get(isolate)->NewInstance(isolate, values, 2);
  return Object::New(isolate, v8::Null(isolate), names, values, 2);
}

// Binds one value to a 1-based parameter index. Types without a SQLite counterpart, such as
// undefined, booleans and plain objects, throw instead of being coerced. On false an exception is
// pending.
bool StatementSync::BindValue(Local<Value> value, int index) {
  Isolate* isolate = env()->isolate();
  int rc;
  if (value->IsNumber()) {
    // Numbers are bound as REAL, even whole ones: 1 goes in as 1.0. A column with INTEGER affinity
    // turns it back into an integer when storing, while a BigInt is bound as an integer from the
    // start.
    rc = sqlite3_bind_double(statement_, index, value.As<Number>()->Value());
  } else if (value->IsString()) {
    Utf8Value text(isolate, value);
    // A string too long for the inline buffer already sits on the heap, so that buffer is handed
    // to SQLite instead of being copied again. SQLite calls free on it when done, even if the bind
    // fails, so it must not be freed here. The length is read before Release gives the buffer up.
    if (text.IsAllocated()) {
      size_t length = text.length();
      char* owned = text.Release();
      rc = sqlite3_bind_text64(statement_, index, owned, length, free,
                               SQLITE_UTF8);
    } else {
      // Short text lives inside the local Utf8Value and disappears at the end of this block, so
      // SQLite has to make its own copy.
      rc = sqlite3_bind_text64(statement_, index, *text, text.length(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  } else if (value->IsNull()) {
    rc = sqlite3_bind_null(statement_, index);
  } else if (value->IsArrayBufferView()) {
    // SQLite copies the bytes straight from the view; the pointer is never
    // null, so an empty view binds an empty blob, not NULL.
    ArrayBufferViewContents<char> bytes(value.As<v8::ArrayBufferView>());
    rc = sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.length(),
                             SQLITE_TRANSIENT);
  } else if (value->IsBigInt()) {
    bool lossless;
    int64_t number = value.As<BigInt>()->Int64Value(&lossless);
    // The conversion wraps to 64 bits, so 9223372036854775808n (2^63) would arrive as a negative
    // number. The lossless flag catches this.
    if (!lossless) {
      THROW_ERR_INVALID_ARG_VALUE(isolate, "BigInt value is too large to bind.");
      return false;
    }
    rc = sqlite3_bind_int64(statement_, index, number);
  } else {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "Provided value cannot be bound to SQLite parameter %d.",
        index);
    return false;
  }
  if (rc != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db_.get());
    return false;
  }
  return true;
}

// Binds the arguments of one call: an optional leading object supplies named parameters, and the
// remaining arguments fill the positional ones. The statement must have been reset by BeginRun. A
// failure part way leaves the earlier parameters bound, which the clearing at the next call
// removes.
bool StatementSync::BindParams(const FunctionCallbackInfo<Value>& args) {
  Environment* env = this->env();
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  // sqlite3_reset keeps old bindings, so without this a parameter omitted now would reuse the
  // value of the previous call. Cleared parameters read as NULL.
  if (sqlite3_clear_bindings(statement_) != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db_.get());
    return false;
  }
  int first_positional = 0;
  // A typed array or DataView is also an object, but it stands for a blob value, so it is left to
  // the positional arguments.
  if (args.Length() > 0 && args[0]->IsObject() &&
      !args[0]->IsArrayBufferView()) {
    first_positional = 1;
    Local<Object> named = args[0].As<Object>();
    Local<Array> keys;
    if (!named
             ->GetOwnPropertyNames(context, v8::SKIP_SYMBOLS,
                                   v8::KeyConversionMode::kConvertToString)
             .ToLocal(&keys)) {
      return false;
    }
    // The map from bare to full names is built on the first call that needs it and then kept,
    // since it depends on the SQL text alone. Turning the flag off and on again does not make it
    // stale.
    if (allow_bare_named_params_ && !bare_names_.has_value()) {
      std::map<std::string, std::string> map;
      int count = sqlite3_bind_parameter_count(statement_);
      for (int i = 1; i <= count; i++) {
        const char* full = sqlite3_bind_parameter_name(statement_, i);
        // Anonymous "?" parameters have no name and can be reached only by position.
        if (full == nullptr) continue;
        // Skips the one-character prefix, so ":id", "@id" and "$id" all become "id".
        std::string bare(full + 1);
        auto found = map.find(bare);
        // A statement using both ":id" and "$id" has two separate parameters that share the bare
        // name "id", so the choice would be ambiguous. The map is not stored on this path, so the
        // next attempt reports the conflict again.
        if (found != map.end() && found->second != full) {
          THROW_ERR_INVALID_STATE(
              isolate,
              "Cannot create bare named parameter '%s' because of "
              "conflicting names '%s' and '%s'.",
              bare, found->second, full);
          return false;
        }
        map.emplace(bare, full);
      }
      bare_names_ = std::move(map);
    }
    for (uint32_t i = 0; i < keys->Length(); i++) {
      Local<Value> key;
      if (!keys->Get(context, i).ToLocal(&key)) return false;
      Utf8Value name(isolate, key);
      // The key is tried as written first, so "$id" matches without the map. Index 0 is SQLite's
      // answer for an unknown name, as real indexes start at 1.
      int index = sqlite3_bind_parameter_index(statement_, *name);
      if (index == 0 && allow_bare_named_params_) {
        auto found = bare_names_->find(name.ToString());
        if (found != bare_names_->end())
          index = sqlite3_bind_parameter_index(statement_,
                                               found->second.c_str());
      }
      if (index == 0) {
        // The flag makes extra keys on the object harmless: they are skipped before their value is
        // read.
        if (allow_unknown_named_params_) continue;
        THROW_ERR_INVALID_STATE(isolate, "Unknown named parameter '%s'",
                                name.ToString());
        return false;
      }
      Local<Value> value;
      if (!named->Get(context, key).ToLocal(&value)) return false;
      if (!BindValue(value, index)) return false;
    }
  }
  int index = 1;
  for (int i = first_positional; i < args.Length(); i++) {
    const char* name;
    // Steps over parameters with a name such as ":a", as positional arguments do not fill them.
    // For "VALUES (:a, ?, ?)" called with ({a: 1}, 2, 3), index 1 is skipped, 2 goes to index 2
    // and 3 to index 3. A name starting with "?", such as "?5", counts as positional.
    while ((name = sqlite3_bind_parameter_name(statement_, index)) !=
               nullptr &&
           name[0] != '?') {
      index++;
    }
    // With more arguments than parameters the name lookup returns null past the end, the loop
    // stops, and SQLite rejects the index as out of range, which BindValue turns into an
    // exception.
    if (!BindValue(args[i], index)) return false;
    index++;
  }
  return true;
}

// Compiles the SQL and wraps it in a StatementSync. The argument and option checks come before
// compilation, so their early returns have no sqlite3_stmt to release.
void DatabaseSync::Prepare(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());
  if (db == nullptr) return;
  if (!db->IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is not open");
    return;
  }
  if (!args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"sql\" argument must be a string.");
    return;
  }
  const DatabaseOpenConfiguration& config = db->config();
  // The database configuration supplies the defaults, and an option on this call overrides its own
  // flag for this statement alone.
  bool return_arrays = config.return_arrays;
  bool big_ints = config.read_big_ints;
  bool bare = config.allow_bare_named_params;
  bool unknown = config.allow_unknown_named_params;
  if (args.Length() > 1 && !args[1]->IsUndefined()) {
    if (!args[1]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Object> options = args[1].As<Object>();
    if (!ReadBooleanOption(
            env, options, "returnArrays",
            "The \"options.returnArrays\" argument must be a boolean.",
            &return_arrays) ||
        !ReadBooleanOption(
            env, options, "readBigInts",
            "The \"options.readBigInts\" argument must be a boolean.",
            &big_ints) ||
        !ReadBooleanOption(env, options, "allowBareNamedParameters",
                           "The \"options.allowBareNamedParameters\" "
                           "argument must be a boolean.",
                           &bare) ||
        !ReadBooleanOption(env, options, "allowUnknownNamedParameters",
                           "The \"options.allowUnknownNamedParameters\" "
                           "argument must be a boolean.",
                           &unknown)) {
      return;
    }
  }
  Utf8Value sql(isolate, args[0]);
  sqlite3_stmt* stmt = nullptr;
  int rc;
  {
    BusyScope busy(db);
    // The tail pointer is null, so text after the first statement is not compiled or reported.
    rc = sqlite3_prepare_v2(db->connection_, *sql, -1, &stmt, nullptr);
  }
  if (rc != SQLITE_OK) {
    THROW_ERR_SQLITE_ERROR(isolate, db);
    return;
  }
  BaseObjectPtr<StatementSync> statement =
      StatementSync::Create(env, BaseObjectPtr<DatabaseSync>(db), stmt);
  if (!statement) {
    // Create failed and did not take ownership, so the statement is released here. If the SQL held
    // nothing but whitespace or comments the pointer is null, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt);
    return;
  }
  // SQL without a statement compiles successfully to a null pointer. There is nothing to track
  // then, and the destructor likewise skips untracking for a null statement.
  if (stmt != nullptr) db->TrackStatement(statement.get());
  statement->set_flags(return_arrays, big_ints, bare, unknown);
  args.GetReturnValue().Set(statement->object());
}

// Common start of the four execution methods, and the order matters: check first, then reset, then
// bind. The final return has no semicolon because the line using the macro supplies it. It returns
// from the calling function, with an exception pending when a check or bind failed.
#define PREPARE_RUN(statement, args, env)                   \
  StatementSync* statement =                                \
      BaseObject::FromJSObject<StatementSync>(args.This()); \
  if (statement == nullptr) return;                         \
  if (!statement->CheckUsable(env)) return;                 \
  if (!statement->BeginRun()) return;                       \
  if (!statement->BindParams(args)) return

void StatementSync::All(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  PREPARE_RUN(statement, args, env);
  Local<Value> rows;
  bool ok = StatementExecutionHelper::All(env, statement).ToLocal(&rows);
  // The reset runs before the outcome is looked at, so a failed conversion half way through the
  // rows does not leave the statement, and any lock it holds, open.
  sqlite3_reset(statement->statement_);
  if (ok) args.GetReturnValue().Set(rows);
}

// No reset is needed here, unlike in All, because the helper resets the statement itself.
void StatementSync::Get(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  PREPARE_RUN(statement, args, env);
  Local<Value> row;
  if (StatementExecutionHelper::Get(env, statement).ToLocal(&row))
    args.GetReturnValue().Set(row);
}

void StatementSync::Run(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  PREPARE_RUN(statement, args, env);
  Local<Value> result;
  if (StatementExecutionHelper::Run(env, statement).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// Passes a strong reference, so the helper can keep the statement alive after the JavaScript
// wrapper becomes unreachable. Unlike the other three methods, there is no reset here after the
// helper returns.
void StatementSync::Iterate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  PREPARE_RUN(statement, args, env);
  Local<Value> iterator;
  if (StatementExecutionHelper::Iterate(env,
                                        BaseObjectPtr<StatementSync>(statement))
          .ToLocal(&iterator)) {
    args.GetReturnValue().Set(iterator);
  }
}

// Describes the result columns without stepping the statement, so it can be called before any run.
void StatementSync::Columns(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  UNWRAP_STATEMENT(statement, args);
  sqlite3_stmt* stmt = statement->statement_;
  Local<DictionaryTemplate> tmpl =
      env->isolate_data()->sqlite_column_template();
  if (tmpl.IsEmpty()) {
    static constexpr std::string_view kNames[] = {"column", "database", "name",
                                                  "table", "type"};
    tmpl = DictionaryTemplate::New(isolate, kNames);
    env->isolate_data()->set_sqlite_column_template(tmpl);
  }
  int count = sqlite3_column_count(stmt);
  std::vector<Local<Value>> columns;
  for (int i = 0; i < count; i++) {
    const char* name = sqlite3_column_name(stmt, i);
    if (name == nullptr) {
      THROW_ERR_INVALID_STATE(isolate, "Cannot get name of column %d", i);
      return;
    }
    // The order must match kNames above: origin column, database, name, table, declared type. For
    // a column computed by an expression, such as "a + 1", SQLite has no origin, database, table
    // or declared type and returns null pointers for them.
    MaybeLocal<Value> fields[] = {
        NullableString(isolate, sqlite3_column_origin_name(stmt, i)),
        NullableString(isolate, sqlite3_column_database_name(stmt, i)),
        NullableString(isolate, name),
        NullableString(isolate, sqlite3_column_table_name(stmt, i)),
        NullableString(isolate, sqlite3_column_decltype(stmt, i))};
    Local<Object> column = tmpl->NewInstance(env->context(), fields);
    // Removes Object.prototype, so that the descriptor has just its own five properties.
    if (column->SetPrototype(env->context(), v8::Null(isolate)).IsNothing())
      return;
    columns.push_back(column);
  }
  args.GetReturnValue().Set(Array::New(isolate, columns.data(), columns.size()));
}

// Returns the text as it was prepared, with parameter placeholders intact; ExpandedSQLGetter shows
// the bound values in their place.
void StatementSync::SourceSQLGetter(const FunctionCallbackInfo<Value>& args) {
  UNWRAP_STATEMENT(statement, args);
  args.GetReturnValue().Set(
      NullableString(args.GetIsolate(), sqlite3_sql(statement->statement_)));
}

void StatementSync::ExpandedSQLGetter(
    const FunctionCallbackInfo<Value>& args) {
  UNWRAP_STATEMENT(statement, args);
  // SQLite allocates this string for the caller, who must release it with sqlite3_free, not free.
  // It is null when the text would exceed the length limit or memory runs out.
  char* text = sqlite3_expanded_sql(statement->statement_);
  if (text == nullptr) {
    THROW_ERR_SQLITE_ERROR(args.GetIsolate(),
                           "Expanded SQL text would exceed configured limits");
    return;
  }
  args.GetReturnValue().Set(NullableString(args.GetIsolate(), text));
  // Released after the return value has been set from it, since the conversion reads this memory.
  sqlite3_free(text);
}

// Generates one setter per flag. A value that is not a boolean throws and leaves the flag
// unchanged, so 1 or "true" is rejected rather than coerced. The helpers read use_big_ints and
// return_arrays for each row, so a change made during a run applies from the next row.
#define DEFINE_FLAG_SETTER(method, field, message)                 \
  void StatementSync::method(const FunctionCallbackInfo<Value>& args) { \
    UNWRAP_STATEMENT(statement, args);                              \
    if (!args[0]->IsBoolean()) {                                    \
      THROW_ERR_INVALID_ARG_TYPE(args.GetIsolate(), message);       \
      return;                                                       \
    }                                                               \
    statement->field = args[0]->IsTrue();                           \
  }

DEFINE_FLAG_SETTER(SetAllowBareNamedParameters, allow_bare_named_params_,
                   "The \"allowBareNamedParameters\" argument must be a "
                   "boolean.")
DEFINE_FLAG_SETTER(SetAllowUnknownNamedParameters, allow_unknown_named_params_,
                   "The \"enabled\" argument must be a boolean.")
DEFINE_FLAG_SETTER(SetReadBigInts, use_big_ints_,
                   "The \"readBigInts\" argument must be a boolean.")
DEFINE_FLAG_SETTER(SetReturnArrays, return_arrays_,
                   "The \"returnArrays\" argument must be a boolean.")
#undef DEFINE_FLAG_SETTER

Local<FunctionTemplate> StatementSync::GetConstructorTemplate(
    Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t = data->sqlite_statement_sync_constructor_template();
  // The template is cached per isolate, so statements share one constructor and one prototype.
  if (!t.IsEmpty()) return t;
  Isolate* isolate = env->isolate();
  // Calling the constructor from JavaScript throws. Create goes through the instance template
  // instead, which does not run this callback.
  t = NewFunctionTemplate(isolate, IllegalConstructor);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "StatementSync"));
  // Reserves the slots in which BaseObject stores its native pointer. This has to be set before
  // the first instance is made.
  t->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "iterate", Iterate);
  SetProtoMethod(isolate, t, "all", All);
  SetProtoMethod(isolate, t, "get", Get);
  SetProtoMethod(isolate, t, "run", Run);
  SetProtoMethodNoSideEffect(isolate, t, "columns", Columns);
  SetProtoMethod(isolate, t, "setAllowBareNamedParameters",
                 SetAllowBareNamedParameters);
  SetProtoMethod(isolate, t, "setAllowUnknownNamedParameters",
                 SetAllowUnknownNamedParameters);
  SetProtoMethod(isolate, t, "setReadBigInts", SetReadBigInts);
  SetProtoMethod(isolate, t, "setReturnArrays", SetReturnArrays);
  // The signature makes V8 reject a getter call on a receiver that was not created from this
  // template, before the getter runs.
  Local<v8::Signature> signature = v8::Signature::New(isolate, t);
  // Both accessors are placed on the instance template, so they are own properties of each
  // statement. They have no setter.
  t->InstanceTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "sourceSQL"),
      FunctionTemplate::New(isolate, SourceSQLGetter, Local<Value>(),
                            signature));
  t->InstanceTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "expandedSQL"),
      FunctionTemplate::New(isolate, ExpandedSQLGetter, Local<Value>(),
                            signature));
  // Stored once the template is fully set up, so a later caller does not receive one that lacks
  // methods.
  data->set_sqlite_statement_sync_constructor_template(t);
  return t;
}

}  // namespace sqlite
}  // namespace vorn
