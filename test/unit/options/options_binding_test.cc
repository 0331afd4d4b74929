// The script views the options binding returns, inspected through the
// engine's object interface.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../common/engine_fixture.h"
#include "v8.h"
#include "vorn_engine_flags.h"
#include "vorn_options.h"
#include "vorn_options_binding.h"

namespace vorn::test {
namespace {

// Turns script values into std::string so that the tests can compare plain text. The engine itself
// does the conversion, which means that an array, a number and a boolean all go through the same
// Text() call.
class OptionsBindingTest : public EngineTest {
 protected:
  v8::Isolate* isolate_for_test() { return isolate_; }

  // The length is passed explicitly, so a zero byte inside the text does not cut it short.
  // ToLocalChecked ends the process on failure instead of returning an empty handle.
  v8::Local<v8::String> Str(const std::string& text) {
    return v8::String::NewFromUtf8(isolate_, text.data(),
                                   v8::NewStringType::kNormal,
                                   static_cast<int>(text.size()))
        .ToLocalChecked();
  }

  // object[key], or map.get(key) for a Map.
  v8::Local<v8::Value> Get(v8::Local<v8::Value> holder, const std::string& key) {
    // A Map keeps its entries apart from its properties, so the object lookup below would not find
    // them. On both paths a missing key gives undefined, not a failure.
    if (holder->IsMap())
      return holder.As<v8::Map>()->Get(context_, Str(key)).ToLocalChecked();
    return holder.As<v8::Object>()->Get(context_, Str(key)).ToLocalChecked();
  }

  // The value as script's String() would print it ("a,b" for an array).
  std::string Text(v8::Local<v8::Value> value) {
    // Utf8Value runs the script conversion, and its pointer is null if that conversion fails. The
    // null must be caught before a std::string is built from it.
    v8::String::Utf8Value text(isolate_, value);
    return *text == nullptr ? "<failed>" : std::string(*text, text.length());
  }

  std::string Text(v8::Local<v8::Value> holder, const std::string& key) {
    return Text(Get(holder, key));
  }

  // The names come back as an array, which Text() joins with commas. Comparing the result
  // therefore pins the order of the properties as well as their names.
  std::string Keys(v8::Local<v8::Value> object) {
    return Text(object.As<v8::Object>()->GetOwnPropertyNames(context_)
                    .ToLocalChecked());
  }
};

TEST_F(OptionsBindingTest, ValuesByType) {
  PerProcessOptions options;
  options.per_isolate->per_env->warnings = false;
  options.per_isolate->per_env->require = {"a", "b"};
  options.title = "t";
  v8::Local<v8::Object> values =
      options_parser::GetCLIOptionsValues(context(), &options, true)
          .ToLocalChecked();
  // With a null prototype nothing is inherited, so a lookup on this object can only find its own
  // properties.
  EXPECT_TRUE(values->GetPrototype()->IsNull());
  EXPECT_EQ(Text(values, "--warnings"), "false");
  // The negated name holds the inverse of the stored value: warnings is false, so "--no-warnings"
  // reads true.
  EXPECT_EQ(Text(values, "--no-warnings"), "true");
  EXPECT_EQ(Text(values, "--no-deprecation"), "false");
  EXPECT_EQ(Text(values, "--title"), "t");
  EXPECT_EQ(Text(values, "--require"), "a,b");
  // The text "a,b" would look the same for a plain string, hence the separate check that this is a
  // real array.
  EXPECT_TRUE(Get(values, "--require")->IsArray());
  EXPECT_EQ(Text(values, "--stack-trace-limit"), "10");
  EXPECT_EQ(Text(values, "--max-http-header-size"), "16384");
  EXPECT_TRUE(Get(values, "--expose-gc")->IsUndefined());
  EXPECT_EQ(Text(values, "--abort-on-uncaught-exception"), "true");
  // A host and port option is shown as an object with two properties, not as one "host:port"
  // string.
  v8::Local<v8::Value> port = Get(values, "--inspect-port");
  EXPECT_TRUE(port.As<v8::Object>()->GetPrototype()->IsNull());
  EXPECT_EQ(Keys(port), "host,port");
  EXPECT_EQ(Text(port, "host"), "127.0.0.1");
  EXPECT_EQ(Text(port, "port"), "9229");
  // Hidden switches get negated names too.
  EXPECT_EQ(Text(values, "--nohas_eval_string]"), "true");
}

TEST_F(OptionsBindingTest, InfoFlagsAndInputTypes) {
  // The empty handle stands for "no prototype given"; the case with a prototype follows further
  // down.
  v8::Local<v8::Object> info =
      options_parser::GetCLIOptionsInfo(context(), v8::Local<v8::Object>())
          .ToLocalChecked();
  EXPECT_TRUE(info->GetPrototype()->IsNull());
  v8::Local<v8::Value> options = Get(info, "options");
  v8::Local<v8::Value> aliases = Get(info, "aliases");
  ASSERT_TRUE(options->IsMap());
  ASSERT_TRUE(aliases->IsMap());
  // Exact totals of the option and alias tables. Adding or removing an option or an alias changes
  // them, so these numbers have to move with the tables.
  EXPECT_EQ(options.As<v8::Map>()->Size(), 227u);
  EXPECT_EQ(aliases.As<v8::Map>()->Size(), 28u);
  // An alias can expand to several arguments, and their order is part of the expectation.
  EXPECT_EQ(Text(aliases, "-pe"), "--print,--eval");
  v8::Local<v8::Value> title = Get(options, "--title");
  EXPECT_EQ(Keys(title), "helpText,envVarSettings,type,defaultIsTrue");
  EXPECT_EQ(Text(title, "helpText"), "the process title to use on startup");
  // The numbers are the enumerator values that ConstantObjectsCannotChange checks by name: 0 is
  // kAllowedInEnvvar and type 5 is kString.
  EXPECT_EQ(Text(title, "envVarSettings"), "0");
  EXPECT_EQ(Text(title, "type"), "5");
  EXPECT_EQ(Text(title, "defaultIsTrue"), "false");
  EXPECT_EQ(Text(Get(options, "--warnings"), "defaultIsTrue"), "true");
  // Here 1 is kDisallowedInEnvvar, which goes with "--eval" having no entry among the environment
  // option types below.
  EXPECT_EQ(Text(Get(options, "--eval"), "envVarSettings"), "1");

  // Given a prototype, both maps take it.
  v8::Local<v8::Object> prototype = v8::Object::New(isolate_for_test());
  v8::Local<v8::Object> with_prototype =
      options_parser::GetCLIOptionsInfo(context(), prototype).ToLocalChecked();
  // StrictEquals compares identity, so the map must carry this very object and not a copy of it.
  EXPECT_TRUE(Get(with_prototype, "options").As<v8::Object>()->GetPrototype()
                  ->StrictEquals(prototype));
  EXPECT_TRUE(Get(with_prototype, "aliases").As<v8::Object>()->GetPrototype()
                  ->StrictEquals(prototype));

  PerProcessOptions state;
  state.per_isolate->per_env->warnings = false;
  // The flags array becomes one comma-joined string, so each find() below searches all flags at
  // once. The title is never set on this state, and no flag for it may appear.
  std::string flags = Text(
      options_parser::GetOptionsAsFlagsArray(context(), &state).ToLocalChecked());
  EXPECT_NE(flags.find("--no-warnings"), std::string::npos);
  EXPECT_NE(flags.find("--stack-trace-limit=10"), std::string::npos);
  EXPECT_EQ(flags.find("--title"), std::string::npos);

  v8::Local<v8::Object> env_types =
      options_parser::GetEnvOptionsInputType(context()).ToLocalChecked();
  // Unlike the values and info objects above, this one keeps an ordinary prototype.
  EXPECT_FALSE(env_types->GetPrototype()->IsNull());
  v8::Local<v8::Value> title_type = Get(env_types, "--title");
  // Types are given as words here, not as the enum numbers used in the info object.
  EXPECT_EQ(Keys(title_type), "type,description");
  EXPECT_EQ(Text(title_type, "type"), "string");
  EXPECT_EQ(Text(title_type, "description"),
            "the process title to use on startup");
  EXPECT_TRUE(Get(env_types, "--eval")->IsUndefined());
  EXPECT_TRUE(Get(env_types, "--expose-gc")->IsUndefined());
  EXPECT_EQ(Text(Get(env_types, "--require"), "type"), "array");
  // The input type is "number", although the value view of the same option is an object with host
  // and port.
  EXPECT_EQ(Text(Get(env_types, "--inspect-port"), "type"), "number");

  v8::Local<v8::Map> namespaces =
      options_parser::GetNamespaceOptionsInputType(context()).ToLocalChecked();
  // One entry per namespace, each holding an object keyed by option name. Both totals change when
  // a namespace or a watch option is added.
  EXPECT_EQ(namespaces->Size(), 3u);
  EXPECT_EQ(Get(namespaces, "watch").As<v8::Object>()
                ->GetOwnPropertyNames(context()).ToLocalChecked()->Length(),
            4u);
  EXPECT_EQ(Text(Get(Get(namespaces, "test"), "--test"), "type"), "boolean");

  // The four flags are positional booleans. Passing different values for the first two lets the
  // checks below notice if they were swapped.
  v8::Local<v8::Object> embedder =
      options_parser::GetEmbedderOptionsObject(context(), true, false, true,
                                               false)
          .ToLocalChecked();
  EXPECT_EQ(Keys(embedder),
            "shouldNotRegisterESMLoader,noGlobalSearchPaths,noBrowserGlobals,"
            "hasEmbedderPreload");
  EXPECT_EQ(Text(embedder, "shouldNotRegisterESMLoader"), "true");
  EXPECT_EQ(Text(embedder, "noGlobalSearchPaths"), "false");
}

// A host and port pair becomes one flag that leaves out an empty host or a zero port. With both
// present they are joined by a colon, and with neither there is no flag at all.
TEST_F(OptionsBindingTest, HostPortFlags) {
  // [host, port, the flag expected, or "" for none]
  const struct {
    const char* host;
    uint16_t port;
    const char* flag;
  } cases[] = {
      {"", 9229, "--inspect-port=9229"},
      {"localhost", 0, "--inspect-port=localhost"},
      {"127.0.0.1", 9230, "--inspect-port=127.0.0.1:9230"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    PerProcessOptions state;
    state.per_isolate->per_env->debug_options.inspect_port = {c.host, c.port};
    v8::Local<v8::Array> flags =
        options_parser::GetOptionsAsFlagsArray(context(), &state).ToLocalChecked();
    // Stays empty when no flag matches, which is what the last row expects.
    std::string found;
    for (uint32_t i = 0; i < flags->Length(); i++) {
      std::string flag = Text(flags->Get(context(), i).ToLocalChecked());
      // rfind with position 0 can only match at the start, so this is a prefix test.
      if (flag.rfind("--inspect-port", 0) == 0) found = flag;
    }
    EXPECT_EQ(c.flag, found) << c.host << ":" << c.port;
  }
}

TEST_F(OptionsBindingTest, ConstantObjectsCannotChange) {
  v8::Local<v8::Object> types =
      options_parser::CreateTypesObject(context()).ToLocalChecked();
  EXPECT_EQ(Keys(types),
            "kNoOp,kV8Option,kBoolean,kInteger,kUInteger,kString,kHostPort,"
            "kStringList");
  // IsJust says only that the assignment threw nothing; it does not say that the value changed.
  // The check that kString is still 5, and not 9, shows that the write had no effect.
  EXPECT_TRUE(types
                  ->Set(context(), Str("kString"),
                        v8::Integer::New(isolate_for_test(), 9))
                  .IsJust());
  // FromMaybe(false) counts a thrown exception as "not deleted" too, so either way of refusing the
  // deletion passes.
  EXPECT_FALSE(types->Delete(context(), Str("kBoolean")).FromMaybe(false));
  // The values follow the order of the names above, counted from 0: kBoolean is third and so 2,
  // kString is sixth and so 5.
  EXPECT_EQ(Text(types, "kString"), "5");
  EXPECT_EQ(Text(types, "kBoolean"), "2");
  v8::Local<v8::Object> settings =
      options_parser::CreateEnvSettingsObject(context()).ToLocalChecked();
  EXPECT_EQ(Text(settings, "kAllowedInEnvvar"), "0");
  EXPECT_EQ(Text(settings, "kDisallowedInEnvvar"), "1");
}

TEST_F(OptionsBindingTest, EngineFlagsReachTheEngineOrAreRefused) {
  std::vector<std::string> errors;
  // The program name alone is no flag, so the call succeeds with 0.
  EXPECT_EQ(ApplyEngineFlags({"vorn"}, &errors), 0);
  // One unknown flag is enough for a nonzero result. The error list is shared with the call above,
  // so the comparison also shows that neither that call nor the other four flags added a message.
  EXPECT_EQ(ApplyEngineFlags({"vorn", "--expose-gc", "--max-old-space-size=4096",
                              "--perf-prof", "--prof", "--foo=1"},
                             &errors),
            9);
  EXPECT_EQ(errors,
            (std::vector<std::string>{"bad option: --foo=1"}));
}

}  // namespace
}  // namespace vorn::test
