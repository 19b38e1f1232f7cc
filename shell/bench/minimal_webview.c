/* The yardstick for the shell: one window, one web view, one small page. With
 * --print-load it prints when the page's navigation started (ms since the epoch, on the
 * page's clock) and how long after that its load event ended, and quits, for the start-up
 * bench. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gchar* page_file = NULL;

static void loaded_at(GObject* view, GAsyncResult* result, gpointer unused) {
  (void)unused;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == NULL) {
    fprintf(stderr, "minimal web view: %s\n", error->message);
    g_error_free(error);
  } else {
    JSCValue* origin = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* load = jsc_value_object_get_property_at_index(value, 1);
    printf("%.1f %.1f\n", jsc_value_to_double(origin), jsc_value_to_double(load));
    g_object_unref(origin);
    g_object_unref(load);
    fflush(stdout);
    g_object_unref(value);
  }
  if (page_file != NULL) g_remove(page_file);
  gtk_main_quit();
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)unused;
  if (event != WEBKIT_LOAD_FINISHED) return;
  static const char script[] =
      "(() => { const nav = performance.getEntriesByType('navigation')[0];"
      " return [performance.timeOrigin, nav ? nav.loadEventEnd : performance.now()]; })()";
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, loaded_at, NULL);
}

int main(int argc, char** argv) {
  const gboolean print_load = argc > 1 && strcmp(argv[1], "--print-load") == 0;
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (print_load) g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
  static const char page[] = "<!doctype html><title>minimal</title><p>Hello</p>";
  if (print_load) {
    /* a page from a file has the navigation timing a page from a string lacks */
    page_file = g_strdup_printf("%s/minimal-webview-%d.html", g_get_tmp_dir(), (int)getpid());
    g_file_set_contents(page_file, page, -1, NULL);
    gchar* uri = g_filename_to_uri(page_file, NULL, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
