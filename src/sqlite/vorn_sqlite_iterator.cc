// StatementSyncIterator: one row per next(), invalidated when its statement
// is run again, and inheriting the language's iterator methods.
#include "base_object-inl.h"
#include "env-inl.h"
#include "sqlite/vorn_sqlite.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {
namespace sqlite {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::Value;

namespace {

// Steps its statement lazily, one sqlite3_step per next(). The cursor position lives in the shared
// sqlite3_stmt, not here, so the iterator keeps only a done flag and the statement's generation at
// creation to tell whether that cursor is still its own.
class StatementSyncIterator : public BaseObject {
 public:
  StatementSyncIterator(Environment* env, Local<Object> object,
                        BaseObjectPtr<StatementSync> statement)
      : BaseObject(env, object),
        statement_(std::move(statement)),
        generation_(statement_->reset_generation()) {
    // The JavaScript object decides the lifetime: once script drops the iterator, it may be
    // collected even if the loop never finished.
    MakeWeak();
  }

  static void Next(const FunctionCallbackInfo<Value>& args);
  static void Return(const FunctionCallbackInfo<Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override {
    return "StatementSyncIterator";
  }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  // A strong reference, so the raw StatementSync pointers taken in Next and Return stay valid
  // while the iterator exists.
  BaseObjectPtr<StatementSync> statement_;
  // Set at the last row, on a failed step or by return(), and never cleared again.
  bool done_ = false;
  uint64_t generation_;
};

// Ends the iteration with done set to true and a value of null, not undefined.
void SetFinished(const FunctionCallbackInfo<Value>& args,
                 StatementSync* statement) {
  args.GetReturnValue().Set(
      statement->MakeIteratorResult(true, v8::Null(args.GetIsolate())));
}

void StatementSyncIterator::Next(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  auto* iterator = BaseObject::FromJSObject<StatementSyncIterator>(args.This());
  if (iterator == nullptr) return;
  StatementSync* statement = iterator->statement_.get();
  // Comes before the done_ test, so even an iterator that has finished throws once its statement
  // is finalized.
  if (statement->IsFinalized()) {
    THROW_ERR_INVALID_STATE(isolate, "statement has been finalized");
    return;
  }
  // Stepping a statement that has been reset would run the query again from its first row, so a
  // finished iterator answers here. Testing this before the generation also means that a later run
  // of the statement does not turn a finished iterator into an error.
  if (iterator->done_) return SetFinished(args, statement);
  // With a generation of 4 at creation and 5 now, the statement has been reset for another run,
  // and a step would take rows from that run.
  if (statement->reset_generation() != iterator->generation_) {
    THROW_ERR_INVALID_STATE(isolate, "iterator was invalidated");
    return;
  }
  if (!statement->CheckUsable(env)) return;
  sqlite3_stmt* stmt = statement->statement();
  int rc;
  {
    // The braces end the scope right after the step, the part in which SQLite may call back into
    // user functions; the row is converted outside it.
    StatementSync::RunningScope running(statement);
    rc = sqlite3_step(stmt);
  }
  if (rc == SQLITE_ROW) {
    std::vector<Local<Value>> values;
    if (!StatementExecutionHelper::ExtractRowValues(
            env, stmt, sqlite3_column_count(stmt), statement->use_big_ints(),
            &values)) {
      return;
    }
    Local<Value> row;
    if (!StatementExecutionHelper::RowFromValues(env, statement, &values)
             .ToLocal(&row)) {
      return;
    }
    args.GetReturnValue().Set(statement->MakeIteratorResult(false, row));
    return;
  }
  if (rc == SQLITE_DONE) {
    // Resetting at once ends the statement's hold on the database, such as a read transaction,
    // instead of leaving that to garbage collection.
    sqlite3_reset(stmt);
    iterator->done_ = true;
    return SetFinished(args, statement);
  }
  // A failed step keeps its error in the statement until a reset, which
  // would report it again: the statement's next run would fail with this
  // iteration's error, and another step would start the query over. The
  // iteration ends with the error instead.
  THROW_ERR_SQLITE_ERROR(isolate, statement->database());
  sqlite3_reset(stmt);
  iterator->done_ = true;
}

// for...of calls this when a loop is left early through break or an exception. It resets the query
// and marks the iterator done, so a later next() reports the end.
void StatementSyncIterator::Return(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  auto* iterator = BaseObject::FromJSObject<StatementSyncIterator>(args.This());
  if (iterator == nullptr) return;
  StatementSync* statement = iterator->statement_.get();
  if (statement->IsFinalized()) {
    THROW_ERR_INVALID_STATE(env->isolate(), "statement has been finalized");
    return;
  }
  if (!statement->CheckUsable(env)) return;
  sqlite3_reset(statement->statement());
  iterator->done_ = true;
  SetFinished(args, statement);
}

// The language's %IteratorPrototype%: the global Iterator's prototype where
// the engine has one, else the prototype behind array iterators.
MaybeLocal<Value> IteratorPrototype(Environment* env) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Value> iterator;
  if (!context->Global()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "Iterator"))
           .ToLocal(&iterator)) {
    return {};
  }
  if (iterator->IsObject()) {
    return iterator.As<Object>()->Get(context,
                                      FIXED_ONE_BYTE_STRING(isolate, "prototype"));
  }
  // An empty array is enough here, since only the prototype chain of its iterator matters.
  Local<v8::Array> array = v8::Array::New(isolate, 0);
  Local<Value> method;
  if (!array->Get(context, v8::Symbol::GetIterator(isolate)).ToLocal(&method) ||
      !method->IsFunction()) {
    return {};
  }
  Local<Value> array_iterator;
  if (!method.As<v8::Function>()
           ->Call(context, array, 0, nullptr)
           .ToLocal(&array_iterator) ||
      !array_iterator->IsObject()) {
    return {};
  }
  // Two steps up are needed: the first reaches the prototype shared by array iterators, which has
  // their own next(), and the second reaches the general one above it.
  Local<Value> array_iterator_prototype =
      array_iterator.As<Object>()->GetPrototypeV2();
  if (!array_iterator_prototype->IsObject()) return {};
  return array_iterator_prototype.As<Object>()->GetPrototypeV2();
}

}  // namespace

// Builds the template on first use and keeps it in the isolate data, so later iterators share the
// same next and return functions.
Local<FunctionTemplate> GetIteratorTemplate(Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> t =
      data->sqlite_statement_sync_iterator_constructor_template();
  if (!t.IsEmpty()) return t;
  Isolate* isolate = env->isolate();
  t = NewFunctionTemplate(isolate, IllegalConstructor);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "StatementSyncIterator"));
  t->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "next", StatementSyncIterator::Next);
  SetProtoMethod(isolate, t, "return", StatementSyncIterator::Return);
  data->set_sqlite_statement_sync_iterator_constructor_template(t);
  return t;
}

namespace StatementExecutionHelper {

MaybeLocal<Value> Iterate(Environment* env,
                          BaseObjectPtr<StatementSync> statement) {
  Local<Context> context = env->context();
  Local<Value> prototype;
  if (!IteratorPrototype(env).ToLocal(&prototype) || !prototype->IsObject())
    return {};
  Local<Object> object;
  if (!GetIteratorTemplate(env)->InstanceTemplate()->NewInstance(context)
           .ToLocal(&object)) {
    return {};
  }
  // No pointer is kept because the new object attaches itself to its JavaScript object, which then
  // governs its lifetime.
  new StatementSyncIterator(env, object, std::move(statement));
  Local<Value> own_prototype = object->GetPrototypeV2();
  // The link is set on the template's prototype object, not on the instance. The chain becomes
  // instance, then next and return, then the language's prototype, which supplies Symbol.iterator
  // and helpers such as map.
  if (!own_prototype->IsObject() ||
      own_prototype.As<Object>()->SetPrototype(context, prototype).IsNothing()) {
    return {};
  }
  return object;
}

}  // namespace StatementExecutionHelper

}  // namespace sqlite
}  // namespace vorn
