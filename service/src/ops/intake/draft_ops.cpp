// The intake draft's operations: extract a draft from a message's text (when the agency
// has AI intake drafting on), confirm it into a request, or dismiss it.
#include <map>

#include "core/error.h"
#include "core/util.h"
#include "domain/ai_settings.h"
#include "ops/intake/handlers.h"
#include "ops/intake/local_extractor.h"
#include "ops/requests/new_request.h"
#include "storage/presign.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxArtifactChars = 200'000;

std::vector<InventoryKeywords> inventoryOf(const Call& call) {
  std::map<std::string, std::string> deptNames;
  for (const auto& d : call.store().listAll(call.model("Department"), call.tenant()))
    deptNames[d.value("id", "")] = d.contains("name") && d["name"].is_string() ? d["name"].get<std::string>() : "";
  std::vector<InventoryKeywords> out;
  for (const auto& r : call.store().listAll(call.model("DeptRecord"), call.tenant())) {
    InventoryKeywords e;
    auto dept = deptNames.find(r.value("deptId", ""));
    if (dept == deptNames.end() || dept->second.empty()) continue;
    e.department = dept->second;
    if (r.contains("keywords") && r["keywords"].is_array())
      for (const auto& k : r["keywords"])
        if (k.is_string()) e.keywords.push_back(k.get<std::string>());
    out.push_back(std::move(e));
  }
  return out;
}

// The artifact reference as the page sends it: a file name and channel; the storage key
// the page builds is recorded as text only, never used to reach anything.
Json artifactReference(const Call& call) {
  const Json ref = call.args.parsed("artifactJson");
  if (!ref.is_object()) throw badInput("artifactJson must be a JSON object");
  const std::string name = ref.value("name", "");
  if (name.empty() || codePoints(name) > 200 || !isValidUtf8(name) || name.find_first_of("/\\") != std::string::npos)
    throw badInput("artifactJson.name must be a file name of at most 200 characters without slashes");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) throw badInput("artifactJson.name holds control characters");
  if (ref.value("channel", "") != "email") throw badInput("artifactJson.channel must be 'email'");
  Json out = {{"name", name}, {"channel", "email"}};
  if (ref.contains("storageKey") && ref["storageKey"].is_string()) {
    const std::string key = ref["storageKey"].get<std::string>();
    // a normalised key of this tenant's drafts: no "..", empty or odd segments to step out of it
    if (!isValidObjectKey(key) || !key.starts_with("tenant/" + call.tenant() + "/intake/draft/"))
      throw badInput("artifactJson.storageKey is not a draft key of this tenant");
    out["storageKey"] = key;
  }
  return out;
}

Json openDraft(const Call& call, const std::string& draftId) {
  auto row = call.findRow("Suggestion", draftId);
  if (!row || row->value("kind", "") != "intake-draft") throw notFound("Intake draft " + draftId);
  if (row->value("state", "") != "open") throw conflict("the intake draft " + draftId + " is already " + row->value("state", ""));
  return *row;
}

// A conditional write: it holds only while the draft is still in state `from`.
Json decide(const Call& call, const std::string& draftId, const std::string& from, Json input) {
  input["id"] = draftId;
  return call.store().update(call.model("Suggestion"), call.tenant(), input, {{"state", {{"eq", from}}}});
}

}  // namespace

Json extractIntakeDraft(Call& call) {
  if (call.args.string("kind") != "intake-draft") throw badInput("kind must be 'intake-draft'");
  const std::string text = call.args.string("artifactText");
  if (!isValidUtf8(text) || codePoints(text) > kMaxArtifactChars)
    throw badInput("artifactText must be text of at most 200,000 characters");
  const Json artifact = artifactReference(call);
  auto tenantRow = call.findRow("Tenant", call.tenant());
  const Json settings = tenantRow && tenantRow->contains("aiConfigJson") ? (*tenantRow)["aiConfigJson"] : Json(nullptr);
  if (!aiKindEnabled(settings, "intake-draft"))
    return {{"skipped", true}, {"reason", "AI intake drafting (intake-draft) is switched off for this agency"}};

  Json content = extractIntakeContent(text, inventoryOf(call));
  Json provenance = {{"modelId", kLocalExtractorModelId},
                     {"promptVersion", kLocalExtractorVersion},
                     {"confidence", draftConfidence(content)},
                     {"method", "deterministic rules on the file's text; no language model"}};
  Json storedContent = content;
  storedContent["artifact"] = artifact;
  Json row = call.write([&] {
    Json draft = call.store().insertRaw(call.model("Suggestion"), call.tenant(),
                                        {{"kind", "intake-draft"},
                                         {"state", "open"},
                                         {"targetKind", "intake"},
                                         {"contentJson", storedContent.dump()},
                                         {"provenanceJson", provenance.dump()}});
    call.audit("intake.drafted", "", {{"draftId", draft["id"]}, {"modelId", kLocalExtractorModelId}});
    return draft;
  });
  return {{"id", row["id"]}, {"extractionJson", content}};
}

Json confirmIntakeDraft(Call& call) {
  const std::string draftId = call.args.string("draftId");
  openDraft(call, draftId);
  const bool modified = call.args.flag("modifiedBeforeConfirm", false);
  Json requestArgs = call.args.json();
  requestArgs.erase("draftId");
  requestArgs.erase("modifiedBeforeConfirm");
  // the claim of the draft, the request and both audit entries land together: a failed
  // create leaves the draft open, and two confirmations cannot both make a request
  return call.write([&] {
    decide(call, draftId, "open", {{"state", "accepted"}});
    Json request = createRequestFromArgs(call, Args(requestArgs));
    decide(call, draftId, "accepted", {{"requestId", request["id"]}, {"targetId", request["id"]}, {"targetKind", "request"}});
    call.audit("intake.confirmed", request["id"].get<std::string>(),
               {{"draftId", draftId}, {"modifiedBeforeConfirm", modified}, {"modelId", kLocalExtractorModelId}});
    return request;
  });
}

Json dismissIntakeDraft(Call& call) {
  const std::string draftId = call.args.string("draftId");
  openDraft(call, draftId);
  call.write([&] {
    decide(call, draftId, "open", {{"state", "dismissed"}});
    call.audit("intake.dismissed", "", {{"draftId", draftId}});
  });
  return {{"id", draftId}, {"state", "dismissed"}};
}

}  // namespace ledgrove::svc
