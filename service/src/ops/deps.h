#pragma once
// What every handler may use, handed to each in one piece.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "identity/limiter.h"

#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

class ObjectStorage;
class DeskEvents;
class IntakeOcr;
class FileContent;
class LetterMail;
class ContainerFiles;
class IdentityStore;
class StaffNotices;
class PagingTokens;

// The staff accounts of the identity service, where an invitation makes one.
struct StaffAccounts {
  IdentityStore& store;
  std::string userPoolId;  // the SRP verifier of a temporary password is made for this pool
};
struct HostedServices;
class CaptchaCheck;

// Failed requester look-ups (status page, download list) per caller address, and per
// confirmation number from that address, so neither e-mail addresses nor references can be
// guessed in bulk. A reference is never counted across addresses: a stranger's guesses must
// not lock its requester out.
struct LookupLimits {
  FailureLimiter byAddress{20, 15 * 60};
  FailureLimiter byAddressAndReference{5, 15 * 60};
};

// Requests filed on the public form and the confirmations mailed for them, per caller
// address and per requester e-mail address, so the form can flood neither an agency's desk
// nor strangers' mailboxes. The figures are the README's.
struct FilingLimits {
  FailureLimiter filingsByAddress{10, 60 * 60};
  FailureLimiter filingsByRecipient{10, 24 * 60 * 60};
  FailureLimiter mailsByAddress{5, 60 * 60};
  FailureLimiter mailsByRecipient{3, 24 * 60 * 60};
};

struct Deps {
  ModelStore& store;
  const Introspection& model;
  ObjectStorage& objects;  // record files' bytes and their addresses
  DeskEvents& desk;        // live notices to signed-in staff
  IntakeOcr& recognition;  // text recognition of scanned letters
  Clock clock{};
  FileContent* content = nullptr;           // virus checks and kept text; none in tests that do not store bytes
  const LetterMail* mail = nullptr;         // letters out: a relay or the outbox; none sends nothing
  const std::string* linkOrigin = nullptr;  // the front end's origin, for links mailed out; none issues none
  ContainerFiles* containers = nullptr;     // mailboxes and archives opened into their items
  const std::string* ownOrigin = nullptr;   // the service's own https origin, for what it serves itself (calendar feeds)
  const StaffAccounts* accounts = nullptr;  // none: invitations and device sign-outs are refused
  const HostedServices* hosted = nullptr;   // sign-in directory, own buckets, DNS; none offers none
  const CaptchaCheck* captcha = nullptr;    // the public form's challenge; none passes no token
  StaffNotices* notices = nullptr;          // e-mail to staff, kept and sent once; none mails nobody
  const PagingTokens* paging = nullptr;     // the lists' continuation tokens; none hands out no page starts
  // shared by every copy of these deps, so one service keeps one count
  std::shared_ptr<LookupLimits> lookups = std::make_shared<LookupLimits>();
  std::shared_ptr<FilingLimits> filings = std::make_shared<FilingLimits>();
};

}  // namespace ledgrove::svc
