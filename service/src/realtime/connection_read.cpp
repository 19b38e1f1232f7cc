/*
 * Reads one message at a time: the protocol answers it, the replies are queued, and only then does
 * the next read start.
 */
#include "realtime/connection.h"

namespace ledgrove::svc::realtime {

void Connection::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->stopTimers();
    const std::string message = beast::buffers_to_string(self->buffer_.data());
    // Without this the next message would be appended to the old one.
    self->buffer_.consume(self->buffer_.size());
    Protocol::Reply reply = self->protocol_.onMessage(message);
    self->signedIn_ = self->protocol_.acknowledged();
    for (auto& m : reply.messages) self->send(std::move(m));
    if (reply.close) {
      self->closeAfterWrites_ = true;
      if (!self->writing_) self->closeWith(websocket::close_code::policy_error);
      return;
    }
    self->read();
  });
}

}  // namespace ledgrove::svc::realtime
