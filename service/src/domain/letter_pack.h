#pragma once
// The built-in letter-template pack: the front end's ny-foil-letter-pack.json, embedded
// at build, so what the service checks and later drafts is the composer's own wording.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrove::svc {

std::string_view embeddedLetterPackText();  // generated from the JSON file
const nlohmann::json& builtInLetterPack();
// A kind the pack has a template for (the values of LetterKind).
bool isLetterKind(const std::string& kind);
// The `{{name}}` placeholders still in a text, in order of first use.
std::vector<std::string> mergeFieldNames(const std::string& text);
// The pack's template of `kind`, or null when it has none.
const nlohmann::json* letterTemplateFor(const std::string& kind);
// A merge field every request fills with its own values (the pack's `requestFields`).
bool isRequestField(const std::string& name);
// The agency's own exemption paragraphs by their refs ("agency:" and the exemption's id).
using AgencyParagraphs = std::map<std::string, std::string>;
// The bodies of the referenced exemption paragraphs in the order given, the pack's first,
// then the agency's own; unknown ones dropped, one empty line between them (the composer's join).
std::string joinExemptionParagraphs(const std::vector<std::string>& refs, const AgencyParagraphs& agency = {});
// A request's own values of the request fields: its requester's name, its reference
// (the display id, else the id) and the date it counts as received.
nlohmann::json requestMergeValues(const nlohmann::json& request);
// The citations of the pack's exemption paragraphs a letter's text carries, in pack order.
std::vector<std::string> citedExemptions(const std::string& text);

}  // namespace ledgrove::svc
