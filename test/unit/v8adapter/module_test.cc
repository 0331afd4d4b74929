// ES modules: a graph with top-level await, import(), import.meta, import
// attributes and a synthetic module; requests and their positions; errors;
// module code caches.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::Context;
using v8::FixedArray;
using v8::Local;
using v8::MaybeLocal;
using v8::Module;
using v8::ScriptCompiler;

// Modules are compiled from strings, filed in modules_ under the exact specifier an import will
// use, then instantiated and evaluated, with microtask checkpoints to let awaits and promise
// reactions proceed. Instantiation calls Resolve for the requests, evaluation runs the code or the
// steps of a synthetic module, and import() goes through ImportDynamically, which takes the same
// path again. V8 takes these callbacks as bare functions, so they reach the fixture through
// current_ and other static members. A module has to be in modules_ before the first instantiation
// that needs it.
class ModuleTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    current_ = this;
    modules_.clear();
    seen_attributes_.clear();
  }
  void TearDown() override {
    // A Global must not outlive its isolate, so the handles go before the base TearDown.
    modules_.clear();
    current_ = nullptr;
    AdapterTest::TearDown();
  }

  MaybeLocal<Module> Compile(const std::string& name, const std::string& text,
                             ScriptCompiler::CachedData* cache = nullptr) {
    // The name is what import() later reports as the referrer's resource name, and the final true
    // marks the text as a module.
    v8::ScriptOrigin origin(Str(name.c_str()), 0, 0, false, -1,
                            Local<v8::Value>(), false, false, true,
                            v8::Symbol::New(isolate(), Str(name.c_str())));
    // Source takes ownership of the cache object, so a caller passes one made with new and does
    // not delete it.
    ScriptCompiler::Source source(Str(text.c_str()), origin, cache);
    MaybeLocal<Module> module = ScriptCompiler::CompileModule(
        isolate(), &source,
        cache != nullptr ? ScriptCompiler::kConsumeCodeCache
                         : ScriptCompiler::kNoCompileOptions);
    // The verdict is copied out here because the cache object dies with source. Without a cache
    // the field keeps its earlier value.
    if (cache != nullptr)
      last_cache_rejected_ = source.GetCachedData()->rejected;
    return module;
  }

  // The name is used as the key without any path handling: './a.mjs' is found only if the import
  // says exactly './a.mjs'. A syntax error would abort in ToLocalChecked, so broken text goes
  // through Compile.
  Local<Module> Add(const std::string& name, const std::string& text) {
    Local<Module> module = Compile(name, text).ToLocalChecked();
    modules_[name].Reset(isolate(), module);
    return module;
  }

  static MaybeLocal<Module> Resolve(Local<Context> context,
                                    Local<v8::String> specifier,
                                    Local<FixedArray> attributes,
                                    Local<Module> referrer) {
    v8::Isolate* isolate = context->GetIsolate();
    std::string name = current_->ToStdString(specifier);
    // Attributes come flat, three entries each: key, value and source offset. For { type: 'json' }
    // the length is 3, so i = 0 is recorded and i = 3 ends the loop.
    for (int i = 0; i + 1 < attributes->Length(); i += 3) {
      seen_attributes_.push_back(
          name + " " +
          current_->ToStdString(attributes->Get(context, i).As<v8::Value>()) +
          "=" +
          current_->ToStdString(
              attributes->Get(context, i + 1).As<v8::Value>()));
    }
    auto found = modules_.find(name);
    if (found == modules_.end()) {
      // An empty result tells V8 that an exception is pending, so one has to be thrown before
      // returning.
      isolate->ThrowException(
          v8::Exception::Error(current_->Str(("cannot find " + name).c_str())));
      return MaybeLocal<Module>();
    }
    return found->second.Get(isolate);
  }

  // Evaluation calls this to fill the exports declared when the module was created. With x at 10
  // and default at 20, main.mjs computes fromSyn as 30. A value must be returned, as an empty
  // result would mean a thrown exception.
  static MaybeLocal<v8::Value> SyntheticSteps(Local<Context> context,
                                              Local<Module> module) {
    v8::Isolate* isolate = context->GetIsolate();
    module
        ->SetSyntheticModuleExport(isolate, current_->Str("x"),
                                   v8::Integer::New(isolate, 10))
        .Check();
    module
        ->SetSyntheticModuleExport(isolate, current_->Str("default"),
                                   v8::Integer::New(isolate, 20))
        .Check();
    return v8::Undefined(isolate);
  }

  // Plays the part of a JSON loader: default becomes { value: 5 }, which gives json = 5 in the
  // graph test and v = 5 + 1 in the cache test.
  static MaybeLocal<v8::Value> JsonSteps(Local<Context> context,
                                         Local<Module> module) {
    v8::Isolate* isolate = context->GetIsolate();
    Local<v8::Object> value = v8::Object::New(isolate);
    value->Set(context, current_->Str("value"), v8::Integer::New(isolate, 5))
        .Check();
    module->SetSyntheticModuleExport(isolate, current_->Str("default"), value)
        .Check();
    return v8::Undefined(isolate);
  }

  static MaybeLocal<v8::Promise> ImportDynamically(
      Local<Context> context, Local<v8::Data> host_defined_options,
      Local<v8::Value> resource_name, Local<v8::String> specifier,
      Local<FixedArray> attributes) {
    dynamic_referrer_ = current_->ToStdString(resource_name);
    Local<Module> module;
    // The referrer is left empty, since Resolve does not look at it. A failure at any of these
    // steps returns empty with the exception still pending.
    if (!Resolve(context, specifier, attributes, Local<Module>())
             .ToLocal(&module))
      return MaybeLocal<v8::Promise>();
    if (module->InstantiateModule(context, Resolve).IsNothing())
      return MaybeLocal<v8::Promise>();
    if (module->Evaluate(context).IsEmpty()) return MaybeLocal<v8::Promise>();
    // The promise is resolved with the namespace without waiting for the one Evaluate returned,
    // which suits b.mjs because it has no top-level await.
    Local<v8::Promise::Resolver> resolver =
        v8::Promise::Resolver::New(context).ToLocalChecked();
    resolver->Resolve(context, module->GetModuleNamespace()).Check();
    return resolver->GetPromise();
  }

  static void InitializeMeta(Local<Context> context, Local<Module> module,
                             Local<v8::Object> meta) {
    for (auto& [name, global] : modules_) {
      if (global.Get(context->GetIsolate()) == module) {
        meta->Set(context, current_->Str("url"),
                  current_->Str(("file:///" + name).c_str()))
            .Check();
      }
    }
  }

  // Reading an export that is not yet initialised throws, and ToLocalChecked would then abort, so
  // the module has to be evaluated first.
  Local<v8::Value> Export(Local<Module> module, const char* name) {
    return module->GetModuleNamespace()
        .As<v8::Object>()
        ->Get(context(), Str(name))
        .ToLocalChecked();
  }

  static inline ModuleTest* current_ = nullptr;
  static inline std::map<std::string, v8::Global<Module>> modules_;
  static inline std::vector<std::string> seen_attributes_;
  static inline std::string dynamic_referrer_;
  bool last_cache_rejected_ = false;
};

TEST_F(ModuleTest, GraphWithTopLevelAwaitDynamicImportAndSyntheticModules) {
  isolate()->SetHostImportModuleDynamicallyCallback(ImportDynamically);
  isolate()->SetHostInitializeImportMetaObjectCallback(InitializeMeta);

  Local<Module> main =
      Add("main.mjs",
          "import { a } from './a.mjs';\n"
          "import syn, { x } from 'synthetic';\n"
          "import data from './data.json' with { type: 'json' };\n"
          "export const fromA = a;\n"
          "export const fromSyn = x + syn;\n"
          "export const url = import.meta.url;\n"
          "export const json = data.value;\n"
          "export const lazy = await import('./b.mjs').then(ns => ns.b);\n");
  Local<Module> a =
      Add("./a.mjs", "await Promise.resolve(); export const a = 1;");
  Add("./b.mjs", "export const b = 'dyn';");
  // A synthetic module's export names are fixed at creation; setting another one later fails, as
  // the end of this test shows.
  std::vector<Local<v8::String>> names = {Str("x"), Str("default")};
  Local<Module> synthetic = Module::CreateSyntheticModule(
      isolate(), Str("synthetic"), names, SyntheticSteps);
  modules_["synthetic"].Reset(isolate(), synthetic);
  std::vector<Local<v8::String>> json_names = {Str("default")};
  modules_["./data.json"].Reset(
      isolate(), Module::CreateSyntheticModule(isolate(), Str("./data.json"),
                                               json_names, JsonSteps));

  EXPECT_TRUE(synthetic->IsSyntheticModule());
  EXPECT_TRUE(main->IsSourceTextModule());
  EXPECT_EQ(main->GetStatus(), Module::kUninstantiated);
  ASSERT_TRUE(main->InstantiateModule(context(), Resolve).FromJust());
  EXPECT_EQ(main->GetStatus(), Module::kInstantiated);
  // Only the data.json request carries attributes, so a single entry is recorded for the whole
  // graph.
  EXPECT_EQ(seen_attributes_,
            std::vector<std::string>{"./data.json type=json"});
  EXPECT_TRUE(a->HasTopLevelAwait());
  EXPECT_FALSE(modules_["./b.mjs"].Get(isolate())->HasTopLevelAwait());
  // HasTopLevelAwait looks at one module's own text, while IsGraphAsync also counts what it
  // imports.
  EXPECT_TRUE(main->IsGraphAsync());

  Local<v8::Promise> done =
      main->Evaluate(context()).ToLocalChecked().As<v8::Promise>();
  EXPECT_EQ(done->State(), v8::Promise::kPending);
  // The number of checkpoints is capped so that a graph that never settles fails the test instead
  // of hanging it.
  for (int i = 0; i < 10 && done->State() == v8::Promise::kPending; ++i)
    isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(done->State(), v8::Promise::kFulfilled)
      << ToStdString(done->Result());
  EXPECT_EQ(main->GetStatus(), Module::kEvaluated);
  EXPECT_EQ(Export(main, "fromA")->Int32Value(context()).FromJust(), 1);
  EXPECT_EQ(Export(main, "fromSyn")->Int32Value(context()).FromJust(), 30);
  EXPECT_EQ(ToStdString(Export(main, "url")), "file:///main.mjs");
  EXPECT_EQ(Export(main, "json")->Int32Value(context()).FromJust(), 5);
  EXPECT_EQ(ToStdString(Export(main, "lazy")), "dyn");
  EXPECT_EQ(dynamic_referrer_, "main.mjs");

  // import() from a classic script, with an options argument (whose
  // attributes the engine does not pass on).
  Run("globalThis.fromScript = undefined;"
      "import('./b.mjs', { with: { type: 'js' } })"
      "    .then(ns => { fromScript = ns.b; });");
  // b.mjs has been evaluated already, so its body does not run again; the checkpoint runs the then
  // callback.
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("fromScript"), "dyn");

  // Exports of a synthetic module can change after evaluation.
  synthetic
      ->SetSyntheticModuleExport(isolate(), Str("x"),
                                 v8::Integer::New(isolate(), 11))
      .Check();
  // Exports are live bindings, so the namespace shows 11 without a new evaluation.
  EXPECT_EQ(Export(synthetic, "x")->Int32Value(context()).FromJust(), 11);
  v8::TryCatch try_catch(isolate());
  // An undeclared name gives Nothing plus a pending exception, which the TryCatch takes up.
  EXPECT_TRUE(synthetic
                  ->SetSyntheticModuleExport(isolate(), Str("nope"),
                                             v8::Null(isolate()))
                  .IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
}

// The source URL and source map comments, and whether "await" is at top
// level, read from the module text whether it is stored as Latin-1 or as
// two-byte characters.
TEST_F(ModuleTest, MagicCommentsAndTopLevelAwaitInEitherWidth) {
  struct Case {
    const char* text;
    const char* source_url;  // nullptr: undefined
    const char* source_map_url;
    bool top_level_await;
  };
  // The last comment wins, even across the //@ and //# forms, and a value ends at white space or a
  // quote. A space must follow the # and none may precede it, and an empty value gives an empty
  // string, not undefined. The cases with a non-Latin character force two-byte storage.
  const Case cases[] = {
      {"export const a = 1;\n", nullptr, nullptr, false},
      {"export const a = 1;\n//# sourceURL=one.js\n"
       "//# sourceMappingURL=one.js.map\n",
       "one.js", "one.js.map", false},
      {"//# sourceURL=first.js\n//# sourceURL=last.js tail\n", "last.js",
       nullptr, false},
      {"//@ sourceURL=old.js\n", "old.js", nullptr, false},
      {"//@ sourceURL=old.js\n//# sourceURL=new.js\n", "new.js", nullptr,
       false},
      {"// # sourceURL=spaced.js\n//#sourceURL=tight.js\n", nullptr, nullptr,
       false},
      {"//# sourceURL=\n", "", nullptr, false},
      {"const s = '\u4e2d'; //# sourceURL=wide.js\n", "wide.js", nullptr,
       false},
      {"const s = '\u4e2d';\n//# sourceMappingURL=w.map'x\n", nullptr,
       "w.map", false},
      {"//# sourceMappingURL=\u4e2d.map\n", nullptr, "\u4e2d.map", false},
      {"await 1;\n", nullptr, nullptr, true},
      {"const s = '\u4e2d';\nawait 1;\n", nullptr, nullptr, true},
      {"const s = 'await';\nconst awaited = 1;\n", nullptr, nullptr, false},
      {"const s = '\u4e2d await';\n", nullptr, nullptr, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Local<Module> module =
        Compile("case" + std::to_string(index++) + ".mjs", c.text)
            .ToLocalChecked();
    Local<v8::UnboundModuleScript> unbound = module->GetUnboundModuleScript();
    Local<v8::Value> url = unbound->GetSourceURL();
    Local<v8::Value> map = unbound->GetSourceMappingURL();
    if (c.source_url == nullptr) {
      EXPECT_TRUE(url->IsUndefined());
    } else {
      EXPECT_EQ(ToStdString(url), c.source_url);
    }
    if (c.source_map_url == nullptr) {
      EXPECT_TRUE(map->IsUndefined());
    } else {
      EXPECT_EQ(ToStdString(map), c.source_map_url);
    }
    // The word inside a string, or as the start of awaited, does not count as an await.
    EXPECT_EQ(module->HasTopLevelAwait(), c.top_level_await);
  }
}

TEST_F(ModuleTest, RequestsWithPositionsAndAttributes) {
  Local<Module> module = Add("requests.mjs",
                             "import './plain.js';\n"
                             "  import j from './j.json'\n"
                             "    with { type: 'json', 'x-y': \"z\" };\n"
                             "export * from './re.js' with { type: 'css' };\n");
  Local<FixedArray> requests = module->GetModuleRequests();
  ASSERT_EQ(requests->Length(), 3);
  EXPECT_TRUE(Local<v8::Data>(module)->IsModule());
  EXPECT_TRUE(Local<v8::Data>(requests)->IsFixedArray());
  EXPECT_TRUE(requests->Get(context(), 0)->IsModuleRequest());
  EXPECT_FALSE(Local<v8::Data>(Run("({})"))->IsModule());
  struct Expected {
    const char* specifier;
    int line;
    int column;
    std::vector<std::string> attributes;
  } expected[] = {
      {"./plain.js", 0, 7, {}},
      {"./j.json", 1, 16, {"type", "json", "x-y", "z"}},
      {"./re.js", 3, 14, {"type", "css"}},
  };
  for (int i = 0; i < 3; ++i) {
    Local<v8::ModuleRequest> request =
        requests->Get(context(), i).As<v8::ModuleRequest>();
    EXPECT_EQ(ToStdString(request->GetSpecifier()), expected[i].specifier);
    v8::Location location =
        module->SourceOffsetToLocation(request->GetSourceOffset());
    EXPECT_EQ(location.GetLineNumber(), expected[i].line)
        << expected[i].specifier;
    EXPECT_EQ(location.GetColumnNumber(), expected[i].column)
        << expected[i].specifier;
    Local<FixedArray> attributes = request->GetImportAttributes();
    std::vector<std::string> seen;
    // The condition amounts to k + 1 < Length(). Six entries give k = 0 and 3, hence four strings;
    // the third entry of each group, the source offset, is skipped.
    for (int k = 0; k + 2 < attributes->Length() + 1; k += 3) {
      seen.push_back(
          ToStdString(attributes->Get(context(), k).As<v8::Value>()));
      seen.push_back(
          ToStdString(attributes->Get(context(), k + 1).As<v8::Value>()));
    }
    EXPECT_EQ(seen, expected[i].attributes) << expected[i].specifier;
  }
}

TEST_F(ModuleTest, Errors) {
  {
    // Compilation fails before any module exists, so the error arrives as an exception and not as
    // a module status.
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(Compile("bad.mjs", "export let = ;").IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_NE(ToStdString(try_catch.Exception()).find("SyntaxError"),
              std::string::npos);
  }
  {
    // An unresolvable import leaves the module uninstantiated.
    Local<Module> lonely = Add("lonely.mjs", "import './missing.mjs';");
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(lonely->InstantiateModule(context(), Resolve).IsNothing());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_EQ(ToStdString(try_catch.Exception()),
              "Error: cannot find ./missing.mjs");
    EXPECT_EQ(lonely->GetStatus(), Module::kUninstantiated);
  }
  {
    Local<Module> thrower =
        Add("thrower.mjs", "throw new Error('bad module');");
    ASSERT_TRUE(thrower->InstantiateModule(context(), Resolve).FromJust());
    // A throw in a module body does not make Evaluate fail: the promise is rejected, and the
    // module keeps the exception for GetException, which needs status kErrored.
    Local<v8::Promise> result =
        thrower->Evaluate(context()).ToLocalChecked().As<v8::Promise>();
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_EQ(result->State(), v8::Promise::kRejected);
    EXPECT_EQ(thrower->GetStatus(), Module::kErrored);
    EXPECT_EQ(ToStdString(thrower->GetException()), "Error: bad module");
  }
}

// A module's text is kept for messages: an error raised in it shows its
// source line. A byte order mark before a hashbang line is taken.
TEST_F(ModuleTest, ErrorsInModulesShowTheirSourceLine) {
  Local<Module> thrower = Add("lines.mjs",
                              "\xef\xbb\xbf#!/usr/bin/env vorn\n"
                              "const a = 1;\n"
                              "  throw new Error('here');\n");
  ASSERT_TRUE(thrower->InstantiateModule(context(), Resolve).FromJust());
  Local<v8::Promise> result =
      thrower->Evaluate(context()).ToLocalChecked().As<v8::Promise>();
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(result->State(), v8::Promise::kRejected);
  // The rejection did not pass through a TryCatch, so the message is built from the error value
  // itself.
  Local<v8::Message> message = v8::Exception::CreateMessage(isolate(), result->Result());
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 3);
  EXPECT_EQ(ToStdString(message->GetScriptResourceName()), "lines.mjs");
  EXPECT_EQ(ToStdString(message->GetSourceLine(context()).ToLocalChecked()),
            "  throw new Error('here');");
  EXPECT_TRUE(message->GetScriptOrigin().Options().IsModule());
}

TEST_F(ModuleTest, StalledTopLevelAwaitIsFoundWithItsPosition) {
  Local<Module> waiting = Add("waiting.mjs",
                              "export const early = 1;\n"
                              "  await new Promise(() => {});\n"
                              "export const late = 2;\n");
  ASSERT_TRUE(waiting->InstantiateModule(context(), Resolve).FromJust());
  Local<v8::Promise> result =
      waiting->Evaluate(context()).ToLocalChecked().As<v8::Promise>();
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(result->State(), v8::Promise::kPending);
  // Each pair holds a module and a message placed at the await it is stuck on. Nothing resolves
  // the awaited promise, so no number of checkpoints would finish it.
  auto stalled = waiting->GetStalledTopLevelAwaitMessages(isolate());
  ASSERT_EQ(stalled.size(), 1u);
  EXPECT_TRUE(std::get<0>(stalled[0]) == waiting);
  Local<v8::Message> message = std::get<1>(stalled[0]);
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 2);
  EXPECT_EQ(ToStdString(message->GetScriptResourceName()), "waiting.mjs");
  EXPECT_EQ(ToStdString(message->GetSourceLine(context()).ToLocalChecked()),
            "  await new Promise(() => {});");

  // A settled graph has nothing stalled.
  Local<Module> done = Add("done.mjs", "await 1; export const x = 1;");
  ASSERT_TRUE(done->InstantiateModule(context(), Resolve).FromJust());
  done->Evaluate(context()).ToLocalChecked();
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_TRUE(done->GetStalledTopLevelAwaitMessages(isolate()).empty());
}

TEST_F(ModuleTest, CodeCacheKeepsAttributes) {
  const std::string text =
      "import j from './j.json' with { type: 'json' };\nexport const v = "
      "j.value + 1;\n";
  Local<Module> first = Compile("cached.mjs", text).ToLocalChecked();
  std::unique_ptr<ScriptCompiler::CachedData> cache(
      ScriptCompiler::CreateCodeCache(first->GetUnboundModuleScript()));
  ASSERT_NE(cache, nullptr);

  // The copy points into cache's bytes without owning them, so cache has to stay alive through
  // both compilations, while each copy is handed over to the Source in Compile.
  auto* offered = new ScriptCompiler::CachedData(cache->data, cache->length);
  Local<Module> second = Compile("cached.mjs", text, offered).ToLocalChecked();
  EXPECT_FALSE(last_cache_rejected_);
  Local<v8::ModuleRequest> request =
      second->GetModuleRequests()->Get(context(), 0).As<v8::ModuleRequest>();
  Local<FixedArray> attributes = request->GetImportAttributes();
  // The one attribute takes three entries, and 'json' at index 1 shows that the value came through
  // the cache.
  ASSERT_EQ(attributes->Length(), 3);
  EXPECT_EQ(ToStdString(attributes->Get(context(), 1).As<v8::Value>()), "json");

  std::vector<Local<v8::String>> json_names = {Str("default")};
  // Resolve is first asked at instantiation, so registering the dependency after compiling is
  // early enough.
  modules_["./j.json"].Reset(
      isolate(), Module::CreateSyntheticModule(isolate(), Str("./j.json"),
                                               json_names, JsonSteps));
  ASSERT_TRUE(second->InstantiateModule(context(), Resolve).FromJust());
  second->Evaluate(context()).ToLocalChecked();
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(Export(second, "v")->Int32Value(context()).FromJust(), 6);

  // Another text is rejected and compiles from source.
  auto* stale = new ScriptCompiler::CachedData(cache->data, cache->length);
  EXPECT_FALSE(Compile("cached.mjs", "export const v = 2;", stale).IsEmpty());
  EXPECT_TRUE(last_cache_rejected_);
}

}  // namespace
