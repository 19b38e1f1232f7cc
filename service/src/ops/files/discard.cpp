/*
 * Moves a file from pending review to discarded and refuses any other target. The requested target
 * and the caller's upload rights are checked first, then the file's state and legal hold, and only
 * then are the row and its audit entry written inside one call.write.
 */
#include "core/error.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

// For now only the discard that undoes a failed upload; review dispositions come later.
Json transitionFileNode(Call& call) {
  const std::string id = call.args.string("fileId");
  const std::string expected = call.args.string("expectedState");
  const std::string to = call.args.string("to");
  if (to != "discarded")
    throw ServiceError(ErrorKind::BadInput,
                       "transitionFileNode to '" + to + "' is not available in this service yet; only 'discarded' is",
                       "NotImplemented");
  Json file = call.requireRow("FileNode", id);
  requireUploadInto(call, fileWorkOrder(call, file));
  // A row without a state counts as pending review. The caller names the state it last saw, so a
  // decision based on an outdated view ends as a conflict.
  const std::string current = file.value("state", kPendingReview);
  if (current != expected) throw conflict("file " + id + " is " + current + ", not " + expected);
  if (current != kPendingReview) throw badInput("only a file pending review can be discarded");
  if (file.value("legalHold", false)) throw badInput("under legal hold — destructive changes are frozen");
  call.write([&] {
    // The condition repeats the state read above, because another call may have changed the row
    // since then.
    Json changed = call.store().update(call.model("FileNode"), call.tenant(),
                                       {{"id", id}, {"state", "discarded"}, {"decidedBy", call.actor()}, {"decidedAt", call.now()}},
                                       {{"state", {{"eq", current}}}});
    call.audit("file.discarded", changed.value("requestId", ""), {{"from", current}}, fileSubjects(changed));
  });
  return {{"id", id}, {"state", "discarded"}};
}

}  // namespace ledgrove::svc
