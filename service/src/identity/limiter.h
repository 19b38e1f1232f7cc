#pragma once
// Counts failed sign-ins per key (a login id, a remote address) in a sliding window;
// a key with too many recent failures is refused until the oldest ones age out.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ledgrove::svc {

class FailureLimiter {
 public:
  FailureLimiter(std::size_t maxFailures, std::int64_t windowSeconds)
      : max_(maxFailures), window_(windowSeconds) {}
  bool blocked(const std::string& key, std::int64_t now);
  void fail(const std::string& key, std::int64_t now);
  // The check and the count in one step, so parallel tries cannot all pass the check
  // before any is counted: false when blocked, else the try counts as a failure until
  // forgive() takes it back.
  bool admit(const std::string& key, std::int64_t now);
  void forgive(const std::string& key, std::int64_t at);
  void clear(const std::string& key);

 private:
  void prune(std::deque<std::int64_t>& times, std::int64_t now) const;
  void bound(std::int64_t now);  // mutex_ held
  std::size_t max_;
  std::int64_t window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace ledgrove::svc
