// The local intake extractor, the AI switch it obeys, and the draft's confirm/dismiss path.
#include <stdexcept>

#include "core/error.h"
#include "core/util.h"
#include "domain/ai_settings.h"
#include "fixture.h"
#include "ops/intake/local_extractor.h"

namespace {

using ledgrove::svctest::Core;
using nlohmann::json;
namespace svc = ledgrove::svc;

// Exercises three pieces in turn: the extractor that turns message or letter text into a JSON
// draft, the switch read from a tenant's AI config, and the operations that store, confirm or
// dismiss a draft. The extractor and switch tests call free functions directly. The IntakeDraftOps
// tests go through Core::call on a store seeded in SetUp, and need setAi first, since extraction
// skips while the kind is off. The id that extraction returns is what confirm and dismiss take;
// their effect is read back from the Suggestion and Event rows.
const std::vector<svc::InventoryKeywords> kInventory = {
    {"Police", {"incident report", "body camera", "overtime"}},
    {"Public Works", {"snow plow", "pothole"}},
    {"Finance", {"budget"}},
};

TEST(IntakeExtractor, ReadsAnEmailMessage) {
  // The sender's name is a base64 encoded word, the subject is folded over two header lines with a
  // Q-encoded word in which "_" stands for a space, and the body is quoted-printable. The "=" at a
  // line end there is a soft break, so "please." and " Please waive" must be joined before the
  // text is cut into sentences.
  const std::string eml =
      "Received: from mx.example.org\r\n"
      "From: =?UTF-8?B?Sm9zw6kgw4FsdmFyZXo=?= <jose@example.org>\r\n"
      "Subject: FOIL request:\r\n =?utf-8?Q?overtime_records?=\r\n"
      "Date: Mon, 3 Mar 2025 23:30:00 -0500\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "I request all police overtime records and incident reports for 2024, electronic copies please.=\r\n"
      " Please waive any fees as I am a student.\r\n"
      "Call me at (518) 555-0134 or 518-555-0199.\r\n";
  json d = svc::extractIntakeContent(eml, kInventory);
  EXPECT_EQ(d["v"], 1);
  EXPECT_EQ(d["requesterName"], "José Álvarez");
  EXPECT_EQ(d["requesterEmail"], "jose@example.org");
  EXPECT_EQ(d["subject"], "FOIL request: overtime records");
  // Sent at 23:30 with offset -0500, the message is from 04:30 on 4 March in UTC; converting the
  // time first would give 2025-03-04 here.
  EXPECT_EQ(d["dateReceived"], "2025-03-03");  // the sender's calendar day as written
  // Two numbers stand in the body; the first is taken, with its punctuation as written.
  EXPECT_EQ(d["requesterPhone"], "(518) 555-0134");
  // Both "overtime" and "incident report" occur, the latter inside "incident reports", yet the
  // department is listed once.
  EXPECT_EQ(d["departmentHints"], json::array({"Police"}));
  EXPECT_EQ(d["mediumCue"], "electronic");
  EXPECT_EQ(d["feeCue"], "Please waive any fees as I am a student.");
  // rfind with position 0 is a starts-with check, so where the extractor ends the text is left
  // open.
  EXPECT_EQ(d["recordsSought"].get<std::string>().rfind("I request all police overtime records and incident reports", 0), 0u);
  // Each draft field has a value here, which scores 1.0; the blank input in ReadsLetterText scores
  // 0.0.
  EXPECT_EQ(svc::draftConfidence(d), 1.0);
  EXPECT_EQ(svc::extractIntakeContent(eml, kInventory), d);  // deterministic
}

TEST(IntakeExtractor, ReadsTheTextPartOfAMultipartMessage) {
  // The HTML part stands first, so the plain text has to be found by its content type and not by
  // its position. Line ends are bare "\n" here, against "\r\n" in the previous message.
  const std::string eml =
      "From: \"pat@example.org\" <pat@example.org>\n"
      "Subject: =?iso-8859-1?Q?Caf=E9_permits?=\n"
      "Content-Type: multipart/alternative; boundary=\"b1\"\n"
      "\n"
      "--b1\nContent-Type: text/html\n\n<p>html copy</p>\n"
      "--b1\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
      "UG90aG9sZSBjb21wbGFpbnRzIG9uIE1haW4gU3QuIOk=\n"
      "--b1--\n";
  json d = svc::extractIntakeContent(eml, kInventory);
  EXPECT_TRUE(d["requesterName"].is_null());  // the quoted name is the address itself
  EXPECT_EQ(d["requesterEmail"], "pat@example.org");
  EXPECT_EQ(d["subject"], "Café permits");
  // Base64 yields ISO-8859-1 bytes, so the transfer encoding is undone first and the part's
  // charset applied to the result; the é compared here is two bytes of UTF-8.
  EXPECT_EQ(d["recordsSought"], "Pothole complaints on Main St. é");
  EXPECT_EQ(d["departmentHints"], json::array({"Public Works"}));
  EXPECT_TRUE(d["dateReceived"].is_null());
}

TEST(IntakeExtractor, ReadsAnEightBitBodyByItsCharset) {
  const std::string raw = svc::readFile(std::string(LEDGROVE_INPUT_VECTORS) + "/intake/latin1-8bit.eml").value();
  const std::string said = "Solicito el informe de la inspecci\u00f3n del caf\u00e9 \u00abEl Ni\u00f1o\u00bb, calle Mayor 12.";
  json d = svc::extractIntakeContent(raw, kInventory);
  EXPECT_EQ(d["requesterName"], "Mar\u00eda P\u00e9rez");
  EXPECT_EQ(d["recordsSought"].get<std::string>().rfind(said, 0), 0u) << d["recordsSought"];
  // the same message as the desk hands it over, already read as text: decoded once only
  std::string text;
  // Re-encodes Latin-1 as UTF-8: bytes below 0x80 stay, others become two. For ó, 0xF3, that is
  // 0xC0 | 3 = 0xC3 and 0x80 | 0x33 = 0xB3. The loop variable must be unsigned: as a signed char
  // 0xF3 would be negative, pass the "< 0x80" test and be copied unchanged.
  for (unsigned char c : raw) {
    if (c < 0x80) {
      text += char(c);
    } else {
      text += char(0xC0 | (c >> 6));
      text += char(0x80 | (c & 0x3F));
    }
  }
  // A second decoding by the declared charset would turn each accented letter into two characters,
  // so equality with the raw reading shows the text was taken as it came.
  EXPECT_EQ(svc::extractIntakeContent(text, kInventory)["recordsSought"], d["recordsSought"]);
}

TEST(IntakeExtractor, ReadsLetterText) {
  // A letter has no headers, so the fields come from its layout: the date line, the "Re:" line,
  // the name below "Sincerely," and the address under it. The bare 2024 and the house number must
  // not pass for a phone number.
  const std::string letter =
      "Records Access Officer\nVillage of Demo\n\nMarch 14, 2025\n\nRe: Snow plow routes\n\n"
      "Under the Freedom of Information Law I request the 2024 snow plow route maps and the budget for them. "
      "I will pick them up at the office.\n\nSincerely,\n\nDana Smith\n12 Elm St.\ndana.smith@mail.example.com\n";
  json d = svc::extractIntakeContent(letter, kInventory);
  EXPECT_EQ(d["requesterName"], "Dana Smith");
  EXPECT_EQ(d["requesterEmail"], "dana.smith@mail.example.com");
  EXPECT_EQ(d["subject"], "Snow plow routes");
  EXPECT_EQ(d["dateReceived"], "2025-03-14");
  // "snow plow" brings in Public Works and "budget" Finance; no keyword of Police occurs, so it
  // stays out.
  EXPECT_EQ(d["departmentHints"], json::array({"Public Works", "Finance"}));
  // The cue is found although "them" stands between "pick" and "up".
  EXPECT_EQ(d["mediumCue"], "pickup");
  EXPECT_TRUE(d["requesterPhone"].is_null());
  EXPECT_TRUE(d["feeCue"].is_null());

  // Blank input is no error: it gives a draft with null fields, and an empty array, not null, for
  // the department hints.
  json empty = svc::extractIntakeContent("   \n", kInventory);
  for (const char* k :
       {"requesterName", "requesterEmail", "requesterPhone", "subject", "recordsSought", "dateReceived", "mediumCue", "feeCue"})
    EXPECT_TRUE(empty[k].is_null()) << k;
  EXPECT_EQ(empty["departmentHints"], json::array());
  EXPECT_EQ(svc::draftConfidence(empty), 0.0);
}

TEST(IntakeExtractor, PhoneNumbersAndDates) {
  struct Case {
    const char* text;
    const char* phone;  // "" = none
    const char* date;
  };
  // Phones come back as written, "+1" and separators included, while dates are normalised to
  // year-month-day. 3/4/2025 is read month first and so becomes 2025-03-04.
  const Case cases[] = {
      {"call 518.555.0134 today", "518.555.0134", ""},
      {"+1 (518) 555 0134", "+1 (518) 555 0134", ""},
      {"case 2024-000123-4567 filed 2025-02-30", "", ""},           // no phone; Feb 30 is no date
      {"account 51855501341234, sent 3/4/2025", "", "2025-03-04"},  // too many digits for a phone
      {"on 7 January 2025 I wrote; 5185550134", "5185550134", "2025-01-07"},
  };
  for (const auto& c : cases) {
    // Phone and date do not depend on the inventory, so an empty one is enough; a null field is
    // mapped to "" below to match the table.
    json d = svc::extractIntakeContent(c.text, {});
    EXPECT_EQ(d["requesterPhone"].is_null() ? "" : d["requesterPhone"].get<std::string>(), c.phone) << c.text;
    EXPECT_EQ(d["dateReceived"].is_null() ? "" : d["dateReceived"].get<std::string>(), c.date) << c.text;
  }
}

TEST(AiSettings, OnlyExactTrueSwitchesAKindOn) {
  // The config is accepted both as JSON text, the way the tenant row holds it, and as an already
  // parsed object.
  EXPECT_TRUE(svc::aiKindEnabled(R"({"v":1,"enabled":true,"kinds":{"intake-draft":true}})", "intake-draft"));
  EXPECT_TRUE(svc::aiKindEnabled(json{{"enabled", true}, {"kinds", {{"intake-draft", true}}}}, "intake-draft"));
  // Each of these must read as off without throwing: a string in place of a boolean at either
  // level, text that is not JSON, null, an array, and a config that names another kind only.
  for (const json& off :
       {json(R"({"enabled":"true","kinds":{"intake-draft":true}})"), json(R"({"enabled":true,"kinds":{"intake-draft":"yes"}})"),
        json("not json"), json(nullptr), json(R"([1])"), json(R"({"enabled":true,"kinds":{"routing":true}})")})
    EXPECT_FALSE(svc::aiKindEnabled(off, "intake-draft")) << off.dump();

  // Switching one kind on also sets "enabled". The "pii" entry is dropped because its value is not
  // true, while "routing" and the unrelated threshold are carried over.
  json on = svc::switchAiKinds(R"({"v":1,"enabled":false,"kinds":{"pii":"x","routing":true},"routeThreshold":0.8})",
                               {"intake-draft"}, {});
  EXPECT_EQ(on, json::parse(R"({"v":1,"enabled":true,"kinds":{"routing":true,"intake-draft":true},"routeThreshold":0.8})"));
  // With the last two kinds switched off, "enabled" falls to false and "kinds" is left as an empty
  // object.
  json off = svc::switchAiKinds(on, {}, {"intake-draft", "routing"});
  EXPECT_EQ(off["enabled"], false);
  EXPECT_EQ(off["kinds"], json::object());
  EXPECT_THROW(svc::switchAiKinds(nullptr, {"intake"}, {}), std::invalid_argument);
}

// Each test starts with two tenants, so access across tenants can be tried. Only tA has a
// department with a keyword, and clerk belongs to tA.
class IntakeDraftOps : public ::testing::Test {
 protected:
  Core core;
  svc::Principal clerk = Core::user("tA", "clerk");
  void SetUp() override {
    clerk.roles.insert("intake-clerk");
    core.store.insertRaw(core.m("Tenant"), "tA", {{"name", "Agency A"}});
    core.store.insertRaw(core.m("Tenant"), "tB", {{"name", "Agency B"}});
    // Inserted before the record below, which needs the id that the stored row carries.
    json police = core.store.insertRaw(core.m("Department"), "tA", {{"name", "Police"}, {"slug", "police"}});
    core.store.insertRaw(core.m("DeptRecord"), "tA",
                         {{"deptId", police["id"]}, {"name", "Incident reports"}, {"keywords", {"incident report"}}});
  }
  // Replaces the whole AI config of a tenant. It is dumped to text because aiConfigJson is a
  // string field, and the tenant's id serves both as the partition and as the row's id.
  void setAi(const std::string& tenant, const json& config) {
    core.store.update(core.m("Tenant"), tenant, {{"id", tenant}, {"aiConfigJson", config.dump()}}, nullptr);
  }
  json call(const svc::Principal& who, const char* op, const json& args) { return core.call(who, op, args); }
  // Gives the message of a ServiceError, or "" when the call succeeds, so a search for some text
  // in it also fails if nothing was refused. Other exceptions pass through and fail the test.
  std::string refusal(const svc::Principal& who, const char* op, const json& args) {
    try {
      call(who, op, args);
      return "";
    } catch (const svc::ServiceError& e) {
      return e.what();
    }
  }
  // The storage key lies under tenant/tA, so this helper suits callers of that tenant only.
  json extract(const svc::Principal& who, const std::string& text) {
    return call(
        who, "extractIntakeDraft",
        {{"artifactText", text},
         {"artifactJson", R"({"name":"mail.eml","storageKey":"tenant/tA/intake/draft/1-abc/mail.eml","channel":"email"})"},
         {"kind", "intake-draft"}});
  }
  static json requestArgs(const std::string& draftId) {
    json args = {{"draftId", draftId}, {"modifiedBeforeConfirm", true},        {"displayId", "REQ-2025-0101"},
                 {"status", "intake"}, {"requesterName", "Pat Doe"},           {"requesterType", "citizen"},
                 {"channel", "email"}, {"sourceText", "All incident reports"}, {"arrivalAt", "2025-03-03T14:30:00.000Z"},
                 {"appealed", false}};
    // Merges in the clock fields for the request; the time passed must equal arrivalAt above, or
    // the two would disagree.
    args.update(ledgrove::svctest::newRequestClock("2025-03-03T14:30:00.000Z"));
    return args;
  }
  std::vector<json> events(const std::string& tenant) {
    svc::PageRequest all;
    all.limit = 50;
    return core.store.list(core.m("Event"), tenant, all).rows;
  }
};

TEST_F(IntakeDraftOps, SkipsWhileTheTenantHasIntakeDraftingOff) {
  // No AI config has been stored yet: the answer is a normal result with "skipped" and a reason,
  // not an error.
  json res = extract(clerk, "From: a@b.org\n\nhello");
  EXPECT_EQ(res["skipped"], true);
  EXPECT_TRUE(res.contains("reason"));
  // The master switch alone is not enough; the intake-draft kind must be on as well.
  setAi("tA", {{"v", 1}, {"enabled", true}, {"kinds", {{"routing", true}}}});
  EXPECT_EQ(extract(clerk, "hello")["skipped"], true);
  svc::PageRequest all;
  all.limit = 10;
  EXPECT_TRUE(core.store.list(core.m("Suggestion"), "tA", all).rows.empty());
}

TEST_F(IntakeDraftOps, DraftsThenConfirmsOnce) {
  setAi("tA", {{"v", 1}, {"enabled", true}, {"kinds", {{"intake-draft", true}}}});
  json res = extract(clerk, "From: Pat Doe <pat@example.org>\nSubject: Reports\n\nEvery incident report from May.");
  ASSERT_TRUE(res.contains("id")) << res.dump();
  // The operation returns the extraction as an object, whereas the stored row keeps its JSON
  // fields as text that has to be parsed.
  EXPECT_EQ(res["extractionJson"]["requesterName"], "Pat Doe");
  EXPECT_EQ(res["extractionJson"]["departmentHints"], json::array({"Police"}));
  const std::string id = res["id"];
  json row = *core.store.get(core.m("Suggestion"), "tA", id);
  EXPECT_EQ(row["kind"], "intake-draft");
  EXPECT_EQ(row["state"], "open");
  json prov = json::parse(row["provenanceJson"].get<std::string>());
  EXPECT_EQ(prov["modelId"], svc::kLocalExtractorModelId);
  EXPECT_EQ(prov["promptVersion"], svc::kLocalExtractorVersion);
  EXPECT_TRUE(prov["confidence"].is_number());
  EXPECT_EQ(json::parse(row["contentJson"].get<std::string>())["artifact"]["name"], "mail.eml");

  // another tenant's user cannot see the draft at all
  svc::Principal other = Core::user("tB", "bob");
  other.roles.insert("rao");
  // Refused as missing and not as forbidden, so the answer does not tell another tenant that the
  // draft exists.
  EXPECT_NE(refusal(other, "confirmIntakeDraft", requestArgs(id)).find("not found"), std::string::npos);

  // This succeeds after the foreign attempt, which shows that a refused confirm does not use the
  // draft up.
  json request = call(clerk, "confirmIntakeDraft", requestArgs(id));
  EXPECT_EQ(request["displayId"], "REQ-2025-0101");
  row = *core.store.get(core.m("Suggestion"), "tA", id);
  EXPECT_EQ(row["state"], "accepted");
  EXPECT_EQ(row["requestId"], request["id"]);
  // Without this flag the loop would pass when no such event had been written.
  bool confirmed = false;
  for (const auto& e : events("tA"))
    if (e["type"] == "intake.confirmed") {
      confirmed = true;
      EXPECT_EQ(e["requestId"], request["id"]);
      EXPECT_EQ(json::parse(e["payloadJson"].get<std::string>())["modifiedBeforeConfirm"], true);
    }
  EXPECT_TRUE(confirmed);
  // Confirming and dismissing both require the draft to be open still. Once it is accepted, the
  // conditional write fails, so one draft cannot produce a second request.
  EXPECT_NE(refusal(clerk, "confirmIntakeDraft", requestArgs(id)).find("ConditionalCheckFailed"), std::string::npos);
  EXPECT_NE(refusal(clerk, "dismissIntakeDraft", {{"draftId", id}}).find("ConditionalCheckFailed"), std::string::npos);
}

TEST_F(IntakeDraftOps, AFailedCreateLeavesTheDraftOpenAndDismissCloses) {
  setAi("tA", {{"v", 1}, {"enabled", true}, {"kinds", {{"intake-draft", true}}}});
  const std::string id = extract(clerk, "hello")["id"];
  json bad = requestArgs(id);
  bad["displayId"] = "REQ-25-1";  // starts like one of ours but is not
  // The refused display id must undo or prevent the state change too; otherwise the draft would be
  // closed with no request to show for it.
  EXPECT_NE(refusal(clerk, "confirmIntakeDraft", bad), "");
  EXPECT_EQ((*core.store.get(core.m("Suggestion"), "tA", id))["state"], "open");

  EXPECT_EQ(call(clerk, "dismissIntakeDraft", {{"draftId", id}})["state"], "dismissed");
  EXPECT_EQ((*core.store.get(core.m("Suggestion"), "tA", id))["state"], "dismissed");
  EXPECT_EQ(events("tA").back()["type"], "intake.dismissed");
}

TEST_F(IntakeDraftOps, RefusesWithoutIntakeRightsAndBadArtifacts) {
  setAi("tA", {{"v", 1}, {"enabled", true}, {"kinds", {{"intake-draft", true}}}});
  svc::Principal responder = Core::user("tA", "resp");
  responder.roles.insert("dept-responder");
  // Drafting is switched on, so the refusal comes from the caller's role and not from a skip.
  EXPECT_NE(refusal(responder, "extractIntakeDraft", {{"artifactText", "x"}, {"artifactJson", "{}"}, {"kind", "intake-draft"}})
                .find("Not Authorized"),
            std::string::npos);
  // The key with "../" begins with the right tenant prefix, so comparing the prefix would not be
  // enough; the one with "//" has an empty segment. The last entry is valid JSON but not an
  // object.
  const std::pair<const char*, const char*> artifacts[] = {
      {R"({"name":"../etc/passwd","channel":"email"})", "without slashes"},
      {R"({"name":"a.eml","channel":"portal"})", "channel"},
      {R"({"name":"a.eml","channel":"email","storageKey":"tenant/tB/intake/draft/1/a.eml"})", "not a draft key of this tenant"},
      {R"({"name":"a.eml","channel":"email","storageKey":"tenant/tA/intake/draft/../../../tB/intake/draft/1/a.eml"})",
       "not a draft key of this tenant"},
      {R"({"name":"a.eml","channel":"email","storageKey":"tenant/tA/intake/draft//a.eml"})", "not a draft key of this tenant"},
      {R"([1])", "JSON object"},
  };
  for (const auto& [artifact, why] : artifacts)
    EXPECT_NE(refusal(clerk, "extractIntakeDraft", {{"artifactText", "x"}, {"artifactJson", artifact}, {"kind", "intake-draft"}})
                  .find(why),
              std::string::npos)
        << artifact;
  // One character over the limit of 200,000.
  EXPECT_NE(refusal(clerk, "extractIntakeDraft",
                    {{"artifactText", std::string(200'001, 'a')},
                     {"artifactJson", R"({"name":"a","channel":"email"})"},
                     {"kind", "intake-draft"}})
                .find("200,000"),
            std::string::npos);
}

}  // namespace
