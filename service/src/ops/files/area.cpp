// The files area: custody records, their upload and download addresses, review
// decisions, virus checks, the unpacking of mailboxes and archives, and blacked-out copies.
#include "ops/areas.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

Area filesArea() {
  const OperationPolicy reviewers = rolesOnly({"reviewer", "rao"});
  const OperationPolicy uploaders = rolesOnly({"rao", "tenant-admin", "intake-clerk", "dept-responder"});
  return {
      "files",
      {
          // responders upload into their department's work orders (checked on the row)
          {"createFileNode", uploaders, {}, createFileNode},
          // a reviewer uploads only the bytes of a blacked-out copy (checked in the handler)
          {"getFileUploadUrl",
           rolesOnly({"rao", "tenant-admin", "intake-clerk", "dept-responder", "reviewer"}),
           {},
           getFileUploadUrl},
          // review decisions are the reviewers'; uploaders only discard a failed upload, and a records
          // officer alone restores a removed file or corrects a finished black-out (checked in the handler)
          {"transitionFileNode",
           rolesOnly({"rao", "tenant-admin", "intake-clerk", "dept-responder", "reviewer"}),
           {{"FileNode", {"state", "decidedBy", "decidedAt", "exemptions", "pairedRedactedId", "otherReason", "channel"}}},
           transitionFileNode},
          // the copy is paired with its original by the service once the copy's bytes are stored
          {"getRedactionSourceUrl", reviewers, {}, getRedactionSourceUrl},
          {"createRedactedArtifact",
           reviewers,
           {{"FileNode", {"pairedOriginalId", "pairedRedactedId", "reopenedByAppealId", "exemptions"}}},
           createRedactedArtifact},
          {"recoverOrphanedRedactionLock", rolesOnly({"rao"}), {}, recoverOrphanedRedactionLock},
          {"rescanFile", reviewers, {{"FileNode", {"scanState"}}}, rescanFile},
          // the container fields are the service's own: only unpacking writes them
          {"reextractContainer",
           reviewers,
           {{"FileNode",
             {"containerState", "containerError", "containerChildCount", "containerItemKind", "parentFileId", "threadMetaJson"}}},
           reextractContainer},
          {"createPiiSuggestion", reviewers, {}, createPiiSuggestion},
          {"createExemptionSuggestion", reviewers, {}, createExemptionSuggestion},
          // the managers and reviewers (the review card's tags), or a responder for a file of
          // their department's work order (checked on the row)
          {"setFileNodeFlags",
           rolesOnly({"rao", "tenant-admin", "reviewer", "dept-responder"}),
           {{"FileNode", {"piiReview", "legalReview", "containsExempt"}}},
           setFileNodeFlags},
          {"linkExternalEvidence", uploaders, {}, linkExternalEvidence},
          // every role but the auditor opens files (the supervisor reads them, changing nothing); a responder only those of their
          // department's requests
          {"getFileRenderUrl", staffWriters(), {}, getFileRenderUrl},
          // reads what the caller could open anyway: a responder only their departments' files
          {"searchRequestFiles", staffWriters(), {}, searchRequestFiles},
          // the review queue's files in compact rows with their labels and earlier decisions:
          // what the caller's plain listings show
          {"listReviewQueueRows", anySignedIn(), {}, listReviewQueueRows},
          modelOp("getFileNode", anySignedIn()),
          modelOp("listFileNodes", anySignedIn()),
      }};
}

}  // namespace ledgrove::svc
