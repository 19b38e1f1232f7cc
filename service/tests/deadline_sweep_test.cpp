// The deadline sweep with a fixed clock: which deadlines give which desk events, in
// the tenant's zone and calendar, and each cause only once.
#include "domain/deadline_sweep.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"

#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using namespace std::chrono;
using svc::Json;

system_clock::time_point at(const std::string& iso) {
  std::tm tm{};
  strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return system_clock::from_time_t(timegm(&tm));
}

struct SweepFixture : ::testing::Test {
  Core core;
  svc::DeskEvents desk{core.store, core.model};
  std::string now = "2026-11-10T15:00:00Z";  // a Tuesday; the 11th is Veterans Day
  svc::DeadlineSweep sweep{core.store, core.model, desk, [this] { return at(now); }};
  std::vector<std::pair<Json, svc::DeskAudience>> heard;

  void SetUp() override {
    desk.listen([this](const std::string&, const Json& row, const svc::DeskAudience& a) { heard.push_back({row, a}); });
    core.store.insertRaw(core.m("Tenant"), "t1", {{"name", "One"}, {"timezone", "America/New_York"}});
  }
  std::string request(Json fields) { return core.store.insertRaw(core.m("Request"), "t1", std::move(fields))["id"]; }
  std::string order(Json fields) { return core.store.insertRaw(core.m("WorkOrder"), "t1", std::move(fields))["id"]; }
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (auto& [row, a] : heard) out.push_back(row["type"].get<std::string>() + " " + row.value("requestId", ""));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(DeadlineStage, CountsBusinessDaysOfTheTenantCalendar) {
  const auto cal = ledgrove::deadlines::tenantBusinessCalendar(Json{{"closureDays", {"2026-11-13"}}});
  struct Case {
    const char* due;
    int lead;
    const char* stage;
  } cases[] = {
      {"2026-11-09", 2, "overdue"},
      {"2026-11-10", 2, "due"},
      {"2026-11-12", 1, "approaching"},  // the holiday on the 11th does not count
      {"2026-11-16", 2, "approaching"},  // the 12th, then (the closure on the 13th skipped) the 16th
      {"2026-11-17", 2, ""},
      {"2026-11-17", 3, "approaching"},
      {"not-a-date", 2, ""},
      {"", 2, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(svc::deadlineStage(cal, c.due, "2026-11-10", c.lead), c.stage) << c.due << " lead " << c.lead;
}

TEST_F(SweepFixture, WritesOneEventPerCauseForOpenWork) {
  core.store.insertRaw(core.m("Membership"), "t1", {{"userId", "ann"}, {"roles", {"rao"}}, {"status", "active"}});
  const auto overdue = request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-06"}});
  const auto dueToday = request({{"status", "intake"}, {"initialResponseDue", "2026-11-10"}});
  const auto soon = request({{"status", "assembling"},
                             {"substantiveResponseDue", "2026-11-12"},
                             {"initialResponseDue", "2026-11-01"},
                             {"assignedRao", "ann"}});
  request({{"status", "routed"}, {"substantiveResponseDue", "2026-12-01"}});
  request({{"status", "closed"}, {"substantiveResponseDue", "2026-11-01"}});
  request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-01"}, {"clockStateJson", R"({"clockState":"satisfied"})"}});
  order({{"requestId", overdue}, {"deptId", "police"}, {"status", "in_progress"}, {"internalDue", "2026-11-10"}});
  order({{"requestId", overdue}, {"deptId", "dpw"}, {"status", "returned"}, {"internalDue", "2026-11-01"}});

  EXPECT_EQ(sweep.sweepOnce(), 4u);
  EXPECT_EQ(types(), (std::vector<std::string>{"deadline.approaching " + soon, "deadline.due " + dueToday,
                                               "deadline.overdue " + overdue, "internal.due " + overdue}));
  for (auto& [row, audience] : heard) {
    EXPECT_EQ(row["deepLink"], "/requests/" + row["requestId"].get<std::string>());
    if (row["requestId"] == soon) {
      EXPECT_TRUE(audience.users.count("ann"));  // the assigned officer, not every officer
      EXPECT_FALSE(audience.roles.count("rao"));
    }
    if (row["type"] == "internal.due") {
      EXPECT_TRUE(audience.deptIds.count("police"));
    }
  }

  // a second look finds the same causes and writes nothing
  heard.clear();
  EXPECT_EQ(sweep.sweepOnce(), 0u);
  // the next day (a holiday) the due request is overdue; the others stay where they were
  now = "2026-11-11T15:00:00Z";
  EXPECT_EQ(sweep.sweepOnce(), 2u);
  EXPECT_EQ(types(), (std::vector<std::string>{"deadline.overdue " + dueToday, "internal.overdue " + overdue}));
  // an extension is a new cause
  heard.clear();
  core.store.update(core.m("Request"), "t1", {{"id", overdue}, {"substantiveResponseDue", "2026-11-11"}}, nullptr);
  EXPECT_EQ(sweep.sweepOnce(), 1u);
  EXPECT_EQ(types(), (std::vector<std::string>{"deadline.due " + overdue}));
}

TEST_F(SweepFixture, AnUndecidedAppealIsRemindedOfItsDecisionDeadline) {
  const auto req = request({{"status", "responded"}, {"displayId", "REQ-2026-0101"}});
  auto appeal = [&](Json fields) {
    fields["requestId"] = req;
    return core.store.insertRaw(core.m("Appeal"), "t1", std::move(fields))["id"].get<std::string>();
  };
  // received Tuesday 10-27: ten business days (Election Day and Veterans Day skipped) end on 11-12
  const auto open = appeal({{"status", "received"}, {"receivedAt", "2026-10-27"}});
  const auto late = appeal({{"receivedAt", "2026-10-20"}});
  appeal({{"status", "determined"}, {"receivedAt", "2026-10-20"}});
  appeal({{"status", "received"}, {"receivedAt", "2026-11-09"}});
  appeal({{"status", "received"}});

  EXPECT_EQ(sweep.sweepOnce(), 2u);
  std::map<std::string, std::string> byAppeal;
  for (auto& [row, audience] : heard) {
    const std::string id = row["appealId"];
    byAppeal[id] =
        row["type"].get<std::string>() + " " + Json::parse(row["payloadJson"].get<std::string>())["dueDate"].get<std::string>();
    EXPECT_EQ(row["deepLink"], "/appeals/" + id);
    EXPECT_EQ(row["requestId"], req);
    EXPECT_TRUE(audience.roles.count("appeals-officer"));
  }
  EXPECT_EQ(byAppeal[open], "deadline.approaching 2026-11-12");
  EXPECT_EQ(byAppeal[late], "deadline.overdue 2026-11-04");
  heard.clear();
  EXPECT_EQ(sweep.sweepOnce(), 0u);
}

TEST_F(SweepFixture, TodayIsTheTenantsDateAndLeadIsTheTenantsSetting) {
  // 22:30 on the 10th in New York is already the 11th in UTC
  now = "2026-11-11T03:30:00Z";
  const auto id = request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-10"}});
  const auto far = request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-17"}});
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"reminderApproachingDays", 4}}, nullptr);
  sweep.sweepOnce();
  EXPECT_EQ(types(), (std::vector<std::string>{"deadline.approaching " + far, "deadline.due " + id}));
}

TEST_F(SweepFixture, StoredRowsCarryTheirTenant) {
  core.store.insertRaw(core.m("Tenant"), "t2", {{"name", "Two"}});
  core.store.insertRaw(core.m("Request"), "t2", {{"status", "routed"}, {"substantiveResponseDue", "2026-11-01"}});
  request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-01"}});
  EXPECT_EQ(sweep.sweepOnce(), 2u);
  svc::PageRequest all;
  EXPECT_EQ(core.store.list(core.m("DeskEvent"), "t1", all).rows.size(), 1u);
  EXPECT_EQ(core.store.list(core.m("DeskEvent"), "t2", all).rows.size(), 1u);
}

TEST_F(SweepFixture, ReadsAsFarAheadAsTheLeadReachesOverClosuresAndPastOnePage) {
  // lead 3 from Tuesday the 10th: the 11th is a holiday and the 13th a closure, so the
  // 17th is the third business day and the 18th the fourth
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"reminderApproachingDays", 3}, {"closureDays", {"2026-11-13"}}},
                    nullptr);
  const auto edge = request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-17"}});
  const auto beyond = request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-18"}});
  // a far substantive date wins over a past first-reply date
  request({{"status", "routed"}, {"substantiveResponseDue", "2026-12-01"}, {"initialResponseDue", "2026-11-01"}});
  request({{"initialResponseDue", "2026-11-10"}});  // no status yet: still intake
  request({{"status", "withdrawn"}, {"initialResponseDue", "2026-11-10"}});
  order({{"requestId", edge}, {"deptId", "dpw"}, {"status", "in_progress"}, {"internalDue", "2026-11-17"}});
  order({{"requestId", beyond}, {"deptId", "dpw"}, {"status", "in_progress"}, {"internalDue", "2026-11-18"}});
  order({{"requestId", edge}, {"deptId", "dpw"}, {"status", "expired_rerouted"}, {"internalDue", "2026-11-01"}});
  // more overdue requests than the sweep reads at once, each with an order that is due
  for (int i = 0; i < 520; ++i) {
    const auto id = request({{"status", "assembling"}, {"substantiveResponseDue", "2026-11-02"}});
    order({{"requestId", id}, {"status", "routed"}, {"internalDue", "2026-11-09"}});
  }

  EXPECT_EQ(sweep.sweepOnce(), 2u + 1u + 520u * 2u);
  std::map<std::string, int> byType;
  for (auto& [row, audience] : heard) ++byType[row["type"].get<std::string>()];
  EXPECT_EQ(byType, (std::map<std::string, int>{{"deadline.approaching", 1},
                                                {"deadline.due", 1},
                                                {"deadline.overdue", 520},
                                                {"internal.approaching", 1},
                                                {"internal.overdue", 520}}));
  for (auto& [row, audience] : heard) {
    const bool approaching = row["type"] == "deadline.approaching" || row["type"] == "internal.approaching";
    if (approaching) {
      EXPECT_EQ(row["requestId"], edge) << row["type"];
    }
  }
  heard.clear();
  EXPECT_EQ(sweep.sweepOnce(), 0u);
}

}  // namespace
}  // namespace ledgrove::svctest
