#include <chrono>

#include "http/session.h"

namespace ledgrove::http::detail {

// The body goes out in chunks as the socket takes them, so a large download costs a buffer, not its size.
void Session::sendFile(FileReply&& reply, bool keepAlive) {
  beast::error_code ec;
  bhttp::file_body::value_type body;
  body.open(reply.file.c_str(), beast::file_mode::scan, ec);
  if (ec) return send(handlers_.readFailure(500, "the stored object could not be read"), false);
  auto res = std::make_shared<bhttp::response<bhttp::file_body>>(
      std::piecewise_construct, std::make_tuple(std::move(body)),
      std::make_tuple(reply.head.result(), reply.head.version()));
  for (const auto& field : reply.head) res->set(field.name_string(), field.value());
  res->keep_alive(keepAlive);
  res->prepare_payload();
  beast::get_lowest_layer(stream_).expires_after(std::chrono::minutes(30));
  bhttp::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
    if (ec || !keepAlive) return self->close();
    self->read();
  });
}

}  // namespace ledgrove::http::detail
