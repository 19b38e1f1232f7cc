#include "domain/letter_pack.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/status_machines.hpp"
#include "ops/letters/handlers.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

std::optional<std::string> statusAfterLetter(const std::string& kind, const std::string& from) {
  std::string to;
  // a determination on the records answers the request; a certification that no record
  // exists closes it as "no records"; notices (acknowledgment, extension, fee) move nothing
  if (kind == "grant" || kind == "partial-grant" || kind == "denial")
    to = "responded";
  else if (kind == "no-records-found" || kind == "no-records-retained")
    to = "deflected";
  else
    return std::nullopt;
  if (dl::transitionRefusal(dl::TransitionKind::Request, from, to)) return std::nullopt;
  return to;
}

namespace {

// A denial carries the exemptions its letter cites as its reason.
Json denialCiting(const std::string& body) {
  Json event = {{"type", "denial"}};
  std::string reason;
  for (const auto& c : citedExemptions(body)) reason += (reason.empty() ? "" : "; ") + c;
  if (!reason.empty()) event["reason"] = reason;
  return event;
}

}  // namespace

std::vector<Json> clockEventsAfterLetter(const std::string& kind, const std::string& body, const std::string& dateCertain,
                                         const std::string& approximateDate) {
  if (kind == "grant") return {Json{{"type", "grant"}}};
  // released in part and withheld in part: the withholding is a denial, and the requester's
  // thirty days to appeal it run from that day
  if (kind == "partial-grant") return {Json{{"type", "grant"}}, denialCiting(body)};
  if (kind == "denial") return {denialCiting(body)};
  if (kind == "no-records-found") return {Json{{"type", "denial"}, {"reason", "No records found"}}};
  if (kind == "no-records-retained") return {Json{{"type", "denial"}, {"reason", "No records retained"}}};
  if (kind == "extension" && dl::isRealYmd(dateCertain)) return {Json{{"type", "extension"}, {"dateCertain", dateCertain}}};
  if (kind == "acknowledgment" && dl::isRealYmd(approximateDate))
    return {Json{{"type", "acknowledgment"}, {"approximateDate", approximateDate}}};
  return {};
}

}  // namespace ledgrove::svc
