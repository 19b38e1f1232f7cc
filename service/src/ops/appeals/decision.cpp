/*
 * Settles an appeal once and carries out what follows from it. decideAppeal checks the appeal and
 * the decision, then in one write adds the clock event, marks the appeal determined, audits it
 * and, if the denial was overturned, sends the request's eligible files back to review.
 * requeueFileOnAppeal does that last step for a single file and can be called alone, but only with
 * an appeal already determined. mailAppealDecision reads the stored decision back, so it must run
 * after decideAppeal has returned.
 */
#include "ops/appeals/decision.h"

#include <array>
#include <string_view>

#include "core/error.h"
#include "core/util.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ops/files/file_record.h"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

namespace {

// Both the automatic reopening and the single-file one read this list, so a state added here
// becomes reopenable in both.
constexpr std::array<std::string_view, 4> kReopenable = {"cleared", "redacted", "withheld", "locked_internal"};

// The fallback covers a missing, null or non-text field; an empty string is returned as it is.
std::string textOrDefault(const Json& row, const char* field, const std::string& fallback) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool reopenableState(const std::string& state) {
  for (auto s : kReopenable)
    if (s == state) return true;
  return false;
}

// The appeal row is still undecided when the write lands (someone may have decided it since it was read).
Json undecidedCondition() { return {{"or", Json::array({{{"status", {{"eq", nullptr}}}}, {{"status", {{"eq", "received"}}}}})}}; }

// Both the type and the appeal id must match, so another appeal's determination on the same
// request doesn't hide that this one is still to be recorded.
bool holdsDetermination(const Json& request, const std::string& appealId) {
  const Json stored = request.contains("clockEventsJson") ? request["clockEventsJson"] : Json(nullptr);
  // The events may be stored as text or as a value. Text that doesn't parse gives a discarded
  // value instead of throwing, fails the array test and counts as no determination.
  const Json events = stored.is_string() ? Json::parse(stored.get<std::string>(), nullptr, false) : stored;
  if (!events.is_array()) return false;
  for (const auto& e : events)
    if (e.is_object() && e.value("type", Json(nullptr)) == "appeal-determined" && e.value("appealId", Json(nullptr)) == appealId)
      return true;
  return false;
}

}  // namespace

bool overturns(const std::string& kind) { return kind == "reversed" || kind == "partial"; }

// A missing status reads as received, in line with the null branch of undecidedCondition. This
// early test gives a clear message; the condition on the update covers a decision made in between.
void requireUndecided(const Json& appeal) {
  const std::string status = textOrDefault(appeal, "status", "received");
  if (status == "determined") throw badInput("appeal " + textOf(appeal, "id") + " is already decided");
  if (status != "received") throw badInput("appeal " + textOf(appeal, "id") + " is " + status + ", not waiting for a decision");
}

// Returns a copy whose reason is trimmed, and callers must store that copy. A reason of spaces and
// line breaks alone is refused as empty.
AppealDecision checkedDecision(const AppealDecision& decision) {
  if (decision.kind != "affirmed" && !overturns(decision.kind))
    throw badInput("the decision must be affirmed, reversed or partial");
  AppealDecision checked = decision;
  checked.reason = trim(decision.reason, " \t\r\n");
  if (checked.reason.empty()) throw badInput("The law requires you to explain your decision in writing.");
  requireRealDate("determinedAt", decision.determinedAt);
  return checked;
}

// A file this appeal already reopened is passed over, so a new decision on it stands. With
// reopenedByAppealId "a1", a cleared file gives false for a1 and true for a2.
bool reopensOnOverturn(const Json& file, const std::string& appealId) {
  return reopenableState(textOf(file, "state")) && textOf(file, "reopenedByAppealId") != appealId;
}

Json requeueFileOnAppeal(const Call& call, const Json& appeal, const std::string& fileId) {
  const std::string appealId = textOf(appeal, "id");
  // The row passed in must already carry the decision; one read before it was decided is refused
  // here.
  if (textOf(appeal, "status") != "determined" || !overturns(textOf(appeal, "determinationKind")))
    throw badInput("appeal " + appealId + " was not overturned; its files stay as decided");
  const Json file = call.requireRow("FileNode", fileId);
  if (textOf(file, "requestId") != textOf(appeal, "requestId"))
    throw badInput("file " + fileId + " is not a file of the appealed request");
  const std::string from = textOrDefault(file, "state", kPendingReview);
  if (!reopenableState(from))
    throw badInput("file " + fileId + " is " + from + "; only cleared, redacted, withheld or locked_internal files are reopened");
  return call.write([&] {
    // The update is conditional on the state checked above, so the reopening does not apply to a
    // file that has moved on since it was read.
    Json row = call.store().update(call.model("FileNode"), call.tenant(),
                                   {{"id", fileId}, {"state", kPendingReview}, {"reopenedByAppealId", appealId}},
                                   {{"state", {{"eq", from}}}});
    call.audit("file.reopened-by-appeal", textOf(file, "requestId"), {{"from", from}, {"appealId", appealId}},
               {{"fileNodeId", fileId}, {"appealId", appealId}});
    return row;
  });
}

Json decideAppeal(const Call& call, const std::string& appealId, const AppealDecision& decision) {
  const Json appeal = call.requireRow("Appeal", appealId);
  requireUndecided(appeal);
  const AppealDecision d = checkedDecision(decision);
  const std::string requestId = textOf(appeal, "requestId");
  return call.write([&] {
    // Read inside the write, so the event check and the append work from the same row.
    const Json request = call.requireRow("Request", requestId);
    // one determination per appeal on the clock, matched to its own receipt
    if (!holdsDetermination(request, appealId))
      appendServiceClockEvent(
          call, request,
          {{"type", "appeal-determined"}, {"date", d.determinedAt}, {"determinationKind", d.kind}, {"appealId", appealId}});
    Json row = call.store().update(call.model("Appeal"), call.tenant(),
                                   {{"id", appealId},
                                    {"status", "determined"},
                                    {"determinationKind", d.kind},
                                    {"determinationReason", d.reason},
                                    {"determinedAt", d.determinedAt}},
                                   undecidedCondition());
    call.audit("appeal.determined", requestId, {{"determinationKind", d.kind}}, {{"appealId", appealId}});
    // The updated row is passed on, not the appeal read at the top: that one is still undecided
    // and requeueFileOnAppeal would refuse it.
    if (overturns(d.kind))
      for (const Json& file : call.rowsOfRequest("FileNode", requestId))
        if (reopensOnOverturn(file, appealId)) requeueFileOnAppeal(call, row, textOf(file, "id"));
    return row;
  });
}

Json mailAppealDecision(Call& call, const std::string& appealId, const std::string& signature) {
  const Json appeal = call.requireRow("Appeal", appealId);
  const std::string requestId = textOf(appeal, "requestId");
  const Json request = call.requireRow("Request", requestId);
  const std::string kind = textOf(appeal, "determinationKind");
  // Anything other than affirmed or reversed gets the partial wording, an undecided appeal
  // included, which is why the decision must be stored first.
  const std::string determination = kind == "affirmed" ? "the denial is upheld."
                                    : kind == "reversed"
                                        ? "the denial is reversed; the records will be released to you."
                                        : "the denial is reversed in part; some of the records will be released to you.";
  // A name made only of blanks is trimmed to empty and treated as the requester's own appeal.
  const std::string appellant = trim(textOf(appeal, "appellant"));
  // the address on the request is the requester's: an appeal filed by someone else is not mailed there
  const std::string to = appellant.empty() ? trim(textOf(request, "requesterEmail")) : "";
  Json values = {{"appeal_received_date", deadlines::dateInWords(textOf(appeal, "receivedAt"))},
                 {"appeal_determination", determination},
                 {"appeal_reasoning", textOf(appeal, "determinationReason")},
                 {"appeals_officer_name", signature}};
  // Set only for another appellant, so that the letter names the person who appealed and not the
  // requester.
  if (!appellant.empty()) values["requester_name"] = appellant;
  Json answer = mailPackLetter(call, {"appeal-determination", requestId, appealId, to,
                                      appellant.empty() ? textOf(request, "requesterName") : appellant, values});
  // With no address to send to, the letter is kept and marked failed with the reason, so that
  // staff can see it still has to be sent by hand.
  if (!appellant.empty())
    call.write([&] {
      call.store().update(
          call.model("Letter"), call.tenant(),
          {{"id", answer["id"]},
           {"deliveryState", "failed"},
           {"deliveryDetail", "the appellant has no email address on record: a records officer sends this letter"}},
          nullptr);
    });
  return answer;
}

}  // namespace ledgrove::svc
