// A non-recursive watch on one folder, reporting new files from a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

namespace ledgrove::shell {

class DirectoryWatcher {
 public:
  using OnFile = std::function<void(const std::string& path)>;

  // Starts watching; the watcher's error text when the folder cannot be watched.
  static std::variant<std::shared_ptr<DirectoryWatcher>, std::string> start(const std::string& folder, OnFile onFile);

  ~DirectoryWatcher();  // stops the thread before returning
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

 private:
  DirectoryWatcher(int inotify, int wake, std::string folder, OnFile onFile);
  void loop();

  int inotify_;
  int wake_;
  std::string folder_;
  OnFile onFile_;
  std::thread thread_;
};

}  // namespace ledgrove::shell
