/*
 * Puts rows, replies and keepalives through one queue and writes them one by one, since a Beast
 * stream allows a single outstanding write.
 */
#include "realtime/connection.h"

namespace ledgrove::svc::realtime {

namespace {
constexpr auto kKeepAliveEvery = std::chrono::seconds(30);
}  // namespace

void Connection::offer(std::string model, std::string tenant, Json row, DeskAudience audience) {
  net::post(ws_.get_executor(), [self = shared_from_this(), model = std::move(model), tenant = std::move(tenant),
                                 row = std::move(row), audience = std::move(audience)] {
    if (self->closing_) return;
    for (auto& m : self->protocol_.deliver(model, tenant, row, audience)) self->send(std::move(m));
  });
}

void Connection::scheduleKeepAlive() {
  keepAlive_.expires_after(kKeepAliveEvery);
  keepAlive_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->closing_) return;
    self->send(Protocol::keepAlive());
    self->scheduleKeepAlive();
  });
}

void Connection::send(std::string message) {
  if (closing_) return;
  queue_.push_back(std::move(message));
  if (!writing_) writeNext();
}

void Connection::writeNext() {
  if (queue_.empty()) {
    writing_ = false;
    // A close asked for during a write waits until here, so the queued replies go out first.
    if (closeAfterWrites_) closeWith(websocket::close_code::policy_error);
    return;
  }
  writing_ = true;
  ws_.text(true);
  // The buffer only points at the front string, so that string stays queued until the write
  // completes; adding to the back of a deque does not move it.
  ws_.async_write(net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->queue_.pop_front();
    if (ec) {
      // After a failed write no close handshake is tried; later sends are dropped.
      self->closing_ = true;
      return self->stopTimers();
    }
    self->writeNext();
  });
}

}  // namespace ledgrove::svc::realtime
