/*
 * Pairs exemption candidates with a text by plain word matching. A fixed rule table ties words
 * looked for in a candidate's label and citation to words looked for in the text, and the privacy
 * rule also accepts a find by the PII detectors. hintExemptions walks the candidates in the given
 * order and adds at most one hint for each, so an empty candidate list gives no hints.
 */
#include "content/exemption_hints.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "content/pii_detectors.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace {

struct Rule {
  std::vector<const char*> exemptionWords;  // in the candidate's label or citation
  std::vector<const char*> textWords;       // in the file's text
  bool personalInfo;                        // or: the PII detectors found something
  const char* why;
};

// Order matters: for each candidate the first rule that fits on both sides wins. The words must be
// lower case, since they are searched for as substrings of lowercased text; that lets the stem
// "deliberat" catch "deliberation".
const std::vector<Rule>& rules() {
  static const std::vector<Rule> r = {
      {{"privacy", "87(2)(b)"},
       {"medical", "diagnosis", "patient", "date of birth", "home address"},
       true,
       "The text holds personal information"},
      {{"attorney", "privilege", "4503"},
       {"attorney", "privileged", "legal advice", "counsel"},
       false,
       "The text mentions legal advice or privilege"},
      {{"inter-agency", "intra-agency", "87(2)(g)"},
       {"draft", "memorandum", "recommendation", "deliberat", "internal"},
       false,
       "The text reads like an internal draft or memo"},
      {{"law enforcement", "87(2)(e)"},
       {"investigation", "police", "detective", "suspect", "witness", "informant"},
       false,
       "The text mentions an investigation"},
      {{"safety", "87(2)(f)"}, {"threat", "endanger", "safety plan"}, false, "The text mentions someone's safety"},
      {{"information technology", "87(2)(i)", "security"},
       {"password", "vulnerability", "firewall", "network diagram"},
       false,
       "The text mentions computer security details"},
      {{"trade secret", "commercial", "87(2)(d)"},
       {"trade secret", "proprietary", "confidential commercial"},
       false,
       "The text mentions trade secrets or commercial information"},
      {{"statute", "87(2)(a)"},
       {"sealed", "confidential by law", "hipaa", "ferpa"},
       false,
       "The text says it is confidential by law"},
  };
  return r;
}

}  // namespace

std::vector<ExemptionHint> hintExemptions(const std::string& text, const std::vector<ExemptionCandidate>& candidates) {
  const std::string low = lowerAscii(text);
  const bool personal = !detectPii(text, 1).empty();
  std::vector<ExemptionHint> out;
  for (const auto& c : candidates) {
    const std::string about = lowerAscii(c.label + " " + c.citation);
    for (const Rule& rule : rules()) {
      const bool names = std::any_of(rule.exemptionWords.begin(), rule.exemptionWords.end(),
                                     [&](const char* w) { return about.find(w) != std::string::npos; });
      if (!names) continue;
      std::string found;
      // The word kept is the first in the rule's order, not in the text's; an empty `found` means
      // none matched.
      for (const char* w : rule.textWords)
        if (low.find(w) != std::string::npos) {
          found = w;
          break;
        }
      if (found.empty() && !(rule.personalInfo && personal)) continue;
      std::string reasoning = rule.why;
      // For a privacy candidate, "Patient intake form" gives: The text holds personal information
      // ("patient"). With a detector find alone, the period follows "information".
      reasoning += found.empty() ? "." : " (\"" + found + "\").";
      out.push_back({c.id, c.label, c.citation, reasoning});
      break;
    }
  }
  return out;
}

}  // namespace ledgrove::svc
