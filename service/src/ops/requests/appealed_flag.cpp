#include "core/error.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// The appeal panel flags the request once an appeal is logged; the flag is never lowered,
// and each logging enters the trail.
Json markRequestAppealed(Call& call) {
  const Json input = call.args.raw("input");
  if (input.value("appealed", Json(nullptr)) != Json(true)) throw badInput("appealed can only be set to true");
  const std::string id = input.at("id").get<std::string>();
  call.requireRow("Request", id);
  return call.write([&] {
    Json row = call.store().update(call.model("Request"), call.tenant(), {{"id", id}, {"appealed", true}},
                                   call.args.raw("condition"));
    call.audit("appeal.received", id, {{"appealed", true}});
    return row;
  });
}

}  // namespace ledgrove::svc
