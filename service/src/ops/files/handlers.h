#pragma once
// The files area's handlers; their rights are in area.cpp, and the row-level part of
// them (which files a department responder reaches) in file_rights.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json createFileNode(Call& call);                // custody_record.cpp
Json getFileUploadUrl(Call& call);              // addresses.cpp
Json getFileRenderUrl(Call& call);              // addresses.cpp
Json setFileNodeFlags(Call& call);              // file_flags.cpp
Json linkExternalEvidence(Call& call);          // external_link.cpp
Json transitionFileNode(Call& call);            // disposition.cpp
Json rescanFile(Call& call);                    // scanning.cpp
Json getRedactionSourceUrl(Call& call);         // redacted_copy.cpp
Json createRedactedArtifact(Call& call);        // redacted_copy.cpp
Json recoverOrphanedRedactionLock(Call& call);  // redacted_copy.cpp
Json reextractContainer(Call& call);            // reextraction.cpp
Json createPiiSuggestion(Call& call);           // suggestions.cpp
Json createExemptionSuggestion(Call& call);     // suggestions.cpp
Json searchRequestFiles(Call& call);            // search.cpp
Json listReviewQueueRows(Call& call);           // review_queue.cpp

// Why a file's scan keeps it from release or black-out ("" when it is clean).
std::string scanRefusal(const Json& file);

// Uploads (and their discards) go into a work order of the caller's department unless
// the caller manages the request's files; `workOrder` is null for an intake original.
void requireUploadInto(const Call& call, const Json& workOrder);
// An uploader who does not review takes back only their own upload whose bytes never
// arrived (the failed-upload case); reviewers and records officers remove any waiting file.
void requireDiscardOfFailedUpload(const Call& call, const Json& file, bool hasBytes);
// The work order a file was uploaded into, or null.
Json fileWorkOrder(const Call& call, const Json& file);
// A file's bytes are opened by the staff who manage requests, or by a responder of the
// department whose work order the file was uploaded into.
void requireFileReach(const Call& call, const Json& file);
}  // namespace ledgrove::svc
