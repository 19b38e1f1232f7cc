#pragma once
// The requests area's handlers; their rights and owned fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json allocateDisplayId(Call& call);   // numbering.cpp
Json allocateDisplayIds(Call& call);  // numbering.cpp
Json submitRequest(Call& call);       // new_request.cpp
Json importRequest(Call& call);       // new_request.cpp
Json recordClockEvent(Call& call);    // clock_write.cpp
Json listPageTokens(Call& call);      // list_pages.cpp
Json listRequestRows(Call& call);     // request_rows.cpp
Json listDeskRows(Call& call);        // request_rows.cpp
Json listScorecardRows(Call& call);   // request_rows.cpp
// clock_write.cpp: one event the service records itself, appended and recomputed inside
// the caller's write(); answers the updated request.
Json appendServiceClockEvent(const Call& call, const Json& request, const Json& event);
// clock_write.cpp: a fact the service delivered (a letter, a release), appended in a write of
// its own unless the history already holds an event of that type on that date; true when added.
bool appendDeliveredClockEvent(const Call& call, const std::string& requestId, const Json& event);
// The agency's calendar date now, in its time zone.
std::string tenantToday(const Call& call);
// clock_write.cpp: the stored clock version of a request (absent reads as 0); the fields of a
// clock write storing `state` (its copied dates, the next version; the events are the caller's);
// and the condition that neither the version nor the stored history moved since they were read.
std::int64_t storedClockVersion(const Json& request);
Json clockWriteFields(const std::string& requestId, const Json& state, std::int64_t version);
Json clockWriteCondition(std::int64_t version, const Json& storedEvents);

// What a recomputation of stored clocks is, for its audit entries: "clock.recomputed" by
// `actor` at `occurredAt` with `reason`; `openOnly` leaves resolved requests as they are.
struct ClockRecomputation {
  std::string actor;
  std::string occurredAt;
  std::string reason;
  bool openOnly = true;
  std::size_t pageSize = 200;
};
// clock_recompute.cpp: every stored clock of the tenant's requests recomputed from its own
// history on the tenant's calendar as it is now. A request whose state or copied dates moved is
// written (next version, one audit entry); the others are left alone. Each page of requests is
// its own transaction. Answers how many requests' clocks moved.
std::size_t recomputeStoredClocks(ModelStore& store, const Introspection& model, const std::string& tenant,
                                  const ClockRecomputation& how);
// clock_recompute.cpp: the same for every tenant's requests, open or not, once per `rulesName`
// (kept in the database), after the clock's rules changed.
void recomputeClocksOnce(ModelStore& store, const Introspection& model, const std::string& rulesName,
                         const std::string& occurredAt);
Json setRequestLegalHold(Call& call);  // legal_hold.cpp
Json moveRequestStatus(Call& call);    // status_move.cpp
Json markRequestAppealed(Call& call);  // appealed_flag.cpp: the model update of a request
Json updateRequesterRow(Call& call);   // requester_update.cpp: the model update of a requester
Json upsertRequester(Call& call);      // requester_record.cpp
}  // namespace ledgrove::svc
