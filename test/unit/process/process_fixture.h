// An environment whose principal realm counts as bootstrapped, with helpers
// to run scripts that are expected to throw.
#ifndef TEST_UNIT_PROCESS_PROCESS_FIXTURE_H_
#define TEST_UNIT_PROCESS_PROCESS_FIXTURE_H_

#include <string>

#include "env_fixture.h"

class ProcessTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    realm()->DoneBootstrapping();
  }

  // The code of the error a script throws, or "no throw".
  std::string ThrownCode(const std::string& source) {
    return RunToString("try { " + source +
                       "; 'no throw' } catch (e) { String(e.code) }");
  }

  // The message of the error a script throws, or "no throw".
  std::string ThrownMessage(const std::string& source) {
    return RunToString("try { " + source +
                       "; 'no throw' } catch (e) { String(e.message) }");
  }
};

#endif  // TEST_UNIT_PROCESS_PROCESS_FIXTURE_H_
