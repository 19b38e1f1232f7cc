// The model writes of an appeal: it is logged `received` against a request of the
// caller's tenant, and only decided by a staff update (sending it back is the service's).
#include "core/error.h"
#include "ops/appeals/handlers.h"

namespace ledgrove::svc {

Json createAppeal(Call& call) {
  const Json input = call.args.raw("input");
  if (input.contains("status") && input["status"] != "received") throw badInput("a new appeal is received");
  call.requireRow("Request", input.value("requestId", ""));
  return call.store().create(call.model("Appeal"), call.tenant(), input, call.args.raw("condition"));
}

Json updateAppeal(Call& call) {
  const Json input = call.args.raw("input");
  const std::string id = input.at("id").get<std::string>();
  const Json appeal = call.requireRow("Appeal", id);
  if (input.contains("status") && input["status"] != "determined") throw badInput("an appeal is updated only to determined");
  const bool deciding = input.contains("status") && appeal.value("status", "received") != "determined";
  return call.write([&] {
    Json row = call.store().update(call.model("Appeal"), call.tenant(), input, call.args.raw("condition"));
    if (deciding)
      call.audit("appeal.determined", row.value("requestId", ""),
                 {{"determinationKind", row.value("determinationKind", Json(nullptr))}}, {{"appealId", id}});
    return row;
  });
}

}  // namespace ledgrove::svc
