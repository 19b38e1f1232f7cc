/*
 * Wires the service together and answers its HTTP requests. The constructor builds the parts over
 * one data directory and connection pool, brings stored data up to date and joins the parts
 * through callbacks; setOrigin supplies the address afterwards. A request passes from handle to
 * route, which checks the origin and picks a handler by path. An upload can instead stream through
 * routeBody into a sink that admits, receives and finishes it, and the in-memory path takes the
 * same steps. HTTP and realtime callers are both identified by checkCaller, which draws on a cache
 * of verified tokens.
 */
#include "app/service.h"
#include "ops/admin/devices.h"
#include "ops/admin/integrations.h"

#include <iostream>
#include <limits>
#include <variant>

#include "core/bounded_json.h"
#include "core/util.h"
#include "domain/announcements.h"
#include "ops/appeals/guest_links.h"
#include "ops/files/redacted_copy.h"
#include "ops/notifications/calendar_feed.h"
#include "ops/portal/portal_tenant.h"
#include "ops/requests/handlers.h"
#include "tls/material.h"

namespace ledgrove::svc {

namespace bhttp = boost::beast::http;

namespace {

// Version 11 is HTTP/1.1 in Beast's numbering. Answers may hold one caller's data, hence no-store.
http::Response jsonResponse(unsigned status, std::string body, unsigned version = 11) {
  http::Response res{static_cast<bhttp::status>(status), version};
  res.set(bhttp::field::content_type, "application/json; charset=UTF-8");
  res.set(bhttp::field::cache_control, "no-store");
  res.set("x-content-type-options", "nosniff");
  res.body() = std::move(body);
  return res;
}

// Text that is not valid UTF-8 is replaced during writing, so bad stored data cannot make the
// answer itself throw.
http::Response jsonResponse(unsigned status, const nlohmann::ordered_json& body, unsigned version = 11) {
  return jsonResponse(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), version);
}

// Non-2xx answers name their error type in a header as well, where the data client
// looks for it; an expired token is told apart so the page asks for a new sign-in.
http::Response errorResponse(unsigned status, const std::string& type, const std::string& message, unsigned version) {
  auto res = jsonResponse(status, gql::errorBody(type, message), version);
  res.set("x-amzn-errortype", type);
  return res;
}

// An absent header and an empty one both come back as an empty string; code that must tell them
// apart uses find itself.
std::string header(const http::Request& req, const char* name) {
  auto it = req.find(name);
  return it == req.end() ? std::string() : std::string(it->value());
}

// Collects what a sink needs to judge a request before its body is read. Checksum and length stay
// unset when their headers are absent.
ObjectRequestHead objectHead(const http::Request& req) {
  ObjectRequestHead head{std::string(req.method_string()), std::string(req.target()), header(req, "content-type"), std::nullopt,
                         std::nullopt};
  if (auto it = req.find("x-amz-checksum-sha256"); it != req.end()) head.checksum = std::string(it->value());
  if (auto it = req.find(bhttp::field::content_length); it != req.end()) {
    try {
      head.contentLength = std::stoull(std::string(it->value()));
    } catch (const std::exception&) {
      // A length that is not a number or does not fit 64 bits counts as the largest possible one,
      // so it is not mistaken for a missing or small length.
      head.contentLength = std::numeric_limits<std::uint64_t>::max();
    }
  }
  return head;
}

http::Response objectResponse(const ObjectAnswer& a, unsigned version) {
  http::Response res{static_cast<bhttp::status>(a.status), version};
  for (const auto& [k, v] : a.headers) res.set(k, v);
  res.body() = a.body;
  return res;
}

// Letters without a relay go to the data directory's outbox.
HostedServices hostedOf(const ServiceOptions& o, const SignInDirectory& directory, const CustodyBucket& bucket,
                        const DomainResolver& resolver) {
  // The last three are stored as addresses, so the directory, bucket and resolver must outlive the
  // result.
  return {o.cloudAccountId, o.customDomainTarget, o.reservedDomains, &directory, &bucket, &resolver};
}

// Works on a copy, which leaves the mail settings in the options as they were given.
MailSettings withOutbox(MailSettings settings, const std::filesystem::path& outbox) {
  settings.outboxDir = outbox;
  return settings;
}

// An answer that names a file is passed on as head and path, so its bytes need not be loaded into
// the body here.
http::Reply objectReply(const ObjectAnswer& a, unsigned version) {
  if (a.file.empty()) return objectResponse(a, version);
  return http::FileReply{objectResponse(a, version), a.file};
}

}  // namespace

// Members are built in the order the class declares them, not the order written here, and many
// take references to others: pool_ needs the path from dir_, and ops_ needs nearly everything
// before it. Keep the declarations in step when adding one. The link origin and own origin are
// handed over by address, because their values are only set later, in the body and in setOrigin.
Service::Service(ServiceOptions options)
    : options_(std::move(options)),
      dir_(DataDir::open(options_.dataDir)),
      model_(embeddedIntrospection()),
      schema_(model_),
      pool_(dir_.database(), 4),
      store_(pool_, model_, clock_),
      objects_(dir_.root(), pool_, store_, model_),
      ocr_(dir_.root(), objects_.signer(), tesseractRecognizer()),
      content_(pool_, store_, model_, makeScanner(options_.clamdSocket), clock_),
      containers_(store_, model_, objects_, content_, {}, ContainerFiles::kBackgroundFrom, clock_),
      paging_(dir_.pagingKey()),
      web_(options_.webRoot),
      desk_(store_, model_, clock_),
      mail_(withOutbox(options_.mail, dir_.root() / "outbox")),
      accountStore_(pool_),
      accounts_{accountStore_, dir_.settings().userPoolId},
      directory_(issuerDirectory(options_.oidcIssuerTemplate)),
      bucket_(detachedBucket()),
      resolver_(options_.dnsRecordsFile ? recordsFileResolver(*options_.dnsRecordsFile) : systemResolver()),
      hosted_(hostedOf(options_, *directory_, *bucket_, *resolver_)),
      captcha_(pool_, dir_.captchaKey(), options_.acceptAbsentCaptcha),
      notices_(store_, model_, &mail_),
      ops_(Deps{store_, model_, objects_, desk_, ocr_, clock_, &content_, &mail_, &linkOrigin_, &containers_, &ownOrigin_,
                &accounts_, &hosted_, &captcha_, &notices_, &paging_}),
      hub_(realtime::ProtocolContext{schema_, gql::Services{store_, ops_, ops_.policy(), paging_, &documents_},
                                     [this](const nlohmann::json& headers) {
                                       // Realtime headers arrive as a JSON object, where lookup is
                                       // case-sensitive. An absent or non-string value counts as
                                       // empty, the same as an absent HTTP header.
                                       auto field = [&](const char* name) {
                                         auto it = headers.find(name);
                                         return it != headers.end() && it->is_string() ? it->get<std::string>() : std::string();
                                       };
                                       return checkCaller(field("Authorization"), field("x-api-key"));
                                     }}),
      sweep_(store_, model_, desk_, clock_.now, SweepOutlets{&notices_, &linkOrigin_, &objects_, &content_}) {
  // Comes before the other steps of this body, several of which read or write the store.
  store_.migrate();
  {
    // Scans among the records get limits of their own, 20 pages and five minutes overall, apart
    // from those of the recognizer given to ocr_.
    RecognitionLimits records;
    records.maxPages = 20;
    records.overall = std::chrono::minutes(5);
    // The callback owns both recognizers and chooses by file kind, PDF or picture. Its working
    // files go to the recognition folder of the data directory.
    content_.setScanReader([pdf = tesseractRecognizer(records), picture = tesseractPictureRecognizer(records)](
                               const std::filesystem::path& file, bool isPdf,
                               const std::filesystem::path& work) { return isPdf ? pdf(file, work) : picture(file, work); },
                           dir_.root() / "recognition");
  }
  containers_.settleInterrupted();
  // These run inside the constructor, so they are done before the first request can reach the
  // features that depend on them.
  migrateAnnouncements(pool_);
  migrateGuestLinks(pool_);
  migrateCalendarFeeds(pool_);
  migrateDeviceKeys(pool_);
  // a timely answer by the final response date satisfies the clock: clocks stored before that
  // rule are brought to it once, each through the clock write with its own audit entry
  recomputeClocksOnce(store_, model_, "answered-by-final-response-date", clock_.iso());
  // May still be empty here; setOrigin then fills it with the service's own address.
  linkOrigin_ = options_.linkOrigin;
  identity_ = makeIdentity(dir_, pool_);
  // The same key makeIdentity passes to the identity API, so the tokens it signs can be verified
  // here.
  verifier_.addKey(dir_.signingKey());
  // Connects changes on the desk to realtime subscribers; the audience travels with the row so
  // that the hub can choose who receives it. This callback and the next hold a pointer to the
  // service, which must stay in place while they can be called.
  desk_.listen([this](const std::string& tenant, const nlohmann::json& row, const DeskAudience& audience) {
    hub_.publish("DeskEvent", tenant, row, audience);
  });
  // Each stored file is announced to three parts in this order: content, redacted copies,
  // containers. An exception in one keeps the later ones from hearing of it.
  objects_.setStoredHook([this](const std::string& tenant, const std::string& fileId, const std::filesystem::path& file) {
    content_.bytesStored(tenant, fileId, file);
    redactedCopyStored(ops_.deps(), tenant, fileId);
    containers_.bytesStored(tenant, fileId, file);
  });
  cors_.allow("ledgrove://localhost");
  for (const auto& o : options_.allowOrigins) cors_.allow(o);
}

void Service::setOrigin(const std::string& host, unsigned short port) {
  const std::string p = ":" + std::to_string(port);
  const std::string own = "https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + p;
  cors_.allow(own);
  // A configured link origin takes precedence, so that links in letters can carry a public address
  // that differs from this one.
  if (options_.linkOrigin.empty()) linkOrigin_ = own;
  ownOrigin_ = own;
  objects_.setOrigin(own);
  ocr_.setOrigin(own);
  cors_.allow("https://localhost" + p);
  cors_.allow("https://127.0.0.1" + p);
}

// The query string is cut off before comparing: with a GraphQL path of "/graphql",
// "/graphql/realtime?x=1" matches. Without a question mark find gives npos, and substr keeps the
// whole target.
bool Service::isRealtimePath(const http::Request& req) const {
  std::string target(req.target());
  return target.substr(0, target.find('?')) == options_.graphqlPath + "/realtime";
}

// The fixed list is tried first, as it needs no database. Any other origin must use https and have
// a host that belongs to some agency's custom domain.
bool Service::originAllowed(const std::string& origin) {
  if (cors_.allowed(origin)) return true;
  if (lowerAscii(origin).rfind("https://", 0) != 0) return false;
  return !customDomainAgency(store_, model_, originHost(origin)).empty();
}

// Names the caller's origin instead of a wildcard, so call it only with an origin that has passed
// the check. Vary tells caches that the answer differs by origin. A request without an origin gets
// no CORS headers.
void Service::addCors(http::Response& res, const std::string& origin) const {
  if (origin.empty()) return;
  res.set(bhttp::field::access_control_allow_origin, origin);
  res.set(bhttp::field::vary, "Origin");
  res.set(bhttp::field::access_control_expose_headers, http::CorsPolicy::exposedHeaders());
}

// Answers a request that could not be read, so there is no request version to copy and 11 is used.
// The connection is closed afterwards, because unread remains of the message could otherwise be
// taken for the next request.
http::Response Service::readFailure(unsigned status, const std::string& why) const {
  const char* type = status == 413 ? "PayloadTooLargeException" : status == 501 ? "NotImplemented" : "BadRequestException";
  auto res = errorResponse(status, type, why, 11);
  res.keep_alive(false);
  return res;
}

http::Reply Service::handle(const http::Request& req) {
  // one boundary for every route: a fault below (a database error, say) answers this
  // request with a 500 and leaves the process serving the others
  try {
    return route(req);
  } catch (const std::exception& e) {
    // The cause goes to the log only; the caller gets a general message without internal details.
    std::cerr << "ledgrove-service: request failed: " << e.what() << "\n";
    return errorResponse(500, "InternalFailure", "internal server error", req.version());
  }
}

// The order of the tests decides who answers. The origin check precedes everything, preflights are
// answered alike for all paths, and static files come last because they would otherwise take GET
// requests meant for the calendar feed.
http::Reply Service::route(const http::Request& req) {
  const std::string origin = header(req, "origin");
  // a page from a foreign origin gets nothing, not even a preflight answer
  if (!origin.empty() && !originAllowed(origin)) {
    auto res = errorResponse(403, "ForbiddenException", "Origin not allowed", req.version());
    return res;
  }
  if (req.method() == bhttp::verb::options) return preflight(req, origin);
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  if (ObjectStorage::isObjectPath(path)) {
    http::Reply reply = objectRequest(req);
    // The reply may be a plain response or a file; headOf reaches the headers of either.
    addCors(http::headOf(reply), origin);
    return reply;
  }
  http::Response res;
  if (isIdentityPath(path)) {
    res = identityRequest(*identity_, req);
  } else if (path == options_.graphqlPath) {
    if (req.method() != bhttp::verb::post) {
      res = errorResponse(405, "BadRequestException", "Use POST for GraphQL requests", req.version());
      res.set(bhttp::field::allow, "POST, OPTIONS");
    } else {
      res = graphql(req, origin);
    }
  } else if (isCalendarFeedPath(path) && (req.method() == bhttp::verb::get || req.method() == bhttp::verb::head)) {
    res = calendarFeed(req, path);
  } else if (req.method() == bhttp::verb::get || req.method() == bhttp::verb::head) {
    res = staticFile(req);
  } else {
    res = errorResponse(405, "BadRequestException", "Method not allowed", req.version());
  }
  addCors(res, origin);
  return res;
}

// Serves downloads, and uploads whose body is already in memory. The sink's steps must keep their
// order: admit, write to the temporary path it names, finish.
http::Reply Service::objectRequest(const http::Request& req) {
  ObjectRequestHead head = objectHead(req);
  if (req.method() == bhttp::verb::get || req.method() == bhttp::verb::head)
    return objectReply(objects_.get(head, unixNow()), req.version());
  if (req.method() != bhttp::verb::put) {
    auto res = errorResponse(405, "BadRequestException", "Method not allowed", req.version());
    res.set(bhttp::field::allow, "GET, HEAD, PUT, OPTIONS");
    return res;
  }
  // a body that arrived in memory (no body routing in front): same checks, via a part file
  head.contentLength = req.body().size();
  // The size set above is that of the body actually received, replacing whatever the length header
  // claimed, so admission judges the real size.
  UploadSink& sink = uploadSinkFor(head.target);
  auto admitted = sink.admitPut(head, unixNow());
  if (auto* refused = std::get_if<ObjectAnswer>(&admitted)) return objectResponse(*refused, req.version());
  auto& put = std::get<PendingPut>(admitted);
  writeFile(put.temp, req.body());
  return objectResponse(sink.finishPut(put), req.version());
}

// Recognition targets are tested first and object storage takes the rest. The result refers to a
// member of the service, so it stays valid after the request ends.
UploadSink& Service::uploadSinkFor(const std::string& target) {
  if (IntakeOcr::isOcrTarget(target)) return ocr_;
  return objects_;
}

// Called with the headers to decide where the body goes. It needs a boundary of its own, since
// handle is not on this path.
http::BodyRoute Service::routeBody(const http::Request& header) {
  try {
    return routeUpload(header);
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: upload refused: " << e.what() << "\n";
    return errorResponse(500, "InternalFailure", "internal server error", header.version());
  }
}

// The empty alternative, monostate, means no special routing; anything but a PUT to an object path
// takes it. A response means refusal, and a FileBody lets the upload stream to disk.
http::BodyRoute Service::routeUpload(const http::Request& header) {
  std::string target(header.target());
  if (header.method() != bhttp::verb::put || !ObjectStorage::isObjectPath(target.substr(0, target.find('?'))))
    return std::monostate{};
  // The full name is needed because the parameter called header hides the function.
  const std::string origin = ledgrove::svc::header(header, "origin");
  if (!origin.empty() && !originAllowed(origin))
    return errorResponse(403, "ForbiddenException", "Origin not allowed", header.version());
  UploadSink& sink = uploadSinkFor(target);
  // Judged from the headers alone, so a refused upload is answered without storing its body.
  auto admitted = sink.admitPut(objectHead(header), unixNow());
  if (auto* refused = std::get_if<ObjectAnswer>(&admitted)) {
    auto res = objectResponse(*refused, header.version());
    addCors(res, origin);
    return res;
  }
  auto put = std::get<PendingPut>(std::move(admitted));
  http::FileBody body{put.temp, put.limit, nullptr};
  // Runs after this function has returned, so the pending upload and the origin are captured by
  // value, while the sink is a member and may be captured by reference. An incomplete body is
  // abandoned and its empty response carries no result.
  body.finish = [this, &sink, put, origin](const http::Request& h, bool complete) {
    if (!complete) {
      sink.abandon(put);
      return http::Response{};
    }
    auto res = objectResponse(sink.finishPut(put), h.version());
    addCors(res, origin);
    return res;
  };
  return body;
}

// A preflight without an origin is answered with a bare 204. The origin has already been checked
// by route.
http::Response Service::preflight(const http::Request& req, const std::string& origin) const {
  http::Response res{bhttp::status::no_content, req.version()};
  if (origin.empty()) return res;
  std::string method = header(req, "access-control-request-method");
  const std::string asked = header(req, "access-control-request-headers");
  const std::string methods = http::CorsPolicy::allowedMethods();
  if (!method.empty() && methods.find(method) == std::string::npos)
    return errorResponse(403, "ForbiddenException", "Method not allowed", req.version());
  std::string granted;
  // Names are lowercased and trimmed, and empty items skipped. If both are permitted,
  // "Authorization, X-Api-Key" is granted as "authorization, x-api-key"; a single name that is not
  // permitted refuses the whole preflight.
  for (const std::string& item : splitCommaList(asked)) {
    const std::string h = lowerTrim(item);
    if (h.empty()) continue;
    if (!http::CorsPolicy::headerAllowed(h))
      return errorResponse(403, "ForbiddenException", "Header not allowed: " + h, req.version());
    granted += (granted.empty() ? "" : ", ") + h;
  }
  res.set(bhttp::field::access_control_allow_origin, origin);
  res.set(bhttp::field::vary, "Origin");
  res.set(bhttp::field::access_control_allow_methods, methods);
  if (!granted.empty()) res.set(bhttp::field::access_control_allow_headers, granted);
  // In seconds: the browser may reuse this answer for ten minutes.
  res.set(bhttp::field::access_control_max_age, "600");
  return res;
}

http::Response Service::staticFile(const http::Request& req) const {
  auto file = web_.lookup(std::string(req.target()));
  if (!file) {
    http::Response res{bhttp::status::not_found, req.version()};
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    res.body() = "Not found\n";
    return res;
  }
  http::Response res{bhttp::status::ok, req.version()};
  res.set(bhttp::field::content_type, file->contentType);
  res.set("x-content-type-options", "nosniff");
  // HTML has to be checked again before each reuse, so a new release of the pages is noticed at
  // once; other files may be up to five minutes old.
  res.set(bhttp::field::cache_control, file->contentType.rfind("text/html", 0) == 0 ? "no-cache" : "max-age=300");
  // HEAD must state the length a GET would have while sending no body, so the length is set by
  // hand.
  if (req.method() == bhttp::verb::head) {
    res.content_length(file->body.size());
  } else {
    res.body() = std::move(file->body);
  }
  return res;
}

http::Response Service::calendarFeed(const http::Request& req, const std::string& path) {
  const FeedAnswer feed = serveCalendarFeed(store_, model_, path, linkOrigin_, unixNow());
  http::Response res{static_cast<bhttp::status>(feed.status), req.version()};
  // Only a 200 carries a calendar; any other status has a plain text body.
  res.set(bhttp::field::content_type, feed.status == 200 ? "text/calendar; charset=utf-8" : "text/plain; charset=utf-8");
  // the address is the credential: keep it and the deadlines out of caches and referrers
  res.set(bhttp::field::cache_control, "private, no-store");
  res.set("referrer-policy", "no-referrer");
  res.set("x-content-type-options", "nosniff");
  if (req.method() == bhttp::verb::head) {
    res.content_length(feed.body.size());
  } else {
    res.body() = feed.body;
  }
  return res;
}

// Goes from the cheapest test to the dearest: cache, then the token itself, then whether its
// session is still live. The change counter ties a cached answer to the state of access it was
// found under.
TokenCheck Service::verifyAccessToken(const std::string& token) const {
  TokenExpectations expect{dir_.settings().issuer(), dir_.settings().clientId, unixNow()};
  // read before the checks: a change committed while they run leaves the answer unkept
  const std::uint64_t changes = accessChanges();
  // A hit skips both the token check and the session check, which is why the lookup is given the
  // current expectations and change count.
  if (auto known = verifiedCallers_.find(token, expect, changes)) return TokenCheck{std::move(known), {}, false};
  TokenCheck check = verifier_.verify(token, expect);
  // signed-out sessions end at once, not when their access tokens expire
  if (check.principal && !identity_->accessTokenLive(*check.principal)) {
    // Clearing the principal is what makes this a refusal, as callers test for it.
    check.principal.reset();
    check.error = "Token has been revoked.";
  }
  // Only accepted callers are kept, and under the count read at the start. Reading it again here
  // could file an outdated answer under a newer state.
  if (check.principal) verifiedCallers_.keep(token, expect, *check.principal, changes);
  return check;
}

// One rule for choosing between token and API key, shared by HTTP requests and realtime
// connections. Token verification is passed as a function, so it runs only if the choice calls for
// it.
TokenCheck Service::checkCaller(const std::string& authorization, const std::string& apiKey) const {
  return chooseCredential(authorization, apiKey, dir_.settings().apiKey,
                          [this](const std::string& token) { return verifyAccessToken(token); });
}

void Service::acceptRealtime(std::shared_ptr<http::TlsTransport> stream, http::Request&& upgrade, http::ConnectionLease lease) {
  const std::string origin = header(upgrade, "origin");
  // a page from a foreign origin may not open the socket either
  if (!origin.empty() && !cors_.allowed(origin)) return;
  // The hub takes over the stream, the request and the lease; none of them may be used here
  // afterwards.
  hub_.accept(std::move(stream), std::move(upgrade), std::move(lease));
}

// Refusals come in a fixed order: 401 for the caller, 415 for the content type, 400 for the body.
// An unidentified caller therefore learns nothing about the rest, and its body is not parsed.
http::Response Service::graphql(const http::Request& req, const std::string& origin) {
  const TokenCheck check = checkCaller(header(req, "authorization"), header(req, "x-api-key"));
  if (!check.principal)
    return errorResponse(401, check.expired ? "ExpiredTokenException" : "UnauthorizedException", check.error, req.version());
  // A copy, so the details of this request added below do not reach the checked result.
  Principal caller = *check.principal;
  caller.peer = header(req, http::kPeerHeader);
  caller.originHost = originHost(origin);
  // The Host header has no scheme, so one is put in front to give originHost the form of an
  // origin.
  caller.host = originHost("https://" + header(req, "host"));
  const std::string type = lowerAscii(header(req, "content-type"));
  // Only the start is compared, which lets parameters such as "; charset=utf-8" follow.
  if (type.rfind("application/json", 0) != 0 && type.rfind("application/graphql", 0) != 0)
    return errorResponse(415, "BadRequestException", "Content-Type must be application/json", req.version());
  // Comes before parsing, so excessive nesting is refused on the raw text.
  if (jsonTooDeep(req.body())) return errorResponse(400, "MalformedHttpRequestException", kJsonTooDeep, req.version());
  nlohmann::json body = nlohmann::json::parse(req.body(), nullptr, false);
  if (!body.is_object() || !body.contains("query") || !body["query"].is_string())
    return errorResponse(400, "MalformedHttpRequestException", "The body must be a JSON object with a query", req.version());
  gql::GraphQLRequest gr;
  // The query, variables and operation name are moved out of the parsed body to avoid copying
  // large texts, so body must not be read for them again.
  gr.query = std::move(body["query"].get_ref<std::string&>());
  // Variables given as null are treated as if they were left out.
  if (auto v = body.find("variables"); v != body.end() && !v->is_null()) gr.variables = std::move(*v);
  if (auto n = body.find("operationName"); n != body.end() && n->is_string())
    gr.operationName = std::move(n->get_ref<std::string&>());
  gql::Services services{store_, ops_, ops_.policy(), paging_, &documents_};
  // The HTTP status is 200 whatever the execution returns; errors found while executing are
  // reported inside the GraphQL answer.
  return jsonResponse(200, gql::executeText(schema_, services, caller, gr), req.version());
}

}  // namespace ledgrove::svc
