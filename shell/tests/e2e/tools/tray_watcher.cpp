// A status-notifier watcher on the session bus, as a desktop's tray host runs one: it takes
// the watcher's name and prints the bus name of each item that registers, one a line. The
// WebDriver tests start and stop it to see the shell follow a host coming and going.
// Usage: ledgrove-e2e-tray-watcher
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>

namespace {

constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
 </interface>
</node>)xml";

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                  GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  std::printf("registered %s\n", service);
  std::fflush(stdout);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GDBusInterfaceVTable vtable{};
  vtable.method_call = &onMethodCall;
  if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "cannot export the watcher: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The name is taken only once the object answers; "ready" tells the test so.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      +[](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        std::fprintf(stderr, "the watcher's name is taken\n");
        g_main_loop_quit(static_cast<GMainLoop*>(data));
      },
      loop, nullptr);
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  return 0;
}
