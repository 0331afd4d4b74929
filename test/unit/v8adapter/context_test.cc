// Isolates and contexts: data slots, embedder data that survives
// collections, code generation from strings, stack limits.
#include <string>
#include <thread>
#include <vector>

#include "adapter_fixture.h"
#include "v8-global-watch.h"

namespace {

using v8::Local;

class ContextTest : public AdapterTest {};

TEST_F(ContextTest, IsolateDataSlotsAndCurrentIsolate) {
  int marker = 0;
  // The slot holds a bare pointer to a local, good only while this test runs. Slot 1 is read as
  // well, to show that setting slot 2 does not reach its neighbour and that an unset slot reads as
  // null.
  isolate()->SetData(2, &marker);
  EXPECT_EQ(isolate()->GetData(2), &marker);
  EXPECT_EQ(isolate()->GetData(1), nullptr);
  EXPECT_EQ(v8::Isolate::GetCurrent(), isolate());
  EXPECT_EQ(v8::Isolate::TryGetCurrent(), isolate());
  EXPECT_TRUE(isolate()->InContext());
}

TEST_F(ContextTest, EmbedderDataSurvivesCollections) {
  int native = 0;
  {
    // Closing this scope drops the local handle, so afterwards the context's slot is what keeps
    // the object alive. Without the scope the handle would hide a slot that the collector fails to
    // trace.
    v8::HandleScope inner(isolate());
    Local<v8::Object> object = v8::Object::New(isolate());
    ASSERT_TRUE(object->Set(context(), Str("kept"), Str("yes")).FromJust());
    // Setting the highest index first grows the fields to 34 + 1 = 35. Index 33 then fits without
    // growing them, which gives the count expected below.
    context()->SetEmbedderData(34, object);
    context()->SetAlignedPointerInEmbedderData(33, &native);
  }
  EXPECT_EQ(context()->GetNumberOfEmbedderDataFields(), 35u);
  // Makes many short-lived objects, so that the collections have garbage to clear around the kept
  // one.
  Run("for (let i = 0; i < 300000; i++) ({i});");
  CollectAllGarbage();
  CollectAllGarbage();
  Local<v8::Value> kept = context()->GetEmbedderData(34);
  ASSERT_TRUE(kept->IsObject());
  EXPECT_EQ(ToStdString(kept.As<v8::Object>()->Get(context(), Str("kept")).ToLocalChecked()), "yes");
  EXPECT_EQ(context()->GetAlignedPointerFromEmbedderData(33), &native);
  // Index 5 lies within the 35 fields but was never set; index 99 lies past the end. Both must
  // read as null, or as undefined for a value, and not fail.
  EXPECT_EQ(context()->GetAlignedPointerFromEmbedderData(5), nullptr);
  EXPECT_EQ(context()->GetAlignedPointerFromEmbedderData(99), nullptr);
  EXPECT_TRUE(context()->GetEmbedderData(99)->IsUndefined());
}

TEST_F(ContextTest, ContextsAreSeparateRealmsSharingObjects) {
  Local<v8::Context> other = v8::Context::New(isolate());
  EXPECT_FALSE(other->Global() == context()->Global());
  EXPECT_EQ(other->GetIsolate(), isolate());
  {
    v8::Context::Scope scope(other);
    // A top-level var becomes a property of the global of the context it runs in. The main context
    // must not see it by name, yet can read it through the other global once that object is handed
    // over.
    Run("var onlyHere = 1", other);
    EXPECT_TRUE(isolate()->GetCurrentContext() == other);
    EXPECT_TRUE(isolate()->GetEnteredOrMicrotaskContext() == other);
  }
  EXPECT_EQ(RunString("typeof onlyHere"), "undefined");
  ASSERT_TRUE(context()->Global()->Set(context(), Str("otherGlobal"), other->Global()).FromJust());
  EXPECT_EQ(RunString("String(otherGlobal.onlyHere)"), "1");
  // Each realm has its own built-ins, so the two Array constructors differ even though objects
  // pass freely between the contexts.
  EXPECT_EQ(RunString("String(otherGlobal.Array === Array)"), "false");
  EXPECT_EQ(RunString("typeof WeakRef + typeof FinalizationRegistry + typeof SharedArrayBuffer"),
            "functionfunctionfunction");
  other->SetSecurityToken(Str("token"));
  EXPECT_EQ(ToStdString(other->GetSecurityToken()), "token");
}

// A watched global reports every property added after Watch, from script
// (declarations, assignments in later calls, defineProperty) and from the
// embedder; nothing once cleared; ordinary contexts report nothing.
TEST_F(ContextTest, WatchedGlobalsReportAddedProperties) {
  struct Count {
    int calls = 0;
  } count;
  // Captures nothing, so that it can be passed as a plain function pointer; the counter travels
  // through the data argument. The counter must live for as long as the global is watched.
  auto callback = [](v8::Isolate*, void* data) { static_cast<Count*>(data)->calls++; };
  Local<v8::Context> watched = v8::GlobalWatch::NewContext(isolate(), nullptr);
  ASSERT_FALSE(watched.IsEmpty());
  Run("var before = 1", watched);
  v8::GlobalWatch::Watch(watched, callback, &count);
  EXPECT_EQ(count.calls, 0);
  // Four new names, a, b, c and d, give four calls. The name before was added ahead of Watch and
  // is not counted.
  Run("var a = 1; b = 2; globalThis.c = 3; function d() {}", watched);
  EXPECT_EQ(count.calls, 4);
  Run("b = 5; a = 6; before = 7", watched);  // existing: not reported
  EXPECT_EQ(count.calls, 4);
  // Adds only later, which takes the count from 4 to 5. The body does not run yet, so made and e
  // are not there to report.
  Run("globalThis.later = () => { made = 1; Object.defineProperty(globalThis, 'e', {value: 1}); }",
      watched);
  EXPECT_EQ(count.calls, 5);
  ASSERT_TRUE(watched->Global()->Set(context(), Str("fromEmbedder"), Str("x")).FromJust());
  EXPECT_EQ(count.calls, 6);
  // A function of the context called from here adds to its own global.
  ASSERT_TRUE(context()->Global()->Set(context(), Str("w"), watched->Global()).FromJust());
  // The undeclared made goes to the global of the realm where the function was created, not to the
  // caller's. With e that is two more reports, 6 + 2 = 8.
  Run("w.later()");
  EXPECT_EQ(count.calls, 8);
  EXPECT_EQ(RunString("String(w.made + w.e)"), "2");
  v8::GlobalWatch::Clear(watched);
  Run("cleared = 1", watched);
  EXPECT_EQ(count.calls, 8);

  Local<v8::Context> plain = v8::Context::New(isolate());
  v8::GlobalWatch::Watch(plain, callback, &count);
  Run("plainGlobal = 1", plain);
  EXPECT_EQ(count.calls, 8);
}

// A watched global's resolver is asked for string names the global lacks as
// its own (inherited ones too, before its prototype is searched); what it
// defines is found, an answer
// of true without a definition finds nothing, its exception is the
// lookup's; nothing is asked once cleared or of an ordinary context.
TEST_F(ContextTest, WatchedGlobalsAskTheirResolverForMissingNames) {
  Local<v8::Context> watched = v8::GlobalWatch::NewContext(isolate(), nullptr);
  ASSERT_FALSE(watched.IsEmpty());
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), Str("w"), watched->Global())
                  .FromJust());
  // Created in the main context, so its own names, such as asked and w, are looked up there and do
  // not bring the resolver back into itself. The log of names shows exactly which lookups reached
  // it.
  Local<v8::Value> resolver =
      Run("var asked = [];"
          "(name) => {"
          "  asked.push(name);"
          "  if (name === 'bad') throw new Error('resolver threw');"
          "  if (name === 'liar') return true;"
          "  if (!name.startsWith('r_')) return false;"
          "  Object.defineProperty(w, name, { value: name.toUpperCase(), "
          "configurable: true });"
          "  return true;"
          "}");
  ASSERT_TRUE(resolver->IsFunction());
  v8::GlobalWatch::SetResolver(watched, resolver.As<v8::Function>());
  // The cases share one global and run in order. Array is the global's own and is not asked for;
  // toString is inherited, so the resolver is asked first and its false lets the prototype answer.
  // The last case finds r_one already defined by the first, so the name appears once in the log.
  const char* cases[][2] = {
      {"r_one", "R_ONE"},
      {"'r_two' in globalThis", "true"},
      {"typeof nope", "undefined"},
      {"typeof liar", "undefined"},
      {"typeof Array + typeof toString", "functionfunction"},
      {"try { bad; 'no' } catch (e) { e.message }", "resolver threw"},
      {"r_one + r_one", "R_ONER_ONE"},
  };
  for (const auto& c : cases) {
    Local<v8::Value> result = Run(c[0], watched);
    // An empty result means the script threw; the marker text keeps the empty handle from being
    // converted.
    EXPECT_EQ(result.IsEmpty() ? "<threw>" : ToStdString(result), c[1]) << c[0];
  }
  EXPECT_EQ(RunString("asked.join()"), "r_one,r_two,nope,liar,toString,bad");
  v8::GlobalWatch::Clear(watched);
  // The resolver would define any name starting with r_, so undefined here, with an unchanged log
  // below, shows that it was not called.
  EXPECT_EQ(ToStdString(Run("typeof r_three", watched)), "undefined");
  Local<v8::Context> plain = v8::Context::New(isolate());
  v8::GlobalWatch::SetResolver(plain, resolver.As<v8::Function>());
  EXPECT_EQ(ToStdString(Run("typeof r_four", plain)), "undefined");
  EXPECT_EQ(RunString("asked.join()"), "r_one,r_two,nope,liar,toString,bad");
}

// At file level because Decide is a plain function and its signature has no data argument to carry
// the choice.
bool allow_from_callback = false;

// Fills in the verdict only. With no modified source set, the engine compiles the string as it was
// given.
v8::ModifyCodeGenerationFromStringsResult Decide(Local<v8::Context> context, Local<v8::Value> source,
                                                 bool is_code_like) {
  v8::ModifyCodeGenerationFromStringsResult result;
  result.codegen_allowed = allow_from_callback;
  return result;
}

TEST_F(ContextTest, CodeGenerationFromStringsCanBeForbidden) {
  EXPECT_TRUE(context()->IsCodeGenerationFromStringsAllowed());
  EXPECT_EQ(RunString("String(eval('1 + 1'))"), "2");
  context()->AllowCodeGenerationFromStrings(false);
  EXPECT_EQ(RunString("try { eval('1'); 'ran' } catch (e) { e.name }"), "EvalError");
  EXPECT_EQ(RunString("try { new Function('return 1')(); 'ran' } catch (e) { e.name }"),
            "EvalError");
  EXPECT_EQ(RunString("'plain code still runs'"), "plain code still runs");
  // The context's own flag stays false from here on, so the two evals below show the callback's
  // answer deciding in both directions.
  isolate()->SetModifyCodeGenerationFromStringsCallback(Decide);
  allow_from_callback = true;
  EXPECT_EQ(RunString("String(eval('3'))"), "3");
  allow_from_callback = false;
  EXPECT_EQ(RunString("try { eval('1'); 'ran' } catch (e) { e.name }"), "EvalError");
}

TEST_F(ContextTest, DeepRecursionThrowsInsteadOfOverflowing) {
  // The addition after the call keeps every frame needed, so the stack really grows. Any Error
  // will do, since engines differ in the type they throw here; the point is that script can catch
  // it and the process lives on.
  EXPECT_EQ(RunString("function down(n) { return down(n + 1) + 1; }"
                      "try { down(0); 'returned' } catch (e) { e instanceof Error ? 'caught' : typeof e }"),
            "caught");
}

// Isolates of its own, without the fixture's: only the engine is shared.
class IsolateLifecycleTest : public AdapterTest {
 protected:
  // Does not call the base version, so tests in this class must not use isolate() or context() and
  // have to make their own.
  void SetUp() override {}
  void TearDown() override {}
};

TEST_F(IsolateLifecycleTest, ManyIsolatesComeAndGo) {
  for (int i = 0; i < 3; ++i) {
    v8::Isolate::CreateParams params;
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope scope(isolate);
      Local<v8::Context> context = v8::Context::New(isolate);
      v8::Context::Scope context_scope(context);
      Local<v8::Object> object = v8::Object::New(isolate);
      EXPECT_TRUE(object->Set(context, v8::Integer::New(isolate, 0), v8::True(isolate)).FromJust());
      v8::Global<v8::Object> left_over(isolate, object);
      // Weak with no callback, and destroyed at the end of this block while still weak. Destroying
      // it here also releases its slot before the isolate goes away.
      left_over.SetWeak();
    }
    // Stands outside the block because handles and scopes must be gone, and the isolate exited,
    // before it is disposed of.
    isolate->Dispose();
  }
  EXPECT_EQ(v8::Isolate::TryGetCurrent(), nullptr);
}

TEST_F(ContextTest, IsolatesOnOtherThreadsRunBesideTheMainOne) {
  // Each thread makes its own isolate (sharing the main runtime's
  // immutable parts) and uses it while the main isolate stays alive.
  std::vector<std::string> results(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // The index is captured by value because the loop goes on changing it. The results are
    // captured by reference, which holds because the threads are joined before the vector goes out
    // of scope.
    threads.emplace_back([t, &results] {
      v8::Isolate::CreateParams params;
      v8::Isolate* isolate = v8::Isolate::New(params);
      {
        v8::Isolate::Scope isolate_scope(isolate);
        v8::HandleScope scope(isolate);
        Local<v8::Context> context = v8::Context::New(isolate);
        v8::Context::Scope context_scope(context);
        // The numbers 0 to 100 add up to 5050, and the factor t + 1 makes it 5050, 10100 and
        // 15150. A result in the wrong place would therefore show.
        std::string source = "let s = 0; for (let i = 0; i <= 100; i++) s += i; s * " + std::to_string(t + 1);
        Local<v8::String> text = v8::String::NewFromUtf8(isolate, source.c_str()).ToLocalChecked();
        Local<v8::Value> value =
            v8::Script::Compile(context, text).ToLocalChecked()->Run(context).ToLocalChecked();
        // Copies the text into a std::string, which remains valid after the isolate that made it
        // is disposed of.
        results[t] = *v8::String::Utf8Value(isolate, value);
      }
      isolate->Dispose();
    });
  }
  // Runs before the joins, so the main isolate is in use while the others may still be working.
  EXPECT_EQ(RunString("'main ' + (6 * 7)"), "main 42");
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, (std::vector<std::string>{"5050", "10100", "15150"}));
}

}  // namespace
