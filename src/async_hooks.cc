// AsyncHooks: the async id stack and hook counters shared with scripts,
// and the small shared blocks of immediates and ticks.
#include <cinttypes>
#include <cstdio>
#include <unistd.h>

#include "debug_utils.h"
#include "env-inl.h"
#include "vorn_realm.h"

namespace vorn {

namespace {
// Each context takes two slots, so 32 slots hold 16 nested contexts. The 17th push finds offset
// 16, sees 16 * 2 >= 32 and grows the stack to 96 slots.
constexpr size_t kInitialAsyncIdsStackSize = 16 * 2;
}  // namespace

AsyncHooks::AsyncHooks(v8::Isolate* isolate, const SerializeInfo* info)
    : async_ids_stack_(isolate, kInitialAsyncIdsStackSize,
                       info ? &info->async_ids_stack : nullptr),
      fields_(isolate, kFieldsCount, info ? &info->fields : nullptr),
      async_id_fields_(isolate, kUidFieldsCount,
                       info ? &info->async_id_fields : nullptr),
      info_(info) {
  v8::HandleScope handle_scope(isolate);
  // The engine restores no context data, so a record brings no values:
  // start from the fresh state in both cases.
  clear_async_id_stack();
  // Checks start on: above 0, push refuses ids below -1 and pop insists that the id it is given is
  // the current one.
  fields_[kCheck] = 1;
  // -1 is outside the range that DefaultTriggerAsyncIdScope accepts while checks are on, so it can
  // stand for no default.
  async_id_fields_[kDefaultTriggerAsyncId] = -1;
  async_id_fields_[kAsyncIdCounter] = 1;
}

// A null pointer means no resource, but a pointer to an empty handle aborts. Just the address is
// kept in the ResourceRef, so the handle pointed to must stay in place until the matching pop.
void AsyncHooks::push_async_context(double async_id, double trigger_async_id,
                                    v8::Local<v8::Object>* resource) {
  CHECK(!(resource != nullptr) || (!resource->IsEmpty()));
  push_async_context(async_id, trigger_async_id, ResourceRef(resource),
                     resource != nullptr);
}

void AsyncHooks::push_async_context(double async_id, double trigger_async_id,
                                    v8::Global<v8::Object>* resource) {
  CHECK(!(resource != nullptr) || (!resource->IsEmpty()));
  push_async_context(async_id, trigger_async_id, ResourceRef(resource),
                     resource != nullptr);
}

// The current pair of ids lives in async_id_fields_, and the stack holds the pairs it displaced.
// Starting from (0, 0), a push of (5, 1) writes 0, 0 into slots 0 and 1, makes 5 and 1 current and
// sets the length to 1; popping 5 puts 0, 0 back.
void AsyncHooks::push_async_context(double async_id, double trigger_async_id,
                                    ResourceRef resource, bool has_resource) {
  if (fields_[kCheck] > 0) {
    CHECK_GE(async_id, -1);
    CHECK_GE(trigger_async_id, -1);
  }

  uint32_t offset = fields_[kStackLength];
  if (offset * 2 >= async_ids_stack_.Length()) grow_async_ids_stack();
  async_ids_stack_[2 * offset] = async_id_fields_[kExecutionAsyncId];
  async_ids_stack_[2 * offset + 1] = async_id_fields_[kTriggerAsyncId];
  fields_[kStackLength] += 1;
  async_id_fields_[kExecutionAsyncId] = async_id;
  async_id_fields_[kTriggerAsyncId] = trigger_async_id;

  if (has_resource) {
    // Contexts pushed without a resource leave no entry, so resize fills the gap with null
    // references and the index stays equal to the stack position. A first resource at offset 2
    // gives two nulls and then the resource.
    native_execution_async_resources_.resize(offset + 1,
                                             ResourceRef(
                                                 static_cast<v8::Local<v8::Object>*>(nullptr)));
    native_execution_async_resources_[offset] = resource;
  }
}

namespace {
bool IsNullResource(const AsyncHooks::ResourceRef& ref) {
  return std::visit([](auto* ptr) { return ptr == nullptr; }, ref);
}
}  // namespace

// Puts back the pair saved by the matching push and tells whether contexts remain: with two on the
// stack the first pop returns true and the second false.
bool AsyncHooks::pop_async_context(double async_id) {
  // Scripts may pop more than they pushed natively; an empty stack is not
  // an error.
  if (fields_[kStackLength] == 0) return false;

  // A mismatch means pushes and pops are out of step; with checks on, the process ends here rather
  // than restoring the wrong ids.
  if (fields_[kCheck] > 0 && async_id_fields_[kExecutionAsyncId] != async_id) {
    FailWithCorruptedAsyncStack(async_id);
  }

  uint32_t offset = fields_[kStackLength] - 1;
  async_id_fields_[kExecutionAsyncId] = async_ids_stack_[2 * offset];
  async_id_fields_[kTriggerAsyncId] = async_ids_stack_[2 * offset + 1];
  fields_[kStackLength] = offset;

  // The vector may be shorter than the stack, and a null entry belongs to a context without a
  // resource. Null entries may stay, since lookups return an empty handle for them.
  if (offset < native_execution_async_resources_.size() &&
      !IsNullResource(native_execution_async_resources_[offset])) {
    native_execution_async_resources_.resize(offset);
  }

  v8::Isolate* isolate = env()->isolate();
  // Scripts keep their resources in this array. Cutting it to the new depth drops the reference to
  // the popped one, which would otherwise be kept alive.
  if (js_execution_async_resources()->Length() > offset) {
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> ctx = env()->context();
    if (!ctx.IsEmpty()) {
      // A failed store leaves the script array longer; nothing reads past
      // the stack length.
      if (js_execution_async_resources()
              ->Set(ctx, env()->isolate_data()->length_string(),
                    v8::Integer::NewFromUnsigned(isolate, offset))
              .IsNothing()) {
      }
    }
  }

  return fields_[kStackLength] > 0;
}

void AsyncHooks::clear_async_id_stack() {
  // The emptiness test comes first so that no array is created just to be cut to zero, as in the
  // constructor's call. The native state below is reset even when scripts cannot run.
  if (!js_execution_async_resources_.IsEmpty() && env()->can_call_into_js()) {
    v8::Isolate* isolate = env()->isolate();
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> ctx = env()->context();
    if (!ctx.IsEmpty()) {
      if (js_execution_async_resources()
              ->Set(ctx, env()->isolate_data()->length_string(),
                    v8::Integer::NewFromUnsigned(isolate, 0))
              .IsNothing()) {
      }
    }
  }
  native_execution_async_resources_.clear();
  async_id_fields_[kExecutionAsyncId] = 0;
  async_id_fields_[kTriggerAsyncId] = 0;
  fields_[kStackLength] = 0;
}

// Tripling keeps growth rare: 32 slots become 96, then 288. The binding object must then be given
// the current array, or scripts would go on using the one from before the growth.
void AsyncHooks::grow_async_ids_stack() {
  async_ids_stack_.reserve(async_ids_stack_.Length() * 3);
  Environment* env = this->env();
  // Without a realm or binding there is nothing to rebind yet;
  // AsyncWrap::CreatePerContextProperties publishes the array as it is when the binding is made.
  if (env->principal_realm() == nullptr) return;
  v8::HandleScope handle_scope(env->isolate());
  v8::Local<v8::Object> binding = env->principal_realm()->async_hooks_binding();
  if (binding.IsEmpty()) return;
  CHECK(binding
            ->Set(env->context(), env->isolate_data()->async_ids_stack_string(),
                  async_ids_stack_.GetJSArray())
            .FromJust());
}

// The id printed as expected is the one passed to pop_async_context, and the actual one is the
// current execution id. Neither ending returns, so pop does not go on with a mismatched stack.
void AsyncHooks::FailWithCorruptedAsyncStack(double expected_async_id) {
  fprintf(stderr,
          "Error: async hook stack has become corrupted ("
          "actual: %.f, expected: %.f)\n",
          async_id_fields_.GetValue(kExecutionAsyncId), expected_async_id);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  if (!env()->options()->abort_on_uncaught_exception) {
    // Leave without running static destructors: other threads (the
    // platform's workers) still use what they would tear down.
    fflush(nullptr);
    _exit(1);
  }
  fprintf(stderr, "\n");
  fflush(stderr);
  abort();
}

// Created on first use and then kept, because the binding hands this same array to scripts; pop
// and clear change its length instead of replacing it.
v8::Local<v8::Array> AsyncHooks::js_execution_async_resources() {
  v8::Isolate* isolate = env()->isolate();
  if (js_execution_async_resources_.IsEmpty()) {
    js_execution_async_resources_.Reset(isolate, v8::Array::New(isolate));
  }
  return js_execution_async_resources_.Get(isolate);
}

// An index past the vector or a null entry gives an empty handle, which callers must test.
v8::Local<v8::Object> AsyncHooks::native_execution_async_resource(
    size_t index) {
  if (index >= native_execution_async_resources_.size()) return {};
  return std::visit(
      [this](auto* ptr) -> v8::Local<v8::Object> {
        if (ptr == nullptr) return {};
        using T = std::remove_pointer_t<decltype(ptr)>;
        if constexpr (std::is_same_v<T, v8::Global<v8::Object>>) {
          if (ptr->IsEmpty()) return {};
          return ptr->Get(env()->isolate());
        } else {
          return *ptr;
        }
      },
      native_execution_async_resources_[index]);
}

// The slot order is init, before, after, resolve, which InstallPromiseHooks and GetPromiseHooks
// rely on. An empty function clears its slot.
void AsyncHooks::ResetPromiseHooks(v8::Local<v8::Function> init,
                                   v8::Local<v8::Function> before,
                                   v8::Local<v8::Function> after,
                                   v8::Local<v8::Function> resolve) {
  v8::Isolate* isolate = env()->isolate();
  js_promise_hooks_[0].Reset(isolate, init);
  js_promise_hooks_[1].Reset(isolate, before);
  js_promise_hooks_[2].Reset(isolate, after);
  js_promise_hooks_[3].Reset(isolate, resolve);
}

void AsyncHooks::InstallPromiseHooks(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = env()->isolate();
  context->SetPromiseHooks(js_promise_hooks_[0].Get(isolate),
                           js_promise_hooks_[1].Get(isolate),
                           js_promise_hooks_[2].Get(isolate),
                           js_promise_hooks_[3].Get(isolate));
}

v8::Local<v8::Array> AsyncHooks::GetPromiseHooks(v8::Isolate* isolate) const {
  v8::Local<v8::Value> values[4];
  for (size_t i = 0; i < 4; ++i) {
    if (js_promise_hooks_[i].IsEmpty())
      values[i] = v8::Undefined(isolate);
    else
      values[i] = js_promise_hooks_[i].Get(isolate);
  }
  return v8::Array::New(isolate, values, 4);
}

AsyncHooks::SerializeInfo AsyncHooks::Serialize(v8::Local<v8::Context> context) {
  SerializeInfo info;
  info.async_ids_stack = async_ids_stack_.Serialize(context);
  info.fields = fields_.Serialize(context);
  info.async_id_fields = async_id_fields_.Serialize(context);
  info.js_execution_async_resources = 0;
  // Resources are live objects that the record does not carry: each native entry becomes SIZE_MAX,
  // which keeps their number but not what they were.
  for (size_t i = 0; i < native_execution_async_resources_.size(); ++i)
    info.native_execution_async_resources.push_back(SIZE_MAX);
  // A snapshot cannot be taken while promise hooks are installed.
  CHECK(js_promise_hooks_[0].IsEmpty());
  CHECK(js_promise_hooks_[1].IsEmpty());
  CHECK(js_promise_hooks_[2].IsEmpty());
  CHECK(js_promise_hooks_[3].IsEmpty());
  return info;
}

void AsyncHooks::Deserialize(v8::Local<v8::Context> context) {
  async_ids_stack_.Deserialize(context);
  fields_.Deserialize(context);
  async_id_fields_.Deserialize(context);
  // info_ points at a record this object does not copy, so the pointer is dropped once the buffers
  // have used it.
  info_ = nullptr;
}

void AsyncHooks::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("async_ids_stack", async_ids_stack_);
  tracker->TrackField("fields", fields_);
  tracker->TrackField("async_id_fields", async_id_fields_);
  tracker->TrackContainer("js_promise_hooks", js_promise_hooks_);
}

std::ostream& operator<<(std::ostream& output,
                         const AsyncHooks::SerializeInfo& info) {
  output << "{\n"
         << "  " << info.async_ids_stack << ",  // async_ids_stack\n"
         << "  " << info.fields << ",  // fields\n"
         << "  " << info.async_id_fields << ",  // async_id_fields\n"
         << "  " << info.js_execution_async_resources
         << ",  // js_execution_async_resources\n"
         << "  " << info.native_execution_async_resources
         << ",  // native_execution_async_resources\n"
         << "}";
  return output;
}

// Scopes nest because each one saves the value it replaces. The check refuses a negative id, while
// the destructor writes the old value back unchecked, so the initial -1 can return.
AsyncHooks::DefaultTriggerAsyncIdScope::DefaultTriggerAsyncIdScope(
    Environment* env, double default_trigger_async_id)
    : async_hooks_(env->async_hooks()) {
  if (async_hooks_->fields()[AsyncHooks::kCheck] > 0) {
    CHECK_GE(default_trigger_async_id, 0);
  }
  old_default_trigger_async_id_ =
      async_hooks_->async_id_fields()[AsyncHooks::kDefaultTriggerAsyncId];
  async_hooks_->async_id_fields()[AsyncHooks::kDefaultTriggerAsyncId] =
      default_trigger_async_id;
}

AsyncHooks::DefaultTriggerAsyncIdScope::DefaultTriggerAsyncIdScope(
    AsyncWrap* async_wrap)
    : DefaultTriggerAsyncIdScope(async_wrap->env(),
                                 async_wrap->get_async_id()) {}

AsyncHooks::DefaultTriggerAsyncIdScope::~DefaultTriggerAsyncIdScope() {
  async_hooks_->async_id_fields()[AsyncHooks::kDefaultTriggerAsyncId] =
      old_default_trigger_async_id_;
}

// ---------------------------------------------------------------------------
// ImmediateInfo and TickInfo

ImmediateInfo::ImmediateInfo(v8::Isolate* isolate, const SerializeInfo* info)
    : fields_(isolate, kFieldsCount, info ? &info->fields : nullptr) {}

// One shared buffer is the whole state here, so the record is just that buffer's own; TickInfo
// below works the same way.
ImmediateInfo::SerializeInfo ImmediateInfo::Serialize(
    v8::Local<v8::Context> context) {
  return {fields_.Serialize(context)};
}

void ImmediateInfo::Deserialize(v8::Local<v8::Context> context) {
  fields_.Deserialize(context);
}

std::ostream& operator<<(std::ostream& output,
                         const ImmediateInfo::SerializeInfo& info) {
  output << "{ " << info.fields << " }";
  return output;
}

TickInfo::TickInfo(v8::Isolate* isolate, const SerializeInfo* info)
    : fields_(isolate, kFieldsCount, info ? &info->fields : nullptr) {}

TickInfo::SerializeInfo TickInfo::Serialize(v8::Local<v8::Context> context) {
  return {fields_.Serialize(context)};
}

void TickInfo::Deserialize(v8::Local<v8::Context> context) {
  fields_.Deserialize(context);
}

std::ostream& operator<<(std::ostream& output,
                         const TickInfo::SerializeInfo& info) {
  output << "{ " << info.fields << " }";
  return output;
}

}  // namespace vorn
