#pragma once
// The fingerprint of a campaign response's letter text: the page sends only this, and
// the service finds the main request's letter whose body has the same one.
#include <string>
#include <string_view>

namespace ledgrove::svc {

// FNV-1a, 32 bits, over the UTF-16 code units of the UTF-8 `text` (as the page's string
// is), as 8 lower-case hex digits. A byte that is not valid UTF-8 counts as U+FFFD.
std::string campaignBodyHash(std::string_view text);

// Exactly 8 lower-case hex digits.
bool isCampaignBodyHash(std::string_view hash);

}  // namespace ledgrove::svc
