// Compiling and running scripts and functions.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapter_fixture.h"
#include "v8-code-coverage.h"
#include "v8-start-up-code-cache.h"

namespace {

class ScriptTest : public AdapterTest {
 protected:
  v8::MaybeLocal<v8::Function> CompileFunction(const char* body, const char* name, int line_offset,
                                               int column_offset,
                                               std::initializer_list<const char*> parameters = {},
                                               std::vector<v8::Local<v8::Object>> extensions = {},
                                               v8::ScriptCompiler::CompileOptions options =
                                                   v8::ScriptCompiler::kNoCompileOptions) {
    v8::ScriptOrigin origin(Str(name), line_offset, column_offset);
    v8::ScriptCompiler::Source source(Str(body), origin);
    std::vector<v8::Local<v8::String>> names;
    for (const char* parameter : parameters) names.push_back(Str(parameter));
    return v8::ScriptCompiler::CompileFunction(context(), &source, names.size(), names.data(),
                                               extensions.size(), extensions.data(), options);
  }

  v8::Local<v8::Value> Call(v8::Local<v8::Function> function,
                            std::initializer_list<v8::Local<v8::Value>> arguments = {}) {
    std::vector<v8::Local<v8::Value>> argv(arguments);
    return function->Call(context(), v8::Undefined(isolate()), static_cast<int>(argv.size()),
                          argv.data())
        .ToLocalChecked();
  }

  v8::Local<v8::Value> RunNamed(const char* source, const char* name,
                                v8::ScriptCompiler::CompileOptions options =
                                    v8::ScriptCompiler::kNoCompileOptions) {
    v8::ScriptOrigin origin(Str(name));
    v8::ScriptCompiler::Source compile_source(Str(source), origin);
    return v8::ScriptCompiler::Compile(context(), &compile_source, options)
        .ToLocalChecked()
        ->Run(context())
        .ToLocalChecked();
  }
};

TEST_F(ScriptTest, CompileFunctionTakesParametersAndExtensions) {
  v8::Local<v8::Function> add = CompileFunction("return a + b;", "add.js", 0, 0, {"a", "b"})
                                    .ToLocalChecked();
  EXPECT_EQ(ToStdString(Call(add, {v8::Integer::New(isolate(), 2), v8::Integer::New(isolate(), 3)})),
            "5");
  EXPECT_EQ(ToStdString(add->GetName()), "");

  v8::Local<v8::Object> outer = Run("({ x: 'outer', onlyOuter: 1 })").As<v8::Object>();
  v8::Local<v8::Object> inner = Run("({ x: 'inner' })").As<v8::Object>();
  v8::Local<v8::Function> scoped =
      CompileFunction("return x + ':' + onlyOuter;", "ext.js", 0, 0, {}, {outer, inner})
          .ToLocalChecked();
  // Each extension is nested inside the one before it.
  EXPECT_EQ(ToStdString(Call(scoped)), "inner:1");
}

// A body may start with a hashbang line (a script run as a program); only
// the very first characters count, and positions after it stay put.
TEST_F(ScriptTest, CompileFunctionTakesALeadingHashbangLine) {
  v8::Local<v8::Function> f =
      CompileFunction("#!/usr/bin/env vorn\nreturn a * 2;", "hashbang.js", 0, 0, {"a"})
          .ToLocalChecked();
  EXPECT_EQ(ToStdString(Call(f, {v8::Integer::New(isolate(), 21)})), "42");
  v8::Local<v8::Function> thrower =
      CompileFunction("#!/usr/bin/env vorn\n\n  throw new Error('x');", "hashbang.js", 0, 0)
          .ToLocalChecked();
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(thrower->Call(context(), v8::Undefined(isolate()), 0, nullptr).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(try_catch.Message()->GetLineNumber(context()).FromJust(), 3);
  try_catch.Reset();
  // Anywhere else it is still a syntax error.
  EXPECT_TRUE(CompileFunction(" #!/x\nreturn 1;", "late.js", 0, 0).IsEmpty());
  EXPECT_TRUE(CompileFunction("return 1;\n#!/x", "late.js", 0, 0).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

// A byte order mark may come first (V8 skips it before a hashbang); scripts
// and function bodies take the pair, positions after it stay put.
TEST_F(ScriptTest, ByteOrderMarkThenHashbangCompiles) {
  const char* kBom = "\xef\xbb\xbf";
  std::string script = std::string(kBom) + "#!/usr/bin/env vorn\n21 * 2";
  EXPECT_EQ(ToStdString(RunNamed(script.c_str(), "bom.js")), "42");
  std::string body = std::string(kBom) + "#!/usr/bin/env vorn\n\n  throw new Error('x');";
  v8::Local<v8::Function> thrower = CompileFunction(body.c_str(), "bom.js", 0, 0).ToLocalChecked();
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(thrower->Call(context(), v8::Undefined(isolate()), 0, nullptr).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(try_catch.Message()->GetLineNumber(context()).FromJust(), 3);
  try_catch.Reset();
  // The mark alone changes nothing else: a hashbang after a blank is wrong.
  std::string late = std::string(kBom) + " #!/x\n1";
  v8::ScriptCompiler::Source source(Str(late.c_str()), v8::ScriptOrigin(Str("late.js")));
  EXPECT_TRUE(v8::ScriptCompiler::Compile(context(), &source).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ScriptTest, CompileFunctionKeepsNonAsciiTextWhole) {
  struct Case {
    const char* body;  // UTF-8
    const char* result;
  };
  // Latin-1 only (the engine keeps such a string in one byte a character),
  // then beyond Latin-1: every character stays one.
  const Case cases[] = {
      {"return '\xc3\xa9t\xc3\xa9'.length + ':caf\xc3\xa9';", "3:caf\xc3\xa9"},
      {"return '\xc3\xa9\xe2\x82\xac'.length + ':caf\xc3\xa9';", "2:caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    v8::ScriptCompiler::Source source(
        v8::String::NewFromUtf8(isolate(), c.body).ToLocalChecked());
    v8::Local<v8::Function> fn =
        v8::ScriptCompiler::CompileFunction(context(), &source).ToLocalChecked();
    EXPECT_EQ(ToStdString(Call(fn)), c.result) << c.body;
  }
}

struct LineCase {
  const char* body;
  int line_offset;
  int column_offset;
  int error_line;    // Message line (1-based)
  int error_column;  // Message start column (0-based)
  const char* stack_top;
};

// A function body's lines count from the origin's line offset, like a
// script's: line 1 of the body is line_offset + 1.
TEST_F(ScriptTest, CompileFunctionLineNumbersMatchTheSource) {
  // Columns are the engine's (the `new` of the thrown error). A column
  // offset is not applied to a body's first line: the engine's function
  // compiler puts it on the header line it writes itself.
  const LineCase cases[] = {
      {"throw new Error('x');", 0, 0, 1, 6, "at lines.js:1:7"},
      {"let a = 1;\nlet b = 2;\n  throw new Error('x');", 0, 0, 3, 8, "at lines.js:3:9"},
      {"let a = 1;\nthrow new Error('x');", 10, 0, 12, 6, "at lines.js:12:7"},
      {"throw new Error('x');", 3, 4, 4, 6, "at lines.js:4:7"},
      {"\n\nfunction inner() { throw new Error('x'); }\ninner();", 100, 0, 103, 25,
       "at inner (lines.js:103:26)"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.body);
    v8::HandleScope scope(isolate());
    v8::Local<v8::Function> function =
        CompileFunction(c.body, "lines.js", c.line_offset, c.column_offset).ToLocalChecked();
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(function->Call(context(), v8::Undefined(isolate()), 0, nullptr).IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    v8::Local<v8::Message> message = try_catch.Message();
    EXPECT_EQ(message->GetLineNumber(context()).FromJust(), c.error_line);
    EXPECT_EQ(message->GetStartColumn(), c.error_column);
    std::string stack = ToStdString(try_catch.StackTrace(context()).ToLocalChecked());
    EXPECT_NE(stack.find(c.stack_top), std::string::npos) << stack;
    // The source line comes from the body text.
    std::string line = ToStdString(message->GetSourceLine(context()).ToLocalChecked());
    EXPECT_NE(line.find("throw new Error('x')"), std::string::npos) << line;
  }
  // Syntax errors in a body are placed the same way.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(CompileFunction("\n\n  let = = 2;", "syntax.js", 7, 0).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(try_catch.Message()->GetLineNumber(context()).FromJust(), 10);
  EXPECT_EQ(ToStdString(try_catch.Message()->GetSourceLine(context()).ToLocalChecked()),
            "  let = = 2;");
}

// A body cut short is reported by the engine on the closing line it adds
// itself; the message names the body's last line instead, caret on its last character.
TEST_F(ScriptTest, CompileFunctionErrorAtEndOfBodyStaysInTheText) {
  struct Case {
    const char* body;
    int line;
    int column;
    const char* source_line;
  };
  const Case cases[] = {
      {"const a = 1;\nfunction f() {\n  return 2;\n", 3, 10, "  return 2;"},
      {"let x = (", 1, 8, "let x = ("},
      {"let y = [1,\n\n\n", 1, 10, "let y = [1,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(CompileFunction(c.body, "cut.js", 0, 0).IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    v8::Local<v8::Message> message = try_catch.Message();
    EXPECT_EQ(message->GetLineNumber(context()).FromJust(), c.line);
    EXPECT_EQ(message->GetStartColumn(), c.column);
    EXPECT_EQ(ToStdString(message->GetSourceLine(context()).ToLocalChecked()), c.source_line);
  }
}

// The messages of the compile errors that tell a CommonJS text from an ES
// module use V8's wording.
TEST_F(ScriptTest, ModuleSyntaxErrorsUseV8Wording) {
  struct Case {
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {"import fs from 'fs';", "Uncaught SyntaxError: Cannot use import statement outside a module"},
      {"export const a = 1;", "Uncaught SyntaxError: Unexpected token 'export'"},
      {"console.log(import.meta.url);",
       "Uncaught SyntaxError: Cannot use 'import.meta' outside a module"},
      {"const module = {};",
       "Uncaught SyntaxError: Identifier 'module' has already been declared"},
      {"await Promise.resolve();",
       "Uncaught SyntaxError: await is only valid in async functions and the top level bodies of "
       "modules"},
      {"f(1, 2;", "Uncaught SyntaxError: missing ) after argument list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(CompileFunction(c.body, "wrapped.js", 0, 0, {"exports", "require", "module"})
                    .IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_EQ(ToStdString(try_catch.Message()->Get()), c.text);
    // The error object keeps the engine's own message.
    EXPECT_TRUE(try_catch.Exception()->IsNativeError());
  }
}

TEST_F(ScriptTest, UnboundScriptsBindToEachContext) {
  v8::ScriptOrigin origin(Str("counter.js"));
  v8::ScriptCompiler::Source source(
      Str("var count = (typeof count === 'number' ? count : 0) + 1; count"), origin);
  v8::Local<v8::UnboundScript> unbound =
      v8::ScriptCompiler::CompileUnboundScript(isolate(), &source).ToLocalChecked();
  EXPECT_EQ(ToStdString(unbound->GetScriptName()), "counter.js");

  v8::Local<v8::Script> here = unbound->BindToCurrentContext();
  EXPECT_EQ(ToStdString(here->Run(context()).ToLocalChecked()), "1");
  EXPECT_EQ(ToStdString(here->Run(context()).ToLocalChecked()), "2");
  EXPECT_EQ(ToStdString(here->GetResourceName()), "counter.js");
  EXPECT_EQ(here->GetUnboundScript()->GetId(), unbound->GetId());

  v8::Local<v8::Context> other = v8::Context::New(isolate());
  {
    v8::Context::Scope scope(other);
    v8::Local<v8::Script> there = unbound->BindToCurrentContext();
    EXPECT_EQ(ToStdString(there->Run(other).ToLocalChecked()), "1");
  }
  EXPECT_EQ(ToStdString(here->Run(context()).ToLocalChecked()), "3");
  // The script survives collections through its handle.
  CollectAllGarbage();
  EXPECT_EQ(ToStdString(here->Run(context()).ToLocalChecked()), "4");
}

TEST_F(ScriptTest, SourceMapAndSourceUrlComments) {
  v8::ScriptOrigin origin(Str("mapped.js"));
  v8::ScriptCompiler::Source source(
      Str("1;\n//# sourceMappingURL=mapped.js.map\n//# sourceURL=original.ts\n"), origin);
  v8::Local<v8::UnboundScript> unbound =
      v8::ScriptCompiler::CompileUnboundScript(isolate(), &source).ToLocalChecked();
  EXPECT_EQ(ToStdString(unbound->GetSourceMappingURL()), "mapped.js.map");
  EXPECT_EQ(ToStdString(unbound->GetSourceURL()), "original.ts");
  v8::ScriptOrigin with_map(Str("given.js"), 0, 0, false, -1, Str("given.js.map"));
  v8::ScriptCompiler::Source given(Str("3;\n//# sourceMappingURL=ignored.map\n"), with_map);
  EXPECT_EQ(ToStdString(v8::ScriptCompiler::CompileUnboundScript(isolate(), &given)
                            .ToLocalChecked()
                            ->GetSourceMappingURL()),
            "given.js.map");
  // Functions report the comment through their script origin.
  v8::Local<v8::Function> function =
      CompileFunction("return 1;\n//# sourceMappingURL=function.js.map", "function.js", 0, 0)
          .ToLocalChecked();
  EXPECT_EQ(ToStdString(function->GetScriptOrigin().SourceMapUrl()), "function.js.map");
  v8::ScriptCompiler::Source plain(Str("2;"), origin);
  EXPECT_TRUE(v8::ScriptCompiler::CompileUnboundScript(isolate(), &plain)
                  .ToLocalChecked()
                  ->GetSourceMappingURL()
                  ->IsUndefined());
}

// --- Static texts -------------------------------------------------------------------

constexpr char kStaticScript[] =
    "function described(a) {\n  return a * 2; // from the static table\n}\n"
    "function fails() {\n  throw new Error('static');\n}\n";
constexpr char kStaticBody[] = "return function body(x) { return x + ' from the body'; };\n";
// A start-up recording runs `ran` and leaves `later` lazy.
constexpr char kRecordedBody[] =
    "function ran(x) { return x + 1; }\n"
    "function later(x) {\n"
    "  throw new Error('later ' + ran(x));\n"
    "}\n"
    "return { ran: ran(1), later };\n";

bool Provider(const char* name, v8::StaticSourceText* text) {
  const char* found = nullptr;
  if (std::strcmp(name, "vorn:test/static") == 0) found = kStaticScript;
  if (std::strcmp(name, "vorn:test/body") == 0) found = kStaticBody;
  if (std::strcmp(name, "vorn:test/recorded") == 0) found = kRecordedBody;
  if (found == nullptr) return false;
  text->utf8 = found;
  text->length = std::strlen(found);
  text->utf16_length = text->length;  // ASCII
  return true;
}

class StaticTextTest : public ScriptTest {
 protected:
  void SetUp() override {
    v8::SetStaticSourceTextProvider(Provider);
    ScriptTest::SetUp();
  }
  void TearDown() override {
    ScriptTest::TearDown();
    v8::SetStaticSourceTextProvider(nullptr);
  }
};

// The engine keeps no copy of a static text and asks the provider again
// for it: function text and error source lines still come out right.
TEST_F(StaticTextTest, ScriptsCompileFromTheStaticText) {
  RunNamed("", "vorn:test/static", v8::ScriptCompiler::kUseStaticSourceText);
  EXPECT_EQ(RunString("described.toString()"),
            "function described(a) {\n  return a * 2; // from the static table\n}");
  EXPECT_EQ(RunString("described(21)"), "42");
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(v8::Script::Compile(context(), Str("fails()")).ToLocalChecked()->Run(context()).IsEmpty());
  v8::Local<v8::Message> message = try_catch.Message();
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 5);
  EXPECT_EQ(ToStdString(message->GetSourceLine(context()).ToLocalChecked()),
            "  throw new Error('static');");
  EXPECT_EQ(ToStdString(message->GetScriptResourceName()), "vorn:test/static");
}

TEST_F(StaticTextTest, FunctionBuiltinsCompileFromTheStaticText) {
  v8::Local<v8::Function> outer =
      CompileFunction("", "vorn:test/body", 0, 0, {"exports", "require"}, {},
                      v8::ScriptCompiler::kUseStaticSourceText)
          .ToLocalChecked();
  v8::Local<v8::Function> body = Call(outer).As<v8::Function>();
  EXPECT_EQ(ToStdString(Call(body, {Str("value")})), "value from the body");
  ASSERT_TRUE(context()->Global()->Set(context(), Str("outer"), outer).FromJust());
  ASSERT_TRUE(context()->Global()->Set(context(), Str("body"), body).FromJust());
  EXPECT_EQ(RunString("body.toString()"), "function body(x) { return x + ' from the body'; }");
  EXPECT_EQ(RunString("outer.length"), "2");
  EXPECT_EQ(RunString("outer.toString()"),
            std::string("function (exports, require) {\n") + kStaticBody + "\n}");

}

// Without kUseStaticSourceText a source compiles from its own string, even
// under a name that has a static text and with the same length as it.
TEST_F(StaticTextTest, SourcesSharingAStaticNameCompileTheirOwnText) {
  std::string body = "return 'own text';";
  body.resize(std::strlen(kStaticBody), ' ');
  for (const std::string& text : {std::string("return 'own text';"), body}) {
    SCOPED_TRACE(text.size());
    v8::Local<v8::Function> function =
        CompileFunction(text.c_str(), "vorn:test/body", 0, 0).ToLocalChecked();
    EXPECT_EQ(ToStdString(Call(function)), "own text");
  }
  std::string script = "'own script';";
  script.resize(std::strlen(kStaticScript), ' ');
  EXPECT_EQ(ToStdString(RunNamed(script.c_str(), "vorn:test/static")), "own script");
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(v8::Script::Compile(context(), Str("described(1)")).ToLocalChecked()
                  ->Run(context())
                  .IsEmpty());
}

// A function built-in's code cache round-trips: consumed when it fits,
// rejected for another text, and the decoded function still finds its text.
TEST_F(StaticTextTest, FunctionBuiltinCodeCacheRoundTrip) {
  v8::Local<v8::Function> first =
      CompileFunction("", "vorn:test/body", 0, 0, {"exports"}, {},
                      v8::ScriptCompiler::kUseStaticSourceText)
          .ToLocalChecked();
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
      v8::ScriptCompiler::CreateCodeCacheForFunction(first));
  ASSERT_NE(cache, nullptr);
  ASSERT_GT(cache->length, 0);

  auto compile_with_cache = [&](const char* body, bool as_static, bool* rejected) {
    v8::ScriptOrigin origin(Str("vorn:test/body"));
    auto* copy = new v8::ScriptCompiler::CachedData(cache->data, cache->length);
    v8::ScriptCompiler::Source source(Str(body), origin, copy);
    v8::Local<v8::String> parameter = Str("exports");
    auto options = static_cast<v8::ScriptCompiler::CompileOptions>(
        v8::ScriptCompiler::kConsumeCodeCache |
        (as_static ? v8::ScriptCompiler::kUseStaticSourceText : 0));
    v8::Local<v8::Function> function =
        v8::ScriptCompiler::CompileFunction(context(), &source, 1, &parameter, 0, nullptr,
                                            options)
            .ToLocalChecked();
    *rejected = source.GetCachedData()->rejected;
    return function;
  };
  bool rejected = true;
  v8::Local<v8::Function> again = compile_with_cache("", true, &rejected);
  EXPECT_FALSE(rejected);
  ASSERT_TRUE(context()->Global()->Set(context(), Str("body"), Call(again)).FromJust());
  EXPECT_EQ(RunString("body('cached')"), "cached from the body");
  EXPECT_EQ(RunString("body.toString()"), "function body(x) { return x + ' from the body'; }");

  // Another text under the same name, not asking for the static text.
  compile_with_cache("return function other() { return 'other'; };", false, &rejected);
  EXPECT_TRUE(rejected);
}

// With kUseStaticSourceText the source string is only a stand-in: the
// function is the static text of its name, with or without a cache, and a
// name without a static text (or a compile with scope extensions) fails.
TEST_F(StaticTextTest, StandInSourceCompilesTheStaticText) {
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(v8::ScriptCompiler::CreateCodeCacheForFunction(
      CompileFunction("", "vorn:test/body", 0, 0, {"exports"}, {},
                      v8::ScriptCompiler::kUseStaticSourceText)
          .ToLocalChecked()));
  ASSERT_NE(cache, nullptr);
  auto compile = [&](const char* name, const char* stand_in, bool with_cache,
                     std::vector<v8::Local<v8::Object>> extensions, bool* rejected) {
    v8::ScriptOrigin origin(Str(name));
    v8::ScriptCompiler::CachedData* copy =
        with_cache ? new v8::ScriptCompiler::CachedData(cache->data, cache->length) : nullptr;
    v8::ScriptCompiler::Source source(Str(stand_in), origin, copy);
    v8::Local<v8::String> parameter = Str("exports");
    auto options = static_cast<v8::ScriptCompiler::CompileOptions>(
        v8::ScriptCompiler::kUseStaticSourceText |
        (with_cache ? v8::ScriptCompiler::kConsumeCodeCache : 0));
    v8::MaybeLocal<v8::Function> result = v8::ScriptCompiler::CompileFunction(
        context(), &source, 1, &parameter, extensions.size(), extensions.data(), options);
    if (with_cache && rejected != nullptr) *rejected = source.GetCachedData()->rejected;
    return result;
  };
  for (const auto& [stand_in, with_cache] :
       std::vector<std::pair<const char*, bool>>{{"", false}, {"", true}, {"return 'other';", false},
                                                 {"return 'other';", true}}) {
    SCOPED_TRACE(std::string(stand_in) + (with_cache ? " (cache)" : ""));
    v8::TryCatch try_catch(isolate());
    bool rejected = true;
    v8::Local<v8::Function> outer;
    ASSERT_TRUE(compile("vorn:test/body", stand_in, with_cache, {}, &rejected).ToLocal(&outer));
    if (with_cache) {
      EXPECT_FALSE(rejected);
    }
    ASSERT_TRUE(context()->Global()->Set(context(), Str("body"), Call(outer)).FromJust());
    EXPECT_EQ(RunString("body('stand-in')"), "stand-in from the body");
    EXPECT_EQ(RunString("body.toString()"), "function body(x) { return x + ' from the body'; }");
  }
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(compile("vorn:test/none", "", false, {}, nullptr).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(compile("vorn:test/body", "", false, {v8::Object::New(isolate())}, nullptr).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
}

std::vector<std::pair<std::string, std::string>>& RecordedCaches() {
  static std::vector<std::pair<std::string, std::string>> caches;
  return caches;
}

void KeepRecordedCache(const char* name, const uint8_t* data, size_t length) {
  RecordedCaches().emplace_back(
      name, std::string(reinterpret_cast<const char*>(data), length));
}

// A recorded cache carries the functions that ran compiled and the others
// lazy, with the text inside: a function that never ran while recording
// compiles from it, with its own text and positions.
TEST_F(StaticTextTest, StartUpRecordingMakesACacheTheFunctionConsumes) {
  RecordedCaches().clear();
  v8::StartUpCodeCache::Record(KeepRecordedCache);
  ASSERT_TRUE(v8::StartUpCodeCache::Recording());
  {
    v8::Local<v8::Function> outer =
        CompileFunction("", "vorn:test/recorded", 0, 0, {"exports"}, {},
                        v8::ScriptCompiler::kUseStaticSourceText)
            .ToLocalChecked();
    ASSERT_TRUE(context()
                    ->Global()
                    ->Set(context(), Str("made"), Call(outer))
                    .FromJust());
    EXPECT_EQ(RunString("made.ran"), "2");
  }
  // The caches are written when the isolate goes.
  TearDown();
  v8::StartUpCodeCache::Record(nullptr);
  EXPECT_FALSE(v8::StartUpCodeCache::Recording());
  SetUp();
  ASSERT_EQ(RecordedCaches().size(), 1u);
  EXPECT_EQ(RecordedCaches()[0].first, "vorn:test/recorded");
  const std::string& bytes = RecordedCaches()[0].second;

  v8::ScriptOrigin origin(Str("vorn:test/recorded"));
  v8::ScriptCompiler::Source source(
      Str(""), origin,
      new v8::ScriptCompiler::CachedData(
          reinterpret_cast<const uint8_t*>(bytes.data()),
          static_cast<int>(bytes.size())));
  v8::Local<v8::String> parameter = Str("exports");
  v8::Local<v8::Function> outer =
      v8::ScriptCompiler::CompileFunction(
          context(), &source, 1, &parameter, 0, nullptr,
          static_cast<v8::ScriptCompiler::CompileOptions>(
              v8::ScriptCompiler::kConsumeCodeCache |
              v8::ScriptCompiler::kUseStaticSourceText))
          .ToLocalChecked();
  // Refused only while LCOV counting is on (another test may have turned it
  // on).
  EXPECT_EQ(source.GetCachedData()->rejected, v8::CodeCoverage::Enabled());
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("made"), Call(outer)).FromJust());
  EXPECT_EQ(RunString("made.ran"), "2");
  EXPECT_EQ(RunString("made.later.toString()"),
            "function later(x) {\n  throw new Error('later ' + ran(x));\n}");
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(v8::Script::Compile(context(), Str("made.later(2)"))
                  .ToLocalChecked()
                  ->Run(context())
                  .IsEmpty());
  EXPECT_EQ(ToStdString(try_catch.Exception()), "Error: later 3");
  v8::Local<v8::Message> message = try_catch.Message();
  // The body's own line, as when compiled from the text.
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 3);
  EXPECT_EQ(ToStdString(message->GetSourceLine(context()).ToLocalChecked()),
            "  throw new Error('later ' + ran(x));");
}

}  // namespace
