#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ledgrove::updater::testing {

struct CannedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string location = {};  // sent as a Location header when set
};

// An HTTPS server on 127.0.0.1 (ephemeral port) with a self-signed
// certificate made at start-up, or a plain-HTTP one to prove the client
// refuses it. It answers each GET from a table of canned responses (404 for
// unknown paths), one connection at a time.
class TestServer {
 public:
  enum class Transport { tls, plain };
  explicit TestServer(Transport transport = Transport::tls);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void serve(const std::string& path, CannedResponse response);
  std::string url(const std::string& path) const;
  // PEM file with the server's certificate, for the client's CA override.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  std::vector<std::string> requested_paths() const;

 private:
  struct Tls;
  void run();
  void start_tls();
  void handle(int client_fd);
  template <class Read, class Write>
  void exchange(Read read, Write write);

  std::unique_ptr<Tls> tls_;  // null for plain HTTP
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

// A loopback address on which nothing listens.
std::string refused_url();

}  // namespace ledgrove::updater::testing
