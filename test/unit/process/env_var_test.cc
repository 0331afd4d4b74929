// Environment-variable stores and process.env.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "process_fixture.h"
#include "vorn_env_var.h"
#include "vorn_options.h"

namespace {

using vorn::KVStore;

// Checks the variable stores, both the one backed by the process environment and the private map,
// and the env object through which scripts use them. SetUp makes that object from the isolate
// data's template and gives the realm a process object whose emitWarning keeps its arguments, so
// warnings can be counted. Script tests write to the real process environment unless they install
// another store with set_env_vars, which is why TearDown removes the names afterwards.
class EnvVarTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    v8::Local<v8::Object> env_proxy = isolate_data_->env_proxy_template()
                                          ->NewInstance(context())
                                          .ToLocalChecked();
    SetGlobal("env", env_proxy);
    // process.emitWarning records what it was given.
    Run("globalThis.warnings = [];"
        "globalThis.process = { emitWarning(...args) {"
        "  warnings.push(args.join('|')); } };");
    // The realm must hold this object for a warning raised in C++ to reach the recording
    // emitWarning.
    process_ = Run("process").As<v8::Object>();
    realm()->set_process_object(process_);
  }

  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
    ProcessTest::TearDown();
  }

  // The two numeric names are here because the index tests create real variables called "0" and
  // "4294967294".
  static constexpr const char* kNames[] = {
      "VORN_P1_A", "VORN_P1_B", "VORN_P1_EMPTY", "0", "4294967294",
      "VORN_P1_LONG"};
};

TEST_F(EnvVarTest, ValuesAreStoredAsStrings) {
  // Each row is a script and its final value. Rows share one environment and run in order, so
  // those expecting VORN_P1_B to be absent must precede those that set it. An empty value is still
  // a present variable, and deleting an absent one yields true. 4294967294 is the largest array
  // index, so it tests access by index at its upper end.
  const char* cases[][2] = {
      {"env.VORN_P1_A = 1; env.VORN_P1_A", "1"},
      {"env.VORN_P1_A = true; typeof env.VORN_P1_A", "string"},
      {"env.VORN_P1_A = undefined; env.VORN_P1_A", "undefined"},
      {"env.VORN_P1_A = null; env.VORN_P1_A", "null"},
      {"env.VORN_P1_A = { toString() { return 'x'; } }; env.VORN_P1_A", "x"},
      {"env.VORN_P1_EMPTY = ''; 'VORN_P1_EMPTY' in env", "true"},
      {"JSON.stringify(env.VORN_P1_EMPTY)", "\"\""},
      {"env.VORN_P1_B", "undefined"},
      {"'VORN_P1_B' in env", "false"},
      {"delete env.VORN_P1_B", "true"},
      {"env.VORN_P1_A = 'v'; delete env.VORN_P1_A; 'VORN_P1_A' in env",
       "false"},
      {"env[0] = 'zero'; env['0']", "zero"},
      {"env[4294967294] = 'big'; env['4294967294']", "big"},
      {"env.VORN_P1_B = 'k'; Object.keys(env).includes('VORN_P1_B')", "true"},
      {"JSON.parse(JSON.stringify(env)).VORN_P1_B", "k"},
      {"env.VORN_P1_B = 'k'; Object.getOwnPropertyDescriptor(env,"
       " 'VORN_P1_B').writable",
       "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(c[1], RunToString(c[0])) << c[0];
  // Changes made outside scripts are seen at once.
  setenv("VORN_P1_A", "v", 1);
  // This would fail if env kept its own copy of values it had read or written.
  EXPECT_EQ("v", RunToString("env.VORN_P1_A"));
}

// Reading or testing a symbol key quietly finds nothing, but assigning to one throws. A symbol as
// the value throws too, because it has no implicit string conversion.
TEST_F(EnvVarTest, SymbolsAreNeverVariables) {
  EXPECT_EQ("undefined", RunToString("env[Symbol('s')]"));
  EXPECT_EQ("false", RunToString("Symbol.iterator in env"));
  EXPECT_EQ("TypeError", RunToString("try { env[Symbol('s')] = 1; 'no throw' }"
                                     " catch (e) { e.name }"));
  EXPECT_EQ("TypeError", RunToString("try { env.VORN_P1_A = Symbol('v'); "
                                     "'no throw' } catch (e) { e.name }"));
  // The failed conversion must happen before anything is stored.
  EXPECT_EQ(nullptr, getenv("VORN_P1_A"));
}

TEST_F(EnvVarTest, DefinePropertyAcceptsOnlyPlainDataDescriptors) {
  EXPECT_EQ("d", RunToString(
                     "Object.defineProperty(env, 'VORN_P1_A', { value: 'd',"
                     " writable: true, enumerable: true, configurable: true });"
                     "env.VORN_P1_A"));
  const std::string data_message =
      "'process.env' only accepts a configurable, writable, and enumerable "
      "data descriptor";
  // Attributes left out of a descriptor count as false, so the first row is refused for lacking
  // configurable and the empty one for lacking everything.
  const char* data_cases[] = {
      "{ value: 'd', writable: true, enumerable: true }",
      "{ value: 'd', writable: false, enumerable: true, configurable: true }",
      "{}",
  };
  for (const char* desc : data_cases) {
    std::string source =
        std::string("Object.defineProperty(env, 'VORN_P1_B', ") + desc + ")";
    // The source runs twice, once for the code and once for the message, which works because a
    // refused definition changes nothing.
    EXPECT_EQ("ERR_INVALID_OBJECT_DEFINE_PROPERTY", ThrownCode(source))
        << source;
    EXPECT_EQ(data_message, ThrownMessage(source)) << source;
  }
  // This descriptor lacks the three attributes as well, so the accessor check must come before the
  // data check to give this message.
  EXPECT_EQ("'process.env' does not accept an accessor(getter/setter) "
            "descriptor",
            ThrownMessage("Object.defineProperty(env, 'VORN_P1_B', "
                          "{ get() { return 1; } })"));
  EXPECT_EQ(nullptr, getenv("VORN_P1_B"));
}

TEST_F(EnvVarTest, TimeZoneChangesReachDates) {
  // The date is built from local time on every run, so the offset reflects the zone in force at
  // that moment. Offsets are minutes behind UTC: Tokyo is nine hours ahead, giving -(9 * 60) =
  // -540.
  const char* offset = "new Date(2020, 0, 1).getTimezoneOffset()";
  RunToString("env.TZ = 'UTC'");
  EXPECT_EQ("0", RunToString(offset));
  RunToString("env.TZ = 'Asia/Tokyo'");
  EXPECT_EQ("-540", RunToString(offset));
  // Only the exact name counts.
  RunToString("env.tz = 'UTC'; delete env.tz");
  EXPECT_EQ("-540", RunToString(offset));
  // Deleting through the script sends the change down the same path as the assignments, so the
  // zone does not linger for later tests.
  RunToString("delete env.TZ");
  unsetenv("tz");
}

TEST_F(EnvVarTest, PendingDeprecationWarnsOncePerEnvironment) {
  env_->options()->pending_deprecation = true;
  // Numbers and booleans convert without complaint; only the object and the array assigned next
  // are deprecated, and together they yield one warning.
  RunToString("env.VORN_P1_A = 1; env.VORN_P1_A = false");
  EXPECT_EQ("0", RunToString("warnings.length"));
  RunToString("env.VORN_P1_A = {}; env.VORN_P1_B = []");
  EXPECT_EQ("1", RunToString("warnings.length"));
  // The recorder joins its arguments with "|", so this checks message, type and code at once.
  EXPECT_EQ("Assigning any value other than a string, number, or boolean to "
            "a process.env property is deprecated. Please make sure to "
            "convert the value to a string before setting process.env with "
            "it.|DeprecationWarning|DEP0104",
            RunToString("warnings[0]"));
}

TEST_F(EnvVarTest, TraceEnvReportsEachAccess) {
  env_->options()->trace_env = true;
  setenv("VORN_P1_A", "x", 1);
  // Capture starts after the setenv call, so the output holds only script accesses, in script
  // order. Names are printed but values are not: the "y" never appears.
  testing::internal::CaptureStderr();
  RunToString("env.VORN_P1_A; env.VORN_P1_B = 'y'; 'VORN_P1_B' in env;"
              "delete env.VORN_P1_B; Reflect.ownKeys(env).length");
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      "[--trace-env] get \"VORN_P1_A\"\n"
      "[--trace-env] set \"VORN_P1_B\"\n"
      "[--trace-env] query \"VORN_P1_B\"\n"
      "[--trace-env] delete \"VORN_P1_B\"\n"
      "[--trace-env] enumerate environment variables\n",
      output);
}

TEST_F(EnvVarTest, RealStoreReadsLongValuesAndListsInOrder) {
  std::string long_value(1000, 'x');
  setenv("VORN_P1_LONG", long_value.c_str(), 1);
  auto store = vorn::per_process::system_environment;
  EXPECT_EQ(long_value, store->Get("VORN_P1_LONG").value_or(""));
  // Query answers 0 for a variable that exists and -1 for one that does not.
  EXPECT_EQ(0, store->Query("VORN_P1_LONG"));
  EXPECT_EQ(-1, store->Query("VORN_P1_A"));
  EXPECT_FALSE(store->Get("VORN_P1_A").has_value());
  // The listing follows the process environment.
  v8::Local<v8::Array> names = store->Enumerate(isolate()).ToLocalChecked();
  SetGlobal("names", names);
  // Entries have the form NAME=value, so the distance to the first "=" is the name's length:
  // "PATH=/bin" gives 4.
  std::string first(environ[0], strchr(environ[0], '=') - environ[0]);
  EXPECT_EQ(first, RunToString("names[0]"));
}

TEST_F(EnvVarTest, PrivateStoresAndCopies) {
  std::shared_ptr<KVStore> store = KVStore::CreateMapKVStore();
  store->Set(isolate(), Str("A"), Str("1"));
  // An empty name is dropped without an error, as the Query and the listing below confirm.
  store->Set(isolate(), Str(""), Str("ignored"));
  store->Set(isolate(), Str("B"), Str("ü"));
  EXPECT_EQ("1", store->Get("A").value_or("-"));
  EXPECT_EQ("\xc3\xbc", store->Get("B").value_or("-"));
  EXPECT_EQ(-1, store->Query(""));
  EXPECT_EQ(0, store->Query(isolate(), Str("A")));
  SetGlobal("names", store->Enumerate(isolate()).ToLocalChecked());
  // Sorting keeps the check independent of the order in which the map lists its names.
  EXPECT_EQ("A,B", RunToString("names.sort().join()"));

  std::shared_ptr<KVStore> copy = store->Clone(isolate());
  // Deleting from the original after cloning shows that the two stores share no entries.
  store->Delete(isolate(), Str("A"));
  EXPECT_EQ(-1, store->Query("A"));
  EXPECT_EQ("1", copy->Get("A").value_or("-"));

  // Integer-named properties are not variables; values become strings.
  std::shared_ptr<KVStore> from_object = KVStore::CreateMapKVStore();
  v8::Local<v8::Object> source = Run("({ A: 1, 2: 'two', C: true })")
                                     .As<v8::Object>();
  ASSERT_TRUE(from_object->AssignFromObject(context(), source).IsJust());
  EXPECT_EQ("1", from_object->Get("A").value_or("-"));
  EXPECT_EQ("true", from_object->Get("C").value_or("-"));
  EXPECT_EQ(-1, from_object->Query("2"));

  v8::Local<v8::Object> target = v8::Object::New(isolate());
  ASSERT_TRUE(from_object->AssignToObject(isolate(), context(), target).IsJust());
  SetGlobal("target", target);
  EXPECT_EQ("A=1,C=true", RunToString(
                              "Object.entries(target).sort().map((e) =>"
                              " e.join('=')).join()"));

  // A throwing conversion stops the copy, keeping what came before.
  std::shared_ptr<KVStore> partial = KVStore::CreateMapKVStore();
  v8::Local<v8::Object> throwing =
      Run("({ A: 'a', B: { toString() { throw new Error('no'); } } })")
          .As<v8::Object>();
  // This must be in place before the call so that the script's error is held here.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(partial->AssignFromObject(context(), throwing).IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
  // A comes before B in property order, so it was stored before B's toString threw.
  EXPECT_EQ("a", partial->Get("A").value_or("-"));
}

TEST_F(EnvVarTest, CloningTheProcessEnvironmentCopiesIt) {
  setenv("VORN_P1_A", "copied", 1);
  std::shared_ptr<KVStore> copy =
      vorn::per_process::system_environment->Clone(isolate());
  ASSERT_NE(nullptr, copy);
  // Removing the variable after the clone means the value below can only come from the copy.
  unsetenv("VORN_P1_A");
  EXPECT_EQ("copied", copy->Get("VORN_P1_A").value_or("-"));
  // An environment given the copy no longer sees the process's changes.
  env_->set_env_vars(copy);
  EXPECT_EQ("copied", RunToString("env.VORN_P1_A"));
  RunToString("env.VORN_P1_B = 'private'");
  // Writes go to the private copy as well, and must not leak into the process.
  EXPECT_EQ(nullptr, getenv("VORN_P1_B"));
}

}  // namespace
