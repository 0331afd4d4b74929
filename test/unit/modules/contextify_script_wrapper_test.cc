// vm.Script's native side is a collector-owned wrapper: listed in the
// principal realm, freed with its script object, detached at cleanup.
#include <string>

#include "contextify_fixture.h"
#include "vorn_contextify.h"

namespace {

using vorn::CppgcMixin;
using vorn::contextify::ContextifyScript;

class ContextifyScriptWrapperTest : public ContextifyBindingTest {
 protected:
  void Collect() { isolate()->LowMemoryNotification(); }
  size_t Entries() { return realm()->cppgc_wrapper_list()->entry_count(); }
};

TEST_F(ContextifyScriptWrapperTest, ScriptIsListedRunsAndIsFreedWithItsObject) {
  size_t before = Entries();
  {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Value> value =
        Run("globalThis.s = new binding.ContextifyScript('6 * 7', 'a.js'); s");
    ContextifyScript* script = CppgcMixin::Unwrap<ContextifyScript>(value);
    ASSERT_NE(nullptr, script);
    EXPECT_EQ(realm(), script->realm());
    EXPECT_FALSE(script->unbound_script().IsEmpty());
    EXPECT_STREQ("ContextifyScript", script->MemoryInfoName());
  }
  EXPECT_EQ(before + 1, Entries());
  EXPECT_EQ("42", RunToString("s.runInContext(null, -1, true, false, false)"));
  EXPECT_EQ("true", RunToString("s.createCachedData() instanceof Uint8Array"));

  // A script whose compile fails is still wrapped, and collected alike.
  EXPECT_EQ("SyntaxError",
            RunToString("(() => { try { new binding.ContextifyScript('(', "
                        "'b.js'); } catch (e) { return e.name; } })()"));
  EXPECT_EQ(before + 2, Entries());

  Run("delete globalThis.s");
  Collect();
  if (realm()->should_purge_cppgc_wrappers()) Collect();
  EXPECT_FALSE(realm()->should_purge_cppgc_wrappers());
  EXPECT_EQ(before, Entries());
}

TEST_F(ContextifyScriptWrapperTest, CleanupDetachesLiveScripts) {
  v8::HandleScope scope(isolate());
  v8::Local<v8::Value> value =
      Run("globalThis.kept = new binding.ContextifyScript('1', 'c.js'); kept");
  ContextifyScript* script = CppgcMixin::Unwrap<ContextifyScript>(value);
  ASSERT_NE(nullptr, script);
  realm()->RunCleanup();
  EXPECT_EQ(nullptr, script->realm());
  // Still usable by script until the realm goes; freed with the realm's
  // list if its object outlives it.
  EXPECT_EQ("1", RunToString("kept.runInContext(null, -1, true, false, false)"));
}

}  // namespace
