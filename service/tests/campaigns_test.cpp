// Campaigns: the body hash shared with the page, joining and leaving a group, and the main
// request's letter cloned to a member with the member's clock recording the response.
#include <chrono>
#include <fstream>
#include <functional>

#include "domain/campaign_hash.h"
#include "fixture.h"
#include "mail/letter_mail.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

TEST(CampaignBodyHash, SharedVectors) {
  std::ifstream in(LEDGROVE_CAMPAIGN_VECTORS "/body-hash.json");
  ASSERT_TRUE(in) << "cannot read the campaign vectors";
  const json data = json::parse(in);
  ASSERT_FALSE(data["cases"].empty());
  for (const auto& c : data["cases"])
    EXPECT_EQ(svc::campaignBodyHash(c["text"].get<std::string>()), c["expected"].get<std::string>()) << c["name"];
}

TEST(CampaignBodyHash, MalformedBytesCountAsTheReplacementCharacter) {
  EXPECT_EQ(svc::campaignBodyHash("a\xff"), svc::campaignBodyHash("a\xef\xbf\xbd"));
  EXPECT_TRUE(svc::isCampaignBodyHash("1a47e90b"));
  for (const char* bad : {"1A47E90B", "1a47e90", "1a47e90bb", "1a47e90g", ""}) EXPECT_FALSE(svc::isCampaignBodyHash(bad)) << bad;
}

class Campaigns : public ::testing::Test {
 protected:
  Core core;
  TempDir outbox;
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = outbox.path() / "outbox";
    return s;
  }()};
  // the day after the requests arrived, inside their first response window
  svc::Clock dayAfter{[] { return std::chrono::sys_days{std::chrono::year{2026} / 12 / 2} + std::chrono::hours{15}; }};
  svc::OperationWing wing{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, dayAfter, &core.content, &mail}};
  svc::Principal rao = [] {
    svc::Principal p = Core::user("tA", "rao1");
    p.roles = {"rao"};
    return p;
  }();
  std::vector<std::string> ids;

  Campaigns() {
    for (int i = 0; i < 3; ++i) {
      json row = {{"status", "assembling"},
                  {"displayId", "REQ-2026-010" + std::to_string(i)},
                  {"requesterEmail", "person" + std::to_string(i) + "@example.org"},
                  {"requesterName", "Person " + std::to_string(i)},
                  {"arrivalAt", "2026-12-01T15:00:00.000Z"}};
      row.update(newRequestClock("2026-12-01T15:00:00.000Z"));
      ids.push_back(core.store.insertRaw(core.m("Request"), "tA", row)["id"]);
    }
  }

  json call(const std::string& op, const json& args) { return wing.call(rao, op, args); }
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const svc::ServiceError& e) {
      return e.what();
    }
    return "";
  }
  json request(int i) { return *core.store.get(core.m("Request"), "tA", ids[i]); }
  void confirmAll(const std::string& group = "g1") {
    call("confirmCampaignMembership", {{"requestId", ids[0]}, {"groupId", group}, {"role", "master"}, {"masterRequestId", ids[0]}});
    for (int i = 1; i < 3; ++i) call("confirmCampaignMembership", {{"requestId", ids[i]}, {"groupId", group}, {"role", "member"}});
  }
  std::vector<json> events(const std::string& type) {
    std::vector<json> out;
    for (const json& e : core.store.listAll(core.m("Event"), "tA"))
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
  json sendToMaster(const std::string& kind, const std::string& body) {
    return call("sendLetter", {{"kind", kind}, {"channel", "email"}, {"subject", "Your request"}, {"body", body},
                               {"recipientEmail", "person0@example.org"}, {"requestId", ids[0]}});
  }
  json respond(int i, const std::string& kind, const std::string& hash) {
    return call("respondToGroupMember", {{"requestId", ids[i]}, {"groupId", "g1"}, {"masterRequestId", ids[0]}, {"templateKind", kind},
                                         {"bodyHash", hash}, {"exemptionRefsJson", "[]"}});
  }
};

TEST_F(Campaigns, TheMainRequestFirstThenMembersEachWithItsAuditEntry) {
  // a member before the group has a main request is refused
  EXPECT_EQ(refusal([&] { call("confirmCampaignMembership", {{"requestId", ids[1]}, {"groupId", "g1"}, {"role", "member"}}); }),
            "campaign g1 has no main request: confirm the main request first");
  confirmAll();
  EXPECT_EQ(request(0)["campaignRole"], "master");
  EXPECT_EQ(request(2)["campaignGroupId"], "g1");
  EXPECT_EQ(request(2)["campaignRole"], "member");
  EXPECT_EQ(events("campaign.member_confirmed").size(), 3u);
}

TEST_F(Campaigns, ConfirmRefusals) {
  confirmAll();
  const std::string other = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}})["id"];
  const std::string foreign = core.store.insertRaw(core.m("Request"), "tB", {{"status", "intake"}})["id"];
  const struct {
    json args;
    std::string message;
  } cases[] = {
      {{{"requestId", other}, {"groupId", "g2"}, {"role", "master"}}, "masterRequestId is required when confirming the master"},
      {{{"requestId", other}, {"groupId", "g2"}, {"role", "master"}, {"masterRequestId", ids[0]}}, "the main request's masterRequestId must be its own id"},
      {{{"requestId", other}, {"groupId", "g1"}, {"role", "master"}, {"masterRequestId", other}}, "campaign g1 already has a main request"},
      {{{"requestId", ids[1]}, {"groupId", "g2"}, {"role", "member"}}, "request " + ids[1] + " is already in campaign g1"},
      {{{"requestId", ids[0]}, {"groupId", "g1"}, {"role", "member"}}, "request " + ids[0] + " is the main request of campaign g1"},
      {{{"requestId", other}, {"groupId", "g1"}, {"role", "lead"}}, "role must be master or member"},
      {{{"requestId", other}, {"groupId", " "}, {"role", "member"}}, "groupId is required"},
      {{{"requestId", foreign}, {"groupId", "g1"}, {"role", "member"}}, "Request " + foreign + " not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { call("confirmCampaignMembership", c.args); }), c.message) << c.args.dump();
  EXPECT_EQ(events("campaign.member_confirmed").size(), 3u);
}

TEST_F(Campaigns, RemoveLeavesTheRequestOnItsOwn) {
  confirmAll();
  call("removeCampaignMembership", {{"requestId", ids[1]}});
  EXPECT_TRUE(request(1)["campaignGroupId"].is_null());
  EXPECT_TRUE(request(1)["campaignRole"].is_null());
  EXPECT_EQ(events("campaign.member_removed").size(), 1u);
  EXPECT_EQ(refusal([&] { call("removeCampaignMembership", {{"requestId", ids[1]}}); }), "request " + ids[1] + " is not in a campaign");
  // once out, it can join another group
  call("confirmCampaignMembership", {{"requestId", ids[1]}, {"groupId", "g2"}, {"role", "master"}, {"masterRequestId", ids[1]}});
  EXPECT_EQ(request(1)["campaignGroupId"], "g2");
}

TEST_F(Campaigns, TheMainLettersCloneGoesToTheMemberAndStopsItsClock) {
  confirmAll();
  const std::string body = "Dear requester,\n\nWe grant your request. — Records 😀\n";
  const json sent = sendToMaster("grant", body);
  ASSERT_EQ(sent["state"], "sent");
  EXPECT_EQ(json::parse(request(1)["clockStateJson"].get<std::string>())["clockState"], "running");

  const json answer = respond(1, "grant", svc::campaignBodyHash(body));
  EXPECT_EQ(answer["state"], "sent");
  EXPECT_EQ(answer["clockEvent"], "grant");
  const json clone = *core.store.get(core.m("Letter"), "tA", answer["letterId"]);
  EXPECT_EQ(clone["requestId"], ids[1]);
  EXPECT_EQ(clone["body"], body);
  EXPECT_EQ(clone["recipientEmail"], "person1@example.org");
  EXPECT_EQ(clone["deliveryState"], "sent");

  const json member = request(1);
  EXPECT_EQ(member["status"], "responded");
  EXPECT_EQ(member["clockVersion"], 1);
  const json clockEvents = json::parse(member["clockEventsJson"].get<std::string>());
  ASSERT_EQ(clockEvents.size(), 1u);
  EXPECT_EQ(clockEvents[0], json({{"type", "grant"}, {"date", "2026-12-02"}}));
  // the stored state is the service's own computation over the stored events
  const json state = json::parse(member["clockStateJson"].get<std::string>());
  EXPECT_EQ(state, svc::computeRequestClock(nullptr, "2026-12-01T15:00:00.000Z", clockEvents, 0));
  EXPECT_EQ(state["clockState"], "satisfied");
  ASSERT_EQ(events("campaign.response_cloned").size(), 1u);
  EXPECT_EQ(events("campaign.response_cloned")[0]["requestId"], ids[1]);
  // the other member is untouched
  EXPECT_EQ(request(2).value("clockVersion", json(0)), 0);
}

TEST_F(Campaigns, RespondRefusals) {
  confirmAll();
  const std::string body = "Dear requester,\n\nWe deny your request.\n";
  sendToMaster("denial", body);
  const std::string hash = svc::campaignBodyHash(body);
  const std::string outsider = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}, {"requesterEmail", "x@example.org"}})["id"];
  auto withArgs = [&](json extra) {
    json args = {{"requestId", ids[1]}, {"groupId", "g1"}, {"masterRequestId", ids[0]}, {"templateKind", "denial"},
                 {"bodyHash", hash}, {"exemptionRefsJson", "[]"}};
    args.update(extra);
    return refusal([&] { call("respondToGroupMember", args); });
  };
  EXPECT_EQ(withArgs({{"templateKind", "apology"}}), "unknown letter kind 'apology'");
  EXPECT_EQ(withArgs({{"bodyHash", "1A47E90B"}}), "bodyHash must be 8 lower-case hexadecimal digits");
  EXPECT_EQ(withArgs({{"exemptionRefsJson", "{}"}}), "exemptionRefsJson must be a JSON list");
  EXPECT_EQ(withArgs({{"requestId", outsider}}), "request " + outsider + " is not in campaign g1");
  EXPECT_EQ(withArgs({{"masterRequestId", ids[2]}}), "request " + ids[2] + " is not the main request of campaign g1");
  EXPECT_EQ(withArgs({{"requestId", ids[0]}}), "the main request is answered with its own letter, not as a member");
  EXPECT_EQ(withArgs({{"bodyHash", svc::campaignBodyHash(body + "x")}}),
            "the main request has no denial letter with this text: send it to the main request first");
  EXPECT_EQ(withArgs({{"templateKind", "grant"}}), "the main request has no grant letter with this text: send it to the main request first");
  EXPECT_TRUE(events("campaign.response_cloned").empty());
  EXPECT_EQ(request(1).value("clockVersion", json(0)), 0);
}

}  // namespace
}  // namespace ledgrove::svctest
