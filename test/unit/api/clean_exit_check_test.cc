// The event loop's clean end checks the principal realm for native objects
// still held strongly, when --verify-base-objects asks for it.
#include "base_object-inl.h"
#include "embedder_fixture.h"
#include "vorn_realm.h"

namespace {

class StrongThing : public vorn::BaseObject {
 public:
  StrongThing(vorn::Realm* realm, v8::Local<v8::Object> object)
      : BaseObject(realm, object) {}

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(StrongThing)
  SET_SELF_SIZE(StrongThing)
};

TEST_F(EmbedderTest, CleanLoopEndReportsAStrongObjectOnlyWhenAsked) {
  Load("process.on('exit', () => { globalThis.exited = true; });");
  v8::Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate_);
  tmpl->SetInternalFieldCount(vorn::BaseObject::kInternalFieldCount);
  new StrongThing(env_->principal_realm(),
                  tmpl->NewInstance(context_).ToLocalChecked());

  env_->options()->verify_base_objects = true;
  EXPECT_DEATH(vorn::SpinEventLoop(env_).Check(),
               "Found bad BaseObject during clean exit: StrongThing");

  // Off, the loop ends as usual and "exit" runs; cleanup deletes the
  // object at tear-down.
  env_->options()->verify_base_objects = false;
  EXPECT_EQ(vorn::SpinEventLoop(env_).FromJust(), 0);
  EXPECT_TRUE(context_->Global()
                  ->Get(context_, Str("exited"))
                  .ToLocalChecked()
                  ->IsTrue());
}

}  // namespace
