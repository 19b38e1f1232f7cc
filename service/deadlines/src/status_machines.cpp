/*
 * Decides which status changes are legal for requests and for work orders. Two constant tables
 * pair a status with the statuses it may move to, and allowedNextStatuses looks up the row.
 * checkTransition builds on that lookup: it refuses unknown or unchanged statuses, accepts what
 * the table lists, and then weighs a forced move against the few rules that force cannot override.
 * Work orders have two spellings and the tables hold the hyphenated one, so text in the underscore
 * form has to pass through workOrderTableStatus first.
 */
#include "ledgrove/deadlines/status_machines.hpp"

#include <algorithm>
#include <array>

namespace ledgrove::deadlines {

namespace {

using namespace std::string_view_literals;

// Both members are views, so the arrays they point to must outlive the tables; the constants below
// have static storage. An empty `to` marks a status that nothing follows without force.
struct Row {
  std::string_view from;
  std::span<const std::string_view> to;
};

constexpr std::array kRequestStatuses{"intake"sv, "routed"sv,    "assembling"sv, "responded"sv,
                                      "closed"sv, "withdrawn"sv, "deflected"sv};
// Open and terminal statuses together make up kRequestStatuses with no overlap, four plus three of
// seven. A new status belongs in one of the two lists and needs a row in kRequestTransitions, or
// it is reported as unknown.
constexpr std::array kOpenRequestStatuses{"intake"sv, "routed"sv, "assembling"sv, "responded"sv};
constexpr std::array kTerminalRequestStatuses{"closed"sv, "withdrawn"sv, "deflected"sv};

constexpr std::array kFromIntake{"routed"sv, "withdrawn"sv, "deflected"sv};
constexpr std::array kFromRouted{"assembling"sv, "withdrawn"sv, "deflected"sv};
constexpr std::array kFromAssembling{"responded"sv, "withdrawn"sv, "deflected"sv};
constexpr std::array kFromResponded{"closed"sv};

const std::array<Row, 7> kRequestTransitions{{
    {"intake", kFromIntake},
    {"routed", kFromRouted},
    {"assembling", kFromAssembling},
    {"responded", kFromResponded},
    {"closed", {}},
    {"withdrawn", {}},
    {"deflected", {}},
}};

constexpr std::array kWorkOrderStatuses{"routed"sv,  "acknowledged"sv, "in-progress"sv,     "returned"sv,
                                        "bounced"sv, "recalled"sv,     "expired-rerouted"sv};
constexpr std::array kTerminalWorkOrderStatuses{"returned"sv, "bounced"sv, "recalled"sv, "expired-rerouted"sv};

// A work order may skip acknowledgement and go straight to in-progress or returned. This is the
// one list that offers expired-rerouted, so from later statuses that move needs force.
constexpr std::array kWoFromRouted{"acknowledged"sv, "in-progress"sv, "returned"sv,
                                   "bounced"sv,      "recalled"sv,    "expired-rerouted"sv};
constexpr std::array kWoFromAcknowledged{"in-progress"sv, "returned"sv, "bounced"sv, "recalled"sv};
constexpr std::array kWoFromInProgress{"returned"sv, "bounced"sv, "recalled"sv};

const std::array<Row, 7> kWorkOrderTransitions{{
    {"routed", kWoFromRouted},
    {"acknowledged", kWoFromAcknowledged},
    {"in-progress", kWoFromInProgress},
    {"returned", {}},
    {"bounced", {}},
    {"recalled", {}},
    {"expired-rerouted", {}},
}};

template <class List>
bool contains(const List& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string replaceAll(std::string_view text, char from, char to) {
  std::string out{text};
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace

std::string_view transitionKindName(TransitionKind kind) { return kind == TransitionKind::Request ? "request" : "workOrder"; }

std::optional<TransitionKind> parseTransitionKind(std::string_view name) {
  if (name == "request") return TransitionKind::Request;
  if (name == "workOrder") return TransitionKind::WorkOrder;
  return std::nullopt;
}

std::span<const std::string_view> requestStatuses() { return kRequestStatuses; }
bool isOpenRequestStatus(std::string_view status) { return contains(kOpenRequestStatuses, status); }
bool isTerminalRequestStatus(std::string_view status) { return contains(kTerminalRequestStatuses, status); }

std::span<const std::string_view> workOrderTableStatuses() { return kWorkOrderStatuses; }
bool isTerminalWorkOrderStatus(std::string_view tableStatus) { return contains(kTerminalWorkOrderStatuses, tableStatus); }
// Turns "in_progress" into "in-progress"; text that already has hyphens comes back unchanged.
std::string workOrderTableStatus(std::string_view stored) { return replaceAll(stored, '_', '-'); }
std::string workOrderStoredStatus(std::string_view tableForm) { return replaceAll(tableForm, '-', '_'); }

std::optional<std::span<const std::string_view>> allowedNextStatuses(TransitionKind kind, std::string_view from) {
  const auto& table = kind == TransitionKind::Request ? kRequestTransitions : kWorkOrderTransitions;
  const auto row = std::find_if(table.begin(), table.end(), [&](const Row& r) { return r.from == from; });
  // An unknown status gives nullopt, while a known final one such as "closed" gives an empty span.
  // checkTransition relies on that difference to tell the two apart.
  if (row == table.end()) return std::nullopt;
  return row->to;
}

TransitionCheck checkTransition(TransitionKind kind, std::string_view from, std::string_view to, bool force) {
  const std::string kindName{transitionKindName(kind)};
  const auto refuse = [](std::string reason) { return TransitionCheck{false, std::move(reason), false}; };
  const auto allowed = allowedNextStatuses(kind, from);
  if (!allowed) return refuse("unknown " + kindName + " status: " + std::string(from));
  // The target is looked up just to prove that it exists; its own row of next statuses is not
  // used.
  if (!allowedNextStatuses(kind, to)) return refuse("unknown " + kindName + " status: " + std::string(to));
  if (from == to) return refuse("no-op transition (from === to)");
  if (contains(*allowed, to)) return {true, std::nullopt, false};
  if (!force) return refuse("illegal " + kindName + " transition " + std::string(from) + " \u2192 " + std::string(to));
  // Force can reopen a request that is withdrawn or deflected, say deflected to routed, but not
  // one that is closed. Forcing responded to withdrawn passes, since responded is not terminal;
  // deflected to withdrawn is refused.
  if (kind == TransitionKind::Request) {
    if (from == "closed") return refuse("closed is final; cannot force out of closed");
    if (to == "withdrawn" && isTerminalRequestStatus(from)) return refuse("withdrawn is only reachable from a live state");
  } else if (isTerminalWorkOrderStatus(from)) {
    return refuse("work order " + std::string(from) + " is terminal; re-chase creates a new order");
  }
  // The last member is true here alone, so a caller can tell a forced move from one the table
  // allows.
  return {true, std::nullopt, true};
}

std::optional<std::string> transitionRefusal(TransitionKind kind, std::string_view from, std::string_view to, bool force) {
  return checkTransition(kind, from, to, force).reason;
}

}  // namespace ledgrove::deadlines
