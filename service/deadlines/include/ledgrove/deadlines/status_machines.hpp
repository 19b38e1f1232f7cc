#pragma once
// The request and work-order status machines. Handlers (moveRequestStatus,
// transitionWorkOrder) check a move here before applying it, with the same refusal
// texts the pages show; racing moves are caught separately by `expectedStatus`.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ledgrove::deadlines {

enum class TransitionKind { Request, WorkOrder };
// "request" or "workOrder", as the refusal texts name the kinds.
std::string_view transitionKindName(TransitionKind kind);
std::optional<TransitionKind> parseTransitionKind(std::string_view name);

// Request statuses in table order; the first four are open, the last three terminal.
std::span<const std::string_view> requestStatuses();
bool isOpenRequestStatus(std::string_view status);
bool isTerminalRequestStatus(std::string_view status);

// Work-order statuses as the table names them (hyphens: "in-progress").
std::span<const std::string_view> workOrderTableStatuses();
bool isTerminalWorkOrderStatus(std::string_view tableStatus);
// Stored form ("in_progress") to the table's form, before a check.
std::string workOrderTableStatus(std::string_view stored);
// The table's form back to the stored form, before storing a move.
std::string workOrderStoredStatus(std::string_view tableForm);

// The allowed next statuses of a status of the kind's table; nullopt for a status the
// table does not have.
std::optional<std::span<const std::string_view>> allowedNextStatuses(TransitionKind kind, std::string_view from);

struct TransitionCheck {
  bool ok = false;
  std::optional<std::string> reason;  // when not ok
  bool forced = false;                // allowed only because of force
};

// Whether the machine has the move; with `force`, what an override may still not do.
TransitionCheck checkTransition(TransitionKind kind, std::string_view from, std::string_view to, bool force = false);

// The same check for handlers: nullopt when the move is allowed, else the refusal text.
std::optional<std::string> transitionRefusal(TransitionKind kind, std::string_view from, std::string_view to,
                                             bool force = false);

}  // namespace ledgrove::deadlines
