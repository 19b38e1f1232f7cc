/*
 * Creates a review link and mails it, and mails the codes that go with it. Issuing checks all
 * input first, commits the session row and the link's hashes together, then mails the secret; if
 * the mail fails, both rows are deleted and the caller gets an error. Codes are only mailed here:
 * making, storing and dropping them is the caller's work. Both kinds of mail go through send,
 * which reports missing mail setup as an ordinary failed delivery.
 */
#include "ops/appeals/guest_mail.h"

#include <chrono>

#include "core/error.h"
#include "core/util.h"
#include "ops/appeals/guest_links.h"

namespace ledgrove::svc {

namespace {

// The agency's name as the mail's sender; a stored name with a line break is left out.
std::string agencyName(ModelStore& store, const Introspection& model, const std::string& tenant) {
  // A missing tenant row gives an empty name, which the mails can do without.
  const Json row = store.get(*model.model("Tenant"), tenant, tenant).value_or(Json::object());
  const std::string name = trim(textOf(row, "name"));
  return hasLineBreak(name) ? std::string() : name;
}

std::string isoOf(std::int64_t unix) { return isoAt(std::chrono::system_clock::time_point(std::chrono::seconds(unix))); }

// Only an https origin without path, query or credentials may be put in front of a secret.
std::string checkedOrigin(const std::string& origin) {
  // Trailing slashes go because the link's path is appended with its own leading slash.
  std::string o = trim(origin);
  while (!o.empty() && o.back() == '/') o.pop_back();
  const std::string rest = o.rfind("https://", 0) == 0 ? o.substr(8) : std::string();
  if (rest.empty() || rest.find_first_of("/?#@ \t\r\n\\") != std::string::npos)
    throw badInput("the link origin must be an https origin such as https://records.example.gov");
  return o;
}

// A null mail is a normal setup, answered as not delivered so that callers have one failure path.
Delivery send(const LetterMail* mail, const OutgoingLetter& m) {
  if (mail == nullptr) return {false, "sending by email is not set up on this service"};
  return mail->deliver(m);
}

}  // namespace

IssuedGuestLink issueGuestLink(ModelStore& store, const Introspection& model, const LetterMail* mail, const std::string& tenant,
                               const std::string& appealId, const std::string& email, const std::string& origin,
                               std::int64_t now) {
  const std::string to = trim(email);
  if (hasLineBreak(to) || !isSingleMailAddress(to)) throw badInput("email must be one email address");
  const std::string base = checkedOrigin(origin);
  const auto appeal = store.get(*model.model("Appeal"), tenant, appealId);
  if (!appeal) throw notFound("Appeal " + appealId);
  // A missing status counts as received, so such an appeal can still get a link.
  if (appeal->value("status", "received") == "determined") throw badInput("the appeal is already decided");
  // The request only supplies a readable reference; if it is gone or has no displayId, the
  // appeal's requestId stands in.
  const Json request = store.get(*model.model("Request"), tenant, textOf(*appeal, "requestId")).value_or(Json::object());
  const std::string reference =
      textOf(request, "displayId").empty() ? textOf(*appeal, "requestId") : textOf(request, "displayId");

  // The plain secret exists only in this call and in the mail. The store gets its hash, so a lost
  // link cannot be mailed again and a new one must be issued.
  const std::string secret = randomToken(32);
  GuestLinks links(store.pool());
  GuestLink link{uuidV4(), tenant, secretHash(secret), now + GuestLinkLimits::kLinkSeconds, 0};
  // Both rows are committed before mailing, so the link can already be redeemed when it arrives.
  // One transaction keeps a session row from existing without its hashes.
  store.atomically([&] {
    store.insertRaw(*model.model("MagicLinkSession"), tenant,
                    {{"id", link.sessionId}, {"appealId", appealId}, {"email", to}, {"status", "issued"}});
    links.add(link, now);
  });

  // s finds the link and k proves the right to it; redeeming needs both.
  const std::string address = base + "/guest/appeal?s=" + link.sessionId + "&k=" + secret;
  const std::string agency = agencyName(store, model, tenant);
  OutgoingLetter m{"guest-link-" + link.sessionId,
                   agency,
                   to,
                   "",
                   "Appeal review link — " + reference,
                   "You have been asked to review and decide an appeal" + (agency.empty() ? std::string() : " for " + agency) +
                       " (request " + reference + ").\n\nOpen the appeal record with this link:\n\n" + address +
                       "\n\nThe link is for you alone. The first device that opens it is remembered; another device "
                       "needs a code that we email to this address. The link stops working on " +
                       isoOf(link.expiresAt).substr(0, 10) + " (UTC). Please do not forward this message.\n",
                   rfc5322Date(now)};
  // Mailing runs outside the transaction, which is why a failure has to be undone by hand.
  const Delivery d = send(mail, m);
  if (!d.delivered) {
    // a link nobody received could never be used: nothing of it is kept
    store.atomically([&] {
      store.remove(*model.model("MagicLinkSession"), tenant, link.sessionId, nullptr);
      links.remove(link.sessionId);
    });
    throw ServiceError(ErrorKind::Unavailable, "the link could not be mailed: " + d.detail, "MailFailed");
  }
  return {link.sessionId, isoOf(link.expiresAt)};
}

// Does not touch the stored code: on false the caller has to drop it, or a code nobody received
// would stay pending.
bool mailGuestCode(ModelStore& store, const Introspection& model, const LetterMail* mail, const std::string& tenant,
                   const std::string& toAddress, const std::string& code, const std::string& purpose, std::int64_t now) {
  const std::string agency = agencyName(store, model, tenant);
  // Any purpose other than "determine" gets the new-device wording.
  const std::string what =
      purpose == "determine" ? "record your decision on the appeal" : "open the appeal record on a new device";
  // Each code mail has its own id, because one link can send several. The stated lifetime comes
  // from the limit that also sets the code's expiry: 900 seconds reads as 15 minutes.
  OutgoingLetter m{"guest-code-" + uuidV4(),
                   agency,
                   toAddress,
                   "",
                   "Your appeal review code",
                   "Your code is " + code + ".\n\nEnter it to " + what + ". It works for " +
                       std::to_string(GuestLinkLimits::kCodeSeconds / 60) +
                       " minutes, only on the device that asked for it.\n\nIf you did not ask for this code, someone "
                       "else may have your review link: please tell the agency.\n",
                   rfc5322Date(now)};
  return send(mail, m).delivered;
}

}  // namespace ledgrove::svc
