#include "core/error.h"
#include "ledgrove/deadlines/status_machines.hpp"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"
#include "ops/requests/request_row.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

// The statuses staff never set by hand: each follows from what the service itself records.
void refuseServiceOnlyTarget(const std::string& to) {
  if (to == "responded")
    throw badInput("A request becomes responded when its response letter is sent; it cannot be moved there by hand.");
  if (to == "deflected")
    throw badInput("A request is closed with no records when its no-records letter is sent; it cannot be moved there by hand.");
  if (to == "closed")
    throw badInput(
        "A request is closed when its release is delivered or its appeal window ends; it cannot be moved there by hand.");
  // a withdrawal stops the clock as well, so it is recorded as a clock event
  if (to == "withdrawn")
    throw badInput("A withdrawal is recorded as a clock event (Record what happened), which moves the request to withdrawn.");
}

void requireMoverRole(const Call& call, const std::string& to) {
  if (to == "routed" && !call.holdsRoleOf(routerRoles()))
    throw ServiceError(ErrorKind::Unauthorized,
                       "Only a records access officer or an administrator may send a request to departments.", "Unauthorized");
  if (to == "assembling" && !call.holdsRoleOf(advancerRoles()))
    throw ServiceError(ErrorKind::Unauthorized,
                       "Only a records access officer or an intake clerk may advance a request to assembling.", "Unauthorized");
}

// The request page offers the advance only once every department has returned its records.
void requireEveryOrderReturned(const Call& call, const std::string& requestId) {
  const std::vector<Json> orders = call.rowsOfRequest("WorkOrder", requestId);
  if (orders.empty())
    throw badInput(
        "Not sent to any department yet: a request advances to assembling once every department has returned its records.");
  for (const Json& order : orders)
    if (order.value("status", Json(nullptr)) != "returned")
      throw badInput(
          "Not every department has returned its records yet: a request advances to assembling once every work order is "
          "returned.");
}

}  // namespace

// A move through the request status machine from the status the caller last saw.
Json moveRequestStatus(Call& call) {
  const std::string id = call.args.string("requestId");
  const std::string expected = call.args.string("expectedStatus");
  const std::string to = call.args.string("to");
  refuseServiceOnlyTarget(to);
  requireMoverRole(call, to);
  const Json request = call.requireRow("Request", id);
  const std::string from = request.value("status", "intake");
  if (from != expected) throw conflict("request " + id + " is " + from + ", not " + expected);
  if (auto refusal = dl::transitionRefusal(dl::TransitionKind::Request, from, to)) throw badInput(*refusal);
  call.write([&] {
    // read inside the transaction, so an order routed meanwhile is counted
    if (to == "assembling") requireEveryOrderReturned(call, id);
    call.store().update(call.model("Request"), call.tenant(), {{"id", id}, {"status", to}}, statusCondition(request));
    call.audit("request.status-moved", id, {{"from", from}, {"to", to}});
    if (to == "assembling") draftLikelyAnswer(call, request);
  });
  return {{"id", id}, {"status", to}};
}

}  // namespace ledgrove::svc
