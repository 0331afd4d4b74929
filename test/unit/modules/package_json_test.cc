/*
 * Tests package.json handling at two levels. Parse feeds JSON text straight to
 * BindingData::ParsePackageJson and checks the extracted fields without touching the disk.
 * ModulesBindingTest writes real files below a temporary directory and calls the script binding on
 * them, covering direct reads, walks up the parent directories, error codes and what is remembered
 * between calls. Because lookups are cached by path, the order of writing a file and asking for it
 * matters within a test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "env_fixture.h"
#include "vorn_modules.h"

namespace {

using Config = vorn::modules::BindingData::PackageConfig;
using vorn::modules::BindingData;

// The path is only a label and need not exist; the parser takes its input from raw_json and fills
// in the other fields of the same object.
Config Parse(const std::string& json, bool* ok) {
  Config config;
  config.file_path = "/p/package.json";
  config.raw_json = json;
  *ok = BindingData::ParsePackageJson(&config) == BindingData::ParseResult::kOk;
  return config;
}

TEST(PackageJsonParse, FieldRules) {
  struct Case {
    const char* json;
    bool ok;
    const char* field;  // which field to check, or nullptr
    const char* value;  // expected value, nullptr for absent
  };
  // Wrong types are not treated alike: a numeric name or type rejects the file, while a numeric
  // main just counts as absent. An unknown type string becomes "none". A string under exports is
  // stored without its quotes, but an object or array keeps its source text, including the space
  // before the following comma.
  const Case cases[] = {
      {R"({"name":"a","main":"lib/x.js"})", true, "main", "lib/x.js"},
      {R"({"name":"\u0061b"})", true, "name", "ab"},
      {R"({"name":1})", false, nullptr, nullptr},
      {R"({"main":1})", true, "main", nullptr},
      {R"({"type":"Module"})", true, "type", "none"},
      {R"({"type":"module","type":"other"})", true, "type", "module"},
      {R"({"type":"commonjs"})", true, "type", "commonjs"},
      {R"({"type":3})", false, nullptr, nullptr},
      {R"({"exports":"./i.js"})", true, "exports", "./i.js"},
      {R"({"exports": {"require": "./c.js"} , "x": 1})", true, "exports",
       "{\"require\": \"./c.js\"} "},
      {R"({"exports":["./a.js"]})", true, "exports", "[\"./a.js\"]"},
      {R"({"imports":null})", true, "imports", nullptr},
      {R"({"scripts":{"t":"x"}})", true, "scripts", "{\"t\":\"x\"}"},
      {R"({"n\u0061me":"escaped key matches nothing"})", true, "name", nullptr},
      {"\xEF\xBB\xBF{\"name\":\"bom\"}", true, "name", "bom"},
      {"", false, nullptr, nullptr},
      {"[]", false, nullptr, nullptr},
      {"\"str\"", false, nullptr, nullptr},
      {R"({"name":"a",})", false, nullptr, nullptr},
      {R"({"name":"a"} x)", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    bool ok = false;
    Config config = Parse(c.json, &ok);
    EXPECT_EQ(c.ok, ok) << c.json;
    if (c.field == nullptr || !ok) continue;
    std::string field = c.field;
    // Comparing optionals keeps an absent field distinct from one that holds an empty string.
    std::optional<std::string> got;
    if (field == "name") got = config.name;
    if (field == "main") got = config.main;
    if (field == "type") got = config.type;
    if (field == "exports") got = config.exports;
    if (field == "imports") got = config.imports;
    if (field == "scripts") got = config.scripts;
    if (c.value == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.json;
    } else {
      EXPECT_EQ(std::optional<std::string>(c.value), got) << c.json;
    }
  }
}

class ModulesBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vorn-modules-XXXXXX";
    root_ = mkdtemp(tmpl);
    v8::Local<v8::Object> binding =
        MakeBinding(&BindingData::CreatePerIsolateProperties,
                    &BindingData::CreatePerContextProperties);
    SetGlobal("binding", binding);
    // Scripts build their paths from this global, since the directory name differs on each run.
    SetGlobal("root", Str(root_));
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root_ + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
    EnvironmentTest::TearDown();
  }
  void Write(const std::string& rel, const std::string& text) {
    std::string path = root_ + "/" + rel;
    // An ofstream does not create directories, so the parents have to exist before the file is
    // opened.
    std::string cmd = "mkdir -p \"$(dirname '" + path + "')\"";
    ASSERT_EQ(0, system(cmd.c_str()));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next script looks for it.
    std::ofstream(path) << text;
  }
  // The function wrapper lets a body use return and keeps its constants from clashing with those
  // of a later call.
  std::string Eval(const std::string& body) {
    return RunToString("(() => {" + body + "})()");
  }
  std::string root_;
};

TEST_F(ModulesBindingTest, ReadsAndCachesByPath) {
  // The result is an array of name, main, type, imports, exports and file path; imports comes back
  // as JSON text, the string exports unquoted.
  Write("a/package.json",
        R"({"name":"a","main":"m.js","type":"module","imports":{"#x":"./x.js"},"exports":"./e.js"})");
  EXPECT_EQ(
      "a|m.js|module|{\"#x\":\"./x.js\"}|./e.js|" + root_ + "/a/package.json",
      Eval("return binding.readPackageJSON(root + '/a/package.json').join('|')"));
  // Absence is cached too: creating the file later changes nothing.
  EXPECT_EQ("undefined", Eval("return String(binding.readPackageJSON(root +"
                              " '/b/package.json'))"));
  Write("b/package.json", R"({"name":"b"})");
  EXPECT_EQ("undefined", Eval("return String(binding.readPackageJSON(root +"
                              " '/b/package.json'))"));
}

TEST_F(ModulesBindingTest, InvalidFilesRaiseCodedErrors) {
  Write("bad/package.json", "{\"name\": 1}");
  EXPECT_EQ("ERR_INVALID_PACKAGE_CONFIG|Invalid package config " + root_ +
                "/bad/package.json.",
            Eval("try { binding.readPackageJSON(root + '/bad/package.json'); }"
                 " catch (e) { return e.code + '|' + e.message; }"));
  // The importing module is passed as a file URL, but the message shows it as a plain path.
  EXPECT_EQ("Invalid package config " + root_ +
                "/bad/package.json while importing \"dep\" from /src/main.mjs.",
            Eval("try { binding.readPackageJSON(root + '/bad/package.json',"
                 " true, 'file:///src/main.mjs', 'dep'); }"
                 " catch (e) { return e.message; }"));
}

TEST_F(ModulesBindingTest, NearestParentStopsAtDependencyFolders) {
  Write("app/package.json", R"({"name":"app","type":"commonjs"})");
  // Without the stop at vorn_modules, a lookup from this file would climb on and wrongly answer
  // with app/package.json.
  Write("app/vorn_modules/dep/lib/x.js", "");
  Write("app/src/deep/y.js", "");
  EXPECT_EQ("app|commonjs",
            Eval("const r = binding.getNearestParentPackageJSON(root +"
                 " '/app/src/deep/y.js'); return r[0] + '|' + r[2];"));
  EXPECT_EQ("commonjs", Eval("return binding.getNearestParentPackageJSONType("
                             "root + '/app/src/deep/y.js')"));
  // dep has no package.json: the walk ends at vorn_modules.
  EXPECT_EQ("undefined",
            Eval("return String(binding.getNearestParentPackageJSON(root +"
                 " '/app/vorn_modules/dep/lib/x.js'))"));
}

TEST_F(ModulesBindingTest, PackageScopeWalk) {
  Write("s/package.json", R"({"name":"s","type":"module"})");
  Write("s/vorn_modules/p/i.js", "");
  // The directory s/a is never created: the scope walk works from the URL and does not need the
  // starting file to exist.
  EXPECT_EQ("s", Eval("return binding.getPackageScopeConfig('file://' + root +"
                      " '/s/a/b.js')[0]"));
  EXPECT_EQ("module", Eval("return binding.getPackageType('file://' + root +"
                           " '/s/a/b.js')"));
  // When no package.json is found the answer is a string instead of an array: the path at which
  // the walk stopped, though no file is there.
  EXPECT_EQ(root_ + "/s/vorn_modules/package.json",
            Eval("return binding.getPackageScopeConfig('file://' + root +"
                 " '/s/vorn_modules/p/i.js')"));
}

// Walk answers are kept per start directory, but a walk that met an invalid
// package.json raises again each time rather than leaving a remembered answer.
TEST_F(ModulesBindingTest, WalksThatRaiseAreNotRemembered) {
  Write("bad/package.json", "{\"name\": 1}");
  const char* calls[] = {
      "binding.getNearestParentPackageJSONType(root + '/bad/x.js')",
      "binding.getNearestParentPackageJSON(root + '/bad/x.js')",
      "binding.getPackageScopeConfig('file://' + root + '/bad/x.js')",
      "binding.getPackageType('file://' + root + '/bad/x.js')",
  };
  for (const char* call : calls) {
    // The second round is the one that matters, as it would expose an answer remembered from the
    // first failure.
    for (int round = 0; round < 2; round++) {
      EXPECT_EQ("ERR_INVALID_PACKAGE_CONFIG",
                Eval(std::string("try { ") + call + "; return 'no error'; }"
                     " catch (e) { return e.code; }"))
          << call << " round " << round;
    }
  }
  // A good answer is the same from a second file of the directory.
  Write("good/package.json", R"({"name":"good","type":"module"})");
  // Both names lie in the same directory, so the second pass starts where an answer may already be
  // kept and must agree with the first.
  for (const char* file : {"/good/a/x.js", "/good/a/y.js"}) {
    EXPECT_EQ("module", Eval(std::string("return binding.getNearestParentPackageJSONType(root + '") +
                             file + "')"));
    EXPECT_EQ("good", Eval(std::string("return binding.getPackageScopeConfig('file://' + root + '") +
                           file + "')[0]"));
  }
}

}  // namespace
