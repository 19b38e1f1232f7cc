// The fee panel's model writes and reads through the GraphQL executor: fees are made on
// a request of the caller's tenant in whole cents, move only forward, and are final once
// paid or waived; the clock takes a payment only while a prepayment demand is unanswered.
#include "domain/request_clock.h"
#include "fixture.h"
#include "mail/letter_mail.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// Each mutation asks back only the fields its test reads from the answer. Fields not selected
// here, such as the demand date after an update, are read from the store with fee().
const char* kCreateFee = "mutation ($in: CreateFeeInput!) { createFee(input: $in) { id status amountCents } }";
const char* kUpdateFee = "mutation ($in: UpdateFeeInput!) { updateFee(input: $in) { id status demandedAt paidAt } }";
const char* kByRequest = "query ($r: ID!) { listFeesByRequest(requestId: $r) { items { id } } }";
const char* kByTenant = "query ($t: ID!) { listFeesByTenant(tenantId: $t) { items { id } } }";
// The caller sends the whole event list together with the state and the four dates computed from
// it. The dates are nullable because a state need not hold all of them, while the version is
// required: it is 0 before the first accepted write and goes up by one with each.
const char* kRecordClockEvent =
    "mutation ($r: ID!, $v: Int!, $e: AWSJSON!, $s: AWSJSON!, $d: AWSDate, $i: AWSDate, $f: AWSDate, $w: AWSDate)"
    " { recordClockEvent(requestId: $r, expectedVersion: $v, eventsJson: $e, clockStateJson: $s,"
    " deemedReceiptDate: $d, initialResponseDue: $i, substantiveResponseDue: $f, appealWindowEnds: $w) }";
// Stored on the request and also passed to computeRequestClock in the clock test, so the state
// sent there is worked out from the arrival that the request row holds. Change it in one place
// only.
const char* kFeeRequestArrival = "2025-03-03T14:30:00.000Z";

// Drives the fee mutations and queries as callers of two tenants. Refusals are checked by a piece
// of their message, and what was written is read straight from the store, past the executor. The
// tests build on create() and update(), which start from a valid fee and vary one thing at a time.
class Fees : public ::testing::Test {
 protected:
  // Must stay the first member: the two request ids below are initialised by inserting into this
  // store, and members are initialised in the order they are declared.
  Core core;
  svc::Principal rao = withRoles(Core::user("tA", "rao1"), {"rao"});
  svc::Principal admin = withRoles(Core::user("tA", "adm1"), {"tenant-admin"});
  svc::Principal supervisor = withRoles(Core::user("tA", "sup1"), {"supervisor"});
  svc::Principal reviewer = withRoles(Core::user("tA", "rev1"), {"reviewer"});
  svc::Principal otherTenant = withRoles(Core::user("tB", "rao2"), {"rao"});
  std::string requestId =
      core.store.insertRaw(core.m("Request"), "tA", {{"status", "routed"}, {"arrivalAt", kFeeRequestArrival}})["id"];
  // A real request, but of tenant tB, so a refusal for it is about the tenant and not about a
  // missing row.
  std::string theirRequest = core.store.insertRaw(core.m("Request"), "tB", {{"status", "routed"}})["id"];

  // A valid input by default: 10 pages at 25 cents make the 250 of amountCents. Overrides replace
  // whole top-level keys, so new line items need their full JSON string, and a key cannot be
  // removed this way.
  json feeInput(json over = json::object()) {
    json in = {
        {"requestId", requestId},
        {"amountCents", 250},
        {"status", "pending"},
        {"lineItemsJson",
         R"j([{"kind":"paper_copies","label":"Paper copies (10 pages)","quantity":10,"unitCents":25,"amountCents":250}])j"}};
    in.update(over);
    return in;
  }

  // Creates as the rao and returns the new id. The check is an EXPECT because ASSERT cannot be
  // used in a function that returns a value; it prints the whole answer before the id is read.
  std::string create(json over = json::object()) {
    auto answer = core.run(rao, kCreateFee, {{"in", feeInput(std::move(over))}});
    EXPECT_FALSE(answer.contains("errors")) << answer.dump();
    return answer["data"]["createFee"]["id"];
  }

  // Returns the first error message, or an empty string when the update was accepted, which is why
  // the tests compare with "".
  std::string update(const svc::Principal& who, json input) {
    return firstError(core.run(who, kUpdateFee, {{"in", std::move(input)}}));
  }

  // Dereferences the lookup, so the id must be that of a fee in tenant tA.
  json fee(const std::string& id) { return *core.store.get(core.m("Fee"), "tA", id); }
  // Throws when the request has no clock state yet, so call it only after an accepted
  // recordClockEvent.
  std::string clockState() { return core.store.get(core.m("Request"), "tA", requestId)->at("clockStateJson"); }
};

TEST_F(Fees, CreationIsRefusedUnlessItIsAWholeCentFeeOfTheCallersRequest) {
  // The error is a fragment to be found in the message, not the full text.
  struct Case {
    const char* name;
    svc::Principal who;
    json input;
    const char* error;
  };
  const Case cases[] = {
      {"demanded at creation", rao, feeInput({{"status", "demanded"}}), "pending or waived"},
      {"no status", rao,
       [&] {
         // Erased by hand, since an override can only set a key and the case needs it absent.
         json in = feeInput();
         in.erase("status");
         return in;
       }(),
       "pending or waived"},
      {"negative amount", rao, feeInput({{"amountCents", -1}}), "whole cents"},
      {"lines that are no list", rao, feeInput({{"lineItemsJson", R"({"kind":"media"})"}}), "JSON list"},
      {"a date of a later step", rao, feeInput({{"demandedAt", "2025-03-05"}}), "not written by createFee"},
      {"request of another tenant", rao, feeInput({{"requestId", theirRequest}}), "not found"},
      {"reviewer", reviewer, feeInput(), "Not Authorized"},
      {"supervisor", supervisor, feeInput(), "Not Authorized"},
  };
  // An input that is wrongly accepted gives an empty message, in which no fragment is found, so
  // the case fails under its name.
  for (const auto& c : cases)
    EXPECT_NE(firstError(core.run(c.who, kCreateFee, {{"in", c.input}})).find(c.error), std::string::npos) << c.name;
  // The refusals left no fee on this request. A fee made for theirRequest would not show in this
  // list; that case rests on its error alone.
  EXPECT_TRUE(core.run(rao, kByRequest, {{"r", requestId}})["data"]["listFeesByRequest"]["items"].empty());

  // pending, and waived with 0 when the schedule waives it
  create();
  // Made by the tenant-admin, so this also shows that creating fees is not kept to the rao role.
  auto waived = core.run(admin, kCreateFee, {{"in", feeInput({{"status", "waived"}, {"amountCents", 0}})}});
  ASSERT_FALSE(waived.contains("errors")) << waived.dump();
  EXPECT_EQ(waived["data"]["createFee"]["status"], "waived");
}

TEST_F(Fees, UpdatesMoveOnlyForwardAndPaidOrWaivedFeesAreFinal) {
  const std::string id = create();
  // Refused for the missing date, which leaves the fee pending for the steps that follow.
  EXPECT_NE(update(rao, {{"id", id}, {"status", "demanded"}}).find("demandedAt must be a real date"), std::string::npos);
  // A payment may not bring its own demand date, even when both dates are valid.
  EXPECT_NE(update(rao, {{"id", id}, {"status", "paid"}, {"demandedAt", "2025-03-05"}, {"paidAt", "2025-03-05"}})
                .find("set only by a demand"),
            std::string::npos);
  EXPECT_EQ(update(rao, {{"id", id}, {"status", "demanded"}, {"demandedAt", "2025-03-05"}}), "");
  // a re-demand overwrites the date
  EXPECT_EQ(update(rao, {{"id", id}, {"status", "demanded"}, {"demandedAt", "2025-03-07"}}), "");
  EXPECT_EQ(fee(id)["demandedAt"], "2025-03-07");
  EXPECT_NE(update(rao, {{"id", id}, {"status", "pending"}}).find("demanded fee cannot become pending"), std::string::npos);
  // The fee exists and the change would be valid for its own tenant; another tenant is told only
  // that there is no such fee.
  EXPECT_NE(update(otherTenant, {{"id", id}, {"status", "paid"}, {"paidAt", "2025-03-08"}}).find("not found"), std::string::npos);
  EXPECT_EQ(update(rao, {{"id", id}, {"status", "paid"}, {"paidAt", "2025-03-08"}}), "");
  // Kept to compare with the row after the refused changes, so that a change which reports an
  // error but still writes part of itself is caught.
  const json paid = fee(id);
  // Includes paid to paid with a later date: a demanded fee may be demanded again, but a paid one
  // does not take even its own status a second time.
  for (const json& change : {json{{"status", "waived"}}, json{{"status", "paid"}, {"paidAt", "2025-03-09"}},
                             json{{"status", "demanded"}, {"demandedAt", "2025-03-09"}}}) {
    json input = change;
    input["id"] = id;
    EXPECT_NE(update(rao, input).find("a paid fee cannot be changed"), std::string::npos) << change.dump();
  }
  EXPECT_EQ(fee(id), paid);

  // A second fee, still pending, shows that a waiver needs no demand first. The two refused roles
  // come before the admin, while the waiver is still possible.
  const std::string other = create();
  EXPECT_NE(update(reviewer, {{"id", other}, {"status", "waived"}}).find("Not Authorized"), std::string::npos);
  EXPECT_NE(update(supervisor, {{"id", other}, {"status", "waived"}}).find("Not Authorized"), std::string::npos);
  EXPECT_EQ(update(admin, {{"id", other}, {"status", "waived"}}), "");
  EXPECT_NE(update(rao, {{"id", other}, {"status", "paid"}, {"paidAt", "2025-03-09"}}).find("a waived fee cannot be changed"),
            std::string::npos);
}

TEST_F(Fees, ADemandIsMailedToTheRequesterOnceInTheFeeEstimateLetter) {
  // The demands below go through this wing's own writeModel instead of core.run, so that their
  // mail can be read back with mails().
  MailingWing mailing{core};
  svc::OperationWing& ops = mailing.ops;
  const auto demand = [&](const std::string& id, const char* on) {
    ops.writeModel(rao, "updateFee", core.m("Fee"), svc::OperationWing::ModelWrite::Update,
                   {{"input", {{"id", id}, {"status", "demanded"}, {"demandedAt", on}}}});
  };
  const auto mails = [&] { return mailing.mails(); };
  // Filters by kind, so letters of another kind would not disturb the counts.
  const auto feeLetters = [&] {
    std::vector<json> out;
    for (const auto& l : core.store.list(core.m("Letter"), "tA", {}).rows)
      if (l.value("kind", "") == "fee-estimate") out.push_back(l);
    return out;
  };
  // the letter is signed with the agency's name
  core.store.insertRaw(core.m("Tenant"), "tA", {{"id", "tA"}, {"name", "Village of Demo"}});
  core.store.update(
      core.m("Request"), "tA",
      {{"id", requestId}, {"displayId", "REQ-2025-0031"}, {"requesterName", "Zoë Park"}, {"requesterEmail", "zoe@example.org"}},
      nullptr);

  const std::string id = create();
  demand(id, "2025-03-05");
  const auto sent = mails();
  // Stops the test here if nothing was mailed, because the next lines index the first mail.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("zoe@example.org"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("The estimated fee to prepare the responsive records is $2.50, based on Paper copies (10 pages)."),
            std::string::npos)
      << sent[0];
  EXPECT_NE(sent[0].find("Please remit payment to "), std::string::npos) << sent[0];
  // No template placeholder was left unfilled in the mail.
  EXPECT_EQ(sent[0].find("{{"), std::string::npos) << sent[0];
  ASSERT_EQ(feeLetters().size(), 1u);
  EXPECT_EQ(feeLetters()[0]["deliveryState"], "sent");

  // no address on the request: the demand stands and its letter is kept for staff, not mailed
  core.store.update(core.m("Request"), "tA", {{"id", requestId}, {"requesterEmail", nullptr}}, nullptr);
  // A new fee is demanded, since the first has had its letter. mails() returns everything sent so
  // far, so a count still at 1 means that this demand mailed nothing.
  demand(create(), "2025-03-06");
  EXPECT_EQ(mails().size(), 1u);
  ASSERT_EQ(feeLetters().size(), 2u);
  // Picks the failed letter by its state, so the check does not depend on the order in which the
  // store lists the two.
  const json unmailed = feeLetters()[0]["deliveryState"] == "failed" ? feeLetters()[0] : feeLetters()[1];
  EXPECT_EQ(unmailed["deliveryDetail"], "the request has no email address to send it to");
}

TEST_F(Fees, ListsReadOnlyTheCallersTenant) {
  const std::string id = create();
  auto mine = core.run(rao, kByRequest, {{"r", requestId}});
  ASSERT_EQ(mine["data"]["listFeesByRequest"]["items"].size(), 1u);
  EXPECT_EQ(mine["data"]["listFeesByRequest"]["items"][0]["id"], id);
  EXPECT_EQ(core.run(rao, kByTenant, {{"t", "tA"}})["data"]["listFeesByTenant"]["items"].size(), 1u);
  EXPECT_TRUE(core.run(otherTenant, kByRequest, {{"r", requestId}})["data"]["listFeesByRequest"]["items"].empty());
  // Asking by request gives a foreign caller an empty list, but naming another tenant outright is
  // an error.
  EXPECT_NE(firstError(core.run(otherTenant, kByTenant, {{"t", "tA"}})).find("Not Authorized"), std::string::npos);
}

TEST_F(Fees, TheClockTakesAPaymentOnlyWhileADemandIsUnanswered) {
  const json demand = {{"type", "fee-prepayment-demand"}, {"date", "2025-03-05"}};
  const json payment = {{"type", "fee-payment-received"}, {"date", "2025-03-06"}};
  // Computes the state from the events as a client would, sends both, and returns the error
  // message or "". Each call passes the full history and not only the new event.
  auto record = [&](const json& events, std::int64_t version) {
    const json state = svc::computeRequestClock(nullptr, kFeeRequestArrival, events, 0);
    json vars = {{"r", requestId}, {"v", version}, {"e", events.dump()}, {"s", state.dump()}};
    // Pairs each mutation variable with its key in the computed state; a date the state lacks is
    // sent as null.
    for (const auto& [arg, key] : std::vector<std::pair<const char*, const char*>>{
             {"d", "deemedReceipt"}, {"i", "initialResponseDue"}, {"f", "substantiveResponseDue"}, {"w", "appealWindowEnds"}})
      vars[arg] = state.contains(key) ? state[key]["date"] : json(nullptr);
    return firstError(core.run(rao, kRecordClockEvent, vars));
  };
  // Refused, so the version does not move and the next call passes 0 again.
  EXPECT_NE(record(json::array({payment}), 0).find("only while a prepayment demand is outstanding"), std::string::npos);
  EXPECT_EQ(record(json::array({demand}), 0), "");
  EXPECT_TRUE(json::parse(clockState())["releaseHeld"].get<bool>());
  // A waiver is recorded as a payment event with a reason, and it answers the demand just as a
  // payment does.
  json waiver = payment;
  waiver["reason"] = "Fee waived";
  EXPECT_EQ(record(json::array({demand, waiver}), 1), "");
  EXPECT_FALSE(json::parse(clockState())["releaseHeld"].get<bool>());
  // The waiver has already answered the only demand, so a payment after it is refused, and the
  // version stays at 2 for the next call.
  EXPECT_NE(record(json::array({demand, waiver, payment}), 2).find("only while a prepayment demand is outstanding"),
            std::string::npos);

  // a second fee demanded after the first was answered holds delivery again, and its payment lifts it
  EXPECT_EQ(record(json::array({demand, waiver, demand}), 2), "");
  EXPECT_TRUE(json::parse(clockState())["releaseHeld"].get<bool>());
  EXPECT_EQ(record(json::array({demand, waiver, demand, payment}), 3), "");
  EXPECT_FALSE(json::parse(clockState())["releaseHeld"].get<bool>());
}

}  // namespace
}  // namespace ledgrove::svctest
