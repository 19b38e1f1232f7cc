/*
 * Turns the raw text of a request into a JSON draft by fixed text rules. extractIntakeContent
 * first decides whether the text is an e-mail or a plain letter: an e-mail gives its fields
 * through its headers, a letter through searches of its lines, and both paths fill the same local
 * strings. Phone, fee sentence, medium and department hints are then read the same way for both.
 * The helpers report "not found" as an empty string, which becomes null only when the draft is
 * built. They keep no state between calls, and draftConfidence works on the finished draft alone.
 */
#include "ops/intake/local_extractor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/util.h"
#include "ops/intake/mail_message.h"

namespace ledgrove::svc {

namespace {

using Json = nlohmann::json;

// Counted in bytes, not characters, so feeCue may cut a little shorter to keep a multi-byte
// character whole.
constexpr std::size_t kMaxFeeCueBytes = 300;

// A letter or digit, or any byte of a multi-byte character: what a word is made of.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  // Must come first: the loop below indexes s by the prefix's length.
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

std::string firstAddress(const std::string& text) {
  // Each '@' is tried in turn, so a stray one, as in "3 @ 5", does not hide a real address later
  // in the text.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    auto wordChar = [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '+'; };
    // The candidate grows left and right from the '@' over address characters; full stops at its
    // end are then dropped, since they usually close the sentence.
    std::size_t a = at, b = at + 1;
    while (a > 0 && wordChar(static_cast<unsigned char>(text[a - 1]))) --a;
    while (b < text.size() && wordChar(static_cast<unsigned char>(text[b]))) ++b;
    while (b > at + 1 && text[b - 1] == '.') --b;
    std::string cand = text.substr(a, b - a);
    // The search starts at the '@', so a dot in the part before it does not count as the domain's.
    auto dot = cand.find('.', at - a);
    if (a < at && dot != std::string::npos && dot + 1 < cand.size() && dot > at - a + 1) return cand;
  }
  return "";
}

// The first North American number: ten digits (eleven with a leading 1) in the usual
// groupings, not part of a longer run of digits.
std::string firstPhone(const std::string& text) {
  // A line break is not a separator, so a number is not pieced together across two lines.
  auto sep = [](char c) { return c == ' ' || c == '-' || c == '.' || c == '(' || c == ')' || c == '+'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '(' || c == '+')) continue;
    // Starting right after a digit, '-' or '/' would pick up the tail of a longer number or of a
    // date.
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '-' || text[i - 1] == '/')) continue;
    int digits = 0;
    char first = 0;
    std::size_t j = i;
    // The limit of 22 characters leaves room for a country code, brackets and separators while
    // bounding the scan from each start.
    for (; j < text.size() && j - i < 22; ++j) {
      char d = text[j];
      if (std::isdigit(static_cast<unsigned char>(d))) {
        if (!first) first = d;
        ++digits;
        // A leading 1 is taken as the country code, so ten digits starting with 1 wait for an
        // eleventh: "555-010-0199" is complete at its tenth digit, "1 555 010 0199" at its
        // eleventh.
        const bool complete = (digits == 10 && first != '1') || (digits == 11 && first == '1');
        if (complete) {
          const bool longer =
              j + 1 < text.size() &&
              (std::isdigit(static_cast<unsigned char>(text[j + 1])) ||
               (text[j + 1] == '-' && j + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[j + 2]))));
          // More digits follow, directly or after a hyphen, so this is some longer number; the
          // outer loop goes on from the next start.
          if (longer) break;
          // Returned as written, with its brackets and separators, not in a normal form.
          return trim(text.substr(i, j + 1 - i));
        }
      } else if (!sep(d) || (d == ' ' && j > i && text[j - 1] == ' ')) {
        break;
      }
    }
  }
  return "";
}

bool validDate(int y, int m, int d) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The comparison adds one day for February of a leap year: 2024-02-29 is allowed (28 + 1),
  // 1900-02-29 is not, as 1900 divides by 100 but not by 400.
  return d <= days[m - 1] + (m == 2 && leap);
}

// Callers run validDate first, which keeps the year to four digits and the result to ten
// characters, within the buffer.
std::string isoDate(int y, int m, int d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

int monthNumber(std::string word) {
  static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  word = lowerAscii(word);
  // Only the first three letters are compared, so "Sept" and "September" both give 9. Zero means
  // "no month", and callers use it as false.
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (word.compare(0, 3, names[i]) == 0) return i + 1;
  return 0;
}

// Words and numbers of a text, in order, for the date patterns.
struct Token {
  std::string text;
  bool number = false;
  // firstDate looks at the character here to tell "3/14/2025" from "3-14-2025"; reading it is in
  // range whenever another token follows.
  std::size_t end = 0;  // byte after the token
};

std::vector<Token> tokens(const std::string& s, std::size_t maxTokens) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < maxTokens) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A token is all digits or all letters, so "14Mar" gives "14" and "Mar"; punctuation and
    // spaces are dropped, which lets "March 14, 2025" match without its comma.
    if (std::isdigit(c) || std::isalpha(c)) {
      std::size_t j = i;
      const bool num = std::isdigit(c);
      while (j < s.size() &&
             (num ? std::isdigit(static_cast<unsigned char>(s[j])) : std::isalpha(static_cast<unsigned char>(s[j]))))
        ++j;
      out.push_back({s.substr(i, j - i), num, j});
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// The first date written as 2025-03-14, 3/14/2025, March 14, 2025 or 14 March 2025.
std::string firstDate(const std::string& s) {
  // This pass covers the whole text before the written forms are tried, so an ISO date wins even
  // over a written one that stands earlier.
  for (std::size_t i = 0; i + 10 <= s.size(); ++i) {
    auto digit = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(s[i + k])) != 0; };
    if (digit(0) && digit(1) && digit(2) && digit(3) && s[i + 4] == '-' && digit(5) && digit(6) && s[i + 7] == '-' && digit(8) &&
        digit(9) && (i == 0 || !std::isdigit(static_cast<unsigned char>(s[i - 1])))) {
      int y = std::stoi(s.substr(i, 4)), m = std::stoi(s.substr(i + 5, 2)), d = std::stoi(s.substr(i + 8, 2));
      // An impossible date such as 2025-13-40 is passed over and the search continues.
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
  }
  // The token limit bounds the work on a very long text; dates beyond it are not seen by the
  // patterns below.
  auto toks = tokens(s, 200'000);
  for (std::size_t k = 0; k + 2 < toks.size(); ++k) {
    const Token &a = toks[k], &b = toks[k + 1], &c = toks[k + 2];
    // 3/14/2025: the separators between the numbers must be slashes
    if (a.number && b.number && c.number && c.text.size() == 4 && a.text.size() <= 2 && b.text.size() <= 2 && s[a.end] == '/' &&
        s[b.end] == '/') {
      // Month first, then day: 14/3/2025 fails validDate as month 14 and is not swapped round. The
      // length checks above also keep std::stoi within range.
      int m = std::stoi(a.text), d = std::stoi(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
    if (!a.number && monthNumber(a.text) && (a.text.size() == 3 || a.text.size() >= 4) && b.number && b.text.size() <= 2 &&
        c.number && c.text.size() == 4) {
      int m = monthNumber(a.text), d = std::stoi(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
    if (a.number && a.text.size() <= 2 && !b.number && monthNumber(b.text) && c.number && c.text.size() == 4) {
      int d = std::stoi(a.text), m = monthNumber(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
  }
  return "";
}

// Where `needleLower` first stands as a word of its own (a plural "s" allowed), or npos.
std::size_t findWord(const std::string& haystackLower, const std::string& needleLower) {
  // An empty needle would be found everywhere; this makes a blank inventory keyword match nothing.
  if (needleLower.empty()) return std::string::npos;
  auto boundary = [&](std::size_t at) {
    return at >= haystackLower.size() || !isWordByte(static_cast<unsigned char>(haystackLower[at]));
  };
  for (auto at = haystackLower.find(needleLower); at != std::string::npos; at = haystackLower.find(needleLower, at + 1)) {
    const std::size_t end = at + needleLower.size();
    const bool before = at == 0 || boundary(at - 1);
    // With "fee" as the needle, "fee" and "fees" match, while "feel" fails here and "coffee" fails
    // the check before it.
    const bool after = boundary(end) || (haystackLower[end] == 's' && boundary(end + 1));
    if (before && after) return at;
  }
  return std::string::npos;
}

bool containsWord(const std::string& haystackLower, const std::string& needleLower) {
  return findWord(haystackLower, needleLower) != std::string::npos;
}

std::string mediumCue(const std::string& lower) {
  struct Cue {
    const char* medium;
    std::vector<const char*> words;
  };
  // The order is the priority: a text that asks for both an inspection and a PDF gives
  // "inspection". The phrases must be in lower case because they are compared with lowered text.
  static const std::vector<Cue> cues = {
      {"inspection", {"inspect", "inspection", "view the records in person"}},
      {"pickup", {"pick up", "pickup", "pick them up"}},
      {"paper", {"paper copies", "paper copy", "hard copy", "hard copies", "printed copies", "by mail", "mail me"}},
      {"electronic", {"electronic", "electronically", "by email", "by e-mail", "via email", "via e-mail", "pdf", "digital"}},
  };
  for (const auto& cue : cues)
    for (const char* w : cue.words)
      if (containsWord(lower, w)) return cue.medium;
  return "";
}

std::string feeCue(const std::string& text) {
  const std::string lower = lowerAscii(text);
  std::size_t at = std::string::npos;
  // npos is the largest size_t, so std::min ignores words that are absent and leaves the earliest
  // hit.
  for (const char* w : {"fee", "waive", "waiver", "cost", "charge"}) at = std::min(at, findWord(lower, w));
  if (at == std::string::npos) return "";
  // The position found in the lowered copy is used on the original, which relies on lowerAscii
  // keeping every byte in its place.
  std::size_t a = text.find_last_of(".!?\n", at);
  a = a == std::string::npos ? 0 : a + 1;
  std::size_t b = text.find_first_of(".!?\n", at);
  std::string sentence = trim(text.substr(a, b == std::string::npos ? std::string::npos : b - a + 1));
  if (sentence.size() > kMaxFeeCueBytes) {
    // Steps back while the cut would fall on a UTF-8 continuation byte: if a two-byte character
    // fills bytes 299 and 300, the cut moves to 299 and drops it whole.
    std::size_t cut = kMaxFeeCueBytes;
    while (cut > 0 && (static_cast<unsigned char>(sentence[cut]) & 0xC0) == 0x80) --cut;
    sentence = sentence.substr(0, cut);
  }
  return sentence;
}

// The signer of a letter: the first short line after a closing such as "Sincerely,".
std::string signerName(const std::vector<std::string>& lines) {
  static const char* closings[] = {"sincerely", "regards",      "best regards", "kind regards",     "thank you",
                                   "thanks",    "respectfully", "yours truly",  "very truly yours", "best"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string l = lowerAscii(trim(lines[i]));
    while (!l.empty() && (l.back() == ',' || l.back() == '.' || l.back() == '!')) l.pop_back();
    // The whole line must be the closing, so "Thank you for your time" does not count.
    if (std::find(std::begin(closings), std::end(closings), l) == std::end(closings)) continue;
    // Looks at no more than three lines after the closing, blank ones included, which leaves room
    // for the gap of a signature.
    for (std::size_t k = i + 1; k < lines.size() && k < i + 4; ++k) {
      std::string cand = trim(lines[k]);
      if (cand.empty()) continue;
      const bool plain = cand.size() <= 60 && cand.find('@') == std::string::npos &&
                         std::none_of(cand.begin(), cand.end(), [](unsigned char c) { return std::isdigit(c); });
      if (plain) return cand;
      // Only the first non-blank line is a candidate; if it holds a digit or an '@' or is too
      // long, the search moves on to a later closing.
      break;
    }
  }
  return "";
}

std::string subjectLine(const std::vector<std::string>& lines) {
  for (const auto& raw : lines) {
    std::string l = trim(raw);
    for (const char* p : {"subject:", "re:"})
      if (startsWithNoCase(l, p)) {
        std::string rest = trim(l.substr(std::string(p).size()));
        // A bare "Re:" with nothing after it is skipped, so a later subject line can still be
        // used.
        if (!rest.empty()) return rest;
      }
  }
  return "";
}

// "Tue, 3 Mar 2025 23:30:00 -0500": the calendar date as the sender wrote it.
std::string headerDate(const std::string& value) {
  // Sixteen tokens cover a normal date header; in the example above, "3", "Mar", "2025" are the
  // second to fourth and give 2025-03-03, with no shift for the time zone.
  auto toks = tokens(value, 16);
  for (std::size_t k = 0; k + 2 < toks.size(); ++k) {
    const Token &a = toks[k], &b = toks[k + 1], &c = toks[k + 2];
    if (a.number && a.text.size() <= 2 && !b.number && monthNumber(b.text) && c.number && c.text.size() == 4) {
      int d = std::stoi(a.text), m = monthNumber(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
  }
  return firstDate(value);
}

Json orNull(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

}  // namespace

Json extractIntakeContent(const std::string& rawText, const std::vector<InventoryKeywords>& inventory) {
  const std::string text = normaliseNewlines(rawText);
  std::string name, email, subject, records, date;
  if (isEmailMessage(text)) {
    MailMessage m = splitMessage(text);
    if (auto it = m.headers.find("from"); it != m.headers.end()) {
      Mailbox box = parseMailbox(it->second);
      name = box.name;
      email = box.email;
    }
    // Reply-To serves only when From gave no usable address.
    if (auto it = m.headers.find("reply-to"); email.empty() && it != m.headers.end()) email = parseMailbox(it->second).email;
    if (auto it = m.headers.find("subject"); it != m.headers.end()) subject = trim(decodeEncodedWords(it->second));
    if (auto it = m.headers.find("date"); it != m.headers.end()) date = headerDate(it->second);
    // Normalised a second time because undoing base64 or quoted-printable can bring back "\r\n"
    // from inside the body.
    records = trim(normaliseNewlines(readableText(m)));
    if (name.empty()) name = signerName(splitLines(records));
  } else {
    records = trim(text);
    const auto lines = splitLines(records);
    subject = subjectLine(lines);
    email = firstAddress(records);
    name = signerName(lines);
    date = firstDate(records);
  }
  // Hints and the medium are looked for in subject and body together; the phone and the fee
  // sentence come from the body alone.
  const std::string searched = subject + "\n" + records;
  std::string phone = firstPhone(records);
  const std::string lower = lowerAscii(searched);
  Json hints = Json::array();
  for (const auto& entry : inventory) {
    if (entry.department.empty()) continue;
    bool hit = std::any_of(entry.keywords.begin(), entry.keywords.end(),
                           [&](const std::string& k) { return containsWord(lower, lowerAscii(trim(k))); });
    // Several inventory rows may share a department, so each name is offered once, in the order of
    // the inventory.
    if (hit && std::find(hints.begin(), hints.end(), entry.department) == hints.end()) hints.push_back(entry.department);
  }
  return {{"v", 1},
          {"requesterName", orNull(name)},
          {"requesterEmail", orNull(email)},
          {"requesterPhone", orNull(phone)},
          {"subject", orNull(subject)},
          {"recordsSought", orNull(records)},
          {"dateReceived", orNull(date)},
          {"departmentHints", hints},
          {"mediumCue", orNull(mediumCue(lower))},
          {"feeCue", orNull(feeCue(records))}};
}

double draftConfidence(const Json& content) {
  int found = 0;
  for (const char* k : {"requesterName", "requesterEmail", "subject", "recordsSought", "dateReceived"})
    found += content.contains(k) && content[k].is_string();
  // Rounded to two decimals: three of the five members found give 0.6.
  return std::round(found * 100.0 / 5.0) / 100.0;
}

}  // namespace ledgrove::svc
