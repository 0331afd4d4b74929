// A WHATWG URL parser and serializer: parsing against an optional base,
// the component setters, origins and the byte offsets of each component
// in the serialized text.
#ifndef SRC_URL_PARSER_H_
#define SRC_URL_PARSER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
namespace url {

// Numbering shared with the script side.
enum class SchemeType : uint8_t {
  kHttp = 0,
  kNotSpecial = 1,
  kHttps = 2,
  kWs = 3,
  kFtp = 4,
  kWss = 5,
  kFile = 6,
};

inline constexpr uint32_t kOmitted = 0xffffffff;

// Offsets into the href; kOmitted marks an absent port, query or fragment.
struct UrlComponents {
  uint32_t protocol_end = 0;
  uint32_t username_end = 0;
  uint32_t host_start = 0;
  uint32_t host_end = 0;
  uint32_t port = kOmitted;
  uint32_t pathname_start = 0;
  uint32_t search_start = kOmitted;
  uint32_t hash_start = kOmitted;
};

class Url {
 public:
  // Parses `input` against `base` (may be null); empty on failure.
  static std::optional<Url> Parse(std::string_view input,
                                  const Url* base = nullptr);

  // The serialized URL; `components` receives the offsets when given.
  std::string Href(UrlComponents* components = nullptr,
                   bool exclude_fragment = false) const;
  std::string Origin() const;
  SchemeType scheme_type() const;
  bool is_special() const { return scheme_type() != SchemeType::kNotSpecial; }

  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_host() const { return host_.has_value(); }
  const std::string& hostname() const;  // empty when there is no host
  std::optional<uint16_t> port() const { return port_; }
  std::string Pathname() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_opaque_path() const { return opaque_path_; }

  // The URL API setters. False when the value is refused; the URL is then
  // unchanged.
  bool SetHref(std::string_view value);
  bool SetProtocol(std::string_view value);
  bool SetUsername(std::string_view value);
  bool SetPassword(std::string_view value);
  bool SetHost(std::string_view value);
  bool SetHostname(std::string_view value);
  bool SetPort(std::string_view value);
  bool SetPathname(std::string_view value);
  void SetSearch(std::string_view value);
  void SetHash(std::string_view value);

  // Raw edits for the formatter.
  void ClearFragment() { fragment_.reset(); }
  void ClearQuery() { query_.reset(); }
  void ClearCredentials() {
    username_.clear();
    password_.clear();
  }
  void ReplaceHost(std::string host) { host_ = std::move(host); }

 private:
  friend class Parser;
  bool CannotHaveCredentialsOrPort() const;
  void StripTrailingSpacesFromOpaquePath();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialized
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;  // the path when opaque_path_
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// IDNA processing of a domain (UTS #46, non-transitional, no STD3 rules,
// no hyphen or length checks). Empty on failure.
std::optional<std::string> DomainToAscii(std::string_view domain);
// The Unicode form of an ASCII domain; errors leave labels as they are.
std::string DomainToUnicode(std::string_view domain);

// Decodes every valid %XX sequence.
std::string PercentDecode(std::string_view input);

}  // namespace url
}  // namespace vorn

#endif  // SRC_URL_PARSER_H_
