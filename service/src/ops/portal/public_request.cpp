// A member of the public files a request through the agency's portal. It takes the path a
// request logged by staff takes (the same checks, the reference from the same counter, the
// requester kept by their address), with the clock computed here from the moment it arrived.
#include <algorithm>
#include <set>
#include <string>

#include "captcha/captcha.h"
#include "core/error.h"
#include "core/util.h"
#include "domain/intake_fields.h"
#include "domain/request_clock.h"
#include "domain/staff_notices.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "mail/letter_mail.h"
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"
#include "ops/requests/new_request.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// The requester types the portal offers; the staff side's further ones are not the public's to choose.
const std::set<std::string> kPublicRequesterTypes = {"citizen", "media", "attorney", "commercial", "other"};

// The answers as stored: only the agency's own enabled fields, trimmed, checked as the form
// checks them (in the form's words: the portal shows its own text whatever the service says).
std::optional<Json> checkedAnswers(const Args& args, const Json& tenant) {
  const std::vector<IntakeFieldRule> fields = readIntakeFields(tenant.value("intakeFieldsJson", Json(nullptr)));
  Json answers = Json::object();
  if (args.has("customFieldsJson")) answers = args.jsonOf("customFieldsJson", Json::value_t::object, "object");
  Json kept = Json::object();
  for (const auto& [key, value] : answers.items()) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const IntakeFieldRule& f) { return f.enabled && f.key == key; });
    if (it == fields.end()) throw badInput("customFieldsJson answers '" + key + "', which this agency does not ask");
    const bool checkbox = it->type == "checkbox";
    if (checkbox ? !value.is_boolean() : !value.is_string())
      throw badInput("the answer to '" + key + "' must be " + (checkbox ? "true or false" : "text"));
    if (checkbox ? value.get<bool>() : !trim(value.get<std::string>()).empty())
      kept[key] = checkbox ? value : Json(trim(value.get<std::string>()));
  }
  if (const auto problem = intakeAnswerProblem(fields, answers))
    throw badInput(problem->missing.empty() ? problem->format : "Please fill in the required field(s): " + problem->missing);
  if (kept.empty()) return std::nullopt;
  return kept;
}

// "14:05" of minutes after midnight.
std::string clockText(int minutes) {
  const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return two(minutes / 60) + ":" + two(minutes % 60);
}

ServiceError tooManyFilings(const char* what) {
  return {ErrorKind::BadInput, std::string("Too many requests filed ") + what + ". Try again later.", "LimitExceededException"};
}

// Counts a filing against its caller and its requester's address; refused when either
// has had its share of the window.
void admitFiling(FilingLimits& limits, const std::string& address, const std::string& email, std::int64_t at) {
  if (!limits.filingsByAddress.admit(address, at)) throw tooManyFilings("from this address");
  if (email.empty() || limits.filingsByRecipient.admit(email, at)) return;
  limits.filingsByAddress.forgive(address, at);
  throw tooManyFilings("for this e-mail address");
}

// A confirmation goes out only while neither the caller nor the recipient has had its
// share; past that the request stays filed and the portal's page shows its number.
bool admitConfirmation(FilingLimits& limits, const std::string& address, const std::string& email, std::int64_t at) {
  if (!limits.mailsByAddress.admit(address, at)) return false;
  if (limits.mailsByRecipient.admit(email, at)) return true;
  limits.mailsByAddress.forgive(address, at);
  return false;
}

// The requester's confirmation of a request filed on the portal: its number, when it
// arrived and when the first reply is due, and where to look it up. It opens with the
// agency's own words, as its letters do, and names the caller only in the salutation: a
// caller types the name, so it never leads the mail. A mail that does not go out leaves
// the request filed; the portal's own page showed the number already.
void mailConfirmation(const Call& call, const Json& tenantRow, const Json& created, const std::string& to,
                      const std::string& name, const std::string& arrivedLocal, const Json& state) {
  if (call.deps.mail == nullptr) return;
  if (!admitConfirmation(*call.deps.filings, call.principal.peer, to, call.unixNow())) return;
  const std::string reference = textOf(created, "displayId");
  const Json branding = [&] {
    try {
      return Json::parse(tenantRow.value("portalBrandingJson", "{}"));
    } catch (const Json::exception&) {
      return Json::object();
    }
  }();
  const std::string agency = agencySenderName(tenantRow);
  std::string body = (agency.empty() ? std::string("Records request") : agency) + "\nConfirmation of your records request " +
                     reference + "\n\nDear " + name + ",\n\nWe received your records request on " + arrivedLocal +
                     ". Your confirmation number is:\n\n    " + reference + "\n\n";
  if (state.contains("initialResponseDue") && state["initialResponseDue"].is_object())
    body += "The law gives the agency until " + textOf(state["initialResponseDue"], "date") +
            " to reply to you: to grant or deny the request, or to tell you when it will.\n\n";
  if (tenantRow.value("requesterStatusPageEnabled", false) == true && call.deps.linkOrigin != nullptr &&
      !call.deps.linkOrigin->empty())
    body += "Look up your request at any time with this number and this e-mail address:\n\n" + *call.deps.linkOrigin + "/p/" +
            tenantRow.value("portalSlug", "") + "/status?id=" + reference + "\n\n";
  if (const std::string extra = trim(textOf(branding, "confirmationText")); !extra.empty()) body += extra + "\n\n";
  std::string contact;
  for (const char* field : {"contactPhone", "contactEmail"})
    if (const std::string v = trim(textOf(branding, field)); !v.empty()) contact += (contact.empty() ? "" : " or ") + v;
  if (!contact.empty()) body += "Questions: " + contact + "\n\n";
  body += "Please keep this message: the number is how the records office finds your request.\n";
  const OutgoingLetter m{"request-confirmation-" + textOf(created, "id"),
                         agency,
                         to,
                         name,
                         "We received your records request — " + reference,
                         body,
                         rfc5322Date(call.unixNow())};
  (void)call.deps.mail->deliver(m);
}

}  // namespace

Json submitPublicRequest(Call& call) {
  const auto agency = portalTenant(call);
  if (!agency) throw portalNotFound();
  const Json& tenantRow = *agency;
  PortalCall portal(call, tenantRow.value("id", ""), Json::object());
  const Call& scoped = portal.call;

  const std::string name = call.args.trimmed("requesterName");
  const std::string source = call.args.trimmed("sourceText");
  if (name.empty() || source.empty()) throw badInput("requesterName and sourceText are required");
  const std::string email = lowerAscii(call.args.trimmed("requesterEmail"));
  // named before the challenge is spent, as the form does
  if (!email.empty() && !isRequesterEmail(email)) throw badInput("requesterEmail is not an e-mail address");
  Json type = nullptr;
  if (const std::string t = call.args.trimmed("requesterType"); !t.empty()) {
    if (!kPublicRequesterTypes.count(t)) throw badInput("requesterType '" + t + "' is not offered on the portal");
    type = t;
  }
  const auto answers = checkedAnswers(call.args, tenantRow);

  // the challenge is spent only once everything else is in order
  if (call.deps.captcha == nullptr || !call.deps.captcha->redeem(call.args.string("captchaToken"), call.unixNow()))
    throw badInput("the verification challenge was not passed");
  admitFiling(*call.deps.filings, call.principal.peer, email, call.unixNow());

  const std::string arrivalAt = isoAt(call.deps.clock.now()).substr(0, 19) + "Z";
  const auto local = dl::instantToZonedTime(arrivalAt, dl::tenantTimeZone(tenantRow));
  if (!local) throw badInput("the arrival cannot be placed in the agency's time zone: " + local.error());
  const Json state = computeRequestClock(tenantRow, arrivalAt, Json::array(), 0);

  Json request = {{"status", "intake"},     {"requesterName", name},          {"channel", "portal"},     {"sourceText", source},
                  {"arrivalAt", arrivalAt}, {"clockStateJson", state.dump()}, {"clockEventsJson", "[]"}, {"appealed", false}};
  if (!email.empty()) request["requesterEmail"] = email;
  if (type.is_string()) request["requesterType"] = type;
  if (answers) request["customFieldsJson"] = answers->dump();
  for (const auto& [arg, key] : copiedClockDates())
    if (state.contains(key) && state[key].is_object() && state[key].contains("date")) request[arg] = state[key]["date"];
  // a year's reference follows the agency's calendar, not UTC's
  request["displayId"] = nextRequestReference(scoped, local.value().date.substr(0, 4));

  const Json created = scoped.write([&] {
    // an address the request's own checks refuse rolls this back with it
    if (!email.empty()) request["requesterId"] = keepRequester(scoped, email, name, type, arrivalAt)["id"];
    return createRequestFromArgs(scoped, Args(request), RequestSource::portal);
  });
  if (!email.empty())
    mailConfirmation(scoped, tenantRow, created, email, name, local.value().date + " at " + clockText(local.value().minutes),
                     state);
  return Json{{"displayId", created["displayId"]}, {"submittedAt", arrivalAt}};
}

}  // namespace ledgrove::svc
