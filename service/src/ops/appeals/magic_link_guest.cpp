// The outside reviewer's one door (public API key): redeem the mailed link on a device,
// read the appeal record, and decide it with an e-mailed code. Every refusal of a link
// reads the same, whether it is unknown, wrong, expired, revoked or locked.
#include <optional>

#include "core/error.h"
#include "core/util.h"
#include "ops/appeals/guest_links.h"
#include "ops/appeals/guest_mail.h"
#include "ops/appeals/handlers.h"
#include "store/model_store.h"

namespace ledgrove::svc {

namespace {

constexpr const char* kDeviceCode = "device";
constexpr const char* kDecisionCode = "determine";

Json answer(const char* result) { return {{"result", result}}; }

ServiceError invalidSession() {
  return {ErrorKind::Unauthorized, "this review session is not valid or has ended", "Unauthorized"};
}

// A text field as the page reads it: kept only when it is text.
Json textOrNull(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? *it : Json(nullptr);
}

// Who decided a file, as the outside reviewer reads it: the member's name, never an id
// or an address.
Json deciderName(const Call& call, const Json& file) {
  const std::string actor = textOf(file, "decidedBy");
  if (actor.empty()) return nullptr;
  PageRequest byUser;
  byUser.keyEquals = {{"userId", actor.rfind("user:", 0) == 0 ? actor.substr(5) : actor}};
  byUser.limit = 1;
  for (const auto& member : call.store().list(call.model("Membership"), call.tenant(), byUser).rows)
    if (auto it = member.find("displayName"); it != member.end() && it->is_string() && !it->get<std::string>().empty())
      return *it;
  return "Agency staff";
}

// A link with its row, and the caller as the link's guest of its tenant.
struct OpenLink {
  GuestLink link;
  Json row;
  Principal guest;
};

class GuestDoor {
 public:
  explicit GuestDoor(Call& call) : call_(call), links_(call.store().pool()), now_(call.unixNow()) {}

  Json redeem();
  Json getAppeal();
  Json determine();

 private:
  std::optional<OpenLink> live(const std::string& sessionId);
  OpenLink session();
  Json openFor(const OpenLink& open, const std::string& deviceHash);
  void markStatus(const OpenLink& open, const char* status);
  // A wrong code: counted, and the link locked at the limit. True when it is locked now.
  bool wrongCode(const OpenLink& open);
  bool codeMatches(const OpenLink& open, const char* purpose, const std::string& deviceHash, const std::string& given);
  bool sendCode(const OpenLink& open, const char* purpose, const std::string& deviceHash, bool resendWhileLive);
  Json appealOf(Call& guest, const OpenLink& open);

  Call& call_;
  GuestLinks links_;
  std::int64_t now_;
};

std::optional<OpenLink> GuestDoor::live(const std::string& sessionId) {
  if (sessionId.empty()) return std::nullopt;
  auto link = links_.find(sessionId);
  if (!link) return std::nullopt;
  auto row = call_.store().get(call_.model("MagicLinkSession"), link->tenantId, sessionId);
  if (!row) return std::nullopt;
  Principal guest;
  guest.kind = Principal::Kind::ApiKey;
  guest.tenantId = link->tenantId;
  // the audit trail names the link, never the address it was sent to
  guest.sub = guest.username = "magic-link:" + sessionId;
  OpenLink open{*link, *row, guest};
  const std::string status = row->value("status", "issued");
  if (status != "issued" && status != "bound") return std::nullopt;
  if (now_ >= link->expiresAt) {
    call_.write([&] {
      markStatus(open, "expired");
      links_.dropAccess(sessionId);
    });
    return std::nullopt;
  }
  return open;
}

void GuestDoor::markStatus(const OpenLink& open, const char* status) {
  call_.store().update(call_.model("MagicLinkSession"), open.link.tenantId, {{"id", open.link.sessionId}, {"status", status}},
                       nullptr);
}

// The caller's session token, on the device it was issued to, of a link still live.
OpenLink GuestDoor::session() {
  const std::string token = call_.args.string("token");
  const std::string device = call_.args.string("deviceSecret");
  if (token.empty() || device.empty()) throw invalidSession();
  const auto t = links_.token(secretHash(token));
  if (!t || now_ >= t->expiresAt || !constantTimeEqual(t->deviceHash, secretHash(device))) throw invalidSession();
  auto open = live(t->sessionId);
  if (!open || !links_.deviceBound(t->sessionId, t->deviceHash)) throw invalidSession();
  return *open;
}

Json GuestDoor::openFor(const OpenLink& open, const std::string& deviceHash) {
  const std::string token = randomToken(32);
  links_.putToken(secretHash(token), {open.link.sessionId, deviceHash, now_ + GuestLinkLimits::kTokenSeconds});
  return {{"result", "open"}, {"token", token}, {"appealId", textOf(open.row, "appealId")}};
}

bool GuestDoor::wrongCode(const OpenLink& open) {
  return call_.write([&] {
    if (links_.countWrongCode(open.link.sessionId) < GuestLinkLimits::kWrongCodesToLock) return false;
    markStatus(open, "locked");
    links_.dropAccess(open.link.sessionId);
    return true;
  });
}

bool GuestDoor::codeMatches(const OpenLink& open, const char* purpose, const std::string& deviceHash, const std::string& given) {
  const auto code = links_.code(open.link.sessionId, purpose);
  if (!code || now_ >= code->expiresAt || code->deviceHash != deviceHash) return false;
  return constantTimeEqual(codeHash(code->salt, deviceHash, given), code->hash);
}

bool GuestDoor::sendCode(const OpenLink& open, const char* purpose, const std::string& deviceHash, bool resendWhileLive) {
  if (const auto pending = links_.code(open.link.sessionId, purpose);
      pending && pending->deviceHash == deviceHash && now_ < pending->expiresAt &&
      (!resendWhileLive || now_ - pending->sentAt < GuestLinkLimits::kCodeResendSeconds))
    return true;
  const std::string code = newSixDigitCode();
  GuestCode kept{purpose, deviceHash, randomToken(16), "", now_, now_ + GuestLinkLimits::kCodeSeconds};
  kept.hash = codeHash(kept.salt, deviceHash, code);
  links_.putCode(open.link.sessionId, kept);
  if (mailGuestCode(call_.store(), call_.deps.model, call_.deps.mail, open.link.tenantId, textOf(open.row, "email"), code,
                    purpose, now_))
    return true;
  links_.dropCode(open.link.sessionId, purpose);  // the next try mails a fresh one
  return false;
}

Json GuestDoor::redeem() {
  const std::string phase = call_.args.string("phase");
  if (!phase.empty() && phase != "confirm-device") throw badInput("unknown redeem phase '" + phase + "'");
  const std::string secret = call_.args.string("redeemSecret");
  const std::string device = call_.args.string("deviceSecret");
  auto open = live(call_.args.trimmed("token"));
  if (!open || secret.empty() || device.empty() || !constantTimeEqual(secretHash(secret), open->link.redeemHash))
    return answer("refused");
  const std::string deviceHash = secretHash(device);
  const std::string& sid = open->link.sessionId;

  if (phase == "confirm-device") {
    if (links_.deviceBound(sid, deviceHash)) return call_.write([&] { return openFor(*open, deviceHash); });
    if (!codeMatches(*open, kDeviceCode, deviceHash, call_.args.trimmed("reconfirmCode"))) {
      if (wrongCode(*open)) return answer("refused");
      return answer("reconfirm-required");
    }
    return call_.write([&] {
      links_.dropCode(sid, kDeviceCode);
      links_.bindDevice(sid, deviceHash, now_);
      return openFor(*open, deviceHash);
    });
  }

  // the first device to redeem binds the link; it needs no code
  std::optional<Json> opened = call_.write([&]() -> std::optional<Json> {
    if (links_.hasDevices(sid) && !links_.deviceBound(sid, deviceHash)) return std::nullopt;
    links_.bindDevice(sid, deviceHash, now_);
    if (open->row.value("status", "issued") != "bound") markStatus(*open, "bound");
    return openFor(*open, deviceHash);
  });
  if (opened) return *opened;
  // a reload while a code is on its way mails no second one
  sendCode(*open, kDeviceCode, deviceHash, false);
  return answer("reconfirm-required");
}

Json GuestDoor::appealOf(Call& guest, const OpenLink& open) {
  const auto appeal = guest.findRow("Appeal", textOf(open.row, "appealId"));
  if (!appeal) throw invalidSession();
  return *appeal;
}

Json GuestDoor::getAppeal() {
  const OpenLink open = session();
  Call guest(call_.deps, open.guest, call_.operation, call_.args.json());
  const Json appeal = appealOf(guest, open);
  Json out = {{"appeal", Json::object()}, {"request", nullptr}, {"files", Json::array()}};
  for (const char* f : {"id", "requestId", "contested", "receivedAt", "appellant", "basisText", "status", "determinationKind",
                        "determinationReason", "determinedAt"})
    out["appeal"][f] = textOrNull(appeal, f);
  const std::string requestId = textOf(appeal, "requestId");
  if (auto request = guest.findRow("Request", requestId)) {
    Json r = Json::object();
    for (const char* f : {"id", "displayId", "requesterName", "sourceText", "arrivalAt", "status"})
      r[f] = textOrNull(*request, f);
    out["request"] = r;
  }
  // the decisions on file, never their contents or addresses
  for (const Json& file : guest.rowsOfRequest("FileNode", requestId)) {
    const std::string state = textOf(file, "state");
    if (state.empty() || state == "internal_pending_review") continue;
    Json exemptions = Json::array();
    if (auto e = file.find("exemptions"); e != file.end() && e->is_array())
      for (const auto& x : *e)
        if (x.is_string()) exemptions.push_back(x);
    out["files"].push_back({{"id", textOf(file, "id")},
                            {"name", textOrNull(file, "name")},
                            {"state", state},
                            {"exemptions", exemptions},
                            {"decidedBy", deciderName(guest, file)},
                            {"decidedAt", textOrNull(file, "decidedAt")},
                            {"releasable", state == "cleared" || state == "redacted"}});
  }
  return out;
}

Json GuestDoor::determine() {
  const std::string phase = call_.args.string("phase");
  const OpenLink open = session();
  Call guest(call_.deps, open.guest, call_.operation, call_.args.json());
  const Json appeal = appealOf(guest, open);
  const std::string deviceHash = secretHash(call_.args.string("deviceSecret"));

  if (phase == "request-code") {
    requireUndecided(appeal);
    return answer(sendCode(open, kDecisionCode, deviceHash, true) ? "code-sent" : "not-sent");
  }
  if (phase != "submit") throw badInput("unknown determine phase '" + phase + "'");

  // refused before the code is looked at, so a bad form spends no attempt
  const AppealDecision decision = checkedDecision(
      {call_.args.string("determinationKind"), call_.args.string("determinationReason"), call_.args.string("determinedAt")});
  requireUndecided(appeal);
  if (!codeMatches(open, kDecisionCode, deviceHash, call_.args.trimmed("reconfirmCode")))
    return answer(wrongCode(open) ? "refused" : "code-mismatch");
  // the code is spent only with the decision it confirmed
  call_.write([&] {
    links_.dropCode(open.link.sessionId, kDecisionCode);
    decideAppeal(guest, textOf(appeal, "id"), decision);
  });
  // signed by the reviewer the link was sent to
  mailAppealDecision(guest, textOf(appeal, "id"), trim(textOf(open.row, "email")));
  return {{"result", "determined"}, {"appealId", textOf(appeal, "id")}};
}

}  // namespace

Json magicLinkGuest(Call& call) {
  GuestDoor door(call);
  const std::string op = call.args.string("op");
  if (op == "redeem") return door.redeem();
  if (op == "getAppeal") return door.getAppeal();
  if (op == "determine") return door.determine();
  throw badInput("unknown op '" + op + "'");
}

Json issueMagicLink(Call& call) {
  if (call.deps.linkOrigin == nullptr || call.deps.linkOrigin->empty())
    throw ServiceError(ErrorKind::Unavailable, "this service has no address to put in a link", "NotConfigured");
  const IssuedGuestLink issued =
      issueGuestLink(call.store(), call.deps.model, call.deps.mail, call.tenant(), call.args.string("appealId"),
                     call.args.string("email"), *call.deps.linkOrigin, call.unixNow());
  // recorded once the link is mailed (an unmailed link is not kept); the entry never names the address
  const std::string appealId = call.args.string("appealId");
  const std::string requestId = textOf(call.findRow("Appeal", appealId).value_or(Json::object()), "requestId");
  call.write([&] {
    call.audit("magic-link.issued", requestId, {{"sessionId", issued.sessionId}, {"expiresAt", issued.expiresAt}},
               {{"appealId", appealId}});
  });
  return {{"sessionId", issued.sessionId}, {"expiresAt", issued.expiresAt}};
}

}  // namespace ledgrove::svc
