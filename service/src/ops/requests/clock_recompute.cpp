#include <iostream>

#include "core/bounded_json.h"
#include "core/error.h"
#include "domain/request_clock.h"
#include "ledgrove/deadlines/status_machines.hpp"
#include "ops/requests/handlers.h"
#include "store/audit_trail.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

// The fields a stored clock is read from, and nothing else of the request.
const std::vector<std::string> kClockFields = {"id",
                                               "status",
                                               "arrivalAt",
                                               "clockEventsJson",
                                               "clockStateJson",
                                               "clockVersion",
                                               "deemedReceiptDate",
                                               "initialResponseDue",
                                               "substantiveResponseDue",
                                               "appealWindowEnds"};

Json parsedField(const Json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || it->is_null()) return nullptr;
  return it->is_string() ? parseCallerJson(it->get<std::string>()) : *it;
}

// One request's clock recomputed inside the page's transaction. A request written meanwhile
// (its version or history moved) was computed on the calendar as it is now by that write.
bool recomputeOne(ModelStore& store, const Introspection& model, const std::string& tenant, const Json& tenantRow,
                  const Json& request, const ClockRecomputation& how) {
  const Json storedState = parsedField(request, "clockStateJson");
  // a request that was never put on the clock stays off it
  if (!storedState.is_object()) return false;
  const Json storedEvents = request.contains("clockEventsJson") ? request["clockEventsJson"] : Json(nullptr);
  const Json events = storedEvents.is_null() ? Json::array() : parsedField(request, "clockEventsJson");
  // an unreadable history is left for someone to repair, as every clock write leaves it
  if (!events.is_array()) return false;
  const Json computed = computeRequestClock(tenantRow, textOf(request, "arrivalAt"), events, events.size());
  const Json fields = clockWriteFields(textOf(request, "id"), computed, storedClockVersion(request));
  bool moved = computed != storedState;
  Json dates = Json::object();
  for (const auto& [arg, key] : copiedClockDates()) {
    const Json was = request.contains(arg) ? request[arg] : Json(nullptr);
    if (was != fields[arg]) {
      moved = true;
      dates[arg] = {{"from", was}, {"to", fields[arg]}};
    }
  }
  if (!moved) return false;
  const std::int64_t version = storedClockVersion(request);
  store.atomically([&] {
    store.update(*model.model("Request"), tenant, fields, clockWriteCondition(version, storedEvents));
    Json payload = {{"reason", how.reason}, {"clockVersion", version + 1}, {"dates", dates}};
    if (computed.value("clockState", "") != storedState.value("clockState", ""))
      payload["clockState"] = {{"from", storedState.value("clockState", "")}, {"to", computed.value("clockState", "")}};
    writeAuditEntry(store, model, tenant, {"clock.recomputed", how.actor, how.occurredAt, payload, textOf(request, "id")});
  });
  return true;
}

}  // namespace

std::size_t recomputeStoredClocks(ModelStore& store, const Introspection& model, const std::string& tenant,
                                  const ClockRecomputation& how) {
  const ModelDef& requests = *model.model("Request");
  const Json tenantRow = store.get(*model.model("Tenant"), tenant, tenant).value_or(Json(nullptr));
  PageRequest page;
  page.limit = how.pageSize;
  page.fields = kClockFields;
  std::size_t moved = 0;
  do {
    const Page rows = store.list(requests, tenant, page);
    // each page is a transaction of its own, so a large desk never holds the database for long
    store.atomically([&] {
      for (const Json& request : rows.rows) {
        if (how.openOnly && dl::isTerminalRequestStatus(textOf(request, "status"))) continue;
        try {
          if (recomputeOne(store, model, tenant, tenantRow, request, how)) ++moved;
        } catch (const ServiceError& e) {
          // one request that cannot be computed (or was written meanwhile) keeps what it has
          std::cerr << "ledgrove-service: the clock of request " << textOf(request, "id") << " was not recomputed: " << e.what()
                    << "\n";
        }
      }
    });
    page.after = rows.next;
  } while (page.after);
  return moved;
}

void recomputeClocksOnce(ModelStore& store, const Introspection& model, const std::string& rulesName,
                         const std::string& occurredAt) {
  {
    auto db = store.pool().acquire();
    db->exec("CREATE TABLE IF NOT EXISTS clock_rule_updates (name TEXT PRIMARY KEY, applied_at TEXT NOT NULL)");
    auto done = db->prepare("SELECT 1 FROM clock_rule_updates WHERE name = ?");
    done.bindAll({rulesName});
    if (done.step()) return;
  }
  std::vector<std::string> tenants;
  {
    auto db = store.pool().acquire();
    auto st = db->prepare("SELECT DISTINCT \"tenantId\" FROM \"m_Request\" ORDER BY \"tenantId\"");
    while (st.step()) tenants.push_back(st.text(0));
  }
  const ClockRecomputation how{"system", occurredAt, "clock-rules-updated", false};
  for (const std::string& tenant : tenants) recomputeStoredClocks(store, model, tenant, how);
  // noted only once every tenant is done: a start cut short does the rest next time
  auto db = store.pool().acquire();
  auto note = db->prepare("INSERT OR IGNORE INTO clock_rule_updates (name, applied_at) VALUES (?, ?)");
  note.bindAll({rulesName, occurredAt});
  note.step();
}

}  // namespace ledgrove::svc
