// The hub's client against a real loopback server.
#include "fleet/hub/protocol/hub_client.h"

#include "fleet/http/http_server.h"
#include "fleet/hub/protocol/hub_json.h"
#include "tests/fleet/hub/hub_fixture.h"
#include "tests/support/canned_hub.h"
#include "tests/support/matchers.h"
#include "tests/support/message_of.h"

namespace tidra {
namespace {

using Error = HubClient::HubClientError;

TEST(HubClient, ReportsBelowThePathOfItsBaseWithItsToken) {
  CannedHub hub;
  hub.answer(HTTPResponse::json(200, R"({"accepted":true,"host":"web","hostsKnown":3,"message":""})"));
  const HubClient client{.baseURL = hub.url("/fleet/"), .token = "secret"};
  EXPECT_EQ(client.report(busyReport("web")).hostsKnown, 3);
  const HTTPRequest request = hub.asked();
  EXPECT_EQ(request.method + " " + request.path, "POST /fleet/api/v1/report");
  EXPECT_EQ(request.headers.at("authorization"), "Bearer secret");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(HubJSON::decode<HubHostReport>(request.body, "it"), busyReport("web"));
}

TEST(HubClient, NamesAreOneComponentEach) {
  CannedHub hub;
  const HubClient client{.baseURL = hub.url(), .token = ""};
  const auto target = [&] {
    const HTTPRequest request = hub.asked();
    EXPECT_EQ(request.headers.count("authorization"), 0U);
    EXPECT_EQ(request.headers.count("content-type"), request.method == "PUT" ? 1U : 0U);
    std::string text = request.method + " " + request.path;
    for (const auto& [key, value] : request.query) text += " " + key + "=" + value;
    return text + (request.body.empty() ? "" : " " + request.body);
  };
  client.removeHost("a/b c%d");
  EXPECT_EQ(target(), "DELETE /api/v1/hosts/a%2Fb%20c%25d");
  client.removeHost("..");
  EXPECT_EQ(target(), "DELETE /api/v1/hosts/%2E%2E");
  client.setNote("a?b#c", "in the cellar");
  EXPECT_EQ(target(), "PUT /api/v1/hosts/a%3Fb%23c/note in the cellar");
  client.putPolicy("ci", "{}");
  EXPECT_EQ(target(), "PUT /api/v1/policies/ci {}");
  client.removePolicy("ci");
  EXPECT_EQ(target(), "DELETE /api/v1/policies/ci");
  EXPECT_EQ(client.policy("ci"), R"({"ok":true})");
  EXPECT_EQ(target(), "GET /api/v1/policies/ci");
  hub.answer(HTTPResponse::json(200, R"({"hosts":[],"events":[],"policies":["x"]})"));
  client.events(20);
  EXPECT_EQ(target(), "GET /api/v1/events n=20");
  client.hosts();
  EXPECT_EQ(target(), "GET /api/v1/hosts");
  client.hosts({{"q", "a&b=c"}, {"limit", "5"}});
  EXPECT_EQ(target(), "GET /api/v1/hosts limit=5 q=a&b=c");
  EXPECT_THAT(client.policies().policies, ElementsAre("x"));
}

TEST(HubClient, NamesWhatWentWrong) {
  CannedHub hub;
  const HubClient client{.baseURL = hub.url()};
  const auto failure = [&] { return messageOf<Error>([&] { client.report(busyReport("web")); }); };
  hub.answer(HTTPResponse::text(500, std::string(300, 'x')));
  EXPECT_EQ(failure(), "hub returned 500: " + std::string(200, 'x'));
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "ü";
  hub.answer(HTTPResponse::text(503, umlauts));
  EXPECT_EQ(failure(), "hub returned 503: " + umlauts.substr(0, 400));
  hub.answer(HTTPResponse::json(200, R"({"accepted":false,"host":"web","hostsKnown":0,"message":"no room"})"));
  EXPECT_EQ(failure(), "hub refused the report: no room");
  hub.answer(HTTPResponse::html(200, "<html>"));
  EXPECT_EQ(failure(), "hub returned 200: <html>");
  hub.answer(HTTPResponse::text(302, ""));
  EXPECT_EQ(failure(), "hub returned 302: ");
  EXPECT_EQ(messageOf<Error>([] { HubClient{.baseURL = "ftp://hub"}.info(); }), "not an http(s) URL: ftp://hub");
  EXPECT_EQ(messageOf<Error>([] { HubClient{.baseURL = "http://me:secret@hub/a@b"}.info(); }),
            "not an http(s) URL: http://hub/a@b");
  EXPECT_EQ(messageOf<Error>([] { HubClient{.baseURL = "http://127.0.0.1:1"}.info(); }),
            "hub unreachable: cannot connect: Connection refused");
}

TEST(HubClient, KnowsWhereItsTokenCouldBeRead) {
  const auto exposes = [](const std::string& url) { return HubClient{.baseURL = url, .token = "t"}.exposesToken(); };
  for (const std::string url : {"http://hub", "http://127.example.org", "http://10.0.0.1:80"})
    EXPECT_TRUE(exposes(url));
  for (const std::string url : {"https://hub", "http://localhost:1", "http://127.0.0.2", "http://[::1]:9480"})
    EXPECT_FALSE(exposes(url));
  EXPECT_FALSE(HubClient{.baseURL = "http://hub"}.exposesToken());
}

}  // namespace
}  // namespace tidra
