/*
 * Builds the letter a campaign's members share, fingerprints text, and tells whether a finished
 * letter follows the shared one. The hash decodes UTF-8 and mixes in UTF-16 units so that it
 * equals one computed over the page's string. The comparison cuts the shared letter at its request
 * fields and searches, with backtracking, for values that make the pieces spell out the body.
 */
#include "domain/campaign_hash.h"

#include <cstdint>
#include <cstdio>
#include <regex>

#include "domain/letter_drafter.h"
#include "domain/letter_pack.h"

namespace ledgrove::svc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of `s` from `at`, advancing `at`; a malformed sequence yields U+FFFD
// and skips one byte, as a browser's decoder does.
char32_t nextCodePoint(std::string_view s, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0, least = 0;
  if ((lead & 0xE0) == 0xC0)
    length = 2, cp = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0)
    length = 3, cp = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0)
    length = 4, cp = lead & 0x07, least = 0x10000;
  // A length of 0 means a stray continuation byte or an impossible lead; the second test keeps the
  // loop below from reading past the end.
  if (length == 0 || at + length > s.size()) {
    ++at;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // `least` catches overlong forms: C0 AF would decode to 0x2F, below 0x80. An encoded surrogate
  // such as ED A0 80 is refused too and gives three U+FFFD, one per byte.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += length;
  return cp;
}

}  // namespace

std::string campaignBodyHash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  // The product wraps modulo 2^32, as FNV-1a requires; empty text keeps the starting value and
  // prints as 811c9dc5.
  const auto mix = [&](std::uint32_t unit) { hash = (hash ^ unit) * 16777619u; };
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = nextCodePoint(text, at);
    if (cp < 0x10000) {
      mix(static_cast<std::uint32_t>(cp));
    } else {
      // Above U+FFFF a code point counts as two units: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      mix(0xD800 + (v >> 10));
      mix(0xDC00 + (v & 0x3FF));
    }
  }
  char out[9];
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(hash));
  return out;
}

std::optional<std::string> campaignSharedLetter(const std::string& kind, const nlohmann::json& fillIns,
                                                const std::vector<std::string>& exemptionRefs,
                                                const std::map<std::string, std::string>& agencyParagraphs) {
  const nlohmann::json* tmpl = letterTemplateFor(kind);
  if (tmpl == nullptr) return std::nullopt;
  nlohmann::json values = {{"exemption_paragraphs", joinExemptionParagraphs(exemptionRefs, agencyParagraphs)}};
  // Request fields are kept out of the values even if the caller sends them, so one member's data
  // cannot enter the text all share.
  for (const auto& [name, value] : fillIns.items())
    if (!isRequestField(name)) values[name] = value;
  return fillMergeFields(tmpl->value("body", ""), values);
}

namespace {

// The shared letter in pieces: its literal text, and between it the request fields.
struct Piece {
  bool field = false;
  std::string text;  // the literal text, or the field's name
};

bool matchPieces(const std::string& body, const std::vector<Piece>& pieces, std::size_t piece, std::size_t at,
                 std::vector<std::pair<std::string, std::string>>& bound) {
  // The pieces must use up the whole body; text left over after the last one is no match.
  if (piece == pieces.size()) return at == body.size();
  const Piece& p = pieces[piece];
  if (!p.field)
    return body.compare(at, p.text.size(), p.text) == 0 && matchPieces(body, pieces, piece + 1, at + p.text.size(), bound);
  for (const auto& [name, value] : bound)
    if (name == p.text)
      return body.compare(at, value.size(), value) == 0 && matchPieces(body, pieces, piece + 1, at + value.size(), bound);
  // a value is one line of text; the shortest that lets the rest follow wins
  for (std::size_t end = at;; ++end) {
    // Tries the empty value first and grows it by one byte. For "Dear ", a field and ", thanks",
    // the body "Dear Lee, Jr., thanks" fails at "Lee" and matches at "Lee, Jr.". A failed attempt
    // is popped, so `bound` is as before when the caller tries its next length.
    bound.emplace_back(p.text, body.substr(at, end - at));
    if (matchPieces(body, pieces, piece + 1, end, bound)) return true;
    bound.pop_back();
    if (end == body.size() || body[end] == '\n') return false;
  }
}

}  // namespace

bool followsSharedLetter(const std::string& body, const std::string& shared) {
  static const std::regex placeholder(R"(\{\{\s*([A-Za-z0-9_.-]+)\s*\}\})");
  std::vector<Piece> pieces;
  auto last = shared.cbegin();
  for (auto it = std::sregex_iterator(shared.begin(), shared.end(), placeholder); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    // Other placeholders stay in the literal text: `last` does not move, so the next piece
    // includes them.
    if (!isRequestField(m[1].str())) continue;
    pieces.push_back({false, std::string(last, m[0].first)});
    pieces.push_back({true, m[1].str()});
    last = m[0].second;
  }
  pieces.push_back({false, std::string(last, shared.cend())});
  std::vector<std::pair<std::string, std::string>> bound;
  return matchPieces(body, pieces, 0, 0, bound);
}

bool isCampaignBodyHash(std::string_view hash) {
  if (hash.size() != 8) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace ledgrove::svc
