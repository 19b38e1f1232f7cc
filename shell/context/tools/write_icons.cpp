// Writes the application icon as PNG files into a hicolor icon theme tree:
// DIR/<N>x<N>/apps/NAME.png for each standard size.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "icon.h"

// Run it with a target directory and an icon name. Wrong usage ends with 2, a failed write with 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR NAME\n", argv[0]);
    return 2;
  }
  // The first failure stops the run, and icons already written stay on disk.
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const auto rgba = ledgrove::context::renderIcon(size);
    const std::string edge = std::to_string(size);
    const auto dir = std::filesystem::path(argv[1]) / (edge + "x" + edge) / "apps";
    std::filesystem::create_directories(dir);
    const auto file = dir / (std::string(argv[2]) + ".png");
    // The pixbuf only borrows the pixels and gets no release function, so `rgba` must live until
    // the unref below. Rows are packed without padding: 32 pixels give a stride of 128 bytes.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), error ? error->message : "unknown error");
      g_clear_error(&error);
      return 1;
    }
  }
  return 0;
}
