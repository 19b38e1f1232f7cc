// The deadline sweep's own mail beside its desk events: the late-request notices of the
// agency's escalation chain and the morning digest.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <ledgrove/deadlines/status_machines.hpp>
#include "core/util.h"
#include "domain/deadline_sweep.h"
#include "domain/sweep_people.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

struct LateTier {
  int overdueDays = 0;
  std::set<std::string> roles;
  bool ccSupervisor = false;
};

struct LateChain {
  std::vector<LateTier> tiers;
  int repeatDays = 1;
};

Json readJsonField(const Json& v) {
  if (v.is_string()) return Json::parse(v.get<std::string>(), nullptr, false);
  return v;
}

// The stored chain read as the settings page reads it: unusable tiers dropped, the
// default (the officer at the day it turns overdue, the supervisor copied, daily after)
// when nothing usable is left.
LateChain readLateChain(const Json& stored) {
  LateChain chain;
  const Json v = readJsonField(stored);
  if (v.is_object() && v.contains("tiers") && v["tiers"].is_array()) {
    for (const Json& t : v["tiers"]) {
      if (!t.is_object() || !t.contains("overdueDays") || !t["overdueDays"].is_number() || !t.contains("roles") ||
          !t["roles"].is_array())
        continue;
      const double days = t["overdueDays"].get<double>();
      if (!(days >= 0) || days > 100000) continue;
      LateTier tier;
      tier.overdueDays = int(std::floor(days));
      for (const Json& r : t["roles"])
        if (r.is_string()) tier.roles.insert(r.get<std::string>());
      tier.ccSupervisor = t.value("ccSupervisor", Json(false)) == true;
      chain.tiers.push_back(std::move(tier));
    }
    if (v.contains("repeatDays") && v["repeatDays"].is_number() && v["repeatDays"].get<double>() >= 1 &&
        v["repeatDays"].get<double>() <= 100000)
      chain.repeatDays = int(std::floor(v["repeatDays"].get<double>()));
  }
  if (chain.tiers.empty()) return {{{0, {"rao"}, true}}, 1};
  std::stable_sort(chain.tiers.begin(), chain.tiers.end(),
                   [](const LateTier& a, const LateTier& b) { return a.overdueDays < b.overdueDays; });
  // two tiers read onto one day (2 and 2.7) notify together
  std::vector<LateTier> merged;
  for (auto& t : chain.tiers) {
    if (!merged.empty() && merged.back().overdueDays == t.overdueDays) {
      merged.back().roles.insert(t.roles.begin(), t.roles.end());
      merged.back().ccSupervisor = merged.back().ccSupervisor || t.ccSupervisor;
    } else {
      merged.push_back(std::move(t));
    }
  }
  chain.tiers = std::move(merged);
  return chain;
}

long long dayNumber(const std::string& ymd) {
  const auto p = dl::parseYmd(ymd);
  using namespace std::chrono;
  return sys_days(year{p.year} / month{unsigned(p.month)} / day{unsigned(p.day)}).time_since_epoch().count();
}

struct DigestLine {
  std::string requestId, reference, kind, who, due;
  dl::DeadlineLight light;
};

}  // namespace

void DeadlineSweep::mailLateNotices(const std::string& tenant, const Json& tenantRow, const SweepPeople& people,
                                    const std::vector<Json>& overdue, const std::set<std::string>& remindedNow,
                                    const std::string& today, const std::string& nowIso) {
  if (overdue.empty()) return;
  const LateChain chain = readLateChain(tenantRow.value("escalationChainJson", Json(nullptr)));
  const long long todayN = dayNumber(today);
  for (const Json& r : overdue) {
    const std::string id = textOf(r, "id");
    std::string due = textOf(r, "substantiveResponseDue");
    if (due.empty()) due = textOf(r, "initialResponseDue");
    // day 0 is the first day it is overdue, the day after its due date
    const long long late = todayN - dayNumber(due) - 1;
    if (late < 0) continue;
    // the step reached today: the last tier whose day has come, then every repeatDays past the last tier
    const LateTier* tier = nullptr;
    for (const auto& t : chain.tiers)
      if (t.overdueDays <= late) tier = &t;
    if (tier == nullptr) continue;
    long long stepDay = tier->overdueDays;
    if (tier == &chain.tiers.back() && late > tier->overdueDays)
      stepDay = tier->overdueDays + (late - tier->overdueDays) / chain.repeatDays * chain.repeatDays;
    const std::string key = "late|" + id + "|" + due + "|" + std::to_string(stepDay);

    std::set<std::string> to;
    for (const auto& role : tier->roles) {
      // the records officer of a late request is its owner (or, unowned, every officer)
      const auto holders = role == "rao" ? people.owners(r) : people.holders(role);
      to.insert(holders.begin(), holders.end());
    }
    if (tier->ccSupervisor) {
      const auto s = people.holders("supervisor");
      to.insert(s.begin(), s.end());
    }
    // whoever gets the overdue reminder in this same pass needs no late notice beside it
    if (remindedNow.count(id))
      for (auto it = to.begin(); it != to.end();) {
        if (!outlets_.notices->queued(tenant, "deadline.overdue|" + id + "|" + due, *it)) {
          ++it;
          continue;
        }
        outlets_.notices->standIn(tenant, key, *it, nowIso);
        it = to.erase(it);
      }
    if (to.empty()) continue;

    const std::string reference = textOf(r, "displayId").empty() ? id : textOf(r, "displayId");
    const std::string who = trim(textOf(r, "requesterName"));
    const std::string since = dl::addDays(due, 1);
    const std::string pastDue = late == 0 ? "became overdue today" : "has been overdue since " + since;
    StaffNotice n;
    n.key = key;
    n.kind = NoticeKind::Urgent;
    n.requestId = id;
    n.subject = "Late request: " + reference + " " + pastDue;
    n.body = "Request " + reference + (who.empty() ? "" : " from " + who) + " was due on " + due + " and " + pastDue +
             ". It has no response yet.\n\nOpen it in the desk: " + deskLink("/requests/" + id) + "\n";
    mailTo(tenant, people, to, n, nowIso);
  }
}

void DeadlineSweep::mailDigests(const std::string& tenant, const SweepPeople& people, const dl::BusinessCalendar& calendar,
                                const std::string& today, int localMinutes, const std::string& nowIso) {
  if (localMinutes < kDigestHour * 60 || localMinutes >= kDigestLastHour * 60) return;
  const auto readers = people.digestReaders();
  if (readers.empty()) return;
  // once every reader's digest (and each designee's copy) is queued, the morning's reading is done
  bool allQueued = true;
  for (const auto& reader : readers) {
    const std::string key = "digest|" + today + "|" + reader;
    if (!outlets_.notices->queued(tenant, key, reader)) allQueued = false;
    for (const auto& designee : people.coverFor(reader))
      if (!outlets_.notices->queued(tenant, key, designee)) allQueued = false;
    if (!allQueued) break;
  }
  if (allQueued) return;

  // the lines of the Today view: open requests by their response date, open appeals by theirs;
  // only the readers' own, kept with the owners they were read with
  std::vector<std::pair<DigestLine, std::set<std::string>>> lines;
  PageRequest pages;
  pages.limit = 500;
  pages.fields = {"displayId",          "status",      "clockStateJson", "substantiveResponseDue",
                  "initialResponseDue", "assignedRao", "requesterName"};
  for (;;) {
    Page page = store_.list(*model_.model("Request"), tenant, pages);
    for (const Json& r : page.rows) {
      std::set<std::string> owners = people.owners(r);
      bool read = false;
      for (const auto& o : owners) read = read || std::find(readers.begin(), readers.end(), o) != readers.end();
      if (!read) continue;
      const std::string id = textOf(r, "id");
      const std::string reference = textOf(r, "displayId").empty() ? id : textOf(r, "displayId");
      std::string who = trim(textOf(r, "requesterName"));
      if (who.empty()) who = "—";
      const std::string status = textOf(r, "status");
      const Json state = readJsonField(r.value("clockStateJson", Json(nullptr)));
      if (!status.empty() && dl::isOpenRequestStatus(status)) {
        std::string due = textOf(r, "substantiveResponseDue");
        if (due.empty()) due = textOf(r, "initialResponseDue");
        // answered in time or withdrawn: no deadline left to count, as on the Today page
        const std::string clock = state.is_object() ? textOf(state, "clockState") : std::string();
        lines.push_back(
            {{id, reference, "Request", who, due, dl::deadlineLight(calendar, due, today, clock.empty() ? "running" : clock)},
             owners});
      }
      if (state.is_object() && state.contains("appealCycles") && state["appealCycles"].is_array()) {
        const Json* open = nullptr;
        for (const Json& c : state["appealCycles"])
          if (c.is_object() && c.value("open", Json(false)) == true) open = &c;
        if (open != nullptr) {
          auto dateOf = [](const Json& holder, const char* key) {
            auto it = holder.find(key);
            return it != holder.end() && it->is_object() ? textOf(*it, "date") : std::string();
          };
          std::string due = dateOf(state, "appealDeterminationDue");
          if (due.empty()) due = dateOf(*open, "determinationDue");
          lines.push_back({{id, reference, "Appeal", who, due, dl::deadlineLight(calendar, due, today)}, owners});
        }
      }
    }
    if (!page.next) break;
    pages.after = page.next;
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
    const int la = dl::lightOrder(a.first.light), lb = dl::lightOrder(b.first.light);
    if (la != lb) return la < lb;
    return (a.first.due.empty() ? "9999" : a.first.due) < (b.first.due.empty() ? "9999" : b.first.due);
  });

  for (const auto& reader : readers) {
    std::vector<const DigestLine*> mine;
    int over = 0, warn = 0, ok = 0;
    for (const auto& [line, owners] : lines) {
      if (!owners.count(reader)) continue;
      mine.push_back(&line);
      if (line.light == dl::DeadlineLight::Over)
        ++over;
      else if (line.light == dl::DeadlineLight::Warn)
        ++warn;
      else if (line.light == dl::DeadlineLight::Ok)
        ++ok;
    }
    StaffNotice n;
    n.kind = NoticeKind::Digest;
    n.subject =
        "Your morning digest for " + today + ": " + std::to_string(over) + " overdue, " + std::to_string(warn) + " due soon";
    std::string body = "What is on your desk this morning (" + today + "): " + std::to_string(over) + " overdue, " +
                       std::to_string(warn) + " due soon, " + std::to_string(ok) + " on track.\n\n";
    if (mine.empty()) body += "Nothing assigned to you right now.\n";
    for (const DigestLine* l : mine)
      body += std::string(dl::lightWords(l->light)) + " · " + l->kind + " " + l->reference + " · " + l->who + " · due " +
              (l->due.empty() ? "—" : l->due) + "\n  " + deskLink("/requests/" + l->requestId) + "\n";
    body += "\nYour desk: " + deskLink("/dashboard") + "\n";
    n.body = body;
    // each member's digest is a notice of its own, so a designee gets the away member's as well as theirs
    n.key = "digest|" + today + "|" + reader;
    mailTo(tenant, people, {reader}, n, nowIso);
  }
}

}  // namespace ledgrove::svc
