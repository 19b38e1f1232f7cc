/*
 * Computes a request's clock state with the deadlines library and compares it with the state and
 * dates a caller sent. computeRequestClock turns the tenant, arrival and events into the state's
 * JSON; requireComputedClock takes that result and throws at the first difference.
 * copiedClockDates links the request's flat date fields to the state fields they repeat. Nothing
 * is written here, so a caller runs both steps before its own write.
 */
#include "domain/request_clock.h"

#include <array>
#include <set>

#include "core/error.h"
#include "ledgrove/deadlines/clock.hpp"
#include "ledgrove/deadlines/statute_pack.hpp"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

const std::string kMismatch = "clock state does not match the recorded events: ";

// The state's fields in the order a difference is reported.
constexpr std::array<const char*, 13> kStateFields = {"clockState",
                                                      "releaseHeld",
                                                      "newClockFromResubmission",
                                                      "deemedReceipt",
                                                      "initialResponseDue",
                                                      "approximateDateCeiling",
                                                      "ceilingViolation",
                                                      "substantiveResponseDue",
                                                      "appealCycles",
                                                      "appealDeterminationDue",
                                                      "correctedResponseDue",
                                                      "constructiveDenial",
                                                      "appealWindowEnds"};

// Hands back a shared null for a missing key, so the returned reference stays valid and a missing
// field compares equal to an explicit null. A value that is not an object also counts as having no
// such key, which lets calls be nested.
const Json& member(const Json& object, const std::string& key) {
  static const Json absent;
  const auto it = object.find(key);
  return it == object.end() ? absent : *it;
}

// A date where the value has one, so the message reads like the page's dates.
std::string shown(const Json& value) {
  if (value.is_null()) return "absent";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    const Json& date = member(value, "date");
    if (date.is_string()) return date.get<std::string>();
  }
  return value.dump();
}

void requireSame(const std::string& field, const Json& computed, const Json& sent) {
  if (computed == sent) return;
  std::string want = shown(computed), got = shown(sent);
  // same date, different rules or minutes: show the whole values
  if (want == got) {
    want = computed.dump();
    got = sent.dump();
  }
  // its own type: the page tells the user the calendar changed under them, not this text
  throw ServiceError(ErrorKind::BadInput, kMismatch + field + " is " + want + ", not " + got, "ClockMismatch");
}

// Gives null when the field is missing, is not an object or has no text date, the same value an
// unsent copy gets in requireComputedClock.
Json stateDate(const Json& state, const char* key) {
  const Json& date = member(member(state, key), "date");
  return date.is_string() ? date : Json(nullptr);
}

}  // namespace

Json computeRequestClock(const Json& tenant, const std::string& arrivalAt, const Json& events, std::size_t firstNew) {
  const dl::BusinessCalendar calendar = dl::tenantBusinessCalendar(tenant);
  // Stays unset for an empty arrivalAt; the check of event dates is then skipped and the engine is
  // run without an arrival.
  std::optional<dl::ZonedArrival> arrival;
  if (!arrivalAt.empty()) {
    // The arrival's calendar day depends on the zone: 02:00 UTC on 5 March is still 4 March five
    // hours behind UTC. Event dates must therefore be compared with the converted date, not with
    // the stored instant's text.
    auto local = dl::instantToZonedTime(arrivalAt, dl::tenantTimeZone(tenant));
    if (!local) throw badInput("the request's arrival cannot be read: " + local.error());
    arrival = local.value();
  }
  auto parsed = dl::parseClockEvents(events);
  if (!parsed) throw badInput(parsed.error());
  if (arrival) {
    // a history written before this rule keeps its events; only new ones are held to it
    for (std::size_t i = firstNew; i < events.size(); ++i) {
      // This test has to come before the lookups below, which read "date" and "type" without
      // checking that they exist.
      if (!dl::isClockEvent(events[i])) continue;
      const std::string date = events[i]["date"].get<std::string>();
      // Comparing text gives calendar order for YYYY-MM-DD dates. An event on the arrival day
      // itself passes: with an arrival on 2024-03-05, "2024-03-04" is refused and "2024-03-05" is
      // not.
      if (date < arrival->date)
        throw badInput("the clock event " + events[i]["type"].get<std::string>() + " is dated " + date +
                       ", before the request's arrival date " + arrival->date);
    }
  }
  auto clock = dl::computeDeadlineClock(dl::enginePack(), calendar, arrival, parsed.value());
  if (!clock) throw badInput(clock.error());
  return dl::toJson(clock.value());
}

const std::vector<std::pair<const char*, const char*>>& copiedClockDates() {
  // The first name is the request field and argument, the second the key in the state; they differ
  // only for the deemed receipt.
  static const std::vector<std::pair<const char*, const char*>> copies = {{"deemedReceiptDate", "deemedReceipt"},
                                                                          {"initialResponseDue", "initialResponseDue"},
                                                                          {"substantiveResponseDue", "substantiveResponseDue"},
                                                                          {"appealWindowEnds", "appealWindowEnds"}};
  return copies;
}

void requireComputedClock(const Json& computed, const Json& sentState, const Json& sentDates) {
  if (!sentState.is_object()) throw badInput("clockStateJson must be a clock state object");
  std::set<std::string> compared;
  // The listed fields go first and in fixed order, so when several differ the same one is reported
  // each time.
  for (const char* field : kStateFields) {
    compared.insert(field);
    requireSame(field, member(computed, field), member(sentState, field));
  }
  // Catches keys sent beyond the list: such a key passes only if the computed state holds an equal
  // value, or if it was sent as null and the computed state has none.
  for (const auto& [key, value] : sentState.items())
    if (!compared.contains(key)) requireSame(key, member(computed, key), value);
  // A copy that was not sent counts as null, so leaving out a date the computed state has is
  // refused just like sending a wrong one.
  for (const auto& [arg, key] : copiedClockDates()) requireSame(arg, stateDate(computed, key), member(sentDates, arg));
}

}  // namespace ledgrove::svc
