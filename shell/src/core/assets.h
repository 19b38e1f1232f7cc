// Serving the embedded front end: from a request address to the bytes and headers.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "asset_table.h"

namespace ledgrove::shell {

struct ResolvedAsset {
  std::string key;    // the served name: the key that was found, not the requested path
  std::string bytes;  // decompressed
};

struct AssetError {
  std::string message;
};

// The request path (after the origin, query and fragment removed) to the entry to serve.
std::variant<ResolvedAsset, AssetError> resolveAssetPath(const context::AssetTable& table, std::string_view path);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or cut sequences).
bool isValidUtf8(std::string_view text);

// Percent-decoding where byte sequences that are not valid UTF-8 become U+FFFD.
std::string percentDecodeUtf8(std::string_view text);

// Content type from the served bytes, then the requested path's extension.
std::string contentTypeFor(std::string_view bytes, std::string_view requestedPath);

struct AssetResponse {
  int status;
  std::string contentType;
  std::string accessControlAllowOrigin;
  std::string body;
};

// One request to the private origin, answered whatever its method.
AssetResponse serveAsset(const context::AssetTable& table, std::string_view address, std::string_view origin);

}  // namespace ledgrove::shell
