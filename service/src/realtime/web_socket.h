#pragma once
// The realtime endpoint's WebSocket apart from what its messages mean: the upgrade's
// answer, one message read at a time, writes one after another, the closing handshake.
// Kept in a unit of its own, so the hub's JSON and Beast's WebSocket are compiled apart.
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/server.h"

namespace ledgrove::svc::realtime {

class WebSocket {
 public:
  using Done = std::function<void(bool ok)>;
  using Received = std::function<void(bool ok, std::string message)>;
  static constexpr std::uint16_t kProtocolError = 1002;
  static constexpr std::uint16_t kPolicyError = 1008;
  static constexpr std::uint16_t kInternalError = 1011;

  // `subprotocol` is named in the handshake's answer unless empty.
  WebSocket(std::shared_ptr<http::TlsTransport> transport, std::string subprotocol, std::size_t maxMessageBytes);
  ~WebSocket();
  boost::asio::any_io_executor executor();
  void accept(const http::Request& upgrade, Done done);
  void read(Received received);
  // `text` stays alive and unchanged until `done` runs.
  void write(const std::string& text, Done done);
  void close(std::uint16_t code, Done done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ledgrove::svc::realtime
