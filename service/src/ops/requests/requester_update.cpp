#include "core/error.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// Staff who log or answer requests keep the profile's notes; the request counter and the
// last arrival move only with upsertRequester. A department responder reaches only the
// requesters of its departments' requests: any other reads as missing.
Json updateRequesterRow(Call& call) {
  const Json input = call.args.raw("input");
  const std::string id = input.at("id").get<std::string>();
  call.requireReadableRow("Requester", id);
  return call.write([&] {
    Json changed = call.store().update(call.model("Requester"), call.tenant(), input, call.args.raw("condition"));
    // the entry says that the notes changed, not what they say: the notes stay the team's
    if (input.contains("notes")) call.audit("requester.notes-updated", "", {{"requesterId", id}});
    return changed;
  });
}

}  // namespace ledgrove::svc
