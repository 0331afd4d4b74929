// The URL pattern tokenizer and the parser of one component's pattern
// string into parts, with the two texts made from the parts: the normalized
// pattern string and the standard's regexp source.
#include <unicode/uchar.h>

#include "url_pattern/text.h"
#include "url_pattern/url_pattern.h"

namespace vorn {
namespace url_pattern {

// Reads the code point at `*index` and moves `*index` past it; `*index` must be below
// `text.size()`. Malformed input yields U+FFFD and moves on by a single byte, so callers' loops
// always make progress. The truncated text E2 82 gives two U+FFFD, one per byte.
char32_t NextCodePoint(std::string_view text, size_t* index) {
  size_t i = *index;
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    *index = i + 1;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2;
    c = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    c = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    c = lead & 0x07;
  }
  // A length of 0 means the lead is a stray continuation byte or no lead at all. The size test
  // must come before the loop below, which reads the continuation bytes without a bounds check.
  if (length == 0 || i + length > text.size()) {
    *index = i + 1;
    return 0xfffd;
  }
  for (size_t k = 1; k < length; k++) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80) {
      *index = i + 1;
      return 0xfffd;
    }
    // Each continuation byte adds six bits. E2 82 AC starts with c = 0x02, becomes 0x82, then
    // 0x20AC.
    c = (c << 6) | (next & 0x3f);
  }
  *index = i + length;
  return c;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound, since each code point uses up at least one byte.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) out.push_back(NextCodePoint(text, &i));
  return out;
}

// Inverse of NextCodePoint: the range of `c` picks one to four bytes. 0x20AC is below 0x10000 and
// becomes E2 82 AC.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// Encodes the half-open range [start, end) of code points. An `end` past the text is cut to its
// size, and an empty range gives an empty string.
std::string EncodeUtf8(const std::u32string& text, size_t start, size_t end) {
  std::string out;
  for (size_t i = start; i < end && i < text.size(); i++) {
    AppendUtf8(&out, text[i]);
  }
  return out;
}

namespace {

bool IsValidNameCodePoint(char32_t c, bool first) {
  if (first) {
    // '_' has to be listed here because it is not ID_Start. The later positions get it through
    // ID_Continue, along with the digits, so a name can contain a digit but not begin with one.
    return c == '$' || c == '_' || u_hasBinaryProperty(c, UCHAR_ID_START);
  }
  return c == '$' || c == 0x200c || c == 0x200d ||
         u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

// Splits the pattern into tokens in one pass. `index_` is the start of the token being read and
// `next_index_` is one past the last code point read. A token is added by Add, which moves
// `index_` on, and the main loop then seeks back to `index_`, so lookahead that went too far costs
// nothing.
class Tokenizer {
 public:
  Tokenizer(const std::u32string& input, TokenizePolicy policy)
      : input_(input), policy_(policy) {}

  std::optional<std::vector<Token>> Run() {
    while (index_ < input_.size()) {
      SeekAndNext(index_);
      const char32_t c = code_point_;
      if (c == '*') {
        AddDefault(TokenType::kAsterisk);
      } else if (c == '+' || c == '?') {
        AddDefault(TokenType::kOtherModifier);
      } else if (c == '\\') {
        // A backslash that ends the input has nothing to escape. Under the lenient policy it
        // becomes an invalid-char token and the loop goes on.
        if (index_ == input_.size() - 1) {
          if (!Error(next_index_, index_)) return std::nullopt;
          continue;
        }
        // Next() moves `next_index_`, so the position after the backslash is kept first. For "\+"
        // at 0 the value starts at 1 and ends at 2: the token's value is "+" without the
        // backslash, while its index stays 0.
        const size_t escaped_index = next_index_;
        Next();
        AddDefaultLength(TokenType::kEscapedChar, next_index_, escaped_index);
      } else if (c == '{') {
        AddDefault(TokenType::kOpen);
      } else if (c == '}') {
        AddDefault(TokenType::kClose);
      } else if (c == ':') {
        if (!Name()) return std::nullopt;
      } else if (c == '(') {
        if (!Regexp()) return std::nullopt;
      } else {
        AddDefault(TokenType::kChar);
      }
    }
    // The end token has an empty value and sits at the input's size. PatternParser::Run needs it
    // to accept the pattern.
    AddDefaultLength(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  void Add(TokenType type, size_t next_position, size_t value_position,
           size_t value_length) {
    // The token takes `index_` as its position, so this must happen before `index_` moves to the
    // next token.
    tokens_.push_back(
        {type, index_,
         EncodeUtf8(input_, value_position, value_position + value_length)});
    index_ = next_position;
  }
  void AddDefaultLength(TokenType type, size_t next_position,
                        size_t value_position) {
    Add(type, next_position, value_position, next_position - value_position);
  }
  void AddDefault(TokenType type) {
    AddDefaultLength(type, next_index_, index_);
  }
  // False when the policy is strict.
  bool Error(size_t next_position, size_t value_position) {
    // Strict stops the whole tokenization. Otherwise only the text from `value_position` to
    // `next_position` is marked invalid, and scanning resumes right after it.
    if (policy_ == TokenizePolicy::kStrict) return false;
    AddDefaultLength(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }
  // Has no bounds check: `next_index_` must be inside the input, which the callers test
  // beforehand.
  void Next() {
    code_point_ = input_[next_index_];
    next_index_ += 1;
  }
  void SeekAndNext(size_t index) {
    next_index_ = index;
    Next();
  }

  bool Name() {
    size_t position = next_index_;
    const size_t start = position;
    while (position < input_.size()) {
      SeekAndNext(position);
      // The code point that ends the name has been read, but `position` still points at it. For
      // ":id/" the name runs from 1 to 3, and "/" is read again as the next token.
      if (!IsValidNameCodePoint(code_point_, position == start)) break;
      position = next_index_;
    }
    // A ':' with no name after it. The error covers the colon alone, so what follows is tokenized
    // normally under the lenient policy.
    if (position <= start) return Error(start, index_);
    AddDefaultLength(TokenType::kName, position, start);
    return true;
  }

  // A "(regexp)" token with balanced, non-capturing inner groups only.
  bool Regexp() {
    // Depth starts at 1 for the "(" that Run has already read. Every error below covers just that
    // parenthesis, and the lenient policy then tokenizes the contents afresh.
    size_t depth = 1;
    size_t position = next_index_;
    const size_t start = position;
    while (position < input_.size()) {
      SeekAndNext(position);
      const char32_t c = code_point_;
      // Only ASCII is accepted, and the group may not open with '?', because the generated regexp
      // wraps the value in a capture group of its own.
      if (c >= 0x80 || (position == start && c == '?')) {
        return Error(start, index_);
      }
      // The escaped character is skipped together with its backslash, so "\(" and "\)" do not
      // change the depth.
      if (c == '\\') {
        if (position == input_.size() - 1) return Error(start, index_);
        Next();
        if (code_point_ >= 0x80) return Error(start, index_);
        position = next_index_;
        continue;
      }
      if (c == ')') {
        depth--;
        if (depth == 0) {
          position = next_index_;
          break;
        }
      } else if (c == '(') {
        depth++;
        if (position == input_.size() - 1) return Error(start, index_);
        // Peeks for the '?' that must follow an inner "(", then steps back so that the '?' is
        // scanned as an ordinary character. "(a(?:b))" passes and "(a(b))" is refused.
        const size_t temporary = next_index_;
        Next();
        if (code_point_ != '?') return Error(start, index_);
        next_index_ = temporary;
      }
      position = next_index_;
    }
    if (depth != 0) return Error(start, index_);
    // `position` is one past the closing parenthesis, hence the 1. "(ab)" has start 1 and position
    // 4, giving length 2; "()" gives 0 and is an error.
    const size_t length = position - start - 1;
    if (length == 0) return Error(start, index_);
    Add(TokenType::kRegexp, position, start, length);
    return true;
  }

  const std::u32string& input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

constexpr std::string_view kFullWildcardRegexp = ".*";

// Works byte by byte. This suits UTF-8, because the bytes of a multibyte character are all 0x80 or
// above and cannot equal an ASCII special character.
std::string EscapeWith(std::string_view input, std::string_view special) {
  std::string result;
  result.reserve(input.size());
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) result.push_back('\\');
    result.push_back(c);
  }
  return result;
}

std::string EscapeRegexpString(std::string_view input) {
  return EscapeWith(input, ".+*?^${}()[]|/\\");
}

// These are the characters the tokenizer treats as syntax; escaped, they come back as plain text
// when the result is parsed again.
std::string EscapePatternString(std::string_view input) {
  return EscapeWith(input, "+*?:{}()\\");
}

// With '/' as delimiter this gives "[^\/]+?". With no delimiter it gives "[^]+?", where the
// ECMAScript class "[^]" matches any character, in line with the automaton's kAny.
std::string SegmentWildcardRegexp(const Options& options) {
  std::string delimiter;
  if (options.delimiter != 0) delimiter.push_back(options.delimiter);
  return "[^" + EscapeRegexpString(delimiter) + "]+?";
}

std::string_view ModifierText(Modifier modifier) {
  switch (modifier) {
    case Modifier::kNone: return "";
    case Modifier::kOptional: return "?";
    case Modifier::kZeroOrMore: return "*";
    case Modifier::kOneOrMore: return "+";
  }
  return "";
}

// Tells numbered parts from named ones: a name written in a pattern cannot start with a digit,
// while the names made by AddPart are decimal numbers.
bool IsAsciiDigitStart(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

bool StartsWithNameCodePoint(std::string_view text) {
  if (text.empty()) return false;
  size_t index = 0;
  return IsValidNameCodePoint(NextCodePoint(text, &index), false);
}

// Turns tokens into parts. Plain text gathers in `pending_fixed_value_` and becomes one fixed-text
// part when a matching part, a group with a modifier or the end is reached. It must be flushed
// before another part is added, or the parts would be out of order.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options,
                const EncodeCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(SegmentWildcardRegexp(options)) {}

  std::optional<std::vector<Part>> Run() {
    while (index_ < tokens_.size()) {
      // A character is taken first because it may be the prefix of the name or group behind it. If
      // neither follows, it is handled as fixed text further down.
      const Token* char_token = TryConsume(TokenType::kChar);
      const Token* name_token = TryConsume(TokenType::kName);
      const Token* regexp_or_wildcard = TryConsumeRegexpOrWildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix = char_token == nullptr ? "" : char_token->value;
        // Only the configured prefix character stays with the part. With prefix '/', "/:id" gives
        // a part with prefix "/", while in "a:id" the "a" joins the pending text.
        if (!prefix.empty() &&
            !(prefix.size() == 1 && prefix[0] == options_.prefix)) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (!FlushPendingFixedValue()) return std::nullopt;
        const Token* modifier = TryConsumeModifier();
        if (!AddPart(prefix, name_token, regexp_or_wildcard, "", modifier)) {
          return std::nullopt;
        }
        continue;
      }
      const Token* fixed = char_token != nullptr
                               ? char_token
                               : TryConsume(TokenType::kEscapedChar);
      if (fixed != nullptr) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      // In braces the order is text, name, regexp or wildcard, text, "}". Nested braces fail,
      // since a second "{" is not consumed by any step and the check for "}" then refuses it.
      if (TryConsume(TokenType::kOpen) != nullptr) {
        std::string prefix = ConsumeText();
        name_token = TryConsume(TokenType::kName);
        regexp_or_wildcard = TryConsumeRegexpOrWildcard(name_token);
        std::string suffix = ConsumeText();
        if (TryConsume(TokenType::kClose) == nullptr) return std::nullopt;
        const Token* modifier = TryConsumeModifier();
        if (!AddPart(prefix, name_token, regexp_or_wildcard, suffix,
                     modifier)) {
          return std::nullopt;
        }
        continue;
      }
      // Anything still unread here must be the end token. A stray "}" or a modifier with nothing
      // before it ends up here and fails the parse.
      if (!FlushPendingFixedValue()) return std::nullopt;
      if (TryConsume(TokenType::kEnd) == nullptr) return std::nullopt;
    }
    return std::move(parts_);
  }

 private:
  const Token* TryConsume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) {
      return nullptr;
    }
    // The pointer refers into `tokens_`, which is not changed after construction, so it holds for
    // the whole parse.
    return &tokens_[index_++];
  }
  const Token* TryConsumeModifier() {
    const Token* token = TryConsume(TokenType::kOtherModifier);
    return token != nullptr ? token : TryConsume(TokenType::kAsterisk);
  }
  const Token* TryConsumeRegexpOrWildcard(const Token* name_token) {
    const Token* token = TryConsume(TokenType::kRegexp);
    // An asterisk counts as a wildcard only with no name or regexp before it. In ":a*" it is left
    // to be the modifier, and in "**" the first is the wildcard and the second its modifier.
    if (name_token == nullptr && token == nullptr) {
      return TryConsume(TokenType::kAsterisk);
    }
    return token;
  }
  std::string ConsumeText() {
    std::string result;
    for (;;) {
      const Token* token = TryConsume(TokenType::kChar);
      if (token == nullptr) token = TryConsume(TokenType::kEscapedChar);
      if (token == nullptr) return result;
      result += token->value;
    }
  }
  std::optional<std::string> Encode(std::string_view text) {
    return encode_(text);
  }
  // Passes the gathered run to the encoder as a whole instead of character by character. Empty
  // text adds no part and does not reach the encoder.
  bool FlushPendingFixedValue() {
    if (pending_fixed_value_.empty()) return true;
    std::optional<std::string> value = Encode(pending_fixed_value_);
    pending_fixed_value_.clear();
    if (!value) return false;
    parts_.push_back({PartType::kFixedText, std::move(*value), Modifier::kNone,
                      "", "", ""});
    return true;
  }

  bool AddPart(const std::string& prefix, const Token* name_token,
               const Token* regexp_or_wildcard, const std::string& suffix,
               const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token != nullptr) {
      const std::string& text = modifier_token->value;
      modifier = text == "?"   ? Modifier::kOptional
                 : text == "*" ? Modifier::kZeroOrMore
                               : Modifier::kOneOrMore;
    }
    // Braces without a name, regexp or modifier have no effect on matching, so their text joins
    // the text around them: "a{b}c" becomes the single part "abc". The suffix is empty here, as
    // the first ConsumeText has taken all the text.
    if (name_token == nullptr && regexp_or_wildcard == nullptr &&
        modifier == Modifier::kNone) {
      pending_fixed_value_ += prefix;
      return true;
    }
    if (!FlushPendingFixedValue()) return false;
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      // An empty group such as "{}?" adds nothing.
      if (prefix.empty()) return true;
      std::optional<std::string> value = Encode(prefix);
      if (!value) return false;
      parts_.push_back(
          {PartType::kFixedText, std::move(*value), modifier, "", "", ""});
      return true;
    }
    std::string value;
    if (regexp_or_wildcard == nullptr) {
      value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      value = kFullWildcardRegexp;
    } else {
      value = regexp_or_wildcard->value;
    }
    PartType type = PartType::kRegexp;
    // A regexp group spelled exactly like a wildcard is classed as that wildcard, so "(.*)" equals
    // "*". This matters to Automaton::Build, which refuses kRegexp parts. The value is cleared
    // because both generators rebuild the text from the type.
    if (value == segment_wildcard_) {
      type = PartType::kSegmentWildcard;
      value.clear();
    } else if (value == kFullWildcardRegexp) {
      type = PartType::kFullWildcard;
      value.clear();
    }
    std::string name = name_token != nullptr
                           ? name_token->value
                           : std::to_string(next_numeric_name_++);
    // A repeated name fails the whole parse. Fixed-text parts have an empty name, which `name`
    // cannot equal.
    for (const Part& part : parts_) {
      if (part.name == name) return false;
    }
    std::optional<std::string> encoded_prefix = Encode(prefix);
    if (!encoded_prefix) return false;
    std::optional<std::string> encoded_suffix = Encode(suffix);
    if (!encoded_suffix) return false;
    parts_.push_back({type, std::move(value), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return true;
  }

  std::vector<Token> tokens_;
  // This and the encoder are held by reference, so both must outlive the parser.
  const Options& options_;
  const EncodeCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  size_t index_ = 0;
  size_t next_numeric_name_ = 0;
};

}  // namespace

std::optional<std::vector<Token>> Tokenize(const std::u32string& input,
                                           TokenizePolicy policy) {
  return Tokenizer(input, policy).Run();
}

std::optional<std::vector<Part>> ParsePatternString(
    std::string_view input, const Options& options,
    const EncodeCallback& encode) {
  // The decoded input is a temporary that the tokenizer only refers to. It lives until the end of
  // this statement, and the tokens hold their own strings.
  std::optional<std::vector<Token>> tokens =
      Tokenize(DecodeUtf8(input), TokenizePolicy::kStrict);
  if (!tokens) return std::nullopt;
  return PatternParser(std::move(*tokens), options, encode).Run();
}

// Appends to `names` one entry for each part that is not fixed text, in pattern order, without
// clearing what is there. The anchors make the regexp match the entire component.
std::string GenerateRegexpSource(const std::vector<Part>& parts,
                                 const Options& options,
                                 std::vector<std::string>* names) {
  std::string result = "^";
  for (const Part& part : parts) {
    const std::string_view modifier = ModifierText(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += EscapeRegexpString(part.value);
      } else {
        result += "(?:" + EscapeRegexpString(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    names->push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      value = SegmentWildcardRegexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      value = kFullWildcardRegexp;
    }
    const bool single = part.modifier == Modifier::kNone ||
                        part.modifier == Modifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + value + ")";
        result += modifier;
      } else {
        // The modifier goes inside the capture, so the group holds all the repeats and not just
        // the last one.
        result += "((?:" + value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = EscapeRegexpString(part.prefix);
    const std::string suffix = EscapeRegexpString(part.suffix);
    if (single) {
      result += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    // Suffix and prefix separate the repeats, while the capture leaves out the outermost ones.
    // With prefix "/", "/:a+" gives "(?:\/((?:V)(?:\/(?:V))*))", V being the segment wildcard; on
    // "/x/y" it captures "x/y".
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix +
              "(?:" + value + "))*)" + suffix + ")";
    // The group above already demands one occurrence, which is all "+" needs; "*" also allows
    // none.
    if (part.modifier == Modifier::kZeroOrMore) result += "?";
  }
  return result + "$";
}

// Writes parts so that parsing the text again splits it the same way. Most of the work is deciding
// where braces are needed to stop neighbouring text from being read as part of a name, prefix or
// modifier.
std::string GeneratePatternString(const std::vector<Part>& parts,
                                  const Options& options) {
  std::string result;
  for (size_t i = 0; i < parts.size(); i++) {
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const Part& part = parts[i];
    const std::string_view modifier = ModifierText(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += EscapePatternString(part.value);
      } else {
        result += "{" + EscapePatternString(part.value) + "}";
        result += modifier;
      }
      continue;
    }
    const bool custom_name = !IsAsciiDigitStart(part.name);
    const std::string options_prefix =
        options.prefix != 0 ? std::string(1, options.prefix) : std::string();
    // A suffix, or a prefix other than the configured one, can only be expressed in braces:
    // "{a:b}" without them would turn "a" into fixed text.
    bool needs_grouping =
        !part.suffix.empty() ||
        (!part.prefix.empty() && part.prefix != options_prefix);
    // A bare name would swallow what follows it. ":a" before the text "b" is written "{:a}b", as
    // ":ab" is another name; before an unnamed group it is "{:a}(x)", as ":a(x)" would give the
    // group to "a".
    if (!needs_grouping && custom_name &&
        part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next != nullptr &&
        next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping = StartsWithNameCodePoint(next->value);
      } else {
        needs_grouping = IsAsciiDigitStart(next->name);
      }
    }
    // Text ending in the prefix character would be taken as this part's prefix. With prefix '/',
    // "{/}:a" is therefore written "/{:a}".
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::kFixedText && !previous->value.empty()) {
      needs_grouping = options.prefix != 0 &&
                       previous->value.back() == options.prefix;
    }
    if (needs_grouping) result += "{";
    result += EscapePatternString(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no short form, so its regexp is written out; AddPart
      // recognizes that text and restores the type.
      result += "(" + SegmentWildcardRegexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // "*" directly after a part without a modifier would be read as that part's modifier, so
      // "(.*)" is written there. A named wildcard needs the long form too, since ":a*" means a
      // repeated segment.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::kFixedText ||
           previous->modifier != Modifier::kNone || needs_grouping ||
           !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // The backslash ends the name: name "a" with suffix "b" is written "{:a\b}", where "{:ab}"
    // would be a single name.
    if (part.type == PartType::kSegmentWildcard && custom_name &&
        StartsWithNameCodePoint(part.suffix)) {
      result += "\\";
    }
    result += EscapePatternString(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace url_pattern
}  // namespace vorn
