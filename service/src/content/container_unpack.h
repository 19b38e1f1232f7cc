#pragma once
// Opening a mailbox or archive into the items a reviewer decides one by one: ZIP, tar,
// 7z and RAR archives and gzip/bzip2/xz-compressed files (libarchive), mbox exports and
// single .eml messages (GMime), Outlook data files .pst/.ost (libpst) and Outlook .msg
// messages (the OLE compound file, read with libgsf). Messages become
// UTF-8 text items, their attachments and archive entries items of their own; archives
// and messages found inside are opened in turn, flattened into the same list. Nothing is
// ever written under an entry's name: every item's bytes go to a file the caller names.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledgrove::svc {

// `Archive`: a ZIP, tar, 7z or RAR archive, compressed or not; `Compressed`: one gzip, bzip2
// or xz stream, which holds a tar archive or else one file.
enum class ContainerFormat { None, Archive, Compressed, Mbox, Eml, Pst, Msg };

// What the name, type and first bytes say. `named` is set when the name or type claims a
// container, so a claim the bytes do not bear out can be told apart from an ordinary file.
struct FormatGuess {
  ContainerFormat format = ContainerFormat::None;
  bool named = false;
};
FormatGuess guessContainerFormat(const std::string& name, const std::string& contentType, const std::string& head);
// The first bytes of a file, enough for the guess.
std::string fileHead(const std::filesystem::path& file);

struct UnpackLimits {
  std::size_t maxItems = 10'000;               // items and archive entries over the whole container
  std::uint64_t maxTotalBytes = 512ull << 20;  // bytes written out over the whole container
  std::uint64_t maxRatio = 100;                // output at most this many times the container's size...
  std::uint64_t ratioFloor = 4ull << 20;       // ...once more than this has been written
  int maxDepth = 4;                            // archives / messages inside the container
};

struct ExtractedItem {
  std::string kind;  // "message", "attachment", or "" for an archive entry
  std::string name;
  std::string contentType;
  std::filesystem::path file;
  std::uint64_t size = 0;
  std::string sha256Hex;
  nlohmann::json threadMeta = nlohmann::json::object();
};

// Why a container was not opened; `state` is the container state it leaves.
class UnpackRefused : public std::runtime_error {
 public:
  UnpackRefused(std::string state, const std::string& message) : std::runtime_error(message), state_(std::move(state)) {}
  const std::string& state() const { return state_; }

 private:
  std::string state_;
};

// Called as items are extracted, with how many there are so far; it may throw to stop.
using UnpackProgress = std::function<void(std::size_t items)>;

// Opens `file` as `format`. `newFile` names a fresh file for each item's bytes (the
// caller's storage area); `name` is the container's own name (a compressed file's one
// item is named after it). Throws UnpackRefused; the files written so far are removed.
std::vector<ExtractedItem> unpackContainer(const std::filesystem::path& file, ContainerFormat format,
                                           const std::function<std::filesystem::path()>& newFile, const UnpackLimits& limits = {},
                                           const std::string& name = "", const UnpackProgress& progress = {});

// Readable text of an HTML body: scripts and styles dropped, blocks on lines of their own.
std::string htmlToText(const std::string& html);

}  // namespace ledgrove::svc
