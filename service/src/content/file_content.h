#pragma once
// What happens to a record file's bytes once they are stored: the virus check that
// sets its `scanState`, and the text the detectors and search read, kept beside the file.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/text_search.h"
#include "content/virus_scan.h"
#include "core/clock.h"
#include "core/work_queue.h"
#include "model/introspection.h"
#include "store/model_store.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

// The files among those asked for whose kept text holds the phrase, with their snippets.
struct FileTextHit {
  std::string fileId;
  std::size_t matchCount = 0;
  std::vector<TextSnippet> snippets;
};
struct FileTextSearch {
  std::size_t scanned = 0;       // files asked for that have kept text
  std::size_t unsearchable = 0;  // files asked for without text to search (none kept, or only blanks)
  std::vector<FileTextHit> hits;
};

// Reads the text of a scanned PDF (`isPdf`) or of a picture, using `workDir` (empty,
// removed afterwards) for page images; throws when it cannot.
using ScanReader =
    std::function<std::string(const std::filesystem::path& file, bool isPdf, const std::filesystem::path& workDir)>;

class FileContent {
 public:
  // Kept text is cut at this size (on a character boundary); the detectors read no more.
  static constexpr std::size_t kMaxTextBytes = 2u << 20;

  FileContent(ConnectionPool& pool, ModelStore& store, const Introspection& model, std::unique_ptr<VirusScanner> scanner,
              Clock clock = {});

  // Scanned PDFs and pictures get their text from `reader`, on a background thread, with
  // their page images under `workRoot`. Without a reader they keep no text.
  void setScanReader(ScanReader reader, std::filesystem::path workRoot);
  // Waits until every queued recognition has finished.
  void drain() { recognition_.drain(); }

  // The bytes of the file arrived: scan them, record the verdict, keep their text.
  void bytesStored(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file);
  // Scans again and records the verdict (with the audit entry of `auditType`); the verdict.
  ScanVerdict scanAndRecord(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file,
                            const std::string& actor, const std::string& auditType);
  // The kept text, none when the file has none (not a PDF, office document, text or
  // recognised picture, or not yet stored).
  std::optional<std::string> text(const std::string& tenant, const std::string& fileId) const;
  // Drops the file's kept text and its search entry (its bytes were deleted).
  void forget(const std::string& tenant, const std::string& fileId);
  // Looks for `term` as one phrase in the kept text of these files of the tenant.
  FileTextSearch search(const std::string& tenant, const std::vector<std::string>& fileIds, const std::string& term,
                        const SnippetLimits& limits = {}) const;

 private:
  void keepText(const std::string& tenant, const std::string& fileId, const std::filesystem::path& file, const Json& row);
  // Keeps the text and its full-text entry together, replacing any earlier one.
  void storeText(Database& db, const std::string& tenant, const std::string& fileId, const std::string& text, bool truncated);

  ConnectionPool& pool_;
  ModelStore& store_;
  Clock clock_;  // dates the scans' audit entries
  const Introspection& model_;
  std::unique_ptr<VirusScanner> scanner_;
  ScanReader reader_;
  std::filesystem::path workRoot_;
  WorkQueue recognition_;  // last: stopped before anything its jobs use
};

// Text of a plain-text, PDF or office file, cut to `maxBytes` on a UTF-8 boundary; none for other types.
std::optional<std::string> extractText(const std::filesystem::path& file, const std::string& contentType, const std::string& name,
                                       std::size_t maxBytes);

}  // namespace ledgrove::svc
