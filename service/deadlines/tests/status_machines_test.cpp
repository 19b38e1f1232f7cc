// The handler-facing form of the check; the tables and every reason text are in the vectors.
#include <gtest/gtest.h>

#include "ledgrove/deadlines/status_machines.hpp"

namespace ledgrove::deadlines {
namespace {

TEST(TransitionRefusal, IsEmptyExactlyWhenTheMoveIsAllowed) {
  EXPECT_EQ(transitionRefusal(TransitionKind::Request, "routed", "assembling"), std::nullopt);
  EXPECT_EQ(transitionRefusal(TransitionKind::Request, "responded", "withdrawn", true), std::nullopt);
  EXPECT_EQ(transitionRefusal(TransitionKind::WorkOrder, workOrderTableStatus("in_progress"), "returned"), std::nullopt);
  EXPECT_EQ(transitionRefusal(TransitionKind::WorkOrder, "returned", "in-progress"),
            "illegal workOrder transition returned \u2192 in-progress");
  EXPECT_EQ(transitionRefusal(TransitionKind::Request, "paused", "routed"), "unknown request status: paused");
}

TEST(TransitionKinds, AreNamedAsTheRefusalsNameThem) {
  for (const auto kind : {TransitionKind::Request, TransitionKind::WorkOrder}) {
    EXPECT_EQ(parseTransitionKind(transitionKindName(kind)), kind);
  }
  EXPECT_EQ(parseTransitionKind("work-order"), std::nullopt);
  EXPECT_EQ(allowedNextStatuses(TransitionKind::Request, "in-progress"), std::nullopt);
}

TEST(RequestStatuses, SplitIntoOpenAndTerminal) {
  for (const std::string_view status : requestStatuses()) {
    EXPECT_NE(isOpenRequestStatus(status), isTerminalRequestStatus(status)) << status;
  }
}

}  // namespace
}  // namespace ledgrove::deadlines
