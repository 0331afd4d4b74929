// URL patterns (the WHATWG URL Pattern standard) without the engine: the
// pattern tokenizer and parser, the constructor-string parser, component
// canonicalization through our URL parser, and component matching.
//
// Components made of fixed text, segment wildcards and full wildcards (with
// any modifiers) compile to a small automaton that is run over the input in
// one pass with all live states in step, so matching takes time linear in
// the input whatever the pattern. Only a component holding a user-written
// regular-expression group is handed, as the standard's regexp source, to
// the regular-expression engine that the caller supplies.
#ifndef SRC_URL_PATTERN_URL_PATTERN_H_
#define SRC_URL_PATTERN_URL_PATTERN_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn {
namespace url_pattern {

inline constexpr size_t kComponentCount = 8;
// protocol, username, password, hostname, port, pathname, search, hash.
extern const std::array<std::string_view, kComponentCount> kComponentNames;
enum ComponentIndex : size_t {
  kProtocol = 0,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
};

// An init dictionary: the eight components and the base URL, each present
// or absent.
struct Init {
  std::array<std::optional<std::string>, kComponentCount> components;
  std::optional<std::string> base_url;
  bool operator==(const Init& other) const = default;
};

// Group values of one match, in group order; an empty entry is a group that
// took no part in the match.
using GroupValues = std::vector<std::optional<std::string>>;

// A compiled regular expression of the caller's engine.
class Regex {
 public:
  virtual ~Regex() = default;
  // Empty when the input does not match; otherwise the values of groups 1
  // to n.
  virtual std::optional<GroupValues> Exec(std::string_view input) const = 0;
};
// Compiles the standard's regexp source (unicode and dot-all, plus
// ignore-case when asked); null when it does not compile.
using RegexFactory = std::function<std::unique_ptr<Regex>(
    const std::string& source, bool ignore_case)>;

// The source of a regexp for the unicode-sets flag ("v") rewritten for the
// unicode flag ("u"): nested classes, "--", "&&" and \q{...} become
// lookaheads and alternations. Empty when the source uses what cannot be
// rewritten (properties of strings, strings in a negated class).
std::optional<std::string> UnicodeSetsToUnicode(std::string_view source);

// --- Tokenizer and parser -------------------------------------------------

enum class TokenType : uint8_t {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type;
  size_t index;       // code point index in the pattern
  std::string value;  // UTF-8
};

enum class TokenizePolicy : uint8_t { kStrict, kLenient };

// Empty when a strict tokenization meets an invalid character.
std::optional<std::vector<Token>> Tokenize(const std::u32string& input,
                                           TokenizePolicy policy);

enum class PartType : uint8_t {
  kFixedText,
  kRegexp,
  kSegmentWildcard,
  kFullWildcard,
};

enum class Modifier : uint8_t { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::string value;  // fixed text, or the regexp of a regexp part
  Modifier modifier;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  char delimiter;  // 0: none
  char prefix;     // 0: none
  bool ignore_case;
};

inline constexpr Options kDefaultOptions{0, 0, false};
inline constexpr Options kHostnameOptions{'.', 0, false};
inline constexpr Options kPathnameOptions{'/', '/', false};

// Canonicalizes fixed text of a component; empty when the text is refused.
using EncodeCallback =
    std::function<std::optional<std::string>(std::string_view)>;

std::optional<std::vector<Part>> ParsePatternString(
    std::string_view input, const Options& options,
    const EncodeCallback& encode);
// The normalized pattern text that the getters show.
std::string GeneratePatternString(const std::vector<Part>& parts,
                                  const Options& options);
// The standard's anchored regexp source; `names` receives the group names.
std::string GenerateRegexpSource(const std::vector<Part>& parts,
                                 const Options& options,
                                 std::vector<std::string>* names);

// The linear-time matcher of a part list without regexp parts.
class Automaton {
 public:
  // Capture slots of all threads that may be live at once, at most.
  static constexpr size_t kMaxCaptureSlots = size_t{1} << 22;

  // Null when the list holds a regexp part, or so many groups that the
  // threads' captures would pass kMaxCaptureSlots.
  static std::unique_ptr<Automaton> Build(const std::vector<Part>& parts,
                                          const Options& options);
  std::optional<GroupValues> Exec(std::string_view input) const;

  struct Instruction {
    enum Op : uint8_t { kChar, kAny, kAnyExcept, kSplit, kJump, kSave, kMatch };
    Op op;
    char32_t c;  // kChar, kAnyExcept
    uint32_t x;  // kSplit (preferred), kJump, kSave (slot)
    uint32_t y;  // kSplit (other)
  };

 private:
  std::vector<Instruction> program_;
  size_t groups_ = 0;
  bool ignore_case_ = false;
};

// One compiled component.
class Component {
 public:
  static std::optional<Component> Compile(std::string_view input,
                                          const EncodeCallback& encode,
                                          const Options& options,
                                          const RegexFactory& regex_factory);

  const std::string& pattern() const { return pattern_; }
  const std::vector<std::string>& group_names() const { return names_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }
  const std::string& regexp_source() const { return source_; }
  // Empty when the input does not match.
  std::optional<GroupValues> Match(std::string_view input) const;

 private:
  std::string pattern_;
  std::vector<std::string> names_;
  bool has_regexp_groups_ = false;
  std::string source_;
  std::shared_ptr<const Automaton> automaton_;
  std::shared_ptr<const Regex> regex_;
};

// The init dictionary of a constructor string ("https://*.example.com/*").
// `protocol_is_special` compiles a protocol pattern and tells whether it
// matches a special scheme; empty when that pattern does not compile.
std::optional<Init> ParseConstructorString(
    std::string_view input,
    const std::function<std::optional<bool>(std::string_view)>&
        protocol_is_special);

// --- Patterns ---------------------------------------------------------------

using Input = std::variant<std::string, Init>;

struct ComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct MatchResult {
  std::vector<Input> inputs;
  std::array<ComponentResult, kComponentCount> components;
};

class Pattern {
 public:
  // Empty when the pattern is refused.
  static std::optional<Pattern> Create(
      const Input& input, const std::optional<std::string>& base_url,
      bool ignore_case, const RegexFactory& regex_factory);

  // False for an error of the call itself (an init together with a base
  // URL); otherwise `result` receives the match or stays empty.
  bool Exec(const Input& input, const std::optional<std::string>& base_url,
            std::optional<MatchResult>* result) const;

  const Component& component(size_t index) const {
    return components_[index];
  }
  bool has_regexp_groups() const;

 private:
  std::vector<Component> components_;
};

}  // namespace url_pattern
}  // namespace vorn

#endif  // SRC_URL_PATTERN_URL_PATTERN_H_
