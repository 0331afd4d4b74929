/*
 * Parses URL strings into components, edits single components and joins them back into text.
 * Url::Parse runs the state machine in Parser::Run from its start, while the setters for protocol,
 * host, port, path, query and fragment enter it midway through a state override and work on a
 * copy, so that a failed edit can be dropped. Hosts go through ParseHost, which chooses between
 * IPv6, opaque, IPv4 and domain forms and returns normalized text, with ICU handling the domains
 * that need more than lower-casing. Components are stored already percent-encoded, so Href only
 * has to concatenate them.
 */
#include "url_parser.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdio>

namespace vorn {
namespace url {

namespace {

// Input bytes are widened through unsigned char to 0..255 before they are compared with this, so
// even byte 0xFF cannot be mistaken for the end. The character tests take int for the same reason
// and are false for -1.
constexpr int kEof = -1;

bool IsAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHex(int c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Call only after IsHex. Setting bit 0x20 folds upper case to lower, so 'F' becomes 'f' and yields
// 5 + 10 = 15.
int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Percent-encode sets, each a superset of the one before.
enum class EncodeSet { kC0, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Controls and bytes above 0x7e are in every set, so a multi-byte UTF-8 character is escaped byte
// by byte. '%' is in no set: existing escapes pass through unchanged, and encoding a value twice
// does not double them.
bool InSet(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case EncodeSet::kC0:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return InSet(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return InSet(c, EncodeSet::kQuery) || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return InSet(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' ||
             c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Writes upper-case hex: byte 0xE9 gives "%E9", from 0xE9 >> 4 = 14 and 0xE9 & 15 = 9.
void AppendEncoded(std::string* out, unsigned char c, EncodeSet set) {
  if (InSet(c, set)) {
    static const char kHex[] = "0123456789ABCDEF";
    out->push_back('%');
    out->push_back(kHex[c >> 4]);
    out->push_back(kHex[c & 15]);
  } else {
    out->push_back(static_cast<char>(c));
  }
}

std::string Encode(std::string_view in, EncodeSet set) {
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) AppendEncoded(&out, c, set);
  return out;
}

// Names as views: the parser asks for every character of its input whether
// the scheme so far is special, and a C string would be measured each time.
struct SchemeInfo {
  std::string_view name;
  SchemeType type;
  int default_port;  // -1: none
};
constexpr std::array<SchemeInfo, 6> kSpecialSchemes = {{
    {"http", SchemeType::kHttp, 80},
    {"https", SchemeType::kHttps, 443},
    {"ws", SchemeType::kWs, 80},
    {"ftp", SchemeType::kFtp, 21},
    {"wss", SchemeType::kWss, 443},
    {"file", SchemeType::kFile, -1},
}};

SchemeType TypeOf(std::string_view scheme) {
  // Only names of two to five letters can be special, and most schemes
  // asked about are none of them or "file".
  if (scheme.size() < 2 || scheme.size() > 5) return SchemeType::kNotSpecial;
  for (const auto& s : kSpecialSchemes)
    if (scheme.size() == s.name.size() && scheme[0] == s.name[0] && scheme == s.name)
      return s.type;
  return SchemeType::kNotSpecial;
}
// Gives -1 both for "file" and for unknown schemes. Stored ports lie in 0..65535, so comparing one
// with -1 never matches and the port is kept.
int DefaultPort(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (scheme == s.name) return s.default_port;
  return -1;
}
bool IsSpecial(std::string_view scheme) {
  return TypeOf(scheme) != SchemeType::kNotSpecial;
}

// With normalized set only "C:" counts; without it the older spelling "C|" does too. The path
// state turns the second form into the first when it stores the segment.
bool IsWindowsDriveLetter(std::string_view s, bool normalized) {
  return s.size() == 2 && IsAlpha(s[0]) &&
         (s[1] == ':' || (!normalized && s[1] == '|'));
}
// The letter must be the whole rest of the input or be followed by a delimiter, so "C:/x" matches
// and "C:x" does not.
bool StartsWithWindowsDriveLetter(std::string_view s) {
  if (s.size() < 2 || !IsWindowsDriveLetter(s.substr(0, 2), false))
    return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
// The escaped spellings count as dots as well; otherwise "%2e%2e" would get through path
// shortening as an ordinary segment.
bool IsSingleDot(std::string_view s) {
  return s == "." || EqualsIgnoreCase(s, "%2e");
}
bool IsDoubleDot(std::string_view s) {
  return s == ".." || EqualsIgnoreCase(s, ".%2e") ||
         EqualsIgnoreCase(s, "%2e.") || EqualsIgnoreCase(s, "%2e%2e");
}

bool IsForbiddenHost(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/':
    case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Domains are checked after percent-decoding, so a '%' still present is a literal one. For example
// "a%2541" decodes to "a%41" and is refused instead of being decoded again.
bool IsForbiddenDomain(unsigned char c) {
  return IsForbiddenHost(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// --- Hosts -----------------------------------------------------------------

// An IPv4 number part; nullopt on failure. Values beyond 32 bits are
// capped (they fail the range checks anyway).
std::optional<uint64_t> ParseIpv4Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x10" is 16, "010" is 8 and "10" is 10. A bare "0x" has no digits
  // left and counts as 0.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && IsHex(c)) digit = HexValue(c);
    else if (radix == 10 && IsDigit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // Capping at each step keeps the product from wrapping around: 2^40 * 16 + 15 still fits
    // easily in 64 bits, and a capped value can only stay at the cap.
    if (value > (1ull << 40)) value = 1ull << 40;
  }
  return value;
}

// Returns at least one part, possibly empty, so callers may use back() without a check. The views
// point into s and must not outlive it.
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host has to be an IPv4 address. Once this is true ParseHost treats an IPv4
// failure as final, so "example.1" is rejected instead of being taken as a domain.
bool EndsInANumber(std::string_view s) {
  std::vector<std::string_view> parts = SplitDots(s);
  if (parts.back().empty()) {
    // One trailing dot is ignored, as in "1.2.3.4.", but an empty string has no last label to look
    // at.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && IsDigit(c);
    // Needed besides ParseIpv4Number, which refuses "09" as bad octal: such a label still counts
    // as a number, so the host fails later instead of passing as a name.
    if (digits) return true;
  }
  return ParseIpv4Number(last).has_value();
}

std::optional<uint32_t> ParseIpv4(std::string_view s) {
  std::vector<std::string_view> parts = SplitDots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<uint64_t> n = ParseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); i++)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the others leave free. With three parts it may go up to
  // 2^16 - 1: "1.2.3" gives 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size()))))
    return std::nullopt;
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); i++)
    ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::string SerializeIpv4(uint32_t address) {
  char buf[16];
  snprintf(buf, sizeof(buf), "%u.%u.%u.%u", address >> 24,
           (address >> 16) & 255, (address >> 8) & 255, address & 255);
  return buf;
}

// Takes the text between the brackets. Pieces are filled from the left, and compress remembers the
// index just after the "::", so that the pieces behind it can be moved to the right end
// afterwards.
std::optional<std::array<uint16_t, 8>> ParseIpv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  if (at(p) == ':') {
    // A leading colon is valid only as half of "::".
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the lengths of the two gaps undetermined.
      if (compress != -1) return std::nullopt;
      p++;
      compress = ++piece_index;
      continue;
    }
    int value = 0, length = 0;
    // At most four digits belong to a piece. A fifth is then neither ':' nor the end, so "12345"
    // fails below.
    while (length < 4 && IsHex(at(p))) {
      value = value * 16 + HexValue(at(p));
      p++;
      length++;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were really the start of a dotted IPv4 tail, so step back and
      // read them again as decimal. The tail fills two pieces, hence the limit of 6 on the index.
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) p++;
          else return std::nullopt;
        }
        if (!IsDigit(at(p))) return std::nullopt;
        while (IsDigit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          p++;
        }
        address[piece_index] =
            static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        numbers_seen++;
        if (numbers_seen == 2 || numbers_seen == 4) piece_index++;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      p++;
      // A single trailing colon, as in "1:", announces a piece that never comes.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<uint16_t>(value);
  }
  // Moves the pieces after "::" to the end, last one first. "1::2" leaves 1 at index 0 and 2 at
  // index 2, with compress 2 and piece_index 3; the one swap puts the 2 at index 7 and zeros stay
  // between.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      piece_index--;
      swaps--;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string SerializeIpv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) j++;
    // Starting best at 1 and comparing strictly leaves a lone zero piece uncompressed and lets the
    // earlier of two equal runs win.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; i++) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before the run has already written its colon, so one more makes "::"; at index 0
      // there is none and both are needed. Pieces 1,0,0,0,0,0,0,2 come out as "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    snprintf(buf, sizeof(buf), "%x", address[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// For schemes that are not special: no decoding, lower-casing or IPv4 detection takes place. An
// empty input is accepted and gives an empty host.
std::optional<std::string> ParseOpaqueHost(std::string_view input) {
  for (unsigned char c : input)
    if (c != '%' && IsForbiddenHost(c)) return std::nullopt;
  return Encode(input, EncodeSet::kC0);
}

// Returns the host in serialized form, with brackets for IPv6. An empty host fails for special
// schemes; the file state deals with that case before calling this.
std::optional<std::string> ParseHost(std::string_view input, bool not_special) {
  if (!input.empty() && input[0] == '[') {
    // A lone "[" fails here too, as its last character is not ']', so the size is at least 2 in
    // the subtraction below.
    if (input.back() != ']') return std::nullopt;
    auto address = ParseIpv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return SerializeIpv6(*address);
  }
  if (not_special) return ParseOpaqueHost(input);
  // Decoding comes before the domain and number checks, so an escaped digit or delimiter is judged
  // by the character it stands for.
  std::optional<std::string> ascii = DomainToAscii(PercentDecode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii)
    if (IsForbiddenDomain(c)) return std::nullopt;
  if (EndsInANumber(*ascii)) {
    std::optional<uint32_t> ipv4 = ParseIpv4(*ascii);
    if (!ipv4) return std::nullopt;
    return SerializeIpv4(*ipv4);
  }
  return ascii;
}

// kNone as an override means a full parse. It is replaced by kSchemeStart before the loop, so the
// machine never runs in it.
enum class State {
  kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority,
  kPathOrAuthority, kRelative, kRelativeSlash, kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes, kAuthority, kHost, kHostname, kPort,
  kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery,
  kFragment, kNone,
};

}  // namespace

// The basic URL parser. With a state override it edits `url` in place and
// returns false on failure (the caller then keeps the original).
class Parser {
 public:
  static bool Run(std::string_view raw, const Url* base, Url* url,
                  State override);

 private:
  // Removes the last segment for "..", or for the file name of a base URL. A lone normalized drive
  // letter of a file URL stays, so ".." cannot climb above "C:".
  static void ShortenPath(Url* url) {
    if (url->scheme_ == "file" && url->path_.size() == 1 &&
        IsWindowsDriveLetter(url->path_[0], true))
      return;
    if (!url->path_.empty()) url->path_.pop_back();
  }
};

bool Parser::Run(std::string_view raw, const Url* base, Url* url,
                 State override) {
  const bool has_override = override != State::kNone;
  std::string input;
  input.reserve(raw.size());
  // Only a full parse trims the ends. The values given to setters keep their outer spaces, while
  // tabs and line breaks are dropped from both.
  if (!has_override) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
      raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
      raw.remove_suffix(1);
  }
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  State state = has_override ? override : State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false,
       password_token_seen = false;
  const int64_t size = static_cast<int64_t>(input.size());
  // Looks one character past pointer, and is false at the end of the input.
  auto remaining_starts = [&](int64_t pointer, char c) {
    return pointer + 1 < size && input[pointer + 1] == c;
  };

  // Whether the scheme is special, asked before every character: worked out
  // again only when the scheme has changed.
  std::string special_of = url->scheme_;
  bool special_known = IsSpecial(special_of);
  // One extra round runs with c == kEof so that states can flush their buffer. A state that steps
  // pointer back hands the same character to the next state, since the loop increments it again.
  for (int64_t pointer = 0;; pointer++) {
    const int c = pointer < size ? static_cast<unsigned char>(input[pointer])
                                 : kEof;
    if (url->scheme_ != special_of) {
      special_of = url->scheme_;
      special_known = IsSpecial(special_of);
    }
    const bool special = special_known;
    switch (state) {
      case State::kSchemeStart:
        if (IsAlpha(c)) {
          buffer.push_back(Lower(static_cast<char>(c)));
          state = State::kScheme;
        } else if (!has_override) {
          state = State::kNoScheme;
          pointer--;
        } else {
          return false;
        }
        break;

      case State::kScheme:
        if (c != kEof && (IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' ||
                          c == '.')) {
          buffer.push_back(Lower(static_cast<char>(c)));
        } else if (c == ':') {
          if (has_override) {
            // Returning true without a change makes the setter ignore the value: a scheme cannot
            // move between special and not special, nor become "file" while credentials or a port
            // are set, nor leave "file" with an empty host.
            if (IsSpecial(url->scheme_) != IsSpecial(buffer)) return true;
            if ((!url->username_.empty() || !url->password_.empty() ||
                 url->port_) &&
                buffer == "file")
              return true;
            if (url->scheme_ == "file" && url->host_ && url->host_->empty())
              return true;
          }
          url->scheme_ = buffer;
          if (has_override) {
            // A port that was explicit can become the default under the new scheme: an https URL
            // with port 80 changed to http loses its port.
            if (url->port_ && *url->port_ == DefaultPort(url->scheme_))
              url->port_.reset();
            return true;
          }
          buffer.clear();
          if (url->scheme_ == "file") {
            // Tested before the base comparison, because file URLs have their own slash and drive
            // letter rules even when the base is a file URL too.
            state = State::kFile;
          } else if (IsSpecial(url->scheme_) && base &&
                     base->scheme_ == url->scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (IsSpecial(url->scheme_)) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts(pointer, '/')) {
            state = State::kPathOrAuthority;
            pointer++;
          } else {
            url->opaque_path_ = true;
            url->opaque_.clear();
            state = State::kOpaquePath;
          }
        } else if (!has_override) {
          buffer.clear();
          state = State::kNoScheme;
          // What was read is no scheme after all, as in "foo/bar", so start over; the loop
          // increment brings pointer back to 0.
          pointer = -1;
        } else {
          return false;
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so only a reference made
        // of a fragment works with it.
        if (!base || (base->opaque_path_ && c != '#')) return false;
        if (base->opaque_path_ && c == '#') {
          url->scheme_ = base->scheme_;
          url->opaque_path_ = true;
          url->opaque_ = base->opaque_;
          url->query_ = base->query_;
          url->fragment_ = "";
          state = State::kFragment;
        } else if (base->scheme_ != "file") {
          state = State::kRelative;
          pointer--;
        } else {
          state = State::kFile;
          pointer--;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts(pointer, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          pointer++;
        } else {
          state = State::kRelative;
          pointer--;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          pointer--;
        }
        break;

      case State::kRelative:
        url->scheme_ = base->scheme_;
        // The scheme was assigned on the line above, after `special` was worked out for this
        // round, so IsSpecial has to be asked again. The states that lead here require a base, so
        // it is not null.
        if (c == '/' || (IsSpecial(url->scheme_) && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url->username_ = base->username_;
          url->password_ = base->password_;
          url->host_ = base->host_;
          url->port_ = base->port_;
          url->path_ = base->path_;
          url->query_ = base->query_;
          if (c == '?') {
            url->query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url->fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            // Reached when the reference has a path of its own: the base's query goes, and so does
            // its last segment. With an empty reference path and query are both kept, but not the
            // fragment.
            url->query_.reset();
            ShortenPath(url);
            state = State::kPath;
            pointer--;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash replaces the whole path but keeps the base's authority; path_ is still
          // empty at this point.
          url->username_ = base->username_;
          url->password_ = base->password_;
          url->host_ = base->host_;
          url->port_ = base->port_;
          state = State::kPath;
          pointer--;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts(pointer, '/')) pointer++;
        else pointer--;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          pointer--;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // The earlier '@' turned out to be part of the credentials. In "user:p@ss@host" the
          // first one stores "user" and "p"; at the second the buffer becomes "%40ss" and the
          // password ends as "p%40ss".
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            AppendEncoded(password_token_seen ? &url->password_
                                              : &url->username_,
                          b, EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          // What follows the last '@' is the host, so go back to its first character and let the
          // host state read it. The extra 1 offsets the loop increment.
          pointer -= static_cast<int64_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kHost:
      case State::kHostname:
        if (has_override && url->scheme_ == "file") {
          // File hosts have their own state because they may be empty and take no port.
          pointer--;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          // Fails before host_ is touched, so a hostname value with a port changes nothing.
          if (override == State::kHostname) return false;
          std::optional<std::string> host = ParseHost(buffer, !special);
          if (!host) return false;
          url->host_ = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (special && c == '\\')) {
          pointer--;
          if (special && buffer.empty()) return false;
          // Credentials or a port cannot be left without a host, so a setter may not empty it
          // while either exists.
          if (has_override && buffer.empty() &&
              (!url->username_.empty() || !url->password_.empty() ||
               url->port_))
            return false;
          std::optional<std::string> host = ParseHost(buffer, !special);
          if (!host) return false;
          url->host_ = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
          if (has_override) return true;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPort:
        if (IsDigit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (special && c == '\\') || has_override) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + (d - '0');
              // Checked at each digit, so port cannot overflow however long the input is. Leading
              // zeros do no harm: "0080" is 80.
              if (port > 65535) return false;
            }
            // A default port is stored as no port at all, which is what lets Href and Origin leave
            // it out without a check.
            if (static_cast<int>(port) == DefaultPort(url->scheme_))
              url->port_.reset();
            else
              url->port_ = static_cast<uint16_t>(port);
            buffer.clear();
            if (has_override) return true;
          }
          if (has_override) return false;
          state = State::kPathStart;
          pointer--;
        } else {
          return false;
        }
        break;

      case State::kFile:
        url->scheme_ = "file";
        // File URLs get an empty host, not a missing one, so Href still writes "//".
        url->host_ = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme_ == "file") {
          url->host_ = base->host_;
          url->path_ = base->path_;
          url->query_ = base->query_;
          if (c == '?') {
            url->query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url->fragment_ = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url->query_.reset();
            // A reference that starts with a drive letter replaces the base path completely; any
            // other drops just the last segment.
            if (!StartsWithWindowsDriveLetter(
                    std::string_view(input).substr(pointer)))
              ShortenPath(url);
            else
              url->path_.clear();
            state = State::kPath;
            pointer--;
          }
        } else {
          state = State::kPath;
          pointer--;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme_ == "file") {
            url->host_ = base->host_;
            if (!StartsWithWindowsDriveLetter(
                    std::string_view(input).substr(pointer)) &&
                !base->path_.empty() &&
                IsWindowsDriveLetter(base->path_[0], true))
              url->path_.push_back(base->path_[0]);
          }
          state = State::kPath;
          pointer--;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          pointer--;
          if (!has_override && IsWindowsDriveLetter(buffer, false)) {
            state = State::kPath;
          } else if (buffer.empty()) {
            url->host_ = "";
            if (has_override) return true;
            state = State::kPathStart;
          } else {
            std::optional<std::string> host = ParseHost(buffer, !special);
            if (!host) return false;
            // "localhost" is the same as no host in a file URL, so both serialize alike.
            if (*host == "localhost") host->clear();
            url->host_ = std::move(*host);
            if (has_override) return true;
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') pointer--;
        } else if (!has_override && c == '?') {
          url->query_ = "";
          state = State::kQuery;
        } else if (!has_override && c == '#') {
          url->fragment_ = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') pointer--;
        } else if (has_override && !url->host_) {
          url->path_.push_back("");
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          // The buffer is already percent-encoded, which leaves dots and their escapes as they
          // were. When a dot segment ends the path an empty segment is added, so "/a/b/.." gives
          // "/a/"; before a slash the next segment follows anyway.
          if (IsDoubleDot(buffer)) {
            ShortenPath(url);
            if (!slash) url->path_.push_back("");
          } else if (IsSingleDot(buffer) && !slash) {
            url->path_.push_back("");
          } else if (!IsSingleDot(buffer)) {
            // Only the first segment of a file path can be a drive letter; "C|" is stored as "C:"
            // so that ShortenPath recognizes it.
            if (url->scheme_ == "file" && url->path_.empty() &&
                IsWindowsDriveLetter(buffer, false))
              buffer[1] = ':';
            url->path_.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url->query_ = "";
            state = State::kQuery;
          } else if (c == '#') {
            url->fragment_ = "";
            state = State::kFragment;
          }
        } else {
          // Under an override '?' and '#' come here too and are escaped, so a pathname setter
          // cannot spill into the query or fragment.
          AppendEncoded(&buffer, static_cast<unsigned char>(c),
                        EncodeSet::kPath);
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url->query_ = "";
          state = State::kQuery;
        } else if (c == '#') {
          url->fragment_ = "";
          state = State::kFragment;
        } else if (c != kEof) {
          // Kept as one string, with no dot segments resolved. Spaces are not in the kC0 set and
          // stay as they are.
          AppendEncoded(&url->opaque_, static_cast<unsigned char>(c),
                        EncodeSet::kC0);
        }
        break;

      case State::kQuery:
        if ((!has_override && c == '#') || c == kEof) {
          // query_ must hold a value on entry: the transitions to this state, and SetSearch, store
          // an empty string first. The text is buffered and encoded in one go, and special schemes
          // escape the single quote as well.
          url->query_->append(Encode(buffer, special ? EncodeSet::kSpecialQuery
                                                     : EncodeSet::kQuery));
          buffer.clear();
          if (c == '#') {
            url->fragment_ = "";
            state = State::kFragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kFragment:
        if (c != kEof)
          AppendEncoded(&*url->fragment_, static_cast<unsigned char>(c),
                        EncodeSet::kFragment);
        break;

      case State::kNone:
        return false;
    }
    // Tests pointer after the state has run: one that stepped back at the end leaves it at size -
    // 1, so the next state still gets its turn with kEof.
    if (pointer >= size) break;
  }
  return true;
}

std::optional<Url> Url::Parse(std::string_view input, const Url* base) {
  Url url;
  if (!Parser::Run(input, base, &url, State::kNone)) return std::nullopt;
  return url;
}

SchemeType Url::scheme_type() const { return TypeOf(scheme_); }

// A missing host and an empty one look the same here. The static string keeps the returned
// reference valid in the first case.
const std::string& Url::hostname() const {
  static const std::string kEmpty;
  return host_ ? *host_ : kEmpty;
}

std::string Url::Pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const std::string& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::Href(UrlComponents* components, bool exclude_fragment) const {
  UrlComponents c;
  std::string out = scheme_ + ":";
  c.protocol_end = static_cast<uint32_t>(out.size());
  if (host_) {
    out += "//";
    c.username_end = static_cast<uint32_t>(out.size());
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      c.username_end = static_cast<uint32_t>(out.size());
      if (!password_.empty()) out += ":" + password_;
      c.host_start = static_cast<uint32_t>(out.size());
      out += '@';
    } else {
      c.host_start = static_cast<uint32_t>(out.size());
    }
    out += *host_;
    c.host_end = static_cast<uint32_t>(out.size());
    if (port_) {
      out += ':' + std::to_string(*port_);
      c.port = *port_;
    }
  } else {
    c.username_end = c.host_start = c.host_end = c.protocol_end;
    // Without a host, a path that begins with an empty segment would print as "//x" and be read
    // back as an authority; "/." in front prevents that.
    if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  }
  c.pathname_start = static_cast<uint32_t>(out.size());
  out += Pathname();
  if (query_) {
    c.search_start = static_cast<uint32_t>(out.size());
    out += '?' + *query_;
  }
  if (fragment_ && !exclude_fragment) {
    c.hash_start = static_cast<uint32_t>(out.size());
    out += '#' + *fragment_;
  }
  if (components) *components = c;
  return out;
}

std::string Url::Origin() const {
  switch (scheme_type()) {
    case SchemeType::kHttp:
    case SchemeType::kHttps:
    case SchemeType::kWs:
    case SchemeType::kWss:
    case SchemeType::kFtp: {
      std::string out = scheme_ + "://" + hostname();
      if (port_) out += ':' + std::to_string(*port_);
      return out;
    }
    case SchemeType::kFile:
      return "null";
    case SchemeType::kNotSpecial:
      break;
  }
  if (scheme_ == "blob") {
    std::optional<Url> inner = Parse(Pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https"))
      return inner->Origin();
  }
  return "null";
}

bool Url::CannotHaveCredentialsOrPort() const {
  return !host_ || host_->empty() || scheme_ == "file";
}

void Url::StripTrailingSpacesFromOpaquePath() {
  // Trailing spaces at the very end would be trimmed by the next full parse, so they go once
  // neither a query nor a fragment follows them.
  if (!opaque_path_ || fragment_ || query_) return;
  while (!opaque_.empty() && opaque_.back() == ' ') opaque_.pop_back();
}

namespace {
// Runs the parser over a copy. A failure after some components were
// already set keeps them, as the setters of the URL API do (a host setter
// with an out-of-range port still changes the host).
bool Override(Url* url, std::string_view value, State state) {
  Url copy = *url;
  // Passing no base is fine: the states the setters start in never lead to one that reads it.
  // Comparing the two Hrefs tells a failure that changed nothing from a partial one.
  if (!Parser::Run(value, nullptr, &copy, state) &&
      copy.Href() == url->Href())
    return false;
  *url = std::move(copy);
  return true;
}
}  // namespace

bool Url::SetHref(std::string_view value) {
  std::optional<Url> parsed = Parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

bool Url::SetProtocol(std::string_view value) {
  // The scheme state finishes only at a colon, so one is added. If the value has its own, parsing
  // stops there and the rest is ignored.
  return Override(this, std::string(value) + ":", State::kSchemeStart);
}

bool Url::SetUsername(std::string_view value) {
  if (CannotHaveCredentialsOrPort()) return false;
  username_ = Encode(value, EncodeSet::kUserinfo);
  return true;
}

bool Url::SetPassword(std::string_view value) {
  if (CannotHaveCredentialsOrPort()) return false;
  password_ = Encode(value, EncodeSet::kUserinfo);
  return true;
}

bool Url::SetHost(std::string_view value) {
  if (opaque_path_) return false;
  return Override(this, value, State::kHost);
}

bool Url::SetHostname(std::string_view value) {
  if (opaque_path_) return false;
  return Override(this, value, State::kHostname);
}

bool Url::SetPort(std::string_view value) {
  if (CannotHaveCredentialsOrPort()) return false;
  // The port state needs at least one digit, so removing the port is handled apart.
  if (value.empty()) {
    port_.reset();
    return true;
  }
  return Override(this, value, State::kPort);
}

bool Url::SetPathname(std::string_view value) {
  if (opaque_path_) return false;
  Url copy = *this;
  // The parser appends segments, so the old path must be cleared or the new one would be added
  // behind it.
  copy.path_.clear();
  if (!Parser::Run(value, nullptr, &copy, State::kPathStart)) return false;
  *this = std::move(copy);
  return true;
}

void Url::SetSearch(std::string_view value) {
  if (value.empty()) {
    query_.reset();
    StripTrailingSpacesFromOpaquePath();
    return;
  }
  // One leading '?' is optional. The value "?" alone leaves an empty query, which Href still
  // prints, while an empty value removes the query.
  if (value[0] == '?') value.remove_prefix(1);
  Url copy = *this;
  copy.query_ = "";
  if (Parser::Run(value, nullptr, &copy, State::kQuery)) *this = std::move(copy);
}

void Url::SetHash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    StripTrailingSpacesFromOpaquePath();
    return;
  }
  if (value[0] == '#') value.remove_prefix(1);
  Url copy = *this;
  copy.fragment_ = "";
  if (Parser::Run(value, nullptr, &copy, State::kFragment))
    *this = std::move(copy);
}

std::string PercentDecode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); i++) {
    // An incomplete or invalid escape such as "%4" or "%zz" is copied as it is. "%41" gives 4 * 16
    // + 1 = 65, 'A'.
    if (input[i] == '%' && i + 2 < input.size() + 0 && IsHex(input[i + 1]) &&
        IsHex(input[i + 2])) {
      out.push_back(
          static_cast<char>(HexValue(input[i + 1]) * 16 + HexValue(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

namespace {

constexpr uint32_t kIdnaOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
    UIDNA_NONTRANSITIONAL_TO_UNICODE;

// Not errors for URL hosts: hyphen placement and DNS lengths.
constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

const UIDNA* Idna() {
  // Opened once, on first use, and kept for the life of the process. A failure is remembered too,
  // after which RunIdna returns nullopt each time.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* result = uidna_openUTS46(kIdnaOptions, &status);
    return U_FAILURE(status) ? nullptr : result;
  }();
  return idna;
}

std::optional<std::string> RunIdna(std::string_view input, bool to_ascii,
                                   uint32_t* errors) {
  const UIDNA* idna = Idna();
  if (idna == nullptr) return std::nullopt;
  std::string output(input.size() * 4 + 64, '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    auto fn = to_ascii ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
    int32_t length =
        fn(idna, input.data(), static_cast<int32_t>(input.size()),
           output.data(), static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the length it needs, so the second attempt has enough room.
      output.resize(static_cast<size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Problems with the name itself come back in info.errors, not in status, so a result can be
    // returned together with errors; the caller decides which of them matter.
    output.resize(static_cast<size_t>(length));
    *errors = info.errors;
    return output;
  }
}

}  // namespace

std::optional<std::string> DomainToAscii(std::string_view domain) {
  // Plain ASCII names without punycode labels only need lower-casing.
  bool plain = true;
  for (size_t i = 0; i < domain.size() && plain; i++) {
    unsigned char c = domain[i];
    if (c >= 0x80) plain = false;
    // Only the start of a label counts, so "axn--b" stays plain. Names with a real "xn--" label go
    // to ICU, which checks the punycode.
    if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 &&
        EqualsIgnoreCase(domain.substr(i, 4), "xn--"))
      plain = false;
  }
  if (plain) {
    std::string out(domain);
    for (char& c : out) c = Lower(c);
    return out;
  }
  uint32_t errors = 0;
  std::optional<std::string> out = RunIdna(domain, true, &errors);
  if (!out || (errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
  return out;
}

std::string DomainToUnicode(std::string_view domain) {
  uint32_t errors = 0;
  std::optional<std::string> out = RunIdna(domain, false, &errors);
  // Errors are ignored, as this is a best-effort conversion: the input comes back unchanged only
  // when ICU gives no result at all.
  return out ? *out : std::string(domain);
}

}  // namespace url
}  // namespace vorn
