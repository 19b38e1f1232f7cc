#include "ops/requests/new_request.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/util.h"
#include "domain/intake_fields.h"
#include "domain/request_clock.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/clock.hpp"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

constexpr std::size_t kMaxNameBytes = 500;
constexpr std::size_t kMaxEmailBytes = 320;
constexpr std::size_t kMaxSourceBytes = 512 * 1024;
constexpr std::size_t kMaxKeptReferenceBytes = 64;

// Arguments a new request cannot go without, in the order they are reported.
constexpr std::array<const char*, 10> kRequired = {"displayId",  "status",    "requesterName",  "requesterType",   "channel",
                                                   "sourceText", "arrivalAt", "clockStateJson", "clockEventsJson", "appealed"};

// A clerk's computer and the service's may disagree by a little; a day ahead is a typing slip.
constexpr std::chrono::minutes kArrivalSkew{5};
const std::string kFutureArrival = "The received date can't be in the future.";

bool digits(const std::string& s, std::size_t from, std::size_t n) {
  if (from + n > s.size()) return false;
  for (std::size_t i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int number(const std::string& s, std::size_t from, std::size_t n) { return std::stoi(s.substr(from, n)); }

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// "YYYY-MM-DDTHH:MM:SS" with optional fraction, in UTC ("Z").
bool isUtcInstant(const std::string& s) {
  if (s.size() < 20 || !dl::isRealYmd(std::string_view(s).substr(0, 10)) || s[10] != 'T' || !digits(s, 11, 2) || s[13] != ':' ||
      !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2))
    return false;
  if (number(s, 11, 2) > 23 || number(s, 14, 2) > 59 || number(s, 17, 2) > 59) return false;
  std::size_t pos = 19;
  if (s[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start || pos - start > 9) return false;
  }
  return pos + 1 == s.size() && s[pos] == 'Z';
}

// "REQ-", four digits of year, "-", at least four digits.
bool isRequestReference(const std::string& s) {
  if (s.size() < 13 || s.size() > 24 || s.compare(0, 4, "REQ-") != 0 || !digits(s, 4, 4) || s[8] != '-') return false;
  return digits(s, 9, s.size() - 9);
}

std::string requestReferenceFor(const std::string& year, std::int64_t n) {
  std::string number = std::to_string(100 + n);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return "REQ-" + year + "-" + number;
}

bool isKeptReference(const std::string& s) {
  if (s.empty() || s.size() > kMaxKeptReferenceBytes || !isValidUtf8(s) || trim(s) != s) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  // anything that starts like one of ours must be one of ours, so a mistyped reference is caught
  return !(s.size() >= 4 && upperAscii(s.substr(0, 4)) == "REQ-");
}

bool inValueSet(const Call& call, const char* set, const std::string& v) {
  const auto& enums = call.deps.model.enums;
  auto it = enums.find(set);
  return it != enums.end() && std::find(it->second.begin(), it->second.end(), v) != it->second.end();
}

namespace {

bool hasControl(const std::string& s, bool allowLineBreaks) {
  for (unsigned char c : s) {
    if (allowLineBreaks && (c == '\n' || c == '\r' || c == '\t')) continue;
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool isRequesterName(const std::string& name) {
  return name.size() <= kMaxNameBytes && !hasControl(name, false) && isValidUtf8(name);
}

bool isRequesterEmail(const std::string& email) {
  const auto at = email.find('@');
  return email.size() <= kMaxEmailBytes && at != std::string::npos && at != 0 && at + 1 != email.size() &&
         email.find('@', at + 1) == std::string::npos && email.find(' ') == std::string::npos && !hasControl(email, false);
}

namespace {

// Stored as the caller wrote it, so readers see the same text (and member order).
std::string storedJson(const Args& args, const char* key, const Json& parsed) {
  const Json v = args.raw(key);
  return v.is_string() ? v.get<std::string>() : parsed.dump();
}

}  // namespace

Json createRequestFromArgs(const Call& call, const Args& args, RequestSource from) {
  const std::string& tenant = call.tenant();
  const bool typeRequired = from != RequestSource::portal;
  const bool imported = from == RequestSource::imported;

  std::vector<std::string> missing;
  for (const char* key : kRequired) {
    if (!typeRequired && std::string_view(key) == "requesterType") continue;
    if (!args.has(key) || (args.raw(key).is_string() && trim(args.raw(key).get<std::string>()).empty()))
      missing.emplace_back(key);
  }
  if (!missing.empty()) {
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    throw badInput("missing required arguments: " + list);
  }

  Json row = Json::object();

  const std::string displayId = args.text("displayId");
  // an agency's own number brought in by an import is kept as it was written; any other
  // request carries one of ours
  if (!isRequestReference(displayId) && !(imported && isKeptReference(displayId))) {
    const bool looksOurs = displayId.size() >= 4 && upperAscii(displayId.substr(0, 4)) == "REQ-";
    throw badInput(looksOurs || !imported ? "displayId must read REQ-YYYY-NNNN"
                                          : "displayId must be a request number on one line of at most 64 bytes");
  }
  row["displayId"] = displayId;

  if (args.text("status") != "intake") throw badInput("a new request starts with status intake");
  row["status"] = "intake";

  const std::string name = trim(args.text("requesterName"));
  if (!isRequesterName(name)) throw badInput("requesterName must be a single line of at most 500 bytes");
  row["requesterName"] = name;

  if (args.has("requesterEmail")) {
    const std::string email = trim(args.text("requesterEmail"));
    if (!email.empty()) {
      if (!isRequesterEmail(email)) throw badInput("requesterEmail is not an e-mail address");
      row["requesterEmail"] = email;
    }
  }

  if (typeRequired || args.has("requesterType")) {
    const std::string requesterType = args.text("requesterType");
    if (!inValueSet(call, "RequesterType", requesterType))
      throw badInput("requesterType '" + requesterType + "' is not a requester type");
    // the sheet's own list, as its rows are read: an old tracking sheet never records this one reliably
    if (imported && requesterType == "incarcerated")
      throw badInput("requester type \"incarcerated\" is not one of citizen, media, attorney, commercial, campaign, other");
    row["requesterType"] = requesterType;
  }

  if (args.has("requesterId")) {
    const std::string requesterId = args.text("requesterId");
    if (!requesterId.empty()) {
      // a requester id of another tenant is as unknown as a made-up one
      if (!call.findRow("Requester", requesterId)) throw notFound("Requester " + requesterId);
      row["requesterId"] = requesterId;
    }
  }

  const std::string channel = args.text("channel");
  if (!inValueSet(call, "IntakeChannel", channel)) throw badInput("channel '" + channel + "' is not an intake channel");
  row["channel"] = channel;

  const std::string source = trim(args.text("sourceText"));
  if (source.size() > kMaxSourceBytes || hasControl(source, true) || !isValidUtf8(source))
    throw badInput("sourceText must be plain text of at most 512 KiB");
  row["sourceText"] = source;

  const std::string arrivalAt = args.text("arrivalAt");
  if (!isUtcInstant(arrivalAt)) throw badInput("arrivalAt must be an ISO-8601 instant in UTC (ending in Z)");
  // both are UTC texts of one form, so they compare as text to the second
  const std::string latest = isoAt(call.deps.clock.now() + kArrivalSkew);
  if (arrivalAt.compare(0, 19, latest, 0, 19) > 0) throw badInput(kFutureArrival);
  row["arrivalAt"] = arrivalAt;

  Json sentDates = Json::object();
  for (const auto& copy : copiedClockDates()) {
    const char* key = copy.first;
    sentDates[key] = nullptr;
    const std::string date = args.optionalDate(key);
    if (date.empty()) continue;
    row[key] = date;
    sentDates[key] = date;
  }

  const Json state = args.jsonOf("clockStateJson", Json::value_t::object, "object");
  if (!state.contains("clockState") || !state["clockState"].is_string()) throw badInput("clockStateJson carries no clockState");
  const Json events = args.jsonOf("clockEventsJson", Json::value_t::array, "list");
  for (const auto& e : events)
    if (!dl::isClockEvent(e)) throw badInput("clockEventsJson holds an entry that is not a clock event");
  const Json tenantRow = call.findRow("Tenant", tenant).value_or(Json(nullptr));
  requireComputedClock(computeRequestClock(tenantRow, arrivalAt, events, 0), state, sentDates);
  row["clockStateJson"] = storedJson(args, "clockStateJson", state);
  row["clockEventsJson"] = storedJson(args, "clockEventsJson", events);
  row["clockVersion"] = 0;

  const Json appealed = args.raw("appealed");
  if (!appealed.is_boolean()) throw badInput("appealed must be true or false");
  if (appealed.get<bool>()) throw badInput("a new request cannot already be appealed");
  row["appealed"] = false;
  row["legalHold"] = false;
  // the officer who logs a request owns it until someone reassigns it, so "Mine" has rows
  const Principal& who = call.principal;
  if (who.isUser()) {
    const std::string& owner = who.username.empty() ? who.sub : who.username;
    if (!owner.empty()) row["assignedRao"] = owner;
  }

  if (args.has("customFieldsJson")) {
    const Json answers = args.jsonOf("customFieldsJson", Json::value_t::object, "object");
    for (const auto& [key, value] : answers.items())
      if (key.empty() || !(value.is_string() || value.is_boolean()))
        throw badInput("customFieldsJson answers must be text or true/false");
    row["customFieldsJson"] = storedJson(args, "customFieldsJson", answers);
  }
  // the agency's required answers and formats hold however the request arrives, but for a
  // record brought in from the agency's old spreadsheet, which never had them (it stores none)
  if (imported && args.has("customFieldsJson")) throw badInput("an imported request stores no agency answers");
  if (!imported) {
    const Json answers =
        args.has("customFieldsJson") ? args.jsonOf("customFieldsJson", Json::value_t::object, "object") : Json::object();
    const Json fields = tenantRow.is_object() ? tenantRow.value("intakeFieldsJson", Json(nullptr)) : Json(nullptr);
    if (const auto problem = intakeAnswerProblem(readIntakeFields(fields), answers))
      throw badInput(problem->missing.empty() ? problem->format : "Please fill in required field(s): " + problem->missing + ".");
  }

  // One reference, one request, per tenant. Rows written some other way are looked up;
  // the claim below settles two saves racing for the same reference in one statement.
  const ModelDef& requests = call.model("Request");
  PageRequest lookup;
  lookup.filter = {{"displayId", {{"eq", displayId}}}};
  lookup.limit = 1;
  const std::string taken = "the reference " + displayId + " is already used by another request of this agency";
  return call.write([&] {
    if (!call.store().list(requests, tenant, lookup).rows.empty()) throw badInput(taken);
    if (call.store().nextCounter(tenant, "displayId-claim:" + displayId) != 1) throw badInput(taken);
    Json created = call.store().insertRaw(requests, tenant, std::move(row));
    call.audit("request.created", created.at("id").get<std::string>(),
               {{"displayId", displayId}, {"channel", channel}, {"operation", call.operation.name}, {"imported", imported}});
    return created;
  });
}

// A request logged by staff, with the clock the page previewed (checked against the service's own).
Json submitRequest(Call& call) { return createRequestFromArgs(call, call.args); }

// A record of the agency's old spreadsheet, brought in by the import page with its clock rebuilt
// from the sheet's arrival; it alone may keep the agency's own number and go without the answers.
Json importRequest(Call& call) { return createRequestFromArgs(call, call.args, RequestSource::imported); }

}  // namespace ledgrove::svc
