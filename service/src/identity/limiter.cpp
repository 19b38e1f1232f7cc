#include "identity/limiter.h"

namespace ledgrove::svc {

void FailureLimiter::prune(std::deque<std::int64_t>& times, std::int64_t now) const {
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

void FailureLimiter::bound(std::int64_t now) {
  // a flood of made-up login ids must not grow the table without bound
  if (failures_.size() <= 100000) return;
  for (auto it = failures_.begin(); it != failures_.end();) {
    prune(it->second, now);
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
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
  bound(now);
  auto& times = failures_[key];
  prune(times, now);
  times.push_back(now);
  // only the newest max_ matter for the decision
  while (times.size() > max_) times.pop_front();
}

bool FailureLimiter::admit(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  bound(now);
  auto& times = failures_[key];
  prune(times, now);
  if (times.size() >= max_) return false;
  times.push_back(now);
  return true;
}

void FailureLimiter::forgive(const std::string& key, std::int64_t at) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return;
  auto& times = it->second;
  for (auto t = times.rbegin(); t != times.rend(); ++t)
    if (*t == at) {
      times.erase(std::next(t).base());
      break;
    }
  if (times.empty()) failures_.erase(it);
}

void FailureLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

}  // namespace ledgrove::svc
