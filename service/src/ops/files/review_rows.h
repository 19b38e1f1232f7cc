#pragma once
// What both of the review queue's reads label its files with.
#include <set>
#include <string>

#include "ops/call.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

// The requests (their number, status, requester and due dates) and work orders (their
// department) of the queue's files.
struct QueueLabels {
  Json requests;
  Json workOrders;
};

// Those of `requestIds` and `orderIds` the caller may read (`scope` null: the whole tenant).
QueueLabels readQueueLabels(Call& call, DeptReadScope* scope, const std::set<std::string>& requestIds,
                            const std::set<std::string>& orderIds);

}  // namespace ledgrove::svc
