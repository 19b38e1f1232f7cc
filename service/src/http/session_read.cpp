/*
 * Takes one TLS connection from its handshake through reading requests to handing them to the
 * handlers. Each request's header is read first; routeBody, when set, then picks an early refusal,
 * a body streamed to a file, or a body kept in memory. Every pending read holds a shared_ptr to
 * the session, which keeps it alive between steps, so it must be owned by a shared_ptr before
 * run().
 */
#include <boost/asio/dispatch.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>

#include "http/session.h"

namespace ledgrove::http::detail {

Session::Session(tcp::socket&& socket, ssl::context& ctx, const Handlers& handlers, std::size_t maxBody, PeerSlot slot)
    : stream_(std::move(socket), ctx), handlers_(handlers), maxBody_(maxBody), slot_(std::move(slot)) {}

void Session::run() { net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::handshake, shared_from_this())); }

void Session::handshake() {
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(15));
  stream_.async_handshake(ssl::stream_base::server,
                          beast::bind_front_handler(&Session::onHandshake, shared_from_this()));
}

void Session::onHandshake(beast::error_code ec) {
  if (ec) return;  // a client that cannot finish TLS gets nothing more
  read();
}

// The header comes first, so that an upload can be refused or sent to a file before
// its body is read; the body limit is applied once the route is known.
void Session::read() {
  // A parser serves one message, so each request gets a new one; buffer_ stays, as it may already
  // hold bytes of the next request.
  parser_.emplace();
  fileParser_.reset();
  fileBody_.reset();
  // Without this, Beast's default limit could reject a large declared length before the route is
  // known.
  parser_->body_limit(boost::none);
  parser_->header_limit(32 * 1024);
  // One deadline covers the wait for a request, its header and an in-memory body, since onHeader
  // does not renew it.
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           beast::bind_front_handler(&Session::onHeader, shared_from_this()));
}

// True means the error has been dealt with and the caller must just return.
bool Session::readFailed(beast::error_code ec) {
  if (!ec) return false;
  if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout) {
    close();
  } else if (ec == bhttp::error::body_limit) {
    send(handlers_.readFailure(413, "request body is too large"), false, true);
  } else if (ec == bhttp::error::header_limit) {
    send(handlers_.readFailure(431, "request headers are too large"), false);
  } else if (ec.category() == beast::http::make_error_code(bhttp::error::bad_target).category()) {
    send(handlers_.readFailure(400, "malformed request"), false);
  } else {
    close();
  }
  return true;
}

void Session::onHeader(beast::error_code ec, std::size_t) {
  if (readFailed(ec)) return;
  if (handlers_.routeBody) {
    BodyRoute route = handlers_.routeBody(parser_->get());
    if (auto* refused = std::get_if<Response>(&route)) return send(std::move(*refused), false, true);
    if (auto* file = std::get_if<FileBody>(&route)) return readToFile(std::move(*file));
  }
  // Refuses a declared length before reading the body; a chunked body declares none and is caught
  // by the limit below.
  if (auto length = parser_->content_length(); length && *length > maxBody_)
    return send(handlers_.readFailure(413, "request body is too large"), false, true);
  parser_->body_limit(maxBody_);
  bhttp::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::onRead, shared_from_this()));
}

void Session::readToFile(FileBody body) {
  fileBody_.emplace(std::move(body));
  // The parser can change its body type only because no body byte has been parsed yet; the header
  // carries over.
  fileParser_.emplace(std::move(*parser_));
  parser_.reset();
  beast::error_code ec;
  // write_new fails if the path already exists, so an existing file is not overwritten.
  fileParser_->get().body().open(fileBody_->path.c_str(), beast::file_mode::write_new, ec);
  if (ec) {
    Request header{fileParser_->get().base()};
    fileBody_->finish(header, false);
    return send(handlers_.readFailure(500, "upload could not be stored"), false, true);
  }
  fileParser_->body_limit(fileBody_->limit);
  // a large file over a slow link takes a while; the limit still bounds it
  beast::get_lowest_layer(stream_).expires_after(std::chrono::minutes(30));
  bhttp::async_read(stream_, buffer_, *fileParser_,
                    beast::bind_front_handler(&Session::onFileRead, shared_from_this()));
}

void Session::onFileRead(beast::error_code ec, std::size_t) {
  // Closed first, so finish sees a file this session no longer holds open.
  fileParser_->get().body().close();
  Request header{fileParser_->get().base()};
  FileBody body = std::move(*fileBody_);
  fileBody_.reset();
  if (ec) {
    body.finish(header, false);
    readFailed(ec);
    return;
  }
  Response res = body.finish(header, true);
  send(std::move(res), header.keep_alive());
}

void Session::onRead(beast::error_code ec, std::size_t) {
  if (readFailed(ec)) return;
  Request req = parser_->release();
  if (beast::websocket::is_upgrade(req) && handlers_.isUpgradePath && handlers_.isUpgradePath(req)) {
    if (handlers_.upgrade) {
      // Lifts the deadline set in read(), which would otherwise cut off a long-lived socket.
      beast::get_lowest_layer(stream_).expires_never();
      return handlers_.upgrade(std::move(stream_), std::move(req));
    }
    Response res = handlers_.readFailure(501, "realtime subscriptions are not served yet");
    return send(std::move(res), false);
  }
  stampPeer(req);
  Reply reply = handlers_.request(req);
  if (auto* file = std::get_if<FileReply>(&reply)) return sendFile(std::move(*file), req.keep_alive());
  send(std::move(std::get<Response>(reply)), req.keep_alive());
}

}  // namespace ledgrove::http::detail
