/*
 * Reads the text of an incoming letter or e-mail with fixed rules and keeps the result as a draft
 * that staff confirm or dismiss. extractIntakeContent tells mail from plain text, takes the
 * sender's details from the headers or from the text itself, and looks for cue words; a value not
 * found is an empty string inside and null in the result. The draft is a Suggestion row that moves
 * from open to accepted or dismissed by conditional writes. Confirming makes a request and tries
 * to reopen the draft if that fails. The tenant's AI settings decide whether extraction runs.
 */
#include "domain/intake_draft.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/error.h"
#include "core/util.h"
#include "domain/requests.h"

namespace ledgrove::svc {

namespace {

using Json = nlohmann::json;

// Counted in code points, while the fee limit below counts bytes.
constexpr std::size_t kMaxArtifactChars = 200'000;
constexpr std::size_t kMaxFeeCueBytes = 300;

// ---- text helpers ----------------------------------------------------------------

std::string trim(std::string_view s) {
  auto a = s.find_first_not_of(" \t\r\n\f\v"), b = s.find_last_not_of(" \t\r\n\f\v");
  // A text of nothing but white space gives npos and comes back empty.
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

std::string lowerAscii(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Bytes from 0x80 up count as letters, so findWord does not take the "caf" in "café" for a whole
// word.
bool isAlnum(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end, so "a\n" gives "a" and an empty line, and an empty text gives
  // one empty line. The result therefore has at least one entry.
  while (start <= s.size()) {
    auto nl = s.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Counts the bytes that start a character, which is right only for valid UTF-8: "é" is two bytes
// and counts once.
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Writes at most three bytes, which covers code points up to 0xFFFF and so everything toUtf8
// passes in. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Bytes in a named charset as UTF-8; nullopt for a charset this reader does not know.
std::optional<std::string> toUtf8(const std::string& bytes, const std::string& charset) {
  const std::string cs = lowerAscii(trim(charset));
  // A missing charset is read as UTF-8. Bytes that are not valid give nullopt instead of being
  // repaired, and the caller chooses the fallback.
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii") {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return bytes;
  }
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" || cs == "cp1252") {
    // 0x80-0x9f as windows-1252 has them; the rest of Latin-1 maps to itself
    static constexpr std::array<unsigned, 32> cp1252 = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    // Outside the range 0x80 to 0x9f the byte value is the code point: 0xE9 becomes U+00E9,
    // written as C3 A9.
    for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? cp1252[c - 0x80] : c);
    return out;
  }
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A negative result marks a character that is no hex digit; quotedPrintableDecode tests for it
  // before it combines two digits.
  return -1;
}

// Maps the standard alphabet to the URL one and drops padding and white space, so a mail body
// wrapped over many lines can go through base64urlDecode.
std::optional<std::string> base64Decode(std::string_view in) {
  std::string url;
  for (char c : in) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '=') continue;
    url += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return base64urlDecode(url);
}

// "=E9" becomes one byte, and "=" at a line end joins the two lines. This relies on line ends
// already being a single "\n". An "=" followed by anything else stays as written. The underscore
// rule applies to encoded header words, not to bodies.
std::string quotedPrintableDecode(std::string_view in, bool underscoreIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '_' && underscoreIsSpace) {
      out += ' ';
    } else if (c == '=' && i + 1 < in.size() && in[i + 1] == '\n') {
      ++i;  // soft line break
    } else if (c == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// =?charset?B|Q?text?= words; a word that cannot be decoded stays as written.
std::string decodeEncodedWords(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto start = s.find("=?", i);
    if (start == std::string::npos) break;
    auto q1 = s.find('?', start + 2);
    auto q2 = q1 == std::string::npos ? q1 : s.find('?', q1 + 1);
    // The search starts behind the third question mark. A Q text that begins with "=", as in
    // "?Q?=C3=A9?=", would otherwise seem to end right where it begins.
    auto end = q2 == std::string::npos ? q2 : s.find("?=", q2 + 1);
    // The encoding must be a single letter, which puts the third question mark exactly two places
    // after the second. Otherwise just the "=?" is copied and the search goes on behind it, so a
    // proper word further on is still decoded.
    if (end == std::string::npos || q2 != q1 + 2) {
      out += s.substr(i, start + 2 - i);
      i = start + 2;
      continue;
    }
    out += s.substr(i, start - i);
    const std::string charset = s.substr(start + 2, q1 - start - 2);
    const char enc = char(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
    const std::string payload = s.substr(q2 + 1, end - q2 - 1);
    std::optional<std::string> bytes;
    if (enc == 'B') bytes = base64Decode(payload);
    else if (enc == 'Q') bytes = quotedPrintableDecode(payload, true);
    // An encoding letter other than B or Q leaves `bytes` empty, so it ends in the same fallback
    // as an unknown charset.
    std::optional<std::string> text = bytes ? toUtf8(*bytes, charset) : std::nullopt;
    out += text ? *text : s.substr(start, end + 2 - start);
    i = end + 2;
  }
  out += s.substr(std::min(i, s.size()));
  return out;
}

// ---- e-mail message --------------------------------------------------------------

using Headers = std::map<std::string, std::string>;

struct Message {
  Headers headers;
  std::string body;
};

// Allows letters, digits and hyphens before the colon: "Reply-To: x" passes, while "Dear Sir: x"
// fails on the space.
bool looksLikeHeaderLine(const std::string& line) {
  auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 76) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!(std::isalnum(c) || c == '-')) return false;
  }
  return true;
}

// Headers (unfolded, first occurrence wins, names lower-cased) and the rest of the text.
Message splitMessage(const std::string& text) {
  Message m;
  // Needs line ends already reduced to "\n". Without a blank line the whole text counts as headers
  // and the body is empty.
  auto blank = text.find("\n\n");
  const std::string head = blank == std::string::npos ? text : text.substr(0, blank);
  std::vector<std::string> lines;
  for (auto& line : splitLines(head)) {
    // A line that starts with a space or tab continues the header before it. "Subject: records"
    // followed by " for 2024" becomes "Subject: records for 2024".
    if ((line.starts_with(" ") || line.starts_with("\t")) && !lines.empty()) lines.back() += " " + trim(line);
    else lines.push_back(line);
  }
  for (const auto& line : lines) {
    if (!looksLikeHeaderLine(line)) continue;
    auto colon = line.find(':');
    m.headers.emplace(lowerAscii(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  m.body = blank == std::string::npos ? std::string() : text.substr(blank + 2);
  return m;
}

// Asks for a header-like first line, a blank line, and a From or Subject header. A letter whose
// first line is "Subject: ..." with a blank line after it is therefore read as mail too.
bool isEmailMessage(const std::string& text) {
  auto blank = text.find("\n\n");
  if (blank == std::string::npos) return false;
  auto lines = splitLines(text.substr(0, blank));
  if (lines.empty() || !looksLikeHeaderLine(lines.front())) return false;
  Message m = splitMessage(text);
  return m.headers.count("from") || m.headers.count("subject");
}

std::string headerParam(const std::string& value, const std::string& name) {
  // The search runs on a lower-cased copy, but the value is cut from the original, because a
  // multipart boundary is case-sensitive. Lower-casing changes no lengths, so the positions fit
  // both. `name` itself must be given in lower case.
  const std::string lower = lowerAscii(value);
  auto at = lower.find(name + "=");
  while (at != std::string::npos && at > 0 && isAlnum(static_cast<unsigned char>(lower[at - 1])))
    at = lower.find(name + "=", at + 1);
  if (at == std::string::npos) return "";
  std::string v = value.substr(at + name.size() + 1);
  // A quoted value may hold semicolons and ends at the closing quote, or at the end of the text if
  // there is none. An unquoted one ends at the next semicolon.
  if (!v.empty() && v.front() == '"') {
    auto close = v.find('"', 1);
    return v.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return trim(v.substr(0, v.find(';')));
}

// Each ">" leaves a space, so "a<br>b" becomes "a b" and the words do not run together. Character
// entities pass through unchanged.
std::string stripTags(const std::string& html) {
  std::string out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false, out += ' ';
    else if (!inTag) out += c;
  }
  return out;
}

// The readable text of a (part of a) message: its first text/plain part, else text/html
// without tags, with its transfer encoding and charset undone.
std::string readablePart(const Headers& headers, const std::string& body, int depth = 0) {
  auto get = [&](const char* k) {
    auto it = headers.find(k);
    return it == headers.end() ? std::string() : it->second;
  };
  const std::string type = get("content-type");
  const std::string lowerType = lowerAscii(type);
  // The depth limit ends the recursion for deeply nested messages; a multipart body at that depth
  // is treated like plain text.
  if (lowerType.starts_with("multipart/") && depth < 4) {
    const std::string boundary = headerParam(type, "boundary");
    if (!boundary.empty()) {
      std::vector<Message> parts;
      const std::string marker = "--" + boundary;
      std::size_t pos = body.find(marker);
      while (pos != std::string::npos) {
        std::size_t start = body.find('\n', pos);
        // Two hyphens after the marker close the list of parts. Text before the first marker is
        // not taken, since a part starts on the line after a marker.
        if (start == std::string::npos || body.compare(pos + marker.size(), 2, "--") == 0) break;
        std::size_t next = body.find("\n" + marker, start);
        // The line break before the next marker belongs to the marker, so the part ends in front
        // of it.
        std::string chunk = body.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
        // a part with no headers starts with its blank line
        parts.push_back(chunk.starts_with("\n") ? Message{{}, chunk.substr(1)} : splitMessage(chunk));
        // One step past that line break puts `pos` on the marker itself, where the next round
        // expects it.
        pos = next == std::string::npos ? next : next + 1;
      }
      // The outer loop is the order of preference, so a plain part wins even when the HTML one
      // stands first. A nested multipart is entered when neither is found at this level. Parts of
      // other types, such as images, match nothing.
      for (const char* want : {"text/plain", "text/html", "multipart/"})
        for (const auto& p : parts) {
          auto it = p.headers.find("content-type");
          // A part that names no type counts as plain text.
          const std::string pt = it == p.headers.end() ? "text/plain" : lowerAscii(it->second);
          if (pt.starts_with(want)) return readablePart(p.headers, p.body, depth + 1);
        }
      return "";
    }
  }
  const std::string cte = lowerAscii(get("content-transfer-encoding"));
  std::string bytes = body;
  // The transfer encoding is undone before the charset, because the charset describes the decoded
  // bytes. A base64 body that cannot be decoded gives an empty text.
  if (cte == "base64") bytes = base64Decode(body).value_or("");
  else if (cte == "quoted-printable") bytes = quotedPrintableDecode(body, false);
  // Bytes in an unknown charset are used as they are when they happen to be valid UTF-8, and
  // otherwise dropped, so what is returned can go into JSON.
  std::string text = toUtf8(bytes, headerParam(type, "charset")).value_or(isValidUtf8(bytes) ? bytes : "");
  if (lowerType.starts_with("text/html")) text = stripTags(text);
  return text;
}

struct Mailbox {
  std::string name, email;
};

// Asks for exactly one "@" with something on both sides and no white space or angle brackets. It
// does not ask for a dot in the domain, unlike firstAddress.
bool plausibleAddress(const std::string& e) {
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string::npos) return false;
  return std::none_of(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c) || c == '<' || c == '>'; });
}

Mailbox parseMailbox(const std::string& raw) {
  Mailbox m;
  std::string v = trim(decodeEncodedWords(raw));
  // Takes the last "<", since the display name may contain one as well. Without a closing ">" at
  // the end, the whole value is tried as the address.
  auto open = v.rfind('<');
  if (!v.empty() && v.back() == '>' && open != std::string::npos) {
    m.name = trim(v.substr(0, open));
    m.email = trim(v.substr(open + 1, v.size() - open - 2));
  } else {
    m.email = v;
  }
  if (m.name.size() >= 2 && ((m.name.front() == '"' && m.name.back() == '"') || (m.name.front() == '\'' && m.name.back() == '\'')))
    m.name = trim(m.name.substr(1, m.name.size() - 2));
  if (!plausibleAddress(m.email)) m.email.clear();
  // A name that merely repeats the address is dropped, which lets extractIntakeContent look for a
  // signature instead.
  if (lowerAscii(m.name) == lowerAscii(m.email)) m.name.clear();
  return m;
}

// ---- values found in free text ----------------------------------------------------

std::string firstAddress(const std::string& text) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    auto wordChar = [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '+'; };
    // `a` walks left and `b` right from the "@" over the characters of an address. Dots at the end
    // are then given back, since they usually close a sentence.
    std::size_t a = at, b = at + 1;
    while (a > 0 && wordChar(static_cast<unsigned char>(text[a - 1]))) --a;
    while (b < text.size() && wordChar(static_cast<unsigned char>(text[b]))) ++b;
    while (b > at + 1 && text[b - 1] == '.') --b;
    std::string cand = text.substr(a, b - a);
    auto dot = cand.find('.', at - a);
    // Needs a character before the "@" and a dot in the domain that is neither its first nor its
    // last character. Otherwise the search goes on at the next "@".
    if (a < at && dot != std::string::npos && dot + 1 < cand.size() && dot > at - a + 1) return cand;
  }
  return "";
}

// The first North American number: ten digits (eleven with a leading 1) in the usual
// groupings, not part of a longer run of digits.
std::string firstPhone(const std::string& text) {
  auto sep = [](char c) { return c == ' ' || c == '-' || c == '.' || c == '(' || c == ')' || c == '+'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '(' || c == '+')) continue;
    // A start right after a digit, "-" or "/" would be the tail of a longer number or a date.
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '-' || text[i - 1] == '/')) continue;
    int digits = 0;
    char first = 0;
    std::size_t j = i;
    for (; j < text.size() && j - i < 22; ++j) {
      char d = text[j];
      if (std::isdigit(static_cast<unsigned char>(d))) {
        if (!first) first = d;
        ++digits;
        // A leading 1 is taken as the country code, so eleven digits are needed then and ten
        // otherwise. In "555-010-0123" the tenth digit completes the number.
        const bool complete = (digits == 10 && first != '1') || (digits == 11 && first == '1');
        if (complete) {
          // Another digit, or a hyphen and a digit, shows that this is part of a longer number:
          // "5550100123-4" is not taken.
          const bool longer = j + 1 < text.size() && (std::isdigit(static_cast<unsigned char>(text[j + 1])) ||
                                                      (text[j + 1] == '-' && j + 2 < text.size() &&
                                                       std::isdigit(static_cast<unsigned char>(text[j + 2]))));
          if (longer) break;
          return trim(text.substr(i, j + 1 - i));
        }
      } else if (!sep(d) || (d == ' ' && j > i && text[j - 1] == ' ')) {
        // Any other character ends this attempt, and so does a second space in a row, which keeps
        // digits from separate columns from being joined.
        break;
      }
    }
  }
  return "";
}

bool validDate(int y, int m, int d) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index into `days`. The range of years also keeps
  // out four-digit numbers that are hardly dates.
  if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The condition adds one day to February in a leap year: 2024-02-29 passes as 29 <= 28 + 1, and
  // 2025-02-29 fails.
  return d <= days[m - 1] + (m == 2 && leap);
}

std::string isoDate(int y, int m, int d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

int monthNumber(std::string word) {
  static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  word = lowerAscii(word);
  // Three letters decide, so "Sept" and "March" are recognised, but "mayor" counts as May too.
  // Callers therefore also ask for a day and a four-digit year next to the word.
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i)
    if (word.compare(0, 3, names[i]) == 0) return i + 1;
  return 0;
}

// Words and numbers of a text, in order, for the date patterns.
struct Token {
  std::string text;
  bool number = false;
  std::size_t end = 0;  // byte after the token
};

// Splits into runs of digits and runs of letters and drops the rest. "3/14/2025" gives 3, 14 and
// 2025 with ends 1, 4 and 9, and firstDate uses the ends to look at the separators.
std::vector<Token> tokens(const std::string& s, std::size_t maxTokens) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < maxTokens) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isdigit(c) || std::isalpha(c)) {
      std::size_t j = i;
      const bool num = std::isdigit(c);
      while (j < s.size() && (num ? std::isdigit(static_cast<unsigned char>(s[j])) : std::isalpha(static_cast<unsigned char>(s[j])))) ++j;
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
  // The ISO form gets a full pass of its own first, so it wins over another form that stands
  // earlier in the text.
  for (std::size_t i = 0; i + 10 <= s.size(); ++i) {
    auto digit = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(s[i + k])) != 0; };
    if (digit(0) && digit(1) && digit(2) && digit(3) && s[i + 4] == '-' && digit(5) && digit(6) && s[i + 7] == '-' &&
        digit(8) && digit(9) && (i == 0 || !std::isdigit(static_cast<unsigned char>(s[i - 1])))) {
      int y = std::stoi(s.substr(i, 4)), m = std::stoi(s.substr(i + 5, 2)), d = std::stoi(s.substr(i + 8, 2));
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
  }
  auto toks = tokens(s, 200'000);
  for (std::size_t k = 0; k + 2 < toks.size(); ++k) {
    const Token &a = toks[k], &b = toks[k + 1], &c = toks[k + 2];
    // 3/14/2025: the separators between the numbers must be slashes
    if (a.number && b.number && c.number && c.text.size() == 4 && a.text.size() <= 2 && b.text.size() <= 2 &&
        s[a.end] == '/' && s[b.end] == '/') {
      // The month comes first: 3/14/2025 gives 2025-03-14, while 14/3/2025 fails validDate and the
      // search goes on. The length tests above also keep std::stoi within range.
      int m = std::stoi(a.text), d = std::stoi(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
    if (!a.number && monthNumber(a.text) && (a.text.size() == 3 || a.text.size() >= 4) && b.number && b.text.size() <= 2 &&
        c.number && c.text.size() == 4) {
      int m = monthNumber(a.text), d = std::stoi(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
    // Separators are not checked here, so "14-March-2025" matches as well.
    if (a.number && a.text.size() <= 2 && !b.number && monthNumber(b.text) && c.number && c.text.size() == 4) {
      int d = std::stoi(a.text), m = monthNumber(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
  }
  return "";
}

// Where `needleLower` first stands as a word of its own (a plural "s" allowed), or npos.
std::size_t findWord(const std::string& haystackLower, const std::string& needleLower) {
  // Both arguments must already be in lower case. An empty needle would be found at position 0 of
  // any text, so a blank keyword has to be turned away here.
  if (needleLower.empty()) return std::string::npos;
  auto boundary = [&](std::size_t at) { return at >= haystackLower.size() || !isAlnum(static_cast<unsigned char>(haystackLower[at])); };
  for (auto at = haystackLower.find(needleLower); at != std::string::npos; at = haystackLower.find(needleLower, at + 1)) {
    const std::size_t end = at + needleLower.size();
    const bool before = at == 0 || boundary(at - 1);
    // "fee" is found in "fees" but not in "feed". The character at `end` can be read because a
    // false boundary(end) means it lies inside the text.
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
  // The order decides, not the place in the text: a letter that mentions both an inspection and a
  // PDF gives "inspection".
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
  // npos is the largest value of its type, so std::min keeps the earliest word found, and npos
  // remains only when all are missing.
  for (const char* w : {"fee", "waive", "waiver", "cost", "charge"}) at = std::min(at, findWord(lower, w));
  if (at == std::string::npos) return "";
  // Takes the sentence around the word, from behind the previous end mark or line break through
  // the next one. "Hi. Please waive fees. Bye" gives "Please waive fees." Positions found in the
  // lower-cased copy hold for the original, as both have the same length.
  std::size_t a = text.find_last_of(".!?\n", at);
  a = a == std::string::npos ? 0 : a + 1;
  std::size_t b = text.find_first_of(".!?\n", at);
  std::string sentence = trim(text.substr(a, b == std::string::npos ? std::string::npos : b - a + 1));
  if (sentence.size() > kMaxFeeCueBytes) {
    // Steps back to the start of a character, so the shortened text stays valid UTF-8 and within
    // the limit.
    std::size_t cut = kMaxFeeCueBytes;
    while (cut > 0 && (static_cast<unsigned char>(sentence[cut]) & 0xC0) == 0x80) --cut;
    sentence = sentence.substr(0, cut);
  }
  return sentence;
}

// The signer of a letter: the first short line after a closing such as "Sincerely,".
std::string signerName(const std::vector<std::string>& lines) {
  static const char* closings[] = {"sincerely", "regards", "best regards", "kind regards", "thank you", "thanks",
                                   "respectfully", "yours truly", "very truly yours", "best"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string l = lowerAscii(trim(lines[i]));
    while (!l.empty() && (l.back() == ',' || l.back() == '.' || l.back() == '!')) l.pop_back();
    // The whole line must be a closing once its end marks are gone: "Thanks," counts, "Thanks for
    // your help" does not.
    if (std::find(std::begin(closings), std::end(closings), l) == std::end(closings)) continue;
    // Looks at the next three lines and skips blank ones, which leaves room for a gap where a
    // letter is signed by hand.
    for (std::size_t k = i + 1; k < lines.size() && k < i + 4; ++k) {
      std::string cand = trim(lines[k]);
      if (cand.empty()) continue;
      const bool plain = cand.size() <= 60 && cand.find('@') == std::string::npos &&
                         std::none_of(cand.begin(), cand.end(), [](unsigned char c) { return std::isdigit(c); });
      if (plain) return cand;
      // The first line with content decides. If it holds a digit or an "@", or is too long, this
      // closing is given up and a later one may still match.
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
        // A label with nothing behind it is passed over, so a later "Re:" line can still supply
        // the subject.
        std::string rest = trim(l.substr(std::string(p).size()));
        if (!rest.empty()) return rest;
      }
  }
  return "";
}

// "Tue, 3 Mar 2025 23:30:00 -0500": the calendar date as the sender wrote it.
std::string headerDate(const std::string& value) {
  auto toks = tokens(value, 16);
  // For "Tue, 3 Mar 2025 23:30:00 -0500" the match comes at k = 1 and gives 2025-03-03. The offset
  // is not applied; in UTC it would already be 4 March.
  for (std::size_t k = 0; k + 2 < toks.size(); ++k) {
    const Token &a = toks[k], &b = toks[k + 1], &c = toks[k + 2];
    if (a.number && a.text.size() <= 2 && !b.number && monthNumber(b.text) && c.number && c.text.size() == 4) {
      int d = std::stoi(a.text), m = monthNumber(b.text), y = std::stoi(c.text);
      if (validDate(y, m, d)) return isoDate(y, m, d);
    }
  }
  // Other ways of writing the date, such as the ISO form, are left to firstDate.
  return firstDate(value);
}

// Null stands for "not found", and draftConfidence relies on it by counting strings.
Json orNull(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// Turns CRLF and a lone CR into "\n": "a\r\nb\rc" becomes "a\nb\nc".
std::string normaliseNewlines(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace

// ---- the extractor -----------------------------------------------------------------

Json extractIntakeContent(const std::string& rawText, const std::vector<InventoryKeywords>& inventory) {
  // Has to come first, since the tests for blank lines and soft line breaks below know only "\n".
  const std::string text = normaliseNewlines(rawText);
  std::string name, email, subject, records, date;
  if (isEmailMessage(text)) {
    Message m = splitMessage(text);
    if (auto it = m.headers.find("from"); it != m.headers.end()) {
      Mailbox box = parseMailbox(it->second);
      name = box.name;
      email = box.email;
    }
    // Reply-To is a fallback for a From header without a plausible address; its display name is
    // not used.
    if (auto it = m.headers.find("reply-to"); email.empty() && it != m.headers.end()) email = parseMailbox(it->second).email;
    if (auto it = m.headers.find("subject"); it != m.headers.end()) subject = trim(decodeEncodedWords(it->second));
    if (auto it = m.headers.find("date"); it != m.headers.end()) date = headerDate(it->second);
    // Undoing the transfer encoding can bring new CRLFs to light, so line ends are reduced a
    // second time.
    records = trim(normaliseNewlines(readablePart(m.headers, m.body)));
    if (name.empty()) name = signerName(splitLines(records));
  } else {
    records = trim(text);
    const auto lines = splitLines(records);
    subject = subjectLine(lines);
    email = firstAddress(records);
    name = signerName(lines);
    date = firstDate(records);
  }
  // The subject is searched together with the body for departments and the medium, while the phone
  // number and the fee sentence come from the body alone.
  const std::string searched = subject + "\n" + records;
  std::string phone = firstPhone(records);
  const std::string lower = lowerAscii(searched);
  Json hints = Json::array();
  for (const auto& entry : inventory) {
    if (entry.department.empty()) continue;
    bool hit = std::any_of(entry.keywords.begin(), entry.keywords.end(),
                           [&](const std::string& k) { return containsWord(lower, lowerAscii(trim(k))); });
    // A department with several matching records is named once, in the order of the inventory.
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
  // Five fields count equally, so three found give 0.6. Phone, hints and cues have no influence.
  // `contains` must come first, because indexing a const object with a missing key is undefined.
  for (const char* k : {"requesterName", "requesterEmail", "subject", "recordsSought", "dateReceived"})
    found += content.contains(k) && content[k].is_string();
  return std::round(found * 100.0 / 5.0) / 100.0;
}

// ---- AI settings -------------------------------------------------------------------

const std::vector<std::string>& aiFeatureKinds() {
  // The names switchAiKinds accepts; a stored name outside this list is dropped at the next
  // switch.
  static const std::vector<std::string> kinds = {"classification", "exemption",           "pii",     "letter-draft",
                                                 "routing-below-gate", "campaign-membership", "routing", "intake-draft"};
  return kinds;
}

namespace {
Json aiRecord(const Json& stored) {
  // Settings may be JSON text or an object already. Parsing without exceptions turns broken text
  // into a value that is no object, so it ends up as empty settings, with every kind off.
  Json v = stored.is_string() ? Json::parse(stored.get<std::string>(), nullptr, false) : stored;
  return v.is_object() ? v : Json::object();
}
}  // namespace

bool aiKindEnabled(const Json& stored, const std::string& kind) {
  Json v = aiRecord(stored);
  auto enabled = v.find("enabled");
  // Just the boolean true counts, here and for the kind itself: a missing value, the text "true"
  // or the number 1 means off.
  if (enabled == v.end() || !enabled->is_boolean() || !enabled->get<bool>()) return false;
  auto kinds = v.find("kinds");
  if (kinds == v.end() || !kinds->is_object()) return false;
  auto k = kinds->find(kind);
  return k != kinds->end() && k->is_boolean() && k->get<bool>();
}

Json switchAiKinds(const Json& stored, const std::vector<std::string>& enable, const std::vector<std::string>& disable) {
  const auto& known = aiFeatureKinds();
  // All names are checked before anything is built, so one unknown name rejects the whole change.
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
  // Runs after the enabling loop, so a kind named in both lists ends up off.
  for (const auto& k : disable) kinds.erase(k);
  v["v"] = 1;
  v["kinds"] = kinds;
  // The main switch follows from the kinds: turning off the last one turns it off too. Other
  // members of the settings are kept.
  v["enabled"] = !kinds.empty();
  return v;
}

// ---- handlers ----------------------------------------------------------------------

namespace {

// Each handler calls this before it reads or writes anything. A caller that is not a user is
// refused even with a fitting role, and so is a user without a tenant.
void requireIntake(const CallContext& call) {
  const Principal& p = call.principal;
  if (!(p.isUser() && !p.tenantId.empty() && (p.hasRole("rao") || p.hasRole("intake-clerk") || p.hasRole("tenant-admin"))))
    throw notAuthorized(call.operation.name, "Mutation");
}

std::string actorOf(const Principal& p) { return "user:" + (p.username.empty() ? p.sub : p.username); }

std::vector<Json> allRows(const CallContext& call, const char* model) {
  std::vector<Json> rows;
  PageRequest req;
  // Reads page by page until there is no next one. The rows are all held in memory, so this suits
  // tables of modest size.
  req.limit = 500;
  for (;;) {
    Page page = call.store.list(*call.model.model(model), call.principal.tenantId, req);
    for (auto& r : page.rows) rows.push_back(std::move(r));
    if (!page.next) break;
    req.after = page.next;
  }
  return rows;
}

std::vector<InventoryKeywords> inventoryOf(const CallContext& call) {
  // Departments are read first, so that each record can be matched to a department name without a
  // lookup of its own.
  std::map<std::string, std::string> deptNames;
  for (const auto& d : allRows(call, "Department"))
    deptNames[d.value("id", "")] = d.contains("name") && d["name"].is_string() ? d["name"].get<std::string>() : "";
  std::vector<InventoryKeywords> out;
  for (const auto& r : allRows(call, "DeptRecord")) {
    InventoryKeywords e;
    auto dept = deptNames.find(r.value("deptId", ""));
    // A hint is a department's name, so a record whose department is unknown or nameless has
    // nothing to offer and is left out.
    if (dept == deptNames.end() || dept->second.empty()) continue;
    e.department = dept->second;
    if (r.contains("keywords") && r["keywords"].is_array())
      for (const auto& k : r["keywords"])
        if (k.is_string()) e.keywords.push_back(k.get<std::string>());
    out.push_back(std::move(e));
  }
  return out;
}

// The artifact reference as the page sends it: a file name and channel; the storage key
// the page builds is recorded as text only, never used to reach anything.
Json artifactReference(const CallContext& call) {
  const Json& raw = call.args.at("artifactJson");
  // Accepts JSON text or an object. Broken text does not throw here but fails the object test
  // below and is reported as bad input.
  Json ref = raw.is_string() ? Json::parse(raw.get<std::string>(), nullptr, false) : raw;
  if (!ref.is_object()) throw badInput("artifactJson must be a JSON object");
  const std::string name = ref.value("name", "");
  if (name.empty() || codePoints(name) > 200 || !isValidUtf8(name) || name.find_first_of("/\\") != std::string::npos)
    throw badInput("artifactJson.name must be a file name of at most 200 characters without slashes");
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) throw badInput("artifactJson.name holds control characters");
  if (ref.value("channel", "") != "email") throw badInput("artifactJson.channel must be 'email'");
  // The result is built anew from the checked members, so anything else the page sent does not
  // reach the stored draft.
  Json out = {{"name", name}, {"channel", "email"}};
  if (ref.contains("storageKey") && ref["storageKey"].is_string()) {
    const std::string key = ref["storageKey"].get<std::string>();
    // For tenant "t1" the key has to begin with "tenant/t1/intake/draft/". The slash after the id
    // keeps "t10" from passing as "t1".
    if (!key.starts_with("tenant/" + call.principal.tenantId + "/intake/draft/"))
      throw badInput("artifactJson.storageKey names another tenant");
    out["storageKey"] = key;
  }
  return out;
}

Json openDraft(const CallContext& call, const std::string& draftId) {
  auto row = call.store.get(*call.model.model("Suggestion"), call.principal.tenantId, draftId);
  // Suggestions of other kinds share this model, so an id of another kind is reported as not
  // found. A draft already decided is a conflict instead.
  if (!row || row->value("kind", "") != "intake-draft") throw notFound("Intake draft " + draftId);
  if (row->value("state", "") != "open") throw conflict("the intake draft " + draftId + " is already " + row->value("state", ""));
  return *row;
}

// A conditional write: it holds only while the draft is still in state `from`.
Json decide(const CallContext& call, const std::string& draftId, const std::string& from, Json input) {
  // The caller passes just the fields to change, and the id is added here.
  input["id"] = draftId;
  return call.store.update(*call.model.model("Suggestion"), call.principal.tenantId, input, {{"state", {{"eq", from}}}});
}

void audit(const CallContext& call, const std::string& type, const Json& requestId, const Json& payload) {
  Json e = {{"type", type}, {"occurredAt", isoNow()}, {"actor", actorOf(call.principal)}, {"payloadJson", payload.dump()}};
  // Drafting and dismissing have no request yet, so they pass null and the event gets no
  // requestId.
  if (!requestId.is_null()) e["requestId"] = requestId;
  call.store.insertRaw(*call.model.model("Event"), call.principal.tenantId, std::move(e));
}

}  // namespace

void registerIntakeDraftHandlers(OperationRegistry& registry) {
  registry.add("extractIntakeDraft", [](const CallContext& call) -> Json {
    requireIntake(call);
    if (call.args.value("kind", "") != "intake-draft") throw badInput("kind must be 'intake-draft'");
    const std::string text = call.args.value("artifactText", "");
    // Validity comes first, because counting code points assumes valid UTF-8.
    if (!isValidUtf8(text) || codePoints(text) > kMaxArtifactChars)
      throw badInput("artifactText must be text of at most 200,000 characters");
    const Json artifact = artifactReference(call);
    const std::string& tenant = call.principal.tenantId;
    auto tenantRow = call.store.get(*call.model.model("Tenant"), tenant, tenant);
    const Json stored = tenantRow && tenantRow->contains("aiConfigJson") ? (*tenantRow)["aiConfigJson"] : Json(nullptr);
    // Being switched off is a normal answer with a reason, not an error. It comes before the
    // inventory is read, and no draft or event is stored.
    if (!aiKindEnabled(stored, "intake-draft"))
      return {{"skipped", true}, {"reason", "AI intake drafting (intake-draft) is switched off for this agency"}};

    Json content = extractIntakeContent(text, inventoryOf(call));
    Json provenance = {{"modelId", kLocalExtractorModelId},
                       {"promptVersion", kLocalExtractorVersion},
                       {"confidence", draftConfidence(content)},
                       {"method", "deterministic rules on the file's text; no language model"}};
    // The stored copy also carries the artifact reference; the caller gets the extraction without
    // it.
    Json stored_content = content;
    stored_content["artifact"] = artifact;
    Json row = call.store.insertRaw(*call.model.model("Suggestion"), tenant,
                                    {{"kind", "intake-draft"},
                                     {"state", "open"},
                                     {"targetKind", "intake"},
                                     {"contentJson", stored_content.dump()},
                                     {"provenanceJson", provenance.dump()}});
    audit(call, "intake.drafted", nullptr, {{"draftId", row["id"]}, {"modelId", kLocalExtractorModelId}});
    return {{"id", row["id"]}, {"extractionJson", content}};
  });

  registry.add("confirmIntakeDraft", [](const CallContext& call) -> Json {
    requireIntake(call);
    const std::string draftId = call.args.value("draftId", "");
    // Called for its errors alone. It gives a clear message for a missing or decided draft, while
    // the conditional write below settles a race between two callers.
    openDraft(call, draftId);
    const bool modified = call.args.value("modifiedBeforeConfirm", false);
    // claim the draft first, so two confirmations cannot both make a request
    decide(call, draftId, "open", {{"state", "accepted"}});
    // What remains of the arguments becomes the new request, so the two that belong to the draft
    // are taken out.
    Json requestArgs = call.args;
    requestArgs.erase("draftId");
    requestArgs.erase("modifiedBeforeConfirm");
    Json request;
    try {
      request = createRequestFromArgs(call, requestArgs);
    } catch (...) {
      // A failed reopening is caught here so that it does not replace the error from creating the
      // request.
      try {
        decide(call, draftId, "accepted", {{"state", "open"}});
      } catch (const std::exception&) {
        // the draft stays accepted without a request; the create failure is what the caller sees
      }
      // The inner handler has ended by now, so this passes on the error from creating the request.
      throw;
    }
    // A second write is needed because the request's id is not known when the draft is claimed.
    // The draft's target changes from the intake to that request.
    decide(call, draftId, "accepted", {{"requestId", request["id"]}, {"targetId", request["id"]}, {"targetKind", "request"}});
    audit(call, "intake.confirmed", request["id"],
          {{"draftId", draftId}, {"modifiedBeforeConfirm", modified}, {"modelId", kLocalExtractorModelId}});
    return request;
  });

  registry.add("dismissIntakeDraft", [](const CallContext& call) -> Json {
    requireIntake(call);
    const std::string draftId = call.args.value("draftId", "");
    openDraft(call, draftId);
    // Conditional on "open", so a draft confirmed since the check above is not turned into a
    // dismissed one.
    decide(call, draftId, "open", {{"state", "dismissed"}});
    audit(call, "intake.dismissed", nullptr, {{"draftId", draftId}});
    return {{"id", draftId}, {"state", "dismissed"}};
  });
}

}  // namespace ledgrove::svc
