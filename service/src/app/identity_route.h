#pragma once
// The identity API behind the service's HTTP front: wiring from the data directory
// and the translation between HTTP requests and identity operations.
#include <memory>

#include "app/data_dir.h"
#include "http/server.h"
#include "identity/api.h"

namespace ledgrove::svc {

inline constexpr const char* kIdentityPath = "/identity/";

std::unique_ptr<IdentityApi> makeIdentity(const DataDir& dir, ConnectionPool& pool);
bool isIdentityPath(const std::string& path);
http::Response identityRequest(IdentityApi& api, const http::Request& req);

}  // namespace ledgrove::svc
