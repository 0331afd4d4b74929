#include "url_parser.h"

#include <gtest/gtest.h>

#include "vorn_url.h"

namespace vorn {
namespace url {
namespace {

struct Case {
  const char* input;
  const char* base;      // nullptr: no base
  const char* expected;  // nullptr: the parse fails
};

const Case kCases[] = {
    // Paths and dot segments.
    {"http://example.com/a/../b", nullptr, "http://example.com/b"},
    {"http://example.com/a/./b/%2e%2E/c", nullptr, "http://example.com/a/c"},
    {"http://example.com/..", nullptr, "http://example.com/"},
    {"http://example.com/a/..", nullptr, "http://example.com/"},
    {"http://example.com\\a\\b", nullptr, "http://example.com/a/b"},
    {"http://example.com/a b{}^`", nullptr,
     "http://example.com/a%20b%7B%7D%5E%60"},
    // Scheme and host case, default ports.
    {"HTTP://EXAMPLE.COM:80/", nullptr, "http://example.com/"},
    {"https://h:443/x", nullptr, "https://h/x"},
    {"ws://h:80", nullptr, "ws://h/"},
    {"ftp://h:21/", nullptr, "ftp://h/"},
    {"http://h:8080", nullptr, "http://h:8080/"},
    {"http://h:65535/", nullptr, "http://h:65535/"},
    {"http://h:65536/", nullptr, nullptr},
    {"http://h:8a/", nullptr, nullptr},
    {"  http://h/\t\n  ", nullptr, "http://h/"},
    {"ht\ntp://h/p\ta", nullptr, "http://h/pa"},
    // IPv6.
    {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
    {"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
    {"http://[1:0:1:0:1:0:1:0]/", nullptr, "http://[1:0:1:0:1:0:1:0]/"},
    {"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
    {"http://[::1", nullptr, nullptr},
    {"http://[1::2::3]/", nullptr, nullptr},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
    // IPv4 number forms.
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
    {"http://2130706433/", nullptr, "http://127.0.0.1/"},
    {"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
    {"http://192.168.1.1./", nullptr, "http://192.168.1.1/"},
    {"http://999.1.1.1/", nullptr, nullptr},
    {"http://1.2.3.4.5/", nullptr, nullptr},
    {"http://4294967296/", nullptr, nullptr},
    {"http://1.2.3.09/", nullptr, nullptr},
    {"http://foo.09/", nullptr, nullptr},
    {"http://foo.bar1/", nullptr, "http://foo.bar1/"},
    // Domains.
    {"http://ex%61mple.com/", nullptr, "http://example.com/"},
    {"http://exa mple.com", nullptr, nullptr},
    {"http://a<b/", nullptr, nullptr},
    {"http://%25/", nullptr, nullptr},
    {"http://b\xC3\xBC" "cher.de/", nullptr, "http://xn--bcher-kva.de/"},
    {"http://xn--a/", nullptr, nullptr},
    {"http://a_b.com/", nullptr, "http://a_b.com/"},
    {"http:///", nullptr, nullptr},
    {"http://user@/", nullptr, nullptr},
    // Credentials.
    {"http://us er:p@ss@h/", nullptr, "http://us%20er:p%40ss@h/"},
    {"http://:@h/", nullptr, "http://h/"},
    {"http://u:@h/", nullptr, "http://u@h/"},
    // Query and fragment encode sets.
    {"http://h/?a b'\"#c d`", nullptr, "http://h/?a%20b%27%22#c%20d%60"},
    {"foo://h/?a'", nullptr, "foo://h/?a'"},
    {"http://h/?\xE2\x82\xAC", nullptr, "http://h/?%E2%82%AC"},
    // Non-special schemes and opaque hosts and paths.
    {"mailto:a@b.c", nullptr, "mailto:a@b.c"},
    {"foo://Ex%61mple/p", nullptr, "foo://Ex%61mple/p"},
    {"foo://a b/", nullptr, nullptr},
    {"foo://\xC3\xA9/", nullptr, "foo://%C3%A9/"},
    {"foo:/a/../b", nullptr, "foo:/b"},
    {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/"},
    {"web+demo://h/..//x", nullptr, "web+demo://h//x"},
    {"sc:\\../", nullptr, "sc:\\../"},
    {"javascript:alert( 1 )", nullptr, "javascript:alert( 1 )"},
    // File URLs and drive letters.
    {"file:///C:/x/../y", nullptr, "file:///C:/y"},
    {"file:///C:/../..", nullptr, "file:///C:/"},
    {"file:///C|/x", nullptr, "file:///C:/x"},
    {"file://localhost/x", nullptr, "file:///x"},
    {"file://LOCALHOST/x", nullptr, "file:///x"},
    {"file://server/share", nullptr, "file://server/share"},
    {"file:/a", nullptr, "file:///a"},
    {"file:a", nullptr, "file:///a"},
    {"file://C:/x", nullptr, "file:///C:/x"},
    {"/y", "file:///C:/x", "file:///C:/y"},
    {"..", "file:///C:/", "file:///C:/"},
    // Relative resolution.
    {"../c?q#f", "http://h/a/b/d", "http://h/a/c?q#f"},
    {"//other/x", "http://h/a", "http://other/x"},
    {"?q", "http://h/a/b?old#f", "http://h/a/b?q"},
    {"#f", "http://h/a?q", "http://h/a?q#f"},
    {"", "http://h/a?q#f", "http://h/a?q"},
    {"http:x", "http://h/a/b", "http://h/a/x"},
    {"https:x", "http://h/a/b", "https://x/"},
    {"\\x", "http://h/a/b", "http://h/x"},
    {"#x", "mailto:a@b", "mailto:a@b#x"},
    {"x", "mailto:a@b", nullptr},
    {"x", nullptr, nullptr},
    {"", nullptr, nullptr},
};

TEST(UrlParserTest, ParsesTheTable) {
  for (const Case& c : kCases) {
    std::optional<Url> base;
    if (c.base != nullptr) {
      base = Url::Parse(c.base);
      ASSERT_TRUE(base.has_value()) << c.base;
    }
    std::optional<Url> url = Url::Parse(c.input, base ? &*base : nullptr);
    if (c.expected == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.input << " -> " << url->Href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->Href(), c.expected) << c.input;
    // Reparsing the serialization gives the same URL.
    std::optional<Url> again = Url::Parse(url->Href());
    ASSERT_TRUE(again.has_value()) << c.expected;
    EXPECT_EQ(again->Href(), c.expected);
  }
}

TEST(UrlParserTest, ComponentOffsetsSliceTheHref) {
  UrlComponents c;
  std::string href =
      Url::Parse("https://user:pass@example.com:1234/foo/bar?baz#quux")
          ->Href(&c);
  EXPECT_EQ(c.protocol_end, 6u);
  EXPECT_EQ(href.substr(c.protocol_end + 2, c.username_end - c.protocol_end - 2),
            "user");
  EXPECT_EQ(href[c.host_start], '@');
  EXPECT_EQ(href.substr(c.host_start + 1, c.host_end - c.host_start - 1),
            "example.com");
  EXPECT_EQ(c.port, 1234u);
  EXPECT_EQ(href.substr(c.pathname_start, c.search_start - c.pathname_start),
            "/foo/bar");
  EXPECT_EQ(href.substr(c.search_start, c.hash_start - c.search_start), "?baz");
  EXPECT_EQ(href.substr(c.hash_start), "#quux");

  href = Url::Parse("ws://h/")->Href(&c);
  EXPECT_EQ(c.port, kOmitted);
  EXPECT_EQ(c.search_start, kOmitted);
  EXPECT_EQ(c.hash_start, kOmitted);
  EXPECT_EQ(Url::Parse("ws://h/")->scheme_type(), SchemeType::kWs);
  EXPECT_EQ(Url::Parse("file:///a")->scheme_type(), SchemeType::kFile);

  href = Url::Parse("mailto:x?y")->Href(&c);
  EXPECT_EQ(c.host_start, c.protocol_end);
  EXPECT_EQ(c.host_end, c.protocol_end);
  EXPECT_EQ(href.substr(c.pathname_start, c.search_start - c.pathname_start),
            "x");
}

struct SetterCase {
  const char* href;
  bool (Url::*setter)(std::string_view);
  const char* value;
  const char* expected;  // nullptr: refused, href unchanged
};

TEST(UrlParserTest, SettersApplyStateOverrides) {
  const SetterCase cases[] = {
      {"http://h/", &Url::SetProtocol, "https", "https://h/"},
      {"http://h/", &Url::SetProtocol, "ftp:ignored", "ftp://h/"},
      {"https://h:80/", &Url::SetProtocol, "http", "http://h/"},
      {"http://h/", &Url::SetProtocol, "foo", "http://h/"},
      {"foo://h/", &Url::SetProtocol, "http", "foo://h/"},
      {"http://u@h/", &Url::SetProtocol, "file", "http://u@h/"},
      {"http://h/", &Url::SetProtocol, "1x", nullptr},
      {"http://h/", &Url::SetHost, "other:81", "http://other:81/"},
      {"http://h:81/", &Url::SetHost, "other", "http://other:81/"},
      {"http://h/", &Url::SetHost, "", nullptr},
      {"http://h/", &Url::SetHostname, "x:1", nullptr},
      {"http://h:8080/p", &Url::SetHost, "example.com:65536",
       "http://example.com:8080/p"},
      {"file://y/", &Url::SetHostname, "localhost", "file:///"},
      {"http://h/", &Url::SetHostname, "EXAMPLE.org", "http://example.org/"},
      {"mailto:a", &Url::SetHostname, "x", nullptr},
      {"file:///p", &Url::SetHost, "localhost", "file:///p"},
      {"file:///p", &Url::SetHost, "srv", "file://srv/p"},
      {"http://h/", &Url::SetPort, "8080abc", "http://h:8080/"},
      {"http://h:1/", &Url::SetPort, "80", "http://h/"},
      {"http://h:1/", &Url::SetPort, "", "http://h/"},
      {"http://h/", &Url::SetPort, "x", nullptr},
      {"http://h/", &Url::SetPort, "70000", nullptr},
      {"file:///p", &Url::SetPort, "1", nullptr},
      {"http://h/", &Url::SetUsername, "a b@", "http://a%20b%40@h/"},
      {"http://h/", &Url::SetPassword, "p:w", "http://:p%3Aw@h/"},
      {"file:///p", &Url::SetUsername, "a", nullptr},
      {"http://h/a", &Url::SetPathname, "x/../y z", "http://h/y%20z"},
      {"http://h/a?q#f", &Url::SetPathname, "?", "http://h/%3F?q#f"},
      {"mailto:a", &Url::SetPathname, "b", nullptr},
      {"http://h/", &Url::SetHref, "not a url", nullptr},
      {"http://h/", &Url::SetHref, "ws://x", "ws://x/"},
  };
  for (const SetterCase& c : cases) {
    Url url = *Url::Parse(c.href);
    bool ok = (url.*c.setter)(c.value);
    EXPECT_EQ(ok, c.expected != nullptr) << c.href << " <- " << c.value;
    EXPECT_EQ(url.Href(), c.expected ? c.expected : c.href)
        << c.href << " <- " << c.value;
  }
}

TEST(UrlParserTest, SearchAndHashSettersNeverFail) {
  Url url = *Url::Parse("http://h/p");
  url.SetSearch("?a b#c");
  EXPECT_EQ(url.Href(), "http://h/p?a%20b%23c");
  url.SetHash("x y");
  EXPECT_EQ(url.Href(), "http://h/p?a%20b%23c#x%20y");
  url.SetSearch("");
  url.SetHash("");
  EXPECT_EQ(url.Href(), "http://h/p");
  Url opaque = *Url::Parse("data:space   #f");
  opaque.SetHash("");
  EXPECT_EQ(opaque.Href(), "data:space");
}

TEST(UrlParserTest, Origins) {
  EXPECT_EQ(Url::Parse("https://h:8443/x")->Origin(), "https://h:8443");
  EXPECT_EQ(Url::Parse("http://h:80/x")->Origin(), "http://h");
  EXPECT_EQ(Url::Parse("blob:https://h/uuid")->Origin(), "https://h");
  EXPECT_EQ(Url::Parse("blob:ftp://h/uuid")->Origin(), "null");
  EXPECT_EQ(Url::Parse("file:///x")->Origin(), "null");
  EXPECT_EQ(Url::Parse("foo://h/")->Origin(), "null");
}

TEST(UrlParserTest, DomainConversions) {
  EXPECT_EQ(DomainToAscii("B\xC3\xBC" "cher.DE").value_or("?"),
            "xn--bcher-kva.de");
  EXPECT_EQ(DomainToUnicode("xn--bcher-kva.de"), "b\xC3\xBC" "cher.de");
  EXPECT_FALSE(DomainToAscii("xn--").has_value());
}

TEST(UrlPathTest, EncodePathCharsEscapesPerPlatform) {
  EXPECT_EQ(EncodePathChars("/tmp/a b#c?d%e", OS::kPosix),
            "file:///tmp/a%20b%23c%3Fd%25e");
  EXPECT_EQ(EncodePathChars("/x\\y~", OS::kPosix), "file:///x%5Cy%7E");
  EXPECT_EQ(EncodePathChars("/x\\y", OS::kWindows), "file:///x/y");
  EXPECT_EQ(Url::Parse(EncodePathChars("/a\tb\n", OS::kPosix))->Pathname(),
            "/a%09b%0A");
}

TEST(UrlPathTest, FromFilePathKeepsPercentSigns) {
  EXPECT_EQ(FromFilePath("/a%b"), "file:///a%25b");
  EXPECT_EQ(FromFilePath("/a b/c"), "file:///a%20b/c");
}

}  // namespace
}  // namespace url
}  // namespace vorn
