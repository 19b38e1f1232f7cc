// The requester a new request belongs to, found by address or made, and counted: the
// look-up and the write are one transaction, so two clerks logging the same person at
// once make one profile and count both requests.
#include "core/error.h"
#include "core/util.h"
#include "ops/requests/handlers.h"
#include "ops/requests/new_request.h"

namespace ledgrove::svc {

// upsertRequester checks and normalizes the arguments, then calls keepRequester inside
// call.write(), which inserts a profile with a count of 1 or raises the count of the one found.
// keepRequester opens no transaction itself, so a new caller has to wrap it the same way, or two
// calls could read the same count and lose one request. On an existing profile just the count and
// the last arrival change; name and type are used for a new one alone.
Json keepRequester(const Call& call, const std::string& email, const std::string& name, const Json& type,
                   const std::string& arrivalAt) {
  const ModelDef& requesters = call.model("Requester");
  PageRequest lookup;
  lookup.filter = {{"email", {{"eq", email}}}};
  lookup.limit = 1;
  auto found = call.store().list(requesters, call.tenant(), lookup).rows;
  if (found.empty()) {
    Json fields = {{"email", email}, {"displayName", name}, {"requestCount", 1}};
    if (!arrivalAt.empty()) fields["lastRequestAt"] = arrivalAt;
    if (type.is_string()) fields["requesterType"] = type;
    return call.store().insertRaw(requesters, call.tenant(), std::move(fields));
  }
  const Json& row = found.front();
  // A count that is absent or not an integer reads as 0, so this request makes it 1.
  const std::int64_t count = row.value("requestCount", Json(0)).is_number_integer() ? row["requestCount"].get<std::int64_t>() : 0;
  Json changes = {{"id", row["id"]}, {"requestCount", count + 1}};
  const std::string last = textOf(row, "lastRequestAt");
  // Arrivals may be logged out of order: one from the 1st entered after one from the 2nd is
  // counted but leaves the later instant in place.
  if (!arrivalAt.empty() && (last.empty() || arrivalAt > last)) changes["lastRequestAt"] = arrivalAt;
  return call.store().update(requesters, call.tenant(), changes, nullptr);
}

Json upsertRequester(Call& call) {
  // Lower-cased before the exact-match look-up, so spellings that differ only in case reach one
  // profile.
  const std::string email = lowerAscii(call.args.trimmed("email"));
  if (email.empty()) throw badInput("an e-mail address is needed to keep a requester profile");
  if (!isRequesterEmail(email)) throw badInput("email is not an e-mail address");
  const std::string name = call.args.trimmed("displayName");
  if (name.empty() || !isRequesterName(name)) throw badInput("displayName must be a single line of at most 500 bytes");
  Json type = nullptr;
  if (const std::string t = call.args.trimmed("requesterType"); !t.empty()) {
    if (!inValueSet(call, "RequesterType", t)) throw badInput("requesterType '" + t + "' is not a requester type");
    type = t;
  }
  const std::string arrivalAt = call.args.trimmed("arrivalAt");
  if (!arrivalAt.empty() && !isUtcInstant(arrivalAt))
    throw badInput("arrivalAt must be an ISO-8601 instant in UTC (ending in Z)");
  return call.write([&] {
    Json row = keepRequester(call, email, name, type, arrivalAt);
    call.audit("requester.counted", "", {{"requesterId", row["id"]}, {"requestCount", row["requestCount"]}});
    return row;
  });
}

}  // namespace ledgrove::svc
