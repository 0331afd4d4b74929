/*
 * Gives native code its string and buffer values from script, and puts native callbacks on V8
 * objects and templates, beside small helpers for ASCII case, the process title and memory
 * pressure. The value constructors fill the stack buffer they inherit and end it with a zero; a
 * conversion that throws in script just returns early. The registration functions are thin: they
 * fix a side-effect type and hand over to a few shared helpers that build the function template.
 * Overloads taking a context create the function at once on a live object, while those taking an
 * isolate only extend a template. Failures while registering abort the process.
 */
#include "util.h"

#include <uv.h>

#include <string>
#include <vector>

#include "debug_utils-inl.h"
#include "halvex_transcode.h"
#include "v8-string-chars.h"

namespace vorn {

// Only ASCII letters change, whatever the locale. Bytes of 0x80 and above pass through, so UTF-8
// text stays valid and keeps its length.
std::string ToLower(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Grows the buffer until the title fits: a title of 40 bytes fails at 16 and 32 and is read at 64.
// Errors other than UV_ENOBUFS fall back to default_title, which must not be null because it is
// turned into a std::string.
std::string GetProcessTitle(const char* default_title) {
  std::vector<char> buffer(16, '\0');
  for (;;) {
    int rc = uv_get_process_title(buffer.data(), buffer.size());
    // Building from the bare pointer stops at the first zero, so the buffer's padding does not
    // reach the result.
    if (rc == 0) return std::string(buffer.data());
    // Titles of a megabyte or more are not worth chasing.
    if (rc != UV_ENOBUFS || buffer.size() >= 1024 * 1024) break;
    // Sixteen doublings lead from 16 bytes to 1 MiB, the last size tried; a failure there ends the
    // loop above.
    buffer.resize(buffer.size() * 2, '\0');
  }
  return default_title;
}

// The title is read anew on each call, so a later change shows. When it cannot be read, process
// 1234 is called "Vorn.js[1234]".
std::string GetHumanReadableProcessName() {
  return SPrintF("%s[%d]", GetProcessTitle("Vorn.js"), uv_os_getpid());
}

void LowMemoryNotification() {
  // Only the isolate entered on this thread may collect; without one there
  // is nothing to do.
  v8::Isolate* isolate = v8::Isolate::TryGetCurrent();
  if (isolate != nullptr) isolate->LowMemoryNotification();
}

// ---------------------------------------------------------------------------
// Script value converters

void MakeUtf8String(v8::Isolate* isolate, v8::Local<v8::Value> value,
                    MaybeStackBuffer<char>* target) {
  v8::Local<v8::String> string;
  // ToString can run script, such as an object's own toString, and can throw, as it does for a
  // symbol. The target is then left untouched and the exception stays pending for the caller.
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string)) return;
  v8::StringCharsView view(isolate, string);
  const size_t length = view.length();
  // One-byte strings hold Latin-1, where a character below 0x80 takes one UTF-8 byte and any other
  // takes two. Hence 2 * length is the upper bound used below.
  if (view.is_one_byte()) {
    const char* latin1 = reinterpret_cast<const char*>(view.data8());
    // Short texts always fit twice over; longer ones are counted so the
    // buffer is never larger than needed.
    size_t expected = target->capacity() > 2 * length
                          ? 2 * length
                          : halvex::Utf8LengthFromLatin1(latin1, length);
    // The extra byte is for the terminator. With a capacity of 1024, 511 characters ask for 1023
    // bytes without counting, while 512 fail the strict comparison and are counted first.
    target->AllocateSufficientStorage(expected + 1);
    size_t written = halvex::ConvertLatin1ToUtf8(latin1, length, target->out());
    // The bytes written can be fewer than expected: plain ASCII fills only half of the 2 * length
    // guess. The length must therefore come from the converter.
    target->SetLengthAndZeroTerminate(written);
    return;
  }
  // Three bytes per code unit is the most UTF-8 needs, so one pass does.
  const size_t storage = 3 * length + 1;
  // Ten code units reserve 31 bytes. A surrogate pair needs only four bytes for its two units, so
  // it stays below the bound of six.
  target->AllocateSufficientStorage(storage);
  // Lone surrogates become U+FFFD.
  size_t written = halvex::ConvertUtf16ToUtf8Safe(view.data16(), length,
                                                  target->out(), storage);
  target->SetLengthAndZeroTerminate(written);
}

// An empty handle leaves the buffer as the base class built it, and so does a failed conversion.
Utf8Value::Utf8Value(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return;
  MakeUtf8String(isolate, value, this);
}

// Copies UTF-16 code units unchanged, so lone surrogates survive here, unlike in the UTF-8
// conversion. The length counts code units, so a character outside the basic plane counts as two.
TwoByteValue::TwoByteValue(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return;
  v8::Local<v8::String> string;
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string)) return;
  const size_t length = string->Length();
  AllocateSufficientStorage(length + 1);
  string->WriteV2(isolate, 0, static_cast<uint32_t>(length), out());
  // WriteV2 is called without the flag for null termination, so the terminator has to be added
  // here, in the extra unit reserved above.
  SetLengthAndZeroTerminate(length);
}

// Accepts strings, converted to UTF-8, and array buffer views, copied byte for byte. Other values
// are marked invalid instead of being stringified, so the number 5 does not become "5", and a bare
// ArrayBuffer is refused because it is not a view.
BufferValue::BufferValue(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) {
    Invalidate();
    return;
  }
  if (value->IsString()) {
    MakeUtf8String(isolate, value, this);
    return;
  }
  if (value->IsArrayBufferView()) {
    v8::Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
    const size_t length = view->ByteLength();
    // Sizes are in bytes, not elements: a Uint16Array of three elements copies six bytes and
    // reserves seven. The data may itself contain zeros, so readers must go by the length and not
    // by the terminator.
    AllocateSufficientStorage(length + 1);
    view->CopyContents(out(), length);
    SetLengthAndZeroTerminate(length);
    return;
  }
  Invalidate();
}

// The string is external: V8 reads the characters in place from the resource, which must stay
// alive and unchanged while such a string exists. A creation failure aborts.
v8::Local<v8::String> UnionBytes::ToStringChecked(v8::Isolate* isolate) const {
  if (is_one_byte()) {
    return v8::String::NewExternalOneByte(isolate, one_byte_resource_)
        .ToLocalChecked();
  }
  return v8::String::NewExternalTwoByte(isolate, two_byte_resource_)
      .ToLocalChecked();
}

// ---------------------------------------------------------------------------
// Binding registration helpers

namespace {

// The size is passed explicitly because a string_view need not end in a zero. Internalized strings
// suit property keys, which V8 compares by identity.
v8::Local<v8::String> InternalizedName(v8::Isolate* isolate,
                                       std::string_view name) {
  return v8::String::NewFromUtf8(isolate, name.data(),
                                 v8::NewStringType::kInternalized,
                                 static_cast<int>(name.size()))
      .ToLocalChecked();
}

// Functions installed by the helpers are plain functions: no `prototype`,
// no `new`.
v8::Local<v8::FunctionTemplate> MethodTemplate(
    v8::Isolate* isolate, v8::FunctionCallback callback,
    v8::SideEffectType side_effect,
    v8::Local<v8::Signature> signature = v8::Local<v8::Signature>(),
    const v8::CFunction* c_function = nullptr) {
  // The 0 is the `length` that script sees, whatever number of arguments the callback reads. With
  // the empty data handle, the callback finds undefined as its data.
  return v8::FunctionTemplate::New(
      isolate, callback, v8::Local<v8::Value>(), signature, 0,
      v8::ConstructorBehavior::kThrow, side_effect, c_function);
}

// Needs an isolate entered on this thread, since it takes the current one. The template is new on
// each call, so registering one callback twice gives two distinct functions.
void SetMethodOnObject(v8::Local<v8::Context> context,
                       v8::Local<v8::Object> that, std::string_view name,
                       v8::FunctionCallback callback,
                       v8::SideEffectType side_effect,
                       const v8::CFunction* c_function) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Function> function =
      MethodTemplate(isolate, callback, side_effect, v8::Local<v8::Signature>(),
                     c_function)
          ->GetFunction(context)
          .ToLocalChecked();
  v8::Local<v8::String> name_string = InternalizedName(isolate, name);
  // This is an ordinary assignment, so it can run a setter or proxy trap on the target. FromJust
  // aborts if that throws.
  CHECK(that->Set(context, name_string, function).FromJust());
  // Fast variants keep the engine's name for an unnamed template function.
  if (c_function == nullptr) function->SetName(name_string);
}

// Only the template is stored; V8 makes the function when an object is created from `that`.
// Methods must therefore be added before the first instantiation.
void SetMethodOnTemplate(v8::Isolate* isolate, v8::Local<v8::Template> that,
                         std::string_view name,
                         v8::Local<v8::FunctionTemplate> method) {
  that->Set(InternalizedName(isolate, name), method);
}

void SetMethodOnPrototypeOrInstance(v8::Isolate* isolate,
                                    v8::Local<v8::ObjectTemplate> target,
                                    v8::Local<v8::FunctionTemplate> that,
                                    v8::Local<v8::Name> name,
                                    v8::FunctionCallback callback,
                                    v8::SideEffectType side_effect) {
  // The signature makes V8 throw a TypeError, before the callback runs, when the receiver was not
  // created from `that` or a template inheriting from it. Callbacks can therefore rely on the
  // receiver's kind.
  v8::Local<v8::Signature> signature = v8::Signature::New(isolate, that);
  v8::Local<v8::FunctionTemplate> method =
      MethodTemplate(isolate, callback, side_effect, signature);
  target->Set(name, method);
  // The name may be a symbol, as for the dispose methods, and a symbol cannot be cast to the
  // string that a class name requires.
  if (name->IsString()) method->SetClassName(name.As<v8::String>());
}

}  // namespace

// Unlike MethodTemplate, this leaves the constructor behavior to the caller, so it can also build
// templates meant to be called with `new`.
v8::Local<v8::FunctionTemplate> NewFunctionTemplate(
    v8::Isolate* isolate, v8::FunctionCallback callback,
    v8::Local<v8::Signature> signature, v8::ConstructorBehavior behavior,
    v8::SideEffectType side_effect, const v8::CFunction* c_function) {
  return v8::FunctionTemplate::New(isolate, callback, v8::Local<v8::Value>(),
                                   signature, 0, behavior, side_effect,
                                   c_function);
}

void SetMethod(v8::Local<v8::Context> context, v8::Local<v8::Object> that,
               std::string_view name, v8::FunctionCallback callback) {
  SetMethodOnObject(context, that, name, callback,
                    v8::SideEffectType::kHasSideEffect, nullptr);
}

// The side-effect type is a promise that V8 does not verify. The debugger may run such a callback
// during side-effect-free evaluation, so it must not change state that script can observe.
void SetMethodNoSideEffect(v8::Local<v8::Context> context,
                           v8::Local<v8::Object> that, std::string_view name,
                           v8::FunctionCallback callback) {
  SetMethodOnObject(context, that, name, callback,
                    v8::SideEffectType::kHasNoSideEffect, nullptr);
}

// Optimized code may call the fast variant while other calls use slow_callback, so both must give
// the same results. A null c_function gives the same outcome as SetMethod.
void SetFastMethod(v8::Local<v8::Context> context, v8::Local<v8::Object> that,
                   std::string_view name, v8::FunctionCallback slow_callback,
                   const v8::CFunction* c_function) {
  SetMethodOnObject(context, that, name, slow_callback,
                    v8::SideEffectType::kHasSideEffect, c_function);
}

void SetFastMethodNoSideEffect(v8::Local<v8::Context> context,
                               v8::Local<v8::Object> that,
                               std::string_view name,
                               v8::FunctionCallback slow_callback,
                               const v8::CFunction* c_function) {
  SetMethodOnObject(context, that, name, slow_callback,
                    v8::SideEffectType::kHasNoSideEffect, c_function);
}

void SetMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
               std::string_view name, v8::FunctionCallback callback) {
  SetMethodOnTemplate(
      isolate, that, name,
      MethodTemplate(isolate, callback, v8::SideEffectType::kHasSideEffect));
}

void SetMethodNoSideEffect(v8::Isolate* isolate, v8::Local<v8::Template> that,
                           std::string_view name,
                           v8::FunctionCallback callback) {
  SetMethodOnTemplate(
      isolate, that, name,
      MethodTemplate(isolate, callback, v8::SideEffectType::kHasNoSideEffect));
}

// The empty signature is spelled out only to reach the c_function parameter; the receiver is not
// checked.
void SetFastMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
                   std::string_view name, v8::FunctionCallback slow_callback,
                   const v8::CFunction* c_function) {
  SetMethodOnTemplate(
      isolate, that, name,
      MethodTemplate(isolate, slow_callback, v8::SideEffectType::kHasSideEffect,
                     v8::Local<v8::Signature>(), c_function));
}

void SetFastMethodNoSideEffect(v8::Isolate* isolate,
                               v8::Local<v8::Template> that,
                               std::string_view name,
                               v8::FunctionCallback slow_callback,
                               const v8::CFunction* c_function) {
  SetMethodOnTemplate(isolate, that, name,
                      MethodTemplate(isolate, slow_callback,
                                     v8::SideEffectType::kHasNoSideEffect,
                                     v8::Local<v8::Signature>(), c_function));
}

namespace {
// Repeats the settings of MethodTemplate, which takes only a single fast variant: length 0, no
// signature, no `new`. V8 chooses among the variants by the arguments of the call, falling back to
// slow_callback.
void SetFastMethodOverloads(
    v8::Isolate* isolate, v8::Local<v8::Template> that, std::string_view name,
    v8::FunctionCallback slow_callback, v8::SideEffectType side_effect,
    const v8::MemorySpan<const v8::CFunction>& c_functions) {
  v8::Local<v8::FunctionTemplate> method =
      v8::FunctionTemplate::NewWithCFunctionOverloads(
          isolate, slow_callback, v8::Local<v8::Value>(),
          v8::Local<v8::Signature>(), 0, v8::ConstructorBehavior::kThrow,
          side_effect, c_functions);
  SetMethodOnTemplate(isolate, that, name, method);
}
}  // namespace

void SetFastMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
                   std::string_view name, v8::FunctionCallback slow_callback,
                   const v8::MemorySpan<const v8::CFunction>& c_functions) {
  SetFastMethodOverloads(isolate, that, name, slow_callback,
                         v8::SideEffectType::kHasSideEffect, c_functions);
}

void SetFastMethodNoSideEffect(
    v8::Isolate* isolate, v8::Local<v8::Template> that, std::string_view name,
    v8::FunctionCallback slow_callback,
    const v8::MemorySpan<const v8::CFunction>& c_functions) {
  SetFastMethodOverloads(isolate, that, name, slow_callback,
                         v8::SideEffectType::kHasNoSideEffect, c_functions);
}

// Instances share the one function through their prototype, while the signature still ties calls
// to objects made from `that`.
void SetProtoMethod(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> that,
                    std::string_view name, v8::FunctionCallback callback) {
  SetMethodOnPrototypeOrInstance(isolate, that->PrototypeTemplate(), that,
                                 InternalizedName(isolate, name), callback,
                                 v8::SideEffectType::kHasSideEffect);
}

void SetProtoMethodNoSideEffect(v8::Isolate* isolate,
                                v8::Local<v8::FunctionTemplate> that,
                                std::string_view name,
                                v8::FunctionCallback callback) {
  SetMethodOnPrototypeOrInstance(isolate, that->PrototypeTemplate(), that,
                                 InternalizedName(isolate, name), callback,
                                 v8::SideEffectType::kHasNoSideEffect);
}

// The method becomes an own property of each instance, so script finds it with hasOwnProperty and
// it hides a prototype method of the same name.
void SetInstanceMethod(v8::Isolate* isolate,
                       v8::Local<v8::FunctionTemplate> that,
                       std::string_view name, v8::FunctionCallback callback) {
  SetMethodOnPrototypeOrInstance(isolate, that->InstanceTemplate(), that,
                                 InternalizedName(isolate, name), callback,
                                 v8::SideEffectType::kHasSideEffect);
}

// The key is the well-known symbol that a `using` declaration looks up when its scope ends, so no
// string name is involved.
void SetProtoDispose(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> that,
                     v8::FunctionCallback callback) {
  SetMethodOnPrototypeOrInstance(isolate, that->PrototypeTemplate(), that,
                                 v8::Symbol::GetDispose(isolate), callback,
                                 v8::SideEffectType::kHasSideEffect);
}

// `await using` awaits what this callback returns, so asynchronous cleanup has to be reported
// through a returned promise.
void SetProtoAsyncDispose(v8::Isolate* isolate,
                          v8::Local<v8::FunctionTemplate> that,
                          v8::FunctionCallback callback) {
  SetMethodOnPrototypeOrInstance(isolate, that->PrototypeTemplate(), that,
                                 v8::Symbol::GetAsyncDispose(isolate), callback,
                                 v8::SideEffectType::kHasSideEffect);
}

namespace {
// Reads up to the terminating zero and takes each byte as one Latin-1 character, whereas
// InternalizedName decodes UTF-8. Names outside ASCII would differ between the two.
v8::Local<v8::String> ConstructorName(v8::Isolate* isolate, const char* name) {
  return v8::String::NewFromOneByte(isolate,
                                    reinterpret_cast<const uint8_t*>(name))
      .ToLocalChecked();
}
}  // namespace

void SetConstructorFunction(v8::Local<v8::Context> context,
                            v8::Local<v8::Object> that, const char* name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  SetConstructorFunction(context, that,
                         ConstructorName(v8::Isolate::GetCurrent(), name), tmpl,
                         flag);
}

void SetConstructorFunction(v8::Local<v8::Context> context,
                            v8::Local<v8::Object> that,
                            v8::Local<v8::String> name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  // The class name must be set before GetFunction, because V8 does not allow a template to be
  // changed once it has been instantiated.
  if (flag == SetConstructorFunctionFlag::kSetClassName)
    tmpl->SetClassName(name);
  // V8 caches the function per template and context, so exposing one template under two names
  // yields the same constructor.
  v8::Local<v8::Function> function =
      tmpl->GetFunction(context).ToLocalChecked();
  CHECK(that->Set(context, name, function).FromJust());
}

void SetConstructorFunction(v8::Isolate* isolate, v8::Local<v8::Template> that,
                            const char* name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  SetConstructorFunction(isolate, that, ConstructorName(isolate, name), tmpl,
                         flag);
}

void SetConstructorFunction(v8::Isolate* isolate, v8::Local<v8::Template> that,
                            v8::Local<v8::String> name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  if (flag == SetConstructorFunctionFlag::kSetClassName)
    tmpl->SetClassName(name);
  // No context is needed, as the constructor is made when `that` is instantiated. Without
  // kSetClassName the template keeps its own class name, which may differ from this key.
  that->Set(name, tmpl);
}

}  // namespace vorn
