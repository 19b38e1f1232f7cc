// The values the shell keeps for the life of the process, each behind its own mutex.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"
#include "records.h"

namespace ledgrove::shell {

class DirectoryWatcher;

// The in-app path of the most recent toast; a click on a toast opens that toast's own path.
struct PendingDeepLink {
  std::mutex mutex;
  std::optional<std::string> path;
};

// The lines the tray menu shows now, in menu order.
struct GlanceMenu {
  std::mutex mutex;
  std::vector<NextDeadline> lines;
};

// At most one watcher; replacing or clearing it stops the old one.
struct WatchedFolderState {
  std::mutex mutex;
  std::shared_ptr<DirectoryWatcher> watcher;
};

// Set once by the setup step, then only used.
struct TrayHandle {
  std::shared_ptr<frame::TrayIcon> icon;
};

}  // namespace ledgrove::shell
