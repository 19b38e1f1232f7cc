/*
 * Reads pasted or saved e-mail text without a full MIME library. splitMessage cuts a text at its
 * first blank line into a header map and a body, and serves both whole messages and the parts of a
 * multipart body. readableText then follows the content types down to one readable part and undoes
 * its transfer encoding, then its charset, then its HTML tags. Header values take a separate path
 * through decodeEncodedWords, which shares the same decoders. The searches look for "\n" only, so
 * the text has to go through normaliseNewlines first.
 */
#include "ops/intake/mail_message.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

bool isAlnum(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

// Writes one to three bytes, enough for code points up to 0xFFFF; toUtf8, the caller, passes
// nothing higher. For example 0xE9 becomes C3 A9.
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
  // A missing charset is taken as UTF-8. Invalid bytes give nullopt rather than damaged text, and
  // the caller chooses the fallback.
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii") {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return bytes;
  }
  if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" || cs == "cp1252") {
    // 0x80-0x9f as windows-1252 has them; the rest of Latin-1 maps to itself
    static constexpr std::array<unsigned, 32> cp1252 = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : bytes) appendUtf8(out, c >= 0x80 && c < 0xA0 ? cp1252[c - 0x80] : c);
    return out;
  }
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Minus one marks a character that is no hex digit; quotedPrintableDecode tests for it before
  // using the value.
  return -1;
}

std::optional<std::string> base64Decode(std::string_view in) {
  std::string url;
  for (char c : in) {
    // Encoded bodies are wrapped into lines, so white space is dropped along with the padding.
    if (std::isspace(static_cast<unsigned char>(c)) || c == '=') continue;
    // Maps the standard alphabet to the URL one so that base64urlDecode can do the work.
    url += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return base64urlDecode(url);
}

std::string quotedPrintableDecode(std::string_view in, bool underscoreIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // An underscore stands for a space only in encoded header words; in a body it is an ordinary
    // character.
    if (c == '_' && underscoreIsSpace) {
      out += ' ';
    } else if (c == '=' && i + 1 < in.size() && in[i + 1] == '\n') {
      ++i;  // soft line break
    } else if (c == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      // "=E9" gives 14 * 16 + 9 = 233. An '=' that no two hex digits follow is kept as it stands
      // by the last branch.
      out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool looksLikeHeaderLine(const std::string& line) {
  auto colon = line.find(':');
  // The name before the colon must be non-empty, at most 76 characters, and made of letters,
  // digits and hyphens, so "Dear Clerk:" fails on its space.
  if (colon == std::string::npos || colon == 0 || colon > 76) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!(std::isalnum(c) || c == '-')) return false;
  }
  return true;
}

std::string headerParam(const std::string& value, const std::string& name) {
  // The name is searched in lower case, so `name` must be given that way, but the value is cut
  // from the original to keep its case.
  const std::string lower = lowerAscii(value);
  auto at = lower.find(name + "=");
  // Skips a hit inside a longer word, such as "charset=" within "xcharset=".
  while (at != std::string::npos && at > 0 && isAlnum(static_cast<unsigned char>(lower[at - 1])))
    at = lower.find(name + "=", at + 1);
  if (at == std::string::npos) return "";
  std::string v = value.substr(at + name.size() + 1);
  // Quotes protect a ';' inside the value; without a closing quote, the rest of the header is
  // taken.
  if (!v.empty() && v.front() == '"') {
    auto close = v.find('"', 1);
    return v.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return trim(v.substr(0, v.find(';')));
}

std::string stripTags(const std::string& html) {
  std::string out;
  bool inTag = false;
  for (char c : html) {
    if (c == '<')
      inTag = true;
    else if (c == '>')
      inTag = false, out += ' ';
    else if (!inTag)
      out += c;
  }
  return out;
}

// The readable text of a (part of a) message: its first text/plain part, else text/html
// without tags, with its transfer encoding and charset undone.
std::string readablePart(const MailHeaders& headers, const std::string& body, int depth = 0) {
  auto get = [&](const char* k) {
    auto it = headers.find(k);
    return it == headers.end() ? std::string() : it->second;
  };
  const std::string type = get("content-type");
  const std::string lowerType = lowerAscii(type);
  // The depth limit ends the recursion for deeply nested messages; beyond it, or without a
  // boundary, the body is handled as a single part.
  if (lowerType.starts_with("multipart/") && depth < 4) {
    // Read from the original header, not the lowered one, because boundaries are case-sensitive.
    const std::string boundary = headerParam(type, "boundary");
    if (!boundary.empty()) {
      std::vector<MailMessage> parts;
      const std::string marker = "--" + boundary;
      std::size_t pos = body.find(marker);
      while (pos != std::string::npos) {
        std::size_t start = body.find('\n', pos);
        // Stops at the closing marker, which has "--" after the boundary, or when no line follows
        // the marker.
        if (start == std::string::npos || body.compare(pos + marker.size(), 2, "--") == 0) break;
        // The newline before the next marker belongs to the marker, so it is left out of the
        // chunk, and pos then moves one past it to the marker itself.
        std::size_t next = body.find("\n" + marker, start);
        std::string chunk = body.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
        // a part with no headers starts with its blank line
        parts.push_back(chunk.starts_with("\n") ? MailMessage{{}, chunk.substr(1)} : splitMessage(chunk));
        pos = next == std::string::npos ? next : next + 1;
      }
      // The type is the outer loop, so a plain part wins over an HTML one that stands before it,
      // and nested multiparts come last. A part with no content type counts as plain text.
      for (const char* want : {"text/plain", "text/html", "multipart/"})
        for (const auto& p : parts) {
          auto it = p.headers.find("content-type");
          const std::string pt = it == p.headers.end() ? "text/plain" : lowerAscii(it->second);
          if (pt.starts_with(want)) return readablePart(p.headers, p.body, depth + 1);
        }
      // Nothing readable, for example only images: empty, rather than the raw encoded body.
      return "";
    }
  }
  const std::string cte = lowerAscii(get("content-transfer-encoding"));
  std::string bytes = body;
  if (cte == "base64")
    bytes = base64Decode(body).value_or("");
  else if (cte == "quoted-printable")
    bytes = quotedPrintableDecode(body, false);
  // an 8-bit part is decoded by its declared charset; one that is UTF-8 already arrived as
  // text (the desk reads the file before handing it over) and is not decoded twice
  const bool encoded = cte == "base64" || cte == "quoted-printable";
  // An undecoded part that is valid UTF-8 is kept as is. Otherwise the declared charset is
  // applied; if that fails, the bytes are kept only when they are valid UTF-8, so the result does
  // not carry broken text into the draft.
  std::string text = !encoded && isValidUtf8(bytes)
                         ? bytes
                         : toUtf8(bytes, headerParam(type, "charset")).value_or(isValidUtf8(bytes) ? bytes : "");
  // Comes after decoding, since the tags themselves may be encoded.
  if (lowerType.starts_with("text/html")) text = stripTags(text);
  return text;
}

bool plausibleAddress(const std::string& e) {
  auto at = e.find('@');
  // Exactly one '@', neither first nor last. No dot is asked for, so "a@b" passes here though
  // firstAddress would refuse it.
  if (at == std::string::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string::npos) return false;
  return std::none_of(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c) || c == '<' || c == '>'; });
}

}  // namespace

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The "<=" gives a text that ends in a newline a last empty line: "a\n" yields "a" and "". An
  // empty text yields one empty line, so the result has at least one.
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

std::string normaliseNewlines(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += '\n';
      // Skips the "\n" of a pair so that it counts once: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else {
      out += in[i];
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
    // The search starts after the third '?', so a payload that begins with '=', as in "?Q?=C3", is
    // not mistaken for the end mark.
    auto end = q2 == std::string::npos ? q2 : s.find("?=", q2 + 1);
    // The encoding must be a single character. Otherwise the "=?" is copied out and passed, so the
    // loop moves forward and can still find a later word.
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
    if (enc == 'B')
      bytes = base64Decode(payload);
    else if (enc == 'Q')
      bytes = quotedPrintableDecode(payload, true);
    std::optional<std::string> text = bytes ? toUtf8(*bytes, charset) : std::nullopt;
    // Falls back to the written form for an unknown encoding letter, bad base64 or a charset
    // toUtf8 refuses.
    out += text ? *text : s.substr(start, end + 2 - start);
    i = end + 2;
  }
  out += s.substr(std::min(i, s.size()));
  return out;
}

// Headers (unfolded, first occurrence wins, names lower-cased) and the rest of the text.
MailMessage splitMessage(const std::string& text) {
  MailMessage m;
  auto blank = text.find("\n\n");
  // With no blank line the whole text is read as headers and the body stays empty.
  const std::string head = blank == std::string::npos ? text : text.substr(0, blank);
  std::vector<std::string> lines;
  for (auto& line : splitLines(head)) {
    // A line that starts with white space continues the header before it, and is joined to it with
    // one space.
    if ((line.starts_with(" ") || line.starts_with("\t")) && !lines.empty())
      lines.back() += " " + trim(line);
    else
      lines.push_back(line);
  }
  for (const auto& line : lines) {
    if (!looksLikeHeaderLine(line)) continue;
    auto colon = line.find(':');
    // emplace leaves an existing key alone, which is what makes the first occurrence win.
    m.headers.emplace(lowerAscii(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  m.body = blank == std::string::npos ? std::string() : text.substr(blank + 2);
  return m;
}

bool isEmailMessage(const std::string& text) {
  auto blank = text.find("\n\n");
  if (blank == std::string::npos) return false;
  auto lines = splitLines(text.substr(0, blank));
  // The very first line must look like a header, so a letter that only quotes "Subject:" further
  // down its opening block is not taken for an e-mail.
  if (lines.empty() || !looksLikeHeaderLine(lines.front())) return false;
  MailMessage m = splitMessage(text);
  return m.headers.count("from") || m.headers.count("subject");
}

std::string readableText(const MailMessage& m) { return readablePart(m.headers, m.body); }

Mailbox parseMailbox(const std::string& raw) {
  Mailbox m;
  // Decoded first, so that a mailbox wholly inside an encoded word still shows its angle brackets.
  std::string v = trim(decodeEncodedWords(raw));
  auto open = v.rfind('<');
  if (!v.empty() && v.back() == '>' && open != std::string::npos) {
    m.name = trim(v.substr(0, open));
    // Leaves out both brackets: in "N <a@b>", 7 long with '<' at 2, three characters remain.
    m.email = trim(v.substr(open + 1, v.size() - open - 2));
  } else {
    m.email = v;
  }
  if (m.name.size() >= 2 &&
      ((m.name.front() == '"' && m.name.back() == '"') || (m.name.front() == '\'' && m.name.back() == '\'')))
    m.name = trim(m.name.substr(1, m.name.size() - 2));
  // Only the address is cleared, so the name survives a bad address.
  if (!plausibleAddress(m.email)) m.email.clear();
  // Some senders repeat the address as the name; that is no name, and dropping it lets the caller
  // look for a signature. It follows the unquoting above so that a quoted copy is caught too.
  if (lowerAscii(m.name) == lowerAscii(m.email)) m.name.clear();
  return m;
}

}  // namespace ledgrove::svc
