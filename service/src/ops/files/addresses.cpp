// The pre-signed addresses of a record's bytes: one upload, short-lived downloads.
#include "content/document_render.h"
#include "content/file_content.h"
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
  // a blacked-out copy's bytes come from whoever may make one; other files from their uploaders
  const bool copy = file.contains("pairedOriginalId") && file["pairedOriginalId"].is_string();
  if (copy)
    call.requireAnyRole({"reviewer", "rao"});
  else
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

// The viewer as the stamp names them: their member name or e-mail, else their user name.
std::string viewerName(const Call& call) {
  PageRequest page;
  page.keyEquals = {{"userId", call.principal.sub}};
  page.limit = 1;
  for (const Json& m : call.store().list(call.model("Membership"), call.tenant(), page).rows) {
    for (const char* field : {"displayName", "email"})
      if (auto it = m.find(field); it != m.end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
  }
  return call.principal.username.empty() ? call.principal.sub : call.principal.username;
}

// A short-lived address of a file: a download of the bytes as stored, or for a preview a
// copy stamped with who is looking, when and from where (PDFs and pictures, and the kept
// text of text files, message bodies and office documents).
Json getFileRenderUrl(Call& call) {
  ObjectStorage& storage = call.deps.objects;
  const std::string id = call.args.string("fileNodeId");
  const std::string kind = call.args.string("renderKind", "preview");
  if (kind != "preview" && kind != "download") throw badInput("renderKind must be preview or download");
  Json file = call.requireRow("FileNode", id);
  requireFileReach(call, file);
  if (file.value("state", "") == "discarded") throw badInput("file was discarded — no content to open");
  const std::string key = ObjectStorage::fileKey(call.tenant(), id);
  auto stored = storage.find(key);
  if (!stored) throw badInput("no stored bytes to open");
  const std::string scan = scanRefusal(file);
  // an infected or unchecked file is never handed out; a pending one is still downloaded
  if (!scan.empty() && file.value("scanState", "") != "pending") throw badInput(scan);
  const std::string contentType = file.value("contentType", "application/octet-stream");
  ObjectGrant g;
  g.method = "GET";
  g.expires = call.unixNow() + ObjectStorage::kDownloadSeconds;
  g.filename = file.value("name", id);
  const Json subjects = fileSubjects(file);
  if (kind == "download") {
    g.key = key;
    g.contentType = contentType;
    call.write([&] { call.audit("file.downloaded", file.value("requestId", ""), {{"name", g.filename}}, subjects); });
    return {{"url", storage.address(g)},
            {"contentType", g.contentType},
            {"watermarked", false},
            {"expiresIn", ObjectStorage::kDownloadSeconds}};
  }
  if (!scan.empty()) throw badInput(scan);
  bool isPdf = false;
  std::optional<std::string> copy;
  const std::string stamp = "Review copy - " + viewerName(call) + " - " + call.now() + " - " +
                            (call.principal.peer.empty() ? "address unknown" : call.principal.peer);
  if (stampable(baseType(contentType), isPdf)) {
    copy = stampedPreviewPng(stored->file, isPdf, stamp);
  } else if (call.deps.content) {
    // text, message bodies and office documents are shown as the text kept of them
    const auto text = call.deps.content->text(call.tenant(), id);
    if (text && text->find_first_not_of(" \t\r\n\f") != std::string::npos) copy = stampedTextPreviewPng(*text, stamp);
  }
  if (!copy) return {{"warning", "preview-unavailable"}};
  g.key = storage.storePreview(call.tenant(), id, *copy, "image/png");
  g.contentType = "image/png";
  g.filename = g.filename + ".png";
  call.write([&] {
    call.audit("file.viewed", file.value("requestId", ""), {{"name", file.value("name", id)}, {"watermark", stamp}}, subjects);
  });
  return {{"url", storage.address(g)},
          {"contentType", "image/png"},
          {"watermarked", true},
          {"expiresIn", ObjectStorage::kDownloadSeconds}};
}

}  // namespace ledgrove::svc
