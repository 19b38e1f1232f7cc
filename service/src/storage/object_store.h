#pragma once
// The stand-in object storage: bytes of record files in the data directory, reached
// only through pre-signed addresses the service issues. It knows nothing of HTTP
// framing; the service adapts these answers to its responses.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/introspection.h"
#include "storage/presign.h"
#include "storage/upload_sink.h"
#include "store/model_store.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

// tenant/<tenant>/<area>/<item>: the key shapes this storage issues. False for any other.
bool splitTenantKey(std::string_view key, std::string_view area, std::string& tenant, std::string& item);

// A refused object request: the status and a JSON body with the code and message.
ObjectAnswer objectRefusal(unsigned status, const std::string& code, const std::string& message);

struct StoredObject {
  std::filesystem::path file;
  std::uint64_t size = 0;
  std::string sha256Hex;
  std::string contentType;
};

class ObjectStorage : public UploadSink {
 public:
  // 512 MiB: larger than any record file an agency uploads through the desk, small
  // enough that a stray client cannot fill the disk with one request.
  static constexpr std::uint64_t kMaxObjectBytes = 512ull << 20;
  static constexpr std::string_view kPathPrefix = "/objects/";
  static constexpr std::int64_t kUploadSeconds = 900;
  static constexpr std::int64_t kDownloadSeconds = 300;
  // letterhead and portal images: small pictures, read by anyone at their public address
  static constexpr std::uint64_t kMaxBrandImageBytes = 5ull << 20;

  ObjectStorage(const std::filesystem::path& dataRoot, ConnectionPool& pool, ModelStore& store, const Introspection& model);

  // The origin addresses are issued under, e.g. https://127.0.0.1:8443.
  void setOrigin(std::string origin) { origin_ = std::move(origin); }
  static bool isObjectPath(std::string_view target);

  static std::string fileKey(const std::string& tenant, const std::string& fileId);
  std::string address(const ObjectGrant& grant) const;
  // tenant/<tenant>/branding/<name>: an image that has no custody record.
  static std::string brandingKey(const std::string& tenant, const std::string& name);
  // The lasting unsigned address a branding image is read at.
  std::string publicAddress(const std::string& key) const;
  std::optional<StoredObject> find(const std::string& key);

  std::variant<ObjectAnswer, PendingPut> admitPut(const ObjectRequestHead& head, std::int64_t now) override;
  ObjectAnswer finishPut(const PendingPut& put) override;
  void abandon(const PendingPut& put) const override;
  ObjectAnswer get(const ObjectRequestHead& head, std::int64_t now);
  // A branding image at its public address: no signature, pictures only.
  ObjectAnswer getBranding(const std::string& key, const std::string& method);

  // Told of every record file whose bytes were stored (the virus check and text keeping).
  using StoredHook = std::function<void(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file)>;
  void setStoredHook(StoredHook hook) { storedHook_ = std::move(hook); }
  // Keeps a review copy drawn from a file (served inline, as the grant's type) and returns
  // its key; copies older than an hour are dropped as new ones come.
  std::string storePreview(const std::string& tenant, const std::string& fileId, const std::string& bytes,
                           const std::string& contentType);
  // Stamped copies kept with a release package, one per file and recipient, so later
  // openings reuse the copy instead of stamping again. `recipientTag` and `sourceTag` are
  // key-safe; a copy of a changed source (another `sourceTag`) replaces the old one.
  static std::string keptReleaseCopyKey(const std::string& tenant, const std::string& fileId, const std::string& releaseId,
                                        const std::string& recipientTag, const std::string& sourceTag);
  void keepReleaseCopy(const std::string& tenant, const std::string& key, const std::string& bytes,
                       const std::string& contentType);
  const std::string& origin() const { return origin_; }

  // Deletes the record file's bytes and every copy drawn from them (previews, stamped
  // release copies); the bytes freed.
  std::uint64_t dropFileBytes(const std::string& tenant, const std::string& fileId);

  // A fresh part file in the storage's own area, for bytes the service makes itself.
  std::filesystem::path newPartFile() const;
  // Keeps the bytes in `part` (moved in) as record file `fileId`, as an upload would be kept.
  void keepFile(const std::string& tenant, const std::string& fileId, const std::filesystem::path& part, std::uint64_t size,
                const std::string& sha256Hex, const std::string& contentType);

  const UrlSigner& signer() const { return signer_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  UrlSigner signer_;
  ConnectionPool& pool_;
  ModelStore& store_;
  const Introspection& model_;
  std::string storeCopy(const char* area, const std::string& tenant, const std::string& fileId, const std::string& bytes,
                        const std::string& contentType);

  std::string origin_;
  StoredHook storedHook_;
};

std::string loadOrCreateObjectKey(const std::filesystem::path& keysDir);

}  // namespace ledgrove::svc
