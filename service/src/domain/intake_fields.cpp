/*
 * Turns a stored form definition into ordered field rules, checks such a definition for problems,
 * and checks submitted answers against the rules. Both the lenient reader and the strict checker
 * unpack the stored value through one helper, but the reader drops unusable entries while the
 * checker returns a message for the first one it meets. Answer checking takes the reader's rules
 * and reports missing answers before badly formatted ones. Pattern length and nested repeats are
 * tested by the definition check and again before a pattern is run on an answer.
 */
#include "domain/intake_fields.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

namespace ledgrove::svc {

using Json = nlohmann::json;

namespace {

const std::set<std::string> kFieldTypes = {"text", "textarea", "select", "checkbox", "date", "number"};

// Blank means empty or ASCII whitespace only; a value that is not a string counts as unfilled too.
bool filledText(const Json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return s.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

std::string textOr(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The text as the page's string holds it: UTF-16 code units (a bad byte counts as one).
std::wstring wide(std::string_view s, std::size_t& utf16Units) {
  std::wstring out;
  utf16Units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; 0 marks a stray continuation byte or an invalid
    // lead, which becomes U+FFFD and advances one byte, as does a sequence cut off by the end of
    // the text.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    char32_t cp = 0xfffd;
    if (n == 0 || i + n > s.size()) {
      n = 1;
    } else {
      // The mask keeps the lead byte's payload bits. For C3 A9, n is 2, the mask is 0x1f, and (3
      // << 6) | 0x29 gives U+00E9.
      cp = n == 1 ? c : c & (0xff >> (n + 1));
      for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    }
    out.push_back(static_cast<wchar_t>(cp));
    // Code points from 0x10000 up take a surrogate pair in UTF-16, so one four-byte character adds
    // one element to the result but two units to the count.
    utf16Units += cp >= 0x10000 ? 2 : 1;
    i += n;
  }
  return out;
}

std::size_t utf16Length(std::string_view s) {
  std::size_t units = 0;
  wide(s, units);
  return units;
}

// Accepts JSON text, an object with a "fields" member, or a bare array. Text that does not parse
// gives a discarded value rather than an exception, and so ends as an empty list.
Json fieldList(const Json& stored) {
  Json raw = stored;
  if (raw.is_string()) raw = Json::parse(raw.get<std::string>(), nullptr, false);
  if (raw.is_object()) raw = raw.value("fields", Json(nullptr));
  return raw.is_array() ? raw : Json::array();
}

// `{n}`, `{n,}` or `{n,m}` at `i`; its end and whether it allows more than one.
bool braceQuantifier(std::string_view p, std::size_t i, std::size_t& end, bool& repeats) {
  static const std::regex shape("^\\{(\\d+)(,(\\d*))?\\}");
  std::cmatch m;
  const std::string rest(p.substr(i, 24));
  if (!std::regex_search(rest.c_str(), m, shape)) return false;
  end = i + static_cast<std::size_t>(m.length(0));
  // Counts are read as doubles, so a digit run filling the 24-character window cannot overflow.
  const double low = std::stod(m[1].str());
  // {2} and {1,} repeat; {1} and {0,1} do not.
  repeats = m[2].matched ? (m[3].length() == 0 || std::stod(m[3].str()) > 1) : low > 1;
  return true;
}

}  // namespace

std::vector<IntakeFieldRule> readIntakeFields(const Json& stored) {
  std::vector<std::pair<double, IntakeFieldRule>> read;
  std::set<std::string> seen;
  for (const Json& f : fieldList(stored)) {
    if (!f.is_object()) continue;
    IntakeFieldRule field;
    field.key = textOr(f, "key");
    field.label = textOr(f, "label");
    field.type = textOr(f, "type");
    // The first usable entry with a key wins. A rejected entry does not reserve its key, because
    // the key is recorded only after this test.
    if (field.key.empty() || seen.count(field.key) || field.label.empty() || !kFieldTypes.count(field.type)) continue;
    seen.insert(field.key);
    // The defaults differ: a field is required only on a literal true, but enabled unless it holds
    // a literal false.
    field.required = f.value("required", Json(nullptr)) == Json(true);
    field.enabled = f.value("enabled", Json(nullptr)) != Json(false);
    field.pattern = textOr(f, "pattern");
    field.patternError = textOr(f, "patternError");
    const Json order = f.value("order", Json(nullptr));
    // A missing, non-numeric or non-finite order counts as 0, which also keeps NaN out of the
    // sort's comparison. The stable sort leaves ties in stored order, so orders 2, none, 1 come
    // out as none, 1, 2.
    read.emplace_back(order.is_number() && std::isfinite(order.get<double>()) ? order.get<double>() : 0.0, std::move(field));
  }
  std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<IntakeFieldRule> fields;
  for (auto& [order, field] : read) fields.push_back(std::move(field));
  return fields;
}

// Scans once, with a stack of open groups. In (a+)+ the inner + marks the open group, the closing
// parenthesis makes that group the last atom, and the outer + then finds a repeat inside it and
// returns true. (a|b)* is caught through the choice mark instead.
bool hasNestedRepeat(std::string_view p) {
  struct Group {
    bool repeatInside = false, choiceInside = false;
  };
  // The first entry stands for the pattern's top level and is never popped, so open.back() is
  // valid even after an unmatched closing parenthesis.
  std::vector<Group> open(1);
  // what the last atom was, so a quantifier after it can be judged
  Group atom;
  bool haveAtom = false;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    bool quantifier = false, repeats = false;
    std::size_t next = i + 1;
    if (c == '*' || c == '+') {
      quantifier = repeats = true;
    } else if (c == '?') {
      quantifier = true;
    } else if (c == '{') {
      quantifier = braceQuantifier(p, i, next, repeats);
      if (!quantifier) next = i + 1;
    }
    if (quantifier) {
      if (haveAtom && repeats && (atom.repeatInside || atom.choiceInside)) return true;
      // Every quantifier marks the group, even ? and {1}, so (a?)+ is reported as well.
      open.back().repeatInside = true;
      if (next < p.size() && p[next] == '?') ++next;  // lazy form
      haveAtom = false;
      i = next;
      continue;
    }
    haveAtom = true;
    atom = Group{};
    // Skips the escaped character too, so \( opens no group and \+ is no quantifier.
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      while (j < p.size() && p[j] != ']') j += p[j] == '\\' ? 2 : 1;
      // The whole class is one atom; quantifier signs and parentheses inside it are passed over.
      i = j + 1;
    } else if (c == '(') {
      open.emplace_back();
      haveAtom = false;
      i += 1;
      if (i < p.size() && p[i] == '?') {
        // (?: (?= (?! (?<= (?<! (?<name>: the marks are no quantifier
        ++i;
        if (i < p.size() && p[i] == '<') {
          ++i;
          if (i < p.size() && (p[i] == '=' || p[i] == '!')) {
            ++i;
          } else {
            while (i < p.size() && p[i] != '>') ++i;
            ++i;
          }
        } else if (i < p.size() && (p[i] == ':' || p[i] == '=' || p[i] == '!')) {
          ++i;
        }
      }
    } else if (c == ')') {
      if (open.size() > 1) {
        atom = open.back();
        open.pop_back();
        // a group holding a repeat makes its enclosing group hold one too
        if (atom.repeatInside) open.back().repeatInside = true;
      }
      i += 1;
    } else {
      if (c == '|') {
        open.back().choiceInside = true;
        haveAtom = false;
      }
      i += 1;
    }
  }
  return false;
}

std::string intakeFieldsProblem(const Json& stored) {
  static const std::regex keyRule("^[a-z][a-z0-9_]*$");
  std::set<std::string> keys;
  for (const Json& f : fieldList(stored)) {
    // An entry that is not an object is treated as an empty one, so it fails the key rule below
    // instead of being skipped.
    const Json field = f.is_object() ? f : Json::object();
    const std::string key = textOr(field, "key");
    const std::string label = textOr(field, "label");
    const std::string type = textOr(field, "type");
    if (!std::regex_match(key, keyRule))
      return "field key \"" + key + "\" must be lowercase letters, digits, or underscores and start with a letter";
    if (!keys.insert(key).second) return "two fields share the key \"" + key + "\"";
    if (!filledText(field.value("label", Json(nullptr)))) return "field \"" + key + "\" needs a label";
    if (!kFieldTypes.count(type)) return "field \"" + key + "\" has an unknown type";
    if (type == "select") {
      const Json options = field.value("options", Json::array());
      // none_of is true for an empty list, so that is refused along with a list holding only
      // blanks or non-strings.
      if (!options.is_array() || std::none_of(options.begin(), options.end(), filledText))
        return "select field \"" + label + "\" needs at least one option";
    }
    const std::string pattern = textOr(field, "pattern");
    if (pattern.empty()) continue;
    if (type == "checkbox") return "field \"" + label + "\" is a checkbox and cannot have a validation pattern";
    if (utf16Length(pattern) > kMaxIntakePatternChars)
      return "validation pattern for \"" + label + "\" is too long (max 200 characters)";
    if (hasNestedRepeat(pattern))
      return "validation pattern for \"" + label +
             "\" repeats a part that itself repeats or offers a choice (like (a+)+), which can freeze the form — "
             "rewrite it without the nested repeat";
  }
  return "";
}

std::optional<IntakeAnswerProblem> intakeAnswerProblem(const std::vector<IntakeFieldRule>& fields, const Json& answers) {
  const Json given = answers.is_object() ? answers : Json::object();
  IntakeAnswerProblem problem;
  for (const IntakeFieldRule& f : fields) {
    if (!f.enabled || !f.required) continue;
    const Json a = given.value(f.key, Json(nullptr));
    // A required checkbox must be literally true; false or the text "true" counts as missing.
    if (!(f.type == "checkbox" ? a == Json(true) : filledText(a)))
      problem.missing += (problem.missing.empty() ? "" : ", ") + f.label;
  }
  if (!problem.missing.empty()) return problem;
  // This pass covers optional fields too, but only where a non-empty string was given. Missing
  // answers have already returned above, so a result carries either missing labels or format
  // messages, not both.
  for (const IntakeFieldRule& f : fields) {
    if (!f.enabled || f.pattern.empty() || f.type == "checkbox") continue;
    const Json a = given.value(f.key, Json(nullptr));
    if (!a.is_string() || a.get_ref<const std::string&>().empty()) continue;
    // an unusable pattern never blocks an answer, as on the page
    if (utf16Length(f.pattern) > kMaxIntakePatternChars || hasNestedRepeat(f.pattern)) continue;
    std::size_t units = 0;
    const std::wstring pattern = wide(f.pattern, units);
    std::wregex re;
    try {
      re.assign(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      continue;
    }
    const std::wstring answer = wide(a.get_ref<const std::string&>(), units);
    // tested as typed; search, not match: the pattern is anchored only by its own ^ and $
    if (units <= kMaxPatternedAnswerChars && std::regex_search(answer, re)) continue;
    const std::string message = f.patternError.empty() ? f.label + " is not in the expected format" : f.patternError;
    problem.format += (problem.format.empty() ? "" : " ") + message;
  }
  if (!problem.format.empty()) return problem;
  return std::nullopt;
}

}  // namespace ledgrove::svc
