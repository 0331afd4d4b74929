#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "env_fixture.h"

namespace vorn::util {
// Declared here by hand, so the signature must stay equal to the definition's or the test will not
// link.
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

class UtilBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::util::Initialize(binding, v8::Undefined(isolate()), context(),
                           nullptr);
    SetGlobal("util", binding);
  }
  // Rows run in order in one context, so a row can use names that an earlier one declared, such as
  // px below. For the same reason a test can declare a const name only once.
  void ExpectAll(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [expression, expected] : cases) {
      EXPECT_EQ(expected, RunToString(expression)) << expression;
    }
  }
};

TEST_F(UtilBindingTest, PromiseAndProxyDetails) {
  // The first entry is the promise's state: 0 pending, 1 fulfilled, 2 rejected; a pending promise
  // has no second entry. The empty catch keeps the rejection from counting as unhandled. For a
  // proxy, true or no second argument gives target and handler, while false and even the truthy 1
  // give the bare target.
  ExpectAll({
      {"JSON.stringify(util.getPromiseDetails(new Promise(() => {})))", "[0]"},
      {"JSON.stringify(util.getPromiseDetails(Promise.resolve(7)))", "[1,7]"},
      {"const p = Promise.reject('no'); p.catch(() => {});"
       "JSON.stringify(util.getPromiseDetails(p))",
       "[2,\"no\"]"},
      {"String(util.getPromiseDetails({ then() {} }))", "undefined"},
      {"const t = { a: 1 }, h = { b: 2 }, px = new Proxy(t, h);"
       "const d = util.getProxyDetails(px); d[0] === t && d[1] === h",
       "true"},
      {"util.getProxyDetails(px, true).length", "2"},
      {"util.getProxyDetails(px, false) === t", "true"},
      {"util.getProxyDetails(px, 1) === t", "true"},
      {"String(util.getProxyDetails({}))", "undefined"},
      {"util.constants.kRejected + ',' + util.constants.SKIP_SYMBOLS", "2,16"},
  });
}

TEST_F(UtilBindingTest, ParseEnv) {
  // The keys come out sorted, A before B, though B is first in the text, and the later B=3
  // replaces B=2. An empty string is valid input, but a missing argument is refused just like a
  // number.
  ExpectAll({
      {"const e = util.parseEnv('B=2\\nA=1\\n# c\\nB=3\\nQ=\"x y\"\\n');"
       "Object.getPrototypeOf(e) === null && JSON.stringify(e)",
       "{\"A\":\"1\",\"B\":\"3\",\"Q\":\"x y\"}"},
      {"JSON.stringify(util.parseEnv(''))", "{}"},
      {"try { util.parseEnv(1) } catch (e) { e.code }",
       "ERR_INVALID_ARG_TYPE"},
      {"try { util.parseEnv() } catch (e) { e.code }",
       "ERR_INVALID_ARG_TYPE"},
  });
}

TEST_F(UtilBindingTest, GuessHandleType) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  int sockets[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
  int file = open("/proc/self/exe", O_RDONLY);
  ASSERT_GE(file, 0);
  // Gives a number that was a valid descriptor a moment ago but is now closed. Nothing may open a
  // descriptor before the query below, or the system could hand out the same number again.
  int closed = dup(file);
  close(closed);
  // A pipe and a Unix stream socket share one answer, 4. A closed descriptor gets an answer too,
  // 5, whereas a negative number throws.
  ExpectAll({
      {"util.guessHandleType(" + std::to_string(pipe_fds[0]) + ")", "4"},
      {"util.guessHandleType(" + std::to_string(sockets[0]) + ")", "4"},
      {"util.guessHandleType(" + std::to_string(file) + ")", "3"},
      {"util.guessHandleType(" + std::to_string(closed) + ")", "5"},
      {"try { util.guessHandleType(-1) } catch (e) { e.code }",
       "ERR_OUT_OF_RANGE"},
  });
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(sockets[0]);
  close(sockets[1]);
  close(file);
}

TEST_F(UtilBindingTest, InspectionHelpers) {
  // With true as second argument, previewEntries wraps the flat entry list together with a flag
  // that says they are key and value pairs. In the property rows, o has b, a symbol and index 0,
  // so 2 remain without the index; an array's length is not enumerable, so [1, 2] gives 0. The
  // count of 22 private symbols is fixed here and must change whenever one is added or removed.
  ExpectAll({
      {"JSON.stringify(util.previewEntries(new Map([[1, 'a'], [2, 'b']]),"
       " true))",
       "[[1,\"a\",2,\"b\"],true]"},
      {"JSON.stringify(util.previewEntries(new Set(['x'])))", "[\"x\"]"},
      {"String(util.previewEntries(1))", "undefined"},
      {"const o = { b: 1, [Symbol('s')]: 2 }; o[0] = 3;"
       "util.getOwnNonIndexProperties(o, util.constants.ALL_PROPERTIES)"
       ".length",
       "2"},
      {"util.getOwnNonIndexProperties([1, 2], "
       "util.constants.ONLY_ENUMERABLE).length",
       "0"},
      {"util.getOwnNonIndexProperties({ a: 1, [Symbol()]: 1 },"
       " util.constants.SKIP_SYMBOLS).join()",
       "a"},
      {"util.getConstructorName(new (class Foo {})())", "Foo"},
      {"util.getConstructorName(Object.create(null))", "Object"},
      // Private keys are engine objects here, not symbols.
      {"util.privateSymbols.arrow_message_private_symbol != null", "true"},
      {"Object.keys(util.privateSymbols).length", "22"},
      {"util.shouldAbortOnUncaughtToggle instanceof Uint32Array", "true"},
      {"util.arrayBufferViewHasBuffer(new Uint8Array(new ArrayBuffer(4)))",
       "true"},
      {"util.constructSharedArrayBuffer(8).byteLength", "8"},
      {"try { util.constructSharedArrayBuffer(-1) } catch (e) {"
       " e instanceof RangeError && e.message }",
       "Invalid array buffer length"},
      {"util.sleep(1); 'slept'", "slept"},
  });
}

TEST_F(UtilBindingTest, StackHelpers) {
  // The script needs a name of its own: the path shows up in the reported frames, and its
  // vorn_modules folder is what isInsideVornModules must notice.
  v8::ScriptOrigin origin(Str("/app/vorn_modules/pkg/index.js"));
  v8::Local<v8::Value> result =
      v8::Script::Compile(
          context(),
          Str("function inner() { return util.getCallSites(2); }\n"
              "function outer() { return inner(); }\n"
              "const sites = outer();\n"
              "function where() { return util.getCallerLocation(); }\n"
              "function caller() { return where(); }\n"
              "JSON.stringify([sites.map((s) => [s.functionName, s.scriptName,"
              " s.lineNumber, s.column === s.columnNumber,"
              " Object.getPrototypeOf(s)]), caller(),"
              " util.isInsideVornModules()])"),
          &origin)
          .ToLocalChecked()
          ->Run(context())
          .ToLocalChecked();
  EXPECT_EQ(
      "[[[\"outer\",\"/app/vorn_modules/pkg/index.js\",2,true,null],"
      "[\"\",\"/app/vorn_modules/pkg/index.js\",3,true,null]],"
      "[5,28,\"/app/vorn_modules/pkg/index.js\"],true]",
      vorn::Utf8Value(isolate(), result).ToString());
  EXPECT_EQ("false", RunToString("util.isInsideVornModules()"));
}

TEST_F(UtilBindingTest, LazyPropertiesLoadTheirModuleOnFirstRead) {
  // Counts its calls in `loads`, so the rows below can tell when a module is really loaded.
  realm()->set_builtin_module_require(Function(
      "function(id) { globalThis.loads = (globalThis.loads || 0) + 1;"
      " return { answer: id + ':42', hidden: 1 }; }"));
  // Defining the property loads nothing, so loads is still undefined; two reads then give the same
  // value with a single load. The final false makes a property that Object.keys skips but that can
  // still be read.
  ExpectAll({
      {"const t = {}; util.defineLazyProperties(t, 'mod', ['answer']);"
       "globalThis.t = t; String(globalThis.loads)",
       "undefined"},
      {"t.answer + ',' + t.answer + ',' + loads", "mod:42,mod:42,1"},
      {"const h = {}; util.defineLazyProperties(h, 'm2', ['hidden'], false);"
       "Object.keys(h).length + ',' + h.hidden",
       "0,1"},
  });
}

}  // namespace
