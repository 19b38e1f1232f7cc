#pragma once
// A service core on a temporary data directory: store, schema, handlers, keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "auth/policy.h"
#include "core/util.h"
#include "domain/files.h"
#include "domain/requests.h"
#include "graphql/execute.h"
#include "model/introspection.h"
#include "store/model_store.h"
#include "store/paging.h"

namespace ledgrove::svctest {

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("ledgrove-svc-test-" + svc::randomToken(9));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Core {
  TempDir dir;
  const svc::Introspection& model = svc::embeddedIntrospection();
  gql::Schema schema{model};
  svc::ConnectionPool pool{dir.path() / "t.db", 2};
  svc::ModelStore store{pool, model};
  svc::ObjectStorage objects{dir.path(), pool, store, model};
  svc::OperationRegistry registry;
  svc::PolicyTable policy;
  svc::PagingTokens paging{"test-paging-key-0123456789abcdef"};

  Core() {
    store.migrate();
    svc::registerRequestHandlers(registry);
    svc::registerFileHandlers(registry, objects);
    objects.setOrigin("https://127.0.0.1:9");
  }

  static svc::Principal user(const std::string& tenant, const std::string& sub = "u1") {
    svc::Principal p;
    p.kind = svc::Principal::Kind::User;
    p.tenantId = tenant;
    p.sub = sub;
    p.username = sub;
    return p;
  }

  nlohmann::ordered_json run(const svc::Principal& who, const std::string& query,
                             nlohmann::json variables = nlohmann::json::object()) {
    gql::Services services{store, registry, policy, paging};
    gql::GraphQLRequest req{query, std::move(variables), ""};
    return gql::execute(schema, services, who, req);
  }

  const svc::ModelDef& m(const char* name) { return *model.model(name); }
};

inline std::string firstError(const nlohmann::ordered_json& body) {
  if (!body.contains("errors") || body["errors"].empty()) return "";
  return body["errors"][0].value("message", "");
}

}  // namespace ledgrove::svctest
