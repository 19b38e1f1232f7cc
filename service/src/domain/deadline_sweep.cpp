#include "domain/deadline_sweep.h"

#include <ctime>
#include "core/util.h"
#include "domain/retention_purge.h"
#include "domain/sweep_people.h"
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

std::string referenceOf(const Json& request, const std::string& fallbackId) {
  const std::string ref = textOf(request, "displayId");
  return ref.empty() ? fallbackId : ref;
}

// The plain text a deadline reminder says about its request, department work or appeal.
struct ReminderText {
  std::string subject, lead;
};

ReminderText reminderText(const std::string& stage, const std::string& what, const std::string& reference,
                          const std::string& due) {
  if (stage == "overdue")
    return {"Overdue: " + reference, what + " was due on " + due + " and is overdue."};
  if (stage == "due") return {"Due today: " + reference, what + " is due today, " + due + "."};
  return {"Coming due: " + reference + " on " + due, what + " is due on " + due + "."};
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

DeadlineSweep::DeadlineSweep(ModelStore& store, const Introspection& model, DeskEvents& desk, Clock now,
                             SweepOutlets outlets)
    : store_(store), model_(model), desk_(desk), now_(std::move(now)), outlets_(outlets) {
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

std::string DeadlineSweep::deskLink(const std::string& path) const {
  return (outlets_.linkOrigin == nullptr ? std::string() : *outlets_.linkOrigin) + path;
}

void DeadlineSweep::mailTo(const std::string& tenant, const SweepPeople& people, const std::set<std::string>& recipients,
                           const StaffNotice& notice, const std::string& nowIso) {
  if (outlets_.notices == nullptr) return;
  auto hello = [&](const std::string& userId) {
    const Json* m = people.member(userId);
    const std::string name = m == nullptr ? "" : trim(textOf(*m, "displayName"));
    return (name.empty() || hasLineBreak(name) ? std::string("Hello,") : "Hello " + name + ",") + "\n\n";
  };
  const std::string settings = "\n--\nYou get this e-mail from the records desk. Choose how you hear about your requests in "
                               "your notification settings: " + deskLink("/settings/notifications") + "\n";
  for (const auto& userId : recipients) {
    StaffNotice n = notice;
    n.userId = userId;
    n.body = hello(userId) + notice.body + settings;
    outlets_.notices->queue(tenant, n, nowIso);
  }
  // one hop: the designee's copy, unless the same notice already reaches them as their own
  for (const auto& away : recipients)
    for (const auto& designee : people.coverFor(away)) {
      StaffNotice n = notice;
      n.userId = designee;
      n.coveringFor = away;
      n.subject = notice.subject + " (covering for " + people.nameOf(away) + ")";
      n.body = hello(designee) + "You are covering for " + people.nameOf(away) + " until " +
               people.coverEnds(away, designee) + "; this notice is theirs.\n\n" + notice.body + settings;
      outlets_.notices->queue(tenant, n, nowIso);
    }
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
  if (outlets_.notices != nullptr) {
    try {
      outlets_.notices->deliverDue(now_());
    } catch (const std::exception& e) {
      std::cerr << "ledgrove-service: sending staff notices failed: " << e.what() << "\n";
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
  if (outlets_.objects != nullptr) purgeExpiredFiles(store_, model_, *outlets_.objects, outlets_.content, tenant, *tenantRow, today, nowIso);

  const SweepPeople people(store_.listAll(*model_.model("Membership"), tenant),
                           store_.listAll(*model_.model("CoverageRule"), tenant), today);
  std::map<std::string, std::string> deptNames;
  for (const Json& d : store_.listAll(*model_.model("Department"), tenant)) deptNames[textOf(d, "id")] = textOf(d, "name");

  std::size_t written = 0;
  // the desk event first, then its mail, and only then the cause is remembered: a pass cut
  // off in between writes the event again and queues no mail twice
  std::set<std::string> remindedOverdue;  // requests whose overdue reminder goes out in this pass
  auto emit = [&](const std::string& cause, DeskEventInput input, const DeskAudience& audience,
                  const std::set<std::string>& mailed, StaffNotice notice) {
    if (!firstTime(tenant, cause)) return;
    if (input.type == "deadline.overdue" && input.appealId.empty()) remindedOverdue.insert(input.requestId);
    const Json row = desk_.write(tenant, input, audience);
    notice.key = cause;
    notice.requestId = input.requestId;
    notice.body += "\n\nOpen it in the desk: " + deskLink(textOf(row, "deepLink")) + "\n";
    mailTo(tenant, people, mailed, notice, nowIso);
    remember(tenant, cause);
    ++written;
  };
  // only the statutory alerts go through quiet hours
  auto kindOf = [](const std::string& stage) { return stage == "approaching" ? NoticeKind::Routine : NoticeKind::Urgent; };

  std::vector<Json> requests = store_.listAll(*model_.model("Request"), tenant);
  std::map<std::string, Json> openRequests;
  std::vector<Json> overdue;
  for (const Json& r : requests) {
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
    if (stage == "overdue") overdue.push_back(r);
    const std::string reference = referenceOf(r, id);
    DeskEventInput e;
    e.type = "deadline." + stage;
    e.requestId = id;
    e.payload = {{"dueDate", due}, {"displayId", textOf(r, "displayId")}};
    DeskAudience a;
    a.roles = {"supervisor", "tenant-admin"};
    // a request nobody owns, or whose owner has left, is every records officer's
    if (people.hasLiveOwner(r)) a.users.insert(textOf(r, "assignedRao"));
    else a.roles.insert("rao");
    const std::string who = trim(textOf(r, "requesterName"));
    const ReminderText t = reminderText(stage, "The response to request " + reference + (who.empty() ? "" : " from " + who), reference, due);
    const std::string cause = e.type + "|" + id + "|" + due;
    emit(cause, std::move(e), a, people.owners(r), StaffNotice{"", "", kindOf(stage), t.subject, t.lead, "", ""});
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
    const std::string deptId = textOf(w, "deptId");
    DeskEventInput e;
    e.type = "internal." + stage;
    e.requestId = requestId;
    e.workOrderId = id;
    e.payload = {{"dueDate", due}, {"deptId", deptId}};
    DeskAudience a;
    a.roles = {"rao", "supervisor", "tenant-admin"};
    if (!deptId.empty()) a.deptIds.insert(deptId);
    const Json& request = openRequests[requestId];
    std::set<std::string> mailed = people.responders(deptId);
    for (const auto& o : people.owners(request)) mailed.insert(o);
    const std::string dept = deptNames.count(deptId) && !trim(deptNames[deptId]).empty() ? trim(deptNames[deptId]) : "A department";
    const std::string reference = referenceOf(request, requestId);
    const ReminderText t = reminderText(stage, dept + "'s work on request " + reference, reference, due);
    // an internal target is the agency's own: it waits out quiet hours
    const std::string cause = e.type + "|" + id + "|" + due;
    emit(cause, std::move(e), a, mailed,
         StaffNotice{"", "", NoticeKind::Routine, t.subject + " (" + dept + ")", t.lead, "", ""});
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
    // the appeals officers decide it; without one, the request's officers hear of it
    std::set<std::string> mailed = people.holders("appeals-officer");
    if (mailed.empty()) mailed = people.owners(request.value_or(Json::object()));
    const std::string reference = request ? referenceOf(*request, requestId) : requestId;
    const ReminderText t = reminderText(stage, "The decision on the appeal of request " + reference, reference, due.value());
    const std::string cause = e.type + "|appeal|" + id + "|" + due.value();
    emit(cause, std::move(e), a, mailed,
         StaffNotice{"", "", kindOf(stage), "Appeal decision — " + t.subject, t.lead, "", ""});
  }

  if (outlets_.notices != nullptr) {
    mailLateNotices(tenant, *tenantRow, people, overdue, remindedOverdue, today, nowIso);
    mailDigests(tenant, people, calendar, requests, today, local.value().minutes, nowIso);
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
