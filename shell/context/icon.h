#pragma once

#include <array>
#include <cstdint>

namespace ledgrove::context {

struct WindowIcon {
    static constexpr int kSize = 32;
    std::array<std::uint8_t, kSize * kSize * 4> rgba;  // 8-bit RGBA, row-major, not compressed
};

// The application's default window icon, also the tray icon.
const WindowIcon& defaultWindowIcon();

}  // namespace ledgrove::context
