/*
 * Turns a request's arrival and its dated events into a DeadlineClock: due dates with the rules
 * behind them, constructive denials, appeal cycles and a final state. JSON events pass through
 * parseClockEvents, computeDeadlineClock runs the numbered steps of compute, and toJson writes the
 * outcome. Day counts come from the statute pack by way of ruleDueDate, while the calendar decides
 * which days count. The steps of compute must keep their order, since later ones read dates that
 * earlier ones set. planWorkOrders stands apart and derives departmental work orders from a due
 * date.
 */
#include "ledgrove/deadlines/clock.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

namespace ledgrove::deadlines {

namespace {

using json = nlohmann::json;

// A rule that cannot be evaluated ends the whole computation; it is thrown from deep
// inside and turned back into a Failure at computeDeadlineClock, the one boundary.
struct RuleFailure {
  std::string message;
};

// Unwraps ruleDueDate so that compute can chain rules without testing each Result. Call it only
// beneath the try block in computeDeadlineClock, or RuleFailure escapes to the caller.
Ymd dueOrThrow(const CompiledStatutePack& pack, const BusinessCalendar& calendar, std::string_view rule,
               const ClockAnchors& anchors) {
  auto due = ruleDueDate(pack, calendar, rule, anchors);
  if (!due) throw RuleFailure{due.error()};
  return std::move(due).value();
}

// Returns the first match in list order, which on a date-sorted list is the earliest event of that
// type, with ties going to the one recorded first. Null means there is none.
const ClockEvent* findEvent(const std::vector<const ClockEvent*>& events, std::string_view type) {
  const auto it = std::find_if(events.begin(), events.end(), [&](const ClockEvent* e) { return e->type == type; });
  return it == events.end() ? nullptr : *it;
}

std::vector<const ClockEvent*> eventsOfType(const std::vector<const ClockEvent*>& events, std::string_view type) {
  std::vector<const ClockEvent*> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out), [&](const ClockEvent* e) { return e->type == type; });
  return out;
}

// A missing key, a value that is not a string and an empty string all become nullopt, so compute
// only has to test whether a field is present.
std::optional<std::string> presentText(const json& event, const char* key) {
  const auto it = event.find(key);
  if (it == event.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

json toJson(const RuleDate& value) { return json{{"date", value.date}, {"rules", value.rules}}; }

json toJson(const ConstructiveDenial& value) { return json{{"occurs", true}, {"date", value.date}, {"rule", value.rule}}; }

json toJson(const AppealCycle& cycle) {
  json out{{"receivedDate", cycle.receivedDate}, {"determinationDue", toJson(cycle.determinationDue)}, {"open", cycle.open}};
  if (cycle.determinedDate) out["determinedDate"] = *cycle.determinedDate;
  if (cycle.determinationKind) out["determinationKind"] = *cycle.determinationKind;
  if (cycle.correctedResponseDue) out["correctedResponseDue"] = toJson(*cycle.correctedResponseDue);
  if (cycle.constructiveDenial) out["constructiveDenial"] = toJson(*cycle.constructiveDenial);
  return out;
}

// No current date enters here: due dates and constructive denials are projected from the events
// alone, so a denial can carry a date that still lies ahead.
DeadlineClock compute(const CompiledStatutePack& pack, const BusinessCalendar& calendar,
                      const std::optional<ZonedArrival>& arrival, const std::vector<ClockEvent>& events) {
  const auto due = [&](std::string_view rule, ClockAnchors anchors) { return dueOrThrow(pack, calendar, rule, anchors); };

  // 1. date order, stable: same-day events keep their recorded order
  std::vector<const ClockEvent*> sorted;
  // The pointers refer to the caller's events, which must stay unchanged while compute runs.
  for (const ClockEvent& e : events) sorted.push_back(&e);
  // Dates compare as text. That matches calendar order because parseClockEvents admits only real,
  // zero-padded dates.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ClockEvent* a, const ClockEvent* b) { return a->date < b->date; });

  // 2.
  DeadlineClock clock;

  // 3. withdrawal cut: events of the withdrawal's own day stay, whatever their position
  const ClockEvent* W = findEvent(sorted, "withdrawal");
  // With a withdrawal on 2024-03-05, an event of 2024-03-05 is kept and one of 2024-03-06 is
  // dropped. From here on the steps read effective, not sorted.
  std::vector<const ClockEvent*> effective;
  std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(effective),
               [&](const ClockEvent* e) { return W == nullptr || e->date <= W->date; });
  const auto first = [&](std::string_view type) { return findEvent(effective, type); };

  // 4. arrival
  std::optional<Ymd> S;
  // Without an arrival S stays empty, so the initial window exists only if a resubmission supplies
  // L.
  if (arrival) {
    const DeemedReceipt D = computeDeemedReceipt(calendar, *arrival);
    clock.deemedReceipt = ClockDeemedReceipt{D.date, D.minutes, D.shifted, {"R-151"}};
    // The count starts from the deemed date, not the raw arrival, so a request that comes in after
    // closing is counted from the next business day.
    S = due("R-202", {{"deemed-receipt", D.date}});
    clock.initialResponseDue = RuleDate{*S, {"R-201", "R-202"}};
  }

  // 5. a clarified resubmission starts a new initial clock on its own date, unshifted
  const ClockEvent* C = first("clarified-resubmission");
  std::optional<Ymd> L;
  if (C != nullptr) {
    clock.newClockFromResubmission = true;
    L = due("R-202", {{"deemed-receipt", C->date}});
    // This replaces the due date from step 4, but S is kept because step 8 still measures replies
    // dated before the resubmission against it.
    clock.initialResponseDue = RuleDate{*L, {"R-701", "R-202"}};
  }

  // 6. acknowledgment
  const ClockEvent* A = first("acknowledgment");
  bool validAck = false;
  if (A != nullptr) {
    const Ymd ceiling = due("R-303", {{"acknowledgment-date", A->date}});
    clock.approximateDateCeiling = RuleDate{ceiling, {"R-301", "R-303"}};
    // An approximate date equal to the ceiling is accepted. One beyond it sets no substantive due
    // date and leaves validAck false, so step 9 does not count the acknowledgment as a reply. With
    // no approximate date at all, ceilingViolation stays unset.
    if (A->approximateDate) {
      clock.ceilingViolation = *A->approximateDate > ceiling;
      if (!*clock.ceilingViolation) {
        clock.substantiveResponseDue = RuleDate{*A->approximateDate, {"R-303"}};
        validAck = true;
      }
    }
  }

  // 7. extension: the latest date certain of all extensions, in whatever order recorded
  std::optional<Ymd> E;
  for (const ClockEvent* ext : eventsOfType(effective, "extension")) {
    if (ext->dateCertain && (!E || *ext->dateCertain > *E)) E = ext->dateCertain;
  }
  // An extension can move the date later but not earlier: against an approximate date of
  // 2024-05-10, a date certain of 2024-05-08 is ignored. On a tie the date stays the same but the
  // extension's rules are cited, which step 9 mirrors when it picks R-504.
  if (E && (!clock.substantiveResponseDue || *E >= clock.substantiveResponseDue->date)) {
    clock.substantiveResponseDue = RuleDate{*E, {"R-401", "R-403"}};
  }

  // 8. a grant, denial or clarification request inside its initial window satisfies the clock;
  // so does a grant or denial by the final response date the agency set (approximate date or date certain)
  const ClockEvent* G = first("grant");
  const ClockEvent* N = first("denial");
  const ClockEvent* Q = first("clarification-request-sent");
  // Picks the window by the reply's own date. Say S is 2024-03-08, the resubmission 2024-03-10 and
  // L 2024-03-17: a denial on 03-07 is in time by S, one on 03-09 is late, and one on 03-12 is in
  // time by L.
  const auto inTime = [&](const Ymd& date) {
    if (C != nullptr && L && date >= C->date) return date <= *L;
    return S && date <= *S;
  };
  const std::optional<Ymd> B =
      clock.substantiveResponseDue ? std::optional<Ymd>(clock.substantiveResponseDue->date) : std::nullopt;
  // Q is left out on purpose of this test: a clarification request satisfies the clock only
  // through inTime, not by meeting the final response date.
  const bool answeredByFinalDate = B && ((G != nullptr && G->date <= *B) || (N != nullptr && N->date <= *B));
  const std::array<const ClockEvent*, 3> responses{G, N, Q};
  const bool satisfied = answeredByFinalDate || std::any_of(responses.begin(), responses.end(),
                                                            [&](const ClockEvent* e) { return e != nullptr && inTime(e->date); });

  // 9. constructive-denial candidates, collected in tie order R-502, R-501, R-503/R-504
  std::vector<ConstructiveDenial> candidates;
  // An acknowledgment without an approximate date is a candidate on its own date, with no step to
  // the next business day.
  if (A != nullptr && !A->approximateDate) candidates.push_back({A->date, "R-502"});
  // A resubmission's window takes the place of the original one, so replies dated before the
  // resubmission are left out below.
  if (const std::optional<Ymd>& Y = L ? L : S; Y) {
    std::vector<Ymd> replies;
    for (const ClockEvent* e : {G, N, Q, validAck ? A : nullptr}) {
      if (e != nullptr && (C == nullptr || e->date >= C->date)) replies.push_back(e->date);
    }
    // An empty list also passes none_of, so a request without any reply gets the candidate. A
    // reply on the due date itself is in time, which is why the denial falls on the next business
    // day.
    if (std::none_of(replies.begin(), replies.end(), [&](const Ymd& d) { return d <= *Y; })) {
      candidates.push_back({nextBusinessDay(calendar, *Y), "R-501"});
    }
  }
  // After step 7, E on or after B means that the extension set B; otherwise B is the approximate
  // date. A grant or denial later than B does not remove this candidate.
  if (B && !answeredByFinalDate) candidates.push_back({nextBusinessDay(calendar, *B), E && *E >= *B ? "R-504" : "R-503"});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ConstructiveDenial& a, const ConstructiveDenial& b) { return a.date < b.date; });
  // X points into candidates, so nothing may be added to or removed from that vector after this.
  const ConstructiveDenial* X = candidates.empty() ? nullptr : &candidates.front();

  // 10. appeal cycles: each receipt takes the first unmatched determination on or after it;
  // a determination naming an appeal that a receipt names belongs to that receipt alone
  const auto receipts = eventsOfType(effective, "appeal-received");
  const auto determinations = eventsOfType(effective, "appeal-determined");
  // Runs parallel to determinations and ensures that one determination closes at most one receipt.
  std::vector<bool> matched(determinations.size(), false);
  // A determination whose appealId no receipt carries is not owned, so it can still be matched by
  // date like one without an id.
  const auto ownedByReceipt = [&](const ClockEvent* d) {
    return d->appealId &&
           std::any_of(receipts.begin(), receipts.end(), [&](const ClockEvent* r) { return r->appealId == d->appealId; });
  };
  for (const ClockEvent* R : receipts) {
    const Ymd determinationDue = due("R-605", {{"appeal-receipt-date", R->date}});
    const ClockEvent* M = nullptr;
    // Takes the first fit and marks it used. Receipts are visited in date order, so an earlier
    // receipt chooses before a later one.
    const auto take = [&](auto&& belongs) {
      for (std::size_t i = 0; i < determinations.size() && M == nullptr; ++i) {
        if (!matched[i] && determinations[i]->date >= R->date && belongs(determinations[i])) {
          matched[i] = true;
          M = determinations[i];
        }
      }
    };
    if (R->appealId) take([&](const ClockEvent* d) { return d->appealId == R->appealId; });
    // Suppose appeals a and b arrive on 03-01 and 03-02, b's determination is dated 03-05 and an
    // unnamed one 03-06. Appeal a passes over the first, which b owns, and takes the second.
    if (M == nullptr) take([&](const ClockEvent* d) { return !ownedByReceipt(d); });
    AppealCycle cycle{R->date, RuleDate{determinationDue, {"R-602", "R-605", "R-651"}}, M == nullptr, {}, {}, {}, {}};
    if (M != nullptr) {
      cycle.determinedDate = M->date;
      cycle.determinationKind = M->determinationKind;
      if (M->determinationKind == "reversed" || M->determinationKind == "partial") {
        // Both dates are offered because the pack's entry for the rule names which anchor it
        // counts from.
        const Ymd corrected = due("R-655", {{"appeal-receipt-date", R->date}, {"appeal-determination-date", M->date}});
        cycle.correctedResponseDue = RuleDate{corrected, {"R-655"}};
      }
    }
    // a late determination closes the cycle but keeps its denial
    if (M == nullptr || M->date > determinationDue) {
      cycle.constructiveDenial = ConstructiveDenial{nextBusinessDay(calendar, determinationDue), "R-604"};
    }
    clock.appealCycles.push_back(std::move(cycle));
  }
  std::optional<ConstructiveDenial> T;
  if (!clock.appealCycles.empty()) {
    const auto& cycles = clock.appealCycles;
    // Searching backwards finds the latest open cycle; when all are closed, the last one stands
    // for the request. The corrected response below is searched separately and may come from a
    // different cycle.
    const auto open = std::find_if(cycles.rbegin(), cycles.rend(), [](const AppealCycle& c) { return c.open; });
    const AppealCycle& current = open != cycles.rend() ? *open : cycles.back();
    clock.appealDeterminationDue = current.determinationDue;
    T = current.constructiveDenial;
    const auto corrected =
        std::find_if(cycles.rbegin(), cycles.rend(), [](const AppealCycle& c) { return c.correctedResponseDue.has_value(); });
    if (corrected != cycles.rend()) clock.correctedResponseDue = corrected->correctedResponseDue;
  }

  // 11. a withdrawn request has no constructive denial
  if (W == nullptr) {
    // The request's own constructive denial takes precedence over one from an appeal. T may itself
    // be empty, which leaves the field unset.
    if (X != nullptr) {
      clock.constructiveDenial = *X;
    } else {
      clock.constructiveDenial = T;
    }
  }

  // 12. appeal window: from the actual denial, else the request's constructive one; never from R-604
  std::optional<Ymd> windowStart;
  // An actual denial opens the window even if a constructive one came earlier, and even on a
  // withdrawn request.
  if (N != nullptr) {
    windowStart = N->date;
  } else if (W == nullptr && X != nullptr) {
    windowStart = X->date;
  }
  if (windowStart) {
    std::vector<std::string> rules{"R-601"};
    if (N == nullptr) rules.emplace_back("R-653");
    clock.appealWindowEnds = RuleDate{due("R-601", {{"denial-date", *windowStart}}), std::move(rules)};
  }

  // 13. each demanded fee records one demand and is answered by one payment (or waiver), so
  // delivery waits while demands outnumber payments; their order does not matter
  const auto count = [&](std::string_view type) {
    return std::count_if(effective.begin(), effective.end(), [&](const ClockEvent* e) { return e->type == type; });
  };
  clock.releaseHeld = count("fee-prepayment-demand") > count("fee-payment-received");

  // 14.
  clock.clockState = W != nullptr ? ClockState::TerminalWithdrawn : satisfied ? ClockState::Satisfied : ClockState::Running;
  return clock;
}

}  // namespace

// deadlineLight compares against the text "running" and shows a neutral light for other states, so
// the two spellings must stay in step.
std::string_view clockStateName(ClockState state) {
  switch (state) {
    case ClockState::Satisfied: return "satisfied";
    case ClockState::TerminalWithdrawn: return "terminal-withdrawn";
    case ClockState::Running: break;
  }
  return "running";
}

bool isClockEvent(const json& event) {
  if (!event.is_object()) return false;
  const auto type = event.find("type");
  const auto date = event.find("date");
  return type != event.end() && type->is_string() && date != event.end() && date->is_string() &&
         isRealYmd(date->get_ref<const std::string&>());
}

// Only input that is not a list fails. A list without one usable event succeeds with an empty
// result.
Result<std::vector<ClockEvent>> parseClockEvents(const json& events) {
  if (!events.is_array()) return Failure{"clock events must be a list"};
  std::vector<ClockEvent> out;
  out.reserve(events.size());
  for (const json& e : events) {
    // every event takes part in the date order, so one without a real date cannot count;
    // it stays in the stored list, where the history keeps it, and the rest still computes
    if (!isClockEvent(e)) continue;
    out.push_back(ClockEvent{e["type"].get<std::string>(), e["date"].get<std::string>(), presentText(e, "approximateDate"),
                             presentText(e, "dateCertain"), presentText(e, "reason"), presentText(e, "determinationKind"),
                             presentText(e, "appealId")});
  }
  return out;
}

// Unset values leave their key out instead of writing null, and an empty cycle list is omitted
// too. The state and the two flags are present in every result.
json toJson(const DeadlineClock& clock) {
  json out{{"clockState", clockStateName(clock.clockState)},
           {"releaseHeld", clock.releaseHeld},
           {"newClockFromResubmission", clock.newClockFromResubmission}};
  if (clock.deemedReceipt) {
    const auto& d = *clock.deemedReceipt;
    out["deemedReceipt"] = json{{"date", d.date}, {"minutes", d.minutes}, {"shifted", d.shifted}, {"rules", d.rules}};
  }
  if (clock.initialResponseDue) out["initialResponseDue"] = toJson(*clock.initialResponseDue);
  if (clock.approximateDateCeiling) out["approximateDateCeiling"] = toJson(*clock.approximateDateCeiling);
  if (clock.ceilingViolation) out["ceilingViolation"] = *clock.ceilingViolation;
  if (clock.substantiveResponseDue) out["substantiveResponseDue"] = toJson(*clock.substantiveResponseDue);
  if (!clock.appealCycles.empty()) {
    json cycles = json::array();
    for (const AppealCycle& c : clock.appealCycles) cycles.push_back(toJson(c));
    out["appealCycles"] = std::move(cycles);
  }
  if (clock.appealDeterminationDue) out["appealDeterminationDue"] = toJson(*clock.appealDeterminationDue);
  if (clock.correctedResponseDue) out["correctedResponseDue"] = toJson(*clock.correctedResponseDue);
  if (clock.constructiveDenial) out["constructiveDenial"] = toJson(*clock.constructiveDenial);
  if (clock.appealWindowEnds) out["appealWindowEnds"] = toJson(*clock.appealWindowEnds);
  return out;
}

Result<DeadlineRule> findDeadlineRule(const CompiledStatutePack& pack, std::string_view rule) {
  const auto it =
      std::find_if(pack.deadlines.begin(), pack.deadlines.end(), [&](const DeadlineRule& d) { return d.rule == rule; });
  if (it == pack.deadlines.end()) {
    return Failure{"statute pack " + pack.id + "@" + pack.version + " has no deadline rule " + std::string(rule)};
  }
  return *it;
}

// The pack entry supplies the anchor's name, the duration and the unit; the caller supplies dates
// by anchor name. From Friday 2024-03-01, five business days without holidays or closures give
// 2024-03-08, while five calendar days give 2024-03-06. An unknown rule, an absent anchor or an
// unknown unit returns a Failure.
Result<Ymd> ruleDueDate(const CompiledStatutePack& pack, const BusinessCalendar& calendar, std::string_view rule,
                        const ClockAnchors& anchors) {
  auto entry = findDeadlineRule(pack, rule);
  if (!entry) return Failure{entry.error()};
  const auto anchor = anchors.find(entry->anchor);
  if (anchor == anchors.end()) {
    return Failure{"statute pack " + pack.id + "@" + pack.version + " rule " + std::string(rule) + " anchors on " +
                   entry->anchor + ", which is not available for this computation"};
  }
  return addDuration(calendar, anchor->second, entry->duration, entry->unit);
}

// Only RuleFailure becomes a Failure; other exceptions, such as a failed allocation, pass through
// to the caller.
Result<DeadlineClock> computeDeadlineClock(const CompiledStatutePack& pack, const BusinessCalendar& calendar,
                                           const std::optional<ZonedArrival>& arrival, const std::vector<ClockEvent>& events) {
  try {
    return compute(pack, calendar, arrival, events);
  } catch (RuleFailure& failure) {
    return Failure{std::move(failure.message)};
  }
}

// Numbering continues per department from the highest existing sequence, not from the count:
// existing orders 1 and 3 give 4 next. A department without orders starts at 1, because a new map
// entry is zero.
std::vector<PlannedWorkOrder> planWorkOrders(const std::vector<std::string>& deptIds, std::string_view substantiveDue,
                                             const BusinessCalendar& calendar, std::optional<int> buffer,
                                             const std::vector<ExistingWorkOrder>& existing) {
  std::map<std::string, int, std::less<>> highest;
  for (const ExistingWorkOrder& wo : existing) {
    int& top = highest[wo.deptId];
    top = std::max(top, wo.sequence);
  }
  // Every planned order shares this date. With the default buffer of 3, a deadline of Friday
  // 2024-03-08 gives Tuesday 2024-03-05 in a week without closures. A deadline on a non-business
  // day is first moved back to a business day.
  const Ymd internalDue = internalDueDate(calendar, substantiveDue, buffer.value_or(3));
  std::vector<PlannedWorkOrder> planned;
  std::set<std::string, std::less<>> seen;
  for (const std::string& deptId : deptIds) {
    // A repeated id is skipped before its sequence is raised, so it neither yields a second order
    // nor leaves a gap in the numbering.
    if (!seen.insert(deptId).second) continue;
    int& sequence = highest[deptId];
    ++sequence;
    planned.push_back({deptId, sequence, internalDue});
  }
  return planned;
}

}  // namespace ledgrove::deadlines
