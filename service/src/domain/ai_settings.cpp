/*
 * Reads and rewrites the stored record of which AI feature kinds are on. Reading and switching
 * both turn the record, text or object, into an object first, so a malformed one counts as
 * everything off.
 */
#include "domain/ai_settings.h"

#include <algorithm>
#include <stdexcept>

namespace ledgrove::svc {

using Json = nlohmann::json;

const std::vector<std::string>& aiFeatureKinds() {
  static const std::vector<std::string> kinds = {"classification",     "exemption",           "pii",     "letter-draft",
                                                 "routing-below-gate", "campaign-membership", "routing", "intake-draft"};
  return kinds;
}

namespace {
Json aiRecord(const Json& stored) {
  // With exceptions turned off, unparsable text gives a discarded value, which is no object and so
  // becomes {}.
  Json v = stored.is_string() ? Json::parse(stored.get<std::string>(), nullptr, false) : stored;
  return v.is_object() ? v : Json::object();
}
}  // namespace

bool aiKindEnabled(const Json& stored, const std::string& kind) {
  Json v = aiRecord(stored);
  auto enabled = v.find("enabled");
  // The type is checked before the value: "true" as text or the number 1 leaves the feature off.
  if (enabled == v.end() || !enabled->is_boolean() || !enabled->get<bool>()) return false;
  auto kinds = v.find("kinds");
  if (kinds == v.end() || !kinds->is_object()) return false;
  auto k = kinds->find(kind);
  return k != kinds->end() && k->is_boolean() && k->get<bool>();
}

Json switchAiKinds(const Json& stored, const std::vector<std::string>& enable, const std::vector<std::string>& disable) {
  // Both lists are checked before the record is touched, so one unknown name changes nothing.
  const auto& known = aiFeatureKinds();
  for (const auto* list : {&enable, &disable})
    for (const auto& k : *list)
      if (std::find(known.begin(), known.end(), k) == known.end()) {
        std::string names;
        for (const auto& n : known) names += (names.empty() ? "" : ", ") + n;
        throw std::invalid_argument("unknown AI feature kind '" + k + "' (known: " + names + ")");
      }
  Json v = aiRecord(stored);
  Json kinds = Json::object();
  // only the known kinds that are exactly on survive, as every reader would see them
  if (auto it = v.find("kinds"); it != v.end() && it->is_object())
    for (const auto& k : known)
      if (it->contains(k) && (*it)[k] == true) kinds[k] = true;
  for (const auto& k : enable) kinds[k] = true;
  // Disabling comes last, so a kind named in both lists ends up off.
  for (const auto& k : disable) kinds.erase(k);
  v["v"] = 1;
  v["kinds"] = kinds;
  v["enabled"] = !kinds.empty();
  return v;
}

}  // namespace ledgrove::svc
