#include "ops/admin/devices.h"

#include "core/error.h"
#include "core/util.h"
#include "identity/store.h"
#include "mail/letter_mail.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxLabel = 80;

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

}  // namespace

Json registerDevice(Call& call) {
  const std::string& session = call.principal.sessionId;
  if (session.empty()) throw badInput("a device registers from a sign-in");
  IdentityStore& ids = sessions(call);
  const std::string scope = call.args.string("installScope");
  if (!scope.empty() && scope != "machine" && scope != "user") throw badInput("installScope must be machine or user");
  const std::string label = call.args.has("label") ? checkedLabel(call.args.string("label")) : std::string();

  if (auto known = ids.deviceOfSession(session))
    if (auto device = call.findRow("Device", *known); device && device->value("revoked", false) != true) {
      call.write([&] { call.store().update(call.model("Device"), call.tenant(), {{"id", *known}, {"lastSeen", call.now()}}, nullptr); });
      return {{"deviceId", *known}};
    }
  Json fields = {{"registeredBy", call.actor()}, {"distinctUsersSeen", 1}, {"lastSeen", call.now()}, {"revoked", false}};
  if (!label.empty()) fields["label"] = label;
  if (!scope.empty()) fields["installScope"] = scope;
  Json row;
  call.write([&] {
    row = call.store().insertRaw(call.model("Device"), call.tenant(), fields);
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
