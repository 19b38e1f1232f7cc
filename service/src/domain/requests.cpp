#include "domain/requests.h"

#include "core/error.h"

namespace ledgrove::svc {

void registerRequestHandlers(OperationRegistry& registry) {
  // The year's next request number; the front end builds the reference from it.
  registry.add("allocateDisplayId", [](const CallContext& call) -> nlohmann::json {
    const std::string year = call.args.value("year", "");
    if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos)
      throw badInput("year must be four digits");
    return call.store.nextCounter(call.principal.tenantId, "displayId:" + year);
  });
}

}  // namespace ledgrove::svc
