#include "realtime/hub.h"

#include "http/tls_transport.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <atomic>
#include <deque>

namespace ledgrove::svc::realtime {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;

namespace {

constexpr const char* kSubprotocol = "graphql-ws";
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
constexpr auto kKeepAliveEvery = std::chrono::seconds(30);
constexpr std::size_t kMaxUnsignedSockets = 64;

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

// Each asynchronous step resumes through a member function, so every WebSocket operation
// is instantiated for one handler type.
class Connection : public std::enable_shared_from_this<Connection> {
  using Step = void (Connection::*)(beast::error_code, std::size_t);
  using Done = void (Connection::*)(beast::error_code);
  auto next(Step step) { return beast::bind_front_handler(step, shared_from_this()); }
  auto next(Done step) { return beast::bind_front_handler(step, shared_from_this()); }

 public:
  Connection(http::TlsTransport&& stream, const ProtocolContext& context, Json headers)
      : ws_(std::move(stream)),
        protocol_(context, std::move(headers)),
        keepAlive_(ws_.get_executor()),
        initWait_(ws_.get_executor()) {}

  // Read from the hub's thread when it counts sockets that have not signed in yet.
  bool signedIn() const { return signedIn_.load(); }

  void run(http::Request upgrade) {
    const std::string offered(upgrade[beast::http::field::sec_websocket_protocol]);
    speaksOurs_ = offers(offered, kSubprotocol);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.set_option(websocket::stream_base::decorator([speaksOurs = speaksOurs_](websocket::response_type& res) {
      if (speaksOurs) res.set(beast::http::field::sec_websocket_protocol, kSubprotocol);
    }));
    ws_.async_accept(upgrade, next(&Connection::onAccepted));
  }

  // From any thread: hands the row to the event loop this socket runs on.
  void offer(std::string model, std::string tenant, Json row, DeskAudience audience) {
    net::post(ws_.get_executor(), [self = shared_from_this(), model = std::move(model), tenant = std::move(tenant),
                                   row = std::move(row), audience = std::move(audience)] {
      if (self->closing_) return;
      for (auto& m : self->protocol_.deliver(model, tenant, row, audience)) self->send(std::move(m));
    });
  }

 private:
  void onAccepted(beast::error_code ec) {
    if (ec) return;
    if (!speaksOurs_) return closeWith(websocket::close_code::protocol_error);
    read();
    scheduleKeepAlive();
    awaitInit();
  }

  void read() { ws_.async_read(buffer_, next(&Connection::onRead)); }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec) return stopTimers();
    const std::string message = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    Protocol::Reply reply = protocol_.onMessage(message);
    signedIn_ = protocol_.acknowledged();
    for (auto& m : reply.messages) send(std::move(m));
    if (reply.close) {
      closeAfterWrites_ = true;
      if (!writing_) closeWith(websocket::close_code::policy_error);
      return;
    }
    read();
  }

  void awaitInit() {
    initWait_.expires_after(std::chrono::milliseconds(kConnectionInitWaitMs));
    initWait_.async_wait(next(&Connection::onInitWaitOver));
  }

  void onInitWaitOver(beast::error_code ec) {
    if (ec || protocol_.acknowledged()) return;
    closeWith(websocket::close_code::policy_error);
  }

  void scheduleKeepAlive() {
    keepAlive_.expires_after(kKeepAliveEvery);
    keepAlive_.async_wait(next(&Connection::onKeepAliveDue));
  }

  void onKeepAliveDue(beast::error_code ec) {
    if (ec || closing_) return;
    send(Protocol::keepAlive());
    scheduleKeepAlive();
  }

  void send(std::string message) {
    if (closing_) return;
    queue_.push_back(std::move(message));
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (queue_.empty()) {
      writing_ = false;
      if (closeAfterWrites_) closeWith(websocket::close_code::policy_error);
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()), next(&Connection::onWritten));
  }

  void onWritten(beast::error_code ec, std::size_t) {
    queue_.pop_front();
    if (ec) {
      closing_ = true;
      return stopTimers();
    }
    writeNext();
  }

  void closeWith(websocket::close_code code) {
    if (closing_) return;
    closing_ = true;
    stopTimers();
    ws_.async_close(code, next(&Connection::onClosed));
  }

  void onClosed(beast::error_code) {}

  void stopTimers() {
    keepAlive_.cancel();
    initWait_.cancel();
  }

  // no compression extension is offered, so its code is left out
  websocket::stream<http::TlsTransport, false> ws_;
  Protocol protocol_;
  net::steady_timer keepAlive_;
  net::steady_timer initWait_;
  std::atomic<bool> signedIn_{false};
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool speaksOurs_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool closeAfterWrites_ = false;
};

void Hub::accept(std::shared_ptr<http::TlsTransport> stream, http::Request&& upgrade) {
  Json headers = connectionHeaders(std::string(upgrade[beast::http::field::sec_websocket_protocol]),
                                   std::string(upgrade.target()));
  auto connection = std::make_shared<Connection>(std::move(*stream), context_, std::move(headers));
  {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    std::size_t waiting = 0;
    for (auto& c : connections_)
      if (auto p = c.lock(); p && !p->signedIn()) ++waiting;
    // sockets that have not signed in are few and short-lived; past the cap a new one is dropped
    if (waiting >= kMaxUnsignedSockets) return;
    connections_.push_back(connection);
  }
  connection->run(std::move(upgrade));
}

void Hub::publish(const std::string& model, const std::string& tenant, const Json& row, const DeskAudience& audience) {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    for (auto& c : connections_)
      if (auto p = c.lock()) live.push_back(std::move(p));
  }
  for (auto& c : live) c->offer(model, tenant, row, audience);
}

std::size_t Hub::openConnections() {
  std::lock_guard lock(mutex_);
  std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
  return connections_.size();
}

}  // namespace ledgrove::svc::realtime
