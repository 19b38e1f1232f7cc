#include <chrono>

#include "http/session.h"

namespace ledgrove::http::detail {

// The peer address travels as a header only the server writes (sign-in limits use it).
void Session::stampPeer(Request& req) {
  req.erase(kPeerHeader);
  beast::error_code ec;
  auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
  if (!ec) req.set(kPeerHeader, peer.address().to_string());
}

// `drain`: the client may still be sending a body we refused; reading it off before
// closing lets the answer arrive instead of a connection reset.
void Session::send(Response&& res, bool keepAlive, bool drain) {
  res.keep_alive(keepAlive);
  if (!res.has_content_length()) res.prepare_payload();  // HEAD answers carry the length already
  auto sp = std::make_shared<Response>(std::move(res));
  bhttp::async_write(stream_, *sp, [self = shared_from_this(), sp, keepAlive, drain](beast::error_code ec, std::size_t) {
    if (!ec && drain) {
      beast::get_lowest_layer(self->stream_).expires_after(std::chrono::seconds(10));
      return self->discard(0);
    }
    if (ec || !keepAlive) return self->close();
    self->read();
  });
}

void Session::discard(std::size_t total) {
  if (total > (64u << 20)) return close();
  stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this(), total](beast::error_code ec, std::size_t n) {
    if (ec) return self->close();
    self->discard(total + n);
  });
}

void Session::close() {
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
  stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
    beast::get_lowest_layer(self->stream_).close();
  });
}

}  // namespace ledgrove::http::detail
