/*
 * Carries one WebSocket over a TLS transport with Beast, hiding the library behind Impl. The
 * operations are asynchronous and report through a callback: accept has to succeed first, then
 * reads fill one shared buffer and hand it on as a string, and close ends the exchange.
 */
#include "realtime/web_socket.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "http/tls_transport.h"

namespace ledgrove::svc::realtime {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;

struct WebSocket::Impl {
  explicit Impl(http::TlsTransport&& transport) : ws(std::move(transport)) {}
  // no compression extension is offered, so its code is left out
  websocket::stream<http::TlsTransport, false> ws;
  beast::flat_buffer buffer;
};

// The transport is moved out of the shared pointer, so other holders are left with a moved-from
// object.
WebSocket::WebSocket(std::shared_ptr<http::TlsTransport> transport, std::string subprotocol, std::size_t maxMessageBytes)
    : impl_(std::make_unique<Impl>(std::move(*transport))) {
  auto& ws = impl_->ws;
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // A message over this size ends the read with an error, which reaches the caller as ok = false.
  ws.read_message_max(maxMessageBytes);
  // The decorator runs while the handshake's answer is built, so it has to be set before accept.
  ws.set_option(websocket::stream_base::decorator([subprotocol = std::move(subprotocol)](websocket::response_type& res) {
    if (!subprotocol.empty()) res.set(beast::http::field::sec_websocket_protocol, subprotocol);
  }));
}

WebSocket::~WebSocket() = default;

net::any_io_executor WebSocket::executor() { return impl_->ws.get_executor(); }

void WebSocket::accept(const http::Request& upgrade, Done done) {
  impl_->ws.async_accept(upgrade, [done = std::move(done)](beast::error_code ec) { done(!ec); });
}

// The callbacks hold the socket's owner, so `this` outlives each operation.
void WebSocket::read(Received received) {
  impl_->ws.async_read(impl_->buffer, [this, received = std::move(received)](beast::error_code ec, std::size_t) {
    if (ec) return received(false, {});
    std::string message = beast::buffers_to_string(impl_->buffer.data());
    // Without this the next message would be appended to the one just delivered.
    impl_->buffer.consume(impl_->buffer.size());
    received(true, std::move(message));
  });
}

void WebSocket::write(const std::string& text, Done done) {
  // Marks the message as text rather than binary; the setting must precede the write.
  impl_->ws.text(true);
  impl_->ws.async_write(net::buffer(text), [done = std::move(done)](beast::error_code ec, std::size_t) { done(!ec); });
}

void WebSocket::close(std::uint16_t code, Done done) {
  impl_->ws.async_close(websocket::close_reason(code), [done = std::move(done)](beast::error_code ec) { done(!ec); });
}

}  // namespace ledgrove::svc::realtime
