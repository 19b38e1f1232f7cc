// Staff sign-in through the agency's own directory: the stored settings and the
// connection test that decides whether sign-in through it may be used.
#include <algorithm>
#include <regex>

#include "core/error.h"
#include "core/util.h"
#include "ops/admin/integrations.h"

namespace ledgrove::svc {

namespace {

// the staff roles a directory group may carry; the auditor is given by hand only
const std::vector<std::string> kAssignableRoles = {"tenant-admin",    "rao",       "intake-clerk", "reviewer", "dept-responder",
                                                   "appeals-officer", "supervisor"};
constexpr std::size_t kMaxDirectoryIdLength = 256;
constexpr std::size_t kMaxDomains = 50;
constexpr std::size_t kMaxRules = 100;

// An id that goes into the issuer address: letters, digits, hyphens and single dots, so
// it cannot reach another host or path of the directory.
bool isIssuerSafe(const std::string& id) {
  // Each dot needs a run of letters, digits or hyphens on both sides, so "a.b" passes while ".a",
  // "a." and "a..b" fail, as does an empty id.
  static const std::regex shape("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$");
  // The size test comes first, so the regex never runs on a text longer than 256 bytes.
  return id.size() <= kMaxDirectoryIdLength && std::regex_match(id, shape);
}

bool isGuid(const std::string& id) {
  // Hex digits of either case in groups of 8-4-4-4-12; the same digits in braces or without the
  // hyphens do not match.
  static const std::regex shape("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(id, shape);
}

// A null value gives an empty list, so the caller decides whether the list may be left out.
// Anything else that is not a list made up wholly of texts is refused.
std::vector<std::string> directoryTextList(const Call& call, const char* key) {
  const Json value = call.args.raw(key);
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw badInput(std::string(key) + " must be a list of texts");
  for (const auto& item : value) {
    if (!item.is_string()) throw badInput(std::string(key) + " must be a list of texts");
    // Blank texts are kept: dropping one here would shift the entries after it, and setEntraSso
    // pairs groupIds with groupRoles by position.
    out.push_back(trim(item.get<std::string>()));
  }
  return out;
}

// The settings may be held as JSON text or as an object already parsed. Text that does not parse
// gives a discarded value instead of an exception, and that, like null or a version other than 1,
// comes back as an empty object, which testEntraConnection reports as not set up.
Json storedConfig(const Json& tenant) {
  const Json raw = tenant.value("entraSsoJson", Json(nullptr));
  const Json config = raw.is_string() ? Json::parse(raw.get<std::string>(), nullptr, false) : raw;
  return config.is_object() && config.value("v", 0) == 1 ? config : Json::object();
}

}  // namespace

// Without hosted services the shared empty instance is returned, so callers test the single
// service they need (directory, bucket) and not the whole. Otherwise the reference points into the
// call's dependencies and is not a copy.
const HostedServices& hostedServices(const Call& call) {
  static const HostedServices none;
  return call.deps.hosted ? *call.deps.hosted : none;
}

// Every argument is checked before the write begins, so a refused one leaves the stored settings
// as they were. The new settings replace the old ones whole: leaving out the group lists stores no
// rules.
Json setEntraSso(Call& call) {
  const std::string directoryId = call.args.trimmed("directoryId");
  const std::string clientId = call.args.trimmed("clientId");
  if (directoryId.empty()) throw badInput("directoryId is required");
  if (clientId.empty()) throw badInput("clientId is required");
  if (!isIssuerSafe(directoryId)) throw badInput("directoryId may hold only letters, digits, hyphens and dots");
  if (isAddressLiteral(lowerAscii(directoryId))) throw badInput("directoryId may not be a network address");
  // The characters are taken as unsigned: as signed ones, bytes above 127 would be negative and be
  // refused as if they were control characters.
  if (clientId.size() > kMaxDirectoryIdLength ||
      std::any_of(clientId.begin(), clientId.end(), [](unsigned char c) { return c <= ' ' || c == 127; }))
    throw badInput("clientId may not hold spaces or control characters");

  std::vector<std::string> domains;
  // Domains are compared after normalizing, so two spellings that normalize alike are stored once,
  // in the place of the first. Blank entries are skipped, and an error quotes the text as it was
  // given.
  for (const auto& given : directoryTextList(call, "emailDomains")) {
    const std::string domain = normalizeHost(given);
    if (domain.empty()) continue;
    if (!isHostName(domain)) throw badInput("\"" + given + "\" is not an email domain");
    if (std::find(domains.begin(), domains.end(), domain) == domains.end()) domains.push_back(domain);
  }
  // Both limits count what is left after blanks and repeats are dropped: a list of blanks fails
  // here, while 60 entries naming 50 different domains pass.
  if (domains.empty()) throw badInput("emailDomains must name at least one domain");
  if (domains.size() > kMaxDomains) throw badInput("at most 50 email domains");

  const auto groupIds = directoryTextList(call, "groupIds");
  const auto groupRoles = directoryTextList(call, "groupRoles");
  // Equal lengths keep groupRoles[i] within bounds in the loop below. Two empty lists are accepted
  // and give no rules.
  if (groupIds.size() != groupRoles.size()) throw badInput("groupIds and groupRoles must be lists of the same length");
  if (groupIds.size() > kMaxRules) throw badInput("at most 100 group rules");
  Json rules = Json::array();
  for (std::size_t i = 0; i < groupIds.size(); ++i) {
    if (groupIds[i].empty() || groupIds[i].size() > kMaxDirectoryIdLength) throw badInput("a group rule needs a group id");
    if (std::find(kAssignableRoles.begin(), kAssignableRoles.end(), groupRoles[i]) == kAssignableRoles.end())
      throw badInput("\"" + groupRoles[i] + "\" is not a role a group can grant");
    rules.push_back({{"groupId", groupIds[i]}, {"role", groupRoles[i]}});
  }

  // storedConfig reads back only version 1, so a change of "v" here must be made there too.
  const Json config = {{"v", 1},
                       {"enabled", true},
                       {"directoryId", directoryId},
                       {"clientId", clientId},
                       {"emailDomains", domains},
                       {"groupRoleRules", rules}};
  call.write([&] {
    call.requireRow("Tenant", call.tenant());
    // new settings are untested: sign-in waits for the next connection test
    call.store().update(call.model("Tenant"), call.tenant(),
                        {{"id", call.tenant()}, {"entraSsoJson", config.dump()}, {"entraConnectionStatus", "pending"}}, nullptr);
    // Of the group rules only their number goes into the audit entry.
    call.audit("identity.entra_configured", "",
               {{"directoryId", directoryId}, {"clientId", clientId}, {"emailDomains", domains}, {"groupRules", rules.size()}});
  });
  return {{"status", "pending"}};
}

Json testEntraConnection(Call& call) {
  const Json tenant = call.requireRow("Tenant", call.tenant());
  const Json config = storedConfig(tenant);
  const std::string directoryId = trim(config.value("directoryId", ""));
  const std::string clientId = trim(config.value("clientId", ""));
  if (directoryId.empty() || clientId.empty()) throw badInput("single sign-on is not set up yet");
  // Without this stop, the update below would replace "disabled" with the outcome of the test.
  if (tenant.value("entraConnectionStatus", "") == "disabled")
    throw badInput("single sign-on has been turned off for this agency");

  const HostedServices& hosted = hostedServices(call);
  const bool microsoft = !hosted.directory || hosted.directory->isMicrosoft();
  DirectoryAnswer answer;
  // The checks that need no network come first, and the first to fail gives the reason; the
  // directory is asked only when all of them pass. Lower-casing serves the host name check alone:
  // the probe gets the id as stored.
  if (microsoft && !isGuid(directoryId) && !isHostName(lowerAscii(directoryId)))
    answer = {DirectoryAnswer::Outcome::Refused, "", "the directory id is neither a GUID nor a domain"};
  else if (microsoft && !isGuid(clientId))
    answer = {DirectoryAnswer::Outcome::Refused, "", "the application id is not a GUID"};
  else if (!isIssuerSafe(directoryId))
    answer = {DirectoryAnswer::Outcome::Refused, "", "the directory id cannot be part of an issuer address"};
  else if (hosted.directory)
    answer = hosted.directory->probe(directoryId);  // outside the write: it may wait on the network

  const bool passed = answer.outcome != DirectoryAnswer::Outcome::Refused;
  Json update = {{"id", call.tenant()},
                 {"entraConnectionStatus", passed ? "connected" : "failed"},
                 {"entraConnectionCheckedAt", call.now()}};
  // An empty name is left out of the update, not written over the stored one.
  if (!answer.providerName.empty()) update["entraIdpProviderName"] = answer.providerName;
  call.write([&] {
    call.store().update(call.model("Tenant"), call.tenant(), update, nullptr);
    // the directory's answer, never the application's credentials
    call.audit("identity.entra_tested", "",
               {{"status", update["entraConnectionStatus"]}, {"reason", passed ? Json(nullptr) : Json(answer.reason)}});
  });
  Json result = {{"status", update["entraConnectionStatus"]}};
  if (!passed) result["reason"] = answer.reason;
  return result;
}

}  // namespace ledgrove::svc
