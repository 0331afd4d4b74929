// The URL pattern core without the engine: tokenizer and parser, pattern
// strings, constructor strings, canonicalization and matching. Regexp
// components use std::regex in place of the engine.
#include "url_pattern/url_pattern.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using vorn::url_pattern::Automaton;
using vorn::url_pattern::Component;
using vorn::url_pattern::GroupValues;
using vorn::url_pattern::Init;
using vorn::url_pattern::MatchResult;
using vorn::url_pattern::Options;
using vorn::url_pattern::Part;
using vorn::url_pattern::PartType;
using vorn::url_pattern::Regex;
using vorn::url_pattern::RegexFactory;
using vorn::url_pattern::Pattern;
namespace up = vorn::url_pattern;

class StdRegex final : public Regex {
 public:
  explicit StdRegex(std::regex regex) : regex_(std::move(regex)) {}
  std::optional<GroupValues> Exec(std::string_view input) const override {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(input.begin(), input.end(), match, regex_)) {
      return std::nullopt;
    }
    GroupValues values;
    for (size_t i = 1; i < match.size(); i++) {
      if (match[i].matched) {
        values.emplace_back(match[i].str());
      } else {
        values.emplace_back();
      }
    }
    return values;
  }

 private:
  std::regex regex_;
};

// std::regex has no unicode mode; "\/" is not an identity escape to it.
std::string ForStdRegex(std::string source) {
  std::string out;
  for (size_t i = 0; i < source.size(); i++) {
    if (source[i] == '\\' && i + 1 < source.size() && source[i + 1] == '/') {
      continue;
    }
    out.push_back(source[i]);
  }
  return out;
}

std::unique_ptr<Regex> MakeStdRegex(const std::string& source,
                                    bool ignore_case) {
  try {
    auto flags = std::regex::ECMAScript;
    if (ignore_case) flags |= std::regex::icase;
    return std::make_unique<StdRegex>(std::regex(ForStdRegex(source), flags));
  } catch (const std::regex_error&) {
    return nullptr;
  }
}

const RegexFactory kFactory = MakeStdRegex;

std::optional<std::string> Identity(std::string_view text) {
  return std::string(text);
}

std::string Show(const std::optional<GroupValues>& values) {
  if (!values) return "no match";
  std::string out = "[";
  for (const auto& value : *values) {
    out += value ? "\"" + *value + "\"" : std::string("undefined");
    out += ",";
  }
  return out + "]";
}

// The automaton gives what a backtracking regexp gives for the same source:
// the same answer and the same captures, greedy and lazy alike.
TEST(UrlPatternAutomatonTest, AgreesWithTheBacktrackingRegexp) {
  struct Case {
    const char* pattern;
    Options options;
    std::vector<const char*> inputs;
  };
  const Options path = up::kPathnameOptions;
  const Options plain = up::kDefaultOptions;
  const Options host = up::kHostnameOptions;
  const Case cases[] = {
      {"/*/*", path, {"/a/b/c", "/a", "//", "/", "/\xF0\x9F\x98\x80/x"}},
      {"/*x*y", path, {"/axbxcyy", "/xy", "/yx", "/axbyc"}},
      {"/:a/:b", path, {"/x/y", "/x/y/z", "/x/", "//y", "/\xC3\xA9/y"}},
      {"/:a-:b", path, {"/x-y", "/x-y-z", "/-y", "/x-"}},
      {"/:a?", path, {"/", "", "/x", "/x/y"}},
      {"/:a*", path, {"", "/", "/x", "/x/y/z", "/x//y"}},
      {"/:a+", path, {"", "/x", "/x/y/z", "/x/"}},
      {"/*?", path, {"", "/", "/x/y"}},
      {"/*+", path, {"", "/", "/x/y"}},
      {"/**", path, {"/", "/ab", "/a/b"}},
      {"{/:a}*/end", path, {"/end", "/x/end", "/x/y/end", "/x/y/ends"}},
      {"{/x:a}+", path, {"/xa", "/xa/xb", "/xa/b", ""}},
      {"{:a.}*:b", host, {"a.b.c", "c", "a..c", ".c"}},
      {"*.example.com", host, {"a.b.example.com", "example.com"}},
      {"{www.}?example.com", host, {"www.example.com", "example.com"}},
      {"/books{/old}?/:id", path, {"/books/old/1", "/books/1", "/books/old"}},
      {"/foo{bar}*", path, {"/foo", "/foobarbar", "/foobarba"}},
      {"/foo{bar}+", path, {"/foo", "/foobar", "/foobarbar"}},
      {":a:b:c", plain, {"abc", "ab", "abcdef"}},
      {"q=:v&*", plain, {"q=1&x", "q=&x", "q=1", "q=1&"}},
      {"*", plain, {"", "anything at all"}},
      {"{a:x}?{b:y}?", plain, {"", "a1", "b1", "a1b2", "b1a2"}},
  };
  for (const Case& c : cases) {
    std::optional<std::vector<Part>> parts =
        up::ParsePatternString(c.pattern, c.options, Identity);
    ASSERT_TRUE(parts) << c.pattern;
    std::vector<std::string> names;
    const std::string source =
        up::GenerateRegexpSource(*parts, c.options, &names);
    std::unique_ptr<Automaton> automaton = Automaton::Build(*parts, c.options);
    ASSERT_NE(automaton, nullptr) << c.pattern;
    std::unique_ptr<Regex> regex = MakeStdRegex(source, false);
    ASSERT_NE(regex, nullptr) << source;
    for (const char* input : c.inputs) {
      EXPECT_EQ(Show(automaton->Exec(input)), Show(regex->Exec(input)))
          << c.pattern << " (" << source << ") against \"" << input << "\"";
    }
  }
}

// Patterns that make a backtracking regexp take polynomial or exponential
// time against an input that nearly matches: the automaton answers
// correctly, and at once.
TEST(UrlPatternAutomatonTest, HostilePatternsAnswerCorrectly) {
  struct Case {
    std::string pattern;
    Options options;
    std::string input;
    std::string expected;
  };
  std::string many_a(5000, 'a');
  std::string many_slash_a;
  for (int i = 0; i < 2000; i++) many_slash_a += "/a";
  const Case cases[] = {
      // Ten full wildcards and a missing final character.
      {std::string("/*/*/*/*/*/*/*/*/*/*x"), up::kPathnameOptions,
       many_slash_a, "no match"},
      {std::string("/*/*/*/*/*/*/*/*/*/*x"), up::kPathnameOptions,
       "/a/b/c/d/e/f/g/h/i/jx",
       "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",]"},
      // Eight lazy segment wildcards with no delimiter to stop them.
      {":a:b:c:d:e:f:g:h-", up::kDefaultOptions, many_a, "no match"},
      {":a:b:c:d-", up::kDefaultOptions, "aaaaaa-",
       "[\"a\",\"a\",\"a\",\"aaa\",]"},
      // Repeated groups of wildcards.
      {"{/*}+{/*}+{/*}+x", up::kPathnameOptions, many_slash_a, "no match"},
      {"{:a}*{:b}*{:c}*-", up::kDefaultOptions, many_a, "no match"},
      {"*a*a*a*a*a*a*a*a*a*a*b", up::kDefaultOptions, many_a, "no match"},
  };
  for (const Case& c : cases) {
    std::optional<std::vector<Part>> parts =
        up::ParsePatternString(c.pattern, c.options, Identity);
    ASSERT_TRUE(parts) << c.pattern;
    std::unique_ptr<Automaton> automaton = Automaton::Build(*parts, c.options);
    ASSERT_NE(automaton, nullptr);
    EXPECT_EQ(Show(automaton->Exec(c.input)), c.expected) << c.pattern;
  }
}

TEST(UrlPatternAutomatonTest, IgnoreCaseFoldsFixedText) {
  Options options = up::kPathnameOptions;
  options.ignore_case = true;
  auto parts = up::ParsePatternString("/Books/:id", options, Identity);
  ASSERT_TRUE(parts);
  auto automaton = Automaton::Build(*parts, options);
  EXPECT_EQ(Show(automaton->Exec("/bOOKS/X")), "[\"X\",]");
  EXPECT_EQ(Show(Automaton::Build(*parts, up::kPathnameOptions)
                     ->Exec("/bOOKS/X")),
            "no match");
}

TEST(UrlPatternParserTest, PatternStringsAndErrors) {
  struct Case {
    const char* input;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"/foo/(.*)", "/foo/*"},
      {"/:id(\\d+)", "/:id(\\d+)"},
      {"/foo/([^\\/]+?)", "/foo/([^\\/]+?)"},
      {"/foo/{bar}?", "/foo/{bar}?"},
      {"{/:a}+", "/:a+"},
      {"/:a\\b", "{/:a}b"},
      {"/:a(x)", "/:a(x)"},
      {"/:a:b", "/:a:b"},
      {"/(a)(b)", "/(a)(b)"},
      {"/:caf\xC3\xA9", "/:caf\xC3\xA9"},
      {"(", nullptr},
      {"/(foo", nullptr},
      {"/(?:x)", nullptr},
      {"/(a(b))", nullptr},
      {"/()", nullptr},
      {"/:id/:id", nullptr},
      {"/:", nullptr},
      {"/\\", nullptr},
      {"/{a", nullptr},
      {"/(\xC3\xA9)", nullptr},
  };
  for (const Case& c : cases) {
    auto parts = up::ParsePatternString(c.input, up::kPathnameOptions, Identity);
    if (c.expected == nullptr) {
      EXPECT_FALSE(parts) << c.input;
      continue;
    }
    ASSERT_TRUE(parts) << c.input;
    EXPECT_EQ(up::GeneratePatternString(*parts, up::kPathnameOptions),
              c.expected)
        << c.input;
  }
}

std::array<std::string, 8> ComponentsOf(const Pattern& pattern) {
  std::array<std::string, 8> out;
  for (size_t i = 0; i < 8; i++) out[i] = pattern.component(i).pattern();
  return out;
}

TEST(UrlPatternTest, ConstructorStringsAndInits) {
  using Components = std::array<std::string, 8>;
  Init relative;
  relative.components[up::kPathname] = "foo";
  relative.base_url = "https://example.com/a/b";
  Init numbered_port;
  numbered_port.components[up::kProtocol] = "http";
  numbered_port.components[up::kPort] = "80";
  Init from_base;
  from_base.base_url = "https://example.com/a+b?x*";
  struct Case {
    up::Input input;
    std::optional<std::string> base;
    std::optional<Components> expected;
  };
  const Case cases[] = {
      {std::string("https://example.com/foo?bar#baz"), std::nullopt,
       Components{"https", "*", "*", "example.com", "", "/foo", "bar",
                  "baz"}},
      {std::string("https://example.com:443/"), std::nullopt,
       Components{"https", "*", "*", "example.com", "", "/", "*", "*"}},
      {std::string("https://user\\:pass@example.com/"), std::nullopt,
       Components{"https", "user", "pass", "example.com", "", "/", "*", "*"}},
      {std::string("http{s}?://*.example.com"), std::nullopt,
       Components{"http{s}?", "*", "*", "*.example.com", "", "*", "*", "*"}},
      {std::string("https://[\\:\\:1]:8080/"), std::nullopt,
       Components{"https", "*", "*", "[\\:\\:1]", "8080", "/", "*", "*"}},
      {std::string("data\\:text/plain,*"), std::nullopt,
       Components{"data", "*", "*", "", "", "text/plain,*", "*", "*"}},
      {std::string("/foo"), std::string("https://u:p@example.com/bar"),
       Components{"https", "*", "*", "example.com", "", "/foo", "*", "*"}},
      {relative, std::nullopt,
       Components{"https", "*", "*", "example.com", "", "/a/foo", "*", "*"}},
      {numbered_port, std::nullopt,
       Components{"http", "*", "*", "*", "", "*", "*", "*"}},
      // Text from a base URL is literal, not pattern syntax.
      {from_base, std::nullopt,
       Components{"https", "*", "*", "example.com", "", "/a\\+b", "x\\*",
                  ""}},
      {std::string("/relative"), std::nullopt, std::nullopt},
      {std::string("data:text/plain,*"), std::nullopt, std::nullopt},
      {std::string("https://[::1]/"), std::nullopt, std::nullopt},
      {std::string("/foo"), std::string("not a url"), std::nullopt},
      {Init(), std::string("https://example.com/"), std::nullopt},
      {std::string("https://example.com/([)"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Pattern> pattern =
        Pattern::Create(c.input, c.base, false, kFactory);
    const std::string label =
        std::holds_alternative<std::string>(c.input)
            ? std::get<std::string>(c.input)
            : std::string("(init)");
    if (!c.expected) {
      EXPECT_FALSE(pattern) << label;
      continue;
    }
    ASSERT_TRUE(pattern) << label;
    EXPECT_EQ(ComponentsOf(*pattern), *c.expected) << label;
  }
}

TEST(UrlPatternTest, ExecResults) {
  Init books;
  books.components[up::kPathname] = "/books/:id(\\d+)";
  std::optional<Pattern> pattern =
      Pattern::Create(books, std::nullopt, false, kFactory);
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->has_regexp_groups());

  std::optional<MatchResult> result;
  ASSERT_TRUE(pattern->Exec(std::string("/books/42"),
                            std::string("https://example.com"), &result));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->inputs.size(), 2u);
  EXPECT_EQ(std::get<std::string>(result->inputs[1]), "https://example.com");
  EXPECT_EQ(result->components[up::kPathname].input, "/books/42");
  ASSERT_EQ(result->components[up::kPathname].groups.size(), 1u);
  EXPECT_EQ(result->components[up::kPathname].groups[0].first, "id");
  EXPECT_EQ(result->components[up::kPathname].groups[0].second, "42");
  EXPECT_EQ(result->components[up::kHostname].input, "example.com");
  EXPECT_EQ(result->components[up::kHostname].groups[0].second, "example.com");

  // Not a match: a bad base, a bad URL, a failing component, a bad init.
  for (const char* base : {"null", "not a url"}) {
    ASSERT_TRUE(pattern->Exec(std::string("/books/1"), std::string(base),
                              &result));
    EXPECT_FALSE(result) << base;
  }
  ASSERT_TRUE(pattern->Exec(std::string("https://e.com/books/x"),
                            std::nullopt, &result));
  EXPECT_FALSE(result);
  Init bad_host;
  bad_host.components[up::kHostname] = "bad host";
  ASSERT_TRUE(pattern->Exec(bad_host, std::nullopt, &result));
  EXPECT_FALSE(result);

  // An init is canonicalized; with a base URL argument it is an error.
  Init init;
  init.components[up::kPathname] = "/books/./7";
  ASSERT_TRUE(pattern->Exec(init, std::nullopt, &result));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->components[up::kPathname].groups[0].second, "7");
  EXPECT_FALSE(pattern->Exec(init, std::string("https://e.com"), &result));

  // Optional groups that take no part are present without a value.
  Init optional;
  optional.components[up::kPathname] = "/:a/:b?";
  pattern = Pattern::Create(optional, std::nullopt, false, kFactory);
  ASSERT_TRUE(pattern);
  EXPECT_FALSE(pattern->has_regexp_groups());
  ASSERT_TRUE(pattern->Exec(std::string("https://e.com/x"), std::nullopt,
                            &result));
  ASSERT_TRUE(result);
  const auto& groups = result->components[up::kPathname].groups;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].second, "x");
  EXPECT_FALSE(groups[1].second.has_value());
}

TEST(UrlPatternTest, IgnoreCaseCoversPathSearchAndHash) {
  Init init;
  init.components[up::kPathname] = "/P";
  init.components[up::kSearch] = "Q";
  init.components[up::kHostname] = "example.com";
  Init input;
  input.components[up::kPathname] = "/p";
  input.components[up::kSearch] = "q";
  // Hostnames are not folded.
  input.components[up::kHostname] = "example.com";
  std::optional<MatchResult> result;
  auto folded = Pattern::Create(init, std::nullopt, true, kFactory);
  ASSERT_TRUE(folded && folded->Exec(input, std::nullopt, &result));
  EXPECT_TRUE(result);
  auto exact = Pattern::Create(init, std::nullopt, false, kFactory);
  ASSERT_TRUE(exact && exact->Exec(input, std::nullopt, &result));
  EXPECT_FALSE(result);
  input.components[up::kPathname] = "/P";
  input.components[up::kSearch] = "Q";
  input.components[up::kHostname] = "Example.com";
  ASSERT_TRUE(folded->Exec(input, std::nullopt, &result));
  EXPECT_FALSE(result);
}

// Sources for the unicode-sets flag, rewritten for an engine without it,
// keep what they match.
TEST(UrlPatternUnicodeSetsTest, RewrittenClassesMatchTheSameText) {
  struct Case {
    const char* source;
    std::vector<const char*> matching;
    std::vector<const char*> other;
  };
  const Case cases[] = {
      {"^[\\w--\\d]+$", {"abc", "_x"}, {"a1", "9"}},
      {"^[\\w--[a-c]--\\d]+$", {"xyz"}, {"xa", "x1"}},
      {"^[\\w&&[a-c]]+$", {"abc", "cab"}, {"abd", "A"}},
      {"^[[a-c][x-z]5]+$", {"axz5", "c"}, {"ad", "4"}},
      {"^[^[a-c][x-z]]+$", {"def", "1"}, {"dxf", "a"}},
      {"^[^\\w--\\d]$", {"1", "-"}, {"a"}},
      {"^[\\q{ab|c|}d]+$", {"abcab", "dd", "abd"}, {"b", "a"}},
      {"^[\\q{abc|ab}]c$", {"abcc", "abc"}, {"ac"}},
      {"^[\\&\\!a-b]+$", {"&!ab"}, {"c"}},
      {"^[^\\/]+?$", {"ab"}, {"a/b"}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> rewritten = up::UnicodeSetsToUnicode(c.source);
    ASSERT_TRUE(rewritten) << c.source;
    std::regex regex(*rewritten, std::regex::ECMAScript);
    for (const char* text : c.matching) {
      EXPECT_TRUE(std::regex_search(text, regex))
          << c.source << " -> " << *rewritten << " against " << text;
    }
    for (const char* text : c.other) {
      EXPECT_FALSE(std::regex_search(text, regex))
          << c.source << " -> " << *rewritten << " against " << text;
    }
  }
  // Refused: strings in a negated class, a range as an operand, an
  // unclosed class.
  for (const char* source : {"[^\\q{ab}]", "[a-c--b]", "[a[b]", "[a&&]"}) {
    EXPECT_FALSE(up::UnicodeSetsToUnicode(source)) << source;
  }
  // Deep nesting is refused, not recursed into.
  EXPECT_TRUE(up::UnicodeSetsToUnicode(std::string(60, '[') + "a" +
                                       std::string(60, ']')));
  EXPECT_FALSE(up::UnicodeSetsToUnicode(std::string(100000, '[')));
}

// A component with thousands of groups would need gigabytes of thread
// captures in the automaton; it goes to the regexp instead, and matches.
TEST(UrlPatternAutomatonTest, ManyGroupsGoToTheRegexp) {
  std::string pattern;
  std::string input;
  for (int i = 0; i < 3000; i++) {
    pattern += "/:g" + std::to_string(i);
    input += "/" + std::to_string(i);
  }
  auto parts = up::ParsePatternString(pattern, up::kPathnameOptions, Identity);
  ASSERT_TRUE(parts);
  EXPECT_EQ(Automaton::Build(*parts, up::kPathnameOptions), nullptr);
  size_t made = 0;
  RegexFactory counting = [&](const std::string& source, bool ignore_case) {
    made++;
    return MakeStdRegex(source, ignore_case);
  };
  std::optional<Component> component = Component::Compile(
      pattern, Identity, up::kPathnameOptions, counting);
  ASSERT_TRUE(component);
  EXPECT_EQ(made, 1u);
  EXPECT_FALSE(component->has_regexp_groups());
  std::optional<GroupValues> values = component->Match(input);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 3000u);
  EXPECT_EQ((*values)[2999], "2999");
  // A few hundred groups stay with the automaton.
  std::string fewer;
  for (int i = 0; i < 300; i++) fewer += "/:g" + std::to_string(i);
  parts = up::ParsePatternString(fewer, up::kPathnameOptions, Identity);
  ASSERT_TRUE(parts);
  EXPECT_NE(Automaton::Build(*parts, up::kPathnameOptions), nullptr);
}

}  // namespace
