// Who may write a requester profile, and what: staff notes by those who log or answer
// requests, the counters by intake only, nothing else, never another tenant's profile.
#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

const char* kUpdate = "mutation ($input: UpdateRequesterInput!) { updateRequester(input: $input) { id notes tenantId requestCount } }";

svc::Principal withRole(const char* tenant, const char* role) {
  svc::Principal p = Core::user(tenant, std::string(role) + "-1");
  p.roles = {role};
  return p;
}

class RequesterUpdate : public ::testing::Test {
 protected:
  Core core;
  std::string id = core.store.insertRaw(core.m("Requester"), "tA", {{"email", "pat@example.org"}, {"requestCount", 2}})["id"];
  json row() { return *core.store.get(core.m("Requester"), "tA", id); }
};

TEST_F(RequesterUpdate, NotesAreWrittenByTheRolesThatLogOrAnswerRequests) {
  struct Case {
    const char* role;
    bool allowed;
  };
  for (const Case c : {Case{"rao", true}, {"intake-clerk", true}, {"tenant-admin", true}, {"dept-responder", true}, {"reviewer", false},
                       {"supervisor", false}, {"appeals-officer", false}, {"auditor", false}}) {
    const std::string notes = std::string("seen by ") + c.role;
    auto res = core.run(withRole("tA", c.role), kUpdate, {{"input", {{"id", id}, {"notes", notes}}}});
    EXPECT_EQ(!res.contains("errors"), c.allowed) << c.role << ": " << res.dump();
    if (c.allowed) EXPECT_EQ(row()["notes"], notes) << c.role;
    else EXPECT_NE(firstError(res).find("Not Authorized"), std::string::npos) << res.dump();
  }
}

TEST_F(RequesterUpdate, RefusesEverythingButNotesAndIntakesCounters) {
  const json before = row();
  struct Case {
    const char* name;
    svc::Principal who;
    json input;
    const char* error;
  };
  const Case cases[] = {
      {"counter by a responder", withRole("tA", "dept-responder"), {{"requestCount", 9}}, "Not Authorized"},
      {"e-mail", withRole("tA", "rao"), {{"email", "other@example.org"}}, "not written by updateRequester"},
      {"name", withRole("tA", "rao"), {{"displayName", "Someone else"}}, "not written by updateRequester"},
      {"phone", withRole("tA", "rao"), {{"phone", "555-0100"}}, "not written by updateRequester"},
      {"moved to another tenant", withRole("tA", "rao"), {{"tenantId", "tB"}, {"notes", "x"}}, "another tenant"},
      {"another tenant's profile", withRole("tB", "rao"), {{"notes", "x"}}, "not found"},
  };
  for (const auto& c : cases) {
    json input = c.input;
    input["id"] = id;
    auto res = core.run(c.who, kUpdate, {{"input", input}});
    EXPECT_NE(firstError(res).find(c.error), std::string::npos) << c.name << ": " << res.dump();
  }
  EXPECT_EQ(row(), before);

  // intake counts a request; the tenant id it names is its own and stays
  auto counted = core.run(withRole("tA", "intake-clerk"), kUpdate, {{"input", {{"id", id}, {"tenantId", "tA"}, {"requestCount", 3}}}});
  ASSERT_FALSE(counted.contains("errors")) << counted.dump();
  EXPECT_EQ(row()["requestCount"], 3);
  EXPECT_EQ(row()["tenantId"], "tA");
}

}  // namespace
}  // namespace ledgrove::svctest
