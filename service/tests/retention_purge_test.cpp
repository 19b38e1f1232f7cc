// Auto-delete in the sweep: a closed request's bytes go on its delete-after date unless a
// legal hold covers it; the rows stay marked `purgedAt`, with one audit entry per request.
#include "domain/retention_purge.h"
#include "domain/deadline_sweep.h"

#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using namespace std::chrono;
using svc::Json;

struct Purge : ::testing::Test {
  Core core;
  std::string now = "2026-04-01T14:00:00Z";
  svc::DeadlineSweep sweep{core.store, core.model, core.desk,
                           [this] {
                             std::tm tm{};
                             strptime(now.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
                             return system_clock::from_time_t(timegm(&tm));
                           },
                           svc::SweepOutlets{nullptr, nullptr, &core.objects, &core.content}};

  void SetUp() override {
    core.store.insertRaw(core.m("Tenant"), "t1",
                         {{"name", "One"}, {"timezone", "America/New_York"}, {"custodyMode", "short"}, {"retentionDays", "d60"}});
  }
  std::string request(Json fields) { return core.store.insertRaw(core.m("Request"), "t1", std::move(fields))["id"]; }
  // A file of the request with its bytes kept in storage.
  std::string file(const std::string& requestId, const std::string& bytes, Json extra = Json::object()) {
    Json fields = {{"requestId", requestId}, {"name", "f.txt"}, {"size", bytes.size()}, {"state", "cleared"}};
    fields.update(extra);
    const std::string id = core.store.insertRaw(core.m("FileNode"), "t1", fields)["id"];
    const auto part = core.objects.newPartFile();
    svc::writeFile(part, bytes);
    core.objects.keepFile("t1", id, part, bytes.size(), sha256Hex(bytes), "text/plain");
    return id;
  }
  bool stored(const std::string& fileId) { return core.objects.find(svc::ObjectStorage::fileKey("t1", fileId)).has_value(); }
  std::string purgedAt(const std::string& fileId) {
    return svc::textOf(*core.store.get(core.m("FileNode"), "t1", fileId), "purgedAt");
  }
};

TEST(PurgeDate, IsTheUtcDateOfClosingPlusTheRetentionDays) {
  EXPECT_EQ(svc::purgeDateOf("2026-01-31T23:30:00Z", 60), "2026-04-01");
  EXPECT_EQ(svc::purgeDateOf("2026-01-31T23:30:00.250Z", 30), "2026-03-02");
  EXPECT_EQ(svc::purgeDateOf("2026-01-31T20:30:00-05:00", 60), "2026-04-02");  // 01:30Z on Feb 1
  EXPECT_EQ(svc::purgeDateOf("yesterday", 30), "");
  EXPECT_EQ(svc::retentionDaysOf("d90"), 90);
  EXPECT_EQ(svc::retentionDaysOf("d45"), 0);
}

TEST_F(Purge, DeletesUnheldBytesOnTheirDateAndKeepsHeldOnes) {
  const auto due = request({{"status", "closed"}, {"closedAt", "2026-01-31T23:30:00Z"}});  // deletes on 2026-04-01
  const auto dueFile = file(due, "alpha");
  const auto dueCopy = file(due, "alpha-redacted", {{"state", "redacted"}});
  const auto later = request({{"status", "closed"}, {"closedAt", "2026-02-01T12:00:00Z"}});  // 2026-04-02
  const auto laterFile = file(later, "beta");
  const auto held = request({{"status", "closed"}, {"closedAt", "2026-01-01T12:00:00Z"}});
  const auto heldFile = file(held, "gamma", {{"legalHold", true}});
  const auto heldSibling = file(held, "delta");
  const auto onHold = request({{"status", "closed"}, {"closedAt", "2026-01-01T12:00:00Z"}, {"legalHold", true}});
  const auto onHoldFile = file(onHold, "epsilon");
  const auto open = request({{"status", "responded"}, {"closedAt", "2026-01-01T12:00:00Z"}});
  const auto openFile = file(open, "zeta");

  sweep.sweepOnce();
  for (const auto& id : {dueFile, dueCopy}) {
    EXPECT_FALSE(stored(id));
    EXPECT_EQ(purgedAt(id), "2026-04-01T14:00:00Z");
  }
  for (const auto& id : {laterFile, heldFile, heldSibling, onHoldFile, openFile}) {
    EXPECT_TRUE(stored(id));
    EXPECT_EQ(purgedAt(id), "");
  }
  svc::PageRequest all;
  all.limit = 100;
  int entries = 0;
  for (const auto& e : core.store.list(core.m("Event"), "t1", all).rows) {
    if (svc::textOf(e, "type") != "file.purged") continue;
    ++entries;
    EXPECT_EQ(svc::textOf(e, "requestId"), due);
    EXPECT_EQ(svc::textOf(e, "actor"), "system");
    const Json payload = Json::parse(svc::textOf(e, "payloadJson"));
    EXPECT_EQ(payload["bytes"], 19);
    EXPECT_EQ(payload["files"].size(), 2u);
  }
  EXPECT_EQ(entries, 1);

  // the next day the later one goes; a second pass the same day changes nothing more
  now = "2026-04-02T14:00:00Z";
  sweep.sweepOnce();
  sweep.sweepOnce();
  EXPECT_FALSE(stored(laterFile));
  EXPECT_TRUE(stored(heldSibling));
  EXPECT_EQ(purgedAt(dueFile), "2026-04-01T14:00:00Z");
}

TEST_F(Purge, OnlyShortCustodyWithAKnownPeriodAndNoAgencyHoldDeletes) {
  const auto closed = request({{"status", "closed"}, {"closedAt", "2025-01-01T12:00:00Z"}});
  const auto f = file(closed, "kept");
  for (Json settings :
       {Json{{"custodyMode", "retention"}}, Json{{"custodyMode", "byo_s3"}},
        Json{{"custodyMode", "short"}, {"retentionDays", nullptr}}, Json{{"retentionDays", "d30"}, {"legalHold", true}}}) {
    settings["id"] = "t1";
    core.store.update(core.m("Tenant"), "t1", settings, nullptr);
    sweep.sweepOnce();
    EXPECT_TRUE(stored(f)) << settings.dump();
  }
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"legalHold", false}}, nullptr);
  sweep.sweepOnce();
  EXPECT_FALSE(stored(f));
}

TEST_F(Purge, ReachesEveryDueRequestPastTheFirstBatchAndSkipsThoseWithNothingLeft) {
  // more than a batch of candidates, held and already purged ones among them, so the batches
  // must move on past requests they leave alone
  std::vector<std::string> due;
  for (int i = 0; i < 450; ++i) {
    const auto id = request({{"status", "closed"}, {"closedAt", "2026-01-15T12:00:00Z"}});
    if (i % 3 == 0) {
      file(id, "held", {{"legalHold", true}});
    } else {
      due.push_back(file(id, "due"));
    }
  }
  // closed with an offset: 2026-01-31T20:30-05:00 is Feb 1 in UTC, so it deletes on 2026-04-02
  const auto lateEvening = request({{"status", "closed"}, {"closedAt", "2026-01-31T20:30:00-05:00"}});
  const auto lateEveningFile = file(lateEvening, "evening");
  sweep.sweepOnce();
  for (const auto& id : due) ASSERT_FALSE(stored(id)) << id;
  EXPECT_TRUE(stored(lateEveningFile));
  now = "2026-04-02T14:00:00Z";
  sweep.sweepOnce();
  EXPECT_FALSE(stored(lateEveningFile));
}

TEST_F(Purge, BytesACutOffPassLeftBehindGoAtTheNextPass) {
  const auto id = request({{"status", "closed"}, {"closedAt", "2026-01-15T12:00:00Z"}});
  const auto f = file(id, "left");
  // what a pass cut off between the rows and the bytes leaves: the row purged, the bytes
  // still there, and the file noted as pending
  core.store.update(core.m("FileNode"), "t1", {{"id", f}, {"purgedAt", "2026-03-31T14:00:00Z"}}, nullptr);
  svc::preparePurgeIndexes(core.pool);
  {
    auto db = core.pool.acquire();
    auto st = db->prepare("INSERT INTO purge_pending_bytes (tenantId, fileId) VALUES ('t1', ?)");
    st.bindAll({f});
    st.step();
  }
  // even after the agency left short custody
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"custodyMode", "retention"}}, nullptr);
  sweep.sweepOnce();
  EXPECT_FALSE(stored(f));
  EXPECT_EQ(purgedAt(f), "2026-03-31T14:00:00Z");
}

TEST_F(Purge, AStoppedSweepStartsNoMoreWork) {
  const auto id = request({{"status", "closed"}, {"closedAt", "2026-01-15T12:00:00Z"}});
  const auto f = file(id, "kept");
  sweep.stop();
  EXPECT_EQ(sweep.sweepOnce(), 0u);
  EXPECT_TRUE(stored(f));
}

}  // namespace
}  // namespace ledgrove::svctest
