/*
 * Finds an outside program in fixed directories and runs it in a child process, collecting its
 * stdout through a pipe. The parent reads until the pipe closes or the deadline passes, then reaps
 * the child; one deadline covers both phases. A failed run is reported through the ToolRun fields,
 * so callers have to check ok() before relying on the output.
 */
#include "ocr/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace ledgrove::svc {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::filesystem::path findSystemTool(const std::string& name) {
  // fixed directories, not $PATH: the service's environment does not choose its tools
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

ToolRun runTool(const std::vector<std::string>& argv, const std::filesystem::path& workDir, const ToolLimits& limits) {
  ToolRun run;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return run;
  // everything the child needs is made before fork: after it only async-signal-safe calls
  std::vector<char*> args;
  // The pointers borrow argv's strings, which therefore have to stay unchanged until the fork.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string wd = workDir.string();
  char envPath[] = "PATH=/usr/bin:/bin";
  char envLang[] = "LC_ALL=C";
  char envThreads[] = "OMP_THREAD_LIMIT=1";
  char* env[] = {envPath, envLang, envThreads, nullptr};

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  // The child leads its own process group, so a timeout also kills helpers that stayed in it.
  if (pid == 0) {
    ::setpgid(0, 0);
    int devNull = ::open("/dev/null", O_RDWR);
    // dup2 leaves descriptors 0 to 2 open across execve, while the close-on-exec originals vanish.
    // Exit code 126 marks failed setup and still counts as started.
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(writeEnd.fd, 1) < 0 || ::dup2(devNull, 2) < 0) ::_exit(126);
    if (::chdir(wd.c_str()) != 0) ::_exit(126);
    rlimit cpu{limits.cpuSeconds, limits.cpuSeconds};
    rlimit as{limits.addressSpaceBytes, limits.addressSpaceBytes};
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_AS, &as);
    ::setrlimit(RLIMIT_CORE, &core);
    ::execve(args[0], args.data(), env);
    ::_exit(127);
  }
  // Otherwise the parent itself would hold the pipe open and read would never report end of file.
  writeEnd.reset();
  run.started = true;
  const auto deadline = std::chrono::steady_clock::now() + limits.wallTime;
  char buf[65536];
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd p{readEnd.fd, POLLIN, 0};
    // Waits at most a second per turn: 30000 ms left gives 1000, 200 ms left gives 200.
    int n = ::poll(&p, 1, int(std::min<std::int64_t>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    ssize_t got = ::read(readEnd.fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      open = false;
      break;
    }
    // Reading goes on past the cap, because a full pipe would block the child until the deadline.
    if (run.out.size() < limits.maxOutputBytes)
      run.out.append(buf, std::min<std::size_t>(std::size_t(got), limits.maxOutputBytes - run.out.size()));
  }
  int status = 0;
  if (run.timedOut) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return run;
  }
  // the pipe closed: the program is ending; give it the rest of the time to do so
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  // The child exits with 127 when execve fails; a program that itself exits with 127 is reported
  // the same way.
  if (WIFEXITED(status) && run.exitCode == 127) run.started = false;
  return run;
}

}  // namespace ledgrove::svc
