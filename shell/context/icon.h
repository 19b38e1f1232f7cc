#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ledgrove::context {

struct WindowIcon {
  static constexpr int kSize = 32;
  std::array<std::uint8_t, kSize * kSize * 4> rgba;  // 8-bit RGBA, row-major, not compressed
};

// The application's default window icon, also the tray icon.
const WindowIcon& defaultWindowIcon();

// The same picture drawn at `size` pixels square, 8-bit RGBA row by row: the installed
// application's icons at the desktop's standard sizes. At 32 it is the window icon.
std::vector<std::uint8_t> renderIcon(int size);

}  // namespace ledgrove::context
