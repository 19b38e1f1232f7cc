// The handler-facing form of the check; the tables and every reason text are in the vectors.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "ledgrove/deadlines/status_machines.hpp"

namespace ledgrove::deadlines {
namespace {

// Pins the status rules for requests and work orders as callers meet them: a move yields either no
// value or the exact refusal text. The cases cover allowed moves, an illegal move and an unknown
// status, then check that kind names survive a round trip through the parser. The last two tests
// walk hand-written status lists and hold the open, terminal and allowed-next lookups to the same
// answers.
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
  // A work-order status asked of the request table gives no value, which differs from the empty
  // list that a terminal status gives.
  EXPECT_EQ(allowedNextStatuses(TransitionKind::Request, "in-progress"), std::nullopt);
}

// Each status on its own side, so a status moved across the line is caught, not just
// one on both sides or neither.
TEST(RequestStatuses, SplitIntoOpenAndTerminal) {
  const std::pair<std::string_view, bool> open[] = {
      {"intake", true},  {"routed", true},     {"assembling", true}, {"responded", true},
      {"closed", false}, {"withdrawn", false}, {"deflected", false},
  };
  std::vector<std::string_view> listed;
  for (const auto& [status, isOpen] : open) {
    listed.push_back(status);
    EXPECT_EQ(isOpenRequestStatus(status), isOpen) << status;
    EXPECT_EQ(isTerminalRequestStatus(status), !isOpen) << status;
  }
  // Vector equality fixes the order of the statuses as well as their set.
  EXPECT_EQ(std::vector<std::string_view>(requestStatuses().begin(), requestStatuses().end()), listed);
  // An unknown status is neither open nor terminal, so neither predicate may be written as the
  // negation of the other.
  EXPECT_FALSE(isOpenRequestStatus("paused"));
  EXPECT_FALSE(isTerminalRequestStatus("paused"));
}

TEST(WorkOrderStatuses, TerminalAreTheFourThatNeverMoveAgain) {
  const std::pair<std::string_view, bool> terminal[] = {
      {"routed", false}, {"acknowledged", false}, {"in-progress", false},     {"returned", true},
      {"bounced", true}, {"recalled", true},      {"expired-rerouted", true},
  };
  for (const auto& [status, isTerminal] : terminal) {
    EXPECT_EQ(isTerminalWorkOrderStatus(status), isTerminal) << status;
    EXPECT_EQ(allowedNextStatuses(TransitionKind::WorkOrder, status)->empty(), isTerminal) << status;
  }
  // A status added to the table but not listed above breaks this count of seven.
  EXPECT_EQ(workOrderTableStatuses().size(), std::size(terminal));
}

}  // namespace
}  // namespace ledgrove::deadlines
