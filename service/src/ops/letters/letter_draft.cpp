// The drafter's hook: a request that starts assembling gets one suggested letter of its
// likely answer, when the agency has AI letter drafts on. It is a suggestion only.
#include "core/util.h"
#include "domain/ai_settings.h"
#include "domain/letter_drafter.h"
#include "ops/letters/handlers.h"

namespace ledgrove::svc {

namespace {

// The letterhead's agency name, else the tenant's name (as the letters are signed).
std::string agencyNameOf(const Json& tenant) {
  Json head = tenant.value("letterheadJson", Json(nullptr));
  if (head.is_string()) head = Json::parse(head.get<std::string>(), nullptr, false);
  const std::string name = head.is_object() ? trim(textOf(head, "agencyName")) : "";
  return name.empty() ? trim(textOf(tenant, "name")) : name;
}

}  // namespace

void draftLikelyAnswer(const Call& call, const Json& request) {
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json::object());
  if (!aiKindEnabled(tenant.value("aiConfigJson", Json(nullptr)), "letter-draft")) return;
  const std::string requestId = textOf(request, "id");
  const Json content = draftLetter(request, call.rowsOfRequest("WorkOrder", requestId), call.rowsOfRequest("FileNode", requestId),
                                   agencyNameOf(tenant));
  const Json provenance = {{"modelId", kLetterDrafterId},
                           {"promptVersion", kLetterDrafterVersion},
                           {"method",
                            "the letter pack's template for the likely answer, filled from the request; "
                            "no language model"}};
  Json row = call.store().insertRaw(call.model("Suggestion"), call.tenant(),
                                    {{"kind", "letter-draft"},
                                     {"state", "open"},
                                     {"targetKind", "request"},
                                     {"targetId", requestId},
                                     {"requestId", requestId},
                                     {"contentJson", content.dump()},
                                     {"provenanceJson", provenance.dump()}});
  call.audit("ai.suggestion_created", requestId, {{"suggestionId", row["id"]}, {"kind", "letter-draft"}});
}

}  // namespace ledgrove::svc
