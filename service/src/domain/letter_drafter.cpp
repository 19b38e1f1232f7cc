/*
 * Works out which answer a request's work orders and files point to, then fills that kind's
 * template into one suggested letter, returned as JSON. draftLetter drives the rest:
 * likelyAnswerKind picks the kind, the letter pack supplies the template and the request's values,
 * and fillMergeFields puts the values into the body. Nothing is stored or sent here; the functions
 * work on the rows passed to them.
 */
#include "domain/letter_drafter.h"

#include <algorithm>
#include <regex>

#include "core/util.h"
#include "domain/letter_pack.h"

namespace ledgrove::svc {

using Json = nlohmann::json;

const char* const kAiDraftDisclaimer =
    "AI-drafted for your review only. This is a SUGGESTED draft to save typing — not a decision and not a sent "
    "letter. You edit every word and decide what to send; nothing is dispatched until you send it yourself.";

namespace {

std::vector<Json> returnedOrders(const std::vector<Json>& workOrders) {
  std::vector<Json> out;
  for (const Json& o : workOrders)
    if (textOf(o, "status") == "returned") out.push_back(o);
  return out;
}

// What a department sent back: files uploaded into a work order, less the discarded ones
// and the redacted copies (a copy is judged through its original).
std::vector<Json> returnedFiles(const std::vector<Json>& files) {
  std::vector<Json> out;
  for (const Json& f : files)
    if (!textOf(f, "workOrderId").empty() && textOf(f, "state") != "discarded" && textOf(f, "pairedOriginalId").empty())
      out.push_back(f);
  return out;
}

}  // namespace

std::string likelyAnswerKind(const std::vector<Json>& workOrders, const std::vector<Json>& files) {
  const auto orders = returnedOrders(workOrders);
  // Starting from "not empty" matters: a loop over no orders would otherwise leave the flag true
  // and report no records before any department had answered.
  bool allNone = !orders.empty();
  for (const Json& o : orders) allNone = allNone && o.value("noResponsiveRecords", false) == true;
  if (allNone) return "no-records-found";
  const auto returned = returnedFiles(files);
  // The same guard for files: with no returned file the result is partial-grant, not grant. Two
  // files, one cleared and one in another state, also give partial-grant.
  bool allCleared = !returned.empty();
  for (const Json& f : returned) allCleared = allCleared && textOf(f, "state") == "cleared";
  return allCleared ? "grant" : "partial-grant";
}

std::string fillMergeFields(const std::string& body, const Json& values) {
  static const std::regex placeholder(R"(\{\{\s*([A-Za-z0-9_.-]+)\s*\}\})");
  std::string out;
  // Marks the end of the text already copied. Inserted values go straight to the output and are
  // not scanned again, so braces inside a value stay as they are.
  auto last = body.cbegin();
  for (auto it = std::sregex_iterator(body.begin(), body.end(), placeholder); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.append(last, m[0].first);
    const std::string value = textOf(values, m[1].str().c_str());
    // An empty value puts the whole match back, inner spaces included: "{{ agency_name }}" with no
    // agency name stays exactly that.
    out += value.empty() ? m[0].str() : value;
    last = m[0].second;
  }
  out.append(last, body.cend());
  return out;
}

Json draftLetter(const Json& request, const std::vector<Json>& workOrders, const std::vector<Json>& files,
                 const std::string& agencyName) {
  const std::string kind = likelyAnswerKind(workOrders, files);
  const Json* found = letterTemplateFor(kind);
  const Json tmpl = found != nullptr ? *found : Json::object();

  Json values = requestMergeValues(request);
  const std::string reference = values["request_id"];
  std::string searched;
  for (const Json& o : returnedOrders(workOrders)) {
    const std::string where = trim(textOf(o, "whereSearchedAttestation"));
    // Blank attestations are skipped before joining, so "A", "" and "B" give "A; B" without a
    // stray separator.
    if (!where.empty()) searched += (searched.empty() ? "" : "; ") + where;
  }
  values.update({{"record_description", trim(textOf(request, "sourceText"))},
                 {"search_description", searched},
                 {"agency_name", trim(agencyName)}});

  // a partial answer cites what the reviewers withheld or blacked out
  Json cited = Json::array();
  if (kind == "partial-grant")
    for (const Json& f : returnedFiles(files)) {
      auto ex = f.find("exemptions");
      if (ex == f.end() || !ex->is_array()) continue;
      // Keeps the order of first appearance across files: ["a","b"] followed by ["b","c"] gives a,
      // b, c. Entries that are empty or not strings are dropped.
      for (const Json& id : *ex)
        if (id.is_string() && !id.get<std::string>().empty() && std::find(cited.begin(), cited.end(), id) == cited.end())
          cited.push_back(id);
    }

  return {{"v", 1},
          {"templateKind", kind},
          {"subject", textOf(tmpl, "title") + " — " + reference},
          {"body", fillMergeFields(textOf(tmpl, "body"), values)},
          {"citedExemptionIds", cited},
          {"disclaimer", kAiDraftDisclaimer}};
}

}  // namespace ledgrove::svc
