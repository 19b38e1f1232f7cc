// The platform-neutral middle of the framework: the event registry and the routing of
// one command call from the page to the shell's handler, the core commands or a plug-in.
#pragma once

#include <cstdint>
#include <span>

#include "frame.h"

namespace ledgrove::frame {

// Which page callbacks listen for which events, per window. Main thread only.
class EventBus {
 public:
  std::int64_t listen(const std::string& window, const std::string& event, std::int64_t handler);
  void unlisten(const std::string& window, const std::string& event, std::int64_t id);
  void clearWindow(const std::string& window);  // the page went away with its callbacks

  struct Delivery {
    std::string window;
    std::int64_t listener;
    std::string script;  // evaluated in that window's page; true when a page callback took it
  };
  // An empty target means every window.
  std::vector<Delivery> deliveries(const std::string& event, const Json& payload, const std::string& targetWindow = {}) const;
  // The id of the latest listener of `event` still registered; 0 for none.
  std::int64_t newestListener(const std::string& event) const;

 private:
  struct Listener {
    std::string window;
    std::string event;
    std::int64_t id;
    std::int64_t handler;
  };
  std::vector<Listener> listeners_;
  std::int64_t nextId_ = 1;
};

// Event names the page may listen to or emit: letters, digits and - / : _.
bool isValidEventName(std::string_view name);

struct Router {
  App& app;
  std::string_view privateOrigin;
  const CommandHandler& shellHandler;
  std::span<const std::unique_ptr<Plugin>> plugins;
  EventBus& events;
  // Delivers an event emitted by the page itself.
  std::function<void(const std::string& event, const Json& payload, const std::string& target)> emitFromPage;
  // Told of each listener the page registers, once it is registered.
  std::function<void(const std::string& event)> listened;

  void route(Invocation call) const;
};

}  // namespace ledgrove::frame
