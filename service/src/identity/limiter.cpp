/*
 * Two in-memory limiters. The first keeps a queue of failure times per key under its own mutex,
 * and old times are pruned whenever a key is consulted. The second numbers each pending challenge
 * and indexes that number by id, login and address, so the lowest number in a set is the oldest
 * challenge. Its evictions go through one routine that keeps the indexes in step, and the caller
 * must forget the ids it returns.
 */
#include "identity/limiter.h"

namespace ledgrove::svc {

// Relies on times being in ascending order. With a window of 900, a failure at 1000 still counts
// at 1899 and is gone at 1900.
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
  // Must run before the reference below is taken, since the sweep can erase this key's own entry.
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
  // A refused try is not recorded, so it does not prolong the block, whereas fail() always adds a
  // time and pushes the end back.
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
      // Turns the reverse iterator into a forward one to the same element. Only one match goes, so
      // other tries from the same second stay counted.
      times.erase(std::next(t).base());
      break;
    }
  if (times.empty()) failures_.erase(it);
}

void FailureLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

// Takes seq by value because callers pass an element of a set that is erased here. The entry
// itself goes last, as e refers into it.
void PendingChallengeLimits::drop(std::uint64_t seq, std::vector<std::string>& dropped) {
  auto it = entries_.find(seq);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  if (auto l = byLogin_.find(e.login); l != byLogin_.end()) {
    l->second.erase(seq);
    if (l->second.empty()) byLogin_.erase(l);
  }
  if (auto a = byAddress_.find(e.address); a != byAddress_.end()) {
    (e.known ? a->second.known : a->second.unknown).erase(seq);
    if (a->second.size() == 0) byAddress_.erase(a);
  }
  unknown_.erase(seq);
  byId_.erase(e.id);
  dropped.push_back(std::move(e.id));
  entries_.erase(it);
}

PendingChallengeLimits::Admission PendingChallengeLimits::admit(const std::string& id, const std::string& login,
                                                                const std::string& address, bool known) {
  Admission out;
  // Looked up afresh each round, because drop() erases the login's set once it is empty.
  for (auto l = byLogin_.find(login); l != byLogin_.end() && l->second.size() >= limits_.perLogin; l = byLogin_.find(login))
    drop(*l->second.begin(), out.dropped);
  auto holder = [&]() -> Holder* {
    auto a = byAddress_.find(address);
    return a == byAddress_.end() ? nullptr : &a->second;
  };
  // With a limit of 1000 and 990 known plus 10 unknown held, the oldest unknown one goes and the
  // newcomer gets in.
  for (Holder* a = holder(); a && a->size() >= limits_.perAddress && !a->unknown.empty(); a = holder())
    drop(*a->unknown.begin(), out.dropped);
  // only real users' challenges fill it now: a new one waits its turn
  if (Holder* a = holder(); a && a->size() >= limits_.perAddress) return out;
  while (entries_.size() >= limits_.total && !unknown_.empty()) drop(*unknown_.begin(), out.dropped);
  if (entries_.size() >= limits_.total) return out;

  // Numbers only grow, which is what makes begin() the oldest in each set.
  const std::uint64_t seq = next_++;
  entries_.emplace(seq, Entry{id, login, address, known});
  byId_[id] = seq;
  byLogin_[login].insert(seq);
  auto& held = byAddress_[address];
  (known ? held.known : held.unknown).insert(seq);
  if (!known) unknown_.insert(seq);
  out.admitted = true;
  return out;
}

void PendingChallengeLimits::remove(const std::string& id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  std::vector<std::string> ignored;
  drop(it->second, ignored);
}

}  // namespace ledgrove::svc
