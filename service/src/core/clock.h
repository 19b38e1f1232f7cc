#pragma once
// The wall clock, replaceable in tests. Everything the service dates (audit entries, desk
// notices, scans, sweeps) reads it through one of these, so a fixed clock fixes them all.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/util.h"

namespace ledgrove::svc {

struct Clock {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::int64_t unix() const { return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count(); }
  std::string iso() const { return isoAt(now()); }  // the form of createdAt / occurredAt
};

}  // namespace ledgrove::svc
