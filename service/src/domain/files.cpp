/*
 * Registers the operations that keep custody records for files and hand out expiring addresses for
 * their bytes in object storage. A record starts out pending, takes its bytes through a PUT
 * address, and can be discarded while it is still pending. createFileNode has to come first,
 * because the storage key is built from the record's id and the upload address is bound to the
 * values saved there. Creating and discarding a record also write an audit event.
 */
#include "domain/files.h"

#include "core/error.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace {

constexpr const char* kPending = "internal_pending_review";

std::string actorOf(const Principal& p) { return "user:" + (p.username.empty() ? p.sub : p.username); }

// type/subtype of token characters, optionally with parameters; nothing that could
// break out of the Content-Type header it will be bound to.
bool plausibleContentType(const std::string& t) {
  if (t.empty() || t.size() > 255) return false;
  auto slash = t.find('/');
  // The first slash needs a character on each side: "a/b" passes, while "/b", "a/" and "ab" do
  // not.
  if (slash == std::string::npos || slash == 0 || slash + 1 >= t.size()) return false;
  // Spaces and semicolons pass, so "text/plain; charset=utf-8" is accepted; line breaks, other
  // control characters and non-ASCII bytes are refused.
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7f || c >= 0x80) return false;
  return true;
}

// Accepts lower case only, so createFileNode lowers the hash before asking. getFileUploadUrl asks
// again before it decodes the stored value.
bool isSha256Hex(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Expects checked hex, since std::stoi throws on a pair that does not start with a digit. 64
// digits give 32 bytes; "0a" becomes the byte 10.
std::string hexToBytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Looks the file up under the caller's tenant and turns an empty result into notFound, so handlers
// can use the row without a check of their own.
Json requireFile(const CallContext& call, const std::string& id) {
  auto row = call.store.get(*call.model.model("FileNode"), call.principal.tenantId, id);
  if (!row) throw notFound("FileNode " + id);
  return *row;
}

// Expects a stored row: at() throws when there is no id. The request and work order ids are copied
// only when the file has them.
void audit(const CallContext& call, const std::string& type, const Json& file, Json payload) {
  Json e = {{"type", type}, {"occurredAt", isoNow()}, {"actor", actorOf(call.principal)},
            {"fileNodeId", file.at("id")}, {"payloadJson", payload.dump()}};
  if (file.contains("requestId")) e["requestId"] = file["requestId"];
  if (file.contains("workOrderId")) e["workOrderId"] = file["workOrderId"];
  call.store.insertRaw(*call.model.model("Event"), call.principal.tenantId, std::move(e));
}

}  // namespace

void registerFileHandlers(OperationRegistry& registry, ObjectStorage& storage) {
  // A custody record for bytes about to be uploaded; the bytes follow through getFileUploadUrl.
  registry.add("createFileNode", [](const CallContext& call) -> Json {
    const std::string& tenant = call.principal.tenantId;
    const std::string requestId = call.args.value("requestId", "");
    if (!call.store.get(*call.model.model("Request"), tenant, requestId)) throw notFound("Request " + requestId);
    Json fields = {{"requestId", requestId}, {"state", kPending}, {"uploadedBy", actorOf(call.principal)}};
    if (auto wo = call.args.find("workOrderId"); wo != call.args.end() && !wo->is_null()) {
      auto order = call.store.get(*call.model.model("WorkOrder"), tenant, wo->get<std::string>());
      if (!order) throw notFound("WorkOrder " + wo->get<std::string>());
      // Being in the same tenant is not enough. A work order of another request would tie the file
      // to two requests at once.
      if (order->value("requestId", "") != requestId) throw badInput("the work order belongs to another request");
      fields["workOrderId"] = *wo;
    }
    std::string name = call.args.value("name", "");
    // For " a.pdf " this gives a = 1 and b = 5, hence five characters. A blank name gives npos,
    // becomes empty and is refused below.
    auto a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
    name = a == std::string::npos ? "" : name.substr(a, b - a + 1);
    // The limit of 1024 counts bytes, so a name in a non-Latin script reaches it with fewer
    // characters.
    if (name.empty() || name.size() > 1024 || !isValidUtf8(name)) throw badInput("a file needs a name");
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7f) throw badInput("the file name holds control characters");
    fields["name"] = name;
    // A missing size reads as -1 and is refused like any negative one; 0 is accepted.
    const std::int64_t size = call.args.value("size", std::int64_t(-1));
    if (size < 0) throw badInput("size must not be negative");
    // The sign test has to come first: cast to unsigned, -1 would be a huge number and be reported
    // as too large.
    if (std::uint64_t(size) > ObjectStorage::kMaxObjectBytes) throw badInput("files larger than 512 MiB are not accepted");
    fields["size"] = size;
    if (auto ct = call.args.find("contentType"); ct != call.args.end() && !ct->is_null()) {
      const std::string type = ct->get<std::string>();
      if (!type.empty()) {
        if (!plausibleContentType(type)) throw badInput("contentType is not a content type");
        fields["contentType"] = type;
      }
    }
    if (auto h = call.args.find("contentHash"); h != call.args.end() && !h->is_null()) {
      // Lowered before the test, so upper-case hex is accepted and the record holds the one form
      // that isSha256Hex recognises later.
      const std::string hash = lower(h->get<std::string>());
      if (!isSha256Hex(hash)) throw badInput("contentHash must be a SHA-256 in hex");
      fields["contentHash"] = hash;
    }
    if (auto ch = call.args.find("channel"); ch != call.args.end() && !ch->is_null()) {
      // external links and containers are the service's own records
      if (*ch != "email") throw badInput("channel may only be 'email' here");
      fields["channel"] = *ch;
    }
    Json row = call.store.insertRaw(*call.model.model("FileNode"), tenant, std::move(fields));
    audit(call, "file.uploaded", row, {{"name", row["name"]}, {"size", row["size"]}});
    return row;
  });

  // One PUT address for a pending record's bytes, bound to its type, size and hash.
  registry.add("getFileUploadUrl", [&storage](const CallContext& call) -> Json {
    const std::string id = call.args.value("fileNodeId", "");
    Json file = requireFile(call, id);
    // A record without a state counts as pending, here and in transitionFileNode.
    if (file.value("state", kPending) != kPending) throw badInput("only a file pending review takes an upload");
    ObjectGrant g;
    g.method = "PUT";
    g.key = ObjectStorage::fileKey(call.principal.tenantId, id);
    // Once an object exists under the key, no further upload address is handed out for this file.
    if (storage.find(g.key)) throw badInput("this file's bytes are already stored");
    g.contentType = file.value("contentType", "");
    if (file.contains("size") && file["size"].is_number_integer()) g.size = file["size"].get<std::uint64_t>();
    Json out = Json::object();
    // The record keeps the hash as hex, but the grant carries the raw 32 bytes in base64. The same
    // text goes back to the caller; without a usable hash both are left out.
    if (isSha256Hex(file.value("contentHash", ""))) {
      g.checksum = base64Encode(hexToBytes(file["contentHash"].get<std::string>()));
      out["checksumSha256"] = g.checksum;
    }
    g.expires = unixNow() + ObjectStorage::kUploadSeconds;
    out["url"] = storage.address(g);
    out["expiresIn"] = ObjectStorage::kUploadSeconds;
    return out;
  });

  // Download addresses; previews (rendered, watermarked) are not made by this service yet.
  registry.add("getFileRenderUrl", [&storage](const CallContext& call) -> Json {
    const std::string id = call.args.value("fileNodeId", "");
    const std::string kind = call.args.value("renderKind", "preview");
    Json file = requireFile(call, id);
    // A preview request gets a warning as a normal answer, not an error. It comes after
    // requireFile, so an unknown id still fails.
    if (kind == "preview") return {{"warning", "preview-unavailable"}};
    if (kind != "download") throw badInput("renderKind must be preview or download");
    if (file.value("state", "") == "discarded") throw badInput("file was discarded — no content to open");
    ObjectGrant g;
    g.method = "GET";
    g.key = ObjectStorage::fileKey(call.principal.tenantId, id);
    // A record can exist without bytes, between createFileNode and the upload, so storage is asked
    // before an address is made.
    auto stored = storage.find(g.key);
    if (!stored) throw badInput("no stored bytes to open");
    g.contentType = file.value("contentType", "application/octet-stream");
    g.filename = file.value("name", id);
    g.expires = unixNow() + ObjectStorage::kDownloadSeconds;
    return {{"url", storage.address(g)},
            {"contentType", g.contentType},
            {"watermarked", false},
            {"expiresIn", ObjectStorage::kDownloadSeconds}};
  });

  // For now only the discard that undoes a failed upload; review dispositions come later.
  registry.add("transitionFileNode", [](const CallContext& call) -> Json {
    const std::string id = call.args.value("fileId", "");
    const std::string expected = call.args.value("expectedState", "");
    const std::string to = call.args.value("to", "");
    if (to != "discarded")
      throw ServiceError(ErrorKind::BadInput,
                         "transitionFileNode to '" + to + "' is not available in this service yet; only 'discarded' is",
                         "NotImplemented");
    Json file = requireFile(call, id);
    const std::string current = file.value("state", kPending);
    // The caller names the state it last saw. For a file already discarded, expecting the pending
    // state gives a conflict, while expecting "discarded" passes here and is refused by the next
    // test.
    if (current != expected) throw conflict("file " + id + " is " + current + ", not " + expected);
    if (current != kPending) throw badInput("only a file pending review can be discarded");
    if (file.value("legalHold", false)) throw badInput("under legal hold — destructive changes are frozen");
    const std::string now = isoNow();
    // The write carries the state read above as its condition, so a change made by someone else
    // since that read is not overwritten.
    Json changed = call.store.update(
        *call.model.model("FileNode"), call.principal.tenantId,
        {{"id", id}, {"state", "discarded"}, {"decidedBy", actorOf(call.principal)}, {"decidedAt", now}},
        {{"state", {{"eq", current}}}});
    audit(call, "file.discarded", changed, {{"from", current}});
    return {{"id", id}, {"state", "discarded"}};
  });
}

}  // namespace ledgrove::svc
