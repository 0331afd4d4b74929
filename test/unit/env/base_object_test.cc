// BaseObject lifetimes: weak by choice, strong while a BaseObjectPtr lives,
// detached objects dying with their last pointer.
#include "env_fixture.h"

namespace {

using vorn::BaseObject;
using vorn::BaseObjectPtr;
using vorn::BaseObjectWeakPtr;
using vorn::Environment;

// Reports its own destruction through a flag owned by the test, so the flag must outlive the
// object.
class TestObject : public BaseObject {
 public:
  TestObject(Environment* env, v8::Local<v8::Object> object, bool* deleted,
             bool weak = true)
      : BaseObject(env, object), deleted_(deleted) {
    if (weak) MakeWeak();
  }
  ~TestObject() override { *deleted_ = true; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TestObject)
  SET_SELF_SIZE(TestObject)

 private:
  bool* deleted_;
};

class BaseObjectTest : public EnvironmentTest {
 protected:
  // Without the internal fields there would be no place in the script object for the pointer that
  // FromJSObject reads.
  v8::Local<v8::Object> NewWrapper() {
    v8::Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
    tmpl->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    return tmpl->NewInstance(context()).ToLocalChecked();
  }
};

TEST_F(BaseObjectTest, WeakObjectIsDeletedAfterCollection) {
  bool deleted = false;
  {
    // The local handle would itself keep the script object alive. Closing this scope before the
    // collection leaves only the weak reference.
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> obj = NewWrapper();
    TestObject* native = new TestObject(env_, obj, &deleted);
    EXPECT_EQ(BaseObject::FromJSObject(obj), native);
    EXPECT_TRUE(BaseObject::IsBaseObject(isolate_data_.get(), obj));
    EXPECT_TRUE(native->IsNotIndicativeOfMemoryLeakAtExit());
  }
  CollectGarbage();
  EXPECT_TRUE(deleted);
}

TEST_F(BaseObjectTest, StrongPointerKeepsTheObjectUntilReleased) {
  bool deleted = false;
  BaseObjectPtr<TestObject> strong;
  BaseObjectWeakPtr<TestObject> weak;
  {
    v8::HandleScope scope(isolate());
    // The constructor has already made the object weak, yet the returned pointer holds it strongly
    // for as long as it lives.
    strong = vorn::MakeBaseObject<TestObject>(env_, NewWrapper(), &deleted);
    weak = BaseObjectWeakPtr<TestObject>(strong.get());
  }
  CollectGarbage();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(weak.get(), strong.get());

  // Released: weak again, collected with its script object. The weak
  // pointer outlives it and reads null.
  strong.reset();
  CollectGarbage();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(weak.get(), nullptr);
}

TEST_F(BaseObjectTest, DetachedObjectDiesWithItsLastPointer) {
  bool deleted = false;
  v8::Local<v8::Object> obj = NewWrapper();
  // The global keeps the script object reachable, so the deletion below cannot come from the
  // collector.
  SetGlobal("kept", obj);
  BaseObjectPtr<TestObject> ptr =
      vorn::MakeDetachedBaseObject<TestObject>(env_, obj, &deleted, false);
  BaseObjectPtr<TestObject> copy = ptr;
  // The copy still counts as one strong pointer, so dropping the first one changes nothing yet.
  ptr.reset();
  EXPECT_FALSE(deleted);
  copy.reset();
  // The script object is still reachable; its pointer field reads null.
  EXPECT_TRUE(deleted);
  EXPECT_EQ(BaseObject::FromJSObject(obj), nullptr);
}

TEST_F(BaseObjectTest, RealmCleanupDetachesStronglyHeldObjects) {
  bool held_deleted = false, plain_deleted = false;
  // This object is neither weak nor held by a pointer, so only the realm's cleanup can delete it.
  new TestObject(env_, NewWrapper(), &plain_deleted, false);
  BaseObjectPtr<TestObject> held =
      vorn::MakeBaseObject<TestObject>(env_, NewWrapper(), &held_deleted);
  // Cleanup deletes what nobody holds. An object with a strong pointer is detached instead and
  // lives until that pointer is reset.
  realm()->base_object_list()->Cleanup();
  EXPECT_TRUE(plain_deleted);
  EXPECT_FALSE(held_deleted);
  held.reset();
  EXPECT_TRUE(held_deleted);
}

TEST_F(BaseObjectTest, ObjectNeverMadeWeakCountsAsLeak) {
  bool deleted = false;
  TestObject* strong = new TestObject(env_, NewWrapper(), &deleted, false);
  // The object is strong and has no owner that would release it, so it is reported as a leak.
  EXPECT_FALSE(strong->IsNotIndicativeOfMemoryLeakAtExit());
  // Deleting the object while `p` still counts as a strong pointer must trip the check. This
  // happens in a child process, so the object here is untouched.
  EXPECT_DEATH(
      {
        BaseObjectPtr<TestObject> p(strong);
        p->Detach();
        delete strong;
      },
      "strong_ptr_count");
}

}  // namespace
