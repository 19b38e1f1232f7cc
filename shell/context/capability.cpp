/*
 * Spells out, as compile-time tables, which commands the page in the main window may call and
 * which known ones it may not. Each command group has an array of granted names and, where needed,
 * one of names that are not granted. kGroups ties these arrays to their group names, and
 * kMainWindowCapability joins the groups with the window pattern and the opener's address
 * patterns. The links between these levels are spans, which own nothing, so the arrays have to
 * live as long as the program; at namespace scope they do. No lookup or decision takes place here,
 * only data.
 */
#include "capability.h"

#include <array>

namespace ledgrove::context {
namespace {

using sv = std::string_view;

// The array sizes in these tables are written by hand and must follow the lists. One name too many
// stops the build, but one too few compiles and leaves an empty string_view at the end, which
// would then count as an entry.
constexpr std::array<sv, 8> kAppGranted{"version",           "name",
                                        "framework_version", "identifier",
                                        "bundle_type",       "register_listener",
                                        "remove_listener",   "supports_multiple_windows"};
// Being listed here grants nothing; it only marks the name as known. A name must not stand in both
// lists of a group, or the record would contradict itself.
constexpr std::array<sv, 7> kAppDenied{
    "app_hide",         "app_show", "set_app_theme", "set_dock_visibility", "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store"};

// The page may both receive events and send them, so handlers for these events cannot assume that
// the sender was native code.
constexpr std::array<sv, 4> kEventGranted{"listen", "unlisten", "emit", "emit_to"};

// Images can be made from raw bytes or from a path, and read back through rgba and size.
constexpr std::array<sv, 5> kImageGranted{"new", "from_bytes", "from_path", "rgba", "size"};

// Command names mean something only together with their group. Here set_icon and set_enabled are
// granted, while the window group lists the same two names as not granted, so a check by bare name
// would mix them up.
constexpr std::array<sv, 22> kMenuGranted{"new",
                                          "append",
                                          "prepend",
                                          "insert",
                                          "remove",
                                          "remove_at",
                                          "items",
                                          "get",
                                          "popup",
                                          "create_default",
                                          "set_as_app_menu",
                                          "set_as_window_menu",
                                          "text",
                                          "set_text",
                                          "is_enabled",
                                          "set_enabled",
                                          "set_accelerator",
                                          "set_as_windows_menu",
                                          "set_as_help_menu",
                                          "is_checked",
                                          "set_checked",
                                          "set_icon"};

// With no refused list beside it, a path command outside these eight is simply unknown to the
// record.
constexpr std::array<sv, 8> kPathGranted{"resolve_directory", "resolve", "normalize", "join",
                                         "dirname",           "extname", "basename",  "is_absolute"};

// This close belongs to the resources group; the window group's close is a different command and
// is not granted.
constexpr std::array<sv, 1> kResourcesGranted{"close"};

// set_icon and set_title are granted for the tray although the window group refuses commands of
// the same names.
constexpr std::array<sv, 12> kTrayGranted{"new",
                                          "get_by_id",
                                          "remove_by_id",
                                          "set_icon",
                                          "set_menu",
                                          "set_tooltip",
                                          "set_title",
                                          "set_visible",
                                          "set_temp_dir_path",
                                          "set_icon_as_template",
                                          "set_show_menu_on_left_click",
                                          "rect"};

// The page may ask for a webview's position and size, while the matching set_webview_position and
// set_webview_size stand in the refused list.
constexpr std::array<sv, 4> kWebviewGranted{"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
// Adding a command to the granted list means removing it here and correcting both array sizes.
constexpr std::array<sv, 14> kWebviewDenied{"create_webview",
                                            "create_webview_window",
                                            "webview_close",
                                            "webview_show",
                                            "webview_hide",
                                            "set_webview_position",
                                            "set_webview_size",
                                            "set_webview_zoom",
                                            "set_webview_focus",
                                            "reparent",
                                            "print",
                                            "set_webview_background_color",
                                            "set_webview_auto_resize",
                                            "clear_all_browsing_data"};

// Nearly all of these only read state: title is granted, for example, while set_title is refused
// below. The exception is internal_toggle_maximize, which acts on the window.
constexpr std::array<sv, 28> kWindowGranted{"get_all_windows",
                                            "scale_factor",
                                            "inner_position",
                                            "outer_position",
                                            "inner_size",
                                            "outer_size",
                                            "is_fullscreen",
                                            "is_minimized",
                                            "is_maximized",
                                            "is_focused",
                                            "is_decorated",
                                            "is_resizable",
                                            "is_maximizable",
                                            "is_minimizable",
                                            "is_closable",
                                            "is_enabled",
                                            "is_visible",
                                            "title",
                                            "theme",
                                            "is_always_on_top",
                                            "current_monitor",
                                            "primary_monitor",
                                            "available_monitors",
                                            "monitor_from_point",
                                            "cursor_position",
                                            "activity_name",
                                            "scene_identifier",
                                            "internal_toggle_maximize"};
// Commands that change a window are collected here. toggle_maximize is refused although
// internal_toggle_maximize is granted above; they are separate names, so neither entry covers the
// other.
constexpr std::array<sv, 50> kWindowDenied{"create",
                                           "close",
                                           "destroy",
                                           "show",
                                           "hide",
                                           "set_focus",
                                           "minimize",
                                           "maximize",
                                           "unmaximize",
                                           "unminimize",
                                           "toggle_maximize",
                                           "center",
                                           "start_dragging",
                                           "start_resize_dragging",
                                           "set_size",
                                           "set_min_size",
                                           "set_max_size",
                                           "set_size_constraints",
                                           "set_position",
                                           "set_title",
                                           "set_icon",
                                           "set_theme",
                                           "set_decorations",
                                           "set_shadow",
                                           "set_effects",
                                           "set_fullscreen",
                                           "set_always_on_top",
                                           "set_always_on_bottom",
                                           "set_background_color",
                                           "set_badge_count",
                                           "set_badge_label",
                                           "set_overlay_icon",
                                           "set_progress_bar",
                                           "set_cursor_icon",
                                           "set_cursor_position",
                                           "set_cursor_visible",
                                           "set_cursor_grab",
                                           "set_focusable",
                                           "set_content_protected",
                                           "set_skip_taskbar",
                                           "set_resizable",
                                           "set_maximizable",
                                           "set_minimizable",
                                           "set_closable",
                                           "set_enabled",
                                           "set_visible_on_all_workspaces",
                                           "set_ignore_cursor_events",
                                           "set_title_bar_style",
                                           "set_traffic_light_position",
                                           "request_user_attention"};

// Asking and confirming both resolve to the message box.
constexpr std::array<sv, 3> kDialogGranted{"message", "open", "save"};

// show is granted in this group and refused in the window group, and register_listener appears
// here as well as in the app group, so both need the group name to be told apart.
constexpr std::array<sv, 16> kNotificationGranted{"is_permission_granted",
                                                  "request_permission",
                                                  "permission_state",
                                                  "notify",
                                                  "show",
                                                  "batch",
                                                  "cancel",
                                                  "cancel_all",
                                                  "get_pending",
                                                  "get_active",
                                                  "remove_active",
                                                  "register_action_types",
                                                  "register_listener",
                                                  "create_channel",
                                                  "delete_channel",
                                                  "list_channels"};

// Opening an address is granted, and kOpenerScope below lists the address patterns that go with
// this group.
constexpr std::array<sv, 2> kOpenerGranted{"open_url", "reveal_item_in_dir"};
// open_path is known but refused, so granting open_url does not extend to opening paths.
constexpr std::array<sv, 1> kOpenerDenied{"open_path"};

// The page may go through the whole update sequence, either step by step or with the combined
// command.
constexpr std::array<sv, 4> kUpdaterGranted{"check", "download", "install", "download_and_install"};

// Entries are positional: name, granted, not granted. Both lists have the same type, so swapping
// them would compile and turn refused commands into granted ones. An empty third list means that
// no refused names are recorded, not that every command of the group is allowed. A new group also
// needs the 13 raised.
constexpr std::array<CommandGroup, 13> kGroups{{
    {"app", kAppGranted, kAppDenied},
    {"event", kEventGranted, {}},
    {"image", kImageGranted, {}},
    {"menu", kMenuGranted, {}},
    {"path", kPathGranted, {}},
    {"resources", kResourcesGranted, {}},
    {"tray", kTrayGranted, {}},
    {"webview", kWebviewGranted, kWebviewDenied},
    {"window", kWindowGranted, kWindowDenied},
    {"dialog", kDialogGranted, {}},
    {"notification", kNotificationGranted, {}},
    {"opener", kOpenerGranted, kOpenerDenied},
    {"updater", kUpdaterGranted, {}},
}};

// A pattern names its scheme in full, and the mail and telephone patterns have no slashes because
// such addresses have none. An address starting with file: matches none of the five, so a further
// scheme needs its own entry.
constexpr std::array<sv, 5> kOpenerScope{"mailto:*", "tel:*", "webcal://*", "http://*", "https://*"};

}  // namespace

// The header's extern declaration gives this constant external linkage; without that include a
// namespace-scope const would be private to this file. The window pattern has no wildcard, so it
// fits only the label "main", which is the label kShellConfig gives its window. Renaming one
// without the other would leave the window without this capability.
const Capability kMainWindowCapability{
    .identifier = "main-capability",
    .windowPattern = "main",
    .groups = kGroups,
    .openerScope = kOpenerScope,
};

}  // namespace ledgrove::context
