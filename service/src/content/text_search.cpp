/*
 * Prepares text and terms for a full-text index and turns its marked output into snippets. The
 * marker bytes are stripped while the matches are recorded as byte spans of the plain text; a
 * window is then grown around a span by whole code points, trimmed to word edges and copied with
 * blanks collapsed. Positions are UTF-8 byte offsets until that copy, which counts UTF-16 units as
 * it writes.
 */
#include "content/text_search.h"

namespace ledgrove::svc {

namespace {

struct Span {
  std::size_t begin;
  std::size_t end;
};

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the code point that starts at `at` (a stray byte counts as one).
std::size_t pointLength(const std::string& s, std::size_t at) {
  // `at` must lie inside the string. A sequence cut short yields only the bytes present, so
  // callers always advance by at least one and never past the end.
  const auto c = static_cast<unsigned char>(s[at]);
  std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  std::size_t got = 1;
  while (got < n && at + got < s.size() && isContinuation(static_cast<unsigned char>(s[at + got]))) ++got;
  return got;
}

// Characters outside the basic plane take two UTF-16 code units.
std::size_t utf16Units(const std::string& s, std::size_t at, std::size_t len) {
  return len == 4 && static_cast<unsigned char>(s[at]) >= 0xF0 ? 2 : 1;
}

bool isBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are never blank, so testing single bytes cannot split a multi-byte
  // character.
  return u <= 0x20 || u == 0x7F;
}

std::size_t backOne(const std::string& s, std::size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && isContinuation(static_cast<unsigned char>(s[at]))) --at;
  return at;
}

// Expects from <= match.begin < match.end <= to, with the positions on code point starts, since
// the loop finds the match by comparing offsets for equality. For "pay  the bill" with "bill"
// matched at byte 9, the text is "pay the bill", matchStart 8 and matchLength 4.
TextSnippet cut(const std::string& plain, const Span& match, std::size_t from, std::size_t to) {
  TextSnippet out;
  std::size_t units = 0;
  auto put = [&](const std::string& piece, std::size_t u) {
    out.text += piece;
    units += u;
  };
  if (from > 0) put("\u2026", 1);
  bool blankPending = false;
  bool emitted = false;
  std::size_t matchEndUnits = 0;
  for (std::size_t at = from; at < to;) {
    if (at == match.begin) {
      // The pending blank is written before the start is recorded, so it stays outside the match.
      if (blankPending) put(" ", 1);
      blankPending = false;
      out.matchStart = units;
    }
    if (at == match.end) matchEndUnits = units;
    const std::size_t len = pointLength(plain, at);
    if (len == 1 && isBlank(plain[at])) {
      // a run of blanks (line breaks and page feeds of extracted text included) reads as one
      if (emitted) blankPending = true;
    } else {
      if (blankPending) put(" ", 1);
      blankPending = false;
      put(plain.substr(at, len), utf16Units(plain, at, len));
      emitted = true;
    }
    at += len;
  }
  // When the window ends with the match, the loop stops before reaching match.end, so the end is
  // taken here, ahead of the closing ellipsis.
  if (match.end >= to) matchEndUnits = units;
  out.matchLength = matchEndUnits > out.matchStart ? matchEndUnits - out.matchStart : 0;
  if (to < plain.size()) put("\u2026", 1);
  return out;
}

}  // namespace

std::string ftsPhrase(const std::string& term) {
  std::string out = "\"";
  for (char c : term) {
    // The term say "hi" becomes "say ""hi""".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string indexableBody(std::string text) {
  // Replaces byte for byte, so length and offsets stay the same.
  for (auto& c : text)
    if (c == kMatchOpen || c == kMatchClose) c = ' ';
  return text;
}

std::size_t codePointCount(const std::string& utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if (!isContinuation(static_cast<unsigned char>(c))) ++n;
  return n;
}

MarkedMatches snippetsFromMarked(const std::string& marked, const SnippetLimits& limits) {
  std::string plain;
  plain.reserve(marked.size());
  std::vector<Span> spans;
  std::size_t open = std::string::npos;
  for (char c : marked) {
    if (c == kMatchOpen) {
      open = plain.size();
    } else if (c == kMatchClose) {
      // Empty matches and a close without an open are ignored, so the spans are non-empty,
      // ascending and disjoint.
      if (open != std::string::npos && plain.size() > open) spans.push_back({open, plain.size()});
      open = std::string::npos;
    } else {
      plain += c;
    }
  }

  MarkedMatches result;
  // Counts all matches, including those that get no snippet.
  result.count = spans.size();
  std::size_t shownTo = 0;
  for (const Span& span : spans) {
    if (result.snippets.size() >= limits.maxSnippets) break;
    if (!result.snippets.empty() && span.begin < shownTo) continue;
    std::size_t from = span.begin;
    for (std::size_t i = 0; i < limits.context && from > 0; ++i) from = backOne(plain, from);
    // start at a word when the window cut into one
    if (from > 0) {
      std::size_t at = from;
      while (at < span.begin && !isBlank(plain[at])) at += pointLength(plain, at);
      // If no blank lies before the match, the window keeps its cut inside the word rather than
      // losing all the context.
      if (at < span.begin) from = at;
    }
    while (from < span.begin && isBlank(plain[from])) ++from;
    std::size_t to = span.end;
    for (std::size_t i = 0; i < limits.context && to < plain.size(); ++i) to += pointLength(plain, to);
    if (to < plain.size()) {
      std::size_t at = to;
      while (at > span.end && !isBlank(plain[at - 1])) at = backOne(plain, at);
      if (at > span.end) to = at;
    }
    while (to > span.end && isBlank(plain[to - 1])) --to;
    result.snippets.push_back(cut(plain, span, from, to));
    shownTo = to;
  }
  return result;
}

}  // namespace ledgrove::svc
