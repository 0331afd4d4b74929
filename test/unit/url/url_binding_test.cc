#include "env_fixture.h"
#include "vorn_url.h"

namespace {

class UrlBindingTest : public EnvironmentTest {
 protected:
  // A fresh "url" binding object, made as the registry makes it.
  void Binding() {
    v8::Local<v8::Object> binding = MakeBinding(
        nullptr, &vorn::url::BindingData::CreatePerContextProperties);
    SetGlobal("b", binding);
  }

  // The code of the error `fn` throws, or "none".
  std::string ThrownCode(const std::function<void()>& fn) {
    v8::TryCatch try_catch(isolate());
    fn();
    if (!try_catch.HasCaught()) return "none";
    SetGlobal("thrown", try_catch.Exception());
    return RunToString("thrown.code + ': ' + thrown.message");
  }
};

TEST_F(UrlBindingTest, ParseWritesTheNineSlots) {
  Binding();
  EXPECT_EQ("ws://h:8080/p?q#f|3,5,5,6,8080,11,13,15,3",
            RunToString("b.parse('ws://H:8080/p?q#f') + '|' + "
                        "Array.from(b.urlComponents).join()"));
  EXPECT_EQ("4294967295,4294967295,4294967295,3",
            RunToString("b.parse('ws://h/'); const c = b.urlComponents; "
                        "[c[4], c[6], c[7], c[8]].join()"));
  EXPECT_EQ("6", RunToString("b.parse('file:///a'); b.urlComponents[8]"));
  // A failed parse without the raise flag leaves the array alone.
  EXPECT_EQ("undefined,6", RunToString("[String(b.parse('nope')), "
                                       "b.urlComponents[8]].join()"));
}

TEST_F(UrlBindingTest, ParseRaisesWithInputAndBase) {
  Binding();
  EXPECT_EQ("ERR_INVALID_URL|x|false",
            RunToString("try { b.parse('x', undefined, true) } catch (e) { "
                        "[e.code, e.input, 'base' in e].join('|') }"));
  EXPECT_EQ("ERR_INVALID_URL|http://a/|bad base|TypeError",
            RunToString("try { b.parse('http://a/', 'bad base', true) } "
                        "catch (e) { [e.code, e.input, e.base, e.name]"
                        ".join('|') }"));
  EXPECT_EQ("true,false,true",
            RunToString("[b.canParse('x', 'http://h/'), b.canParse('x'), "
                        "b.canParse('http://h/', 42)].join()"));
}

TEST_F(UrlBindingTest, UpdateFormatOriginAndDomains) {
  Binding();
  EXPECT_EQ("http://h/?a%20b|false|http://h:81/",
            RunToString("[b.update('http://h/', 7, 'a b'), "
                        "b.update('http://h/', 3, 'x'), "
                        "b.update('http://h/', 3, '81')].join('|')"));
  // A refused value leaves the array as the last success wrote it.
  EXPECT_EQ("false,81",
            RunToString("b.update('http://h/', 3, '81'); "
                        "[b.update('http://h:81/', 2, ''), "
                        "b.urlComponents[4]].join()"));
  EXPECT_EQ("http://b\xC3\xBC" "cher.de/p|not a url",
            RunToString("[b.format('http://u:p@xn--bcher-kva.de/p?q#f', "
                        "false, true, false, false), "
                        "b.format('not a url', true, true, true, true)]"
                        ".join('|')"));
  EXPECT_EQ("https://h:8443|null",
            RunToString("[b.getOrigin('https://h:8443/x'), "
                        "b.getOrigin('file:///x')].join('|')"));
  EXPECT_EQ("ERR_INVALID_URL|false",
            RunToString("try { b.getOrigin('x') } catch (e) { "
                        "[e.code, 'input' in e].join('|') }"));
  EXPECT_EQ("xn--bcher-kva.de||", RunToString(
      "[b.domainToASCII('B\xC3\xBC" "cher.de'), b.domainToASCII(''), "
      "b.domainToASCII('a<b')].join('|')"));
}

TEST_F(UrlBindingTest, PathToFileURL) {
  Binding();
  EXPECT_EQ("file:///tmp/a%20b%23c%3Fd%25e|file:///x%5Cy|file:///x/y",
            RunToString("[b.pathToFileURL('/tmp/a b#c?d%e', false), "
                        "b.pathToFileURL('/x\\\\y', false), "
                        "b.pathToFileURL('/x\\\\y', true)].join('|')"));
  EXPECT_EQ("file://srv/share|ERR_INVALID_URL /share a b",
            RunToString("[b.pathToFileURL('/share', true, 'srv'), "
                        "(() => { try { b.pathToFileURL('/share', true, "
                        "'a b') } catch (e) { return e.code + ' ' + e.input "
                        "+ ' ' + e.base } })()].join('|')"));
}

TEST_F(UrlBindingTest, NativeFileURLToPath) {
  using vorn::url::Url;
  auto path = [&](const char* href) {
    return vorn::url::FileURLToPath(env_, *Url::Parse(href));
  };
  EXPECT_EQ(path("file:///a%20b").value_or("?"), "/a b");
  EXPECT_EQ(path("file://localhost/x").value_or("?"), "/x");
  EXPECT_EQ(ThrownCode([&] { EXPECT_FALSE(path("file:///a%2Fb")); }),
            "ERR_INVALID_FILE_URL_PATH: File URL path must not include "
            "encoded / characters");
  EXPECT_EQ(ThrownCode([&] { EXPECT_FALSE(path("file:///a%2fb")); }),
            "ERR_INVALID_FILE_URL_PATH: File URL path must not include "
            "encoded / characters");
  EXPECT_EQ(ThrownCode([&] { EXPECT_FALSE(path("file://server/x")); }),
            "ERR_INVALID_FILE_URL_HOST: File URL host must be \"localhost\" "
            "or empty on linux");
  EXPECT_EQ(ThrownCode([&] { EXPECT_FALSE(path("ws://h/x")); }),
            "ERR_INVALID_URL_SCHEME: The URL must be of scheme file:");
}

}  // namespace
