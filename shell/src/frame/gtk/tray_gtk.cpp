// The tray icon, exported on the session bus as a status-notifier item: the host calls
// Activate on a left click, ContextMenu on a right click (when it does not draw the menu
// itself), SecondaryActivate on a middle click. Its menu is a D-Bus menu the host draws.
// While no host watches for items on the bus, a classic system-tray icon stands in for it.
#include "tray_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "gobject.h"

namespace ledgrove::frame::gtk {
namespace {

// Registration hands the watcher just a bus name, so a host finds the item at this fixed path,
// which the status-notifier protocol prescribes. Changing it would leave the registration accepted
// but the item unfindable.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description before they reach onMethodCall or
// onGetProperty, so a method or property added to the class must be declared here too. The reverse
// holds as well: a property declared here needs a branch in property(), or reading it ends in an
// error.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
  <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
 </interface>
</node>)xml";

// The XML is parsed on the first call and the node is kept for the life of the process. Callers
// borrow the interface from it and must not free it.
GDBusInterfaceInfo* itemInterface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// The menu as GTK widgets, for the menus the shell draws itself; `choose` gets an item's id.
GtkWidget* gtkMenu(const Menu& menu, void (*choose)(GtkMenuItem*, gpointer), gpointer data) {
  // A separator gets neither an id nor a handler, so choose runs just for real entries.
  GtkWidget* popup = gtk_menu_new();
  for (const auto& item : menu.items) {
    GtkWidget* widget = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.separator) {
      // The widget owns its own copy of the id, freed with it. An open popup therefore still works
      // after setMenu has replaced the menu it was built from.
      g_object_set_data_full(G_OBJECT(widget), "item-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(choose), data);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
  }
  gtk_widget_show_all(popup);
  return popup;
}

// One tray icon with two faces: the item exported on the bus and the classic icon. Both end in
// click() and choose(), and both read tooltip_ and menu_, so a change made through the setters
// reaches whichever is showing. The GLib callbacks are static functions that get the object back
// from their user-data pointer, which is why the destructor has to cut them off.
class StatusNotifierTray final : public TrayIcon {
 public:
  // The tooltip is read from the member options_, not from the parameter, which has been moved
  // from by then. This relies on options_ being declared before tooltip_, since members are
  // initialised in declaration order.
  StatusNotifierTray(App& app, TrayOptions options, std::string iconDir)
      : app_(app), options_(std::move(options)), iconDir_(std::move(iconDir)), tooltip_(options_.tooltip) {
    menuServer_.reset(dbusmenu_server_new(kMenuPath));
    // Needs menuServer_ to be set already. With bus_ still null, nothing else of the item exists
    // yet, and the menu is ready before a host can ask for it.
    setMenu(options_.menu);
    GError* error = nullptr;
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
      // no session bus, so no host either: the classic icon is the only one there can be
      std::fprintf(stderr, "ledgrove-shell: no status-notifier item: %s\n", error ? error->message : "no session bus");
      g_clear_error(&error);
      showClassicIcon(true);
      return;
    }
    GDBusInterfaceVTable vtable{};
    vtable.method_call = &StatusNotifierTray::onMethodCall;
    vtable.get_property = &StatusNotifierTray::onGetProperty;
    objectId_ = g_dbus_connection_register_object(bus_.get(), kItemPath, itemInterface(), &vtable, this, nullptr, &error);
    // Zero is GDBus's failure value. On this early return, as on the one above, ownerId_ and
    // watchId_ stay 0 and the destructor skips them, while the classic icon stays up for good
    // because no watch will hide it.
    if (objectId_ == 0) {
      std::fprintf(stderr, "ledgrove-shell: no status-notifier item: %s\n", error ? error->message : "cannot export it");
      g_clear_error(&error);
      showClassicIcon(true);
      return;
    }
    // One well-known name per item, as the hosts expect: process and a counter.
    static std::atomic<int> next{1};
    // The counter is shared by all instances, so two items in one process get different names. In
    // process 4321 the first is org.kde.StatusNotifierItem-4321-1 and the second ends in -2.
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next++);
    ownerId_ = g_bus_own_name_on_connection(bus_.get(), busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                            &StatusNotifierTray::onNameAcquired, nullptr, this, nullptr);
    // A host that starts or stops later is followed: the classic icon shows while there is none.
    watchId_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &StatusNotifierTray::onWatcherAppeared, &StatusNotifierTray::onWatcherVanished,
                                              this, nullptr);
  }

  // The watch and the name go first, so that their callbacks cannot reach a half-destroyed object.
  // The exported object is withdrawn while bus_ still holds the connection. popup_ is a plain
  // pointer and has to be destroyed by hand, and the classic icon's handlers are cut in case
  // something else still holds a reference to it.
  ~StatusNotifierTray() override {
    if (watchId_) g_bus_unwatch_name(watchId_);
    if (ownerId_) g_bus_unown_name(ownerId_);
    if (objectId_) g_dbus_connection_unregister_object(bus_.get(), objectId_);
    if (popup_) gtk_widget_destroy(popup_);
    if (classic_) g_signal_handlers_disconnect_by_data(classic_.get(), this);
  }

  void setTooltip(const std::string& text) override {
    tooltip_ = text;
    if (classic_) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_tooltip_text(classic_.get(), tooltip_.c_str());
      gtk_status_icon_set_title(classic_.get(), tooltip_.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // These signals carry no value: a host answers them by reading the property again. tooltip_
    // must therefore be updated first, and since it backs both Title and ToolTip, both signals are
    // sent.
    emitSignal("NewTitle", nullptr);
    emitSignal("NewToolTip", nullptr);
  }

  void setTitle(const std::optional<std::string>& title) override {
    // No title becomes an empty label. Unlike the tooltip signals, this one carries the new text
    // itself, with an empty guide that matches the XAyatanaLabelGuide property.
    label_ = title.value_or("");
    emitSignal("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), ""));
  }

  void setMenu(const Menu& menu) override {
    // Kept for popUpMenu, which builds GTK widgets from it, while the tree below serves hosts that
    // draw the menu themselves. Both must come from the same menu, or the entries would depend on
    // the desktop.
    menu_ = menu;
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const auto& item : menu.items) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      if (item.separator) {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
        dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
        g_object_set_data_full(G_OBJECT(entry), "item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&StatusNotifierTray::onItemActivated), this);
      }
      dbusmenu_menuitem_child_append(root, entry);
      // The parent took its own reference when the child was appended, so this drops the local
      // one. The root is handed to the server in the same way below, and replacing it releases the
      // previous tree.
      g_object_unref(entry);
    }
    // The host drawing the menu on a right click tells its root it opened: that click
    // brings the window forward too.
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(&StatusNotifierTray::onRootEvent), this);
    dbusmenu_server_set_root(menuServer_.get(), root);
    g_object_unref(root);
  }

 private:
  void click() {
    if (options_.onClick) options_.onClick(app_);
  }
  void choose(const std::string& id) {
    if (options_.onMenu) options_.onMenu(app_, id);
  }

  // Does nothing when the item was not exported, so the setters can be called whether or not there
  // is a bus. Takes over params when they are floating, as g_variant_new returns them.
  void emitSignal(const char* name, GVariant* params) {
    if (!bus_ || objectId_ == 0) {
      // A floating variant that nobody consumes would leak. Sinking it turns the floating
      // reference into an owned one, which can then be dropped.
      if (params) g_variant_unref(g_variant_ref_sink(params));
      return;
    }
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, name, params, nullptr);
  }

  // The menu drawn by the shell itself, where the pointer is, for hosts that ask the item
  // to show its menu rather than draw it, and for the classic icon.
  void popUpMenu() {
    // The popup is rebuilt on each call, so it shows the menu as last set. The previous one is
    // kept until now rather than destroyed on closing, and the destructor takes the last.
    if (popup_) gtk_widget_destroy(popup_);
    popup_ = gtkMenu(menu_, &StatusNotifierTray::onGtkItemActivated, this);
    gtk_menu_popup_at_pointer(GTK_MENU(popup_), nullptr);
  }

  // The classic system-tray icon, for desktops with no status-notifier host: the same icon,
  // tooltip and menu, and the same clicks.
  void showClassicIcon(bool shown) {
    // GtkStatusIcon is deprecated in GTK 3, and these macros silence the warnings for this block.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!shown) {
      if (classic_) gtk_status_icon_set_visible(classic_.get(), FALSE);
      return;
    }
    // Created at the first showing and merely hidden afterwards, so the signals are connected once
    // however often a host comes and goes. With iconDir_ "/opt/icons" and id "demo" the file is
    // /opt/icons/demo.png.
    if (!classic_) {
      classic_.reset(gtk_status_icon_new_from_file((iconDir_ + "/" + options_.id + ".png").c_str()));
      gtk_status_icon_set_name(classic_.get(), options_.id.c_str());
      g_signal_connect(classic_.get(), "activate",
                       G_CALLBACK(+[](GtkStatusIcon*, gpointer self) { static_cast<StatusNotifierTray*>(self)->click(); }), this);
      // A right click first counts as a click and then opens the menu, the same sequence as
      // ContextMenu in onMethodCall. The unary plus turns the lambda into a plain function
      // pointer, which G_CALLBACK needs for its cast.
      g_signal_connect(classic_.get(), "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                         auto* tray = static_cast<StatusNotifierTray*>(self);
                         tray->click();
                         tray->popUpMenu();
                       }),
                       this);
    }
    gtk_status_icon_set_tooltip_text(classic_.get(), tooltip_.c_str());
    gtk_status_icon_set_title(classic_.get(), tooltip_.c_str());
    gtk_status_icon_set_visible(classic_.get(), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // Without an icon in the options this returns an empty array, and a host is left with IconName
  // and IconThemePath to find the image.
  GVariant* iconPixmaps() const {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (options_.icon) {
      // RGBA rows become ARGB words in network byte order
      const auto& rgba = options_.icon->rgba;
      std::vector<guint8> argb(rgba.size());
      // Alpha moves from last to first: the pixel 10, 20, 30, 255 becomes 255, 10, 20, 30. Writing
      // single bytes gives the same order on any machine, so no byte swap is needed.
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
      }
      const int size = context::WindowIcon::kSize;
      // The array constructor copies the bytes, so argb may go out of scope afterwards. The size
      // sent is fixed and must agree with the number of pixels in rgba.
      g_variant_builder_add(&pixmaps, "(ii@ay)", size, size,
                            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&pixmaps);
  }

  // Returns a new value built from the current fields, or null for an unknown name, which
  // onGetProperty turns into an error.
  GVariant* property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(options_.id.c_str());
    if (name == "Title") return g_variant_new_string(tooltip_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(options_.id.c_str());
    if (name == "IconThemePath") return g_variant_new_string(iconDir_.c_str());
    if (name == "IconPixmap") return iconPixmaps();
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "XAyatanaLabelGuide") return g_variant_new_string("");
    if (name == "ToolTip") {
      // The four parts are icon name, icon pixmaps, title and description. Just the title is
      // filled, with the tooltip text.
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), tooltip_.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(options_.menuOnLeftClick);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name == "XAyatanaLabel") return g_variant_new_string(label_.c_str());
    return nullptr;
  }

  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    const std::string_view name(method);
    // answered first: the window work below may take a moment, and the host waits on no reply
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate" || name == "SecondaryActivate") {
      tray->click();
    } else if (name == "ContextMenu") {
      tray->click();
      tray->popUpMenu();
    }
  }

  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                                 gpointer self) {
    GVariant* value = static_cast<StatusNotifierTray*>(self)->property(name);
    // GDBus expects an error to be set whenever a getter returns null.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }

  // Registered with the host's watcher once the item has its name and a watcher is there,
  // whichever comes last, and again whenever a watcher (re)starts.
  void registerWithWatcher() {
    // If the name comes first, named_ is true but watched_ is not, so this returns, and
    // onWatcherAppeared makes the call later. In the other order onNameAcquired makes it.
    if (!named_ || !watched_) return;
    // No callback is given, so the reply is not waited for and a failed registration goes
    // unnoticed here.
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }

  static void onNameAcquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    tray->named_ = true;
    tray->registerWithWatcher();
  }

  static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    tray->watched_ = true;
    // The classic icon is hidden before the item registers, so that the two do not show side by
    // side.
    tray->showClassicIcon(false);
    tray->registerWithWatcher();
  }

  static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    // Clearing the flag keeps a name acquired in the meantime from registering with a watcher that
    // is gone. The next onWatcherAppeared registers again, since a new watcher knows nothing of
    // earlier items.
    tray->watched_ = false;
    tray->showClassicIcon(true);
  }

  static void onGtkItemActivated(GtkMenuItem* item, gpointer self) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "item-id"));
    static_cast<StatusNotifierTray*>(self)->choose(id ? id : "");
  }

  static void onItemActivated(DbusmenuMenuitem* entry, guint, gpointer self) {
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "item-id"));
    static_cast<StatusNotifierTray*>(self)->choose(id ? id : "");
  }

  static gboolean onRootEvent(DbusmenuMenuitem*, gchar* name, GVariant*, guint, gpointer self) {
    // Comparing through a string_view compares the text; two char pointers would compare
    // addresses. Returning FALSE lets the menu library carry on with its own handling of the
    // event.
    if (std::string_view(name) == DBUSMENU_MENUITEM_EVENT_OPENED) static_cast<StatusNotifierTray*>(self)->click();
    return FALSE;
  }

  // Held by reference, so the App has to outlive the tray icon.
  App& app_;
  TrayOptions options_;
  std::string iconDir_;
  std::string tooltip_;
  std::string label_;
  Menu menu_;
  GObjectPtr<DbusmenuServer> menuServer_;
  GObjectPtr<GDBusConnection> bus_;
  std::string busName_;
  // For these three ids 0 means not registered, which the destructor and emitSignal test for.
  guint objectId_ = 0;
  guint ownerId_ = 0;
  guint watchId_ = 0;
  bool named_ = false;
  bool watched_ = false;
  // The last menu popped up by popUpMenu, or null before the first; owned here.
  GtkWidget* popup_ = nullptr;
  GObjectPtr<GtkStatusIcon> classic_;
};

}  // namespace

// By the time this returns, the item has been exported or the classic icon has been shown. Taking
// the name and finding a watcher finish later, from the main loop, so the caller must keep that
// running.
std::shared_ptr<TrayIcon> statusNotifierTray(App& app, TrayOptions options, const std::string& iconDir) {
  return std::make_shared<StatusNotifierTray>(app, std::move(options), iconDir);
}

}  // namespace ledgrove::frame::gtk
