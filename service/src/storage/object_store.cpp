/*
 * Keeps uploaded and generated files on disk under random names, with a row for each in the SQLite
 * table objects, keyed by address. For an upload, admitPut judges the request head against its
 * signed grant, the body goes to the part file named in PendingPut, and finishPut checks the
 * bytes, moves them from tmp to data and inserts the row. get answers signed downloads and passes
 * unsigned branding addresses to getBranding. Previews, releases and packages share the table, so
 * the area segment of a key decides how an object is served and when it is removed.
 */
#include "storage/object_store.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "core/error.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace fs = std::filesystem;

ObjectAnswer objectRefusal(unsigned status, const std::string& code, const std::string& message) {
  ObjectAnswer a;
  a.status = status;
  a.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
  a.body = nlohmann::json{{"code", code}, {"message", message}}.dump();
  return a;
}

// With area "files", "tenant/t1/files/f9" gives tenant t1 and item f9. The outputs count only when
// the result is true: tenant is written before the area is compared, and an item with a further
// slash is written and then refused.
bool splitTenantKey(std::string_view key, std::string_view area, std::string& tenant, std::string& item) {
  constexpr std::string_view head = "tenant/";
  if (key.substr(0, head.size()) != head) return false;
  std::string_view rest = key.substr(head.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  tenant = std::string(rest.substr(0, slash));
  rest = rest.substr(slash + 1);
  // The first comparison proves that rest is at least as long as the area, so the second substr
  // cannot throw. Asking for the slash keeps an area such as "filesystem" from passing as "files".
  if (rest.substr(0, area.size()) != area || rest.substr(area.size(), 1) != "/") return false;
  item = std::string(rest.substr(area.size() + 1));
  return !tenant.empty() && !item.empty() && item.find('/') == std::string::npos;
}

namespace {

// Control bytes, CR and LF among them, could end a header line early. Bytes are read as unsigned,
// so UTF-8 above 0x7f passes.
bool headerSafe(std::string_view v) {
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Lets unique_ptr free the digest context on the early returns of hashFile as well.
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Size and SHA-256 of a file, read in chunks so a large upload is never held in memory.
std::optional<std::pair<std::uint64_t, std::string>> hashFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> buf(1 << 20);
  std::uint64_t total = 0;
  // The last, short read sets the stream's fail state but gcount still reports its bytes, so they
  // are hashed before the loop ends. A file of 1.5 MiB is read as 1048576 and then 524288 bytes;
  // one of exactly 1 MiB ends through the zero count.
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    auto n = in.gcount();
    if (n <= 0) break;
    total += std::uint64_t(n);
    EVP_DigestUpdate(ctx.get(), buf.data(), std::size_t(n));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return std::nullopt;
  // The digest is returned as raw bytes, because finishPut needs it both as base64 and as hex.
  return std::make_pair(total, std::string(reinterpret_cast<char*>(md), len));
}

// Works byte by byte, so in the default locale "résumé.pdf" in UTF-8 becomes "r__sum__.pdf".
// Quotes and backslashes are replaced too, so the result can stand inside a quoted header value.
std::string asciiFallback(const std::string& name) {
  std::string out;
  for (unsigned char c : name) out += (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ' ') ? char(c) : '_';
  return out.empty() ? "file" : out;
}

// The mode is set even when the directory exists already, which restores 0700 at each start.
// Parents created on the way keep the default mode.
void makePrivateDir(const fs::path& p) {
  fs::create_directories(p);
  ::chmod(p.c_str(), 0700);
}

}  // namespace

// A key file that is missing or shorter than 32 bytes is replaced. Addresses signed with an
// earlier key then stop verifying, so the file has to survive restarts.
std::string loadOrCreateObjectKey(const fs::path& keysDir) {
  const auto path = keysDir / "object-signing.key";
  if (auto k = readFile(path); k && k->size() >= 32) return *k;
  makePrivateDir(keysDir);
  std::string key = randomToken(32);
  writeSecretFile(path, key);
  return key;
}

ObjectStorage::ObjectStorage(const fs::path& dataRoot, ConnectionPool& pool, ModelStore& store, const Introspection& model)
    : root_(dataRoot / "objects"), signer_(loadOrCreateObjectKey(dataRoot / "keys")), pool_(pool), store_(store), model_(model) {
  makePrivateDir(root_);
  makePrivateDir(root_ / "tmp");
  makePrivateDir(root_ / "data");
  // a crash mid-upload leaves a part file behind; nothing refers to it
  std::error_code ec;
  // This empties tmp without asking who wrote there, so two running services must not share one
  // data root. Errors are ignored, and a file that cannot be removed does not stop the start.
  for (const auto& e : fs::directory_iterator(root_ / "tmp", ec)) fs::remove(e.path(), ec);
  auto db = pool_.acquire();
  // The primary key on key is what makes an address take one object; finishPut relies on it when
  // uploads race. The file column holds the bare random name, to which readers add the data
  // directory.
  db->exec(
      "CREATE TABLE IF NOT EXISTS objects (key TEXT PRIMARY KEY, tenantId TEXT NOT NULL, file TEXT NOT NULL, "
      "size INTEGER NOT NULL, sha256 TEXT NOT NULL, contentType TEXT, storedAt TEXT NOT NULL)");
}

bool ObjectStorage::isObjectPath(std::string_view target) { return target.substr(0, kPathPrefix.size()) == kPathPrefix; }

// The id becomes part of the address, so one that does not form a valid object key is refused with
// badInput before anything is stored under it.
std::string ObjectStorage::fileKey(const std::string& tenant, const std::string& fileId) {
  std::string key = "tenant/" + tenant + "/files/" + fileId;
  if (!isValidObjectKey(key)) throw badInput("file " + fileId + " cannot be given a storage address");
  return key;
}

std::string ObjectStorage::brandingKey(const std::string& tenant, const std::string& name) {
  std::string key = "tenant/" + tenant + "/branding/" + name;
  if (!isValidObjectKey(key)) throw badInput("the image cannot be given a storage address");
  return key;
}

// Carries no query, and that absence is what makes get treat the address as public branding.
std::string ObjectStorage::publicAddress(const std::string& key) const { return origin_ + std::string(kPathPrefix) + key; }

std::string ObjectStorage::address(const ObjectGrant& grant) const {
  return origin_ + std::string(kPathPrefix) + grant.key + "?" + signer_.query(grant);
}

// Only the row is looked up; whether the file is still on disk is tested by the callers that serve
// it. A null content type is left empty.
std::optional<StoredObject> ObjectStorage::find(const std::string& key) {
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT file, size, sha256, contentType FROM objects WHERE key = ?");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  StoredObject o;
  o.file = root_ / "data" / st.text(0);
  o.size = std::uint64_t(st.int64(1));
  o.sha256Hex = st.text(2);
  auto ct = st.column(3);
  if (auto* s = std::get_if<std::string>(&ct)) o.contentType = *s;
  return o;
}

// Judges an upload by its head alone, before the body is stored. Success creates nothing on disk:
// the result names a part file for the caller to fill and carries what finishPut needs to check
// it.
std::variant<ObjectAnswer, PendingPut> ObjectStorage::admitPut(const ObjectRequestHead& head, std::int64_t now) {
  const auto q = head.target.find('?');
  // Without a question mark q is npos, and substr then takes the whole target as the path.
  const std::string path = head.target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : head.target.substr(q + 1);
  if (!isObjectPath(path)) return objectRefusal(404, "NoSuchKey", "not an object address");
  const std::string key = path.substr(kPathPrefix.size());
  // The signature is checked before the database is consulted, so a request without a valid
  // address is not told whether an object or file record exists.
  GrantCheck check = signer_.verify("PUT", key, query, now);
  switch (check.verdict) {
    case GrantVerdict::Ok: break;
    case GrantVerdict::Expired: return objectRefusal(403, "AccessDenied", "Request has expired");
    case GrantVerdict::WrongMethod: return objectRefusal(403, "AccessDenied", "the address was not issued for PUT");
    case GrantVerdict::Malformed:
    case GrantVerdict::BadSignature:
      return objectRefusal(403, "SignatureDoesNotMatch", "the address is not one this service issued");
  }
  PendingPut put;
  put.grant = check.grant;
  std::string image;
  // For a branding upload fileId stays empty, which later makes finishPut skip the stored hook.
  // The areas for previews, releases and packages are refused here, as the service writes those
  // itself.
  const bool branding = splitTenantKey(key, "branding", put.tenant, image);
  if (!branding && !splitTenantKey(key, "files", put.tenant, put.fileId))
    return objectRefusal(403, "AccessDenied", "not an upload address");
  // a branding address is issued only with its size and type bound
  if (branding && (!put.grant.size || put.grant.contentType.empty()))
    return objectRefusal(403, "AccessDenied", "not an upload address");
  const std::uint64_t limit = put.grant.size.value_or(kMaxObjectBytes);
  // A body without a declared length passes this block and is measured in finishPut. Too large is
  // tested first, so the inequality after it can only mean too short: with a granted size of 1000,
  // 1200 gives 413 and 800 gives 400.
  if (head.contentLength) {
    if (*head.contentLength > limit || *head.contentLength > kMaxObjectBytes)
      return objectRefusal(413, "EntityTooLarge", "the body is larger than the file's declared size or the 512 MiB limit");
    if (put.grant.size && *head.contentLength != *put.grant.size)
      return objectRefusal(400, "IncompleteBody", "the body is shorter than the file's declared size");
  }
  if (!put.grant.contentType.empty() && lowerTrim(head.contentType) != lowerTrim(put.grant.contentType))
    return objectRefusal(403, "SignatureDoesNotMatch", "Content-Type differs from the one the address was issued for");
  if (head.checksum) {
    // Base64 turns 32 bytes into 44 characters, padding included. Only the length is tested here;
    // a wrong value fails the comparison in finishPut.
    if (head.checksum->size() != 44) return objectRefusal(400, "InvalidDigest", "x-amz-checksum-sha256 is not a SHA-256");
    put.checksum = *head.checksum;
  }
  // put.checksum is an empty optional when the header was not sent, and that differs from any
  // string, so a grant with a checksum makes the header compulsory.
  if (!put.grant.checksum.empty() && put.checksum != put.grant.checksum)
    return objectRefusal(400, "BadDigest", "x-amz-checksum-sha256 differs from the checksum the address was issued for");
  // An early answer that spares the client the upload. Two uploads can both pass here, and the
  // insert in finishPut then settles which one stays.
  if (find(key)) return objectRefusal(409, "ObjectAlreadyStored", "this address has been used: an object is accepted once");
  // Branding images have no file record to consult, whereas a file upload needs one that exists
  // and has not been discarded.
  if (!branding) {
    const ModelDef* fileModel = model_.model("FileNode");
    auto row = store_.get(*fileModel, put.tenant, put.fileId);
    if (!row) return objectRefusal(404, "NoSuchKey", "the file record does not exist");
    if (row->value("state", "") == "discarded") return objectRefusal(409, "InvalidObjectState", "the file record was discarded");
  }
  // The random name keeps simultaneous uploads to one address from writing into the same part
  // file.
  put.temp = root_ / "tmp" / (hexEncode(randomBytes(16)) + ".part");
  put.limit = limit;
  return put;
}

// Uses the error_code form, so a part file that is already gone, or cannot be removed, raises
// nothing.
void ObjectStorage::abandon(const PendingPut& put) const {
  std::error_code ec;
  if (!put.temp.empty()) fs::remove(put.temp, ec);
}

// Checks the received bytes, moves them into place and only then records them, so a row never
// appears before its file. Refusals up to and including a failed rename also remove the part file.
ObjectAnswer ObjectStorage::finishPut(const PendingPut& put) {
  auto hashed = hashFile(put.temp);
  if (!hashed) {
    abandon(put);
    return objectRefusal(500, "InternalError", "the upload could not be read back");
  }
  const auto& [size, digest] = *hashed;
  const std::string sum = base64Encode(digest);
  auto refuse = [&](unsigned status, const char* code, const char* message) {
    abandon(put);
    return objectRefusal(status, code, message);
  };
  // The size is tested again on the real bytes, since admitPut saw only what the client declared,
  // or nothing at all.
  if (size > put.limit) return refuse(413, "EntityTooLarge", "the body is larger than allowed");
  if (put.grant.size && size != *put.grant.size)
    return refuse(400, "IncompleteBody", "the body size differs from the file's declared size");
  if (put.checksum && *put.checksum != sum) return refuse(400, "BadDigest", "the body does not match x-amz-checksum-sha256");
  if (!put.grant.checksum.empty() && put.grant.checksum != sum)
    return refuse(400, "BadDigest", "the body does not match the file's recorded hash");
  // The name on disk is random and unrelated to the key, so nothing from the request reaches the
  // path.
  const std::string name = hexEncode(randomBytes(16));
  const fs::path final = root_ / "data" / name;
  std::error_code ec;
  // tmp and data both lie under root_, and they must stay on one filesystem: a rename across
  // filesystems fails.
  fs::rename(put.temp, final, ec);
  if (ec) return refuse(500, "InternalError", "the upload could not be stored");
  // The connection belongs to this block and is let go at its end, so storedHook_ does not run
  // while this upload still holds one.
  try {
    auto db = pool_.acquire();
    auto st = db->prepare(
        "INSERT INTO objects (key, tenantId, file, size, sha256, contentType, storedAt) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bindAll({put.grant.key, put.tenant, name, std::int64_t(size), hexEncode(digest),
                put.grant.contentType.empty() ? SqlValue(nullptr) : SqlValue(put.grant.contentType), isoNow()});
    st.step();
  } catch (const SqliteError& e) {
    // The bytes have left tmp by now, so refuse would not find them; the file in data is removed
    // directly.
    fs::remove(final, ec);
    // two uploads raced on one address; the first to be recorded keeps it
    if ((e.code() & 0xff) == SQLITE_CONSTRAINT)
      return objectRefusal(409, "ObjectAlreadyStored", "this address has been used: an object is accepted once");
    // answered here: the upload's reply is sent from the connection's own handler
    std::cerr << "ledgrove-service: recording an upload failed: " << e.what() << "\n";
    return objectRefusal(500, "InternalError", "the upload could not be stored");
  }
  // Runs after the row is recorded, so the hook can already find the object. An exception from it
  // does not change the answer, and the client still gets a success.
  if (storedHook_ && !put.fileId.empty()) {
    try {
      storedHook_(put.tenant, put.fileId, final);
    } catch (const std::exception& e) {
      // the bytes are kept either way; the file stays `pending` and can be re-checked
      std::cerr << "ledgrove-service: checking an upload failed: " << e.what() << "\n";
    }
  }
  ObjectAnswer ok;
  // The same digest goes out twice, as quoted hex here and as base64 in the checksum header.
  ok.headers.push_back({"ETag", "\"" + hexEncode(digest) + "\""});
  ok.headers.push_back({"x-amz-checksum-sha256", sum});
  return ok;
}

// Serves without a signature, so the checks on the stored type are what limits the objects it
// gives out.
ObjectAnswer ObjectStorage::getBranding(const std::string& key, const std::string& method) {
  auto obj = find(key);
  // The conditional yields a temporary string, and binding it to a const reference keeps it alive
  // to the end of the function.
  const std::string& type = obj ? obj->contentType : std::string();
  // only the picture types an upload address is issued for are ever served from here
  if (!obj || type.rfind("image/", 0) != 0 || !headerSafe(type))
    return objectRefusal(404, "NoSuchKey", "no object is stored there");
  ObjectAnswer a;
  if (method != "HEAD") {
    std::error_code ec;
    if (!fs::is_regular_file(obj->file, ec)) return objectRefusal(500, "InternalError", "the stored object could not be read");
    a.file = obj->file;
  }
  a.headers.push_back({"Content-Type", type});
  a.headers.push_back({"X-Content-Type-Options", "nosniff"});
  // an SVG opened on its own must not run script in the service's origin
  a.headers.push_back({"Content-Security-Policy", "sandbox; default-src 'none'; style-src 'unsafe-inline'"});
  a.headers.push_back({"Cross-Origin-Resource-Policy", "cross-origin"});
  // One day, 24 × 3600 seconds. A branding address accepts a single upload, so a cached picture
  // does not go stale.
  a.headers.push_back({"Cache-Control", "public, max-age=86400, immutable"});
  a.headers.push_back({"ETag", "\"" + obj->sha256Hex + "\""});
  // A HEAD answer has no file attached, so its length is taken from the recorded size.
  if (method == "HEAD") a.headers.push_back({"Content-Length", std::to_string(obj->size)});
  return a;
}

// An address is resolved to its file record, and that record has the last word: a valid signature
// does not open a file that has been discarded or has no record.
ObjectAnswer ObjectStorage::get(const ObjectRequestHead& head, std::int64_t now) {
  const auto q = head.target.find('?');
  const std::string path = head.target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : head.target.substr(q + 1);
  // The path is taken to start with kPathPrefix, so callers test it with isObjectPath first; a
  // path shorter than the prefix would make substr throw.
  const std::string key = path.substr(kPathPrefix.size());
  std::string brandTenant, brandImage;
  // A branding key that does carry a query goes on to the signature check and, belonging to none
  // of the areas below, ends as not found.
  if (q == std::string::npos && splitTenantKey(key, "branding", brandTenant, brandImage)) return getBranding(key, head.method);
  // The method is fixed as GET even for a HEAD request, so one signed address serves both.
  GrantCheck check = signer_.verify("GET", key, query, now);
  switch (check.verdict) {
    case GrantVerdict::Ok: break;
    case GrantVerdict::Expired: return objectRefusal(403, "AccessDenied", "Request has expired");
    case GrantVerdict::WrongMethod: return objectRefusal(403, "AccessDenied", "the address was not issued for GET");
    default: return objectRefusal(403, "SignatureDoesNotMatch", "the address is not one this service issued");
  }
  auto obj = find(key);
  std::string tenant, fileId;
  bool preview = false;
  // Copies are keyed by the file's id followed by a dot, so their item has to be cut back to the
  // id. When no known area fits, fileId is cleared, as a failed split may have left something in
  // it.
  if (obj && !splitTenantKey(key, "files", tenant, fileId)) {
    if (splitTenantKey(key, "previews", tenant, fileId))
      preview = true;
    else if (!splitTenantKey(key, "releases", tenant, fileId) && !splitTenantKey(key, "packages", tenant, fileId))
      fileId.clear();
    // "f9.r3.ab-cd" is cut to "f9" at the first dot, which relies on file ids containing no dot.
    fileId = fileId.substr(0, fileId.find('.'));
  }
  if (!obj || fileId.empty()) return objectRefusal(404, "NoSuchKey", "no object is stored there");
  // Copies are tied to the same record as the file itself, so discarding it also closes their
  // addresses before they expire.
  auto row = store_.get(*model_.model("FileNode"), tenant, fileId);
  if (!row || row->value("state", "") == "discarded") return objectRefusal(404, "NoSuchKey", "no object is stored there");
  ObjectAnswer a;
  if (head.method != "HEAD") {
    std::error_code ec;
    if (!fs::is_regular_file(obj->file, ec)) return objectRefusal(500, "InternalError", "the stored object could not be read");
    a.file = obj->file;
  }
  // The type bound into the address goes before the stored one, and an empty or unprintable type
  // falls back to plain bytes.
  std::string type = !check.grant.contentType.empty() ? check.grant.contentType : obj->contentType;
  if (type.empty() || !headerSafe(type)) type = "application/octet-stream";
  const std::string name = check.grant.filename.empty() ? fileId : check.grant.filename;
  a.headers.push_back({"Content-Type", type});
  // a review copy opens in the preview frame; the file itself is only ever downloaded
  a.headers.push_back({"Content-Disposition", std::string(preview ? "inline" : "attachment") + "; filename=\"" +
                                                  asciiFallback(name) + "\"; filename*=UTF-8''" + percentEncode(name)});
  // the bytes are whatever a requester or a department sent: never let them run as a page
  a.headers.push_back({"X-Content-Type-Options", "nosniff"});
  // a review copy is a picture the browser shows in its own image page, which needs the picture itself
  a.headers.push_back({"Content-Security-Policy", preview
                                                      ? "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'"
                                                      : "sandbox; default-src 'none'"});
  // A cached copy could still be opened after the address expired or the file was discarded.
  a.headers.push_back({"Cache-Control", "private, no-store"});
  a.headers.push_back({"ETag", "\"" + obj->sha256Hex + "\""});
  if (head.method == "HEAD") a.headers.push_back({"Content-Length", std::to_string(obj->size)});
  return a;
}

// Removes the file's own object and its previews, releases and packages, and returns the sum of
// their recorded sizes. An id without stored objects gives 0.
std::uint64_t ObjectStorage::dropFileBytes(const std::string& tenant, const std::string& fileId) {
  std::vector<std::pair<std::string, std::string>> gone;
  std::uint64_t freed = 0;
  auto db = pool_.acquire();
  {
    // prefixes compared as ranges of text, so nothing in an id reads as a pattern and the
    // key's own index finds them (each prefix ends in '.', and '/' is the next character)
    auto st = db->prepare(
        "SELECT key, file, size FROM objects WHERE tenantId = ? AND (key = ? OR (key >= ? AND key < ?) OR (key >= ? AND key < ?)"
        " OR (key >= ? AND key < ?))");
    const std::string base = "tenant/" + tenant + "/";
    const std::string previews = base + "previews/" + fileId + ".", releases = base + "releases/" + fileId + ".",
                      packages = base + "packages/" + fileId + ".";
    // For f9 the range runs from "previews/f9." up to but not including "previews/f9/". It holds
    // "previews/f9.ab" but not "previews/f90.ab", since '0' sorts after '/'.
    auto after = [](std::string prefix) {
      prefix.back() = '/';
      return prefix;
    };
    st.bindAll(
        {tenant, base + "files/" + fileId, previews, after(previews), releases, after(releases), packages, after(packages)});
    while (st.step()) {
      gone.push_back({st.text(0), st.text(1)});
      freed += std::uint64_t(st.int64(2));
    }
  }
  // The rows were collected first, so nothing is deleted while the select is still stepping. A row
  // goes before its file: an interruption leaves a stray file rather than a row that points
  // nowhere.
  for (const auto& [key, file] : gone) {
    auto del = db->prepare("DELETE FROM objects WHERE key = ?");
    del.bind(1, key);
    del.step();
    std::error_code ec;
    fs::remove(root_ / "data" / file, ec);
  }
  return freed;
}

// Only makes up a path; the caller creates the file and passes it to keepFile. One left over is
// removed at the next start.
fs::path ObjectStorage::newPartFile() const { return root_ / "tmp" / (hexEncode(randomBytes(16)) + ".part"); }

// Records a finished part file under the file's address. Size and hash are stored as given, so the
// caller must have computed them from these bytes. Failures are thrown, including the constraint
// error when the address already holds an object.
void ObjectStorage::keepFile(const std::string& tenant, const std::string& fileId, const fs::path& part, std::uint64_t size,
                             const std::string& sha256Hex, const std::string& contentType) {
  // Building the key first means that an unusable id throws while the part file is still in place.
  const std::string key = fileKey(tenant, fileId);
  const std::string name = hexEncode(randomBytes(16));
  const fs::path final = root_ / "data" / name;
  fs::rename(part, final);
  try {
    auto db = pool_.acquire();
    auto st = db->prepare(
        "INSERT INTO objects (key, tenantId, file, size, sha256, contentType, storedAt) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bindAll({key, tenant, name, std::int64_t(size), sha256Hex, contentType.empty() ? SqlValue(nullptr) : SqlValue(contentType),
                isoNow()});
    st.step();
  } catch (...) {
    // The error_code form keeps a failed removal from replacing the exception that is passed on.
    // The part file is gone by this point, so a retry needs the bytes written anew.
    std::error_code ec;
    fs::remove(final, ec);
    throw;
  }
}

std::string ObjectStorage::storePreview(const std::string& tenant, const std::string& fileId, const std::string& bytes,
                                        const std::string& contentType) {
  return storeCopy("previews", tenant, fileId, bytes, contentType);
}

// Stores a generated copy under a fresh key and returns that key. Eight random bytes give a suffix
// of 16 hex characters, so repeated copies of one file do not collide.
std::string ObjectStorage::storeCopy(const char* area, const std::string& tenant, const std::string& fileId,
                                     const std::string& bytes, const std::string& contentType) {
  const std::string key = "tenant/" + tenant + "/" + area + "/" + fileId + "." + hexEncode(randomBytes(8));
  if (!isValidObjectKey(key)) throw badInput("file " + fileId + " cannot be given a preview address");
  const std::string name = hexEncode(randomBytes(16));
  writeFile(root_ / "data" / name, bytes);
  auto db = pool_.acquire();
  {
    // drawn copies outlive their addresses by far after an hour
    const std::string cutoff = isoAt(std::chrono::system_clock::now() - std::chrono::hours(1));
    // Old copies are cleared whenever a new one is stored, across tenants, so no separate timer is
    // needed. Packages match neither pattern and stay. storedAt is compared as text, which follows
    // time as long as isoNow and isoAt write the same format.
    auto old = db->prepare(
        "SELECT key, file FROM objects WHERE (key LIKE 'tenant/%/previews/%' OR key LIKE 'tenant/%/releases/%') AND storedAt < "
        "?");
    old.bind(1, cutoff);
    std::vector<std::pair<std::string, std::string>> gone;
    while (old.step()) gone.push_back({old.text(0), old.text(1)});
    for (const auto& [k, f] : gone) {
      std::error_code ec;
      // Here the file goes before its row: after an interruption the row is still past the cutoff,
      // and the next sweep finds it again.
      fs::remove(root_ / "data" / f, ec);
      auto del = db->prepare("DELETE FROM objects WHERE key = ?");
      del.bind(1, k);
      del.step();
    }
  }
  auto st =
      db->prepare("INSERT INTO objects (key, tenantId, file, size, sha256, contentType, storedAt) VALUES (?, ?, ?, ?, ?, ?, ?)");
  st.bindAll({key, tenant, name, std::int64_t(bytes.size()), std::string(), contentType, isoNow()});
  st.step();
  return key;
}

// File f9, release r3, recipient ab and source cd give "tenant/t1/packages/f9.r3.ab-cd". get and
// dropFileBytes rely on the dot after the file id, and keepReleaseCopy on the last dash, so the
// source tag must contain no dash.
std::string ObjectStorage::keptReleaseCopyKey(const std::string& tenant, const std::string& fileId, const std::string& releaseId,
                                              const std::string& recipientTag, const std::string& sourceTag) {
  const std::string key = "tenant/" + tenant + "/packages/" + fileId + "." + releaseId + "." + recipientTag + "-" + sourceTag;
  if (!isValidObjectKey(key)) throw badInput("file " + fileId + " cannot be given a release address");
  return key;
}

// Replaces whatever was kept for the same file, release and recipient. The exact key is removed as
// well, so keeping a copy again does not run into the primary key.
void ObjectStorage::keepReleaseCopy(const std::string& tenant, const std::string& key, const std::string& bytes,
                                    const std::string& contentType) {
  const std::string name = hexEncode(randomBytes(16));
  writeFile(root_ / "data" / name, bytes);
  // the same file's copy for this recipient drawn from other bytes is stale
  const std::string stale = key.substr(0, key.rfind('-') + 1);
  std::vector<std::string> gone;
  auto db = pool_.acquire();
  {
    // Compares the start of the key as plain text; with LIKE an underscore in an id would match
    // any character.
    auto old = db->prepare("SELECT key, file FROM objects WHERE substr(key, 1, ?) = ?");
    old.bindAll({std::int64_t(stale.size()), stale});
    while (old.step()) {
      std::error_code ec;
      fs::remove(root_ / "data" / old.text(1), ec);
      gone.push_back(old.text(0));
    }
  }
  // The deletes wait until the select above has gone out of scope, so the table does not change
  // under it.
  for (const std::string& k : gone) {
    auto del = db->prepare("DELETE FROM objects WHERE key = ?");
    del.bind(1, k);
    del.step();
  }
  auto st =
      db->prepare("INSERT INTO objects (key, tenantId, file, size, sha256, contentType, storedAt) VALUES (?, ?, ?, ?, ?, ?, ?)");
  // The hash is recorded with the copy, and get sends it as the ETag.
  st.bindAll({key, tenant, name, std::int64_t(bytes.size()), hexEncode(sha256(bytes)), contentType, isoNow()});
  st.step();
}

}  // namespace ledgrove::svc
