// Release packages: assembled from a request's releasable files, sent to the requester
// (the status-page link, or a one-click review link), and published to the reading room.
// A delivered release answers a request that was already answered, closing it.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "ledgrove/deadlines/status_machines.hpp"
#include "mail/letter_mail.h"
#include "ops/letters/handlers.h"
#include "ops/release/handlers.h"
#include "ops/release/release_contents.h"
#include "ops/requests/handlers.h"
#include "ops/requests/request_row.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// Counted in code points by deliveredToArgument, not bytes, so 300 accented letters still fit even
// though they take more than 300 bytes.
constexpr std::size_t kMaxDeliveredTo = 300;
// Checked against the raw list before the per-file loop in assembleReleasePackage, so an oversized
// list is refused before its files are looked up.
constexpr std::size_t kMaxFiles = 500;

// Where the package went, as one line: an address or a short note.
std::string deliveredToArgument(const Call& call) {
  // An empty value passes every check here and means "not given"; the callers decide what stands
  // in for it.
  const std::string value = call.args.trimmed("deliveredTo");
  // The value can become a mail recipient in markReleaseSent, so a line break is refused here.
  if (hasLineBreak(value) || !isValidUtf8(value)) throw badInput("deliveredTo must be one line of text");
  if (codePoints(value) > kMaxDeliveredTo) throw badInput("deliveredTo must be 300 characters or fewer");
  return value;
}

// Finding a row by its id does not tie it to the request at hand. This check keeps a file, fee,
// appeal or earlier release of another request out of the package; `what` only words the refusal.
void requireOfRequest(const Json& row, const std::string& requestId, const char* what, const std::string& id) {
  if (textOf(row, "requestId") != requestId) throw badInput(std::string(what) + " " + id + " is not of request " + requestId);
}

// The public path segment of the status page: the tenant's own slug, or its id when none is set.
// An empty tenant object also ends up with the id.
std::string tenantSlug(const Json& tenant, const Call& call) {
  const std::string slug = textOf(tenant, "portalSlug");
  return slug.empty() ? call.tenant() : slug;
}

// Having no mail service is reported as an undelivered result, not thrown, so callers handle it
// like a failed delivery and can withdraw a link they have just issued. Each call gets a fresh
// message id, so a resend is a separate message.
Delivery mailRequester(const Call& call, const std::string& to, const std::string& subject, const std::string& body) {
  if (call.deps.mail == nullptr) return {false, "sending by email is not set up on this service"};
  OutgoingLetter m{"release-" + uuidV4(), letterSenderName(call), to, "", subject, body, rfc5322Date(call.unixNow())};
  return call.deps.mail->deliver(m);
}

// Keeps the first ten characters of an ISO instant, its YYYY-MM-DD part, for the mail texts.
std::string dateOf(const std::string& iso) { return iso.substr(0, 10); }

// A one-click review link for one address: its id is its name, the secret beside it is
// kept only as a hash.
struct ReviewLink {
  std::string id;
  // Carries the secret in clear, so it goes only into the mail body; results and audit entries
  // leave it out.
  std::string url;
};

// Stores the link before its mail goes out, so it already works when the mail arrives. A caller
// whose mail then fails must call withdrawReviewLink.
ReviewLink issueReviewLink(const Call& call, const std::string& releaseId, const std::string& email) {
  ReviewLink link{randomToken(18), ""};
  const std::string secret = randomToken(32);
  // 720 hours become 2,592,000 seconds. The row keeps Unix seconds because getReleaseReview
  // compares them with unixNow().
  const std::int64_t expiresUnix = call.unixNow() + std::chrono::duration_cast<std::chrono::seconds>(kReleaseLifetime).count();
  auto db = call.store().pool().acquire();
  auto st = db->prepare(
      "INSERT INTO release_links (id, tenantId, releaseId, email, secretHash, expiresAt, createdAt) VALUES (?, ?, ?, ?, ?, ?, "
      "?)");
  // The hash must be made exactly as getReleaseReview makes it from the secret it is given, hex of
  // SHA-256, or no link would open.
  st.bindAll({link.id, call.tenant(), releaseId, email, hexEncode(sha256(secret)), expiresUnix, call.now()});
  st.step();
  // `s` carries the row's id and `k` the secret. This is the only place the clear secret is kept,
  // so a lost link cannot be rebuilt from the table; a new one has to be issued.
  link.url = call.deps.objects.origin() + "/release-review?s=" + link.id + "&k=" + secret;
  return link;
}

// A link whose mail could not be sent is withdrawn: nobody holds its secret.
void withdrawReviewLink(const Call& call, const ReviewLink& link) {
  auto db = call.store().pool().acquire();
  auto st = db->prepare("DELETE FROM release_links WHERE id = ?");
  st.bind(1, link.id);
  st.step();
}

// The end date is passed in, not derived from the link, because the package may expire before the
// link's own row does.
std::string reviewLinkMail(const std::string& displayId, const ReviewLink& link, const std::string& expiresAt) {
  return "Records have been released in response to your public records request " + displayId + ".\n\n" +
         "Open this link to review and download them (no confirmation number needed):\n\n" + link.url + "\n\n" +
         "The link works until " + dateOf(expiresAt) +
         ". Do not forward this email: anyone with the link can open the records.\n";
}

// The files waiting in the request's prepared, unsent packages, each with the appeals those
// packages correct ("" for a package that corrects none).
std::map<std::string, std::set<std::string>> heldInPrepared(const Call& call, const std::string& requestId) {
  // A file can sit in several prepared packages at once, so its appeals are gathered in a set. A
  // file picked for an ordinary package and again for one correcting appeal A7 maps to {"", "A7"}.
  std::map<std::string, std::set<std::string>> held;
  PageRequest req;
  req.filter = {{"requestId", {{"eq", requestId}}}, {"status", {{"eq", "assembled"}}}};
  req.limit = 500;
  // Reads page by page until no cursor is left; stopping at the first 500 packages would let a
  // file held by a later one be picked again.
  for (;;) {
    Page page = call.store().list(call.model("ReleasePackage"), call.tenant(), req);
    for (const Json& package : page.rows) {
      if (!textOf(package, "revokedAt").empty()) continue;
      // A package without recorded contents holds nothing here.
      if (const auto c = releaseContents(call.store(), call.tenant(), textOf(package, "id")))
        for (const std::string& id : c->fileIds) held[id].insert(c->correctingAppealId);
    }
    if (!page.next) break;
    req.after = page.next;
  }
  return held;
}

}  // namespace

// Checks everything the caller picked first and only then opens the write, so a refusal leaves no
// package behind. The result is an `assembled` package that nobody can download until
// markReleaseSent sends it.
Json assembleReleasePackage(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const Json request = call.requireRow("Request", requestId);
  // Asked again in markReleaseSent, since a fee may be demanded between preparing and sending.
  if (releaseHeld(call, request)) throw badInput(heldRefusal(call, request));

  ReleaseContents contents;
  const Json ids = call.args.raw("fileIds");
  if (!ids.is_array() || ids.empty()) throw badInput("select at least one file to release");
  if (ids.size() > kMaxFiles) throw badInput("a release holds at most 500 files");
  std::set<std::string> seen;
  const auto held = heldInPrepared(call, requestId);
  for (const Json& id : ids) {
    if (!id.is_string()) throw badInput("fileIds must be file ids");
    const std::string fileId = id.get<std::string>();
    // A repeated id would be listed twice in the contents and inflate `fileCount`, so it is
    // refused, not silently dropped.
    if (!seen.insert(fileId).second) throw badInput("file " + fileId + " is picked twice");
    const Json file = call.requireRow("FileNode", fileId);
    requireOfRequest(file, requestId, "file", fileId);
    if (const std::string why = releaseRefusal(file); !why.empty()) throw badInput(why);
    // a file reopened by an appeal is held only by a package correcting that appeal
    if (const auto h = held.find(fileId); h != held.end()) {
      // Example: a file waits in an ordinary package, so its set is {""}. Once appeal A7 reopens
      // it, A7 is not in the set and the file may go into a new package. When that package
      // corrects A7 the set gains "A7", and a third pick is refused. A file no appeal reopened is
      // refused as soon as any prepared package holds it.
      const std::string appeal = textOf(file, "reopenedByAppealId");
      if (appeal.empty() || h->second.count(appeal))
        throw badInput("\"" + textOf(file, "name") + "\" is already in a prepared package that hasn't been sent");
    }
    contents.fileIds.push_back(fileId);
  }
  contents.feeId = call.args.string("feeId");
  // The fee, the appeal and the corrected release are optional, but each one given must exist and
  // belong to this request.
  if (!contents.feeId.empty()) requireOfRequest(call.requireRow("Fee", contents.feeId), requestId, "fee", contents.feeId);
  contents.correctingAppealId = call.args.string("correctingAppealId");
  contents.correctedReleaseOf = call.args.string("correctedReleaseOf");
  if (!contents.correctedReleaseOf.empty() && contents.correctingAppealId.empty())
    throw badInput("correctedReleaseOf is given only with correctingAppealId");
  if (!contents.correctingAppealId.empty()) {
    const Json appeal = call.requireRow("Appeal", contents.correctingAppealId);
    requireOfRequest(appeal, requestId, "appeal", contents.correctingAppealId);
    const std::string kind = textOf(appeal, "determinationKind");
    // Only a determined appeal that was reversed fully or in part gives grounds for a corrected
    // release; one still open or upheld does not.
    if (textOf(appeal, "status") != "determined" || (kind != "reversed" && kind != "partial"))
      throw badInput("appeal " + contents.correctingAppealId + " did not overturn the decision");
  }
  if (!contents.correctedReleaseOf.empty())
    requireOfRequest(call.requireRow("ReleasePackage", contents.correctedReleaseOf), requestId, "release",
                     contents.correctedReleaseOf);
  const std::string deliveredTo = deliveredToArgument(call);

  return call.write([&] {
    Json fields = {{"requestId", requestId},
                   {"status", "assembled"},
                   {"fileCount", contents.fileIds.size()},
                   {"downloadCount", 0},
                   {"publishedToLibrary", false}};
    if (!deliveredTo.empty()) fields["deliveredTo"] = deliveredTo;
    // The row comes first because the contents and the audit entry are kept under the id it is
    // given. All three share one write, so no package exists without its file list.
    const Json row = call.store().insertRaw(call.model("ReleasePackage"), call.tenant(), std::move(fields));
    const std::string id = row["id"].get<std::string>();
    keepReleaseContents(call.store(), call.tenant(), id, contents);
    Json payload = {{"releaseId", id}, {"fileIds", contents.fileIds}};
    if (!contents.feeId.empty()) payload["feeId"] = contents.feeId;
    if (!contents.correctingAppealId.empty()) payload["correctingAppealId"] = contents.correctingAppealId;
    if (!contents.correctedReleaseOf.empty()) payload["correctedReleaseOf"] = contents.correctedReleaseOf;
    call.audit("release.assembled", requestId, payload);
    return Json{{"id", id}};
  });
}

// Also serves as a resend: a package already sent or downloaded is mailed again and gets a new
// `sentAt` and a full new lifetime. Checks come first, then the mail, then the write, then the
// clock event.
Json markReleaseSent(Call& call) {
  const std::string releaseId = call.args.string("releaseId");
  const Json package = call.requireRow("ReleasePackage", releaseId);
  const std::string status = textOf(package, "status");
  if (status == "revoked" || !textOf(package, "revokedAt").empty()) throw badInput("this release was revoked");
  if (status != "assembled" && status != "sent" && status != "downloaded") throw badInput("this release cannot be sent");
  const std::string requestId = textOf(package, "requestId");
  const Json request = call.requireRow("Request", requestId);
  if (releaseHeld(call, request)) throw badInput(heldRefusal(call, request));

  // an address given now replaces the package's own; without one the package keeps its own
  std::string deliveredTo = deliveredToArgument(call);
  if (deliveredTo.empty()) deliveredTo = textOf(package, "deliveredTo");
  // The order of preference is the address given now, the package's own, then the requester's. If
  // all are empty, the package is marked sent without a mail.
  if (deliveredTo.empty()) deliveredTo = textOf(request, "requesterEmail");

  // Worked out once, so the date in the mail and the expiry stored on the package agree.
  const std::string expiresAt = isoAt(call.deps.clock.now() + kReleaseLifetime);
  // A note such as "handed over at the counter" is no address: nothing is mailed, but the package
  // is still marked sent.
  if (isSingleMailAddress(deliveredTo)) {
    const std::string displayId = textOf(request, "displayId");
    const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json::object());
    // Without the agency's status page the look-up there finds nothing, so the requester is
    // sent a one-click review link instead.
    std::optional<ReviewLink> reviewLink;
    std::string body;
    // Only a stored boolean true counts. A missing setting, or a tenant row not found and replaced
    // by an empty object, leads to the review link.
    if (tenant.value("requesterStatusPageEnabled", Json(false)) == Json(true)) {
      const std::string link =
          call.deps.objects.origin() + "/p/" + tenantSlug(tenant, call) + "/status?id=" + percentEncode(displayId);
      body = "Records have been released in response to your public records request " + displayId + ".\n\n" +
             "To download them, open the request status page, enter your confirmation number (" + displayId +
             ") and this email address, and choose \"Check for your records\":\n\n" + link + "\n\n" +
             "The records can be downloaded until " + dateOf(expiresAt) + ".\n";
    } else {
      reviewLink = issueReviewLink(call, releaseId, deliveredTo);
      body = reviewLinkMail(displayId, *reviewLink, expiresAt);
    }
    const Delivery d = mailRequester(call, deliveredTo, "Your records for " + displayId + " are ready", body);
    // Thrown before the write, so a failed mail leaves the package's status and expiry as they
    // were and the operator can try again.
    if (!d.delivered) {
      if (reviewLink) withdrawReviewLink(call, *reviewLink);
      throw ServiceError(ErrorKind::Unavailable, "the email to the requester could not be sent: " + d.detail, "DeliveryFailed");
    }
  }

  call.write([&] {
    Json change = {{"id", releaseId}, {"sentAt", call.now()}, {"expiresAt", expiresAt}};
    // A resend keeps the later status: a `downloaded` package stays `downloaded`.
    if (status == "assembled") change["status"] = "sent";
    if (!deliveredTo.empty()) change["deliveredTo"] = deliveredTo;
    // Tied to the status read at the start, because sending the mail takes time and the package
    // may have been revoked meanwhile.
    call.store().update(call.model("ReleasePackage"), call.tenant(), change, {{"status", {{"eq", status}}}});
    call.audit("release.sent", requestId, {{"releaseId", releaseId}, {"deliveredTo", deliveredTo}});
    // read again inside the write: the request may have moved meanwhile
    const Json now = call.requireRow("Request", requestId);
    const std::string from = textOf(now, "status");
    // Leaves only the lambda, so the package still counts as sent. Only a request in `responded`
    // is closed; a release sent before the response leaves the request open.
    if (from != "responded" || dl::transitionRefusal(dl::TransitionKind::Request, from, "closed")) return;
    call.store().update(call.model("Request"), call.tenant(), {{"id", requestId}, {"status", "closed"}, {"closedAt", call.now()}},
                        statusCondition(now));
    call.audit("request.status-moved", requestId,
               {{"from", from}, {"to", "closed"}, {"reason", "release-delivered"}, {"releaseId", releaseId}});
  });
  // records handed over are a grant on the clock, once a day however many packages go
  try {
    // Runs after the write has ended, so a failure here does not undo the sending; the rethrown
    // error keeps its kind and tells the operator that the release did go out.
    appendDeliveredClockEvent(call, requestId, {{"type", "grant"}, {"date", tenantToday(call)}});
  } catch (const ServiceError& e) {
    throw ServiceError(e.kind(), "the release was sent, but its clock could not be updated: " + std::string(e.what()));
  }
  return Json{{"id", releaseId}, {"status", status == "assembled" ? "sent" : status}};
}

// Mails a further link to a package already sent, to whichever address is given. The package's
// status, expiry and `deliveredTo` stay untouched; only the link row and an audit entry are added.
Json sendReleaseLink(Call& call) {
  if (call.args.string("op") != "issue") throw badInput("op must be issue");
  const std::string releaseId = call.args.string("releaseId");
  const Json package = call.requireRow("ReleasePackage", releaseId);
  requireDeliverable(package, call.now());
  const std::string email = call.args.trimmed("email");
  if (hasLineBreak(email) || !isSingleMailAddress(email)) throw badInput("email must be one email address");
  const std::string requestId = textOf(package, "requestId");
  const Json request = call.requireRow("Request", requestId);

  std::string expiresAt = isoAt(call.deps.clock.now() + kReleaseLifetime);
  // The mail names the earlier of the two ends: with 10 days left on the package it says 10, not
  // 30. The link's row still gets the full lifetime, but getReleaseReview also checks the package,
  // so the package's end holds. Comparing as text works because both instants are written in the
  // same format.
  if (const std::string own = textOf(package, "expiresAt"); !own.empty() && own < expiresAt) expiresAt = own;
  const ReviewLink link = issueReviewLink(call, releaseId, email);
  const std::string displayId = textOf(request, "displayId");
  const Delivery d = mailRequester(call, email, "Your records for " + displayId, reviewLinkMail(displayId, link, expiresAt));
  if (!d.delivered) {
    withdrawReviewLink(call, link);
    throw ServiceError(ErrorKind::Unavailable, "the email to the requester could not be sent: " + d.detail, "DeliveryFailed");
  }
  // Recorded only after delivery, so the audit trail does not list links that were withdrawn.
  call.write([&] {
    call.audit("release.link-issued", requestId, {{"releaseId", releaseId}, {"email", email}, {"expiresAt", expiresAt}});
  });
  return Json{{"issued", true}, {"expiresAt", expiresAt}};
}

Json publishToLibrary(Call& call) {
  const std::string releaseId = call.args.string("releaseId");
  const Json publish = call.args.raw("publish");
  // Checked before the get<bool>() calls below, which would throw a JSON type error on anything
  // else.
  if (!publish.is_boolean()) throw badInput("publish must be true or false");
  const Json package = call.requireRow("ReleasePackage", releaseId);
  // Only publishing is checked. Taking a package out of the library must also work once it is
  // revoked, expired or back in review.
  if (publish.get<bool>()) {
    requireDeliverable(package, call.now());
    // the public would read what an appeal sent back for a new decision
    const auto contents = releaseContents(call.store(), call.tenant(), releaseId);
    if (contents && backInReview(call, call.tenant(), *contents))
      throw badInput("this release can't be published while its files are back in review after an appeal");
  }
  const std::string requestId = textOf(package, "requestId");
  call.write([&] {
    // Changes only the flag and sets no status condition, so the package's place in its life cycle
    // is unaffected.
    call.store().update(call.model("ReleasePackage"), call.tenant(),
                        {{"id", releaseId}, {"publishedToLibrary", publish.get<bool>()}}, nullptr);
    call.audit(publish.get<bool>() ? "release.published" : "release.unpublished", requestId, {{"releaseId", releaseId}});
  });
  return Json{{"id", releaseId}, {"publishedToLibrary", publish.get<bool>()}};
}

}  // namespace ledgrove::svc
