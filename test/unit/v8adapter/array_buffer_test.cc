// ArrayBuffers and views: external memory released exactly once (after
// collection, and on detach), detach keys, backing-store identity, view
// geometry for every element kind, and view data that stays right while
// compacting collections move small typed arrays.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Local;

std::atomic<int> frees{0};

void CountingDeleter(void* data, size_t length, void* deleter_data) {
  ++frees;
  std::free(data);
}

class ArrayBufferTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    frees = 0;
  }

  // Engine buffers may be finalized off-thread: wait a little for that.
  bool WaitForFrees(int expected) {
    for (int i = 0; i < 200 && frees.load() < expected; ++i) {
      CollectAllGarbage();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return frees.load() == expected;
  }

  std::shared_ptr<BackingStore> ExternalStore(size_t length, uint8_t fill) {
    void* data = std::malloc(length);
    std::memset(data, fill, length);
    return ArrayBuffer::NewBackingStore(data, length, CountingDeleter, nullptr);
  }
};

TEST_F(ArrayBufferTest, ExternalMemoryIsSharedAndFreedOnceAfterCollection) {
  {
    v8::HandleScope scope(isolate());
    std::shared_ptr<BackingStore> store = ExternalStore(64, 7);
    Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), store);
    EXPECT_EQ(buffer->Data(), store->Data());
    EXPECT_EQ(buffer->ByteLength(), 64u);
    // Script sees the same bytes, and its writes reach the store.
    ASSERT_TRUE(
        context()->Global()->Set(context(), Str("buf"), buffer).FromJust());
    EXPECT_EQ(Run("new Uint8Array(buf)[5]")->Int32Value(context()).FromJust(),
              7);
    Run("new Uint8Array(buf)[0] = 99; buf = undefined;");
    EXPECT_EQ(static_cast<uint8_t*>(store->Data())[0], 99);
    EXPECT_EQ(buffer->GetBackingStore(), store);
  }
  // The buffer is garbage but the store was still held until the scope
  // closed; now both references are gone.
  EXPECT_TRUE(WaitForFrees(1)) << frees.load();
  CollectAllGarbage();
  EXPECT_EQ(frees.load(), 1);
}

TEST_F(ArrayBufferTest, StoreOutlivesItsBuffer) {
  std::shared_ptr<BackingStore> kept;
  {
    v8::HandleScope scope(isolate());
    kept = ExternalStore(32, 1);
    ArrayBuffer::New(isolate(), kept);
  }
  CollectAllGarbage();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(frees.load(), 0);
  EXPECT_EQ(static_cast<uint8_t*>(kept->Data())[31], 1);
  kept.reset();
  EXPECT_EQ(frees.load(), 1);
}

TEST_F(ArrayBufferTest, DetachReleasesTheBufferAndZeroesViews) {
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), ExternalStore(16, 3));
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("buf"), buffer).FromJust());
  Run("globalThis.view = new Uint8Array(buf, 4, 8);");
  EXPECT_TRUE(buffer->IsDetachable());
  buffer->Detach();
  EXPECT_TRUE(buffer->WasDetached());
  EXPECT_EQ(buffer->ByteLength(), 0u);
  EXPECT_EQ(Run("view.length")->Int32Value(context()).FromJust(), 0);
  EXPECT_EQ(frees.load(), 1);
  CollectAllGarbage();
  EXPECT_EQ(frees.load(), 1);
}

TEST_F(ArrayBufferTest, DetachKeyMustMatch) {
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), 8);
  Local<v8::Value> key = Run("({})");
  buffer->SetDetachKey(key);
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(buffer->Detach(Run("({})")).IsNothing());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_EQ(ToStdString(try_catch.Exception()),
              "TypeError: Provided key doesn't match [[ArrayBufferDetachKey]]");
  }
  EXPECT_FALSE(buffer->WasDetached());
  EXPECT_TRUE(buffer->Detach(key).FromJust());
  EXPECT_TRUE(buffer->WasDetached());
}

TEST_F(ArrayBufferTest, ScriptBufferStoreKeepsTheBytesAlive) {
  std::shared_ptr<BackingStore> store;
  {
    v8::HandleScope scope(isolate());
    Local<ArrayBuffer> buffer =
        Run("const b = new ArrayBuffer(4096); new Uint8Array(b).fill(42); b")
            .As<ArrayBuffer>();
    store = buffer->GetBackingStore();
    EXPECT_EQ(store->Data(), buffer->Data());
    EXPECT_EQ(buffer->GetBackingStore(), store);
  }
  Run("void 0");
  CollectAllGarbage();
  ASSERT_EQ(store->ByteLength(), 4096u);
  EXPECT_EQ(static_cast<uint8_t*>(store->Data())[4095], 42);
  // A buffer made from the store is that same buffer.
  Local<ArrayBuffer> again = ArrayBuffer::New(isolate(), store);
  EXPECT_EQ(again->Data(), store->Data());
}

TEST_F(ArrayBufferTest, AllocationModesAndFailure) {
  Local<ArrayBuffer> zeroed = ArrayBuffer::New(isolate(), 1024);
  const auto* bytes = static_cast<const uint8_t*>(zeroed->Data());
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(ArrayBuffer::New(isolate(), 0)->ByteLength(), 0u);
  std::unique_ptr<BackingStore> too_big = ArrayBuffer::NewBackingStore(
      isolate(), ArrayBuffer::kMaxByteLength + 1,
      v8::BackingStoreInitializationMode::kUninitialized,
      v8::BackingStoreOnFailureMode::kReturnNull);
  EXPECT_EQ(too_big, nullptr);
  EXPECT_TRUE(ArrayBuffer::MaybeNew(isolate(), ArrayBuffer::kMaxByteLength + 1)
                  .IsEmpty());
}

TEST_F(ArrayBufferTest, ViewsOfEveryKind) {
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), 64);
  struct Case {
    Local<v8::ArrayBufferView> view;
    const char* name;
    size_t element_size;
  } cases[] = {
      {v8::Uint8Array::New(buffer, 8, 4), "Uint8Array", 1},
      {v8::Uint8ClampedArray::New(buffer, 8, 4), "Uint8ClampedArray", 1},
      {v8::Int8Array::New(buffer, 8, 4), "Int8Array", 1},
      {v8::Uint16Array::New(buffer, 8, 4), "Uint16Array", 2},
      {v8::Int16Array::New(buffer, 8, 4), "Int16Array", 2},
      {v8::Uint32Array::New(buffer, 8, 4), "Uint32Array", 4},
      {v8::Int32Array::New(buffer, 8, 4), "Int32Array", 4},
      {v8::Float32Array::New(buffer, 8, 4), "Float32Array", 4},
      {v8::Float64Array::New(buffer, 8, 4), "Float64Array", 8},
      {v8::BigInt64Array::New(buffer, 8, 4), "BigInt64Array", 8},
      {v8::BigUint64Array::New(buffer, 8, 4), "BigUint64Array", 8},
      {v8::DataView::New(buffer, 8, 4), "DataView", 1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(
        context()->Global()->Set(context(), Str("v"), c.view).FromJust());
    EXPECT_EQ(RunString("v.constructor.name"), c.name);
    EXPECT_EQ(c.view->ByteOffset(), 8u) << c.name;
    EXPECT_EQ(c.view->ByteLength(), 4 * c.element_size) << c.name;
    EXPECT_TRUE(c.view->Buffer()->StrictEquals(buffer)) << c.name;
    EXPECT_TRUE(c.view->HasBuffer()) << c.name;
    if (c.view->IsTypedArray()) {
      EXPECT_EQ(c.view.As<v8::TypedArray>()->Length(), 4u) << c.name;
    }
  }

  Local<v8::SharedArrayBuffer> shared =
      v8::SharedArrayBuffer::New(isolate(), 16);
  Local<v8::Int32Array> on_shared = v8::Int32Array::New(shared, 4, 2);
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("s"), on_shared).FromJust());
  Run("s[1] = 7;");
  EXPECT_EQ(static_cast<int32_t*>(shared->Data())[2], 7);
  EXPECT_TRUE(shared->GetBackingStore()->IsShared());

  // Copies are clipped to both buffers.
  Local<ArrayBuffer> source = ArrayBuffer::New(isolate(), 8);
  std::memset(source->Data(), 5, 8);
  EXPECT_EQ(ArrayBuffer::CopyArrayBufferBytes(source, 2, 100, buffer, 60), 4u);
  EXPECT_EQ(static_cast<uint8_t*>(buffer->Data())[63], 5);
  EXPECT_EQ(ArrayBuffer::CopyArrayBufferBytes(source, 9, 1, buffer, 0), 0u);
}

// Buffers the adapter makes take their memory from the isolate's allocator
// and give it back there. An isolate of its own, on its own thread (the
// engine allows one per thread), made with a counting allocator.
TEST_F(ArrayBufferTest, AdapterBuffersUseTheIsolatesAllocator) {
  struct CountingAllocator : ArrayBuffer::Allocator {
    std::atomic<size_t> allocated{0}, freed{0};
    void* Allocate(size_t length) override {
      allocated += length;
      return std::calloc(length, 1);
    }
    void* AllocateUninitialized(size_t length) override {
      allocated += length;
      return std::malloc(length);
    }
    void Free(void* data, size_t length) override {
      freed += length;
      std::free(data);
    }
  } allocator;
  std::thread worker([&allocator] {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = &allocator;
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope scope(isolate);
      {
        v8::HandleScope inner(isolate);
        ArrayBuffer::New(isolate, 1000);
        ArrayBuffer::New(isolate, 24,
                         v8::BackingStoreInitializationMode::kUninitialized);
      }
      EXPECT_EQ(allocator.allocated.load(), 1024u);
      for (int i = 0; i < 200 && allocator.freed.load() < 1024; ++i) {
        isolate->RequestGarbageCollectionForTesting(
            v8::Isolate::kFullGarbageCollection);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(allocator.freed.load(), 1024u);
    }
    isolate->Dispose();
  });
  worker.join();
}

// The engine does not count external contents, so the adapter must collect
// on its own: a loop that drops every buffer it makes keeps only a bounded
// amount of buffer memory alive, not everything made since start.
TEST_F(ArrayBufferTest, DroppedBuffersAreCollectedInAnAllocationLoop) {
  struct PeakAllocator : ArrayBuffer::Allocator {
    std::atomic<size_t> live{0}, peak{0};
    void Note(size_t length) {
      size_t now = live += length;
      size_t seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
    }
    void* Allocate(size_t length) override {
      Note(length);
      return std::calloc(length, 1);
    }
    void* AllocateUninitialized(size_t length) override {
      Note(length);
      return std::malloc(length);
    }
    void Free(void* data, size_t length) override {
      live -= length;
      std::free(data);
    }
  } allocator;
  constexpr size_t kLength = 64 * 1024;
  constexpr size_t kTotal = size_t{4} << 30;  // 4 GiB made in all
  std::thread worker([&allocator] {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = &allocator;
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope scope(isolate);
      for (size_t made = 0; made < kTotal; made += kLength) {
        v8::HandleScope inner(isolate);
        ArrayBuffer::New(isolate, kLength,
                         v8::BackingStoreInitializationMode::kUninitialized);
      }
    }
    isolate->Dispose();
  });
  worker.join();
  EXPECT_LT(allocator.peak.load(), size_t{512} << 20);
  EXPECT_EQ(allocator.live.load(), 0u);
}

// Small script-made typed arrays keep their bytes inside the object, which
// compacting collections move. Their contents must stay right, and once
// Buffer() has run their data pointer must stay put.
TEST_F(ArrayBufferTest, SmallViewsStayRightAcrossCompaction) {
  constexpr int kCount = 300;
  std::vector<v8::Global<v8::Uint8Array>> views;
  std::vector<void*> pinned;
  for (int i = 0; i < kCount; ++i) {
    v8::HandleScope scope(isolate());
    std::string source =
        "(() => { const junk = []; for (let j = 0; j < 50; j++) junk.push({j});"
        " const a = new Uint8Array(" +
        std::to_string(8 + i % 80) +
        ");"
        " a.fill(" +
        std::to_string(i % 251) + "); return a; })()";
    Local<v8::Uint8Array> view = Run(source.c_str()).As<v8::Uint8Array>();
    if (i % 2 == 0) {
      view->Buffer();  // materialised: its data no longer moves
      EXPECT_TRUE(view->HasBuffer());
      v8::Local<ArrayBuffer> buffer = view->Buffer();
      pinned.push_back(static_cast<uint8_t*>(buffer->Data()) +
                       view->ByteOffset());
    } else {
      pinned.push_back(nullptr);
    }
    views.emplace_back(isolate(), view);
  }
  Run("let junk2 = []; for (let i = 0; i < 200000; i++) junk2[i & 4095] = "
      "{i};");
  CollectAllGarbage();
  CollectAllGarbage();
  for (int i = 0; i < kCount; ++i) {
    v8::HandleScope scope(isolate());
    Local<v8::Uint8Array> view = views[i].Get(isolate());
    size_t length = 8 + i % 80;
    ASSERT_EQ(view->ByteLength(), length);
    uint8_t copy[128];
    ASSERT_EQ(view->CopyContents(copy, sizeof(copy)), length);
    for (size_t j = 0; j < length; ++j)
      ASSERT_EQ(copy[j], i % 251) << "view " << i;
    if (pinned[i] != nullptr) {
      Local<ArrayBuffer> buffer = view->Buffer();
      EXPECT_EQ(static_cast<uint8_t*>(buffer->Data()) + view->ByteOffset(),
                pinned[i]);
      EXPECT_EQ(static_cast<uint8_t*>(pinned[i])[length - 1], i % 251);
    }
  }
}

// Which buffers keep their bytes inside the object: small script-made ones
// do, large ones, adapter-made and empty ones do not.
TEST_F(ArrayBufferTest, IsDataMovableTellsInlineBytes) {
  struct Case {
    const char* source;
    bool movable;
  } cases[] = {
      {"new ArrayBuffer(8)", true},
      {"new Uint8Array(16).buffer", true},
      {"new ArrayBuffer(4096)", false},
      {"new Uint8Array(4096).buffer", false},
      {"new ArrayBuffer(0)", false},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    Local<ArrayBuffer> buffer = Run(c.source).As<ArrayBuffer>();
    EXPECT_EQ(buffer->IsDataMovable(), c.movable) << c.source;
  }
  EXPECT_FALSE(ArrayBuffer::New(isolate(), 8)->IsDataMovable());
}

// Small unmoved buffers: zero-filled bytes outside the object that stay at
// their address through compacting collections and are shared with script.
TEST_F(ArrayBufferTest, UnmovedSmallBuffersKeepTheirAddress) {
  for (size_t length : {size_t{1}, size_t{16}, size_t{96}}) {
    v8::HandleScope scope(isolate());
    Local<ArrayBuffer> buffer;
    ASSERT_TRUE(ArrayBuffer::MaybeNewUnmoved(isolate(), length).ToLocal(&buffer));
    EXPECT_EQ(buffer->ByteLength(), length);
    EXPECT_FALSE(buffer->IsDataMovable()) << length;
    auto* data = static_cast<uint8_t*>(buffer->Data());
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(data[i], 0) << i;
    ASSERT_TRUE(
        context()->Global()->Set(context(), Str("buf"), buffer).FromJust());
    Run("new Uint8Array(buf)[0] = 42;");
    for (int i = 0; i < 3; ++i) {
      Run("for (let i = 0; i < 1000; i++) new Uint8Array(8);");
      CollectAllGarbage();
    }
    EXPECT_EQ(buffer->Data(), data) << length;
    EXPECT_EQ(data[0], 42);
    EXPECT_EQ(buffer->GetBackingStore()->Data(), data);
  }
  v8::HandleScope scope(isolate());
  Local<ArrayBuffer> empty;
  ASSERT_TRUE(ArrayBuffer::MaybeNewUnmoved(isolate(), 0).ToLocal(&empty));
  EXPECT_EQ(empty->ByteLength(), 0u);
}

// Uninitialised unmoved buffers: engine-owned bytes of the asked length that
// stay put through compacting collections, are shared with script, and go
// with the buffer; a length the engine refuses gives nothing.
TEST_F(ArrayBufferTest, UnmovedUninitializedBuffersAreEngineOwned) {
  for (size_t length : {size_t{1}, size_t{96}, size_t{65536}}) {
    v8::HandleScope scope(isolate());
    Local<ArrayBuffer> buffer;
    ASSERT_TRUE(ArrayBuffer::MaybeNewUnmoved(
                    isolate(), length,
                    v8::BackingStoreInitializationMode::kUninitialized)
                    .ToLocal(&buffer));
    EXPECT_EQ(buffer->ByteLength(), length);
    EXPECT_FALSE(buffer->IsDataMovable()) << length;
    auto* data = static_cast<uint8_t*>(buffer->Data());
    memset(data, 7, length);
    ASSERT_TRUE(
        context()->Global()->Set(context(), Str("buf"), buffer).FromJust());
    EXPECT_EQ(Run("new Uint8Array(buf).reduce((a, b) => a + b, 0)")
                  ->NumberValue(context())
                  .FromJust(),
              7.0 * length);
    for (int i = 0; i < 2; ++i) {
      Run("for (let i = 0; i < 1000; i++) new Uint8Array(8);");
      CollectAllGarbage();
    }
    EXPECT_EQ(buffer->Data(), data) << length;
  }
  v8::HandleScope scope(isolate());
  Local<ArrayBuffer> refused;
  EXPECT_FALSE(ArrayBuffer::MaybeNewUnmoved(
                   isolate(), size_t{1} << 50,
                   v8::BackingStoreInitializationMode::kUninitialized)
                   .ToLocal(&refused));
}

// Over a store longer than the engine allows, MaybeNew gives nothing and
// leaves nothing pending, where New would end the process.
TEST_F(ArrayBufferTest, MaybeNewOverStoreRefusesEngineLimit) {
  v8::HandleScope scope(isolate());
  static char byte;
  auto no_delete = [](void*, size_t, void*) {};
  std::shared_ptr<BackingStore> huge =
      ArrayBuffer::NewBackingStore(&byte, size_t{1} << 40, no_delete, nullptr);
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(ArrayBuffer::MaybeNew(isolate(), huge).IsEmpty());
  EXPECT_FALSE(try_catch.HasCaught());
  std::shared_ptr<BackingStore> one =
      ArrayBuffer::NewBackingStore(&byte, 1, no_delete, nullptr);
  Local<ArrayBuffer> buffer;
  ASSERT_TRUE(ArrayBuffer::MaybeNew(isolate(), one).ToLocal(&buffer));
  EXPECT_EQ(buffer->ByteLength(), 1u);
  EXPECT_EQ(buffer->Data(), &byte);
  // So does the allocating form, for lengths memory or the engine refuse.
  for (size_t length : {size_t{1} << 34, size_t{1} << 52}) {
    EXPECT_TRUE(ArrayBuffer::MaybeNew(isolate(), length).IsEmpty()) << length;
    EXPECT_FALSE(try_catch.HasCaught());
  }
}

}  // namespace

namespace {

// Transfer takes a buffer's store and then detaches the buffer: the store
// keeps the bytes, also for buffers the engine made (small ones keep their
// bytes inside the object).
TEST_F(ArrayBufferTest, StoreTakenBeforeDetachKeepsTheBytes) {
  for (int length : {4, 64, 4096}) {
    v8::HandleScope scope(isolate());
    std::string source = "(() => { const b = new ArrayBuffer(" + std::to_string(length) +
                         "); new Uint8Array(b).fill(0x5a); return b; })()";
    Local<ArrayBuffer> buffer = Run(source.c_str()).As<ArrayBuffer>();
    std::shared_ptr<BackingStore> store = buffer->GetBackingStore();
    ASSERT_TRUE(buffer->Detach(Local<v8::Value>()).FromJust());
    EXPECT_TRUE(buffer->WasDetached());
    EXPECT_EQ(buffer->ByteLength(), 0u);
    CollectAllGarbage();
    ASSERT_EQ(store->ByteLength(), static_cast<size_t>(length));
    EXPECT_EQ(static_cast<uint8_t*>(store->Data())[length - 1], 0x5a);
    Local<ArrayBuffer> revived = ArrayBuffer::New(isolate(), store);
    EXPECT_NE(revived, buffer);
    EXPECT_EQ(revived->ByteLength(), static_cast<size_t>(length));
    EXPECT_EQ(static_cast<uint8_t*>(revived->Data())[0], 0x5a);
  }
}

// ArrayBuffer.prototype.transfer must treat the bytes as Detach does: a
// store handed out keeps them (the new buffer gets a copy, never the same
// memory), and a detach key refuses the transfer.
TEST_F(ArrayBufferTest, ScriptTransferLeavesHandedOutBytesAndHonoursKeys) {
  for (int length : {4096, 1024, 8192}) {
    SCOPED_TRACE(length);
    std::shared_ptr<BackingStore> store;
    {
      v8::HandleScope scope(isolate());
      Local<ArrayBuffer> buffer =
          Run("var b = new ArrayBuffer(4096); new Uint8Array(b).fill(0x5a); b")
              .As<ArrayBuffer>();
      store = buffer->GetBackingStore();
      std::string source = "var t = b.transfer(" + std::to_string(length) +
                           "); new Uint8Array(t).fill(1);"
                           "[b.detached, t.byteLength].join()";
      EXPECT_EQ(ToStdString(Run(source.c_str())), "true," + std::to_string(length));
    }
    Run("b = t = undefined");
    CollectAllGarbage();
    ASSERT_EQ(store->ByteLength(), 4096u);
    EXPECT_EQ(static_cast<uint8_t*>(store->Data())[0], 0x5a);
    EXPECT_EQ(static_cast<uint8_t*>(store->Data())[4095], 0x5a);
  }

  v8::HandleScope scope(isolate());
  Local<ArrayBuffer> guarded = Run("var g = new ArrayBuffer(16); g").As<ArrayBuffer>();
  guarded->SetDetachKey(Run("({})"));
  EXPECT_EQ(ToStdString(Run("try { g.transfer(); 'moved' } catch (e) { e.name }")),
            "TypeError");
  EXPECT_FALSE(guarded->WasDetached());
  EXPECT_EQ(guarded->ByteLength(), 16u);
}

// GetContents hands out bytes that stay put and copies the ones a
// collection may move; the bytes are the view's either way.
TEST_F(ArrayBufferTest, GetContentsCopiesOnlyMovableBytes) {
  struct Case {
    const char* source;
    size_t length;
    bool copied;
  } cases[] = {
      {"new Uint8Array([7, 7, 7])", 3, true},  // inline in the view
      {"new Uint8Array(new ArrayBuffer(8)).fill(7)", 8, true},  // inline buffer
      {"new Uint8Array(4096).fill(7)", 4096, false},
      {"new DataView(new Uint8Array(4096).fill(7).buffer, 100, 50)", 50, false},
      {"new Uint8Array(new SharedArrayBuffer(16)).fill(7)", 16, false},
      {"new Uint8Array(0)", 0, false},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    Local<v8::ArrayBufferView> view = Run(c.source).As<v8::ArrayBufferView>();
    uint8_t storage[64];
    v8::MemorySpan<uint8_t> span = view->GetContents(storage);
    EXPECT_EQ(span.size(), c.length) << c.source;
    EXPECT_EQ(span.data() == storage, c.copied && c.length > 0) << c.source;
    for (size_t i = 0; i < span.size(); ++i) ASSERT_EQ(span.data()[i], 7) << c.source;
    if (!c.copied && c.length > 0) {
      Local<ArrayBuffer> buffer = view->Buffer();
      EXPECT_EQ(span.data(), static_cast<uint8_t*>(buffer->Data()) + view->ByteOffset())
          << c.source;
    }
  }
  // Storage too small for movable bytes: as many as fit.
  {
    v8::HandleScope scope(isolate());
    Local<v8::ArrayBufferView> view =
        Run("new Uint8Array([1, 2, 3, 4, 5, 6])").As<v8::ArrayBufferView>();
    uint8_t storage[4];
    v8::MemorySpan<uint8_t> span = view->GetContents(storage);
    ASSERT_EQ(span.size(), 4u);
    EXPECT_EQ(span.data()[3], 4);
  }
  // A one-byte view over an embedder's store: the store's own byte, even
  // though the buffer is small.
  {
    v8::HandleScope scope(isolate());
    static uint8_t byte = 5;
    std::unique_ptr<BackingStore> store =
        ArrayBuffer::NewBackingStore(&byte, 1, BackingStore::EmptyDeleter, nullptr);
    Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), std::move(store));
    Local<v8::Uint8Array> view = v8::Uint8Array::New(buffer, 0, 1);
    uint8_t storage[1];
    v8::MemorySpan<uint8_t> span = view->GetContents(storage);
    EXPECT_EQ(span.data(), &byte);
    EXPECT_EQ(span.size(), 1u);
  }
}

}  // namespace
