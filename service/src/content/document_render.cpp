#include "content/document_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Cairo = std::unique_ptr<cairo_t, CairoFree>;

constexpr int kMaxPreviewPages = 10;
constexpr int kMaxSide = 2400;      // pixels; a huge picture is drawn smaller
constexpr int kMaxHeight = 16000;   // the stacked pages together
constexpr double kPdfScale = 1.4;   // points to pixels

std::unique_ptr<PopplerDocument, GObjectUnref> openPdf(const fs::path& file) {
  GError* error = nullptr;
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(fs::absolute(file).c_str(), nullptr, &error));
  if (!uri) {
    g_clear_error(&error);
    return nullptr;
  }
  PopplerDocument* doc = poppler_document_new_from_file(uri.get(), nullptr, &error);
  g_clear_error(&error);
  return std::unique_ptr<PopplerDocument, GObjectUnref>(doc);
}

// The stamp, diagonally across the whole area and once in a band at the top.
void drawStamp(cairo_t* cr, int width, int height, const std::string& stamp) {
  cairo_save(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  const double size = std::clamp(width / 40.0, 11.0, 28.0);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, stamp.c_str(), &ext);
  cairo_set_source_rgba(cr, 0.75, 0.1, 0.1, 0.22);
  const double stepY = size * 7;
  const double stepX = ext.x_advance + size * 4;
  cairo_translate(cr, width / 2.0, height / 2.0);
  cairo_rotate(cr, -M_PI / 6);
  const double reach = std::hypot(width, height);
  for (double y = -reach; y < reach; y += stepY)
    for (double x = -reach - (int(y / stepY) % 2) * stepX / 2; x < reach; x += stepX) {
      cairo_move_to(cr, x, y);
      cairo_show_text(cr, stamp.c_str());
    }
  cairo_restore(cr);

  cairo_save(cr);
  const double band = size * 1.9;
  cairo_set_source_rgba(cr, 0.55, 0.05, 0.05, 0.9);
  cairo_rectangle(cr, 0, 0, width, band);
  cairo_fill(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size * 0.8);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, size * 0.6, band * 0.66);
  cairo_show_text(cr, stamp.c_str());
  cairo_restore(cr);
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> png(cairo_surface_t* s) {
  std::string out;
  if (cairo_surface_write_to_png_stream(s, appendTo, &out) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return out;
}

std::optional<std::string> stampedPdf(const fs::path& file, const std::string& stamp) {
  auto doc = openPdf(file);
  if (!doc) return std::nullopt;
  const int pages = std::min(poppler_document_get_n_pages(doc.get()), kMaxPreviewPages);
  if (pages <= 0) return std::nullopt;
  struct Sized {
    std::unique_ptr<PopplerPage, GObjectUnref> page;
    double w, h;
  };
  std::vector<Sized> list;
  int width = 0, height = 0;
  const int gap = 12;
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<PopplerPage, GObjectUnref> page(poppler_document_get_page(doc.get(), i));
    if (!page) continue;
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    double scale = std::min(kPdfScale, kMaxSide / std::max(1.0, std::max(w, h)));
    const int ph = int(std::ceil(h * scale));
    if (height + ph > kMaxHeight && !list.empty()) break;
    width = std::max(width, int(std::ceil(w * scale)));
    height += ph + (list.empty() ? 0 : gap);
    list.push_back({std::move(page), w * scale, h * scale});
  }
  if (list.empty() || width <= 0 || height <= 0) return std::nullopt;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  Cairo cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0.6, 0.6, 0.6);
  cairo_paint(cr.get());
  double y = 0;
  for (auto& p : list) {
    double w = 0, h = 0;
    poppler_page_get_size(p.page.get(), &w, &h);
    cairo_save(cr.get());
    cairo_translate(cr.get(), 0, y);
    cairo_rectangle(cr.get(), 0, 0, p.w, p.h);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_fill(cr.get());
    cairo_scale(cr.get(), p.w / w, p.h / h);
    poppler_page_render(p.page.get(), cr.get());
    cairo_restore(cr.get());
    y += p.h + gap;
  }
  drawStamp(cr.get(), width, height, stamp);
  cairo_surface_flush(surface.get());
  return png(surface.get());
}

std::optional<std::string> stampedPicture(const fs::path& file, const std::string& stamp) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, GObjectUnref> loaded(gdk_pixbuf_new_from_file(file.c_str(), &error));
  g_clear_error(&error);
  if (!loaded) return std::nullopt;
  std::unique_ptr<GdkPixbuf, GObjectUnref> pic(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  if (!pic) return std::nullopt;
  int w = gdk_pixbuf_get_width(pic.get()), h = gdk_pixbuf_get_height(pic.get());
  if (w <= 0 || h <= 0) return std::nullopt;
  if (std::max(w, h) > kMaxSide) {
    const double s = double(kMaxSide) / std::max(w, h);
    std::unique_ptr<GdkPixbuf, GObjectUnref> smaller(
        gdk_pixbuf_scale_simple(pic.get(), std::max(1, int(w * s)), std::max(1, int(h * s)), GDK_INTERP_BILINEAR));
    if (!smaller) return std::nullopt;
    pic = std::move(smaller);
    w = gdk_pixbuf_get_width(pic.get());
    h = gdk_pixbuf_get_height(pic.get());
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // GdkPixbuf rows are RGB(A) bytes; Cairo's are native-endian xRGB words, alpha over white
  const int channels = gdk_pixbuf_get_n_channels(pic.get());
  const bool alpha = gdk_pixbuf_get_has_alpha(pic.get());
  const int srcStride = gdk_pixbuf_get_rowstride(pic.get());
  const guchar* src = gdk_pixbuf_read_pixels(pic.get());
  cairo_surface_flush(surface.get());
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  const int dstStride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + std::ptrdiff_t(y) * dstStride);
    const guchar* s = src + std::ptrdiff_t(y) * srcStride;
    for (int x = 0; x < w; ++x, s += channels) {
      unsigned r = s[0], g = channels >= 3 ? s[1] : s[0], b = channels >= 3 ? s[2] : s[0];
      if (alpha) {
        const unsigned a = s[channels - 1];
        r = (r * a + 255 * (255 - a)) / 255;
        g = (g * a + 255 * (255 - a)) / 255;
        b = (b * a + 255 * (255 - a)) / 255;
      }
      row[x] = (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  Cairo cr(cairo_create(surface.get()));
  drawStamp(cr.get(), w, h, stamp);
  cairo_surface_flush(surface.get());
  return png(surface.get());
}

// Every page as a page of a new PDF, drawn as vectors with the stamp over it: a released
// copy keeps all of its pages, unlike the review copy's picture of the first few.
std::optional<std::string> stampedPdfDocument(const fs::path& file, const std::string& stamp) {
  auto doc = openPdf(file);
  if (!doc) return std::nullopt;
  const int pages = poppler_document_get_n_pages(doc.get());
  if (pages <= 0) return std::nullopt;
  std::string out;
  Surface surface(cairo_pdf_surface_create_for_stream(appendTo, &out, 612, 792));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Cairo cr(cairo_create(surface.get()));
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<PopplerPage, GObjectUnref> page(poppler_document_get_page(doc.get(), i));
    if (!page) return std::nullopt;
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    if (w <= 0 || h <= 0) return std::nullopt;
    cairo_pdf_surface_set_size(surface.get(), w, h);
    cairo_save(cr.get());
    poppler_page_render_for_printing(page.get(), cr.get());
    cairo_restore(cr.get());
    drawStamp(cr.get(), int(w), int(h), stamp);
    cairo_show_page(cr.get());
  }
  cr.reset();
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> pdfText(const fs::path& file, std::size_t maxBytes) {
  auto doc = openPdf(file);
  if (!doc) return std::nullopt;
  std::string out;
  const int pages = poppler_document_get_n_pages(doc.get());
  for (int i = 0; i < pages && out.size() < maxBytes; ++i) {
    std::unique_ptr<PopplerPage, GObjectUnref> page(poppler_document_get_page(doc.get(), i));
    if (!page) continue;
    std::unique_ptr<char, GFree> text(poppler_page_get_text(page.get()));
    if (i > 0) out += '\f';
    if (text) out += text.get();
  }
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

std::optional<std::string> stampedPreviewPng(const fs::path& file, bool isPdf, const std::string& stamp) {
  return isPdf ? stampedPdf(file, stamp) : stampedPicture(file, stamp);
}

std::optional<std::string> stampedReleaseCopy(const fs::path& file, bool isPdf, const std::string& stamp) {
  return isPdf ? stampedPdfDocument(file, stamp) : stampedPicture(file, stamp);
}

}  // namespace ledgrove::svc
