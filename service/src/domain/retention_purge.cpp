#include "domain/retention_purge.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>

#include "content/file_content.h"
#include "core/util.h"
#include "storage/object_store.h"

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

std::size_t purgeExpiredFiles(ModelStore& store, const Introspection& model, ObjectStorage& objects, FileContent* content,
                              const std::string& tenant, const Json& tenantRow, const std::string& today,
                              const std::string& nowIso) {
  // the storage page schedules exactly these; anything it does not show is kept
  if (textOf(tenantRow, "custodyMode") != "short") return 0;
  const int days = retentionDaysOf(textOf(tenantRow, "retentionDays"));
  if (days == 0 || tenantRow.value("legalHold", Json(false)) == true) return 0;

  std::map<std::string, std::vector<Json>> filesOf;
  for (Json& f : store.listAll(*model.model("FileNode"), tenant)) {
    const std::string requestId = textOf(f, "requestId");
    if (!requestId.empty()) filesOf[requestId].push_back(std::move(f));
  }
  std::size_t purged = 0;
  for (const Json& r : store.listAll(*model.model("Request"), tenant)) {
    if (textOf(r, "status") != "closed" || r.value("legalHold", Json(false)) == true) continue;
    const std::string id = textOf(r, "id");
    auto files = filesOf.find(id);
    if (files == filesOf.end()) continue;
    const std::string purgeAt = purgeDateOf(textOf(r, "closedAt"), days);
    if (purgeAt.empty() || today < purgeAt) continue;
    bool held = false, live = false;
    for (const Json& f : files->second) {
      const bool gone = !textOf(f, "purgedAt").empty();
      live = live || !gone;
      held = held || (!gone && f.value("legalHold", Json(false)) == true);
    }
    // one held file holds the whole request, as the storage page shows it
    if (held) continue;
    if (!live) {
      // bytes a cut-off pass left behind its rows
      for (const Json& f : files->second) objects.dropFileBytes(tenant, textOf(f, "id"));
      continue;
    }
    try {
      Json ids = Json::array();
      std::uint64_t bytes = 0;
      store.atomically([&] {
        for (const Json& f : files->second) {
          if (!textOf(f, "purgedAt").empty()) continue;
          const std::string fileId = textOf(f, "id");
          // the row first, conditioned on nobody holding it meanwhile
          store.update(*model.model("FileNode"), tenant, {{"id", fileId}, {"purgedAt", nowIso}},
                       {{"legalHold", {{"ne", true}}}});
          ids.push_back(fileId);
          if (f.contains("size") && f["size"].is_number_integer() && f["size"].get<std::int64_t>() > 0)
            bytes += std::uint64_t(f["size"].get<std::int64_t>());
        }
        store.insertRaw(*model.model("Event"), tenant,
                        {{"type", "file.purged"},
                         {"occurredAt", nowIso},
                         {"actor", "system"},
                         {"requestId", id},
                         {"payloadJson", Json({{"files", ids}, {"bytes", bytes}, {"purgeAt", purgeAt},
                                               {"retentionDays", textOf(tenantRow, "retentionDays")}})
                                             .dump()}});
      });
      // the bytes go once the rows say so; bytes a crash leaves in between go at the next pass
      for (const Json& fileId : ids) {
        objects.dropFileBytes(tenant, fileId.get<std::string>());
        if (content != nullptr) content->forget(tenant, fileId.get<std::string>());
      }
      purged += ids.size();
    } catch (const std::exception& e) {
      // held or changed meanwhile: the next pass looks again
      std::cerr << "ledgrove-service: purging the files of request " << id << " failed: " << e.what() << "\n";
    }
  }
  return purged;
}

}  // namespace ledgrove::svc
