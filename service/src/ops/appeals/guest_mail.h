#pragma once
// Issuing an outside reviewer's link and mailing what it needs: the link itself once, and
// the six-digit codes. A secret leaves the service only inside these mails.
#include <cstdint>
#include <string>

#include "mail/letter_mail.h"
#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

struct IssuedGuestLink {
  std::string sessionId;
  std::string expiresAt;  // ISO-8601 UTC
};

// A link for an undecided appeal of `tenant`, mailed to `email`, opening under `origin`
// (the front end's https origin). Refuses a bad address or origin, an unknown or decided
// appeal, and a link that could not be mailed (nothing is kept then).
IssuedGuestLink issueGuestLink(ModelStore& store, const Introspection& model, const LetterMail* mail, const std::string& tenant,
                               const std::string& appealId, const std::string& email, const std::string& origin,
                               std::int64_t now);

// Mails a code to the link's invited address; false when it did not go out.
bool mailGuestCode(ModelStore& store, const Introspection& model, const LetterMail* mail, const std::string& tenant,
                   const std::string& toAddress, const std::string& code, const std::string& purpose, std::int64_t now);

}  // namespace ledgrove::svc
