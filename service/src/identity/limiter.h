#pragma once
// Counts failed sign-ins per key (a login id, a remote address) in a sliding window;
// a key with too many recent failures is refused until the oldest ones age out.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ledgrove::svc {

class FailureLimiter {
 public:
  FailureLimiter(std::size_t maxFailures, std::int64_t windowSeconds) : max_(maxFailures), window_(windowSeconds) {}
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

// Which pending sign-in challenges stay when a new one arrives: a bounded number per
// login, per caller address and in all. A login that matches no user can never sign in,
// so its challenges are the first to make room: made-up names churn among themselves and
// never crowd out a real user's sign-in. Not thread-safe (the identity API's lock holds).
class PendingChallengeLimits {
 public:
  struct Limits {
    std::size_t perLogin = 32;
    std::size_t perAddress = 1000;
    std::size_t total = 10000;
  };
  struct Admission {
    bool admitted = false;
    std::vector<std::string> dropped;  // challenges to forget, even when not admitted
  };
  explicit PendingChallengeLimits(Limits limits) : limits_(limits) {}
  // `known`: the login matches a user. A login's own oldest challenge makes room for its
  // newest, whether known or not, so the answers never tell the two apart.
  Admission admit(const std::string& id, const std::string& login, const std::string& address, bool known);
  void remove(const std::string& id);

 private:
  struct Entry {
    std::string id, login, address;
    bool known = false;
  };
  struct Holder {
    std::set<std::uint64_t> known, unknown;
    std::size_t size() const { return known.size() + unknown.size(); }
  };
  void drop(std::uint64_t seq, std::vector<std::string>& dropped);

  Limits limits_;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> entries_;  // oldest first
  std::unordered_map<std::string, std::uint64_t> byId_;
  std::unordered_map<std::string, std::set<std::uint64_t>> byLogin_;
  std::unordered_map<std::string, Holder> byAddress_;
  std::set<std::uint64_t> unknown_;
};

}  // namespace ledgrove::svc
