// User-defined SQL functions and aggregates written in script code. SQLite
// calls them synchronously from the statement being stepped; a callback
// that throws sets the database's ignore-next-error flag so its own
// exception reaches the script instead of SQLite's error.
#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::Value;

namespace {

// The script exception stays pending in the isolate. The empty SQL error is there to make SQLite
// stop the statement, and the flag marks that error as one not to be reported in its own right.
void ReportThrow(DatabaseSync* db, sqlite3_context* ctx) {
  db->SetIgnoreNextSQLiteError(true);
  sqlite3_result_error(ctx, "", 0);
}

// Converts SQL arguments; false after throwing (and failing the call).
bool ConvertArguments(Environment* env, DatabaseSync* db, sqlite3_context* ctx,
                      int argc, sqlite3_value** argv, bool use_big_ints,
                      std::vector<Local<Value>>* out) {
  // Values are appended, so an aggregate can put its running value in front before calling this.
  // On false the SQL call already has its error, and the caller just returns.
  for (int i = 0; i < argc; i++) {
    Local<Value> value;
    if (!SQLiteValueToJS(env, db, argv[i], use_big_ints).ToLocal(&value)) {
      ReportThrow(db, ctx);
      return false;
    }
    out->push_back(value);
  }
  return true;
}

// The record behind one registered function. SQLite holds it as user data and decides when it
// dies, through xDestroy; until then the global handle keeps the script function alive.
class UserDefinedFunction {
 public:
  UserDefinedFunction(Environment* env, Local<Function> fn, DatabaseSync* db,
                      bool use_big_ints)
      : env_(env), fn_(env->isolate(), fn), db_(db),
        use_big_ints_(use_big_ints) {}

  static void xFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* self = static_cast<UserDefinedFunction*>(sqlite3_user_data(ctx));
    Environment* env = self->env_;
    Isolate* isolate = env->isolate();
    // SQLite may call this once per row within one step, so each call needs its own scope, or
    // handles would pile up until the statement ends.
    HandleScope scope(isolate);
    std::vector<Local<Value>> args;
    if (!ConvertArguments(env, self->db_, ctx, argc, argv, self->use_big_ints_,
                          &args)) {
      return;
    }
    Local<Value> result;
    // An empty result means that the function threw.
    if (!self->fn_.Get(isolate)
             ->Call(env->context(), v8::Undefined(isolate), args.size(),
                    args.data())
             .ToLocal(&result)) {
      ReportThrow(self->db_, ctx);
      return;
    }
    // May itself fail the call for a value SQLite cannot hold. The ignore flag is not set then, so
    // the script sees SQLite's error.
    JSValueToSQLiteResult(isolate, ctx, result);
  }

  // SQLite calls this when the function is replaced, when the connection goes away, or when
  // registering it fails.
  static void xDestroy(void* data) {
    delete static_cast<UserDefinedFunction*>(data);
  }

 private:
  Environment* env_;
  Global<Function> fn_;
  DatabaseSync* db_;
  bool use_big_ints_;
};

// One record per registered aggregate, shared by all its groups and windows; what belongs to a
// single group lives in AggregateState. xStep folds a row in, xInverse takes out a row that leaves
// the window, xValue reads the current result and xFinal ends the group.
class CustomAggregate {
 public:
  CustomAggregate(Environment* env, DatabaseSync* db, bool use_big_ints,
                  Local<Value> start, Local<Function> step,
                  Local<Function> inverse, Local<Function> result)
      : env_(env), db_(db), use_big_ints_(use_big_ints) {
    Isolate* isolate = env->isolate();
    start_.Reset(isolate, start);
    step_.Reset(isolate, step);
    if (!inverse.IsEmpty()) inverse_.Reset(isolate, inverse);
    if (!result.IsEmpty()) result_.Reset(isolate, result);
  }

  static void xStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    xStepBase(ctx, argc, argv, &CustomAggregate::step_);
  }
  // Needs inverse_ to be set, which holds because AggregateFunction registers this callback only
  // when an inverse was given.
  static void xInverse(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    xStepBase(ctx, argc, argv, &CustomAggregate::inverse_);
  }
  static void xValue(sqlite3_context* ctx) { xValueBase(ctx, false); }
  static void xFinal(sqlite3_context* ctx) { xValueBase(ctx, true); }
  static void xDestroy(void* data) {
    delete static_cast<CustomAggregate*>(data);
  }

 private:
  // SQLite zeroes this block at first use; it lives until xFinal.
  struct AggregateState {
    // A pointer, because SQLite hands out raw zeroed memory and runs no constructors or
    // destructors on it; a handle stored directly would not be released.
    Global<Value>* value;
    bool initialized;
    // Set by xValue, and tells xFinal that results have already been delivered.
    bool is_window;
  };
  static_assert(sizeof(AggregateState) <= 16, "aggregate context size");

  // Sets the state up on first use, whichever callback comes first. For a group without rows that
  // is xFinal, so the start value goes through the result function and becomes the answer. Null
  // means that the SQL call has already been given its error.
  AggregateState* GetAggregate(sqlite3_context* ctx) {
    auto* state = static_cast<AggregateState*>(
        sqlite3_aggregate_context(ctx, sizeof(AggregateState)));
    if (state == nullptr) {
      sqlite3_result_error_nomem(ctx);
      return nullptr;
    }
    if (state->initialized) return state;
    Isolate* isolate = env_->isolate();
    Local<Value> start = start_.Get(isolate);
    Local<Value> initial = start;
    // A start function is called once for a group's state, so groups do not share an object it
    // creates.
    if (start->IsFunction()) {
      if (!start.As<Function>()
               ->Call(env_->context(), v8::Null(isolate), 0, nullptr)
               .ToLocal(&initial)) {
        ReportThrow(db_, ctx);
        return nullptr;
      }
    }
    state->value = new Global<Value>(isolate, initial);
    state->initialized = true;
    return state;
  }

  // Shared by xStep and xInverse, which differ only in the function they call. With start 0 and a
  // step that adds, rows 3 and 4 give step(0, 3) = 3 and then step(3, 4) = 7.
  static void xStepBase(sqlite3_context* ctx, int argc, sqlite3_value** argv,
                        Global<Function> CustomAggregate::*member) {
    auto* self = static_cast<CustomAggregate*>(sqlite3_user_data(ctx));
    Environment* env = self->env_;
    Isolate* isolate = env->isolate();
    HandleScope scope(isolate);
    AggregateState* state = self->GetAggregate(ctx);
    if (state == nullptr) return;
    // The running value goes first, ahead of the SQL arguments.
    std::vector<Local<Value>> args{state->value->Get(isolate)};
    if (!ConvertArguments(env, self->db_, ctx, argc, argv, self->use_big_ints_,
                          &args)) {
      return;
    }
    Local<Value> result;
    if (!(self->*member)
             .Get(isolate)
             ->Call(env->context(), v8::Undefined(isolate), args.size(),
                    args.data())
             .ToLocal(&result)) {
      ReportThrow(self->db_, ctx);
      return;
    }
    // Whatever the function returned becomes the running value, undefined included if it returned
    // nothing. After a throw the old value stays until xFinal frees it.
    state->value->Reset(isolate, result);
  }

  // Shared by xValue, which may run many times on one state, and xFinal, which ends it.
  static void xValueBase(sqlite3_context* ctx, bool finalize) {
    auto* self = static_cast<CustomAggregate*>(sqlite3_user_data(ctx));
    Environment* env = self->env_;
    Isolate* isolate = env->isolate();
    HandleScope scope(isolate);
    AggregateState* state = self->GetAggregate(ctx);
    if (state == nullptr) return;
    if (!finalize) {
      state->is_window = true;
    }
    // xValue delivers a result each time. xFinal does so only if xValue has not run on this state;
    // otherwise it just cleans up.
    if (!finalize || !state->is_window) {
      Local<Value> value = state->value->Get(isolate);
      // Without a result function the running value itself is the answer.
      if (!self->result_.IsEmpty()) {
        Local<Value> argv[] = {value};
        if (!self->result_.Get(isolate)
                 ->Call(env->context(), v8::Null(isolate), 1, argv)
                 .ToLocal(&value)) {
          ReportThrow(self->db_, ctx);
          // Cleared so that the conversion is skipped and does not overwrite the error. There is
          // no early return, because the cleanup below must still happen.
          value.Clear();
        }
      }
      if (!value.IsEmpty()) JSValueToSQLiteResult(isolate, ctx, value);
    }
    if (finalize) {
      // Pairs with the allocation in GetAggregate. Clearing the flag makes a later use of the same
      // block start over instead of reading the freed value.
      delete state->value;
      state->value = nullptr;
      state->initialized = false;
    }
  }

  Environment* env_;
  DatabaseSync* db_;
  bool use_big_ints_;
  Global<Value> start_;
  Global<Function> step_;
  Global<Function> inverse_;
  Global<Function> result_;
};

bool ReadFunctionOption(Environment* env, Local<Object> options,
                        const char* key, bool* out) {
  std::string message =
      std::string("The \"options.") + key + "\" argument must be a boolean.";
  return ReadBooleanOption(env, options, key, message.c_str(), out);
}

// Script can redefine `length`, so reading it may throw, which gives false. A value that cannot be
// converted counts as 0.
bool ReadLength(Environment* env, Local<Function> fn, int* out) {
  Local<Value> length;
  if (!fn->Get(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(), "length"))
           .ToLocal(&length)) {
    return false;
  }
  *out = length->Int32Value(env->context()).FromMaybe(0);
  return true;
}

}  // namespace

void JSValueToSQLiteResult(Isolate* isolate, sqlite3_context* ctx,
                           Local<Value> value) {
  // Numbers become REAL even when whole, so 5 is stored as 5.0; a BigInt is the way to return an
  // INTEGER. Booleans match no branch and end in the last error.
  if (value->IsNullOrUndefined()) {
    sqlite3_result_null(ctx);
  } else if (value->IsNumber()) {
    sqlite3_result_double(ctx, value.As<v8::Number>()->Value());
  } else if (value->IsString()) {
    Utf8Value text(isolate, value);
    // The text lives in a local buffer that is gone after this block; SQLITE_TRANSIENT makes
    // SQLite take its own copy. The same goes for the blob below.
    sqlite3_result_text(ctx, *text, static_cast<int>(text.length()),
                        SQLITE_TRANSIENT);
  } else if (value->IsArrayBufferView()) {
    Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
    std::vector<char> bytes(view->ByteLength());
    if (!bytes.empty()) view->CopyContents(bytes.data(), bytes.size());
    sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()),
                        SQLITE_TRANSIENT);
  } else if (value->IsBigInt()) {
    bool lossless;
    // SQLite integers have 64 signed bits: 9223372036854775807 passes, and one more is not
    // lossless and fails the call.
    int64_t number = value.As<v8::BigInt>()->Int64Value(&lossless);
    if (lossless) {
      sqlite3_result_int64(ctx, number);
    } else {
      sqlite3_result_error(ctx, "BigInt value is too large for SQLite", -1);
    }
  } else if (value->IsPromise()) {
    sqlite3_result_error(
        ctx, "Asynchronous user-defined functions are not supported", -1);
  } else {
    sqlite3_result_error(
        ctx, "Returned JavaScript value cannot be converted to a SQLite value",
        -1);
  }
}

void DatabaseSync::CustomFunction(const FunctionCallbackInfo<Value>& args) {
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
                               "The \"name\" argument must be a string.");
    return;
  }
  bool use_big_ints = false, varargs = false, deterministic = false,
       direct_only = false;
  // The function comes last: with two arguments it is at index 1, with three the options take that
  // place and it moves to index 2.
  int fn_index = 1;
  if (args.Length() > 2) {
    fn_index = 2;
    if (!args[1]->IsObject()) {
      THROW_ERR_INVALID_ARG_TYPE(
          isolate, "The \"options\" argument must be an object.");
      return;
    }
    Local<Object> options = args[1].As<Object>();
    if (!ReadFunctionOption(env, options, "useBigIntArguments",
                            &use_big_ints) ||
        !ReadFunctionOption(env, options, "varargs", &varargs) ||
        !ReadFunctionOption(env, options, "deterministic", &deterministic) ||
        !ReadFunctionOption(env, options, "directOnly", &direct_only)) {
      return;
    }
  }
  if (!args[fn_index]->IsFunction()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"function\" argument must be a function.");
    return;
  }
  Local<Function> fn = args[fn_index].As<Function>();
  // -1 tells SQLite to accept any number of arguments. Otherwise the function's `length` decides,
  // which stops counting at the first default value: `(a, b = 1) => a` takes one argument in SQL.
  int argc = -1;
  if (!varargs && !ReadLength(env, fn, &argc)) return;
  int flags = SQLITE_UTF8;
  // Lets SQLite reuse a result for equal arguments and permits the function in indexes.
  if (deterministic) flags |= SQLITE_DETERMINISTIC;
  // Keeps the function out of triggers, views and other parts of the schema.
  if (direct_only) flags |= SQLITE_DIRECTONLY;
  Utf8Value name(isolate, args[0]);
  auto* record = new UserDefinedFunction(env, fn, db, use_big_ints);
  // SQLite owns the record from here and calls xDestroy even when this fails, so it must not be
  // deleted below. An existing function with the same name and argument count is replaced.
  int rc = sqlite3_create_function_v2(
      db->connection_, *name, argc, flags, record, UserDefinedFunction::xFunc,
      nullptr, nullptr, UserDefinedFunction::xDestroy);
  if (rc != SQLITE_OK) THROW_ERR_SQLITE_ERROR(isolate, db);
}

// Options are read and checked one by one before the record is created, so an early return has
// nothing to free.
void DatabaseSync::AggregateFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  DatabaseSync* db = BaseObject::FromJSObject<DatabaseSync>(args.This());
  if (db == nullptr) return;
  if (!db->IsOpen()) {
    THROW_ERR_INVALID_STATE(isolate, "database is not open");
    return;
  }
  Utf8Value name(isolate, args[0]);
  if (!args[1]->IsObject()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"options\" argument must be an object.");
    return;
  }
  Local<Object> options = args[1].As<Object>();
  Local<Value> start, step, result, inverse;
  if (!options->Get(context, FIXED_ONE_BYTE_STRING(isolate, "start"))
           .ToLocal(&start)) {
    return;
  }
  // A missing start is refused here, as the running value would otherwise begin as undefined.
  if (start->IsUndefined()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"options.start\" argument must be a "
                               "function or a primitive value.");
    return;
  }
  if (!options->Get(context, FIXED_ONE_BYTE_STRING(isolate, "step"))
           .ToLocal(&step)) {
    return;
  }
  if (!step->IsFunction()) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "The \"options.step\" argument must be a function.");
    return;
  }
  if (!options->Get(context, FIXED_ONE_BYTE_STRING(isolate, "result"))
           .ToLocal(&result)) {
    return;
  }
  bool use_big_ints = false, varargs = false, direct_only = false;
  if (!ReadFunctionOption(env, options, "useBigIntArguments", &use_big_ints) ||
      !ReadFunctionOption(env, options, "varargs", &varargs) ||
      !ReadFunctionOption(env, options, "directOnly", &direct_only)) {
    return;
  }
  if (!options->Get(context, FIXED_ONE_BYTE_STRING(isolate, "inverse"))
           .ToLocal(&inverse)) {
    return;
  }
  if (!inverse->IsUndefined() && !inverse->IsFunction()) {
    THROW_ERR_INVALID_ARG_TYPE(
        isolate, "The \"options.inverse\" argument must be a function.");
    return;
  }
  Local<Function> inverse_fn =
      inverse->IsFunction() ? inverse.As<Function>() : Local<Function>();
  int argc = -1;
  if (!varargs) {
    int step_length = 0;
    if (!ReadLength(env, step.As<Function>(), &step_length)) return;
    // The first parameter is the running value, which SQL does not pass: `(acc, x)` has length 2
    // and takes one argument. Without the lower bound of 0, a step with no parameters would give
    // -1, which SQLite reads as any number.
    argc = std::max(0, step_length - 1);
    if (!inverse_fn.IsEmpty()) {
      int inverse_length = 0;
      if (!ReadLength(env, inverse_fn, &inverse_length)) return;
      // The larger count wins: a step of length 2 and an inverse of length 3 register two
      // arguments.
      argc = std::max(argc, inverse_length - 1);
    }
  }
  int flags = SQLITE_UTF8;
  if (direct_only) flags |= SQLITE_DIRECTONLY;
  // A `result` option that is not a function is treated as absent, without an error.
  auto* record = new CustomAggregate(
      env, db, use_big_ints, start, step.As<Function>(), inverse_fn,
      result->IsFunction() ? result.As<Function>() : Local<Function>());
  bool window = !inverse_fn.IsEmpty();
  // SQLite wants xValue and xInverse both present or both null. Without an inverse this is a plain
  // aggregate that cannot be used as a window function. As with functions, SQLite destroys the
  // record itself if registration fails.
  int rc = sqlite3_create_window_function(
      db->connection_, *name, argc, flags, record, CustomAggregate::xStep,
      CustomAggregate::xFinal, window ? CustomAggregate::xValue : nullptr,
      window ? CustomAggregate::xInverse : nullptr, CustomAggregate::xDestroy);
  if (rc != SQLITE_OK) THROW_ERR_SQLITE_ERROR(isolate, db);
}

}  // namespace sqlite
}  // namespace vorn
