/*
 * Runs the message exchange of one realtime socket, turning an incoming text into reply strings
 * plus a close flag, and a new row into data messages. The header set given to the constructor
 * waits until connection_init has it authorized; before that succeeds, other well-formed messages
 * end the socket. A start then stores a subscription with its own credentials in subscriptions_,
 * which deliver walks for a new row, applying matchesFilter and authorizing again before it sends.
 * The strings are only returned, so writing them and closing the socket is the caller's part.
 */
#include "realtime/protocol.h"

#include "core/bounded_json.h"
#include "core/util.h"

namespace ledgrove::svc::realtime {

namespace {

// Compared with the live map before an insert, so the 101st concurrent start is refused and a stop
// frees a place.
constexpr std::size_t kMaxSubscriptions = 100;
constexpr std::size_t kMaxIdLength = 128;

// Messages echo client strings such as ids and types, and dump would throw on invalid UTF-8; the
// replace handler writes U+FFFD instead.
std::string text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json errorList(const std::string& type, const std::string& message) {
  return Json::array({Json{{"errorType", type}, {"message", message}}});
}

// An empty id means the error belongs to no subscription, and the field is then left out.
std::string errorMessage(const std::string& id, const Json& errors) {
  Json m = {{"type", "error"}, {"payload", {{"errors", errors}}}};
  if (!id.empty()) m["id"] = id;
  return text(m);
}

// Failure gives nullopt rather than an error, so connectionHeaders can go on to the next
// candidate.
std::optional<Json> decodeHeaderJson(std::string_view encoded) {
  std::string s(encoded);
  // the query form may come in standard base64, the subprotocol form in base64url
  for (auto& c : s) {
    // Both alphabets are folded into base64url and the padding is dropped, so one decoder serves
    // both: "eyJhIjoxfQ==" becomes "eyJhIjoxfQ", which decodes to {"a":1}.
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  auto bytes = base64urlDecode(s);
  if (!bytes) return std::nullopt;
  Json j = parseCallerJson(*bytes);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Tests one operator of a filter against one column value, which is null when the row lacks the
// column. The negated forms are the plain inverse, so ne, notIn and notContains can match a null
// value.
bool compareOp(const std::string& op, const Json& value, const Json& operand) {
  if (op == "eq") return value == operand;
  if (op == "ne") return value != operand;
  // An operand of false matches only a null or absent column; an operand that is not a boolean
  // matches nothing.
  if (op == "attributeExists") return operand.is_boolean() && operand.get<bool>() == !value.is_null();
  if (op == "in" || op == "notIn") {
    bool found = false;
    if (operand.is_array())
      for (const auto& o : operand) found = found || o == value;
    return op == "in" ? found : !found;
  }
  if (op == "beginsWith")
    return value.is_string() && operand.is_string() &&
           value.get_ref<const std::string&>().rfind(operand.get_ref<const std::string&>(), 0) == 0;
  if (op == "contains" || op == "notContains") {
    bool has = false;
    if (value.is_string() && operand.is_string())
      has = value.get_ref<const std::string&>().find(operand.get_ref<const std::string&>()) != std::string::npos;
    else if (value.is_array())
      for (const auto& v : value) has = has || v == operand;
    return op == "contains" ? has : !has;
  }
  // The JSON library orders values of different kinds by their type, so without this guard a
  // number would count as less than a string.
  const bool comparable = (value.is_string() && operand.is_string()) || (value.is_number() && operand.is_number());
  // Stands before the comparable test because its operand is an array, which that test would
  // refuse. Both ends count: [3, 7] matches 3 and 7 but not 8.
  if (op == "between")
    return operand.is_array() && operand.size() == 2 && compareOp("ge", value, operand[0]) && compareOp("le", value, operand[1]);
  if (!comparable) return false;
  if (op == "gt") return value > operand;
  if (op == "ge") return value >= operand;
  if (op == "lt") return value < operand;
  if (op == "le") return value <= operand;
  return false;  // an operator this service does not know matches nothing
}

}  // namespace

// Keys on one level must all hold, and nested filters recurse. A filter that is not an object
// matches every row, which is how deliver treats a subscription without one.
bool matchesFilter(const Json& filter, const Json& row) {
  if (!filter.is_object()) return true;
  for (const auto& [key, cond] : filter.items()) {
    if (key == "and" || key == "or") {
      if (!cond.is_array()) continue;
      // These starting values decide the empty lists: an empty "and" passes, an empty "or" rejects
      // the row.
      bool any = false, all = true;
      for (const auto& c : cond) {
        const bool m = matchesFilter(c, row);
        any = any || m;
        all = all && m;
      }
      if (key == "and" ? !all : !any) return false;
    } else if (key == "not") {
      // The object test matters: matchesFilter answers true for a non-object, and negating that
      // would reject every row.
      if (cond.is_object() && matchesFilter(cond, row)) return false;
    } else if (cond.is_object()) {
      auto it = row.find(key);
      const Json value = it == row.end() ? Json(nullptr) : *it;
      // Several operators on one field are joined by "and": {"ge": 3, "lt": 7} accepts 3 and
      // rejects 7.
      for (const auto& [op, operand] : cond.items())
        if (!compareOp(op, value, operand)) return false;
    }
  }
  return true;
}

// The subprotocol list is tried before the query, and the first entry that decodes to an object
// wins; one that does not decode is passed over.
Json connectionHeaders(std::string_view subprotocols, std::string_view target) {
  std::size_t start = 0;
  // With <= the loop may run once more on an empty tail, where substr at size() is still valid.
  // For "a,b" start goes 0, 2, 4 and the loop ends, since 4 exceeds the size of 3.
  while (start <= subprotocols.size()) {
    std::size_t end = subprotocols.find(',', start);
    if (end == std::string_view::npos) end = subprotocols.size();
    std::string_view p = subprotocols.substr(start, end - start);
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.remove_suffix(1);
    if (p.rfind("header-", 0) == 0)
      if (auto j = decodeHeaderJson(p.substr(7))) return *j;
    start = end + 1;
  }
  auto q = target.find('?');
  if (q != std::string_view::npos) {
    std::string_view query = target.substr(q + 1);
    std::size_t s = 0;
    while (s <= query.size()) {
      std::size_t e = query.find('&', s);
      if (e == std::string_view::npos) e = query.size();
      std::string_view pair = query.substr(s, e - s);
      if (pair.rfind("header=", 0) == 0)
        if (auto text = percentDecode(pair.substr(7), true))
          if (auto j = decodeHeaderJson(*text)) return *j;
      s = e + 1;
    }
  }
  return Json::object();
}

// The context is held by reference and must outlive this object. The headers are only stored here;
// they are checked when connection_init arrives.
Protocol::Protocol(const ProtocolContext& context, Json connectHeaders)
    : context_(context), connectHeaders_(std::move(connectHeaders)) {}

std::string Protocol::keepAlive() { return R"({"type":"ka"})"; }

// Only staff have live notices to hear: the public API key opens no socket, so it cannot
// hold sockets (or the service's connections) in numbers.
TokenCheck Protocol::signedInCaller(const Json& headers) const {
  TokenCheck check = context_.authorize(headers);
  // Callers look only at check.principal, so clearing it is what turns an accepted credential
  // without a user into a refusal.
  if (check.principal && !check.principal->isUser()) {
    check.principal.reset();
    check.error = kSignInForRealtime;
  }
  return check;
}

// Malformed or unknown messages get an error and leave the socket open; a refused connection_init,
// or another message ahead of it, asks for a close.
Protocol::Reply Protocol::onMessage(std::string_view raw) {
  if (jsonTooDeep(raw)) return {{errorMessage("", errorList("BadRequestException", kJsonTooDeep))}, false};
  // With exceptions off, bad JSON yields a discarded value, which the is_object test below turns
  // away.
  Json m = Json::parse(raw, nullptr, false);
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
    return {{errorMessage("", errorList("BadRequestException", "messages must be JSON objects with a type"))}, false};
  const std::string type = m["type"].get<std::string>();
  const std::string id = m.contains("id") && m["id"].is_string() ? m["id"].get<std::string>() : std::string();

  if (type == "connection_init") {
    TokenCheck check = signedInCaller(connectHeaders_);
    if (!check.principal) {
      Json err = {
          {"type", "connection_error"},
          {"payload",
           {{"errors",
             Json::array({Json{{"errorType", "UnauthorizedException"}, {"message", check.error}, {"errorCode", 401}}})}}}};
      return {{text(err)}, true};
    }
    // Set only after the principal has been accepted, since this flag alone opens the way to start
    // and stop.
    acknowledged_ = true;
    user_ = check.principal->tenantId + "/" + check.principal->sub;
    Json ack = {{"type", "connection_ack"}, {"payload", {{"connectionTimeoutMs", kConnectionTimeoutMs}}}};
    return {{text(ack), keepAlive()}, false};
  }
  if (!acknowledged_) {
    Json err = {{"type", "connection_error"},
                {"payload",
                 {{"errors", Json::array({Json{{"errorType", "BadRequestException"},
                                               {"message", "connection_init must come first"},
                                               {"errorCode", 400}}})}}}};
    return {{text(err)}, true};
  }
  if (type == "start") return start(m);
  if (type == "stop") {
    // Erasing an unknown id does nothing, and the client still gets its complete, so a repeated
    // stop is harmless.
    subscriptions_.erase(id);
    return {{text(Json{{"type", "complete"}, {"id", id}})}, false};
  }
  return {{errorMessage(id, errorList("UnsupportedOperation", "unknown message type: " + type))}, false};
}

// Nothing is stored until the last check has passed, so a refused start leaves its id free for
// another try.
Protocol::Reply Protocol::start(const Json& m) {
  const std::string id = m.contains("id") && m["id"].is_string() ? m["id"].get<std::string>() : std::string();
  // The refused id is not echoed: it is either missing or longer than 128 bytes.
  if (id.empty() || id.size() > kMaxIdLength)
    return {{errorMessage("", errorList("BadRequestException", "a subscription needs an id"))}, false};
  // A duplicate is refused rather than replaced, so the running subscription keeps its query and
  // credentials.
  if (subscriptions_.count(id))
    return {{errorMessage(id, errorList("BadRequestException", "subscription id already in use"))}, false};
  if (subscriptions_.size() >= kMaxSubscriptions)
    return {{errorMessage(id, errorList("LimitExceededException", "too many subscriptions on one connection"))}, false};
  const Json payload = m.value("payload", Json::object());
  // The connection's own headers are no fallback: a start without an authorization extension is
  // checked with an empty set.
  Json authorization = Json::object();
  if (payload.is_object())
    if (auto ext = payload.find("extensions"); ext != payload.end() && ext->is_object())
      if (auto a = ext->find("authorization"); a != ext->end() && a->is_object()) authorization = *a;
  TokenCheck check = signedInCaller(authorization);
  if (!check.principal) return {{errorMessage(id, errorList("UnauthorizedException", check.error))}, false};
  Json data;
  // data is a JSON document inside a JSON string, so it is parsed a second time and needs a depth
  // check of its own. When it is missing, the value stays null and the next test refuses it.
  if (payload.is_object() && payload.contains("data") && payload["data"].is_string()) {
    const std::string& text = payload["data"].get_ref<const std::string&>();
    if (jsonTooDeep(text)) return {{errorMessage(id, errorList("BadRequestException", kJsonTooDeep))}, false};
    data = Json::parse(text, nullptr, false);
  }
  if (!data.is_object() || !data.contains("query") || !data["query"].is_string())
    return {{errorMessage(id, errorList("BadRequestException", "the payload's data must hold a query"))}, false};
  gql::GraphQLRequest request;
  request.query = data["query"].get<std::string>();
  if (data.contains("variables") && !data["variables"].is_null()) request.variables = data["variables"];
  if (data.contains("operationName") && data["operationName"].is_string())
    request.operationName = data["operationName"].get<std::string>();
  auto prepared = gql::prepareSubscription(context_.schema, context_.services, *check.principal, request);
  // The failure comes as ordered_json, a different type from Json, so its errors are converted by
  // way of text.
  if (auto* failed = std::get_if<nlohmann::ordered_json>(&prepared))
    return {{errorMessage(id, Json::parse(failed->value("errors", nlohmann::ordered_json::array()).dump()))}, false};
  auto& sub = std::get<gql::PreparedSubscription>(prepared);
  if (sub.field.rfind("onCreate", 0) != 0 || !sub.model || sub.model->name != "DeskEvent")
    return {{errorMessage(id, errorList("UnsupportedOperation", sub.field + " is not served by this service"))}, false};
  // The headers are kept beside the principal because deliver has them authorized again before
  // sending a row.
  subscriptions_.emplace(id, Subscription{std::move(authorization), *check.principal, std::move(sub)});
  return {{text(Json{{"type", "start_ack"}, {"id", id}})}, false};
}

// The cheap tests of model, tenant, audience and filter come first, so authorize runs only for a
// subscription that would get the row.
std::vector<std::string> Protocol::deliver(const std::string& model, const std::string& tenant, const Json& row,
                                           const DeskAudience& audience) {
  std::vector<std::string> out;
  // The loop header has no increment because erase already returns the next entry; the other paths
  // step on by themselves.
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    auto& [id, sub] = *it;
    if (!sub.prepared.model || sub.prepared.model->name != model || sub.prepared.field.rfind("onCreate", 0) != 0) {
      ++it;
      continue;
    }
    if (sub.principal.tenantId != tenant || !audience.concerns(sub.principal) ||
        !matchesFilter(sub.prepared.arguments.value("filter", Json(nullptr)), row)) {
      ++it;
      continue;
    }
    // a token that expired or whose session ended since the start gets no more rows
    TokenCheck check = context_.authorize(sub.authorization);
    if (!check.principal) {
      // The message is built before the erase because id refers into the map entry. Only this
      // subscription ends; the socket and its other subscriptions go on.
      out.push_back(errorMessage(id, errorList("UnauthorizedException", check.error)));
      it = subscriptions_.erase(it);
      continue;
    }
    auto body = gql::subscriptionEvent(context_.schema, context_.services, sub.principal, sub.prepared, row);
    // the answer is already text: it goes into the message as it is
    out.push_back("{\"id\":" + text(Json(id)) + ",\"payload\":" + body + ",\"type\":\"data\"}");
    ++it;
  }
  return out;
}

}  // namespace ledgrove::svc::realtime
