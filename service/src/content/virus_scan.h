#pragma once
// The virus check every stored record file goes through: the ClamAV daemon over its
// local socket when one is configured, else a built-in signature check.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ledgrove::svc {

struct ScanVerdict {
  std::string state;   // "clean", "infected" or "error"
  std::string detail;  // the signature found, or why the scan failed
  std::string engine;  // who judged: "clamd" or "builtin-signatures"
};

class VirusScanner {
 public:
  virtual ~VirusScanner() = default;
  virtual ScanVerdict scan(const std::filesystem::path& file) const = 0;
};

// Knows the standard antivirus test file (EICAR) anywhere in the bytes; nothing else.
std::unique_ptr<VirusScanner> builtinScanner();
// Streams the file to clamd (INSTREAM) over the unix socket at `socket`.
std::unique_ptr<VirusScanner> clamdScanner(std::filesystem::path socket);
std::unique_ptr<VirusScanner> makeScanner(const std::optional<std::filesystem::path>& clamdSocket);

}  // namespace ledgrove::svc
