#pragma once
// An upload as the object path takes it, whoever keeps the bytes: the record files'
// storage and the scans awaiting text recognition both admit a PUT on its header, take
// its body through a part file, and then judge it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "storage/presign.h"

namespace ledgrove::svc {

// What the storage needs of an incoming request, taken from its header.
struct ObjectRequestHead {
  std::string method;  // "PUT", "GET", "HEAD"
  std::string target;  // path and query as received
  std::string contentType;
  std::optional<std::string> checksum;  // x-amz-checksum-sha256
  std::optional<std::uint64_t> contentLength;
};

struct ObjectAnswer {
  unsigned status = 200;
  std::string body;
  std::filesystem::path file;  // when set, the body is this file's bytes, streamed from disk
  std::vector<std::pair<std::string, std::string>> headers;
};

// An upload admitted on its header; its body goes to `temp` before it is judged.
struct PendingPut {
  ObjectGrant grant;
  std::string tenant;
  std::string fileId;
  std::optional<std::string> checksum;
  std::filesystem::path temp;
  std::uint64_t limit = 0;
};

class UploadSink {
 public:
  virtual ~UploadSink() = default;
  // The pending upload, or the refusal to answer with at once.
  virtual std::variant<ObjectAnswer, PendingPut> admitPut(const ObjectRequestHead& head, std::int64_t now) = 0;
  // Judges the body that arrived in the part file.
  virtual ObjectAnswer finishPut(const PendingPut& put) = 0;
  // The body did not arrive whole: the part file goes.
  virtual void abandon(const PendingPut& put) const = 0;
};

}  // namespace ledgrove::svc
