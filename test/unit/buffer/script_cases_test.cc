// Runs every script under scripts/ against the buffer module. Each script
// asserts its own cases and throws on the first failure.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "buffer_fixture.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BufferScriptCases : public BufferScriptTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(BufferScriptCases, Passes) {
  std::string source =
      ReadFile(std::filesystem::path(VORN_BUFFER_SCRIPTS_DIR) / GetParam());
  // ReadFile returns an empty string when a file can't be opened, and an empty script would
  // compile and pass, so emptiness has to fail here.
  ASSERT_FALSE(source.empty());
  v8::TryCatch try_catch(isolate());
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> result;
  // The function wrapper gives the script its own scope. The newline before the closing brackets
  // ends a trailing // comment in the script, which would otherwise swallow them. If compiling
  // fails, && skips Run and ok is false.
  bool ok = v8::Script::Compile(context(), Str("(function(){" + source +
                                               "\n})()"))
                .ToLocal(&script) &&
            script->Run(context()).ToLocal(&result);
  EXPECT_TRUE(ok) << GetParam() << ": " << Caught(try_catch);
}

std::vector<std::string> ScriptNames() {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(VORN_BUFFER_SCRIPTS_DIR)) {
    if (entry.path().extension() == ".js")
      names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting keeps the order of the cases stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
  // Dropping three characters removes ".js", which ScriptNames guarantees is there.
  std::string name = info.param.substr(0, info.param.size() - 3);
  for (char& c : name) {
    // Test names take only letters, digits and underscores, so "a-b.js" becomes "a_b". A file
    // "a_b.js" beside it would give a duplicate name.
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, BufferScriptCases,
                         ::testing::ValuesIn(ScriptNames()), CaseName);

}  // namespace
