#pragma once
// Runs one GraphQL request for one caller: parse, validate, coerce variables, then
// resolve the selected operation's fields through the caller's resolvers.
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "graphql/resolvers.h"
#include "graphql/schema.h"
#include "graphql/validate.h"

namespace ledgrove::gql {

struct GraphQLRequest {
  std::string query;
  nlohmann::json variables = nlohmann::json::object();
  std::string operationName;
};

struct ExecutionLimits {
  ParseLimits parse;
  ValidationLimits validation;
  std::size_t defaultPageSize = 100;
  // The front end reads its longest lists (a tenant's requests and what grows with them) in
  // pages of this size, so that tens of thousands of rows take a few dozen pages, one after
  // the other; the hosted service sets no such number (its pages end at a size in bytes).
  std::size_t maxPageSize = 5000;
  // Records one document may answer with, over all its fields and aliases together: list
  // rows, gets, related records and custom answers alike. The front end's pages are 500 rows,
  // 5,000 for its longest lists.
  std::size_t maxRowsPerDocument = 20000;
  // The answer's size: a text field repeated by aliases grows it without any more records.
  std::size_t maxAnswerBytes = 64u << 20;
  // Terms (and, or, not and field conditions) one filter may hold.
  std::size_t maxFilterTerms = kMaxFilterTerms;
};

// Documents that parsed and passed validation, by their text: the screens send the same few
// documents over and over, and each is parsed and checked once. A kept document answers only
// for the schema and the limits it was checked against (the schema is fixed for its life);
// variables, the operation's name and the caller are applied to it on every request. Bounded
// in count and in text held, the least recently used going first; long documents are not kept.
class DocumentCache {
 public:
  explicit DocumentCache(std::size_t maxEntries = 256, std::size_t maxTextBytes = 4u << 20,
                         std::size_t maxDocumentBytes = 64u << 10);
  std::shared_ptr<const Document> find(const Schema& schema, std::string_view text, const ExecutionLimits& limits);
  void keep(const Schema& schema, std::string_view text, const ExecutionLimits& limits, std::shared_ptr<const Document> document);
  std::size_t size() const;

 private:
  struct Entry {
    std::string text;
    const Schema* schema;
    ParseLimits parse;
    ValidationLimits validation;
    std::shared_ptr<const Document> document;
  };
  const std::size_t maxEntries_, maxTextBytes_, maxDocumentBytes_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;                                                 // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> byText_;  // views of the entries' texts
  std::size_t textBytes_ = 0;
};

// The response body: {"data": ..., "errors": [...]} in the hosted service's shape, as the
// text the HTTP answer carries. `documents` holds documents checked before; none: each is
// parsed anew.
std::string executeText(const Schema& schema, Resolvers& resolvers, const GraphQLRequest& request,
                        const ExecutionLimits& limits = {}, DocumentCache* documents = nullptr);

// A subscription checked for one caller on the realtime endpoint: its model root field,
// that field's coerced arguments, and the document it was asked with.
struct PreparedSubscription {
  struct State;
  std::string field;
  const svc::ModelDef* model = nullptr;
  nlohmann::json arguments = nlohmann::json::object();
  std::shared_ptr<const State> state;
};

// Parses, validates and authorises a subscription request: the prepared subscription,
// or the error body to answer with.
std::variant<nlohmann::ordered_json, PreparedSubscription> prepareSubscription(const Schema& schema, const Resolvers& resolvers,
                                                                               const GraphQLRequest& request,
                                                                               const ExecutionLimits& limits = {},
                                                                               DocumentCache* documents = nullptr);

// One delivery: the subscription's selection set applied to a new row ({"data": ...}), as text.
std::string subscriptionEvent(const Schema& schema, Resolvers& resolvers, const PreparedSubscription& subscription,
                              const nlohmann::json& row, const ExecutionLimits& limits = {});

// A body holding only errors, for failures before execution (bad JSON, auth, size).
nlohmann::ordered_json errorBody(const std::string& errorType, const std::string& message);

}  // namespace ledgrove::gql
