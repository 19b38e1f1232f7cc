#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// Staff who log or answer requests keep the profile's notes; the request counter and
// the last arrival move only with intake, which counts each request it logs.
Json updateRequesterRow(Call& call) {
  const Json input = call.args.raw("input");
  if (input.contains("requestCount") || input.contains("lastRequestAt")) call.requireAnyRole({"rao", "intake-clerk", "tenant-admin"});
  const std::string id = input.at("id").get<std::string>();
  call.requireRow("Requester", id);
  return call.store().update(call.model("Requester"), call.tenant(), input, call.args.raw("condition"));
}

}  // namespace ledgrove::svc
