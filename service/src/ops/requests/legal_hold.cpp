#include "core/error.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// The legal hold, copied onto the request's files so retention and discards see it file by file.
Json setRequestLegalHold(Call& call) {
  const std::string id = call.args.string("requestId");
  const Json request = call.requireRow("Request", id);
  const Json holdArg = call.args.raw("hold");
  if (!holdArg.is_boolean()) throw badInput("hold must be true or false");
  const bool hold = holdArg.get<bool>();
  const std::string& tenant = call.tenant();
  const ModelDef& files = call.model("FileNode");
  std::size_t copied = 0;
  // the request's hold, its files' copies and the audit entry land together
  call.write([&] {
    call.store().update(call.model("Request"), tenant, {{"id", id}, {"legalHold", hold}}, nullptr);
    PageRequest page;
    page.keyEquals = {{"requestId", id}};
    page.limit = 500;
    for (;;) {
      Page p = call.store().list(files, tenant, page);
      for (const auto& f : p.rows) {
        if (f.value("legalHold", false) == hold) continue;
        call.store().update(files, tenant, {{"id", f["id"]}, {"legalHold", hold}}, nullptr);
        ++copied;
      }
      if (!p.next) break;
      page.after = p.next;
    }
    if (request.value("legalHold", false) != hold) call.audit(hold ? "hold.placed" : "hold.lifted", id, {{"files", copied}});
  });
  return {{"id", id}, {"legalHold", hold}, {"files", copied}};
}

}  // namespace ledgrove::svc
