// A requester's own look-up: the confirmation number and the e-mail address given with the
// request must both match. Whatever does not match answers only "not found", the same for
// an unknown agency, one that does not offer the look-up, and a request without an e-mail.
#include "core/util.h"
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxReference = 64;
constexpr std::size_t kMaxEmail = 320;

Json notFoundAnswer() {
  return Json{{"found", false}, {"displayId", nullptr}, {"status", nullptr}, {"initialResponseDue", nullptr},
              {"substantiveResponseDue", nullptr}, {"appealWindowEnds", nullptr}};
}

Json shownTextOrNull(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() && !it->get_ref<const std::string&>().empty() ? *it : Json(nullptr);
}

}  // namespace

std::optional<Json> requestersOwnRequest(const Call& call, const std::string& displayIdArg, const std::string& emailArg) {
  const std::string displayId = trim(displayIdArg);
  const std::string email = lowerAscii(trim(emailArg));
  if (displayId.empty() || email.empty() || displayId.size() > kMaxReference || email.size() > kMaxEmail) return std::nullopt;
  const auto tenant = portalTenant(call);
  if (!tenant || tenant->value("requesterStatusPageEnabled", Json(false)) != Json(true)) return std::nullopt;

  PageRequest req;
  req.filter = {{"displayId", {{"eq", displayId}}}};
  req.limit = 100;
  for (;;) {
    Page page = call.store().list(call.model("Request"), tenant->value("id", ""), req);
    for (Json& request : page.rows) {
      const Json stored = request.value("requesterEmail", Json());
      if (stored.is_string() && lowerAscii(trim(stored.get<std::string>())) == email) return std::move(request);
    }
    if (!page.next) return std::nullopt;
    req.after = page.next;
  }
}

Json getPublicRequestStatus(Call& call) {
  const auto request = requestersOwnRequest(call, call.args.string("displayId"), call.args.string("requesterEmail"));
  if (!request) return notFoundAnswer();
  return Json{{"found", true},
              {"displayId", shownTextOrNull(*request, "displayId")},
              {"status", shownTextOrNull(*request, "status")},
              {"initialResponseDue", shownTextOrNull(*request, "initialResponseDue")},
              {"substantiveResponseDue", shownTextOrNull(*request, "substantiveResponseDue")},
              {"appealWindowEnds", shownTextOrNull(*request, "appealWindowEnds")}};
}

}  // namespace ledgrove::svc
