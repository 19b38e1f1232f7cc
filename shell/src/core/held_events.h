// Shell events the page must not miss. One sent while nothing in the page takes it (the
// window still loading the desk, or the desk wiring itself anew after a path change) waits
// here for the next listener of that event. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ledgrove::shell {

class HeldEvents {
 public:
  // Up to `limit` of `event` wait, the newest: past it the oldest give way.
  void keep(const std::string& event, std::size_t limit);
  bool keeps(const std::string& event) const;
  // False, and nothing kept, for an event that does not wait.
  bool hold(const std::string& event, nlohmann::json payload);
  // What waits for `event`, oldest first; from now on it waits no longer.
  std::vector<nlohmann::json> take(const std::string& event);

 private:
  struct Waiting {
    std::size_t limit = 0;
    std::deque<nlohmann::json> payloads;
  };
  std::map<std::string, Waiting, std::less<>> waiting_;
};

}  // namespace ledgrove::shell
