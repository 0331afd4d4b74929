// The realm's bookkeeping: the binding-data store (one weak slot per
// binding type, filled once while its object lives, emptied by cleanup)
// and the clean-exit check for native objects that scripts hold strongly.
#include "env_fixture.h"
#include "vorn_realm-inl.h"

namespace {

using vorn::BaseObject;
using vorn::BaseObjectPtr;
using vorn::BindingDataType;
using vorn::Realm;

class TestBindingData : public BaseObject {
 public:
  // A slot no binding of the runtime fills.
  static constexpr BindingDataType binding_type =
      BindingDataType::mksnapshot_binding_data;

  TestBindingData(Realm* realm, v8::Local<v8::Object> object, int tag)
      : BaseObject(realm, object), tag_(tag) {}
  int tag() const { return tag_; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TestBindingData)
  SET_SELF_SIZE(TestBindingData)

 private:
  int tag_;
};

class LeakyObject : public BaseObject {
 public:
  LeakyObject(Realm* realm, v8::Local<v8::Object> object, bool weak)
      : BaseObject(realm, object) {
    if (weak) MakeWeak();
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(LeakyObject)
  SET_SELF_SIZE(LeakyObject)
};

class RealmTest : public EnvironmentTest {
 protected:
  v8::Local<v8::Object> NewWrapper() {
    v8::Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
    tmpl->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    return tmpl->NewInstance(context()).ToLocalChecked();
  }
};

TEST_F(RealmTest, BindingDataIsFoundByTypeWhileItsExportsLive) {
  EXPECT_EQ(realm()->GetBindingData<TestBindingData>(), nullptr);
  EXPECT_FALSE(realm()->has_pending_cleanup());
  {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> exports = NewWrapper();
    SetGlobal("exports", exports);
    TestBindingData* data =
        realm()->AddBindingData<TestBindingData>(exports, 7);
    EXPECT_EQ(data->tag(), 7);
    EXPECT_TRUE(data->IsWeakOrDetached());
    EXPECT_EQ(realm()->GetBindingData<TestBindingData>(), data);
    EXPECT_EQ(Realm::GetBindingData<TestBindingData>(context()), data);
    EXPECT_TRUE(realm()->has_pending_cleanup());
  }
  // The slot does not keep the data alive: the exports object does.
  CollectGarbage();
  EXPECT_NE(realm()->GetBindingData<TestBindingData>(), nullptr);

  // A second binding object of the same type while the first lives is a
  // programming error.
  EXPECT_DEATH(realm()->AddBindingData<TestBindingData>(NewWrapper(), 8),
               "binding_data_store_");

  // Once the exports object is gone, the slot reads empty and takes a new
  // object.
  Run("delete globalThis.exports");
  CollectGarbage();
  EXPECT_EQ(realm()->GetBindingData<TestBindingData>(), nullptr);
  {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> exports = NewWrapper();
    SetGlobal("exports", exports);
    realm()->AddBindingData<TestBindingData>(exports, 9);
  }
  EXPECT_EQ(realm()->GetBindingData<TestBindingData>()->tag(), 9);

  // Cleanup releases the slot and the object, and can run again.
  realm()->RunCleanup();
  EXPECT_EQ(realm()->GetBindingData<TestBindingData>(), nullptr);
  EXPECT_FALSE(realm()->has_pending_cleanup());
  realm()->RunCleanup();
  EXPECT_EQ(realm()->base_object_count(), 0u);
}

TEST_F(RealmTest, CleanExitCheckReportsOnlyStronglyHeldObjects) {
  // Off by default: even a strong object passes.
  new LeakyObject(realm(), NewWrapper(), false);
  realm()->VerifyNoStrongBaseObjects();

  env_->options()->verify_base_objects = true;
  realm()->RunCleanup();
  // Weak objects, detached ones and binding data are no leak.
  new LeakyObject(realm(), NewWrapper(), true);
  BaseObjectPtr<LeakyObject> detached =
      vorn::MakeDetachedBaseObject<LeakyObject>(realm(), NewWrapper(), false);
  realm()->AddBindingData<TestBindingData>(NewWrapper(), 1);
  realm()->VerifyNoStrongBaseObjects();

  new LeakyObject(realm(), NewWrapper(), false);
  EXPECT_DEATH(realm()->VerifyNoStrongBaseObjects(),
               "Found bad BaseObject during clean exit: LeakyObject");
  detached.reset();
}

}  // namespace
