#pragma once
// Cross-origin rules: the shell's private origin, the origins given with
// --allow-origin, and the service's own origin. Everything else is refused.
#include <set>
#include <string>

namespace ledgrove::http {

class CorsPolicy {
 public:
  void allow(const std::string& origin) { origins_.insert(normalize(origin)); }
  bool allowed(const std::string& origin) const { return origins_.count(normalize(origin)) > 0; }
  // The request headers a preflight may ask for: the data client's and the uploads'.
  static bool headerAllowed(const std::string& lowerName);
  static const char* allowedMethods() { return "GET, HEAD, POST, PUT, OPTIONS"; }
  static const char* exposedHeaders() { return "x-amzn-requestid, x-amzn-errortype, etag"; }
  static std::string normalize(std::string origin);

 private:
  std::set<std::string> origins_;
};

}  // namespace ledgrove::http
