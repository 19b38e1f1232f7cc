/*
 * Fills the demo agency with five sample requests that stop at different stages: intake, routed,
 * assembling, denied and appealed. It builds a private operation wing over the caller's store,
 * looks up the staff members and calls the operations in each one's name. Small lambdas each
 * perform one step, and the calls at the end chain them as far as each sample should go. The steps
 * depend on order, since the status moves name the status they expect to find.
 */
#include "app/demo_desk.h"

#include <chrono>

#include "domain/desk_events.h"
#include "domain/request_clock.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "mail/letter_mail.h"
#include "ocr/intake_ocr.h"
#include "ops/requests/new_request.h"
#include "ops/wing.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

// Serves both as the tenant of every row read here and as the id of the agency's own Tenant row.
const std::string kTenant = "demo";

Principal staff(IdentityStore& ids, const std::string& role) {
  const auto user = ids.userByEmail(role + "@demo.example");
  if (!user) throw std::invalid_argument("the demo agency has no " + role + " user");
  Principal p;
  p.kind = Principal::Kind::User;
  p.tenantId = kTenant;
  p.sub = user->sub;
  p.username = user->sub;
  p.roles = {role};
  p.deptScope = user->deptScope;
  return p;
}

// An instant `days` before now, at a whole minute.
std::string daysAgo(const Clock& clock, int days) {
  // A second Clock with its now replaced borrows iso() for the text form. Days are spans of 24
  // hours, and a negative count gives an instant in the future, which acknowledge relies on.
  Clock earlier;
  const auto then = clock.now() - std::chrono::hours(24 * days);
  earlier.now = [then] { return std::chrono::floor<std::chrono::minutes>(then); };
  return earlier.iso();
}

// The agency's own date of an instant.
std::string localDate(const Json& tenant, const std::string& instant) {
  namespace dl = ledgrove::deadlines;
  // The date depends on the agency's time zone: 02:00 UTC is still the previous day in a zone five
  // hours behind.
  const auto local = dl::instantToZonedTime(instant, dl::tenantTimeZone(tenant));
  if (!local) throw std::invalid_argument("the demo agency's date cannot be read: " + local.error());
  return local.value().date;
}

// The pointers refer to string literals, so a Sample can be copied freely. daysAgo is the age of
// the arrival in days, from which the later dates are also counted.
struct Sample {
  const char* name;
  const char* email;
  const char* type;
  const char* channel;
  const char* text;
  int daysAgo;
};

}  // namespace

// Needs the demo tenant and its staff in the store already. Nothing here looks for samples filed
// earlier, and an exception part way leaves the steps already taken in place.
void seedDemoRequests(const std::filesystem::path& dataRoot, ConnectionPool& pool, ModelStore& store, IdentityStore& ids) {
  const Introspection& model = embeddedIntrospection();
  ObjectStorage objects(dataRoot, pool, store, model);
  DeskEvents desk(store, model);
  IntakeOcr recognition(dataRoot, objects.signer(),
                        [](const std::filesystem::path&, const std::filesystem::path&) -> std::string {
                          // The wing requires a recognizer, but the steps below read no scans, so
                          // this one only reports itself unavailable if called.
                          throw ServiceError(ErrorKind::Unavailable, "no text recognition while seeding", "OcrUnavailable");
                        });
  // the demo's letters go where the service's own do without a relay: its outbox
  MailSettings outbox;
  outbox.outboxDir = dataRoot / "outbox";
  const LetterMail mail(outbox);
  // The null stands where the running service passes its content service; no files are attached
  // here. The wing is given the address of mail, so mail has to be declared before it and outlive
  // it.
  OperationWing wing(Deps{store, model, objects, desk, recognition, Clock{}, nullptr, &mail});
  const Clock& clock = wing.deps().clock;
  const Principal rao = staff(ids, "rao");
  const Principal clerk = staff(ids, "intake-clerk");
  const Principal responder = staff(ids, "dept-responder");
  const Json tenant = store.get(*model.model("Tenant"), kTenant, kTenant).value_or(Json(nullptr));
  // The year in the reference numbers is today's, also for a sample whose arrival falls before the
  // new year.
  const std::string year = daysAgo(clock, 0).substr(0, 4);

  // Files one request as the clerk and returns its id, or an empty string if the answer carries
  // none. The clock is computed here from the arrival with no events yet, and handed over together
  // with the request.
  auto file = [&](const Sample& s) {
    const std::string arrival = daysAgo(clock, s.daysAgo);
    const Json state = computeRequestClock(tenant, arrival, Json::array(), 0);
    const Json number = wing.call(clerk, "allocateDisplayId", {{"year", year}});
    Json args = {{"displayId", requestReferenceFor(year, number.get<std::int64_t>())},
                 {"status", "intake"},
                 {"requesterName", s.name},
                 {"requesterEmail", s.email},
                 {"requesterType", s.type},
                 {"channel", s.channel},
                 {"sourceText", s.text},
                 {"arrivalAt", arrival},
                 {"appealed", false},
                 {"clockStateJson", state.dump()},
                 {"clockEventsJson", "[]"}};
    // Dates inside the clock state are also passed as arguments of their own; a date the state
    // lacks is left out.
    for (const auto& [arg, key] : copiedClockDates())
      if (state.contains(key)) args[arg] = state[key]["date"];
    // the requester is kept by address first, as the intake page does
    args["requesterId"] =
        wing.call(clerk, "upsertRequester",
                  {{"email", s.email}, {"displayName", s.name}, {"requesterType", s.type}, {"arrivalAt", arrival}})
            .value("id", "");
    return wing.call(clerk, "submitRequest", args).value("id", "");
  };
  // The first reply, a day after arrival, with an answer expected within the law's limit:
  // an answered request then stands answered on time, not overdue.
  auto acknowledge = [&](const std::string& requestId, const Sample& s) {
    // Read afresh to get the clock's current version and events. A request that is not found
    // becomes null, and value() on null throws, which ends the seeding.
    const Json request = store.get(*model.model("Request"), kTenant, requestId).value_or(Json(nullptr));
    const std::int64_t version =
        request.value("clockVersion", Json(0)).is_number_integer() ? request["clockVersion"].get<std::int64_t>() : 0;
    Json events = Json::parse(request.value("clockEventsJson", "[]"));
    // Counted before the push, so that the clock computation can tell the events already stored
    // from the new one.
    const std::size_t stored = events.size();
    // Both dates count from the arrival. For a sample 6 days old the reply is dated 6 - 1 = 5 days
    // ago, and the expected answer 6 - 18 = -12, that is 12 days from now, or 18 days after
    // arrival.
    events.push_back({{"type", "acknowledgment"},
                      {"date", localDate(tenant, daysAgo(clock, s.daysAgo - 1))},
                      {"approximateDate", localDate(tenant, daysAgo(clock, s.daysAgo - 18))}});
    const Json state = computeRequestClock(tenant, request.value("arrivalAt", ""), events, stored);
    Json args = {
        {"requestId", requestId}, {"expectedVersion", version}, {"eventsJson", events.dump()}, {"clockStateJson", state.dump()}};
    // Unlike at filing, a date missing from the new state is sent as an explicit null.
    for (const auto& [arg, key] : copiedClockDates())
      args[arg] = state.contains(key) && state[key].is_object() ? state[key]["date"] : Json(nullptr);
    wing.call(rao, "recordClockEvent", args);
  };
  // Sends the request to the responder's first department and returns the work order's id, which
  // the responder needs to answer it. at(0) throws if the responder has no department.
  auto route = [&](const std::string& requestId) {
    const Json order =
        wing.call(rao, "routeRequest", {{"requestId", requestId}, {"deptId", responder.deptScope.at(0)}, {"sequence", 1}});
    wing.call(rao, "moveRequestStatus", {{"requestId", requestId}, {"expectedStatus", "intake"}, {"to", "routed"}});
    return order.value("id", "");
  };
  // The order goes from routed straight to returned with a statement of where the search was made,
  // so no record files are needed.
  auto returnNoRecords = [&](const std::string& orderId) {
    wing.call(responder, "transitionWorkOrder",
              {{"workOrderId", orderId},
               {"expectedStatus", "routed"},
               {"to", "returned"},
               {"noResponsiveRecords", true},
               {"whereSearchedAttestation", "The department's incident and dispatch logs for the dates asked about."}});
  };
  // The inner call runs first and leaves the request routed, which is the status the move to
  // assembling expects.
  auto assemble = [&](const std::string& requestId) {
    returnNoRecords(route(requestId));
    wing.call(rao, "moveRequestStatus", {{"requestId", requestId}, {"expectedStatus", "routed"}, {"to", "assembling"}});
  };
  // Only the letter is sent here; this step makes no status move of its own.
  auto deny = [&](const std::string& requestId, const Sample& s) {
    wing.call(
        rao, "sendLetter",
        {{"kind", "denial"},
         {"channel", "email"},
         {"requestId", requestId},
         {"recipientEmail", s.email},
         {"recipientName", s.name},
         {"subject", "Your records request"},
         {"body", std::string("Dear ") + s.name +
                      ",\n\nThe records you asked for are part of an open investigation and are withheld under "
                      "Public Officers Law section 87(2)(e). You may appeal this decision within 30 days.\n\nVillage of Demo"}});
  };

  // Stays at intake: it is filed and nothing more is done with it.
  file({"Jordan Reyes", "jordan.reyes@example.org", "citizen", "portal",
        "Copies of the building permits issued for 14 Elm Street since 2020.", 0});
  // The id returned by filing goes directly into routing; this sample gets no acknowledgment.
  route(file({"Casey Morgan", "casey.morgan@example.org", "media", "email",
              "Police incident reports for the Main Street parade on the Fourth of July.", 2}));
  const Sample assembling{"Sam Okafor",
                          "sam.okafor@example.org",
                          "citizen",
                          "email",
                          "Noise complaints logged for the Riverside Park band shell this summer.",
                          6};
  const std::string assemblingId = file(assembling);
  acknowledge(assemblingId, assembling);
  assemble(assemblingId);
  const Sample denied{"Riley Chen",
                      "riley.chen@example.org",
                      "attorney",
                      "mail",
                      "Body-camera footage of the traffic stop on Route 9 last spring.",
                      12};
  const std::string deniedId = file(denied);
  acknowledge(deniedId, denied);
  assemble(deniedId);
  deny(deniedId, denied);
  const Sample appealed{"Avery Patel",
                        "avery.patel@example.org",
                        "citizen",
                        "portal",
                        "Internal affairs findings about the department's use-of-force policy.",
                        16};
  const std::string appealedId = file(appealed);
  acknowledge(appealedId, appealed);
  assemble(appealedId);
  deny(appealedId, appealed);
  // The appeal is a plain model write, made as the appeals officer and dated today in the agency's
  // zone. It comes after the denial it contests.
  wing.writeModel(staff(ids, "appeals-officer"), "createAppeal", *model.model("Appeal"), OperationWing::ModelWrite::Create,
                  {{"input",
                    {{"requestId", appealedId},
                     {"contested", "denial"},
                     {"receivedAt", localDate(tenant, daysAgo(clock, 0))},
                     {"appellant", appealed.name},
                     {"basisText", "The findings are final, not part of an open investigation."}}}});
}

}  // namespace ledgrove::svc
