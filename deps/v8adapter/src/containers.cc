// Array, Map, Set, Date, RegExp, JSON, External, Proxy and BigInt.
#include <string>

#include "internal.h"

namespace v8 {
namespace internal {

namespace {

// The single reserved slot holds the caller's native pointer. The address of this struct is also
// the type tag that IsExternalObject compares, so there must be just one copy of it.
const JSClass kExternalClass = {"External", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr,
                                nullptr,    nullptr,                       nullptr};

// Hands the engine's failure to ReportFailure and returns the empty handle, so a method that
// returns a MaybeLocal can fail in one statement.
template <class T>
MaybeLocal<T> FailLocal(IsolateImpl* impl) {
  ReportFailure(impl);
  return MaybeLocal<T>();
}

// The same for methods that return a Maybe: Nothing means the operation failed, which differs from
// a successful Just(false).
template <class T>
Maybe<T> Fail(IsolateImpl* impl) {
  ReportFailure(impl);
  return Nothing<T>();
}

// Collects what a Map/Set iterator yields; map entries are flattened.
Local<Array> IteratedAsArray(IsolateImpl* impl, JSObject* raw, bool is_map) {
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  // The raw pointer is rooted before the calls below that can collect garbage, since a collection
  // may move the object.
  JS::RootedObject object(cx, raw);
  JS::RootedValue iterable(cx);
  JS::RootedValueVector items(cx);
  bool ok = is_map ? JS::MapEntries(cx, object, &iterable) : JS::SetValues(cx, object, &iterable);
  JS::ForOfIterator iterator(cx);
  // From here on `ok` carries the first failure. The iterator is set up only when the engine
  // delivered an iterable, and the loop is skipped otherwise.
  ok = ok && iterator.init(iterable);
  JS::RootedValue item(cx), part(cx);
  JS::RootedObject pair(cx);
  while (ok) {
    bool done = false;
    if (!iterator.next(&item, &done)) {
      ok = false;
      break;
    }
    if (done) break;
    if (is_map) {
      // Each map entry arrives as a [key, value] pair object. Appending both halves in turn makes
      // a map {a: 1, b: 2} come out as [a, 1, b, 2], so entry n sits at indexes 2n and 2n + 1.
      pair = &item.toObject();
      ok = JS_GetElement(cx, pair, 0, &part) && items.append(part) &&
           JS_GetElement(cx, pair, 1, &part) && items.append(part);
    } else {
      ok = items.append(item);
    }
  }
  // A failed iteration and a failed array allocation both end in a null array, so one report
  // covers both and no partly filled array gets out.
  JSObject* array = ok ? JS::NewArrayObject(cx, items) : nullptr;
  if (array == nullptr) {
    ReportFailure(impl);
    return Local<Array>();
  }
  return NewLocal<Array>(impl, JS::ObjectValue(*array));
}

// Write callback for JS_Stringify. The engine may deliver its text in several pieces, so each is
// appended to the u16string behind `data`; returning true tells the engine to go on.
bool AppendChars(const char16_t* chars, uint32_t length, void* data) {
  static_cast<std::u16string*>(data)->append(chars, length);
  return true;
}

}  // namespace

// Compares class pointers, not names, so another class that is also called "External" does not
// match.
bool IsExternalObject(JSObject* object) { return JS::GetClass(object) == &kExternalClass; }

}  // namespace internal

using namespace internal;

// --- Array ---------------------------------------------------------------------------

uint32_t Array::Length() const {
  // No context is passed in, so the isolate comes from current_isolate and AnyRealmScope enters a
  // realm for the engine calls. The other methods without a context argument that call into the
  // engine do the same.
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject object(impl->cx, ObjectOf(this));
  uint32_t length = 0;
  // The return type has no room for an error, so the pending exception is dropped here and does
  // not surface in some later, unrelated engine call.
  if (!JS::GetArrayLength(impl->cx, object, &length)) JS_ClearPendingException(impl->cx);
  return length;
}

Local<Array> Array::New(Isolate* isolate, int length) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  // A negative length becomes an empty array. Cast directly, -1 would turn into the largest
  // size_t.
  JSObject* array = JS::NewArrayObject(impl->cx, length < 0 ? 0 : static_cast<size_t>(length));
  // The signature promises a plain Local, not a MaybeLocal, so an allocation failure cannot be
  // handed back to the caller.
  if (array == nullptr) Fatal("v8::Array::New", "out of memory");
  return NewLocal<Array>(impl, JS::ObjectValue(*array));
}

Local<Array> Array::New(Isolate* isolate, Local<Value>* elements, size_t length) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedValueVector values(cx);
  // Reserving the full length first is what permits infallibleAppend below, which does no growth
  // of its own. The rooted vector also keeps the elements alive while the array is allocated.
  if (!values.reserve(length)) Fatal("v8::Array::New", "out of memory");
  for (size_t i = 0; i < length; ++i) values.infallibleAppend(ValueOf(elements[i]));
  JSObject* array = JS::NewArrayObject(cx, values);
  if (array == nullptr) Fatal("v8::Array::New", "out of memory");
  return NewLocal<Array>(impl, JS::ObjectValue(*array));
}

Maybe<void> Array::Iterate(Local<Context> context, IterationCallback callback,
                           void* callback_data) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject object(cx, ObjectOf(this));
  // The length is read once, before any callback runs. Elements appended by the callback are not
  // visited, and if it shortens the array the remaining indexes are still read, normally as
  // undefined.
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, object, &length)) return Fail<void>(scope.isolate());
  for (uint32_t i = 0; i < length; ++i) {
    // A scope per element releases that element's handle before the next one is made, so a long
    // array does not pile up handles. The Local given to the callback is therefore valid only
    // during that call.
    HandleScope handles(ApiOf(scope.isolate()));
    JS::Value* slot;
    JS::MutableHandleValue element = NewResultSlot(scope.isolate(), &slot);
    // Reading an element can run script, such as a getter, and so can throw even though the index
    // is below the length.
    if (!JS_GetElement(cx, object, i, element)) return Fail<void>(scope.isolate());
    switch (callback(i, LocalFromSlot<Value>(slot), callback_data)) {
      // The callback signals its own exception, so this path returns Nothing without
      // ReportFailure, unlike the engine failures above.
      case CallbackResult::kException: return Nothing<void>();
      // Stopping early counts as success, so the caller cannot tell it from a full pass.
      case CallbackResult::kBreak: return JustVoid();
      // This break leaves only the switch; the for loop goes on with the next index.
      case CallbackResult::kContinue: break;
    }
  }
  return JustVoid();
}

// --- Map and Set -------------------------------------------------------------------------

size_t Map::Size() const {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject object(impl->cx, ObjectOf(this));
  return JS::MapSize(impl->cx, object);
}

void Map::Clear() {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject object(impl->cx, ObjectOf(this));
  // Clear returns nothing, so reporting is the only trace a failure leaves.
  if (!JS::MapClear(impl->cx, object)) ReportFailure(impl);
}

MaybeLocal<Value> Map::Get(Local<Context> context, Local<Value> key) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  JS::Value* slot;
  // The engine writes its result straight into a handle slot, and LocalFromSlot then wraps that
  // same slot, so the value is rooted all along and needs no second handle.
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  // A missing key is not a failure: the result is undefined, just as for a key stored with the
  // value undefined. Has tells the two apart.
  if (!JS::MapGet(scope.cx(), object, HandleOf(key), result))
    return FailLocal<Value>(scope.isolate());
  return LocalFromSlot<Value>(slot);
}

MaybeLocal<Map> Map::Set(Local<Context> context, Local<Value> key, Local<Value> value) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  if (!JS::MapSet(scope.cx(), object, HandleOf(key), HandleOf(value)))
    return FailLocal<Map>(scope.isolate());
  // Returns the same map in a new handle, not a copy, as the script method Map.prototype.set does.
  return NewLocal<Map>(scope.isolate(), JS::ObjectValue(*object));
}

Maybe<bool> Map::Has(Local<Context> context, Local<Value> key) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  bool found = false;
  if (!JS::MapHas(scope.cx(), object, HandleOf(key), &found)) return Fail<bool>(scope.isolate());
  // Just(false) means the key is absent, while Nothing means the lookup itself failed.
  return Just(found);
}

Maybe<bool> Map::Delete(Local<Context> context, Local<Value> key) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  bool found = false;
  if (!JS::MapDelete(scope.cx(), object, HandleOf(key), &found)) return Fail<bool>(scope.isolate());
  // `found` tells whether an entry was there to remove; deleting an absent key is a success with
  // false.
  return Just(found);
}

// Keys and values alternate in the result, so its length is twice Size().
Local<Array> Map::AsArray() const { return IteratedAsArray(current_isolate, ObjectOf(this), true); }

Local<Map> Map::New(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSObject* map = JS::NewMapObject(impl->cx);
  if (map == nullptr) Fatal("v8::Map::New", "out of memory");
  return NewLocal<Map>(impl, JS::ObjectValue(*map));
}

size_t Set::Size() const {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject object(impl->cx, ObjectOf(this));
  return JS::SetSize(impl->cx, object);
}

void Set::Clear() {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject object(impl->cx, ObjectOf(this));
  if (!JS::SetClear(impl->cx, object)) ReportFailure(impl);
}

MaybeLocal<Set> Set::Add(Local<Context> context, Local<Value> key) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  // Adding a value that is already present succeeds and leaves the set's size as it was.
  if (!JS::SetAdd(scope.cx(), object, HandleOf(key))) return FailLocal<Set>(scope.isolate());
  return NewLocal<Set>(scope.isolate(), JS::ObjectValue(*object));
}

Maybe<bool> Set::Has(Local<Context> context, Local<Value> key) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  bool found = false;
  if (!JS::SetHas(scope.cx(), object, HandleOf(key), &found)) return Fail<bool>(scope.isolate());
  return Just(found);
}

Maybe<bool> Set::Delete(Local<Context> context, Local<Value> key) {
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), ObjectOf(this));
  bool found = false;
  if (!JS::SetDelete(scope.cx(), object, HandleOf(key), &found)) return Fail<bool>(scope.isolate());
  return Just(found);
}

// Yields each member once, in insertion order, so the array's length equals Size().
Local<Array> Set::AsArray() const { return IteratedAsArray(current_isolate, ObjectOf(this), false); }

Local<Set> Set::New(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSObject* set = JS::NewSetObject(impl->cx);
  if (set == nullptr) Fatal("v8::Set::New", "out of memory");
  return NewLocal<Set>(impl, JS::ObjectValue(*set));
}

// --- Date and RegExp -------------------------------------------------------------------

MaybeLocal<Value> Date::New(Local<Context> context, double time) {
  ContextScope scope(context);
  // TimeClip drops the fraction (1.9 becomes 1) and turns a non-finite time, or one beyond 8.64e15
  // ms either side of the epoch, into NaN. Such input gives an invalid Date object, not a failure.
  JSObject* date = JS::NewDateObject(scope.cx(), JS::TimeClip(time));
  if (date == nullptr) return FailLocal<Value>(scope.isolate());
  return NewLocal<Value>(scope.isolate(), JS::ObjectValue(*date));
}

double Date::ValueOf() const {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject object(impl->cx, ObjectOf(this));
  double ms = 0;
  if (!js::DateGetMsecSinceEpoch(impl->cx, object, &ms)) {
    JS_ClearPendingException(impl->cx);
    // NaN is also the time value of an invalid Date, so callers see a failed read and an invalid
    // date alike.
    return std::numeric_limits<double>::quiet_NaN();
  }
  return ms;
}

MaybeLocal<RegExp> RegExp::New(Local<Context> context, Local<String> pattern, Flags flags) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  // The two flag sets are separate enums whose bit values need not agree, so each flag is
  // translated by name. Bits outside these seven are dropped. A flag added here needs its
  // counterpart in GetFlags.
  uint8_t engine_flags = 0;
  if (flags & kGlobal) engine_flags |= JS::RegExpFlag::Global;
  if (flags & kIgnoreCase) engine_flags |= JS::RegExpFlag::IgnoreCase;
  if (flags & kMultiline) engine_flags |= JS::RegExpFlag::Multiline;
  if (flags & kSticky) engine_flags |= JS::RegExpFlag::Sticky;
  if (flags & kUnicode) engine_flags |= JS::RegExpFlag::Unicode;
  if (flags & kDotAll) engine_flags |= JS::RegExpFlag::DotAll;
  if (flags & kHasIndices) engine_flags |= JS::RegExpFlag::HasIndices;
  // Holds the pattern's UTF-16 units and must stay alive through the call below, which takes a
  // pointer into it. The length is passed explicitly, so a NUL inside the pattern does not cut it
  // short.
  String::Value chars(ApiOf(scope.isolate()), pattern);
  JSObject* regexp = JS::NewUCRegExpObject(cx, reinterpret_cast<const char16_t*>(*chars),
                                           static_cast<size_t>(chars.length()),
                                           JS::RegExpFlags(engine_flags));
  // A pattern with bad syntax, such as a lone "(", lands here as well as an allocation failure.
  if (regexp == nullptr) return FailLocal<RegExp>(scope.isolate());
  return NewLocal<RegExp>(scope.isolate(), JS::ObjectValue(*regexp));
}

MaybeLocal<RegExp> RegExp::NewWithBacktrackLimit(Local<Context> context, Local<String> pattern,
                                                 Flags flags, uint32_t backtrack_limit) {
  return New(context, pattern, flags);
}

MaybeLocal<Object> RegExp::Exec(Local<Context> context, Local<String> subject) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject regexp(cx, ObjectOf(this));
  JS::RootedValue exec(cx);
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  JS::RootedValue receiver(cx, JS::ObjectValue(*regexp));
  // Looks up `exec` as script would, so an override on the object or its prototype is the one
  // called. No match is not a failure: the built-in exec returns null, and that null comes back in
  // a non-empty handle.
  if (!JS_GetProperty(cx, regexp, "exec", &exec) ||
      !JS::Call(cx, receiver, exec, JS::HandleValueArray(HandleOf(subject)), result))
    return FailLocal<Object>(scope.isolate());
  return LocalFromSlot<Object>(slot);
}

Local<String> RegExp::GetSource() const {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject regexp(impl->cx, ObjectOf(this));
  JSString* source = JS::GetRegExpSource(impl->cx, regexp);
  if (source == nullptr) {
    ReportFailure(impl);
    return Local<String>();
  }
  return NewLocal<String>(impl, JS::StringValue(source));
}

RegExp::Flags RegExp::GetFlags() const {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JS::RootedObject regexp(impl->cx, ObjectOf(this));
  // The reverse of the mapping in New, again flag by flag, starting from kNone so that a pattern
  // without flags gives kNone.
  uint8_t engine = JS::GetRegExpFlags(impl->cx, regexp).value();
  int flags = kNone;
  if (engine & JS::RegExpFlag::Global) flags |= kGlobal;
  if (engine & JS::RegExpFlag::IgnoreCase) flags |= kIgnoreCase;
  if (engine & JS::RegExpFlag::Multiline) flags |= kMultiline;
  if (engine & JS::RegExpFlag::Sticky) flags |= kSticky;
  if (engine & JS::RegExpFlag::Unicode) flags |= kUnicode;
  if (engine & JS::RegExpFlag::DotAll) flags |= kDotAll;
  if (engine & JS::RegExpFlag::HasIndices) flags |= kHasIndices;
  return static_cast<Flags>(flags);
}

// --- JSON --------------------------------------------------------------------------------

MaybeLocal<Value> JSON::Parse(Local<Context> context, Local<String> json_string) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedString text(cx, ValueOf(json_string).toString());
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  // Malformed JSON makes the engine throw a SyntaxError, and the caller gets an empty handle. The
  // JSON text "null" succeeds with a handle that holds null.
  if (!JS_ParseJSON(cx, text, result)) return FailLocal<Value>(scope.isolate());
  return LocalFromSlot<Value>(slot);
}

MaybeLocal<String> JSON::Stringify(Local<Context> context, Local<Value> json_object,
                                   Local<String> gap) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  // JS_Stringify takes the value through a mutable handle and may replace it, so it works on this
  // rooted copy and not on the caller's handle slot.
  JS::RootedValue value(cx, ValueOf(json_object));
  // An empty `gap` handle becomes undefined, which means output without indentation; otherwise the
  // string is used as the indent for each level.
  JS::RootedValue space(cx, gap.IsEmpty() ? JS::UndefinedValue() : ValueOf(gap));
  std::u16string out;
  // The null argument is the replacer: none is applied. AppendChars gathers the pieces in `out`,
  // which is turned into an engine string only after the whole run has succeeded.
  if (!JS_Stringify(cx, &value, nullptr, space, AppendChars, &out))
    return FailLocal<String>(scope.isolate());
  JSString* string = JS_NewUCStringCopyN(cx, out.data(), out.size());
  if (string == nullptr) return FailLocal<String>(scope.isolate());
  return NewLocal<String>(scope.isolate(), JS::StringValue(string));
}

// --- External ------------------------------------------------------------------------------

Local<External> External::New(Isolate* isolate, void* value) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSObject* object = JS_NewObject(impl->cx, &kExternalClass);
  if (object == nullptr) Fatal("v8::External::New", "out of memory");
  // Only the pointer is stored. The class has no finalizer, so collecting the object frees nothing
  // behind it, and whoever supplied the pointer must keep it valid for as long as it is used.
  JS::SetReservedSlot(object, 0, JS::PrivateValue(value));
  return NewLocal<External>(impl, JS::ObjectValue(*object));
}

void* External::Value() const {
  // Reads the slot without checking the class, so `this` must be an object made by External::New;
  // IsExternalObject is the test for that.
  return JS::GetReservedSlot(&ValueOf(this).toObject(), 0).toPrivate();
}

// --- Proxy ---------------------------------------------------------------------------------

Local<Value> Proxy::GetTarget() {
  // Revoking a proxy clears its target, so a null pointer here means revoked and is given to the
  // caller as the JavaScript value null.
  JSObject* target = js::GetProxyTargetObject(ObjectOf(this));
  return NewLocal<Value>(current_isolate, target != nullptr ? JS::ObjectValue(*target)
                                                            : JS::NullValue());
}

Local<Value> Proxy::GetHandler() {
  // A script proxy keeps its handler in the first extra slot; null once
  // revoked.
  return NewLocal<Value>(current_isolate, js::GetProxyReservedSlot(ObjectOf(this), 0));
}

// The same null-target test that GetTarget relies on, so the two agree.
bool Proxy::IsRevoked() const { return js::GetProxyTargetObject(ObjectOf(this)) == nullptr; }

MaybeLocal<Proxy> Proxy::New(Local<Context> context, Local<Object> local_target,
                             Local<Object> local_handler) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue constructor(cx);
  // Both arguments sit in a rooted array because the property lookup and the construction below
  // can collect garbage.
  JS::RootedValueArray<2> args(cx);
  args[0].set(ValueOf(local_target));
  args[1].set(ValueOf(local_handler));
  JS::RootedObject proxy(cx);
  // Builds the proxy through the current global's "Proxy" property, the way script would with `new
  // Proxy(target, handler)`. A failed lookup or a throwing constructor gives an empty handle.
  if (!JS_GetProperty(cx, global, "Proxy", &constructor) ||
      !JS::Construct(cx, constructor, args, &proxy))
    return FailLocal<Proxy>(scope.isolate());
  return NewLocal<Proxy>(scope.isolate(), JS::ObjectValue(*proxy));
}

// --- BigInt --------------------------------------------------------------------------------

Local<BigInt> BigInt::New(Isolate* isolate, int64_t value) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JS::BigInt* bigint = JS::NumberToBigInt(impl->cx, value);
  if (bigint == nullptr) Fatal("v8::BigInt::New", "out of memory");
  return NewLocal<BigInt>(impl, JS::BigIntValue(bigint));
}

Local<BigInt> BigInt::NewFromUnsigned(Isolate* isolate, uint64_t value) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  // The argument's type selects the conversion: as uint64_t, a value with all 64 bits set becomes
  // 18446744073709551615, where the int64_t form in New would give -1.
  JS::BigInt* bigint = JS::NumberToBigInt(impl->cx, value);
  if (bigint == nullptr) Fatal("v8::BigInt::NewFromUnsigned", "out of memory");
  return NewLocal<BigInt>(impl, JS::BigIntValue(bigint));
}

MaybeLocal<BigInt> BigInt::NewFromWords(Local<Context> context, int sign_bit, int word_count,
                                        const uint64_t* words) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  // The count is checked before any word is read. Each word can add 16 hex digits, so the cap of
  // 16777216 words also bounds the text at 268435456 digits plus a sign.
  if (word_count < 0 || word_count > (1 << 24)) {
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr, JSMSG_BIGINT_TOO_LARGE);
    return FailLocal<BigInt>(scope.isolate());
  }
  // Through hexadecimal text: the engine has no constructor from words.
  std::string hex = sign_bit ? "-" : "";
  static const char kDigits[] = "0123456789abcdef";
  bool leading = true;
  // Word 0 is the least significant, so the text is written from the last word down, top digit
  // first. For words {1, 2}, the 2 writes "2" and the 1 then writes "0000000000000001", which
  // together is 2 * 2^64 + 1.
  for (int i = word_count - 1; i >= 0; --i) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      int digit = static_cast<int>((words[i] >> shift) & 0xF);
      // Zeros are skipped only before the first nonzero digit. Later ones hold a place and must be
      // written, or every digit above them would lose weight.
      if (leading && digit == 0) continue;
      leading = false;
      hex.push_back(kDigits[digit]);
    }
  }
  // Still set when all words are zero or word_count is 0. The assign replaces the whole text,
  // including a "-" written earlier.
  if (leading) hex.assign(1, '0');  // zero has no sign
  JS::BigInt* bigint = JS::SimpleStringToBigInt(cx, mozilla::Span<const char>(hex.data(), hex.size()), 16);
  if (bigint == nullptr) return FailLocal<BigInt>(scope.isolate());
  return NewLocal<BigInt>(scope.isolate(), JS::BigIntValue(bigint));
}

uint64_t BigInt::Uint64Value(bool* lossless) const {
  JS::BigInt* bigint = ValueOf(this).toBigInt();
  uint64_t exact = 0;
  bool fits = JS::BigIntFits(bigint, &exact);
  if (lossless != nullptr) *lossless = fits;
  // A value that does not fit is reduced modulo 2^64 and reported as not lossless: -1 gives
  // 18446744073709551615. `lossless` may be null when the caller does not care.
  return fits ? exact : JS::ToBigUint64(bigint);
}

int64_t BigInt::Int64Value(bool* lossless) const {
  JS::BigInt* bigint = ValueOf(this).toBigInt();
  int64_t exact = 0;
  bool fits = JS::BigIntFits(bigint, &exact);
  if (lossless != nullptr) *lossless = fits;
  // Out-of-range values wrap into the signed range: 2^63 comes back as -2^63, with `lossless`
  // false.
  return fits ? exact : JS::ToBigInt64(bigint);
}

namespace {

// Magnitude words (little-endian) and sign of a BigInt, via its hex text.
void BigIntWords(const JS::Value& value, bool* negative, std::vector<uint64_t>* words) {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::Rooted<JS::BigInt*> bigint(cx, value.toBigInt());
  *negative = JS::BigIntIsNegative(bigint);
  JS::RootedString text(cx, JS::BigIntToString(cx, bigint, 16));
  // Cleared before the null check, so a failed conversion leaves no words, not those of an earlier
  // call.
  words->clear();
  if (text == nullptr) {
    JS_ClearPendingException(cx);
    return;
  }
  // Owns the bytes that `digits` points into, so it must stay a named local until the loop is
  // done.
  String::Utf8Value hex(ApiOf(impl), NewLocal<String>(impl, JS::StringValue(text)));
  const char* digits = *hex;
  int length = hex.length();
  // The sign has already been taken from the BigInt, so a leading "-" is only stepped over.
  int start = (length > 0 && digits[0] == '-') ? 1 : 0;
  uint64_t word = 0;
  int shift = 0;
  // Goes from the last digit, the least significant, to the first, so the low word is completed
  // first. For "-1f", f adds 15 at shift 0 and 1 adds 16 at shift 4, giving the word 31.
  for (int i = length - 1; i >= start; --i) {
    char c = digits[i];
    // Expects lowercase digits only; the digits 0-9 sort before the letters in ASCII, so one
    // comparison separates the two ranges.
    uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'a' + 10);
    word |= digit << shift;
    shift += 4;
    // Sixteen digits fill a word. The shift must restart here, because shifting a 64-bit value by
    // 64 is undefined.
    if (shift == 64) {
      words->push_back(word);
      word = 0;
      shift = 0;
    }
  }
  // Stores a last word of fewer than 16 digits; after an exact multiple of 16 there is nothing
  // left over. Zero arrives as "0" and stores one zero word, which the trim below removes, so zero
  // has no words.
  if (shift != 0) words->push_back(word);
  while (!words->empty() && words->back() == 0) words->pop_back();
}

}  // namespace

int BigInt::WordCount() const {
  bool negative = false;
  std::vector<uint64_t> words;
  // Converts the whole value just to count its words, so the cost grows with the size of the
  // BigInt. Zero counts as 0 words.
  BigIntWords(ValueOf(this), &negative, &words);
  return static_cast<int>(words.size());
}

void BigInt::ToWordsArray(int* sign_bit, int* word_count, uint64_t* words) const {
  bool negative = false;
  std::vector<uint64_t> magnitude;
  BigIntWords(ValueOf(this), &negative, &magnitude);
  *sign_bit = negative ? 1 : 0;
  // On entry *word_count is the room in `words`; on return it is the full number of words, which
  // may be larger than what was copied. With room for 1, the value 2^64 stores its low word 0 and
  // reports 2, so a caller can detect the cut.
  int count = std::min<int>(*word_count, static_cast<int>(magnitude.size()));
  for (int i = 0; i < count; ++i) words[i] = magnitude[i];
  *word_count = static_cast<int>(magnitude.size());
}

}  // namespace v8
