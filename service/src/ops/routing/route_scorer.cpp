/*
 * Finds the departments whose inventory words occur in a request's text. One pass over the
 * inventory gathers, per department, a weight and the names of the matching entries; a second
 * turns that weight into a confidence and a sentence of rationale. All tables are local, so no
 * state passes between calls.
 */
#include "ops/routing/route_scorer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

bool matches(const std::string& haystack, const std::string& word) {
  // A plain substring test, so "tax" is also found in "taxes". The minimum length also stops an
  // empty word, which find would report in any text.
  return codePoints(word) >= kMinHintWord && haystack.find(word) != std::string::npos;
}

std::string joinedWords(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

std::vector<DepartmentScore> scoreDepartments(const std::string& requestText, const std::vector<InventoryEntry>& inventory) {
  const std::string text = lowerAscii(requestText);
  std::vector<DepartmentScore> out;
  std::map<std::string, std::size_t> index;
  std::map<std::string, int> weight;
  std::map<std::string, std::set<std::string>> wordsSeen;  // a word counts once per department
  for (const auto& entry : inventory) {
    const std::string name = lowerAscii(entry.name);
    int w = 0;
    auto& seen = wordsSeen[entry.deptId];
    if (matches(text, name) && seen.insert(name).second) w += 2;
    for (const auto& k : entry.keywords) {
      const std::string word = lowerAscii(k);
      if (matches(text, word) && seen.insert(word).second) w += 1;
    }
    // Tested apart from w, since a repeated word adds no weight: two entries of one department
    // that match only by the keyword "permit" give weight 1 and confidence 0.5, yet both names are
    // listed.
    const bool hit = matches(text, name) || std::any_of(entry.keywords.begin(), entry.keywords.end(),
                                                        [&](const std::string& k) { return matches(text, lowerAscii(k)); });
    if (!hit) continue;
    // A position, not a pointer, because push_back may move the elements of out.
    auto [it, fresh] = index.emplace(entry.deptId, out.size());
    if (fresh) out.push_back({entry.deptId, 0, {}, ""});
    DepartmentScore& score = out[it->second];
    if (std::find(score.recordTypes.begin(), score.recordTypes.end(), entry.name) == score.recordTypes.end())
      score.recordTypes.push_back(entry.name);
    weight[entry.deptId] += w;
  }
  for (auto& score : out) {
    score.confidence = 1.0 - std::pow(0.5, weight[score.deptId]);
    score.rationale = "The request mentions records this department keeps: " + joinedWords(score.recordTypes) + ".";
  }
  return out;
}

}  // namespace ledgrove::svc
