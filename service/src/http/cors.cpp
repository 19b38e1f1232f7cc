/*
 * Reduces origins to one spelling and decides which request headers a preflight may name. Storing
 * and checking an origin both go through normalize, so the two sides match whatever their case or
 * trailing slashes.
 */
#include "http/cors.h"

#include <algorithm>
#include <cctype>

namespace ledgrove::http {

std::string CorsPolicy::normalize(std::string o) {
  // The unsigned char parameter matters: tolower on a negative char is undefined behaviour.
  std::transform(o.begin(), o.end(), o.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  while (!o.empty() && o.back() == '/') o.pop_back();
  return o;
}

bool CorsPolicy::headerAllowed(const std::string& h) {
  static const std::set<std::string> names = {"content-type",
                                              "authorization",
                                              "x-api-key",
                                              "x-amz-user-agent",
                                              "x-amz-checksum-sha256",
                                              "x-amz-date",
                                              "x-amz-security-token",
                                              "x-amz-content-sha256",
                                              "amz-sdk-invocation-id",
                                              "amz-sdk-request",
                                              "cache-control",
                                              "x-requested-with",
                                              "content-md5",
                                              "x-amz-checksum-algorithm",
                                              "x-amz-sdk-checksum-algorithm",
                                              "x-amz-target"};
  // Matching is case-sensitive, so h must already be lower-case. Searching back from position 0
  // makes rfind a prefix test.
  return names.count(h) > 0 || h.rfind("x-amz-meta-", 0) == 0;
}

}  // namespace ledgrove::http
