// Search across a request's kept file texts: phrases found in a PDF, a message body, office
// documents and recognised scans, with snippet offsets in UTF-16 code units, the term never
// read as query syntax, only the caller's tenant's and department's files searched, and the
// files without searchable text counted.
#include <cairo-pdf.h>
#include <cairo.h>

#include "archive_fixture.h"
#include "content/text_search.h"
#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// What the page's strings index: UTF-16 code units.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: below 0x80 one byte, 0xE0 to 0xEF three, 0xF0 and up four,
    // the rest two. The input must be valid UTF-8, since a stray continuation byte would count as
    // a two-byte lead.
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // The mask strips the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For C3
    // A9, 0xC3 leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Code points past the basic plane become a surrogate pair. U+1F600 less 0x10000 is 0xF600,
    // whose upper bits give D83D and lower ten bits DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n;
  }
  return out;
}

// Cairo's write callback for both PNG and PDF. Output may arrive in several chunks, so each is
// appended to the string that `out` points at.
cairo_status_t appendCairoBytes(void* out, const unsigned char* data, unsigned int n) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
  return CAIRO_STATUS_SUCCESS;
}

// A scanned line: a picture of the text (PNG), or a PDF holding only that picture.
std::string scanOf(const std::string& line, bool pdf) {
  // Room for one line at size 44 with its baseline at y 90. A line wider than the picture is
  // clipped, so test phrases must stay short.
  const int width = 1500, height = 140;
  cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(page);
  // A new RGB24 surface starts black, so without the white fill the black letters would not show.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 44);
  cairo_move_to(cr, 30, 90);
  cairo_show_text(cr, line.c_str());
  cairo_destroy(cr);
  std::string out;
  if (!pdf) {
    cairo_surface_write_to_png_stream(page, appendCairoBytes, &out);
  } else {
    cairo_surface_t* doc = cairo_pdf_surface_create_for_stream(appendCairoBytes, &out, width, height);
    cairo_t* pc = cairo_create(doc);
    // The picture is the page's paint source, so the PDF carries no text operators and its words
    // can be had by recognition alone.
    cairo_set_source_surface(pc, page, 0, 0);
    cairo_paint(pc);
    cairo_destroy(pc);
    // Finishing writes out the rest of the PDF through the callback; until then `out` is
    // incomplete.
    cairo_surface_finish(doc);
    cairo_surface_destroy(doc);
  }
  cairo_surface_destroy(page);
  return out;
}

// Cuts the match out by the reply's own offsets, so offsets counted in bytes or code points give
// the wrong words, and a start past the end throws.
std::u16string highlighted(const json& snippet) {
  return utf16(snippet["text"].get<std::string>())
      .substr(snippet["matchStart"].get<std::size_t>(), snippet["matchLength"].get<std::size_t>());
}

// `scope` lists department ids. Reviewers here leave it empty, while the department responder
// needs it to reach any file.
svc::Principal searcher(const std::string& tenant, const std::string& sub, std::set<std::string> roles,
                        std::vector<std::string> scope = {}) {
  svc::Principal p = Core::user(tenant, sub);
  p.roles = std::move(roles);
  p.deptScope = std::move(scope);
  return p;
}

// Each test gets a new fixture, hence its own Core with a separate temporary directory and
// database; rows and indexed texts do not carry over between tests.
class FileSearch : public ::testing::Test {
 protected:
  Core core;
  svc::Principal reviewer = searcher("t1", "rita", {"reviewer"});
  std::string requestId;

  void SetUp() override { requestId = request("t1"); }

  std::string request(const std::string& tenant) {
    return core.store.insertRaw(core.m("Request"), tenant, {{"status", "assembling"}})["id"];
  }

  // A file row whose bytes then arrive, as the upload address delivers them.
  std::string keep(const std::string& tenant, const std::string& request, const std::string& name, const std::string& type,
                   const std::string& bytes, json extra = json::object()) {
    json row = {{"requestId", request}, {"name", name}, {"contentType", type}, {"state", "internal_pending_review"}};
    // Merged last, so `extra` can replace a default such as the state as well as add a
    // workOrderId.
    row.update(extra);
    // The row goes in first because its generated id names the bytes file and ties the stored text
    // to the row.
    const std::string id = core.store.insertRaw(core.m("FileNode"), tenant, row)["id"];
    const auto path = core.dir.path() / ("bytes-" + id);
    svc::writeFile(path, bytes);
    // Calls the content service directly instead of going through the storage hook that Core
    // installs, so the redacted-copy and container steps do not run for these files.
    core.content.bytesStored(tenant, id, path);
    return id;
  }

  // An empty `request` means the fixture's own request. The call goes through the wing, so the
  // policy check applies as well as the handler.
  json search(const svc::Principal& who, const std::string& term, const std::string& request = "") {
    return core.call(who, "searchRequestFiles", {{"requestId", request.empty() ? requestId : request}, {"term", term}});
  }

  // Keeps the reply's order, so tests expecting several hits sort both sides before comparing.
  static std::vector<std::string> hitIds(const json& reply) {
    std::vector<std::string> ids;
    for (const auto& h : reply["hits"]) ids.push_back(h["fileId"]);
    return ids;
  }
};

TEST_F(FileSearch, FindsAPhraseInAPdfAndInAMessageBodyWithUtf16Offsets) {
  const std::string pdf =
      keep("t1", requestId, "report.pdf", "application/pdf", onePagePdf("Officer spoke with Jane Doe at 12 Main Street"));
  // The phrase is in other letter case than the term and has two blanks inside. The two emoji in
  // the body are 8 bytes, 2 code points and 4 UTF-16 units, so each way of counting gives a
  // different offset.
  const std::string mail = keep("t1", requestId, "message-1.txt", "text/plain",
                                "From: clerk@village.example\r\nSubject: follow-up \xF0\x9F\x98\x80\r\n\r\n"
                                "Thanks \xF0\x9F\x98\x80\xF0\x9F\x91\x8D   please   call\n\nJANE  doe tomorrow.",
                                {{"containerItemKind", "message"}});
  // Searched but without a match, which keeps the scanned count (3) apart from the number of hits
  // (2).
  keep("t1", requestId, "minutes.txt", "text/plain", "Board minutes; no names here.");
  keep("t1", requestId, "photo.png", "image/png", "\x89PNG not text");

  // The blanks around the term must be trimmed and the case ignored for this to match either file.
  const json reply = search(reviewer, "  jane doe ");
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["scanned"], 3);  // the picture has no text to search
  ASSERT_EQ(reply["hits"].size(), 2u);
  for (const auto& hit : reply["hits"]) {
    ASSERT_EQ(hit["snippets"].size(), 1u) << hit.dump();
    EXPECT_EQ(hit["matchCount"], 1);
  }
  // Hit order is not asserted, so each hit is picked by its file id.
  const json& pdfHit = reply["hits"][0]["fileId"] == pdf ? reply["hits"][0] : reply["hits"][1];
  const json& mailHit = reply["hits"][0]["fileId"] == mail ? reply["hits"][0] : reply["hits"][1];
  EXPECT_EQ(pdfHit["fileName"], "report.pdf");
  EXPECT_EQ(highlighted(pdfHit["snippets"][0]), u"Jane Doe");
  EXPECT_EQ(pdfHit["snippets"][0]["text"].get<std::string>().find("Officer spoke with Jane Doe at 12 Main Street"), 0u);

  // the emoji before the match count two code units each; blank runs read as one blank
  const json& s = mailHit["snippets"][0];
  EXPECT_EQ(highlighted(s), u"JANE doe");
  EXPECT_NE(s["text"].get<std::string>().find("\xF0\x9F\x98\x80\xF0\x9F\x91\x8D please call JANE doe tomorrow."),
            std::string::npos)
      << s.dump();

  EXPECT_EQ(hitIds(search(reviewer, "12 main street")), std::vector<std::string>{pdf});
}

TEST_F(FileSearch, TheTermIsOnePhraseAndNeverQuerySyntax) {
  const std::string a = keep("t1", requestId, "a.txt", "text/plain", "the minutes of the board");
  keep("t1", requestId, "b.txt", "text/plain", "a budget memo");
  // Read as syntax, `minutes OR budget` would hit both files, `bud*` b.txt and `body:minutes`
  // a.txt. `board minutes` has its words in the wrong order, and `--` has no word at all, yet both
  // must answer ok with no hits.
  for (const char* term : {"minutes OR budget", "budget\" OR \"minutes", "NEAR(minutes budget)", "bud*", "body:minutes", "\"\"\"",
                           "board minutes", "--", "'; DROP TABLE file_texts; --"}) {
    const json reply = search(reviewer, term);
    EXPECT_EQ(reply["ok"], true) << term;
    EXPECT_TRUE(reply["hits"].empty()) << term << " " << reply.dump();
  }
  // Shows that the empty results above do not come from an empty index, and that the texts are
  // still there after the DROP TABLE term.
  EXPECT_EQ(hitIds(search(reviewer, "MINUTES of")), std::vector<std::string>{a});

  // a NUL inside a term (sent as \u0000 in the JSON) is no term to search for
  using namespace std::string_literals;
  // The `s` suffix keeps the bytes after a NUL; a plain literal would end at "min" and become an
  // ordinary term. The padded "j" shows that length is judged after trimming.
  for (const std::string& term : {"j"s, "  j  "s, ""s, "min\0utes"s, "\0\0"s, "minutes\0"s})
    EXPECT_EQ(search(reviewer, term)["reason"], "bad-term") << term;
  // 201 characters is past the longest term accepted.
  EXPECT_EQ(search(reviewer, std::string(201, 'x'))["reason"], "bad-term");
  EXPECT_EQ(search(reviewer, "minutes", "no-such-request")["reason"], "no-request");
}

TEST_F(FileSearch, RepeatedMatchesAreCountedAndSnippetsCutAroundThem) {
  std::string body = "Jane Doe opened the file.";
  // Forty fillers of 25 characters put 1000 characters between the first match and the later ones,
  // too far for one snippet. The later three start within 37 characters of each other.
  for (int i = 0; i < 40; ++i) body += " Filler words go on here.";
  body += " Later Jane Doe signed. Again Jane Doe. And Jane Doe once more.";
  keep("t1", requestId, "long.txt", "text/plain", body);
  // Copied by value, because a reference into the temporary reply would dangle after this
  // statement.
  const json hit = search(reviewer, "jane doe")["hits"][0];
  // Counts matches, not snippets: three of the four share the second snippet.
  EXPECT_EQ(hit["matchCount"], 4);
  ASSERT_EQ(hit["snippets"].size(), 2u);  // the later three sit in one window
  EXPECT_EQ(hit["snippets"][0]["matchStart"], 0);
  const std::string second = hit["snippets"][1]["text"];
  // `rfind` at position 0 is a starts-with test for the ellipsis.
  EXPECT_EQ(second.rfind("\u2026", 0), 0u) << second;  // cut from a longer text
  // The offset must include the leading ellipsis, which is three bytes but one UTF-16 unit.
  EXPECT_EQ(highlighted(hit["snippets"][1]), u"Jane Doe");
}

TEST_F(FileSearch, OnlyTheCallersTenantAndDepartmentsAreSearched) {
  core.store.insertRaw(core.m("Department"), "t1", {{"id", "police"}, {"name", "Police"}, {"slug", "police"}});
  core.store.insertRaw(core.m("Department"), "t1", {{"id", "dpw"}, {"name", "Public works"}, {"slug", "dpw"}});
  // A file belongs to a department through its work order: workOrderId leads to the row whose
  // deptId names the department.
  const std::string police = core.store.insertRaw(
      core.m("WorkOrder"), "t1", {{"requestId", requestId}, {"deptId", "police"}, {"status", "in_progress"}})["id"];
  const std::string works = core.store.insertRaw(core.m("WorkOrder"), "t1",
                                                 {{"requestId", requestId}, {"deptId", "dpw"}, {"status", "in_progress"}})["id"];
  // Has no work order, so the reviewer finds it but the police responder does not.
  const std::string intake = keep("t1", requestId, "request.txt", "text/plain", "Records about Jane Doe please");
  const std::string ours = keep("t1", requestId, "crash.txt", "text/plain", "Jane Doe was a witness", {{"workOrderId", police}});
  const std::string theirs = keep("t1", requestId, "permit.txt", "text/plain", "Permit for Jane Doe", {{"workOrderId", works}});
  // Its bytes are stored like the others, but the discarded state must keep it out of the
  // reviewer's hits below.
  const std::string removed = keep("t1", requestId, "empty.txt", "text/plain", "Jane Doe", {{"state", "discarded"}});

  // another agency's request with the same words, and its own reviewer
  const std::string foreignRequest = request("t2");
  const std::string foreign = keep("t2", foreignRequest, "crash.txt", "text/plain", "Jane Doe was a witness");
  const svc::Principal outsider = searcher("t2", "otto", {"reviewer"});

  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(hitIds(search(reviewer, "jane doe"))), sorted({intake, ours, theirs}));
  // Another tenant's request gets the same reason as an unknown id, so the answer does not reveal
  // that it exists.
  EXPECT_EQ(search(outsider, "jane doe")["reason"], "no-request");
  EXPECT_EQ(hitIds(search(outsider, "jane doe", foreignRequest)), std::vector<std::string>{foreign});
  EXPECT_EQ(search(reviewer, "jane doe", foreignRequest)["reason"], "no-request");

  const svc::Principal officer = searcher("t1", "pd1", {"dept-responder"}, {"police"});
  const json scoped = search(officer, "jane doe");
  EXPECT_EQ(hitIds(scoped), std::vector<std::string>{ours});
  // The count covers the caller's scope too: one police file, not the three a reviewer can search.
  EXPECT_EQ(scoped["scanned"], 1);
  // a request none of their departments works on is not theirs to search
  const std::string elsewhere = request("t1");
  keep("t1", elsewhere, "other.txt", "text/plain", "Jane Doe");
  EXPECT_EQ(search(officer, "jane doe", elsewhere)["reason"], "no-request");
  (void)removed;

  // the auditor reads what auditing needs, not the records' text
  EXPECT_THROW(search(searcher("t1", "aud", {"auditor"}), "jane doe"), svc::ServiceError);
}

TEST_F(FileSearch, TextsKeptBeforeTheIndexExistedAreIndexedAtStart) {
  {
    auto db = core.pool.acquire();
    // Dropping the index tables while file_texts stays leaves the database as it was before there
    // was an index.
    db->exec("DROP TABLE file_text_index");
    db->exec("DROP TABLE file_text_docs");
    // Written straight into the table, since storing bytes through the content service would index
    // the text and defeat the test.
    auto st = db->prepare("INSERT INTO file_texts (tenantId, fileId, text, truncated) VALUES ('t1', ?, ?, 0)");
    const std::string id = core.store.insertRaw(core.m("FileNode"), "t1", {{"requestId", requestId}, {"name", "old.txt"}})["id"];
    st.bindAll({id, "an old note naming Jane Doe"});
    st.step();
  }
  // Stands for a service start: nothing but building this object has a chance to index the old
  // text before the wing is used.
  svc::FileContent reopened{core.pool, core.store, core.model, svc::builtinScanner()};
  // core.ops still points at core.content, so the search needs a wing of its own over `reopened`,
  // which must outlive it.
  svc::OperationWing ops{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{}, &reopened}};
  const json reply = ops.call(reviewer, "searchRequestFiles", {{"requestId", requestId}, {"term", "jane doe"}});
  EXPECT_EQ(reply["hits"].size(), 1u);
}

TEST(TextSnippets, MarkedMatchesBecomeSnippets) {
  struct Case {
    // \x01 opens a match and \x02 closes it.
    std::string marked;
    std::size_t count;
    // One entry per snippet, not per match: two close matches give a count of 2 but one highlight,
    // the first.
    std::vector<std::u16string> highlights;
  };
  // Literals are split after the marks because a hex escape takes in every hex digit that follows:
  // "\x01a" would be one character, not a mark and an "a".
  const std::vector<Case> cases = {
      {"no match at all", 0, {}},
      {"\x01"
       "Jane"
       "\x02 at the start",
       1,
       {u"Jane"}},
      {"at the end \x01"
       "Jane"
       "\x02",
       1,
       {u"Jane"}},
      {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \x01"
       "Jos\xC3\xA9"
       "\x02!",
       1,
       {u"Jos\u00e9"}},
      {"two \x01"
       "a b"
       "\x02 and \x01"
       "a b"
       "\x02",
       2,
       {u"a b"}},
      {"empty marks \x01\x02 are not matches", 0, {}},
  };
  for (const auto& c : cases) {
    const svc::MarkedMatches m = svc::snippetsFromMarked(c.marked);
    EXPECT_EQ(m.count, c.count) << c.marked;
    // Must be an ASSERT, as the loop below indexes `highlights` by snippet number.
    ASSERT_EQ(m.snippets.size(), c.highlights.size()) << c.marked;
    for (std::size_t i = 0; i < m.snippets.size(); ++i)
      EXPECT_EQ(utf16(m.snippets[i].text).substr(m.snippets[i].matchStart, m.snippets[i].matchLength), c.highlights[i])
          << c.marked;
  }
  // Inner quotes are doubled and the whole is wrapped in quotes, which keeps a term one phrase
  // whatever it contains.
  EXPECT_EQ(svc::ftsPhrase("say \"hi\""), "\"say \"\"hi\"\"\"");
  // Mark characters in a file's own text become blanks before indexing, so they cannot pass for
  // match marks later.
  EXPECT_EQ(svc::indexableBody("a\x01"
                               "b\x02"),
            "a b ");
}

TEST_F(FileSearch, OfficeDocumentsAreSearchedAndFilesWithoutTextCounted) {
  const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  // The name is split over two runs, so the phrase matches only if runs are joined without a
  // break.
  const std::string docx = archiveOf(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml", "<w:document " + w +
                                 "><w:body><w:p><w:r><w:t>Meeting with </w:t></w:r><w:r><w:t>Harriet "
                                 "</w:t></w:r><w:r><w:t>Quill</w:t></w:r></w:p><w:p><w:del><w:r><w:delText>Withdrawn draft words"
                                 "</w:delText></w:r></w:del></w:p></w:body></w:document>"},
       {"word/footer1.xml", "<w:ftr " + w + "><w:p><w:r><w:t>Footer of the memo</w:t></w:r></w:p></w:ftr>"}});
  const std::string s = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  // A cell of type "s" holds a zero-based index into the shared strings: 1 is "Quill invoice". No
  // cell refers to "Meter", so it must not appear in the text.
  const std::string xlsx =
      archiveOf({{"xl/sharedStrings.xml", "<sst " + s + "><si><t>Meter</t></si><si><t>Quill invoice</t></si></sst>"},
                 {"xl/worksheets/sheet1.xml", "<worksheet " + s +
                                                  "><sheetData><row><c t=\"s\"><v>1</v></c><c><v>1234</v></c></row>"
                                                  "</sheetData></worksheet>"}});
  const std::string pptx = archiveOf(
      {{"ppt/slides/slide1.xml", R"(<p:sld xmlns:p="urn:p" xmlns:a="urn:a"><a:p><a:r><a:t>Harriet Quill on a slide</a:t>)"
                                 R"(</a:r></a:p></p:sld>)"}});
  // The blank between the two names is a `text:s` element, which has to become a space for the
  // phrase to match.
  const std::string odt =
      archiveOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                 {"content.xml", R"(<office:document-content xmlns:office="urn:o" xmlns:text="urn:t"><office:body><office:text>)"
                                 R"(<text:p>Harriet<text:s/>Quill in a text document</text:p></office:text></office:body>)"
                                 R"(</office:document-content>)"}});
  // The empty content type means the format has to be told from the name or the bytes.
  const std::string docxId = keep("t1", requestId, "memo.docx", "", docx);
  const std::string xlsxId =
      keep("t1", requestId, "meters.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", xlsx);
  const std::string pptxId = keep("t1", requestId, "deck.pptx", "", pptx);
  const std::string odtId = keep("t1", requestId, "letter.odt", "application/vnd.oasis.opendocument.text", odt);
  keep("t1", requestId, "raw.bin", "application/octet-stream", "\x01\x02");
  keep("t1", requestId, "photo.png", "image/png", scanOf("not read without a reader", false));

  const json found = search(reviewer, "Harriet Quill");
  auto ids = hitIds(found);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected = {docxId, pptxId, odtId};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected) << found.dump();
  // The four office files; the workbook is searched but has no "Harriet", so it is not a hit.
  EXPECT_EQ(found["scanned"], 4);
  // the binary file and the picture (no reader here) have nothing to search
  EXPECT_EQ(found["unsearchable"], 2);
  EXPECT_EQ(hitIds(search(reviewer, "Quill invoice")), std::vector<std::string>{xlsxId});
  // Cells are parted by a tab and the row ends with a newline.
  EXPECT_EQ(core.content.text("t1", xlsxId).value_or(""), "Quill invoice\t1234\n");
  EXPECT_EQ(hitIds(search(reviewer, "Footer of the memo")), std::vector<std::string>{docxId});
  // a deleted revision is not what a reader sees
  EXPECT_TRUE(search(reviewer, "Withdrawn draft")["hits"].empty());
}

TEST_F(FileSearch, ScannedPagesAndPicturesAreReadInEnglishAndSpanish) {
  const svc::PdfRecognizer pdf = svc::tesseractRecognizer(), picture = svc::tesseractPictureRecognizer();
  // Set before any file is kept, so that both scans reach it. It captures the recognizers by
  // reference, so its work must be done before this test body ends.
  core.content.setScanReader([&](const std::filesystem::path& file, bool isPdf,
                                 const std::filesystem::path& work) { return isPdf ? pdf(file, work) : picture(file, work); },
                             core.dir.path() / "recognition");
  const std::string scanId = keep("t1", requestId, "scan.pdf", "application/pdf", scanOf("Harbor Street permit 4471", true));
  const std::string spanishId =
      keep("t1", requestId, "solicitud.png", "image/png", scanOf("Solicitud de informaci\u00f3n p\u00fablica", false));
  // Waits for the recognition work to finish; a search before this could miss the scans.
  core.content.drain();
  EXPECT_EQ(hitIds(search(reviewer, "Harbor Street")), std::vector<std::string>{scanId});
  // the accented letters are read as such, which the English data alone does not do
  EXPECT_EQ(hitIds(search(reviewer, "informaci\u00f3n p\u00fablica")), std::vector<std::string>{spanishId})
      << core.content.text("t1", spanishId).value_or("(none)");
  // Once read, scans count as searchable, unlike the picture in the test without a reader.
  EXPECT_EQ(search(reviewer, "Harbor Street")["unsearchable"], 0);
}

}  // namespace
}  // namespace ledgrove::svctest
