// The one upload address of a letterhead or portal image. The image has no custody
// record: it is public by design (the portal shows it), so its stored copy is read at
// a fixed public address while only an administrator may put one there.
#include <array>
#include <string_view>

#include "core/error.h"
#include "core/util.h"
#include "ops/admin/handlers.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

constexpr std::array<std::string_view, 3> kKinds{"letterhead-logo", "portal-logo", "portal-header"};

const char* extensionOf(const std::string& contentType) {
  if (contentType == "image/png") return "png";
  if (contentType == "image/jpeg") return "jpg";
  if (contentType == "image/webp") return "webp";
  if (contentType == "image/gif") return "gif";
  if (contentType == "image/svg+xml") return "svg";
  return nullptr;
}

}  // namespace

Json getBrandingUploadUrl(Call& call) {
  const std::string kind = call.args.string("kind");
  bool known = false;
  for (auto k : kKinds) known = known || k == kind;
  if (!known) throw badInput("unknown branding asset kind");
  const std::string contentType = lowerTrim(call.args.string("contentType"));
  const char* ext = extensionOf(contentType);
  if (!ext) throw badInput("unsupported image type (PNG, JPEG, WebP, GIF, or SVG only)");
  const Json size = call.args.raw("size");
  if (!size.is_number()) throw badInput("missing or invalid file size");
  const double bytes = size.get<double>();
  if (bytes <= 0) throw badInput("file is empty");
  if (bytes > double(ObjectStorage::kMaxBrandImageBytes)) throw badInput("image exceeds the 5 MiB limit");
  if (bytes != double(std::uint64_t(bytes))) throw badInput("missing or invalid file size");

  ObjectStorage& storage = call.deps.objects;
  ObjectGrant g;
  g.method = "PUT";
  g.key = ObjectStorage::brandingKey(call.tenant(), kind + "-" + hexEncode(randomBytes(12)) + "." + ext);
  g.contentType = contentType;
  g.size = std::uint64_t(bytes);
  g.expires = call.unixNow() + ObjectStorage::kUploadSeconds;
  return {{"url", storage.address(g)}, {"publicUrl", storage.publicAddress(g.key)}, {"key", g.key}, {"contentType", contentType},
          {"size", *g.size},           {"expiresIn", ObjectStorage::kUploadSeconds}};
}

}  // namespace ledgrove::svc
