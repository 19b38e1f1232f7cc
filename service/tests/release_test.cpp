// Release packages: who may assemble and deliver them, which files may go in, delivery
// by mail with the request closed once answered, and the requester's one-click link.

#include <fstream>
#include <regex>
#include <sstream>

#include "fixture.h"
#include "identity/admin.h"
#include "mail/letter_mail.h"
#include "ops/release/release_contents.h"
#include "storage/object_store.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// The wing with mail going to an outbox folder, as `serve` runs without a relay.
struct MailedCore : Core {
  // Built in place by a lambda so that the settings exist before the mail object does. It reads
  // `dir`, which comes from the Core base and is therefore constructed before this member.
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = dir.path() / "outbox";
    return s;
  }()};
  // A second wing over the same store, objects and desk, with mail added. Whatever an operation
  // changes through it is at once visible through `core.store`. It holds a pointer to `mail`, so
  // `mail` is declared first and outlives it.
  svc::OperationWing mailing{svc::Deps{store, model, objects, desk, recognition, svc::Clock{}, &content, &mail}};

  // Sends the tests' `core.call` to the wing that has mail, so that the mail an operation sends
  // lands in the outbox `lastMail` reads.
  json call(const svc::Principal& who, const std::string& operation, const json& args) {
    return mailing.call(who, operation, args);
  }

  // The text of the newest mail in the outbox, quoted-printable undone.
  std::string lastMail() {
    std::filesystem::path newest;
    // The time comparison uses >=, so of two mails with the same time the one visited later wins,
    // and directory order is unspecified. Tests call this right after the step whose mail they
    // want.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "outbox"))
      if (newest.empty() || std::filesystem::last_write_time(e.path()) >= std::filesystem::last_write_time(newest))
        newest = e.path();
    // Binary mode keeps the line ends as written, and the pattern below accepts them with or
    // without a carriage return. With an empty outbox the path stays empty, the stream does not
    // open and the result is an empty text.
    std::ifstream in(newest, std::ios::binary);
    std::stringstream raw;
    raw << in.rdbuf();
    // Soft line breaks go first. Were "=3D" decoded first, one at the end of a line would turn
    // into "=" plus a newline and be mistaken for a soft break, losing the sign. For example
    // "status?id=3DREQ" becomes "status?id=REQ". Other escapes stay encoded.
    std::string text = std::regex_replace(raw.str(), std::regex("=\r?\n"), "");
    return std::regex_replace(text, std::regex("=3D"), "=");
  }
};

// GoogleTest builds a new fixture for each test, so store, outbox and request start afresh and no
// package or download count carries over. The helpers work on whatever `requestId` holds at the
// moment they are called.
class Releases : public ::testing::Test {
 protected:
  MailedCore core;
  svc::Principal rao = withRoles(Core::user("t1", "rao1"), {"rao"});
  svc::Principal reviewer = withRoles(Core::user("t1", "rev1"), {"reviewer"});
  // A principal of kind ApiKey with no roles, used for the operations a requester reaches.
  // `getReleaseReview` accepts it and refuses the records officer.
  svc::Principal publicKey = [] {
    svc::Principal p;
    p.kind = svc::Principal::Kind::ApiKey;
    return p;
  }();
  // The initializer uses `core`, so this member has to stay below it. The status "responded" is
  // what sending a package later turns into "closed", and the display id and e-mail are what the
  // status page is asked with. One test assigns a new request here for each of its cases.
  std::string requestId = core.store.insertRaw(
      core.m("Request"), "t1",
      {{"status", "responded"}, {"displayId", "REQ-2026-0101"}, {"requesterEmail", "pat@example.org"}})["id"];

  // Writes a row without any bytes, which is enough for assembly and for sending but not for
  // handing a file out. The defaults describe a releasable file, so a test names just the field
  // that spoils it: {"state": "withheld"} leaves the scan clean and changes the state alone.
  std::string fileRow(json fields) {
    json base = {{"requestId", requestId},
                 {"name", "memo.txt"},
                 {"state", "cleared"},
                 {"scanState", "clean"},
                 {"contentType", "text/plain"}};
    base.update(fields);
    return core.store.insertRaw(core.m("FileNode"), "t1", base)["id"];
  }

  // A cleared file whose bytes are stored, as an upload leaves them.
  std::string storedFile(const std::string& name, const std::string& type, const std::string& bytes,
                         json fields = json::object()) {
    const std::string id = uploaded(name, type, bytes, std::move(fields));
    // Set after the upload, so it replaces whatever state the row was created with. The scan state
    // is not touched here: assembly refuses a file whose scan is pending, so the finished upload
    // must already have settled it.
    core.store.update(core.m("FileNode"), "t1", {{"id", id}, {"state", "cleared"}}, nullptr);
    return id;
  }

  // A file row whose bytes then arrive by upload (scanned, and paired when it is a blacked-out copy).
  std::string uploaded(const std::string& name, const std::string& type, const std::string& bytes, json fields) {
    // Size and hash are computed from the same bytes that are uploaded below, so row, grant and
    // stored object agree. The row starts with its scan pending, overriding the clean default in
    // `fileRow`.
    json row = {{"name", name},
                {"contentType", type},
                {"size", bytes.size()},
                {"contentHash", sha256Hex(bytes)},
                {"state", "internal_pending_review"},
                {"scanState", "pending"}};
    // Lets a caller add to or replace these fields, as with `pairedOriginalId` for a blacked-out
    // copy. It has to be in the row before the bytes arrive, because the pairing happens as the
    // upload finishes.
    row.update(fields);
    const std::string id = fileRow(row);
    // The upload follows the real route without a server: a signed grant becomes an address, the
    // address is admitted, the bytes go to a temporary file and the upload is finished. Type and
    // size in the grant match those claimed in the request below.
    svc::ObjectGrant g;
    g.method = "PUT";
    g.key = svc::ObjectStorage::fileKey("t1", id);
    g.contentType = type;
    g.size = bytes.size();
    g.expires = svc::unixNow() + 60;
    const std::string url = core.objects.address(g);
    // The storage is given the path from "/objects/" on, with its signature, as a server would see
    // it; scheme and host are cut off.
    auto admitted =
        core.objects.admitPut({"PUT", url.substr(url.find("/objects/")), type, std::nullopt, bytes.size()}, svc::unixNow());
    // Admission yields one of several outcomes, and a `PendingPut` means the upload was let in. A
    // null pointer here means it was turned away.
    auto* put = std::get_if<svc::PendingPut>(&admitted);
    EXPECT_NE(put, nullptr);
    // The bytes must be in the temporary file before `finishPut`, which takes the upload from
    // there.
    svc::writeFile(put->temp, bytes);
    EXPECT_EQ(core.objects.finishPut(*put).status, 200u);
    return id;
  }

  // Reads the row anew at each call, so a test sees the state after its latest operation. The
  // package must exist, since the result is dereferenced unchecked.
  json package(const std::string& id) { return *core.store.get(core.m("ReleasePackage"), "t1", id); }
  // Assembles as the records officer for the current `requestId` and returns the new package's id.
  // `extra` is merged last and can add or replace arguments. Tests that expect a refusal wrap the
  // call in `refusal`.
  std::string assemble(const std::vector<std::string>& files, json extra = json::object()) {
    json args = {{"requestId", requestId}, {"fileIds", files}};
    args.update(extra);
    return core.call(rao, "assembleReleasePackage", args)["id"];
  }
};

TEST_F(Releases, AssemblyTakesOnlyTheRequestsReleasableFilesAndItsOwnFeeAndAppeal) {
  const std::string original = fileRow({{"name", "report.pdf"}});
  // The copy needs the original's id, so the original is created first and its link back to the
  // copy is added by the update that follows. Both directions are then in place, as for a finished
  // black-out.
  const std::string copy = fileRow({{"name", "report (redacted).pdf"}, {"state", "redacted"}, {"pairedOriginalId", original}});
  core.store.update(core.m("FileNode"), "t1", {{"id", original}, {"pairedRedactedId", copy}}, nullptr);
  const std::string pending = fileRow({{"state", "internal_pending_review"}});
  const std::string withheld = fileRow({{"state", "withheld"}});
  const std::string infected = fileRow({{"scanState", "infected"}});
  const std::string unchecked = fileRow({{"scanState", "pending"}});
  const std::string otherRequest = core.store.insertRaw(core.m("Request"), "t1", {{"status", "assembling"}})["id"];
  const std::string foreignFile = core.store.insertRaw(
      core.m("FileNode"), "t1", {{"requestId", otherRequest}, {"state", "cleared"}, {"scanState", "clean"}})["id"];
  const std::string foreignFee =
      core.store.insertRaw(core.m("Fee"), "t1", {{"requestId", otherRequest}, {"status", "pending"}})["id"];
  const std::string affirmed = core.store.insertRaw(
      core.m("Appeal"), "t1", {{"requestId", requestId}, {"status", "determined"}, {"determinationKind", "affirmed"}})["id"];
  // This row names the right request but lives in tenant t2. The expected answer is "not found"
  // and not "is not of request", so a file's existence elsewhere is not given away.
  const std::string theirFile = core.store.insertRaw(
      core.m("FileNode"), "t2", {{"requestId", requestId}, {"state", "cleared"}, {"scanState", "clean"}})["id"];

  // `args` is laid over a call that already has the request id, and `error` is a fragment that
  // must occur in the refusal.
  struct Case {
    const char* name;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"no files", json{{"fileIds", json::array()}}, "at least one file"},
      {"the original of a redacted copy", json{{"fileIds", {original}}}, "has a blacked-out copy"},
      {"a file still pending review", json{{"fileIds", {pending}}}, "not cleared or blacked out"},
      {"a withheld file", json{{"fileIds", {withheld}}}, "not cleared or blacked out"},
      {"an infected file", json{{"fileIds", {infected}}}, "is infected"},
      {"a file whose check has not run", json{{"fileIds", {unchecked}}}, "virus check"},
      {"a file picked twice", json{{"fileIds", {copy, copy}}}, "picked twice"},
      {"a file of another request", json{{"fileIds", {foreignFile}}}, "is not of request"},
      {"a file of another tenant", json{{"fileIds", {theirFile}}}, "not found"},
      {"a fee of another request", json{{"fileIds", {copy}}, {"feeId", foreignFee}}, "is not of request"},
      {"a correction without its appeal", json{{"fileIds", {copy}}, {"correctedReleaseOf", "r1"}},
       "only with correctingAppealId"},
      {"an appeal that kept the denial", json{{"fileIds", {copy}}, {"correctingAppealId", affirmed}}, "did not overturn"},
      {"a delivery note of two lines", json{{"fileIds", {copy}}, {"deliveredTo", "a\nb"}}, "one line"},
  };
  for (const auto& c : cases) {
    json args = {{"requestId", requestId}};
    args.update(c.args);
    // `refusal` gives an empty text when the call goes through, and no fragment is found in that,
    // so an assembly that wrongly succeeds fails its case too.
    EXPECT_NE(refusal([&] { core.call(rao, "assembleReleasePackage", args); }).find(c.error), std::string::npos) << c.name;
  }
  // Each refusal above must come before anything is written: not one may leave a package row
  // behind.
  EXPECT_TRUE(core.store.list(core.m("ReleasePackage"), "t1", {}).rows.empty());

  // The copy of the redacted pair is accepted where its original was refused, and the spaces
  // around the delivery note are trimmed before it is stored.
  const std::string id = assemble({copy}, {{"deliveredTo", "  pat@example.org  "}});
  const json row = package(id);
  EXPECT_EQ(row["status"], "assembled");
  EXPECT_EQ(row["fileCount"], 1);
  EXPECT_EQ(row["deliveredTo"], "pat@example.org");
  EXPECT_EQ(svc::releaseContents(core.store, "t1", id)->fileIds, std::vector<std::string>{copy});

  // the queue reads what each package holds from the same record
  const json listed = core.call(rao, "listReleaseContents", json::object());
  const json one = core.call(rao, "listReleaseContents", {{"requestId", requestId}});
  // The tenant has one package, so the listing with and without a request filter must be the same.
  // The inner braces make an array with one object in it.
  const json expected = {{"releases", {{{"releaseId", id}, {"requestId", requestId}, {"fileIds", {copy}}}}}};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(one, expected);
  // A request id that matches nothing gives an empty list and no refusal.
  EXPECT_EQ(core.call(rao, "listReleaseContents", {{"requestId", "elsewhere"}}), json({{"releases", json::array()}}));
}

TEST_F(Releases, AssemblyAndDeliveryWaitForAPrepaymentAndNeedReleaseRights) {
  const std::string file = fileRow(json::object());
  // Assembled before the hold is set, so that there is a package whose delivery can be held.
  const std::string id = assemble({file});
  core.store.update(core.m("Request"), "t1", {{"id", requestId}, {"clockStateJson", R"({"releaseHeld":true})"}}, nullptr);
  // `file` already waits in the package above, which would be a reason of its own to refuse it.
  // The hold is reported instead, so it is checked first.
  EXPECT_NE(refusal([&] { assemble({file}); }).find("on hold until prepayment"), std::string::npos);
  EXPECT_NE(refusal([&] {
              core.call(rao, "markReleaseSent", {{"releaseId", id}});
            }).find("on hold until prepayment"),
            std::string::npos);

  // a fee still demanded holds delivery even where the clock says nothing is outstanding
  core.store.update(core.m("Request"), "t1", {{"id", requestId}, {"clockStateJson", R"({"releaseHeld":false})"}}, nullptr);
  // The amount is stored in cents and shown in dollars: 1250 becomes "$12.50" in the refusal
  // below. The clock says nothing is held at this point, so the demanded fee alone is what stops
  // delivery.
  const json fee = core.store.create(
      core.m("Fee"), "t1",
      {{"requestId", requestId}, {"amountCents", 1250}, {"status", "demanded"}, {"demandedAt", "2026-12-01"}}, nullptr);
  // the refusal names what is owed and what clears it
  EXPECT_EQ(
      refusal([&] {
        core.call(rao, "markReleaseSent", {{"releaseId", id}});
      }),
      "delivery is on hold until prepayment is received (unpaid: the $12.50 fee demanded on 2026-12-01) — record the payment or "
      "waive the fee in Fees above");
  core.store.update(core.m("Fee"), "t1", {{"id", fee["id"]}, {"status", "paid"}}, nullptr);
  // A new file is used because `file` is still in the unsent package and would be refused for
  // that. The empty text means that nothing was refused once the fee was paid.
  EXPECT_EQ(refusal([&] { assemble({fileRow(json::object())}); }), "");
  // The hold is set again for the role checks below, where being told of it shows that a caller
  // got past the check of rights.
  core.store.update(core.m("Request"), "t1", {{"id", requestId}, {"clockStateJson", R"({"releaseHeld":true})"}}, nullptr);

  // Each entry is a pair of operation name and arguments, read below as op[0] and op[1]. The
  // package is unsent and the request on hold, so "Not Authorized" must win over those other
  // reasons to refuse.
  const json everyOp[] = {
      {"assembleReleasePackage", {{"requestId", requestId}, {"fileIds", {file}}}},
      {"markReleaseSent", {{"releaseId", id}}},
      {"sendReleaseLink", {{"op", "issue"}, {"releaseId", id}, {"email", "pat@example.org"}}},
      {"getReleaseDownloadUrl", {{"releaseId", id}}},
      {"publishToLibrary", {{"releaseId", id}, {"publish", true}}},
  };
  // the release queue's roles: records officers, reviewers and administrators
  for (const char* role : {"supervisor", "intake-clerk", "dept-responder", "appeals-officer", "auditor"})
    for (const auto& op : everyOp)
      EXPECT_NE(refusal([&] { core.call(withRoles(Core::user("t1", "x"), {role}), op[0], op[1]); }).find("Not Authorized"),
                std::string::npos)
          << role << " " << op[0];
  for (const char* role : {"reviewer", "tenant-admin"})
    EXPECT_NE(refusal([&] {
                // These roles are allowed in, so they meet the hold. A refusal for want of rights
                // would not contain "on hold" and would fail here.
                core.call(withRoles(Core::user("t1", "x"), {role}), "assembleReleasePackage", everyOp[0][1]);
              }).find("on hold"),
              std::string::npos)
        << role;
}

TEST_F(Releases, SendingMailsTheStatusPageKeepsThePackagesAddressAndClosesAnAnsweredRequest) {
  svc::addTenant(core.store, "t1", "Town");
  // Switching the status page on decides which link the mail carries: with it the mail points to
  // the status page, without it to the one-click review page.
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"requesterStatusPageEnabled", true}}, nullptr);
  const std::string id = assemble({fileRow(json::object())}, {{"deliveredTo", "pat@example.org"}});
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  const json row = package(id);
  EXPECT_EQ(row["status"], "sent");
  EXPECT_EQ(row["deliveredTo"], "pat@example.org");
  EXPECT_TRUE(row.contains("sentAt") && row.contains("expiresAt"));
  const std::string mail = core.lastMail();
  EXPECT_NE(mail.find("pat@example.org"), std::string::npos);
  // The address can be searched for in plain form because `lastMail` has undone the encoding of
  // the "=" after "id".
  EXPECT_NE(mail.find("https://127.0.0.1:9/p/t1/status?id=REQ-2026-0101"), std::string::npos);
  const json request = *core.store.get(core.m("Request"), "t1", requestId);
  EXPECT_EQ(request["status"], "closed");
  EXPECT_TRUE(request.contains("closedAt"));
  // the delivery is a grant on the clock, and sending the package again adds none
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  // The events are kept as a JSON text inside the row, hence the second parse. A row without the
  // field counts as an empty list, and the size check below would then fail.
  const json events = json::parse(core.store.get(core.m("Request"), "t1", requestId)->value("clockEventsJson", "[]"));
  // Two sends have taken place by now, so one event shows that the second added nothing. The check
  // ends the test on failure, which keeps events[0] from reading an empty list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "grant");
}

TEST_F(Releases, WithoutTheStatusPageTheSentMailCarriesAOneClickLinkToTheRecords) {
  // an agency that does not offer the status page: a link there would find nothing
  const std::string id = assemble({storedFile("minutes.txt", "text/plain", "Minutes of the March meeting.")});
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  const std::string mail = core.lastMail();
  EXPECT_EQ(mail.find("/status?id="), std::string::npos);
  // The match results point into `mail`, so that string has to stay alive and unchanged for as
  // long as `m` is read.
  std::smatch m;
  // The first group is the token that names the link, the second the secret that opens it. No link
  // was asked for here: the mail of `markReleaseSent` carries it by itself.
  ASSERT_TRUE(std::regex_search(mail, m, std::regex("/release-review\\?s=([A-Za-z0-9_-]+)&k=([A-Za-z0-9_-]+)")));
  const json listing =
      core.call(publicKey, "getReleaseReview", {{"op", "view"}, {"token", m[1].str()}, {"redeemSecret", m[2].str()}});
  EXPECT_EQ(listing["ready"], true);
  ASSERT_EQ(listing["files"].size(), 1u);
  EXPECT_EQ(listing["files"][0]["name"], "minutes.txt");
}

TEST_F(Releases, TheOneClickLinkOpensWithItsSecretOnlyUntilRevokedAndCountsTheDownload) {
  const std::string text = "plain minutes, handed out as stored\n";
  const std::string id = assemble({storedFile("minutes.txt", "text/plain", text)});
  // A link can be issued only for a package that has gone out, so the same call is refused here
  // and succeeds after `markReleaseSent`.
  EXPECT_NE(refusal([&] {
              core.call(rao, "sendReleaseLink", {{"op", "issue"}, {"releaseId", id}, {"email", "pat@example.org"}});
            }).find("not been sent"),
            std::string::npos);
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  // This sends a second mail after the one for the delivery, and the link below is read from the
  // newest.
  core.call(rao, "sendReleaseLink", {{"op", "issue"}, {"releaseId", id}, {"email", "pat@example.org"}});
  std::smatch m;
  const std::string mail = core.lastMail();
  ASSERT_TRUE(std::regex_search(mail, m, std::regex("/release-review\\?s=([A-Za-z0-9_-]+)&k=([A-Za-z0-9_-]+)")));
  const std::string token = m[1], secret = m[2];

  auto open = [&](const std::string& t, const std::string& k) {
    return core.call(publicKey, "getReleaseReview", {{"op", "view"}, {"token", t}, {"redeemSecret", k}});
  };
  // A secret with one letter too many, an empty secret and an unknown token all get the same
  // wording, so the answer does not reveal which half was wrong.
  for (const auto& [t, k] :
       std::vector<std::pair<std::string, std::string>>{{token, secret + "x"}, {token, ""}, {"nope", secret}})
    EXPECT_NE(refusal([&] { open(t, k); }).find("no longer available"), std::string::npos) << t << " " << k;
  // Token and secret are right here, and still a signed-in records officer is refused: the page is
  // for the public key alone, not for staff.
  EXPECT_NE(refusal([&] {
              core.call(rao, "getReleaseReview", {{"op", "view"}, {"token", token}, {"redeemSecret", secret}});
            }).find("Not Authorized"),
            std::string::npos);

  const json listing = open(token, secret);
  ASSERT_EQ(listing["files"].size(), 1u);
  EXPECT_EQ(listing["ready"], true);
  EXPECT_EQ(listing["files"][0]["name"], "minutes.txt");
  EXPECT_EQ(listing["files"][0]["external"], false);
  // One download after one successful opening: the failed attempts above must not have counted.
  // The opening also moves the status from "sent" to "downloaded".
  const json row = package(id);
  EXPECT_EQ(row["status"], "downloaded");
  EXPECT_EQ(row["downloadCount"], 1);
  EXPECT_TRUE(row.contains("lastDownloadedAt"));

  // Called directly on the store and not through an operation. Afterwards the link that worked a
  // moment ago, the staff download and a renewed sending must each be refused.
  svc::revokeReleasePackage(core.store, core.model, "t1", id);
  EXPECT_EQ(package(id)["status"], "revoked");
  EXPECT_NE(refusal([&] { open(token, secret); }).find("no longer available"), std::string::npos);
  EXPECT_NE(refusal([&] { core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}}); }).find("revoked"), std::string::npos);
  EXPECT_NE(refusal([&] { core.call(rao, "markReleaseSent", {{"releaseId", id}}); }).find("revoked"), std::string::npos);
}

TEST_F(Releases, TheStatusPageHandsTheRequesterTheirSentReleaseAndCountsIt) {
  svc::addTenant(core.store, "t1", "Town");
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"requesterStatusPageEnabled", true}}, nullptr);
  // Asks as a requester would, with display id and e-mail, while slug and display id stay fixed so
  // that just the address varies between calls.
  auto download = [&](const std::string& email) {
    return core.call(publicKey, "getPublicReleaseDownload",
                     {{"slug", "t1"}, {"displayId", "REQ-2026-0101"}, {"requesterEmail", email}});
  };
  const std::string id = assemble({storedFile("minutes.txt", "text/plain", "Minutes of the March meeting.")});
  // assembled is not yet released
  EXPECT_EQ(download("pat@example.org"),
            (json{{"ready", false}, {"files", json::array()}, {"expiresIn", nullptr}, {"correcting", false}}));
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  // A wrong address gets the answer "not ready", the same as for a release not yet sent, and no
  // error that would confirm the request exists.
  EXPECT_EQ(download("someone@example.org")["ready"], false);

  const json listing = download(" PAT@example.org ");
  EXPECT_EQ(listing["ready"], true);
  ASSERT_EQ(listing["files"].size(), 1u);
  EXPECT_EQ(listing["files"][0]["name"], "minutes.txt");
  EXPECT_EQ(package(id)["status"], "downloaded");
  EXPECT_EQ(package(id)["downloadCount"], 1);
  // The empty text means no refusal: unlike the one-click review, this operation also answers a
  // signed-in records officer.
  EXPECT_NE(refusal([&] {
              core.call(rao, "getPublicReleaseDownload",
                        {{"slug", "t1"}, {"displayId", "REQ-2026-0101"}, {"requesterEmail", "pat@example.org"}});
            }),
            "");
}

// The path of a handed-out address, without its signature.
std::string objectPath(const json& file) {
  // Two handouts of one stored object can differ in their signature, so tests compare the paths.
  // An address without a "?" is returned whole.
  const std::string url = file["url"];
  return url.substr(0, url.find('?'));
}

TEST_F(Releases, AStampedCopyIsMadeOncePerRecipientReusedByLaterOpeningsAndAnOpeningCountsOnce) {
  svc::addTenant(core.store, "t1", "Town");
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"requesterStatusPageEnabled", true}}, nullptr);
  // A real PDF is needed here because stamping draws on its page; the plain text files of other
  // tests would not lead to a kept copy.
  const std::string id = assemble({storedFile("scan.pdf", "application/pdf", onePagePdf("Board minutes"))});
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  auto press = [&] {
    return core.call(publicKey, "getPublicReleaseDownload",
                     {{"slug", "t1"}, {"displayId", "REQ-2026-0101"}, {"requesterEmail", "pat@example.org"}});
  };
  // Counts the stored objects below the tenant's two prefixes for made copies, reading the table
  // directly. The uploaded originals are stored under other keys and do not count.
  auto keptCopies = [&] {
    auto db = core.pool.acquire();
    auto st =
        db->prepare("SELECT COUNT(*) FROM objects WHERE key LIKE 'tenant/t1/packages/%' OR key LIKE 'tenant/t1/releases/%'");
    st.step();
    return st.int64(0);
  };

  const json first = press();
  ASSERT_EQ(first["files"].size(), 1u);
  EXPECT_EQ(first["files"][0]["contentType"], "application/pdf");
  // The second opening must find the copy of the first: same path, still one object kept, and the
  // download count still at 1.
  const json again = press();
  EXPECT_EQ(objectPath(again["files"][0]), objectPath(first["files"][0]));
  EXPECT_EQ(keptCopies(), 1);
  EXPECT_EQ(package(id)["downloadCount"], 1);

  // staff get a copy of their own, stamped once too
  const json staff = core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}});
  // The staff copy has a path of its own although file and package are the same, because a copy
  // belongs to its recipient. Asking a second time leaves the total at 2: one for the requester,
  // one for this officer.
  EXPECT_NE(objectPath(staff["urls"][0]), objectPath(first["files"][0]));
  core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}});
  EXPECT_EQ(keptCopies(), 2);

  // with every stamping slot taken a copy still to be made waits; a kept one is handed out
  std::vector<svc::StampingSlots::Hold> taken;
  // Each hold needs its own name, since a second hold for the same name is refused. The holds live
  // in `taken`, so the slots stay occupied until it is cleared.
  for (int i = 0; i < svc::StampingSlots::kConcurrentStampings; ++i)
    taken.push_back(svc::StampingSlots::shared().tryHold("other" + std::to_string(i)));
  // A different officer is used on purpose: "rao2" has no kept copy, so one would have to be
  // stamped and no slot is free. The requester's copy exists already and needs none.
  EXPECT_NE(refusal([&] {
              core.call(withRoles(Core::user("t1", "rao2"), {"rao"}), "getReleaseDownloadUrl", {{"releaseId", id}});
            }).find("still being prepared"),
            std::string::npos);
  EXPECT_EQ(objectPath(press()["files"][0]), objectPath(first["files"][0]));
  // Gives the slots back. Otherwise the next hold would fail for lack of a slot and say nothing
  // about the rule of one per link.
  taken.clear();

  // one stamping at a time for a link
  auto held = svc::StampingSlots::shared().tryHold(svc::stampingLink("t1", {id, "staff:rao3", ""}));
  ASSERT_TRUE(held);
  // The name is built from the package and the recipient, here "staff:rao3". While `held` lives,
  // the same name cannot be held again, and the download below by that very officer is told to
  // wait.
  EXPECT_FALSE(svc::StampingSlots::shared().tryHold(svc::stampingLink("t1", {id, "staff:rao3", ""})));
  EXPECT_NE(refusal([&] {
              core.call(withRoles(Core::user("t1", "rao3"), {"rao"}), "getReleaseDownloadUrl", {{"releaseId", id}});
            }).find("still being prepared"),
            std::string::npos);
}

TEST_F(Releases, AKeptStampedCopyIsRedrawnWhenThePackagesFileChanges) {
  const std::string fileId = storedFile("scan.pdf", "application/pdf", onePagePdf("First draft"));
  const std::string id = assemble({fileId});
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  const json before = core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}});
  // the record's bytes are replaced, as a new upload of it would
  const std::string newer = onePagePdf("Second draft");
  // Overwrites the stored file in place under its old key, so the file's id and the package's
  // contents stay the same and just the bytes differ.
  svc::writeFile(core.objects.find(svc::ObjectStorage::fileKey("t1", fileId))->file, newer);
  {
    // The block ends the use of this connection before the operation below needs the store again.
    auto db = core.pool.acquire();
    // Hash and size are updated along with the bytes. The new hash is what shows that the kept
    // copy was drawn from older content.
    auto st = db->prepare("UPDATE objects SET sha256 = ?, size = ? WHERE key = ?");
    st.bindAll({sha256Hex(newer), std::int64_t(newer.size()), svc::ObjectStorage::fileKey("t1", fileId)});
    st.step();
  }
  const json after = core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}});
  // A different path means a new copy was drawn and not the old one handed out again.
  EXPECT_NE(objectPath(after["urls"][0]), objectPath(before["urls"][0]));
  auto db = core.pool.acquire();
  // The pattern is limited to copies of this one file by its id and the dot after it. With the old
  // copy left in place the count would be 2.
  auto st = db->prepare("SELECT COUNT(*) FROM objects WHERE key LIKE 'tenant/t1/packages/" + fileId + ".%'");
  st.step();
  EXPECT_EQ(st.int64(0), 1);  // the stale copy is gone
}

TEST_F(Releases, AFileWaitingInAPreparedUnsentPackageGoesIntoNoOther) {
  const std::string memo = storedFile("memo.txt", "text/plain", "Memo.");
  const std::string prepared = assemble({memo});
  const std::string refused = "\"memo.txt\" is already in a prepared package that hasn't been sent";
  // One file of the two is free, yet the whole package is refused, and the message names the file
  // that is in the way.
  EXPECT_EQ(refusal([&] { assemble({storedFile("other.txt", "text/plain", "Other."), memo}); }), refused);
  // once that package went out the file may go out again
  core.call(rao, "markReleaseSent", {{"releaseId", prepared}});
  const std::string again = assemble({memo});
  // The file is held again, now by the second package. Revoking that one frees it, just as sending
  // freed it from the first.
  EXPECT_EQ(refusal([&] { assemble({memo}); }), refused);
  svc::revokeReleasePackage(core.store, core.model, "t1", again);
  assemble({memo});

  // reopened by an appeal, it is held only by a package correcting that appeal
  const std::string appeal = core.store.insertRaw(
      core.m("Appeal"), "t1", {{"requestId", requestId}, {"status", "determined"}, {"determinationKind", "partial"}})["id"];
  core.store.update(core.m("FileNode"), "t1", {{"id", memo}, {"reopenedByAppealId", appeal}}, nullptr);
  // `memo` still waits in the package assembled just before, yet this succeeds because the package
  // corrects the appeal that reopened the file. A second one for the same appeal is refused in the
  // next step.
  const std::string correcting = assemble({memo}, {{"correctingAppealId", appeal}});
  EXPECT_EQ(refusal([&] { assemble({memo}, {{"correctingAppealId", appeal}}); }), refused);
  EXPECT_FALSE(correcting.empty());
}

TEST_F(Releases, NamesInOnePackageAreUniqueWithANumberAddedBeforeTheExtension) {
  std::vector<std::string> files;
  for (const char* name :
       {"photo (redacted).txt", "Photo (Redacted).TXT", "photo (redacted).txt", "README", "README", "photo (redacted) (2).txt"})
    files.push_back(storedFile(name, "text/plain", std::string("bytes of ") + name));
  const std::string id = assemble(files);
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  const json urls = core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}})["urls"];
  std::vector<std::string> names;
  for (const json& f : urls) names.push_back(f["name"]);
  // Names are compared without regard to case, in package order. The second clashes with the first
  // and gets (2) before ".TXT"; the third finds the plain name and (2) taken and gets (3).
  // "README" has no extension, so its number goes at the end. The last file's own name was taken
  // by the second, so it gets a further (2).
  EXPECT_EQ(names, (std::vector<std::string>{"photo (redacted).txt", "Photo (Redacted) (2).TXT", "photo (redacted) (3).txt",
                                             "README", "README (2)", "photo (redacted) (2) (2).txt"}));
  // the saved file carries the name it is listed under (its plain-letters form shown here)
  const std::string url = urls[2]["url"];
  const svc::ObjectAnswer served = core.objects.get({"GET", url.substr(url.find("/objects/")), "", {}, {}}, svc::unixNow());
  std::string disposition;
  for (const auto& [k, v] : served.headers)
    if (k == "Content-Disposition") disposition = v;
  // In this form each bracket becomes an underscore: "photo (redacted) (3).txt" is sent as "photo
  // _redacted_ _3_.txt". The number has to survive, or files saved from one package would
  // overwrite each other.
  EXPECT_NE(disposition.find("filename=\"photo _redacted_ _3_.txt\""), std::string::npos) << disposition;
}

// The link a mail carries to the one-click review page: {token, secret}.
std::pair<std::string, std::string> reviewLinkIn(const std::string& mail) {
  std::smatch m;
  // Without a link the result is two empty strings, which the caller checks before using them. The
  // return below copies both groups, so the result does not depend on `mail` or `m`.
  if (!std::regex_search(mail, m, std::regex("/release-review\\?s=([A-Za-z0-9_-]+)&k=([A-Za-z0-9_-]+)"))) return {};
  return {m[1], m[2]};
}

// A file released, published and then reopened by an appeal is judged as it stands at every
// handout, not as it stood when the package was made: a blacked-out copy goes out in its
// original's place, anything not releasable now goes out not at all.
TEST_F(Releases, EveryHandoutJudgesAReleasedFileAsItStandsAfterItWasReopened) {
  svc::addTenant(core.store, "t1", "Town");
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"requesterStatusPageEnabled", true}}, nullptr);
  const std::string appeal = core.store.insertRaw(
      core.m("Appeal"), "t1", {{"requestId", requestId}, {"status", "determined"}, {"determinationKind", "partial"}})["id"];

  // each case decides the reopened original again; the copy, when one is made, is named "report (redacted).txt"
  using Decide = std::function<void(const std::string& original)>;
  // Takes the fields by value, so adding the id changes just the local copy. Fields not named keep
  // their value in the row.
  auto setOriginal = [&](const std::string& original, json fields) {
    fields["id"] = original;
    core.store.update(core.m("FileNode"), "t1", fields, nullptr);
  };
  // Goes through the real upload, so the pairing is the service's own work: as the copy's bytes
  // arrive the original is locked, which is checked here. The copy is never set to a releasable
  // state by the test, yet the first case expects it to go out.
  auto blackOut = [&](const std::string& original) {
    setOriginal(original, {{"state", "needs_redaction"}});
    const std::string copy =
        uploaded("report (redacted).txt", "text/plain", "Report, names blacked out.", {{"pairedOriginalId", original}});
    EXPECT_EQ(core.store.get(core.m("FileNode"), "t1", original)->value("state", ""), "locked_internal");
    return copy;
  };
  struct Case {
    const char* name;
    Decide decide;
    const char* inItsPlace;  // what goes out instead of the original; null for nothing
  };
  const Case cases[] = {
      {"blacked out", [&](const std::string& o) { blackOut(o); }, "report (redacted).txt"},
      {"withheld",
       [&](const std::string& o) {
         setOriginal(o, {{"state", "withheld"}});
       },
       nullptr},
      {"waiting for its new decision", [&](const std::string&) {}, nullptr},
      {"sent for black-out, no copy yet",
       [&](const std::string& o) {
         setOriginal(o, {{"state", "needs_redaction"}});
       },
       nullptr},
      {"blacked out, the copy not past its virus check",
       [&](const std::string& o) {
         // `blackOut` runs first and returns the copy's id; the scan is set back to pending
         // afterwards, because the upload itself settles it. Neither file may go out then: the
         // original is locked and its copy unchecked.
         core.store.update(core.m("FileNode"), "t1", {{"id", blackOut(o)}, {"scanState", "pending"}}, nullptr);
       },
       nullptr},
      {"blacked out, then withheld on a later look",
       [&](const std::string& o) {
         // The order matters: the finished copy still exists when the original is withheld. A
         // handout that just followed the link to the copy would give it out, and this case
         // forbids that.
         blackOut(o);
         setOriginal(o, {{"state", "withheld"}});
       },
       nullptr},
  };

  int n = 0;
  for (const auto& c : cases) {
    // Gives REQ-2026-0210, REQ-2026-0211 and so on. The reading room lists the releases of all
    // earlier cases as well, and this id picks out the current one.
    const std::string displayId = "REQ-2026-02" + std::to_string(10 + n++);
    // Replaces the fixture's request, which `fileRow` and `assemble` read, so each case has files
    // and a package of its own.
    requestId =
        core.store.insertRaw(core.m("Request"), "t1",
                             {{"status", "responded"}, {"displayId", displayId}, {"requesterEmail", "pat@example.org"}})["id"];
    // This file is never reopened. It must go out in each case, so a service that merely shut the
    // whole release would fail.
    const std::string kept = storedFile("kept.txt", "text/plain", "Kept as released.");
    const std::string original = storedFile("report.txt", "text/plain", "Report naming a witness.");
    const std::string id = assemble({kept, original});
    // Sending comes first because a link is refused before it. Publishing and the link both
    // precede the reopening, so all four ways in were opened while the original was still
    // releasable.
    core.call(rao, "markReleaseSent", {{"releaseId", id}});
    core.call(rao, "publishToLibrary", {{"releaseId", id}, {"publish", true}});
    core.call(rao, "sendReleaseLink", {{"op", "issue"}, {"releaseId", id}, {"email", "pat@example.org"}});
    const auto [token, secret] = reviewLinkIn(core.lastMail());
    ASSERT_FALSE(token.empty()) << c.name;

    using Handout = std::function<json()>;
    // Each entry asks the service anew when it is called, so the same list serves before and after
    // the reopening. All four return the array of files, whatever field their operation keeps it
    // in.
    const std::pair<const char*, Handout> handouts[] = {
        {"reading room",
         [&] {
           // Kept in a named variable because the loop refers into it. If the release has no
           // entry, the result is an empty array, and the comparison of names fails.
           const json library = core.call(publicKey, "getPublicLibrary", {{"slug", "t1"}});
           for (const json& entry : library["entries"])
             if (entry["displayId"] == displayId) return entry["files"];
           return json::array();
         }},
        {"status page",
         [&] {
           return core.call(publicKey, "getPublicReleaseDownload",
                            {{"slug", "t1"}, {"displayId", displayId}, {"requesterEmail", "pat@example.org"}})["files"];
         }},
        {"one-click link",
         [&] {
           return core.call(publicKey, "getReleaseReview", {{"op", "view"}, {"token", token}, {"redeemSecret", secret}})["files"];
         }},
        {"staff download",
         [&] {
           return core.call(rao, "getReleaseDownloadUrl", {{"releaseId", id}})["urls"];
         }},
    };
    // the names handed out, and whether any address leads to the original's bytes
    auto handedOut = [&](const Handout& h) {
      std::vector<std::string> names;
      bool original_ = false;
      for (const json& f : h()) {
        names.push_back(f["name"]);
        // Looks at the reported file id and at the object path, since an address could lead to the
        // original even under the copy's name. One hit among the files is enough to set the flag.
        original_ = original_ || f["fileId"] == original || objectPath(f).find(original) != std::string::npos;
      }
      return std::make_pair(names, original_);
    };
    // Proves that all four ways worked before the reopening, so a file missing afterwards is due
    // to the decision and not to a way in that never opened. The second half of the pair is not
    // looked at, as the original rightly goes out here.
    for (const auto& [door, h] : handouts)
      EXPECT_EQ(handedOut(h).first, (std::vector<std::string>{"kept.txt", "report.txt"})) << c.name << ", before, " << door;

    // The common starting point of the cases: back in review, marked with the appeal. The decision
    // follows and may change the state again; the case that is still waiting leaves it as set
    // here.
    setOriginal(original, {{"state", "internal_pending_review"}, {"reopenedByAppealId", appeal}});
    c.decide(original);
    // The names are compared in order, so a copy sent in place of the original must also take its
    // position after "kept.txt".
    std::vector<std::string> expected{"kept.txt"};
    if (c.inItsPlace) expected.push_back(c.inItsPlace);
    for (const auto& [door, h] : handouts) {
      const auto [names, leaksOriginal] = handedOut(h);
      EXPECT_EQ(names, expected) << c.name << ", " << door;
      EXPECT_FALSE(leaksOriginal) << c.name << ", " << door;
    }
  }
}

TEST_F(Releases, PublishingIsRefusedWhileAFileOfTheReleaseIsBackInReviewAfterAnAppeal) {
  const std::string appeal = core.store.insertRaw(
      core.m("Appeal"), "t1", {{"requestId", requestId}, {"status", "determined"}, {"determinationKind", "partial"}})["id"];
  const std::string original = storedFile("report.txt", "text/plain", "Report naming a witness.");
  const std::string id = assemble({storedFile("kept.txt", "text/plain", "Kept."), original});
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  // Sets the state and the mark of the appeal together. The mark is thus still there when the file
  // is cleared at the end, so it is the state and not the mark that blocks publishing.
  auto reopen = [&](const char* state) {
    core.store.update(core.m("FileNode"), "t1", {{"id", original}, {"state", state}, {"reopenedByAppealId", appeal}}, nullptr);
  };
  const json publish = {{"releaseId", id}, {"publish", true}};
  const std::string refused = "this release can't be published while its files are back in review after an appeal";
  // Both states in which a decision is still due are tried. One such file is enough to block the
  // release, although the other file in it is cleared.
  for (const char* waiting : {"internal_pending_review", "needs_redaction"}) {
    reopen(waiting);
    EXPECT_EQ(refusal([&] { core.call(rao, "publishToLibrary", publish); }), refused) << waiting;
  }
  // withdrawing is always possible; once decided again the release may be published
  core.call(rao, "publishToLibrary", {{"releaseId", id}, {"publish", false}});
  // The withdrawal above ran while the file was still at "needs_redaction" and was not refused.
  // With the state cleared, the same publish call as before now succeeds.
  reopen("cleared");
  EXPECT_EQ(core.call(rao, "publishToLibrary", publish)["publishedToLibrary"], true);
}

TEST_F(Releases, PressingForTheRecordsAgainOrReopeningTheLinkIsOneDownloadAnotherWayInIsAnother) {
  const std::string id = assemble({storedFile("minutes.txt", "text/plain", "Minutes.")});
  core.call(rao, "markReleaseSent", {{"releaseId", id}});
  core.call(rao, "sendReleaseLink", {{"op", "issue"}, {"releaseId", id}, {"email", "pat@example.org"}});
  std::smatch m;
  const std::string mail = core.lastMail();
  ASSERT_TRUE(std::regex_search(mail, m, std::regex("/release-review\\?s=([A-Za-z0-9_-]+)&k=([A-Za-z0-9_-]+)")));
  // Three openings of one link count as one download.
  for (int i = 0; i < 3; ++i)
    core.call(publicKey, "getReleaseReview", {{"op", "view"}, {"token", m[1].str()}, {"redeemSecret", m[2].str()}});
  EXPECT_EQ(package(id)["downloadCount"], 1);
  // The status page is switched on only now, after the package went out, so it becomes a second
  // way to the same release.
  svc::addTenant(core.store, "t1", "Town");
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"requesterStatusPageEnabled", true}}, nullptr);
  for (int i = 0; i < 2; ++i)
    core.call(publicKey, "getPublicReleaseDownload",
              {{"slug", "t1"}, {"displayId", "REQ-2026-0101"}, {"requesterEmail", "pat@example.org"}});
  // Five calls in all, three through the link and two through the status page, make two downloads:
  // one for each way in.
  EXPECT_EQ(package(id)["downloadCount"], 2);
}

}  // namespace
}  // namespace ledgrove::svctest
