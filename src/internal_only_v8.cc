// The "internal_only_v8" binding: live objects by prototype, for
// v8.queryObjects().
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace internal_only_v8 {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// Objects made in `context` with `search` somewhere up their prototype
// chain. The walk stops at a proxy: asking one for its prototype could run
// script.
class PrototypeChainHas : public v8::QueryObjectPredicate {
 public:
  // Holds Local handles, so it must not outlive the caller's handle scope; QueryObjects keeps it
  // on the stack.
  PrototypeChainHas(Local<Context> context, Local<Object> search)
      : context_(context), search_(search) {}

  bool Filter(Local<Object> object) override {
    Local<Context> creation_context;
    // An object without a creation context is left out as well.
    if (!object->GetCreationContext().ToLocal(&creation_context) ||
        creation_context != context_)
      return false;
    // Starts one step up, so an object does not match merely by being the searched one. With B
    // extending A, an instance of B is compared with B.prototype, then A.prototype.
    Local<Value> proto = object->GetPrototypeV2();
    while (proto->IsObject()) {
      // Compared before the proxy test, so a proxy that is itself the searched prototype still
      // matches.
      if (proto == search_) return true;
      if (proto->IsProxy()) return false;
      proto = proto.As<Object>()->GetPrototypeV2();
    }
    return false;
  }

 private:
  Local<Context> context_;
  Local<Object> search_;
};

void QueryObjects(const FunctionCallbackInfo<Value>& args) {
  CHECK_EQ(args.Length(), 1);
  Isolate* isolate = args.GetIsolate();
  // A primitive cannot be a prototype, so the answer is an empty array, not an error.
  if (!args[0]->IsObject()) {
    args.GetReturnValue().Set(Array::New(isolate));
    return;
  }
  Local<Context> context = isolate->GetCurrentContext();
  PrototypeChainHas predicate(context, args[0].As<Object>());
  std::vector<Global<Object>> found;
  isolate->GetHeapProfiler()->QueryObjects(context, &predicate, &found);
  std::vector<Local<Value>> objects;
  objects.reserve(found.size());
  // The profiler returns Global handles; the array needs Locals, made here before the vector
  // releases the Globals.
  for (Global<Object>& object : found) objects.push_back(object.Get(isolate));
  args.GetReturnValue().Set(Array::New(isolate, objects.data(), objects.size()));
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "queryObjects", QueryObjects);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  // A native function that Initialize installs has to be listed here too.
  registry->Register(QueryObjects);
}

}  // namespace

}  // namespace internal_only_v8

VORN_BINDING_CONTEXT_AWARE_INTERNAL(internal_only_v8, internal_only_v8::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(internal_only_v8,
                                internal_only_v8::RegisterExternalReferences)

}  // namespace vorn
