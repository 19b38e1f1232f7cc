/*
 * Exercises the GraphQL parser through its entry point, parse, which hands back a result carrying
 * either a document or an error. A table of named sources checks which texts are accepted and, for
 * the refused ones, a piece of the message. The separate tests then look inside the result: the
 * tree that was built, the decoded string values, the limits on nesting and token count, and the
 * position an error reports. The tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include "graphql/ast.h"

using ledgrove::gql::parse;
using ledgrove::gql::ParseLimits;
using ledgrove::gql::Selection;
using ledgrove::gql::Value;

// One row of the table. The name ends up in the gtest test name, so it must be unique and hold
// only letters, digits and underscores.
struct DocCase {
  const char* name;
  const char* source;
  const char* errorPart;  // nullptr: must parse
};

class ParserTable : public ::testing::TestWithParam<DocCase> {};

TEST_P(ParserTable, AcceptsOrRefuses) {
  const auto& c = GetParam();
  auto r = parse(c.source);
  if (!c.errorPart) {
    EXPECT_TRUE(r.document.has_value()) << (r.error ? r.error->message : "");
  } else {
    // ASSERT rather than EXPECT, because the next line dereferences the error and must not run
    // when the source parsed after all.
    ASSERT_TRUE(r.error.has_value()) << "parsed: " << c.source;
    // Only a substring has to match, so the wording around it can change without touching the
    // table.
    EXPECT_NE(r.error->message.find(c.errorPart), std::string::npos) << r.error->message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ParserTable,
    ::testing::Values(DocCase{"shorthand", "{ a }", nullptr},
                      DocCase{"client_list",
                              "query ($filter: ModelRequestFilterInput, $limit: Int, $nextToken: String) "
                              "{ listRequests(filter: $filter, limit: $limit, nextToken: $nextToken) "
                              "{ items { id status } nextToken __typename } }",
                              nullptr},
                      DocCase{"aliases_fragments",
                              "query Q { a: getX(id: \"1\") { ...F ... on X { b } ... @include(if: true) { c } } } "
                              "fragment F on X { d }",
                              nullptr},
                      DocCase{"defaults_lists_objects",
                              "query ($v: [Int!]! = [1, 2], $o: In = {a: {b: [null, ENUM, 1.5e3]}}) { f(x: $v) }", nullptr},
                      DocCase{"block_string", "{ f(s: \"\"\"\n    hello\n      world\n  \"\"\") }", nullptr},
                      DocCase{"escapes", R"({ f(s: "\u00e9\uD83D\uDE00\n\"") })", nullptr},
                      DocCase{"commas_comments_bom", "\xEF\xBB\xBF# hi\n{ a,, b # c\n }", nullptr},
                      DocCase{"subscription", "subscription S($f: F) { onCreateDeskEvent(filter: $f) { id } }", nullptr},
                      DocCase{"empty", "   ", "unexpected <EOF>"}, DocCase{"unclosed", "{ a { b }", "expected Name, found <EOF>"},
                      DocCase{"empty_selection", "{ }", "expected Name"},
                      DocCase{"type_definition", "type Query { a: String }", "unexpected Name \"type\""},
                      DocCase{"variable_in_default", "query ($a: Int = $b) { f }", "unexpected variable"},
                      DocCase{"leading_zero", "{ f(a: 012) }", "unexpected digit after 0"},
                      DocCase{"number_then_name", "{ f(a: 1x) }", "unexpected character after number"},
                      DocCase{"lone_surrogate", R"({ f(s: "\uD800") })", "lone surrogate"},
                      DocCase{"bad_escape", R"({ f(s: "\q") })", "invalid escape"},
                      DocCase{"newline_in_string", "{ f(s: \"a\nb\") }", "unterminated string"},
                      DocCase{"control_char", "{ f(s: \"a\x01\") }", "invalid character within string"},
                      DocCase{"bad_utf8", "{ f(s: \"\xC3\x28\") }", "invalid UTF-8"},
                      DocCase{"fragment_named_on", "fragment on on X { a }", "needs a name"},
                      DocCase{"dot_dot", "{ ..a }", "unexpected character '.'"},
                      DocCase{"spread_missing_set", "{ ... on X }", "expected \"{\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, KeepsStructureAndValues) {
  auto r = parse(R"(query Q($id: ID! = "x") { alias: getRequest(id: $id) @skip(if: false) { id ... on Request { status } } })");
  ASSERT_TRUE(r.document);
  const auto& op = r.document->operations.at(0);
  EXPECT_EQ(op.name, "Q");
  ASSERT_EQ(op.variables.size(), 1u);
  EXPECT_EQ(op.variables[0].type.str(), "ID!");
  EXPECT_EQ(op.variables[0].defaultValue->text, "x");
  // A reference into r.document, so r has to stay alive for the checks below.
  const Selection& f = op.selectionSet.items.at(0);
  EXPECT_EQ(f.alias, "alias");
  EXPECT_EQ(f.responseKey(), "alias");
  EXPECT_EQ(f.arguments.at(0).value.kind, Value::Kind::Variable);
  EXPECT_EQ(f.directives.at(0).name, "skip");
  EXPECT_EQ(f.selectionSet.items.at(1).kind, Selection::Kind::InlineFragment);
  EXPECT_EQ(f.selectionSet.items.at(1).typeCondition, "Request");
}

// The surrogate pair D83D DE00 joins into U+1F600, which is F0 9F 98 80 in UTF-8. In the block
// string the blank first and last lines go and the common indent of four is cut, so "two" keeps
// two of its six spaces.
TEST(Parser, DecodesStrings) {
  auto r = parse("{ f(a: \"\\u00e9\\uD83D\\uDE00\", b: \"\"\"\n    one\n      two\n\"\"\") }");
  ASSERT_TRUE(r.document);
  const auto& args = r.document->operations[0].selectionSet.items[0].arguments;
  EXPECT_EQ(args[0].value.text, "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(args[1].value.text, "one\n  two");
}

TEST(Parser, BoundsDepthAndTokens) {
  // The brackets are never closed, so the depth limit has to stop the parser before it would
  // complain about the stray parenthesis.
  std::string deep(200, '[');
  auto r = parse("{ f(a: " + deep + ") }");
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->message.find("nested too deeply"), std::string::npos);

  std::string many = "{";
  for (int i = 0; i < 2000; ++i) many += " a" + std::to_string(i);
  many += " }";
  ParseLimits small;
  // The source is flat, with 2000 names and two braces, so at 500 tokens only the token limit can
  // refuse it.
  small.maxTokens = 500;
  auto r2 = parse(many, small);
  ASSERT_TRUE(r2.error);
  EXPECT_NE(r2.error->message.find("too many tokens"), std::string::npos);
}

TEST(Parser, ReportsLineAndColumn) {
  // The error belongs to the brace on the fourth line, where a name was due, not to the
  // parenthesis left open on the third; both numbers count from 1.
  auto r = parse("{\n  a\n  b(\n}");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->loc.line, 4u);
  EXPECT_EQ(r.error->loc.column, 1u);
}
