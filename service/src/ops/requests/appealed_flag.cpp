#include "core/error.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// The appeal panel flags the request once an appeal is logged; the flag is never lowered.
// The trail's entry is the appeal's own (createAppeal), so one appeal counts once.
Json markRequestAppealed(Call& call) {
  const Json input = call.args.raw("input");
  if (input.value("appealed", Json(nullptr)) != Json(true)) throw badInput("appealed can only be set to true");
  const std::string id = input.at("id").get<std::string>();
  call.requireRow("Request", id);
  return call.store().update(call.model("Request"), call.tenant(), {{"id", id}, {"appealed", true}}, call.args.raw("condition"));
}

}  // namespace ledgrove::svc
