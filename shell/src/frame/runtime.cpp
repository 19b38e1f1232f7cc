/*
 * Takes one command call from a page, decides who handles it and makes sure it is answered.
 * Router::route checks the page's origin, gives names without a colon to the shell's handler, and
 * puts the rest through the capability check before trying the core commands and then the
 * plug-ins. Answers go through a Responder, which lets just the first one reach its sink. The core
 * event commands fill the EventBus, which later turns an event into scripts, one per matching
 * listener, for its caller to run in the pages.
 */
#include "runtime.h"

#include <algorithm>
#include <cctype>

#include "capability_check.h"

namespace ledgrove::frame {

struct Responder::State {
  Sink sink;
  bool answered = false;
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>(State{std::move(sink)})) {}

// A handler that drops the call unanswered still produces a rejection, so the page's request does
// not hang. A moved shared_ptr is null, so a Responder whose state has been moved away stays
// silent.
Responder::~Responder() {
  if (state_ && !state_->answered) reject("the command ended without an answer");
}

void Responder::resolve(Json value) {
  if (!state_ || state_->answered) return;
  // Set before the sink runs, so that a sink that leads back here cannot send a second answer.
  state_->answered = true;
  state_->sink(std::move(value), {});
}

void Responder::reject(std::string error) {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  state_->sink(std::nullopt, std::move(error));
}

std::int64_t EventBus::listen(const std::string& window, const std::string& event, std::int64_t handler) {
  // Ids only rise and are not reused, even after unlisten. That lets newestListener take the
  // largest as the latest and use 0 for none.
  const std::int64_t id = nextId_++;
  listeners_.push_back({window, event, id, handler});
  return id;
}

void EventBus::unlisten(const std::string& window, const std::string& event, std::int64_t id) {
  // All three must match, so a window cannot remove another window's listener by its id. An id
  // that matches nothing is ignored.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window && l.event == event && l.id == id; });
}

void EventBus::clearWindow(const std::string& window) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window; });
}

std::vector<EventBus::Delivery> EventBus::deliveries(const std::string& event, const Json& payload,
                                                     const std::string& targetWindow) const {
  std::vector<Delivery> out;
  for (const auto& l : listeners_) {
    if (l.event != event || (!targetWindow.empty() && l.window != targetWindow)) continue;
    // For event "sync", listener 3, handler 7 and a null payload, the script calls
    // runCallback(7,{"event":"sync","id":3,"payload":null}). The replace handler swaps invalid
    // UTF-8 for a substitute character, where the default would throw.
    const Json data{{"event", event}, {"id", l.id}, {"payload", payload}};
    out.push_back({l.window, l.id,
                   "!!(window.__FRAME_INTERNALS__&&window.__FRAME_INTERNALS__.runCallback(" + std::to_string(l.handler) + "," +
                       data.dump(-1, ' ', false, Json::error_handler_t::replace) + "));"});
  }
  return out;
}

std::int64_t EventBus::newestListener(const std::string& event) const {
  std::int64_t newest = 0;
  for (const auto& l : listeners_) {
    if (l.event == event) newest = std::max(newest, l.id);
  }
  return newest;
}

bool isValidEventName(std::string_view name) {
  // The unsigned char parameter matters: isalnum is undefined for the negative values a plain char
  // can hold. "job:done/1" passes, while "job done" fails on the space.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

namespace {

// Reads a required argument of one type, or explains which key of which command is wrong.
template <class T>
std::optional<T> argument(Invocation& call, const char* key) {
  // An empty result means the call has already been rejected, so callers just return true without
  // answering again.
  const auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.responder.reject("invalid args `" + std::string(key) + "` for command `" + call.command + "`: command " + call.command +
                          " missing required key " + key);
    return std::nullopt;
  }
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    call.responder.reject("invalid args `" + std::string(key) + "` for command `" + call.command +
                          "`: invalid type: " + it->type_name());
    return std::nullopt;
  }
}

// True means the call has been answered, be it with a rejection; false means the command is not a
// core one and the plug-ins may try it.
bool handleCore(const Router& r, Invocation& call) {
  const auto& ctx = r.app.context();
  const std::string& c = call.command;
  if (c == "app:version") return call.responder.resolve(std::string(ctx.config->version)), true;
  if (c == "app:name") return call.responder.resolve(std::string(ctx.config->productName)), true;
  if (c == "app:identifier") return call.responder.resolve(std::string(ctx.config->identifier)), true;
  if (c == "app:framework_version") return call.responder.resolve("1.0.0"), true;
  if (c == "app:supports_multiple_windows") return call.responder.resolve(false), true;
  if (c == "event:listen") {
    auto event = argument<std::string>(call, "event");
    if (!event) return true;
    auto handler = argument<std::int64_t>(call, "handler");
    if (!handler) return true;
    if (!isValidEventName(*event)) return call.responder.reject("invalid event name: " + *event), true;
    // The page's answer goes out before listened is told, so whatever listened sets off comes
    // after the listener's id has been sent.
    call.responder.resolve(r.events.listen(call.windowLabel, *event, *handler));
    if (r.listened) r.listened(*event);
    return true;
  }
  if (c == "event:unlisten") {
    auto event = argument<std::string>(call, "event");
    if (!event) return true;
    auto id = argument<std::int64_t>(call, "eventId");
    if (!id) return true;
    r.events.unlisten(call.windowLabel, *event, *id);
    call.responder.resolve(nullptr);
    return true;
  }
  if (c == "event:emit" || c == "event:emit_to") {
    auto event = argument<std::string>(call, "event");
    if (!event) return true;
    if (!isValidEventName(*event)) return call.responder.reject("invalid event name: " + *event), true;
    // Left empty for event:emit, which deliveries reads as every window.
    std::string target;
    if (c == "event:emit_to") {
      auto t = argument<std::string>(call, "target");
      if (!t) return true;
      target = *t;
    }
    const auto payload = call.args.find("payload");
    r.emitFromPage(*event, payload == call.args.end() ? Json(nullptr) : *payload, target);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace

void Router::route(Invocation call) const {
  // Only the embedded front end speaks to the shell; a page navigated in from elsewhere
  // gets nothing, the shell's own commands included.
  if (call.origin != privateOrigin) {
    call.responder.reject("commands are not accepted from pages of " + call.origin);
    return;
  }
  if (call.command.find(':') == std::string::npos) {
    if (!shellHandler || !shellHandler(app, call)) call.responder.reject("unknown command " + call.command);
    return;
  }
  if (auto refusal =
          shell::checkCommand(*app.context().capability, privateOrigin, {call.command, call.windowLabel, call.origin})) {
    call.responder.reject(*refusal);
    return;
  }
  if (handleCore(*this, call)) return;
  // "dialog:open" gives the group "dialog". A plug-in of that group that returns false does not
  // end the search, so several plug-ins can share a group.
  const std::string_view group = std::string_view(call.command).substr(0, call.command.find(':'));
  for (const auto& plugin : plugins) {
    if (plugin->group() == group && plugin->handle(app, call)) return;
  }
  call.responder.reject("command " + call.command + " is not available in this shell");
}

}  // namespace ledgrove::frame
