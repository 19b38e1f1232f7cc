// Text recognition at intake: the upload token's rules, the upload's lifetime, and the
// way the tools are run.
#include <gtest/gtest.h>

#include <fstream>

#include "core/error.h"
#include "core/util.h"
#include "fixture.h"
#include "ocr/intake_ocr.h"
#include "ocr/tool_runner.h"

namespace {

using ledgrove::svctest::Core;
using ledgrove::svctest::TempDir;
using nlohmann::json;
namespace svc = ledgrove::svc;
namespace fs = std::filesystem;

// Follows a scanned PDF from issue, which hands out an address and a token, through admitPut and
// finishPut for the upload, to recognise, which trades the token for text. The fixture passes
// IntakeOcr a recogniser that only counts and records its calls, so the token rules run without
// outside tools. Time is a parameter of each step, so expiry is tested by adding seconds to a
// fixed now. The remaining tests start real processes, through runTool and through the Tesseract
// recogniser on PDFs built by typedPdf.
const std::string kPdf = "%PDF-1.4\nscanned page bytes\n%%EOF\n";

class IntakeOcrTokens : public ::testing::Test {
 protected:
  TempDir dir;
  svc::UrlSigner signer{"0123456789abcdef0123456789abcdef-ocr-test"};
  int recognitions = 0;
  fs::path seenPdf;
  // Members are initialised in the order they are declared, so dir and signer must stay above ocr,
  // which is built from both. The callback writes to recognitions and seenPdf through this.
  svc::IntakeOcr ocr{dir.path(), signer, [this](const fs::path& pdf, const fs::path& work) {
                       ++recognitions;
                       seenPdf = pdf;
                       EXPECT_TRUE(fs::is_directory(work));
                       return std::string("RECOGNISED TEXT");
                     }};
  svc::Principal clerk = Core::user("tA", "clerk");
  const std::int64_t now = 1'900'000'000;

  void SetUp() override {
    clerk.roles.insert("intake-clerk");
    ocr.setOrigin("https://127.0.0.1:9");
  }
  // Cuts scheme and host off the issued address and keeps the path with whatever follows it, the
  // form in which a request line names its target.
  static std::string target(const json& issued) {
    std::string url = issued["url"];
    return url.substr(url.find("/objects/"));
  }
  // The PUT as the service routes it: header first, then the body through a part file.
  unsigned put(const json& issued, const std::string& body, const std::string& type = "application/pdf", std::int64_t at = 0) {
    // The body's real size is given as the declared length, so a test varies the length by varying
    // the body. An at of 0 stands for now.
    svc::ObjectRequestHead head{"PUT", target(issued), type, std::nullopt, body.size()};
    auto admitted = ocr.admitPut(head, at ? at : now);
    if (auto* refused = std::get_if<svc::ObjectAnswer>(&admitted)) return refused->status;
    auto& pending = std::get<svc::PendingPut>(admitted);
    svc::writeFile(pending.temp, body);
    return ocr.finishPut(pending).status;
  }
  std::string refusal(const svc::Principal& who, const std::string& token, std::int64_t at = 0) {
    try {
      ocr.recognise(who, token, at ? at : now);
      return "";
    } catch (const svc::ServiceError& e) {
      return e.what();
    }
  }
};

TEST_F(IntakeOcrTokens, IssuesABoundSingleUseUploadAndDeletesItAfterReading) {
  json issued = ocr.issue(clerk, std::int64_t(kPdf.size()), now);
  EXPECT_EQ(issued["contentType"], "application/pdf");
  EXPECT_TRUE(svc::IntakeOcr::isOcrTarget(target(issued)));
  EXPECT_EQ(target(issued).rfind("/objects/tenant/tA/intake-ocr/", 0), 0u);
  EXPECT_GE(issued["token"].get<std::string>().size(), 40u);
  EXPECT_NE(ocr.issue(clerk, 10, now)["token"], issued["token"]);

  // The token is tried before the upload and stays usable: a refusal for being too early does not
  // spend it.
  const std::string token = issued["token"];
  EXPECT_NE(refusal(clerk, token).find("nothing has been uploaded"), std::string::npos);
  // The three refused uploads leave the address usable for the good one. 413 answers a body one
  // byte too long, 400 one that is a byte short; only after a success does a repeat give 409.
  EXPECT_EQ(put(issued, kPdf, "text/html"), 403u);
  EXPECT_EQ(put(issued, kPdf + "x"), 413u);
  EXPECT_EQ(put(issued, kPdf.substr(1)), 400u);
  EXPECT_EQ(put(issued, kPdf), 200u);
  EXPECT_EQ(put(issued, kPdf), 409u);

  // bound to the user and the tenant: anyone else's use reads as an unknown token
  svc::Principal colleague = Core::user("tA", "other");
  colleague.roles.insert("rao");
  svc::Principal stranger = Core::user("tB", "clerk");
  stranger.roles.insert("intake-clerk");
  // The colleague shares the tenant and the stranger shares the name "clerk", so neither half of
  // the binding is enough alone.
  for (const auto* who : {&colleague, &stranger}) EXPECT_NE(refusal(*who, token).find("not valid"), std::string::npos);
  EXPECT_EQ(recognitions, 0);

  EXPECT_EQ(ocr.recognise(clerk, token, now)["text"], "RECOGNISED TEXT");
  EXPECT_EQ(recognitions, 1);
  // The upload is gone once it has been read, and the same token is refused afterwards.
  EXPECT_FALSE(fs::exists(seenPdf));
  EXPECT_EQ(seenPdf.parent_path(), dir.path() / "intake-ocr");
  EXPECT_NE(refusal(clerk, token).find("not valid"), std::string::npos);
}

TEST_F(IntakeOcrTokens, RefusesSizesRightsAndLateOrForeignUse) {
  // The limit is 8 MiB, 8 << 20 = 8388608 bytes, and is itself allowed; one byte more, zero and
  // negative sizes are refused.
  for (std::int64_t size : {std::int64_t(0), std::int64_t(-1), std::int64_t((8 << 20) + 1)})
    EXPECT_THROW(ocr.issue(clerk, size, now), svc::ServiceError) << size;
  EXPECT_NO_THROW(ocr.issue(clerk, 8 << 20, now));
  svc::Principal reviewer = Core::user("tA", "rev");
  reviewer.roles.insert("reviewer");
  // the rights are the operation's (ops/intake/area.cpp), refused before the token is issued
  Core core;
  EXPECT_THROW(core.call(reviewer, "getIntakeOcrUploadUrl", {{"op", "sign"}, {"size", 10}}), svc::ServiceError);

  json late = ocr.issue(clerk, std::int64_t(kPdf.size()), now);
  // The address and the token have separate time limits. The late PUT is refused without using the
  // address up, so the same one works at now.
  EXPECT_EQ(put(late, kPdf, "application/pdf", now + svc::IntakeOcr::kUploadSeconds + 1), 403u);
  EXPECT_EQ(put(late, kPdf), 200u);
  EXPECT_NE(refusal(clerk, late["token"], now + svc::IntakeOcr::kTokenSeconds + 1).find("not valid"), std::string::npos);
  // A default-constructed iterator is the end iterator, so equality means the folder is empty.
  EXPECT_EQ(fs::directory_iterator(dir.path() / "intake-ocr") == fs::directory_iterator(), true);  // purged with it

  // an address for one tenant's upload does not reach a path of another
  json issued = ocr.issue(clerk, std::int64_t(kPdf.size()), now);
  std::string t = target(issued);
  // The rest of the address is kept, so the 403 shows that its signature covers the tenant in the
  // path.
  t.replace(t.find("/tA/"), 4, "/tB/");
  svc::ObjectRequestHead head{"PUT", t, "application/pdf", std::nullopt, kPdf.size()};
  auto admitted = ocr.admitPut(head, now);
  ASSERT_TRUE(std::holds_alternative<svc::ObjectAnswer>(admitted));
  EXPECT_EQ(std::get<svc::ObjectAnswer>(admitted).status, 403u);

  // Five bytes as announced, so the upload passes; the content is checked in recognise, before the
  // recogniser is called, which is why the count stays 0.
  json notPdf = ocr.issue(clerk, 5, now);
  EXPECT_EQ(put(notPdf, "hello"), 200u);
  EXPECT_NE(refusal(clerk, notPdf["token"]).find("not a PDF"), std::string::npos);
  EXPECT_EQ(recognitions, 0);
}

TEST(ToolRunner, PassesArgumentsLiterallyAndKillsOverruns) {
  TempDir dir;
  svc::ToolLimits limits;
  // a limit for a hang only: a busy machine may take seconds to start a process
  limits.wallTime = std::chrono::milliseconds(60000);
  // Were a shell involved, it would run the substitutions and create the two files in the working
  // folder. Passed as one argument, the text is printed back unchanged.
  const std::string hostile = "$(touch pwned); `touch pwned2` | rm -rf . ; *";
  auto echo = svc::runTool({"/bin/echo", hostile}, dir.path(), limits);
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ(echo.out, hostile + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned2"));

  EXPECT_FALSE(svc::runTool({"sleep", "1"}, dir.path(), limits).started);  // never looked up on $PATH
  EXPECT_FALSE(svc::runTool({"/nonexistent/tool"}, dir.path(), limits).started);
  // A program that starts and fails is told apart from one that could not be started: here the
  // exit code is reported.
  EXPECT_EQ(svc::runTool({"/bin/sh", "-c", "exit 3"}, dir.path(), limits).exitCode, 3);

  // killed at its limit: back well before the ten seconds it would sleep
  svc::ToolLimits overrun = limits;
  // 300 ms against a sleep of ten seconds; the bound of eight seconds leaves room for a slow
  // machine yet still proves the kill.
  overrun.wallTime = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  auto slow = svc::runTool({"/bin/sleep", "10"}, dir.path(), overrun);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

// A typed PDF, one page per entry, as a scanner's test sheet: large Helvetica lines.
std::string typedPdf(const std::vector<std::string>& pages) {
  // PDF object n is entry n - 1. The page tree, object 2, is left empty until the page numbers are
  // known; the font is object 3.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const auto& line : pages) {
    // The line goes into a PDF string literal unescaped, so it must hold no parentheses or
    // backslashes.
    const std::string content = "BT /F1 28 Tf 72 700 Td (" + line + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // The size is read before the page is pushed and so names the content object just added. For
    // the first page the content is object 4 and the page object 5, which goes into kids.
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(objects.size()) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, since the table needs the byte where it starts; the
    // first is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Counts one more than the objects, for the free entry 0 that opens the table.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, hence the padded numbers and the space before the
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

TEST(TesseractRecognizer, ReadsRenderedPagesUpToThePageLimit) {
  if (svc::findSystemTool("pdftoppm").empty() || svc::findSystemTool("tesseract").empty())
    GTEST_SKIP() << "poppler-utils and tesseract-ocr are not installed";
  TempDir dir;
  svc::writeFile(dir.path() / "in.pdf", typedPdf({"FIRST PAGE WORDS", "SECOND PAGE WORDS", "THIRD PAGE WORDS"}));
  fs::create_directories(dir.path() / "work");
  svc::RecognitionLimits limits;
  // One fewer than the pages in the file, so the third page's words must be missing from the text.
  limits.maxPages = 2;
  const std::string text = svc::tesseractRecognizer(limits)(dir.path() / "in.pdf", dir.path() / "work");
  EXPECT_NE(text.find("FIRST PAGE WORDS"), std::string::npos) << text;
  EXPECT_NE(text.find("SECOND PAGE WORDS"), std::string::npos) << text;
  EXPECT_EQ(text.find("THIRD"), std::string::npos) << text;

  // It has the PDF header but no objects; the recogniser must throw and not return empty text.
  svc::writeFile(dir.path() / "broken.pdf", "%PDF-1.4\nnothing else");
  EXPECT_THROW(svc::tesseractRecognizer(limits)(dir.path() / "broken.pdf", dir.path() / "work"), svc::ServiceError);
}

}  // namespace
