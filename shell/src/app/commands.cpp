// The commands the page sends the shell, taken on the main thread one at a time; file reads
// are answered from the task runtime.
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "json_reader.h"
#include "plugins.h"
#include "records.h"
#include "shell.h"
#include "state.h"
#include "tray.h"
#include "watcher.h"

namespace ledgrove::shell {

namespace fs = std::filesystem;

// Yields either the file's path or an error text. The directory is created even when the caller
// only means to read, so a first start leaves an empty config directory behind.
std::variant<fs::path, std::string> watched_config_path(frame::App& app) {
  const fs::path dir = app.configDir();
  if (dir.empty()) return std::string("no app config dir: the configuration directory is unknown");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  return dir / "watched-folder.json";
}

// Gives the saved folder, or nothing when there is none or it cannot be read. The folder itself is
// not checked here; restore_watched_folder does that.
std::optional<std::string> read_watched_path(frame::App& app) {
  auto file = watched_config_path(app);
  if (!std::holds_alternative<fs::path>(file)) return std::nullopt;
  // Never an error: anything but a readable plain file (even a folder of that name) is no folder.
  std::error_code ec;
  if (!fs::is_regular_file(std::get<fs::path>(file), ec)) return std::nullopt;
  // The unique_ptr closes the file on each way out, including the early return after a read error.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(std::get<fs::path>(file).c_str(), "rb"), &std::fclose);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) text.append(chunk, n);
  // fread also returns 0 on an error, so this check keeps a partly read text from being parsed as
  // the whole setting.
  if (std::ferror(in.get())) return std::nullopt;
  return readWatchedFolderConfig(text);
}

// Written whole under a temporary name, then renamed: a crash never leaves a torn file.
std::optional<std::string> write_watched_path(frame::App& app, const std::optional<std::string>& path) {
  // The result is inverted compared with the readers: nullopt means saved, a string is the reason
  // it was not. A `path` of nullopt is written out too, so clearing the setting rewrites the file
  // instead of deleting it.
  auto file = watched_config_path(app);
  if (auto* error = std::get_if<std::string>(&file)) return *error;
  const fs::path target = std::get<fs::path>(file);
  // The temporary file sits in the same directory because a rename only works within one file
  // system. The process id keeps two running shells from writing to the same temporary: process
  // 4242 uses "watched-folder.json.tmp-4242".
  const fs::path temp = target.string() + ".tmp-" + std::to_string(getpid());
  const std::string text = writeWatchedFolderConfig(path);
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return "cannot write " + temp.string() + ": " + std::strerror(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Saved at once because fclose may overwrite errno.
  const int writeErrno = errno;
  const bool closed = std::fclose(out) == 0;
  // Buffered data may reach the disk only in fclose, so a full disk can show up there although
  // fwrite reported success. Both results have to be good before the rename.
  if (!written || !closed) {
    // When the write went through, the failure came from fclose and errno still holds its reason;
    // otherwise the value saved earlier is the right one.
    const std::string reason = std::strerror(written ? errno : writeErrno);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return "cannot write " + temp.string() + ": " + reason;
  }
  std::error_code ec;
  // The rename replaces an existing target in one step, so a reader sees either the old setting or
  // the new one.
  fs::rename(temp, target, ec);
  if (ec) {
    // The text is copied first because the remove below reuses `ec` and would wipe the reason.
    const std::string reason = ec.message();
    fs::remove(temp, ec);
    return "cannot save " + target.string() + ": " + reason;
  }
  return std::nullopt;
}

// The callback runs on the watcher's own thread and holds `app` by reference, so the app must
// outlive every watcher built here.
std::variant<std::shared_ptr<DirectoryWatcher>, std::string> build_watcher(frame::App& app, const std::string& folder) {
  return DirectoryWatcher::start(folder, [&app](const std::string& path) { app.emit("shell://watched-file", path); });
}

// Called once from setup_shell. Nothing here is reported: if the saved folder has gone or cannot
// be watched, the shell starts without a watcher and the setting stays as it was.
void restore_watched_folder(frame::App& app) {
  const auto saved = read_watched_path(app);
  std::error_code ec;
  if (!saved || !fs::is_directory(*saved, ec)) return;
  auto built = build_watcher(app, *saved);
  if (auto* watcher = std::get_if<std::shared_ptr<DirectoryWatcher>>(&built)) {
    auto& state = app.state<WatchedFolderState>();
    std::lock_guard lock(state.mutex);
    state.watcher = *watcher;
  }
}

// The page opens `path` as an in-app address such as "/dashboard". Tray and toast clicks both come
// through here, so they share the one event that run() holds until the page listens.
void emit_deep_link(frame::App& app, const std::string& path) { app.emit("shell://deep-link", path); }

namespace {

// The bridge's argument check: on failure the call is answered and the command never runs.
bool badArgument(frame::Invocation& call, const char* key, std::string_view expected, bool optional = false) {
  // A true result means the call has already been answered, so the caller must return without
  // touching the responder again.
  if (auto error = argumentError(call.args, call.command.c_str(), key, expected, optional)) {
    call.responder.reject(*error);
    return true;
  }
  return false;
}

// A missing key and an explicit null both give nullopt, while an empty string comes back as an
// empty string. The type must have been checked by badArgument before, since get would throw on a
// number.
std::optional<std::string> optionalText(const frame::Json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Returns true when the command name is known, even if the call was rejected, and false when it is
// not one of the shell's. Each command checks its arguments before reading them.
bool dispatch_shell_command(frame::App& app, frame::Invocation& call) {
  const std::string& c = call.command;
  const auto& args = call.args;

  if (c == "shell_notify") {
    // The checks stop at the first failure, so a call with two bad arguments still gets one
    // answer.
    if (badArgument(call, "title", "text") || badArgument(call, "body", "text") || badArgument(call, "deepLink", "text", true)) {
      return true;
    }
    const auto deepLink = optionalText(args, "deepLink");
    {
      // A toast without a link stores nullopt and so clears the path left by the toast before it.
      auto& pending = app.state<PendingDeepLink>();
      std::lock_guard lock(pending.mutex);
      pending.path = deepLink;
    }
    // A click on the toast brings the window forward and opens what the toast was about.
    std::function<void()> onActivate;
    // Without a link, or with an empty one, the toast gets no click action. The link is captured
    // by value, so an older toast keeps its own target after a newer one has replaced
    // pending.path.
    if (deepLink && !deepLink->empty()) {
      onActivate = [&app, link = *deepLink] {
        show_main_window(app);
        emit_deep_link(app, link);
      };
    }
    frame::showToast(app, args["title"].get<std::string>(), args["body"].get<std::string>(), std::move(onActivate));
    call.responder.resolve(nullptr);
    return true;
  }
  if (c == "shell_set_tray") {
    if (badArgument(call, "count", "u32") || badArgument(call, "tooltip", "text", true)) return true;
    // setup_shell stores the handle after the tray was built and before it reports success, so the
    // icon can be used here without a check.
    auto& tray = *app.state<TrayHandle>().icon;
    tray.setTooltip(optionalText(args, "tooltip").value_or("Ledgrove"));
    const auto count = args["count"].get<std::uint32_t>();
    // A count of 3 shows "3" beside the icon; 0 removes the title instead of showing "0".
    tray.setTitle(count > 0 ? std::optional(std::to_string(count)) : std::nullopt);
    call.responder.resolve(nullptr);
    return true;
  }
  if (c == "shell_show_glance") {
    if (badArgument(call, "snapshotJson", "text")) return true;
    // A snapshot that cannot be read is rejected before the tray is touched, so the previous menu
    // and its lines stay in use.
    auto read = readGlanceSnapshot(args["snapshotJson"].get<std::string>());
    if (auto* error = std::get_if<std::string>(&read)) {
      call.responder.reject(*error);
      return true;
    }
    // A reference into `read`, so the lines can be moved into the shared state after the menu was
    // built from them.
    auto& lines = std::get<GlanceSnapshot>(read).next;
    // The menu goes in first; only then the lines, so both always describe the same.
    app.state<TrayHandle>().icon->setMenu(build_tray_menu(lines));
    {
      // on_tray_menu looks up clicked deadlines in these lines under the same mutex.
      auto& glance = app.state<GlanceMenu>();
      std::lock_guard lock(glance.mutex);
      glance.lines = std::move(lines);
    }
    call.responder.resolve(nullptr);
    return true;
  }
  if (c == "shell_set_watched_folder") {
    if (badArgument(call, "path", "text")) return true;
    const std::string path = args["path"].get<std::string>();
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      call.responder.reject("watched path is not a directory");
      return true;
    }
    // The new watcher is started before the old one is given up, so a folder that cannot be
    // watched leaves the current watch running.
    auto built = build_watcher(app, path);
    if (auto* error = std::get_if<std::string>(&built)) {
      call.responder.reject(*error);
      return true;
    }
    // Declared outside the locked block so that the lock covers only the swap. Dropping the last
    // reference joins the watcher's thread, which may first have to finish a callback.
    std::shared_ptr<DirectoryWatcher> old;
    {
      auto& state = app.state<WatchedFolderState>();
      std::lock_guard lock(state.mutex);
      old = std::exchange(state.watcher, std::get<std::shared_ptr<DirectoryWatcher>>(built));
    }
    old.reset();  // the old watcher stops outside the lock
    // The watch is already switched at this point; a rejection here is about the saved setting,
    // which decides what the next start restores.
    if (auto error = write_watched_path(app, path)) {
      call.responder.reject(*error);
    } else {
      call.responder.resolve(nullptr);
    }
    return true;
  }
  if (c == "shell_clear_watched_folder") {
    std::shared_ptr<DirectoryWatcher> old;
    {
      auto& state = app.state<WatchedFolderState>();
      std::lock_guard lock(state.mutex);
      // Moving from a shared_ptr leaves it null, so the state holds no watcher from here on.
      // Clearing when nothing is watched passes through harmlessly and still writes the setting.
      old = std::move(state.watcher);
    }
    old.reset();
    if (auto error = write_watched_path(app, std::nullopt)) {
      call.responder.reject(*error);
    } else {
      call.responder.resolve(nullptr);
    }
    return true;
  }
  if (c == "shell_watched_folder") {
    const auto saved = read_watched_path(app);
    // Answers with the saved folder, not the running watcher: the two differ when the folder could
    // not be watched at start-up.
    call.responder.resolve(saved ? frame::Json(*saved) : frame::Json(nullptr));
    return true;
  }
  // Reading a file, even its size, may wait on a slow share: it happens on the task
  // runtime, and the answer comes back through the main loop.
  if (c == "shell_read_watched_file" || c == "shell_watched_file_size") {
    if (badArgument(call, "path", "text")) return true;
    // The responder is moved out of `call`, which ends with this function, and shared by the task
    // and the closure it posts back.
    auto answer = std::make_shared<frame::Responder>(std::move(call.responder));
    // The captures are evaluated here on the main thread, so the task works with the folder saved
    // at the time of the call, even if the setting changes while it waits.
    app.spawn([&app, answer, sizeOnly = c == "shell_watched_file_size", saved = read_watched_path(app),
               path = args["path"].get<std::string>()] {
      // An empty `value` marks failure, so a size of 0 still counts as an answer.
      std::optional<frame::Json> value;
      std::string error;
      if (sizeOnly) {
        auto size = watchedFileSize(saved, path);
        if (auto* failure = std::get_if<std::string>(&size))
          error = *failure;
        else
          value = std::get<std::uintmax_t>(size);
      } else {
        auto read = readWatchedFile(saved, path);
        if (auto* failure = std::get_if<std::string>(&read)) {
          error = *failure;
        } else {
          auto& file = std::get<ReadWatchedFile>(read);
          value = frame::Json{{"base64", std::move(file.base64)},
                              {"contentType", file.contentType ? frame::Json(*file.contentType) : frame::Json(nullptr)}};
        }
      }
      // The responder is used only from the main loop; the task hands over its result and does not
      // answer by itself.
      app.post([answer, value = std::move(value), error = std::move(error)] {
        if (value)
          answer->resolve(*value);
        else
          answer->reject(error);
      });
    });
    return true;
  }
  // No name matched and the call is still unanswered, so replying is left to the caller.
  return false;
}

}  // namespace ledgrove::shell
