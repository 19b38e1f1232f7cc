#include "identity/limiter.h"

namespace ledgrove::svc {

void FailureLimiter::prune(std::deque<std::int64_t>& times, std::int64_t now) const {
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

bool FailureLimiter::blocked(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  prune(it->second, now);
  if (it->second.empty()) {
    failures_.erase(it);
    return false;
  }
  return it->second.size() >= max_;
}

void FailureLimiter::fail(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // a flood of made-up login ids must not grow the table without bound
  if (failures_.size() > 100000)
    for (auto it = failures_.begin(); it != failures_.end();) {
      prune(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
  auto& times = failures_[key];
  prune(times, now);
  times.push_back(now);
  // only the newest max_ matter for the decision
  while (times.size() > max_) times.pop_front();
}

void FailureLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

}  // namespace ledgrove::svc
