#pragma once
// The built-in letter-template pack: the front end's ny-foil-letter-pack.json, embedded
// at build, so what the service checks and later drafts is the composer's own wording.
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
// The bodies of the referenced exemption paragraphs in the order given, unknown ones
// dropped, one empty line between them (the composer's join).
std::string joinExemptionParagraphs(const std::vector<std::string>& refs);
// A request's own values of the request fields: its requester's name, its reference
// (the display id, else the id) and the date it counts as received.
nlohmann::json requestMergeValues(const nlohmann::json& request);
// The citations of the pack's exemption paragraphs a letter's text carries, in pack order.
std::vector<std::string> citedExemptions(const std::string& text);

}  // namespace ledgrove::svc
