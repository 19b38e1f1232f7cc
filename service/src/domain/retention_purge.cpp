#include "domain/retention_purge.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>

#include "content/file_content.h"
#include "core/util.h"
#include "storage/object_store.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

int retentionDaysOf(const std::string& period) {
  if (period == "d30") return 30;
  if (period == "d60") return 60;
  if (period == "d90") return 90;
  return 0;
}

std::string purgeDateOf(const std::string& closedAtIso, int days) {
  std::tm tm{};
  const char* end = strptime(closedAtIso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (end == nullptr) return {};
  std::time_t t = timegm(&tm);
  // an offset other than Z moves the instant to UTC; fractions of a second do not matter here
  while (*end == '.' || (*end >= '0' && *end <= '9')) ++end;
  if ((*end == '+' || *end == '-') && std::strlen(end) >= 6) {
    const int h = std::atoi(std::string(end + 1, 2).c_str()), m = std::atoi(std::string(end + 4, 2).c_str());
    t += (*end == '+' ? -1 : 1) * (h * 3600 + m * 60);
  } else if (*end != 'Z' && *end != '\0') {
    return {};
  }
  t += std::time_t(days) * 86400;
  std::tm out{};
  gmtime_r(&t, &out);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &out);
  return buf;
}

void preparePurgeIndexes(ConnectionPool& pool) {
  auto db = pool.acquire();
  // a pass finds what is due through these, not by reading the tenant: closed requests by
  // their closing, and files that still hold bytes (a purged file leaves both)
  db->exec(
      "CREATE INDEX IF NOT EXISTS ix_Request_closed ON \"m_Request\" (\"tenantId\", \"closedAt\") "
      "WHERE \"status\" = 'closed'");
  db->exec(
      "CREATE INDEX IF NOT EXISTS ix_FileNode_unpurged ON \"m_FileNode\" (\"tenantId\", \"requestId\") "
      "WHERE \"purgedAt\" IS NULL OR \"purgedAt\" = ''");
  // files whose rows say purged and whose bytes are not yet gone: written with the rows,
  // cleared once the bytes are, so a pass cut off in between finishes at the next one
  db->exec(
      "CREATE TABLE IF NOT EXISTS purge_pending_bytes (tenantId TEXT NOT NULL, fileId TEXT NOT NULL, "
      "PRIMARY KEY (tenantId, fileId))");
}

namespace {

constexpr std::size_t kPurgeBatch = 200;

void dropBytes(ConnectionPool& pool, ObjectStorage& objects, FileContent* content, const std::string& tenant,
               const std::vector<std::string>& fileIds) {
  for (const auto& fileId : fileIds) {
    objects.dropFileBytes(tenant, fileId);
    if (content != nullptr) content->forget(tenant, fileId);
    auto db = pool.acquire();
    auto done = db->prepare("DELETE FROM purge_pending_bytes WHERE tenantId = ? AND fileId = ?");
    done.bindAll({tenant, fileId});
    done.step();
  }
}

// The closed, unheld requests after `afterSeq` that closed before `before` (UTC) and still
// have a file holding bytes: at most a batch, with their position and closing.
struct PurgeCandidate {
  std::int64_t seq;
  std::string id, closedAt;
};
std::vector<PurgeCandidate> purgeCandidates(ConnectionPool& pool, const std::string& tenant, const std::string& before,
                                            std::int64_t afterSeq) {
  auto db = pool.acquire();
  auto st = db->prepare(
      "SELECT r._seq, r.\"id\", r.\"closedAt\" FROM \"m_Request\" r INDEXED BY ix_Request_closed "
      "WHERE r.\"tenantId\" = ? AND r.\"status\" = 'closed' AND r.\"closedAt\" < ? AND r._seq > ? "
      "AND COALESCE(r.\"legalHold\", 0) = 0 AND EXISTS (SELECT 1 FROM \"m_FileNode\" f INDEXED BY ix_FileNode_unpurged "
      "WHERE f.\"tenantId\" = r.\"tenantId\" AND f.\"requestId\" = r.\"id\" AND (f.\"purgedAt\" IS NULL OR f.\"purgedAt\" = '')) "
      "ORDER BY r._seq LIMIT ?");
  st.bindAll({tenant, before, afterSeq, std::int64_t(kPurgeBatch)});
  std::vector<PurgeCandidate> out;
  while (st.step()) out.push_back({st.int64(0), st.text(1), st.text(2)});
  return out;
}

// "YYYY-MM-DD" plus `days` (negative to go back), or empty when unreadable.
std::string shiftedDate(const std::string& ymd, int days) { return purgeDateOf(ymd + "T00:00:00Z", days); }

}  // namespace

std::size_t purgeExpiredFiles(ModelStore& store, const Introspection& model, ObjectStorage& objects, FileContent* content,
                              const std::string& tenant, const Json& tenantRow, const std::string& today,
                              const std::string& nowIso, const std::function<bool()>& stopping) {
  // bytes a cut-off pass left behind its rows go first, whatever the settings are now
  {
    std::vector<std::string> pending;
    {
      auto db = store.pool().acquire();
      auto st = db->prepare("SELECT fileId FROM purge_pending_bytes WHERE tenantId = ?");
      st.bindAll({tenant});
      while (st.step()) pending.push_back(st.text(0));
    }
    dropBytes(store.pool(), objects, content, tenant, pending);
  }
  // the storage page schedules exactly these; anything it does not show is kept
  if (textOf(tenantRow, "custodyMode") != "short") return 0;
  const int days = retentionDaysOf(textOf(tenantRow, "retentionDays"));
  if (days == 0 || tenantRow.value("legalHold", Json(false)) == true) return 0;
  // a closing that can be due today is before the start of the day after `today - days`;
  // a day more covers closings written with an offset, and the exact date decides below
  const std::string before = shiftedDate(today, 2 - days);
  if (before.empty()) return 0;

  std::size_t purged = 0;
  std::int64_t afterSeq = 0;
  for (;;) {
    if (stopping && stopping()) return purged;
    const std::vector<PurgeCandidate> batch = purgeCandidates(store.pool(), tenant, before, afterSeq);
    for (const PurgeCandidate& r : batch) {
      afterSeq = r.seq;
      const std::string purgeAt = purgeDateOf(r.closedAt, days);
      if (purgeAt.empty() || today < purgeAt) continue;
      PageRequest filesOf;
      filesOf.filter = {{"requestId", {{"eq", r.id}}}};
      filesOf.fields = {"legalHold", "purgedAt", "size"};
      filesOf.limit = 500;
      std::vector<Json> files;
      for (;;) {
        Page page = store.list(*model.model("FileNode"), tenant, filesOf);
        for (Json& f : page.rows) files.push_back(std::move(f));
        if (!page.next) break;
        filesOf.after = page.next;
      }
      // one held file holds the whole request, as the storage page shows it
      bool held = false;
      for (const Json& f : files) held = held || (textOf(f, "purgedAt").empty() && f.value("legalHold", Json(false)) == true);
      if (held) continue;
      try {
        std::vector<std::string> ids;
        std::uint64_t bytes = 0;
        store.atomically([&] {
          auto db = store.pool().acquire();
          auto pending = db->prepare("INSERT OR IGNORE INTO purge_pending_bytes (tenantId, fileId) VALUES (?, ?)");
          for (const Json& f : files) {
            if (!textOf(f, "purgedAt").empty()) continue;
            const std::string fileId = textOf(f, "id");
            // the row first, conditioned on nobody holding it meanwhile
            store.update(*model.model("FileNode"), tenant, {{"id", fileId}, {"purgedAt", nowIso}},
                         {{"legalHold", {{"ne", true}}}});
            pending.reset();
            pending.bindAll({tenant, fileId});
            pending.step();
            ids.push_back(fileId);
            if (f.contains("size") && f["size"].is_number_integer() && f["size"].get<std::int64_t>() > 0)
              bytes += std::uint64_t(f["size"].get<std::int64_t>());
          }
          writeAuditEntry(
              store, model, tenant,
              {"file.purged",
               "system",
               nowIso,
               {{"files", ids}, {"bytes", bytes}, {"purgeAt", purgeAt}, {"retentionDays", textOf(tenantRow, "retentionDays")}},
               r.id});
        });
        // the bytes go once the rows say so; bytes a crash leaves in between go at the next pass
        dropBytes(store.pool(), objects, content, tenant, ids);
        purged += ids.size();
      } catch (const std::exception& e) {
        // held or changed meanwhile: the next pass looks again
        std::cerr << "ledgrove-service: purging the files of request " << r.id << " failed: " << e.what() << "\n";
      }
    }
    if (batch.size() < kPurgeBatch) return purged;
  }
}

}  // namespace ledgrove::svc
