#pragma once
// Runs an outside program (the text-recognition tools) with an argument list, never a
// shell: no word splitting, no globbing, nothing in a file name can become a command.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ledgrove::svc {

struct ToolLimits {
  std::chrono::milliseconds wallTime{30'000};
  std::uint64_t cpuSeconds = 60;
  std::uint64_t addressSpaceBytes = 2ull << 30;
  std::size_t maxOutputBytes = 4u << 20;  // stdout kept; the rest is read and dropped
};

struct ToolRun {
  bool started = false;   // false: the program could not be run at all
  bool timedOut = false;  // killed after limits.wallTime
  int exitCode = -1;      // -1 when killed by a signal
  std::string out;        // stdout, cut to limits.maxOutputBytes
  bool ok() const { return started && !timedOut && exitCode == 0; }
};

// `argv[0]` is an absolute path to the program. The child starts in `workDir` with
// stdin and stderr on /dev/null, a small fixed environment and the given limits.
ToolRun runTool(const std::vector<std::string>& argv, const std::filesystem::path& workDir, const ToolLimits& limits);

// The first executable called `name` in the standard system directories, or empty.
std::filesystem::path findSystemTool(const std::string& name);

}  // namespace ledgrove::svc
