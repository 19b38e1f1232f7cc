#pragma once
// What a department responder may read: the work orders of its departments, their
// files, requests, those requests' requesters and everything else kept on them (letters,
// appeals, fees, release packages), and (unless the agency restricts it)
// the department and status of the other departments' orders on those requests. Every model read asks this, so a
// list, a get, an index query and a relation all answer alike.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "auth/token.h"
#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

using Json = nlohmann::json;

// Staff whose only staff role is department responder and who have a department scope;
// an empty scope means every department (the workspace's own rule).
bool isScopedResponder(const Principal& who);

class DeptReadScope {
 public:
  // Null when the caller reads the whole tenant.
  static std::unique_ptr<DeptReadScope> of(ModelStore& store, const Introspection& model, const Principal& who);

  DeptReadScope(ModelStore& store, const Introspection& model, const Principal& who);

  // The row as the caller may see it (a sibling order cut to its department and status),
  // or nothing when the caller may not see it at all.
  std::optional<Json> shape(const ModelDef& model, const Json& row);
  // Every row of `model` that the listing `req` finds in the caller's tenant, page by page,
  // as the caller may see it.
  void eachShaped(const ModelDef& model, PageRequest req, const std::function<void(const Json&)>& each);
  bool ownsOrder(const Json& order) const;

 private:
  void load();
  void loadRequesters();
  bool fileVisible(const std::string& id);
  // the request a row is kept on: its own, or its appeal's
  std::string requestOf(const Json& row);

  ModelStore& store_;
  const Introspection& model_;
  std::string tenant_;
  std::set<std::string> depts_;
  bool loaded_ = false;
  bool siblingsHidden_ = true;
  std::set<std::string> orders_;                       // the caller's departments' work orders
  std::set<std::string> requests_;                     // the requests those orders belong to
  std::optional<std::set<std::string>> requesters_;    // those requests' requesters, read when first asked
  std::map<std::string, bool> files_;                  // file id -> readable, as looked up
  std::map<std::string, std::string> appealRequests_;  // appeal id -> its request, as looked up
};

}  // namespace ledgrove::svc
