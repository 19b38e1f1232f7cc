/*
 * Starts a complete service with its own data directory, tenant and TLS certificate, and serves it
 * on loopback until the object is destroyed. The constructor wires the server's handlers to the
 * service and returns once the port is listening; tests then connect with tokens minted here and
 * can publish desk events for those callers to receive.
 */
#pragma once
// The service on its own threads over real sockets, as `serve` runs it, for the tests
// that need the HTTP layer.
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/service.h"
#include "auth/token.h"
#include "fixture.h"
#include "identity/admin.h"
#include "tls/material.h"

namespace ledgrove::svctest {

constexpr const char* kTenant = "tenant-a";

struct RunningService {
  // Declared first so that it is destroyed last, after the service that keeps its data in it.
  TempDir dir;
  std::optional<svc::Service> service;
  std::optional<http::Server> server;
  unsigned short port = 0;
  std::thread thread;

  // `adjust` changes the server's settings before it starts (its limits, say).
  explicit RunningService(const std::function<void(http::ServerConfig&)>& adjust = {}) {
    svc::ServiceOptions options;
    options.dataDir = dir.path();
    service.emplace(options);
    svc::addTenant(service->store(), kTenant, "Agency A");
    auto tls = svc::ensureTlsMaterial(service->dataDir().tlsDir());
    http::ServerConfig config;
    config.certFile = tls.serverCert.string();
    config.keyFile = tls.serverKey.string();
    config.threads = 4;
    if (adjust) adjust(config);
    http::Handlers h;
    h.request = [this](const http::Request& r) { return service->handle(r); };
    h.readFailure = [this](unsigned status, const std::string& why) { return service->readFailure(status, why); };
    h.isUpgradePath = [this](const http::Request& r) { return service->isRealtimePath(r); };
    h.upgrade = [this](std::shared_ptr<http::TlsTransport> s, http::Request&& r, http::ConnectionLease lease) {
      service->acceptRealtime(std::move(s), std::move(r), std::move(lease));
    };
    server.emplace(config, h);
    // Listening comes before the thread starts, so the port is known for the origin and for
    // clients as soon as the constructor returns.
    port = server->listen();
    service->setOrigin("127.0.0.1", port);
    thread = std::thread([this] { server->run(); });
  }
  ~RunningService() {
    // run() must return before the join can finish, and a thread still joinable when destroyed
    // would end the program.
    server->stop();
    thread.join();
  }

  std::string token(const std::string& sub) const {
    svc::MintRequest m;
    m.issuer = service->dataDir().settings().issuer();
    m.clientId = service->dataDir().settings().clientId;
    m.sub = m.username = sub;
    m.tenantId = kTenant;
    m.roles = {"rao"};
    m.issuedAt = svc::unixNow();
    m.testToken = true;
    return svc::mintAccessToken(service->dataDir().signingKey(), m);
  }

  std::string publish(int n) {
    svc::DeskEventInput e;
    e.type = "workorder.transitioned";
    e.requestId = "r-" + std::to_string(n);
    svc::DeskAudience audience;
    // The same role that token() grants, so its callers are in the audience.
    audience.roles = {"rao"};
    return service->deskEvents().write(kTenant, e, audience)["id"];
  }
};

}  // namespace ledgrove::svctest
