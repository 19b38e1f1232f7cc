/*
 * Checks a reference to a record in an outside evidence system and turns it into a trimmed,
 * labelled value. validateEvidenceLink finds the provider in a fixed table, has parseLink split
 * the address, and compares the host with that provider's suffixes. Problems are collected instead
 * of thrown, so the result holds either a value or at least one reason.
 */
#include "ops/files/evidence_link.h"
#include "core/util.h"

#include <algorithm>
#include <cctype>

namespace ledgrove::svc {

namespace {

struct ParsedLink {
  std::string host, path, query;
};

// An absolute http(s) address with a host name; the host lower-cased, as browsers read it.
std::optional<ParsedLink> parseLink(const std::string& link) {
  // Read as unsigned, bytes above 0x7f pass; as negative signed chars they would fail the
  // comparison with 0x20.
  for (unsigned char c : link)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  const auto colon = link.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = lowerAscii(link.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string rest = link.substr(colon + 3);
  const auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority;
  // A bracketed IPv6 host contains colons itself, so it is cut at its closing bracket and never
  // reaches the port search.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (auto port = host.find(':'); port != std::string::npos) {
    const std::string digits = host.substr(port + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    host = host.substr(0, port);
  }
  if (host.empty()) return std::nullopt;
  ParsedLink out;
  out.host = lowerAscii(host);
  if (end != std::string::npos) {
    std::string tail = rest.substr(end);
    // The fragment goes first, so a question mark inside it is not mistaken for the start of a
    // query.
    if (auto hash = tail.find('#'); hash != std::string::npos) tail = tail.substr(0, hash);
    const auto q = tail.find('?');
    out.path = tail.substr(0, q);
    if (q != std::string::npos) out.query = tail.substr(q + 1);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : ", ") + p;
  return s;
}

}  // namespace

const std::vector<EvidenceProvider>& evidenceProviders() {
  static const std::vector<EvidenceProvider> providers{
      {"axon", "Axon Evidence (Evidence.com)", {"evidence.com", "axon.com"}},
      {"motorola", "Motorola CommandCentral Evidence", {"commandcentral.com", "motorolasolutions.com"}},
      {"getac", "Getac Enterprise (DEMS)", {"getac.com", "getacvideo.com"}},
      {"other", "Other digital-evidence system", {}},
  };
  return providers;
}

// The order of the checks matters to linkExternalEvidence, which reports only the first reason.
EvidenceLinkCheck validateEvidenceLink(const EvidenceLinkInput& input) {
  EvidenceLinkCheck out;
  const std::string providerId = trim(input.provider);
  const EvidenceProvider* provider = nullptr;
  for (const auto& p : evidenceProviders())
    if (p.id == providerId) provider = &p;
  if (!provider) out.reasons.push_back("unknown provider: " + input.provider);
  const std::string link = trim(input.deepLink);
  std::optional<ParsedLink> parsed;
  if (link.empty()) {
    out.reasons.push_back("a deep link is required");
  } else {
    parsed = parseLink(link);
    if (!parsed) out.reasons.push_back("deep link must be a valid http(s) URL");
  }
  if (parsed && provider && !provider->hostSuffixes.empty()) {
    // A host matches when it equals a suffix or ends in it right after a dot. For axon.com,
    // sub.axon.com passes, but notaxon.com (11 characters against 8) has a "t" at index 2 where
    // the dot must be.
    const bool onHost = std::any_of(provider->hostSuffixes.begin(), provider->hostSuffixes.end(), [&](const std::string& s) {
      const std::string& h = parsed->host;
      return h == s ||
             (h.size() > s.size() && h.compare(h.size() - s.size(), s.size(), s) == 0 && h[h.size() - s.size() - 1] == '.');
    });
    if (!onHost)
      out.reasons.push_back("link host \"" + parsed->host + "\" is not a " + provider->label + " host (" +
                            joined(provider->hostSuffixes) + ")");
  }
  const std::string caseId = trim(input.caseId);
  const std::string evidenceId = trim(input.evidenceId);
  if (caseId.empty() && evidenceId.empty()) {
    // With neither id given, the link itself must point at an item: a path of slashes alone counts
    // as empty, while /case/7 or a non-empty query is enough.
    std::string path = parsed ? parsed->path : "";
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() && (!parsed || parsed->query.empty()))
      out.reasons.push_back("a reference needs a case id, an evidence id, or a link that points at a specific item");
  }
  if (!out.reasons.empty()) return out;
  EvidenceLink v{providerId, link, trim(input.label), caseId, evidenceId};
  // The label is never left empty: an evidence id is preferred over a case id, and the provider's
  // name alone is the last resort.
  if (v.label.empty()) {
    if (!evidenceId.empty())
      v.label = provider->label + " · evidence " + evidenceId;
    else if (!caseId.empty())
      v.label = provider->label + " · case " + caseId;
    else
      v.label = provider->label + " reference";
  }
  out.value = std::move(v);
  return out;
}

}  // namespace ledgrove::svc
