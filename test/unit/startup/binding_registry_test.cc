/*
 * Checks which internal bindings are registered, how a lookup by name behaves, and how native
 * module records are registered. The fixture adds an Environment to the isolate and context that
 * StartupTest sets up, and its helper makes each lookup through a real JavaScript function, so a
 * failure arrives as a script exception. The module test uses no fixture: it works on static
 * records and on the vorn_is_initialized flag, which decides where a registered record goes.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "../common/builtin_bindings.h"
#include "startup_fixture.h"
#include "vorn_binding.h"
#include "vorn_realm.h"

namespace {

// The registry's fixed order; bindings that exist must appear in it.
const char* const kTableOrder[] = {
    "async_context_frame", "async_wrap", "blob", "block_list", "buffer",
    "builtins", "cares_wrap", "cjs_lexer", "config", "constants",
    "contextify", "credentials", "diagnostics_channel", "encoding_binding",
    "errors", "fs", "fs_dir", "fs_event_wrap", "heap_utils", "http2",
    "http_parser", "inspector", "internal_only_v8", "ipc_serdes",
    "js_stream", "js_udp_wrap", "locks", "messaging", "modules",
    "module_wrap", "mksnapshot", "options", "os", "performance",
    "permission", "pipe_wrap", "process_wrap", "process_methods", "report",
    "sea", "serdes", "signal_wrap", "spawn_sync", "stream_pipe",
    "stream_wrap", "string_decoder", "symbols", "task_queue", "tcp_wrap",
    "timers", "trace_events", "tty_wrap", "types", "udp_wrap", "url",
    "url_pattern", "util", "uv", "v8", "wasi", "wasm_web_api", "watchdog",
    "worker", "zlib", "crypto", "tls_wrap", "icu", "profiler", "sqlite",
    "webstorage", "ffi"};

class BindingRegistryTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // Runs in SetUp for each test of the fixture, so it has to tolerate repeated calls within one
    // process.
    vorn::test::RegisterBuiltinBindingsOnce();
    env_ = new vorn::Environment(isolate_data_, isolate_, {"vorn"}, {},
                                 nullptr, vorn::EnvironmentFlag::kStandard,
                                 vorn::kNoThreadId);
    env_->InitializeMainContext(context_, nullptr);
  }
  void TearDown() override {
    // Both flags are set before RunCleanup, so cleanup work already sees an environment that is
    // stopping and may not call into JavaScript. The environment is deleted before the base
    // TearDown, which frees the isolate data it was built with and exits its context.
    env_->set_can_call_into_js(false);
    env_->set_stopping(true);
    env_->RunCleanup();
    delete env_;
    StartupTest::TearDown();
  }

  // Wraps the native callback in a new function and calls it with the name as its one argument.
  // When the callback throws, the result is empty and the exception stays pending, so a test that
  // expects failure needs its own TryCatch around the call.
  v8::MaybeLocal<v8::Value> InternalBinding(const char* name) {
    v8::Local<v8::Function> fn =
        v8::Function::New(context_, vorn::binding::GetInternalBinding)
            .ToLocalChecked();
    v8::Local<v8::Value> argv[] = {Str(name)};
    return fn->Call(context_, v8::Undefined(isolate_), 1, argv);
  }

  vorn::Environment* env_ = nullptr;
};

TEST_F(BindingRegistryTest, RegisteredNamesFollowTheTableOrder) {
  std::vector<std::string> names =
      vorn::binding::RegisteredInternalBindingNames();
  ASSERT_FALSE(names.empty());
  std::vector<std::string> table(std::begin(kTableOrder),
                                 std::end(kTableOrder));
  EXPECT_EQ(table.size(), 71u);
  // Every binding of the table is built and registered.
  EXPECT_EQ(names.size(), table.size());
  // Registered names, mapped to their table positions, are strictly rising.
  size_t last = 0;
  for (size_t i = 0; i < names.size(); i++) {
    auto it = std::find(table.begin(), table.end(), names[i]);
    // Has to stop the test here: for an unknown name the iterator is the end, and the position
    // below would be 71, one past the last valid index.
    ASSERT_NE(it, table.end()) << names[i] << " is not a binding name";
    size_t position = it - table.begin();
    // The first name has no predecessor, and position 0 could not be greater than the initial 0.
    // Strict comparison also rejects duplicates, so together with the equal sizes it forces both
    // lists to be identical.
    if (i > 0) {
      EXPECT_GT(position, last) << names[i];
    }
    last = position;
  }
}

TEST_F(BindingRegistryTest, UnknownNameThrowsCodedError) {
  v8::TryCatch try_catch(isolate_);
  EXPECT_TRUE(InternalBinding("nope").IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  v8::Local<v8::Object> error = try_catch.Exception().As<v8::Object>();
  v8::String::Utf8Value message(
      isolate_, error->Get(context_, Str("message")).ToLocalChecked());
  v8::String::Utf8Value code(
      isolate_, error->Get(context_, Str("code")).ToLocalChecked());
  EXPECT_STREQ(*message, "No such binding: nope");
  EXPECT_STREQ(*code, "ERR_INVALID_MODULE");
}

TEST_F(BindingRegistryTest, EachLookupMakesNewExports) {
  v8::TryCatch try_catch(isolate_);
  v8::Local<v8::Value> first;
  v8::Local<v8::Value> second;
  ASSERT_TRUE(InternalBinding("async_wrap").ToLocal(&first));
  ASSERT_TRUE(InternalBinding("async_wrap").ToLocal(&second));
  ASSERT_TRUE(first->IsObject());
  // Two lookups of one name give distinct objects, so a caller that needs a stable identity has to
  // keep the first result itself.
  EXPECT_FALSE(first->StrictEquals(second));
  // A binding with a template of its own carries the base-object fields.
  EXPECT_EQ(first.As<v8::Object>()->InternalFieldCount(), 2);
}

TEST(ModuleRegister, LinkedAndPendingRecords) {
  // Static because registration receives the record's address, which must stay valid after the
  // test returns.
  static vorn::vorn_module linked = {147, vorn::ZM_F_DELETEME | 1, nullptr,
                                     "x.cc", nullptr, nullptr, "linked_one",
                                     nullptr, nullptr};
  vorn_module_register(&linked);
  // An equality rather than a bit test: the flags passed in are replaced, leaving nothing but the
  // linked flag.
  EXPECT_EQ(linked.zm_flags, vorn::ZM_F_LINKED);
  // Internal lookups do not see linked records.
  EXPECT_EQ(vorn::binding::FindModule(&linked, "other", vorn::ZM_F_LINKED),
            nullptr);

  // Once initialised, records wait in this thread's slot; the last wins.
  static vorn::vorn_module a = {147, 0, nullptr, "a.cc", nullptr, nullptr,
                                "a", nullptr, nullptr};
  static vorn::vorn_module b = a;
  // With the flag set, registration goes to the pending slot instead of the linked records. It is
  // set back straight after the two calls because it is shared state that outlives this test.
  vorn::vorn_is_initialized = true;
  vorn_module_register(&a);
  vorn_module_register(&b);
  vorn::vorn_is_initialized = false;
  // The second registration overwrote &a, and taking the record empties the slot, hence null on
  // the next call.
  EXPECT_EQ(vorn::binding::TakePendingModule(), &b);
  EXPECT_EQ(vorn::binding::TakePendingModule(), nullptr);
}

}  // namespace
