/*
 * Draws stamped copies of PDFs, pictures and text, and extracts PDF text. Each copy grows by a
 * band holding the stamp, so the content below is not covered by it. Review copies are PNGs of
 * limited size that also carry a faint diagonal stamp; release copies keep every PDF page as
 * vectors, or every picture pixel at full size. The public functions at the end only choose a
 * renderer or read text, and they return nullopt when the input can't be opened or the drawing
 * fails. The work shares no mutable state, only the constants and the band and stamp helpers.
 */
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

// These deleters let unique_ptr release what the C libraries allocate, each with its matching
// call. unique_ptr skips a null pointer, so a failed call can be wrapped before it is checked.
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

// Applies to the review picture only; the release copy goes through all pages.
constexpr int kMaxPreviewPages = 10;
constexpr int kMaxSide = 2400;             // pixels; a huge picture is drawn smaller
constexpr int kMaxHeight = 16000;          // the stacked pages together
constexpr double kPdfScale = 1.4;          // points to pixels
constexpr double kMaxPdfPageSide = 14400;  // points: the largest page PDF viewers open

std::unique_ptr<PopplerDocument, GObjectUnref> openPdf(const fs::path& file) {
  GError* error = nullptr;
  // GLib builds file URIs from absolute paths only, hence fs::absolute.
  std::unique_ptr<char, GFree> uri(g_filename_to_uri(fs::absolute(file).c_str(), nullptr, &error));
  if (!uri) {
    g_clear_error(&error);
    return nullptr;
  }
  PopplerDocument* doc = poppler_document_new_from_file(uri.get(), nullptr, &error);
  g_clear_error(&error);
  return std::unique_ptr<PopplerDocument, GObjectUnref>(doc);
}

// The stamp's font size for content `width` units wide, and the height of the band it sits on.
double stampSize(double width) { return std::clamp(width / 40.0, 11.0, 28.0); }
// Rounded up to a whole unit, so pixel callers can cast it to int without loss. A 612-wide page
// gets 15.3 * 1.9 = 29.07, so 30; a 1200-wide one hits the 28 limit and gets 54.
double bandHeight(double width) { return std::ceil(stampSize(width) * 1.9); }

// The band the stamp is written on, `width` wide, at the current origin. The band is a strip
// the copy grows by, above its content, so the stamp never hides any of the record. `from`
// shifts the text left, for a band drawn in pieces.
void drawBand(cairo_t* cr, double width, const std::string& stamp, double from = 0) {
  const double size = stampSize(width);
  const double band = bandHeight(width);
  cairo_save(cr);
  // The clip cuts off a stamp longer than the band is wide, and keeps the paint call from flooding
  // the rest of the surface.
  cairo_rectangle(cr, 0, 0, width - from, band);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.55, 0.05, 0.05);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size * 0.8);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, size * 0.6 - from, band * 0.66);
  cairo_show_text(cr, stamp.c_str());
  cairo_restore(cr);
}

// The review copy's faint stamp, diagonally across an area of `width` x `height` at the origin.
void drawDiagonal(cairo_t* cr, int width, int height, const std::string& stamp) {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  const double size = stampSize(width);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, stamp.c_str(), &ext);
  cairo_set_source_rgba(cr, 0.75, 0.1, 0.1, 0.22);
  // Both steps stay above zero even for an empty stamp, since size is at least 11, so the loops
  // below end.
  const double stepY = size * 7;
  const double stepX = ext.x_advance + size * 4;
  cairo_translate(cr, width / 2.0, height / 2.0);
  cairo_rotate(cr, -M_PI / 6);
  // The grid is turned about the centre, so it must extend past the area's sides to reach the
  // corners. The full diagonal in each direction is more than enough, and the clip drops the
  // excess.
  const double reach = std::hypot(width, height);
  // The remainder is 1 or -1 for an odd row number, depending on the side of the centre. Either
  // one shifts the row by half a step, which staggers the stamps.
  for (double y = -reach; y < reach; y += stepY)
    for (double x = -reach - (int(y / stepY) % 2) * stepX / 2; x < reach; x += stepX) {
      cairo_move_to(cr, x, y);
      cairo_show_text(cr, stamp.c_str());
    }
  cairo_restore(cr);
}

// Cairo calls this repeatedly with pieces of the output, so it must append. The string behind
// closure has to live until the surface has finished writing.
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
  // The pages are measured and held first because the surface needs its final size before anything
  // can be drawn.
  std::vector<Sized> list;
  int width = 0, height = 0;
  const int gap = 12;
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<PopplerPage, GObjectUnref> page(poppler_document_get_page(doc.get(), i));
    if (!page) continue;
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    // A 612 x 792 page gets the full 1.4 and becomes 857 x 1109 pixels. One 4000 points long gets
    // 2400 / 4000 = 0.6. The inner maximum avoids dividing by zero for a page without a size.
    double scale = std::min(kPdfScale, kMaxSide / std::max(1.0, std::max(w, h)));
    const int ph = int(std::ceil(h * scale));
    // Pages that come out 2400 pixels high stop after six: with gaps they take 14460, and a
    // seventh would make 16860.
    if (height + ph > kMaxHeight && !list.empty()) break;
    width = std::max(width, int(std::ceil(w * scale)));
    height += ph + (list.empty() ? 0 : gap);
    list.push_back({std::move(page), w * scale, h * scale});
  }
  if (list.empty() || width <= 0 || height <= 0) return std::nullopt;
  const int band = int(bandHeight(width));
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, band + height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Cairo cr(cairo_create(surface.get()));
  // The grey shows in the gaps and beside pages narrower than the widest one.
  cairo_set_source_rgb(cr.get(), 0.6, 0.6, 0.6);
  cairo_paint(cr.get());
  drawBand(cr.get(), width, stamp);
  // Moves the origin below the band for the pages and the final diagonal stamp. Each page restores
  // the state it saved, so this shift still holds after the loop.
  cairo_translate(cr.get(), 0, band);
  double y = 0;
  for (auto& p : list) {
    double w = 0, h = 0;
    poppler_page_get_size(p.page.get(), &w, &h);
    cairo_save(cr.get());
    cairo_translate(cr.get(), 0, y);
    cairo_rectangle(cr.get(), 0, 0, p.w, p.h);
    // Poppler draws only what the page contains, so without a white sheet the grey would show
    // through as paper.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_fill(cr.get());
    cairo_scale(cr.get(), p.w / w, p.h / h);
    poppler_page_render(p.page.get(), cr.get());
    cairo_restore(cr.get());
    y += p.h + gap;
  }
  // Drawn last, or the white sheets would cover it.
  drawDiagonal(cr.get(), width, height, stamp);
  cairo_surface_flush(surface.get());
  return png(surface.get());
}

// The picture upright as it is meant to be seen; none when it cannot be read.
std::unique_ptr<GdkPixbuf, GObjectUnref> uprightPicture(const fs::path& file) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, GObjectUnref> loaded(gdk_pixbuf_new_from_file(file.c_str(), &error));
  g_clear_error(&error);
  if (!loaded) return nullptr;
  // Returns a reference of its own, so loaded can be released on return whether or not the picture
  // was turned.
  std::unique_ptr<GdkPixbuf, GObjectUnref> pic(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  if (!pic || gdk_pixbuf_get_width(pic.get()) <= 0 || gdk_pixbuf_get_height(pic.get()) <= 0) return nullptr;
  return pic;
}

// Pixel (x, y) of a picture as red, green and blue, any transparency laid over white.
struct PictureRows {
  // The other members are initialised from pic and so must be declared after it. data points into
  // the pixbuf, which has to outlive this object.
  const GdkPixbuf* pic;
  int channels = gdk_pixbuf_get_n_channels(pic);
  bool alpha = gdk_pixbuf_get_has_alpha(pic);
  int stride = gdk_pixbuf_get_rowstride(pic);
  const guchar* data = gdk_pixbuf_read_pixels(pic);

  void rgb(int x, int y, unsigned& r, unsigned& g, unsigned& b) const {
    // The offset is computed in ptrdiff_t because row times stride can exceed an int: 40000 rows
    // of 120000 bytes are 4.8 billion.
    const guchar* s = data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * channels;
    r = s[0], g = channels >= 3 ? s[1] : s[0], b = channels >= 3 ? s[2] : s[0];
    if (alpha) {
      const unsigned a = s[channels - 1];
      // Black at alpha 128 becomes 255 * 127 / 255 = 127; alpha 0 gives pure white and alpha 255
      // leaves the colour unchanged.
      r = (r * a + 255 * (255 - a)) / 255;
      g = (g * a + 255 * (255 - a)) / 255;
      b = (b * a + 255 * (255 - a)) / 255;
    }
  }
};

// The review copy of a picture, drawn smaller when huge: the band above it, the faint stamp across it.
std::optional<std::string> stampedPicture(const fs::path& file, const std::string& stamp) {
  auto pic = uprightPicture(file);
  if (!pic) return std::nullopt;
  int w = gdk_pixbuf_get_width(pic.get()), h = gdk_pixbuf_get_height(pic.get());
  if (std::max(w, h) > kMaxSide) {
    // A 6000 x 1000 picture is scaled by 0.4 to 2400 x 400. For 10000 x 2 the short side comes to
    // 0.48, which truncates to 0 and is raised to 1, as a pixbuf can't have an empty side.
    const double s = double(kMaxSide) / std::max(w, h);
    std::unique_ptr<GdkPixbuf, GObjectUnref> smaller(
        gdk_pixbuf_scale_simple(pic.get(), std::max(1, int(w * s)), std::max(1, int(h * s)), GDK_INTERP_BILINEAR));
    if (!smaller) return std::nullopt;
    pic = std::move(smaller);
    w = gdk_pixbuf_get_width(pic.get());
    h = gdk_pixbuf_get_height(pic.get());
  }
  const int band = int(bandHeight(w));
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, band + h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // Cairo's rows are native-endian xRGB words
  const PictureRows rows{pic.get()};
  // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards,
  // before it draws again. Without them it may work from stale contents.
  cairo_surface_flush(surface.get());
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  const int dstStride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    // Rows start below the band, which drawBand fills later.
    auto* row = reinterpret_cast<std::uint32_t*>(dst + std::ptrdiff_t(band + y) * dstStride);
    for (int x = 0; x < w; ++x) {
      unsigned r, g, b;
      rows.rgb(x, y, r, g, b);
      row[x] = (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  Cairo cr(cairo_create(surface.get()));
  drawBand(cr.get(), w, stamp);
  cairo_translate(cr.get(), 0, band);
  drawDiagonal(cr.get(), w, h, stamp);
  cairo_surface_flush(surface.get());
  return png(surface.get());
}

// The released copy of a picture: every pixel as it was, under a band holding the stamp.
// It is composed outside Cairo, whose surfaces stop at 32,767 pixels a side, so a picture
// of any size keeps its resolution.
std::optional<std::string> releasedPicture(const fs::path& file, const std::string& stamp) {
  auto pic = uprightPicture(file);
  if (!pic) return std::nullopt;
  const int w = gdk_pixbuf_get_width(pic.get()), h = gdk_pixbuf_get_height(pic.get());
  const int band = int(bandHeight(w));
  std::unique_ptr<GdkPixbuf, GObjectUnref> out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, band + h));
  if (!out) return std::nullopt;
  const int outStride = gdk_pixbuf_get_rowstride(out.get());
  guchar* outData = gdk_pixbuf_get_pixels(out.get());
  // the band, drawn in pieces no wider than a Cairo surface may be
  constexpr int kPiece = 4096;
  // A picture 10000 pixels wide takes pieces of 4096, 4096 and 1808.
  for (int from = 0; from < w; from += kPiece) {
    const int piece = std::min(kPiece, w - from);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, piece, band));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
      Cairo cr(cairo_create(surface.get()));
      // Passing the full width keeps the font size and band height equal in all pieces, and from
      // moves the text so that it continues across the seams.
      drawBand(cr.get(), w, stamp, from);
    }
    cairo_surface_flush(surface.get());
    const unsigned char* src = cairo_image_surface_get_data(surface.get());
    const int srcStride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < band; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::ptrdiff_t(y) * srcStride);
      // The output has three bytes per pixel and no alpha, while Cairo's rows use four, so each
      // side needs its own stride and step.
      guchar* d = outData + std::ptrdiff_t(y) * outStride + std::ptrdiff_t(from) * 3;
      for (int x = 0; x < piece; ++x, d += 3) {
        d[0] = guchar(row[x] >> 16), d[1] = guchar(row[x] >> 8), d[2] = guchar(row[x]);
      }
    }
  }
  const PictureRows rows{pic.get()};
  for (int y = 0; y < h; ++y) {
    guchar* d = outData + std::ptrdiff_t(band + y) * outStride;
    for (int x = 0; x < w; ++x, d += 3) {
      unsigned r, g, b;
      rows.rgb(x, y, r, g, b);
      d[0] = guchar(r), d[1] = guchar(g), d[2] = guchar(b);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // PNG is lossless, so the pixels copied above survive the encoding. The buffer belongs to the
  // caller and is freed after its bytes are copied.
  if (!gdk_pixbuf_save_to_buffer(out.get(), &buffer, &size, "png", &error, nullptr)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// The lines of `text` as a monospaced preview shows them: valid UTF-8 (anything else a
// replacement character), tabs widened, control characters dropped, each line broken at
// `columns` characters.
std::vector<std::string> previewLines(const std::string& text, std::size_t columns) {
  std::unique_ptr<char, GFree> valid(g_utf8_make_valid(text.data(), gssize(text.size())));
  // Starts with one line, so even empty text yields one and lines.back() is valid from the start.
  std::vector<std::string> lines(1);
  std::size_t width = 0;
  auto breakLine = [&] {
    lines.emplace_back();
    width = 0;
  };
  for (const char* p = valid.get(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Skips the first half of a CR LF pair so that it breaks once. Reading p[1] is fine at the
    // last character because the string ends in a zero byte.
    if (c == '\r' && p[1] == '\n') continue;
    if (c == '\n' || c == '\r' || c == '\f' || c == 0x2028 || c == 0x2029) {
      breakLine();
      continue;
    }
    if (c == '\t') {
      // Fills up to the next multiple of four and adds at least one space: from column 5 that is
      // three spaces, from column 4 four. A tab that meets the right edge continues on the next
      // line.
      do {
        if (width == columns) breakLine();
        lines.back() += ' ';
        ++width;
      } while (width % 4 != 0);
      continue;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) continue;
    // Breaks only when another character has to be placed, so a line of exactly `columns`
    // characters leaves no empty line after it.
    if (width == columns) breakLine();
    lines.back().append(p, std::size_t(g_utf8_next_char(p) - p));
    ++width;
  }
  return lines;
}

std::optional<std::string> stampedText(const std::string& text, const std::string& stamp) {
  constexpr int kWidth = 1200, kMargin = 32, kLineHeight = 22;
  constexpr double kFontSize = 15;
  // (16000 - 64) / 22 gives 724 lines, less two for the blank line and the closing note. The 722
  // left plus those two take 15992 pixels, without the band.
  constexpr int kMaxLines = (kMaxHeight - 2 * kMargin) / kLineHeight - 2;
  // The column count must be known before the lines, and so the height, can be worked out; a 1 x 1
  // surface is enough to measure the font.
  Surface measure(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  Cairo probe(cairo_create(measure.get()));
  cairo_select_font_face(probe.get(), "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(probe.get(), kFontSize);
  cairo_text_extents_t ext;
  cairo_text_extents(probe.get(), "0", &ext);
  // An advance of 9 pixels would give 1136 / 9, so 126 columns. The limits avoid a division by
  // zero and keep at least 20 columns.
  const std::size_t columns = std::size_t(std::max(20.0, (kWidth - 2 * kMargin) / std::max(1.0, ext.x_advance)));
  std::vector<std::string> lines = previewLines(text, columns);
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  if (lines.size() > std::size_t(kMaxLines)) {
    lines.resize(std::size_t(kMaxLines));
    lines.emplace_back();
    lines.emplace_back("[The preview ends here. Download the review copy to read the rest.]");
  }
  const int band = int(bandHeight(kWidth));
  const int height = 2 * kMargin + int(lines.size()) * kLineHeight;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, band + height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Cairo cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  drawBand(cr.get(), kWidth, stamp);
  cairo_translate(cr.get(), 0, band);
  cairo_select_font_face(cr.get(), "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr.get(), kFontSize);
  cairo_set_source_rgb(cr.get(), 0.1, 0.13, 0.22);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Cairo places text by its baseline, so the font size is added: the first line sits at 32 + 15
    // = 47.
    cairo_move_to(cr.get(), kMargin, kMargin + double(i) * kLineHeight + kFontSize);
    cairo_show_text(cr.get(), lines[i].c_str());
  }
  drawDiagonal(cr.get(), kWidth, height, stamp);
  cairo_surface_flush(surface.get());
  return png(surface.get());
}

// Every page as a page of a new PDF, drawn as vectors under a band holding the stamp: a
// released copy keeps all of its pages and their resolution, unlike the review copy's
// picture of the first few. A page too tall for PDF viewers once the band is added is
// split across pages, each under its own band.
std::optional<std::string> stampedPdfDocument(const fs::path& file, const std::string& stamp) {
  auto doc = openPdf(file);
  if (!doc) return std::nullopt;
  const int pages = poppler_document_get_n_pages(doc.get());
  if (pages <= 0) return std::nullopt;
  // Declared before the surface so that it is destroyed after it. On an early return the surface's
  // destructor may still write here through appendTo.
  std::string out;
  // The size given here is provisional; each page sets its own before anything is drawn on it.
  Surface surface(cairo_pdf_surface_create_for_stream(appendTo, &out, 612, 792));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Cairo cr(cairo_create(surface.get()));
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<PopplerPage, GObjectUnref> page(poppler_document_get_page(doc.get(), i));
    // An unreadable page fails the whole copy, where the preview skips it: a release must not
    // silently lack a page.
    if (!page) return std::nullopt;
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    if (w <= 0 || h <= 0) return std::nullopt;
    const double band = bandHeight(w);
    const double slice = kMaxPdfPageSide - band;
    // A 612 x 20000 page has a band of 30 and slices of 14370, giving parts of 14370 and 5630. An
    // ordinary 792-point page takes one pass and becomes 822 high.
    for (double top = 0; top < h; top += slice) {
      const double part = std::min(slice, h - top);
      cairo_pdf_surface_set_size(surface.get(), w, band + part);
      drawBand(cr.get(), w, stamp);
      cairo_save(cr.get());
      cairo_rectangle(cr.get(), 0, band, w, part);
      cairo_clip(cr.get());
      // Shifts the page so that the slice starting at top lands just under the band; the clip
      // hides the parts belonging to other slices.
      cairo_translate(cr.get(), 0, band - top);
      poppler_page_render(page.get(), cr.get());
      cairo_restore(cr.get());
      cairo_show_page(cr.get());
    }
  }
  cr.reset();
  // Finishing writes the rest of the PDF into out, so both the status check and the return must
  // come after it.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

// Returns nullopt only when the PDF can't be opened or has no document to read; pages without text
// still give a result. Pages are separated by a form feed, which previewLines treats as a line
// break. Reading stops after the page that reaches maxBytes, and the surplus is then cut off.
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

std::optional<std::string> stampedTextPreviewPng(const std::string& text, const std::string& stamp) {
  return stampedText(text, stamp);
}

std::optional<std::string> stampedReleaseCopy(const fs::path& file, bool isPdf, const std::string& stamp) {
  return isPdf ? stampedPdfDocument(file, stamp) : releasedPicture(file, stamp);
}

}  // namespace ledgrove::svc
