// The GTK 3 + WebKitGTK backend of the framework.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "assets.h"
#include "facilities.h"
#include "gobject.h"
#include "held_events.h"
#include "native.h"
#include "page_scripts.h"
#include "runtime.h"
#include "tray_gtk.h"

namespace ledgrove::frame {
namespace gtk {
namespace {

constexpr const char* kScheme = "ledgrove";
constexpr const char* kPrivateOrigin = "ledgrove://localhost";

std::string randomKey() {
  std::random_device rd;
  std::string key;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key += kHex[rd() % 16];
  return key;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

GdkPixbuf* iconPixbuf(const context::WindowIcon& icon) {
  auto* copy = static_cast<guint8*>(g_memdup2(icon.rgba.data(), icon.rgba.size()));
  return gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, context::WindowIcon::kSize, context::WindowIcon::kSize, context::WindowIcon::kSize * 4,
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

// One worker thread that runs plug-in work in order, off the main thread.
class TaskRuntime {
 public:
  TaskRuntime() : worker_([this] { loop(); }) {}
  ~TaskRuntime() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  void spawn(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

class GtkApp;

class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(std::string label, GtkWidget* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}
  const std::string& label() const override { return label_; }
  void show() override {
    if (window_) gtk_widget_show(window_);
  }
  void focus() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }
  void forget() { window_ = nullptr, view_ = nullptr; }

  GtkApp* app = nullptr;
  // When a close was asked of the page and not yet answered (monotonic µs; 0 for none),
  // and how many of the page's dialogs are on screen.
  gint64 closeAskedAt = 0;
  int dialogsShown = 0;

 private:
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
};

class GtkApp final : public App {
 public:
  GtkApp(const context::AppContext& context, std::span<const std::unique_ptr<Plugin>> plugins,
         std::shared_ptr<StateRegistry> states, const CommandHandler& handler, const RunOptions& options,
         std::span<const std::pair<std::string, std::size_t>> held)
      : context_(context),
        plugins_(plugins),
        states_(std::move(states)),
        handler_(handler),
        options_(options),
        ipcKey_(randomKey()) {
    for (const auto& [event, limit] : held) held_.keep(event, limit);
  }

  ~GtkApp() override {
    if (setupTimer_) g_source_remove(setupTimer_);
    // The shared values go first: the folder watcher's thread emits through this app,
    // so it is stopped while the windows still exist.
    states_->clear();
    *alive_ = false;
    for (auto& w : windows_) {
      if (w->widget()) gtk_widget_destroy(w->widget());
    }
  }

  int run(const SetupStep& setup) {
    // Each of the web process's painting threads keeps a GL context and caches of its own
    // (about 45 MiB under a software GL); the desk's pages are light to paint, so it
    // paints on its own main thread. A value the user set still wins.
    g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) throw Error("cannot open the display (is DISPLAY set?)");
    g_set_prgname(std::string(context_.config->identifier).c_str());
    g_set_application_name(std::string(context_.config->productName).c_str());
    createWebContext();
    for (const auto& config : context_.config->windows) {
      if (config.createAtStart) createWindow(config);
    }
    // The application's own set-up (its tray, its watched folder) is not part of the first
    // screen: it runs once that screen has loaded, so it never sits before it. A page that
    // calls the shell before then, or a load that never ends, runs it at that point.
    pendingSetup_ = setup;
    if (windows_.empty()) {
      runSetup();
    } else {
      setupTimer_ = g_timeout_add_seconds(
          kSetupAtLatestSeconds,
          +[](gpointer self) {
            auto* app = static_cast<GtkApp*>(self);
            app->setupTimer_ = 0;
            app->runSetup();
            return G_SOURCE_REMOVE;
          },
          this);
    }
    if (!setupFailure_) gtk_main();
    if (setupFailure_) throw Error("failed to set up the application: " + *setupFailure_);
    return exitCode_;
  }

  const context::AppContext& context() const override { return context_; }

  void emit(const std::string& event, const Json& payload) override {
    // A delivery still queued when the app has gone finds the flag down and does nothing.
    post([this, alive = alive_, event, payload] {
      if (*alive) send(event, payload);
    });
  }

  // Always through the main loop, never run on the caller's thread: invoking directly
  // would run window work on a watcher thread whenever the loop is not running.
  void post(std::function<void()> task) override {
    auto* work = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (const std::exception& e) {
            // nothing may be thrown back into the main loop's C frames
            std::fprintf(stderr, "main-loop task failed: %s\n", e.what());
          }
          return G_SOURCE_REMOVE;
        },
        work, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  Window* window(std::string_view label) override {
    for (auto& w : windows_) {
      if (w->label() == label && w->widget()) return w.get();
    }
    return nullptr;
  }

  std::shared_ptr<TrayIcon> createTray(TrayOptions options) override {
    if (!options.icon) throw Error("the tray needs an icon");
    const std::string dir = std::string(g_get_user_runtime_dir()) + "/" + std::string(context_.config->identifier) + "/icons";
    g_mkdir_with_parents(dir.c_str(), 0700);
    // Written under a temporary name first: a second instance may be writing too.
    const std::string file = dir + "/" + options.id + ".png";
    const std::string temp = file + "." + std::to_string(getpid());
    GObjectPtr<GdkPixbuf> pixbuf(iconPixbuf(*options.icon));
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), temp.c_str(), "png", &error, nullptr) || std::rename(temp.c_str(), file.c_str()) != 0) {
      const std::string message = error ? error->message : "cannot write the tray icon";
      g_clear_error(&error);
      throw Error(message);
    }
    return statusNotifierTray(*this, std::move(options), dir);
  }

  void exit(int code) override {
    exitCode_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  std::filesystem::path configDir() const override {
    return std::filesystem::path(g_get_user_config_dir()) / std::string(context_.config->identifier);
  }

  void spawn(std::function<void()> task) override { tasks_.spawn(std::move(task)); }

 protected:
  StateRegistry& states() override { return *states_; }

 private:
  static constexpr guint kSetupAtLatestSeconds = 5;

  // One event of the shell's on its way to the page's callbacks.
  struct Sending {
    GtkApp* app;
    std::shared_ptr<std::atomic<bool>> alive;
    std::string event;
    Json payload;
    std::size_t unanswered;
    std::int64_t newestListener;  // the latest listener it went to
    bool taken = false;
  };

  // Runs the set-up step once; a failure ends the main loop, and run() reports it.
  void runSetup() {
    if (!pendingSetup_) return;
    const SetupStep step = std::move(pendingSetup_);
    pendingSetup_ = nullptr;
    try {
      setupFailure_ = step(*this);
    } catch (const std::exception& e) {
      setupFailure_ = e.what();
    }
    if (setupFailure_ && gtk_main_level() > 0) gtk_main_quit();
  }

  void createWebContext() {
    const std::string id(context_.config->identifier);
    const std::string dataDir = std::string(g_get_user_data_dir()) + "/" + id;
    const std::string cacheDir = std::string(g_get_user_cache_dir()) + "/" + id;
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new("base-data-directory", dataDir.c_str(),
                                                                              "base-cache-directory", cacheDir.c_str(), nullptr));
    webContext_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    // one page that never navigates away: a browser's page and memory caches only hold memory
    webkit_web_context_set_cache_model(webContext_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(webContext_.get(), kScheme, &GtkApp::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // WebDriver may drive the shell only when it was started for that.
    webkit_web_context_set_automation_allowed(webContext_.get(), options_.automation);
    if (options_.automation) {
      g_signal_connect(webContext_.get(), "automation-started", G_CALLBACK(&GtkApp::onAutomationStarted), this);
    }
    facilities_.capability = context_.capability;
    facilities_.privateOrigin = kPrivateOrigin;
    facilities_.productName = std::string(context_.config->productName);
    facilities_.automation = options_.automation;
    connectDownloads(webContext_.get(), &facilities_);
    for (const auto& [host, pem] : options_.trustedCertificates) trustCertificate(host, pem);
  }

  // The stand-in service's own certificate, trusted for its host only.
  void trustCertificate(const std::string& host, const std::string& pemFile) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(pemFile.c_str(), &error);
    if (!certificate) {
      const std::string message = error ? error->message : "unreadable certificate";
      g_clear_error(&error);
      throw Error("cannot trust the certificate " + pemFile + ": " + message);
    }
    webkit_web_context_allow_tls_certificate_for_host(webContext_.get(), certificate, host.c_str());
    g_object_unref(certificate);
  }

  std::string pageScript(const std::string& label) const {
    std::string script = replaceAll(std::string(kInternalsScript), "@IPC_KEY@", ipcKey_);
    script = replaceAll(std::move(script), "@WINDOW_LABEL@", label);
    for (const auto& plugin : plugins_) script += "\n" + plugin->pageScript();
    return script;
  }

  // Under WebDriver only: the outputs file of the service a test started, as a page global
  // that the tests' own front end reads at start, so one window build serves every test
  // file. The product's front end carries its outputs from its build and reads no global.
  std::optional<std::string> testServiceOutputsScript() const {
    const char* file = options_.automation ? std::getenv("LEDGROVE_TEST_SERVICE_OUTPUTS") : nullptr;
    if (!file || !*file) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(std::string("cannot read the test outputs file ") + file);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return "globalThis.__ledgroveTestOutputs = " + Json(text).dump() + ";";
  }

  void createWindow(const context::WindowConfig& config) {
    const std::string label(config.label);
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // A user script is a boxed value with its own reference count, not a GObject.
    std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
        webkit_user_script_new(pageScript(label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        &webkit_user_script_unref);
    webkit_user_content_manager_add_script(content.get(), script.get());
    if (auto outputs = testServiceOutputsScript()) {
      std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> handed(
          webkit_user_script_new(outputs->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
          &webkit_user_script_unref);
      webkit_user_content_manager_add_script(content.get(), handed.get());
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "frame", nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_.get(), "user-content-manager",
                                              content.get(), "is-controlled-by-automation", options_.automation, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(config.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.minWidth;
    geometry.min_height = config.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (context_.defaultIcon) {
      GObjectPtr<GdkPixbuf> icon(iconPixbuf(*context_.defaultIcon));
      gtk_window_set_icon(GTK_WINDOW(window), icon.get());
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto handle = std::make_unique<GtkWindowHandle>(label, window, view);
    handle->app = this;
    g_signal_connect(content.get(), "script-message-with-reply-received::frame", G_CALLBACK(&GtkApp::onScriptMessage),
                     handle.get());
    g_signal_connect(view, "script-dialog", G_CALLBACK(&GtkApp::onScriptDialog), handle.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkApp::onLoadChanged), handle.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkApp::onCloseAsked), handle.get());
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkApp::onWindowDestroyed), handle.get());
    connectFacilities(view, window, &facilities_);
    windows_.push_back(std::move(handle));

    const std::string address = label == "main" && options_.startPath ? std::string(kPrivateOrigin) + *options_.startPath
                                : config.url == "index.html"          ? std::string(kPrivateOrigin) + "/"
                                                             : std::string(kPrivateOrigin) + "/" + std::string(config.url);
    webkit_web_view_load_uri(view, address.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }

  // An event of the shell's. One that must not be missed waits when no page callback takes
  // it: the page may still be loading its listeners, or have just dropped them to listen anew.
  void send(const std::string& event, const Json& payload) {
    if (!held_.keeps(event)) return deliver(event, payload, {});
    std::vector<std::pair<WebKitWebView*, EventBus::Delivery>> out;
    for (auto& d : events_.deliveries(event, payload)) {
      auto* w = static_cast<GtkWindowHandle*>(window(d.window));
      if (w && w->view()) out.emplace_back(w->view(), std::move(d));
    }
    if (out.empty()) {
      held_.hold(event, payload);
      return;
    }
    auto sending = std::make_shared<Sending>(Sending{this, alive_, event, payload, out.size(), 0});
    for (const auto& [view, d] : out) sending->newestListener = std::max(sending->newestListener, d.listener);
    for (const auto& [view, d] : out) {
      webkit_web_view_evaluate_javascript(view, d.script.c_str(), -1, nullptr, nullptr, nullptr, &GtkApp::onSent,
                                          new std::shared_ptr<Sending>(sending));
    }
  }

  static void onSent(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<Sending>> owned(static_cast<std::shared_ptr<Sending>*>(data));
    Sending& sending = **owned;
    GError* error = nullptr;
    GObjectPtr<JSCValue> answer(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
    g_clear_error(&error);
    if (answer && jsc_value_is_boolean(answer.get()) && jsc_value_to_boolean(answer.get())) sending.taken = true;
    if (--sending.unanswered > 0 || sending.taken || !*sending.alive) return;
    GtkApp& app = *sending.app;
    app.held_.hold(sending.event, std::move(sending.payload));
    // a listener that came while it was on its way takes it now
    if (app.events_.newestListener(sending.event) > sending.newestListener) app.sendHeld(sending.event);
  }

  void sendHeld(const std::string& event) {
    for (const auto& payload : held_.take(event)) send(event, payload);
  }

  void deliver(const std::string& event, const Json& payload, const std::string& target) {
    for (const auto& d : events_.deliveries(event, payload, target)) {
      auto* w = static_cast<GtkWindowHandle*>(window(d.window));
      if (!w || !w->view()) continue;
      webkit_web_view_evaluate_javascript(w->view(), d.script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const shell::AssetResponse answer =
        shell::serveAsset(app->context_.assets, webkit_uri_scheme_request_get_uri(request), kPrivateOrigin);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.accessControlAllowOrigin.c_str());
    soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    GtkApp* app = handle->app;
    // the shell's commands work on what the set-up makes
    app->runSetup();
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    Responder responder([reply, js](std::optional<Json> result, std::string error) {
      if (result) {
        // a text that is not UTF-8 (a picked file's name) arrives with replacement characters
        const std::string json = result->dump(-1, ' ', false, Json::error_handler_t::replace);
        GObjectPtr<JSCValue> v(jsc_value_new_from_json(js, json.c_str()));
        webkit_script_message_reply_return_value(reply, v.get());
      } else {
        webkit_script_message_reply_return_error_message(reply, error.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });

    GCharPtr text(jsc_value_to_json(value, 0));
    Json message = Json::parse(text ? text.get() : "null", nullptr, false);
    if (!message.is_object() || !message.contains("key") || message["key"] != app->ipcKey_ || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
      responder.reject("the message did not come from the shell's page bridge");
      return TRUE;
    }
    Json args = message.value("args", Json::object());
    if (!args.is_object()) args = Json::object();
    Invocation call{message["cmd"].get<std::string>(), std::move(args), handle->label(),
                    originOf(handle->view() ? webkit_web_view_get_uri(handle->view()) : nullptr), std::move(responder)};
    Router router{
        *app, kPrivateOrigin, app->handler_, app->plugins_, app->events_,
        [app](const std::string& event, const Json& payload, const std::string& target) { app->deliver(event, payload, target); },
        // what waited for this listener goes once its registration is answered
        [app](const std::string& event) {
          if (!app->held_.keeps(event)) return;
          app->post([app, alive = app->alive_, event] {
            if (*alive) app->sendHeld(event);
          });
        }};
    try {
      router.route(std::move(call));
    } catch (const std::exception& e) {
      // The responder went with the call; a throwing command is answered by its destructor.
      std::fprintf(stderr, "command failed: %s\n", e.what());
    }
    return TRUE;
  }

  // Alerts and confirmation prompts block the page until the user answers a modal
  // native dialog; OK lets a guarded action go on, Cancel stops it.
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    // a page's leave-page question carries no text of its own
    const char* message = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                              ? "Leave this page? Changes you made may not be saved."
                              : webkit_script_dialog_get_message(dialog);
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(handle->widget()), GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                               question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message);
    gtk_window_set_title(GTK_WINDOW(box), std::string(handle->app->context_.config->productName).c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(box), question ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    webkit_script_dialog_ref(dialog);
    g_object_set_data_full(G_OBJECT(box), "script-dialog", dialog, [](gpointer d) {
      auto* sd = static_cast<WebKitScriptDialog*>(d);
      webkit_script_dialog_close(sd);
      webkit_script_dialog_unref(sd);
    });
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
                       auto* owner = static_cast<GtkWindowHandle*>(data);
                       auto* sd = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(self), "script-dialog"));
                       const auto kind = webkit_script_dialog_get_dialog_type(sd);
                       if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM || kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
                         webkit_script_dialog_confirm_set_confirmed(sd, response == GTK_RESPONSE_OK);
                       }
                       --owner->dialogsShown;
                       gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     handle);
    ++handle->dialogsShown;
    gtk_widget_show(box);
    return TRUE;
  }

  // Closing the window asks the page first: with unsaved work it asks the user, who may
  // keep the window open. A page that has not answered a few seconds on (hung, or busy in
  // a script) no longer holds the window when the user closes it again.
  static gboolean onCloseAsked(GtkWidget*, GdkEvent*, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    if (!handle->view()) return FALSE;
    const gint64 now = g_get_monotonic_time();
    constexpr gint64 kUnanswered = 3 * G_USEC_PER_SEC;
    if (handle->closeAskedAt != 0) {
      return handle->dialogsShown == 0 && now - handle->closeAskedAt > kUnanswered ? FALSE : TRUE;
    }
    handle->closeAskedAt = now;
    webkit_web_view_evaluate_javascript(
        handle->view(), "window.__FRAME_INTERNALS__ ? window.__FRAME_INTERNALS__.mayClose() : true", -1, nullptr, nullptr,
        nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* h = static_cast<GtkWindowHandle*>(data);
          GError* error = nullptr;
          GObjectPtr<JSCValue> answer(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
          // a page that cannot answer (an error, a page of no script) does not hold the window
          const bool stay = answer && jsc_value_is_boolean(answer.get()) && !jsc_value_to_boolean(answer.get());
          g_clear_error(&error);
          h->closeAskedAt = 0;
          if (!stay && h->widget()) gtk_widget_destroy(h->widget());
        },
        handle);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    // A new document has none of the old one's callbacks.
    if (event == WEBKIT_LOAD_COMMITTED) handle->app->events_.clearWindow(handle->label());
    if (event == WEBKIT_LOAD_FINISHED) handle->app->runSetup();
  }

  static void onWindowDestroyed(GtkWidget*, gpointer data) {
    auto* handle = static_cast<GtkWindowHandle*>(data);
    GtkApp* app = handle->app;
    handle->forget();
    app->events_.clearWindow(handle->label());
    // Closing the last window ends the application.
    for (const auto& w : app->windows_) {
      if (w->widget()) return;
    }
    app->exit(0);
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(app->context_.config->productName).c_str());
    webkit_application_info_set_version(info, 0, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                       auto* a = static_cast<GtkApp*>(data);
                       auto* w = static_cast<GtkWindowHandle*>(a->window("main"));
                       return w ? w->view() : nullptr;
                     }),
                     app);
  }

  const context::AppContext& context_;
  std::span<const std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateRegistry> states_;
  const CommandHandler& handler_;
  RunOptions options_;
  std::string ipcKey_;
  GObjectPtr<WebKitWebContext> webContext_;
  std::vector<std::unique_ptr<GtkWindowHandle>> windows_;
  EventBus events_;
  shell::HeldEvents held_;
  Facilities facilities_;
  TaskRuntime tasks_;
  SetupStep pendingSetup_;
  std::optional<std::string> setupFailure_;
  guint setupTimer_ = 0;
  int exitCode_ = 0;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

GtkWindow* nativeWindow(App& app, std::string_view label) {
  auto* handle = dynamic_cast<GtkWindowHandle*>(app.window(label));
  return handle && handle->widget() ? GTK_WINDOW(handle->widget()) : nullptr;
}

}  // namespace gtk

int showProblem(const std::string& title, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return 0;
}

Builder::Builder() : states_(std::make_shared<StateRegistry>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::invokeHandler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::holdUntilHeard(std::string event, std::size_t limit) {
  held_.emplace_back(std::move(event), limit);
  return *this;
}

int Builder::run(const context::AppContext& context, const RunOptions& options) {
  gtk::GtkApp app(context, plugins_, states_, handler_, options, held_);
  return app.run(setup_);
}

}  // namespace ledgrove::frame
