// The work orders area: a department's share of a request moving through its machine.
#include "ops/areas.h"
#include "ops/work_orders/handlers.h"

namespace ledgrove::svc {

Area workOrdersArea() {
  // the managers move any order; a responder only one of a department in their scope (checked on the row)
  return {"work_orders",
          {
              {"transitionWorkOrder", rolesOnly({"rao", "tenant-admin", "dept-responder"}), {}, transitionWorkOrder},
              modelOp("getWorkOrder", anySignedIn()),
              modelOp("listWorkOrders", anySignedIn()),
              // Today's departments: read by whoever may list the work orders
              {"listOpenWorkByDepartment", anySignedIn(), {}, listOpenWorkByDepartment},
          }};
}

}  // namespace ledgrove::svc
