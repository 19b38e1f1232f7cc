#pragma once
// What the release operations share: what a package holds beyond its model row, when a
// package may still be handed out, and the listing of its files with fresh addresses.
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ops/call.h"

namespace ledgrove::svc {

// How long a sent package (and a link issued for it) stays downloadable.
inline constexpr std::chrono::hours kReleaseLifetime{24 * 30};

struct ReleaseContents {
  std::vector<std::string> fileIds;  // in the order they were picked
  std::string feeId, correctingAppealId, correctedReleaseOf;
};

// Inside the write that makes the package.
void keepReleaseContents(ModelStore& store, const std::string& tenant, const std::string& releaseId, const ReleaseContents& c);
std::optional<ReleaseContents> releaseContents(ModelStore& store, const std::string& tenant, const std::string& releaseId);
// Every package of the tenant with what it was made of: release id and contents.
std::vector<std::pair<std::string, ReleaseContents>> allReleaseContents(ModelStore& store, const std::string& tenant);

// Why a file cannot go into a release now; empty when it can: it is cleared or blacked out,
// has no blacked-out copy of its own, and (unless an outside link) passed its virus check.
std::string releaseRefusal(const Json& file);

// A file the package holds (the one picked, or the blacked-out copy standing for it) that
// an appeal reopened and that waits for its new decision.
bool backInReview(const Call& call, const std::string& tenant, const ReleaseContents& contents);

// A package that is not revoked (prepared, sent or downloaded) holds one of these files.
bool inUnrevokedRelease(const Call& call, const std::set<std::string>& fileIds);

// Delivery waits for a prepayment while any demanded fee of the request is unpaid: a fee
// still `demanded`, or a demand on the clock that no payment has answered.
bool releaseHeld(const Call& call, const Json& request);
// Why a held request's records cannot go out, and what clears the hold: the unpaid fees by
// amount and demand date, to be paid or waived in the request's Fees panel.
std::string heldRefusal(const Call& call, const Json& request);
// "$1234.50": the money form every screen and letter shows.
std::string moneyText(std::int64_t cents);

// Refuses a package that is revoked, not yet sent, or past its expiry (`nowIso` as the
// service writes instants).
void requireDeliverable(const Json& package, const std::string& nowIso);

// The tenant's packages matching `filter` (a model list filter) that may still be handed
// out, the most recently sent first.
std::vector<Json> deliverablePackages(const Call& call, const std::string& tenant, const Json& filter);

// Who a listing's copies are stamped for. `text` empty hands every file out as stored (the
// reading room, whose copies go to no one in particular).
struct ReleaseStamp {
  std::string releaseId;  // the package the stamped copies are kept with
  std::string recipient;  // whom they go to: one copy per recipient, file and package
  std::string text;       // drawn on a copy when it is first stamped (releaseStamp)
};

// The link a stamping is counted against: the package and its recipient.
std::string stampingLink(const std::string& tenant, const ReleaseStamp& stamp);

// Stamping a whole document is heavy and runs on the request threads: at most
// kConcurrentStampings at once in the service and one at a time for each link (a package
// and its recipient). A copy once stamped is kept and reused by later openings.
class StampingSlots {
 public:
  static constexpr int kConcurrentStampings = 2;
  static StampingSlots& shared();

  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& o) noexcept : slots_(o.slots_), link_(std::move(o.link_)) { o.slots_ = nullptr; }
    Hold& operator=(Hold&&) = delete;
    ~Hold();
    explicit operator bool() const { return slots_ != nullptr; }

   private:
    friend class StampingSlots;
    StampingSlots* slots_ = nullptr;
    std::string link_;
  };
  // Empty when the service's stampings or this link's are all taken.
  Hold tryHold(const std::string& link);

 private:
  std::mutex mutex_;
  int running_ = 0;
  std::set<std::string> links_;
};

// The files of a package as the requester gets them: {ready, files: [{fileId, name,
// contentType, url, external}], expiresIn}. PDFs and pictures are handed out as the copy
// stamped with who they are released to, when and from where (stamped at the first opening
// for that recipient, reused after); other types as stored. Every handout goes through here,
// so each file is judged as it stands now, not as it stood when the package was made: an
// original blacked out since goes out as its blacked-out copy; one reopened, withheld,
// discarded, gone or not clean is left out. Refuses (ReleaseBusy) when a copy still to be
// stamped finds no free stamping slot.
Json releaseListing(const Deps& deps, const std::string& tenant, const ReleaseContents& contents, const ReleaseStamp& stamp);

// The operator's revocation: the package is `revoked` with `revokedAt`, its links and
// downloads refused from then on; the revoked row. Refuses an unknown or already revoked one.
Json revokeReleasePackage(ModelStore& store, const Introspection& model, const std::string& tenant, const std::string& releaseId,
                          const Clock& clock = Clock{});

// How long one opening of a package lasts: fetching it again by the same way in (a page
// reload, "check for your records" pressed again) within this time of the last fetch is the
// same opening, not another download.
inline constexpr std::int64_t kOpeningSessionSeconds = 30 * 60;

// The requester fetched the package's files (`via` says how, `opener` which link or
// recipient): the first fetch of an opening that handed out a file is counted on the package (`downloadCount`,
// `lastDownloadedAt`, status `downloaded`) with its audit entry, in one write; later fetches
// of the same opening only keep it open.
void countRequesterDownload(ModelStore& store, const Introspection& model, const std::string& tenant, const Json& package,
                            std::size_t files, const char* via, const std::string& opener, const std::string& nowIso,
                            std::int64_t now);

// "Released to <whom> - <when> - <address>".
std::string releaseStamp(const std::string& recipient, const std::string& nowIso, const std::string& peer);

}  // namespace ledgrove::svc
