// A fault below a request ends that request, never the service: the store failing while
// the caller is checked answers 500 with no internals, and the next request is served;
// a handler that throws past every catch closes its own connection only. Sockets that
// never speak, or finish TLS and send nothing, are closed soon and keep no client of their
// address out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "running_service.h"

namespace ledgrove::svctest {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

struct Answer {
  unsigned status = 0;
  std::string body;
};

// One request over its own connection; a connection closed without an answer is status 0.
Answer post(unsigned short port, const std::string& token, const std::string& body) {
  net::io_context io;
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_none);  // the test trusts its own loopback service
  ssl::stream<tcp::socket> stream(io, tls);
  tcp::resolver resolver(io);
  net::connect(stream.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
  stream.handshake(ssl::stream_base::client);
  beast::http::request<beast::http::string_body> req{beast::http::verb::post, "/graphql", 11};
  req.set(beast::http::field::host, "127.0.0.1");
  req.set(beast::http::field::content_type, "application/json");
  req.set(beast::http::field::authorization, token);
  req.body() = body;
  req.prepare_payload();
  beast::http::write(stream, req);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::error_code ec;
  beast::http::read(stream, buffer, res, ec);
  if (ec) return {};
  return {res.result_int(), res.body()};
}

const std::string kQuery = R"({"query":"{ listFees { items { id } } }"})";

TEST(ServiceBoundary, AStoreFailureWhileCheckingTheCallerAnswers500AndTheNextRequestIsServed) {
  RunningService s;
  const std::string token = s.token("rao-ann");
  ASSERT_EQ(post(s.port, token, kQuery).status, 200u);

  s.service->store().pool().acquire()->exec("ALTER TABLE identity_users RENAME TO identity_users_away");
  // a caller not checked before (a checked one is kept for its token's life)
  const std::string other = s.token("rao-ben");
  const Answer failed = post(s.port, other, kQuery);
  EXPECT_EQ(failed.status, 500u);
  EXPECT_NE(failed.body.find("internal server error"), std::string::npos) << failed.body;
  EXPECT_EQ(failed.body.find("identity_users"), std::string::npos) << "no internals: " << failed.body;

  s.service->store().pool().acquire()->exec("ALTER TABLE identity_users_away RENAME TO identity_users");
  const Answer next = post(s.port, other, kQuery);
  EXPECT_EQ(next.status, 200u) << next.body;
  EXPECT_NE(next.body.find("listFees"), std::string::npos) << next.body;
}

TEST(ServiceBoundary, AHandlerThatThrowsClosesItsConnectionAndTheServerGoesOn) {
  TempDir dir;
  auto tls = svc::ensureTlsMaterial(dir.path());
  http::ServerConfig config;
  config.certFile = tls.serverCert.string();
  config.keyFile = tls.serverKey.string();
  config.threads = 1;  // the one loop that must survive the throw
  std::atomic<int> calls{0};
  http::Handlers h;
  h.request = [&](const http::Request& r) -> http::Reply {
    if (calls++ == 0) throw std::runtime_error("the store went away");
    http::Response res{beast::http::status::ok, r.version()};
    res.body() = "served";
    res.prepare_payload();
    return res;
  };
  h.readFailure = [](unsigned status, const std::string&) {
    return http::Response{static_cast<beast::http::status>(status), 11};
  };
  http::Server server(config, h);
  const unsigned short port = server.listen();
  std::thread loop([&] { server.run(); });

  EXPECT_EQ(post(port, "", "{}").status, 0u);
  const Answer next = post(port, "", "{}");
  EXPECT_EQ(next.status, 200u);
  EXPECT_EQ(next.body, "served");
  server.stop();
  loop.join();
}

// Waits for the service to close a socket that never sent a byte; a socket still open
// after a long while reads as a timeout, not a hang.
beast::error_code closedByService(tcp::socket& socket) {
  timeval wait{30, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte = 0;
  beast::error_code ec;
  socket.read_some(net::buffer(&byte, 1), ec);
  return ec;
}

TEST(ServiceBoundary, SocketsThatNeverSpeakAreClosedSoonAndKeepNoClientOut) {
  RunningService s([](http::ServerConfig& c) { c.handshakeTimeout = std::chrono::seconds(2); });
  net::io_context io;
  const tcp::endpoint service(net::ip::make_address("127.0.0.1"), s.port);
  // more than the address's share, from the address every local client shares
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 300; ++i) {
    idle.emplace_back(io);
    idle.back().connect(service);
  }
  const Answer served = post(s.port, s.token("rao-ann"), kQuery);
  EXPECT_EQ(served.status, 200u) << served.body;
  // the oldest made room for newer ones; the newest lapse with their handshake's time
  EXPECT_EQ(closedByService(idle.front()), net::error::eof);
  EXPECT_EQ(closedByService(idle.back()), net::error::eof);
}

TEST(ServiceBoundary, ConnectionsThatFinishTlsAndSendNoRequestAreClosedSoon) {
  RunningService s([](http::ServerConfig& c) {
    c.maxConnectionsPerPeer = 4;
    c.firstRequestTimeout = std::chrono::seconds(1);
  });
  net::io_context io;
  ssl::context tls(ssl::context::tls_client);
  tls.set_verify_mode(ssl::verify_none);
  const tcp::endpoint service(net::ip::make_address("127.0.0.1"), s.port);
  // the address's whole share, each past TLS and silent
  std::vector<std::unique_ptr<ssl::stream<tcp::socket>>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<ssl::stream<tcp::socket>>(io, tls));
    idle.back()->next_layer().connect(service);
    idle.back()->handshake(ssl::stream_base::client);
  }
  for (auto& stream : idle) {
    // a guard well past the first request's time: a socket still open reads as would_block
    timeval wait{30, 0};
    ::setsockopt(stream->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    beast::error_code ec;
    stream->read_some(net::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == net::error::eof || ec == ssl::error::stream_truncated) << ec.message();
  }
  const Answer served = post(s.port, s.token("rao-ann"), kQuery);
  EXPECT_EQ(served.status, 200u) << served.body;
}

}  // namespace
}  // namespace ledgrove::svctest

namespace ledgrove::svctest {
namespace {

// A checked token is kept for its life, but a sign-out, a revoked session or an ended
// membership refuses it at the very next call all the same.
TEST(ServiceTokens, AKeptTokenIsStillRefusedOnceItsSessionOrMembershipEnds) {
  RunningService run;
  svc::Service& service = *run.service;
  svc::ConnectionPool pool(service.dataDir().database(), 1);
  svc::IdentityStore ids(pool);
  const auto& settings = service.dataDir().settings();
  const std::string sub = svc::addUser(service.store(), ids, settings.userPoolId,
                                       {kTenant, "pat@example.org", {"rao"}, {}, "correct horse battery 9", false});
  auto signIn = [&] {
    svc::IdentitySession s;
    s.id = svc::uuidV4();
    s.sub = sub;
    s.authTime = svc::unixNow();
    s.expiresAt = s.authTime + 3600;
    ids.openSession(s, svc::uuidV4());
    svc::MintRequest m;
    m.issuer = settings.issuer();
    m.clientId = settings.clientId;
    m.sub = m.username = sub;
    m.tenantId = kTenant;
    m.roles = {"rao"};
    m.issuedAt = svc::unixNow();
    m.sessionId = s.id;
    return std::pair{s.id, svc::mintAccessToken(service.dataDir().signingKey(), m)};
  };
  auto [first, one] = signIn();
  auto [second, two] = signIn();
  for (int i = 0; i < 2; ++i) {  // the second round answers from what was kept
    EXPECT_TRUE(service.verifyAccessToken(one).principal);
    EXPECT_TRUE(service.verifyAccessToken(two).principal);
  }
  ids.revokeSession(first, svc::unixNow());
  const auto refused = service.verifyAccessToken(one);
  EXPECT_FALSE(refused.principal);
  EXPECT_EQ(refused.error, "Token has been revoked.");
  EXPECT_TRUE(service.verifyAccessToken(two).principal);
  // a tampered token never matches a kept one
  std::string tampered = two;
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(service.verifyAccessToken(tampered).principal);
  // the membership deactivated inside a larger change: refused once that change lands
  const auto& members = *svc::embeddedIntrospection().model("Membership");
  svc::PageRequest byUser;
  byUser.keyEquals = {{"userId", sub}};
  const nlohmann::json row = service.store().list(members, kTenant, byUser).rows.at(0);
  service.store().atomically([&] {
    service.store().update(members, kTenant, {{"id", row["id"]}, {"status", "deactivated"}}, nullptr);
  });
  EXPECT_FALSE(service.verifyAccessToken(two).principal);
}

}  // namespace
}  // namespace ledgrove::svctest
