#include "integrations/hosted_services.h"

#include <arpa/nameser.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/util.h"

namespace ledgrove::svc {

std::string normalizeHost(const std::string& host) {
  std::string h = lowerAscii(trim(host));
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

bool isHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t labels = 0, start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    const std::string label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
      if (!(std::islower(c) || std::isdigit(c) || c == '-')) return false;
    ++labels;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

namespace {

constexpr const char* kPlaceholder = "{directoryId}";

std::string hostOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  const auto start = scheme + 3;
  const auto end = url.find_first_of("/:?#", start);
  return lowerAscii(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

struct EasyHandleFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > (256u << 10)) return 0;  // a discovery document is small
  out->append(data, size * n);
  return size * n;
}

class MicrosoftByShape final : public SignInDirectory {
 public:
  bool isMicrosoft() const override { return true; }
  DirectoryAnswer probe(const std::string&) const override { return {}; }
};

class DiscoveryDirectory final : public SignInDirectory {
 public:
  explicit DiscoveryDirectory(std::string issuerTemplate) : template_(std::move(issuerTemplate)) {}
  bool isMicrosoft() const override { return hostOf(template_) == "login.microsoftonline.com"; }

  DirectoryAnswer probe(const std::string& directoryId) const override {
    std::string issuer = template_;
    for (auto at = issuer.find(kPlaceholder); at != std::string::npos; at = issuer.find(kPlaceholder, at + directoryId.size()))
      issuer.replace(at, std::string(kPlaceholder).size(), directoryId);
    std::unique_ptr<CURL, EasyHandleFree> curl(curl_easy_init());
    if (!curl) return {DirectoryAnswer::Outcome::Refused, "", "the directory could not be reached"};
    std::string body;
    const std::string url = issuer + "/.well-known/openid-configuration";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return {DirectoryAnswer::Outcome::Refused, "", "the directory could not be reached"};
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return {DirectoryAnswer::Outcome::Refused, "", "the directory does not know this directory id"};
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object() || doc.value("issuer", "") != issuer)
      return {DirectoryAnswer::Outcome::Refused, "", "the directory answered for another issuer"};
    return {DirectoryAnswer::Outcome::Reached, hostOf(issuer), ""};
  }

 private:
  std::string template_;
};

class Detached final : public CustodyBucket {
 public:
  BucketAnswer verify(const BucketAccess&) const override {
    return {BucketAnswer::Outcome::Unavailable, "no cloud account is attached to this service"};
  }
};

class SystemResolver final : public DomainResolver {
 public:
  std::optional<std::string> cname(const std::string& host) const override {
    struct __res_state state {};
    if (res_ninit(&state) != 0) return std::nullopt;
    unsigned char answer[NS_PACKETSZ * 4];
    const int length = res_nquery(&state, host.c_str(), ns_c_in, ns_t_cname, answer, sizeof answer);
    std::optional<std::string> target;
    ns_msg message;
    if (length > 0 && ns_initparse(answer, length, &message) == 0) {
      for (int i = 0; i < ns_msg_count(message, ns_s_an) && !target; ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_cname) continue;
        char name[NS_MAXDNAME];
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record), name, sizeof name) >= 0)
          target = normalizeHost(name);
      }
    }
    res_nclose(&state);
    return target;
  }
};

class RecordsFile final : public DomainResolver {
 public:
  explicit RecordsFile(std::filesystem::path file) : file_(std::move(file)) {}
  std::optional<std::string> cname(const std::string& host) const override {
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string name, target;
      if (!(words >> name >> target) || name.front() == '#') continue;
      if (normalizeHost(name) == host) return normalizeHost(target);
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<SignInDirectory> issuerDirectory(const std::string& issuerTemplate) {
  if (trim(issuerTemplate).empty()) return std::make_unique<MicrosoftByShape>();
  return std::make_unique<DiscoveryDirectory>(trim(issuerTemplate));
}

std::unique_ptr<CustodyBucket> detachedBucket() { return std::make_unique<Detached>(); }
std::unique_ptr<DomainResolver> systemResolver() { return std::make_unique<SystemResolver>(); }
std::unique_ptr<DomainResolver> recordsFileResolver(std::filesystem::path file) {
  return std::make_unique<RecordsFile>(std::move(file));
}

}  // namespace ledgrove::svc
