/*
 * Runs the realtime sockets and fans new rows out to them. Hub::accept builds a Connection,
 * applies the cap on sockets not yet signed in and starts it; Hub::publish offers a row to each
 * live one. A connection's reads, timers and offered rows feed one write queue on its executor.
 * The hub and UserSeats each guard their shared state with a mutex, since several connections use
 * it.
 */
#include "realtime/hub.h"

#include "realtime/web_socket.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <deque>
#include <iostream>

namespace ledgrove::svc::realtime {

namespace net = boost::asio;

namespace {

constexpr const char* kSubprotocol = "graphql-ws";
constexpr std::size_t kMaxMessageBytes = 256 * 1024;
constexpr auto kKeepAliveEvery = std::chrono::seconds(30);
constexpr std::size_t kMaxUnsignedSockets = 64;

// Matches a whole entry, exactly and with case, after trimming spaces; part of a longer name does
// not count.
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

// Pending handlers hold the shared pointers that keep a connection alive, while the hub's list
// holds weak ones. Once the last handler is gone the object is destroyed and its leases go with
// it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<http::TlsTransport> stream, bool speaksOurs, const ProtocolContext& context, Json headers,
             http::ConnectionLease lease, std::shared_ptr<UserSeats> seats)
      : lease_(std::move(lease)),
        seats_(std::move(seats)),
        socket_(std::move(stream), speaksOurs ? kSubprotocol : "", kMaxMessageBytes),
        protocol_(context, std::move(headers)),
        keepAlive_(socket_.executor()),
        initWait_(socket_.executor()),
        speaksOurs_(speaksOurs) {}

  // Read from the hub's thread when it counts sockets that have not signed in yet.
  bool signedIn() const { return signedIn_.load(); }

  void run(const http::Request& upgrade) {
    socket_.accept(upgrade, [self = shared_from_this()](bool ok) {
      if (!ok) return;
      // The handshake is completed even for a client without our subprotocol, so that it can be
      // told why through a close code.
      if (!self->speaksOurs_) return self->closeWith(WebSocket::kProtocolError);
      self->read();
      self->scheduleKeepAlive();
      self->awaitInit();
    });
  }

  // From any thread: hands the row to the event loop this socket runs on.
  void offer(std::string model, std::string tenant, Json row, DeskAudience audience) {
    net::post(socket_.executor(), [self = shared_from_this(), model = std::move(model), tenant = std::move(tenant),
                                   row = std::move(row), audience = std::move(audience)] {
      // The close may have begun between the post and this call.
      if (self->closing_) return;
      std::vector<std::string> messages;
      // Messages are gathered before any is sent, so a fault midway sends none of them.
      if (!self->guarded([&] { messages = self->protocol_.deliver(model, tenant, row, audience); })) return;
      for (auto& m : messages) self->send(std::move(m));
    });
  }

 private:
  // A fault below (the store, say) closes this socket with an internal error and leaves
  // the others, and the service, running.
  template <typename Step>
  bool guarded(Step step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      std::cerr << "ledgrove-service: realtime socket failed: " << e.what() << "\n";
      closeWith(WebSocket::kInternalError);
      return false;
    }
  }

  void read() {
    socket_.read([self = shared_from_this()](bool ok, std::string message) {
      // A failed read ends the loop, and stopping the timers releases the references their
      // handlers hold.
      if (!ok) return self->stopTimers();
      Protocol::Reply reply;
      if (!self->guarded([&] { reply = self->protocol_.onMessage(message); })) return;
      // The seat is taken before the replies go out, so a user over the limit gets the error and
      // not the acknowledgement. Once seat_ is set, later messages skip this.
      if (self->protocol_.acknowledged() && !self->seat_ && !self->takeSeat()) return;
      self->signedIn_ = self->protocol_.acknowledged();
      for (auto& m : reply.messages) self->send(std::move(m));
      if (reply.close) {
        self->closeAfterWrites_ = true;
        // With a write under way, writeNext() closes once the queue is empty.
        if (!self->writing_) self->closeWith(WebSocket::kPolicyError);
        return;
      }
      self->read();
    });
  }

  // A socket that signed in counts against its user, no longer against its address, so
  // colleagues behind one address do not keep each other out. False when refused.
  bool takeSeat() {
    seat_ = UserSeats::take(seats_, protocol_.user());
    if (seat_) {
      // Given up only after the seat is held, so the socket is counted in one place or the other
      // throughout.
      lease_.reset();
      return true;
    }
    Json err = {
        {"type", "connection_error"},
        {"payload",
         {{"errors",
           Json::array({Json{{"errorType", "LimitExceededException"}, {"message", kTooManySockets}, {"errorCode", 429}}})}}}};
    send(err.dump());
    // Lets the error go out before the close; the caller returns without reading again.
    closeAfterWrites_ = true;
    return false;
  }

  void awaitInit() {
    initWait_.expires_after(std::chrono::milliseconds(kConnectionInitWaitMs));
    initWait_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      // Cancelling the timer also lands here, with ec set.
      if (ec || self->protocol_.acknowledged()) return;
      self->closeWith(WebSocket::kPolicyError);
    });
  }

  void scheduleKeepAlive() {
    keepAlive_.expires_after(kKeepAliveEvery);
    keepAlive_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || self->closing_) return;
      self->send(Protocol::keepAlive());
      self->scheduleKeepAlive();
    });
  }

  void send(std::string message) {
    if (closing_) return;
    queue_.push_back(std::move(message));
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (queue_.empty()) {
      writing_ = false;
      if (closeAfterWrites_) closeWith(WebSocket::kPolicyError);
      return;
    }
    writing_ = true;
    // The message stays at the front until its write reports back, so send() meanwhile only queues
    // and writes never overlap.
    socket_.write(queue_.front(), [self = shared_from_this()](bool ok) {
      self->queue_.pop_front();
      if (!ok) {
        // The socket is taken as broken: no close is attempted and later sends are dropped.
        self->closing_ = true;
        return self->stopTimers();
      }
      self->writeNext();
    });
  }

  void closeWith(std::uint16_t code) {
    // The first close wins, so its code is the one sent.
    if (closing_) return;
    closing_ = true;
    stopTimers();
    socket_.close(code, [self = shared_from_this()](bool) {});
  }

  void stopTimers() {
    keepAlive_.cancel();
    initWait_.cancel();
  }

  http::ConnectionLease lease_;  // the address's share, until the socket signs in
  std::shared_ptr<UserSeats> seats_;
  http::ConnectionLease seat_;  // the user's seat, once signed in
  WebSocket socket_;
  Protocol protocol_;
  net::steady_timer keepAlive_;
  net::steady_timer initWait_;
  const bool speaksOurs_;
  std::atomic<bool> signedIn_{false};
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closing_ = false;
  bool closeAfterWrites_ = false;
};

// Counts and takes under one lock, so two sockets signing in together cannot both get the last
// seat. With 16 seats, the sixteenth call finds 15 held and succeeds; the seventeenth finds 16 and
// gets null.
http::ConnectionLease UserSeats::take(const std::shared_ptr<UserSeats>& seats, const std::string& user) {
  std::lock_guard lock(seats->mutex_);
  std::size_t& held = seats->held_[user];
  if (held >= seats->perUser_) return nullptr;
  ++held;
  struct Seat {
    std::shared_ptr<UserSeats> seats;  // they outlive the hub when a socket does
    std::string user;
    // Runs when the last copy of the lease is dropped. Erasing at zero keeps users without open
    // sockets out of the map.
    ~Seat() {
      std::lock_guard lock(seats->mutex_);
      if (auto it = seats->held_.find(user); it != seats->held_.end() && --it->second == 0) seats->held_.erase(it);
    }
  };
  return std::make_shared<Seat>(seats, user);
}

void Hub::accept(std::shared_ptr<http::TlsTransport> stream, http::Request&& upgrade, http::ConnectionLease lease) {
  const std::string offered(upgrade[boost::beast::http::field::sec_websocket_protocol]);
  Json headers = connectionHeaders(offered, std::string(upgrade.target()));
  auto connection = std::make_shared<Connection>(std::move(stream), offers(offered, kSubprotocol), context_, std::move(headers),
                                                 std::move(lease), seats_);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    // The new connection is not in the list yet, so 64 may wait and the next is dropped, which
    // also frees its lease.
    std::size_t waiting = 0;
    for (auto& c : connections_)
      if (auto p = c.lock(); p && !p->signedIn()) ++waiting;
    // sockets that have not signed in are few and short-lived; past the cap a new one is dropped
    if (waiting >= kMaxUnsignedSockets) return;
    connections_.push_back(connection);
  }
  // Started outside the lock, so the handshake does not hold up other accepts or publishes.
  connection->run(upgrade);
}

void Hub::publish(const std::string& model, const std::string& tenant, const Json& row, const DeskAudience& audience) {
  // Strong pointers are gathered under the lock and used after it is released: no connection can
  // vanish midway, and copying the row for each one does not block accept().
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    for (auto& c : connections_)
      if (auto p = c.lock()) live.push_back(std::move(p));
  }
  for (auto& c : live) c->offer(model, tenant, row, audience);
}

}  // namespace ledgrove::svc::realtime
