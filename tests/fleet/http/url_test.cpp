#include "fleet/http/url.h"

#include <gtest/gtest.h>

#include "core/base/text.h"

namespace tidra {
namespace {

TEST(HTTPURL, SplitsWhatAClientNeeds) {
  struct Case {
    std::string text, hostField, target, whole;
    bool isSecure;
  };
  const std::vector<Case> cases{
      {"http://hub", "hub", "/", "http://hub", false},
      {"HTTP://Hub.Example:80/", "hub.example:80", "/", "http://hub.example:80/", false},
      {"https://hub:9480?x=1", "hub:9480", "/?x=1", "https://hub:9480?x=1", true},
      {"http://hub:/a//b/../c?", "hub", "/a//b/../c?", "http://hub/a//b/../c?", false},
      {"http://[::1]:8080/a%20b?q=%7B#part", "[::1]:8080", "/a%20b?q=%7B", "http://[::1]:8080/a%20b?q=%7B", false},
      {"https://hub/{a,b}[1-9]?x=\xc3\xb6|", "hub", "/%7Ba,b%7D%5B1-9%5D?x=%C3%B6%7C",
       "https://hub/%7Ba,b%7D%5B1-9%5D?x=%C3%B6%7C", true},
  };
  for (const Case& expected : cases) {
    const auto url = HTTPURL::parse(expected.text);
    ASSERT_TRUE(url) << expected.text;
    EXPECT_EQ(url->hostField(), expected.hostField);
    EXPECT_EQ(url->target(), expected.target);
    EXPECT_EQ(url->text(), expected.whole);
    EXPECT_EQ(url->isSecure, expected.isSecure);
  }
  EXPECT_EQ(HTTPURL::parse("http://[::1]/")->host, "::1");
}

TEST(HTTPURL, RefusesWhatNamesNoHostOrCouldForgeALine) {
  EXPECT_FALSE(HTTPURL::parse(std::string("http://hub\0.example/", 20)));
  for (const auto text :
       split("|hub|hub:80|/x|ftp://hub/|file:///etc|http:/hub|http://|http:///x|http://:80/|"
             "http://user:word@hub/|http://hub:port/|http://hub:65536/|http://hub:0/|http://hub:-1/|"
             "http://[::1/|http://[hub]/|http://[::1]x/|http://hub/\r\nX: y|http://hub/a b|http://h\xc3\xb6/|"
             "-http://hub/",
             '|')) {
    EXPECT_FALSE(HTTPURL::parse(text)) << text;
  }
}

TEST(HTTPURL, ComponentsOfAnyBytesComeBack) {
  std::string any;
  for (int byte = 0; byte < 256; ++byte) any += static_cast<char>(byte);
  for (const std::string& name : {any, std::string("."), std::string(".."), std::string("a/b?c#d%2F+ü")}) {
    const std::string encoded = percentEncodedComponent(name);
    EXPECT_EQ(percentDecoded(encoded), name);
    const HTTPURL url = urlBelow(*HTTPURL::parse("http://hub/tidra//?old=1"), {"api", name});
    EXPECT_EQ(url.target(), "/tidra/api/" + encoded);
    EXPECT_EQ(HTTPURL::parse(url.text()), url) << "nothing is encoded twice";
  }
  EXPECT_EQ(percentEncodedComponent(".."), "%2E%2E");
  EXPECT_EQ(urlBelow(*HTTPURL::parse("http://hub"), {"healthz"}).text(), "http://hub/healthz");
  for (const char* broken : {"%", "%4", "a%zz", "%+1", "%4g%41"}) EXPECT_FALSE(percentDecoded(broken)) << broken;
}

}  // namespace
}  // namespace tidra
