// Environment and isolate data: context binding, flags, cleanup hooks and
// at-exit callbacks, the per-isolate property tables.
#include <vector>

#include "env_fixture.h"
#include "v8-start-up-tiering.h"

namespace {

using vorn::Environment;
using vorn::operator<<;

TEST_F(EnvironmentTest, MainContextIsBoundAndForeignContextsAreNot) {
  EXPECT_EQ(Environment::GetCurrent(isolate()), env_);
  EXPECT_EQ(Environment::GetCurrent(context()), env_);
  EXPECT_EQ(vorn::Realm::GetCurrent(context()), realm());

  // A context the runtime did not bind has no tag in slot 39.
  v8::Local<v8::Context> plain = v8::Context::New(isolate());
  EXPECT_EQ(Environment::GetCurrent(plain), nullptr);

  // Binding twice tracks twice; unbinding removes one entry and clears the
  // slots.
  env_->AssignToContext(plain, realm());
  EXPECT_EQ(Environment::GetCurrent(plain), env_);
  env_->UnassignFromContext(plain);
  EXPECT_EQ(Environment::GetCurrent(plain), nullptr);
  env_->UnassignFromContext(v8::Local<v8::Context>());
}

TEST_F(EnvironmentTest, StandardFlagAddsProcessAndInspectorOwnership) {
  EXPECT_EQ(env_->flags(), 7u);
  EXPECT_TRUE(env_->owns_process_state());
  EXPECT_TRUE(env_->owns_inspector());
  // After the main context is set up: not exiting, abort toggle on.
  EXPECT_EQ(env_->exit_info()[Environment::kExiting], 0);
  EXPECT_EQ(env_->should_abort_on_uncaught_toggle()[0], 1u);
  // Checks are on unless --no-force-async-hooks-checks.
  EXPECT_EQ(env_->async_hooks()->fields()[vorn::AsyncHooks::kCheck], 1u);
}

TEST_F(EnvironmentTest, ThreadIdsAreDrawnOrKept) {
  Environment other(isolate_data_.get(), isolate(), {}, {}, nullptr, 0, 42);
  EXPECT_EQ(other.thread_id(), 42u);
  EXPECT_FALSE(other.owns_process_state());
  EXPECT_FALSE(other.options()->abort_on_uncaught_exception);
  Environment drawn(isolate_data_.get(), isolate(), {}, {}, nullptr, 0,
                    vorn::kNoThreadId);
  EXPECT_NE(drawn.thread_id(), vorn::kNoThreadId);
  EXPECT_NE(drawn.thread_id(), env_->thread_id());
  other.set_stopping(true);
  drawn.set_stopping(true);
}

std::vector<std::string>* hook_log = nullptr;

void LogHook(void* arg) { hook_log->push_back(static_cast<const char*>(arg)); }

struct EraseOther {
  Environment* env;
  void* victim;
};
void EraseHook(void* arg) {
  auto* data = static_cast<EraseOther*>(arg);
  hook_log->push_back("eraser");
  data->env->RemoveCleanupHook(LogHook, data->victim);
}

void AddingHook(void* arg) {
  hook_log->push_back("adder");
  static_cast<Environment*>(arg)->AddCleanupHook(
      LogHook, const_cast<char*>("added-late"));
}

// A worker's environment takes over the raised start-up thresholds; one torn
// down before its bootstrap completed (a worker stopped at once) must still
// give them back, or every thread of the process stays in the interpreter.
TEST_F(EnvironmentTest, StartUpTieringEndsWithTheEnvironmentHoldingIt) {
  ASSERT_FALSE(v8::StartUpTiering::Active());
  v8::StartUpTiering::Begin(isolate_);
  env_->HoldStartUpTiering();
  FreeEnvironment();
  EXPECT_FALSE(v8::StartUpTiering::Active());
}

TEST_F(EnvironmentTest, CleanupHooksRunNewestFirstInWaves) {
  std::vector<std::string> log;
  hook_log = &log;
  static char a[] = "A", b[] = "B", c[] = "C";
  env_->AddCleanupHook(LogHook, a);
  EraseOther erase{env_, a};
  env_->AddCleanupHook(LogHook, b);
  env_->AddCleanupHook(AddingHook, env_);
  env_->AddCleanupHook(EraseHook, &erase);
  env_->AddCleanupHook(LogHook, c);
  // A native immediate queued by a hook still runs during the cleanup.
  struct Holder {
    Environment* env;
  } holder{env_};
  env_->AddCleanupHook(
      [](void* arg) {
        static_cast<Holder*>(arg)->env->SetImmediate(
            [](Environment*) { hook_log->push_back("immediate"); });
      },
      &holder);
  FreeEnvironment();
  // C and B run newest first; the eraser keeps A from running; the hook
  // added during the drain runs in the next wave.
  EXPECT_EQ(log, (std::vector<std::string>{"C", "eraser", "adder", "B",
                                           "immediate", "added-late"}));
  hook_log = nullptr;
}

TEST_F(EnvironmentTest, CleanupQueueRejectsDuplicatesAndOrdersNewestFirst) {
  vorn::CleanupQueue queue;
  static int x, y;
  queue.Add(LogHook, &x);
  queue.Add(LogHook, &y);
  auto ordered = queue.GetOrdered();
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].arg(), &y);
  EXPECT_EQ(ordered[1].arg(), &x);
  EXPECT_DEATH(queue.Add(LogHook, &x), "insertion_info.second");
  queue.Erase(LogHook, &x);
  queue.Erase(LogHook, &y);
  EXPECT_TRUE(queue.empty());
}

TEST_F(EnvironmentTest, AtExitCallbacksRunNewestFirstOnce) {
  std::vector<std::string> log;
  hook_log = &log;
  static char a[] = "A", b[] = "B";
  env_->AtExit(LogHook, a);
  env_->AtExit(LogHook, b);
  env_->RunAtExitCallbacks();
  env_->RunAtExitCallbacks();
  EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
  hook_log = nullptr;
}

TEST_F(EnvironmentTest, IsolateDataHoldsThePropertyTables) {
  vorn::IsolateData* data = isolate_data_.get();
  auto text = [&](v8::Local<v8::String> s) {
    return vorn::Utf8Value(isolate(), s).ToString();
  };
  EXPECT_EQ(text(data->provider_string(vorn::AsyncWrap::PROVIDER_NONE)), "NONE");
  EXPECT_EQ(text(data->provider_string(vorn::AsyncWrap::PROVIDER_LOCKS)), "LOCKS");
  EXPECT_EQ(text(data->provider_string(vorn::AsyncWrap::PROVIDER_VERIFYREQUEST)),
            "VERIFYREQUEST");
  EXPECT_EQ(text(data->crypto_dh_string()), "dh");
  EXPECT_EQ(text(data->dh_string()), "DH");
  EXPECT_EQ(text(data->unknown_string()), "<unknown>");
  EXPECT_EQ(text(data->events_waiting()), "eventsWaiting");
  EXPECT_EQ(text(data->http_1_1_string()), "http/1.1");
  EXPECT_FALSE(data->resource_symbol().IsEmpty());
  EXPECT_FALSE(data->promise_trace_id().IsEmpty());
  EXPECT_FALSE(data->per_realm_process_object().IsEmpty());
  // The default binding template gives objects the two base-object fields;
  // other templates wait for their owners.
  v8::Local<v8::Object> obj =
      data->binding_data_default_template()->NewInstance(context()).ToLocalChecked();
  EXPECT_EQ(obj->InternalFieldCount(), 2);
  EXPECT_TRUE(data->a_record_template().IsEmpty());
  EXPECT_DEATH(data->set_binding_data_default_template(
                   v8::ObjectTemplate::New(isolate())),
               "binding_data_default_template_.IsEmpty()");

  // One wrapper-id record per process.
  vorn::IsolateData second(isolate(), loop(), nullptr, nullptr, nullptr,
                           std::make_shared<vorn::PerIsolateOptions>());
  EXPECT_EQ(second.cppgc_wrapper_id_ptr(), data->cppgc_wrapper_id_ptr());
  EXPECT_EQ(*data->cppgc_wrapper_id_ptr(), 0x90de);
  EXPECT_EQ(*data->base_object_wrapper_id_ptr(), 0x90df);
}

TEST_F(EnvironmentTest, ManagedBuffersAndTaskQueueRefs) {
  uv_buf_t buf = env_->allocate_managed_buffer(64);
  ASSERT_NE(buf.base, nullptr);
  std::unique_ptr<v8::BackingStore> store = env_->release_managed_buffer(buf);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Data(), buf.base);
  EXPECT_EQ(env_->release_managed_buffer(uv_buf_init(nullptr, 0)), nullptr);

  env_->add_refs(1);
  env_->add_refs(-1);
  EXPECT_DEATH(env_->add_refs(-1), "task_queues_async_refs_");
}

TEST_F(EnvironmentTest, SnapshotRecordPrinters) {
  std::ostringstream out;
  out << std::vector<size_t>{} << "|" << std::vector<size_t>{1, 2};
  EXPECT_EQ(out.str(), "{  }|{ 1, 2,  }");

  vorn::IsolateDataSerializeInfo info{{0, 1}, {{"a_record_template", 0, 7}}};
  std::ostringstream printed;
  printed << info;
  EXPECT_EQ(printed.str(),
            "{\n// -- primitive begins --\n{ 0, 1,  },\n"
            "// -- primitive ends --\n// -- template_values begins --\n"
            "{\n  { \"a_record_template\", 0, 7 },\n},\n"
            "// -- template_values ends --\n}");

  vorn::SnapshotMetadata meta{
      static_cast<vorn::SnapshotMetadata::Type>(2), "v1", "x64", "linux",
      vorn::SnapshotFlags::kDefault};
  std::ostringstream meta_out;
  meta_out << meta;
  EXPECT_EQ(meta_out.str(),
            "{\n  SnapshotMetadata::Type::kFullyCustomized, // type\n"
            "  \"v1\", // vorn_version\n  \"x64\", // vorn_arch\n"
            "  \"linux\", // vorn_platform\n"
            "  static_cast<SnapshotFlags>(0), // flags\n}");
}

}  // namespace
