/*
 * Keeps the operator's announcements in one SQLite table and lists those a tenant should see now.
 * Adding trims and checks the input, turns the expiry into epoch seconds and stores it both as
 * that number and as text. Listing compares the number with the caller's clock and hands back the
 * text. An empty tenant_id marks a row meant for every agency.
 */
#include "domain/announcements.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "core/util.h"
#include "model/introspection.h"

namespace ledgrove::svc {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxTitle = 200, kMaxMessage = 2000;

// Milliseconds are written as .000 because the instant holds whole seconds; this gives expiresAt
// the same shape as createdAt.
std::string isoAtSeconds(std::int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

// The limit counts bytes, not characters: 200 two-byte letters make 400 bytes and are too long for
// a title. Callers trim first, so a value of blanks alone is refused as empty.
void checkText(const std::string& value, const char* name, std::size_t max) {
  if (value.empty()) throw std::invalid_argument(std::string("--") + name + " must not be empty");
  if (value.size() > max || !isValidUtf8(value))
    throw std::invalid_argument(std::string("--") + name + " must be text of at most " + std::to_string(max) + " bytes");
}

}  // namespace

std::optional<std::int64_t> parseIsoInstant(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n stores how many characters were read and is not counted in the result, hence 6. Requiring
  // 19 refuses short fields: 2026-3-01T17:00:00 stops at 18.
  if (text.size() > 40 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
      used != 19)
    return std::nullopt;
  std::size_t i = 19;
  if (i < text.size() && text[i] == '.') {
    ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    // A fraction needs at least one digit after the point; its digits are skipped, so the result
    // is cut to whole seconds.
    if (digits == 0) return std::nullopt;
  }
  std::int64_t offset = 0;
  const std::string zone = text.substr(i);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
             std::isdigit(static_cast<unsigned char>(zone[1])) && std::isdigit(static_cast<unsigned char>(zone[2])) &&
             std::isdigit(static_cast<unsigned char>(zone[4])) && std::isdigit(static_cast<unsigned char>(zone[5]))) {
    const int oh = std::stoi(zone.substr(1, 2)), om = std::stoi(zone.substr(4, 2));
    if (oh > 14 || om > 59) return std::nullopt;
    // Local time is UTC plus the offset, so the offset is subtracted at the end: 12:00:00-05:00
    // gives -18000, and the instant is 17:00:00Z.
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;  // a time without its zone means different instants on different machines
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // timegm would quietly turn April 31 into May 1, so impossible dates must be refused before it.
  // The table allows February 29, and the leap test then refuses it in years such as 2100.
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return std::int64_t(timegm(&tm)) - offset;
}

void migrateAnnouncements(ConnectionPool& pool) {
  auto db = pool.acquire();
  // Harmless to repeat, since an existing table is left as it is; addAnnouncement relies on that
  // and calls it before each insert.
  db->exec(
      "CREATE TABLE IF NOT EXISTS service_announcements (id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL,"
      " severity TEXT NOT NULL, title TEXT NOT NULL, message TEXT NOT NULL, expires_unix INTEGER,"
      " expires_at TEXT, created_at TEXT NOT NULL)");
}

json addAnnouncement(ModelStore& store, const NewAnnouncement& in) {
  NewAnnouncement a = in;
  a.title = trim(a.title, " \t\r\n");
  a.message = trim(a.message, " \t\r\n");
  const auto& enums = embeddedIntrospection().enums;
  auto severities = enums.find("AnnouncementSeverity");
  // The allowed severities come from the embedded model; if it lacks the enum, every severity is
  // refused.
  if (severities == enums.end() ||
      std::find(severities->second.begin(), severities->second.end(), a.severity) == severities->second.end())
    throw std::invalid_argument("--severity must be one of info, warn, critical");
  checkText(a.title, "title", kMaxTitle);
  checkText(a.message, "message", kMaxMessage);
  if (!a.tenantId.empty() && !store.get(*embeddedIntrospection().model("Tenant"), a.tenantId, a.tenantId))
    throw std::invalid_argument("no tenant " + a.tenantId);
  std::optional<std::int64_t> expires;
  if (!a.expiresAt.empty()) {
    expires = parseIsoInstant(a.expiresAt);
    if (!expires) throw std::invalid_argument("--expires must be a date and time with its zone, e.g. 2026-03-01T17:00:00Z");
  }
  migrateAnnouncements(store.pool());
  json row = {{"id", uuidV4()},       {"severity", a.severity}, {"title", a.title},
              {"message", a.message}, {"expiresAt", nullptr},   {"createdAt", isoNow()}};
  // The row takes its expiry text from the parsed instant, so an expiry typed with an offset is
  // stored and returned in UTC.
  if (expires) row["expiresAt"] = isoAtSeconds(*expires);
  auto db = store.pool().acquire();
  auto st = db->prepare(
      "INSERT INTO service_announcements (id, tenant_id, severity, title, message, expires_unix, expires_at,"
      " created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  st.bindAll({row["id"].get<std::string>(), a.tenantId, a.severity, a.title, a.message,
              expires ? SqlValue(*expires) : SqlValue(nullptr),
              expires ? SqlValue(row["expiresAt"].get<std::string>()) : SqlValue(nullptr), row["createdAt"].get<std::string>()});
  st.step();
  return row;
}

json activeAnnouncements(ConnectionPool& pool, const std::string& tenantId, std::int64_t now) {
  auto db = pool.acquire();
  auto st = db->prepare(
      "SELECT id, severity, title, message, expires_at, created_at FROM service_announcements"
      " WHERE (tenant_id = '' OR tenant_id = ?) AND (expires_unix IS NULL OR expires_unix > ?)"
      " ORDER BY CASE severity WHEN 'critical' THEN 0 WHEN 'warn' THEN 1 ELSE 2 END, created_at DESC, id");
  st.bindAll({tenantId, now});
  json list = json::array();
  while (st.step()) {
    json a = {{"id", st.text(0)},      {"severity", st.text(1)}, {"title", st.text(2)},
              {"message", st.text(3)}, {"expiresAt", nullptr},   {"createdAt", st.text(5)}};
    // A NULL expiry stays a JSON null, so the pages can tell "until withdrawn" from a date.
    if (std::holds_alternative<std::string>(st.column(4))) a["expiresAt"] = st.text(4);
    list.push_back(std::move(a));
  }
  return {{"announcements", std::move(list)}};
}

}  // namespace ledgrove::svc
