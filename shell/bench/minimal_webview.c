/* The yardstick for the shell: one window, one web view, one small page. With --automation
 * a WebDriver session may drive its view, so the start-up bench starts it the way it starts
 * the shell. */
#include <string.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gchar* page_file = NULL;

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)view;
  (void)unused;
  if (event == WEBKIT_LOAD_FINISHED && page_file != NULL) g_remove(page_file);
}

static WebKitWebView* automation_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer view) {
  (void)context;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "minimal");
  webkit_application_info_set_version(info, 0, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

int main(int argc, char** argv) {
  const gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebContext* context = webkit_web_context_get_default();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, NULL));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
  /* a page from a file has the navigation timing a page from a string lacks */
  static const char page[] = "<!doctype html><title>minimal</title><p>Hello</p>";
  page_file = g_strdup_printf("%s/minimal-webview-%d.html", g_get_tmp_dir(), (int)getpid());
  g_file_set_contents(page_file, page, -1, NULL);
  gchar* uri = g_filename_to_uri(page_file, NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
