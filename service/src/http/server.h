#pragma once
// HTTPS on loopback with Boost.Beast: TLS handshake, bounded request reading,
// keep-alive, and a hand-off point for WebSocket upgrades (the realtime endpoint).
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace ledgrove::http {

namespace beast = boost::beast;

// Handed over for WebSocket upgrades, behind a pointer: its definition (and TLS) stays
// out of the units that only handle requests.
class TlsTransport;

using Request = beast::http::request<beast::http::string_body>;
using Response = beast::http::response<beast::http::string_body>;

// Set by the server on every request to the remote address; a client's own is dropped.
inline constexpr const char* kPeerHeader = "x-ledgrove-peer";

// A request body that goes to a file rather than memory (object uploads), so its limit
// can be far above the one for API requests.
struct FileBody {
  std::filesystem::path path;
  std::uint64_t limit = 0;
  // Called once: with complete = true when the whole body is in `path`, false when reading failed.
  std::function<Response(const Request& header, bool complete)> finish;
};
// An answer whose body is streamed from a file (stored objects), never held in memory whole.
struct FileReply {
  Response head;  // status and header fields; its body is ignored
  std::filesystem::path file;
};
using Reply = std::variant<Response, FileReply>;
inline Response& headOf(Reply& r) {
  if (auto* f = std::get_if<FileReply>(&r)) return f->head;
  return std::get<Response>(r);
}

// A connection's place in its address's share, held by whoever keeps the socket open.
using ConnectionLease = std::shared_ptr<void>;

// Decided on the header alone: an ordinary request, an early refusal, or a file body.
using BodyRoute = std::variant<std::monostate, Response, FileBody>;

struct Handlers {
  std::function<Reply(const Request&)> request;
  // Optional; without it every body is read into memory under maxBodyBytes.
  std::function<BodyRoute(const Request& header)> routeBody;
  // Failures found while reading: 413 for an oversized body, 400 for a malformed request.
  std::function<Response(unsigned status, const std::string& why)> readFailure;
  // Takes over the connection for a WebSocket upgrade; null means upgrades are refused.
  // The lease goes with the socket: an open socket counts toward its address's share.
  std::function<void(std::shared_ptr<TlsTransport> stream, Request&& upgrade, ConnectionLease lease)> upgrade;
  std::function<bool(const Request&)> isUpgradePath;
};

struct ServerConfig {
  std::string host = "127.0.0.1";
  unsigned short port = 0;
  std::string certFile;
  std::string keyFile;
  std::size_t maxBodyBytes = 1 << 20;
  // Connections past TLS, realtime sockets included. Everything local shares 127.0.0.1, so
  // this bounds the service's sockets as much as one client's.
  std::size_t maxConnectionsPerPeer = 256;
  // Connections of one address still in their TLS handshake; past it the oldest is closed.
  std::size_t maxHandshakesPerPeer = 64;
  // A connection that has not finished TLS by then is closed (one that never speaks, say).
  std::chrono::seconds handshakeTimeout{5};
  // A connection past TLS whose first request has not arrived by then is closed, so idle
  // connections cannot fill their address's share; later requests on it may wait longer.
  std::chrono::seconds firstRequestTimeout{5};
  unsigned threads = 2;
};

class Server {
 public:
  Server(ServerConfig config, Handlers handlers);
  ~Server();
  // Binds and listens; returns the port actually bound (useful when asked for port 0).
  unsigned short listen();
  // Serves until stop() or a termination signal.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ledgrove::http
