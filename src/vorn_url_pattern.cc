/*
 * Turns script calls into calls on the native Pattern core and its answers back into script
 * objects. Constructing a URLPattern reads the arguments, has Pattern::Create parse them, and
 * hands it a factory through which EngineRegex compiles component regexps. Exec and Test read
 * their arguments with the same two helpers and run the same match; they differ only in what they
 * return. Helpers report failure through an empty or false value, and the caller then stops at
 * once, so that a pending exception reaches the script. Dictionary templates for results are kept
 * in IsolateData, and component strings in the object itself.
 */
#include "vorn_url_pattern.h"

#include "env-inl.h"
#include "memory_tracker.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace url_pattern {

using v8::Array;
using v8::Context;
using v8::DictionaryTemplate;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Object;
using v8::RegExp;
using v8::Signature;
using v8::String;
using v8::TryCatch;
using v8::Value;

namespace {

// The position of a key is also its component index: InitFromObject and InitToObject use the same
// i for this table and for init.components. The component names must therefore follow the order of
// the component constants. "baseURL" has to stay last, because an index of kComponentCount or more
// is routed to base_url.
constexpr std::string_view kInitKeys[] = {
    "protocol", "username", "password", "hostname", "port",
    "pathname", "search",   "hash",     "baseURL"};

// The length is passed explicitly, so the view needs no terminating zero and may contain zero
// bytes. The result is empty when the engine can't make the string, which is why callers go
// through ToLocal.
MaybeLocal<String> ToString(Isolate* isolate, std::string_view text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()));
}

// A component regexp compiled by the engine in the environment's main
// context. The engine has no unicode-sets mode ("v"): the source is
// rewritten for "u".
class EngineRegex final : public Regex {
 public:
  // The Global keeps the regexp alive after the handle scope of Create has closed. The environment
  // is held as a bare pointer and has to outlive this object.
  EngineRegex(Environment* env, Local<RegExp> regexp)
      : env_(env), regexp_(env->isolate(), regexp) {}

  // Returns nullptr both for a source that can't be rewritten for "u" and for one the engine
  // rejects; the factory's caller sees no difference between the two.
  static std::unique_ptr<Regex> Create(Environment* env,
                                       const std::string& source,
                                       bool ignore_case) {
    Isolate* isolate = env->isolate();
    HandleScope scope(isolate);
    std::optional<std::string> rewritten = UnicodeSetsToUnicode(source);
    if (!rewritten) return nullptr;
    Local<String> pattern;
    if (!ToString(isolate, *rewritten).ToLocal(&pattern)) return nullptr;
    // The unicode flag has to go with the rewritten source, which is written for that mode. With
    // dot-all, "." also matches line terminators.
    int flags = RegExp::kUnicode | RegExp::kDotAll;
    if (ignore_case) flags |= RegExp::kIgnoreCase;
    // Swallows the exception that RegExp::New raises for a bad pattern. The failure then travels
    // as nullptr, and the constructor can throw its own error without another one pending.
    TryCatch try_catch(isolate);
    Local<RegExp> regexp;
    if (!RegExp::New(env->context(), pattern, static_cast<RegExp::Flags>(flags))
             .ToLocal(&regexp)) {
      return nullptr;
    }
    return std::make_unique<EngineRegex>(env, regexp);
  }

  // Gives one value for each capture group, in group order and without the whole match. An empty
  // optional stands for "no match" as well as for a run that threw. For example, (a)|(b) run on
  // "b" yields the array ["b", undefined, "b"], so two values come back: an unset one and "b".
  std::optional<GroupValues> Exec(std::string_view input) const override {
    Isolate* isolate = env_->isolate();
    HandleScope scope(isolate);
    Local<Context> context = env_->context();
    Local<String> subject;
    if (!ToString(isolate, input).ToLocal(&subject)) return std::nullopt;
    TryCatch try_catch(isolate);
    Local<Object> result;
    // The engine answers null, not an empty handle, when nothing matches; the array test catches
    // that case. An exception gives the empty handle and is swallowed by try_catch.
    if (!regexp_.Get(isolate)->Exec(context, subject).ToLocal(&result) ||
        !result->IsArray()) {
      return std::nullopt;
    }
    Local<Array> match = result.As<Array>();
    const uint32_t length = match->Length();
    GroupValues values;
    // The length is unsigned, so length - 1 would wrap to 4294967295 for an empty array; the test
    // prevents such a reservation.
    if (length > 1) values.reserve(length - 1);
    // Element 0 is the text of the whole match, so the groups start at 1.
    for (uint32_t i = 1; i < length; i++) {
      Local<Value> element;
      if (!match->Get(context, i).ToLocal(&element)) return std::nullopt;
      // A group that took no part in the match still gets an entry. Leaving it out would shift the
      // groups after it to the wrong positions.
      if (element->IsUndefined()) {
        values.emplace_back();
      } else if (element->IsString()) {
        values.emplace_back(Utf8Value(isolate, element).ToString());
      }
    }
    return values;
  }

 private:
  Environment* env_;
  Global<RegExp> regexp_;
};

RegexFactory EngineRegexFactory(Environment* env) {
  // The closure keeps only the bare environment pointer, so it must not be called once the
  // environment is gone.
  return [env](const std::string& source, bool ignore_case) {
    return EngineRegex::Create(env, source, ignore_case);
  };
}

bool IsObject(Local<Value> value) {
  return value->IsObject() || value->IsFunction();
}

// The string-valued keys of an init object; other values count as absent.
// Empty when reading a key threw.
std::optional<Init> InitFromObject(Environment* env, Local<Object> object) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Init init;
  for (size_t i = 0; i < std::size(kInitKeys); i++) {
    Local<String> key;
    if (!ToString(isolate, kInitKeys[i]).ToLocal(&key)) return std::nullopt;
    Local<Value> value;
    // Get may run a script getter, so the keys are read in table order and any of them can throw.
    // The exception stays pending, and the caller must return without throwing another.
    if (!object->Get(context, key).ToLocal(&value)) return std::nullopt;
    // No conversion takes place: { port: 8080 } leaves the port absent, while { port: "8080" }
    // sets it.
    if (!value->IsString()) continue;
    std::string text = Utf8Value(isolate, value).ToString();
    if (i < kComponentCount) {
      init.components[i] = std::move(text);
    } else {
      init.base_url = std::move(text);
    }
  }
  return init;
}

MaybeLocal<Object> InitToObject(Environment* env, const Init& init) {
  Isolate* isolate = env->isolate();
  IsolateData* data = env->isolate_data();
  Local<DictionaryTemplate> tmpl = data->urlpatterninit_template();
  // The template is made on first use and then kept for the isolate, so later objects are built
  // from the same one.
  if (tmpl.IsEmpty()) {
    tmpl = DictionaryTemplate::New(isolate, kInitKeys);
    data->set_urlpatterninit_template(tmpl);
  }
  MaybeLocal<Value> values[std::size(kInitKeys)];
  for (size_t i = 0; i < std::size(kInitKeys); i++) {
    const std::optional<std::string>& field =
        i < kComponentCount ? init.components[i] : init.base_url;
    // The slot stays an empty MaybeLocal, for which the template leaves the property out. An Init
    // with only a pathname becomes an object with that single key, not one with eight undefined
    // values beside it.
    if (!field) continue;
    Local<String> text;
    if (!ToString(isolate, *field).ToLocal(&text)) return MaybeLocal<Object>();
    values[i] = text;
  }
  return tmpl->NewInstance(env->context(), values);
}

MaybeLocal<Object> ComponentResultToObject(Environment* env,
                                           const ComponentResult& result) {
  Isolate* isolate = env->isolate();
  IsolateData* data = env->isolate_data();
  std::vector<Local<Name>> names;
  std::vector<Local<Value>> values;
  names.reserve(result.groups.size());
  values.reserve(result.groups.size());
  // names and values must grow in step, since Object::New pairs them by index. An unset group is
  // stored as undefined, so its name still shows up as a key.
  for (const auto& [name, value] : result.groups) {
    Local<String> key;
    if (!ToString(isolate, name).ToLocal(&key)) return MaybeLocal<Object>();
    names.push_back(key);
    if (!value) {
      values.push_back(v8::Undefined(isolate));
      continue;
    }
    Local<String> text;
    if (!ToString(isolate, *value).ToLocal(&text)) return MaybeLocal<Object>();
    values.push_back(text);
  }
  // The first object passed here is the prototype of the groups object: a fresh, empty plain
  // object.
  Local<Object> groups = Object::New(isolate, Object::New(isolate),
                                     names.data(), values.data(), names.size());
  Local<String> input;
  if (!ToString(isolate, result.input).ToLocal(&input)) {
    return MaybeLocal<Object>();
  }
  Local<DictionaryTemplate> tmpl = data->urlpatterncomponentresult_template();
  if (tmpl.IsEmpty()) {
    // The order has to match the fields array below, because the template assigns values by
    // position.
    static constexpr std::string_view kNames[] = {"groups", "input"};
    tmpl = DictionaryTemplate::New(isolate, kNames);
    data->set_urlpatterncomponentresult_template(tmpl);
  }
  MaybeLocal<Value> fields[] = {groups, input};
  return tmpl->NewInstance(env->context(), fields);
}

// Builds the object that exec returns: the inputs array first, then one object per component, then
// the outer object that ties them together. The first step that fails ends the work with an empty
// handle.
MaybeLocal<Value> ResultToValue(Environment* env, const MatchResult& result) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  IsolateData* data = env->isolate_data();
  Local<Array> inputs = Array::New(isolate, 0);
  for (size_t i = 0; i < result.inputs.size(); i++) {
    Local<Value> value;
    if (const std::string* text = std::get_if<std::string>(&result.inputs[i])) {
      Local<String> string;
      if (!ToString(isolate, *text).ToLocal(&string)) return MaybeLocal<Value>();
      value = string;
    } else {
      // An object input is built anew from the stored Init, so the script gets a separate object
      // with just the recognised string keys, not the one it passed in.
      Local<Object> init;
      if (!InitToObject(env, std::get<Init>(result.inputs[i])).ToLocal(&init)) {
        return MaybeLocal<Value>();
      }
      value = init;
    }
    if (inputs->Set(context, static_cast<uint32_t>(i), value).IsNothing()) {
      return MaybeLocal<Value>();
    }
  }
  // The keys in alphabetical order, as scripts see them.
  static constexpr std::string_view kNames[] = {
      "hash", "hostname", "inputs", "password", "pathname",
      "port", "protocol", "search", "username"};
  // Runs parallel to kNames: entry i tells which component fills key i, and -1 marks the slot of
  // the inputs array. At i = 2 the key is "inputs" and the source -1; at i = 5 "port" takes kPort.
  // Changing the order of one table means changing the other.
  static constexpr int kSources[] = {kHash,     kHostname, -1,
                                     kPassword, kPathname, kPort,
                                     kProtocol, kSearch,   kUsername};
  MaybeLocal<Value> fields[std::size(kNames)];
  for (size_t i = 0; i < std::size(kNames); i++) {
    if (kSources[i] < 0) {
      fields[i] = inputs;
      continue;
    }
    Local<Object> component;
    if (!ComponentResultToObject(env, result.components[kSources[i]])
             .ToLocal(&component)) {
      return MaybeLocal<Value>();
    }
    fields[i] = component;
  }
  Local<DictionaryTemplate> tmpl = data->urlpatternresult_template();
  if (tmpl.IsEmpty()) {
    tmpl = DictionaryTemplate::New(isolate, kNames);
    data->set_urlpatternresult_template(tmpl);
  }
  Local<Object> object = tmpl->NewInstance(context, fields);
  // With a null prototype the result has no inherited names such as toString; a script finds only
  // the keys listed in kNames.
  if (object->SetPrototype(context, v8::Null(isolate)).IsNothing()) {
    return MaybeLocal<Value>();
  }
  return object;
}

// The input of exec and test; empty after a throw.
std::optional<Input> MatchInput(Environment* env,
                                const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = env->isolate();
  // A missing, undefined or null input counts as an Init without any fields, so exec() and
  // exec(null) behave alike and raise no type error.
  if (args.Length() == 0 || args[0]->IsUndefined() || args[0]->IsNull()) {
    return Init();
  }
  if (args[0]->IsString()) return Utf8Value(isolate, args[0]).ToString();
  if (IsObject(args[0])) {
    std::optional<Init> init = InitFromObject(env, args[0].As<Object>());
    // The exception from reading a key is already pending, so nothing is thrown here.
    if (!init) return std::nullopt;
    return std::move(*init);
  }
  THROW_ERR_INVALID_ARG_TYPE(
      isolate, "URLPattern input needs to be a string or an object");
  return std::nullopt;
}

// The base URL of exec and test: false after a throw.
bool MatchBase(Environment* env, const FunctionCallbackInfo<Value>& args,
               std::optional<std::string>* base) {
  // Returning true with the base left unset means "go on without a base URL". Null is different:
  // it becomes the text "null", as script string conversion would give. Other types, such as a
  // number, raise an error instead of being converted.
  if (args.Length() < 2 || args[1]->IsUndefined()) return true;
  if (args[1]->IsNull()) {
    *base = "null";
  } else if (args[1]->IsString()) {
    *base = Utf8Value(env->isolate(), args[1]).ToString();
  } else {
    THROW_ERR_INVALID_ARG_TYPE(env->isolate(), "baseURL must be a string");
    return false;
  }
  return true;
}

// The ignore-case flag of an options object; empty after a throw.
std::optional<bool> IgnoreCaseOf(Environment* env, Local<Object> options) {
  Local<String> key;
  Local<Value> value;
  if (!ToString(env->isolate(), "ignoreCase").ToLocal(&key) ||
      !options->Get(env->context(), key).ToLocal(&value)) {
    return std::nullopt;
  }
  // Plain truthiness applies: 1 or "no" turns the flag on, and a missing key reads as undefined
  // and gives false.
  return value->BooleanValue(env->isolate());
}

}  // namespace

URLPattern::URLPattern(Environment* env, Local<Object> object,
                       Pattern&& pattern)
    : BaseObject(env, object), pattern_(std::move(pattern)) {
  // From here on the script object decides the lifetime: once it is collected, this native object
  // goes with it.
  MakeWeak();
}

URLPattern::~URLPattern() {
  for (auto& cached : cached_) cached.Reset();
}

void URLPattern::MemoryInfo(MemoryTracker* tracker) const {
  // Adds up string lengths only; the fixed parts of the components and spare string capacity are
  // not in the sum.
  size_t size = 0;
  for (size_t i = 0; i < kComponentCount; i++) {
    const Component& component = pattern_.component(i);
    size += component.pattern().size() + component.regexp_source().size();
    for (const std::string& name : component.group_names()) {
      size += name.size();
    }
  }
  tracker->TrackFieldWithSize("url_pattern", size);
  for (size_t i = 0; i < kComponentCount; i++) {
    // Only the pointer is passed on, without the length of the name, so the component names must
    // be zero-terminated. A cached string is empty until its getter has run.
    tracker->TrackField(kComponentNames[i].data(), cached_[i]);
  }
}

// Accepts (input, baseURL, options) as well as (input, options). The number of arguments picks the
// form, and with exactly two the type of the second decides. All arguments are checked before the
// native object is made, so a call that throws leaves nothing behind to clean up.
void URLPattern::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(isolate,
                                      "Cannot call constructor without `new`");
    return;
  }
  Input input = Init();
  std::optional<std::string> base_url;
  bool ignore_case = false;
  if (args.Length() > 0 && !args[0]->IsUndefined() && !args[0]->IsNull()) {
    if (args[0]->IsString()) {
      input = Utf8Value(isolate, args[0]).ToString();
    } else if (IsObject(args[0])) {
      std::optional<Init> init = InitFromObject(env, args[0].As<Object>());
      if (!init) return;
      input = std::move(*init);
    } else {
      THROW_ERR_INVALID_ARG_TYPE(isolate,
                                 "Input must be an object or a string");
      return;
    }
  }
  // In this form the second argument is always the base URL, and null and undefined become the
  // texts "null" and "undefined". In the two-argument form below, both leave the base unset.
  if (args.Length() >= 3) {
    if (args[1]->IsString()) {
      base_url = Utf8Value(isolate, args[1]).ToString();
    } else if (args[1]->IsNull()) {
      base_url = "null";
    } else if (args[1]->IsUndefined()) {
      base_url = "undefined";
    } else {
      THROW_ERR_INVALID_ARG_TYPE(isolate, "second argument must be a string");
      return;
    }
    if (IsObject(args[2])) {
      std::optional<bool> flag = IgnoreCaseOf(env, args[2].As<Object>());
      if (!flag) return;
      ignore_case = *flag;
    } else if (!args[2]->IsUndefined() && !args[2]->IsNull()) {
      THROW_ERR_INVALID_ARG_TYPE(isolate, "options must be an object");
      return;
    }
  } else if (args.Length() == 2) {
    // A string is the base URL and an object is the options, so the two can't both be given in
    // this form.
    if (args[1]->IsString()) {
      base_url = Utf8Value(isolate, args[1]).ToString();
    } else if (IsObject(args[1])) {
      std::optional<bool> flag = IgnoreCaseOf(env, args[1].As<Object>());
      if (!flag) return;
      ignore_case = *flag;
    } else if (!args[1]->IsUndefined() && !args[1]->IsNull()) {
      THROW_ERR_INVALID_ARG_TYPE(isolate,
                                 "second argument must be a string or object");
      return;
    }
  }
  // This is where component regexps get compiled, through the factory. An empty result is reported
  // as one error, whichever part of the pattern was at fault.
  std::optional<Pattern> pattern = Pattern::Create(
      input, base_url, ignore_case, EngineRegexFactory(env));
  if (!pattern) {
    THROW_ERR_INVALID_URL_PATTERN(isolate, "Failed to construct URLPattern");
    return;
  }
  // The pointer is not lost: BaseObject ties the new object to args.This(), and the constructor
  // makes that tie weak.
  new URLPattern(env, args.This(), std::move(*pattern));
}

// One body serves the eight component getters. The index is a template parameter because an engine
// callback receives nothing but its arguments. The script string is made on the first read and
// kept in cached_, so later reads return the same string without another conversion.
template <size_t index>
void URLPattern::ComponentGetter(const FunctionCallbackInfo<Value>& args) {
  URLPattern* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  Isolate* isolate = args.GetIsolate();
  Global<Value>& cached = self->cached_[index];
  if (cached.IsEmpty()) {
    Local<String> text;
    if (!ToString(isolate, self->pattern_.component(index).pattern())
             .ToLocal(&text)) {
      // The cache slot stays empty on this path, so the next read tries the conversion again.
      return;
    }
    cached.Reset(isolate, text);
  }
  args.GetReturnValue().Set(cached.Get(isolate));
}

void URLPattern::Protocol(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kProtocol>(args);
}
void URLPattern::Username(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kUsername>(args);
}
void URLPattern::Password(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kPassword>(args);
}
void URLPattern::Hostname(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kHostname>(args);
}
void URLPattern::Port(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kPort>(args);
}
void URLPattern::Pathname(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kPathname>(args);
}
void URLPattern::Search(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kSearch>(args);
}
void URLPattern::Hash(const FunctionCallbackInfo<Value>& args) {
  ComponentGetter<kHash>(args);
}

void URLPattern::HasRegexpGroups(const FunctionCallbackInfo<Value>& args) {
  URLPattern* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  args.GetReturnValue().Set(self->pattern_.has_regexp_groups());
}

void URLPattern::Exec(const FunctionCallbackInfo<Value>& args) {
  URLPattern* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  Environment* env = Environment::GetCurrent(args);
  std::optional<Input> input = MatchInput(env, args);
  if (!input) return;
  std::optional<std::string> base_url;
  if (!MatchBase(env, args, &base_url)) return;
  std::optional<MatchResult> result;
  Local<Value> value;
  // Three outcomes must be kept apart: false is an error and throws, true with an unset result
  // means no match and returns null, and true with a result returns the object.
  if (!self->pattern_.Exec(*input, base_url, &result)) {
    THROW_ERR_OPERATION_FAILED(env->isolate(), "Failed to exec URLPattern");
    return;
  }
  if (!result) {
    args.GetReturnValue().SetNull();
    return;
  }
  if (!ResultToValue(env, *result).ToLocal(&value)) {
    THROW_ERR_OPERATION_FAILED(env->isolate(), "Failed to exec URLPattern");
    return;
  }
  args.GetReturnValue().Set(value);
}

void URLPattern::Test(const FunctionCallbackInfo<Value>& args) {
  URLPattern* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.This());
  Environment* env = Environment::GetCurrent(args);
  std::optional<Input> input = MatchInput(env, args);
  if (!input) return;
  std::optional<std::string> base_url;
  if (!MatchBase(env, args, &base_url)) return;
  std::optional<MatchResult> result;
  // Runs the full match, groups included, and then looks only at whether there is a result. The
  // errors are raised under the same conditions as in Exec up to this point.
  if (!self->pattern_.Exec(*input, base_url, &result)) {
    THROW_ERR_OPERATION_FAILED(env->isolate(), "Failed to test URLPattern");
    return;
  }
  args.GetReturnValue().Set(result.has_value());
}

void URLPattern::Initialize(Local<Object> target, Local<Value> unused,
                            Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> tmpl = NewFunctionTemplate(isolate, New);
  // Instances need these internal fields to hold the link to their native object, so the count has
  // to be set before the first one is made.
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "URLPattern"));
  // The engine compares the receiver with this signature before it calls a getter. A getter taken
  // off the prototype and called on an unrelated object throws a TypeError and never reaches the
  // unwrap in the callback.
  Local<Signature> signature = Signature::New(isolate, tmpl);
  const struct {
    const char* name;
    v8::FunctionCallback getter;
  } accessors[] = {
      {"protocol", Protocol}, {"username", Username}, {"password", Password},
      {"hostname", Hostname}, {"port", Port},         {"pathname", Pathname},
      {"search", Search},     {"hash", Hash},
      {"hasRegExpGroups", HasRegexpGroups},
  };
  for (const auto& accessor : accessors) {
    Local<FunctionTemplate> getter = FunctionTemplate::New(
        isolate, accessor.getter, Local<Value>(), signature);
    // The accessors live on the prototype and have no setter, so instances share them and scripts
    // can't assign to or delete them.
    tmpl->PrototypeTemplate()->SetAccessorProperty(
        OneByteString(isolate, accessor.name), getter,
        Local<FunctionTemplate>(),
        static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete));
  }
  SetProtoMethodNoSideEffect(isolate, tmpl, "exec", Exec);
  SetProtoMethodNoSideEffect(isolate, tmpl, "test", Test);
  SetConstructorFunction(context, target, "URLPattern", tmpl);
}

void URLPattern::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  // Each callback that Initialize hands to the engine needs an entry here, because a startup
  // snapshot can only store native addresses it finds in this registry. A new accessor or method
  // therefore has to be added in both places.
  registry->Register(New);
  registry->Register(Protocol);
  registry->Register(Username);
  registry->Register(Password);
  registry->Register(Hostname);
  registry->Register(Port);
  registry->Register(Pathname);
  registry->Register(Search);
  registry->Register(Hash);
  registry->Register(HasRegexpGroups);
  registry->Register(Exec);
  registry->Register(Test);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  URLPattern::Initialize(target, unused, context, priv);
}

}  // namespace url_pattern

VORN_BINDING_CONTEXT_AWARE_INTERNAL(url_pattern, url_pattern::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(
    url_pattern, url_pattern::URLPattern::RegisterExternalReferences)

}  // namespace vorn
