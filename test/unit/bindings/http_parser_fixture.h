// An environment with the http_parser binding made as the registry makes
// it, as the global `binding`, and a plain prototype for the buffers it
// makes.
#ifndef TEST_UNIT_BINDINGS_HTTP_PARSER_FIXTURE_H_
#define TEST_UNIT_BINDINGS_HTTP_PARSER_FIXTURE_H_

#include "env_fixture.h"
#include "vorn_http_parser.h"

class HttpParserBindingFixture : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    UsePlainBufferPrototype();
    v8::Local<v8::Object> binding =
        MakeBinding(&vorn::http_parser::CreatePerIsolateProperties,
                    &vorn::http_parser::CreatePerContextProperties);
    SetGlobal("binding", binding);
  }
};

#endif  // TEST_UNIT_BINDINGS_HTTP_PARSER_FIXTURE_H_
