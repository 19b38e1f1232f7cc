/*
 * Keeps outgoing staff mail as rows of a SQLite table and works through them in sweeps. Rows enter
 * as 'pending' through queue, or as 'merged' through standIn, which holds a key without ever
 * mailing it. deliverDue takes the pending rows, tests each against the current membership,
 * request and quiet hours, and claims it as 'sending' before the mailer sees it. From there a row
 * becomes 'sent' or 'failed', or returns to 'pending' for another try; a row that fails a test
 * becomes 'dropped'. Only 'pending' is ever selected for sending, so every other state keeps a
 * notice from going out.
 */
#include "domain/staff_notices.h"

#include <iostream>
#include <map>
#include <stdexcept>

#include <ledgrove/deadlines/status_machines.hpp>
#include <ledgrove/deadlines/tenant_calendar.hpp>
#include <ledgrove/deadlines/zoned_time.hpp>
#include "core/util.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// a relay that keeps refusing: the notice is given up after this many tries
constexpr int kNoticeAttempts = 5;

// These words are stored in the kind column, and deliverDue compares against "urgent" and "digest"
// literally, so a spelling changed here must change there too.
const char* noticeKindName(NoticeKind k) {
  switch (k) {
    case NoticeKind::Urgent: return "urgent";
    case NoticeKind::Digest: return "digest";
    default: return "routine";
  }
}

// Minutes since midnight, from exactly five characters: "07:30" gives 7 * 60 + 30 = 450, while
// "7:30" and "24:00" give nothing. The length is checked first, which keeps the fixed indexes
// below in range.
std::optional<int> minutesOfDay(const std::string& hhmm) {
  if (hhmm.size() != 5 || hhmm[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u})
    if (hhmm[i] < '0' || hhmm[i] > '9') return std::nullopt;
  const int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0'), m = (hhmm[3] - '0') * 10 + (hhmm[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

}  // namespace

bool inQuietHours(const Json& membership, const std::string& instantIso, const std::string& fallbackZone) {
  const auto start = minutesOfDay(textOf(membership, "quietHoursStart"));
  const auto end = minutesOfDay(textOf(membership, "quietHoursEnd"));
  // A missing or malformed time switches quiet hours off, so a bad setting lets mail through
  // instead of holding it.
  if (!start || !end || *start == *end) return false;
  std::string zone = trim(textOf(membership, "quietHoursTz"));
  if (zone.empty() || !dl::isValidTimeZone(zone)) zone = fallbackZone;
  auto local = dl::instantToZonedTime(instantIso, zone);
  // An instant that cannot be converted counts as outside the quiet hours.
  if (!local) return false;
  const int m = local.value().minutes;
  // The start minute is inside the window and the end minute is outside. For 22:00 to 07:00, start
  // is 1320 and end is 420, so the second form applies: 23:15 (1395) is quiet, 06:59 (419) is
  // quiet, and 07:00 (420) is not.
  return *start < *end ? (m >= *start && m < *end) : (m >= *start || m < *end);
}

std::string agencySenderName(const Json& tenantRow) {
  Json head = tenantRow.value("letterheadJson", Json(nullptr));
  // The letterhead may be an object or a string holding JSON. Parsing with exceptions off turns
  // broken text into a value that is not an object, so the name falls back to the tenant's own.
  if (head.is_string()) head = Json::parse(head.get<std::string>(), nullptr, false);
  std::string name = head.is_object() ? textOf(head, "agencyName") : "";
  if (trim(name).empty()) name = textOf(tenantRow, "name");
  // stored settings are not the caller's, but they still go into a header
  return hasLineBreak(name) ? std::string() : trim(name);
}

// The store, the model and the mailer are kept by reference or pointer, so they must outlive this
// object. A null mailer is allowed: notices are still queued, but deliverDue leaves them all
// pending. Construct it before any sweep runs, because the update below takes every 'sending' row
// for a leftover of an earlier run.
StaffNotices::StaffNotices(ModelStore& store, const Introspection& model, const LetterMail* mail)
    : store_(store), model_(model), mail_(mail) {
  auto db = store_.pool().acquire();
  db->exec(
      "CREATE TABLE IF NOT EXISTS staff_notices (tenant TEXT NOT NULL, notice_key TEXT NOT NULL, user_id TEXT NOT NULL,"
      " kind TEXT NOT NULL, covering_for TEXT NOT NULL DEFAULT '', request_id TEXT NOT NULL DEFAULT '',"
      " subject TEXT NOT NULL, body TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'pending',"
      " attempts INTEGER NOT NULL DEFAULT 0, detail TEXT NOT NULL DEFAULT '', queued_at TEXT NOT NULL,"
      " sent_at TEXT, PRIMARY KEY (tenant, notice_key, user_id))");
  // a notice that was being handed to the mailer when the service stopped may have gone
  // out: it is never sent a second time
  db->exec(
      "UPDATE staff_notices SET state = 'unsure', detail = 'the service stopped while it was being sent'"
      " WHERE state = 'sending'");
}

bool StaffNotices::queue(const std::string& tenant, const StaffNotice& n, const std::string& nowIso) {
  auto db = store_.pool().acquire();
  auto st = db->prepare(
      "INSERT OR IGNORE INTO staff_notices (tenant, notice_key, user_id, kind, covering_for, request_id, subject, body,"
      " queued_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  st.bindAll(
      {tenant, n.key, n.userId, std::string(noticeKindName(n.kind)), n.coveringFor, n.requestId, n.subject, n.body, nowIso});
  st.step();
  // The primary key makes a repeated insert a no-op, so one changed row means the notice is new. A
  // row in any state blocks the key, including one written by standIn. The count must be read from
  // the same connection that ran the insert.
  return db->changes() == 1;
}

// True for a row in any state, so a dropped, failed or merged notice counts as queued as well.
bool StaffNotices::queued(const std::string& tenant, const std::string& key, const std::string& userId) {
  auto db = store_.pool().acquire();
  auto st = db->prepare("SELECT 1 FROM staff_notices WHERE tenant = ? AND notice_key = ? AND user_id = ?");
  st.bindAll({tenant, key, userId});
  return st.step();
}

// Occupies the key with an empty 'merged' row, after which queue returns false for the same key
// and recipient. If a row is already there, it is left as it is.
void StaffNotices::standIn(const std::string& tenant, const std::string& key, const std::string& userId,
                           const std::string& nowIso) {
  auto db = store_.pool().acquire();
  auto st = db->prepare(
      "INSERT OR IGNORE INTO staff_notices (tenant, notice_key, user_id, kind, subject, body, state, queued_at)"
      " VALUES (?, ?, ?, 'urgent', '', '', 'merged', ?)");
  st.bindAll({tenant, key, userId, nowIso});
  st.step();
}

std::vector<StaffNotices::Row> StaffNotices::rows(const std::string& tenant) {
  std::vector<Row> out;
  auto db = store_.pool().acquire();
  auto st = db->prepare(
      "SELECT tenant, notice_key, user_id, state, covering_for, subject, detail FROM staff_notices WHERE tenant = ?"
      " ORDER BY rowid");
  st.bind(1, tenant);
  while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6)});
  return out;
}

std::size_t StaffNotices::deliverDue(std::chrono::system_clock::time_point now) {
  if (mail_ == nullptr) return 0;
  const std::string nowIso = isoAt(now);
  struct Pending {
    std::string tenant, key, userId, kind, subject, body, requestId;
    std::int64_t attempts;
  };
  // The pending rows are read in full first, so the updates and store reads in the loop do not run
  // inside an open SELECT. A row put back to 'pending' below is therefore not tried again in this
  // sweep.
  std::vector<Pending> pending;
  {
    auto db = store_.pool().acquire();
    auto st = db->prepare(
        "SELECT tenant, notice_key, user_id, kind, subject, body, request_id, attempts FROM staff_notices"
        " WHERE state = 'pending' ORDER BY rowid");
    while (st.step())
      pending.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6), st.int64(7)});
  }
  // Writes a row's outcome. The attempts value replaces the stored one: drops pass it unchanged,
  // and actual tries pass it plus one. sent_at stays null for every state but 'sent'.
  auto settle = [&](const Pending& p, const std::string& state, const std::string& detail, std::int64_t attempts) {
    auto db = store_.pool().acquire();
    auto st = db->prepare(
        "UPDATE staff_notices SET state = ?, detail = ?, attempts = ?, sent_at = ? WHERE tenant = ? AND notice_key = ?"
        " AND user_id = ?");
    st.bindAll({state, detail, attempts, state == "sent" ? SqlValue(nowIso) : SqlValue(nullptr), p.tenant, p.key, p.userId});
    st.step();
  };

  std::map<std::string, std::map<std::string, Json>> membersOf;  // tenant → userId → membership
  std::map<std::string, Json> tenants;
  std::size_t sent = 0;
  for (const Pending& p : pending) {
    // Tenant and memberships are loaded once per sweep, at the tenant's first notice, so a setting
    // changed during the sweep may count only from the next one. A missing tenant row becomes an
    // empty object, which the lookups below can read.
    if (!tenants.count(p.tenant)) {
      tenants[p.tenant] = store_.get(*model_.model("Tenant"), p.tenant, p.tenant).value_or(Json::object());
      auto& byUser = membersOf[p.tenant];
      for (Json& m : store_.listAll(*model_.model("Membership"), p.tenant)) {
        const std::string userId = textOf(m, "userId");
        byUser[userId] = std::move(m);
      }
    }
    const Json& tenant = tenants[p.tenant];
    const auto& byUser = membersOf[p.tenant];
    const auto member = byUser.find(p.userId);
    if (member == byUser.end() || member->second.value("status", "active") == "deactivated") {
      settle(p, "dropped", "the recipient is no longer a member", p.attempts);
      continue;
    }
    const Json& m = member->second;
    // A missing switch counts as on. Urgent notices obey it too; only the digest skips this test.
    if (p.kind != "digest" && m.value("emailNotifications", Json(true)) == false) {
      settle(p, "dropped", "the recipient turned e-mail notifications off", p.attempts);
      continue;
    }
    const std::string to = trim(textOf(m, "email"));
    if (hasLineBreak(to) || !isSingleMailAddress(to)) {
      settle(p, "dropped", "the recipient has no usable e-mail address", p.attempts);
      continue;
    }
    // a reminder held by quiet hours whose request was answered or closed meanwhile is moot
    // (an appeal's decision is due whatever the request's own status)
    if (p.kind != "digest" && !p.requestId.empty() && p.key.find("|appeal|") == std::string::npos) {
      const auto request = store_.get(*model_.model("Request"), p.tenant, p.requestId);
      // An empty status does not drop the notice; only a status that is present and not open does.
      const std::string status = request ? textOf(*request, "status") : std::string("gone");
      if (!status.empty() && !dl::isOpenRequestStatus(status)) {
        settle(p, "dropped", "the request is no longer open", p.attempts);
        continue;
      }
    }
    // No due time is stored: the row simply stays 'pending' with its attempts untouched, and each
    // later sweep asks again.
    if (p.kind != "urgent" && inQuietHours(m, nowIso, dl::tenantTimeZone(tenant)))
      continue;  // goes at the end of the quiet hours

    {
      // claimed first: two sweeps, or a crash after the hand-off, never send it twice
      auto db = store_.pool().acquire();
      auto st = db->prepare(
          "UPDATE staff_notices SET state = 'sending' WHERE tenant = ? AND notice_key = ? AND user_id = ? AND state = 'pending'");
      st.bindAll({p.tenant, p.key, p.userId});
      st.step();
      // No changed row means the notice left 'pending' after the list was read, so it belongs to
      // someone else now.
      if (db->changes() != 1) continue;
    }
    const std::string name = trim(textOf(m, "displayName"));
    // The identifier is new for each try, so a retry does not reuse the earlier one. A display
    // name with a line break is left blank, since the address alone is enough to deliver.
    OutgoingLetter letter{"notice-" + uuidV4(),
                          agencySenderName(tenant),
                          to,
                          hasLineBreak(name) ? "" : name,
                          p.subject,
                          p.body,
                          rfc5322Date(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count())};
    Delivery d;
    try {
      d = mail_->deliver(letter);
    } catch (const std::invalid_argument& e) {
      // the message itself cannot be built (a header the mailer refuses): no later pass can send it
      std::cerr << "ledgrove-service: a staff notice can never be sent: " << e.what() << "\n";
      // Settled as 'failed' at once, whatever the number of tries. This handler must stay above
      // the std::exception one, which would otherwise catch the same error and have it retried.
      settle(p, "failed", e.what(), p.attempts + 1);
      continue;
    } catch (const std::exception& e) {
      d = {false, e.what()};
    }
    if (d.delivered) {
      settle(p, "sent", "", p.attempts + 1);
      ++sent;
    } else {
      std::cerr << "ledgrove-service: a staff notice could not be sent: " << d.detail << "\n";
      // With a limit of 5, a row read with attempts 3 is stored as 4 and stays 'pending'; one read
      // with 4 reaches 5 and becomes 'failed'.
      settle(p, p.attempts + 1 >= kNoticeAttempts ? "failed" : "pending", d.detail, p.attempts + 1);
    }
  }
  return sent;
}

}  // namespace ledgrove::svc
