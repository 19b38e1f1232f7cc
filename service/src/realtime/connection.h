#pragma once
// One realtime socket. Its member functions are defined across connection_*.cpp by the
// WebSocket operation each one starts (accept, read, write, close): every operation
// instantiates the whole stack below it, and one file holding all of them took minutes
// to compile.
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <atomic>
#include <deque>
#include <memory>
#include <string>

#include "http/server.h"
#include "realtime/protocol.h"

namespace ledgrove::svc::realtime {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(http::TlsStream&& stream, const ProtocolContext& context, Json headers);

  // Read from the hub's thread when it counts sockets that have not signed in yet.
  bool signedIn() const { return signedIn_.load(); }

  void run(http::Request upgrade);

  // From any thread: hands the row to this socket's strand.
  void offer(std::string model, std::string tenant, Json row, DeskAudience audience);

 private:
  void read();
  void awaitInit();
  void scheduleKeepAlive();
  void send(std::string message);
  void writeNext();
  void closeWith(websocket::close_code code);
  void stopTimers();

  websocket::stream<http::TlsStream> ws_;
  Protocol protocol_;
  net::steady_timer keepAlive_;
  net::steady_timer initWait_;
  std::atomic<bool> signedIn_{false};
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool closeAfterWrites_ = false;
};

}  // namespace ledgrove::svc::realtime
