#pragma once
// A user's private deadline feed: an iCalendar document the service serves at an
// address holding a random secret. Only the secret's SHA-256 is kept (table
// calendar_feeds, one feed per membership); rotating replaces the address at once,
// disabling removes it. Every address that does not open answers alike.
#include <cstdint>
#include <string>

#include "model/introspection.h"
#include "store/model_store.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

void migrateCalendarFeeds(ConnectionPool& pool);

// The path every feed address begins with: /calendar/<feed id>/<secret>.ics
bool isCalendarFeedPath(const std::string& path);

struct FeedAnswer {
  unsigned status = 404;
  std::string body;  // the iCalendar text when 200
};

// The feed at `path`, as its membership may read the tenant's requests right now;
// `linkOrigin` (may be empty) is where each event's link into the request opens.
FeedAnswer serveCalendarFeed(ModelStore& store, const Introspection& model, const std::string& path,
                             const std::string& linkOrigin, std::int64_t now);

}  // namespace ledgrove::svc
