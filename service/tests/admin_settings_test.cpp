// The administration area's settings writes: each settings field is checked by the service
// as the desk checks it, and letterhead and portal images go up through one bound address
// and are read back at a public one.
#include <gtest/gtest.h>

#include "core/util.h"
#include "fixture.h"
#include "ops/admin/handlers.h"

using namespace ledgrove;
using nlohmann::json;
using svctest::Core;
using svctest::firstError;

namespace {

// The reply fields hardly matter to most tests; what counts is whether the mutation reports an
// error.
const char* kUpdate = "mutation ($in: UpdateTenantInput!) { updateTenant(input: $in) { id reminderApproachingDays timezone } }";
const char* kBranding =
    "mutation ($k: String!, $t: String!, $s: Int!) { getBrandingUploadUrl(kind: $k, contentType: $t, size: $s) }";

// Each test gets a fresh Core holding one tenant, tA, and two callers in it who differ in role.
// The helpers go through the same GraphQL mutations and object-store calls for both callers, so a
// refusal can be pinned to the input or to the role.
class AdminSettings : public ::testing::Test {
 protected:
  Core core;
  // Built by a lambda called on the spot, because the roles are assigned after Core::user returns.
  svc::Principal admin = [] {
    auto p = Core::user("tA", "admin1");
    p.roles = {"tenant-admin"};
    return p;
  }();
  svc::Principal rao = [] {
    auto p = Core::user("tA", "rao1");
    p.roles = {"rao"};
    return p;
  }();

  // The tenant row starts with only an id and a name, so a setting found on it later was written
  // by the test.
  void SetUp() override { core.store.insertRaw(core.m("Tenant"), "tA", {{"id", "tA"}, {"name", "Village A"}}); }

  // Returns the first error's text, or an empty string when the save was accepted. fields is taken
  // by value, so adding the id leaves the caller's object alone.
  std::string update(const svc::Principal& who, json fields) {
    fields["id"] = "tA";
    return firstError(core.run(who, kUpdate, {{"in", fields}}));
  }

  // The mutation answers with JSON packed in a string, parsed here into an object. A refusal
  // leaves that field null and comes back as an object with only "error", so callers can look at
  // either outcome the same way.
  json brandingUrl(const svc::Principal& who, const std::string& kind, const std::string& type, std::int64_t size) {
    auto r = core.run(who, kBranding, {{"k", kind}, {"t", type}, {"s", size}});
    if (r["data"]["getBrandingUploadUrl"].is_null()) return {{"error", firstError(r)}};
    return json::parse(r["data"]["getBrandingUploadUrl"].get<std::string>());
  }

  // Plays an upload in the store's two stages. admitPut judges the head alone, meaning path, type
  // and declared length, and yields either a refusal or a pending upload; only then is the body
  // written to the pending temp file and finishPut called. The host part is cut off because the
  // store works on the path from /objects/ onward.
  svc::ObjectAnswer put(const std::string& url, const std::string& body, const std::string& type) {
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), type, std::nullopt, body.size()};
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    if (auto* refused = std::get_if<svc::ObjectAnswer>(&admitted)) return *refused;
    auto& pending = std::get<svc::PendingPut>(admitted);
    svc::writeFile(pending.temp, body);
    return core.objects.finishPut(pending);
  }

  // Reads with no content type or length, as a plain GET sends none. The answer carries a file
  // path in place of the bytes.
  svc::ObjectAnswer get(const std::string& url) {
    svc::ObjectRequestHead head{"GET", url.substr(url.find("/objects/")), "", std::nullopt, std::nullopt};
    return core.objects.get(head, svc::unixNow());
  }
};

TEST_F(AdminSettings, EachSettingsFieldIsCheckedAsTheDeskChecksIt) {
  // error is a fragment looked for anywhere in the message, so a case may quote just the telling
  // part.
  struct Case {
    const char* name;
    json fields;
    const char* error;
  };
  // Cases sit just outside a limit where there is one: lead days 0 and 31 around 1–30, hour 24, a
  // 201-character name against 200. The pairs of business hours also show that times are compared
  // as times, since "9:00" and "09:00" count as equal and are refused.
  const Case cases[] = {
      {"reminder lead 0", {{"reminderApproachingDays", 0}}, "approaching-reminder lead must be 1–30 business days"},
      {"reminder lead 31", {{"reminderApproachingDays", 31}}, "approaching-reminder lead must be 1–30 business days"},
      {"unknown zone", {{"timezone", "Mars/Olympus"}}, "\"Mars/Olympus\" is not a recognized time zone"},
      {"zone that climbs out", {{"timezone", "../../etc/passwd"}}, "is not a recognized time zone"},
      {"hour 24", {{"businessHoursOpen", "24:00"}}, "business hours must be blank or HH:MM (e.g. 09:00)"},
      {"dotted hour", {{"businessHoursClose", "9.00"}}, "business hours must be blank or HH:MM (e.g. 09:00)"},
      {"closure word", {{"closureDays", {"2026-07-04", "July"}}}, "not a valid AWSDate"},
      {"no tier", {{"escalationChainJson", R"({"v":1,"tiers":[],"repeatDays":1})"}}, "escalation chain needs at least one tier"},
      {"shared day",
       {{"escalationChainJson",
         R"({"v":1,"tiers":[{"overdueDays":3,"roles":["rao"]},{"overdueDays":3,"roles":["rao"]}],"repeatDays":1})"}},
       "two escalation tiers share day 3"},
      {"no recipient",
       {{"escalationChainJson", R"({"v":1,"tiers":[{"overdueDays":0,"roles":[],"ccSupervisor":false}],"repeatDays":1})"}},
       "every escalation tier needs at least one recipient"},
      {"repeat 400",
       {{"escalationChainJson", R"({"v":1,"tiers":[{"overdueDays":0,"roles":["rao"]}],"repeatDays":400})"}},
       "escalation repeat cadence must be 1–90 days"},
      {"negative fee",
       {{"feeScheduleJson", R"({"postagePerItemCents":-1})"}},
       "fee schedule postagePerItemCents must be a non-negative number"},
      {"duplicate intake key",
       {{"intakeFieldsJson",
         R"({"v":1,"fields":[{"key":"phone","label":"Phone","type":"text"},{"key":"phone","label":"Cell","type":"text"}]})"}},
       "two fields share the key \"phone\""},
      {"nested repeat",
       {{"intakeFieldsJson", R"({"v":1,"fields":[{"key":"code","label":"Code","type":"text","pattern":"^(a+)+$"}]})"}},
       "validation pattern for \"Code\" repeats a part that itself repeats or offers a choice (like (a+)+), which can freeze the "
       "form"},
      {"intake fields not a list", {{"intakeFieldsJson", R"({"v":1,"fields":3})"}}, "intake fields must be a list"},
      {"select without options",
       {{"intakeFieldsJson", R"([{"key":"pick","label":"Pick","type":"select","options":[" "]}])"}},
       "select field \"Pick\" needs at least one option"},
      {"closing before opening",
       {{"businessHoursOpen", "17:00"}, {"businessHoursClose", "09:00"}},
       "business hours must close later than they open (e.g. 09:00 to 17:00)"},
      {"closing at opening",
       {{"businessHoursOpen", "9:00"}, {"businessHoursClose", "09:00"}},
       "business hours must close later than they open"},
      {"a day that does not exist",
       {{"closureDays", {"2026-07-04", "2026-02-30"}}},
       "closure days must be YYYY-MM-DD — got \"2026-02-30\""},
      {"unknown custody", {{"custodyMode", "cloud"}}, "file storage must be one of the offered choices — got \"cloud\""},
      {"retention not whole days",
       {{"retentionDays", "d45.5"}},
       "the delete-after time must be 30, 60 or 90 days — got \"d45.5\""},
      {"pale palette",
       {{"portalBrandingJson", R"({"v":1,"accentColor":"#f0e0a0"})"}},
       "Portal palette fails accessibility (WCAG AA): Accent color is too light against the page"},
      {"preview type", {{"supportedPreviewTypesJson", R"({"v":1,"types":["tiff"]})"}}, "preview types must be content types"},
      {"long letterhead name",
       {{"letterheadJson", json{{"agencyName", std::string(201, 'x')}}.dump()}},
       "agency name must be 200 characters"},
      {"script logo", {{"letterheadLogoJson", R"j({"url":"javascript:alert(1)"})j"}}, "letterhead logo must have a web address"},
      {"script contact link",
       {{"portalBrandingJson", R"j({"v":1,"contactUrl":"javascript:alert(1)"})j"}},
       "contactUrl must be an http or https address"},
      {"colour word", {{"portalBrandingJson", R"({"v":1,"brandColor":"red"})"}}, "brandColor must be a #rrggbb color"},
      {"not JSON", {{"feeScheduleJson", "{nope"}}, "not valid JSON"},
  };
  // The streamed text, with its second update call, is evaluated only when the check fails.
  for (const auto& c : cases)
    EXPECT_NE(update(admin, c.fields).find(c.error), std::string::npos) << c.name << ": " << update(admin, c.fields);
  // The two refused reminder values must have left nothing behind on the row.
  EXPECT_FALSE(core.store.get(core.m("Tenant"), "tA", "tA")->contains("reminderApproachingDays"));

  // The accepted counterpart, again at the edges: 2028-02-29 exists because 2028 is a leap year, a
  // repeat of 90 days is the highest allowed, and a tier with no roles passes because ccSupervisor
  // gives it a recipient. Null is accepted for a setting that was never stored.
  EXPECT_EQ(update(admin, {{"reminderApproachingDays", 5},
                           {"timezone", "America/Detroit"},
                           {"businessHoursOpen", "9:00"},
                           {"closureDays", {"2026-07-04", "2028-02-29"}},
                           {"escalationChainJson",
                            R"({"v":1,"tiers":[{"overdueDays":0,"roles":[],"ccSupervisor":true}],"repeatDays":90})"},
                           {"portalBrandingJson", nullptr}}),
            "");
  const json row = *core.store.get(core.m("Tenant"), "tA", "tA");
  EXPECT_EQ(row["reminderApproachingDays"], 5);
  EXPECT_EQ(row["timezone"], "America/Detroit");
  // a blank zone clears it
  EXPECT_EQ(update(admin, {{"timezone", nullptr}, {"businessHoursOpen", nullptr}}), "");
  // one hour sent alone is compared with the other as stored
  EXPECT_EQ(update(admin, {{"businessHoursOpen", "08:00"}, {"businessHoursClose", "16:00"}}), "");
  // Only the opening hour is sent, so 16:30 is judged against the stored closing hour of 16:00.
  EXPECT_NE(update(admin, {{"businessHoursOpen", "16:30"}}).find("must close later than they open"), std::string::npos);
  // Closing at 08:30 fits the stored opening of 08:00. It would be refused had the 16:30 above
  // been saved in spite of its error.
  EXPECT_EQ(update(admin, {{"businessHoursClose", "08:30"}}), "");
  // The value 3 is within range, so the role is what gets this refused.
  EXPECT_NE(update(rao, {{"reminderApproachingDays", 3}}).find("Not Authorized"), std::string::npos);
}

// Arriving Thursday 2026-12-17 at 10:00 in New York, the first reply is due 12-24; each kind of
// calendar change the settings make moves that stored date on every open request, and on nothing else.
TEST_F(AdminSettings, ACalendarChangeRecomputesTheStoredClockOfEveryOpenRequest) {
  // 15:00 UTC is 10:00 in New York in winter. Counting five business days from the day after gives
  // 18, 21, 22, 23 and 24 December.
  const std::string arrival = "2026-12-17T15:00:00.000Z";
  // Inserts a request whose stored clock is computed from the tenant as it stands, so it starts
  // out consistent and any later difference comes from a settings change. Returns the new row's
  // id.
  const auto onTheClock = [&](const char* status) {
    const json tenant = *core.store.get(core.m("Tenant"), "tA", "tA");
    const json state = svc::computeRequestClock(tenant, arrival, json::array(), 0);
    return core.store
        .insertRaw(core.m("Request"), "tA",
                   {{"status", status},
                    {"arrivalAt", arrival},
                    {"clockEventsJson", "[]"},
                    {"clockStateJson", state.dump()},
                    {"initialResponseDue", state["initialResponseDue"]["date"]}})["id"]
        .get<std::string>();
  };
  // more than one page of them, so the recomputation pages through the desk
  std::vector<std::string> open;
  // Half are routed and half responded; both statuses count as open, so all 450 have to move.
  for (int i = 0; i < 450; ++i) open.push_back(onTheClock(i % 2 == 0 ? "routed" : "responded"));
  const std::string closed = onTheClock("closed");
  const auto dueOf = [&](const std::string& id) {
    return core.store.get(core.m("Request"), "tA", id)->value("initialResponseDue", "");
  };
  // Checks the starting date first, since every later step is measured against it.
  ASSERT_EQ(dueOf(open[0]), "2026-12-24");

  // The steps build on one another, each saved on top of the tenant the previous one left. The
  // expected date alternates between 12-28 and 12-24, so a step that recomputed nothing would show
  // up. With 22 December closed, for example, the count runs 18, 21, 23, 24, skips Christmas and
  // ends on Monday the 28th.
  struct Step {
    const char* change;
    json fields;
    const char* due;
  } steps[] = {
      {"a closure day", {{"closureDays", {"2026-12-22"}}}, "2026-12-28"},
      {"the closure day taken back", {{"closureDays", json::array()}}, "2026-12-24"},
      // received the next morning: 12-18, then five business days over Christmas
      {"business hours that close before the arrival",
       {{"businessHoursOpen", "08:00"}, {"businessHoursClose", "09:30"}},
       "2026-12-28"},
      // 05:00 there: received at that day's opening
      {"a zone where the arrival is before opening", {{"timezone", "Pacific/Honolulu"}}, "2026-12-24"},
  };
  // Like update, but asks for clockDatesMoved and returns the whole answer, because the count is
  // what these steps look at.
  const auto save = [&](json fields) {
    fields["id"] = "tA";
    return core.run(admin, "mutation ($in: UpdateTenantInput!) { updateTenant(input: $in) { id clockDatesMoved } }",
                    {{"in", fields}});
  };
  // The inserted rows have no clockVersion, which reads as 0; each recomputation is expected to
  // raise it by exactly one.
  int version = 0;
  for (const auto& step : steps) {
    const json saved = save(step.fields);
    ASSERT_FALSE(saved.contains("errors")) << step.change << saved.dump();
    // the answer counts the requests whose dates moved: every open one, never the closed one
    EXPECT_EQ(saved["data"]["updateTenant"]["clockDatesMoved"], open.size()) << step.change;
    ++version;
    // The first and second rows cover both open statuses, and the last one, number 450, is reached
    // only if the recomputation goes on past its first page.
    for (const std::string& id : {open.front(), open[1], open.back()}) {
      const json row = *core.store.get(core.m("Request"), "tA", id);
      EXPECT_EQ(row.value("initialResponseDue", ""), step.due) << step.change;
      EXPECT_EQ(row.value("clockVersion", 0), version) << step.change;
    }
    // The closed request keeps the date it was given at the start through all the steps.
    EXPECT_EQ(dueOf(closed), "2026-12-24") << step.change;
  }
  // The audit trail is read for the last request alone, so the expected count does not depend on
  // how many requests there are.
  svc::PageRequest audits;
  audits.keyEquals = {{"requestId", open.back()}};
  const auto entries = core.store.list(core.m("Event"), "tA", audits).rows;
  // One entry for each of the four steps. The assert stops the test here if the number differs,
  // before the entries are looked at.
  ASSERT_EQ(entries.size(), 4u);
  for (const auto& e : entries) {
    EXPECT_EQ(e["type"], "clock.recomputed");
    // The entries name the administrator who saved the setting as the one who moved the dates.
    EXPECT_EQ(e["actor"], "user:admin1");
  }
  // a save that leaves the calendar as it is moves nothing and counts nothing
  EXPECT_TRUE(save({{"reminderApproachingDays", 4}})["data"]["updateTenant"]["clockDatesMoved"].is_null());
  // a closure day before every arrival changes the calendar and moves no date
  EXPECT_EQ(save({{"closureDays", {"2026-01-05"}}})["data"]["updateTenant"]["clockDatesMoved"], 0);
  // Neither of the two saves above rewrote the request: its version is still the one the fourth
  // step left.
  EXPECT_EQ(core.store.get(core.m("Request"), "tA", open.front())->value("clockVersion", 0), version);
  // the count is the save's answer, not a setting anyone writes
  EXPECT_NE(update(admin, {{"clockDatesMoved", 3}}).find("is not written by updateTenant"), std::string::npos);
}

// Follows one image from issuing its address, through uploads that break one condition at a time,
// to the single accepted upload and the public read.
TEST_F(AdminSettings, BrandingImagesGoUpThroughABoundAddressAndAreReadPublicly) {
  struct Refusal {
    const char* name;
    std::string kind, type;
    std::int64_t size;
    const char* error;
  };
  // Each row breaks one rule and keeps the rest valid, so the message must come from that rule.
  // The last size is 5,242,881 bytes, one more than 5 MiB.
  const Refusal refusals[] = {
      {"kind", "favicon", "image/png", 10, "unknown branding asset kind"},
      {"type", "portal-logo", "text/html", 10, "unsupported image type"},
      {"empty", "portal-logo", "image/png", 0, "file is empty"},
      {"too large", "portal-header", "image/jpeg", (5 << 20) + 1, "image exceeds the 5 MiB limit"},
  };
  for (const auto& r : refusals)
    EXPECT_NE(brandingUrl(admin, r.kind, r.type, r.size)["error"].get<std::string>().find(r.error), std::string::npos) << r.name;
  // The same kind of request is acceptable from an administrator, so the refusal here is for the
  // role.
  EXPECT_NE(brandingUrl(rao, "portal-logo", "image/png", 4)["error"].get<std::string>().find("Not Authorized"),
            std::string::npos);

  // The size of 4 matches the body sent below: the byte 0x89 followed by the letters P, N and G.
  const json issued = brandingUrl(admin, "letterhead-logo", "image/png", 4);
  ASSERT_FALSE(issued.contains("error")) << issued.dump();
  // Two addresses come back for one object: url carries the right to upload, publicUrl is where
  // anyone reads it.
  const std::string url = issued["url"], publicUrl = issued["publicUrl"];
  // rfind with position 0 matches only at the start, making this a prefix check; what follows the
  // prefix is left open because it differs per upload.
  EXPECT_EQ(publicUrl.rfind("https://127.0.0.1:9/objects/tenant/tA/branding/letterhead-logo-", 0), 0u) << publicUrl;
  // The key is the public address from "tenant/" on, so a setting that stores either one points to
  // the same object.
  EXPECT_EQ(issued["key"], publicUrl.substr(publicUrl.find("tenant/")));
  EXPECT_EQ(issued["contentType"], "image/png");
  EXPECT_EQ(issued["size"], 4);
  EXPECT_EQ(get(publicUrl).status, 404u);  // nothing there before the upload

  // Three refusals, each with one thing wrong: the type, then a fifth byte, then the address. None
  // of them may use up the issued address, as the correct upload after them has to succeed.
  EXPECT_EQ(put(url, "\x89PNG", "image/svg+xml").status, 403u);    // bound to the type
  EXPECT_EQ(put(url, "\x89PNG!", "image/png").status, 413u);       // and to the size
  EXPECT_EQ(put(publicUrl, "\x89PNG", "image/png").status, 403u);  // the public address takes no upload
  auto ok = put(url, "\x89PNG", "image/png");
  ASSERT_EQ(ok.status, 200u) << ok.body;
  // The address is good for one upload; even identical bytes are turned away the second time, so a
  // published image cannot be swapped through it.
  EXPECT_EQ(put(url, "\x89PNG", "image/png").status, 409u);

  auto got = get(publicUrl);
  ASSERT_EQ(got.status, 200u) << got.body;
  // value_or turns an unreadable file into an empty string, which fails the comparison instead of
  // throwing.
  EXPECT_EQ(svc::readFile(got.file).value_or(""), "\x89PNG");
  // The headers are a sequence of pairs; a map lets them be looked up by name, and a missing one
  // reads as empty and fails its check.
  std::map<std::string, std::string> headers(got.headers.begin(), got.headers.end());
  EXPECT_EQ(headers["Content-Type"], "image/png");
  // nosniff keeps a browser from guessing another type than the declared one, and the sandbox
  // policy restricts the file if it is opened as a page of its own.
  EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(headers["Content-Security-Policy"].rfind("sandbox;", 0), 0u);
  // a record file is never read without its signature
  EXPECT_EQ(get("https://127.0.0.1:9/objects/tenant/tA/files/f1").status, 403u);
}

}  // namespace
