#pragma once
// The tenant's intake fields as the service checks a request's answers against them, read
// and judged exactly as the pages read and judge them, so a caller who skips the page
// meets the same required answers and formats.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrove::svc {

// Longer patterns are refused by the editor and never matched.
inline constexpr std::size_t kMaxIntakePatternChars = 200;
// Answers longer than this are never run through a pattern (they fail it instead): the
// longest answer any offered format describes is an e-mail address of 254 characters.
inline constexpr std::size_t kMaxPatternedAnswerChars = 254;

struct IntakeFieldRule {
  std::string key, label, type;
  bool required = false;
  bool enabled = true;
  std::string pattern, patternError;
};

// The stored definitions (JSON text, a list, or {fields: [...]}) entry by entry, malformed
// ones dropped, first key wins, in display order.
std::vector<IntakeFieldRule> readIntakeFields(const nlohmann::json& stored);

// A group that repeats and holds a repeat or a choice of its own, e.g. (a+)+ or (a|aa)*:
// a backtracking matcher can take exponential time on such a pattern.
bool hasNestedRepeat(std::string_view pattern);

// The editor's first refusal for a list of field definitions, or "" (the page's texts).
std::string intakeFieldsProblem(const nlohmann::json& fields);

struct IntakeAnswerProblem {
  std::string missing;  // labels of required fields without an answer, in order, joined by ", "
  std::string format;   // else the format messages joined by one space
};

// Missing answers first; format problems only when nothing required is missing.
std::optional<IntakeAnswerProblem> intakeAnswerProblem(const std::vector<IntakeFieldRule>& fields, const nlohmann::json& answers);

}  // namespace ledgrove::svc
