/*
 * Checks a mixed set of embedder calls: array buffer accounting, heap limits for new isolates,
 * signal names, WebAssembly permission, async ids and per-context setup. The plain tests need no
 * isolate. Those on StartupTest run in a context that has IsolateData but no Environment, and
 * several of them depend on exactly that state.
 */
#include <cstdint>
#include <limits>

#include "startup_fixture.h"
#include "vorn_array_buffer_allocator.h"
#include "vorn_internals.h"

namespace {

class AllocatorTest : public ::testing::Test {};

TEST(Allocator, CountsBytesInBothVariants) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    std::unique_ptr<vorn::ArrayBufferAllocator> allocator =
        vorn::ArrayBufferAllocator::Create(debug);
    auto* impl = allocator->GetImpl();
    void* data = allocator->Allocate(100);
    ASSERT_NE(data, nullptr);
    // Allocate hands out zero-filled memory; reading index 99 checks the last of the 100 bytes.
    EXPECT_EQ(static_cast<unsigned char*>(data)[99], 0);
    void* raw = allocator->AllocateUninitialized(28);
    // Both kinds of allocation count: 100 + 28 = 128.
    EXPECT_EQ(impl->total_mem_usage(), 128u);
    allocator->Free(data, 100);
    // Length 0 skips the length check in the debugging variant.
    allocator->Free(raw, 0);
    // Freeing 100 of 128 leaves 28. The release with length 0 subtracted nothing, so the 28 bytes
    // of raw are still counted although its memory is gone.
    EXPECT_EQ(impl->total_mem_usage(), 28u);
    // Settles the remaining 28 bytes by hand; unregistering adjusts the count without freeing
    // memory, and a null pointer is accepted in both variants.
    impl->UnregisterPointer(nullptr, 28);
    EXPECT_EQ(impl->total_mem_usage(), 0u);
    // This is 2^53 - 1, the largest integer a JavaScript number holds without losing neighbours.
    EXPECT_EQ(allocator->MaxAllocationSize(), 9007199254740991u);
  }
}

TEST(AllocatorDeathTest, DebuggingVariantCatchesBadReleases) {
  // The threadsafe style runs the test binary anew for each death check instead of continuing in a
  // bare fork, which matters when other threads may exist. The expected texts are regular
  // expressions matched against the child's error output, hence the escaped parentheses.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto allocator = vorn::ArrayBufferAllocator::Create(true);
        void* data = allocator->Allocate(8);
        allocator->Free(data, 9);
      },
      "it->second\\) == \\(size\\)");
  // Registers one address twice. The address is just a convenient unique value; nothing is
  // allocated there.
  EXPECT_DEATH(
      {
        auto allocator = vorn::ArrayBufferAllocator::Create(true);
        allocator->GetImpl()->RegisterPointer(&allocator, 1);
        allocator->GetImpl()->RegisterPointer(&allocator, 1);
      },
      "allocations_.count");
  // The 8 bytes are never released, so the check fires when the allocator is destroyed at the end
  // of the block.
  EXPECT_DEATH(
      {
        auto allocator = vorn::ArrayBufferAllocator::Create(true);
        allocator->Allocate(8);
      },
      "allocations_.empty");
}

TEST(IsolateParams, ExplicitOldGenerationLimitIsKept) {
  v8::Isolate::CreateParams params;
  params.constraints.set_max_old_generation_size_in_bytes(12345);
  vorn::SetIsolateCreateParamsForVorn(&params);
  EXPECT_EQ(params.constraints.max_old_generation_size_in_bytes(), 12345u);
  v8::Isolate::CreateParams fresh;
  vorn::SetIsolateCreateParamsForVorn(&fresh);
  // The default may vary between machines, so the test asks just for a positive limit.
  EXPECT_GT(fresh.constraints.max_old_generation_size_in_bytes(), 0u);
}

TEST(SignalNames, TableEdges) {
  EXPECT_STREQ(vorn::signo_string(6), "SIGABRT");
  EXPECT_STREQ(vorn::signo_string(29), "SIGIO");
  EXPECT_STREQ(vorn::signo_string(31), "SIGSYS");
  // Numbers outside the table give an empty string and not null, which EXPECT_STREQ tells apart.
  for (int signo : {0, 32, -1}) EXPECT_STREQ(vorn::signo_string(signo), "");
}

TEST_F(StartupTest, WasmCodeGenerationFollowsSlot34) {
  v8::Local<v8::String> source = Str("");
  EXPECT_TRUE(vorn::AllowWasmCodeGenerationCallback(context_, source));
  // An explicit false in the slot forbids compilation, while undefined, as in a context where
  // nobody set the slot, allows it.
  context_->SetEmbedderData(34, v8::False(isolate_));
  EXPECT_FALSE(vorn::AllowWasmCodeGenerationCallback(context_, source));
  context_->SetEmbedderData(34, v8::Undefined(isolate_));
  EXPECT_TRUE(vorn::AllowWasmCodeGenerationCallback(context_, source));
}

TEST_F(StartupTest, NoEnvironmentMeansNoAbortAndNoIds) {
  // A context the runtime made but no environment owns.
  EXPECT_FALSE(vorn::ShouldAbortOnUncaughtException(isolate_));
  EXPECT_EQ(vorn::AsyncHooksGetExecutionAsyncId(isolate_), -1);
  EXPECT_EQ(vorn::AsyncHooksGetTriggerAsyncId(isolate_), -1);
  EXPECT_EQ(vorn::AsyncHooksGetExecutionAsyncId(context_), -1);
  EXPECT_EQ(vorn::AsyncHooksGetExecutionAsyncId(v8::Local<v8::Context>()), -1);
  // Destroying with no environment is a no-op, not a null dereference.
  vorn::EmitAsyncDestroy(isolate_, vorn::async_context{5, 1});
  // The cast selects the overload that takes an Environment pointer.
  vorn::EmitAsyncDestroy(static_cast<vorn::Environment*>(nullptr),
                         vorn::async_context{5, 1});
}

TEST_F(StartupTest, FailedPerContextScriptsLeaveNoHalfFilledExports) {
  // Without Object the primordials script cannot run.
  v8::Local<v8::Context> broken = vorn::NewContext(isolate_);
  // A second context is used so that deleting Object leaves the fixture's own context intact.
  v8::Context::Scope scope(broken);
  ASSERT_TRUE(broken->Global()->Delete(broken, Str("Object")).FromJust());
  {
    v8::TryCatch try_catch(isolate_);
    EXPECT_TRUE(vorn::GetPerContextExports(broken, isolate_data_).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  // ForApi returns the same private symbol for the same name within an isolate, so this reads the
  // very slot under which finished exports are stored. A missing private property reads as
  // undefined, so a stored object here would mean that a failed run had been cached.
  v8::Local<v8::Private> key = v8::Private::ForApi(
      isolate_, Str("vorn:per_context_binding_exports"));
  v8::Local<v8::Value> stored =
      broken->Global()->GetPrivate(broken, key).ToLocalChecked();
  EXPECT_FALSE(stored->IsObject());
}

TEST_F(StartupTest, ContextSlotsAfterNewContext) {
  EXPECT_TRUE(context_->GetEmbedderData(34)->IsTrue());
  EXPECT_TRUE(context_->GetEmbedderData(36)->IsTrue());
  EXPECT_EQ(vorn::GetCurrentEnvironment(context_), nullptr);
}

}  // namespace
