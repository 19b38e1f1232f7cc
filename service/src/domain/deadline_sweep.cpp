#include "domain/deadline_sweep.h"

#include <ctime>
#include <iostream>
#include <set>
#include <ledgrove/deadlines/clock.hpp>
#include <ledgrove/deadlines/statute_pack.hpp>
#include <ledgrove/deadlines/status_machines.hpp>
#include <ledgrove/deadlines/tenant_calendar.hpp>
#include <ledgrove/deadlines/zoned_time.hpp>

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

constexpr int kDefaultApproachingDays = 2;

Json parsedJson(const Json& v) {
  if (v.is_string()) return Json::parse(v.get<std::string>(), nullptr, false);
  return v;
}

std::string isoUtc(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

std::string deadlineStage(const dl::BusinessCalendar& calendar, const std::string& due, const std::string& today,
                          int approachingDays) {
  if (!dl::isRealYmd(due)) return {};
  const int cmp = dl::compareYmd(due, today);
  if (cmp < 0) return "overdue";
  if (cmp == 0) return "due";
  return dl::businessDaysBetween(calendar, today, due) <= approachingDays ? "approaching" : "";
}

bool appealWindowClosesRequest(const Json& request, const std::string& today, bool hasAppeal) {
  if (textOf(request, "status") != "responded" || hasAppeal) return false;
  if (auto it = request.find("appealed"); it != request.end() && it->is_boolean() && it->get<bool>()) return false;
  const std::string ends = textOf(request, "appealWindowEnds");
  return dl::isRealYmd(ends) && dl::compareYmd(today, ends) > 0;
}

void DeadlineSweep::closeUnappealed(const std::string& tenant, const std::string& today, const std::string& nowIso) {
  std::set<std::string> appealed;
  for (const Json& a : store_.listAll(*model_.model("Appeal"), tenant)) appealed.insert(textOf(a, "requestId"));
  for (const Json& r : store_.listAll(*model_.model("Request"), tenant)) {
    const std::string id = textOf(r, "id");
    if (!appealWindowClosesRequest(r, today, appealed.count(id) > 0)) continue;
    if (dl::transitionRefusal(dl::TransitionKind::Request, "responded", "closed")) return;
    try {
      store_.atomically([&] {
        store_.update(*model_.model("Request"), tenant, {{"id", id}, {"status", "closed"}, {"closedAt", nowIso}},
                      {{"status", {{"eq", "responded"}}}});
        store_.insertRaw(*model_.model("Event"), tenant,
                         {{"type", "request.status-moved"},
                          {"occurredAt", nowIso},
                          {"actor", "system"},
                          {"requestId", id},
                          {"payloadJson", Json({{"from", "responded"}, {"to", "closed"}, {"reason", "appeal-window-ended"}}).dump()}});
      });
    } catch (const std::exception& e) {
      // moved by someone else meanwhile: the next pass looks again
      std::cerr << "ledgrove-service: closing request " << id << " failed: " << e.what() << "\n";
    }
  }
}

DeadlineSweep::DeadlineSweep(ModelStore& store, const Introspection& model, DeskEvents& desk, Clock now)
    : store_(store), model_(model), desk_(desk), now_(std::move(now)) {
  auto db = store_.pool().acquire();
  db->exec(
      "CREATE TABLE IF NOT EXISTS desk_event_causes (tenant TEXT NOT NULL, cause TEXT NOT NULL, "
      "written_at TEXT NOT NULL, PRIMARY KEY (tenant, cause))");
}

DeadlineSweep::~DeadlineSweep() { stop(); }

bool DeadlineSweep::firstTime(const std::string& tenant, const std::string& cause) {
  auto db = store_.pool().acquire();
  auto st = db->prepare("SELECT 1 FROM desk_event_causes WHERE tenant = ? AND cause = ?");
  st.bindAll({tenant, cause});
  return !st.step();
}

void DeadlineSweep::remember(const std::string& tenant, const std::string& cause) {
  auto db = store_.pool().acquire();
  auto st = db->prepare("INSERT OR IGNORE INTO desk_event_causes (tenant, cause, written_at) VALUES (?, ?, ?)");
  st.bindAll({tenant, cause, isoUtc(now_())});
  st.step();
}

std::size_t DeadlineSweep::sweepOnce() {
  std::vector<std::string> tenants;
  {
    auto db = store_.pool().acquire();
    auto st = db->prepare("SELECT \"id\" FROM \"m_Tenant\" ORDER BY _seq");
    while (st.step()) tenants.push_back(st.text(0));
  }
  const std::string nowIso = isoUtc(now_());
  std::size_t written = 0;
  for (const auto& t : tenants) {
    try {
      written += sweepTenant(t, nowIso);
    } catch (const std::exception& e) {
      // one tenant's bad record must not stop the others' reminders
      std::cerr << "ledgrove-service: deadline sweep of tenant " << t << " failed: " << e.what() << "\n";
    }
  }
  return written;
}

std::size_t DeadlineSweep::sweepTenant(const std::string& tenant, const std::string& nowIso) {
  auto tenantRow = store_.get(*model_.model("Tenant"), tenant, tenant);
  if (!tenantRow) return 0;
  const dl::BusinessCalendar calendar = dl::tenantBusinessCalendar(*tenantRow);
  auto local = dl::instantToZonedTime(nowIso, dl::tenantTimeZone(*tenantRow));
  if (!local) return 0;
  const std::string today = local.value().date;
  int lead = kDefaultApproachingDays;
  if (auto it = tenantRow->find("reminderApproachingDays"); it != tenantRow->end() && it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n >= 1 && n <= 30) lead = int(n);
  }

  closeUnappealed(tenant, today, nowIso);

  std::size_t written = 0;
  auto emit = [&](const std::string& cause, DeskEventInput input, const DeskAudience& audience) {
    if (!firstTime(tenant, cause)) return;
    desk_.write(tenant, input, audience);
    remember(tenant, cause);
    ++written;
  };

  std::map<std::string, Json> openRequests;
  for (const Json& r : store_.listAll(*model_.model("Request"), tenant)) {
    const std::string status = textOf(r, "status");
    if (!dl::isOpenRequestStatus(status.empty() ? "intake" : status)) continue;
    const std::string id = textOf(r, "id");
    openRequests[id] = r;
    // a stopped clock (satisfied, tolled, withdrawn) sends no reminders
    Json state = parsedJson(r.value("clockStateJson", Json(nullptr)));
    if (state.is_object() && state.contains("clockState") && state["clockState"] != "running") continue;
    std::string due = textOf(r, "substantiveResponseDue");
    if (due.empty()) due = textOf(r, "initialResponseDue");
    const std::string stage = deadlineStage(calendar, due, today, lead);
    if (stage.empty()) continue;
    DeskEventInput e;
    e.type = "deadline." + stage;
    e.requestId = id;
    e.payload = {{"dueDate", due}, {"displayId", textOf(r, "displayId")}};
    DeskAudience a;
    a.roles = {"supervisor", "tenant-admin"};
    if (auto rao = textOf(r, "assignedRao"); !rao.empty()) a.users.insert(rao);
    else a.roles.insert("rao");
    const std::string cause = e.type + "|" + id + "|" + due;
    emit(cause, std::move(e), a);
  }

  for (const Json& w : store_.listAll(*model_.model("WorkOrder"), tenant)) {
    const std::string status = textOf(w, "status");
    if (dl::isTerminalWorkOrderStatus(dl::workOrderTableStatus(status.empty() ? "routed" : status))) continue;
    const std::string requestId = textOf(w, "requestId");
    if (!openRequests.count(requestId)) continue;
    const std::string due = textOf(w, "internalDue");
    const std::string stage = deadlineStage(calendar, due, today, lead);
    if (stage.empty()) continue;
    const std::string id = textOf(w, "id");
    DeskEventInput e;
    e.type = "internal." + stage;
    e.requestId = requestId;
    e.workOrderId = id;
    e.payload = {{"dueDate", due}, {"deptId", textOf(w, "deptId")}};
    DeskAudience a;
    a.roles = {"rao", "supervisor", "tenant-admin"};
    if (auto d = textOf(w, "deptId"); !d.empty()) a.deptIds.insert(d);
    const std::string cause = e.type + "|" + id + "|" + due;
    emit(cause, std::move(e), a);
  }

  // an undecided appeal: its decision is due ten business days after its receipt
  for (const Json& appeal : store_.listAll(*model_.model("Appeal"), tenant)) {
    const std::string status = textOf(appeal, "status");
    if (!status.empty() && status != "received") continue;
    const std::string received = textOf(appeal, "receivedAt");
    if (!dl::isRealYmd(received)) continue;
    auto due = dl::ruleDueDate(dl::enginePack(), calendar, "R-605", {{"appeal-receipt-date", received}});
    if (!due) continue;
    const std::string stage = deadlineStage(calendar, due.value(), today, lead);
    if (stage.empty()) continue;
    const std::string id = textOf(appeal, "id");
    const std::string requestId = textOf(appeal, "requestId");
    DeskEventInput e;
    e.type = "deadline." + stage;
    e.requestId = requestId;
    e.appealId = id;
    e.deepLink = "/appeals/" + id;
    const auto request = store_.get(*model_.model("Request"), tenant, requestId);
    e.payload = {{"dueDate", due.value()}, {"deadline", "appeal-determination"},
                 {"displayId", request ? textOf(*request, "displayId") : std::string()}};
    DeskAudience a;
    a.roles = {"appeals-officer", "rao", "supervisor", "tenant-admin"};
    const std::string cause = e.type + "|appeal|" + id + "|" + due.value();
    emit(cause, std::move(e), a);
  }
  return written;
}

void DeadlineSweep::start(std::chrono::milliseconds every) {
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this, every] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      try {
        sweepOnce();
      } catch (const std::exception& e) {
        std::cerr << "ledgrove-service: deadline sweep failed: " << e.what() << "\n";
      }
      lock.lock();
      wake_.wait_for(lock, every, [this] { return stopping_; });
    }
  });
}

void DeadlineSweep::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ledgrove::svc
