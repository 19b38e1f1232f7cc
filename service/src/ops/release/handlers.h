#pragma once
// The release area's handlers; their rights and fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json createFee(Call& call);  // fee_writes.cpp
Json updateFee(Call& call);  // fee_writes.cpp

Json assembleReleasePackage(Call& call);  // release_writes.cpp
Json markReleaseSent(Call& call);         // release_writes.cpp
Json sendReleaseLink(Call& call);         // release_writes.cpp
Json publishToLibrary(Call& call);        // release_writes.cpp
Json createCannedResponse(Call& call);    // canned_responses.cpp
Json updateCannedResponse(Call& call);    // canned_responses.cpp
Json getReleaseDownloadUrl(Call& call);   // release_downloads.cpp
Json listReleaseContents(Call& call);     // release_downloads.cpp
Json listReleaseQueueRows(Call& call);    // queue_rows.cpp
// The public door of a one-click link (the portal area's table names it).
Json getReleaseReview(Call& call);  // release_downloads.cpp
}  // namespace ledgrove::svc
