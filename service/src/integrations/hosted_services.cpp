/*
 * Checks host names and builds the outside services behind the integrations settings: a sign-in
 * directory, a bucket check and a CNAME look-up. The factories at the end choose a private class
 * for each interface and hand its ownership to the caller. The longest path is the discovery
 * probe: it fills in the issuer template, turns away address literals, takes a slot, resolves the
 * name, checks the addresses found and lets curl fetch the discovery document from those addresses
 * alone. The socket callback repeats the address check when curl connects. The count of running
 * probes is the state that concurrent calls share.
 */
#include "integrations/hosted_services.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/util.h"

namespace ledgrove::svc {

// Dots go after the trim, so " Apps.Example.ORG. " becomes "apps.example.org" and a string of dots
// alone becomes empty.
std::string normalizeHost(const std::string& host) {
  std::string h = lowerAscii(trim(host));
  while (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

// Expects the form normalizeHost() gives: a capital letter fails, and a trailing dot leaves an
// empty last label, which fails too. "localhost" passes the label checks but is refused at the
// end, having one label only.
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

// Whatever a resolver or curl would read as an address rather than a name, in any of
// the forms they accept (dotted, hexadecimal, a single number, bracketed IPv6).
bool isAddressLiteral(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[' || host.find(':') != std::string::npos) return true;
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4) != 0) return true;
  // a last label of digits only is never a name of the public DNS
  const std::string last = host.substr(host.rfind('.') == std::string::npos ? 0 : host.rfind('.') + 1);
  return !last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c); });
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

// curl's write callback; `user` is the probe's body string. Returning fewer bytes than were
// offered makes curl abort the transfer, so a reply beyond 256 KiB ends as a failed request.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  if (out->size() + size * n > (256u << 10)) return 0;  // a discovery document is small
  out->append(data, size * n);
  return size * n;
}

// The port an https address names, 443 when it names none.
std::string portOf(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return "443";
  const auto end = url.find_first_of("/?#", scheme + 3);
  const std::string authority = url.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3);
  const auto colon = authority.rfind(':');
  // A last colon with a "]" after it belongs to an IPv6 address: "[2001:db8::1]" gives 443, while
  // "[2001:db8::1]:8443" gives 8443.
  if (colon == std::string::npos || authority.find(']', colon) != std::string::npos) return "443";
  return authority.substr(colon + 1);
}

// Loopback, private, link-local, shared, unspecified, multicast or reserved: an address
// no agency's directory is published at, and one a probe must never reach.
bool isInternalAddress(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const std::uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
    const auto in = [&](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) || in(0xAC100000, 12) ||
           in(0xC0A80000, 16) || in(0x64400000, 10) || in(0xC0000000, 24) || in(0xC6120000, 15) || in(0xE0000000, 3);
  }
  if (sa->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, a.s6_addr + 12, 4);
      return IN6_IS_ADDR_V4COMPAT(&a) || isInternalAddress(reinterpret_cast<const sockaddr*>(&v4));
    }
    return IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_SITELOCAL(&a) ||
           IN6_IS_ADDR_MULTICAST(&a) || (a.s6_addr[0] & 0xFE) == 0xFC ||  // unique local fc00::/7
           (a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x02) || (a.s6_addr[0] == 0x00 && a.s6_addr[1] == 0x64);  // 6to4, NAT64
  }
  // A family other than IPv4 and IPv6 counts as internal, so an address that cannot be judged is
  // refused.
  return true;
}

// Reads anything but AF_INET as IPv6, so the family must be checked first; probe() does that
// through isInternalAddress(). IPv6 gets brackets because colons separate the fields of the curl
// entry this text goes into.
std::string addressText(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = sa->sa_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr)
                                             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  inet_ntop(sa->sa_family, raw, text, sizeof text);
  return sa->sa_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
}

// The addresses of `host`, looked up on a thread of its own so a slow resolver costs the
// request at most `wait`; nullopt when the look-up failed or took longer.
std::optional<std::vector<sockaddr_storage>> lookUp(const std::string& host, std::chrono::milliseconds wait) {
  // Held by shared_ptr on both sides: the thread may still be inside getaddrinfo after the caller
  // has given up, and its result then needs somewhere valid to go.
  struct Shared {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::vector<sockaddr_storage>> found;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::optional<std::vector<sockaddr_storage>> found;
    if (getaddrinfo(host.c_str(), "443", &hints, &list) == 0) {
      found.emplace();
      for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage one{};
        std::memcpy(&one, ai->ai_addr, ai->ai_addrlen);
        found->push_back(one);
      }
      freeaddrinfo(list);
    }
    std::lock_guard lock(shared->m);
    shared->found = std::move(found);
    shared->finished = true;
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->m);
  // The predicate covers a look-up that finished before the wait began. A failed look-up also sets
  // `finished`, so the caller gets its nullopt at once instead of waiting out the time.
  if (!shared->done.wait_for(lock, wait, [&] { return shared->finished; })) return std::nullopt;
  return std::move(shared->found);
}

// curl connects only where the checked addresses are; anything else is refused at the socket.
curl_socket_t openCheckedSocket(void*, curlsocktype, curl_sockaddr* address) {
  if (isInternalAddress(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype, address->protocol);
}

struct ResolveListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Used when no issuer template is set. Nothing is contacted: the default answer carries the
// outcome NotConfigured.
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
    const std::string host = hostOf(issuer);
    const DirectoryAnswer internal{DirectoryAnswer::Outcome::Refused, "",
                                   "the directory's address is on a local or private network, which the service does not reach"};
    if (host.empty()) return {DirectoryAnswer::Outcome::Refused, "", "the directory could not be reached"};
    if (isAddressLiteral(host)) return internal;
    // a test holds a request thread: a few at once, each bounded in time
    Slot slot(running_);
    if (!slot.held) return {DirectoryAnswer::Outcome::Refused, "", "another connection test is running; try again in a moment"};
    const auto addresses = lookUp(host, std::chrono::seconds(3));
    if (!addresses || addresses->empty()) return {DirectoryAnswer::Outcome::Refused, "", "the directory could not be reached"};
    // every address the name has is checked, and curl is held to those, with no second look-up
    std::string pinned = host + ":" + portOf(issuer) + ":";
    // One internal address among several refuses the whole name, since curl may try any address in
    // the list. The entry grows to a form such as "host:443:ADDR1,[ADDR2]".
    for (std::size_t i = 0; i < addresses->size(); ++i) {
      const auto* sa = reinterpret_cast<const sockaddr*>(&(*addresses)[i]);
      if (isInternalAddress(sa)) return internal;
      pinned += (i ? "," : "") + addressText(sa);
    }
    // Declared before the curl handle so that it is freed after it; curl keeps a pointer to this
    // list and does not copy it.
    std::unique_ptr<curl_slist, ResolveListFree> resolve(curl_slist_append(nullptr, pinned.c_str()));
    std::unique_ptr<CURL, EasyHandleFree> curl(curl_easy_init());
    if (!curl || !resolve) return {DirectoryAnswer::Outcome::Refused, "", "the directory could not be reached"};
    std::string body;
    const std::string url = issuer + "/.well-known/openid-configuration";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    // A redirect could lead to a host whose addresses were not checked. It is not followed, so its
    // 3xx status is refused below like any other that is not 200.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
    // Keeps curl from using signals for its timeouts, which does not suit a process with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 3L);
    // Covers the whole transfer, connecting included. With the 3 seconds for the look-up, a probe
    // holds its slot for about 8 seconds at the longest.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK)
      return {DirectoryAnswer::Outcome::Refused, "", "the directory could not be reached"};
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return {DirectoryAnswer::Outcome::Refused, "", "the directory does not know this directory id"};
    // With exceptions off, a malformed body gives a discarded value, which is not an object and so
    // is refused below. The issuer must equal the one requested character for character.
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object() || doc.value("issuer", "") != issuer)
      return {DirectoryAnswer::Outcome::Refused, "", "the directory answered for another issuer"};
    return {DirectoryAnswer::Outcome::Reached, hostOf(issuer), ""};
  }

 private:
  static constexpr int kConcurrentProbes = 2;
  // Counts a running probe for as long as it lives; the destructor gives the place back on each
  // return path, and only if one was taken.
  struct Slot {
    std::atomic<int>& n;
    bool held = false;
    explicit Slot(std::atomic<int>& counter) : n(counter) {
      int cur = n.load();
      // A failed exchange reloads `cur`, so the limit is tested again on the fresh count. On
      // success `cur` keeps the old value: going from 1 to 2 leaves 1, which is below 2, and the
      // slot is held.
      while (cur < kConcurrentProbes && !n.compare_exchange_weak(cur, cur + 1)) {
      }
      held = cur < kConcurrentProbes;
    }
    ~Slot() {
      if (held) --n;
    }
  };
  std::string template_;
  // Mutable because probe() is const; the limit applies to each directory object.
  mutable std::atomic<int> running_{0};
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
    // A resolver state for each call, so concurrent look-ups do not share one. Once res_ninit
    // succeeds, res_nclose must run, which is why the code below leaves through a single return.
    struct __res_state state {};
    if (res_ninit(&state) != 0) return std::nullopt;
    unsigned char answer[NS_PACKETSZ * 4];
    const int length = res_nquery(&state, host.c_str(), ns_c_in, ns_t_cname, answer, sizeof answer);
    std::optional<std::string> target;
    ns_msg message;
    if (length > 0 && ns_initparse(answer, length, &message) == 0) {
      // The first CNAME in the answer section wins. A failed query and a name without a CNAME both
      // end as nullopt, so the caller cannot tell them apart.
      for (int i = 0; i < ns_msg_count(message, ns_s_an) && !target; ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_cname) continue;
        char name[NS_MAXDNAME];
        // The target may be stored compressed, pointing back into the message, so it is expanded
        // against the whole message and not just the record.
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
      // `host` is compared as given and must already be normalized; the names in the file need not
      // be. The first matching line wins.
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
