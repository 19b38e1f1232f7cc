/*
 * Turns a listing's cursor into a signed text token and back: issuing encodes a small JSON payload
 * and signs the encoded text, and opening undoes those steps in reverse, giving nullopt when a
 * check fails.
 */
#include "store/paging.h"

#include "core/bounded_json.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace {
// The NUL keeps the two parts apart, so tenant "a" with binding "bc" and tenant "ab" with "c" hash
// differently.
std::string bindingHash(const std::string& tenant, const std::string& binding) {
  return base64urlEncode(sha256(tenant + '\0' + binding)).substr(0, 22);
}
}  // namespace

std::string PagingTokens::issue(const Cursor& c, const std::string& tenant, const std::string& binding) const {
  Json payload = {{"v", 1}, {"b", bindingHash(tenant, binding)}, {"s", c.seq}};
  if (!c.sortValue.is_null()) payload["k"] = c.sortValue;
  std::string body = base64urlEncode(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  return body + "." + base64urlEncode(mac_->sign(body));
}

std::optional<Cursor> PagingTokens::open(const std::string& token, const std::string& tenant, const std::string& binding) const {
  auto dot = token.find('.');
  if (dot == std::string::npos || token.size() > 4096) return std::nullopt;
  std::string body = token.substr(0, dot);
  auto mac = base64urlDecode(std::string_view(token).substr(dot + 1));
  // The signature covers the encoded text, so it is checked before the body is decoded or parsed.
  if (!mac || !constantTimeEqual(*mac, mac_->sign(body))) return std::nullopt;
  auto raw = base64urlDecode(body);
  if (!raw) return std::nullopt;
  Json p = parseCallerJson(*raw);
  if (!p.is_object() || p.value("v", 0) != 1 || !p.contains("s") || !p["s"].is_number_integer()) return std::nullopt;
  if (!constantTimeEqual(p.value("b", ""), bindingHash(tenant, binding))) return std::nullopt;
  Cursor c;
  c.seq = p["s"].get<std::int64_t>();
  c.sortValue = p.value("k", Json(nullptr));
  return c;
}

}  // namespace ledgrove::svc
