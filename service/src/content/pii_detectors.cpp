/*
 * Scans text line by line for personal data. For one line the detectors run in a fixed order, and
 * each accepted match claims its byte span, so that a later and looser pattern cannot report the
 * same characters again. That makes the order of the detectors part of the result. The line's hits
 * are then sorted by position and appended until the limit is reached. Card, SSN, routing and
 * account numbers are masked before they are stored; the other categories keep the matched text.
 */
#include "content/pii_detectors.h"
#include "core/util.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace ledgrove::svc {

namespace {

std::string digitsOf(const std::string& s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  return d;
}

// Keeps the last four digits so the suggestion row does not carry the whole number.
std::string masked(const std::string& match) {
  // Works from the right and leaves separators alone: "4111 1111 1111 1111" becomes "**** ****
  // **** 1111".
  std::string out = match;
  int keep = 4;
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    if (!std::isdigit(static_cast<unsigned char>(*it))) continue;
    if (keep > 0) {
      --keep;
      continue;
    }
    *it = '*';
  }
  return out;
}

// Numbers the Social Security Administration never issues.
bool ssnValid(const std::string& d) {
  // Expects digits only, since stoi would throw on letters; callers strip separators first or pass
  // a match of nine digits. "123006789" fails because its middle group is "00".
  if (d.size() != 9) return false;
  const int area = std::stoi(d.substr(0, 3));
  return area != 0 && area != 666 && area < 900 && d.substr(3, 2) != "00" && d.substr(5, 4) != "0000";
}

// `lowered` must already be in lower case, and so must the words. They are found anywhere in the
// line, also inside a longer word.
bool hasAny(const std::string& lowered, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return lowered.find(w) != std::string::npos; });
}

// Keeps the match's offset beside the detection, because hits arrive in detector order and have to
// be sorted into reading order.
struct Hit {
  std::size_t at;
  PiiDetection d;
};

// Spans already claimed by a stronger detector are not reported twice.
bool overlaps(const std::vector<std::pair<std::size_t, std::size_t>>& taken, std::size_t a, std::size_t b) {
  // Spans are half open, so [0,5) and [5,9) touch without overlapping.
  return std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return a < t.second && t.first < b; });
}

void scanLine(const std::string& line, int lineNo, std::vector<Hit>& hits) {
  const std::string low = lowerAscii(line);
  const std::string where = "line " + std::to_string(lineNo);
  std::vector<std::pair<std::size_t, std::size_t>> taken;
  auto each = [&](const std::regex& re, auto&& onMatch) {
    for (std::sregex_iterator it(line.begin(), line.end(), re), end; it != end; ++it) {
      const std::size_t a = std::size_t(it->position(0)), b = a + std::size_t(it->length(0));
      if (overlaps(taken, a, b)) continue;
      // Only an accepted match claims its span. On a line saying "account 1234567890123" the card
      // detector matches but the Luhn sum is 55, so the number stays free and the account detector
      // reports it.
      if (onMatch(*it)) taken.push_back({a, b});
    }
  };
  auto add = [&](const std::smatch& m, const char* category, std::string snippet, double confidence) {
    hits.push_back({std::size_t(m.position(0)), {category, std::move(snippet), where, confidence}});
    // The constant true lets a detector return add(...) directly, which claims the span.
    return true;
  };

  // Runs first, so digits inside an e-mail address are not taken for another kind of number. The
  // patterns are static because compiling a std::regex is costly and this function runs once per
  // line.
  static const std::regex email(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})");
  each(email, [&](const std::smatch& m) { return add(m, "email", m.str(), 0.95); });

  // cards: 13-19 digits, optionally grouped by blanks or dashes, that pass the Luhn sum
  static const std::regex card(R"(\b\d(?:[ -]?\d){12,18}\b)");
  each(card, [&](const std::smatch& m) {
    const std::string d = digitsOf(m.str());
    if (d.size() < 13 || d.size() > 19 || !luhnValid(d)) return false;
    return add(m, "financial", masked(m.str()), 0.9);
  });

  // Used twice: it raises a separated number from 0.75 to 0.95, and it is the condition for
  // considering bare nine-digit numbers at all.
  const bool ssnContext = hasAny(low, {"ssn", "social security", "soc. sec", "taxpayer", "tin:", "tin #", "itin"});
  static const std::regex ssnDashed(R"(\b\d{3}[- ]\d{2}[- ]\d{4}\b)");
  each(ssnDashed, [&](const std::smatch& m) {
    if (!ssnValid(digitsOf(m.str()))) return false;
    return add(m, "ssn", masked(m.str()), ssnContext ? 0.95 : 0.75);
  });
  // a bare nine-digit number is an SSN only where the line says so
  static const std::regex nine(R"(\b\d{9}\b)");
  if (ssnContext)
    each(nine, [&](const std::smatch& m) {
      if (!ssnValid(m.str())) return false;
      return add(m, "ssn", masked(m.str()), 0.8);
    });
  // A nine-digit number already claimed as an SSN on this line is not tested again here.
  if (hasAny(low, {"routing", "aba"}))
    each(nine, [&](const std::smatch& m) {
      if (!abaRoutingValid(m.str())) return false;
      return add(m, "financial", masked(m.str()), 0.8);
    });
  // Comes after the checked number formats because a run of 6 to 17 digits has no checksum to
  // confirm it, hence the lowest confidence.
  if (hasAny(low, {"account", "acct", "a/c", "iban"})) {
    static const std::regex account(R"(\b\d{6,17}\b)");
    each(account, [&](const std::smatch& m) { return add(m, "financial", masked(m.str()), 0.6); });
  }

  // Area code and exchange must begin with 2 to 9, and a separator is required before the last
  // four digits: "(212) 555-0123" matches, "2125550123" does not.
  static const std::regex phone(R"((?:\+?1[ .-]?)?(?:\(([2-9]\d{2})\)\s?|\b([2-9]\d{2})[ .-])[2-9]\d{2}[ .-]\d{4}\b)");
  each(phone, [&](const std::smatch& m) { return add(m, "phone", m.str(), 0.85); });

  if (hasAny(low, {"dob", "d.o.b", "date of birth", "birth date", "birthdate", "born"})) {
    static const std::regex date(
        R"(\b(?:\d{1,2}[/-]\d{1,2}[/-](?:19|20)?\d{2}|(?:19|20)\d{2}-\d{2}-\d{2}|(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.? \d{1,2},? (?:19|20)\d{2})\b)",
        std::regex::icase);
    each(date, [&](const std::smatch& m) { return add(m, "dob", m.str(), 0.85); });
  }

  // Case matters here, unlike in the date pattern: one to four capitalised words must stand
  // between the house number and the street type, as in "12 N. Main St".
  static const std::regex address(
      R"(\b\d{1,6}(?: [NSEW]\.?)? (?:[A-Z][A-Za-z'.-]*\s){1,4}(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Place|Pl|Way|Terrace|Ter|Parkway|Pkwy|Highway|Hwy|Circle|Cir|Route|Rte)\b\.?)");
  each(address, [&](const std::smatch& m) { return add(m, "address", m.str(), 0.7); });
}

}  // namespace

// Every second digit from the right is doubled, less 9 when that exceeds 9. For "59": 9 stays, 5
// becomes 10 and then 1, the sum is 10, so it passes. Empty input and non-digits fail.
bool luhnValid(const std::string& digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (!std::isdigit(static_cast<unsigned char>(*it))) return false;
    int v = *it - '0';
    if (twice && (v *= 2) > 9) v -= 9;
    sum += v;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool abaRoutingValid(const std::string& d) {
  if (d.size() != 9 || !std::all_of(d.begin(), d.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  // "123456780" gives 3+14+3+12+35+6+21+56+0 = 150, a multiple of 10, so it passes. Nine zeros
  // would pass as well, which is why they are refused by name.
  static const int weights[] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += (d[std::size_t(i)] - '0') * weights[i];
  return sum % 10 == 0 && d != "000000000";
}

std::vector<PiiDetection> detectPii(const std::string& text, std::size_t limit) {
  std::vector<PiiDetection> out;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // The limit is tested before reading, so a limit of 0 returns nothing and a full result stops
  // the scan.
  while (out.size() < limit && std::getline(in, line)) {
    ++lineNo;
    if (line.size() > 4096) line.resize(4096);  // the patterns are line-sized; a huge line is cut, not skipped
    std::vector<Hit> hits;
    scanLine(line, lineNo, hits);
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
    for (auto& h : hits) {
      // Applied after the sort, so the hits kept from the last line are its leftmost ones.
      if (out.size() >= limit) break;
      out.push_back(std::move(h.d));
    }
  }
  return out;
}

}  // namespace ledgrove::svc
