// Symbols and Privates.
#include "internal.h"

namespace v8 {
namespace internal {

namespace {

// Creates and looks up symbols, and represents each Private as a WeakMap object. Symbols come from
// the engine's well-known codes, from fresh creation, from the engine's Symbol.for registry, or
// from values held in the isolate's roots. Both ForApi methods go through Registered, which
// returns what is stored for a name or makes and stores it, so equal names give the same symbol or
// private. Results are wrapped in a Local at the end, and failed creation goes to Fatal instead of
// giving an empty handle.
Local<Symbol> WellKnown(Isolate* isolate, JS::SymbolCode code) {
  IsolateImpl* impl = ImplOf(isolate);
  return NewLocal<Symbol>(impl, JS::SymbolValue(JS::GetWellKnownSymbol(impl->cx, code)));
}

// Looks `name` up in one of the isolate's name registries (a Map), making
// the entry with `make` when missing.
template <class Make>
JS::Value Registered(IsolateImpl* impl, JSObject* registry, Local<String> name, Make make) {
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  // The registry, key and entry are rooted because `make` and the map calls can allocate. A Map
  // compares string keys by content, so separately created strings with equal text reach the same
  // entry.
  JS::RootedObject map(cx, registry);
  JS::RootedValue key(cx, ValueOf(name));
  JS::RootedValue entry(cx);
  if (!JS::MapGet(cx, map, key, &entry)) Fatal("v8 registry", "lookup failed");
  // Undefined stands for "not there", so `make` must return something else; the two callers return
  // a symbol and an object.
  if (entry.isUndefined()) {
    entry = make(cx);
    if (!JS::MapSet(cx, map, key, entry)) Fatal("v8 registry", "insert failed");
  }
  return entry;
}

// Returns an unrooted value, which the caller must store or wrap before the next allocation. Being
// a WeakMap, it does not keep the objects used as its keys alive. A missing name is stored as
// undefined.
JS::Value NewPrivateMap(JSContext* cx, Local<String> name) {
  JS::RootedObject map(cx, JS::NewWeakMapObject(cx));
  if (map == nullptr) Fatal("v8::Private::New", "out of memory");
  // The map never reaches script, so its own property is invisible.
  JS::RootedValue description(cx, name.IsEmpty() ? JS::UndefinedValue() : ValueOf(name));
  if (!JS_DefineProperty(cx, map, "name", description, 0)) Fatal("v8::Private::New", "out of memory");
  return JS::ObjectValue(*map);
}

}  // namespace

}  // namespace internal

using namespace internal;

Local<Value> Symbol::Description(Isolate* isolate) const {
  IsolateImpl* impl = ImplOf(isolate);
  JS::RootedSymbol symbol(impl->cx, ValueOf(this).toSymbol());
  JSString* description = JS::GetSymbolDescription(symbol);
  // A symbol without a description gives undefined, while one described by an empty string gives
  // that string, so the two can be told apart.
  return NewLocal<Value>(impl, description != nullptr ? JS::StringValue(description)
                                                      : JS::UndefinedValue());
}

Local<Symbol> Symbol::New(Isolate* isolate, Local<String> description) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  // An empty handle is allowed and produces a symbol with no description. For and ForApi read the
  // handle without this test, so they need a real string.
  JS::RootedString text(impl->cx, description.IsEmpty() ? nullptr : ValueOf(description).toString());
  JS::Symbol* symbol = JS::NewSymbol(impl->cx, text);
  if (symbol == nullptr) Fatal("v8::Symbol::New", "out of memory");
  return NewLocal<Symbol>(impl, JS::SymbolValue(symbol));
}

Local<Symbol> Symbol::For(Isolate* isolate, Local<String> description) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JS::RootedString text(impl->cx, ValueOf(description).toString());
  // This is the registry behind script's Symbol.for, so script can obtain the same symbol by name.
  // ForApi keeps its symbols in a separate map, and the same name gives a different symbol there.
  JS::Symbol* symbol = JS::GetSymbolFor(impl->cx, text);
  if (symbol == nullptr) Fatal("v8::Symbol::For", "out of memory");
  return NewLocal<Symbol>(impl, JS::SymbolValue(symbol));
}

Local<Symbol> Symbol::ForApi(Isolate* isolate, Local<String> description) {
  IsolateImpl* impl = ImplOf(isolate);
  JS::Value symbol = Registered(impl, impl->roots->get().api_symbols, description,
                                [&](JSContext* cx) {
                                  JS::RootedString text(cx, ValueOf(description).toString());
                                  JS::Symbol* made = JS::NewSymbol(cx, text);
                                  if (made == nullptr) Fatal("v8::Symbol::ForApi", "out of memory");
                                  return JS::SymbolValue(made);
                                });
  return NewLocal<Symbol>(impl, symbol);
}

Local<Symbol> Symbol::GetAsyncIterator(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::asyncIterator);
}
Local<Symbol> Symbol::GetHasInstance(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::hasInstance);
}
Local<Symbol> Symbol::GetIsConcatSpreadable(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::isConcatSpreadable);
}
Local<Symbol> Symbol::GetIterator(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::iterator);
}
Local<Symbol> Symbol::GetMatch(Isolate* isolate) { return WellKnown(isolate, JS::SymbolCode::match); }
Local<Symbol> Symbol::GetReplace(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::replace);
}
Local<Symbol> Symbol::GetSearch(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::search);
}
Local<Symbol> Symbol::GetSplit(Isolate* isolate) { return WellKnown(isolate, JS::SymbolCode::split); }
Local<Symbol> Symbol::GetToPrimitive(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::toPrimitive);
}
Local<Symbol> Symbol::GetToStringTag(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::toStringTag);
}
Local<Symbol> Symbol::GetUnscopables(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::unscopables);
}
Local<Symbol> Symbol::GetDispose(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  // Taken from the isolate's roots instead of from WellKnown, as is the async counterpart below.
  return NewLocal<Symbol>(impl, JS::SymbolValue(impl->roots->get().dispose_symbol));
}
Local<Symbol> Symbol::GetAsyncDispose(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  return NewLocal<Symbol>(impl, JS::SymbolValue(impl->roots->get().async_dispose_symbol));
}

Local<Value> Private::Name() const {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject map(impl->cx, &ValueOf(this).toObject());
  JS::RootedValue name(impl->cx);
  // If the read fails, `name` keeps its initial undefined, so the caller gets the same answer as
  // for an unnamed private.
  if (!JS_GetProperty(impl->cx, map, "name", &name)) JS_ClearPendingException(impl->cx);
  return NewLocal<Value>(impl, name);
}

Local<Private> Private::New(Isolate* isolate, Local<String> name) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  return NewLocal<Private>(impl, NewPrivateMap(impl->cx, name));
}

Local<Private> Private::ForApi(Isolate* isolate, Local<String> name) {
  IsolateImpl* impl = ImplOf(isolate);
  // The lambda runs only when the name is new to this isolate. Private::New skips the registry, so
  // each of its calls makes a distinct private even for an equal name.
  JS::Value map = Registered(impl, impl->roots->get().api_privates, name,
                             [&](JSContext* cx) { return NewPrivateMap(cx, name); });
  return NewLocal<Private>(impl, map);
}

}  // namespace v8
