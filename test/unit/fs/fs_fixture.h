// An environment with the "fs" binding loaded as the registry loads it, a
// fresh temporary directory (TMP in scripts) and helpers to run the loop
// until background requests have completed.
#ifndef TEST_UNIT_FS_FS_FIXTURE_H_
#define TEST_UNIT_FS_FS_FIXTURE_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "env_fixture.h"
#include "vorn_file.h"

class FsBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    char tmpl[] = "/tmp/vorn-fs-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    v8::Local<v8::Object> binding =
        MakeBinding(&vorn::fs::CreatePerIsolateProperties,
                    &vorn::fs::CreatePerContextProperties);
    SetGlobal("fs", binding);
    SetGlobal("TMP", Str(dir_));
    Run("globalThis.caught = (f) => { try { f(); return 'no error'; }"
        " catch (e) { return [e.code, e.syscall, e.path, e.dest]"
        ".filter((x) => x !== undefined).join('|'); } };"
        "globalThis.bytes = (s) => new Uint8Array([...s].map((c) =>"
        " c.charCodeAt(0)));"
        "globalThis.text = (u) => String.fromCharCode(...u);");
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    EnvironmentTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream out(Path(name), std::ios::binary);
    out << content;
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the loop and the microtasks until `condition` (a script
  // expression) is true, or fails after many turns.
  void RunUntil(const std::string& condition) {
    for (int i = 0; i < 10000; i++) {
      isolate()->PerformMicrotaskCheckpoint();
      if (RunToString("String(!!(" + condition + "))") == "true") return;
      uv_run(loop(), UV_RUN_ONCE);
    }
    ADD_FAILURE() << "never became true: " << condition;
  }

  std::string dir_;
};

#endif  // TEST_UNIT_FS_FS_FIXTURE_H_
