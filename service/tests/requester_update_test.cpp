// Who may write a requester profile, and what: staff notes by those who log or answer
// requests (with an entry in the trail), the counters only by the service's own find-or-make
// at intake, nothing else, never another tenant's profile.
#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// Each case sends this same mutation and varies only the caller and the input object, so a
// different outcome comes from one of those two.
const char* kUpdate =
    "mutation ($input: UpdateRequesterInput!) { updateRequester(input: $input) { id notes tenantId requestCount } }";

// Assigning the set replaces whatever roles Core::user gave, so the caller holds exactly one role
// and the outcome can be put down to it. The subject follows the role: "rao" becomes "rao-1".
svc::Principal withRole(const char* tenant, const char* role) {
  svc::Principal p = Core::user(tenant, std::string(role) + "-1");
  p.roles = {role};
  return p;
}

class RequesterUpdate : public ::testing::Test {
 protected:
  // Must stay declared before id: members are initialised in declaration order, and id's
  // initialiser already writes to this store.
  Core core;
  // Starts at a count of 2, with no notes, displayName or lastRequestAt. The intake test's totals
  // of 3 and 4 build on that 2.
  std::string id = core.store.insertRaw(core.m("Requester"), "tA", {{"email", "pat@example.org"}, {"requestCount", 2}})["id"];
  // Reads the stored row afresh on each call rather than trusting a mutation's answer.
  json row() { return *core.store.get(core.m("Requester"), "tA", id); }
};

TEST_F(RequesterUpdate, NotesAreWrittenByTheRolesThatLogOrAnswerRequests) {
  struct Case {
    const char* role;
    bool allowed;
  };
  for (const Case c : {Case{"rao", true},
                       {"intake-clerk", true},
                       {"tenant-admin", true},
                       {"dept-responder", true},
                       {"reviewer", false},
                       {"supervisor", false},
                       {"appeals-officer", false},
                       {"auditor", false}}) {
    // The roles share one profile, so the text carries the role. Otherwise a note left by an
    // earlier pass could satisfy the check for a later one.
    const std::string notes = std::string("seen by ") + c.role;
    auto res = core.run(withRole("tA", c.role), kUpdate, {{"input", {{"id", id}, {"notes", notes}}}});
    EXPECT_EQ(!res.contains("errors"), c.allowed) << c.role << ": " << res.dump();
    if (c.allowed)
      EXPECT_EQ(row()["notes"], notes) << c.role;
    else
      EXPECT_NE(firstError(res).find("Not Authorized"), std::string::npos) << res.dump();
  }
}

TEST_F(RequesterUpdate, RefusesEverythingButNotesAndIntakesCounters) {
  // Comparing the whole row at the end catches partial writes too, such as the "x" note sent along
  // with the move to tenant tB.
  const json before = row();
  struct Case {
    const char* name;
    svc::Principal who;
    json input;
    // A fragment looked for within the first error, not the full message.
    const char* error;
  };
  const Case cases[] = {
      {"counter by a responder",
       withRole("tA", "dept-responder"),
       {{"requestCount", 9}},
       "changed only through its own operation"},
      {"counter by intake", withRole("tA", "intake-clerk"), {{"requestCount", 3}}, "changed only through its own operation"},
      {"last arrival by intake",
       withRole("tA", "rao"),
       {{"lastRequestAt", "2031-01-01T00:00:00Z"}},
       "changed only through its own operation"},
      {"e-mail", withRole("tA", "rao"), {{"email", "other@example.org"}}, "not written by updateRequester"},
      {"name", withRole("tA", "rao"), {{"displayName", "Someone else"}}, "not written by updateRequester"},
      {"phone", withRole("tA", "rao"), {{"phone", "555-0100"}}, "not written by updateRequester"},
      {"moved to another tenant", withRole("tA", "rao"), {{"tenantId", "tB"}, {"notes", "x"}}, "another tenant"},
      {"another tenant's profile", withRole("tB", "rao"), {{"notes", "x"}}, "not found"},
  };
  for (const auto& c : cases) {
    // Copied because the table is const and its inputs leave out the id, which is added here for
    // every case.
    json input = c.input;
    input["id"] = id;
    auto res = core.run(c.who, kUpdate, {{"input", input}});
    EXPECT_NE(firstError(res).find(c.error), std::string::npos) << c.name << ": " << res.dump();
  }
  EXPECT_EQ(row(), before);

  // the tenant id a note edit names is its own and stays; the trail says the notes changed, not what they say
  auto noted =
      core.run(withRole("tA", "intake-clerk"), kUpdate, {{"input", {{"id", id}, {"tenantId", "tA"}, {"notes", "prefers mail"}}}});
  ASSERT_FALSE(noted.contains("errors")) << noted.dump();
  EXPECT_EQ(row()["tenantId"], "tA");
  // The refused cases above ran against this same store, so a single event also shows that none of
  // them left an entry.
  const auto events = core.store.list(core.m("Event"), "tA", {}).rows;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "requester.notes-updated");
  // The payload is stored as JSON text. Comparing the parsed object whole means an extra key, such
  // as the note's text, would fail.
  EXPECT_EQ(json::parse(events[0]["payloadJson"].get<std::string>()), json({{"requesterId", id}}));
}

TEST_F(RequesterUpdate, IntakeFindsOrMakesTheRequesterByItsLowerCasedAddressAndCountsEachRequest) {
  const svc::Principal clerk = withRole("tA", "intake-clerk");
  const auto upsert = [&](json args) { return core.call(clerk, "upsertRequester", args); };
  const json counted = upsert({{"email", "  Pat@Example.ORG "}, {"displayName", "P."}, {"arrivalAt", "2031-03-01T10:00:00Z"}});
  EXPECT_EQ(counted["id"], id);
  EXPECT_EQ(counted["requestCount"], 3);
  EXPECT_EQ(counted["lastRequestAt"], "2031-03-01T10:00:00Z");
  // an older arrival counts but leaves the latest one
  EXPECT_EQ(upsert({{"email", "pat@example.org"}, {"displayName", "P."}, {"arrivalAt", "2030-01-01T10:00:00Z"}})["lastRequestAt"],
            "2031-03-01T10:00:00Z");
  // 2 seeded plus two upserts. Both passed the name "P.", yet a profile that already exists
  // doesn't take it on.
  EXPECT_EQ(row()["requestCount"], 4);
  EXPECT_FALSE(row().contains("displayName"));

  // An unknown address makes a profile with trimmed values and a count of 1, for the request that
  // brought it. No arrivalAt is given, so lastRequestAt may be either absent or null.
  const json made = upsert({{"email", "New@Example.org"}, {"displayName", " Nia "}, {"requesterType", "media"}});
  EXPECT_NE(made["id"], id);
  EXPECT_EQ(made["email"], "new@example.org");
  EXPECT_EQ(made["displayName"], "Nia");
  EXPECT_EQ(made["requesterType"], "media");
  EXPECT_EQ(made["requestCount"], 1);
  EXPECT_FALSE(made.contains("lastRequestAt") && !made["lastRequestAt"].is_null());
  // another tenant's clerk makes its own profile for the same address
  EXPECT_NE(
      core.call(withRole("tB", "intake-clerk"), "upsertRequester", {{"email", "pat@example.org"}, {"displayName", "Pat"}})["id"],
      id);
  // Neither the new address nor the other tenant's upsert touched this profile's count.
  EXPECT_EQ(row()["requestCount"], 4);
}

}  // namespace
}  // namespace ledgrove::svctest
