#include "core/base/json_fields.h"
#include "fleet/agent/policy/example_policies.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/matchers.h"

namespace tidra {
namespace {

class PolicyCommand : public CliTest {
 protected:
  std::string policy(const std::string& text) const { return tree().writeFile("policy.json", text); }
  ProgramRun check(const std::string& text) const { return run({"policy", "check", policy(text)}); }
};

TEST_F(PolicyCommand, PrintsExamplesThatItAccepts) {
  for (const auto name : ExamplePolicies::names) {
    const auto printed = run({"policy", "example", std::string(name)});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, *ExamplePolicies::text(name));
    const auto checked = check(printed.out);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, "");
  }
  EXPECT_EQ(refused({"policy", "example", "developr"}),
            "tidra: Unknown example 'developr'; known are agent-host, developer.\n");
}

TEST_F(PolicyCommand, CheckPrintsThePolicyWithoutTheToken) {
  const std::string text = R"({"name": "mine", "scan": {"roots": ["~/code"]}, "metrics": {"listen": ":9100"},
    "hub": {"url": "https://ada:pass@hub.example/", "token": "s3cret"}})";
  policy(text);
  tree().setMode("policy.json", 0600);
  const auto before = tree().snapshot();
  const auto shown = run({"policy", "check", "policy.json"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_THAT(shown.err, StartsWith("note: hub.url names a user, which hubs do not support; "));
  EXPECT_THAT(shown.out, AllOf(HasSubstr("'mine'"), HasSubstr(tree().path("code") + "\n"), HasSubstr("0.0.0.0:9100"),
                               HasSubstr(tree().path(".tidra/audit.jsonl")), HasSubstr("from hub.token of the policy"),
                               HasSubstr("https://hub.example/")));
  const auto document = run({"policy", "check", "policy.json", "--json"});
  EXPECT_EQ(documentOf(document)["hubTokenSource"], "hub.token of the policy");
  EXPECT_EQ(documentOf(document)["listenPort"], 9100);
  for (const auto& ran : {shown, document})
    EXPECT_THAT(ran.out + ran.err, AllOf(Not(HasSubstr("s3cret")), Not(HasSubstr("pass"))));
  EXPECT_EQ(tree().snapshot(), before);
  // Rules of caches know no date of use, and nothing else may go of them.
  constexpr std::string_view stays = "stays        globalCaches (no known date of use";
  const auto known = [](bool isRequired, const std::string& tier) {
    return R"({"scan": {"categories": ["globalCaches", "agentHost"]}, "autoClean": {"requireKnownIdle": )" +
           std::string(isRequired ? "true" : "false") + R"(, "tiers": [")" + tier + R"("]}})";
  };
  EXPECT_THAT(check(known(true, "safe")).out, HasSubstr(stays));
  EXPECT_THAT(check(known(false, "safe")).out, Not(HasSubstr("stays")));
  EXPECT_THAT(check(known(true, "warning")).out, Not(HasSubstr("globalCaches")));
  EXPECT_THAT(check(R"({"hub": {"policy": "ci"}})").err, HasSubstr("hub.policy has no effect without hub.url."));
}

TEST_F(PolicyCommand, RefusesInOneSentence) {
  for (const auto& [text, message] :
       TextPairs{{"{", "The policy is not valid JSON (line 1, column 2).\n"},
                 {R"({"name": 1})", "The policy.name must be a text.\n"},
                 {R"({"schemaVersion": 2})", "Policy schema 2 is newer than this build supports (1).\n"},
                 {R"({"scan": {"categories": ["\u001b[2J"]}})", "Invalid policy: unknown scan category '\\x1b[2J'.\n"},
                 {R"({"scan": {"unskip": ["/opt/x"]}})",
                  "scan.unskip '/opt/x' is no entry of the skip list, but '/opt' is; tidra rules list --skipped shows "
                  "all.\n"},
                 {R"({"lockFile": "$NOPE"})",
                  "lockFile '$NOPE' names a variable that is not set or empty; set it, or write the path out.\n"}}) {
    EXPECT_EQ(refused({"policy", "check", policy(text)}),
              "tidra: Policy '" + tree().path("policy.json") + "': " + message);
  }
  EXPECT_THAT(refused({"policy", "check", tree().root()}), EndsWith("' is a folder; name the policy file in it.\n"));
  EXPECT_EQ(run({"policy"}).status, 2);
}

TEST_F(PolicyCommand, RefusesFilesThatOtherUsersMayChangeOrReplace) {
  struct Case {
    mode_t above, folder, file;
    const char* reason;  // empty: accepted
  };
  tree().writeFile("a/p/policy.json", R"({"scan": {"extraRules": ["~/a/p/rules.json"]}})");
  tree().symlink("link", "a/p");
  tree().symlink("a/p/link.json", "policy.json");
  for (const auto& [above, folder, file, reason] : {Case{0755, 0755, 0644, ""}, Case{0755, 01777, 0644, ""},
                                                    Case{0755, 0755, 0666, "can be changed by other users"},
                                                    Case{0755, 0777, 0644, "can be replaced by other users"},
                                                    Case{0777, 0755, 0644, "can be replaced by other users"}}) {
    tree().setMode("a", above);
    tree().setMode("a/p", folder);
    tree().writeFile("a/p/rules.json", "{}", file);
    tree().setMode("a/p/policy.json", file);
    for (const char* path : {"a/p/policy.json", "link/policy.json", "a/p/link.json"}) {
      const auto ran = run({"policy", "check", path}, {.folder = tree().root()});
      EXPECT_EQ(ran.status, *reason == '\0' ? 0 : 2) << path << ran.err;
      EXPECT_THAT(ran.err, HasSubstr(reason)) << path;
    }
  }
  tree().setMode("a", 0755);
  for (const char* entry : {"a/p/rules.json", "a/p/policy.json", "a/p", "link"}) {
    if (::lchown(tree().path(entry).c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    const auto ran = run({"policy", "check", "link/policy.json"}, {.folder = tree().root()});
    EXPECT_EQ(ran.status, 2) << entry;
    ASSERT_EQ(::lchown(tree().path(entry).c_str(), 0, 0), 0);
  }
}

TEST_F(PolicyCommand, NotesWhatIsHardlyMeant) {
  policy(
      R"({"nevr": {"paths": ["~/code"]}, "metrics": {"listen": "localhost"}, "scan": {"roots": ["/no such"], "disabledRules": ["none"]},
             "hub": {"token": "s3cret"}})");
  tree().setMode("policy.json", 0644);
  const auto ran = run({"policy", "check", "policy.json"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_THAT(ran.err, AllOf(HasSubstr("the key 'nevr' is not known and is ignored."), HasSubstr("'localhost'"),
                             HasSubstr("No rule has the id 'none'"), HasSubstr("Root '/no such' cannot be scanned"),
                             HasSubstr("holds the hub token and others can read"), Not(HasSubstr("s3cret"))));
}

}  // namespace
}  // namespace tidra
