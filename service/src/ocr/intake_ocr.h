#pragma once
// Text recognition of a scanned letter at intake. The page asks for an upload token,
// PUTs the PDF to a pre-signed address, then trades the token for the recognised text.
// A token is random, used once, bound to the tenant and user it was issued to and
// short-lived; the upload lives only until it has been read.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "auth/token.h"
#include "ocr/tool_runner.h"
#include "storage/object_store.h"
#include "storage/presign.h"
#include "storage/upload_sink.h"

namespace ledgrove::svc {

// Turns the PDF at `pdf` into text, using `workDir` (empty, service-made) for page images.
using PdfRecognizer = std::function<std::string(const std::filesystem::path& pdf, const std::filesystem::path& workDir)>;

struct RecognitionLimits {
  // Tesseract's language names joined by "+"; empty: every language the portal speaks
  // whose language data is installed (English and Spanish).
  std::string languages;
  int maxPages = 10;
  int pagePixels = 2400;  // the longer side of a rendered page
  ToolLimits perTool{};
  std::chrono::milliseconds overall{90'000};  // all tool runs of one document together
};

// Poppler renders the pages, Tesseract reads them; throws ServiceError when a tool fails.
PdfRecognizer tesseractRecognizer(RecognitionLimits limits = {});
// Tesseract reads a picture (PNG, JPEG, TIFF, ...); the first argument is the picture.
PdfRecognizer tesseractPictureRecognizer(RecognitionLimits limits = {});
// The portal's languages whose recognition data is installed, as Tesseract names them ("eng+spa").
std::string installedRecognitionLanguages();

// The caller's rights are the operations' (ops/intake/area.cpp), checked before these run.
class IntakeOcr : public UploadSink {
 public:
  static constexpr std::uint64_t kMaxBytes = 8ull << 20;  // the page refuses larger files too
  static constexpr std::int64_t kTokenSeconds = 600;
  static constexpr std::int64_t kUploadSeconds = 300;
  static constexpr int kConcurrentRecognitions = 2;
  static constexpr std::size_t kTextLimit = 200'000;  // characters handed back

  IntakeOcr(const std::filesystem::path& dataRoot, const UrlSigner& signer, PdfRecognizer recognizer);
  void setOrigin(std::string origin) { origin_ = std::move(origin); }

  // getIntakeOcrUploadUrl: {url, token, contentType}.
  nlohmann::json issue(const Principal& who, std::int64_t size, std::int64_t now);
  // ocrIntakeArtifact: {text}. The token is spent whether or not recognition succeeds.
  nlohmann::json recognise(const Principal& who, const std::string& token, std::int64_t now);

  // /objects/tenant/<T>/intake-ocr/<id>: the addresses issue() hands out.
  static bool isOcrTarget(std::string_view target);
  std::variant<ObjectAnswer, PendingPut> admitPut(const ObjectRequestHead& head, std::int64_t now) override;
  ObjectAnswer finishPut(const PendingPut& put) override;
  void abandon(const PendingPut& put) const override;

 private:
  struct Ticket {
    std::string tenant, user, uploadId;
    std::uint64_t size = 0;
    std::int64_t expires = 0;
    bool uploaded = false;
  };
  void purgeExpired(std::int64_t now);  // caller holds mu_
  std::filesystem::path uploadPath(const std::string& uploadId) const;

  std::filesystem::path root_;
  const UrlSigner& signer_;
  PdfRecognizer recognizer_;
  std::string origin_;
  std::mutex mu_;
  std::map<std::string, Ticket> tickets_;  // by SHA-256 of the token
  std::atomic<int> running_{0};
};

}  // namespace ledgrove::svc
