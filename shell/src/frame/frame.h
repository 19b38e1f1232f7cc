// A small desktop web-view framework: one native window per configured window record,
// a private scheme serving the embedded front end, a command bridge checked against the
// window's capability, an event bus, plug-in services, tray icons and shared state.
// This header is platform-neutral; the GTK/WebKit backend lives beside it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_context.h"

namespace ledgrove::frame {

using Json = nlohmann::json;

// Why the framework could not build or run the application (setup failures included).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Answers one command call exactly once: with a value or with an error text. A
// responder dropped unanswered rejects the call, so a page promise never hangs.
class Responder {
 public:
  using Sink = std::function<void(std::optional<Json> value, std::string error)>;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void resolve(Json value);
  void reject(std::string error);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  Json args;  // always an object
  std::string windowLabel;
  std::string origin;
  Responder responder;
};

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The command group this plug-in answers ("opener", "dialog", …).
  virtual std::string_view group() const = 0;
  // Script injected into the page at document start, after the framework's own.
  virtual std::string pageScript() const { return {}; }
  // Answers a command of its group; false when this plug-in does not implement it.
  virtual bool handle(App& app, Invocation& call) = 0;
};

struct MenuItem {
  std::string id;
  std::string label;
  bool separator = false;
  bool enabled = true;
};

struct Menu {
  std::vector<MenuItem> items;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void setTooltip(const std::string& text) = 0;
  virtual void setTitle(const std::optional<std::string>& title) = 0;
  virtual void setMenu(const Menu& menu) = 0;
};

struct TrayOptions {
  std::string id;
  const context::WindowIcon* icon = nullptr;
  std::string tooltip;
  Menu menu;
  bool menuOnLeftClick = true;
  // Every click of the icon: left, middle, and the right click that opens the menu.
  std::function<void(App&)> onClick;
  std::function<void(App&, const std::string& itemId)> onMenu;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
};

// Shared values registered by type, each one constructed once and living as long as the app.
class StateRegistry {
 public:
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *value;
    std::lock_guard lock(mutex_);
    values_[std::type_index(typeid(T))] = std::move(value);
    return ref;
  }
  template <class T>
  T* find() {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // Releases every value (outside the lock, since a value may stop a thread that reads
  // state); the app calls this before its windows go away.
  void clear() {
    std::unordered_map<std::type_index, std::shared_ptr<void>> released;
    {
      std::lock_guard lock(mutex_);
      released.swap(values_);
    }
    released.clear();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

class App {
 public:
  virtual ~App() = default;

  template <class T>
  T& state() {
    if (T* value = states().find<T>()) return *value;
    throw Error(std::string("state not registered: ") + typeid(T).name());
  }
  template <class T, class... Args>
  T& manage(Args&&... args) {
    return states().add<T>(std::forward<Args>(args)...);
  }

  virtual const context::AppContext& context() const = 0;
  // Sends an event to every window; callable from any thread, a failed emit is dropped.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual Window* window(std::string_view label) = 0;
  // Builds a tray icon, or fails with an error text.
  virtual std::shared_ptr<TrayIcon> createTray(TrayOptions options) = 0;
  // Ends the event loop; run() then returns this code.
  virtual void exit(int code) = 0;
  // Where per-user settings of this application live (keyed by the identifier).
  virtual std::filesystem::path configDir() const = 0;
  // Runs work on the framework's task runtime, off the main thread.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs work on the main thread, from any thread.
  virtual void post(std::function<void()> work) = 0;

 protected:
  virtual StateRegistry& states() = 0;
};

using SetupStep = std::function<std::optional<std::string>(App&)>;  // error text on failure
using CommandHandler = std::function<bool(App&, Invocation&)>;      // false: not handled

struct RunOptions {
  bool automation = false;  // allow a WebDriver session to drive the main window
  // host -> PEM file: a server certificate trusted for that host alone.
  std::vector<std::pair<std::string, std::string>> trustedCertificates;
  // An in-app path the main window opens at in place of its configured address.
  std::optional<std::string> startPath;
};

// Tells the user, in a dialog of its own titled `title`, why the application cannot start;
// returns once it is closed: 0, or 1 when there is no display to show it on.
int showProblem(const std::string& title, const std::string& text);

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  Builder& manage() {
    states_->add<T>();
    return *this;
  }
  Builder& setup(SetupStep step);
  Builder& invokeHandler(CommandHandler handler);
  // An event the shell sends that must not be missed: when no page callback takes it, up
  // to `limit` of it (the newest) wait for the page's next listener of that event.
  Builder& holdUntilHeard(std::string event, std::size_t limit);

  // Creates the configured windows, runs the setup step and then the event loop until
  // the app exits. Returns the exit code; throws Error when the app cannot run.
  int run(const context::AppContext& context, const RunOptions& options);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateRegistry> states_;
  SetupStep setup_;
  CommandHandler handler_;
  std::vector<std::pair<std::string, std::size_t>> held_;
};

}  // namespace ledgrove::frame
