#pragma once
// The statutory clock of a request: from its arrival and recorded clock events, every
// legal date with the rules that produced it. Pure: "today" is never an input, so a
// constructive denial is stated with the date on which it takes effect.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/result.hpp"
#include "ledgrove/deadlines/statute_pack.hpp"

namespace ledgrove::deadlines {

// One recorded event. Events of other types are carried and ignored. The optional
// texts hold a value only when it is non-empty, as the engine reads them.
struct ClockEvent {
  std::string type;
  Ymd date;
  std::optional<std::string> approximateDate;    // acknowledgment
  std::optional<std::string> dateCertain;        // extension
  std::optional<std::string> reason;
  std::optional<std::string> determinationKind;  // appeal-determined: affirmed, reversed, partial
  // appeal-received and appeal-determined: the appeal they belong to, so that two appeals
  // of one request (even of one day) each keep their own cycle
  std::optional<std::string> appealId;
};

// An object with a text `type` and a `date` that is a real "YYYY-MM-DD" day: the entries
// of a stored list that take part in the clock.
bool isClockEvent(const nlohmann::json& event);

// A stored `clockEventsJson` list, in recorded order. An entry that is not a clock event
// is carried in the stored list and ignored here. Fails only with "clock events must be a list".
Result<std::vector<ClockEvent>> parseClockEvents(const nlohmann::json& events);

enum class ClockState { Running, Satisfied, TerminalWithdrawn };
// "running", "satisfied", "terminal-withdrawn".
std::string_view clockStateName(ClockState state);

struct RuleDate {
  Ymd date;
  std::vector<std::string> rules;
};

// `occurs` is always true in the stored form; a denial that does not occur is absent.
struct ConstructiveDenial {
  Ymd date;
  std::string rule;
};

struct AppealCycle {
  Ymd receivedDate;
  RuleDate determinationDue;
  bool open = true;
  std::optional<Ymd> determinedDate;
  std::optional<std::string> determinationKind;
  std::optional<RuleDate> correctedResponseDue;
  std::optional<ConstructiveDenial> constructiveDenial;
};

struct ClockDeemedReceipt {
  Ymd date;
  int minutes = 0;
  bool shifted = false;
  std::vector<std::string> rules;
};

struct DeadlineClock {
  ClockState clockState = ClockState::Running;
  bool releaseHeld = false;
  bool newClockFromResubmission = false;
  std::optional<ClockDeemedReceipt> deemedReceipt;
  std::optional<RuleDate> initialResponseDue;
  std::optional<RuleDate> approximateDateCeiling;
  std::optional<bool> ceilingViolation;
  std::optional<RuleDate> substantiveResponseDue;
  std::vector<AppealCycle> appealCycles;  // stored only when not empty
  std::optional<RuleDate> appealDeterminationDue;
  std::optional<RuleDate> correctedResponseDue;
  std::optional<ConstructiveDenial> constructiveDenial;
  std::optional<RuleDate> appealWindowEnds;
};

// The stored form (`clockStateJson`): absent fields are left out, never null.
nlohmann::json toJson(const DeadlineClock& clock);

using ClockAnchors = std::map<std::string, Ymd, std::less<>>;

// Fails with "statute pack <id>@<version> has no deadline rule <rule>".
Result<DeadlineRule> findDeadlineRule(const CompiledStatutePack& pack, std::string_view rule);
// The rule's anchor date from the map plus its duration in its unit. Fails as
// findDeadlineRule, as addDuration, or with "statute pack <id>@<version> rule <rule>
// anchors on <anchor>, which is not available for this computation".
Result<Ymd> ruleDueDate(const CompiledStatutePack& pack, const BusinessCalendar& calendar, std::string_view rule,
                        const ClockAnchors& anchors);

// Recomputes the whole clock from the arrival (wall clock in the tenant's zone) and
// the full event list in recorded order.
Result<DeadlineClock> computeDeadlineClock(const CompiledStatutePack& pack, const BusinessCalendar& calendar,
                                           const std::optional<ZonedArrival>& arrival,
                                           const std::vector<ClockEvent>& events);

// ---------- Department assignments ----------

struct ExistingWorkOrder {
  std::string deptId;
  int sequence = 0;
};

struct PlannedWorkOrder {
  std::string deptId;
  int sequence = 0;
  Ymd internalDue;
};

// One new work order per department (repeats skipped), numbered after that
// department's earlier ones; one internal target date for all.
std::vector<PlannedWorkOrder> planWorkOrders(const std::vector<std::string>& deptIds, std::string_view substantiveDue,
                                             const BusinessCalendar& calendar, std::optional<int> buffer = std::nullopt,
                                             const std::vector<ExistingWorkOrder>& existing = {});

}  // namespace ledgrove::deadlines
