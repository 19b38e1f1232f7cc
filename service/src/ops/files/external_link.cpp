#include "core/error.h"
#include "ops/files/evidence_link.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

namespace {

// A responder links into its department's order in progress on the request, so the link
// sits on that order's card; the managers link onto the request itself.
Json linkingOrder(const Call& call, const std::string& requestId) {
  if (call.hasAnyRole({"rao", "tenant-admin", "intake-clerk"})) return nullptr;
  PageRequest page;
  page.keyEquals = {{"requestId", requestId}};
  page.limit = 500;
  Json found = nullptr;
  for (;;) {
    Page p = call.store().list(call.model("WorkOrder"), call.tenant(), page);
    for (const auto& order : p.rows) {
      if (!call.inDeptScope(order.value("deptId", ""))) continue;
      if (order.value("status", "") == "in_progress") return order;
      found = order;
    }
    if (!p.next) break;
    page.after = p.next;
  }
  if (found.is_null()) call.refuse();
  throw badInput("records are attached only to a work order in progress; start work first");
}

}  // namespace

// A pointer to a record kept in an outside evidence system: a file with no bytes here,
// reviewed and released like any other.
Json linkExternalEvidence(Call& call) {
  const std::string requestId = call.args.string("requestId");
  call.requireRow("Request", requestId);
  const Json order = linkingOrder(call, requestId);
  EvidenceLinkCheck check =
      validateEvidenceLink({call.args.string("provider"), call.args.string("deepLink"), call.args.string("label"),
                            call.args.string("caseId"), call.args.string("evidenceId")});
  if (!check.value) throw badInput(check.reasons.front());
  const EvidenceLink& link = *check.value;
  if (link.deepLink.size() > 4096 || link.label.size() > 1024) throw badInput("the link or its name is too long");
  Json fields = {{"requestId", requestId}, {"name", link.label}, {"channel", "external"},     {"state", kPendingReview},
                 {"scanState", "skipped"}, {"size", 0},          {"uploadedBy", call.actor()}};
  if (order.is_object()) fields["workOrderId"] = order["id"];
  Json reference = {{"provider", link.provider}, {"deepLink", link.deepLink}};
  if (!link.caseId.empty()) reference["caseId"] = link.caseId;
  if (!link.evidenceId.empty()) reference["evidenceId"] = link.evidenceId;
  // the link is the record's reference; there is no stored object behind it
  fields["threadMetaJson"] = Json{{"externalReference", reference}}.dump();
  return call.write([&] {
    Json row = call.store().insertRaw(call.model("FileNode"), call.tenant(), std::move(fields));
    call.audit("file.external_linked", requestId,
               {{"name", row["name"]}, {"provider", link.provider}, {"deepLink", link.deepLink}}, fileSubjects(row));
    return Json{{"id", row["id"]}, {"state", row["state"]}, {"name", row["name"]}, {"channel", "external"}};
  });
}

}  // namespace ledgrove::svc
