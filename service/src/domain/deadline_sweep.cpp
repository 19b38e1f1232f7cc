/*
 * Goes through each tenant's open requests, department work and undecided appeals and reminds
 * staff of dates that are near, today or past. A background thread calls sweepOnce, which runs
 * sweepTenant for one tenant after another and then sends the queued mail. Within a tenant,
 * answered requests past their appeal window are closed and expired files purged before reminders
 * are written. A reminder is known by its cause, kept in desk_event_causes, so repeated passes do
 * not send it again. stopping_ is checked between pages and tenants, which lets stop() end a long
 * pass early.
 */
#include "domain/deadline_sweep.h"

#include <malloc.h>

#include <ctime>
#include <iostream>
#include <ledgrove/deadlines/clock.hpp>
#include <ledgrove/deadlines/status_machines.hpp>
#include <ledgrove/deadlines/statute_pack.hpp>
#include <ledgrove/deadlines/tenant_calendar.hpp>
#include <ledgrove/deadlines/zoned_time.hpp>
#include <set>
#include "core/util.h"
#include "domain/retention_purge.h"
#include "domain/sweep_people.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

constexpr int kDefaultApproachingDays = 2;

Json parsedJson(const Json& v) {
  // Unparsable text gives a discarded value rather than an exception, so callers test is_object()
  // before using the result.
  if (v.is_string()) return Json::parse(v.get<std::string>(), nullptr, false);
  return v;
}

// Whole seconds in UTC; this text is the pass's `nowIso`, from which the tenant's local date is
// worked out.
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
  if (stage == "overdue") return {"Overdue: " + reference, what + " was due on " + due + " and is overdue."};
  if (stage == "due") return {"Due today: " + reference, what + " is due today, " + due + "."};
  // The remaining stage is "approaching"; callers have already dropped records whose stage is
  // empty.
  return {"Coming due: " + reference + " on " + due, what + " is due on " + due + "."};
}

// Rows are read in pages of this many, and only the fields the sweep uses: a pass holds
// one page at a time, whatever the tenant's size.
constexpr std::size_t kSweepBatch = 500;

// Thrown between pages once the sweep is told to stop: the pass ends there, and what it
// had not reached is looked at by the next one.
struct PassStopped {};

template <class Each>
void forEachPage(ModelStore& store, const ModelDef& m, const std::string& tenant, PageRequest req,
                 const std::atomic<bool>& stopping, Each&& each) {
  for (;;) {
    // Checked before each read, so a page already handed to `each` is finished and its transaction
    // is not cut in half.
    if (stopping) throw PassStopped{};
    Page page = store.list(m, tenant, req);
    each(page.rows);
    if (!page.next) return;
    // `req` is this function's own copy, so moving its cursor leaves the caller's request
    // unchanged.
    req.after = page.next;
  }
}

// The last day whose due date can stand "approaching" (or due, or overdue) today: every
// later date is more than `lead` business days away. Empty when no such day is found
// within a year (a calendar without business days), and then nothing is left out.
std::string reminderHorizon(const dl::BusinessCalendar& calendar, const std::string& today, int lead) {
  std::string day = today;
  for (int i = 0; i < 400; ++i) {
    const std::string next = dl::addDays(day, 1);
    // Stops at the first day that counts more than `lead` business days and returns the day before
    // it. With a lead of 2, weekend days that do not raise the count are walked over and stay
    // inside the horizon.
    if (dl::businessDaysBetween(calendar, today, next) > lead) return day;
    day = next;
  }
  // The empty text tells sweepTenant to leave the date condition out of its filters; the stage is
  // then worked out for each open record.
  return {};
}

// What the sweep reads of a request: its dates, clock, owner and the words of its notices.
const std::vector<std::string> kRequestFields = {"displayId",          "status",      "clockStateJson", "substantiveResponseDue",
                                                 "initialResponseDue", "assignedRao", "requesterName",  "appealed"};

// The response date a request's reminders count toward: the substantive one once set.
std::string responseDue(const Json& r) {
  std::string due = textOf(r, "substantiveResponseDue");
  return due.empty() ? textOf(r, "initialResponseDue") : due;
}

// Where an open request with a running clock stands today; empty for every other.
std::string reminderStage(const Json& r, const dl::BusinessCalendar& calendar, const std::string& today, int lead) {
  const std::string status = textOf(r, "status");
  // A request without a status counts as "intake", here and where department work looks up its
  // request.
  if (!dl::isOpenRequestStatus(status.empty() ? "intake" : status)) return {};
  // a stopped clock (satisfied, tolled, withdrawn) sends no reminders
  Json state = parsedJson(r.value("clockStateJson", Json(nullptr)));
  // Only a clock state that is present and not "running" silences the request; missing or
  // unreadable state still gets reminders, so a damaged record does not go quiet.
  if (state.is_object() && state.contains("clockState") && state["clockState"] != "running") return {};
  return deadlineStage(calendar, responseDue(r), today, lead);
}

}  // namespace

std::string deadlineStage(const dl::BusinessCalendar& calendar, const std::string& due, const std::string& today,
                          int approachingDays) {
  // A missing or malformed date has no stage, so the record is passed over instead of being
  // reported as overdue.
  if (!dl::isRealYmd(due)) return {};
  const int cmp = dl::compareYmd(due, today);
  if (cmp < 0) return "overdue";
  if (cmp == 0) return "due";
  // Past and present dates are settled above, so business days are counted only for future ones.
  return dl::businessDaysBetween(calendar, today, due) <= approachingDays ? "approaching" : "";
}

bool appealWindowClosesRequest(const Json& request, const std::string& today, bool hasAppeal) {
  // An appeal counts whether it is known from an Appeal record, which the caller looks up, or from
  // the request's own flag below.
  if (textOf(request, "status") != "responded" || hasAppeal) return false;
  if (auto it = request.find("appealed"); it != request.end() && it->is_boolean() && it->get<bool>()) return false;
  const std::string ends = textOf(request, "appealWindowEnds");
  // The last day of the window still belongs to the requester: one ending 2026-03-10 lets the
  // request close from 2026-03-11 on.
  return dl::isRealYmd(ends) && dl::compareYmd(today, ends) > 0;
}

void DeadlineSweep::closeUnappealed(const std::string& tenant, const std::string& today, const std::string& nowIso) {
  // The ids of appealed requests are gathered first, so each request can be judged without a query
  // of its own.
  std::set<std::string> appealed;
  {
    PageRequest req;
    req.limit = kSweepBatch;
    req.fields = {"requestId"};
    forEachPage(store_, *model_.model("Appeal"), tenant, req, stopping_, [&](const std::vector<Json>& rows) {
      for (const Json& a : rows) appealed.insert(textOf(a, "requestId"));
    });
  }
  // only answered requests whose window ended before today can close
  PageRequest req;
  req.limit = kSweepBatch;
  req.filter = {{"status", {{"eq", "responded"}}}, {"appealWindowEnds", {{"lt", today}}}};
  req.fields = {"status", "appealed", "appealWindowEnds"};
  // Ids are collected while paging and closed afterwards, because closing a request takes it out
  // of the very filter being paged.
  std::vector<std::string> closing;
  forEachPage(store_, *model_.model("Request"), tenant, req, stopping_, [&](const std::vector<Json>& rows) {
    for (const Json& r : rows) {
      const std::string id = textOf(r, "id");
      if (appealWindowClosesRequest(r, today, appealed.count(id) > 0)) closing.push_back(id);
    }
  });
  for (const std::string& id : closing) {
    // The status table has the last word. The answer is the same for each id, so one refusal ends
    // the whole step.
    if (dl::transitionRefusal(dl::TransitionKind::Request, "responded", "closed")) return;
    try {
      store_.atomically([&] {
        // The update applies only while the request is still "responded", and it shares a
        // transaction with its audit entry, so neither is kept without the other. A failure is
        // logged and the next id is tried.
        store_.update(*model_.model("Request"), tenant, {{"id", id}, {"status", "closed"}, {"closedAt", nowIso}},
                      {{"status", {{"eq", "responded"}}}});
        writeAuditEntry(store_, model_, tenant,
                        {"request.status-moved",
                         "system",
                         nowIso,
                         {{"from", "responded"}, {"to", "closed"}, {"reason", "appeal-window-ended"}},
                         id});
      });
    } catch (const std::exception& e) {
      // moved by someone else meanwhile: the next pass looks again
      std::cerr << "ledgrove-service: closing request " << id << " failed: " << e.what() << "\n";
    }
  }
}

DeadlineSweep::DeadlineSweep(ModelStore& store, const Introspection& model, DeskEvents& desk, Clock now, SweepOutlets outlets)
    : store_(store), model_(model), desk_(desk), now_(std::move(now)), outlets_(outlets) {
  auto db = store_.pool().acquire();
  // The primary key makes a cause unique within its tenant; firstTime and remember both depend on
  // this table, so it is made before a pass can run.
  db->exec(
      "CREATE TABLE IF NOT EXISTS desk_event_causes (tenant TEXT NOT NULL, cause TEXT NOT NULL, "
      "written_at TEXT NOT NULL, PRIMARY KEY (tenant, cause))");
}

// The thread uses this object's members, so it must be joined before they are destroyed.
DeadlineSweep::~DeadlineSweep() { stop(); }

// Only looks; remember() does the writing. Keeping them apart lets emit record the cause after the
// event and its mail, inside the same transaction, so a rollback forgets the cause too and the
// next pass tries again.
bool DeadlineSweep::firstTime(const std::string& tenant, const std::string& cause) {
  auto db = store_.pool().acquire();
  auto st = db->prepare("SELECT 1 FROM desk_event_causes WHERE tenant = ? AND cause = ?");
  st.bindAll({tenant, cause});
  return !st.step();
}

std::string DeadlineSweep::deskLink(const std::string& path) const {
  // Without a configured origin the link is the bare path.
  return (outlets_.linkOrigin == nullptr ? std::string() : *outlets_.linkOrigin) + path;
}

void DeadlineSweep::mailTo(const std::string& tenant, const SweepPeople& people, const std::set<std::string>& recipients,
                           const StaffNotice& notice, const std::string& nowIso) {
  // Mail is optional: without a notices outlet the desk events are still written.
  if (outlets_.notices == nullptr) return;
  queueStaffNotice(*outlets_.notices, tenant, people, recipients, notice,
                   outlets_.linkOrigin == nullptr ? std::string() : *outlets_.linkOrigin, nowIso);
}

void DeadlineSweep::remember(const std::string& tenant, const std::string& cause) {
  auto db = store_.pool().acquire();
  // A cause already present is left alone with its first time of writing.
  auto st = db->prepare("INSERT OR IGNORE INTO desk_event_causes (tenant, cause, written_at) VALUES (?, ?, ?)");
  st.bindAll({tenant, cause, isoUtc(now_())});
  st.step();
}

std::size_t DeadlineSweep::sweepOnce() {
  std::vector<std::string> tenants;
  {
    // The inner block gives the connection back before the sweeps, which acquire their own.
    auto db = store_.pool().acquire();
    auto st = db->prepare("SELECT \"id\" FROM \"m_Tenant\" ORDER BY _seq");
    while (st.step()) tenants.push_back(st.text(0));
  }
  // Taken once, so all tenants of a pass are judged at the same instant, however long the pass
  // takes.
  const std::string nowIso = isoUtc(now_());
  // Done in the first pass that has an object store. If it throws, call_once does not count it as
  // done, and the next pass tries again.
  if (outlets_.objects != nullptr) std::call_once(purgeReady_, [this] { preparePurgeIndexes(store_.pool()); });
  std::size_t written = 0;
  // a pass hands back to the allocator what it took: the service idles at its own size
  struct TrimAfter {
    // A destructor does this so that the early returns below trim as well.
    ~TrimAfter() { malloc_trim(0); }
  } trim;
  for (const auto& t : tenants) {
    if (stopping_) return written;
    try {
      written += sweepTenant(t, nowIso);
    } catch (const PassStopped&) {
      // Stopping ends the pass for all tenants and skips the mail delivery below; the count leaves
      // out what the interrupted tenant had written.
      return written;
    } catch (const std::exception& e) {
      // one tenant's bad record must not stop the others' reminders
      std::cerr << "ledgrove-service: deadline sweep of tenant " << t << " failed: " << e.what() << "\n";
    }
  }
  // Delivery comes after the last tenant, so mail queued in this pass can go out with it. A
  // failure is logged and does not undo the reminders.
  if (outlets_.notices != nullptr) {
    try {
      outlets_.notices->deliverDue(now_());
    } catch (const std::exception& e) {
      std::cerr << "ledgrove-service: sending staff notices failed: " << e.what() << "\n";
    }
  }
  return written;
}

// Runs all steps for one tenant and returns the number of desk events written. The calendar, local
// date and people are read once and used for the whole pass. Requests, department work and appeals
// then go through the same pattern: filter in the store, work out the stage in memory, and hand
// event, audience and mail to emit.
std::size_t DeadlineSweep::sweepTenant(const std::string& tenant, const std::string& nowIso) {
  auto tenantRow = store_.get(*model_.model("Tenant"), tenant, tenant);
  if (!tenantRow) return 0;
  const dl::BusinessCalendar calendar = dl::tenantBusinessCalendar(*tenantRow);
  // Due dates are local dates: at 2026-03-02T03:00:00Z it is still 2026-03-01 in New York, and a
  // deadline on the first is due, not overdue.
  auto local = dl::instantToZonedTime(nowIso, dl::tenantTimeZone(*tenantRow));
  if (!local) return 0;
  const std::string today = local.value().date;
  int lead = kDefaultApproachingDays;
  if (auto it = tenantRow->find("reminderApproachingDays"); it != tenantRow->end() && it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    // A value outside 1 to 30 is ignored rather than clamped, leaving the default of 2 days.
    if (n >= 1 && n <= 30) lead = int(n);
  }

  closeUnappealed(tenant, today, nowIso);
  // The purge gets a callback to the stop flag, since it does not go through forEachPage here.
  if (outlets_.objects != nullptr)
    purgeExpiredFiles(store_, model_, *outlets_.objects, outlets_.content, tenant, *tenantRow, today, nowIso,
                      [this] { return stopping_.load(); });

  // Coverage rules are applied as of the tenant's local day, so the substitutes are those in force
  // today.
  const SweepPeople people(store_.listAll(*model_.model("Membership"), tenant),
                           store_.listAll(*model_.model("CoverageRule"), tenant), today);
  std::map<std::string, std::string> deptNames;
  for (const Json& d : store_.listAll(*model_.model("Department"), tenant)) deptNames[textOf(d, "id")] = textOf(d, "name");

  std::size_t written = 0;
  // the desk event, its mail and its cause are written together: a pass cut off writes the
  // event again and queues no mail twice
  std::set<std::string> remindedOverdue;  // requests whose overdue reminder goes out in this pass
  // a page's events, mail and causes land in one transaction; the desk hears of them once
  // it has committed
  std::vector<std::pair<Json, DeskAudience>> toTell;
  auto inOneWrite = [&](auto&& each) {
    return [&, each](const std::vector<Json>& rows) {
      toTell.clear();
      // If this throws, the telling below is not reached, so the desk never hears of events that
      // were rolled back.
      store_.atomically([&] { each(rows); });
      for (const auto& [row, audience] : toTell) desk_.tell(tenant, row, audience);
      toTell.clear();
    };
  };
  auto emit = [&](const std::string& cause, DeskEventInput input, const DeskAudience& audience,
                  const std::set<std::string>& mailed, StaffNotice notice) {
    // Checked first, so a reminder already given costs one lookup and changes nothing.
    if (!firstTime(tenant, cause)) return;
    // Appeals share the type "deadline.overdue" but carry an appealId; they are left out because
    // the set is meant for requests alone.
    if (input.type == "deadline.overdue" && input.appealId.empty()) remindedOverdue.insert(input.requestId);
    const Json row = desk_.store(tenant, input);
    toTell.emplace_back(row, audience);
    // The cause doubles as the notice's key, tying the mail to the same reminder as the desk
    // event.
    notice.key = cause;
    notice.requestId = input.requestId;
    // The link is read from the stored row rather than from the input, because most callers leave
    // `deepLink` unset.
    notice.body += "\n\nOpen it in the desk: " + deskLink(textOf(row, "deepLink")) + "\n";
    mailTo(tenant, people, mailed, notice, nowIso);
    remember(tenant, cause);
    ++written;
  };
  // only the statutory alerts go through quiet hours
  auto kindOf = [](const std::string& stage) { return stage == "approaching" ? NoticeKind::Routine : NoticeKind::Urgent; };

  // only requests and orders whose due date has come within the lead are read, a page at a time
  const std::string horizon = reminderHorizon(calendar, today, lead);
  Json requestFilter = {{"and", Json::array()}};
  for (const auto& status : dl::requestStatuses())
    if (dl::isTerminalRequestStatus(status)) requestFilter["and"].push_back({{"status", {{"ne", std::string(status)}}}});
  // Copied before the horizon is added: the overdue pass at the end sets its own date condition on
  // the same open requests.
  const Json openOnly = requestFilter;
  // Either date brings a request in, though only one counts. With the initial date past and the
  // substantive one beyond the horizon, the request is read here and then dropped by
  // reminderStage, which goes by the substantive date.
  if (!horizon.empty())
    requestFilter["and"].push_back({{"or", Json::array({Json{{"substantiveResponseDue", {{"le", horizon}}}},
                                                        Json{{"initialResponseDue", {{"le", horizon}}}}})}});
  PageRequest requestPages;
  requestPages.limit = kSweepBatch;
  requestPages.filter = requestFilter;
  requestPages.fields = kRequestFields;
  forEachPage(store_, *model_.model("Request"), tenant, requestPages, stopping_, inOneWrite([&](const std::vector<Json>& rows) {
                for (const Json& r : rows) {
                  const std::string stage = reminderStage(r, calendar, today, lead);
                  if (stage.empty()) continue;
                  const std::string id = textOf(r, "id");
                  const std::string due = responseDue(r);
                  const std::string reference = referenceOf(r, id);
                  DeskEventInput e;
                  e.type = "deadline." + stage;
                  e.requestId = id;
                  e.payload = {{"dueDate", due}, {"displayId", textOf(r, "displayId")}};
                  DeskAudience a;
                  a.roles = {"supervisor", "tenant-admin"};
                  // a request nobody owns, or whose owner has left, is every records officer's
                  if (people.hasLiveOwner(r))
                    a.users.insert(textOf(r, "assignedRao"));
                  else
                    a.roles.insert("rao");
                  const std::string who = trim(textOf(r, "requesterName"));
                  const ReminderText t = reminderText(
                      stage, "The response to request " + reference + (who.empty() ? "" : " from " + who), reference, due);
                  // For example "deadline.due|r1|2026-03-02". With the stage in it, a request is
                  // reminded anew as it moves from approaching to due to overdue; with the date in
                  // it, an extended deadline starts over.
                  const std::string cause = e.type + "|" + id + "|" + due;
                  emit(cause, std::move(e), a, people.owners(r), StaffNotice{"", "", kindOf(stage), t.subject, t.lead, "", ""});
                }
              }));

  PageRequest orderPages;
  orderPages.limit = kSweepBatch;
  orderPages.filter = {{"and", Json::array()}};
  for (const auto& status : dl::workOrderTableStatuses())
    if (dl::isTerminalWorkOrderStatus(status)) {
      // A status can be written in the table's form or in the stored form, so both forms of each
      // terminal status are filtered out.
      orderPages.filter["and"].push_back({{"status", {{"ne", std::string(status)}}}});
      orderPages.filter["and"].push_back({{"status", {{"ne", dl::workOrderStoredStatus(status)}}}});
    }
  if (!horizon.empty()) orderPages.filter["and"].push_back({{"internalDue", {{"le", horizon}}}});
  orderPages.fields = {"status", "requestId", "internalDue", "deptId"};
  forEachPage(store_, *model_.model("WorkOrder"), tenant, orderPages, stopping_, inOneWrite([&](const std::vector<Json>& rows) {
                std::map<std::string, std::optional<Json>> openRequests;  // this page's requests, read once each
                for (const Json& w : rows) {
                  const std::string status = textOf(w, "status");
                  // The filter is only a first cut; the status is brought to the table's form and
                  // judged again, with an empty one taken as "routed".
                  if (dl::isTerminalWorkOrderStatus(dl::workOrderTableStatus(status.empty() ? "routed" : status))) continue;
                  const std::string due = textOf(w, "internalDue");
                  const std::string stage = deadlineStage(calendar, due, today, lead);
                  if (stage.empty()) continue;
                  const std::string requestId = textOf(w, "requestId");
                  auto found = openRequests.find(requestId);
                  if (found == openRequests.end()) {
                    // A missing or closed request is remembered as an empty entry, so further
                    // orders of that request on this page skip it without another read.
                    std::optional<Json> request = store_.get(*model_.model("Request"), tenant, requestId);
                    if (request) {
                      const std::string rs = textOf(*request, "status");
                      if (!dl::isOpenRequestStatus(rs.empty() ? "intake" : rs)) request.reset();
                    }
                    found = openRequests.emplace(requestId, std::move(request)).first;
                  }
                  // Department work on a request that is no longer open needs no chasing.
                  if (!found->second) continue;
                  const Json& request = *found->second;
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
                  // the department's responders do the work; the request's records officer chases it
                  std::set<std::string> mailed = people.responders(deptId);
                  for (const auto& o : people.owners(request)) mailed.insert(o);
                  // The count comes first because operator[] would add an empty name for an
                  // unknown department.
                  const bool named = deptNames.count(deptId) && !trim(deptNames[deptId]).empty();
                  const std::string dept = named ? trim(deptNames[deptId]) : "A department";
                  const std::string reference = referenceOf(request, requestId);
                  // "Department of Public Works's work" reads wrong: the name stands apart, never with a possessive
                  const ReminderText t = reminderText(
                      stage, "The department's work on request " + reference + (named ? " (" + dept + ")" : ""), reference, due);
                  // an internal target is the agency's own: it waits out quiet hours
                  const std::string cause = e.type + "|" + id + "|" + due;
                  emit(cause, std::move(e), a, mailed,
                       StaffNotice{"", "", NoticeKind::Routine, t.subject + " (" + dept + ")", t.lead, "", ""});
                }
              }));

  // an undecided appeal: its decision is due ten business days after its receipt
  PageRequest appealPages;
  // An appeal is undecided when its status is null, empty or "received"; the loop tests the same
  // again on the row.
  appealPages.limit = kSweepBatch;
  appealPages.filter = {{"or", Json::array({Json{{"status", {{"eq", nullptr}}}}, Json{{"status", {{"eq", ""}}}},
                                            Json{{"status", {{"eq", "received"}}}}})}};
  appealPages.fields = {"status", "receivedAt", "requestId"};
  forEachPage(store_, *model_.model("Appeal"), tenant, appealPages, stopping_, inOneWrite([&](const std::vector<Json>& rows) {
                for (const Json& appeal : rows) {
                  const std::string status = textOf(appeal, "status");
                  if (!status.empty() && status != "received") continue;
                  const std::string received = textOf(appeal, "receivedAt");
                  if (!dl::isRealYmd(received)) continue;
                  // The due date is not stored on the appeal but derived from its receipt date
                  // with the tenant's calendar, so the filter cannot use the horizon. An appeal
                  // without a usable receipt date is passed over.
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
                  // The request may be gone; the reminder still goes out, naming the request by
                  // its id.
                  const auto request = store_.get(*model_.model("Request"), tenant, requestId);
                  e.payload = {{"dueDate", due.value()},
                               {"deadline", "appeal-determination"},
                               {"displayId", request ? textOf(*request, "displayId") : std::string()}};
                  DeskAudience a;
                  a.roles = {"appeals-officer", "rao", "supervisor", "tenant-admin"};
                  // the appeals officers decide it; without one, the request's officers hear of it
                  std::set<std::string> mailed = people.holders("appeals-officer");
                  if (mailed.empty()) mailed = people.owners(request.value_or(Json::object()));
                  const std::string reference = request ? referenceOf(*request, requestId) : requestId;
                  const ReminderText t =
                      reminderText(stage, "The decision on the appeal of request " + reference, reference, due.value());
                  // The "appeal" part keeps this cause apart from a request's, which starts with
                  // the same type.
                  const std::string cause = e.type + "|appeal|" + id + "|" + due.value();
                  emit(cause, std::move(e), a, mailed,
                       StaffNotice{"", "", kindOf(stage), "Appeal decision — " + t.subject, t.lead, "", ""});
                }
              }));

  if (outlets_.notices != nullptr) {
    // the overdue ones once more, after every desk event of the pass, for the escalation chain
    PageRequest overduePages;
    overduePages.limit = kSweepBatch;
    // Reads the requests again because the overdue ones must reach the escalation step even when
    // their reminder went out in an earlier pass. The date condition is again wider than needed,
    // and reminderStage decides.
    overduePages.filter = openOnly;
    overduePages.filter["and"].push_back({{"or", Json::array({Json{{"substantiveResponseDue", {{"lt", today}}}},
                                                              Json{{"initialResponseDue", {{"lt", today}}}}})}});
    overduePages.fields = kRequestFields;
    forEachPage(store_, *model_.model("Request"), tenant, overduePages, stopping_, [&](const std::vector<Json>& rows) {
      std::vector<Json> overdue;
      for (const Json& r : rows)
        if (reminderStage(r, calendar, today, lead) == "overdue") overdue.push_back(r);
      // `remindedOverdue` is complete by now, so this step can tell requests reminded moments ago
      // from those overdue for longer.
      mailLateNotices(tenant, *tenantRow, people, overdue, remindedOverdue, today, nowIso);
    });
    mailDigests(tenant, people, calendar, today, local.value().minutes, nowIso);
  }
  return written;
}

void DeadlineSweep::start(std::chrono::milliseconds every) {
  // A second start while the thread exists does nothing. After stop() has joined it, the sweep can
  // be started again, which is why the flag is reset below.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this, every] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // The mutex is not held during a pass; otherwise stop() could not set the flag until the
      // pass had ended. The first pass runs at once, without waiting for the interval.
      lock.unlock();
      try {
        sweepOnce();
      } catch (const std::exception& e) {
        std::cerr << "ledgrove-service: deadline sweep failed: " << e.what() << "\n";
      }
      lock.lock();
      // Waits out the interval or wakes on stop; the predicate keeps a spurious wake-up from
      // starting a pass early.
      wake_.wait_for(lock, every, [this] { return stopping_.load(); });
    }
  });
}

void DeadlineSweep::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that it cannot fall between the thread's check and its wait, where
    // the notification would be lost and the join would last a whole interval.
    stopping_ = true;
  }
  wake_.notify_all();
  // Waits for the running pass to reach its next check of the flag. Calling stop() again is
  // harmless, as the destructor does after an explicit stop.
  if (thread_.joinable()) thread_.join();
}

}  // namespace ledgrove::svc
