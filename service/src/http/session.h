#pragma once
// One HTTPS connection of the server. Its member functions are spread over
// session_read.cpp, session_write.cpp and session_file_reply.cpp by the operations they
// start: each Beast operation over TLS instantiates the whole stack below it, and one
// file holding all of them took minutes to compile.
#include <boost/beast/http/file_body.hpp>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "http/server.h"

namespace ledgrove::http::detail {

namespace bhttp = beast::http;

// One peer's share of the connections, given back when the connection ends.
class PeerLease {
 public:
  explicit PeerLease(std::function<void()> release) : release_(std::move(release)) {}
  PeerLease(const PeerLease&) = delete;
  PeerLease& operator=(const PeerLease&) = delete;
  ~PeerLease() { release_(); }

 private:
  std::function<void()> release_;
};
using PeerSlot = std::shared_ptr<PeerLease>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, ssl::context& ctx, const Handlers& handlers, std::size_t maxBody, PeerSlot slot);

  void run();

 private:
  void handshake();
  void onHandshake(beast::error_code ec);
  void read();
  bool readFailed(beast::error_code ec);
  void onHeader(beast::error_code ec, std::size_t);
  void readToFile(FileBody body);
  void onFileRead(beast::error_code ec, std::size_t);
  void onRead(beast::error_code ec, std::size_t);
  void sendFile(FileReply&& reply, bool keepAlive);
  void stampPeer(Request& req);
  void send(Response&& res, bool keepAlive, bool drain = false);
  void discard(std::size_t total);
  void close();

  TlsStream stream_;
  beast::flat_buffer buffer_;
  std::array<char, 16384> scratch_{};
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> fileParser_;
  std::optional<FileBody> fileBody_;
  const Handlers& handlers_;
  std::size_t maxBody_;
  PeerSlot slot_;
};

}  // namespace ledgrove::http::detail
