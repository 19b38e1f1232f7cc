#include "icon.h"

namespace ledgrove::context {
namespace {

struct Rgb {
  int r, g, b;
};
constexpr Rgb kPaper{0xf7, 0xf3, 0xec};
constexpr Rgb kNavy{0x1d, 0x3a, 0x5f};
constexpr Rgb kBrass{0x9a, 0x7b, 0x2d};
constexpr Rgb kWhite{0xff, 0xff, 0xff};

// The initial "L", on a 32-unit grid (x0, y0, x1, y1, exclusive ends).
constexpr bool inInitial(int x4, int y4) {
  // Coordinates are in quarter pixels.
  const bool stem = x4 >= 12 * 4 && x4 < 15 * 4 && y4 >= 9 * 4 && y4 < 23 * 4;
  const bool foot = x4 >= 12 * 4 && x4 < 21 * 4 && y4 >= 20 * 4 && y4 < 23 * 4;
  return stem || foot;
}

// Which colour a sub-sample falls in; distances are squared, in quarter pixels.
constexpr Rgb sampleAt(int x4, int y4) {
  const int c = 16 * 4;
  const int dx = 2 * (x4 - c) + 1;
  const int dy = 2 * (y4 - c) + 1;
  const long d2 = long(dx) * dx + long(dy) * dy;  // (2·distance)², quarter-pixel units
  const auto r2 = [](int radiusQuarterPx) { return long(2 * radiusQuarterPx) * (2 * radiusQuarterPx); };
  if (d2 > r2(15 * 4 + 2)) return kPaper;
  if (d2 > r2(13 * 4)) return kNavy;          // outer rim of the disc
  if (d2 > r2(11 * 4 + 2)) return kBrass;     // the ring
  return inInitial(x4, y4) ? kWhite : kNavy;  // disc with the initial
}

// Four-by-four supersampling gives the edges a little smoothing without floating point.
constexpr WindowIcon makeIcon() {
  WindowIcon icon{};
  for (int y = 0; y < WindowIcon::kSize; ++y) {
    for (int x = 0; x < WindowIcon::kSize; ++x) {
      int r = 0, g = 0, b = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Rgb s = sampleAt(x * 4 + sx, y * 4 + sy);
          r += s.r;
          g += s.g;
          b += s.b;
        }
      }
      const auto at = static_cast<std::size_t>((y * WindowIcon::kSize + x) * 4);
      icon.rgba[at] = static_cast<std::uint8_t>(r / 16);
      icon.rgba[at + 1] = static_cast<std::uint8_t>(g / 16);
      icon.rgba[at + 2] = static_cast<std::uint8_t>(b / 16);
      icon.rgba[at + 3] = 0xff;
    }
  }
  return icon;
}

constexpr WindowIcon kIcon = makeIcon();

}  // namespace

const WindowIcon& defaultWindowIcon() { return kIcon; }

// The drawing above at any size: each pixel averages four-by-four sub-samples taken at
// their centres on the 32-unit grid (the same points the window icon samples at 32).
std::vector<std::uint8_t> renderIcon(int size) {
  const auto sample = [](double u, double v) {
    const double du = u - 16, dv = v - 16, d2 = du * du + dv * dv;
    if (d2 > 15.5 * 15.5) return kPaper;
    if (d2 > 13.0 * 13.0) return kNavy;
    if (d2 > 11.5 * 11.5) return kBrass;
    const bool stem = u >= 12 && u < 15 && v >= 9 && v < 23;
    const bool foot = u >= 12 && u < 21 && v >= 20 && v < 23;
    return stem || foot ? kWhite : kNavy;
  };
  const double unit = double(WindowIcon::kSize) / size;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int r = 0, g = 0, b = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const Rgb s = sample((x + (sx + 0.5) / 4) * unit, (y + (sy + 0.5) / 4) * unit);
          r += s.r;
          g += s.g;
          b += s.b;
        }
      }
      const auto at = static_cast<std::size_t>((y * size + x) * 4);
      rgba[at] = static_cast<std::uint8_t>(r / 16);
      rgba[at + 1] = static_cast<std::uint8_t>(g / 16);
      rgba[at + 2] = static_cast<std::uint8_t>(b / 16);
      rgba[at + 3] = 0xff;
    }
  }
  return rgba;
}

}  // namespace ledgrove::context
