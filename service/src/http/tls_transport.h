#pragma once
// A TLS connection behind one handler type. HTTP and WebSocket operations are composed
// over this class, so the TLS layer's own operations are compiled once, in its .cpp,
// rather than once for every handler and buffer type layered on top of them.
#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstddef>
#include <utility>

namespace ledgrove::http {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// A buffer sequence of fixed capacity: a partial read or write past it is what
// read_some/write_some may do anyway. A response header comes as a buffer a field, and
// when it is cut in two records, the second waits on the peer's delayed acknowledgement.
template <class Buffer, std::size_t Capacity>
struct BufferList {
  std::array<Buffer, Capacity> items{};
  std::size_t count = 0;
  const Buffer* begin() const { return items.data(); }
  const Buffer* end() const { return items.data() + count; }

  template <class Sequence>
  static BufferList of(const Sequence& sequence) {
    BufferList list;
    for (auto it = net::buffer_sequence_begin(sequence), end = net::buffer_sequence_end(sequence);
         it != end && list.count < list.items.size(); ++it) {
      Buffer b(*it);
      if (b.size() != 0) list.items[list.count++] = b;
    }
    return list;
  }
};

using ReadBuffers = BufferList<net::mutable_buffer, 8>;
using WriteBuffers = BufferList<net::const_buffer, 64>;

class TlsTransport {
 public:
  using executor_type = net::any_io_executor;
  using next_layer_type = TlsStream;
  using IoHandler = net::any_completion_handler<void(beast::error_code, std::size_t)>;
  using DoneHandler = net::any_completion_handler<void(beast::error_code)>;

  TlsTransport(tcp::socket&& socket, ssl::context& context);
  TlsTransport(TlsTransport&&) = default;
  TlsTransport& operator=(TlsTransport&&) = default;
  ~TlsTransport();

  executor_type get_executor() noexcept { return stream_.get_executor(); }
  TlsStream& next_layer() noexcept { return stream_; }
  beast::tcp_stream& socket() noexcept { return stream_.next_layer(); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](IoHandler handler, const ReadBuffers& b) { readSome(b, std::move(handler)); }, token, ReadBuffers::of(buffers));
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](IoHandler handler, const WriteBuffers& b) { writeSome(b, std::move(handler)); }, token, WriteBuffers::of(buffers));
  }

  void handshake(DoneHandler handler);
  void shutdown(DoneHandler handler);
  // The WebSocket closing handshake's last step (TLS close_notify, then the socket).
  void teardown(beast::role_type role, DoneHandler handler);

 private:
  void readSome(const ReadBuffers& buffers, IoHandler handler);
  void writeSome(const WriteBuffers& buffers, IoHandler handler);

  TlsStream stream_;
};

// Found by the WebSocket stream through argument-dependent lookup.
template <class Handler>
void async_teardown(beast::role_type role, TlsTransport& transport, Handler&& handler) {
  transport.teardown(role, TlsTransport::DoneHandler(std::forward<Handler>(handler)));
}

}  // namespace ledgrove::http
