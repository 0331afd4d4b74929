// URL patterns: canonical forms of components made by our URL parser on a
// dummy URL, the processing of init dictionaries against a base URL, the
// constructor-string parser, and the compiled pattern with its match.
#include "url_pattern/url_pattern.h"

#include <algorithm>

#include "url_parser.h"
#include "url_pattern/text.h"

namespace vorn {
namespace url_pattern {

// The order matches the one in which Pattern::Create compiles the components and Pattern::Exec
// fills its values, so one index means the same component in all three. Reorder them together or
// not at all.
const std::array<std::string_view, kComponentCount> kComponentNames = {
    "protocol", "username", "password", "hostname",
    "port",     "pathname", "search",   "hash"};

namespace {

using url::Url;

// The scheme is not in kSpecialSchemes and has no default port, so a port set on this URL is kept
// even when it is 80 or 443.
constexpr std::string_view kDummy = "fake://dummy.test";
constexpr std::array<std::string_view, 6> kSpecialSchemes = {
    "ftp", "file", "http", "https", "ws", "wss"};

// Parsed once; each canonicalization edits a copy.
Url DummyUrl() {
  static const Url dummy = *Url::Parse(kDummy);
  return dummy;
}

// A URL without a port gives the empty string, the same text that Pattern::Create uses for a
// default port, so the two compare equal when matching.
std::string PortText(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

// --- Canonical forms -------------------------------------------------------

std::optional<std::string> CanonicalizeProtocol(std::string_view value) {
  // Empty text has to return early: "://dummy.test" has no scheme and would not parse.
  if (value.empty()) return std::string();
  std::optional<Url> url = Url::Parse(std::string(value) + "://dummy.test");
  if (!url) return std::nullopt;
  return url->scheme();
}

std::optional<std::string> CanonicalizeUsername(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = DummyUrl();
  if (!url.SetUsername(value)) return std::nullopt;
  return url.username();
}

std::optional<std::string> CanonicalizePassword(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = DummyUrl();
  if (!url.SetPassword(value)) return std::nullopt;
  return url.password();
}

std::optional<std::string> CanonicalizeHostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = DummyUrl();
  if (!url.SetHostname(value)) return std::nullopt;
  return url.hostname();
}

// Checks characters rather than parsing an address, so a fragment such as "[::" passes too. Hex
// digits, brackets and colons are accepted and letters are lowered: "[::AB]" becomes "[::ab]",
// while a "g" fails the whole text.
std::optional<std::string> CanonicalizeIPv6Hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return std::nullopt;
    result.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return result;
}

std::optional<std::string> CanonicalizePort(
    std::string_view value, const std::optional<std::string>& protocol) {
  if (value.empty()) return std::string();
  // A port must start with a digit; the URL setter alone would keep the
  // old port for a text with none.
  if (!(value[0] >= '0' && value[0] <= '9')) return std::nullopt;
  std::optional<Url> url = DummyUrl();
  // With a protocol, the port is set on a URL of that scheme, so its default port vanishes: "443"
  // under "https" gives "", under "http" it stays "443". Without one, the dummy's scheme keeps
  // every number as it is.
  if (protocol && !protocol->empty()) {
    url = Url::Parse(*protocol + "://dummy.test");
    if (!url) return std::nullopt;
  }
  if (!url->SetPort(value)) return std::nullopt;
  return PortText(*url);
}

std::optional<std::string> CanonicalizePathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // The parser would put a slash before a relative path, so "/-" is added here and cut off again
  // below. The "-" keeps a leading dot segment from being resolved: ".." travels as "/-.." and
  // comes back as "..", where "/.." would collapse to "/".
  const std::string modified =
      leading_slash ? std::string(value) : "/-" + std::string(value);
  Url url = DummyUrl();
  if (!url.SetPathname(modified)) return std::nullopt;
  std::string pathname = url.Pathname();
  // Later dot segments can remove the added prefix: "x/../.." becomes "/-x/../.." and then "/",
  // one character long. The minimum keeps substr within the string, and the result is empty.
  return leading_slash ? pathname : pathname.substr(std::min<size_t>(
                                        2, pathname.size()));
}

std::optional<std::string> CanonicalizeOpaquePathname(std::string_view value) {
  if (value.empty()) return std::string();
  // Without a leading slash the text becomes an opaque path, in which dot segments are not
  // resolved: "a/../b" stays as written.
  std::optional<Url> url = Url::Parse("fake:" + std::string(value));
  if (!url) return std::nullopt;
  return url->Pathname();
}

// The setters drop one leading "?" or "#"; the added one keeps the value's
// own.
std::optional<std::string> CanonicalizeSearch(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = DummyUrl();
  url.SetSearch("?" + std::string(value));
  return url.query().value_or("");
}

std::optional<std::string> CanonicalizeHash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = DummyUrl();
  url.SetHash("#" + std::string(value));
  return url.fragment().value_or("");
}

bool IsSpecialScheme(std::string_view protocol) {
  return std::find(kSpecialSchemes.begin(), kSpecialSchemes.end(),
                   protocol) != kSpecialSchemes.end();
}

// Schemes without a default port, "file" among them, give nullopt, which compares unequal to every
// port text in Pattern::Create.
std::optional<std::string_view> DefaultPortOf(std::string_view protocol) {
  if (protocol == "ftp") return "21";
  if (protocol == "http" || protocol == "ws") return "80";
  if (protocol == "https" || protocol == "wss") return "443";
  return std::nullopt;
}

// --- Init dictionaries -----------------------------------------------------

enum class InitType : uint8_t { kPattern, kUrl };

std::optional<std::string> ProcessProtocol(std::string_view value,
                                           InitType type) {
  std::string_view stripped = value;
  // Accepts "https:" as well as "https"; one colon at most is removed.
  if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
  // Pattern text may hold groups and wildcards, so it is passed on unchanged. Component::Compile
  // hands the encoding callback to the pattern parser later.
  if (type == InitType::kPattern) return std::string(stripped);
  return CanonicalizeProtocol(stripped);
}

std::optional<std::string> ProcessPathname(
    std::string_view value, const std::optional<std::string>& protocol,
    InitType type) {
  if (type == InitType::kPattern) return std::string(value);
  // An empty protocol counts as special: for URL inputs it means that neither the dictionary nor a
  // base URL named one. An unset protocol or another scheme takes the opaque form.
  if (protocol && (protocol->empty() || IsSpecialScheme(*protocol))) {
    return CanonicalizePathname(value);
  }
  return CanonicalizeOpaquePathname(value);
}

bool IsAbsolutePathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  // The remaining forms are pattern syntax for a leading slash, as in "\/a" and "{/a}?". In a URL
  // input those characters are plain text, so the path is relative.
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Fills the components of `init` from its base URL and canonicalizes them
// for URL inputs. `defaults` is the starting value of every component.
std::optional<Init> ProcessInit(const Init& init, InitType type,
                                const std::optional<std::string>& defaults) {
  const auto& in = init.components;
  auto has_any = [&](std::initializer_list<ComponentIndex> keys) {
    for (ComponentIndex key : keys) {
      if (in[key]) return true;
    }
    return false;
  };
  Init result;
  auto& out = result.components;
  // Patterns pass nullopt, so untouched components stay unset and Pattern::Create can turn them
  // into "*". URL inputs pass "", so a missing component is matched as empty text.
  if (defaults) out.fill(*defaults);
  const bool canon = type != InitType::kPattern;
  std::optional<Url> base;
  if (init.base_url) {
    base = Url::Parse(*init.base_url);
    if (!base) return std::nullopt;
    // Text taken from the base URL is literal in a pattern.
    auto from_base = [&](std::string value) -> std::string {
      if (type != InitType::kPattern) return value;
      std::string escaped;
      for (char c : value) {
        // For example, a base path "/a+b" becomes "/a\+b", so the plus is not read as a modifier.
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) {
          escaped.push_back('\\');
        }
        escaped.push_back(c);
      }
      return escaped;
    };
    if (!in[kProtocol]) {
      out[kProtocol] = from_base(base->scheme());
      if (canon) out[kProtocol] = CanonicalizeProtocol(*out[kProtocol]);
      if (!out[kProtocol]) return std::nullopt;
    }
    // Credentials are inherited for URL inputs alone. In a pattern they stay unset and end up as
    // "*", so a base URL with a user name does not narrow the pattern.
    if (canon && !has_any({kProtocol, kHostname, kPort, kUsername})) {
      out[kUsername] = base->username();
    }
    if (canon &&
        !has_any({kProtocol, kHostname, kPort, kUsername, kPassword})) {
      out[kPassword] = base->password();
    }
    if (!has_any({kProtocol, kHostname})) {
      out[kHostname] = from_base(base->hostname());
    }
    if (!has_any({kProtocol, kHostname, kPort})) {
      out[kPort] = from_base(PortText(*base));
    }
    if (!has_any({kProtocol, kHostname, kPort, kPathname})) {
      out[kPathname] = from_base(base->Pathname());
    }
    if (!has_any({kProtocol, kHostname, kPort, kPathname, kSearch})) {
      out[kSearch] = from_base(base->query().value_or(""));
    }
    if (!has_any({kProtocol, kHostname, kPort, kPathname, kSearch, kHash})) {
      out[kHash] = from_base(base->fragment().value_or(""));
    }
  }
  // Stores the value and tells whether there was one, so a canonicalizer's nullopt ends
  // ProcessInit at the call.
  auto set = [&](ComponentIndex key, std::optional<std::string> value) {
    out[key] = std::move(value);
    return out[key].has_value();
  };
  // The protocol has to be settled first: the port and pathname steps below read out[kProtocol],
  // which by now holds the dictionary's value, the base's or the default.
  if (in[kProtocol] && !set(kProtocol, ProcessProtocol(*in[kProtocol], type))) {
    return std::nullopt;
  }
  if (in[kUsername] &&
      !set(kUsername, canon ? CanonicalizeUsername(*in[kUsername])
                            : in[kUsername])) {
    return std::nullopt;
  }
  if (in[kPassword] &&
      !set(kPassword, canon ? CanonicalizePassword(*in[kPassword])
                            : in[kPassword])) {
    return std::nullopt;
  }
  if (in[kHostname] &&
      !set(kHostname, canon ? CanonicalizeHostname(*in[kHostname])
                            : in[kHostname])) {
    return std::nullopt;
  }
  if (in[kPort] &&
      !set(kPort, canon ? CanonicalizePort(*in[kPort], out[kProtocol])
                        : in[kPort])) {
    return std::nullopt;
  }
  if (in[kPathname]) {
    std::string pathname = *in[kPathname];
    // A relative path replaces what follows the last slash of the base path: "c" against "/a/b"
    // becomes "/a/c". An opaque base path has no directories to resolve against, so the text is
    // then left alone.
    if (base && !base->has_opaque_path() &&
        !IsAbsolutePathname(pathname, type)) {
      const std::string base_path = base->Pathname();
      const size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    if (!set(kPathname, ProcessPathname(pathname, out[kProtocol], type))) {
      return std::nullopt;
    }
  }
  if (in[kSearch]) {
    std::string_view search = *in[kSearch];
    if (!search.empty() && search[0] == '?') search.remove_prefix(1);
    if (!set(kSearch, canon ? CanonicalizeSearch(search)
                            : std::optional<std::string>(search))) {
      return std::nullopt;
    }
  }
  if (in[kHash]) {
    std::string_view hash = *in[kHash];
    if (!hash.empty() && hash[0] == '#') hash.remove_prefix(1);
    if (!set(kHash, canon ? CanonicalizeHash(hash)
                          : std::optional<std::string>(hash))) {
      return std::nullopt;
    }
  }
  return result;
}

// --- Constructor strings ---------------------------------------------------

class ConstructorStringParser {
 public:
  // Most states collect one component. kInit and kAuthority are lookahead states: they scan until
  // a delimiter shows what the text was, then rewind and read it again in the right state.
  // ComponentOf gives them and kDone no component, so leaving them stores nothing.
  enum class State : uint8_t {
    kInit,
    kProtocol,
    kAuthority,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
    kDone,
  };

  ConstructorStringParser(
      std::u32string input, std::vector<Token> tokens,
      const std::function<std::optional<bool>(std::string_view)>& special)
      : input_(std::move(input)),
        tokens_(std::move(tokens)),
        protocol_is_special_(special) {}

  // Walks the tokens once, apart from rewinds, and lets Step or AtEnd cut the input at delimiters.
  // Components that were not reached stay unset, which ProcessInit and Pattern::Create treat
  // differently from an empty string.
  std::optional<Init> Run() {
    while (token_index_ < tokens_.size()) {
      // Reset in each round because Rewind and ChangeState set it to zero. They have already
      // placed token_index_ on the next token to read, and a further step would skip it.
      token_increment_ = 1;
      const Token& token = tokens_[token_index_];
      if (token.type == TokenType::kEnd) {
        // When AtEnd answers false it has picked a new state and moved the index itself, with the
        // increment at zero, so the loop goes on reading from there.
        if (AtEnd()) break;
        token_index_ += token_increment_;
        continue;
      }
      if (token.type == TokenType::kOpen) {
        group_depth_++;
        token_index_ += token_increment_;
        continue;
      }
      // Delimiters inside braces belong to the group, so the ":" in "{a:b}" splits nothing. A
      // closing token lowers the depth and still goes to Step, where it has no effect because it
      // equals none of the delimiters.
      if (group_depth_ > 0) {
        if (token.type == TokenType::kClose) {
          group_depth_--;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      if (!Step()) return std::nullopt;
      token_index_ += token_increment_;
    }
    if (Has(kHostname) && !Has(kPort)) result_.components[kPort] = "";
    return std::move(result_);
  }

 private:
  static std::optional<ComponentIndex> ComponentOf(State state) {
    switch (state) {
      case State::kProtocol: return kProtocol;
      case State::kUsername: return kUsername;
      case State::kPassword: return kPassword;
      case State::kHostname: return kHostname;
      case State::kPort: return kPort;
      case State::kPathname: return kPathname;
      case State::kSearch: return kSearch;
      case State::kHash: return kHash;
      default: return std::nullopt;
    }
  }

  bool Has(ComponentIndex key) const {
    return result_.components[key].has_value();
  }

  // Reads past the end give the last token, so the two-token lookahead in NextIsAuthoritySlashes
  // needs no bounds check. The token list must not be empty.
  const Token& SafeToken(size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  // The type test keeps a name or a regexp group whose text equals the delimiter from being taken
  // for one.
  bool IsNonSpecialPatternChar(size_t index, std::string_view value) const {
    const Token& token = SafeToken(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar ||
           token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  bool Is(std::string_view value) const {
    return IsNonSpecialPatternChar(token_index_, value);
  }

  // A question mark is ambiguous: in "/foo?x" it starts the search, in "/:id?" it makes the group
  // optional. Unless it is a character token, the token before decides: after a name, regexp,
  // closing brace or asterisk it is a modifier.
  bool IsSearchPrefix() const {
    if (Is("?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = SafeToken(token_index_ - 1);
    return previous.type != TokenType::kName &&
           previous.type != TokenType::kRegexp &&
           previous.type != TokenType::kClose &&
           previous.type != TokenType::kAsterisk;
  }

  bool NextIsAuthoritySlashes() const {
    return IsNonSpecialPatternChar(token_index_ + 1, "/") &&
           IsNonSpecialPatternChar(token_index_ + 2, "/");
  }

  // Token indexes count code points, hence the UTF-32 input. The slice runs from the component's
  // first token up to, but not including, the current one, and keeps the pattern syntax as typed.
  std::string ComponentString() const {
    const size_t start = SafeToken(component_start_).index;
    return EncodeUtf8(input_, start, tokens_[token_index_].index);
  }

  void Rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void RewindAndSetState(State state) {
    Rewind();
    state_ = state;
  }

  static bool IsOneOf(State state, std::initializer_list<State> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
  }

  // Closes the current component and enters `new_state`. The text must be taken before
  // component_start_ moves. `skip` is the number of delimiter tokens to drop: 1 for ":", 3 for
  // "://", and 0 where the delimiter belongs to the next component.
  void ChangeState(State new_state, size_t skip) {
    auto& out = result_.components;
    if (std::optional<ComponentIndex> key = ComponentOf(state_)) {
      out[*key] = ComponentString();
    }
    if (state_ != State::kInit && new_state != State::kDone) {
      const auto before_hostname = {State::kProtocol, State::kAuthority,
                                    State::kUsername, State::kPassword};
      const auto before_pathname = {State::kProtocol, State::kAuthority,
                                    State::kUsername, State::kPassword,
                                    State::kHostname, State::kPort};
      const auto before_search = {State::kProtocol, State::kAuthority,
                                  State::kUsername, State::kPassword,
                                  State::kHostname, State::kPort,
                                  State::kPathname};
      if (IsOneOf(state_, before_hostname) &&
          IsOneOf(new_state, {State::kPort, State::kPathname, State::kSearch,
                              State::kHash}) &&
          !Has(kHostname)) {
        out[kHostname] = "";
      }
      if (IsOneOf(state_, before_pathname) &&
          IsOneOf(new_state, {State::kSearch, State::kHash}) &&
          !Has(kPathname)) {
        out[kPathname] = protocol_is_special_value_ ? "/" : "";
      }
      if (IsOneOf(state_, before_search) && new_state == State::kHash &&
          !Has(kSearch)) {
        out[kSearch] = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // Handles the end token; answers true when parsing is over.
  bool AtEnd() {
    // No ":" was found, so the pattern is relative and its first token tells whether it is a hash,
    // a search or a pathname.
    if (state_ == State::kInit) {
      Rewind();
      if (Is("#")) {
        ChangeState(State::kHash, 1);
      } else if (IsSearchPrefix()) {
        ChangeState(State::kSearch, 1);
      } else {
        ChangeState(State::kPathname, 0);
      }
      return false;
    }
    // The input ended without an "@", so the text scanned so far was a hostname and is read again
    // as one.
    if (state_ == State::kAuthority) {
      RewindAndSetState(State::kHostname);
      return false;
    }
    ChangeState(State::kDone, 0);
    return true;
  }

  // False when the protocol pattern does not compile.
  bool Step() {
    switch (state_) {
      case State::kInit:
        if (Is(":")) RewindAndSetState(State::kProtocol);
        break;
      case State::kProtocol:
        if (Is(":")) {
          // The protocol is itself a pattern, such as "http{s}?", so the callback has to compile
          // it to find out whether it can match a special scheme. The answer also selects the
          // default pathname in ChangeState.
          std::optional<bool> special = protocol_is_special_(ComponentString());
          if (!special) return false;
          protocol_is_special_value_ = *special;
          State next = State::kPathname;
          size_t skip = 1;
          if (NextIsAuthoritySlashes()) {
            next = State::kAuthority;
            skip = 3;
          } else if (protocol_is_special_value_) {
            // A special scheme has an authority even without slashes: "https:a.test" reads a
            // hostname, while "data:foo" goes straight to the pathname.
            next = State::kAuthority;
          }
          ChangeState(next, skip);
        }
        break;
      case State::kAuthority:
        // An "@" proves that the text began with credentials. A slash, search or hash reached
        // first proves that there were none.
        if (Is("@")) {
          RewindAndSetState(State::kUsername);
        } else if (Is("/") || IsSearchPrefix() || Is("#")) {
          RewindAndSetState(State::kHostname);
        }
        break;
      case State::kUsername:
        if (Is(":")) {
          ChangeState(State::kPassword, 1);
        } else if (Is("@")) {
          ChangeState(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (Is("@")) ChangeState(State::kHostname, 1);
        break;
      case State::kHostname:
        // Colons within brackets belong to an IPv6 address: in "[::1]:80" the last one alone
        // starts the port.
        if (Is("[")) {
          ipv6_bracket_depth_++;
        } else if (Is("]")) {
          ipv6_bracket_depth_--;
        } else if (Is(":") && ipv6_bracket_depth_ == 0) {
          ChangeState(State::kPort, 1);
        } else if (Is("/")) {
          // Nothing is skipped, because the slash is the first character of the pathname.
          ChangeState(State::kPathname, 0);
        } else if (IsSearchPrefix()) {
          ChangeState(State::kSearch, 1);
        } else if (Is("#")) {
          ChangeState(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (Is("/")) {
          ChangeState(State::kPathname, 0);
        } else if (IsSearchPrefix()) {
          ChangeState(State::kSearch, 1);
        } else if (Is("#")) {
          ChangeState(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (IsSearchPrefix()) {
          ChangeState(State::kSearch, 1);
        } else if (Is("#")) {
          ChangeState(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (Is("#")) ChangeState(State::kHash, 1);
        break;
      default:
        break;
    }
    return true;
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  // A reference, not a copy: the function must outlive the parser. ParseConstructorString runs the
  // parser within a single expression, so its argument is still alive.
  const std::function<std::optional<bool>(std::string_view)>&
      protocol_is_special_;
  Init result_;
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  size_t group_depth_ = 0;
  long ipv6_bracket_depth_ = 0;
  bool protocol_is_special_value_ = false;
  State state_ = State::kInit;
};

// One match is enough, so "http{s}?" and "*" both count as special.
bool MatchesSpecialScheme(const Component& component) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (component.Match(scheme)) return true;
  }
  return false;
}

// Looks at pattern text, so a bracket after an opening brace or a backslash counts too: "{[" and
// "\[" as well as "[".
bool IsIPv6HostnamePattern(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' ||
         ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

Options WithIgnoreCase(Options options, bool ignore_case) {
  options.ignore_case = ignore_case;
  return options;
}

}  // namespace

// --- Components ------------------------------------------------------------

std::optional<Component> Component::Compile(std::string_view input,
                                            const EncodeCallback& encode,
                                            const Options& options,
                                            const RegexFactory& regex_factory) {
  std::optional<std::vector<Part>> parts =
      ParsePatternString(input, options, encode);
  if (!parts) return std::nullopt;
  Component component;
  component.pattern_ = GeneratePatternString(*parts, options);
  component.source_ = GenerateRegexpSource(*parts, options, &component.names_);
  component.has_regexp_groups_ =
      std::any_of(parts->begin(), parts->end(), [](const Part& part) {
        return part.type == PartType::kRegexp;
      });
  // The regex engine is the fallback: it is used when a part is a regexp group or when Build gives
  // no automaton. A returned component therefore holds one of the two, and Match relies on that.
  // Without a factory, a pattern that needs the engine fails to compile.
  if (!component.has_regexp_groups_) {
    component.automaton_ = Automaton::Build(*parts, options);
  }
  if (component.automaton_ == nullptr) {
    std::unique_ptr<Regex> regex =
        regex_factory ? regex_factory(component.source_, options.ignore_case)
                      : nullptr;
    if (regex == nullptr) return std::nullopt;
    component.regex_ = std::move(regex);
  }
  return component;
}

std::optional<GroupValues> Component::Match(std::string_view input) const {
  if (automaton_ != nullptr) return automaton_->Exec(input);
  return regex_->Exec(input);
}

std::optional<Init> ParseConstructorString(
    std::string_view input,
    const std::function<std::optional<bool>(std::string_view)>&
        protocol_is_special) {
  std::u32string points = DecodeUtf8(input);
  std::optional<std::vector<Token>> tokens =
      Tokenize(points, TokenizePolicy::kLenient);
  if (!tokens) return std::nullopt;
  return ConstructorStringParser(std::move(points), std::move(*tokens),
                                 protocol_is_special)
      .Run();
}

// --- Patterns ----------------------------------------------------------------

std::optional<Pattern> Pattern::Create(
    const Input& input, const std::optional<std::string>& base_url,
    bool ignore_case, const RegexFactory& regex_factory) {
  Init init;
  if (const std::string* text = std::get_if<std::string>(&input)) {
    auto protocol_is_special =
        [&](std::string_view protocol) -> std::optional<bool> {
      std::optional<Component> component = Component::Compile(
          protocol, CanonicalizeProtocol, kDefaultOptions, regex_factory);
      if (!component) return std::nullopt;
      return MatchesSpecialScheme(*component);
    };
    std::optional<Init> parsed =
        ParseConstructorString(*text, protocol_is_special);
    if (!parsed) return std::nullopt;
    init = std::move(*parsed);
    // A relative pattern needs a base URL.
    if (!base_url && !init.components[kProtocol]) return std::nullopt;
    if (base_url) init.base_url = *base_url;
  } else {
    // A dictionary carries its own base_url, so a separate one is refused; Exec applies the same
    // rule.
    if (base_url) return std::nullopt;
    init = std::get<Init>(input);
  }
  std::optional<Init> processed =
      ProcessInit(init, InitType::kPattern, std::nullopt);
  if (!processed) return std::nullopt;
  auto& values = processed->components;
  for (auto& value : values) {
    if (!value) value = "*";
  }
  // Compares the pattern texts literally: "https" with "443" becomes an empty port, as a parsed
  // URL reports it, but "http{s}?" with "443" is left alone. This must come after the "*"
  // defaults, since both values are dereferenced.
  if (DefaultPortOf(*values[kProtocol]) == *values[kPort]) values[kPort] = "";

  Pattern pattern;
  // Appends to components_, so the calls must follow the index order that Exec and the lookup of
  // kProtocol below use. The || chains keep that order and stop at the first failure.
  auto compile = [&](ComponentIndex index, const EncodeCallback& encode,
                     const Options& options) {
    std::optional<Component> component =
        Component::Compile(*values[index], encode, options, regex_factory);
    if (!component) return false;
    pattern.components_.push_back(std::move(*component));
    return true;
  };
  // Case is ignored in pathname, search and hash alone; the components before them are compiled
  // without this setting.
  const Options options = WithIgnoreCase(kDefaultOptions, ignore_case);
  auto port = [](std::string_view value) {
    return CanonicalizePort(value, std::nullopt);
  };
  if (!compile(kProtocol, CanonicalizeProtocol, kDefaultOptions) ||
      !compile(kUsername, CanonicalizeUsername, kDefaultOptions) ||
      !compile(kPassword, CanonicalizePassword, kDefaultOptions) ||
      !compile(kHostname,
               IsIPv6HostnamePattern(*values[kHostname])
                   ? EncodeCallback(CanonicalizeIPv6Hostname)
                   : EncodeCallback(CanonicalizeHostname),
               kHostnameOptions) ||
      !compile(kPort, port, kDefaultOptions)) {
    return std::nullopt;
  }
  // Needs the compiled protocol, which is why the pathname comes in a second step. A special
  // scheme gets hierarchical path rules and kPathnameOptions, any other the opaque form with the
  // general options.
  const bool special = MatchesSpecialScheme(pattern.components_[kProtocol]);
  if (!(special ? compile(kPathname, CanonicalizePathname,
                          WithIgnoreCase(kPathnameOptions, ignore_case))
                : compile(kPathname, CanonicalizeOpaquePathname, options)) ||
      !compile(kSearch, CanonicalizeSearch, options) ||
      !compile(kHash, CanonicalizeHash, options)) {
    return std::nullopt;
  }
  return pattern;
}

// The return value tells whether the arguments were usable; it is false when a dictionary comes
// with a separate base URL. A URL that does not parse or match returns true and leaves `*result`
// empty.
bool Pattern::Exec(const Input& input,
                      const std::optional<std::string>& base_url,
                      std::optional<MatchResult>* result) const {
  result->reset();
  MatchResult match;
  match.inputs.push_back(input);
  std::array<std::string, kComponentCount> values;
  if (const Init* init = std::get_if<Init>(&input)) {
    if (base_url) return false;
    std::optional<Init> processed = ProcessInit(*init, InitType::kUrl, "");
    if (!processed) return true;
    for (size_t i = 0; i < kComponentCount; i++) {
      values[i] = processed->components[i].value_or("");
    }
  } else {
    std::optional<Url> base;
    if (base_url) {
      base = Url::Parse(*base_url);
      if (!base) return true;
      match.inputs.push_back(*base_url);
    }
    std::optional<Url> url =
        Url::Parse(std::get<std::string>(input), base ? &*base : nullptr);
    if (!url) return true;
    values = {url->scheme(),     url->username(),
              url->password(),   url->hostname(),
              PortText(*url),    url->Pathname(),
              url->query().value_or(""), url->fragment().value_or("")};
  }
  for (size_t i = 0; i < kComponentCount; i++) {
    const Component& component = components_[i];
    // Every component has to match. The result is built in a local and stored after the loop, so a
    // failure halfway leaves no partial match with the caller.
    std::optional<GroupValues> groups = component.Match(values[i]);
    if (!groups) return true;
    ComponentResult& out = match.components[i];
    out.input = std::move(values[i]);
    const std::vector<std::string>& names = component.group_names();
    out.groups.reserve(names.size());
    for (size_t g = 0; g < names.size(); g++) {
      // Names and values are paired by position. A group with no value stays nullopt, which
      // callers can tell from a group that matched empty text.
      out.groups.emplace_back(
          names[g], g < groups->size() ? std::move((*groups)[g])
                                       : std::optional<std::string>());
    }
  }
  *result = std::move(match);
  return true;
}

bool Pattern::has_regexp_groups() const {
  return std::any_of(
      components_.begin(), components_.end(),
      [](const Component& component) { return component.has_regexp_groups(); });
}

}  // namespace url_pattern
}  // namespace vorn
