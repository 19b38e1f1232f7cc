#pragma once
// The work orders area's handlers; their rights are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json transitionWorkOrder(Call& call);       // work_order_move.cpp
Json listOpenWorkByDepartment(Call& call);  // open_work.cpp
}  // namespace ledgrove::svc
