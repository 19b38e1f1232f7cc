#pragma once
// Custom operations by name. The executor finds the handler here; domain files
// (requests, files, letters, ...) each register theirs at start-up.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/token.h"
#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

struct CallContext {
  const Principal& principal;
  ModelStore& store;
  const Introspection& model;
  const CustomOperation& operation;
  const nlohmann::json& args;  // coerced: absent arguments are missing keys
};

// Returns the operation's result: a row for model results, any JSON for AWSJSON
// (written out as text), plain values otherwise. Throws ServiceError to refuse.
using CustomHandler = std::function<nlohmann::json(const CallContext&)>;

class OperationRegistry {
 public:
  void add(const std::string& name, CustomHandler h);
  const CustomHandler* find(const std::string& name) const;

 private:
  std::map<std::string, CustomHandler> handlers_;
};

}  // namespace ledgrove::svc
