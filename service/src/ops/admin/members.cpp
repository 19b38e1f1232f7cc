/*
 * Brings people into an agency and later changes their membership, working on two records linked
 * by userId: the sign-in account in the identity store and the Membership row in the tenant's
 * store. An invitation either re-sends a pending one, reports an existing member, adds an account
 * the agency already has, or makes a new account and mails it a temporary password. That mail goes
 * out after both records exist, so a first invitation that fails there is undone step by step.
 * Deactivating a member can also hand their open requests to a successor, who is checked before
 * the write and changed inside it.
 */
#include "ops/admin/members.h"

#include <algorithm>

#include <ledgrove/deadlines/status_machines.hpp>
#include "core/error.h"
#include "core/util.h"
#include "identity/api.h"
#include "identity/srp.h"
#include "identity/store.h"
#include "mail/letter_mail.h"

namespace ledgrove::svc {

namespace {

// The account service is optional in the call's dependencies; without it the call ends as
// Unavailable instead of following a null pointer.
const StaffAccounts& accounts(const Call& call) {
  if (call.deps.accounts == nullptr)
    throw ServiceError(ErrorKind::Unavailable, "staff accounts are not kept by this service", "Unavailable");
  return *call.deps.accounts;
}

// Reads the whole list, at most 500 rows a round, following p.next until it is empty: 1,200
// members take at least three rounds. A caller inside call.write gets the rows as they stand at
// that point.
std::vector<Json> memberships(const Call& call) {
  std::vector<Json> rows;
  PageRequest page;
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(call.model("Membership"), call.tenant(), page);
    for (auto& r : p.rows)
      if (r.is_object()) rows.push_back(std::move(r));
    if (!p.next) break;
    page.after = p.next;
  }
  return rows;
}

// `email` must already be through normalizeLogin, since only the stored side is normalised here.
// This scans the memberships and answers with the first match.
std::optional<Json> membershipByEmail(const Call& call, const std::string& email) {
  for (auto& m : memberships(call))
    if (normalizeLogin(textOf(m, "email")) == email) return m;
  return std::nullopt;
}

// A missing or null argument gives an empty list, while any other non-list, or an entry that is
// not text, is refused. Entries are trimmed, and blanks and repeats dropped with the first order
// kept: [" rao", "rao", ""] becomes ["rao"].
std::vector<std::string> textList(const Call& call, const char* key) {
  const Json value = call.args.raw(key);
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw badInput(std::string(key) + " must be a list");
  for (const auto& v : value) {
    if (!v.is_string()) throw badInput(std::string(key) + " must be a list of texts");
    const std::string s = trim(v.get<std::string>());
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// Blank entries are already gone here, so a list such as [""] counts as no role and is refused.
// "auditor" is not in assignableRoles(), so it cannot be given this way.
std::vector<std::string> chosenRoles(const Call& call) {
  auto roles = textList(call, "roles");
  for (const auto& r : roles)
    if (std::find(assignableRoles().begin(), assignableRoles().end(), r) == assignableRoles().end())
      throw badInput("role " + r + " cannot be given by invitation");
  if (roles.empty()) throw badInput("choose at least one role");
  return roles;
}

// Unlike roles, an empty list is accepted; one unknown id refuses the whole invitation before
// anything is written.
std::vector<std::string> chosenDepartments(const Call& call) {
  auto ids = textList(call, "deptScope");
  for (const auto& id : ids)
    if (!call.findRow("Department", id)) throw badInput("unknown department " + id);
  return ids;
}

// A membership without a status counts as active, as elsewhere in these handlers. An invited or
// deactivated administrator does not count, so neither can stand in as the last one.
bool activeAdmin(const Json& m) {
  const Json roles = m.value("roles", Json::array());
  return m.value("status", "active") == "active" && roles.is_array() &&
         std::find(roles.begin(), roles.end(), Json("tenant-admin")) != roles.end();
}

// The name goes into the mail's subject, which must stay on one line. A name with a line break is
// treated as no name, and the letter then leaves out its "for" and "of" phrases.
std::string inviteAgencyName(const Call& call) {
  const std::string name = trim(textOf(call.findRow("Tenant", call.tenant()).value_or(Json::object()), "name"));
  return hasLineBreak(name) ? std::string() : name;
}

// A new temporary password for the account, its verifier stored, the password itself
// only in the mail: never in a row, an audit entry or a log.
void mailTemporaryPassword(const Call& call, const std::string& sub, const std::string& email, const std::string& displayName) {
  // Tested before the verifier is touched, so a service without mail leaves the account's present
  // password as it is.
  if (call.deps.mail == nullptr) throw badInput("sending by email is not set up on this service");
  const StaffAccounts& a = accounts(call);
  const std::string password = randomToken(15);
  // The verifier is bound to the pool name and the account's sub as well as the password, so
  // sign-in must use the same two values; the e-mail address plays no part in it.
  auto v = srp::makeVerifier(srp::poolName(a.userPoolId), sub, password);
  // Stored before the letter is sent, so the password already works when the reader gets it.
  a.store.setTemporaryVerifier(sub, v.saltHex, v.verifierHex, call.unixNow());
  const std::string agency = inviteAgencyName(call);
  const std::string where =
      call.deps.linkOrigin != nullptr && !call.deps.linkOrigin->empty() ? " at " + *call.deps.linkOrigin : std::string();
  // Only the first ten characters are kept, the date part of an ISO time, as in 2031-05-09.
  const std::string until =
      isoAt(std::chrono::system_clock::time_point(std::chrono::seconds(call.unixNow() + kTemporaryPasswordSeconds)))
          .substr(0, 10);
  // On a re-send the display name comes from the stored row, not from an argument inviteUser has
  // just checked, so a line break is tested for again here.
  OutgoingLetter m{"invitation-" + uuidV4(),
                   agency,
                   email,
                   hasLineBreak(displayName) ? "" : displayName,
                   "Your sign-in" + (agency.empty() ? std::string() : " for " + agency),
                   "You have been invited to the records desk" + (agency.empty() ? std::string() : " of " + agency) +
                       ".\n\nSign in" + where +
                       " with this e-mail address and the temporary password below. You "
                       "will be asked to choose your own password straight away.\n\nTemporary password: " +
                       password + "\n\nThe temporary password works until " + until +
                       " (UTC). If you did not expect this message, ignore it.\n",
                   rfc5322Date(call.unixNow())};
  // A failed delivery must leave as an exception: inviteUser relies on it to take back the new
  // account and membership.
  const Delivery d = call.deps.mail->deliver(m);
  if (!d.delivered) throw badInput("the invitation e-mail could not be sent: " + d.detail);
}

// A re-send answers true, true, "invited", true; a newly mailed invitation false, false,
// "invited", true; an account added directly false, false, "active", false. For someone already a
// member, canResend is true only while they are still "invited".
Json inviteAnswer(bool alreadyMember, bool canResend, const std::string& status, bool emailSent) {
  return {{"alreadyMember", alreadyMember}, {"canResend", canResend}, {"status", status}, {"emailSent", emailSent}};
}

// Both records must agree that the invitation is pending: the membership is "invited" and the
// account still has to change its password. Without the second test, a re-send could replace a
// password the person chose. The audit entry follows the mail, so a failed delivery is not
// recorded as re-sent.
Json resendInvitation(Call& call, const std::string& email) {
  auto member = membershipByEmail(call, email);
  const std::string notPending = "there is no pending invitation for " + email + " to re-send";
  if (!member || member->value("status", "active") != "invited") throw badInput(notPending);
  const std::string sub = textOf(*member, "userId");
  auto user = accounts(call).store.userBySub(sub);
  if (!user || !user->mustChangePassword || user->tenantId != call.tenant()) throw badInput(notPending);
  mailTemporaryPassword(call, sub, email, textOf(*member, "displayName"));
  call.write([&] { call.audit("member.invite-resent", "", {{"membershipId", (*member)["id"]}, {"email", email}}); });
  return inviteAnswer(true, true, "invited", true);
}

bool holdsRole(const Json& m, const char* role) {
  const Json roles = m.value("roles", Json::array());
  return roles.is_array() && std::find(roles.begin(), roles.end(), Json(role)) != roles.end();
}

std::vector<std::string> textsOf(const Json& row, const char* key) {
  std::vector<std::string> out;
  for (const auto& v : row.value(key, Json::array()))
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// The member a leaving records officer hands their open requests to: someone already in
// the agency (invited or active) who may be made a records officer. Only checked here; the
// role is given in the write that retires the leaver, so a refused turnover changes nobody.
Json turnoverSuccessor(Call& call, const Json& leaver, const std::string& rawEmail) {
  // The checks run from the address to the person, and each throws before the turnover's write
  // begins.
  const std::string email = normalizeLogin(rawEmail);
  const std::string leaverEmail = textOf(leaver, "email");
  if (hasLineBreak(email) || !isSingleMailAddress(email)) throw badInput("successorEmail must be one email address");
  auto successor = membershipByEmail(call, email);
  if (!successor) throw badInput(email + " is not a member yet — invite them first. Nobody was deactivated.");
  if (textOf(*successor, "id") == textOf(leaver, "id") || normalizeLogin(leaverEmail) == email)
    throw badInput("the successor must be a different person than the outgoing RAO");
  if (successor->value("status", "active") == "deactivated")
    throw badInput(email + " is a deactivated member — turnover did not retire " + leaverEmail + ". Reactivate " + email +
                   " (or its role) in the Users table first, or choose a different successor.");
  // the auditor stands apart from the records work it audits, so it is never handed that work
  if (holdsRole(*successor, "auditor"))
    throw badInput(email +
                   " is an auditor, and an auditor is never given records work. The successor can be any other member "
                   "who is not signed out, or someone new to invite. Nobody was deactivated.");
  if (!holdsRole(*successor, "rao") && !accounts(call).store.userBySub(textOf(*successor, "userId")))
    throw badInput(email + " has no account to sign in with — nobody was deactivated");
  // This is a copy read before the write; makeRecordsOfficer builds the new role list from it. An
  // existing records officer passes without the account check, because their access is not changed
  // there.
  return *successor;
}

// Inside the turnover's write: the successor's sign-in and membership gain the records-officer role.
void makeRecordsOfficer(Call& call, const Json& successor) {
  // Nothing to grant, so neither a second "rao" nor an audit entry is made.
  if (holdsRole(successor, "rao")) return;
  std::vector<std::string> roles = textsOf(successor, "roles");
  roles.push_back("rao");
  // The full lists are handed over, not just the addition: a reviewer goes in as ["reviewer",
  // "rao"] with the departments they had. The account and the membership must receive the same
  // roles.
  accounts(call).store.setAccess(textOf(successor, "userId"), roles, textsOf(successor, "deptScope"));
  call.store().update(call.model("Membership"), call.tenant(), {{"id", successor["id"]}, {"roles", roles}}, nullptr);
  call.audit("member.updated", "", {{"membershipId", successor["id"]}, {"email", textOf(successor, "email")}, {"roles", roles}});
}

}  // namespace

// One static list, returned by reference, so the separate begin() and end() calls in chosenRoles
// refer to the same vector.
const std::vector<std::string>& assignableRoles() {
  static const std::vector<std::string> roles = {"tenant-admin",    "rao",       "intake-clerk", "reviewer", "dept-responder",
                                                 "appeals-officer", "supervisor"};
  return roles;
}

Json inviteUser(Call& call) {
  const std::string email = normalizeLogin(call.args.string("email"));
  if (hasLineBreak(email) || !isSingleMailAddress(email)) throw badInput("email must be one email address");
  // A re-send uses only the address; names, roles and departments in the same call are not read.
  if (call.args.flag("resend", false)) return resendInvitation(call, email);

  const std::string displayName = trim(call.args.string("displayName"));
  if (hasLineBreak(displayName) || displayName.size() > 200)
    throw badInput("displayName must be one line of at most 200 characters");
  const auto roles = chosenRoles(call);
  const auto deptScope = chosenDepartments(call);

  // An existing member is reported and left unchanged, even a deactivated one, and the roles just
  // given are not applied. Bringing someone back goes through setMembership.
  if (auto member = membershipByEmail(call, email)) {
    const std::string status = member->value("status", "active");
    return inviteAnswer(true, status == "invited", status, false);
  }

  const StaffAccounts& a = accounts(call);
  Json membership = {{"email", email}, {"roles", roles}, {"deptScope", deptScope}};
  if (!displayName.empty()) membership["displayName"] = displayName;

  if (auto existing = a.store.userByEmail(email)) {
    // one account belongs to one agency; whether another agency has it is not said
    if (existing->tenantId != call.tenant()) throw badInput(email + " cannot be invited to this agency");
    // The person already has an account in this agency but no membership, so they become active at
    // once and no temporary password is mailed.
    membership["userId"] = existing->sub;
    membership["status"] = "active";
    a.store.setAccess(existing->sub, roles, deptScope);
    call.write([&] {
      const Json row = call.store().insertRaw(call.model("Membership"), call.tenant(), membership);
      call.audit("member.added", "", {{"membershipId", row["id"]}, {"email", email}, {"roles", roles}});
    });
    return inviteAnswer(false, false, "active", false);
  }

  IdentityUser user;
  user.sub = uuidV4();
  user.email = email;
  user.tenantId = call.tenant();
  user.roles = roles;
  user.deptScope = deptScope;
  // unusable until the mail below sets the temporary password
  user.saltHex = hexEncode(randomBytes(16));
  user.verifierHex = hexEncode(randomBytes(32));
  // resendInvitation looks for this flag to tell a pending account from one in use.
  user.mustChangePassword = true;
  user.temporarySince = call.unixNow();
  try {
    a.store.addUser(user);
  } catch (const std::invalid_argument&) {
    // Worded like the refusal for another agency's account, so the answer does not show which case
    // it was.
    throw badInput(email + " cannot be invited to this agency");
  }
  membership["userId"] = user.sub;
  membership["status"] = "invited";
  Json row;
  try {
    call.write([&] {
      row = call.store().insertRaw(call.model("Membership"), call.tenant(), membership);
      call.audit("member.invited", "",
                 {{"membershipId", row["id"]}, {"email", email}, {"roles", roles}, {"deptScope", deptScope}});
    });
    // Sent once the write has finished, so a failure here no longer rolls the membership back; the
    // handler below removes it. The account must exist already, as its verifier is replaced in
    // this call.
    mailTemporaryPassword(call, user.sub, email, displayName);
  } catch (...) {
    // an invitation nobody received could never be used: nothing of it is kept
    if (row.is_object())
      call.write([&] { call.store().remove(call.model("Membership"), call.tenant(), row["id"].get<std::string>(), nullptr); });
    // A leftover account would be found by userByEmail on the next try, and the person would be
    // made active without ever receiving a password.
    a.store.removeUser(user.sub);
    throw;
  }
  return inviteAnswer(false, false, "invited", true);
}

// Changes one setting per call: the status, or one of the two mail preferences. Arguments and
// successor are judged first; the last-administrator rule is judged inside the write, where the
// update, audit entries and hand-off follow.
Json setMembership(Call& call) {
  const std::string id = call.args.string("membershipId");
  const Json member = call.requireRow("Membership", id);
  // Counts the settings present: status together with morningDigest gives 2 and is refused, as is
  // a call with none.
  int given = 0;
  for (const char* key : {"status", "emailNotifications", "morningDigest"}) given += call.args.has(key) ? 1 : 0;
  if (given != 1) throw badInput("give exactly one of status, emailNotifications or morningDigest");

  const bool handOff = call.args.has("successorEmail");
  if (handOff && call.args.string("status") != "deactivated") throw badInput("successorEmail goes only with status deactivated");
  // Null without a hand-off, so it may be read only where handOff is true.
  const Json successor = handOff ? turnoverSuccessor(call, member, call.args.string("successorEmail")) : Json();

  Json patch = {{"id", id}};
  Json payload = {{"membershipId", id}, {"email", textOf(member, "email")}};
  if (call.args.has("status")) {
    const std::string status = call.args.string("status");
    const std::string current = member.value("status", "active");
    if (status != "active" && status != "deactivated") throw badInput("status must be active or deactivated");
    // An invited member can still be deactivated, and a deactivated one made active again.
    if (status == "active" && current == "invited") throw badInput("an invited member becomes active by signing in");
    patch["status"] = status;
    payload["from"] = current;
    payload["to"] = status;
  } else {
    for (const char* key : {"emailNotifications", "morningDigest"}) {
      if (!call.args.has(key)) continue;
      const Json v = call.args.raw(key);
      if (!v.is_boolean()) throw badInput(std::string(key) + " must be true or false");
      patch[key] = v;
      payload[key] = v;
    }
  }
  Json row;
  std::size_t handedOff = 0;
  call.write([&] {
    // judged inside the write, so two administrators retiring each other cannot both pass
    if (patch.value("status", "") == "deactivated") {
      // Read afresh, because `member` was fetched before the write and may be out of date.
      const auto all = memberships(call);
      const auto self = std::find_if(all.begin(), all.end(), [&](const Json& m) { return textOf(m, "id") == id; });
      // With active administrators A and B, retiring A finds B and passes; retiring B afterwards
      // finds nobody and is refused. Someone who is not an active administrator is never held back
      // by this rule.
      const bool another =
          std::any_of(all.begin(), all.end(), [&](const Json& m) { return textOf(m, "id") != id && activeAdmin(m); });
      if (self != all.end() && activeAdmin(*self) && !another)
        throw badInput(textOf(member, "email") +
                       " is the agency's last active administrator — make someone else an administrator first");
    }
    row = call.store().update(call.model("Membership"), call.tenant(), patch, nullptr);
    call.audit("member.updated", "", payload);
    // Leaves only the lambda, ending the write for a plain status or preference change.
    if (!handOff) return;
    makeRecordsOfficer(call, successor);
    // in the same write: the leaver's open requests become the successor's
    const std::string from = textOf(member, "userId"), to = textOf(successor, "userId");
    Json moved = Json::array();
    for (const Json& r : call.store().listAll(call.model("Request"), call.tenant())) {
      // A request without a status is judged as "intake". An empty `from` moves nothing; otherwise
      // a leaver without a userId would match the requests assigned to no one.
      const std::string status = textOf(r, "status");
      if (from.empty() || textOf(r, "assignedRao") != from || !deadlines::isOpenRequestStatus(status.empty() ? "intake" : status))
        continue;
      call.store().update(call.model("Request"), call.tenant(), {{"id", r["id"]}, {"assignedRao", to}}, nullptr);
      // The ids go into the audit entry, which thus names the exact requests that changed hands;
      // their number is returned to the caller.
      moved.push_back(r["id"]);
    }
    handedOff = moved.size();
    call.audit("member.handed-off", "",
               {{"membershipId", id},
                {"email", textOf(member, "email")},
                {"successorMembershipId", successor["id"]},
                {"successorEmail", textOf(successor, "email")},
                {"requests", moved}});
  });
  // Built from the updated row, with defaults for fields never set: notifications count as on
  // unless stored as false, the digest as off unless stored as true.
  Json reply = {{"id", id},
                {"status", row.value("status", "active")},
                {"emailNotifications", row.value("emailNotifications", Json(true)) != false},
                {"morningDigest", row.value("morningDigest", Json(false)) == true}};
  // Present only for a turnover, where 0 means the leaver had no open requests to pass on.
  if (handOff) reply["handedOff"] = handedOff;
  return reply;
}

}  // namespace ledgrove::svc
