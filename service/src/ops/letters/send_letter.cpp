// A letter to a requester: checked as plain text for one address, kept with its audit
// entry before it leaves, then delivered (relay or outbox) and marked sent or failed.
// A delivered answer moves its request on by the status machine in the same write.
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "domain/letter_drafter.h"
#include "domain/letter_pack.h"
#include "domain/staff_notices.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "mail/letter_mail.h"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"
#include "ops/requests/request_row.h"
#include "store/model_store.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// The subject and name limits count code points, while the body limit counts bytes, so a body of
// 60,000 two-byte letters is 120,000 bytes and is refused.
constexpr std::size_t kMaxSubject = 300;
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxBody = 100'000;

// One header line's worth of text: no line break can start a header of its own.
std::string headerArgument(const Call& call, const char* key, std::size_t maxChars) {
  const std::string value = call.args.string(key);
  if (hasLineBreak(value)) throw badInput(std::string(key) + " may not contain a line break");
  if (!isValidUtf8(value)) throw badInput(std::string(key) + " is not valid text");
  // The bytes are read as unsigned so that the UTF-8 bytes of an accented letter, 0x80 and up,
  // don't turn negative and fall under 0x20. A tab is refused here, though the body may hold one.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7f) throw badInput(std::string(key) + " may not contain control characters");
  if (codePoints(value) > maxChars)
    throw badInput(std::string(key) + " must be " + std::to_string(maxChars) + " characters or fewer");
  return value;
}

// Throws on the first rule the body breaks. The merge field scan comes last, so it reads only text
// already known to be non-empty, within the limit and valid UTF-8.
void checkPlainText(const std::string& body) {
  if (trim(body).empty()) throw badInput("the letter has no text");
  if (body.size() > kMaxBody) throw badInput("the letter is too long");
  if (!isValidUtf8(body)) throw badInput("the letter must be plain text");
  for (unsigned char c : body)
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) throw badInput("the letter must be plain text");
  const auto unfilled = mergeFieldNames(body);
  if (!unfilled.empty()) {
    // Every leftover field is named in one message: with fields a and b left, names becomes
    // "{{a}}, {{b}}".
    std::string names;
    for (const auto& n : unfilled) names += (names.empty() ? "{{" : ", {{") + n + "}}";
    throw badInput("the letter still has an unfilled field: " + names);
  }
}

}  // namespace

// Who the letter is from: the letterhead's agency name, else the tenant's name.
std::string letterSenderName(const Call& call) {
  return agencySenderName(call.findRow("Tenant", call.tenant()).value_or(Json::object()));
}

// Expects the Letter row to exist already under letter.id, since it only updates that row. Mail
// goes out first, then a single write records the outcome and, for a delivered letter of a
// request, moves the request's status. A failed delivery is returned to the caller, not thrown.
Delivery deliverKeptLetter(Call& call, const KeptLetter& letter) {
  const std::string& id = letter.id;
  const std::string& kind = letter.kind;
  const std::string& requestId = letter.requestId;
  // This result stands when no mailer is configured, so the row still ends as "failed" with a
  // reason in deliveryDetail.
  Delivery delivery{false, "sending by email is not set up on this service"};
  if (call.deps.mail != nullptr) {
    OutgoingLetter m{id,          letterSenderName(call),     letter.to, letter.recipientName, letter.subject,
                     letter.body, rfc5322Date(call.unixNow())};
    delivery = call.deps.mail->deliver(m);
  }
  call.write([&] {
    Json done = {{"id", id}, {"deliveryState", delivery.delivered ? "sent" : "failed"}};
    if (delivery.delivered)
      done["sentAt"] = call.now();
    else
      done["deliveryDetail"] = delivery.detail;
    call.store().update(call.model("Letter"), call.tenant(), done, nullptr);
    if (!delivery.delivered || requestId.empty()) return;
    // read again inside the write: the status may have moved while the letter was out
    const Json request = call.requireRow("Request", requestId);
    const std::string from = request.value("status", "intake");
    const auto next = statusAfterLetter(kind, from);
    // Not every kind of letter moves every status. With no next status the letter stays marked
    // sent, and the request gets neither an update nor an audit entry.
    if (!next) return;
    // The condition is built from the row just read, so this update is tied to the status that
    // next was worked out from. The Letter update above carries no condition.
    call.store().update(call.model("Request"), call.tenant(), {{"id", requestId}, {"status", *next}}, statusCondition(request));
    call.audit("request.status-moved", requestId, {{"from", from}, {"to", *next}, {"letterId", id}});
  });

  return delivery;
}

// Looks up the caller's membership by username, or by sub when the username is empty, and returns
// the first of displayName and email that isn't blank. A displayName of spaces falls through to
// the email; no membership, or both blank, gives an empty string.
std::string callerSignature(const Call& call) {
  const Principal& p = call.principal;
  PageRequest byUser;
  byUser.keyEquals = {{"userId", p.username.empty() ? p.sub : p.username}};
  byUser.limit = 1;
  for (const auto& member : call.store().list(call.model("Membership"), call.tenant(), byUser).rows)
    for (const char* field : {"displayName", "email"})
      if (const std::string name = trim(textOf(member, field)); !name.empty()) return name;
  return "";
}

// A missing template or request throws before anything is kept. A bad address or a leftover merge
// field doesn't throw: the letter is kept, marked failed and reported with state "failed" and a
// detail, so the caller must read the state.
Json mailPackLetter(Call& call, const PackLetter& letter) {
  const Json* tmpl = letterTemplateFor(letter.kind);
  if (tmpl == nullptr) throw ServiceError(ErrorKind::Unavailable, "the letter pack has no " + letter.kind + " letter");
  const Json request = call.requireRow("Request", letter.requestId);
  // The order sets who wins: request values first, then the agency name, then the caller's values,
  // which overwrite any key of the same name. The subject reads request_id from this merged set
  // too.
  Json values = requestMergeValues(request);
  values["agency_name"] = letterSenderName(call);
  values.update(letter.values);
  const std::string subject = tmpl->value("title", letter.kind) + " — " + textOf(values, "request_id");
  const std::string body = fillMergeFields(tmpl->value("body", ""), values);
  const std::string name = trim(letter.recipientName);
  const bool addressed = !hasLineBreak(letter.to) && isSingleMailAddress(letter.to);

  Json fields = {{"kind", letter.kind},           {"channel", "email"},        {"subject", subject}, {"body", body},
                 {"requestId", letter.requestId}, {"deliveryState", "sending"}};
  if (addressed) fields["recipientEmail"] = letter.to;
  // A name with a line break is left out instead of failing the letter. The delivery below reads
  // the name back from fields, so the row and the mail agree.
  if (!name.empty() && !hasLineBreak(name)) fields["recipientName"] = name;
  if (!letter.appealId.empty()) fields["appealId"] = letter.appealId;
  const Json row = call.write([&] {
    Json kept = call.store().insertRaw(call.model("Letter"), call.tenant(), fields);
    // The entry is written before delivery is tried, so it shows that the letter was kept. Whether
    // it left is told by deliveryState on the row.
    call.audit("letter.sent", letter.requestId, {{"letterId", kept["id"]}, {"kind", letter.kind}, {"channel", "email"}},
               {{"appealId", letter.appealId.empty() ? Json(nullptr) : Json(letter.appealId)}});
    return kept;
  });
  const std::string id = row["id"].get<std::string>();

  // Only the first reason is reported: a letter with no usable address and an unfilled field is
  // refused for the address, and only the first leftover field is named.
  std::string refusal;
  if (!addressed)
    refusal = "the request has no email address to send it to";
  else if (const auto left = mergeFieldNames(body); !left.empty())
    refusal = "the letter still has an unfilled field: {{" + left.front() + "}}";
  if (!refusal.empty()) {
    call.write([&] {
      call.store().update(call.model("Letter"), call.tenant(),
                          {{"id", id}, {"deliveryState", "failed"}, {"deliveryDetail", refusal}}, nullptr);
    });
    return {{"id", id}, {"state", "failed"}, {"detail", refusal}};
  }
  // These values are matched to KeptLetter by position and are all strings, so swapping two would
  // still compile and send the wrong text.
  const Delivery delivery =
      deliverKeptLetter(call, {id, letter.kind, letter.requestId, letter.to, fields.value("recipientName", ""), subject, body});
  Json answer = {{"id", id}, {"state", delivery.delivered ? "sent" : "failed"}};
  if (!delivery.delivered) answer["detail"] = delivery.detail;
  return answer;
}

// All checks on the input come before the first write, so a refused letter leaves no row and no
// audit entry. After that the order is keep, deliver, then update the clock, and only a delivered
// letter reaches the clock.
Json sendLetter(Call& call) {
  const std::string kind = call.args.string("kind");
  if (!isLetterKind(kind)) throw badInput("unknown letter kind '" + kind + "'");
  // An appeal determination is the one kind that gets past here without either role. Such a caller
  // is held further down to the requester's address on record.
  if (kind != "appeal-determination") call.requireAnyRole({"rao", "tenant-admin"});
  if (call.args.string("channel") != "email") throw badInput("letters are sent by email only");

  const std::string subject = headerArgument(call, "subject", kMaxSubject);
  if (trim(subject).empty()) throw badInput("the letter needs a subject");
  const std::string recipientName = trim(headerArgument(call, "recipientName", kMaxName));
  const std::string to = call.args.string("recipientEmail");
  if (hasLineBreak(to) || !isSingleMailAddress(to)) throw badInput("recipientEmail must be one email address");
  const std::string body = call.args.string("body");
  checkPlainText(body);
  // an extension letter names the date it extends to, so the clock can count it
  const std::string dateCertain = call.args.optionalDate("dateCertain", true);
  if (!dateCertain.empty() && kind != "extension") throw badInput("dateCertain is a date of an extension letter only");
  // and an acknowledgment the date it promises an answer by, which the clock counts from then on
  const std::string approximateDate = call.args.optionalDate("approximateDate", true);
  if (!approximateDate.empty() && kind != "acknowledgment")
    throw badInput("approximateDate is a date of an acknowledgment letter only");

  // Either id is enough. A named appeal supplies the request, and a requestId given beside it must
  // be the same one, so a letter can't be filed under one request and another's appeal.
  std::string requestId = call.args.string("requestId");
  const std::string appealId = call.args.string("appealId");
  if (!appealId.empty()) {
    const Json appeal = call.requireRow("Appeal", appealId);
    const std::string appealRequest = textOf(appeal, "requestId");
    if (!requestId.empty() && requestId != appealRequest)
      throw badInput("the appeal " + appealId + " is not of request " + requestId);
    requestId = appealRequest;
  }
  if (requestId.empty()) throw badInput("a letter belongs to a request or an appeal: name one");
  const Json request = call.requireRow("Request", requestId);
  // The dates are compared as text, which orders them rightly only while both share one
  // fixed-width, year-first form. Today in the tenant's zone is still accepted.
  if (!approximateDate.empty() && approximateDate < tenantToday(call))
    throw badInput("The expected answer date of an acknowledgment can't be in the past.");
  // Without a named appeal, a single Appeal row on the request is enough; the letter is then kept
  // without an appealId.
  if (kind == "appeal-determination" && appealId.empty() && call.rowsOfRequest("Appeal", requestId).empty())
    throw badInput("an appeal determination answers an appeal: this request has none");
  // only the letter writers choose the address; an appeals officer answers the requester on record
  if (!call.hasAnyRole({"rao", "tenant-admin"}) && lowerAscii(to) != lowerAscii(trim(textOf(request, "requesterEmail"))))
    throw badInput("an appeal determination goes to the requester's address on the request");

  // The row starts as "sending" and deliverKeptLetter settles it. If the process stops between the
  // two writes, the row stays "sending", which shows that the outcome is unknown.
  Json fields = {{"kind", kind}, {"channel", "email"},   {"subject", subject},
                 {"body", body}, {"recipientEmail", to}, {"deliveryState", "sending"}};
  if (!recipientName.empty()) fields["recipientName"] = recipientName;
  if (!requestId.empty()) fields["requestId"] = requestId;
  if (!appealId.empty()) fields["appealId"] = appealId;

  // the letter and its record are kept before it leaves, so a delivery never goes unrecorded
  const Json letter = call.write([&] {
    Json row = call.store().insertRaw(call.model("Letter"), call.tenant(), fields);
    call.audit("letter.sent", requestId, {{"letterId", row["id"]}, {"kind", kind}, {"channel", "email"}},
               {{"appealId", appealId.empty() ? Json(nullptr) : Json(appealId)}});
    return row;
  });
  const std::string id = letter["id"].get<std::string>();

  const Delivery delivery = deliverKeptLetter(call, {id, kind, requestId, to, recipientName, subject, body});

  Json answer = {{"id", id}, {"channel", "email"}, {"state", delivery.delivered ? "sent" : "failed"}};
  if (!delivery.delivered) {
    answer["detail"] = delivery.detail;
    return answer;
  }
  // what was sent is on the clock, so the deadline, the appeal and the reports follow it
  const std::vector<Json> events = clockEventsAfterLetter(kind, body, dateCertain, approximateDate);
  if (!events.empty()) {
    // By now the letter is out and marked sent, so a failure here can't undo it. The error keeps
    // its kind but says the letter was sent, so that nobody sends it twice.
    try {
      // The day is read once, so events of one letter can't fall on two dates when midnight passes
      // during the loop.
      const std::string today = tenantToday(call);
      for (Json event : events) {
        event["date"] = today;
        // the answer names what this letter added, not a fact the clock already had
        if (appendDeliveredClockEvent(call, requestId, event) && !answer.contains("clockEvent"))
          answer["clockEvent"] = event["type"];
      }
    } catch (const ServiceError& e) {
      throw ServiceError(e.kind(), "the letter was sent, but its clock could not be updated: " + std::string(e.what()));
    }
  }
  return answer;
}

}  // namespace ledgrove::svc
