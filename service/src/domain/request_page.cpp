/*
 * Handles three mutations on a request: recording a clock event, setting its legal hold and moving
 * its status. Each handler checks the caller's role, loads the request under the caller's tenant,
 * checks the arguments, writes, and then records an audit event, which the hold does only if its
 * value changed. Clock and status writes carry a condition built from the row as it was read, so
 * the store can detect a change made in between; the hold is written without one. Failures leave
 * as thrown errors, and the order of checks decides which error a caller sees.
 */
#include "domain/request_page.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "core/error.h"
#include "core/util.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/clock.hpp"
#include "ledgrove/deadlines/status_machines.hpp"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// The clock engine's event types; anything else would be carried but never counted,
// so a write that adds one is refused rather than stored as noise.
constexpr std::array<std::string_view, 11> kClockEventTypes = {
    "acknowledgment",  "extension",         "grant",
    "denial",          "withdrawal",        "clarified-resubmission",
    "clarification-request-sent",           "appeal-received",
    "appeal-determined", "fee-prepayment-demand", "fee-payment-received"};

std::string actorOf(const Principal& p) { return "user:" + (p.username.empty() ? p.sub : p.username); }

// One matching role is enough. Handlers call this first, so a caller without a role learns nothing
// about whether the request exists.
void requireRole(const CallContext& call, std::initializer_list<const char*> roles) {
  for (const char* r : roles)
    if (call.principal.hasRole(r)) return;
  throw notAuthorized(call.operation.name, "Mutation");
}

Json requireRequest(const CallContext& call, const std::string& id) {
  auto row = call.store.get(*call.model.model("Request"), call.principal.tenantId, id);
  if (!row) throw notFound("Request " + id);
  return *row;
}

// Called after the main write, so a write that throws leaves no event behind. The payload is
// stored as text, not as a nested object.
void audit(const CallContext& call, const std::string& type, const std::string& requestId, const Json& payload) {
  call.store.insertRaw(*call.model.model("Event"), call.principal.tenantId,
                       {{"type", type},
                        {"occurredAt", isoNow()},
                        {"actor", actorOf(call.principal)},
                        {"requestId", requestId},
                        {"payloadJson", payload.dump()}});
}

// A JSON argument arrives as text; a structured value is taken as it is.
Json parsedArgument(const Json& v) {
  // Parsing with exceptions off turns bad text into a discarded value, which is neither an array
  // nor an object. Callers must therefore check the shape of the result, and that check is what
  // refuses unreadable input.
  if (v.is_string()) return Json::parse(v.get<std::string>(), nullptr, false);
  return v;
}

// The stored status as a write condition: a row without one must still have none.
Json statusCondition(const Json& request) {
  auto it = request.find("status");
  return {{"status", {{"eq", it == request.end() ? Json(nullptr) : *it}}}};
}

std::int64_t storedVersion(const Json& request) {
  // A missing, null or non-integer version reads as 0, so the first recorded event takes the
  // request to version 1.
  auto it = request.find("clockVersion");
  return it != request.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The condition that the version (absent reads as 0) is still the one the caller saw.
Json versionCondition(std::int64_t version) {
  // Version 0 can be stored as null or as 0, so both must match, or a request that has no version
  // yet could not take its first event. Version 3 needs a plain comparison with 3.
  if (version == 0) return {{"or", Json::array({{{"clockVersion", {{"eq", nullptr}}}}, {{"clockVersion", {{"eq", 0}}}}})}};
  return {{"clockVersion", {{"eq", version}}}};
}

bool knownEventType(const std::string& type) {
  for (auto t : kClockEventTypes)
    if (t == type) return true;
  return false;
}

void checkOptionalDate(const Json& event, const char* field) {
  auto it = event.find(field);
  // Absent, null and the empty string all count as "no date"; any other value must be text that
  // passes the date check.
  if (it == event.end() || it->is_null()) return;
  if (!it->is_string()) throw badInput(std::string("the new clock event's ") + field + " must be a date");
  const std::string& d = it->get_ref<const std::string&>();
  if (!d.empty() && !dl::isRealYmd(d)) throw badInput(std::string("the new clock event's ") + field + " is not a real date");
}

// The object test comes first because reading a key with a default throws on any other JSON type.
// The checks in the date condition are ordered likewise: present, then text, then a real date.
void checkNewEvent(const Json& event) {
  if (!event.is_object()) throw badInput("a clock event must be an object");
  const std::string type = event.value("type", "");
  if (!knownEventType(type)) throw badInput("unknown clock event type '" + type + "'");
  auto date = event.find("date");
  if (date == event.end() || !date->is_string() || !dl::isRealYmd(date->get<std::string>()))
    throw badInput("the new clock event needs a real date (YYYY-MM-DD)");
  checkOptionalDate(event, "approximateDate");
  checkOptionalDate(event, "dateCertain");
  if (auto r = event.find("reason"); r != event.end() && !r->is_null() && !r->is_string())
    throw badInput("the new clock event's reason must be text");
}

// The date a copied field must hold: the clock state's, or null when the state has none.
Json stateDate(const Json& state, const char* key) {
  auto it = state.find(key);
  if (it == state.end() || !it->is_object()) return nullptr;
  auto d = it->find("date");
  return d != it->end() && d->is_string() ? *d : Json(nullptr);
}

Json argOrNull(const Json& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() ? Json(nullptr) : *it;
}

Json recordClockEvent(const CallContext& call) {
  requireRole(call, {"rao", "tenant-admin", "intake-clerk", "supervisor", "appeals-officer"});
  const std::string id = call.args.value("requestId", "");
  const Json request = requireRequest(call, id);
  const std::int64_t version = storedVersion(request);
  // A missing expectedVersion becomes -1, which does not match the 0 of a request without a
  // version, so a caller cannot skip the comparison by leaving it out there.
  const std::int64_t expected = call.args.value("expectedVersion", std::int64_t(-1));
  // someone else wrote the clock since the caller read it: nothing else is looked at
  if (expected != version)
    throw conflict("clock of request " + id + " is at version " + std::to_string(version) + ", not " +
                   std::to_string(expected));

  Json stored = Json::array();
  // Kept exactly as stored because the write condition below compares the column with this value.
  // The parsed list serves only the comparison with the events sent.
  const Json storedText = request.contains("clockEventsJson") ? request["clockEventsJson"] : Json(nullptr);
  if (!storedText.is_null()) {
    stored = parsedArgument(storedText);
    // an unreadable history is kept for someone to repair, never replaced by the new list
    if (!stored.is_array()) throw badInput("the stored clock events cannot be read; the clock cannot be changed");
  }
  const Json events = parsedArgument(argOrNull(call.args, "eventsJson"));
  if (!events.is_array()) throw badInput("eventsJson must be a list of clock events");
  // With three stored events the caller must send four. This also guarantees that the list is not
  // empty when its last entry is taken below.
  if (events.size() != stored.size() + 1)
    throw badInput("clock events are append-only: send the stored list with exactly one new event");
  // Entries are compared as JSON values, so a different key order or spacing in the text does not
  // count as a change, while any changed, added or removed key does.
  for (std::size_t i = 0; i < stored.size(); ++i)
    if (events[i] != stored[i])
      throw badInput("clock events are append-only: recorded event " + std::to_string(i) + " was changed");
  const Json& added = events.back();
  checkNewEvent(added);
  // Runs over the whole list after the new event's own checks, so a bad new event gets the more
  // specific message first.
  if (auto parsed = dl::parseClockEvents(events); !parsed) throw badInput(parsed.error());

  const Json state = parsedArgument(argOrNull(call.args, "clockStateJson"));
  if (!state.is_object()) throw badInput("clockStateJson must be a clock state object");
  const std::pair<const char*, const char*> copies[] = {{"deemedReceiptDate", "deemedReceipt"},
                                                        {"initialResponseDue", "initialResponseDue"},
                                                        {"substantiveResponseDue", "substantiveResponseDue"},
                                                        {"appealWindowEnds", "appealWindowEnds"}};
  Json fields = {{"id", id},
                 {"clockEventsJson", events.dump()},
                 {"clockStateJson", state.dump()},
                 {"clockVersion", version + 1}};
  // An argument left out counts as null and passes only when the state has no such date. The null
  // is put into the write too, so all four copies are named in every clock write.
  for (const auto& [arg, key] : copies) {
    const Json given = argOrNull(call.args, arg);
    if (given != stateDate(state, key)) throw badInput(std::string(arg) + " must be the clock state's date");
    fields[arg] = given;
  }

  // Two conditions together: the version and the stored event text must both still be what was
  // read above. A history changed without a new version is therefore noticed too.
  Json condition = {{"and", Json::array({versionCondition(version), {{"clockEventsJson", {{"eq", storedText}}}}})}};
  const std::string from = request.value("status", "intake");
  // Without a status argument the request's status is neither written nor made part of the
  // condition.
  if (auto s = call.args.find("status"); s != call.args.end() && !s->is_null()) {
    if (*s != "withdrawn") throw badInput("recordClockEvent only moves a request to withdrawn");
    if (added.value("type", "") != "withdrawal") throw badInput("only a withdrawal moves the request to withdrawn");
    // The transition rules return a refusal text, or nothing when the move is allowed; that text
    // goes to the caller unchanged.
    if (auto refusal = dl::transitionRefusal(dl::TransitionKind::Request, from, "withdrawn")) throw badInput(*refusal);
    fields["status"] = "withdrawn";
    condition["and"].push_back(statusCondition(request));
  }

  // version, stored list and status are compared again inside the write's transaction
  Json row = call.store.update(*call.model.model("Request"), call.principal.tenantId, fields, condition);
  audit(call, "clock.event-recorded", id,
        {{"eventType", added["type"]}, {"date", added["date"]}, {"clockVersion", version + 1}});
  // The status comes from the row the update returned, with the earlier one as a fallback.
  return {{"id", id}, {"clockVersion", version + 1}, {"status", row.value("status", from)}};
}

Json setRequestLegalHold(const CallContext& call) {
  requireRole(call, {"rao", "tenant-admin", "supervisor"});
  const std::string id = call.args.value("requestId", "");
  const Json request = requireRequest(call, id);
  auto holdArg = call.args.find("hold");
  // Only a JSON boolean is accepted: the text "true" or the number 1 is refused, so a hold is not
  // placed or lifted through a loose conversion.
  if (holdArg == call.args.end() || !holdArg->is_boolean()) throw badInput("hold must be true or false");
  const bool hold = holdArg->get<bool>();
  const std::string& tenant = call.principal.tenantId;
  call.store.update(*call.model.model("Request"), tenant, {{"id", id}, {"legalHold", hold}}, nullptr);

  // the request's files follow its hold, so retention and discards see it file by file
  const ModelDef& files = *call.model.model("FileNode");
  PageRequest page;
  page.keyEquals = {{"requestId", id}};
  page.limit = 500;
  std::size_t copied = 0;
  // Goes on page by page, passing each page's cursor to the next query, until the store returns
  // none. A request with 1,200 files needs at least three pages of 500.
  for (;;) {
    Page p = call.store.list(files, tenant, page);
    for (const auto& f : p.rows) {
      // A file without the flag counts as not held. Files already at the wanted value are skipped,
      // so the count holds only real changes (three files, one already held, gives 2) and
      // repeating the call touches just those that still differ.
      if (f.value("legalHold", false) == hold) continue;
      call.store.update(files, tenant, {{"id", f["id"]}, {"legalHold", hold}}, nullptr);
      ++copied;
    }
    if (!p.next) break;
    page.after = p.next;
  }
  // The request row was read before the update, so it still has the old value here. Setting the
  // same hold again leaves no audit event, even if some files were brought into line.
  if (request.value("legalHold", false) != hold)
    audit(call, hold ? "hold.placed" : "hold.lifted", id, {{"files", copied}});
  return {{"id", id}, {"legalHold", hold}, {"files", copied}};
}

Json moveRequestStatus(const CallContext& call) {
  requireRole(call, {"rao", "tenant-admin", "intake-clerk"});
  const std::string id = call.args.value("requestId", "");
  const Json request = requireRequest(call, id);
  const std::string expected = call.args.value("expectedStatus", "");
  const std::string to = call.args.value("to", "");
  const std::string from = request.value("status", "intake");
  // Compared before the transition is judged, so a caller working from an old page gets a conflict
  // instead of a message about a move it did not intend. A request without a status counts as
  // "intake".
  if (from != expected) throw conflict("request " + id + " is " + from + ", not " + expected);
  if (auto refusal = dl::transitionRefusal(dl::TransitionKind::Request, from, to)) throw badInput(*refusal);
  // a withdrawal stops the clock as well, so it is recorded as a clock event
  if (to == "withdrawn") throw badInput("a withdrawal is recorded as a clock event (recordClockEvent)");
  Json fields = {{"id", id}, {"status", to}};
  // Set only on closing; other moves leave the field out of the write.
  if (to == "closed") fields["closedAt"] = isoNow();
  // The condition uses the status as stored, not the "intake" default: a row that had none must
  // still have none when the write happens.
  call.store.update(*call.model.model("Request"), call.principal.tenantId, fields, statusCondition(request));
  audit(call, "request.status-moved", id, {{"from", from}, {"to", to}});
  return {{"id", id}, {"status", to}};
}

}  // namespace

// The handlers are local to this source file, so these entries are how the rest of the service
// reaches them; a new handler needs its own entry here.
void registerRequestPageHandlers(OperationRegistry& registry) {
  registry.add("recordClockEvent", recordClockEvent);
  registry.add("setRequestLegalHold", setRequestLegalHold);
  registry.add("moveRequestStatus", moveRequestStatus);
}

}  // namespace ledgrove::svc
