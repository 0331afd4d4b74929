// Handle scopes, the handle arena, and global (persistent) handle nodes
// with their weak callbacks.
#include "internal.h"

namespace v8 {
namespace internal {

void HandleArena::Grow() {
  chunks.emplace_back(new JS::Value[kHandleChunkSize]);
  capacity += kHandleChunkSize;
}

void HandleArena::trace(JSTracer* trc) {
  // A minor collection moves only what is in the nursery, so a slot holding
  // anything else is passed over with an inline test instead of a trace
  // call: a native call holding many handles (a row per result element)
  // otherwise pays a call per live slot in every minor collection it causes.
  const bool minor = JS::RuntimeHeapIsMinorCollecting();
  size_t remaining = top;
  for (auto& chunk : chunks) {
    if (remaining == 0) break;
    size_t count = remaining < kHandleChunkSize ? remaining : kHandleChunkSize;
    JS::Value* values = chunk.get();
    for (size_t i = 0; i < count; ++i) {
      const JS::Value& value = values[i];
      bool in_nursery =
          value.isGCThing() && js::gc::IsInsideNursery(value.toGCThing());
      if (minor && !in_nursery) continue;
      JS::TraceRoot(trc, &values[i], "local handle");
    }
    remaining -= count;
  }
}

namespace {

// Released slots get a value no code may mistake for a live one, so a Local
// used after its scope closed fails fast in stress runs.
void PoisonReleasedSlots(HandleArena* arena, size_t from, size_t to) {
  for (size_t n = from; n < to; ++n)
    arena->chunks[n >> kHandleChunkBits][n & (kHandleChunkSize - 1)] =
        JS::MagicValue(JS_GENERIC_MAGIC);
}

// A compacting collection moves every movable object, so any slot or node
// the collector does not know about is found at once.
void StressCollect(IsolateImpl* impl) {
  if (impl->in_stress_gc || JS::RuntimeHeapIsBusy()) return;
  impl->in_stress_gc = true;
  JS::PrepareForFullGC(impl->cx);
  JS::NonIncrementalGC(impl->cx, JS::GCOptions::Shrink, JS::GCReason::API);
  impl->in_stress_gc = false;
}

}  // namespace

void* NewSlotFromLocal(Isolate* isolate, const void* slot) {
  if (slot == nullptr) return nullptr;
  IsolateImpl* impl = isolate != nullptr ? ImplOf(isolate) : current_isolate;
  return impl->arena->Push(*static_cast<const JS::Value*>(slot));
}

void* NewSlotFromGlobal(Isolate* isolate, const void* node) {
  if (node == nullptr) return nullptr;
  auto* global = static_cast<const GlobalNode*>(node);
  IsolateImpl* impl = isolate != nullptr ? ImplOf(isolate) : global->isolate;
  // get() carries the read barrier weak nodes need.
  return impl->arena->Push(global->value.get());
}

// --- Global nodes ---------------------------------------------------------------

GlobalNode* GlobalNodeStore::Allocate(IsolateImpl* isolate) {
  if (free_list == nullptr) {
    chunks.emplace_back(new GlobalNode[kChunkSize]);
    GlobalNode* chunk = chunks.back().get();
    for (size_t i = kChunkSize; i-- > 0;) {
      chunk[i].next_free = free_list;
      free_list = &chunk[i];
    }
  }
  GlobalNode* node = free_list;
  free_list = node->next_free;
  node->next_free = nullptr;
  node->isolate = isolate;
  node->state = GlobalNode::State::kStrong;
  ++live;
  return node;
}

void GlobalNodeStore::Free(GlobalNode* node) {
  V8ADAPTER_CHECK(node->state != GlobalNode::State::kFree);
  node->value = JS::UndefinedValue();
  node->state = GlobalNode::State::kFree;
  node->callback = nullptr;
  node->parameter = nullptr;
  node->clear_on_death = nullptr;
  node->class_id = 0;
  node->weak_type = WeakCallbackType::kParameter;
  node->next_free = free_list;
  free_list = node;
  --live;
}

void* GlobalizeSlot(Isolate* isolate, const void* slot) {
  IsolateImpl* impl = ImplOf(isolate);
  GlobalNode* node = impl->globals.Allocate(impl);
  node->value = *static_cast<const JS::Value*>(slot);
  return node;
}

void* CopyGlobal(const void* from) {
  auto* source = static_cast<const GlobalNode*>(from);
  IsolateImpl* impl = source->isolate;
  GlobalNode* node = impl->globals.Allocate(impl);
  node->value = source->value.get();
  return node;
}

void* EternalizeSlot(Isolate* isolate, const void* slot) {
  auto* node = static_cast<GlobalNode*>(GlobalizeSlot(isolate, slot));
  node->eternal = true;
  return node;
}

void DisposeGlobal(void* pointer) {
  auto* node = static_cast<GlobalNode*>(pointer);
  IsolateImpl* impl = node->isolate;
  // Nodes outliving their isolate's engine are gone with it.
  if (impl->disposed) return;
  impl->globals.Free(node);
}

void MakeWeak(void* pointer, void* parameter, WeakCallbackInfo<void>::Callback callback,
              WeakCallbackType type) {
  auto* node = static_cast<GlobalNode*>(pointer);
  node->state = GlobalNode::State::kWeak;
  node->parameter = parameter;
  node->callback = callback;
  node->weak_type = type;
}

void MakeWeakClearing(void** location) {
  auto* node = static_cast<GlobalNode*>(*location);
  MakeWeak(node, nullptr, nullptr, WeakCallbackType::kParameter);
  node->clear_on_death = location;
}

void MoveGlobalReference(void** from, void** to) {
  auto* node = static_cast<GlobalNode*>(*to);
  if (node != nullptr && node->clear_on_death == from) node->clear_on_death = to;
}

void* ClearWeak(void* pointer) {
  auto* node = static_cast<GlobalNode*>(pointer);
  if (node->state != GlobalNode::State::kWeak) return nullptr;
  // Reading through get() marks the object if a collection is under way,
  // so it cannot die after becoming strong again.
  JS::Value value = node->value.get();
  (void)value;
  void* parameter = node->parameter;
  node->state = GlobalNode::State::kStrong;
  node->callback = nullptr;
  node->parameter = nullptr;
  node->clear_on_death = nullptr;
  return parameter;
}

bool IsWeak(const void* pointer) {
  return static_cast<const GlobalNode*>(pointer)->state == GlobalNode::State::kWeak;
}

void SetWrapperClassId(void* pointer, uint16_t class_id) {
  static_cast<GlobalNode*>(pointer)->class_id = class_id;
}

uint16_t GetWrapperClassId(const void* pointer) {
  return static_cast<const GlobalNode*>(pointer)->class_id;
}

// --- Collector hooks --------------------------------------------------------------

void TraceStrongGlobals(JSTracer* trc, void* data) {
  auto* impl = static_cast<IsolateImpl*>(data);
  impl->globals.ForEachInUse([trc](GlobalNode* node) {
    if (node->state == GlobalNode::State::kStrong)
      JS::TraceEdge(trc, &node->value, "global handle");
  });
}

namespace {

// The first two internal fields of a dying object, for kInternalFields
// callbacks. The object is unreachable but not yet finalized here.
void ReadDyingFields(JSObject* object, void* fields[kEmbedderFieldsInWeakCallback]) {
  int count = InternalFieldCountOf(object);
  for (int i = 0; i < kEmbedderFieldsInWeakCallback; ++i) {
    fields[i] = nullptr;
    if (i >= count) continue;
    JS::Value value = js::IsProxy(object) ? js::GetProxyReservedSlot(object, i)
                                          : JS::GetReservedSlot(object, i);
    if (value.isDouble() && !value.isGCThing()) fields[i] = value.toPrivate();
  }
}

}  // namespace

void SweepWeakGlobals(JSTracer* trc, void* data) {
  auto* impl = static_cast<IsolateImpl*>(data);
  impl->globals.ForEachInUse([trc, impl](GlobalNode* node) {
    if (node->state != GlobalNode::State::kWeak) return;
    JS::Value before = node->value.unbarrieredGet();
    if (!before.isGCThing()) return;
    if (js::gc::TraceWeakEdge(trc, &node->value) && !node->value.unbarrieredGet().isUndefined())
      return;
    PendingWeakCallback pending{node->callback, node->parameter, {nullptr, nullptr}};
    if (node->weak_type == WeakCallbackType::kInternalFields && before.isObject())
      ReadDyingFields(&before.toObject(), pending.fields);
    node->state = GlobalNode::State::kDead;
    impl->globals.dead.push_back(node);
    if (node->callback != nullptr) impl->globals.first_pass.push_back(pending);
  });
}

namespace {

class SecondPassTask : public Task {
 public:
  SecondPassTask(IsolateImpl* impl, std::vector<PendingWeakCallback> callbacks)
      : impl_(impl), callbacks_(std::move(callbacks)) {}
  void Run() override { RunSecondPass(impl_, callbacks_); }

  static void RunSecondPass(IsolateImpl* impl, std::vector<PendingWeakCallback>& callbacks) {
    Isolate* isolate = ApiOf(impl);
    HandleScope scope(isolate);
    for (PendingWeakCallback& pending : callbacks) {
      WeakCallbackInfo<void>::Callback unused = nullptr;
      WeakCallbackInfo<void> info(isolate, pending.parameter, pending.fields, &unused);
      pending.callback(info);
    }
  }

 private:
  IsolateImpl* impl_;
  std::vector<PendingWeakCallback> callbacks_;
};

// Runs after a collection: frees nodes that just clear their Global, then
// the first-pass callbacks; the second-pass ones go to the platform.
void ProcessDeadGlobals(IsolateImpl* impl) {
  GlobalNodeStore& store = impl->globals;
  std::vector<GlobalNode*> dead;
  dead.swap(store.dead);
  for (GlobalNode* node : dead) {
    if (node->clear_on_death != nullptr) {
      *node->clear_on_death = nullptr;
      store.Free(node);
    }
  }
  if (store.first_pass.empty()) return;
  std::vector<PendingWeakCallback> first;
  first.swap(store.first_pass);
  Isolate* isolate = ApiOf(impl);
  std::vector<PendingWeakCallback> second;
  {
    HandleScope scope(isolate);
    for (PendingWeakCallback& pending : first) {
      WeakCallbackInfo<void>::Callback next = nullptr;
      WeakCallbackInfo<void> info(isolate, pending.parameter, pending.fields, &next);
      pending.callback(info);
      if (next != nullptr) second.push_back({next, pending.parameter, {pending.fields[0], pending.fields[1]}});
    }
  }
  if (second.empty()) return;
  if (process.platform != nullptr) {
    auto runner = process.platform->GetForegroundTaskRunner(isolate);
    if (runner) {
      runner->PostTask(std::make_unique<SecondPassTask>(impl, std::move(second)));
      return;
    }
  }
  SecondPassTask::RunSecondPass(impl, second);
}

}  // namespace

void OnGarbageCollection(JSContext* cx, JSGCStatus status, JS::GCReason reason, void* data) {
  auto* impl = static_cast<IsolateImpl*>(data);
  if (impl->disposed) return;
  for (size_t i = 0; i < impl->gc_hooks.size(); ++i)
    impl->gc_hooks[i].function(impl, status, reason, impl->gc_hooks[i].data);
  if (status == JSGC_END) {
    DisposeFinalizedExternalStrings(impl);
    ProcessDeadGlobals(impl);
  }
}

}  // namespace internal

using namespace internal;

// --- Scopes ---------------------------------------------------------------------

HandleScope::HandleScope(Isolate* isolate) { Initialize(isolate); }

void HandleScope::Initialize(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  isolate_ = isolate;
  saved_top_ = impl->arena->top;
  previous_ = impl->current_scope;
  impl->current_scope = this;
}

HandleScope::~HandleScope() {
  IsolateImpl* impl = ImplOf(isolate_);
  HandleArena* arena = impl->arena;
  if (arena == nullptr) return;  // the isolate was torn down inside the scope
  V8ADAPTER_DCHECK(impl->current_scope == this);
  size_t top = arena->top;
  arena->top = saved_top_;
  impl->current_scope = previous_;
#ifndef V8ADAPTER_CHECKS
  if (MOZ_UNLIKELY(impl->stress))
#endif
    PoisonReleasedSlots(arena, saved_top_, top);
  if (MOZ_UNLIKELY(impl->stress) && ++impl->scope_exits % impl->stress_interval == 0)
    StressCollect(impl);
}

int HandleScope::NumberOfHandles(Isolate* isolate) {
  return static_cast<int>(ImplOf(isolate)->arena->top);
}

EscapableHandleScope::EscapableHandleScope(Isolate* isolate) {
  // The escape slot belongs to the enclosing scope, so it is taken first.
  escape_slot_ = ImplOf(isolate)->arena->Push(JS::UndefinedValue());
  Initialize(isolate);
}

void* EscapableHandleScope::EscapeSlot(void* slot) {
  if (slot == nullptr) return nullptr;
  *static_cast<JS::Value*>(escape_slot_) = *static_cast<JS::Value*>(slot);
  return escape_slot_;
}

}  // namespace v8
