#pragma once
// The staff the deadline sweep writes and mails to, as one tenant's memberships and away
// cover stand on one day: who owns a request, who holds a role, who covers for whom.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "domain/staff_notices.h"
#include "store/model_store.h"

namespace ledgrove::svc {

class SweepPeople {
 public:
  // The tenant's memberships and coverage rules; `today` is the agency's date.
  SweepPeople(const std::vector<Json>& memberships, const std::vector<Json>& coverageRules, const std::string& today);

  // A request's owner when its `assignedRao` names a records officer or administrator who
  // has not left; otherwise (nobody owns it, it came through the portal or an import, a
  // clerk logged it, or its owner was deactivated) every active records officer.
  std::set<std::string> owners(const Json& request) const;
  // Whether the request counts as owned by its `assignedRao` (false: it is the officers').
  bool hasLiveOwner(const Json& request) const;
  // Active members holding the role.
  std::set<std::string> holders(const std::string& role) const;
  // Active department responders whose scope holds the department.
  std::set<std::string> responders(const std::string& deptId) const;
  // Active members whose morning digest is on.
  std::vector<std::string> digestReaders() const;
  // The designees covering for the member today (one hop: a designee's own cover is not followed).
  std::vector<std::string> coverFor(const std::string& userId) const;

  const Json* member(const std::string& userId) const;
  // "Name (email)", the e-mail alone, or the user id.
  std::string nameOf(const std::string& userId) const;
  // The last day of the cover the designee gives the away member today.
  std::string coverEnds(const std::string& awayUserId, const std::string& designee) const;

 private:
  bool active(const Json& m) const;
  std::map<std::string, Json> members_;  // by userId
  struct Cover {
    std::string designee, toDate;
  };
  std::map<std::string, std::vector<Cover>> cover_;  // away userId → rules in force today
};

std::vector<std::string> rolesOf(const Json& membership);

// Queues the notice for each recipient, greeted by name and ending in where to change how
// they hear, and a copy for whoever covers for them today. `deskOrigin` opens the links.
void queueStaffNotice(StaffNotices& notices, const std::string& tenant, const SweepPeople& people,
                      const std::set<std::string>& recipients, const StaffNotice& notice, const std::string& deskOrigin,
                      const std::string& nowIso);

}  // namespace ledgrove::svc
