#include <algorithm>
#include <array>
#include <string_view>

#include "core/bounded_json.h"
#include "core/error.h"
#include "domain/request_clock.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/clock.hpp"
#include "ledgrove/deadlines/status_machines.hpp"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/requests/handlers.h"
#include "ops/requests/request_row.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// The clock engine's event types; anything else would be carried but never counted,
// so a write that adds one is refused rather than stored as noise.
constexpr std::array<std::string_view, 11> kClockEventTypes = {"acknowledgment",
                                                               "extension",
                                                               "grant",
                                                               "denial",
                                                               "withdrawal",
                                                               "clarified-resubmission",
                                                               "clarification-request-sent",
                                                               "appeal-received",
                                                               "appeal-determined",
                                                               "fee-prepayment-demand",
                                                               "fee-payment-received"};

// A JSON argument arrives as text; a structured value is taken as it is.
Json parsedArgument(const Json& v) {
  if (v.is_string()) return parseCallerJson(v.get<std::string>());
  return v;
}

// The condition that the version (absent reads as 0) is still the one the caller saw.
Json versionCondition(std::int64_t version) {
  if (version == 0) return {{"or", Json::array({{{"clockVersion", {{"eq", nullptr}}}}, {{"clockVersion", {{"eq", 0}}}}})}};
  return {{"clockVersion", {{"eq", version}}}};
}

bool knownEventType(const std::string& type) {
  for (auto t : kClockEventTypes)
    if (t == type) return true;
  return false;
}

void checkNewEvent(const Json& event) {
  if (!event.is_object()) throw badInput("a clock event must be an object");
  const std::string type = event.value("type", "");
  if (!knownEventType(type)) throw badInput("unknown clock event type '" + type + "'");
  requireRealDate("the new clock event's date", textOf(event, "date"));
  // an extension's or acknowledgment's own date, where an empty text is none
  for (const char* field : {"approximateDate", "dateCertain"})
    if (const Json value = event.value(field, Json(nullptr)); !value.is_null() && value != "")
      requireRealDate(std::string("the new clock event's ") + field, value.is_string() ? value.get<std::string>() : "");
  if (auto r = event.find("reason"); r != event.end() && !r->is_null() && !r->is_string())
    throw badInput("the new clock event's reason must be text");
  if (auto a = event.find("appealId"); a != event.end() && !a->is_null() && !a->is_string())
    throw badInput("the new clock event's appealId must be text");
}

// An appeal event that names its appeal names one of this request's appeals.
void checkAppealOfRequest(const Call& call, const Json& event, const std::string& requestId) {
  auto a = event.find("appealId");
  if (a == event.end() || !a->is_string()) return;
  const auto appeal = call.findRow("Appeal", a->get<std::string>());
  if (!appeal || appeal->value("requestId", "") != requestId)
    throw badInput("the new clock event names appeal " + a->get<std::string>() + ", which is not an appeal of this request");
}

std::ptrdiff_t countOfType(const Json& events, std::string_view type) {
  return std::count_if(events.begin(), events.end(),
                       [&](const Json& e) { return e.is_object() && e.value("type", Json(nullptr)) == type; });
}

// A payment answers one prepayment demand; without an unanswered one it would only add noise to the history.
void checkPaymentAnswersDemand(const Json& stored, const Json& added) {
  if (added.value("type", "") != "fee-payment-received") return;
  if (countOfType(stored, "fee-prepayment-demand") <= countOfType(stored, "fee-payment-received"))
    throw badInput("a fee payment is recorded only while a prepayment demand is outstanding");
}

// A withdrawal ends the request's clock: nothing recorded after it would ever count, and the
// history would keep it for good.
bool isWithdrawn(const Json& request, const Json& storedEvents) {
  if (request.value("status", "") == "withdrawn") return true;
  return std::any_of(storedEvents.begin(), storedEvents.end(),
                     [](const Json& e) { return dl::isClockEvent(e) && e["type"] == "withdrawal"; });
}

void refuseAfterWithdrawal(const Json& request, const Json& storedEvents) {
  if (isWithdrawn(request, storedEvents))
    throw badInput("request " + request.value("id", "") + " was withdrawn: its clock takes no more events");
}

// The new event as it is kept: only the fields a clock event has, so the history holds nothing else.
Json storedForm(const Json& event) {
  Json kept = Json::object();
  for (const char* key : {"type", "date", "approximateDate", "dateCertain", "reason", "determinationKind", "appealId"})
    if (auto it = event.find(key); it != event.end()) kept[key] = *it;
  return kept;
}

}  // namespace

std::int64_t storedClockVersion(const Json& request) {
  auto it = request.find("clockVersion");
  return it != request.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

Json clockWriteFields(const std::string& requestId, const Json& state, std::int64_t version) {
  Json fields = {{"id", requestId}, {"clockStateJson", state.dump()}, {"clockVersion", version + 1}};
  for (const auto& [arg, key] : copiedClockDates()) {
    const auto it = state.find(key);
    fields[arg] = it != state.end() && it->is_object() && it->contains("date") ? (*it)["date"] : Json(nullptr);
  }
  return fields;
}

Json clockWriteCondition(std::int64_t version, const Json& storedEvents) {
  return {{"and", Json::array({versionCondition(version), {{"clockEventsJson", {{"eq", storedEvents}}}}})}};
}

// A response the service itself recorded (a cloned campaign letter): the event is appended
// to the stored history and the whole clock recomputed here, as the page's write would be.
// Runs inside the caller's write(); an unreadable history is refused, never replaced.
Json appendServiceClockEvent(const Call& call, const Json& request, const Json& event) {
  const std::string id = request.value("id", "");
  const std::int64_t version = storedClockVersion(request);
  Json events = Json::array();
  const Json storedText = request.contains("clockEventsJson") ? request["clockEventsJson"] : Json(nullptr);
  if (!storedText.is_null()) {
    events = parsedArgument(storedText);
    if (!events.is_array())
      throw badInput("the stored clock events of request " + id + " cannot be read; the clock cannot be changed");
  }
  const std::size_t firstNew = events.size();
  checkNewEvent(event);
  refuseAfterWithdrawal(request, events);
  checkAppealOfRequest(call, event, id);
  events.push_back(storedForm(event));
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  const Json arrival = request.contains("arrivalAt") ? request["arrivalAt"] : Json(nullptr);
  const Json state = computeRequestClock(tenant, arrival.is_string() ? arrival.get<std::string>() : "", events, firstNew);
  Json fields = clockWriteFields(id, state, version);
  fields["clockEventsJson"] = events.dump();
  Json changed = call.store().update(call.model("Request"), call.tenant(), fields, clockWriteCondition(version, storedText));
  call.audit("clock.event-recorded", id, {{"eventType", event["type"]}, {"date", event["date"]}, {"clockVersion", version + 1}});
  return changed;
}

std::string tenantToday(const Call& call) {
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  const auto local = dl::instantToZonedTime(call.now(), dl::tenantTimeZone(tenant));
  if (!local) throw badInput("today's date in the agency's time zone cannot be read: " + local.error());
  return local.value().date;
}

namespace {

// The same recorded fact: type and date, and the date certain when the new one has one
// (a reason is wording, not a fact of its own).
bool sameFact(const Json& stored, const Json& event) {
  if (!stored.is_object()) return false;
  // only the first acknowledgment counts on the clock, so a request is acknowledged once
  if (event.value("type", "") == "acknowledgment" && stored.value("type", Json(nullptr)) == "acknowledgment") return true;
  for (const char* key : {"type", "date", "dateCertain"})
    if (event.contains(key) && stored.value(key, Json(nullptr)) != event[key]) return false;
  return true;
}

}  // namespace

// What the service delivered (a letter, a release) counts on the clock once a day: the page
// or an earlier delivery may already have recorded the same fact for the same date.
bool appendDeliveredClockEvent(const Call& call, const std::string& requestId, const Json& event) {
  return call.write([&] {
    const Json request = call.requireRow("Request", requestId);
    if (request.contains("clockEventsJson") && !request["clockEventsJson"].is_null()) {
      const Json stored = parsedArgument(request["clockEventsJson"]);
      if (stored.is_array()) {
        // what is delivered after a withdrawal does not reopen the clock
        if (isWithdrawn(request, stored)) return false;
        for (const auto& e : stored)
          if (sameFact(e, event)) return false;
      }
    }
    appendServiceClockEvent(call, request, event);
    return true;
  });
}

// The versioned, append-only clock write: the stored events plus exactly one new one,
// the state the page computed (which must be the service's own), and the dates copied out of it.
Json recordClockEvent(Call& call) {
  const std::string id = call.args.string("requestId");
  const Json request = call.requireRow("Request", id);
  const std::int64_t version = storedClockVersion(request);
  const std::int64_t expected = call.args.integer("expectedVersion", -1);
  // someone else wrote the clock since the caller read it: nothing else is looked at
  if (expected != version)
    throw conflict("clock of request " + id + " is at version " + std::to_string(version) + ", not " + std::to_string(expected));

  Json stored = Json::array();
  const Json storedText = request.contains("clockEventsJson") ? request["clockEventsJson"] : Json(nullptr);
  if (!storedText.is_null()) {
    stored = parsedArgument(storedText);
    // an unreadable history is kept for someone to repair, never replaced by the new list
    if (!stored.is_array()) throw badInput("the stored clock events cannot be read; the clock cannot be changed");
  }
  Json events = call.args.parsed("eventsJson");
  if (!events.is_array()) throw badInput("eventsJson must be a list of clock events");
  if (events.size() != stored.size() + 1)
    throw badInput("clock events are append-only: send the stored list with exactly one new event");
  for (std::size_t i = 0; i < stored.size(); ++i)
    if (events[i] != stored[i])
      throw badInput("clock events are append-only: recorded event " + std::to_string(i) + " was changed");
  checkNewEvent(events.back());
  refuseAfterWithdrawal(request, stored);
  const std::string type = events.back().value("type", "");
  // an appeal reaches the clock with the appeal itself and with its decision, never on its own
  if (type == "appeal-received" || type == "appeal-determined")
    throw badInput("an appeal is put on the clock by recording the appeal or its decision, not as a clock event");
  if (const std::string date = events.back()["date"].get<std::string>(), today = tenantToday(call); date > today)
    throw badInput("the clock event " + type + " is dated " + date + ", after today (" + today + ") in the agency's time zone");
  checkAppealOfRequest(call, events.back(), id);
  checkPaymentAnswersDemand(stored, events.back());
  events.back() = storedForm(events.back());
  const Json& added = events.back();

  // the page's state must be the one the service computes from the same history
  const Json state = call.args.parsed("clockStateJson");
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  const Json arrival = request.contains("arrivalAt") ? request["arrivalAt"] : Json(nullptr);
  const Json computed = computeRequestClock(tenant, arrival.is_string() ? arrival.get<std::string>() : "", events, stored.size());
  Json sentDates = Json::object();
  for (const auto& [arg, key] : copiedClockDates()) sentDates[arg] = call.args.raw(arg);
  requireComputedClock(computed, state, sentDates);
  Json fields = {{"id", id}, {"clockEventsJson", events.dump()}, {"clockStateJson", state.dump()}, {"clockVersion", version + 1}};
  for (const auto& [arg, key] : copiedClockDates()) fields[arg] = sentDates[arg];

  Json condition = clockWriteCondition(version, storedText);
  const std::string from = request.value("status", "intake");
  if (call.args.has("status")) {
    if (call.args.raw("status") != "withdrawn") throw badInput("recordClockEvent only moves a request to withdrawn");
    if (type != "withdrawal") throw badInput("only a withdrawal moves the request to withdrawn");
  }
  // a withdrawal and the move to withdrawn are one fact: never one without the other
  if (type == "withdrawal") {
    if (auto refusal = dl::transitionRefusal(dl::TransitionKind::Request, from, "withdrawn")) throw badInput(*refusal);
    fields["status"] = "withdrawn";
    condition["and"].push_back(statusCondition(request));
  }

  // version, stored list and status are compared again inside the write's transaction
  Json row = call.write([&] {
    Json changed = call.store().update(call.model("Request"), call.tenant(), fields, condition);
    call.audit("clock.event-recorded", id, {{"eventType", type}, {"date", added["date"]}, {"clockVersion", version + 1}});
    return changed;
  });
  return {{"id", id}, {"clockVersion", version + 1}, {"status", row.value("status", from)}};
}

}  // namespace ledgrove::svc
