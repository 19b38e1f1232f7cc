// Service announcements: what the operator may write, and which ones a tenant's staff
// pages get back (expired ones never, other agencies' never, critical first).
#include <gtest/gtest.h>

#include "domain/announcements.h"
#include "fixture.h"
#include "identity/admin.h"

using namespace ledgrove::svc;
using ledgrove::svctest::Core;
using ledgrove::svctest::firstError;
using nlohmann::json;

// The first three texts are one instant: 12:00 at -05:00 and 18:30 at +01:30 are both 17:00Z, and
// the fraction is dropped. Refused are a missing zone, a date alone, days and months that do not
// exist, text after the zone and a dot without digits.
TEST(Announcements, ParsesInstantsOnlyWithTheirZone) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {{"2026-03-01T17:00:00Z", 1772384400},
                                                                       {"2026-03-01T12:00:00.250-05:00", 1772384400},
                                                                       {"2026-03-01T18:30:00+01:30", 1772384400},
                                                                       {"2024-02-29T00:00:00Z", 1709164800},
                                                                       {"2026-03-01T17:00:00", std::nullopt},
                                                                       {"2026-03-01", std::nullopt},
                                                                       {"2025-02-29T00:00:00Z", std::nullopt},
                                                                       {"2026-13-01T00:00:00Z", std::nullopt},
                                                                       {"2026-03-01T17:00:00Z trailing", std::nullopt},
                                                                       {"2026-03-01T17:00:00.Z", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parseIsoInstant(text), want) << text;
}

TEST(Announcements, OperatorValuesAreChecked) {
  Core core;
  addTenant(core.store, "town-a", "Town A");
  // Turns the outcome into text: empty when accepted, otherwise the error's message. Only
  // invalid_argument is caught, so any other exception fails the test.
  auto add = [&](NewAnnouncement a) {
    try {
      addAnnouncement(core.store, a);
      return std::string();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
  };
  // An empty tenant means every agency and an empty expiry means none, while an unknown tenant is
  // refused in the last check.
  EXPECT_EQ(add({"", "info", "Title", "Body", ""}), "");
  EXPECT_EQ(add({"town-a", "critical", "Title", "Body", "2030-01-01T00:00:00Z"}), "");
  EXPECT_NE(add({"", "notice", "Title", "Body", ""}).find("--severity"), std::string::npos);
  // Only the exact word counts: "warn" is accepted and "warning" is not.
  EXPECT_NE(add({"", "warning", "Title", "Body", ""}).find("--severity"), std::string::npos);
  // A title of spaces alone counts as missing.
  EXPECT_NE(add({"", "warn", "   ", "Body", ""}).find("--title"), std::string::npos);
  EXPECT_NE(add({"", "warn", "Title", "", ""}).find("--message"), std::string::npos);
  EXPECT_NE(add({"", "warn", "Title", "Body", "next tuesday"}).find("--expires"), std::string::npos);
  EXPECT_NE(add({"nowhere", "warn", "Title", "Body", ""}).find("no tenant"), std::string::npos);
}

TEST(Announcements, StaffGetTheLiveOnesOfTheirAgencyAndOfEveryAgency) {
  Core core;
  for (const char* t : {"town-a", "town-b"}) addTenant(core.store, t, t);
  const std::int64_t now = unixNow();
  addAnnouncement(core.store, {"", "info", "Upgrade tonight", "The service restarts at 22:00.", ""});
  // This expiry is 4070908800 in Unix seconds, the instant used further down to show that the end
  // itself is already outside.
  addAnnouncement(core.store, {"town-a", "critical", "Outage", "Uploads are paused.", "2099-01-01T00:00:00Z"});
  // A past expiry is accepted when added; it is the reading side that leaves the announcement out.
  addAnnouncement(core.store, {"town-a", "warn", "Gone", "Expired a minute ago.", "2020-01-01T00:00:00Z"});
  addAnnouncement(core.store, {"town-b", "warn", "Town B only", "Not for town A.", ""});

  auto titles = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& a : list["announcements"]) out.push_back(a["title"]);
    return out;
  };
  // Outage comes first although it was added later, because severity decides the order.
  EXPECT_EQ(titles(activeAnnouncements(core.pool, "town-a", now)), (std::vector<std::string>{"Outage", "Upgrade tonight"}));
  EXPECT_EQ(titles(activeAnnouncements(core.pool, "town-b", now)), (std::vector<std::string>{"Town B only", "Upgrade tonight"}));
  // an announcement stops at the instant it expires
  EXPECT_EQ(titles(activeAnnouncements(core.pool, "town-a", 4070908800)), (std::vector<std::string>{"Upgrade tonight"}));

  // The same list through the API, asked as a user of town-a.
  auto body = core.run(Core::user("town-a"), "{ listActiveAnnouncements }");
  ASSERT_EQ(firstError(body), "") << body.dump();
  // The field holds JSON as a string, so it is parsed a second time.
  json data = json::parse(body["data"]["listActiveAnnouncements"].get<std::string>());
  // An assert, because the lines below index into the list.
  ASSERT_EQ(data["announcements"].size(), 2u);
  const json& outage = data["announcements"][0];
  EXPECT_EQ(outage["severity"], "critical");
  EXPECT_EQ(outage["message"], "Uploads are paused.");
  // The instant is written back in UTC with milliseconds, not as it was typed.
  EXPECT_EQ(outage["expiresAt"], "2099-01-01T00:00:00.000Z");
  EXPECT_TRUE(outage["createdAt"].is_string());
  // No expiry reaches the page as null, not as an empty string.
  EXPECT_TRUE(data["announcements"][1]["expiresAt"].is_null());
}
