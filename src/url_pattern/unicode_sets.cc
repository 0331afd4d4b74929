// Rewrites a regexp source written for the unicode-sets flag ("v") into
// the unicode flag's ("u") syntax, for an engine that only has the latter.
// Outside character classes the two agree. Inside, "v" adds nested
// classes, the set operations "--" and "&&", and string literals
// \q{...}; each class is rewritten as a "u" class when it is a plain union
// of characters, ranges and escapes, and otherwise as lookaheads around a
// one-character match:
//   [A--B]   (?:(?!B)A)        [A&&B]   (?:(?=B)A)
//   [A[B]]   (?:A|B)           [^X]     (?:(?!X)[\s\S])
//   [\q{ab|c}d]   (?:ab|[cd])  (longer strings first, as "v" tries them)
// Properties of strings (\p{RGI_Emoji} and the like) are not supported
// and leave the source refused.
#include <algorithm>

#include "url_pattern/url_pattern.h"

namespace vorn {
namespace url_pattern {

namespace {

class ClassRewriter {
 public:
  explicit ClassRewriter(std::string_view source) : source_(source) {}

  std::optional<std::string> Run() {
    std::string out;
    while (position_ < source_.size()) {
      const char c = source_[position_];
      if (c == '\\') {
        if (position_ + 1 >= source_.size()) return std::nullopt;
        out.append(source_.substr(position_, 2));
        position_ += 2;
        continue;
      }
      if (c == '[') {
        std::optional<Set> set = ParseClass();
        if (!set) return std::nullopt;
        if (!set->strings.empty()) {
          out += Alternation(*set);
        } else {
          out += set->matcher;
        }
        continue;
      }
      out.push_back(c);
      position_++;
    }
    return out;
  }

 private:
  // A set as "u" syntax: `flat` is the inside of a plain class when the set
  // is one ("a-z\d"); `matcher` matches one of its characters; `strings`
  // are its strings of other lengths than one.
  struct Set {
    std::optional<std::string> flat;
    std::string matcher;
    std::vector<std::string> strings;
  };

  static Set FromFlat(std::string flat) {
    Set set;
    set.matcher = "[" + flat + "]";
    set.flat = std::move(flat);
    return set;
  }

  static std::string Alternation(const Set& set) {
    std::vector<std::string> strings = set.strings;
    std::stable_sort(strings.begin(), strings.end(),
                     [](const std::string& a, const std::string& b) {
                       return a.size() > b.size();
                     });
    std::string out = "(?:";
    for (const std::string& text : strings) out += text + "|";
    out += set.matcher + ")";
    return out;
  }

  bool AtEnd() const { return position_ >= source_.size(); }
  bool LookingAt(std::string_view text) const {
    return source_.substr(position_, text.size()) == text;
  }

  // One escape inside a class, as "u" class syntax; empty when unknown.
  std::optional<std::string> Escape() {
    if (position_ + 1 >= source_.size()) return std::nullopt;
    const char c = source_[position_ + 1];
    if (c == 'p' || c == 'P' || c == 'u' || c == 'x' || c == 'c') {
      // \p{...}, \u{...} or \uXXXX, \xXX, \cX: copied as they stand.
      size_t end = position_ + 2;
      if (c == 'c') {
        end++;
      } else if (end < source_.size() && source_[end] == '{') {
        end = source_.find('}', end);
        if (end == std::string_view::npos) return std::nullopt;
        end++;
      } else if (c == 'x') {
        end += 2;
      } else if (c == 'u') {
        end += 4;
      } else {
        return std::nullopt;
      }
      if (end > source_.size()) return std::nullopt;
      std::string text(source_.substr(position_, end - position_));
      position_ = end;
      return text;
    }
    position_ += 2;
    // Punctuators that "v" lets a class escape and "u" does not.
    if (std::string_view("&!#%,:;<=>@`~").find(c) != std::string_view::npos) {
      return std::string(1, c);
    }
    return std::string("\\") + c;
  }

  // \q{a|bc|}: the strings of a class.
  bool StringDisjunction(Set* set, std::string* flat) {
    position_ += 3;
    std::string current;
    auto finish = [&] {
      if (CodePointCount(current) == 1) {
        *flat += current;
      } else {
        set->strings.push_back(current);
      }
      current.clear();
    };
    while (!AtEnd()) {
      const char c = source_[position_];
      if (c == '}') {
        position_++;
        finish();
        return true;
      }
      if (c == '|') {
        position_++;
        finish();
        continue;
      }
      if (c == '\\') {
        std::optional<std::string> escape = Escape();
        if (!escape) return false;
        current += *escape;
        continue;
      }
      current.push_back(c);
      position_++;
    }
    return false;
  }

  static size_t CodePointCount(const std::string& text) {
    // Escapes count as one character; sources here are ASCII.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); i++) {
      if (text[i] == '\\') {
        if (i + 1 < text.size() && (text[i + 1] == 'u' || text[i + 1] == 'x')) {
          if (i + 2 < text.size() && text[i + 2] == '{') {
            i = text.find('}', i);
          } else {
            i += text[i + 1] == 'u' ? 5 : 3;
          }
        } else {
          i++;
        }
      }
      count++;
    }
    return count;
  }

  // One operand: a nested class, \q{...}, or one character or escape.
  std::optional<Set> Operand() {
    if (AtEnd() || source_[position_] == ']') return std::nullopt;
    if (source_[position_] == '[') return ParseClass();
    if (LookingAt("\\q{")) {
      Set set;
      std::string flat;
      if (!StringDisjunction(&set, &flat)) return std::nullopt;
      Set result = FromFlat(flat);
      if (flat.empty()) result.matcher = "[]";
      result.strings = std::move(set.strings);
      if (!result.strings.empty()) result.flat.reset();
      return result;
    }
    if (source_[position_] == '\\') {
      std::optional<std::string> escape = Escape();
      if (!escape) return std::nullopt;
      return FromFlat(*escape);
    }
    return FromFlat(std::string(1, source_[position_++]));
  }

  // An operand, or a range "a-z" of two characters.
  std::optional<Set> Item(bool* single) {
    const bool character = source_[position_] != '[' && !LookingAt("\\q{");
    std::optional<Set> operand = Operand();
    if (!operand) return std::nullopt;
    *single = true;
    if (character && !AtEnd() && source_[position_] == '-' &&
        !LookingAt("--")) {
      position_++;
      std::optional<Set> end = Operand();
      if (!end || !end->flat) return std::nullopt;
      *single = false;
      return FromFlat(*operand->flat + "-" + *end->flat);
    }
    return operand;
  }

  // A class starting at "[", up to and including its "]". Nesting is
  // bounded so that a long run of "[" cannot exhaust the stack.
  std::optional<Set> ParseClass() {
    if (depth_ >= kMaxDepth) return std::nullopt;
    depth_++;
    std::optional<Set> set = ParseClassBody();
    depth_--;
    return set;
  }

  std::optional<Set> ParseClassBody() {
    position_++;
    const bool negated = !AtEnd() && source_[position_] == '^';
    if (negated) position_++;
    std::vector<Set> items;
    while (!AtEnd() && source_[position_] != ']') {
      if (LookingAt("--") || LookingAt("&&")) {
        // A set operation: exactly one operand on its left.
        if (items.size() != 1 || !items[0].strings.empty()) return std::nullopt;
        std::string guards;
        while (LookingAt("--") || LookingAt("&&")) {
          const bool subtract = LookingAt("--");
          position_ += 2;
          std::optional<Set> right = Operand();
          if (!right || !right->strings.empty()) return std::nullopt;
          guards += (subtract ? "(?!" : "(?=") + right->matcher + ")";
        }
        if (AtEnd() || source_[position_] != ']') return std::nullopt;
        position_++;
        Set set;
        set.matcher = "(?:" + guards + items[0].matcher + ")";
        return negated ? Negate(set) : std::optional<Set>(set);
      }
      bool single = false;
      std::optional<Set> item = Item(&single);
      if (!item) return std::nullopt;
      if (!single) items.emplace_back();  // a range is no operand
      items.push_back(std::move(*item));
    }
    if (AtEnd()) return std::nullopt;
    position_++;
    // A union.
    std::string flat;
    std::vector<std::string> alternatives;
    Set set;
    for (Set& item : items) {
      set.strings.insert(set.strings.end(), item.strings.begin(),
                         item.strings.end());
      if (item.matcher.empty()) continue;  // the marker of a range
      if (item.flat) {
        flat += *item.flat;
      } else if (item.matcher != "[]") {
        alternatives.push_back(item.matcher);
      }
    }
    if (alternatives.empty()) {
      Set flat_set = FromFlat(flat);
      flat_set.strings = std::move(set.strings);
      set = std::move(flat_set);
    } else {
      std::string matcher = "(?:";
      for (const std::string& alternative : alternatives) {
        matcher += alternative + "|";
      }
      matcher += flat.empty() ? "[]" : "[" + flat + "]";
      matcher += ")";
      set.matcher = std::move(matcher);
    }
    if (negated) {
      if (!set.strings.empty()) return std::nullopt;
      return Negate(set);
    }
    return set;
  }

  static std::optional<Set> Negate(const Set& set) {
    if (set.flat) {
      Set negated;
      negated.matcher = "[^" + *set.flat + "]";
      return negated;
    }
    Set negated;
    negated.matcher = "(?:(?!" + set.matcher + ")[\\s\\S])";
    return negated;
  }

  static constexpr size_t kMaxDepth = 64;
  std::string_view source_;
  size_t position_ = 0;
  size_t depth_ = 0;
};

}  // namespace

std::optional<std::string> UnicodeSetsToUnicode(std::string_view source) {
  return ClassRewriter(source).Run();
}

}  // namespace url_pattern
}  // namespace vorn
