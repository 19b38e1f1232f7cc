// The four plug-in services over GTK and GIO, and desktop toasts over the session bus.
#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "capability_check.h"
#include "gobject.h"
#include "native.h"
#include "page_scripts.h"
#include "plugins.h"
#include "updater/updater.h"

namespace ledgrove::frame {
namespace {

// A missing key and a value of another type both come back as the empty string, so callers treat
// "absent" and "malformed" alike and test only for empty.
std::string optionalText(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: the number 1 or the string "true" reads as false, the same as a missing
// key.
bool optionalFlag(const Json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Returning true from handle means the command was claimed and its responder answered; false
// leaves the responder untouched for a command this group does not know.
class OpenerPlugin final : public Plugin {
 public:
  std::string_view group() const override { return "opener"; }
  std::string pageScript() const override { return std::string(kOpenerScript); }

  bool handle(App& app, Invocation& call) override {
    if (call.command == "opener:open_url") {
      const std::string url = optionalText(call.args, "url");
      if (url.empty()) return call.responder.reject("invalid args `url` for command `opener:open_url`"), true;
      // The scope check has to stay ahead of the launch, because the launch hands the address to
      // whichever application is registered for its scheme.
      if (!shell::openerScopeAllows(*app.context().capability, url)) {
        return call.responder.reject("address not allowed by the opener scope: " + url), true;
      }
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The text is copied out before g_clear_error frees the error that holds it.
        std::string message = error ? error->message : "cannot open " + url;
        g_clear_error(&error);
        return call.responder.reject(message), true;
      }
      call.responder.resolve(nullptr);
      return true;
    }
    if (call.command == "opener:reveal_item_in_dir") {
      const std::string path = optionalText(call.args, "path");
      if (path.empty()) {
        return call.responder.reject("invalid args `path` for command `opener:reveal_item_in_dir`"), true;
      }
      gtk::GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
      gtk::GObjectPtr<GFile> parent(g_file_get_parent(file.get()));
      // The root directory has no parent, so for "/" the item's own address is opened instead.
      gtk::GCharPtr uri(g_file_get_uri(parent ? parent.get() : file.get()));
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
        std::string message = error ? error->message : "cannot reveal " + path;
        g_clear_error(&error);
        return call.responder.reject(message), true;
      }
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  }
};

// The desktop is never asked for permission: the three permission commands answer with constants,
// so a page that checks first goes straight on to notify.
class NotificationPlugin final : public Plugin {
 public:
  std::string_view group() const override { return "notification"; }
  bool handle(App& app, Invocation& call) override {
    const std::string& c = call.command;
    // This command answers with a boolean, while the two below answer with the string "granted";
    // the page receives different JSON types.
    if (c == "notification:is_permission_granted") return call.responder.resolve(true), true;
    if (c == "notification:request_permission" || c == "notification:permission_state") {
      return call.responder.resolve("granted"), true;
    }
    if (c == "notification:notify" || c == "notification:show") {
      // The toast is only queued here. The command resolves at once, without waiting for the
      // notification service, so a toast that is later dropped still counts as success.
      showToast(app, optionalText(call.args, "title"), optionalText(call.args, "body"));
      return call.responder.resolve(nullptr), true;
    }
    return false;
  }
};

// File pickers answer later, when the user has chosen; the responder waits with them.
struct PickerRequest {
  Responder responder;
  // Decides the shape of the answer: an array of paths when set, otherwise a single path or null.
  bool multiple;
  bool save;
};

// Reads filters as a list of objects. For example {"name": "Images", "extensions": ["png", "jpg"]}
// becomes one filter with the patterns *.png and *.jpg. Entries that are not objects and
// extensions that are not strings are skipped without an error.
void addFilters(GtkFileChooser* chooser, const Json& args) {
  const auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    // A new filter starts with a floating reference, which the chooser takes over when the filter
    // is added below, so there is nothing to unref here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, optionalText(f, "name").c_str());
    if (const auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const auto& e : *ext) {
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Both kinds of dialog are shown without blocking. handle returns true while the dialog is still
// open, and the answer comes later from its "response" handler, so the responder must be moved out
// of the call into storage that lives as long as the dialog.
class DialogPlugin final : public Plugin {
 public:
  std::string_view group() const override { return "dialog"; }

  bool handle(App& app, Invocation& call) override {
    if (call.command == "dialog:message") return message(app, call), true;
    if (call.command == "dialog:open" || call.command == "dialog:save") return pick(app, call), true;
    return false;
  }

 private:
  static void message(App& app, Invocation& call) {
    const std::string kind = optionalText(call.args, "kind");
    const std::string buttons = optionalText(call.args, "buttons");
    // The kind wins over the buttons: "error" with "YesNo" still shows an error box. Without a
    // known kind, an Ok box is informational and other button sets make it a question.
    const GtkMessageType type = kind == "error"                      ? GTK_MESSAGE_ERROR
                                : kind == "warning"                  ? GTK_MESSAGE_WARNING
                                : buttons.empty() || buttons == "Ok" ? GTK_MESSAGE_INFO
                                                                     : GTK_MESSAGE_QUESTION;
    const GtkButtonsType shown = buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                 : buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                       : GTK_BUTTONS_OK;
    // The message goes in as an argument to "%s", never as the format itself, so a percent sign in
    // the page's text is shown literally.
    GtkWidget* box = gtk_message_dialog_new(gtk::nativeWindow(app, call.windowLabel), GTK_DIALOG_MODAL, type, shown, "%s",
                                            optionalText(call.args, "message").c_str());
    const std::string title = optionalText(call.args, "title");
    gtk_window_set_title(GTK_WINDOW(box), title.empty() ? std::string(app.context().config->productName).c_str() : title.c_str());
    // From here the signal connection owns the responder: its destroy callback deletes it once the
    // handler is released along with the box.
    auto* pending = new Responder(std::move(call.responder));
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
          auto* r = static_cast<Responder*>(data);
          // OK and Yes answer true; Cancel, No and closing the window all answer false. The answer
          // comes before the destroy, which releases the handler and the responder with it.
          r->resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
          gtk_widget_destroy(GTK_WIDGET(self));
        }),
        pending, +[](gpointer data, GClosure*) { delete static_cast<Responder*>(data); }, GConnectFlags(0));
    gtk_widget_show(box);
  }

  static void pick(App& app, Invocation& call) {
    const bool save = call.command == "dialog:save";
    // A save request ignores "directory", and further down "multiple" as well, since saving yields
    // one file name.
    const bool directory = !save && optionalFlag(call.args, "directory");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = optionalText(call.args, "title");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), gtk::nativeWindow(app, call.windowLabel), action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    const bool multiple = !save && optionalFlag(call.args, "multiple");
    gtk_file_chooser_set_select_multiple(fc, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    // An existing directory becomes the starting folder. Otherwise only a save dialog uses the
    // path, split in two: /home/a/report.pdf starts in /home/a with report.pdf filled in. If that
    // folder does not exist, the name is still suggested.
    if (const std::string start = optionalText(call.args, "defaultPath"); !start.empty()) {
      if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(fc, start.c_str());
      } else if (save) {
        gtk::GCharPtr base(g_path_get_basename(start.c_str()));
        gtk::GCharPtr dir(g_path_get_dirname(start.c_str()));
        if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, dir.get());
        gtk_file_chooser_set_current_name(fc, base.get());
      }
    }
    if (!directory) addFilters(fc, call.args);
    auto* request = new PickerRequest{std::move(call.responder), multiple, save};
    // Ties the request to the chooser, so it is deleted exactly when the chooser is finalized,
    // however that comes about.
    g_object_set_data_full(G_OBJECT(chooser), "picker-request", request,
                           [](gpointer data) { delete static_cast<PickerRequest*>(data); });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, int response, gpointer) {
                       auto* req = static_cast<PickerRequest*>(g_object_get_data(G_OBJECT(self), "picker-request"));
                       auto* fc = GTK_FILE_CHOOSER(self);
                       // Cancelling is a normal outcome, answered with null rather than a
                       // rejection.
                       if (response != GTK_RESPONSE_ACCEPT) {
                         req->responder.resolve(nullptr);
                       } else if (req->multiple) {
                         // Stays an array even when the user picked a single file, so the page
                         // need not handle two shapes.
                         Json paths = Json::array();
                         GSList* files = gtk_file_chooser_get_filenames(fc);
                         for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<char*>(f->data));
                         // Frees both the list and its strings, which were copied into the JSON
                         // array above.
                         g_slist_free_full(files, g_free);
                         req->responder.resolve(std::move(paths));
                       } else {
                         gtk::GCharPtr path(gtk_file_chooser_get_filename(fc));
                         // The chooser gives no filename when the choice has no local path; the
                         // page then sees the same null as for a cancel.
                         req->responder.resolve(path ? Json(path.get()) : Json(nullptr));
                       }
                       // Releases the reference that pick created. It must come last, since the
                       // request and its responder go with the chooser.
                       g_object_unref(self);
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

// Configured from the record and idle: only these commands would start a check, and
// nothing in the shell or the page calls them.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(const context::ShellConfig& config) : settings_(updater::product_updater_settings(config)) {}
  std::string_view group() const override { return "updater"; }

  bool handle(App& app, Invocation& call) override {
    const std::string ring = optionalText(call.args, "ring");
    // An empty or unknown ring falls back to stable instead of failing the command.
    const updater::Ring chosen = updater::parse_ring(ring).value_or(updater::Ring::stable);
    // Shared because the job and the completion it posts both hold the responder.
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    const bool checkOnly = call.command == "updater:check";
    // The job works on its own copy of the settings but refers to the app, which must therefore
    // outlive it. It does not answer the page itself; the result goes back through app.post.
    app.spawn([&app, settings = settings_, chosen, checkOnly, responder] {
      const updater::Updater service(settings);
      // A filled value means success and an empty one means failure, with the reason in error.
      std::optional<Json> value;
      std::string error;
      if (checkOnly) {
        auto found = service.check(chosen);
        if (!found) {
          error = found.error().message;
        } else if (!found.value()) {
          // This fills the optional with a JSON null: the check succeeded and found no update. It
          // is not the same as leaving value empty, which would reject the command.
          value = nullptr;
        } else {
          const auto& release = *found.value();
          value = Json{{"version", release.version.to_string()}, {"notes", release.notes}, {"pubDate", release.pub_date}};
        }
      } else {
        auto outcome = service.check_and_install(chosen);
        if (outcome) {
          value = outcome.value() == updater::UpdateOutcome::installed ? "installed" : "up-to-date";
        } else {
          error = outcome.error().message;
        }
      }
      app.post([responder, value = std::move(value), error = std::move(error)] {
        if (value) {
          responder->resolve(*value);
        } else {
          responder->reject(error);
        }
      });
    });
    return true;
  }

 private:
  updater::UpdaterSettings settings_;
};

}  // namespace

// The plug-in classes sit in an unnamed namespace, so other files obtain them only as Plugin
// pointers from these factories.
std::unique_ptr<Plugin> openerPlugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> notificationPlugin() { return std::make_unique<NotificationPlugin>(); }
std::unique_ptr<Plugin> dialogPlugin() { return std::make_unique<DialogPlugin>(); }
std::unique_ptr<Plugin> updaterPlugin(const context::ShellConfig& config) { return std::make_unique<UpdaterPlugin>(config); }

namespace {

// The desktop's notification service, spoken to directly on the session bus. Every call is
// asynchronous on the main loop, so a slow or missing service never holds up the window;
// a toast with an activation offers the "default" action, which the service invokes when
// the toast is clicked. Main thread only.
class Toasts {
 public:
  static Toasts& instance() {
    static Toasts toasts;
    return toasts;
  }

  // The first toast fetches the bus asynchronously and is sent from that callback; once bus_ is
  // set, later ones are sent directly. The raw Pending is owned by whichever callback is
  // outstanding, and is freed either when there is no bus or when the Notify reply arrives.
  void show(std::string appName, std::string title, std::string body, std::function<void()> onActivate) {
    auto* toast = new Pending{this, std::move(appName), std::move(title), std::move(body), std::move(onActivate)};
    if (bus_) return send(toast);
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto* t = static_cast<Pending*>(data);
          GDBusConnection* bus = g_bus_get_finish(result, nullptr);
          if (!bus) {
            delete t;  // no session bus: the toast is dropped, as with no service
            return;
          }
          // Toasts requested before the bus is ready each start their own fetch. The first to
          // finish connects; the others must drop the extra reference they received, and a second
          // connect would subscribe to the signals twice.
          if (!t->owner->bus_)
            t->owner->connect(bus);
          else
            g_object_unref(bus);
          t->owner->send(t);
        },
        toast);
  }

 private:
  struct Pending {
    Toasts* owner;
    std::string appName, title, body;
    std::function<void()> onActivate;
  };

  void connect(GDBusConnection* bus) {
    bus_ = bus;  // kept for the life of the process
    // The member name is left null, so every signal of this interface arrives and onSignal picks
    // out the one it needs.
    g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.Notifications", "org.freedesktop.Notifications", nullptr,
                                       "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Toasts::onSignal,
                                       this, nullptr);
  }

  void send(Pending* toast) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions are a flat list of key and label pairs. With no handler the list stays empty, so the
    // toast offers nothing to invoke.
    if (toast->onActivate) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", "Open");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // lets the desktop show the toast under the installed application's name and icon
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(toast->appName.c_str()));
    // The 0 asks for a new toast rather than replacing one, and the -1 inside the tuple leaves the
    // expiry to the service. g_variant_new consumes both builders, so they need no clearing.
    g_dbus_connection_call(
        bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", toast->appName.c_str(), 0u, "", toast->title.c_str(), toast->body.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes ownership back, so each return below frees the toast.
          std::unique_ptr<Pending> t(static_cast<Pending*>(data));
          GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          // No notification service is not a failure of the command that asked for the toast.
          if (!answer) return;
          guint32 id = 0;
          g_variant_get(answer, "(u)", &id);
          g_variant_unref(answer);
          if (!t->onActivate) return;
          auto& kept = t->owner->activations_;
          // The id is assigned by the service and comes back in ActionInvoked, which makes it the
          // key for finding the activation.
          kept.emplace_back(id, std::move(t->onActivate));
          // The 65th entry pushes out the oldest; a later click on that toast finds no match and
          // is ignored.
          if (kept.size() > kKept) kept.pop_front();
        },
        toast);
  }

  static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
                       gpointer self) {
    auto* toasts = static_cast<Toasts*>(self);
    // A toast closed from view may still be clicked in the desktop's list of past toasts,
    // so activations are kept (the most recent few) rather than dropped on closing.
    if (std::string_view(signal) == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* action = nullptr;
      // The & borrows the string from parameters, so action is not freed and must not be kept past
      // this call.
      g_variant_get(parameters, "(u&s)", &id, &action);
      if (std::string_view(action) != "default") return;
      auto& kept = toasts->activations_;
      const auto it = std::find_if(kept.begin(), kept.end(), [id](const auto& a) { return a.first == id; });
      if (it == kept.end()) return;
      // The activation is moved out and erased before it runs, so it runs at most once and may
      // itself change the list without disturbing this code.
      auto activate = std::move(it->second);
      kept.erase(it);
      activate();
    }
  }

  static constexpr std::size_t kKept = 64;
  GDBusConnection* bus_ = nullptr;
  std::deque<std::pair<guint32, std::function<void()>>> activations_;
};

}  // namespace

// The identifier, not the product name, is passed as the application name, because send also uses
// that string as the desktop-entry hint.
void showToast(App& app, std::string title, std::string body, std::function<void()> onActivate) {
  Toasts::instance().show(std::string(app.context().config->identifier), std::move(title), std::move(body),
                          std::move(onActivate));
}

}  // namespace ledgrove::frame
