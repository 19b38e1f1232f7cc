// The realtime hub over real sockets: rows published on one thread while other sockets
// start, stop and drop their subscriptions on theirs. The steady subscriber hears each
// row once; the sanitizer build runs this to catch a socket used after it went away.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "realtime/hub.h"
#include "running_service.h"

namespace ledgrove::svctest {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Json = nlohmann::json;

constexpr const char* kSubscription = "subscription { onCreateDeskEvent { id type } }";

// One graphql-ws socket over its own blocking connection.
class Socket {
 public:
  // Upgraded with these connection headers; nothing sent yet.
  Socket(unsigned short port, const Json& headers) : tls_(ssl::context::tls_client), ws_(io_, tls_) {
    tls_.set_verify_mode(ssl::verify_none);  // the test trusts its own loopback service
    tcp::resolver resolver(io_);
    net::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.next_layer().handshake(ssl::stream_base::client);
    ws_.set_option(websocket::stream_base::decorator([text = headers.dump()](websocket::request_type& req) {
      req.set(beast::http::field::sec_websocket_protocol, "graphql-ws, header-" + svc::base64urlEncode(text));
    }));
    ws_.handshake("127.0.0.1", "/graphql/realtime");
  }
  // Signed in with a user's token and acknowledged.
  Socket(unsigned short port, const std::string& token) : Socket(port, Json{{"Authorization", token}, {"host", "127.0.0.1"}}) {
    send({{"type", "connection_init"}});
    expectNext("connection_ack");
  }

  void start(const std::string& id, const std::string& token) {
    send({{"type", "start"},
          {"id", id},
          {"payload",
           {{"data", Json{{"query", kSubscription}, {"variables", Json::object()}}.dump()},
            {"extensions", {{"authorization", {{"Authorization", token}}}}}}}});
    expectNext("start_ack");
  }
  // Stops the subscription and reads until the service confirms; rows may arrive before.
  void stop(const std::string& id) {
    send({{"type", "stop"}, {"id", id}});
    expectNext("complete");
  }
  // Gone without a close: the service finds out from the failed read or write.
  void drop() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).close(ec);
  }
  Json read() {
    beast::flat_buffer b;
    ws_.read(b);
    return Json::parse(beast::buffers_to_string(b.data()));
  }
  // Unblocks a read waiting on another thread (the test's timeout).
  void shutdown() { ::shutdown(beast::get_lowest_layer(ws_).native_handle(), SHUT_RDWR); }
  void send(const Json& m) { ws_.write(net::buffer(m.dump())); }

 private:
  void expectNext(const std::string& type) {
    for (;;) {
      Json m = read();
      if (m.value("type", "") == type) return;
      ASSERT_TRUE(m.value("type", "") == "data" || m.value("type", "") == "ka") << m.dump();
    }
  }

  net::io_context io_;
  ssl::context tls_;
  websocket::stream<ssl::stream<tcp::socket>> ws_;
};

// Reads data rows until `enough` says so; a lost row would leave the read waiting, so a
// watchdog ends it after a while and the test fails instead of hanging.
std::vector<std::string> readRows(Socket& socket, const std::function<bool(const std::vector<std::string>&)>& enough) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::jthread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) socket.shutdown();
  });
  std::vector<std::string> rows;
  try {
    while (!enough(rows)) {
      Json m = socket.read();
      if (m.value("type", "") == "data") rows.push_back(m["payload"]["data"]["onCreateDeskEvent"]["id"].get<std::string>());
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "socket: " << e.what() << " after " << rows.size() << " rows";
  }
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  return rows;
}

TEST(RealtimeHub, PublishingWhileOtherSocketsStopAndDropDeliversEachRowOnce) {
  RunningService s;
  const std::string rao = s.token("rao-ann");
  Socket steady(s.port, rao);
  steady.start("steady", rao);

  // rows go out until the other sockets have come and gone a number of times: half of
  // them stop their subscription first, half vanish with it running
  constexpr int kCycles = 16;
  std::atomic<int> churned{0};
  std::vector<std::string> published;
  std::jthread publisher([&] {
    while (churned < kCycles && published.size() < 20000) published.push_back(s.publish(int(published.size())));
  });
  std::vector<std::jthread> churn;
  for (int t = 0; t < 2; ++t)
    churn.emplace_back([&, t] {
      for (int i = 0; churned < kCycles; ++i) {
        Socket other(s.port, rao);
        const std::string id = "other-" + std::to_string(t) + "-" + std::to_string(i);
        other.start(id, rao);
        if (i % 2 == 0) other.stop(id);
        other.drop();
        ++churned;
      }
    });
  publisher.join();
  for (auto& c : churn) c.join();

  auto heard = readRows(steady, [&](const auto& rows) { return rows.size() >= published.size(); });
  EXPECT_EQ(std::multiset<std::string>(heard.begin(), heard.end()),
            std::multiset<std::string>(published.begin(), published.end()));
  // nothing more for the steady socket, and the service still takes a new one
  Socket after(s.port, rao);
  after.start("after", rao);
  const std::string last = s.publish(-1);
  EXPECT_EQ(readRows(steady, [](const auto& rows) { return !rows.empty(); }), std::vector<std::string>{last});
  EXPECT_EQ(readRows(after, [](const auto& rows) { return !rows.empty(); }), std::vector<std::string>{last});
}

// The public API key has nothing to subscribe to: its socket is refused at connection_init
// and closed, so it cannot pile up sockets that count as signed in.
TEST(RealtimeHub, ThePublicApiKeyIsRefusedAtConnectionInitAndClosed) {
  RunningService s;
  Socket keyed(s.port, Json{{"x-api-key", s.service->dataDir().settings().apiKey}, {"host", "127.0.0.1"}});
  keyed.send({{"type", "connection_init"}});
  const Json refused = keyed.read();
  EXPECT_EQ(refused["type"], "connection_error");
  EXPECT_EQ(refused["payload"]["errors"][0]["errorType"], "UnauthorizedException");
  EXPECT_EQ(refused["payload"]["errors"][0]["message"], "Live updates need a signed-in user.");
  EXPECT_THROW(keyed.read(), beast::system_error);  // closed by the service
}

// A socket that has not signed in keeps its place in its address's share; one that has
// counts against its user instead, so one user cannot fill the address and colleagues
// behind it are not kept out.
TEST(RealtimeHub, SignedInSocketsCountPerUserAndNotTowardTheAddressShare) {
  RunningService s([](http::ServerConfig& c) { c.maxConnectionsPerPeer = 3; });
  const std::string ann = s.token("rao-ann");
  const Json annHeaders{{"Authorization", ann}, {"host", "127.0.0.1"}};
  auto signIn = [](Socket& socket) {
    socket.send({{"type", "connection_init"}});
    return socket.read();
  };

  std::vector<std::unique_ptr<Socket>> open;
  for (int i = 0; i < 3; ++i) open.push_back(std::make_unique<Socket>(s.port, annHeaders));
  EXPECT_ANY_THROW(Socket(s.port, ann)) << "a fourth connection while three have not signed in";
  for (auto& socket : open) EXPECT_EQ(signIn(*socket)["type"], "connection_ack");
  while (open.size() < svc::realtime::kMaxSocketsPerUser) open.push_back(std::make_unique<Socket>(s.port, ann));

  Socket over(s.port, annHeaders);
  const Json refused = signIn(over);
  EXPECT_EQ(refused["type"], "connection_error");
  EXPECT_EQ(refused["payload"]["errors"][0]["message"], svc::realtime::kTooManySockets);
  EXPECT_THROW(over.read(), beast::system_error);  // closed by the service

  Socket colleague(s.port, s.token("rao-ben"));

  // a dropped socket's seat comes back once the service reads it gone; the deadline is a hang guard
  open.back()->drop();
  open.pop_back();
  std::unique_ptr<Socket> again;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!again && std::chrono::steady_clock::now() < deadline) {
    try {
      auto attempt = std::make_unique<Socket>(s.port, annHeaders);
      if (signIn(*attempt).value("type", "") == "connection_ack") again = std::move(attempt);
    } catch (const std::exception&) {
      // refused attempts still closing hold the address's few places for a moment
    }
  }
  EXPECT_TRUE(again) << "the seat of the dropped socket was never given back";
}

}  // namespace
}  // namespace ledgrove::svctest
