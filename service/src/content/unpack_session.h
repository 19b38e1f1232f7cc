#pragma once
// What the container readers share: the item writer, the counts and limits of one
// unpacking, and the steps that turn a message into items. Each format has its reader
// (unpack_archive.cpp, unpack_mime.cpp, unpack_pst.cpp, unpack_msg.cpp); the session hands a
// container to the one its format names and opens the containers found inside in turn.
#include <glib-object.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content/container_unpack.h"

namespace ledgrove::svc::unpacking {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string extensionOf(const std::string& name);
std::string baseName(const std::string& path);
// Text shown to people and kept in the record: valid UTF-8 without control characters.
std::string cleanText(const std::string& in, bool keepNewlines);
// The content type a file's name suggests; application/octet-stream when it suggests none.
std::string typeFromName(const std::string& name);
// A Windows FILETIME (100 ns ticks since 1601) as ISO-8601 UTC; empty outside 1970–9999.
std::string fileTimeIso(std::uint64_t ticks);
// "Name <address>", or whichever of the two there is.
std::string nameAndAddress(const std::string& name, const std::string& address);
// An attachment's name as given (its last path part, cleaned), else "attachment-<message>-<n>".
std::string attachmentName(const std::string& given, int index, int& unnamed);
// The declared type when it is a plausible specific one, else the type its name suggests.
std::string attachmentType(const std::string& declared, const std::string& name);

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Writes an item's bytes while hashing and counting them.
class ItemWriter {
 public:
  explicit ItemWriter(const fs::path& path);
  void write(const char* data, std::size_t n);
  std::string finish();  // the SHA-256 of what was written, in hex
  std::uint64_t size() const { return size_; }

 private:
  std::ofstream out_;
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx_;
  std::uint64_t size_ = 0;
};

template <class T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* v) : p(v) {}
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  GObjectRef(GObjectRef&& o) noexcept : p(o.p) { o.p = nullptr; }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

struct GFreeText {
  char* p;
  explicit GFreeText(char* v) : p(v) {}
  ~GFreeText() { g_free(p); }
  std::string str() const { return p ? std::string(p) : std::string(); }
};

// What a message says of itself, whatever format it came in.
struct Envelope {
  std::string from, to, cc, date, subject, text;
};

// A message's place in the container: `path` is where it lies (a folder, an archive entry).
Json messageMeta(const Envelope& e, const std::string& path, int index);
std::string withoutSlash(const std::string& prefix);

class UnpackSession {
 public:
  UnpackSession(std::uint64_t containerSize, const std::function<fs::path()>& newFile, const UnpackLimits& limits,
                const UnpackProgress& progress)
      : containerSize_(containerSize), newFile_(newFile), limits_(limits), progress_(progress) {}

  std::vector<ExtractedItem> items;

  // Hands `file` to its format's reader; `path` is where it lies inside the outer container.
  void open(const fs::path& file, ContainerFormat format, const std::string& path, int depth, const std::string& name);

  const UnpackLimits& limits() const { return limits_; }
  fs::path newFile() const { return newFile_(); }
  int nextMessageIndex() { return messages_++; }
  int messagesSoFar() const { return messages_; }

  [[noreturn]] void tooDeep() const;
  // One more item or entry, refused past the limit.
  void countItem();
  // `more` bytes written out, refused past the total or the ratio to the container's size.
  void budget(std::uint64_t more);
  void kept(ExtractedItem item);
  // An item whose bytes are in `file` already: kept, or opened when it is a container itself.
  void place(ExtractedItem item, const std::string& innerPath, int depth);
  // An attachment of message `index`: `writeBytes` writes its bytes to `item.file` (removed
  // again when it throws), then the item is counted against the limits and placed.
  void keepAttachment(ExtractedItem item, const std::function<void(const fs::path&)>& writeBytes, const Json& meta, int index,
                      const std::string& prefix, int depth, std::vector<std::string>& names);
  // The message's own item: its headers and text as UTF-8, naming its attachments.
  void keepMessageRecord(const Envelope& e, const std::vector<std::string>& names, const Json& meta, int index);

 private:
  void hashInto(ExtractedItem& item);

  std::uint64_t containerSize_;
  const std::function<fs::path()>& newFile_;
  UnpackLimits limits_;
  const UnpackProgress& progress_;
  std::uint64_t written_ = 0;
  std::size_t counted_ = 0;
  int messages_ = 0;
};

// The readers, one per format. `single` is one compressed stream rather than an archive.
void readArchive(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth, bool single,
                 const std::string& name);
void readMimeMessages(UnpackSession& session, const fs::path& file, bool mbox, const std::string& prefix, int depth);
void readPst(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth);
void readMsg(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth);

}  // namespace ledgrove::svc::unpacking
