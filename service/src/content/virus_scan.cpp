/*
 * Judges a stored file by streaming it in chunks through one of two scanners, so a large file is
 * never held in memory whole. The built-in one searches a sliding window for a single test
 * signature. The other speaks clamd's INSTREAM protocol over a unix socket: connect, command,
 * length-prefixed chunks, a zero length, then one reply that is turned into a verdict. Neither
 * scan throws for a file it can't open or a daemon it can't reach; those come back as the state
 * "error", which callers must keep apart from "clean".
 */
#include "content/virus_scan.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <vector>

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace {

// The test file's text, kept in two halves so this source is not itself flagged.
std::string eicarSignature() { return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"; }

class BuiltinScanner : public VirusScanner {
 public:
  ScanVerdict scan(const fs::path& file) const override {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {"error", "the stored file could not be read", "builtin-signatures"};
    const std::string sig = eicarSignature();
    // chunks overlap by the signature's length so a match across a boundary is found
    std::vector<char> buf(1 << 20);
    std::string window;
    while (in) {
      in.read(buf.data(), std::streamsize(buf.size()));
      const auto n = in.gcount();
      if (n <= 0) break;
      window.append(buf.data(), std::size_t(n));
      if (window.find(sig) != std::string::npos) return {"infected", "Eicar-Test-Signature", "builtin-signatures"};
      // The signature is 68 bytes, so the window shrinks to its last 68 after each chunk: one
      // split 30/38 across two reads is whole again once the next chunk is appended.
      if (window.size() > sig.size()) window.erase(0, window.size() - sig.size());
    }
    // Reaching the end of the file also ends the loop with the stream in a failed state, so only
    // bad() tells a real read error from a normal end.
    if (in.bad()) return {"error", "the stored file could not be read", "builtin-signatures"};
    return {"clean", "", "builtin-signatures"};
  }
};

// Closes the descriptor on every early return of the scan. A copy would close it twice, so keep it
// a single local.
struct SocketFd {
  int fd = -1;
  ~SocketFd() {
    if (fd >= 0) ::close(fd);
  }
};

// send may take only part of the buffer, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the daemon into an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

class ClamdScanner : public VirusScanner {
 public:
  explicit ClamdScanner(fs::path socket) : socket_(std::move(socket)) {}

  ScanVerdict scan(const fs::path& file) const override {
    auto fail = [](std::string why) { return ScanVerdict{"error", std::move(why), "clamd"}; };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("the stored file could not be read");
    SocketFd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) return fail("no socket for the virus scanner");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    // The terminating NUL must fit too, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof(addr.sun_path)) return fail("the scanner socket path is too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return fail("the virus scanner is not reachable");
    // The 120 seconds bound each single send or recv, not the whole scan.
    timeval tv{120, 0};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    // The z prefix announces a NUL-terminated command, so sizeof, which counts the NUL, is the
    // right length here; strlen would leave the daemon waiting.
    static const char command[] = "zINSTREAM";
    if (!sendAll(s.fd, command, sizeof(command))) return fail("the virus scanner closed the connection");
    std::vector<char> buf(64 << 10);
    while (in) {
      in.read(buf.data(), std::streamsize(buf.size()));
      const auto n = in.gcount();
      if (n <= 0) break;
      // Each chunk is preceded by its length as four bytes in network order; 65536 goes out as 00
      // 01 00 00.
      const std::uint32_t len = htonl(std::uint32_t(n));
      if (!sendAll(s.fd, reinterpret_cast<const char*>(&len), 4) || !sendAll(s.fd, buf.data(), std::size_t(n)))
        return fail("the virus scanner closed the connection");
    }
    const std::uint32_t end = 0;
    if (!sendAll(s.fd, reinterpret_cast<const char*>(&end), 4)) return fail("the virus scanner closed the connection");
    std::string reply;
    char c;
    // The reply ends at its NUL, at a close or timeout, or at 4096 bytes, which bounds what is
    // kept.
    while (reply.size() < 4096) {
      ssize_t r = ::recv(s.fd, &c, 1, 0);
      if (r <= 0 || c == '\0') break;
      reply += c;
    }
    return judgeClamdReply(reply);
  }

  // Only an explicit OK counts as clean; an empty, cut-off or unknown reply becomes an error.
  // "stream: Test.Sig FOUND" loses its last 6 characters, then all through the first ": ", leaving
  // "Test.Sig".
  static ScanVerdict judgeClamdReply(const std::string& reply) {
    // "stream: OK", "stream: <Signature> FOUND", "<why> ERROR"
    auto endsWith = [&](const char* tail) {
      const std::size_t n = std::strlen(tail);
      return reply.size() >= n && reply.compare(reply.size() - n, n, tail) == 0;
    };
    if (endsWith(": OK")) return {"clean", "", "clamd"};
    if (endsWith(" FOUND")) {
      std::string sig = reply.substr(0, reply.size() - 6);
      if (auto colon = sig.find(": "); colon != std::string::npos) sig = sig.substr(colon + 2);
      return {"infected", sig, "clamd"};
    }
    return {"error", reply.empty() ? "the virus scanner gave no answer" : reply, "clamd"};
  }

 private:
  fs::path socket_;
};

}  // namespace

std::unique_ptr<VirusScanner> builtinScanner() { return std::make_unique<BuiltinScanner>(); }
std::unique_ptr<VirusScanner> clamdScanner(fs::path socket) { return std::make_unique<ClamdScanner>(std::move(socket)); }
// The choice is made once, here: with a socket configured, an unreachable daemon yields errors and
// does not fall back to the built-in check.
std::unique_ptr<VirusScanner> makeScanner(const std::optional<fs::path>& clamdSocket) {
  if (clamdSocket) return clamdScanner(*clamdSocket);
  return builtinScanner();
}

}  // namespace ledgrove::svc
