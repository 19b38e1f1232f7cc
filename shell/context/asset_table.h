// The front end's build output, Brotli-compressed into the executable. The keys form a
// perfect-hash map generated at build time: one lookup is one hash and one key compare.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ledgrove::context {

struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-….js"
  std::span<const unsigned char> compressed;
  std::size_t servedSize;  // size after decompression
};

struct AssetTable {
  const AssetEntry* (*find)(std::string_view key);
  std::span<const AssetEntry> entries;
};

}  // namespace ledgrove::context
