// The executor over resolvers of the test's own, linked against the schema and nothing of
// the service: what it answers comes only from what its caller resolves.
#include <gtest/gtest.h>

#include <set>

#include "graphql/execute.h"

namespace gql = ledgrove::gql;
namespace svc = ledgrove::svc;
using Json = nlohmann::json;

namespace {

// A stored row read by the columns the executor names.
class JsonRow final : public gql::StreamedRow {
 public:
  JsonRow(const Json& row, const std::vector<std::string>& columns) : row_(row), columns_(columns) {}
  Cell cell(std::size_t i) const override {
    const Json& v = at(i);
    if (v.is_null()) return Cell::Null;
    if (v.is_boolean() || v.is_number_integer()) return Cell::Integer;
    if (v.is_number()) return Cell::Real;
    return v.is_string() ? Cell::Text : Cell::Other;
  }
  std::string_view text(std::size_t i) const override { return at(i).get_ref<const std::string&>(); }
  std::int64_t integer(std::size_t i) const override {
    return at(i).is_boolean() ? std::int64_t(at(i).get<bool>()) : at(i).get<std::int64_t>();
  }
  double real(std::size_t i) const override { return at(i).get<double>(); }

 private:
  const Json& at(std::size_t i) const {
    static const Json none;
    auto it = row_.find(columns_[i]);
    return it == row_.end() ? none : *it;
  }
  const Json& row_;
  const std::vector<std::string>& columns_;
};

struct Fees final : gql::Resolvers {
  std::vector<Json> rows;
  std::set<std::string> refused;
  bool whole = true;
  int paged = 0, streamed = 0;
  gql::PageQuery asked;

  bool mayAsk(const std::string& field) const override { return !refused.count(field); }
  bool mayName(const std::string& key, const Json& value) const override { return key != "tenantId" || value == "t1"; }
  bool readsWholeRows() override { return whole; }
  Json get(const svc::ModelDef&, const std::string& id) override {
    for (const auto& r : rows)
      if (r["id"] == id) return r;
    return nullptr;
  }
  Json related(const svc::ModelDef&, const std::string&, const Json&) override { return nullptr; }
  gql::PageAnswer page(const svc::ModelDef&, const gql::PageQuery& q) override {
    ++paged;
    asked = q;
    return {rows, "more"};
  }
  std::optional<std::optional<std::string>> stream(const svc::ModelDef&, const gql::PageQuery& q,
                                                   const std::vector<std::string>& columns,
                                                   const std::function<bool(const gql::StreamedRow&)>& row) override {
    ++streamed;
    asked = q;
    for (const auto& r : rows)
      if (!row(JsonRow(r, columns))) return std::optional<std::string>();
    return std::optional<std::string>("more");
  }
  Json write(const std::string&, const svc::ModelDef&, gql::ModelWrite, const Json&) override { return nullptr; }
  Json call(const std::string&, const Json&) override { return nullptr; }
};

const gql::Schema& schema() {
  static const gql::Schema s{svc::embeddedIntrospection()};
  return s;
}

std::string run(Fees& fees, const std::string& query) { return gql::executeText(schema(), fees, {query, Json::object(), ""}); }

}  // namespace

// A caller that reads whole rows has its page streamed, one whose rows are shaped has them
// resolved as records; the answers read the same, and the page asked for carries the document's
// filter, size and token.
TEST(GraphQLEngine, StreamsOnlyForACallerThatReadsWholeRows) {
  const std::string query =
      "{ listFees(limit: 2, nextToken: \"t\", filter: {status: {eq: \"paid\"}}) "
      "{ items { id amountCents note status __typename } nextToken } }";
  Fees whole;
  whole.rows = {Json{{"id", "f1"}, {"amountCents", 5}, {"note", "caf\xc3\xa9 \"x\""}, {"status", "paid"}},
                Json{{"id", "f2"}, {"amountCents", 7}, {"note", nullptr}, {"status", "paid"}}};
  Fees shaped = whole;
  shaped.whole = false;
  const std::string streamedText = run(whole, query);
  EXPECT_EQ(whole.streamed, 1);
  EXPECT_EQ(whole.paged, 0);
  EXPECT_EQ(run(shaped, query), streamedText);
  EXPECT_EQ(shaped.streamed, 0);
  EXPECT_EQ(shaped.paged, 1);
  EXPECT_EQ(Json::parse(streamedText)["data"]["listFees"]["nextToken"], "more");
  for (const Fees* f : {&whole, &shaped}) {
    EXPECT_EQ(f->asked.limit, 2u);
    EXPECT_EQ(f->asked.nextToken, std::optional<std::string>("t"));
    EXPECT_EQ(f->asked.filter, (Json{{"status", {{"eq", "paid"}}}}));
    EXPECT_FALSE(f->asked.binding.empty());
  }
  // a non-null field without a value goes the plain way, which reports it
  whole.rows[1].erase("amountCents");
  const Json failed = Json::parse(run(whole, query));
  EXPECT_EQ(whole.paged, 1);
  EXPECT_EQ(failed["errors"][0]["errorType"], "NullValue");
}

// The root field's rights are the resolvers' to give.
TEST(GraphQLEngine, RefusesARootFieldItsResolversRefuse) {
  Fees fees;
  fees.rows = {Json{{"id", "f1"}, {"amountCents", 5}}};
  fees.refused = {"getFee"};
  const Json answer = Json::parse(run(fees, "{ getFee(id: \"f1\") { id } listFees { items { id } } }"));
  EXPECT_TRUE(answer["data"]["getFee"].is_null());
  EXPECT_EQ(answer["errors"][0]["message"], "Not Authorized to access getFee on type Query");
  EXPECT_EQ(answer["data"]["listFees"]["items"][0]["id"], "f1");
}
