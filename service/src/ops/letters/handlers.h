#pragma once
// The letters area's handlers; their rights are in area.cpp.
#include <optional>
#include <string>

#include "mail/letter_mail.h"
#include "ops/call.h"

namespace ledgrove::svc {

Json sendLetter(Call& call);  // send_letter.cpp

// Inside the write that moves a request to assembling: the drafter's suggested answer,
// when the tenant has `letter-draft` on (letter_draft.cpp).
void draftLikelyAnswer(const Call& call, const Json& request);
// A letter already kept (its row and audit entry written, state "sending").
struct KeptLetter {
  std::string id, kind, requestId, to, recipientName, subject, body;
};
// Delivers it (relay or outbox) and marks it sent or failed; a delivered answer moves its
// request on by the status machine in the same write. send_letter.cpp.
Delivery deliverKeptLetter(Call& call, const KeptLetter& letter);

// A letter of the pack the service writes itself (a fee demand, an appeal's decision):
// `values` fill its template, the agency's name and the request's fields filled for it.
struct PackLetter {
  std::string kind, requestId, appealId, to, recipientName;
  Json values;
};
// Kept with its audit entry, then mailed through the one letter path; one with no address
// to go to, or a field nothing filled, is kept undelivered with why, for staff to send.
// Answers the letter's id, its state ("sent" or "failed") and the detail of a failure.
Json mailPackLetter(Call& call, const PackLetter& letter);  // send_letter.cpp

// The signed-in caller's name as the desk knows them (membership), for a letter's signature.
std::string callerSignature(const Call& call);  // send_letter.cpp

// Who the agency's mail is from: the letterhead's agency name, else the tenant's name.
std::string letterSenderName(const Call& call);  // send_letter.cpp

// Where a delivered letter of `kind` moves a request that is `from`, by the status
// machine; nothing when the letter answers nothing or the machine has no such move.
std::optional<std::string> statusAfterLetter(const std::string& kind, const std::string& from);

// The clock events (without their date) a delivered letter of `kind` with `body` is, in the
// order they are recorded: a grant for a full release; a grant and a denial citing the
// letter's exemptions for a partial one; a denial citing them; a denial for a certification
// that no record exists (appealable like one); an extension to `dateCertain` when the letter
// names a real one; an acknowledgment promising an answer by `approximateDate` when it names a
// real one. None for notices that carry no clock fact.
std::vector<Json> clockEventsAfterLetter(const std::string& kind, const std::string& body, const std::string& dateCertain,
                                         const std::string& approximateDate = "");

}  // namespace ledgrove::svc
