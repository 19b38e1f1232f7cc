// Joining and leaving a campaign. A group is made by confirming its main request first,
// then each member; a request is in at most one group.
#include <string>
#include <vector>

#include <ledgrove/deadlines/status_machines.hpp>
#include "core/error.h"
#include "core/util.h"
#include "ops/campaigns/handlers.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxGroupId = 100;

// Gives the trimmed group id, so " G1 " and "G1" name the same campaign; an absent, non-text or
// blank argument is refused as missing.
std::string groupArgument(const Call& call) {
  const std::string groupId = trim(call.args.string("groupId"));
  if (groupId.empty()) throw badInput("groupId is required");
  // The limit counts bytes, not characters: 34 characters of three bytes each make 102 and are
  // refused.
  if (groupId.size() > kMaxGroupId || !isValidUtf8(groupId)) throw badInput("groupId is not a valid group id");
  return groupId;
}

// The group's main request other than `except`, if any.
std::optional<Json> groupMaster(Call& call, const std::string& groupId, const std::string& except = "") {
  // Scans the tenant's requests and compares group and role here, so the cost grows with the
  // number of requests, not with the size of the group.
  for (const Json& row : call.store().listAll(call.model("Request"), call.tenant()))
    if (textOf(row, "campaignGroupId") == groupId && textOf(row, "campaignRole") == "master" && textOf(row, "id") != except)
      return row;
  return std::nullopt;
}

// The stored group as a write condition: an empty one may be stored as null or as "".
Json unchangedGroup(const std::string& current) {
  // Given to update() as its condition, this ties the write to the group read earlier, so a
  // request moved to another campaign in between does not match.
  if (!current.empty()) return {{"campaignGroupId", {{"eq", current}}}};
  return {{"or", Json::array({{{"campaignGroupId", {{"eq", nullptr}}}}, {{"campaignGroupId", {{"eq", ""}}}}})}};
}

}  // namespace

// respondToGroupMember() also uses this to swap the main request's reference for the member's in
// the letter subject, so a change here affects mailed text as well as messages.
std::string shownId(const Json& request) {
  const std::string display = textOf(request, "displayId");
  return display.empty() ? textOf(request, "id") : display;
}

// Checks the arguments first, then the request's status and present group, then the group's main
// request, and only then writes. Confirming the same group again is allowed and adds another audit
// entry.
Json confirmCampaignMembership(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const std::string groupId = groupArgument(call);
  const std::string role = call.args.string("role");
  if (role != "master" && role != "member") throw badInput("role must be master or member");
  const std::string masterRequestId = call.args.string("masterRequestId");
  const std::string detectorRef = call.args.string("detectorRef");
  if (role == "master" && masterRequestId.empty()) throw badInput("masterRequestId is required when confirming the master");
  if (role == "master" && masterRequestId != requestId) throw badInput("the main request's masterRequestId must be its own id");

  const Json request = call.requireRow("Request", requestId);
  const std::string status = textOf(request, "status");
  // A request without a stored status is judged as "intake".
  if (!deadlines::isOpenRequestStatus(status.empty() ? "intake" : status))
    throw badInput("request " + shownId(request) + " is " + status + ": only an open request joins a campaign");
  const std::string current = textOf(request, "campaignGroupId");
  // A request in "G1" may confirm "G1" again, but "G2" is refused until it has been removed from
  // "G1".
  if (!current.empty() && current != groupId) throw badInput("request " + requestId + " is already in campaign " + current);

  if (role == "master") {
    // The request itself is left out of the search, so confirming the same main request twice does
    // not collide with itself.
    if (groupMaster(call, groupId, requestId)) throw badInput("campaign " + groupId + " already has a main request");
  } else {
    // Turning the main request into a member this way would leave the group without one.
    if (current == groupId && textOf(request, "campaignRole") == "master")
      throw badInput("request " + requestId + " is the main request of campaign " + groupId);
    const auto master = groupMaster(call, groupId);
    if (!master) throw badInput("campaign " + groupId + " has no main request: confirm the main request first");
    // For a member masterRequestId is optional; when given, it must name the main request that was
    // found.
    if (!masterRequestId.empty() && masterRequestId != textOf(*master, "id"))
      throw badInput("the main request of campaign " + groupId + " is not " + masterRequestId);
  }

  call.write([&] {
    call.store().update(call.model("Request"), call.tenant(),
                        {{"id", requestId}, {"campaignGroupId", groupId}, {"campaignRole", role}}, unchangedGroup(current));
    Json payload = {{"groupId", groupId}, {"role", role}};
    if (!detectorRef.empty()) payload["detectorRef"] = detectorRef;
    call.audit("campaign.member_confirmed", requestId, payload);
  });
  return {{"requestId", requestId}, {"groupId", groupId}, {"role", role}};
}

// Unlike joining, leaving does not look at the request's status, so a closed request can be taken
// out too.
Json removeCampaignMembership(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const Json request = call.requireRow("Request", requestId);
  const std::string groupId = textOf(request, "campaignGroupId");
  if (groupId.empty()) throw badInput("request " + requestId + " is not in a campaign");
  call.write([&] {
    call.store().update(call.model("Request"), call.tenant(),
                        {{"id", requestId}, {"campaignGroupId", nullptr}, {"campaignRole", nullptr}}, unchangedGroup(groupId));
    // The role comes from the row read before the update, since the stored one has just been
    // cleared.
    call.audit("campaign.member_removed", requestId, {{"groupId", groupId}, {"role", textOf(request, "campaignRole")}});
  });
  return {{"requestId", requestId}, {"groupId", groupId}};
}

}  // namespace ledgrove::svc
