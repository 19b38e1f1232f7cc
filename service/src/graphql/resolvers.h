#pragma once
// What the executor asks of its caller: the records, the rights and the rules behind the
// fields. The executor walks the document and writes the answer; one implementation of this
// interface answers for one caller of one request.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/introspection.h"

namespace ledgrove::gql {

using Json = nlohmann::json;

// A listing as the document asks for it, continuation and all.
struct PageQuery {
  Json filter;                                          // a coerced Model<M>FilterInput, or null
  std::vector<std::pair<std::string, Json>> keyEquals;  // partition key / relation key
  std::string sortField;                                // empty: insertion order
  Json sortCondition;                                   // a coerced key-condition input, or null
  bool descending = false;
  std::size_t limit = 100;
  std::optional<std::string> nextToken;  // where an earlier page left off, as the client sent it
  std::string binding;                   // what that token must have been issued for
  // Stored fields to read; empty reads them all. "id" and the sort field are always read.
  std::vector<std::string> fields;
};

// What a listing's tokens are bound to: the list field and its arguments but the page's
// size and start, so that any page of the same listing may be asked for with them.
inline std::string listingBinding(const std::string& field, Json args) {
  args.erase("limit");
  args.erase("nextToken");
  return field + "|" + args.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Terms (and, or, not and field conditions) a listing's filter may hold.
inline constexpr std::size_t kMaxFilterTerms = 200;

inline std::size_t filterTerms(const Json& filter) {
  std::size_t n = 0;
  if (filter.is_array())
    for (const auto& f : filter) n += filterTerms(f);
  else if (filter.is_object())
    for (const auto& [k, v] : filter.items()) n += 1 + (k == "and" || k == "or" || k == "not" ? filterTerms(v) : 0);
  return n;
}

struct PageAnswer {
  std::vector<Json> items;               // as the caller may read them
  std::optional<std::string> nextToken;  // set when the page came back full
};

// One stored row of a streamed page, read column by column in the order asked for.
class StreamedRow {
 public:
  enum class Cell { Null, Integer, Real, Text, Other };
  virtual Cell cell(std::size_t column) const = 0;
  virtual std::string_view text(std::size_t column) const = 0;
  virtual std::int64_t integer(std::size_t column) const = 0;
  virtual double real(std::size_t column) const = 0;

 protected:
  ~StreamedRow() = default;
};

enum class ModelWrite { Create, Update, Delete };

class Resolvers {
 public:
  virtual ~Resolvers() = default;

  // Whether the caller may ask for this root field at all.
  virtual bool mayAsk(const std::string& rootField) const = 0;
  // Whether the caller may name this value as a listing's partition key (another tenant's is refused).
  virtual bool mayName(const std::string& partitionKey, const Json& value) const = 0;
  // True when the caller reads every row as stored; false when rows are shaped or hidden for it,
  // and a page may then come back shorter than asked.
  virtual bool readsWholeRows() = 0;

  // The record by its id as the caller may read it, or null.
  virtual Json get(const svc::ModelDef& model, const std::string& id) = 0;
  // The first record whose key field holds the key, as the caller may read it, or null.
  virtual Json related(const svc::ModelDef& model, const std::string& keyField, const Json& key) = 0;
  // A page of the model's records.
  virtual PageAnswer page(const svc::ModelDef& model, const PageQuery& query) = 0;
  // The same page handed over one stored row at a time, only for a caller that reads whole
  // rows: `columns` are the fields to read, `row` answers false to stop early (no next page
  // then). Nothing, and nothing read, when one of the columns is not stored as one plain value;
  // else the page's next token.
  virtual std::optional<std::optional<std::string>> stream(const svc::ModelDef& model, const PageQuery& query,
                                                           const std::vector<std::string>& columns,
                                                           const std::function<bool(const StreamedRow&)>& row) = 0;

  // A generated create, update or delete.
  virtual Json write(const std::string& field, const svc::ModelDef& model, ModelWrite kind, const Json& args) = 0;
  // A custom query or mutation.
  virtual Json call(const std::string& field, const Json& args) = 0;
};

}  // namespace ledgrove::gql
