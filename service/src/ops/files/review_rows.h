#pragma once
// What both of the review queue's reads label its files with.
#include <set>
#include <string>

#include "ops/call.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

// The requests (their number, status, requester and due dates) and work orders (their
// department) of the queue's files, and the released and withheld files with their bytes.
struct QueueLabels {
  Json requests;
  Json workOrders;
  Json priorDecisions;
};

// Those of `requestIds`, `orderIds` and of the content `hashes` the caller may read
// (`scope` null: the whole tenant).
QueueLabels readQueueLabels(Call& call, DeptReadScope* scope, const std::set<std::string>& requestIds,
                            const std::set<std::string>& orderIds, const std::set<std::string>& hashes);

}  // namespace ledgrove::svc
