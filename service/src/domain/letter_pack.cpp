/*
 * Looks things up in the embedded letter pack and does the text work around it: finding
 * placeholders, joining exemption paragraphs and recognising them again in a finished letter. The
 * lookups share one parsed copy of the pack, which is read but not changed here.
 */
#include "domain/letter_pack.h"

#include <algorithm>
#include <regex>

#include <ledgrove/deadlines/calendar.hpp>

#include "core/util.h"
#include "store/model_store.h"

namespace ledgrove::svc {

const nlohmann::json& builtInLetterPack() {
  // Parsed on the first call and kept until the program ends, which is what lets letterTemplateFor
  // hand out pointers into it. If parsing throws, the next call tries again.
  static const nlohmann::json pack = nlohmann::json::parse(embeddedLetterPackText());
  return pack;
}

bool isLetterKind(const std::string& kind) {
  for (const auto& t : builtInLetterPack().at("templates"))
    if (t.value("kind", "") == kind) return true;
  return false;
}

std::vector<std::string> mergeFieldNames(const std::string& text) {
  // the composer's own placeholder form: two braces, optional spaces, a name, two braces
  static const std::regex placeholder(R"(\{\{\s*([A-Za-z0-9_.-]+)\s*\}\})");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1].str();
    bool seen = false;
    // A linear search instead of a set keeps the order of first use: "{{b}} {{a}} {{ b }}" gives
    // b, a.
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

const nlohmann::json* letterTemplateFor(const std::string& kind) {
  for (const auto& t : builtInLetterPack().at("templates"))
    if (t.value("kind", "") == kind) return &t;
  return nullptr;
}

bool isRequestField(const std::string& name) {
  const auto& fields = builtInLetterPack().at("requestFields");
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

std::string joinExemptionParagraphs(const std::vector<std::string>& refs, const AgencyParagraphs& agency) {
  std::string out;
  bool first = true;
  // The flag, not an empty output, decides on the separator, so a first paragraph with an empty
  // body still counts as one.
  const auto add = [&](const std::string& body) {
    if (!first) out += "\n\n";
    out += body;
    first = false;
  };
  for (const auto& ref : refs) {
    bool found = false;
    for (const auto& p : builtInLetterPack().at("exemptionParagraphs"))
      if (p.value("ref", "") == ref) {
        add(p.value("body", ""));
        found = true;
        break;
      }
    // The agency's map is used only when the pack had no such ref, so the pack wins where both
    // have it.
    if (auto it = agency.find(ref); !found && it != agency.end()) add(it->second);
  }
  return out;
}

nlohmann::json requestMergeValues(const nlohmann::json& request) {
  const std::string display = textOf(request, "displayId");
  std::string received = textOf(request, "deemedReceiptDate");
  // Keeps the date part of the stored instant: "2024-03-05T14:00:00Z" gives "2024-03-05".
  if (received.empty()) received = textOf(request, "arrivalAt").substr(0, 10);
  return {{"requester_name", trim(textOf(request, "requesterName"))},
          {"request_id", display.empty() ? textOf(request, "id") : display},
          // as the request's own letters write it: in words
          {"received_date", deadlines::dateInWords(received)}};
}

std::vector<std::string> citedExemptions(const std::string& text) {
  std::vector<std::string> citations;
  for (const auto& p : builtInLetterPack().at("exemptionParagraphs")) {
    const std::string body = p.value("body", "");
    // An empty body must be skipped because it would be found in every text. The match is exact,
    // so a paragraph edited by even one character no longer yields its citation.
    if (!body.empty() && text.find(body) != std::string::npos) citations.push_back(p.value("citation", ""));
  }
  return citations;
}

}  // namespace ledgrove::svc
