// The review decisions on a file, as one state machine: a pending file is cleared, sent
// for black-out, kept private or removed; a file waiting for black-out can be sent back
// or decided again by whoever sent it there or a records officer; a records officer
// restores a removed file to review. A blacked-out copy and an original whose copy stands
// (both reopened by an appeal) have decisions of their own: the copy is kept or
// discarded, and the original is never cleared while its copy stands.
#include <optional>
#include <set>

#include "core/error.h"
#include "core/util.h"
#include "domain/desk_events.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"
#include "ops/files/redacted_copy.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

const char* auditTypeOf(const std::string& from, const std::string& to) {
  if (to == "discarded") return "file.discarded";
  // sent back for another look: from black-out, or restored after a removal
  if (to == kPendingReview) return "file.requeued";
  if (from != kPendingReview) return "file.disposition-changed";
  if (to == "cleared") return "file.cleared";
  if (to == "withheld") return "file.withheld";
  return "file.routed-for-redaction";
}

Json exemptionIds(const Call& call) {
  Json ids = Json::array();
  if (!call.args.has("exemptions")) return ids;
  const Json given = call.args.raw("exemptions");
  if (!given.is_array()) throw badInput("exemptions must be a list of exemption ids");
  if (given.size() > 50) throw badInput("no more than 50 exemptions can be given");
  std::set<std::string> seen;
  for (const Json& e : given) {
    if (e.is_null()) continue;
    if (!e.is_string()) throw badInput("exemptions must be a list of exemption ids");
    const std::string id = trim(e.get<std::string>(), " \t\r\n");
    if (id.empty() || id.size() > 200 || !isValidUtf8(id)) throw badInput("an exemption id is empty or too long");
    if (seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

// The only move of an intake original: a records officer sends it to review, where it is
// decided like any record of the request.
Json sendIntakeOriginalToReview(Call& call, const Json& file, const std::string& to) {
  const std::string current = file.value("state", kPendingReview);
  if (!call.hasAnyRole({"rao"}) || to != kPendingReview || current != kPendingReview) throw badInput(kIntakeOriginalKept);
  return call.write([&] {
    Json row = call.store().update(call.model("FileNode"), call.tenant(), {{"id", file.at("id")}, {"channel", nullptr}}, nullptr);
    call.audit("file.intake-original-to-review", file.value("requestId", ""), {{"name", file.value("name", "")}},
               fileSubjects(file));
    return row;
  });
}

}  // namespace

// The scan verdict that keeps a file from being released or blacked out; empty when clean.
std::string scanRefusal(const Json& file) {
  const std::string scan = textOf(file, "scanState");
  if (scan == "clean") return "";
  if (scan == "infected") return "file is infected — quarantined";
  if (scan == "error") return "virus scan failed — quarantined until re-scanned";
  return "virus scan pending — not yet cleared";
}

Json transitionFileNode(Call& call) {
  const std::string id = call.args.string("fileId");
  const std::string expected = call.args.string("expectedState");
  const std::string to = call.args.string("to");
  static const std::set<std::string> targets = {"cleared",      "needs_redaction", "withheld",       "discarded",
                                                kPendingReview, "redacted",        "locked_internal"};
  if (!targets.count(to))
    throw badInput(
        "to must be one of cleared, needs_redaction, withheld, discarded, internal_pending_review, redacted, locked_internal");
  if (expected.empty()) throw badInput("expectedState is required");
  Json file = call.requireRow("FileNode", id);
  const bool reviews = call.hasAnyRole({"reviewer", "rao"});
  const std::string current = file.value("state", kPendingReview);

  const bool hasBytes =
      file.value("size", std::int64_t(0)) > 0 && call.deps.objects.find(ObjectStorage::fileKey(call.tenant(), id)).has_value();
  // rights before state, so a caller without them learns nothing of the file
  if (to == "discarded" && current == kPendingReview) {
    if (!reviews) requireDiscardOfFailedUpload(call, file, hasBytes);
  } else if (!reviews) {
    call.refuse();
  }
  if (current != expected) throw conflict("file " + id + " is " + current + ", not " + expected);
  if (isIntakeOriginal(file)) return sendIntakeOriginalToReview(call, file, to);
  if (!textOf(file, "pairedOriginalId").empty()) return decideBlackedOutCopy(call, file, to);

  // an original reopened with its copy: the copy is kept, or discarded by the new decision
  std::optional<Json> standing;
  if (current == kPendingReview && !textOf(file, "pairedRedactedId").empty()) {
    standing = call.findRow("FileNode", textOf(file, "pairedRedactedId"));
    if (standing && (textOf(*standing, "pairedOriginalId") != id || textOf(*standing, "state") == "discarded")) standing.reset();
  }
  if (to == "locked_internal" || to == "redacted") {
    if (to == "locked_internal" && standing) return keepBlackedOutCopy(call, file, *standing);
    throw badInput(to == "locked_internal" ? "this file has no blacked-out copy to keep"
                                           : "only a blacked-out copy is kept as redacted");
  }
  if (standing && to == "cleared")
    throw badInput(
        "this file has a blacked-out copy: keep the copy, black the file out again, or keep it private — "
        "the original is never released while its copy stands");
  if (standing && standing->value("legalHold", false)) throw badInput("under legal hold — destructive changes are frozen");

  const bool awaitingRedaction = current == "needs_redaction" && textOf(file, "pairedRedactedId").empty();
  if (current == kPendingReview) {
    if (to == kPendingReview) throw badInput("the file is already pending review");
  } else if (awaitingRedaction && (to == kPendingReview || to == "cleared" || to == "withheld")) {
    // the decision belongs to whoever sent the file for black-out, or a records officer
    if (!call.hasAnyRole({"rao"}) && textOf(file, "decidedBy") != call.actor())
      throw badInput("only the reviewer who decided this file or your records officer can change its decision");
  } else if (current == "discarded" && to == kPendingReview) {
    if (!call.hasAnyRole({"rao"})) throw badInput("only your records officer can restore a removed file");
  } else {
    throw badInput("a file that is " + current + " cannot be moved to " + to);
  }

  if (to == "cleared" || to == "needs_redaction") {
    if (!hasBytes) throw badInput(to == "cleared" ? "no stored bytes to open" : "no content to redact");
    if (const std::string why = scanRefusal(file); !why.empty()) throw badInput(why);
  }
  if (to == "needs_redaction" && isUnopenedContainer(file)) throw badInput(kUnopenedContainer);
  if ((to == "discarded" || to == "needs_redaction") && file.value("legalHold", false))
    throw badInput("under legal hold — destructive changes are frozen");

  Json exemptions = exemptionIds(call);
  const std::string otherReason = call.args.trimmed("otherReason");
  if (otherReason.size() > 2000 || !isValidUtf8(otherReason)) throw badInput("the other reason is longer than 2000 characters");
  if (to == "withheld" && exemptions.empty() && otherReason.empty())
    throw badInput("a file is kept private only with a reason: pick an exemption or give another reason");
  if (to != "withheld" && (!exemptions.empty() || !otherReason.empty()))
    throw badInput("reasons are given only when a file is kept private");

  std::string adoptedFrom;
  if (call.args.has("adoptedFrom")) {
    adoptedFrom = call.args.text("adoptedFrom");
    // another tenant's file reads as missing, like any row
    const Json source = call.requireRow("FileNode", adoptedFrom);
    const std::string hash = textOf(file, "contentHash");
    if (adoptedFrom == id || hash.empty() || textOf(source, "contentHash") != hash)
      throw badInput("a decision can be reused only from a copy of the same file");
    if (textOf(source, "state") != to) throw badInput("that copy was not decided as " + to);
  }

  Json fields = {{"id", id}, {"state", to}};
  if (to == kPendingReview) {
    fields["decidedBy"] = nullptr;
    fields["decidedAt"] = nullptr;
    fields["exemptions"] = nullptr;
    fields["otherReason"] = nullptr;
  } else {
    fields["decidedBy"] = call.actor();
    fields["decidedAt"] = call.now();
    fields["exemptions"] = to == "withheld" ? exemptions : Json(nullptr);
    // kept on the file, so the record (a court packet, a letter) can cite it, not only the audit trail
    fields["otherReason"] = otherReason.empty() ? Json(nullptr) : Json(otherReason);
  }
  // decided again, the file no longer has a copy standing for it
  if (current == kPendingReview && !textOf(file, "pairedRedactedId").empty()) fields["pairedRedactedId"] = nullptr;
  Json payload = {{"from", current}, {"to", to}};
  if (!exemptions.empty()) payload["exemptions"] = exemptions;
  if (!otherReason.empty()) payload["otherReason"] = otherReason;
  if (!adoptedFrom.empty()) payload["adoptedFrom"] = adoptedFrom;
  Json changed = call.write([&] {
    Json row = call.store().update(call.model("FileNode"), call.tenant(), fields, {{"state", {{"eq", current}}}});
    if (standing) discardBlackedOutCopy(call, *standing, "the original was decided again");
    call.audit(auditTypeOf(current, to), row.value("requestId", ""), payload, fileSubjects(row));
    return row;
  });
  // the live notice follows the committed decision
  if (to == "cleared") call.deps.desk.fileCleared(call.principal, changed);
  return {{"id", id}, {"state", to}};
}

}  // namespace ledgrove::svc
