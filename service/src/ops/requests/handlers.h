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
// clock_write.cpp: a fact the service delivered (a letter, a release), appended in a write of
// its own unless the history already holds an event of that type on that date; true when added.
bool appendDeliveredClockEvent(const Call& call, const std::string& requestId, const Json& event);
// The agency's calendar date now, in its time zone.
std::string tenantToday(const Call& call);
Json setRequestLegalHold(Call& call);  // legal_hold.cpp
Json moveRequestStatus(Call& call);    // status_move.cpp
Json markRequestAppealed(Call& call);  // appealed_flag.cpp: the model update of a request
Json updateRequesterRow(Call& call);   // requester_update.cpp: the model update of a requester
Json upsertRequester(Call& call);      // requester_record.cpp
}  // namespace ledgrove::svc
