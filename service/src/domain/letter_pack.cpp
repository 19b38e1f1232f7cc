#include "domain/letter_pack.h"

#include <regex>

namespace ledgrove::svc {

const nlohmann::json& builtInLetterPack() {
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
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> citedExemptions(const std::string& text) {
  std::vector<std::string> citations;
  for (const auto& p : builtInLetterPack().at("exemptionParagraphs")) {
    const std::string body = p.value("body", "");
    if (!body.empty() && text.find(body) != std::string::npos) citations.push_back(p.value("citation", ""));
  }
  return citations;
}

}  // namespace ledgrove::svc
