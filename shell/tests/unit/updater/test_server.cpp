/*
 * Runs a small single-threaded HTTP or HTTPS server for the updater tests. The constructor
 * prepares the certificate and the listening socket, then starts a thread that loops in run(),
 * accepting a client, passing it to handle() and closing it. handle() picks TLS or the bare socket
 * and lets exchange() do the HTTP part. The test thread and the server thread share the route
 * table and the request log, both guarded by mutex_; the remaining members are set before the
 * thread starts. The destructor wakes the thread through a pipe and joins it before closing
 * descriptors.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ledgrove::updater::testing {
namespace {

// The free function is a template argument, so the deleter holds no state and needs no constructor
// argument. unique_ptr does not call it for null.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so ext still has to be freed here.
void add_ext(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  require(ext && X509_add_ext(cert, ext.get(), -1) == 1, "certificate extension");
}

// Builds a certificate that serves as both the server's identity and the client's trust anchor,
// hence CA:TRUE. The public key must be set before the extensions, since the subject key
// identifier is hashed from it, and signing comes last because the signature covers everything
// else.
X509Ptr self_signed(EVP_PKEY* key) {
  X509Ptr cert(X509_new());
  require(cert != nullptr, "X509_new");
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting an hour in the past keeps the certificate valid under small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This pointer belongs to the certificate: adding an entry edits the subject in place, and it
  // must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_ext(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_ext(cert.get(), NID_subject_key_identifier, "hash");
  // Clients that connect by address match it against an IP entry here, not a DNS name.
  add_ext(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  require(X509_sign(cert.get(), key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// Defined here so that the header needs no OpenSSL types. The constructor and destructor of
// TestServer must therefore stay in this file, where Tls is complete.
struct TestServer::Tls {
  PkeyPtr key;
  X509Ptr cert;
  CtxPtr ctx;
};

void TestServer::start_tls() {
  tls_ = std::make_unique<Tls>();
  tls_->key.reset(EVP_EC_gen("P-256"));
  require(tls_->key != nullptr, "key generation");
  tls_->cert = self_signed(tls_->key.get());
  tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  require(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx.get(), tls_->cert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(tls_->ctx.get(), tls_->key.get()) == 1,
          "TLS context");

  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ledgrove-tls-XXXXXX").string();
  require(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
  dir_ = tmpl;
  ca_file_ = dir_ / "server.pem";
  // The BIO is flushed and closed when this function returns, so the PEM file is complete before a
  // test can ask for ca_file().
  BioPtr out(BIO_new_file(ca_file_.c_str(), "w"));
  require(out && PEM_write_bio_X509(out.get(), tls_->cert.get()) == 1, "writing certificate");
}

TestServer::TestServer(Transport transport) {
  // A client that hangs up mid-response must not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  // Must precede the thread, which reads tls_ without a lock to choose the transport.
  if (transport == Transport::tls) start_tls();

  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  require(listen_fd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  require(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listen_fd_, 8) == 0 &&
              getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
          "listen");
  port_ = ntohs(addr.sin_port);
  require(pipe(wake_) == 0, "pipe");
  // Started last, once everything run() reads is in place. Clients may connect even before the
  // first accept, because the socket is already listening.
  thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer() {
  if (thread_.joinable()) {
    // Any byte makes the pipe readable and ends the poll. A request already being handled finishes
    // first, and the join must come before the descriptors are closed.
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void TestServer::serve(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier response for the same path, so a test can change answers while the server
  // runs.
  routes_[path] = std::move(response);
}

std::string TestServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TestServer::requested_paths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void TestServer::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A failed poll, for instance one interrupted by a signal, is simply repeated.
    if (poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so shutdown wins over clients still waiting in the queue.
    if (fds[1].revents != 0) return;
    int client = accept(listen_fd_, nullptr, nullptr);
    if (client < 0) continue;
    handle(client);
    close(client);
  }
}

// Reads one request and writes the canned answer through `read`/`write`,
// which wrap either a TLS session or the bare socket.
template <class Read, class Write>
void TestServer::exchange(Read read, Write write) {
  std::string request;
  char buf[4096];
  // The blank line may be split across reads, so the whole buffer is searched each time. Reading
  // stops at the end of the headers or once 64 KiB is reached; a request body is not waited for.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = read(buf, static_cast<int>(sizeof buf));
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  auto first_space = request.find(' ');
  // For "GET /a.json HTTP/1.1" the spaces are at 3 and 11, so 7 characters from index 4 give
  // "/a.json". A query string would stay part of the path.
  auto second_space = request.find(' ', first_space + 1);
  std::string path = request.substr(first_space + 1, second_space - first_space - 1);

  CannedResponse response{404, "not found", "text/plain"};
  {
    // The path is logged before the answer goes out, so a client that has its response can rely on
    // finding it in requested_paths(). The response is copied so that the lock is not held during
    // network writes.
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
    if (auto it = routes_.find(path); it != routes_.end()) response = it->second;
  }
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\nConnection: close\r\n";
  if (!response.location.empty()) out += "Location: " + response.location + "\r\n";
  // A 204 has no body, so it gets neither a content type nor a length.
  if (response.status != 204)
    out += "Content-Type: " + response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" +
           response.body;
  else
    out += "\r\n";
  std::size_t sent = 0;
  // A write may take only part of the data; zero or less means the client is gone and the rest is
  // dropped.
  while (sent < out.size()) {
    int n = write(out.data() + sent, static_cast<int>(out.size() - sent));
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

void TestServer::handle(int client_fd) {
  if (!tls_) {
    exchange([&](char* buf, int n) { return static_cast<int>(::read(client_fd, buf, static_cast<std::size_t>(n))); },
             [&](const char* buf, int n) {
               return static_cast<int>(::send(client_fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL));
             });
    return;
  }
  SslPtr ssl(SSL_new(tls_->ctx.get()));
  // SSL_set_fd does not take ownership of the descriptor, so run() still closes it after the
  // session is freed.
  if (!ssl || SSL_set_fd(ssl.get(), client_fd) != 1 || SSL_accept(ssl.get()) != 1) {
    ERR_clear_error();  // e.g. the client rejected our certificate
    return;
  }
  exchange([&](char* buf, int n) { return SSL_read(ssl.get(), buf, n); },
           [&](const char* buf, int n) { return SSL_write(ssl.get(), buf, n); });
  // Sends the TLS close notice, so the client can tell a finished response from a cut connection;
  // the client's own notice is not awaited.
  SSL_shutdown(ssl.get());
  ERR_clear_error();
}

std::string refused_url() {
  // Bind an ephemeral port, then free it: nothing listens there afterwards.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  require(fd >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  // Closed before the check, so the descriptor is released even when require() throws.
  close(fd);
  require(ok, "bind");
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/latest.json";
}

}  // namespace ledgrove::updater::testing
