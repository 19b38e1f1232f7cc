/*
 * Checks signed object addresses and the storage they open, first with a bare signer and then
 * through records created by GraphQL mutations. A record's declared size, type and hash go into a
 * signed upload address; the storage judges the request head against that address, and then the
 * body that was written to a temporary path. The Storage fixture supplies two tenants, a request
 * and a work order in progress, and its helpers cover creating a record, asking for its address
 * and sending the bytes. The order matters: a record must exist before its address, and admitPut
 * must succeed before finishPut. Refusals are checked by their status or message, and often by
 * counting the files left on disk as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "core/util.h"
#include "fixture.h"
#include "storage/presign.h"

using namespace ledgrove;
using nlohmann::json;
using svc::GrantVerdict;
using svc::ObjectGrant;
using svctest::Core;
using svctest::firstError;

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef-signing";

// The unaltered grant behind the signer cases. Size 5 and the checksum both describe "hello", and
// the expiry is a fixed second after the fixed `now` the test uses, so the result does not depend
// on the clock.
ObjectGrant putGrant() {
  ObjectGrant g;
  g.method = "PUT";
  g.key = "tenant/tA/files/f1";
  g.contentType = "application/pdf";
  g.checksum = svc::base64Encode(svc::sha256("hello"));
  g.size = 5;
  g.expires = 2'000'000'000;
  return g;
}

// Takes the query by value, so the caller's signed original stays intact and can be altered again
// for another case. The parameter must be present in the query; an empty value keeps `name=` with
// nothing after it.
std::string replaceParam(std::string q, const std::string& name, const std::string& value) {
  auto at = q.find(name + "=");
  auto end = q.find('&', at);
  // The replaced length runs from after the "=" to the next "&", or to the end of the query for
  // the last parameter. In "size=5&exp=9" with name "size", at is 0 and end is 6, so 6 - 0 - 4 - 1
  // = 1 character is replaced.
  return q.replace(at + name.size() + 1, (end == std::string::npos ? q.size() : end) - at - name.size() - 1, value);
}

// The untouched query has to verify first; otherwise the refusals below could come from a broken
// signer instead of from what each row changes.
TEST(PresignedAddress, VerifiesOnlyWhatWasSigned) {
  svc::UrlSigner signer(kKey);
  const auto g = putGrant();
  const std::string q = signer.query(g);
  const std::int64_t now = 1'900'000'000;
  auto ok = signer.verify("PUT", g.key, q, now);
  ASSERT_EQ(ok.verdict, GrantVerdict::Ok);
  EXPECT_EQ(ok.grant.contentType, "application/pdf");
  EXPECT_EQ(ok.grant.checksum, g.checksum);
  EXPECT_EQ(ok.grant.size, 5u);

  // `method` and `key` are what the request itself would carry, while `query` is the signed part
  // as presented, so a row can make the two disagree.
  struct Case {
    const char* name;
    std::string method, key, query;
    std::int64_t now;
    GrantVerdict expected;
  };
  // The verdicts tell apart three kinds of refusal. Rewriting `m` breaks the signature, but an
  // intact PUT query used for a GET is WrongMethod. A repeated, unknown or absent parameter, or a
  // key with "..", is Malformed. The expired row keeps a good signature and moves the clock one
  // second past the expiry.
  const Case cases[] = {
      {"other object key", "PUT", "tenant/tA/files/f2", q, now, GrantVerdict::BadSignature},
      {"other tenant in the key", "PUT", "tenant/tB/files/f1", q, now, GrantVerdict::BadSignature},
      {"changed content type", "PUT", g.key, replaceParam(q, "ct", "text%2Fhtml"), now, GrantVerdict::BadSignature},
      {"dropped checksum", "PUT", g.key, replaceParam(q, "sum", ""), now, GrantVerdict::BadSignature},
      {"larger size", "PUT", g.key, replaceParam(q, "size", "6"), now, GrantVerdict::BadSignature},
      {"extended expiry", "PUT", g.key, replaceParam(q, "exp", "2000000001"), now, GrantVerdict::BadSignature},
      {"forged signature", "PUT", g.key, replaceParam(q, "sig", "AAAA"), now, GrantVerdict::BadSignature},
      {"method rewritten in the query", "GET", g.key, replaceParam(q, "m", "GET"), now, GrantVerdict::BadSignature},
      {"used with another method", "GET", g.key, q, now, GrantVerdict::WrongMethod},
      {"expired", "PUT", g.key, q, g.expires + 1, GrantVerdict::Expired},
      {"repeated parameter", "PUT", g.key, q + "&ct=text%2Fhtml", now, GrantVerdict::Malformed},
      {"unknown parameter", "PUT", g.key, q + "&x=1", now, GrantVerdict::Malformed},
      {"no signature", "PUT", g.key, q.substr(0, q.find("&sig=")), now, GrantVerdict::Malformed},
      {"path escape in the key", "PUT", "tenant/tA/../tB/files/f1", q, now, GrantVerdict::Malformed},
  };
  for (const auto& c : cases) EXPECT_EQ(signer.verify(c.method, c.key, c.query, c.now).verdict, c.expected) << c.name;
  // Same method, key, query and time under a different secret: the signature has to depend on the
  // signer's key and not just on the signed fields.
  EXPECT_EQ(svc::UrlSigner("another-key-0123456789abcdef-0123456").verify("PUT", g.key, q, now).verdict,
            GrantVerdict::BadSignature);
}

TEST(PresignedAddress, KeysAndEncodings) {
  EXPECT_TRUE(svc::isValidObjectKey("tenant/t-1/files/3f2a.b_c"));
  // Each entry breaks one shape rule: empty key, leading, trailing or doubled slash, dot segments,
  // a space, percent signs, a backslash. Percent escapes are refused as they stand, not decoded
  // and then judged.
  for (const char* bad : {"", "/a", "a/", "a//b", "a/../b", "./a", "a/b c", "a/%2e%2e", "a\\b"})
    EXPECT_FALSE(svc::isValidObjectKey(bad)) << bad;
  // The digest's text contains "+", "/" and a closing "=", so this also pins the standard base64
  // alphabet with padding, not the URL variant.
  EXPECT_EQ(svc::base64Encode(svc::sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  // the published HMAC-SHA-256 vector ("Jefe"), the signatures' primitive
  EXPECT_EQ(svc::hexEncode(svc::hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const svc::HmacSha256 jefe("Jefe");
  for (int i = 0; i < 2; ++i)  // the prepared key signs again and again, unchanged
    EXPECT_EQ(svc::hexEncode(jefe.sign("what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // The prepared key and the one-shot function must agree, also after the prepared key has already
  // signed other text.
  EXPECT_EQ(jefe.sign("other"), svc::hmacSha256("Jefe", "other"));
  // The sample mixes a space, a slash, a literal plus and a multi-byte letter. The plus survives
  // only if the encoder escapes it, because decoding with `true` turns a bare "+" into a space.
  EXPECT_EQ(*svc::percentDecode(svc::percentEncode("a b/c+d=é"), true), "a b/c+d=é");
  EXPECT_EQ(*svc::percentDecode("a+b%2B", true), "a b+");
  EXPECT_EQ(*svc::percentDecode("a+b%2B", false), "a+b+");  // paths keep "+"
  // An escape cut short after one hex digit yields no value at all, not a partly decoded string.
  EXPECT_FALSE(svc::percentDecode("%4", true));
}

// Alice and Bob hold the same role in different tenants, so when Bob is refused something Alice
// may do, the tenant is what differs. Each test gets its own fixture object and so its own Core
// and ids.
class Storage : public ::testing::Test {
 protected:
  Core core;
  svc::Principal alice = Core::user("tA", "alice");
  svc::Principal bob = Core::user("tB", "bob");
  std::string requestId;
  std::string workOrderId;

  void SetUp() override {
    alice.roles = {"rao"};
    bob.roles = {"rao"};
    requestId = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}})["id"];
    // made by routing and started, as records are uploaded only into work in progress
    core.store.insertRaw(core.m("Department"), "tA", {{"id", "d1"}, {"name", "Clerk"}, {"slug", "clerk"}});
    // The work order comes from the routing mutation, and the returned id feeds the two
    // transitions below. They must run in this order, since each names the status the one before
    // it left.
    workOrderId = core.call(alice, "routeRequest", {{"requestId", requestId}, {"deptId", "d1"}, {"sequence", 1}})["id"];
    for (const auto& [from, to] : {std::pair{"routed", "acknowledged"}, std::pair{"acknowledged", "in_progress"}})
      core.call(alice, "transitionWorkOrder", {{"workOrderId", workOrderId}, {"expectedStatus", from}, {"to", to}});
  }

  // Creates a record as Alice whose size and hash describe `content`. Entries in `extra` overwrite
  // the defaults or add to them: a null contentHash declares no hash, and workOrderId is sent only
  // when given. The whole reply is returned, errors included, so callers can check refusals too.
  json createFile(const std::string& content, json extra = json::object()) {
    json vars = {{"requestId", requestId},
                 {"name", "minutes.pdf"},
                 {"contentType", "application/pdf"},
                 {"size", content.size()},
                 {"contentHash", svc::hexEncode(svc::sha256(content))}};
    vars.update(extra);
    auto r = core.run(alice,
                      "mutation ($requestId: ID!, $workOrderId: ID, $name: String!, $contentType: String, $size: Int!,"
                      " $contentHash: String, $channel: String) { createFileNode(requestId: $requestId,"
                      " workOrderId: $workOrderId, name: $name, contentType: $contentType, size: $size,"
                      " contentHash: $contentHash, channel: $channel) { id state uploadedBy } }",
                      vars);
    return r;
  }

  // The mutation returns its answer as JSON text inside a string, hence the second parse. A
  // refusal becomes an object holding just "error", so a caller reads either `url` or `error` from
  // the same kind of value.
  json uploadUrl(const svc::Principal& who, const std::string& id) {
    auto r = core.run(who, "mutation ($id: ID!) { getFileUploadUrl(fileNodeId: $id) }", {{"id", id}});
    if (r["data"]["getFileUploadUrl"].is_null()) return {{"error", firstError(r)}};
    return json::parse(r["data"]["getFileUploadUrl"].get<std::string>());
  }

  // Sends a PUT through the storage the way the service does: header first, then the body.
  svc::ObjectAnswer put(const std::string& url, const std::string& body, const std::string& type,
                        std::optional<std::string> checksum) {
    // The signed target starts at "/objects/", so scheme and host are dropped. The declared length
    // is always the body's real size here; a size mismatch in a test is therefore one between the
    // body and the record.
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), type, checksum, body.size()};
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    // A refusal on the head ends the upload before any body is written. Otherwise the body goes to
    // the temporary path the storage chose, and finishPut judges it there.
    if (auto* refused = std::get_if<svc::ObjectAnswer>(&admitted)) return *refused;
    auto& pending = std::get<svc::PendingPut>(admitted);
    svc::writeFile(pending.temp, body);
    return core.objects.finishPut(pending);
  }

  // Counts part files in "tmp" as well as objects in "data", so a refused upload that left its
  // temporary file behind would show up too.
  std::size_t storedFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(core.objects.root() / "data")) ++n;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(core.objects.root() / "tmp")) ++n;
    return n;
  }
};

TEST_F(Storage, UploadOnceThenDownloadWithSafeHeaders) {
  auto created = createFile("hello", {{"workOrderId", workOrderId}});
  ASSERT_FALSE(created.contains("errors")) << created.dump();
  const std::string id = created["data"]["createFileNode"]["id"];
  EXPECT_EQ(created["data"]["createFileNode"]["state"], "internal_pending_review");
  EXPECT_EQ(created["data"]["createFileNode"]["uploadedBy"], "user:alice");
  // Creating the record should log exactly one upload event, and its ids must point back to this
  // file and the work order it was created for.
  svc::PageRequest uploads;
  uploads.filter = {{"type", {{"eq", "file.uploaded"}}}};
  auto events = core.store.list(core.m("Event"), "tA", uploads);
  ASSERT_EQ(events.rows.size(), 1u);
  EXPECT_EQ(events.rows[0]["type"], "file.uploaded");
  EXPECT_EQ(events.rows[0]["fileNodeId"], id);
  EXPECT_EQ(events.rows[0]["workOrderId"], workOrderId);

  auto grant = uploadUrl(alice, id);
  EXPECT_EQ(grant["checksumSha256"], svc::base64Encode(svc::sha256("hello")));
  const std::string url = grant["url"];
  // rfind with position 0 can match only at the start, so this is a prefix test: the key in the
  // address is built from the tenant and the record's id.
  EXPECT_EQ(url.rfind("https://127.0.0.1:9/objects/tenant/tA/files/" + id + "?", 0), 0u) << url;
  auto ok = put(url, "hello", "application/pdf", grant["checksumSha256"].get<std::string>());
  EXPECT_EQ(ok.status, 200u) << ok.body;
  // the bytes sit under a name of the service's choosing, never the client's
  for (const auto& e : std::filesystem::directory_iterator(core.objects.root() / "data")) {
    EXPECT_EQ(e.path().filename().string().size(), 32u);
    EXPECT_EQ(svc::readFile(e.path()), "hello");
  }
  // The address is still signed and unexpired, yet the second upload answers 409: a record takes
  // its bytes once. Asking for a fresh address is refused for the same reason.
  auto replay = put(url, "hello", "application/pdf", grant["checksumSha256"].get<std::string>());
  EXPECT_EQ(replay.status, 409u);
  EXPECT_NE(uploadUrl(alice, id)["error"].get<std::string>().find("already stored"), std::string::npos);

  auto dl = core.run(alice, "mutation ($id: ID!) { getFileRenderUrl(fileNodeId: $id, renderKind: \"download\") }", {{"id", id}});
  auto answer = json::parse(dl["data"]["getFileRenderUrl"].get<std::string>());
  EXPECT_EQ(answer["watermarked"], false);
  const std::string getUrl = answer["url"];
  svc::ObjectRequestHead head{"GET", getUrl.substr(getUrl.find("/objects/")), "", std::nullopt, std::nullopt};
  auto got = core.objects.get(head, svc::unixNow());
  ASSERT_EQ(got.status, 200u) << got.body;
  EXPECT_EQ(svc::readFile(got.file).value_or(""), "hello");
  // As a map, the headers can be looked up by name. A header that was not sent reads as an empty
  // string and fails its comparison instead of throwing.
  std::map<std::string, std::string> headers(got.headers.begin(), got.headers.end());
  EXPECT_EQ(headers["Content-Disposition"], "attachment; filename=\"minutes.pdf\"; filename*=UTF-8''minutes.pdf");
  EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(headers["Content-Security-Policy"], "sandbox; default-src 'none'");
  // a download address does not take an upload, nor an upload address a download
  EXPECT_EQ(put(getUrl, "x", "application/pdf", std::nullopt).status, 403u);
  // The same GET head now carries the upload address, the reverse of the check just above: the
  // signed method binds the address in both directions.
  head.target = url.substr(url.find("/objects/"));
  EXPECT_EQ(core.objects.get(head, svc::unixNow()).status, 403u);
}

TEST_F(Storage, RefusedBodiesStoreNothing) {
  struct Case {
    const char* name;
    std::string body;
    std::string type;
    // An empty string means that no header is sent at all; any other text is sent as it stands.
    std::optional<std::string> checksum;  // nullopt: the issued one
    bool tamper;
    unsigned status;
  };
  const std::string wrongSum = svc::base64Encode(svc::sha256("other"));
  const Case cases[] = {
      {"body differs from the recorded hash", "hellp", "application/pdf", std::nullopt, false, 400},
      {"checksum header differs from the issued one", "hello", "application/pdf", wrongSum, false, 400},
      {"no checksum header although one was issued", "hello", "application/pdf", std::string(), false, 400},
      {"body over the declared size", "hello!", "application/pdf", std::nullopt, false, 413},
      {"body under the declared size", "hell", "application/pdf", std::nullopt, false, 400},
      {"other content type", "hello", "text/html", std::nullopt, false, 403},
      {"tampered address", "hello", "application/pdf", std::nullopt, true, 403},
  };
  // Each case gets its own record and address, so no refusal can be caused by an earlier row.
  for (const auto& c : cases) {
    auto created = createFile("hello");
    const std::string id = created["data"]["createFileNode"]["id"];
    auto grant = uploadUrl(alice, id);
    std::string url = grant["url"];
    // "/files/" is seven characters long, so the replacement starts exactly at the record's id.
    // The key changes while the signature does not, which has to give 403.
    if (c.tamper) url.replace(url.find("/files/") + 7, id.size(), "someone-else");
    // Unpacks the three meanings of `checksum`: nullopt sends the issued sum, an empty string
    // sends none, and a wrong sum goes out unchanged.
    std::optional<std::string> sum =
        c.checksum ? (c.checksum->empty() ? std::nullopt : c.checksum) : std::optional<std::string>(grant["checksumSha256"]);
    auto answer = put(url, c.body, c.type, sum);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    // The count stays zero over the whole loop because every row is refused, so a file left by any
    // of them would fail here.
    EXPECT_EQ(storedFiles(), 0u) << c.name;
  }
}

TEST_F(Storage, ChecksumHeaderIsCheckedEvenWithoutARecordedHash) {
  // The nulls replace the helper's defaults, so the record has neither hash nor type and the
  // address carries no checksum to compare with.
  auto created = createFile("abc", {{"contentHash", nullptr}, {"contentType", nullptr}});
  const std::string id = created["data"]["createFileNode"]["id"];
  auto grant = uploadUrl(alice, id);
  EXPECT_FALSE(grant.contains("checksumSha256"));
  // With no recorded hash, the header is still compared with the body: the sum of "abd" does not
  // fit "abc". The refusal does not use up the address, as the same one succeeds below with the
  // right sum.
  EXPECT_EQ(put(grant["url"], "abc", "", svc::base64Encode(svc::sha256("abd"))).status, 400u);
  EXPECT_EQ(storedFiles(), 0u);
  EXPECT_EQ(put(grant["url"], "abc", "application/octet-stream", svc::base64Encode(svc::sha256("abc"))).status, 200u);
}

TEST_F(Storage, OneLimitForEveryUpload) {
  // One byte over the limit is refused when the record is created, before any address exists.
  auto refused = createFile("", {{"size", std::int64_t(svc::ObjectStorage::kMaxObjectBytes) + 1}});
  EXPECT_NE(firstError(refused).find("512 MiB"), std::string::npos);
  // an address without a declared size still stops at the limit, on the header
  svc::ObjectGrant g;
  // Signed here with the storage's own signer and with no size set, so the address is genuine and
  // declares no size. The 413 can then come only from the general limit, and it arrives from
  // admitPut, before a body is written.
  g.method = "PUT";
  g.key = "tenant/tA/files/unbounded";
  g.expires = svc::unixNow() + 60;
  svc::ObjectRequestHead head{"PUT", "/objects/" + g.key + "?" + core.objects.signer().query(g), "", std::nullopt,
                              svc::ObjectStorage::kMaxObjectBytes + 1};
  auto admitted = core.objects.admitPut(head, svc::unixNow());
  ASSERT_TRUE(std::holds_alternative<svc::ObjectAnswer>(admitted));
  EXPECT_EQ(std::get<svc::ObjectAnswer>(admitted).status, 413u);
  // a record declared empty takes an empty body and nothing more
  auto empty = createFile("", {{"contentHash", nullptr}});
  const std::string emptyUrl = uploadUrl(alice, empty["data"]["createFileNode"]["id"])["url"];
  // A size of zero has to appear in the address. Were it dropped as if unset, the record would
  // count as having no declared size, and the non-empty body below would not be over it.
  EXPECT_NE(emptyUrl.find("&size=0"), std::string::npos);
  EXPECT_EQ(put(emptyUrl, "not empty", "application/pdf", std::nullopt).status, 413u);
  EXPECT_EQ(put(emptyUrl, "", "application/pdf", std::nullopt).status, 200u);
}

TEST_F(Storage, CreateFileNodeChecksItsArguments) {
  // One request in Alice's own tenant and one in Bob's, so that a foreign tenant and a mismatched
  // work order are told apart: the work order belongs to the fixture's request, not to this one.
  const std::string otherRequest = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}})["id"];
  const std::string theirs = core.store.insertRaw(core.m("Request"), "tB", {{"status", "intake"}})["id"];
  struct Case {
    const char* name;
    json extra;
    const char* error;
  };
  const Case cases[] = {
      {"request of another tenant", {{"requestId", theirs}}, "not found"},
      {"work order of another request", {{"requestId", otherRequest}, {"workOrderId", workOrderId}}, "another request"},
      {"blank name", {{"name", "  "}}, "needs a name"},
      {"negative size", {{"size", -1}}, "negative"},
      {"hash that is not SHA-256", {{"contentHash", "abc"}}, "SHA-256"},
      {"content type with a line break", {{"contentType", "text/plain\r\nX-Evil: 1"}}, "content type"},
      {"a service-only channel", {{"channel", "container"}}, "channel"},
  };
  // Every row starts from valid defaults and spoils one thing, and the expected fragment names it,
  // so a refusal for some other reason fails the case.
  for (const auto& c : cases) EXPECT_NE(firstError(createFile("x", c.extra)).find(c.error), std::string::npos) << c.name;
  // The refusals must also leave no row behind, not just answer with an error.
  EXPECT_EQ(core.store.list(core.m("FileNode"), "tA", {}).rows.size(), 0u);
}

TEST_F(Storage, DiscardNeedsTheStateLastSeen) {
  auto created = createFile("hello");
  const std::string id = created["data"]["createFileNode"]["id"];
  const char* q =
      "mutation ($id: ID!, $s: String!, $to: String!) { transitionFileNode(fileId: $id, expectedState: $s, to: $to) }";
  // a file whose bytes never arrived cannot be cleared
  EXPECT_NE(
      firstError(core.run(alice, q, {{"id", id}, {"s", "internal_pending_review"}, {"to", "cleared"}})).find("no stored bytes"),
      std::string::npos);
  // The record is really in internal_pending_review, so a caller who claims to have seen "cleared"
  // is turned away even though the discard itself would be allowed.
  EXPECT_NE(firstError(core.run(alice, q, {{"id", id}, {"s", "cleared"}, {"to", "discarded"}})).find("ConditionalCheckFailed"),
            std::string::npos);
  // Bob states the correct state and still gets "not found", an answer that does not tell another
  // tenant that the record exists.
  EXPECT_NE(firstError(core.run(bob, q, {{"id", id}, {"s", "internal_pending_review"}, {"to", "discarded"}})).find("not found"),
            std::string::npos);
  auto ok = core.run(alice, q, {{"id", id}, {"s", "internal_pending_review"}, {"to", "discarded"}});
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  auto row = core.store.get(core.m("FileNode"), "tA", id);
  EXPECT_EQ((*row)["state"], "discarded");
  EXPECT_EQ((*row)["decidedBy"], "user:alice");
  // Repeats the request that just succeeded. The state has moved on to discarded, so the expected
  // state no longer matches and the second call changes nothing.
  EXPECT_NE(firstError(core.run(alice, q, {{"id", id}, {"s", "internal_pending_review"}, {"to", "discarded"}}))
                .find("ConditionalCheckFailed"),
            std::string::npos);
  // a discarded record takes no upload, and an address issued before the discard is refused
  EXPECT_NE(uploadUrl(alice, id)["error"].get<std::string>().find("pending review"), std::string::npos);
}

TEST_F(Storage, AddressIssuedBeforeDiscardIsRefused) {
  auto created = createFile("hello");
  const std::string id = created["data"]["createFileNode"]["id"];
  auto grant = uploadUrl(alice, id);
  core.run(alice, "mutation { transitionFileNode(fileId: \"" + id +
                      "\", expectedState: \"internal_pending_review\", to: \"discarded\") }");
  // The address was valid when issued and nothing in it has changed; the 409 shows that the
  // record's state is looked up at upload time and not just the signature.
  EXPECT_EQ(put(grant["url"], "hello", "application/pdf", grant["checksumSha256"].get<std::string>()).status, 409u);
  EXPECT_EQ(storedFiles(), 0u);
}

TEST_F(Storage, TwoUploadsAdmittedAtOnceStoreOnce) {
  const std::string id = createFile("hello")["data"]["createFileNode"]["id"];
  auto grant = uploadUrl(alice, id);
  const std::string url = grant["url"];
  svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), "application/pdf",
                              grant["checksumSha256"].get<std::string>(), 5};
  // both pass the header check before either body has been judged
  auto first = core.objects.admitPut(head, svc::unixNow());
  auto second = core.objects.admitPut(head, svc::unixNow());
  ASSERT_TRUE(std::holds_alternative<svc::PendingPut>(first));
  ASSERT_TRUE(std::holds_alternative<svc::PendingPut>(second));
  std::vector<svc::PendingPut> puts{std::get<svc::PendingPut>(first), std::get<svc::PendingPut>(second)};
  for (const auto& p : puts) svc::writeFile(p.temp, "hello");
  // Sized beforehand so that each thread writes its own element and the vector never reallocates;
  // no lock is needed.
  std::vector<unsigned> statuses(2);
  {
    // A jthread joins when destroyed, so the closing brace of this block waits for both uploads.
    // Reading the statuses before that would be a data race.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < puts.size(); ++i)
      threads.emplace_back([&, i] { statuses[i] = core.objects.finishPut(puts[i]).status; });
  }
  // Either thread may win, so sorting makes the comparison independent of the order: one 200 and
  // one 409.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<unsigned>{200, 409}));
  EXPECT_EQ(storedFiles(), 1u);  // the loser's bytes are gone, the winner's kept
}

// A disk or database that fails between the body's arrival and its record: the upload
// answers its error, leaves no bytes or row behind, and the address can be used again.
TEST_F(Storage, DiskFailuresAnswerAndLeaveNoHalfWrittenObject) {
  namespace fs = std::filesystem;
  const fs::path data = core.objects.root() / "data";
  auto renameTable = [&](const char* from, const char* to) {
    core.pool.acquire()->exec(std::string("ALTER TABLE ") + from + " RENAME TO " + to);
  };
  struct Case {
    const char* name;
    // `breakIt` runs after the body is written and before finishPut, and `mend` right after
    // finishPut. Each mend has to undo its break completely, because the retry uses the same
    // storage and database.
    std::function<void(const svc::PendingPut&)> breakIt;
    std::function<void()> mend;
    const char* message;
  };
  const Case cases[] = {
      {"part file lost before it was read back", [](const svc::PendingPut& p) { fs::remove(p.temp); }, [] {},
       "could not be read back"},
      {"no room for the object",
       [&](const svc::PendingPut&) {
         // With the directory moved aside and a plain file standing at its path, nothing can be
         // created beneath it, so storing the object fails without having to fill a disk.
         fs::rename(data, data.string() + ".away");
         svc::writeFile(data, "not a directory");
       },
       [&] {
         // The plain file must go first, since a directory cannot be renamed onto an existing
         // file.
         fs::remove(data);
         fs::rename(data.string() + ".away", data);
       },
       "could not be stored"},
      {"object could not be recorded", [&](const svc::PendingPut&) { renameTable("objects", "objects_away"); },
       [&] { renameTable("objects_away", "objects"); }, "could not be stored"},
  };
  // Each case ends with one successful retry, so the expected count is 0, 1 and 2 after the
  // failures and 3 at the end.
  std::size_t stored = 0;  // the retries' objects
  for (const auto& c : cases) {
    const std::string id = createFile("hello")["data"]["createFileNode"]["id"];
    auto grant = uploadUrl(alice, id);
    const std::string url = grant["url"], sum = grant["checksumSha256"];
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), "application/pdf", sum, 5};
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    ASSERT_TRUE(std::holds_alternative<svc::PendingPut>(admitted)) << c.name;
    const auto& pending = std::get<svc::PendingPut>(admitted);
    svc::writeFile(pending.temp, "hello");
    c.breakIt(pending);
    svc::ObjectAnswer answer;
    EXPECT_NO_THROW(answer = core.objects.finishPut(pending)) << c.name;
    // Mending comes before the checks because they need the storage whole: storedFiles lists the
    // data directory, and the lookup and the retry come after it.
    c.mend();
    EXPECT_EQ(answer.status, 500u) << c.name;
    EXPECT_NE(answer.body.find(c.message), std::string::npos) << c.name << ": " << answer.body;
    EXPECT_EQ(storedFiles(), stored) << c.name;
    EXPECT_FALSE(core.objects.find(svc::ObjectStorage::fileKey("tA", id))) << c.name;
    // The very same address is used again, so a failed attempt must not have marked the record or
    // the address as spent.
    EXPECT_EQ(put(url, "hello", "application/pdf", sum).status, 200u) << c.name;
    EXPECT_EQ(storedFiles(), ++stored) << c.name;
  }
}

// The second call must return the stored key. A new one would invalidate every address signed with
// the first.
TEST(ObjectSigningKey, IsCreatedOwnerOnlyAndKept) {
  svctest::TempDir dir;
  const std::string first = svc::loadOrCreateObjectKey(dir.path() / "keys");
  EXPECT_EQ(svc::loadOrCreateObjectKey(dir.path() / "keys"), first);
  auto perms = std::filesystem::status(dir.path() / "keys" / "object-signing.key").permissions();
  // The mask keeps the nine read, write and execute bits, and the comparison is exact: mode 0600
  // passes, while 0640 or 0700 would fail.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
