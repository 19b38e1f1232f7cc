// submitRequest: rights, argument checks in their order, tenant scoping and one request per reference.
#include <atomic>
#include <thread>

#include "core/error.h"
#include "fixture.h"
#include "ops/requests/new_request.h"

namespace {

using ledgrove::svctest::Core;
using ledgrove::svctest::firstError;
using nlohmann::json;
namespace svc = ledgrove::svc;

// A variable marked with ! cannot be left out or sent as null, because GraphQL stops it before the
// operation runs. Cases about missing arguments therefore go through refusal() below.
const char* kSubmit =
    "mutation ($displayId: String!, $status: String!, $requesterName: String!, $requesterEmail: String,"
    " $requesterType: String!, $requesterId: ID, $channel: String!, $sourceText: String!, $arrivalAt: AWSDateTime!,"
    " $deemedReceiptDate: AWSDate, $initialResponseDue: AWSDate, $substantiveResponseDue: AWSDate,"
    " $appealWindowEnds: AWSDate, $clockStateJson: AWSJSON!, $clockEventsJson: AWSJSON!, $appealed: Boolean!,"
    " $customFieldsJson: AWSJSON) {"
    " submitRequest(displayId: $displayId, status: $status, requesterName: $requesterName,"
    " requesterEmail: $requesterEmail, requesterType: $requesterType, requesterId: $requesterId, channel: $channel,"
    " sourceText: $sourceText, arrivalAt: $arrivalAt, deemedReceiptDate: $deemedReceiptDate,"
    " initialResponseDue: $initialResponseDue, substantiveResponseDue: $substantiveResponseDue,"
    " appealWindowEnds: $appealWindowEnds, clockStateJson: $clockStateJson, clockEventsJson: $clockEventsJson,"
    " appealed: $appealed, customFieldsJson: $customFieldsJson) {"
    " id tenantId displayId status requesterName requesterId arrivalAt initialResponseDue clockVersion"
    " clockStateJson clockEventsJson customFieldsJson appealed } }";

// The spreadsheet import's own operation: no agency answers, no requester link.
const char* kImport =
    "mutation ($displayId: String!, $status: String!, $requesterName: String!, $requesterEmail: String,"
    " $requesterType: String!, $channel: String!, $sourceText: String!, $arrivalAt: AWSDateTime!,"
    " $deemedReceiptDate: AWSDate, $initialResponseDue: AWSDate, $substantiveResponseDue: AWSDate,"
    " $appealWindowEnds: AWSDate, $clockStateJson: AWSJSON!, $clockEventsJson: AWSJSON!, $appealed: Boolean!) {"
    " importRequest(displayId: $displayId, status: $status, requesterName: $requesterName,"
    " requesterEmail: $requesterEmail, requesterType: $requesterType, channel: $channel,"
    " sourceText: $sourceText, arrivalAt: $arrivalAt, deemedReceiptDate: $deemedReceiptDate,"
    " initialResponseDue: $initialResponseDue, substantiveResponseDue: $substantiveResponseDue,"
    " appealWindowEnds: $appealWindowEnds, clockStateJson: $clockStateJson, clockEventsJson: $clockEventsJson,"
    " appealed: $appealed) { id displayId customFieldsJson } }";

const char* kSubmittedArrival = "2025-03-03T14:30:00.000Z";  // Monday 09:30 in New York

// Each value passes the checks, so a test changes just what it is about. The blanks round the name
// are there to be trimmed, and the answers include the key __proto__ and a true value next to
// plain text.
json validArgs(const std::string& displayId = "REQ-2025-0101") {
  json args = {{"displayId", displayId},
               {"status", "intake"},
               {"requesterName", " Pat Doe "},
               {"requesterEmail", "pat@example.org"},
               {"requesterType", "citizen"},
               {"channel", "email"},
               {"sourceText", "All police overtime records for 2024.\nThank you."},
               {"arrivalAt", kSubmittedArrival},
               {"appealed", false},
               {"customFieldsJson", R"({"case_no":"A-1","__proto__":"x","urgent":true})"}};
  // Adds the clock state, the events and the dates for the same arrival. A test that changes
  // arrivalAt alone leaves them behind, and the service then refuses the state as not matching.
  args.update(ledgrove::svctest::newRequestClock(kSubmittedArrival));
  return args;
}

class SubmitRequest : public ::testing::Test {
 protected:
  Core core;
  svc::Principal clerk = Core::user("tA", "clerk");
  void SetUp() override { clerk.roles.insert("intake-clerk"); }
  json submit(const svc::Principal& who, const json& vars) { return core.run(who, kSubmit, vars); }
  // Takes the variables by value because it drops the answers: kImport declares no
  // customFieldsJson. The remaining ones are shared with submitRequest.
  json importRow(const svc::Principal& who, json vars) {
    vars.erase("customFieldsJson");
    return core.run(who, kImport, vars);
  }
  // The shared creation path as another operation calls it, past the GraphQL value checks.
  std::string refusal(const json& args) {
    // The call is built by hand, so null or badly formed arguments reach createRequestFromArgs
    // itself. An empty result means accepted, and the request has then been written. An exception
    // other than ServiceError is let through and fails the test.
    svc::Call call(core.ops.deps(), clerk, *core.model.operation("submitRequest"), args);
    try {
      svc::createRequestFromArgs(call, call.args);
      return "";
    } catch (const svc::ServiceError& e) {
      return e.what();
    }
  }
};

TEST_F(SubmitRequest, CreatesTheRequestInTheCallersTenantWithItsEvent) {
  auto res = submit(clerk, validArgs());
  ASSERT_EQ(firstError(res), "") << res.dump();
  const json& row = res["data"]["submitRequest"];
  EXPECT_EQ(row["tenantId"], "tA");
  EXPECT_EQ(row["displayId"], "REQ-2025-0101");
  EXPECT_EQ(row["status"], "intake");
  EXPECT_EQ(row["requesterName"], "Pat Doe");
  // A new request starts at version 0, the number its first clock write has to send as
  // expectedVersion.
  EXPECT_EQ(row["clockVersion"], 0);
  EXPECT_EQ(row["appealed"], false);
  EXPECT_EQ(row["initialResponseDue"], "2025-03-10");
  // The key __proto__ is kept as an ordinary answer, neither dropped nor renamed.
  EXPECT_EQ(json::parse(row["customFieldsJson"].get<std::string>())["__proto__"], "x");
  // the clock is kept as the caller wrote it (once it is the one the service computes)
  EXPECT_EQ(row["clockStateJson"], validArgs()["clockStateJson"]);

  svc::PageRequest all;
  all.limit = 10;
  auto events = core.store.list(core.m("Event"), "tA", all).rows;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "request.created");
  EXPECT_EQ(events[0]["requestId"], row["id"]);
  EXPECT_EQ(events[0]["actor"], "user:clerk");
  EXPECT_TRUE(core.store.list(core.m("Request"), "tB", all).rows.empty());
}

TEST_F(SubmitRequest, NeedsIntakeRights) {
  svc::Principal reviewer = Core::user("tA", "rev");
  reviewer.roles.insert("reviewer");
  EXPECT_NE(firstError(submit(reviewer, validArgs())).find("Not Authorized to access submitRequest"), std::string::npos);
  // Each role gets a reference of its own, REQ-2025-0102 for rao and REQ-2025-0103 for
  // tenant-admin. With a shared one the second would be refused as already used, whatever its
  // rights.
  for (const char* role : {"rao", "tenant-admin"}) {
    svc::Principal p = Core::user("tA", role);
    p.roles.insert(role);
    EXPECT_EQ(firstError(submit(p, validArgs(std::string("REQ-2025-01") + (role[0] == 'r' ? "02" : "03")))), "") << role;
  }
}

TEST_F(SubmitRequest, RefusesBadArgumentsAndWritesNothing) {
  struct Case {
    const char* name;
    json change;  // merged over the valid arguments; null removes
    const char* message;
  };
  // The first case has three faults but names just the two missing arguments, which pins the
  // order: completeness is checked before format, so the bad arrivalAt goes unmentioned. It also
  // shows that a name of blanks counts as missing. With appealWindowEnds left out, the computed
  // 2025-04-10 is compared with nothing, so a copied date may not simply be omitted.
  const Case cases[] = {
      {"blank name and text, missing before format",
       {{"requesterName", "  "}, {"sourceText", ""}, {"arrivalAt", "soon"}},
       "missing required arguments: requesterName, sourceText"},
      {"absent arguments",
       {{"clockStateJson", nullptr}, {"appealed", nullptr}},
       "missing required arguments: clockStateJson, appealed"},
      {"text where a flag belongs", {{"appealed", "no"}}, "appealed must be true or false"},
      {"clock state that is not JSON", {{"clockStateJson", "{oops"}}, "clockStateJson is not valid JSON"},
      {"status", {{"status", "routed"}}, "a new request starts with status intake"},
      {"reference form", {{"displayId", "REQ-25-0101"}}, "displayId must read REQ-YYYY-NNNN"},
      {"reference too short", {{"displayId", "REQ-2025-101"}}, "displayId must read REQ-YYYY-NNNN"},
      {"requester type", {{"requesterType", "robot"}}, "requesterType 'robot' is not a requester type"},
      {"channel", {{"channel", "fax"}}, "channel 'fax' is not an intake channel"},
      {"e-mail", {{"requesterEmail", "pat at example"}}, "requesterEmail is not an e-mail address"},
      {"name with a line break", {{"requesterName", "Pat\nDoe"}}, "requesterName must be a single line"},
      {"instant with an offset", {{"arrivalAt", "2025-03-03T09:30:00-05:00"}}, "arrivalAt must be an ISO-8601 instant in UTC"},
      {"instant of a day that does not exist", {{"arrivalAt", "2025-02-30T10:00:00Z"}}, "arrivalAt must be an ISO-8601"},
      {"date with an offset", {{"initialResponseDue", "2025-03-10Z"}}, "initialResponseDue must be a real date (YYYY-MM-DD)"},
      {"date that does not exist", {{"appealWindowEnds", "2025-02-29"}}, "appealWindowEnds must be a real date (YYYY-MM-DD)"},
      {"clock state not an object", {{"clockStateJson", "[1]"}}, "clockStateJson must be a JSON object"},
      {"clock state without a state", {{"clockStateJson", "{}"}}, "clockStateJson carries no clockState"},
      {"clock state of another arrival",
       {{"arrivalAt", "2025-03-03T21:30:00.000Z"}},
       "clock state does not match the recorded events: deemedReceipt is"},
      {"copied date left out",
       {{"appealWindowEnds", nullptr}},
       "clock state does not match the recorded events: appealWindowEnds is 2025-04-10, not absent"},
      {"arrival in the future", {{"arrivalAt", "2099-03-03T14:30:00.000Z"}}, "The received date can't be in the future."},
      {"event before the arrival",
       {{"clockEventsJson", R"([{"type":"grant","date":"2025-03-02"}])"}},
       "the clock event grant is dated 2025-03-02, before the request's arrival date 2025-03-03"},
      {"events not a list", {{"clockEventsJson", "{}"}}, "clockEventsJson must be a JSON list"},
      {"events holding junk", {{"clockEventsJson", R"([{"type":"grant"}])"}}, "clockEventsJson holds an entry"},
      {"answers not an object", {{"customFieldsJson", "\"x\""}}, "customFieldsJson must be a JSON object"},
      {"answers holding a list", {{"customFieldsJson", R"({"a":[1]})"}}, "customFieldsJson answers must be text"},
      {"already appealed", {{"appealed", true}}, "a new request cannot already be appealed"},
      {"requester of nobody", {{"requesterId", "no-such-requester"}}, "Requester no-such-requester not found"},
  };
  for (const auto& c : cases) {
    json vars = validArgs();
    // A null in the change erases the argument instead of sending null, so the service sees it as
    // absent. Each case starts from a new set of valid arguments and does not inherit the change
    // before it.
    for (const auto& [k, v] : c.change.items()) {
      if (v.is_null())
        vars.erase(k);
      else
        vars[k] = v;
    }
    const std::string got = refusal(vars);
    EXPECT_NE(got.find(c.message), std::string::npos) << c.name << ": " << got;
  }
  svc::PageRequest all;
  all.limit = 10;
  // Looked at once, after all the cases: a request or event left by just one of them would show.
  // That includes the unknown requester, so the requester has to be looked up before anything is
  // written.
  EXPECT_TRUE(core.store.list(core.m("Request"), "tA", all).rows.empty());
  EXPECT_TRUE(core.store.list(core.m("Event"), "tA", all).rows.empty());
}

TEST_F(SubmitRequest, TheAgencysRequiredAnswersAndFormatsHoldWithoutThePage) {
  // Four fields, each for a rule of its own. case_no is required and has a format with its own
  // message; urgent is a required checkbox, which counts as filled only when ticked; zip is
  // optional with a nested repeat in its pattern; old is required but not enabled.
  core.store.insertRaw(
      core.m("Tenant"), "tA",
      {{"id", "tA"},
       {"intakeFieldsJson", json{{"v", 1},
                                 {"fields",
                                  {{{"key", "case_no"},
                                    {"label", "Case number"},
                                    {"type", "text"},
                                    {"required", true},
                                    {"pattern", "^[A-Z]-\\d+$"},
                                    {"patternError", "Enter a case number such as A-1"}},
                                   {{"key", "urgent"}, {"label", "Urgent"}, {"type", "checkbox"}, {"required", true}},
                                   {{"key", "zip"}, {"label", "ZIP"}, {"type", "text"}, {"pattern", "^(\\d+)+$"}},
                                   {{"key", "old"}, {"label", "Old"}, {"type", "text"}, {"required", true}, {"enabled", false}}}}}
                                .dump()}});
  // Names the labels, not the keys, in the order of the field list. Old is not among them although
  // it is required, because it is not enabled.
  const std::string missing = "Please fill in required field(s): Case number, Urgent.";
  // The long answer, A- and 300 ones, would fit the pattern but is refused for its length with the
  // format message. The zip answer, forty ones and an x, would not fit its pattern and is accepted
  // all the same.
  const struct {
    const char* name;
    json answers;  // null leaves customFieldsJson out
    std::string message;
  } cases[] = {
      {"no answers at all", nullptr, missing},
      {"blank text and an unticked box", json{{"case_no", "  "}, {"urgent", false}}.dump(), missing},
      {"one answered", json{{"urgent", true}}.dump(), "Please fill in required field(s): Case number."},
      {"a format the agency asks for", json{{"case_no", "a-1"}, {"urgent", true}}.dump(), "Enter a case number such as A-1"},
      {"an answer too long to be matched", json{{"case_no", "A-" + std::string(300, '1')}, {"urgent", true}}.dump(),
       "Enter a case number such as A-1"},
      // a pattern that would freeze the matcher is never run, so it blocks nothing
      {"a nested repeat stored before the rule",
       json{{"case_no", "A-1"}, {"urgent", true}, {"zip", std::string(40, '1') + "x"}}.dump(), ""},
  };
  // The counter gives REQ-2025-0201 to REQ-2025-0206, one reference for each case. A case that is
  // accepted uses its reference up, and a repeat would then be refused for that reason instead.
  int n = 200;
  for (const auto& c : cases) {
    json vars = validArgs("REQ-2025-0" + std::to_string(++n));
    if (c.answers.is_null())
      vars.erase("customFieldsJson");
    else
      vars["customFieldsJson"] = c.answers;
    EXPECT_EQ(firstError(submit(clerk, vars)), c.message) << c.name;
  }
  // a record from the agency's old spreadsheet never had the answers: only the import's own
  // operation goes without them (it declares none to take); typed intake has no flag to skip them
  EXPECT_EQ(firstError(importRow(clerk, validArgs("REQ-2025-0300"))), "");
  json flagged = validArgs("REQ-2025-0301");
  flagged.erase("customFieldsJson");
  // kSubmit declares no such variable, and the required answers are missing as well. The check
  // below takes any error, since the point is that the flag does not get the request through.
  flagged["imported"] = true;
  EXPECT_NE(firstError(submit(clerk, flagged)), "");
}

TEST_F(SubmitRequest, RequesterMustBelongToTheCallersTenant) {
  json theirs = core.store.insertRaw(core.m("Requester"), "tB", {{"email", "x@example.org"}});
  json ours = core.store.insertRaw(core.m("Requester"), "tA", {{"email", "pat@example.org"}});
  json vars = validArgs();
  // A requester of another tenant gets the same "not found" as an id that does not exist, so the
  // reply does not give away that the row is there.
  vars["requesterId"] = theirs["id"];
  EXPECT_NE(firstError(submit(clerk, vars)).find("not found"), std::string::npos);
  vars["requesterId"] = ours["id"];
  auto res = submit(clerk, vars);
  ASSERT_EQ(firstError(res), "");
  EXPECT_EQ(res["data"]["submitRequest"]["requesterId"], ours["id"]);
}

TEST_F(SubmitRequest, OneRequestPerReferenceWithinATenant) {
  ASSERT_EQ(firstError(submit(clerk, validArgs())), "");
  EXPECT_NE(firstError(submit(clerk, validArgs())).find("REQ-2025-0101 is already used"), std::string::npos);

  // a row written some other way also holds its reference
  core.store.insertRaw(core.m("Request"), "tA", {{"displayId", "REQ-2025-0102"}, {"status", "intake"}});
  EXPECT_NE(firstError(submit(clerk, validArgs("REQ-2025-0102"))).find("already used"), std::string::npos);

  // another agency numbers on its own
  svc::Principal other = Core::user("tB", "clerk2");
  other.roles.insert("intake-clerk");
  // This is the same REQ-2025-0101 that tA already holds: a reference has to be unique within its
  // tenant, not across tenants.
  EXPECT_EQ(firstError(submit(other, validArgs())), "");
}

TEST_F(SubmitRequest, AnImportKeepsAnAgencysOwnNumberAndRefusesItTwice) {
  // None of these has the REQ-YYYY-NNNN form that a typed request must have. They come back
  // exactly as given, with the slash, the space and the number sign.
  for (const char* kept : {"R001234-051523", "23-117", "FOIL 2023/042", "#88"}) {
    auto res = importRow(clerk, validArgs(kept));
    ASSERT_EQ(firstError(res), "") << kept;
    EXPECT_EQ(res["data"]["importRequest"]["displayId"], kept);
  }
  EXPECT_NE(firstError(importRow(clerk, validArgs("23-117"))).find("the reference 23-117 is already used"), std::string::npos);
  // a typed request always carries one of ours
  EXPECT_NE(firstError(submit(clerk, validArgs("23-118"))).find("displayId must read REQ-YYYY-NNNN"), std::string::npos);
  // the sheet's requester types are the import page's six
  json held = validArgs("23-119");
  held["requesterType"] = "incarcerated";
  EXPECT_EQ(firstError(importRow(clerk, held)),
            "requester type \"incarcerated\" is not one of citizen, media, attorney, commercial, campaign, other");
  // the import's rights are the intake roles'
  svc::Principal supervisor = Core::user("tA", "sup");
  supervisor.roles.insert("supervisor");
  EXPECT_NE(firstError(importRow(supervisor, validArgs("23-120"))).find("Not Authorized to access importRequest"),
            std::string::npos);

  struct Case {
    std::string displayId;
    const char* message;
  };
  // The first looks like one of our references in lower case with too few digits, so it is held to
  // our form instead of being kept as a foreign number. The 65 sevens are one byte over the limit.
  const Case refused[] = {
      {"req-2025-01", "displayId must read REQ-YYYY-NNNN"},
      {" 23-118", "displayId must be a request number on one line"},
      {"23\n118", "displayId must be a request number on one line"},
      {std::string(65, '7'), "displayId must be a request number on one line of at most 64 bytes"},
  };
  for (const auto& c : refused)
    EXPECT_NE(firstError(importRow(clerk, validArgs(c.displayId))).find(c.message), std::string::npos) << c.displayId;
}

TEST_F(SubmitRequest, NumberingPassesOverReferencesAlreadyKept) {
  const char* allocate = "mutation { allocateDisplayId(year: \"2024\") }";
  auto next = [&] { return core.run(clerk, allocate)["data"]["allocateDisplayId"].get<int>(); };
  // an import kept REQ-2024-0102 and REQ-2024-0103 (the numbers 2 and 3 of 2024); another year is untouched
  for (const char* kept : {"REQ-2024-0102", "REQ-2024-0103", "REQ-2023-0104"})
    core.store.insertRaw(core.m("Request"), "tA", {{"displayId", kept}, {"status", "intake"}});
  // The number n stands for the reference ending in 100 + n, so 1 is REQ-2024-0101. The next two,
  // 0102 and 0103, are taken and the counter goes on to 4; REQ-2023-0104 belongs to another year
  // and does not block it.
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 4);
  EXPECT_EQ(next(), 5);
  // another agency's kept numbers are not ours
  svc::Principal other = Core::user("tB", "clerk2");
  other.roles.insert("intake-clerk");
  EXPECT_EQ(core.run(other, allocate)["data"]["allocateDisplayId"], 1);
  EXPECT_EQ(core.run(other, allocate)["data"]["allocateDisplayId"], 2);
}

TEST_F(SubmitRequest, NumbersTakenSeveralAtOncePassOverKeptReferences) {
  // The count is spliced into the query as text, so one helper can send 4 as well as 0 or -3. It
  // returns the value together with the error, and the value is parsed first when it comes as a
  // JSON string.
  auto take = [&](const std::string& count) {
    auto res = core.run(clerk, "mutation { allocateDisplayIds(year: \"2024\", count: " + count + ") }");
    const json value = res["data"]["allocateDisplayIds"];
    return std::make_pair(value.is_string() ? json::parse(value.get<std::string>()) : value, firstError(res));
  };
  core.store.insertRaw(core.m("Request"), "tA", {{"displayId", "REQ-2024-0103"}, {"status", "intake"}});
  // REQ-2024-0103 is kept, so the number 3 is passed over. Four numbers are still handed out,
  // which takes the run to 5 and makes the next single allocation 6.
  EXPECT_EQ(take("4").first, (json{{"numbers", {1, 2, 4, 5}}}));
  // the one-at-a-time allocation goes on from the same counter
  EXPECT_EQ(core.run(clerk, "mutation { allocateDisplayId(year: \"2024\") }")["data"]["allocateDisplayId"], 6);
  // 0 and 101 lie just outside the limits, and the line after the loop takes 100, the largest
  // count allowed.
  for (const char* bad : {"0", "101", "-3"}) EXPECT_EQ(take(bad).second, "count must be from 1 to 100") << bad;
  EXPECT_EQ(take("100").first["numbers"].size(), 100u);
}

TEST_F(SubmitRequest, RacingSavesOfOneReferenceMakeOneRequest) {
  std::vector<std::thread> threads;
  // Atomic because six threads may add to it. They share one Core, so the check for a used
  // reference and the insert have to act as one step; otherwise two threads could both find the
  // reference free.
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      if (firstError(submit(clerk, validArgs("REQ-2025-0200"))).empty()) ++ok;
    });
  // The joins come before ok and the store are read, so all six attempts have ended by then. They
  // are also needed because destroying a thread that is still joinable ends the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  svc::PageRequest all;
  all.limit = 10;
  EXPECT_EQ(core.store.list(core.m("Request"), "tA", all).rows.size(), 1u);
}

TEST(RequestValueForms, DatesInstantsAndReferences) {
  EXPECT_TRUE(svc::isUtcInstant("2025-03-03T14:30:00Z"));
  EXPECT_TRUE(svc::isUtcInstant("2025-03-03T14:30:00.123Z"));
  // An hour of 24 is refused. So are a dot without digits after it and a time without seconds, as
  // the next two lines show.
  EXPECT_FALSE(svc::isUtcInstant("2025-03-03T24:00:00Z"));
  EXPECT_FALSE(svc::isUtcInstant("2025-03-03T14:30:00.Z"));
  EXPECT_FALSE(svc::isUtcInstant("2025-03-03T14:30Z"));
  EXPECT_TRUE(svc::isRequestReference("REQ-2025-0101"));
  EXPECT_TRUE(svc::isRequestReference("REQ-2025-10000"));
  EXPECT_FALSE(svc::isRequestReference("REQ-2025-010a"));
  EXPECT_FALSE(svc::isRequestReference("req-2025-0101"));
  // The number is raised by 100 and padded to four digits, so 1 gives 0101. From 9900 on it needs
  // five digits, 9900 + 100 being 10000, which is why isRequestReference accepts REQ-2025-10000.
  EXPECT_EQ(svc::requestReferenceFor("2025", 1), "REQ-2025-0101");
  EXPECT_EQ(svc::requestReferenceFor("2025", 9900), "REQ-2025-10000");
}

}  // namespace
