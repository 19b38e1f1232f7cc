// An open suggestion of the AI taken up or set aside by staff; decided once.
#include "core/error.h"
#include "ops/routing/handlers.h"

namespace ledgrove::svc {

Json decideSuggestion(Call& call) {
  const std::string id = call.args.string("suggestionId");
  const std::string decision = call.args.string("decision");
  if (decision != "accepted" && decision != "dismissed") throw badInput("decision must be 'accepted' or 'dismissed'");
  const Json suggestion = call.requireReadableRow("Suggestion", id);
  // file hints are the reviewers', letter drafts the response library's, the rest the routers'
  // (accepting a routing guess routes the request, so it is the routers' alone)
  if (textOf(suggestion, "targetKind") == "fileNode")
    call.requireAnyRole({"reviewer", "rao"});
  else if (textOf(suggestion, "kind") == "letter-draft")
    call.requireAnyRole(libraryRoles());
  else
    call.requireAnyRole(routerRoles());
  const std::string state = textOf(suggestion, "state").empty() ? "open" : textOf(suggestion, "state");
  if (state != "open") throw conflict("suggestion " + id + " is already " + state);
  const bool modified = decision == "accepted" && call.args.flag("modifiedBeforeAccept", false);
  // the state compare and the write are one statement: a racing decision fails here
  const Json condition = suggestion.contains("state") ? Json{{"state", {{"eq", "open"}}}} : Json(nullptr);
  call.write([&] {
    call.store().update(call.model("Suggestion"), call.tenant(), {{"id", id}, {"state", decision}}, condition);
    call.audit(
        "suggestion.decided", textOf(suggestion, "requestId"),
        {{"suggestionId", id}, {"kind", textOf(suggestion, "kind")}, {"decision", decision}, {"modifiedBeforeAccept", modified}});
  });
  return {{"id", id}, {"state", decision}, {"modifiedBeforeAccept", modified}};
}

}  // namespace ledgrove::svc
