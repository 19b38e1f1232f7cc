/*
 * Checks which GraphQL documents the validator accepts and which it refuses, against the schema
 * built from svc::embeddedIntrospection(). A document goes through gql::parse first and reaches
 * gql::validate only once it has parsed, so a syntax failure shows up apart from a wrong verdict.
 * A parameterised table holds accepted documents and refusals, each refusal with a piece of the
 * message it must produce. Two separate tests build their documents in loops, one fanning out
 * through fragments and one nesting deeply, and expect the validator to answer with its limit
 * errors.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "graphql/validate.h"

using namespace ledgrove;

struct ValidationCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores.
  const char* name;
  const char* source;
  // Matched as a substring of the error text, so a case can pin as little as "Fee" and leave the
  // rest of the wording free.
  const char* errorPart;  // nullptr: valid
};

class ValidationTable : public ::testing::TestWithParam<ValidationCase> {
 protected:
  // The first call builds the schema and later calls in the same process reuse it, which spares a
  // rebuild for each case. The const reference keeps one case from changing it for the next.
  static const gql::Schema& schema() {
    static const gql::Schema s(svc::embeddedIntrospection());
    return s;
  }
};

TEST_P(ValidationTable, Checks) {
  const auto& c = GetParam();
  auto parsed = gql::parse(c.source);
  // ASSERT leaves the test on a parse failure, before parsed.document is dereferenced below. The
  // text after << is evaluated only when the check fails, so parsed.error is not read after a
  // successful parse.
  ASSERT_TRUE(parsed.document) << parsed.error->message;
  auto errors = gql::validate(schema(), *parsed.document);
  if (!c.errorPart) {
    // errors.front() is evaluated only when this check fails, which means the list has at least
    // one entry.
    EXPECT_TRUE(errors.empty()) << errors.front().message;
  } else {
    ASSERT_FALSE(errors.empty()) << c.source;
    std::string all;
    // Joining the messages lets the expected text sit in any of the errors, so additional errors
    // do not fail a case. The newline keeps a match from running across two messages.
    for (const auto& e : errors) all += e.message + "\n";
    EXPECT_NE(all.find(c.errorPart), std::string::npos) << all;
  }
}

// Each entry runs as its own test, named by the lambda at the end: the first is
// Documents/ValidationTable.Checks/client_get.
INSTANTIATE_TEST_SUITE_P(
    Documents, ValidationTable,
    ::testing::Values(
        // what the client library sends
        ValidationCase{"client_get", "query ($id: ID!) { getRequest(id: $id) { id status clockVersion createdAt } }", nullptr},
        ValidationCase{"client_index",
                       "query ($requestId: ID!, $occurredAt: ModelStringKeyConditionInput, $filter: ModelEventFilterInput, "
                       "$sortDirection: ModelSortDirection, $limit: Int, $nextToken: String) { listEventsByRequest("
                       "requestId: $requestId, occurredAt: $occurredAt, filter: $filter, sortDirection: $sortDirection, "
                       "limit: $limit, nextToken: $nextToken) { items { id type } nextToken __typename } }",
                       nullptr},
        ValidationCase{"client_create", "mutation ($input: CreateFeeInput!) { createFee(input: $input) { id amountCents } }",
                       nullptr},
        ValidationCase{"custom_mutation",
                       "mutation ($requestId: ID!, $expectedVersion: Int!, $eventsJson: AWSJSON!, $clockStateJson: AWSJSON!) "
                       "{ recordClockEvent(requestId: $requestId, expectedVersion: $expectedVersion, eventsJson: $eventsJson, "
                       "clockStateJson: $clockStateJson) }",
                       nullptr},
        ValidationCase{"relations",
                       "{ getRequest(id: \"r\") { workOrders(limit: 5) { items { id request { id } } nextToken } appeals { items "
                       "{ id } } } }",
                       nullptr},
        ValidationCase{"fragments", "query { listFees { items { ...F } } } fragment F on Fee { id ... on Fee { note } }",
                       nullptr},
        ValidationCase{"nonmodel_result", "query { getPublicPortalConfig(slug: \"x\") { tenantResolved branding } }", nullptr},
        ValidationCase{"subscription", "subscription { onCreateDeskEvent { id type } }", nullptr},
        // refusals
        ValidationCase{"unknown_field", "{ getRequest(id: \"1\") { id nope } }", "Field 'nope' in type 'Request' is undefined"},
        ValidationCase{"disabled_operation", "mutation { deleteRequest(input: {id: \"1\"}) { id } }",
                       "Field 'deleteRequest' in type 'Mutation' is undefined"},
        ValidationCase{"read_only_model", "mutation { createLetter(input: {}) { id } }", "Field 'createLetter'"},
        ValidationCase{"missing_subselection", "{ getRequest(id: \"1\") }", "must have a selection"},
        ValidationCase{"leaf_subselection", "{ getRequest(id: \"1\") { id { x } } }", "must not have a selection"},
        ValidationCase{"missing_argument", "{ getRequest { id } }", "Missing required argument 'id'"},
        ValidationCase{"unknown_argument", "{ getRequest(id: \"1\", x: 1) { id } }", "Unknown argument 'x'"},
        ValidationCase{"wrong_literal", "{ listRequests(limit: \"ten\") { items { id } } }",
                       "Invalid value for argument 'limit'"},
        ValidationCase{"unknown_input_field", "{ listRequests(filter: {nope: {eq: \"a\"}}) { items { id } } }",
                       "Field 'nope' is not defined"},
        ValidationCase{"unknown_operator", "{ listRequests(filter: {status: {like: \"a\"}}) { items { id } } }",
                       "Field 'like' is not defined"},
        ValidationCase{"required_input_field", "mutation { createFee(input: {requestId: \"r\"}) { id } }", "Fee"},
        ValidationCase{"wrong_variable_type", "query ($l: String) { listRequests(limit: $l) { items { id } } }",
                       "used in position expecting type 'Int'"},
        ValidationCase{"nullable_into_non_null", "query ($id: ID) { getRequest(id: $id) { id } }", "expecting type 'ID!'"},
        ValidationCase{"undefined_variable", "{ getRequest(id: $id) { id } }", "Variable '$id' is not defined"},
        ValidationCase{"unused_variable", "query ($x: Int) { listRequests { items { id } } }", "is never used"},
        ValidationCase{"object_variable", "query ($x: Request) { listRequests { items { id } } }", "cannot be non-input type"},
        ValidationCase{"unknown_fragment", "{ listFees { items { ...Nope } } }", "Unknown fragment 'Nope'"},
        ValidationCase{"unused_fragment", "{ listFees { items { id } } } fragment F on Fee { id }", "is never used"},
        ValidationCase{"fragment_cycle", "{ listFees { items { ...A } } } fragment A on Fee { ...B } fragment B on Fee { ...A }",
                       "within itself"},
        ValidationCase{"wrong_fragment_type", "{ listFees { items { ... on Request { id } } } }",
                       "can never be of type 'Request'"},
        ValidationCase{"conflicting_alias", "{ getRequest(id: \"1\") { x: id x: status } }", "conflict"},
        ValidationCase{"two_anonymous", "{ listFees { items { id } } } { listFees { items { id } } }", "anonymous operation"},
        ValidationCase{"duplicate_operation", "query A { listFees { items { id } } } query A { listFees { items { id } } }",
                       "only one operation named 'A'"},
        ValidationCase{"unknown_directive", "{ listFees @cached { items { id } } }", "Unknown directive"},
        ValidationCase{"subscription_two_fields", "subscription { onCreateDeskEvent { id } b: onCreateDeskEvent { id } }",
                       "only one top level field"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text grows by one short fragment per step while its expansion grows fourfold, so the length
// of a document says little about the cost of checking it.
TEST(Validation, BoundsFragmentFanOut) {
  // each fragment spreads the next one four times: 4^10 fields if expanded
  std::string doc = "{ listFees { items { ...F0 } } }";
  // For i = 0 this appends fragment F0 with the field "a0: id" and four spreads of F1. F9 has only
  // "a9: id" and no spread, which ends the chain, so the document contains no fragment cycle that
  // could be refused instead.
  for (int i = 0; i < 10; ++i)
    doc += " fragment F" + std::to_string(i) + " on Fee { a" + std::to_string(i) + ": id " +
           (i < 9 ? std::string(4, ' ') + "...F" + std::to_string(i + 1) + " ...F" + std::to_string(i + 1) + " ...F" +
                        std::to_string(i + 1) + " ...F" + std::to_string(i + 1)
                  : std::string()) +
           " }";
  auto parsed = gql::parse(doc);
  ASSERT_TRUE(parsed.document);
  gql::Schema schema(svc::embeddedIntrospection());
  auto errors = gql::validate(schema, *parsed.document);
  ASSERT_FALSE(errors.empty());
  // Unlike the table, this looks at the first error alone, so the limit has to be reported ahead
  // of any other finding.
  EXPECT_NE(errors.front().message.find("too many fields"), std::string::npos);
}

// A request leads to work orders and a work order back to its request, so the schema puts no end
// to the nesting and the validator has to.
TEST(Validation, BoundsNesting) {
  std::string open = "{ getRequest(id: \"1\") { ", close = "} }";
  // Each round opens three levels and closes three. After eight rounds there are 24 of them inside
  // getRequest, with id as the innermost field, and the 26 opening braces match 26 closing ones.
  for (int i = 0; i < 8; ++i) {
    open += "workOrders { items { request { ";
    close += "} } } ";
  }
  // The parser is expected to accept this depth, so the refusal under test comes from
  // gql::validate.
  auto parsed = gql::parse(open + "id " + close);
  ASSERT_TRUE(parsed.document) << parsed.error->message;
  gql::Schema schema(svc::embeddedIntrospection());
  auto errors = gql::validate(schema, *parsed.document);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().message.find("nested too deeply"), std::string::npos);
}
