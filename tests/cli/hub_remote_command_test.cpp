// "tidra hub …" as a process against a loopback server.
#include <fmt/format.h>

#include <algorithm>

#include "core/base/json_fields.h"
#include "fleet/hub/protocol/hub_json.h"
#include "fleet/hub/protocol/hub_records.h"
#include "fleet/hub/protocol/hub_summary.h"
#include "tests/cli/cli_fixture.h"
#include "tests/fleet/hub/hub_fixture.h"
#include "tests/support/canned_hub.h"
#include "tests/support/matchers.h"

namespace tidra {
namespace {

class HubRemoteCommand : public CliTest {
 protected:
  ProgramRun hub(std::vector<std::string> arguments, ProgramOptions options = {}) {
    arguments.insert(arguments.begin(), "hub");
    options.environment.insert({{"TIDRA_HUB_URL", hub_.url()}, {"TIDRA_HUB_TOKEN", "admin"}});
    return run(arguments, std::move(options));
  }
  /// "METHOD path" of the requests since the last call.
  std::vector<std::string> asked() {
    std::vector<std::string> lines;
    for (const HTTPRequest& request : hub_.requests()) lines.push_back(request.method + " " + request.path);
    return lines;
  }
  template <class Document>
  void holds(const Document& document) {
    hub_.answer(HTTPResponse::json(200, HubJSON::compact(document)));
  }
  static HubHostRecord record(const std::string& name) { return busyRecord(name, "in the\ncellar"); }

  CannedHub hub_;
};

TEST_F(HubRemoteCommand, ShowsTheFleetWithoutLettingHostsWriteToTheTerminal) {
  const std::string evil = "web\x1b[2J\n/1";
  holds(record(evil));
  EXPECT_THAT(hub({"host", evil}),
              succeeds(AllOf(StartsWith("web\\x1b[2J\\n/1\n"), HasSubstr("attention: disk 9% free\n"),
                             HasSubstr("in the\\ncellar\n"), HasSubstr("/home/a/node_modules\n"),
                             HasSubstr("(items: 8), 23"), HasSubstr(" freed, 10 failed\n"), Not(HasSubstr("\x1b")))));
  EXPECT_THAT(asked(), ElementsAre("GET /api/v1/hosts/web%1B%5B2J%0A%2F1"));
  EXPECT_EQ(HubJSON::decode<HubHostRecord>(hub({"host", evil, "--json"}).out, "it"), record(evil));

  holds(HubHostsEnvelope{{record(evil), record("b")}});
  const auto all = linesOf(hub({"hosts", "--search", "a&b", "--status", "attention"}).out);
  ASSERT_EQ(all.size(), 3U);
  EXPECT_THAT(all[0], AllOf(StartsWith("HOST "), HasSubstr("REASON")));
  EXPECT_THAT(all[1],
              AllOf(StartsWith("web\\x1b[2J\\n/1  attention  "), HasSubstr("  10 failed"), HasSubstr("disk 9% free")));
  EXPECT_EQ(hub_.requests().back().query.at("q"), "a&b");

  holds(HubEventsEnvelope{
      {{.time = noon, .kind = HubEvent::Kind::noteUpdated, .host = "b", .message = "\x1b]0;x\x07", .bytes = {}}}});
  EXPECT_THAT(hub({"events", "--limit", "5"}).out, HasSubstr("2026-03-14T12:00:00Z  noteUpdated  b"));
  EXPECT_EQ(hub_.requests().back().query.at("n"), "5");
  HubSummary summary;
  summary.title = "Berlin";
  summary.topReclaimable = {{"b", 3000000000}};
  summary.freedBytesTotal = 4000000000;
  holds(summary);
  EXPECT_THAT(hub({"status"}).out, AllOf(StartsWith("Berlin\n"), HasSubstr("2.8 GB  b\n"), HasSubstr("3.7 GB; 0 ")));
  summary.freedBytesTotal = 0;  // of an older hub
  holds(summary);
  EXPECT_THAT(hub({"status"}).out, Not(HasSubstr("freed")));
  EXPECT_EQ(HubJSON::decode<HubSummary>(hub({"status", "--json"}).out, "it"), summary);
}

TEST_F(HubRemoteCommand, AsksForALargeFleetInPages) {
  hub_.answer([](const HTTPRequest& request) {
    const std::size_t offset = std::stoul(request.query.at("offset"));
    HubHostsEnvelope page;
    for (std::size_t i = offset; i < std::min<std::size_t>(1200, offset + std::stoul(request.query.at("limit"))); ++i)
      page.hosts.push_back(record(fmt::format("host-{}", i)));
    return HTTPResponse::json(200, HubJSON::compact(page));
  });
  const auto all = HubJSON::decode<HubHostsEnvelope>(hub({"hosts", "--json"}).out, "it").hosts;
  ASSERT_EQ(all.size(), 1200U);
  EXPECT_EQ(all.back().host, "host-1199");
}

TEST_F(HubRemoteCommand, RemovesOnlyWhatWasAgreedTo) {
  holds(record("b"));
  EXPECT_THAT(hub({"remove", "b"}), fails(2, HasSubstr("use --yes")));
  EXPECT_EQ(hub({"remove", "b"}, {.typed = "n\n"}).status, 0);
  EXPECT_THAT(hub({"remove", "b", "--dry-run", "--yes"}).out, HasSubstr("Host 'b' would be removed."));
  EXPECT_EQ(hub({"policy", "rm", "ci", "--dry-run"}).status, 0);
  EXPECT_EQ(hub({"note", "b", "x", "--dry-run"}).status, 0);
  for (const std::string& line : asked()) EXPECT_THAT(line, StartsWith("GET "));
  hub_.answer([](const HTTPRequest& request) {
    return HTTPResponse::json(200, request.method == "GET" ? HubJSON::compact(record("b")) : R"({"ok":true})");
  });
  EXPECT_THAT(hub({"remove", "b"}, {.typed = "y\n"}).out, HasSubstr("Host 'b' is removed.\n"));
  EXPECT_EQ(documentOf(hub({"policy", "rm", "ci", "--yes", "--json"})), parseJson(R"({"ok": true})", "it"));
  EXPECT_EQ(hub({"note", "b", "new disk"}).status, 0);
  EXPECT_THAT(asked(), ElementsAre("GET /api/v1/hosts/b", "DELETE /api/v1/hosts/b", "GET /api/v1/policies/ci",
                                   "DELETE /api/v1/policies/ci", "PUT /api/v1/hosts/b/note"));
}

TEST_F(HubRemoteCommand, StoresPoliciesByteForByteAndOnlyValidOnes) {
  const std::string document = "{ \"name\":\t\"ci\" }\n";
  tree().writeFile("good.json", document);
  EXPECT_EQ(hub({"policy", "put", "ci", "good.json"}).status, 0);
  EXPECT_EQ(hub_.asked().body, document);
  tree().writeFile("bad.json", R"({"autoClean": {"tiers": ["warning"]}})");
  EXPECT_THAT(hub({"policy", "put", "ci", "bad.json"}),
              fails(2, HasSubstr("bad.json': Invalid policy: tier 'warning'")));
  EXPECT_EQ(hub({"policy", "put", "ci", "good.json", "--dry-run"}).status, 0);
  EXPECT_THAT(asked(), IsEmpty());
  hub_.answer(HTTPResponse::json(200, document));
  EXPECT_EQ(hub({"policy", "get", "ci"}).out, document);
}

TEST_F(HubRemoteCommand, RefusalsAreOneSentence) {
  const auto failure = [&](int status, std::vector<std::string> arguments, Environment environment = {}) {
    const auto ran = hub(std::move(arguments), {.environment = std::move(environment)});
    EXPECT_EQ(ran.status, status) << ran.err;
    EXPECT_EQ(ran.out, "");
    return ran.err;
  };
  hub_.answer(HTTPResponse::json(401, R"({"error":"admin token required","status":"401"})"));
  EXPECT_EQ(failure(2, {"status"}),
            "tidra: The hub requires another token (admin token required); name one with "
            "--token-file or TIDRA_HUB_TOKEN.\n");
  hub_.answer(HTTPResponse::json(404, R"({"error":"unknown host"})"));
  EXPECT_EQ(failure(2, {"remove", "b\n", "--yes"}),
            "tidra: The hub knows no host 'b\\n'; tidra hub hosts lists them.\n");
  hub_.answer(HTTPResponse::json(400, R"({"error":"no \u001b"})"));
  EXPECT_EQ(failure(2, {"note", "b", ""}), "tidra: The hub refuses that: no \\x1b.\n");
  hub_.answer(HTTPResponse::json(400, R"({"error":")" + std::string(100000, 'x') + "\"}"));
  EXPECT_LT(failure(2, {"status"}).size(), 300U);
  hub_.answer(HTTPResponse::html(200, "<html>"));
  EXPECT_EQ(failure(1, {"note", "b", ""}), "tidra: hub returned 200: <html>.\n");
  hub_.answer(HTTPResponse::text(500, "disk full"));
  EXPECT_EQ(failure(1, {"hosts"}), "tidra: hub returned 500: disk full.\n");
  hub_.requests();
  EXPECT_THAT(failure(2, {"status"}, {{"TIDRA_HUB_URL", ""}}), HasSubstr("No hub is named"));
  EXPECT_THAT(failure(2, {"status", "--url", "hub:80"}), HasSubstr("'hub:80' is not an http(s) URL"));
  EXPECT_EQ(failure(2, {"status", "--url", "http://me:secret@hub"}),
            "tidra: 'http://hub' is not an http(s) URL; write it as http://HOST:PORT, without a user.\n");
  EXPECT_THAT(failure(2, {"status", "--token", "a", "--token-file", "b"}), HasSubstr("either"));
  EXPECT_THAT(failure(1, {"status", "--url", "http://0.0.0.0:1"}),
              AllOf(HasSubstr("warning: http://0.0.0.0:1 is not encrypted"), HasSubstr("hub unreachable: ")));
  tree().writeFile("token", " first \nsecond\n", 0644);
  EXPECT_THAT(failure(2, {"status", "--token-file", "token"}), HasSubstr("can be read or changed by others"));
  EXPECT_THAT(asked(), IsEmpty());
  tree().setMode("token", 0600);
  failure(1, {"status", "--token-file", "token"});
  EXPECT_EQ(hub_.asked().headers.at("authorization"), "Bearer first");
}

}  // namespace
}  // namespace tidra
