// The "options" binding's methods on a real environment: the refusal
// before bootstrap, and values seen through the environment's own options.

#include "env_fixture.h"
#include "vorn_options.h"

namespace vorn::options_parser {
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

class OptionsBindingInitTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::options_parser::Initialize(binding, v8::Undefined(isolate()),
                                     context(), nullptr);
    SetGlobal("options", binding);
  }
};

TEST_F(OptionsBindingInitTest, EveryMethodRefusesBeforeBootstrap) {
  EXPECT_EQ(
      "getCLIOptionsValues,getCLIOptionValue,getCLIOptionsInfo,"
      "getOptionsAsFlags,"
      "getEmbedderOptions,getEnvOptionsInputType,"
      "getNamespaceOptionsInputType",
      RunToString("Object.keys(options).filter("
                  "  (k) => typeof options[k] === 'function').join()"));
  EXPECT_EQ(
      "ERR_OPTIONS_BEFORE_BOOTSTRAPPING|Should not query options before "
      "bootstrapping is done|7",
      RunToString("const seen = [];"
                  "for (const k of Object.keys(options)) {"
                  "  if (typeof options[k] !== 'function') continue;"
                  "  try { options[k](); } catch (e) { seen.push(e); }"
                  "}"
                  "seen[0].code + '|' + seen[0].message + '|' + seen.length"));
}

TEST_F(OptionsBindingInitTest, ValuesAreTheEnvironmentsOwn) {
  realm()->DoneBootstrapping();
  // The environment runs with its own copy; the process-wide set differs.
  env_->options()->warnings = false;
  EXPECT_EQ("true,false,object,true",
            RunToString("const v = options.getCLIOptionsValues();"
                        "[v['--no-warnings'], v['--warnings'],"
                        " typeof v['--inspect-port'],"
                        " Object.getPrototypeOf(v) === null].join()"));
  EXPECT_TRUE(env_->has_serialized_options());
  EXPECT_TRUE(vorn::per_process::cli_options->per_isolate->per_env->warnings)
      << "the scope must put the process-wide options back";
  EXPECT_EQ("true,false,true", RunToString(
      "const f = options.getOptionsAsFlags();"
      "[f.includes('--no-warnings'), f.includes('--warnings'),"
      " f.some((x) => x.startsWith('--stack-trace-limit='))].join()"));
}

// A value asked for by name is the one the whole set holds under that name,
// for every name in it, with the environment's own options; names the set
// lacks give undefined.
TEST_F(OptionsBindingInitTest, OneValueByNameMatchesTheWholeSet) {
  realm()->DoneBootstrapping();
  env_->options()->warnings = false;
  env_->options()->conditions = {"a", "b"};
  EXPECT_EQ(
      "ok",
      RunToString(
          "const all = options.getCLIOptionsValues();"
          "const same = (a, b) => JSON.stringify(a) === JSON.stringify(b) &&"
          "  typeof a === typeof b;"
          "const bad = Object.keys(all).filter("
          "  (k) => !same(options.getCLIOptionValue(k), all[k]));"
          "for (const k of ['--nope', '--no-nope', '--no-inspect-port', "
          "'--no-',"
          "                 '--', '', 'warnings', '--no-no-warnings', "
          "'__proto__']) {"
          "  if (k in all || options.getCLIOptionValue(k) !== undefined) "
          "bad.push(k);"
          "}"
          "if (options.getCLIOptionValue() !== undefined) bad.push('(none)');"
          "if (!('--warnings' in all)) bad.push('(empty set)');"
          "bad.length === 0 ? 'ok' : bad.join()"));
  EXPECT_EQ(
      "false,true,a|b,true",
      RunToString("[options.getCLIOptionValue('--warnings'),"
                  " options.getCLIOptionValue('--no-warnings'),"
                  " options.getCLIOptionValue('--conditions').join('|'),"
                  " typeof options.getCLIOptionValue('--inspect-port').port "
                  "=== 'number'].join()"));
  EXPECT_TRUE(vorn::per_process::cli_options->per_isolate->per_env->warnings)
      << "the scope must put the process-wide options back";
}

TEST_F(OptionsBindingInitTest, InfoEmbedderAndConstants) {
  realm()->DoneBootstrapping();
  EXPECT_EQ("true,number,boolean,true", RunToString(
      "const { options: o, aliases } = options.getCLIOptionsInfo();"
      "const w = o.get('--warnings');"
      "[o instanceof Map, typeof w.type, typeof w.defaultIsTrue,"
      " Array.isArray(aliases.get('--debug-port'))].join()"));
  EXPECT_EQ("false,false,false,false", RunToString(
      "const e = options.getEmbedderOptions();"
      "[e.shouldNotRegisterESMLoader, e.noGlobalSearchPaths,"
      " e.noBrowserGlobals, e.hasEmbedderPreload].join()"));
  EXPECT_EQ("boolean", RunToString(
      "options.getEnvOptionsInputType()['--warnings'].type"));
  EXPECT_EQ("0,1,7,false,2", RunToString(
      "const { envSettings: s, types: t } = options;"
      "'use strict';"
      "[s.kAllowedInEnvvar, s.kDisallowedInEnvvar, t.kStringList,"
      " delete t.kBoolean, (t.kBoolean = 9, t.kBoolean)].join()"));
}

}  // namespace
