/*
 * Watches one folder through inotify and passes the path of each regular file that appears to a
 * callback. start() opens the descriptors and the constructor launches a thread that sleeps in
 * poll on two of them: the folder's events and an eventfd used to stop it. The callback runs on
 * that thread.
 */
#include "watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "assets.h"

namespace ledgrove::shell {

std::variant<std::shared_ptr<DirectoryWatcher>, std::string> DirectoryWatcher::start(const std::string& folder, OnFile onFile) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return std::string("cannot create a folder watcher: ") + std::strerror(errno);
  // Creations and both halves of a rename; content changes and deletions do not count.
  if (inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    // Copied before close, which may change errno.
    const std::string reason = std::strerror(errno);
    close(fd);
    return "cannot watch " + folder + ": " + reason;
  }
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return "cannot create a folder watcher: " + reason;
  }
  return std::shared_ptr<DirectoryWatcher>(new DirectoryWatcher(fd, wake, folder, std::move(onFile)));
}

DirectoryWatcher::DirectoryWatcher(int inotify, int wake, std::string folder, OnFile onFile)
    : inotify_(inotify), wake_(wake), folder_(std::move(folder)), onFile_(std::move(onFile)) {
  // Started in the body, when every member the loop uses has been initialised.
  thread_ = std::thread([this] { loop(); });
}

// Writing to the eventfd wakes the poll, and the descriptors are closed only after the join
// because the loop still uses them. It must not run on the watcher's own thread, which cannot join
// itself.
DirectoryWatcher::~DirectoryWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  close(inotify_);
  close(wake_);
}

void DirectoryWatcher::loop() {
  // Aligned because the bytes are read as inotify_event in place.
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so stopping wins over events still queued.
    if (fds[1].revents) return;
    const ssize_t n = read(inotify_, buffer, sizeof buffer);
    if (n <= 0) continue;  // errors of the watcher are dropped
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in size: `len` counts the name with its zero padding, so it must be added to
      // reach the next one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Events without a name concern the folder itself or the queue, not a file in it.
      if (event->len == 0) continue;
      const std::string path = (std::filesystem::path(folder_) / event->name).string();
      std::error_code ec;
      // Links are followed; the old name of a rename and new sub-folders are skipped.
      if (!std::filesystem::is_regular_file(path, ec)) continue;
      // The page gets paths as JSON text, which cannot carry such a name.
      if (!isValidUtf8(path)) {
        std::fprintf(stderr, "watched folder: skipped a new file whose name is not valid UTF-8 in %s\n", folder_.c_str());
        continue;
      }
      onFile_(path);
    }
  }
}

}  // namespace ledgrove::shell
