/*
 * Buffers payloads per event name: keep sets how many may wait, hold appends one and drops the
 * oldest past that limit, and take hands them over and empties the queue. hold refuses an event
 * until keep has given it a limit above zero.
 */
#include "held_events.h"

namespace ledgrove::shell {

void HeldEvents::keep(const std::string& event, std::size_t limit) {
  auto& waiting = waiting_[event];
  waiting.limit = limit;
  while (waiting.payloads.size() > limit) waiting.payloads.pop_front();
}

bool HeldEvents::keeps(const std::string& event) const {
  const auto it = waiting_.find(event);
  return it != waiting_.end() && it->second.limit > 0;
}

bool HeldEvents::hold(const std::string& event, nlohmann::json payload) {
  const auto it = waiting_.find(event);
  if (it == waiting_.end() || it->second.limit == 0) return false;
  auto& payloads = it->second.payloads;
  payloads.push_back(std::move(payload));
  while (payloads.size() > it->second.limit) payloads.pop_front();
  return true;
}

std::vector<nlohmann::json> HeldEvents::take(const std::string& event) {
  const auto it = waiting_.find(event);
  if (it == waiting_.end()) return {};
  std::vector<nlohmann::json> out(std::make_move_iterator(it->second.payloads.begin()),
                                  std::make_move_iterator(it->second.payloads.end()));
  // Only the moved-from payloads go; the entry and its limit stay, so hold goes on working for
  // this event.
  it->second.payloads.clear();
  return out;
}

}  // namespace ledgrove::shell
