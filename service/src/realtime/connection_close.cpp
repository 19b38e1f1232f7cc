/*
 * Ends a connection, either on request or when the client has not signed in within the allowed
 * wait.
 */
#include "realtime/connection.h"

namespace ledgrove::svc::realtime {

void Connection::awaitInit() {
  initWait_.expires_after(std::chrono::milliseconds(kConnectionInitWaitMs));
  initWait_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->protocol_.acknowledged()) return;
    self->closeWith(websocket::close_code::policy_error);
  });
}

void Connection::closeWith(websocket::close_code code) {
  if (closing_) return;
  closing_ = true;
  stopTimers();
  // The empty handler keeps the connection alive until the close completes.
  ws_.async_close(code, [self = shared_from_this()](beast::error_code) {});
}

void Connection::stopTimers() {
  keepAlive_.cancel();
  initWait_.cancel();
}

}  // namespace ledgrove::svc::realtime
