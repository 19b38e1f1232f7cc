#include "facilities.h"

#include <cstdlib>
#include <string_view>

#include "capability_check.h"
#include "gobject.h"

namespace ledgrove::frame::gtk {
namespace {

// The test hook of one native dialog, or nothing outside WebDriver runs.
const char* testHook(const Facilities* f, const char* name) { return f->automation ? std::getenv(name) : nullptr; }

GtkWindow* toplevelOf(GtkWidget* widget) {
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

bool schemeIs(const char* uri, std::string_view scheme) {
  const std::string_view u(uri ? uri : "");
  return u.size() > scheme.size() && u[scheme.size()] == ':' && g_ascii_strncasecmp(u.data(), scheme.data(), scheme.size()) == 0;
}

// Hands an address to the system's default handler, inside the opener's scope only.
void openExternally(const Facilities* f, const char* uri) {
  if (!uri || !shell::openerScopeAllows(*f->capability, uri)) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
}

// Only the file's own name is kept from what the page or the server suggests.
std::string safeFileName(const char* suggested) {
  GCharPtr base(g_path_get_basename(suggested && *suggested ? suggested : "download"));
  std::string name = base.get();
  if (name == "." || name == ".." || name == "/" || name.empty()) name = "download";
  return name;
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* f = static_cast<Facilities*>(data);
  const std::string name = safeFileName(suggested);
  std::string path;
  if (const char* dir = testHook(f, "LEDGROVE_TEST_SAVE_DIR")) {
    if (std::string_view(dir) != "cancel") path = std::string(dir) + "/" + name;
  } else {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Save file", toplevelOf(view ? GTK_WIDGET(view) : nullptr),
                                                                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_name(fc, name.c_str());
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
      gtk_file_chooser_set_current_folder(fc, downloads);
    }
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      GCharPtr chosen(gtk_file_chooser_get_filename(fc));
      if (chosen) path = chosen.get();
    }
    g_object_unref(chooser);
  }
  if (path.empty()) {
    // A cancelled dialog writes nothing.
    webkit_download_cancel(download);
    return TRUE;
  }
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* f = static_cast<Facilities*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Mail, telephone and calendar-subscription links go to the system in place; the web
    // view cannot show them.
    if (schemeIs(uri, "mailto") || schemeIs(uri, "tel") || schemeIs(uri, "webcal")) {
      openExternally(f, uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIResponse* r = webkit_response_policy_decision_get_response(response);
    const char* uri = webkit_uri_response_get_uri(r);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(r);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    const bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
    if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // The window never leaves its own origin: another site's page opens in the browser.
    if (originOf(uri) != f->privateOrigin && !schemeIs(uri, "blob") && !schemeIs(uri, "data") && !schemeIs(uri, "about")) {
      openExternally(f, uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  (void)view;
  return FALSE;
}

// window.open and target="_blank": web, mail and telephone addresses go to the system; the
// front end's own addresses (review copies, blob documents) open in a window of ours.
GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);

void onReadyToShow(WebKitWebView* popup, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(popup));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

void onPopupClose(WebKitWebView* popup, gpointer) { gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(popup))); }

GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* f = static_cast<Facilities*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string origin = originOf(uri);
  const bool ours = origin == f->privateOrigin || schemeIs(uri, "blob") || schemeIs(uri, "data");
  if (!ours) {
    openExternally(f, uri);
    return nullptr;
  }
  // A related view shares the page's process, so blob addresses resolve; it gets no bridge.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* popup =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "user-content-manager", content.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), f->productName.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
  if (GtkWindow* parent = toplevelOf(GTK_WIDGET(view))) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup));
  connectFacilities(popup, window, f);
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(onReadyToShow), nullptr);
  g_signal_connect(popup, "close", G_CALLBACK(onPopupClose), nullptr);
  return GTK_WIDGET(popup);
}

// Prints the page to a PDF file with GTK's file printer: no printer needs to be installed.
void printToFile(WebKitWebView* view, const char* file) {
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view));
  GtkPrintSettings* settings = gtk_print_settings_new();
  GCharPtr uri(g_filename_to_uri(file, nullptr, nullptr));
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  webkit_print_operation_set_print_settings(operation.get(), settings);
  g_object_unref(settings);
  webkit_print_operation_print(operation.get());
}

// window.print() gets the engine's native print dialog, which offers "Print to File". The
// engine does not print pages that WebDriver drives, so under WebDriver the test hook prints
// the first loaded page to a file instead.
void onLoadForPrint(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* f = static_cast<Facilities*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* file = testHook(f, "LEDGROVE_TEST_PRINT_FILE");
  if (!file || g_object_get_data(G_OBJECT(view), "printed")) return;
  g_object_set_data(G_OBJECT(view), "printed", GINT_TO_POINTER(1));
  printToFile(view, file);
}

}  // namespace

std::string originOf(const char* uri) {
  if (!uri) return "null";
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &error);
  if (!parsed) {
    g_clear_error(&error);
    return "null";
  }
  std::string origin = "null";
  if (const char* host = g_uri_get_host(parsed); host && *host) {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

void connectDownloads(WebKitWebContext* context, Facilities* facilities) {
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), facilities);
}

void connectFacilities(WebKitWebView* view, GtkWidget* window, Facilities* facilities) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Copy buttons write the clipboard from a click; the engine still asks for a gesture.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), facilities);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), facilities);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadForPrint), facilities);
  (void)window;
}

}  // namespace ledgrove::frame::gtk
