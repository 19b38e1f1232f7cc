// Departments through the GraphQL executor: only an administrator makes, renames or
// deletes one; the e-mail keyword is unique in the tenant (not across tenants); and the
// service itself keeps a department that still has open work routed to it.
#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// The answer to submitDepartment is a plain string that itself holds JSON, so this document
// selects no fields and submit() has to parse the result a second time. The update and delete
// documents select fields of a returned object.
const char* kSubmitDepartment = "mutation ($n: String!, $s: String!) { submitDepartment(name: $n, slug: $s) }";
const char* kUpdateDepartment =
    "mutation ($in: UpdateDepartmentInput!) { updateDepartment(input: $in) { id name slug intakeEmail } }";
const char* kDeleteDepartment = "mutation ($in: DeleteDepartmentInput!) { deleteDepartment(input: $in) { id } }";

// GoogleTest builds a new fixture for each test, so each starts with its own Core. The tests
// change departments through GraphQL as one of three principals, two in tenant tA and one in tB,
// and then read the store directly, so what is checked is what was stored and not only what was
// answered.
class Departments : public ::testing::Test {
 protected:
  Core core;
  svc::Principal admin = withRoles(Core::user("tA", "admin1"), {"tenant-admin"});
  svc::Principal rao = withRoles(Core::user("tA", "rao1"), {"rao"});
  svc::Principal theirAdmin = withRoles(Core::user("tB", "admin2"), {"tenant-admin"});

  // Returns the new department's id, or an empty string when the answer carries errors. A caller
  // that expects success and passes no error pointer sees a refusal only as that empty id.
  std::string submit(const svc::Principal& who, const std::string& name, const std::string& slug, std::string* error = nullptr) {
    auto answer = core.run(who, kSubmitDepartment, {{"n", name}, {"s", slug}});
    // Filled before the early return below, because a refused submission is the case where
    // refusalOf() needs the text.
    if (error) *error = firstError(answer);
    if (answer.contains("errors")) return "";
    return json::parse(answer["data"]["submitDepartment"].get<std::string>())["id"];
  }
  // Drops the id and keeps the message. If the submission went through by mistake the message
  // would be empty, and the callers' search for a non-empty text in it would fail the test.
  std::string refusalOf(const svc::Principal& who, const std::string& name, const std::string& slug) {
    std::string error;
    submit(who, name, slug, &error);
    return error;
  }
  std::vector<json> departments(const std::string& tenant) { return core.store.listAll(core.m("Department"), tenant); }
  // Looks at tenant tA only, so departments that theirAdmin makes in tB never add to these counts.
  std::vector<json> events(const std::string& type) {
    std::vector<json> out;
    for (auto& e : core.store.listAll(core.m("Event"), "tA"))
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
  // Puts the order straight into the store, so a test can pick a status without taking a request
  // through its routing. The tenant is fixed to tA, so deptId should be one of its departments.
  void workOrder(const std::string& deptId, const std::string& status) {
    core.store.insertRaw(core.m("WorkOrder"), "tA",
                         {{"requestId", "r1"}, {"deptId", deptId}, {"sequence", 1}, {"status", status}});
  }
};

TEST_F(Departments, AnAdministratorAddsOneWithAKeywordNoOtherDepartmentOfTheTenantHas) {
  // The spaces around the name are there on purpose: the stored name is expected without them.
  const std::string clerk = submit(admin, "  Village Clerk ", "clerk");
  ASSERT_FALSE(clerk.empty());
  auto stored = departments("tA");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["name"], "Village Clerk");
  EXPECT_EQ(stored[0]["slug"], "clerk");
  auto created = events("department.created");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["actor"], "user:admin1");

  struct Case {
    const char* name;
    const svc::Principal* who;
    const char* deptName;
    const char* slug;
    const char* error;
  };
  // Each error is a fragment searched for in the message. The duplicate row uses the name "Clerk"
  // while the stored one is "Village Clerk", so only the shared keyword can cause that refusal.
  const Case cases[] = {
      {"not an administrator", &rao, "Police", "police", "Not Authorized"},
      {"keyword already used", &admin, "Clerk", "clerk", "already uses the email keyword clerk"},
      {"blank name", &admin, "  ", "blank", "department name can't be blank"},
      {"upper-case keyword", &admin, "Police", "Police", "slug must be"},
      {"hyphen at the start", &admin, "Police", "-police", "slug must be"},
      {"doubled hyphen", &admin, "Police Fire", "police--fire", "slug must be"},
      {"empty keyword", &admin, "Police", "", "slug must be"},
  };
  for (const auto& c : cases) EXPECT_NE(refusalOf(*c.who, c.deptName, c.slug).find(c.error), std::string::npos) << c.name;
  // Still the one department from the start: none of the refused rows left anything behind.
  EXPECT_EQ(departments("tA").size(), 1u);

  // another agency has its own keywords
  EXPECT_FALSE(submit(theirAdmin, "Town Clerk", "clerk").empty());
  EXPECT_EQ(departments("tB").size(), 1u);
}

// What an administrator types for one line reaches mail headers and one-line labels: a
// line break or another control character is refused with a sentence, wherever it is typed.
TEST_F(Departments, NamesAndLabelsTypedForOneLineRefuseLineBreaksAndControls) {
  const std::string clerk = submit(admin, "Clerk", "clerk");
  // The updateTenant rows below name tenant tA by id, so its row has to exist before they run.
  core.store.insertRaw(core.m("Tenant"), "tA", {{"id", "tA"}, {"name", "Town A"}});
  // The table mixes department, inventory, canned response and tenant mutations, so one principal
  // carries both roles and runs them all.
  const svc::Principal writer = withRoles(Core::user("tA", "both"), {"tenant-admin", "rao"});
  const std::string canned =
      core.store.insertRaw(core.m("CannedResponse"), "tA", {{"title", "Ack"}, {"body", "We have it."}})["id"];
  const char* createRecord = "mutation ($in: CreateDeptRecordInput!) { createDeptRecord(input: $in) { id } }";
  const char* createCanned = "mutation ($in: CreateCannedResponseInput!) { createCannedResponse(input: $in) { id } }";
  const char* updateCanned = "mutation ($in: UpdateCannedResponseInput!) { updateCannedResponse(input: $in) { id } }";
  const char* updateTenant = "mutation ($in: UpdateTenantInput!) { updateTenant(input: $in) { id } }";
  struct Case {
    const char* document;
    json variables;
    const char* error;
  };
  // The rows vary the character as well as the field: line feed, carriage return, tab, bell,
  // U+0085 and U+2028. "Denial\n" shows that a break at the very end is refused, not trimmed away.
  // In the tenant rows dump() escapes the break, so the outer string holds no raw one and it only
  // appears once the inner JSON is parsed.
  const Case cases[] = {
      {kSubmitDepartment, {{"n", "Police\nBcc: x@evil.example"}, {"s", "police"}}, "department name must be one line"},
      {kSubmitDepartment, {{"n", "Police\u2028Fire"}, {"s", "police"}}, "department name must be one line"},
      {kUpdateDepartment, {{"in", {{"id", clerk}, {"name", "Clerk\r\nX"}}}}, "department name must be one line"},
      {createRecord, {{"in", {{"deptId", clerk}, {"name", "Minutes\nX"}}}}, "record type must be one line"},
      {createRecord,
       {{"in", {{"deptId", clerk}, {"name", "Minutes"}, {"retention", "7 years\u0085"}}}},
       "how long it's kept must be one line"},
      {createRecord,
       {{"in", {{"deptId", clerk}, {"name", "Minutes"}, {"keywords", {"board", "min\tutes"}}}}},
       "a keyword must be one line"},
      {createCanned, {{"in", {{"title", "Denial\n"}, {"body", "Withheld."}}}}, "a response's title must be one line"},
      {updateCanned, {{"in", {{"id", canned}, {"category", "acks\u0007"}}}}, "a response's category must be one line"},
      {updateTenant,
       {{"in", {{"id", "tA"}, {"letterheadJson", json{{"agencyName", "Town\nof A"}}.dump()}}}},
       "agency name must be one line"},
      {updateTenant,
       {{"in", {{"id", "tA"}, {"portalBrandingJson", json{{"agencyName", "Town\rof A"}}.dump()}}}},
       "portal branding agencyName must be one line"},
  };
  for (const auto& c : cases) {
    const std::string error = firstError(core.run(writer, c.document, c.variables));
    // The first check ties the refusal to the right field, the second to the ending that these
    // messages share.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.variables.dump() << ": " << error;
    EXPECT_NE(error.find("without line breaks or control characters"), std::string::npos) << error;
  }
  EXPECT_EQ(departments("tA").size(), 1u);
  EXPECT_EQ(departments("tA")[0]["name"], "Clerk");
  EXPECT_TRUE(core.store.listAll(core.m("DeptRecord"), "tA").empty());
  // a body runs over lines, and a clean entry goes in with its audit entry
  EXPECT_EQ(firstError(core.run(writer, updateCanned, {{"in", {{"id", canned}, {"body", "Dear Pat,\n\nWe have it."}}}})), "");
  EXPECT_EQ(
      firstError(core.run(writer, createRecord, {{"in", {{"deptId", clerk}, {"name", "Minutes"}, {"keywords", {"board"}}}}})),
      "");
  // One event for the one accepted record: the three refused createDeptRecord calls above wrote
  // none.
  EXPECT_EQ(events("dept-record.created").size(), 1u);
}

TEST_F(Departments, ARenameKeepsItsOwnKeywordButMayNotTakeAnother) {
  const std::string clerk = submit(admin, "Clerk", "clerk");
  const std::string clerk2 = submit(admin, "Clerk annex", "clerk-2");
  const std::string theirs = submit(theirAdmin, "Theirs", "theirs");
  auto update = [&](const svc::Principal& who, json input) {
    return firstError(core.run(who, kUpdateDepartment, {{"in", std::move(input)}}));
  };

  // Sends the department's own keyword back unchanged, which must not count as a duplicate of
  // itself. The new name equals the other department's, so names may repeat where keywords may
  // not. The address is stored without its outer spaces.
  EXPECT_EQ(update(admin, {{"id", clerk2}, {"name", "Clerk"}, {"slug", "clerk-2"}, {"intakeEmail", " annex@town.example "}}), "");
  const json renamed = *core.store.get(core.m("Department"), "tA", clerk2);
  EXPECT_EQ(renamed["name"], "Clerk");
  EXPECT_EQ(renamed["intakeEmail"], "annex@town.example");
  EXPECT_EQ(update(admin, {{"id", clerk2}, {"name", "Clerk"}, {"slug", "clerk-2"}, {"intakeEmail", ""}}), "");
  // An empty address clears the field. The null default makes the check hold whether the key is
  // absent from the row or stored as null.
  EXPECT_TRUE(core.store.get(core.m("Department"), "tA", clerk2)->value("intakeEmail", json(nullptr)).is_null());

  struct Case {
    const char* name;
    const svc::Principal* who;
    json input;
    const char* error;
  };
  const Case cases[] = {
      {"keyword of another department",
       &admin,
       {{"id", clerk2}, {"name", "Clerk"}, {"slug", "clerk"}},
       "already uses the email keyword clerk"},
      {"blank name", &admin, {{"id", clerk}, {"name", " "}}, "department name can't be blank"},
      {"e-mail without a dot",
       &admin,
       {{"id", clerk}, {"intakeEmail", "clerk@town"}},
       "intake email must be a valid email address"},
      {"e-mail ending in its dot",
       &admin,
       {{"id", clerk}, {"intakeEmail", "clerk@town."}},
       "intake email must be a valid email address"},
      {"e-mail with a space",
       &admin,
       {{"id", clerk}, {"intakeEmail", "the clerk@town.example"}},
       "intake email must be a valid email address"},
      {"e-mail with two @",
       &admin,
       {{"id", clerk}, {"intakeEmail", "clerk@town@x.example"}},
       "intake email must be a valid email address"},
      {"another agency's department", &admin, {{"id", theirs}, {"name", "Mine"}}, "not found"},
      {"not an administrator", &rao, {{"id", clerk}, {"name", "Mine"}}, "Not Authorized"},
  };
  // The input is copied for each call, since update() moves its argument into the variables and
  // the table is const.
  for (const auto& c : cases) EXPECT_NE(update(*c.who, c.input).find(c.error), std::string::npos) << c.name;
  EXPECT_EQ(core.store.get(core.m("Department"), "tA", clerk)->at("slug"), "clerk");
  EXPECT_EQ(core.store.get(core.m("Department"), "tB", theirs)->at("name"), "Theirs");
}

TEST_F(Departments, ADepartmentWithOpenWorkIsKeptByTheServiceItself) {
  const std::string police = submit(admin, "Police", "police");
  const std::string dpw = submit(admin, "Public Works", "dpw");
  const std::string theirs = submit(theirAdmin, "Theirs", "theirs");
  // These four statuses count as finished. Both departments get one order of each, so they differ
  // only in the open work added to police next.
  for (const char* done : {"returned", "bounced", "recalled", "expired_rerouted"}) {
    workOrder(police, done);
    workOrder(dpw, done);
  }
  workOrder(police, "in_progress");
  auto remove = [&](const svc::Principal& who, const std::string& id) {
    return firstError(core.run(who, kDeleteDepartment, {{"in", {{"id", id}}}}));
  };

  // Police now has five orders, four finished and one in progress, and the message counts just the
  // one. The whole sentence is compared here, including the singular "order".
  EXPECT_EQ(remove(admin, police),
            "\"Police\" still has 1 open work order routed to it. Recall or reassign that work in the affected requests first, "
            "then delete the department.");
  workOrder(police, "routed");
  // With the routed order added, two of six are open and the wording turns plural.
  EXPECT_NE(remove(admin, police).find("still has 2 open work orders"), std::string::npos);
  // dpw has only finished orders, so open work can't be the reason here and the refusal has to
  // come from the role.
  EXPECT_NE(remove(rao, dpw).find("Not Authorized"), std::string::npos);
  EXPECT_NE(remove(admin, theirs).find("not found"), std::string::npos);
  EXPECT_EQ(departments("tA").size(), 2u);
  EXPECT_EQ(departments("tB").size(), 1u);
  EXPECT_TRUE(events("department.deleted").empty());

  // only finished work: it goes, with its trail entry
  EXPECT_EQ(remove(admin, dpw), "");
  EXPECT_FALSE(core.store.get(core.m("Department"), "tA", dpw).has_value());
  EXPECT_EQ(events("department.deleted").size(), 1u);
}

TEST_F(Departments, ItsInventoryGoesWithItOrStaysWithIt) {
  const std::string police = submit(admin, "Police", "police");
  const std::string dpw = submit(admin, "Public Works", "dpw");
  for (const char* name : {"Blotter", "Body camera footage", "Dispatch logs"})
    core.store.insertRaw(core.m("DeptRecord"), "tA", {{"deptId", police}, {"name", name}});
  core.store.insertRaw(core.m("DeptRecord"), "tA", {{"deptId", dpw}, {"name", "Plow routes"}});
  auto remove = [&](const std::string& id) { return firstError(core.run(admin, kDeleteDepartment, {{"in", {{"id", id}}}})); };
  auto inventory = [&](const std::string& dept) {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise, which counts the department's entries.
    for (const json& r : core.store.listAll(core.m("DeptRecord"), "tA")) n += r.value("deptId", "") == dept;
    return n;
  };

  // refused whole while work is open: the entries are all still there
  workOrder(police, "acknowledged");
  EXPECT_NE(remove(police).find("still has 1 open work order"), std::string::npos);
  EXPECT_EQ(inventory(police), 3u);

  EXPECT_EQ(remove(dpw), "");
  EXPECT_EQ(inventory(dpw), 0u);
  // Deleting dpw takes the entries that carry its id and leaves the three of police.
  EXPECT_EQ(inventory(police), 3u);
  const auto deleted = events("department.deleted");
  ASSERT_EQ(deleted.size(), 1u);
  // The event records how many entries went with the department: dpw had one, "Plow routes".
  EXPECT_EQ(json::parse(deleted[0]["payloadJson"].get<std::string>())["inventoryEntries"], 1);
}

TEST_F(Departments, AnInventoryEntryBelongsToADepartmentOfTheAgency) {
  const std::string police = submit(admin, "Police", "police");
  // This id is real but belongs to tB, so the refusal below shows that the department is looked up
  // within the caller's tenant and not merely by id.
  const std::string theirs = core.store.insertRaw(core.m("Department"), "tB", {{"name", "Fire"}, {"slug", "fire"}})["id"];
  const char* create = "mutation ($in: CreateDeptRecordInput!) { createDeptRecord(input: $in) { id deptId } }";
  // Returns the whole answer, because the first use reads its data and the later ones its error.
  const auto entry = [&](const std::string& dept) {
    return core.run(admin, create, {{"in", {{"deptId", dept}, {"name", "Blotter"}, {"keywords", {"blotter"}}}}});
  };
  EXPECT_EQ(entry(police)["data"]["createDeptRecord"]["deptId"], police);
  // one that no page could show or delete is never made: a made-up department, or another agency's
  for (const std::string& dept : {std::string("no-such-dept"), theirs})
    EXPECT_EQ(firstError(entry(dept)),
              "department " + dept + " does not exist in this agency — add the department before its records")
        << dept;
  // Three attempts leave one row and one event, both from the police entry.
  EXPECT_EQ(core.store.listAll(core.m("DeptRecord"), "tA").size(), 1u);
  EXPECT_EQ(events("dept-record.created").size(), 1u);
}

}  // namespace
}  // namespace ledgrove::svctest
