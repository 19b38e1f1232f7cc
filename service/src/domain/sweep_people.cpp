/*
 * Works out which members a notice concerns and queues it for them. The constructor turns
 * memberships and coverage rules into two maps, one of members by userId and one of designees by
 * away member, and the lookups answer from these without reading the store again. Callers pick
 * recipients through those lookups and hand them to queueStaffNotice, which writes one notice per
 * recipient and then a copy for each designee covering them. The answers hold for the `today`
 * given at construction.
 */
#include "domain/sweep_people.h"

#include <algorithm>

#include "core/util.h"

namespace ledgrove::svc {

// Missing or non-array roles give an empty list, and entries that are not strings are skipped, so
// malformed data grants no role.
std::vector<std::string> rolesOf(const Json& membership) {
  std::vector<std::string> out;
  auto it = membership.find("roles");
  if (it == membership.end() || !it->is_array()) return out;
  for (const auto& r : *it)
    if (r.is_string()) out.push_back(r.get<std::string>());
  return out;
}

// Members must be loaded before the rules, because each rule looks up its designee among them.
// When a userId occurs twice, the later membership replaces the earlier one.
SweepPeople::SweepPeople(const std::vector<Json>& memberships, const std::vector<Json>& coverageRules, const std::string& today) {
  for (const Json& m : memberships)
    if (m.is_object() && !textOf(m, "userId").empty()) members_[textOf(m, "userId")] = m;
  for (const Json& r : coverageRules) {
    // An empty fromDate sorts before any day and so counts as already begun, while an empty toDate
    // sorts before `today` and drops the rule.
    const std::string away = textOf(r, "userId"), designee = textOf(r, "designeeUserId");
    const std::string from = textOf(r, "fromDate"), to = textOf(r, "toDate");
    // dates compare as text; both days count
    if (away.empty() || designee.empty() || away == designee || from > today || to < today) continue;
    const Json* d = member(designee);
    if (d == nullptr || !active(*d)) continue;
    auto& list = cover_[away];
    // A designee is listed once per away member. The first matching rule wins, and its toDate is
    // the one coverEnds reports.
    if (std::none_of(list.begin(), list.end(), [&](const Cover& c) { return c.designee == designee; }))
      list.push_back({designee, to});
  }
}

// A missing status counts as active. This is stricter than hasLiveOwner, which turns away only
// deactivated members.
bool SweepPeople::active(const Json& m) const { return m.value("status", "active") == "active"; }

// The pointer leads into members_ and is valid only while this object lives; it is null for an
// unknown userId.
const Json* SweepPeople::member(const std::string& userId) const {
  auto it = members_.find(userId);
  return it == members_.end() ? nullptr : &it->second;
}

bool SweepPeople::hasLiveOwner(const Json& request) const {
  const Json* m = member(textOf(request, "assignedRao"));
  // an invited successor owns what was handed to them before they first sign in
  if (m == nullptr || m->value("status", "active") == "deactivated") return false;
  // the clerk who logged a request is kept as its owner for their "Mine", but its deadlines
  // are a records officer's (an administrator's own requests stay theirs)
  const auto roles = rolesOf(*m);
  return std::find(roles.begin(), roles.end(), "rao") != roles.end() ||
         std::find(roles.begin(), roles.end(), "tenant-admin") != roles.end();
}

// Without a live owner the notice goes to every active "rao" holder, so a request is not left
// silent when its owner leaves. The set is empty if there is no such holder.
std::set<std::string> SweepPeople::owners(const Json& request) const {
  if (hasLiveOwner(request)) return {textOf(request, "assignedRao")};
  return holders("rao");
}

std::set<std::string> SweepPeople::holders(const std::string& role) const {
  std::set<std::string> out;
  for (const auto& [id, m] : members_) {
    const auto roles = rolesOf(m);
    if (active(m) && std::find(roles.begin(), roles.end(), role) != roles.end()) out.insert(id);
  }
  return out;
}

// A responder whose deptScope is missing or lacks this department is left out; no scope does not
// mean all departments. The at() call cannot throw, since holders returns only keys of members_.
std::set<std::string> SweepPeople::responders(const std::string& deptId) const {
  std::set<std::string> out;
  if (deptId.empty()) return out;
  for (const auto& id : holders("dept-responder")) {
    const Json scope = members_.at(id).value("deptScope", Json::array());
    if (scope.is_array() && std::find(scope.begin(), scope.end(), Json(deptId)) != scope.end()) out.insert(id);
  }
  return out;
}

// The digest is opt-in: a missing morningDigest means no.
std::vector<std::string> SweepPeople::digestReaders() const {
  std::vector<std::string> out;
  for (const auto& [id, m] : members_)
    if (active(m) && m.value("morningDigest", Json(false)) == true) out.push_back(id);
  return out;
}

// Only direct designees are returned; a designee's own cover is not followed.
std::vector<std::string> SweepPeople::coverFor(const std::string& userId) const {
  std::vector<std::string> out;
  if (auto it = cover_.find(userId); it != cover_.end())
    for (const auto& c : it->second) out.push_back(c.designee);
  return out;
}

std::string SweepPeople::coverEnds(const std::string& awayUserId, const std::string& designee) const {
  if (auto it = cover_.find(awayUserId); it != cover_.end())
    for (const auto& c : it->second)
      if (c.designee == designee) return c.toDate;
  return {};
}

// Gives "Name (address)" when both are usable, else the address, else the name, else the userId,
// so the result is empty only if the userId is.
std::string SweepPeople::nameOf(const std::string& userId) const {
  const Json* m = member(userId);
  if (m == nullptr) return userId;
  // it goes into a mail's subject: a name that would break the header is left out
  std::string name = trim(textOf(*m, "displayName")), email = trim(textOf(*m, "email"));
  if (name.find_first_of("\r\n") != std::string::npos) name.clear();
  if (email.find_first_of("\r\n") != std::string::npos) email.clear();
  if (!name.empty() && !email.empty()) return name + " (" + email + ")";
  return !email.empty() ? email : !name.empty() ? name : userId;
}

// Own notices are queued before cover copies, and that order matters: the copies share the
// notice's key, so queue ignores a copy for someone who already has a row. If A and B are
// recipients and B covers A, B keeps the plain notice. A designee covering two recipients gets one
// copy, for the first in set order.
void queueStaffNotice(StaffNotices& notices, const std::string& tenant, const SweepPeople& people,
                      const std::set<std::string>& recipients, const StaffNotice& notice, const std::string& deskOrigin,
                      const std::string& nowIso) {
  auto hello = [&](const std::string& userId) {
    const Json* m = people.member(userId);
    const std::string name = m == nullptr ? "" : trim(textOf(*m, "displayName"));
    return (name.empty() || hasLineBreak(name) ? std::string("Hello,") : "Hello " + name + ",") + "\n\n";
  };
  const std::string settings =
      "\n--\nYou get this e-mail from the records desk. Choose how you hear about your requests in "
      "your notification settings: " +
      deskOrigin + "/settings/notifications\n";
  for (const auto& userId : recipients) {
    StaffNotice n = notice;
    n.userId = userId;
    n.body = hello(userId) + notice.body + settings;
    notices.queue(tenant, n, nowIso);
  }
  // one hop: the designee's copy, unless the same notice already reaches them as their own
  for (const auto& away : recipients)
    for (const auto& designee : people.coverFor(away)) {
      // Starts again from the original notice, so the copy does not pick up the greeting and
      // footer already added for the away member.
      StaffNotice n = notice;
      n.userId = designee;
      n.coveringFor = away;
      n.subject = notice.subject + " (covering for " + people.nameOf(away) + ")";
      n.body = hello(designee) + "You are covering for " + people.nameOf(away) + " until " + people.coverEnds(away, designee) +
               "; this notice is theirs.\n\n" + notice.body + settings;
      notices.queue(tenant, n, nowIso);
    }
}

}  // namespace ledgrove::svc
