#include "core/error.h"
#include "ledgrove/deadlines/status_machines.hpp"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"
#include "ops/requests/request_row.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

// A move through the request status machine from the status the caller last saw.
Json moveRequestStatus(Call& call) {
  const std::string id = call.args.string("requestId");
  const Json request = call.requireRow("Request", id);
  const std::string expected = call.args.string("expectedStatus");
  const std::string to = call.args.string("to");
  const std::string from = request.value("status", "intake");
  if (from != expected) throw conflict("request " + id + " is " + from + ", not " + expected);
  if (auto refusal = dl::transitionRefusal(dl::TransitionKind::Request, from, to)) throw badInput(*refusal);
  // a withdrawal stops the clock as well, so it is recorded as a clock event
  if (to == "withdrawn") throw badInput("a withdrawal is recorded as a clock event (recordClockEvent)");
  Json fields = {{"id", id}, {"status", to}};
  if (to == "closed") fields["closedAt"] = call.now();
  call.write([&] {
    call.store().update(call.model("Request"), call.tenant(), fields, statusCondition(request));
    call.audit("request.status-moved", id, {{"from", from}, {"to", to}});
    if (to == "assembling") draftLikelyAnswer(call, request);
  });
  return {{"id", id}, {"status", to}};
}

}  // namespace ledgrove::svc
