// The pre-signed addresses of a record's bytes: one upload, short-lived downloads.
#include "core/error.h"
#include "core/util.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

std::string hexToBytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// One PUT address for a pending record's bytes, bound to its type, size and hash.
Json getFileUploadUrl(Call& call) {
  ObjectStorage& storage = call.deps.objects;
  const std::string id = call.args.string("fileNodeId");
  Json file = call.requireRow("FileNode", id);
  requireUploadInto(call, fileWorkOrder(call, file));
  if (file.value("state", kPendingReview) != kPendingReview) throw badInput("only a file pending review takes an upload");
  ObjectGrant g;
  g.method = "PUT";
  g.key = ObjectStorage::fileKey(call.tenant(), id);
  if (storage.find(g.key)) throw badInput("this file's bytes are already stored");
  g.contentType = file.value("contentType", "");
  if (file.contains("size") && file["size"].is_number_integer()) g.size = file["size"].get<std::uint64_t>();
  Json out = Json::object();
  if (isSha256Hex(file.value("contentHash", ""))) {
    g.checksum = base64Encode(hexToBytes(file["contentHash"].get<std::string>()));
    out["checksumSha256"] = g.checksum;
  }
  g.expires = call.unixNow() + ObjectStorage::kUploadSeconds;
  out["url"] = storage.address(g);
  out["expiresIn"] = ObjectStorage::kUploadSeconds;
  return out;
}

// Download addresses; previews (rendered, watermarked) are not made by this service yet.
Json getFileRenderUrl(Call& call) {
  ObjectStorage& storage = call.deps.objects;
  const std::string id = call.args.string("fileNodeId");
  const std::string kind = call.args.string("renderKind", "preview");
  Json file = call.requireRow("FileNode", id);
  requireFileReach(call, file);
  if (kind == "preview") return {{"warning", "preview-unavailable"}};
  if (kind != "download") throw badInput("renderKind must be preview or download");
  if (file.value("state", "") == "discarded") throw badInput("file was discarded — no content to open");
  ObjectGrant g;
  g.method = "GET";
  g.key = ObjectStorage::fileKey(call.tenant(), id);
  auto stored = storage.find(g.key);
  if (!stored) throw badInput("no stored bytes to open");
  g.contentType = file.value("contentType", "application/octet-stream");
  g.filename = file.value("name", id);
  g.expires = call.unixNow() + ObjectStorage::kDownloadSeconds;
  return {{"url", storage.address(g)},
          {"contentType", g.contentType},
          {"watermarked", false},
          {"expiresIn", ObjectStorage::kDownloadSeconds}};
}

}  // namespace ledgrove::svc
