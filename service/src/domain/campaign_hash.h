#pragma once
// A campaign's one letter: the main request's template with the fill-ins every member
// shares, before any member's own values, and its fingerprint. The page sends the
// fill-ins and the fingerprint; the service builds the same text from the same pack,
// finds the main request's letter that follows it, and fills each member's own.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrove::svc {

// FNV-1a, 32 bits, over the UTF-16 code units of the UTF-8 `text` (as the page's string
// is), as 8 lower-case hex digits. A byte that is not valid UTF-8 counts as U+FFFD.
std::string campaignBodyHash(std::string_view text);

// Exactly 8 lower-case hex digits.
bool isCampaignBodyHash(std::string_view hash);

// The template of `kind` with `fillIns` (field -> text; the request fields among them
// ignored) and the cited exemption paragraphs merged, the request fields left as
// placeholders; none when the pack has no template of that kind. An agency's own exemption
// is cited by its ref from `agencyParagraphs` (see joinExemptionParagraphs).
std::optional<std::string> campaignSharedLetter(const std::string& kind, const nlohmann::json& fillIns,
                                                const std::vector<std::string>& exemptionRefs,
                                                const std::map<std::string, std::string>& agencyParagraphs = {});

// Whether `body` is the shared letter with some one-line value in place of each request
// field (the same value wherever the same field repeats): the main request's letter,
// whoever it was written to.
bool followsSharedLetter(const std::string& body, const std::string& shared);

}  // namespace ledgrove::svc
