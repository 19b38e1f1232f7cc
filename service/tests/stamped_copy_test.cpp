// Stamped copies of PDFs and pictures: the stamp sits on a band the copy grows by, above the
// record's content, and a released copy keeps every pixel of the record.

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

#include "content/document_render.h"
#include "fixture.h"

namespace ledgrove::svctest {
namespace stamped_copy {

const std::string kStamp = "Released to pat@example.org - 2026-12-01T10:00:00Z - 203.0.113.9";

template <typename T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref<GdkPixbuf>>;

// A picture `w` x `h` whose every pixel differs from its neighbours, with a dark first row
// standing for the line a bar over the top would hide.
Pixbuf patterned(int w, int h) {
  Pixbuf pic(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
  guchar* data = gdk_pixbuf_get_pixels(pic.get());
  const int stride = gdk_pixbuf_get_rowstride(pic.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guchar* p = data + std::ptrdiff_t(y) * stride + x * 3;
      p[0] = guchar(y == 0 ? 0 : 128 + x % 127), p[1] = guchar(y == 0 ? 0 : y % 251), p[2] = guchar(y == 0 ? 0 : (x + y) % 253);
    }
  return pic;
}

Pixbuf decoded(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pic = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pic) g_object_ref(pic);
  g_object_unref(loader);
  return Pixbuf(pic);
}

// Rows [from, from + n) of `pic` starting at row `at` of `copy` are the same pixels.
bool sameRows(const GdkPixbuf* pic, const GdkPixbuf* copy, int at) {
  const int w = gdk_pixbuf_get_width(pic), h = gdk_pixbuf_get_height(pic);
  if (gdk_pixbuf_get_width(copy) != w || gdk_pixbuf_get_height(copy) < at + h) return false;
  const int cn = gdk_pixbuf_get_n_channels(copy);
  for (int y = 0; y < h; ++y) {
    const guchar* a = gdk_pixbuf_read_pixels(pic) + std::ptrdiff_t(y) * gdk_pixbuf_get_rowstride(pic);
    const guchar* b = gdk_pixbuf_read_pixels(copy) + std::ptrdiff_t(at + y) * gdk_pixbuf_get_rowstride(copy);
    for (int x = 0; x < w; ++x)
      if (a[x * 3] != b[x * cn] || a[x * 3 + 1] != b[x * cn + 1] || a[x * 3 + 2] != b[x * cn + 2]) return false;
  }
  return true;
}

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PDF of pages `w` points wide and these heights, each holding the picture scaled to its
// width at the top (as the black-out engine writes its page images at 144 dpi) and the line
// "From: clerk@example.org" over the picture's first rows.
std::string imagePdf(double w, const std::vector<double>& heights, const GdkPixbuf* pic) {
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(collect, &out, w, heights.front());
  cairo_t* cr = cairo_create(surface);
  const int pw = gdk_pixbuf_get_width(pic), ph = gdk_pixbuf_get_height(pic);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
  cairo_surface_flush(image);
  for (int y = 0; y < ph; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image) +
                                                 std::ptrdiff_t(y) * cairo_image_surface_get_stride(image));
    const guchar* s = gdk_pixbuf_read_pixels(pic) + std::ptrdiff_t(y) * gdk_pixbuf_get_rowstride(pic);
    for (int x = 0; x < pw; ++x) row[x] = (unsigned(s[x * 3]) << 16) | (unsigned(s[x * 3 + 1]) << 8) | s[x * 3 + 2];
  }
  cairo_surface_mark_dirty(image);
  for (double h : heights) {
    cairo_pdf_surface_set_size(surface, w, h);
    cairo_save(cr);
    cairo_scale(cr, w / pw, w / pw);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, 24, 18);
    cairo_show_text(cr, "From: clerk@example.org");
    cairo_show_page(cr);
  }
  cairo_surface_destroy(image);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

struct PdfPage {
  double width = 0, height = 0;
  double stampBottom = -1, fromTop = -1;  // from the page's top, in points; -1 when not found
  int imageWidth = 0, imageHeight = 0;    // the pixel size of its one picture
};

double topDownBottom(PopplerPage* page, const char* text, double height, bool bottom) {
  GList* found = poppler_page_find_text(page, text);
  double at = -1;
  if (found) {
    // found rectangles count from the page's bottom
    const auto* r = static_cast<PopplerRectangle*>(found->data);
    at = bottom ? height - std::min(r->y1, r->y2) : height - std::max(r->y1, r->y2);
  }
  g_list_free_full(found, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
  return at;
}

std::vector<PdfPage> readPdf(const std::string& bytes) {
  std::vector<PdfPage> out;
  GError* error = nullptr;
  GBytes* held = g_bytes_new(bytes.data(), bytes.size());
  PopplerDocument* doc = poppler_document_new_from_bytes(held, nullptr, &error);
  g_clear_error(&error);
  g_bytes_unref(held);
  if (!doc) return out;
  for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
    PopplerPage* page = poppler_document_get_page(doc, i);
    PdfPage p;
    poppler_page_get_size(page, &p.width, &p.height);
    p.stampBottom = topDownBottom(page, "Released to", p.height, true);
    p.fromTop = topDownBottom(page, "From: clerk", p.height, false);
    GList* images = poppler_page_get_image_mapping(page);
    if (images) {
      cairo_surface_t* image = poppler_page_get_image(page, static_cast<PopplerImageMapping*>(images->data)->image_id);
      if (image) {
        p.imageWidth = cairo_image_surface_get_width(image);
        p.imageHeight = cairo_image_surface_get_height(image);
        cairo_surface_destroy(image);
      }
    }
    poppler_page_free_image_mapping(images);
    g_object_unref(page);
    out.push_back(p);
  }
  g_object_unref(doc);
  return out;
}

TEST(StampedCopy, AReleasedPictureKeepsEveryPixelUnderABandHoldingTheStamp) {
  TempDir dir;
  // a tall page, as the black-out engine writes an e-mail body's copy: taller than any cap a copy was once shrunk to
  const Pixbuf pic = patterned(300, 9000);
  const auto file = dir.path() / "body.png";
  ASSERT_TRUE(gdk_pixbuf_save(pic.get(), file.c_str(), "png", nullptr, nullptr));

  const auto released = svc::stampedReleaseCopy(file, false, kStamp);
  ASSERT_TRUE(released);
  const Pixbuf copy = decoded(*released);
  ASSERT_TRUE(copy);
  const int band = gdk_pixbuf_get_height(copy.get()) - 9000;
  EXPECT_EQ(gdk_pixbuf_get_width(copy.get()), 300);
  EXPECT_GT(band, 15);
  EXPECT_LT(band, 120);
  EXPECT_TRUE(sameRows(pic.get(), copy.get(), band));  // the dark first row included

  // the review copy is drawn smaller, but its strip is a band above the picture too
  const Pixbuf small = patterned(400, 300);
  const auto smallFile = dir.path() / "small.png";
  ASSERT_TRUE(gdk_pixbuf_save(small.get(), smallFile.c_str(), "png", nullptr, nullptr));
  const auto preview = svc::stampedPreviewPng(smallFile, false, kStamp);
  ASSERT_TRUE(preview);
  const Pixbuf shown = decoded(*preview);
  EXPECT_EQ(gdk_pixbuf_get_width(shown.get()), 400);
  EXPECT_GT(gdk_pixbuf_get_height(shown.get()), 300);
  const guchar* first = gdk_pixbuf_read_pixels(shown.get()) +
                        std::ptrdiff_t(gdk_pixbuf_get_height(shown.get()) - 300) * gdk_pixbuf_get_rowstride(shown.get());
  EXPECT_LT(first[0] + first[1] + first[2], 3 * 64);  // the picture's dark first row, not the band's red
}

TEST(StampedCopy, AReleasedPdfPageGrowsByTheBandAndKeepsItsPicturesResolution) {
  TempDir dir;
  // a page picture taller than PDF printing draws pictures (8192 pixels), at the engine's 144 dpi
  const Pixbuf pic = patterned(400, 10000);
  const auto file = dir.path() / "copy.pdf";
  // and a second page too tall for viewers once a band is added
  svc::writeFile(file, imagePdf(200, {5000, 14400}, pic.get()));

  const auto released = svc::stampedReleaseCopy(file, true, kStamp);
  ASSERT_TRUE(released);
  const auto pages = readPdf(*released);
  ASSERT_EQ(pages.size(), 3u);  // the too-tall page is split in two
  const double band = pages[0].height - 5000;
  EXPECT_GT(band, 10);
  EXPECT_EQ(pages[0].width, 200);
  EXPECT_EQ(pages[0].imageWidth, 400);
  EXPECT_EQ(pages[0].imageHeight, 10000);
  for (const auto& p : pages) {
    SCOPED_TRACE(p.height);
    EXPECT_LE(p.height, 14400);
    EXPECT_GT(p.stampBottom, 0);
    EXPECT_LE(p.stampBottom, band);  // on the band
  }
  // the line at the top of the record is below the band, whole
  EXPECT_GE(pages[0].fromTop, band);
  EXPECT_GE(pages[1].fromTop, band);
  EXPECT_DOUBLE_EQ(pages[1].height + pages[2].height - 2 * band, 14400);
}

TEST(StampedCopy, ATextPreviewIsOnePictureUnderTheBandWhateverTheTextHolds) {
  // broken UTF-8, control characters and tabs are drawn without failing the picture
  const auto shortText = svc::stampedTextPreviewPng("From: clerk@example.org\r\nTo:\tpat\x01\xff\xfe end\n", kStamp);
  ASSERT_TRUE(shortText);
  const Pixbuf small = decoded(*shortText);
  ASSERT_TRUE(small);
  EXPECT_EQ(gdk_pixbuf_get_width(small.get()), 1200);
  EXPECT_LT(gdk_pixbuf_get_height(small.get()), 400);
  // a text longer than one picture holds is cut, not drawn past what a picture may be
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "line " + std::to_string(i) + "\n";
  const auto cut = svc::stampedTextPreviewPng(longText, kStamp);
  ASSERT_TRUE(cut);
  const Pixbuf tall = decoded(*cut);
  ASSERT_TRUE(tall);
  EXPECT_GT(gdk_pixbuf_get_height(tall.get()), 10000);
  EXPECT_LE(gdk_pixbuf_get_height(tall.get()), 16200);
}

}  // namespace stamped_copy
}  // namespace ledgrove::svctest
