// Named and indexed interceptors, driven the way an environment-variable
// object uses them: every property operation goes to a native string table.
#include <functional>
#include <map>
#include <string>

#include "adapter_fixture.h"

namespace {

using v8::Intercepted;
using v8::Local;
using v8::PropertyCallbackInfo;
using v8::Value;

using Store = std::map<std::string, std::string>;

// The store travels as a raw pointer inside the External that MakeEnv attaches as handler data.
// Nothing here owns it, so the Store must outlive the object whose callbacks use it, and a handler
// registered without that data must not reach this function.
Store& StoreOf(const v8::PropertyCallbackInfo<Value>& info) {
  return *static_cast<Store*>(info.Data().As<v8::External>()->Value());
}
// Covers the setter, query, deleter and enumerator callbacks, whose info types differ from the
// getter's.
template <class T>
Store& StoreOf(const PropertyCallbackInfo<T>& info) {
  // Because T makes the type of Data() dependent, the template keyword is needed for As<...> to
  // parse as a member template.
  return *static_cast<Store*>(info.Data().template As<v8::External>()->Value());
}

// Utf8Value holds null when the value cannot be converted, as with a symbol, and that becomes an
// empty string here. A genuinely empty string gives the same result, so callers that care must
// test IsSymbol themselves.
std::string Utf8(v8::Isolate* isolate, Local<Value> value) {
  v8::String::Utf8Value text(isolate, value);
  return *text != nullptr ? std::string(*text, text.length()) : std::string();
}

Intercepted EnvGet(Local<v8::Name> name,
                   const PropertyCallbackInfo<Value>& info) {
  // Declining symbols leaves lookups such as env[Symbol.iterator] to the ordinary object and its
  // prototypes, which yield undefined for it.
  if (name->IsSymbol()) return Intercepted::kNo;
  Store& store = StoreOf(info);
  auto it = store.find(Utf8(info.GetIsolate(), name));
  // kNo lets the lookup go on past the store. That is how env.toString still finds the inherited
  // function while env.NOPE ends as undefined.
  if (it == store.end()) return Intercepted::kNo;
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), it->second.c_str())
          .ToLocalChecked());
  return Intercepted::kYes;
}

// Stores the string form of the value, so env.X = 42 reads back as "42". Both failure paths return
// kYes with an exception pending, which tells V8 the write was handled and keeps it from creating
// an ordinary property instead.
Intercepted EnvSet(Local<v8::Name> name, Local<Value> value,
                   const PropertyCallbackInfo<void>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::String> text;
  // ToString of a symbol throws; the exception propagates and nothing is
  // stored.
  if (name->IsSymbol() ||
      !value->ToString(isolate->GetCurrentContext()).ToLocal(&text)) {
    // Two failures share this branch. A failed ToString has already left its own exception
    // pending, so only the symbol name needs one thrown here. The short-circuit above means the
    // value is never converted when the name is a symbol.
    if (name->IsSymbol())
      isolate->ThrowException(
          v8::Exception::TypeError(v8::String::NewFromUtf8Literal(
              isolate, "symbol names are not stored")));
    return Intercepted::kYes;
  }
  StoreOf(info)[Utf8(isolate, name)] = Utf8(isolate, text);
  return Intercepted::kYes;
}

// Answers existence checks such as 'HOME' in env, and also supplies the attributes used when V8
// builds a property descriptor.
Intercepted EnvQuery(Local<v8::Name> name,
                     const PropertyCallbackInfo<v8::Integer>& info) {
  if (name->IsSymbol() || !StoreOf(info).count(Utf8(info.GetIsolate(), name)))
    return Intercepted::kNo;
  // None means no restriction, so a stored name shows up as writable, enumerable and configurable.
  info.GetReturnValue().Set(int32_t{v8::None});
  return Intercepted::kYes;
}

Intercepted EnvDelete(Local<v8::Name> name,
                      const PropertyCallbackInfo<v8::Boolean>& info) {
  // Erasing an absent key does nothing, so delete env.NEVER reports true just as deleting a stored
  // name does.
  if (!name->IsSymbol()) StoreOf(info).erase(Utf8(info.GetIsolate(), name));
  info.GetReturnValue().Set(true);
  return Intercepted::kYes;
}

// Lists the whole table, including names that look like indices. The indexed handler therefore
// needs no enumerator of its own.
void EnvEnumerate(const PropertyCallbackInfo<v8::Array>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::Context> context = isolate->GetCurrentContext();
  Local<v8::Array> names = v8::Array::New(isolate);
  uint32_t i = 0;
  // The map iterates in byte order, so "7" precedes "HOME", then "PATH" and "X". Check() aborts
  // the process if an element cannot be set.
  for (const auto& entry : StoreOf(info))
    names
        ->Set(context, i++,
              v8::String::NewFromUtf8(isolate, entry.first.c_str())
                  .ToLocalChecked())
        .Check();
  info.GetReturnValue().Set(names);
}

// Accepts a definition only when it carries a value and explicitly sets all three attributes to
// true, since the table can hold nothing but a string. An accessor fails at has_value(), and {
// value: 1 } alone is refused because its attributes are absent. Accepted definitions go through
// EnvSet and get the same string conversion, so value 1 is stored as "1".
Intercepted EnvDefine(Local<v8::Name> name, const v8::PropertyDescriptor& desc,
                      const PropertyCallbackInfo<void>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  if (desc.has_value() && desc.has_writable() && desc.writable() &&
      desc.has_enumerable() && desc.enumerable() && desc.has_configurable() &&
      desc.configurable())
    return EnvSet(name, desc.value(), info);
  // Returning kYes after the throw stops V8 from defining the property on the object itself, so
  // 'E' in env stays false afterwards.
  isolate->ThrowException(
      v8::Exception::TypeError(v8::String::NewFromUtf8Literal(
          isolate, "only plain data descriptors are accepted")));
  return Intercepted::kYes;
}

// Indexed keys are the decimal names of the same table.
Local<v8::Name> IndexName(v8::Isolate* isolate, uint32_t index) {
  return v8::String::NewFromUtf8(isolate, std::to_string(index).c_str())
      .ToLocalChecked();
}
// V8 sends integer keys to the indexed handlers, whether written env[7] or env['7']. Each indexed
// wrapper turns the number into its decimal name and passes the same info along, so the named
// callback reads the same store and fills the same return value.
Intercepted EnvGetIndexed(uint32_t index,
                          const PropertyCallbackInfo<Value>& info) {
  return EnvGet(IndexName(info.GetIsolate(), index), info);
}
Intercepted EnvSetIndexed(uint32_t index, Local<Value> value,
                          const PropertyCallbackInfo<void>& info) {
  return EnvSet(IndexName(info.GetIsolate(), index), value, info);
}
Intercepted EnvQueryIndexed(uint32_t index,
                            const PropertyCallbackInfo<v8::Integer>& info) {
  return EnvQuery(IndexName(info.GetIsolate(), index), info);
}
Intercepted EnvDeleteIndexed(uint32_t index,
                             const PropertyCallbackInfo<v8::Boolean>& info) {
  return EnvDelete(IndexName(info.GetIsolate(), index), info);
}
Intercepted EnvDefineIndexed(uint32_t index, const v8::PropertyDescriptor& desc,
                             const PropertyCallbackInfo<void>& info) {
  return EnvDefine(IndexName(info.GetIsolate(), index), desc, info);
}

// Names starting with "k" exist; "hidden" is read-only and not enumerable.
Intercepted KGet(Local<v8::Name> name,
                 const PropertyCallbackInfo<Value>& info) {
  // A symbol or an empty name gives an empty key. Reading key[0] is still defined then and yields
  // a null character, so the name is declined.
  std::string key = Utf8(info.GetIsolate(), name);
  if (name->IsSymbol() || (key[0] != 'k' && key != "hidden"))
    return Intercepted::kNo;
  // The value is derived from the name: "kx" reads as "v-kx" and "hidden" as "v-hidden".
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), ("v-" + key).c_str())
          .ToLocalChecked());
  return Intercepted::kYes;
}
Intercepted KQuery(Local<v8::Name> name,
                   const PropertyCallbackInfo<v8::Integer>& info) {
  std::string key = Utf8(info.GetIsolate(), name);
  if (key == "hidden") {
    // DontDelete is left out of the mask, so the descriptor for "hidden" reports configurable true
    // beside writable false and enumerable false.
    info.GetReturnValue().Set(int32_t{v8::DontEnum | v8::ReadOnly});
    return Intercepted::kYes;
  }
  if (key[0] != 'k') return Intercepted::kNo;
  info.GetReturnValue().Set(int32_t{v8::None});
  return Intercepted::kYes;
}
// Offers both names whatever their attributes. Object.keys drops "hidden" after consulting KQuery,
// while Object.getOwnPropertyNames keeps it. A name like "kx" exists for KGet and KQuery without
// being listed.
void KEnumerate(const PropertyCallbackInfo<v8::Array>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<Value> names[] = {v8::String::NewFromUtf8Literal(isolate, "k1"),
                          v8::String::NewFromUtf8Literal(isolate, "hidden")};
  info.GetReturnValue().Set(v8::Array::New(isolate, names, 2));
}
// Answers every string name with a fixed, frozen-looking descriptor.
Intercepted FixedDescriptor(Local<v8::Name> name,
                            const PropertyCallbackInfo<Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::Context> context = isolate->GetCurrentContext();
  // Writable and configurable are not set on this object, and V8 reports them as false in the
  // resulting descriptor.
  Local<v8::Object> desc = v8::Object::New(isolate);
  desc->Set(context, v8::String::NewFromUtf8Literal(isolate, "value"),
            v8::Integer::New(isolate, 5))
      .Check();
  desc->Set(context, v8::String::NewFromUtf8Literal(isolate, "enumerable"),
            v8::True(isolate))
      .Check();
  info.GetReturnValue().Set(desc);
  return Intercepted::kYes;
}

class InterceptorTest : public AdapterTest {
 protected:
  // Builds an object whose named and indexed handlers share one External pointing at store. The
  // pointer is borrowed, so store must stay alive while scripts can reach the object. Each call
  // makes a fresh constructor template and replaces ctor_.
  Local<v8::Object> MakeEnv(Store* store, int internal_fields = 0) {
    v8::Isolate* iso = isolate();
    Local<v8::External> data = v8::External::New(iso, store);
    Local<v8::FunctionTemplate> ctor = v8::FunctionTemplate::New(iso);
    // Tying the instance template to ctor is what lets ctor_->HasInstance recognise the object
    // later.
    Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(iso, ctor);
    tmpl->SetInternalFieldCount(internal_fields);
    // The null before data is the descriptor callback. Without one, V8 assembles descriptors from
    // EnvQuery and EnvGet.
    tmpl->SetHandler(v8::NamedPropertyHandlerConfiguration(
        EnvGet, EnvSet, EnvQuery, EnvDelete, EnvEnumerate, EnvDefine, nullptr,
        data, v8::PropertyHandlerFlags::kHasNoSideEffect));
    tmpl->SetHandler(v8::IndexedPropertyHandlerConfiguration(
        EnvGetIndexed, EnvSetIndexed, EnvQueryIndexed, EnvDeleteIndexed,
        nullptr, EnvDefineIndexed, nullptr, data,
        v8::PropertyHandlerFlags::kHasNoSideEffect));
    ctor_ = ctor;
    return tmpl->NewInstance(context()).ToLocalChecked();
  }

  // Template of the latest MakeEnv call. Being a Local, it is valid only while the handle scope
  // that was open during that call remains open.
  Local<v8::FunctionTemplate> ctor_;
};

TEST_F(InterceptorTest, BehavesLikeAnEnvironmentVariableObject) {
  Store store{{"HOME", "/root"}, {"PATH", "/bin"}};
  Local<v8::Object> env = MakeEnv(&store);
  ASSERT_TRUE(context()->Global()->Set(context(), Str("env"), env).FromJust());

  // The steps share one context and one store, so order matters: X and 7 are added, listed, then
  // deleted, and later steps rely on that.
  struct Step {
    const char* script;  // run in the context; its result as a string
    const char* expected;
    std::function<void()> native =
        nullptr;  // native-side change before the script
  } steps[] = {
      {"env.HOME", "/root"},
      {"[('HOME' in env), ('NOPE' in env), env.NOPE].join()", "true,false,"},
      {"env.X = 42; typeof env.X + ':' + env.X", "string:42"},
      {"env[7] = true; env['7'] + ':' + (7 in env)", "true:true"},
      {"Object.keys(env).join()", "7,HOME,PATH,X"},
      {"JSON.stringify(env)",
       "{\"7\":\"true\",\"HOME\":\"/root\",\"PATH\":\"/bin\",\"X\":\"42\"}"},
      {"var seen = []; for (var k in env) seen.push(k); seen.join()",
       "7,HOME,PATH,X"},
      {"[delete env.X, 'X' in env, env.X, delete env.NEVER].join()",
       "true,false,,true"},
      {"delete env[7]; String(7 in env)", "false"},
      {"Object.defineProperty(env, 'D', { value: 1, writable: true, "
       "enumerable: true,"
       " configurable: true }); env.D",
       "1"},
      {"try { Object.defineProperty(env, 'E', { get() { return 1; } }); "
       "'defined' }"
       " catch (e) { e.constructor.name + ':' + ('E' in env) }",
       "TypeError:false"},
      {"try { env[Symbol.iterator] = 1; 'stored' } catch (e) { "
       "e.constructor.name }",
       "TypeError"},
      {"String(env[Symbol.iterator])", "undefined"},
      {"env.HOME", "/home/other", [&store] { store["HOME"] = "/home/other"; }},
      {"String(env.hasOwnProperty('PATH') && !env.hasOwnProperty('NOPE'))",
       "true", [&store] { store.erase("HOME"); }},
      {"String('HOME' in env)", "false"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(env, 'PATH'))",
       "{\"value\":\"/"
       "bin\",\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      // Ordinary object behaviour where the interceptors decline.
      {"typeof env.toString + ':' + Object.prototype.toString.call(env)",
       "function:[object Object]"},
  };
  for (const Step& step : steps) {
    // Changing the map from C++ before the script shows that reads go to the store each time, with
    // no value cached on the object.
    if (step.native) step.native();
    EXPECT_EQ(RunString(step.script), step.expected) << step.script;
  }
  // Checks the table directly: the script's deletes really removed X and 7, and the defined D
  // arrived as a string.
  EXPECT_EQ(store.count("X"), 0u);
  EXPECT_EQ(store.count("7"), 0u);
  EXPECT_EQ(store.at("D"), "1");
}

TEST_F(InterceptorTest, InstancesKeepFieldsAndTemplateIdentity) {
  Store store;
  Local<v8::Object> env = MakeEnv(&store, 2);
  EXPECT_EQ(env->InternalFieldCount(), 2);
  // V8 requires an aligned pointer here, which the address of a Store satisfies. Index 1 is valid
  // because two fields were requested.
  env->SetAlignedPointerInInternalField(1, &store);
  EXPECT_EQ(env->GetAlignedPointerFromInternalField(1), &store);
  EXPECT_TRUE(ctor_->HasInstance(env));
  EXPECT_FALSE(ctor_->HasInstance(Run("({})")));
  ASSERT_TRUE(context()->Global()->Set(context(), Str("env"), env).FromJust());
  // EnvGet declines "inherited", so lookup continues to the new prototype, while A is still
  // answered from the store.
  EXPECT_EQ(
      RunString("env.A = 'b'; Object.setPrototypeOf(env, { inherited: 'yes' });"
                "env.inherited + ':' + env.A"),
      "yes:b");
  EXPECT_EQ(store.at("A"), "b");
}

TEST_F(InterceptorTest, QueryAttributesAndDescriptorsShapeOwnProperties) {
  v8::Isolate* iso = isolate();
  Local<v8::ObjectTemplate> queried = v8::ObjectTemplate::New(iso);
  // The K callbacks never read handler data, so an empty Local is enough. With no setter, q.real =
  // 1 creates an ordinary property.
  queried->SetHandler(v8::NamedPropertyHandlerConfiguration(
      KGet, nullptr, KQuery, nullptr, KEnumerate, Local<Value>(),
      v8::PropertyHandlerFlags::kOnlyInterceptStrings));
  Local<v8::ObjectTemplate> described = v8::ObjectTemplate::New(iso);
  // The signature of FixedDescriptor selects the constructor overload whose third argument is a
  // descriptor callback instead of a query.
  described->SetHandler(v8::NamedPropertyHandlerConfiguration(
      nullptr, nullptr, FixedDescriptor, nullptr, nullptr, nullptr));
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), Str("q"),
                        queried->NewInstance(context()).ToLocalChecked())
                  .FromJust());
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), Str("d"),
                        described->NewInstance(context()).ToLocalChecked())
                  .FromJust());
  // Cases run in order in one context, so properties added to q by one case remain for the next.
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"Object.keys(q).join()", "k1"},
      {"Object.getOwnPropertyNames(q).join()", "k1,hidden"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(q, 'hidden'))",
       "{\"value\":\"v-hidden\",\"writable\":false,\"enumerable\":false,"
       "\"configurable\":true}"},
      {"[q.kx, 'kx' in q, 'other' in q, q.other].join()", "v-kx,true,false,"},
      // Symbols bypass a strings-only interceptor and land on the object.
      {"var s = Symbol('s'); q[s] = 1; String(q[s] + "
       "Object.getOwnPropertySymbols(q).length)",
       "2"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(d, 'x'))",
       "{\"value\":5,\"writable\":false,\"enumerable\":true,\"configurable\":"
       "false}"},
      // Real properties where the interceptors decline, in V8's key order:
      // indices, then strings (real before intercepted).
      {"q.real = 1; q[0] = 'z'; Object.keys(q).join()", "0,real,k1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunString(c.script), c.expected) << c.script;
}

}  // namespace

// A setter interceptor stores into its own object only: a write through an
// object that inherits from it defines the inheriting object's own
// property, unless the query reports the name read-only.
TEST_F(InterceptorTest, WritesFromAnotherReceiverLandOnTheReceiver) {
  Store store{{"HOME", "/root"}};
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), Str("env"), MakeEnv(&store))
                  .FromJust());
  Local<v8::ObjectTemplate> queried = v8::ObjectTemplate::New(isolate());
  // No data is attached, so EnvSet would find no store here. The cases write only to c, which
  // inherits from q, and those writes must not reach it.
  queried->SetHandler(v8::NamedPropertyHandlerConfiguration(
      KGet, EnvSet, KQuery, nullptr, KEnumerate, Local<Value>(),
      v8::PropertyHandlerFlags::kOnlyInterceptStrings));
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), Str("q"),
                        queried->NewInstance(context()).ToLocalChecked())
                  .FromJust());
  // Later cases reuse e and c from earlier ones. The hidden write is tried twice because sloppy
  // mode ignores a refused assignment silently, while strict mode throws a TypeError.
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var e = Object.create(env); e.X = '1';"
       "[Object.keys(e).join(), e.X, 'X' in env].join()",
       "X,1,false"},
      {"e.HOME = '/other'; [e.HOME, env.HOME].join()", "/other,/root"},
      {"e[3] = 'three'; [Object.keys(e).join(), 3 in env].join()",
       "3,X,HOME,false"},
      {"var r = {}; [Reflect.set(env, 'R', 'v', r), r.R, 'R' in env].join()",
       "true,v,false"},
      // Reads and `in` through the inheriting object still ask the store.
      {"var e2 = Object.create(env); [e2.HOME, 'HOME' in e2].join()",
       "/root,true"},
      // A name the query reports read-only refuses the write.
      {"var c = Object.create(q); c.hidden = 1;"
       "[c.hidden, Object.keys(c).length].join()",
       "v-hidden,0"},
      {"'use strict'; try { c.hidden = 1; 'stored' } catch (e) {"
       " e.constructor.name }",
       "TypeError"},
      {"c.k2 = 'own'; [c.k2, Object.keys(c).join()].join()", "own,k2"},
      // The object's own writes still reach the store.
      {"env.Y = 'y'; String('Y' in env)", "true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunString(c.script), c.expected) << c.script;
  // X, 3 and R were written through other receivers and must be absent from the table. HOME keeps
  // its value although e now has its own, and only the direct write of Y arrives.
  EXPECT_EQ(store.count("X"), 0u);
  EXPECT_EQ(store.count("3"), 0u);
  EXPECT_EQ(store.count("R"), 0u);
  EXPECT_EQ(store.at("HOME"), "/root");
  EXPECT_EQ(store.at("Y"), "y");
}
