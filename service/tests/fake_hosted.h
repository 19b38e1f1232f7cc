#pragma once
// What the integration tests put in place of the hosted services: a DNS that answers from a
// map, and directory ids of the right shape.
#include <map>
#include <optional>
#include <string>

#include "integrations/hosted_services.h"

namespace ledgrove::svctest {

struct FakeDns : svc::DomainResolver {
  std::map<std::string, std::string> records;
  std::optional<std::string> cname(const std::string& host) const override {
    auto it = records.find(host);
    return it == records.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

inline const std::string kGuid = "11111111-2222-3333-4444-555555555555";
inline const std::string kGuid2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

}  // namespace ledgrove::svctest
