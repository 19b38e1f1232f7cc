#include "updater/http_client.h"

#include <curl/curl.h>

#include <memory>

namespace ledgrove::updater::detail {
namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init must run once before any handle exists, and
// curl_global_cleanup only after the last one is gone: a process-lifetime
// static gives exactly that.
class CurlGlobal {
 public:
  CurlGlobal() : code_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~CurlGlobal() {
    if (code_ == CURLE_OK) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  bool ok() const { return code_ == CURLE_OK; }

 private:
  CURLcode code_;
};

bool curl_ready() {
  static const CurlGlobal global;
  return global.ok();
}

struct Sink {
  std::vector<std::uint8_t>* body;
  std::uint64_t limit;
  bool overflowed = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->limit != 0 && sink->body->size() + n > sink->limit) {
    sink->overflowed = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body->insert(sink->body->end(), data, data + n);
  return n;
}

Error network_error(const std::string& url, std::string what) { return Error{ErrorCode::network, url + ": " + std::move(what)}; }

}  // namespace

Result<HttpResponse> https_get(const std::string& url, const HttpOptions& options, const char* accept) {
  if (!curl_ready()) return network_error(url, "libcurl failed to initialise");
  EasyHandle easy(curl_easy_init());
  if (!easy) return network_error(url, "libcurl could not create a handle");
  CURL* h = easy.get();

  HttpResponse response;
  Sink sink{&response.body, options.max_body_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  HeaderList headers;
  if (accept != nullptr) {
    std::string line = std::string("Accept: ") + accept;
    headers.reset(curl_slist_append(nullptr, line.c_str()));
    if (!headers) return network_error(url, "out of memory");
  }
  std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();

  // Peer and host verification are libcurl's defaults; they are set anyway
  // so that no build or environment can silently turn them off.
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, 30L);
  // Give up on a stalled transfer (under 1 byte/s for a minute) rather than
  // on a fixed deadline, which a large installer on a slow link would miss.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, 60L);
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_WRITEFUNCTION, &write_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
  if (headers) set(CURLOPT_HTTPHEADER, headers.get());
  if (!ca_file.empty()) {
    set(CURLOPT_CAINFO, ca_file.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (rc != CURLE_OK) return network_error(url, std::string("bad request setup: ") + curl_easy_strerror(rc));

  rc = curl_easy_perform(h);
  if (sink.overflowed) return network_error(url, "response is larger than the allowed size");
  if (rc != CURLE_OK) return network_error(url, error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace ledgrove::updater::detail
