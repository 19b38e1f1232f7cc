#pragma once
// The GraphQL executor's resolvers for this service: records from the model store, writes and
// custom operations through the operations wing, every row as the caller's department scope
// lets it read it, and the wing's rights for every root field.
#include <memory>
#include <string>

#include "auth/policy.h"
#include "auth/token.h"
#include "graphql/execute.h"
#include "graphql/resolvers.h"
#include "ops/wing.h"
#include "store/model_store.h"
#include "store/paging.h"

namespace ledgrove::svc {

class WingResolvers final : public gql::Resolvers {
 public:
  WingResolvers(ModelStore& store, const OperationWing& operations, const PolicyTable& policy, const PagingTokens& paging,
                const Principal& caller)
      : store_(store), operations_(operations), policy_(policy), paging_(paging), caller_(caller) {}

  bool mayAsk(const std::string& rootField) const override;
  bool mayName(const std::string& partitionKey, const Json& value) const override;
  bool readsWholeRows() override { return readScope() == nullptr; }
  Json get(const ModelDef& model, const std::string& id) override;
  Json related(const ModelDef& model, const std::string& keyField, const Json& key) override;
  gql::PageAnswer page(const ModelDef& model, const gql::PageQuery& query) override;
  std::optional<std::optional<std::string>> stream(const ModelDef& model, const gql::PageQuery& query,
                                                   const std::vector<std::string>& columns,
                                                   const std::function<bool(const gql::StreamedRow&)>& row) override;
  Json write(const std::string& field, const ModelDef& model, gql::ModelWrite kind, const Json& args) override;
  Json call(const std::string& field, const Json& args) override;

 private:
  // The caller's read rule, null when it reads every row; looked up when first needed.
  DeptReadScope* readScope();
  // The row as the caller may read it, or null.
  Json visible(const ModelDef& model, std::optional<Json> row);
  PageRequest request(const gql::PageQuery& query) const;
  std::optional<std::string> token(const std::optional<Cursor>& next, const gql::PageQuery& query) const;

  ModelStore& store_;
  const OperationWing& operations_;
  const PolicyTable& policy_;
  const PagingTokens& paging_;
  const Principal& caller_;
  bool scopeAsked_ = false;
  std::unique_ptr<DeptReadScope> scope_;
};

}  // namespace ledgrove::svc

namespace ledgrove::gql {

// The executor's entry points for one caller of this service, over resolvers made for it.
struct Services {
  svc::ModelStore& store;
  const svc::OperationWing& operations;  // custom operations' handlers
  const svc::PolicyTable& policy;        // the wing's, for every root field
  const svc::PagingTokens& paging;
  DocumentCache* documents = nullptr;  // documents checked before; none: each is parsed anew
};

std::string executeText(const Schema& schema, const Services& services, const svc::Principal& caller,
                        const GraphQLRequest& request, const ExecutionLimits& limits = {});

// The same body as a tree, for callers that read it.
nlohmann::ordered_json execute(const Schema& schema, const Services& services, const svc::Principal& caller,
                               const GraphQLRequest& request, const ExecutionLimits& limits = {});

std::variant<nlohmann::ordered_json, PreparedSubscription> prepareSubscription(const Schema& schema, const Services& services,
                                                                               const svc::Principal& caller,
                                                                               const GraphQLRequest& request,
                                                                               const ExecutionLimits& limits = {});

std::string subscriptionEvent(const Schema& schema, const Services& services, const svc::Principal& caller,
                              const PreparedSubscription& subscription, const nlohmann::json& row,
                              const ExecutionLimits& limits = {});

}  // namespace ledgrove::gql
