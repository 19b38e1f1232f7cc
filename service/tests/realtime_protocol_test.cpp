// The realtime message set against the schema, with a stand-in token check.
#include "realtime/protocol.h"

#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using svc::Json;
namespace rt = svc::realtime;

// The tokens map decides who is signed in. The check handed to the protocol looks it up afresh on
// each call, so a test signs a user out by erasing an entry, even after a connection or
// subscription is already open.
struct ProtocolFixture : ::testing::Test {
  Core core;
  std::map<std::string, svc::Principal> tokens;
  // The context draws on core's schema, store and services, so core has to be declared above it:
  // members are built in declaration order. The check holds this fixture's address and reads
  // tokens only when called. A request without an Authorization header is looked up as an empty
  // token, which SetUp never adds, so it is refused.
  rt::ProtocolContext context{core.schema, gql::Services{core.store, core.ops, core.policy, core.paging}, [this](const Json& h) {
                                svc::TokenCheck r;
                                auto it = tokens.find(h.value("Authorization", ""));
                                if (it == tokens.end())
                                  r.error = "Token has been revoked.";
                                else
                                  r.principal = it->second;
                                return r;
                              }};

  void SetUp() override {
    tokens["ann"] = staff("t1", "ann", {"rao"});
    tokens["bo"] = staff("t1", "bo", {"dept-responder"}, {"police"});
    tokens["eve"] = staff("t2", "eve", {"rao"});
    // This token passes the lookup and yields a principal without an error, so when it is refused
    // later, the reason is its kind and not an unknown token.
    tokens["public-key"].kind = svc::Principal::Kind::ApiKey;
  }
  static svc::Principal staff(const std::string& tenant, const std::string& name, std::set<std::string> roles,
                              std::vector<std::string> depts = {}) {
    auto p = Core::user(tenant, name);
    p.roles = std::move(roles);
    p.deptScope = std::move(depts);
    return p;
  }
  static Json parse(const std::string& s) { return Json::parse(s); }
  // The query and variables travel as JSON text inside payload.data, so they are encoded twice.
  // The token sits in the message's own extensions, apart from the one given at connection time,
  // which lets a test open as ann and start with another token.
  static std::string start(const std::string& id, const std::string& token, const std::string& query,
                           Json variables = Json::object()) {
    Json data = {{"query", query}, {"variables", variables}};
    return Json{{"type", "start"},
                {"id", id},
                {"payload", {{"data", data.dump()}, {"extensions", {{"authorization", {{"Authorization", token}}}}}}}}
        .dump();
  }
  // Runs the handshake and hands back a protocol ready for starts. The check is an EXPECT because
  // gtest's ASSERT macros return without a value and do not compile in a function that returns
  // one.
  rt::Protocol connected(const std::string& token = "ann") {
    rt::Protocol p(context, Json{{"Authorization", token}});
    auto r = p.onMessage(R"({"type":"connection_init"})");
    EXPECT_FALSE(r.close);
    return p;
  }
  // An event row of tenant t1. Its payloadJson is text holding JSON, so a subscriber receives it
  // as a string and not as a nested object.
  static Json row(const std::string& type = "workorder.transitioned") {
    return {{"id", "e1"},
            {"tenantId", "t1"},
            {"type", type},
            {"requestId", "r1"},
            {"deepLink", "/requests/r1"},
            {"payloadJson", R"({"toState":"routed"})"},
            {"createdAt", "2026-11-10T15:00:00Z"}};
  }
  // Either half of this audience is enough: ann matches through the rao role, bo through the
  // police department. The actor is given by bare user name and is left out even when a role or
  // department matches.
  static svc::DeskAudience watchers(const std::string& actor = "") {
    svc::DeskAudience a;
    a.roles = {"rao"};
    a.deptIds = {"police"};
    a.excludeUser = actor;
    return a;
  }
};

// The selection leaves out tenantId, requestId and createdAt, which row() does carry, so a
// delivered message shows whether unselected fields are dropped. The filter variable is nullable,
// so a start without variables is still valid.
constexpr const char* kOnCreate =
    "subscription S($filter: ModelSubscriptionDeskEventFilterInput) { onCreateDeskEvent(filter: $filter) "
    "{ __typename id type deepLink payloadJson } }";

TEST_F(ProtocolFixture, ConnectionNeedsInitAndAGoodToken) {
  rt::Protocol early(context, Json{{"Authorization", "ann"}});
  // The token here is a good one, so the refusal can only come from starting before
  // connection_init.
  auto r = early.onMessage(start("1", "ann", kOnCreate));
  EXPECT_TRUE(r.close);
  EXPECT_EQ(parse(r.messages.at(0))["type"], "connection_error");

  rt::Protocol forged(context, Json{{"Authorization", "forged"}});
  r = forged.onMessage(R"({"type":"connection_init"})");
  EXPECT_TRUE(r.close);
  Json err = parse(r.messages.at(0));
  EXPECT_EQ(err["type"], "connection_error");
  EXPECT_EQ(err["payload"]["errors"][0]["errorType"], "UnauthorizedException");
  EXPECT_EQ(err["payload"]["errors"][0]["errorCode"], 401);

  // the public API key has nothing to hear: refused and closed like a bad token
  rt::Protocol publicKey(context, Json{{"Authorization", "public-key"}});
  // The lookup knows this token, so the refusal rests on the principal being an API key. The
  // connection must also not count as acknowledged afterwards.
  r = publicKey.onMessage(R"({"type":"connection_init"})");
  EXPECT_TRUE(r.close);
  EXPECT_FALSE(publicKey.acknowledged());
  err = parse(r.messages.at(0));
  EXPECT_EQ(err["type"], "connection_error");
  EXPECT_EQ(err["payload"]["errors"][0]["errorType"], "UnauthorizedException");
  EXPECT_EQ(err["payload"]["errors"][0]["message"], "Live updates need a signed-in user.");

  rt::Protocol good(context, Json{{"Authorization", "ann"}});
  r = good.onMessage(R"({"type":"connection_init"})");
  EXPECT_FALSE(r.close);
  // The acknowledgement has to come first and the keep-alive second. The announced timeout of
  // 300000 ms is five minutes.
  EXPECT_EQ(parse(r.messages.at(0)), (Json{{"type", "connection_ack"}, {"payload", {{"connectionTimeoutMs", 300000}}}}));
  EXPECT_EQ(parse(r.messages.at(1))["type"], "ka");
}

TEST_F(ProtocolFixture, StartsAreCheckedOneByOne) {
  // One connection takes all the cases in turn, so a refused start must leave it able to answer
  // the next one with that start's own error.
  auto p = connected();
  struct Case {
    const char* name;
    std::string message;
    const char* errorType;
  } cases[] = {
      {"revoked token", start("a", "gone", kOnCreate), "UnauthorizedException"},
      {"the public API key", start("k", "public-key", kOnCreate), "UnauthorizedException"},
      {"no query",
       Json{{"type", "start"}, {"id", "b"}, {"payload", {{"extensions", {{"authorization", {{"Authorization", "ann"}}}}}}}}
           .dump(),
       "BadRequestException"},
      {"a query, not a subscription", start("c", "ann", "query { listRequests { items { id } } }"), "BadRequestException"},
      {"unparsable", start("d", "ann", "subscription {"), "ParseError"},
      {"unknown field", start("e", "ann", "subscription { onCreateDeskEvent { nope } }"), "ValidationError"},
      {"no id", start("", "ann", kOnCreate), "BadRequestException"},
      {"variables nested too deeply", start("h", "ann", kOnCreate, Json::parse(std::string(80, '[') + std::string(80, ']'))),
       "BadRequestException"},
  };
  // The case with deep variables sends 80 arrays nested in each other: valid JSON, refused for its
  // depth alone. Each case must give exactly one message.
  for (const auto& c : cases) {
    auto r = p.onMessage(c.message);
    ASSERT_EQ(r.messages.size(), 1u) << c.name;
    Json m = parse(r.messages[0]);
    EXPECT_EQ(m["type"], "error") << c.name;
    EXPECT_EQ(m["payload"]["errors"][0]["errorType"], c.errorType) << c.name << ": " << m.dump();
  }
  // A refused start must leave nothing registered, or later events would go to it.
  EXPECT_EQ(p.subscriptionCount(), 0u);
}

TEST_F(ProtocolFixture, DeliversTheSelectionToTheSubscribersItConcerns) {
  auto ann = connected("ann");
  auto r = ann.onMessage(start("s1", "ann", kOnCreate));
  EXPECT_EQ(parse(r.messages.at(0)), (Json{{"type", "start_ack"}, {"id", "s1"}}));
  EXPECT_EQ(parse(ann.onMessage(start("s1", "ann", kOnCreate)).messages.at(0))["type"], "error");  // id in use

  // The actor is bo, so ann is not excluded. The whole message is compared, so an extra field such
  // as tenantId or requestId would fail the test.
  auto out = ann.deliver("DeskEvent", "t1", row(), watchers("bo"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(parse(out[0]), (Json{{"type", "data"},
                                 {"id", "s1"},
                                 {"payload",
                                  {{"data",
                                    {{"onCreateDeskEvent",
                                      {{"__typename", "DeskEvent"},
                                       {"id", "e1"},
                                       {"type", "workorder.transitioned"},
                                       {"deepLink", "/requests/r1"},
                                       {"payloadJson", R"({"toState":"routed"})"}}}}}}}}));

  EXPECT_TRUE(ann.deliver("DeskEvent", "t2", row(), watchers()).empty());       // another tenant's row
  EXPECT_TRUE(ann.deliver("DeskEvent", "t1", row(), watchers("ann")).empty());  // ann's own action
  // The tenant and audience fit here; only the model differs from the one the subscription listens
  // to.
  EXPECT_TRUE(ann.deliver("Request", "t1", row(), watchers()).empty());
  svc::DeskAudience others;
  others.roles = {"appeals-officer"};
  EXPECT_TRUE(ann.deliver("DeskEvent", "t1", row(), others).empty());

  // a responder hears of their own department only; another tenant hears nothing
  auto bo = connected("bo");
  bo.onMessage(start("b", "bo", kOnCreate));
  EXPECT_EQ(bo.deliver("DeskEvent", "t1", row(), watchers()).size(), 1u);
  svc::DeskAudience dpw;
  dpw.deptIds = {"dpw"};
  EXPECT_TRUE(bo.deliver("DeskEvent", "t1", row(), dpw).empty());
  auto eve = connected("eve");
  eve.onMessage(start("e", "eve", kOnCreate));
  // eve holds the rao role that the audience names, so the tenant alone keeps the row from her.
  EXPECT_TRUE(eve.deliver("DeskEvent", "t1", row(), watchers()).empty());

  // stop ends delivery
  EXPECT_EQ(parse(ann.onMessage(R"({"type":"stop","id":"s1"})").messages.at(0)), (Json{{"type", "complete"}, {"id", "s1"}}));
  EXPECT_TRUE(ann.deliver("DeskEvent", "t1", row(), watchers()).empty());
}

TEST_F(ProtocolFixture, FiltersAndEndedSessions) {
  auto p = connected();
  // The filter arrives through the variables. The default row has type workorder.transitioned and
  // fails the eq test, while the deadline.due row passes.
  p.onMessage(start("only-due", "ann", kOnCreate, {{"filter", {{"type", {{"eq", "deadline.due"}}}}}}));
  EXPECT_TRUE(p.deliver("DeskEvent", "t1", row(), watchers()).empty());
  EXPECT_EQ(p.deliver("DeskEvent", "t1", row("deadline.due"), watchers()).size(), 1u);

  // the user signed out since the start: an error, and the subscription is gone
  tokens.erase("ann");
  // The same row and audience were delivered a moment ago, so the difference is the token, which
  // is checked again at delivery. The subscriber gets one error in place of the data.
  auto out = p.deliver("DeskEvent", "t1", row("deadline.due"), watchers());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(parse(out[0])["type"], "error");
  EXPECT_EQ(p.subscriptionCount(), 0u);
}

TEST(RealtimeFilter, Operators) {
  const Json r = {{"type", "deadline.due"}, {"requestId", "r1"}};
  // A null filter matches every row. appealId is missing from the row, so attributeExists false
  // holds. With type eq x failing and requestId eq r1 passing, or gives true and and gives false.
  // An unknown operator matches nothing, so a mistyped filter keeps events back instead of letting
  // them all through.
  struct Case {
    Json filter;
    bool match;
  } cases[] = {
      {Json(nullptr), true},
      {{{"type", {{"ne", "deadline.due"}}}}, false},
      {{{"type", {{"beginsWith", "deadline."}}}}, true},
      {{{"type", {{"in", {"a", "deadline.due"}}}}}, true},
      {{{"appealId", {{"attributeExists", false}}}}, true},
      {{{"or", {{{"type", {{"eq", "x"}}}}, {{"requestId", {{"eq", "r1"}}}}}}}, true},
      {{{"and", {{{"type", {{"eq", "x"}}}}, {{"requestId", {{"eq", "r1"}}}}}}}, false},
      {{{"not", {{"requestId", {{"eq", "r1"}}}}}}, false},
      {{{"type", {{"someday", "x"}}}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::matchesFilter(c.filter, r), c.match) << c.filter.dump();
}

TEST(RealtimeHeaders, FromSubprotocolOrQuery) {
  const std::string header = R"({"Authorization":"tok","host":"h"})";
  // A subprotocol entry is a plain token in a comma-separated list, so the headers are sent there
  // as base64url after the header- prefix.
  const std::string url = svc::base64urlEncode(header);
  EXPECT_EQ(rt::connectionHeaders("graphql-ws, header-" + url, "/graphql/realtime")["Authorization"], "tok");
  // the query form: standard base64, percent-encoded
  std::string b64 = "eyJBdXRob3JpemF0aW9uIjoidG9rIiwiaG9zdCI6ImgifQ%3D%3D";
  // The two %3D at the end are padding signs, so the value must be percent-decoded before the
  // base64 is read. The parameter also has to end at the ampersand, or the payload would run into
  // it.
  EXPECT_EQ(rt::connectionHeaders("graphql-ws", "/graphql/realtime?header=" + b64 + "&payload=e30%3D")["Authorization"], "tok");
  // Characters outside the base64 alphabet give empty headers and no exception; an empty set
  // carries no token.
  EXPECT_TRUE(rt::connectionHeaders("graphql-ws, header-!!!", "/graphql/realtime").empty());
}

}  // namespace
}  // namespace ledgrove::svctest
