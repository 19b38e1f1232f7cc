/*
 * Serves a member's request deadlines as an iCalendar document to whoever holds the feed's
 * address, and lets that member create, replace or remove the address. setCalendarFeed writes a
 * calendar_feeds row and hands out the address; serveCalendarFeed splits a path back into feed id
 * and secret, finds the row and checks the secret against its hash. It then loads the membership,
 * narrows the tenant's requests to what that member may read and turns them into dated events.
 * migrateCalendarFeeds must have run before either of them touches the table.
 */
#include "ops/notifications/calendar_feed.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <set>

#include "core/error.h"
#include "core/util.h"
#include "domain/icalendar.h"
#include "ops/notifications/handlers.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

namespace {

// Used both to recognise a path and to build the address, so the two can't drift apart. The
// closing slash matters: the feed id starts right after it.
constexpr const char* kFeedPrefix = "/calendar/";
// These statuses gate the response deadline only. An appeal deadline is listed whatever the
// request's status.
const std::set<std::string> kOpenStatuses{"intake", "routed", "assembling", "responded"};

struct FeedRow {
  std::string tenant, membershipId, secretHash;
};

// Searches by feed id alone, because the path names no tenant; the tenant used for all later reads
// comes from this row.
std::optional<FeedRow> findFeed(ConnectionPool& pool, const std::string& feedId) {
  auto db = pool.acquire();
  auto st = db->prepare("SELECT tenant_id, membership_id, secret_hash FROM calendar_feeds WHERE feed_id = ?");
  st.bind(1, feedId);
  if (!st.step()) return std::nullopt;
  return FeedRow{st.text(0), st.text(1), st.text(2)};
}

bool hasFeed(ConnectionPool& pool, const std::string& tenant, const std::string& membershipId) {
  auto db = pool.acquire();
  auto st = db->prepare("SELECT 1 FROM calendar_feeds WHERE tenant_id = ? AND membership_id = ?");
  st.bindAll({tenant, membershipId});
  return st.step();
}

// Deleting where there is no row is no error, so a first rotate can call this too.
void dropFeed(ConnectionPool& pool, const std::string& tenant, const std::string& membershipId) {
  auto db = pool.acquire();
  auto st = db->prepare("DELETE FROM calendar_feeds WHERE tenant_id = ? AND membership_id = ?");
  st.bindAll({tenant, membershipId});
  st.step();
}

// The table allows one row per tenant and membership, so an earlier feed must be dropped first or
// the insert breaks the UNIQUE rule.
void putFeed(ConnectionPool& pool, const std::string& feedId, const FeedRow& row, std::int64_t now) {
  auto db = pool.acquire();
  auto st = db->prepare(
      "INSERT INTO calendar_feeds (feed_id, tenant_id, membership_id, secret_hash, created_at) VALUES (?, ?, ?, ?, ?)");
  st.bindAll({feedId, row.tenant, row.membershipId, row.secretHash, now});
  st.step();
}

// A missing or non-array field gives an empty list, and entries that aren't strings are skipped.
std::vector<std::string> rowTextList(const Json& row, const char* field) {
  std::vector<std::string> out;
  auto it = row.find(field);
  if (it == row.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// The membership as the caller it stands for: the feed reads what that user could read.
Principal memberAsCaller(const std::string& tenant, const Json& membership) {
  Principal p;
  p.kind = Principal::Kind::User;
  p.tenantId = tenant;
  p.sub = p.username = textOf(membership, "userId");
  for (const auto& r : rowTextList(membership, "roles")) p.roles.insert(r);
  p.deptScope = rowTextList(membership, "deptScope");
  return p;
}

// Formats in UTC, as the closing Z promises: 0 gives "19700101T000000Z". That is 16 characters and
// a terminator, which fits the 20 bytes.
std::string stampOf(std::int64_t unix) {
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[20];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
  return out;
}

// The same lines as the tray's deadline roll-up: an open request's response deadline
// (substantive when set, else initial), and an appealed request's appeal deadline.
std::vector<CalendarEvent> deadlineEvents(const std::vector<Json>& requests, const std::string& origin) {
  std::vector<CalendarEvent> events;
  for (const auto& r : requests) {
    const std::string id = textOf(r, "id");
    const std::string reference = textOf(r, "displayId").empty() ? id : textOf(r, "displayId");
    const std::string who = trim(textOf(r, "requesterName"));
    const std::string from = who.empty() ? "" : " from " + who;
    // With no origin the event has no link, and its description leaves out the "Open the request"
    // line.
    const std::string url = origin.empty() ? "" : origin + "/requests/" + id;
    const std::string open = url.empty() ? "" : "\n\nOpen the request: " + url;
    if (kOpenStatuses.count(textOf(r, "status"))) {
      // The substantive date replaces the initial one, so a request with both gets one response
      // event; with neither it gets none. An appealed request can add a second event, kept apart
      // by the "-appeal" suffix.
      const bool substantive = !textOf(r, "substantiveResponseDue").empty();
      const std::string due = substantive ? textOf(r, "substantiveResponseDue") : textOf(r, "initialResponseDue");
      if (!due.empty())
        events.push_back({id + "-response@ledgrove", due, "Response due: " + reference + (who.empty() ? "" : " — " + who),
                          std::string(substantive ? "The statutory response deadline" : "The statutory acknowledgment deadline") +
                              " of request " + reference + from + "." + open,
                          url});
    }
    if (r.value("appealed", false) == true && !textOf(r, "appealWindowEnds").empty())
      events.push_back({id + "-appeal@ledgrove", textOf(r, "appealWindowEnds"),
                        "Appeal deadline: " + reference + (who.empty() ? "" : " — " + who),
                        "The appeal deadline of request " + reference + from + "." + open, url});
  }
  return events;
}

}  // namespace

void migrateCalendarFeeds(ConnectionPool& pool) {
  auto db = pool.acquire();
  Transaction tx(*db);
  db->exec(
      "CREATE TABLE IF NOT EXISTS calendar_feeds (feed_id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL,"
      " membership_id TEXT NOT NULL, secret_hash TEXT NOT NULL, created_at INTEGER NOT NULL,"
      " UNIQUE (tenant_id, membership_id))");
  tx.commit();
}

bool isCalendarFeedPath(const std::string& path) { return path.rfind(kFeedPrefix, 0) == 0; }

FeedAnswer serveCalendarFeed(ModelStore& store, const Introspection& model, const std::string& path,
                             const std::string& linkOrigin, std::int64_t now) {
  // Built once and returned from every refusal, so a malformed path, an unknown feed, a wrong
  // secret and a deactivated member all get the same 404 and body.
  FeedAnswer refused;
  refused.body = "Not found\n";
  if (!isCalendarFeedPath(path)) return refused;
  const std::string rest = path.substr(std::string(kFeedPrefix).size());
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return refused;
  const std::string feedId = rest.substr(0, slash);
  std::string secret = rest.substr(slash + 1);
  constexpr std::string_view kSuffix = ".ics";
  // The <= also refuses a bare ".ics" with no secret before it. For "abc/XYZ.ics" the feed id is
  // "abc" and the secret becomes "XYZ".
  if (secret.size() <= kSuffix.size() || secret.compare(secret.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return refused;
  secret.resize(secret.size() - kSuffix.size());
  // The lengths are bounded before the database lookup and the hash, so an overlong path costs
  // neither.
  if (feedId.empty() || feedId.size() > 64 || secret.size() > 128 || secret.find('/') != std::string::npos) return refused;

  const auto feed = findFeed(store.pool(), feedId);
  // an unknown feed still pays for the comparison, so timing tells no more than the answer
  const std::string expected = feed ? feed->secretHash : std::string(64, '0');
  const bool matches = constantTimeEqual(hexEncode(sha256(secret)), expected);
  if (!feed || !matches) return refused;

  const auto membership = store.get(*model.model("Membership"), feed->tenant, feed->membershipId);
  // The membership is read on each fetch, so deactivating a member closes the feed even while its
  // row remains.
  if (!membership || textOf(*membership, "status") == "deactivated") return refused;
  const Principal member = memberAsCaller(feed->tenant, *membership);
  const ModelDef& requests = *model.model("Request");
  // No scope means the member reads every request of the tenant. Otherwise shape decides for each
  // row: no result drops the request, and a result replaces the row, so events are built from the
  // shaped copy.
  auto scope = DeptReadScope::of(store, model, member);
  std::vector<Json> visible;
  for (auto& r : store.listAll(requests, feed->tenant)) {
    if (!scope) {
      visible.push_back(std::move(r));
    } else if (auto shaped = scope->shape(requests, r)) {
      visible.push_back(std::move(*shaped));
    }
  }
  const Json tenant = store.get(*model.model("Tenant"), feed->tenant, feed->tenant).value_or(Json::object());
  const std::string agency = trim(textOf(tenant, "name"));
  CalendarDocument doc{agency.empty() ? "Ledgrove deadlines" : "Ledgrove deadlines — " + agency, stampOf(now),
                       deadlineEvents(visible, linkOrigin)};
  return {200, buildICalendar(doc)};
}

// The first rotate also creates the feed. Disabling succeeds, and is audited, even when there was
// none.
Json setCalendarFeed(Call& call) {
  const std::string op = call.args.string("op");
  if (op != "status" && op != "rotate" && op != "disable") throw badInput("op must be status, rotate or disable");
  const auto membership = callerMembership(call);
  if (!membership) throw notFound("Membership for this account");
  const std::string membershipId = membership->value("id", "");
  ConnectionPool& pool = call.store().pool();

  if (op == "status") return Json{{"enabled", hasFeed(pool, call.tenant(), membershipId)}};
  if (op == "disable") {
    call.write([&] {
      dropFeed(pool, call.tenant(), membershipId);
      call.audit("calendar-feed.disabled", "", {{"membershipId", membershipId}});
    });
    return Json{{"enabled", false}};
  }
  // Checked only after status and disable have returned, so a feed can still be looked up or
  // removed on a service that has no origin to build addresses from.
  const std::string origin = call.deps.ownOrigin == nullptr ? std::string() : *call.deps.ownOrigin;
  if (origin.empty())
    throw ServiceError(ErrorKind::Unavailable, "calendar feeds are not served by this service", "NotImplemented");
  const std::string feedId = randomToken(16);
  const std::string secret = randomToken(32);
  call.write([&] {
    // the old address stops working in the same write that makes the new one
    dropFeed(pool, call.tenant(), membershipId);
    putFeed(pool, feedId, {call.tenant(), membershipId, hexEncode(sha256(secret))}, call.unixNow());
    call.audit("calendar-feed.rotated", "", {{"membershipId", membershipId}});
  });
  // The secret appears only in this answer, as the table holds just its hash. A user who loses the
  // address must rotate to get a new one, which ends the old.
  return Json{{"enabled", true}, {"url", origin + kFeedPrefix + feedId + "/" + secret + ".ics"}};
}

}  // namespace ledgrove::svc
