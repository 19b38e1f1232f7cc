/*
 * Opens a socket: sets its limits, answers the WebSocket handshake and then starts reading, the
 * keepalive and the wait for sign-in. The handler holds a shared pointer to the connection, so the
 * object must already be owned by one when run() is called.
 */
#include "realtime/connection.h"

namespace ledgrove::svc::realtime {

namespace {

constexpr const char* kSubprotocol = "graphql-ws";
constexpr std::size_t kMaxMessageBytes = 256 * 1024;

// Compares whole entries of a comma-separated list, ignoring spaces around them: "a, graphql-ws"
// yields "a", then "graphql-ws", which matches.
bool offers(std::string_view list, std::string_view wanted) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view p = list.substr(start, end - start);
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (p == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Connection::Connection(http::TlsStream&& stream, const ProtocolContext& context, Json headers)
    : ws_(std::move(stream)),
      protocol_(context, std::move(headers)),
      keepAlive_(ws_.get_executor()),
      initWait_(ws_.get_executor()) {}

void Connection::run(http::Request upgrade) {
  const std::string offered(upgrade[beast::http::field::sec_websocket_protocol]);
  const bool speaksOurs = offers(offered, kSubprotocol);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxMessageBytes);
  ws_.set_option(websocket::stream_base::decorator([speaksOurs](websocket::response_type& res) {
    if (speaksOurs) res.set(beast::http::field::sec_websocket_protocol, kSubprotocol);
  }));
  ws_.async_accept(upgrade, [self = shared_from_this(), speaksOurs](beast::error_code ec) {
    if (ec) return;
    // Refused only after the handshake, because a close code can be sent only on an open
    // WebSocket.
    if (!speaksOurs) return self->closeWith(websocket::close_code::protocol_error);
    self->read();
    self->scheduleKeepAlive();
    self->awaitInit();
  });
}

}  // namespace ledgrove::svc::realtime
