// Personal-information and exemption hints on a file, from the local detectors over the
// file's kept text. They are suggestions rows only; nothing is hidden or withheld by them.
#include "content/exemption_hints.h"
#include "content/file_content.h"
#include "content/pii_detectors.h"
#include "core/error.h"
#include "core/util.h"
#include "domain/ai_settings.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

namespace {

// The file a suggestion is about, its text, and the checks both kinds share.
std::pair<Json, std::string> suggestionSubject(Call& call, const char* kind) {
  // The default passed to args is the expected kind itself, so a call that leaves `kind` out goes
  // through, and one that names the other kind is refused before any row is read.
  if (call.args.string("kind", kind) != kind) throw badInput(std::string("kind must be ") + kind);
  const std::string requestId = call.args.string("requestId");
  const std::string fileId = call.args.string("fileId");
  Json file = call.requireRow("FileNode", fileId);
  // A file that belongs to another request is answered as not found, not as a mismatch. This runs
  // before the reach check and before any of the file's text is read.
  if (file.value("requestId", "") != requestId) throw notFound("FileNode " + fileId);
  requireFileReach(call, file);
  // A tenant row that can't be found becomes null, fails the is_object test below and gets the
  // same refusal as an agency with this kind switched off.
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  if (!tenant.is_object() || !aiKindEnabled(tenant.value("aiConfigJson", Json(nullptr)), kind))
    throw badInput(std::string("AI ") + (std::string(kind) == "pii" ? "personal-information" : "exemption") +
                   " suggestions are switched off for this agency");
  const std::string scan = file.value("scanState", "");
  if (scan == "infected" || scan == "error") throw badInput(scanRefusal(file));
  // No content service and no kept text both end as an empty optional and share one refusal. The
  // test is for presence, not length: kept text of zero characters would pass and go to the
  // detectors.
  auto text = call.deps.content ? call.deps.content->text(call.tenant(), fileId) : std::nullopt;
  if (!text) throw badInput("no text could be read from this file, so it cannot be checked");
  return {file, *text};
}

// Shared last step of both kinds. The row and its audit entry are made inside one write, so a
// suggestion is not kept without its trace. Nothing here looks for an earlier suggestion on the
// file, so each call inserts its own open row.
Json storeSuggestion(Call& call, const Json& file, const char* kind, const Json& content, const Json& provenance) {
  const std::string requestId = file.value("requestId", "");
  return call.write([&] {
    Json row = call.store().insertRaw(call.model("Suggestion"), call.tenant(),
                                      {{"kind", kind},
                                       {"state", "open"},
                                       {"targetKind", "fileNode"},
                                       {"targetId", file["id"]},
                                       {"requestId", requestId},
                                       {"contentJson", content.dump()},
                                       {"provenanceJson", provenance.dump()}});
    // The entry carries the suggestion's id and kind but not its content, which keeps snippets of
    // personal information out of the audit details.
    call.audit("ai.suggestion_created", requestId, {{"suggestionId", row["id"]}, {"kind", kind}}, fileSubjects(file));
    // The caller gets no findings back, only the id to read the stored row by.
    return Json{{"id", row["id"]}, {"kind", kind}, {"state", "open"}};
  });
}

}  // namespace

// A file in which nothing is detected still gets a row, with an empty `detections` list, which
// records that the check ran.
Json createPiiSuggestion(Call& call) {
  auto [file, text] = suggestionSubject(call, "pii");
  Json detections = Json::array();
  for (const auto& d : detectPii(text))
    detections.push_back(
        {{"category", d.category}, {"snippet", d.snippet}, {"locator", d.locator}, {"confidence", d.confidence}});
  const Json content = {{"detections", detections},
                        {"disclaimer",
                         "Found by pattern checks on the file's text. They are suggestions for you to review — "
                         "nothing is hidden automatically."}};
  const Json provenance = {{"modelId", kPiiDetectorId},
                           {"promptVersion", kPiiDetectorVersion},
                           {"method", "local pattern detectors with number checksums; no language model"}};
  return storeSuggestion(call, file, "pii", content, provenance);
}

// The candidate list is checked in full before the file is looked up, so one malformed entry
// refuses the whole call and nothing is stored.
Json createExemptionSuggestion(Call& call) {
  const Json given = call.args.jsonOf("candidatesJson", Json::value_t::array, "list");
  if (given.size() > 500) throw badInput("no more than 500 candidate exemptions can be sent");
  std::vector<ExemptionCandidate> candidates;
  for (const Json& c : given) {
    if (!c.is_object()) throw badInput("each candidate needs an id, a label and a citation");
    // The limit counts bytes, not characters: 600 letters "é" take 1200 bytes in UTF-8 and are
    // refused, while 600 plain letters pass.
    auto field = [&](const char* k) {
      auto it = c.find(k);
      if (it == c.end() || !it->is_string() || it->get<std::string>().empty() || it->get<std::string>().size() > 1000)
        throw badInput("each candidate needs an id, a label and a citation");
      return it->get<std::string>();
    };
    candidates.push_back({field("id"), field("label"), field("citation")});
  }
  auto [file, text] = suggestionSubject(call, "exemption");
  Json exemptions = Json::array();
  for (const auto& h : hintExemptions(text, candidates))
    exemptions.push_back({{"id", h.id}, {"citation", h.citation}, {"label", h.label}, {"reasoning", h.reasoning}});
  const Json content = {{"exemptions", exemptions},
                        {"disclaimer",
                         "Matched from words in the file's text. They are suggestions for you to review — nothing is "
                         "withheld automatically."}};
  const Json provenance = {{"modelId", kExemptionHintsId},
                           {"promptVersion", kExemptionHintsVersion},
                           {"method", "local word rules over the candidates sent; no language model"}};
  return storeSuggestion(call, file, "exemption", content, provenance);
}

}  // namespace ledgrove::svc
