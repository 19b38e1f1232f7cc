/*
 * Runs the TLS stream's read, write, handshake, shutdown and teardown for TlsTransport. Each
 * method wraps the caller's erased handler with the stream's executor before it starts the
 * operation, so the completion runs on the connection's executor.
 */
#include "http/tls_transport.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace ledgrove::http {

namespace {

// The type-erased handler, run on the connection's own executor: the TLS layer posts
// completions through it, and Asio's erased executor cannot promise not to block.
template <class Handler>
struct OnConnection {
  using executor_type = net::any_io_executor;
  Handler handler;
  executor_type executor;
  executor_type get_executor() const noexcept { return executor; }
  template <class... Args>
  void operator()(Args... args) {
    // The erased handler can be called once, so it is moved out for the call.
    std::move(handler)(args...);
  }
};

template <class Handler>
OnConnection<Handler> onConnection(TlsStream& stream, Handler&& handler) {
  return {std::move(handler), stream.get_executor()};
}

}  // namespace

TlsTransport::TlsTransport(tcp::socket&& socket, ssl::context& context) : stream_(std::move(socket), context) {}

TlsTransport::~TlsTransport() = default;

void TlsTransport::readSome(const ReadBuffers& buffers, IoHandler handler) {
  stream_.async_read_some(buffers, onConnection(stream_, std::move(handler)));
}

void TlsTransport::writeSome(const WriteBuffers& buffers, IoHandler handler) {
  stream_.async_write_some(buffers, onConnection(stream_, std::move(handler)));
}

void TlsTransport::handshake(DoneHandler handler) {
  // This side takes the server role, so it waits for the client's hello.
  stream_.async_handshake(ssl::stream_base::server, onConnection(stream_, std::move(handler)));
}

void TlsTransport::shutdown(DoneHandler handler) { stream_.async_shutdown(onConnection(stream_, std::move(handler))); }

void TlsTransport::teardown(beast::role_type role, DoneHandler handler) {
  using beast::websocket::async_teardown;
  // stream_ is the inner TLS stream, so Beast's overload is chosen and not this namespace's
  // async_teardown, which would call back into this method.
  async_teardown(role, stream_, onConnection(stream_, std::move(handler)));
}

}  // namespace ledgrove::http
