#include "domain/campaign_hash.h"

#include <cstdint>
#include <cstdio>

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
  if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, least = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, least = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, least = 0x10000;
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
  const auto mix = [&](std::uint32_t unit) { hash = (hash ^ unit) * 16777619u; };
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = nextCodePoint(text, at);
    if (cp < 0x10000) {
      mix(static_cast<std::uint32_t>(cp));
    } else {
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      mix(0xD800 + (v >> 10));
      mix(0xDC00 + (v & 0x3FF));
    }
  }
  char out[9];
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(hash));
  return out;
}

bool isCampaignBodyHash(std::string_view hash) {
  if (hash.size() != 8) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace ledgrove::svc
