#include <string>

#include "contextify_fixture.h"
#include "vorn_contextify.h"

namespace {

class ContextifyTest : public ContextifyBindingTest {
 protected:
  // The engine's message for `body` compiled as the CommonJS wrapper body.
  std::string WrapperCompileMessage(const std::string& body) {
    SetGlobal("body", Str(body));
    return RunToString(
        "(() => { try { new Function('exports', 'require', 'module',"
        " '__filename', '__dirname', body); return 'compiled'; }"
        " catch (e) { return e.message; } })()");
  }
  // Runs `body` in its own function scope; it returns the result.
  std::string Eval(const std::string& body) {
    return RunToString("(() => {" + body + "})()");
  }
};

// The retry tables hold this engine's own texts: every table entry must
// match what the parser really says for its case, and texts of ordinary
// mistakes must match nothing.
TEST_F(ContextifyTest, RetryTablesMatchTheEnginesMessages) {
  using vorn::contextify::ClassifySyntaxError;
  using vorn::contextify::RetryVerdict;
  struct Case {
    const char* body;
    RetryVerdict verdict;
  };
  const Case cases[] = {
      {"import fs from 'fs';", RetryVerdict::kEsmSyntax},
      {"import { a } from './a.js';", RetryVerdict::kEsmSyntax},
      {"export const a = 1;", RetryVerdict::kEsmSyntax},
      {"export default 1;", RetryVerdict::kEsmSyntax},
      {"console.log(import.meta.url);", RetryVerdict::kEsmSyntax},
      {"const module = 1;", RetryVerdict::kTryAsModule},
      {"let exports = {};", RetryVerdict::kTryAsModule},
      {"const require = 1;", RetryVerdict::kTryAsModule},
      {"const __filename = 'x';", RetryVerdict::kTryAsModule},
      {"class __dirname {}", RetryVerdict::kTryAsModule},
      {"await Promise.resolve(1);", RetryVerdict::kTryAsModule},
      {"for await (const x of []) {}", RetryVerdict::kTryAsModule},
      {"f(a b);", RetryVerdict::kTryAsModule},
      {"const s = \"abc", RetryVerdict::kNo},
      {"let a = ;", RetryVerdict::kNo},
      {"function (", RetryVerdict::kNo},
  };
  for (const Case& c : cases) {
    std::string message = WrapperCompileMessage(c.body);
    EXPECT_EQ(c.verdict, ClassifySyntaxError(message))
        << c.body << " -> " << message;
  }
}

TEST_F(ContextifyTest, CjsLoaderCompileResult) {
  EXPECT_EQ(
      "cachedDataRejected,sourceMapURL,sourceURL,function,canParseAsESM|"
      "false|/app/a.js|function|false|6",
      Eval(
          "const r = binding.compileFunctionForCJSLoader("
          "'return exports + require + module + __filename + __dirname',"
          " '/app/a.js', false, true);"
          "return [Object.keys(r).join(), r.cachedDataRejected, r.sourceURL,"
          " typeof r.function, r.canParseAsESM,"
          " r.function(1, 2, 1, 1, 1)].join('|')"));
}

TEST_F(ContextifyTest, CjsLoaderRetryDecision) {
  // ES module syntax: retry, no function.
  EXPECT_EQ("true|undefined",
            Eval("const r = binding.compileFunctionForCJSLoader("
                 "'import x from \"y\";', '/app/m.js', false, true);"
                 "return [r.canParseAsESM, typeof r.function].join('|')"));
  // A wrapper collision that is valid as a module: retry.
  EXPECT_EQ("true", RunToString("binding.compileFunctionForCJSLoader("
                                "'const require = 1;', '/app/r.js', false,"
                                " true).canParseAsESM"));
  // An ordinary syntax error is thrown, with the line and a caret in front
  // of the stack.
  std::string thrown = Eval(
      "let out; try { binding.compileFunctionForCJSLoader("
      "'let a = 1;\\nlet b = ;', '/app/bad.js', false, true); }"
      " catch (e) { out = e.name + '|' + e.stack.split('\\n').slice(0, 3)"
      ".join('|'); } return out;");
  EXPECT_EQ(0u, thrown.find("SyntaxError|/app/bad.js:2|let b = ;|")) << thrown;
  // A generic text that is not valid as a module either: thrown.
  EXPECT_EQ("SyntaxError",
            Eval("let n; try { binding.compileFunctionForCJSLoader("
                 "'f(a b);', '/app/c.js', false, true); } catch (e) {"
                 " n = e.name; } return n;"));
  // Detection off: the first error is thrown.
  EXPECT_EQ("SyntaxError",
            Eval("let n; try { binding.compileFunctionForCJSLoader("
                 "'export const a = 1;', '/app/d.js', false, false); }"
                 " catch (e) { n = e.name; } return n;"));
}

// The loader's own compile gives the function alone, undefined where the
// text is to load as an ES module, and throws as the record-making compile
// does.
TEST_F(ContextifyTest, CommonJSWrapperCompile) {
  struct Case {
    const char* source;
    bool detect;
    const char* expected;
  };
  const Case cases[] = {
      {"return exports + require + module + __filename + __dirname", true,
       "function|6"},
      {"return exports + require + module + __filename + __dirname", false,
       "function|6"},
      {"import x from \\\"y\\\";", true, "undefined"},
      {"const require = 1;", true, "undefined"},
      {"export const a = 1;", false, "threw SyntaxError"},
      {"f(a b);", true, "threw SyntaxError"},
      {"let a = 1;\\nlet b = ;", true, "threw SyntaxError"},
  };
  for (const Case& c : cases) {
    std::string script =
        std::string("let out; try { const f = binding.compileCommonJSWrapper(\"") +
        c.source + "\", '/app/w.js', " + (c.detect ? "true" : "false") +
        "); out = typeof f === 'function' ? 'function|' + f(1, 2, 1, 1, 1)"
        " : String(f); } catch (e) { out = 'threw ' + e.name; } return out;";
    EXPECT_EQ(c.expected, Eval(script)) << c.source;
  }
  // Arguments of the wrong kind are refused.
  EXPECT_EQ("threw",
            Eval("let out = 'ok'; try { binding.compileCommonJSWrapper("
                 "'1', '/app/x.js', 'yes'); } catch (e) { out = 'threw'; }"
                 " return out;"));
}

TEST_F(ContextifyTest, ContainsModuleSyntax) {
  struct Case {
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {"binding.containsModuleSyntax('module.exports = 1', '/a.js')", "false"},
      {"binding.containsModuleSyntax('export const a = 1', '/a.js')", "true"},
      {"binding.containsModuleSyntax('const module = 1', '/a.js')", "true"},
      {"binding.containsModuleSyntax('const module = 1', '/a.js',"
       " 'file:///a.js', 'no CJS variables')",
       "false"},
      {"binding.containsModuleSyntax('let a = ;', '/a.js')", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, RunToString(c.call)) << c.call;
}

TEST_F(ContextifyTest, ScriptsRunAndCacheTheirCode) {
  EXPECT_EQ("42|true|true",
            Eval("const sym = Symbol('id');"
                        "const s = new binding.ContextifyScript('40 + 2',"
                        " 'x.js', 0, 0, undefined, true, undefined, sym);"
                        "const again = new binding.ContextifyScript('40 + 2',"
                        " 'x.js', 0, 0, s.cachedData, false, undefined, sym);"
                        "return [s.runInContext(null, -1, true, false, false),"
                        " s.cachedDataProduced, again.cachedDataRejected ==="
                        " false].join('|')"));
  EXPECT_EQ("true",
            Eval("const other = new binding.ContextifyScript("
                        "'1 + 1', 'y.js', 0, 0, new Uint8Array([1, 2, 3]),"
                        " false, undefined, Symbol());"
                        "return other.cachedDataRejected;"));
  // A receiver that is not a script is refused before anything runs.
  EXPECT_EQ("TypeError",
            Eval("let c; const s2 = new binding.ContextifyScript('1',"
                        " 'z.js');"
                        "const fake = new binding.ContextifyScript('2', 'w.js');"
                        "try { s2.runInContext.call(Object.create(fake), null,"
                        " -1, true, false, false); c = 'none'; } catch (e) {"
                        " c = e.name; } return String(c);"));
}

TEST_F(ContextifyTest, CompileFunctionWithParams) {
  EXPECT_EQ("7|f.js|function",
            Eval("const r = binding.compileFunction('return a + b',"
                        " 'f.js', 0, 0, undefined, false, undefined,"
                        " undefined, ['a', 'b'], Symbol());"
                        "return [r.function(3, 4), r.sourceURL, typeof r.function]"
                        ".join('|')"));
}

}  // namespace
