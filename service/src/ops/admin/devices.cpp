#include "ops/admin/devices.h"

#include <algorithm>
#include <optional>

#include "core/error.h"
#include "core/util.h"
#include "identity/store.h"
#include "mail/letter_mail.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxLabel = 80;
// Computers one person may have set up at once; past this, a sign-in with a key never seen
// (a cleared browser, or a script) takes over their least recently used one of their own.
constexpr std::size_t kDevicesPerUser = 5;

IdentityStore& sessions(const Call& call) {
  if (call.deps.accounts == nullptr)
    throw ServiceError(ErrorKind::Unavailable, "sign-in sessions are not kept by this service", "Unavailable");
  return call.deps.accounts->store;
}

std::string checkedLabel(const std::string& raw) {
  const std::string label = trim(raw);
  if (label.empty()) throw badInput("label must not be empty");
  if (hasLineBreak(label) || codePoints(label) > kMaxLabel)
    throw badInput("label must be one line of at most " + std::to_string(kMaxLabel) + " characters");
  return label;
}

std::optional<std::string> deviceOfKey(ConnectionPool& pool, const std::string& tenant, const std::string& keyHash) {
  auto db = pool.acquire();
  auto st = db->prepare("SELECT device_id FROM device_keys WHERE tenant_id = ? AND key_hash = ?");
  st.bindAll({tenant, keyHash});
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Notes the user on the device and answers how many different users it has seen.
std::int64_t seeUser(ConnectionPool& pool, const std::string& deviceId, const std::string& user) {
  auto db = pool.acquire();
  auto put = db->prepare("INSERT OR IGNORE INTO device_users (device_id, user_id) VALUES (?, ?)");
  put.bindAll({deviceId, user});
  put.step();
  auto count = db->prepare("SELECT count(*) FROM device_users WHERE device_id = ?");
  count.bind(1, deviceId);
  count.step();
  return count.int64(0);
}

// The caller's least recently seen computer, once they have set up as many as they may: one
// they registered, still signed in and used by nobody else (a shared computer is kept).
std::optional<Json> deviceToFoldInto(const Call& call) {
  PageRequest mine;
  mine.filter = {{"registeredBy", {{"eq", call.actor()}}}};
  mine.limit = 500;
  std::vector<Json> active;
  for (;;) {
    Page p = call.store().list(call.model("Device"), call.tenant(), mine);
    for (auto& d : p.rows)
      if (d.value("revoked", false) != true) active.push_back(std::move(d));
    if (!p.next) break;
    mine.after = p.next;
  }
  if (active.size() < kDevicesPerUser) return std::nullopt;
  std::optional<Json> oldest;
  for (const Json& d : active) {
    if (d.value("distinctUsersSeen", Json(1)) != Json(1)) continue;
    if (!oldest || textOf(d, "lastSeen") < textOf(*oldest, "lastSeen")) oldest = d;
  }
  return oldest;
}

void pointKeyAt(ConnectionPool& pool, const std::string& tenant, const std::string& keyHash, const std::string& deviceId) {
  if (keyHash.empty()) return;
  auto db = pool.acquire();
  auto st = db->prepare(
      "INSERT INTO device_keys (tenant_id, key_hash, device_id) VALUES (?, ?, ?)"
      " ON CONFLICT (tenant_id, key_hash) DO UPDATE SET device_id = excluded.device_id");
  st.bindAll({tenant, keyHash, deviceId});
  st.step();
}

}  // namespace

void migrateDeviceKeys(ConnectionPool& pool) {
  auto db = pool.acquire();
  Transaction tx(*db);
  db->exec(
      "CREATE TABLE IF NOT EXISTS device_keys (tenant_id TEXT NOT NULL, key_hash TEXT NOT NULL, device_id TEXT NOT NULL,"
      " PRIMARY KEY (tenant_id, key_hash))");
  db->exec(
      "CREATE TABLE IF NOT EXISTS device_users (device_id TEXT NOT NULL, user_id TEXT NOT NULL, PRIMARY KEY (device_id, "
      "user_id))");
  tx.commit();
}

Json registerDevice(Call& call) {
  const std::string& session = call.principal.sessionId;
  if (session.empty()) throw badInput("a device registers from a sign-in");
  IdentityStore& ids = sessions(call);
  const std::string scope = call.args.string("installScope");
  if (!scope.empty() && scope != "machine" && scope != "user") throw badInput("installScope must be machine or user");
  const std::string label = call.args.has("label") ? checkedLabel(call.args.string("label")) : std::string();

  const std::string rawKey = call.args.string("deviceKey");
  if (!rawKey.empty() && (rawKey.size() < 16 || rawKey.size() > 128 || hasLineBreak(rawKey)))
    throw badInput("deviceKey must be 16 to 128 characters");
  const std::string keyHash = rawKey.empty() ? std::string() : hexEncode(sha256(rawKey));
  ConnectionPool& pool = call.store().pool();
  const std::string user = call.principal.username.empty() ? call.principal.sub : call.principal.username;

  // the same sign-in again, or a new sign-in on a computer already known by its key
  std::optional<std::string> known = ids.deviceOfSession(session);
  if (!known && !keyHash.empty()) known = deviceOfKey(pool, call.tenant(), keyHash);
  if (known)
    if (auto device = call.findRow("Device", *known); device && device->value("revoked", false) != true) {
      call.write([&] {
        const std::int64_t users = seeUser(pool, *known, user);
        const std::int64_t before = device->value("distinctUsersSeen", Json(1)).is_number_integer()
                                        ? device->value("distinctUsersSeen", Json(1)).get<std::int64_t>()
                                        : 1;
        call.store().update(call.model("Device"), call.tenant(),
                            {{"id", *known}, {"lastSeen", call.now()}, {"distinctUsersSeen", std::max(users, before)}}, nullptr);
      });
      ids.bindSessionToDevice(session, *known);
      return {{"deviceId", *known}};
    }
  // past the bound, the new key is one more name for the user's least recently used computer
  if (!known)
    if (auto fold = deviceToFoldInto(call)) {
      const std::string id = textOf(*fold, "id");
      call.write([&] {
        call.store().update(call.model("Device"), call.tenant(), {{"id", id}, {"lastSeen", call.now()}}, nullptr);
        pointKeyAt(pool, call.tenant(), keyHash, id);
      });
      ids.bindSessionToDevice(session, id);
      return {{"deviceId", id}};
    }
  // a computer signed out is set up afresh: a new device, its key pointing there from now on
  Json fields = {{"registeredBy", call.actor()}, {"distinctUsersSeen", 1}, {"lastSeen", call.now()}, {"revoked", false}};
  if (!label.empty()) fields["label"] = label;
  if (!scope.empty()) fields["installScope"] = scope;
  Json row;
  call.write([&] {
    row = call.store().insertRaw(call.model("Device"), call.tenant(), fields);
    const std::string id = row["id"];
    seeUser(pool, id, user);
    pointKeyAt(pool, call.tenant(), keyHash, id);
    call.audit("device.registered", "", {{"deviceId", row["id"]}, {"label", label}, {"installScope", scope}});
  });
  ids.bindSessionToDevice(session, row["id"].get<std::string>());
  return {{"deviceId", row["id"]}};
}

Json renameDevice(Call& call) {
  const std::string id = call.args.string("deviceId");
  const Json device = call.requireRow("Device", id);
  const std::string label = checkedLabel(call.args.string("label"));
  if (device.value("label", Json()) == Json(label)) return {{"id", id}, {"label", label}};
  call.write([&] {
    call.store().update(call.model("Device"), call.tenant(), {{"id", id}, {"label", label}}, nullptr);
    call.audit("device.renamed", "", {{"deviceId", id}, {"from", device.value("label", Json())}, {"to", label}});
  });
  return {{"id", id}, {"label", label}};
}

Json revokeDevice(Call& call) {
  const std::string id = call.args.string("deviceId");
  const Json device = call.requireRow("Device", id);
  IdentityStore& ids = sessions(call);
  if (device.value("revoked", false) == true)
    return {{"id", id}, {"revoked", true}, {"revokedAt", device.value("revokedAt", Json())}};
  const std::string at = call.now();
  call.write([&] {
    call.store().update(call.model("Device"), call.tenant(),
                        {{"id", id}, {"revoked", true}, {"revokedAt", at}, {"revokedBy", call.actor()}}, nullptr);
    call.audit("device.revoked", "", {{"deviceId", id}, {"label", device.value("label", Json())}});
  });
  // every sign-in made on it ends now: its tokens and their refresh are refused
  ids.revokeDeviceSessions(id, call.unixNow());
  return {{"id", id}, {"revoked", true}, {"revokedAt", at}};
}

}  // namespace ledgrove::svc
