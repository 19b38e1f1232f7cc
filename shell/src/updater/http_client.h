#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/result.h"

// Internal: the HTTPS transport behind the updater.
namespace ledgrove::updater::detail {

struct HttpOptions {
  std::optional<std::filesystem::path> ca_file;  // replaces the system store (tests only)
  std::string user_agent;
  std::uint64_t max_body_bytes = 0;  // 0 = unlimited
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// GET over HTTPS only (redirects too), verifying the peer and host name.
// A transport failure is an error; any status is returned to the caller.
Result<HttpResponse> https_get(const std::string& url, const HttpOptions& options, const char* accept = nullptr);

}  // namespace ledgrove::updater::detail
