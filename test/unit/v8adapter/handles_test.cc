// Locals, handle scopes and global handles, driven by collections that move
// objects: a handle the collector does not know about points at garbage
// after the first compacting collection.
#include <string>
#include <utility>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::Global;
using v8::Local;
using v8::Object;

// Exercises the handle types of the V8 API by allocating objects, forcing collections and checking
// that each handle still reaches its object or has become empty. Tagged stamps a number into an
// object's id property and IdOf reads it back through a handle, so a stale handle shows up as a
// wrong id. Where only the handle under test may hold an object, its Locals are made in an inner
// HandleScope that closes before the collection. Weak callbacks leave their traces in structs
// owned by the test, which are read once the collection returns.
class HandlesTest : public AdapterTest {
 protected:
  Local<Object> Tagged(int id) {
    Local<Object> object = Object::New(isolate());
    EXPECT_TRUE(object->Set(context(), Str("id"), v8::Integer::New(isolate(), id)).FromJust());
    return object;
  }

  int IdOf(Local<Object> object) {
    return object->Get(context(), Str("id")).ToLocalChecked()->Int32Value(context()).FromJust();
  }

  // Enough young garbage for several nursery collections.
  void Churn() { Run("var junk = []; for (let i = 0; i < 400000; i++) junk[i & 1023] = {i};"); }
};

TEST_F(HandlesTest, KeptLocalsFollowTheirObjectsAcrossCollections) {
  std::vector<Local<Object>> kept;
  for (int i = 0; i < 6000; ++i) {
    // Tagged opens no scope of its own, so these Locals belong to the test's scope and stay valid
    // in the vector until the test ends.
    kept.push_back(Tagged(i));
    // Garbage between the kept objects, so compaction has to move them.
    for (int j = 0; j < 20; ++j) Object::New(isolate());
  }
  Churn();
  CollectAllGarbage();
  // The second round checks that slots already updated by one collection are updated again by the
  // next.
  Churn();
  CollectAllGarbage();
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(IdOf(kept[i]), i) << "local " << i;
}

TEST_F(HandlesTest, ClosedScopesReleaseTheirHandles) {
  int before = v8::HandleScope::NumberOfHandles(isolate());
  {
    v8::HandleScope inner(isolate());
    // The returned Locals are dropped, yet their slots stay in use until inner closes, which is
    // what the count below relies on.
    for (int i = 0; i < 5000; ++i) Object::New(isolate());
    EXPECT_GE(v8::HandleScope::NumberOfHandles(isolate()), before + 5000);
  }
  EXPECT_EQ(v8::HandleScope::NumberOfHandles(isolate()), before);
}

TEST_F(HandlesTest, EscapedHandleOutlivesItsScope) {
  Local<Object> escaped;
  {
    v8::EscapableHandleScope inner(isolate());
    Local<Object> made = Tagged(77);
    // Buries made under later handles of the same scope before it is escaped.
    for (int i = 0; i < 1000; ++i) Tagged(i);
    escaped = inner.Escape(made);
  }
  // Reuse the released slots, then move everything.
  for (int i = 0; i < 2000; ++i) Tagged(-1);
  Churn();
  CollectAllGarbage();
  // The refill objects carry -1, so a handle still pointing at a reused slot would read that
  // instead of 77.
  EXPECT_EQ(IdOf(escaped), 77);
  // Escape may be called only once per scope, so the empty handle needs a scope of its own.
  v8::EscapableHandleScope empty_scope(isolate());
  EXPECT_TRUE(empty_scope.Escape(Local<Object>()).IsEmpty());
}

TEST_F(HandlesTest, StrongGlobalsKeepObjectsAcrossScopesAndCollections) {
  std::vector<Global<Object>> globals;
  {
    v8::HandleScope inner(isolate());
    // Global is move-only: each time the vector grows, the earlier handles are moved, and their
    // nodes must survive that too.
    for (int i = 0; i < 3000; ++i) globals.emplace_back(isolate(), Tagged(i));
  }
  Churn();
  CollectAllGarbage();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(IdOf(globals[i].Get(isolate())), i);
  // Moving a Global keeps its node; copying a Persistent makes a second one.
  Global<Object> moved = std::move(globals[5]);
  EXPECT_TRUE(globals[5].IsEmpty());
  EXPECT_EQ(IdOf(moved.Get(isolate())), 5);
  v8::Persistent<Object, v8::CopyablePersistentTraits<Object>> first(isolate(), Tagged(9));
  v8::Persistent<Object, v8::CopyablePersistentTraits<Object>> second = first;
  // Releasing first before the collection makes the read below depend on second owning a separate
  // node.
  first.Reset();
  CollectAllGarbage();
  EXPECT_EQ(IdOf(second.Get(isolate())), 9);
  // Comparing a Global with a Local compares the objects they refer to, not the handles.
  EXPECT_TRUE(moved == moved.Get(isolate()));
}

// Callback data for one weak handle. Its address is what SetWeak registers, so a record must not
// move while its handle is weak.
struct WeakRecord {
  int id;
  int calls = 0;
  Global<Object> handle;
};

// V8 requires a weak callback to reset its handle before returning. The count lets a test detect a
// callback that ran twice or not at all.
void CountAndReset(const v8::WeakCallbackInfo<WeakRecord>& info) {
  WeakRecord* record = info.GetParameter();
  ++record->calls;
  record->handle.Reset();
}

TEST_F(HandlesTest, WeakGlobalsDieExactlyWhenUnreachableAndCallBackOnce) {
  constexpr int kCount = 400;
  // Sized once up front, because SetWeak receives the address of each element and a growing vector
  // would move them.
  std::vector<WeakRecord> records(kCount);
  std::vector<Global<Object>> strong;
  {
    v8::HandleScope inner(isolate());
    // Of the 400 objects, 134 get a strong Global (0, 3, ...), 133 a script property (keep1,
    // keep4, ...) and 133 nothing (2, 5, ...), so only the last group may die in the first
    // collections.
    for (int i = 0; i < kCount; ++i) {
      Local<Object> object = Tagged(i);
      records[i].id = i;
      records[i].handle.Reset(isolate(), object);
      records[i].handle.SetWeak(&records[i], CountAndReset, v8::WeakCallbackType::kParameter);
      EXPECT_TRUE(records[i].handle.IsWeak());
      // Every third object stays reachable: from a strong Global or from
      // script.
      if (i % 3 == 0) strong.emplace_back(isolate(), object);
      if (i % 3 == 1) {
        std::string name = "keep" + std::to_string(i);
        ASSERT_TRUE(context()->Global()->Set(context(), Str(name.c_str()), object).FromJust());
      }
    }
  }
  Churn();
  CollectAllGarbage();
  // A repeated collection must not call back again for objects that are already dead.
  CollectAllGarbage();
  {
    // The Locals made by the checks must not outlive them.
    v8::HandleScope checks(isolate());
    for (int i = 0; i < kCount; ++i) {
      bool reachable = i % 3 != 2;
      ASSERT_EQ(records[i].calls, reachable ? 0 : 1) << "object " << i;
      ASSERT_EQ(records[i].handle.IsEmpty(), !reachable) << "object " << i;
      if (reachable) {
        ASSERT_EQ(IdOf(records[i].handle.Get(isolate())), i);
      }
    }
  }
  // Dropping the script references lets those die too, once.
  Run("for (let k of Object.keys(globalThis)) if (k.startsWith('keep')) delete globalThis[k];");
  CollectAllGarbage();
  // The keep group has now died as well, so only multiples of 3 still show 0, and the objects that
  // died earlier must still show 1.
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ(records[i].calls, i % 3 == 0 ? 0 : 1) << "object " << i;
}

TEST_F(HandlesTest, WeakWithoutCallbackEmptiesTheHandle) {
  Global<Object> dies;
  Global<Object> lives;
  Global<Object> keeper;
  {
    v8::HandleScope inner(isolate());
    dies.Reset(isolate(), Tagged(1));
    Local<Object> kept = Tagged(2);
    lives.Reset(isolate(), kept);
    keeper.Reset(isolate(), kept);
  }
  // Without a callback the collector itself empties the handle when the object dies, so nobody has
  // to call Reset.
  dies.SetWeak();
  lives.SetWeak();
  // The handle may move after SetWeak; the node must follow it.
  Global<Object> moved_dies = std::move(dies);
  CollectAllGarbage();
  EXPECT_TRUE(moved_dies.IsEmpty());
  EXPECT_FALSE(lives.IsEmpty());
  EXPECT_EQ(IdOf(lives.Get(isolate())), 2);
}

TEST_F(HandlesTest, ClearWeakMakesAHandleStrongAgain) {
  WeakRecord record;
  record.id = 5;
  {
    v8::HandleScope inner(isolate());
    record.handle.Reset(isolate(), Tagged(5));
  }
  record.handle.SetWeak(&record, CountAndReset, v8::WeakCallbackType::kParameter);
  // ClearWeak hands back the parameter given to SetWeak, so its owner can take it back.
  EXPECT_EQ(record.handle.ClearWeak<WeakRecord>(), &record);
  EXPECT_FALSE(record.handle.IsWeak());
  // The inner scope is closed, so the object survives only if the handle really counts as strong
  // again.
  CollectAllGarbage();
  EXPECT_EQ(record.calls, 0);
  EXPECT_EQ(IdOf(record.handle.Get(isolate())), 5);
}

struct TwoPass {
  int first = 0;
  int second = 0;
  Global<Object> handle;
};

void SecondPass(const v8::WeakCallbackInfo<TwoPass>& info) {
  // The second pass may use the engine again.
  v8::HandleScope scope(info.GetIsolate());
  v8::Object::New(info.GetIsolate());
  ++info.GetParameter()->second;
}

// Runs as part of the collection, where V8 permits little beyond resetting the handle, so the work
// that allocates is put off to SecondPass.
void FirstPass(const v8::WeakCallbackInfo<TwoPass>& info) {
  ++info.GetParameter()->first;
  info.GetParameter()->handle.Reset();
  info.SetSecondPassCallback(SecondPass);
}

TEST_F(HandlesTest, SecondPassCallbacksRunAsPlatformTasks) {
  TwoPass state;
  {
    v8::HandleScope inner(isolate());
    state.handle.Reset(isolate(), Tagged(1));
  }
  state.handle.SetWeak(&state, FirstPass, v8::WeakCallbackType::kParameter);
  CollectAllGarbage();
  EXPECT_EQ(state.first, 1);
  // The second pass is only queued at this point; it needs the platform's task loop to run.
  EXPECT_EQ(state.second, 0);
  RunPendingTasks();
  EXPECT_EQ(state.second, 1);
  // Another collection and another round of tasks must repeat neither pass.
  CollectAllGarbage();
  RunPendingTasks();
  EXPECT_EQ(state.first, 1);
  EXPECT_EQ(state.second, 1);
}

struct FieldReport {
  void* fields[2] = {nullptr, nullptr};
  int calls = 0;
  Global<Object> handle;
};

// The object is gone by now, so its fields are read from info, which carries the first two
// internal fields.
void ReportFields(const v8::WeakCallbackInfo<FieldReport>& info) {
  FieldReport* report = info.GetParameter();
  report->fields[0] = info.GetInternalField(0);
  report->fields[1] = info.GetInternalField(1);
  ++report->calls;
  report->handle.Reset();
}

TEST_F(HandlesTest, InternalFieldCallbacksSeeTheFieldsOfTheDeadObject) {
  // The addresses serve as field values. Aligned pointers must have their lowest bit clear, which
  // the alignment of int provides.
  static int first = 1, second = 2;
  FieldReport report;
  {
    v8::HandleScope inner(isolate());
    Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
    tmpl->SetInternalFieldCount(2);
    Local<Object> object = tmpl->NewInstance(context()).ToLocalChecked();
    object->SetAlignedPointerInInternalField(0, &first);
    report.handle.Reset(isolate(), object);
    report.handle.SetWeak(&report, ReportFields, v8::WeakCallbackType::kInternalFields);
    // Set after SetWeak: the callback must see the value at death.
    object->SetAlignedPointerInInternalField(1, &second);
  }
  Churn();
  CollectAllGarbage();
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.fields[0], &first);
  EXPECT_EQ(report.fields[1], &second);
}

TEST_F(HandlesTest, EternalHandlesLiveAsLongAsTheIsolate) {
  v8::Eternal<Object> eternal;
  {
    v8::HandleScope inner(isolate());
    // An Eternal is set once and has no reset, so the object stays for the life of the isolate.
    eternal.Set(isolate(), Tagged(31));
  }
  Churn();
  CollectAllGarbage();
  EXPECT_FALSE(eternal.IsEmpty());
  EXPECT_EQ(IdOf(eternal.Get(isolate())), 31);
}

TEST_F(HandlesTest, LocalsCompareByIdentity) {
  Local<Object> a = Object::New(isolate());
  Local<Object> b = Object::New(isolate());
  // Makes a second handle to the same object, so equality cannot come from comparing slots.
  Local<Object> a_again = Local<Object>::New(isolate(), a);
  EXPECT_TRUE(a == a_again);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(Local<Object>() == Local<Object>());
  EXPECT_FALSE(a == Local<Object>());
  Local<v8::Value> as_value = a;
  EXPECT_TRUE(as_value.As<Object>() == a);
  v8::MaybeLocal<Object> maybe;
  EXPECT_TRUE(maybe.IsEmpty());
  // FromMaybe returns its argument when the MaybeLocal is empty.
  EXPECT_TRUE(maybe.FromMaybe(b) == b);
}

}  // namespace
