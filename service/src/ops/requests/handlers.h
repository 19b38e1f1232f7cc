#pragma once
// The requests area's handlers; their rights and owned fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json allocateDisplayId(Call& call);    // numbering.cpp
Json submitRequest(Call& call);        // new_request.cpp
Json recordClockEvent(Call& call);     // clock_write.cpp
// clock_write.cpp: one event the service records itself, appended and recomputed inside
// the caller's write(); answers the updated request.
Json appendServiceClockEvent(const Call& call, const Json& request, const Json& event);
Json setRequestLegalHold(Call& call);  // legal_hold.cpp
Json moveRequestStatus(Call& call);    // status_move.cpp
Json markRequestAppealed(Call& call);  // appealed_flag.cpp: the model update of a request
Json updateRequesterRow(Call& call);   // requester_update.cpp: the model update of a requester
Json upsertRequester(Call& call);      // requester_record.cpp
}  // namespace ledgrove::svc
