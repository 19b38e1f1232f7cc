#pragma once
// What happens to a record file's bytes once they are stored: the virus check that
// sets its `scanState`, and the text the detectors and search read, kept beside the file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "content/virus_scan.h"
#include "model/introspection.h"
#include "store/model_store.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

class FileContent {
 public:
  // Kept text is cut at this size (on a character boundary); the detectors read no more.
  static constexpr std::size_t kMaxTextBytes = 2u << 20;

  FileContent(ConnectionPool& pool, ModelStore& store, const Introspection& model, std::unique_ptr<VirusScanner> scanner);

  // The bytes of the file arrived: scan them, record the verdict, keep their text.
  void bytesStored(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file);
  // Scans again and records the verdict (with the audit entry of `auditType`); the verdict.
  ScanVerdict scanAndRecord(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file,
                            const std::string& actor, const std::string& auditType);
  // The kept text, none when the file has none (not a PDF or text, or not yet stored).
  std::optional<std::string> text(const std::string& tenant, const std::string& fileId) const;

 private:
  void keepText(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file,
                const Json& row);

  ConnectionPool& pool_;
  ModelStore& store_;
  const Introspection& model_;
  std::unique_ptr<VirusScanner> scanner_;
};

// Text of a plain-text or PDF file, cut to `maxBytes` on a UTF-8 boundary; none for other types.
std::optional<std::string> extractText(const std::filesystem::path& file, const std::string& contentType,
                                       const std::string& name, std::size_t maxBytes);

}  // namespace ledgrove::svc
