#include "core/error.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// The appeal panel flags the request once an appeal is logged; the flag is never lowered.
// createAppeal raises it with its own entry, so only a flag raised here is recorded here.
Json markRequestAppealed(Call& call) {
  const Json input = call.args.raw("input");
  if (input.value("appealed", Json(nullptr)) != Json(true)) throw badInput("appealed can only be set to true");
  const std::string id = input.at("id").get<std::string>();
  return call.write([&] {
    const Json request = call.requireRow("Request", id);
    Json row =
        call.store().update(call.model("Request"), call.tenant(), {{"id", id}, {"appealed", true}}, call.args.raw("condition"));
    if (request.value("appealed", Json(false)) != Json(true)) call.audit("request.marked-appealed", id, Json::object());
    return row;
  });
}

}  // namespace ledgrove::svc
