// An environment with the "contextify" binding made as the registry makes
// it, as the global `binding`.
#ifndef TEST_UNIT_MODULES_CONTEXTIFY_FIXTURE_H_
#define TEST_UNIT_MODULES_CONTEXTIFY_FIXTURE_H_

#include "env_fixture.h"
#include "vorn_contextify.h"

class ContextifyBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding =
        MakeBinding(&vorn::contextify::CreatePerIsolateProperties,
                    &vorn::contextify::CreatePerContextProperties);
    SetGlobal("binding", binding);
  }
};

#endif  // TEST_UNIT_MODULES_CONTEXTIFY_FIXTURE_H_
