#include "vorn_symbols.h"

#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_realm.h"

namespace vorn::symbols {

using v8::Context;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Symbol;
using v8::Value;

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  v8::Isolate* isolate = context->GetIsolate();
  IsolateData* isolate_data = Realm::GetCurrent(context)->isolate_data();
  // Each symbol is stored under its own description, so the two names can
  // never drift apart.
#define V(PropertyName, StringValue)                                     \
  {                                                                      \
    Local<Symbol> symbol = isolate_data->PropertyName();                 \
    target                                                               \
        ->Set(context, symbol->Description(isolate).As<String>(), symbol) \
        .Check();                                                        \
  }
  PER_ISOLATE_SYMBOL_PROPERTIES(V)
#undef V
}

}  // namespace vorn::symbols

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(symbols, symbols::Initialize)
}  // namespace vorn
