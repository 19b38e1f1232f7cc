#include "content/container_unpack.h"
#include "core/util.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmime/gmime.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>
#include <libpst/libpst.h>
#include <libxml/HTMLparser.h>
#include <openssl/evp.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

namespace ledgrove::svc {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return "";
  return lowerAscii(name.substr(dot + 1));
}

std::string baseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Text shown to people and kept in the record: valid UTF-8 without control characters.
std::string cleanText(const std::string& in, bool keepNewlines) {
  gchar* valid = g_utf8_make_valid(in.data(), gssize(in.size()));
  std::string s(valid);
  g_free(valid);
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\r') continue;
    if ((c == '\n' || c == '\t') && keepNewlines) out += char(c);
    else if (c < 0x20 || c == 0x7f) out += ' ';
    else out += char(c);
  }
  return out;
}

bool plausibleType(const std::string& t) {
  if (t.empty() || t.size() > 100) return false;
  const auto slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= t.size()) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '+' || c == '-' || c == '_';
  });
}

std::string typeFromName(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"pdf", "application/pdf"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"bmp", "image/bmp"},
      {"webp", "image/webp"}, {"txt", "text/plain"}, {"csv", "text/csv"}, {"htm", "text/html"},
      {"html", "text/html"}, {"xml", "application/xml"}, {"json", "application/json"}, {"eml", "message/rfc822"},
      {"mbox", "application/mbox"}, {"zip", "application/zip"}, {"doc", "application/msword"},
      {"msg", "application/vnd.ms-outlook"}, {"pst", "application/vnd.ms-outlook"}, {"ost", "application/vnd.ms-outlook"},
      {"tar", "application/x-tar"}, {"gz", "application/gzip"}, {"tgz", "application/gzip"}, {"bz2", "application/x-bzip2"},
      {"xz", "application/x-xz"}, {"7z", "application/x-7z-compressed"}, {"rar", "application/vnd.rar"},
      {"xls", "application/vnd.ms-excel"}, {"ppt", "application/vnd.ms-powerpoint"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"}, {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"odp", "application/vnd.oasis.opendocument.presentation"},
      {"mp4", "video/mp4"}, {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"}, {"wav", "audio/wav"},
  };
  const std::string ext = extensionOf(name);
  for (const auto& [e, t] : table)
    if (ext == e) return t;
  return "application/octet-stream";
}

// An entry name that would climb out of, or start above, the archive's own root.
bool unsafeEntryPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return true;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return true;
  if (path.find('\0') != std::string::npos) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find_first_of("/\\", start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Writes an item's bytes while hashing and counting them.
class ItemWriter {
 public:
  explicit ItemWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc), ctx_(EVP_MD_CTX_new()) {
    if (!out_ || !ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
      throw UnpackRefused("failed", "an item could not be stored");
  }
  void write(const char* data, std::size_t n) {
    out_.write(data, std::streamsize(n));
    if (!out_) throw UnpackRefused("failed", "an item could not be stored");
    EVP_DigestUpdate(ctx_.get(), data, n);
    size_ += n;
  }
  std::string finish() {
    out_.close();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_.get(), md, &len);
    return hexEncode(std::string_view(reinterpret_cast<const char*>(md), len));
  }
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

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

void initMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

class Unpacker {
 public:
  Unpacker(std::uint64_t containerSize, const std::function<fs::path()>& newFile, const UnpackLimits& limits,
           const UnpackProgress& progress)
      : containerSize_(containerSize), newFile_(newFile), limits_(limits), progress_(progress) {}

  std::vector<ExtractedItem> items;

  void open(const fs::path& file, ContainerFormat format, const std::string& path, int depth, const std::string& name) {
    if (depth > limits_.maxDepth) tooDeep();
    switch (format) {
      case ContainerFormat::Archive: openArchive(file, path, depth, false, name); break;
      case ContainerFormat::Compressed: openArchive(file, path, depth, true, name); break;
      case ContainerFormat::Mbox: openMessages(file, true, path, depth); break;
      case ContainerFormat::Eml: openMessages(file, false, path, depth); break;
      case ContainerFormat::Pst: openPst(file, path, depth); break;
      case ContainerFormat::Msg: openMsg(file, path, depth); break;
      case ContainerFormat::None: break;
    }
  }

 private:
  std::uint64_t containerSize_;
  const std::function<fs::path()>& newFile_;
  UnpackLimits limits_;
  const UnpackProgress& progress_;
  std::uint64_t written_ = 0;
  std::size_t counted_ = 0;
  int messages_ = 0;

  [[noreturn]] void tooDeep() const {
    throw UnpackRefused("failed", "archives and messages are nested more than " + std::to_string(limits_.maxDepth) +
                                      " levels deep inside this file");
  }

  void countItem() {
    if (++counted_ > limits_.maxItems)
      throw UnpackRefused("failed", "this file holds more than " + std::to_string(limits_.maxItems) + " items");
  }

  void budget(std::uint64_t more) {
    written_ += more;
    if (written_ > limits_.maxTotalBytes)
      throw UnpackRefused("failed", "this file unpacks to more than " + std::to_string(limits_.maxTotalBytes >> 20) + " MiB");
    if (written_ > limits_.ratioFloor && written_ / std::max<std::uint64_t>(containerSize_, 1) >= limits_.maxRatio)
      throw UnpackRefused("failed", "this file unpacks to more than " + std::to_string(limits_.maxRatio) +
                                        " times its own size; it looks like an archive bomb");
  }

  void kept(ExtractedItem item) {
    items.push_back(std::move(item));
    if (progress_) progress_(items.size());
  }

  // An item whose bytes are in `file` already: kept, or opened when it is a container itself.
  void place(ExtractedItem item, const std::string& innerPath, int depth) {
    const FormatGuess guess = guessContainerFormat(item.name, item.contentType, fileHead(item.file));
    if (guess.format != ContainerFormat::None) {
      const fs::path inner = item.file;
      try {
        open(inner, guess.format, innerPath + "/", depth + 1, item.name);
      } catch (...) {
        std::error_code ec;
        fs::remove(inner, ec);
        throw;
      }
      std::error_code ec;
      fs::remove(inner, ec);
      return;
    }
    kept(std::move(item));
  }

  // Archives of every kind libarchive is asked to read here; `single` is one compressed
  // stream, which is a tar archive or else one file named after the container. A stream
  // that reads as a tar with no entry at all (a disk image or dump starting with zero
  // blocks) is that one file.
  void openArchive(const fs::path& file, const std::string& prefix, int depth, bool single, const std::string& name) {
    if (!readArchive(file, prefix, depth, single, false, name)) readArchive(file, prefix, depth, single, true, name);
  }

  // False when a single compressed stream was an empty tar and nothing was read.
  bool readArchive(const fs::path& file, const std::string& prefix, int depth, bool single, bool rawOnly,
                   const std::string& name) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_filter_bzip2(a.get());
    archive_read_support_filter_xz(a.get());
    archive_read_support_filter_lzma(a.get());
    if (!rawOnly) archive_read_support_format_tar(a.get());
    if (single) {
      archive_read_support_format_raw(a.get());
    } else {
      archive_read_support_format_zip(a.get());
      archive_read_support_format_7zip(a.get());
      archive_read_support_format_rar(a.get());
      archive_read_support_format_rar5(a.get());
    }
    if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
      throw UnpackRefused("failed", std::string("the archive could not be opened: ") + archive_error_string(a.get()));
    // Every compression layer past the container's own is one more level of nesting.
    const int layers = archive_filter_count(a.get()) - 1;
    const int inner = depth + std::max(0, layers - 1);
    if (inner > limits_.maxDepth) tooDeep();
    archive_entry* entry = nullptr;
    std::vector<char> buf(64 * 1024);
    bool headers = false;
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      headers = true;
      std::string entryPath;
      if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
        entryPath = decompressedName(baseName(name));
      } else {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        entryPath = cleanText(utf8 ? utf8 : raw ? raw : "", false);
        if (unsafeEntryPath(entryPath))
          throw UnpackRefused("failed", "the archive holds an entry with an unsafe path: " + entryPath);
        while (entryPath.rfind("./", 0) == 0) entryPath.erase(0, 2);
      }
      // folders, links and devices hold no record; a tar hard link's bytes are its target's
      if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) continue;
      if (entryPath.empty()) continue;
      countItem();
      if (archive_entry_is_encrypted(entry))
        throw UnpackRefused("unsupported-format", "the archive is password-protected: " + entryPath);
      ExtractedItem item;
      item.name = baseName(entryPath);
      item.contentType = typeFromName(item.name);
      item.file = newFile_();
      item.threadMeta = {{"zipPath", prefix + entryPath}};
      try {
        ItemWriter out(item.file);
        for (;;) {
          const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
          if (n < 0) {
            const char* why = archive_error_string(a.get());
            const std::string reason = why ? why : "";
            if (lowerAscii(reason).find("passphrase") != std::string::npos || lowerAscii(reason).find("encrypt") != std::string::npos)
              throw UnpackRefused("unsupported-format", "the archive is password-protected: " + entryPath);
            throw UnpackRefused("failed", "the archive is damaged at " + entryPath + ": " + reason);
          }
          if (n == 0) break;
          budget(std::uint64_t(n));
          out.write(buf.data(), std::size_t(n));
        }
        item.size = out.size();
        item.sha256Hex = out.finish();
      } catch (...) {
        std::error_code ec;
        fs::remove(item.file, ec);
        throw;
      }
      place(std::move(item), prefix + entryPath, inner);
    }
    if (r == ARCHIVE_EOF && single && !rawOnly && !headers) return false;
    if (r != ARCHIVE_EOF) {
      const char* why = archive_error_string(a.get());
      const std::string reason = why ? why : "unreadable";
      if (lowerAscii(reason).find("passphrase") != std::string::npos || lowerAscii(reason).find("encrypt") != std::string::npos)
        throw UnpackRefused("unsupported-format", "the archive is password-protected");
      throw UnpackRefused("failed", "the archive is damaged: " + reason);
    }
    return true;
  }

  static std::string decompressedName(const std::string& name) {
    const std::string ext = extensionOf(name);
    std::string out = name;
    if (ext == "gz" || ext == "bz2" || ext == "xz" || ext == "lzma" || ext == "z") out = name.substr(0, name.rfind('.'));
    return trim(out).empty() ? "data" : out;
  }

  void openMessages(const fs::path& file, bool mbox, const std::string& prefix, int depth) {
    initMime();
    GError* err = nullptr;
    GObjectRef<GMimeStream> stream(g_mime_stream_fs_open(file.c_str(), O_RDONLY, 0, &err));
    if (!stream.p) {
      if (err) g_error_free(err);
      throw UnpackRefused("failed", "the mailbox could not be read");
    }
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    g_mime_parser_set_format(parser.p, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    int found = 0;
    while (!g_mime_parser_eos(parser.p)) {
      GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
      if (!message.p) break;
      ++found;
      openMessage(message.p, prefix, depth);
      if (!mbox) break;
    }
    if (found == 0) throw UnpackRefused("failed", mbox ? "no messages were found in the mailbox" : "the message could not be read");
  }

  // What a message says of itself, whatever format it came in.
  struct Envelope {
    std::string from, to, cc, date, subject, text;
  };

  // A message's place in the container: `path` is where it lies (a folder, an archive entry).
  static Json messageMeta(const Envelope& e, const std::string& path, int index) {
    Json meta = Json::object();
    if (!e.from.empty()) meta["from"] = e.from;
    if (!e.to.empty()) meta["to"] = e.to;
    if (!e.date.empty()) meta["date"] = e.date;
    if (!e.subject.empty()) meta["subject"] = e.subject;
    if (!path.empty()) meta["zipPath"] = path;
    meta["messageIndex"] = index;
    return meta;
  }

  static std::string withoutSlash(const std::string& prefix) {
    return !prefix.empty() && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1) : prefix;
  }

  // An attachment of message `index` whose bytes were written to `item.file`.
  void keepAttachment(ExtractedItem item, const Json& meta, int index, const std::string& prefix, int depth,
                      std::vector<std::string>& names) {
    hashInto(item);
    Json attachmentMeta = meta;
    attachmentMeta.erase("messageIndex");
    attachmentMeta["parentMessageIndex"] = index;
    item.threadMeta = attachmentMeta;
    names.push_back(item.name);
    place(std::move(item), prefix + "message-" + std::to_string(index + 1) + "/" + names.back(), depth);
  }

  static std::string attachmentName(const std::string& given, int index, int& unnamed) {
    std::string name = trim(cleanText(baseName(given), false));
    if (name.empty() || name == "." || name == "..")
      name = "attachment-" + std::to_string(index + 1) + "-" + std::to_string(++unnamed);
    return name;
  }

  static std::string attachmentType(const std::string& declared, const std::string& name) {
    const std::string t = lowerAscii(trim(declared));
    return plausibleType(t) && t != "application/octet-stream" ? t : typeFromName(name);
  }

  // The message's own item: its headers and text as UTF-8, naming its attachments.
  void keepMessageRecord(const Envelope& e, const std::vector<std::string>& names, const Json& meta, int index) {
    std::string record;
    auto header = [&](const char* label, const std::string& value) {
      if (!value.empty()) record += std::string(label) + ": " + value + "\n";
    };
    header("From", e.from);
    header("To", e.to);
    header("Cc", e.cc);
    header("Date", e.date);
    header("Subject", e.subject);
    if (!names.empty()) {
      std::string joined;
      for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
      header("Attachments", joined);
    }
    record += "\n" + cleanText(e.text, true);
    if (!record.empty() && record.back() != '\n') record += "\n";

    ExtractedItem item;
    item.kind = "message";
    item.name = "message-" + std::to_string(index + 1) + ".txt";
    item.contentType = "text/plain";
    item.file = newFile_();
    item.threadMeta = meta;
    ItemWriter out(item.file);
    budget(record.size());
    out.write(record.data(), record.size());
    item.size = out.size();
    item.sha256Hex = out.finish();
    kept(std::move(item));
  }

  struct MessageParts {
    std::vector<std::string> plain, html;
    std::vector<GMimeObject*> attachments;  // parts and attached messages, in order
  };

  static void collect(GMimeObject* part, MessageParts& out) {
    if (GMIME_IS_MULTIPART(part)) {
      GMimeMultipart* mp = GMIME_MULTIPART(part);
      const int n = g_mime_multipart_get_count(mp);
      for (int i = 0; i < n; ++i) collect(g_mime_multipart_get_part(mp, i), out);
      return;
    }
    if (GMIME_IS_MESSAGE_PART(part)) {
      out.attachments.push_back(part);
      return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimePart* p = GMIME_PART(part);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    const bool text = type && g_mime_content_type_is_type(type, "text", "plain");
    const bool html = type && g_mime_content_type_is_type(type, "text", "html");
    if ((text || html) && !g_mime_part_is_attachment(p) && !g_mime_part_get_filename(p) && GMIME_IS_TEXT_PART(part)) {
      GFreeText body(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
      (text ? out.plain : out.html).push_back(body.str());
      return;
    }
    out.attachments.push_back(part);
  }

  static std::string addresses(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return "";
    GFreeText s(internet_address_list_to_string(list, nullptr, FALSE));
    return trim(cleanText(s.str(), false));
  }

  void openMessage(GMimeMessage* message, const std::string& prefix, int depth) {
    countItem();
    const int index = messages_++;
    Envelope e;
    e.from = addresses(g_mime_message_get_from(message));
    e.to = addresses(g_mime_message_get_to(message));
    e.cc = addresses(g_mime_message_get_cc(message));
    const char* rawSubject = g_mime_message_get_subject(message);
    e.subject = trim(cleanText(rawSubject ? rawSubject : "", false));
    if (GDateTime* d = g_mime_message_get_date(message)) {
      GDateTime* utc = g_date_time_to_utc(d);
      GFreeText text(g_date_time_format(utc, "%Y-%m-%dT%H:%M:%SZ"));
      g_date_time_unref(utc);
      e.date = text.str();
    }
    const Json meta = messageMeta(e, withoutSlash(prefix), index);

    MessageParts parts;
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) collect(body, parts);
    for (const auto& t : parts.plain) e.text += (e.text.empty() ? "" : "\n\n") + t;
    if (e.text.empty())
      for (const auto& h : parts.html) e.text += (e.text.empty() ? "" : "\n\n") + htmlToText(h);

    // attachments first, so the message's text can name them
    std::vector<std::string> names;
    std::vector<GMimeMessage*> attachedMessages;
    int unnamed = 0;
    for (GMimeObject* part : parts.attachments) {
      if (GMIME_IS_MESSAGE_PART(part)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part))) attachedMessages.push_back(inner);
        continue;
      }
      GMimePart* p = GMIME_PART(part);
      countItem();
      ExtractedItem item;
      item.kind = "attachment";
      const char* fname = g_mime_part_get_filename(p);
      item.name = attachmentName(fname ? fname : "", index, unnamed);
      GMimeContentType* type = g_mime_object_get_content_type(part);
      GFreeText mime(type ? g_mime_content_type_get_mime_type(type) : nullptr);
      item.contentType = attachmentType(mime.str(), item.name);
      item.file = newFile_();
      try {
        GError* err = nullptr;
        GObjectRef<GMimeStream> out(g_mime_stream_fs_open(item.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, &err));
        if (!out.p) {
          if (err) g_error_free(err);
          throw UnpackRefused("failed", "an attachment could not be stored");
        }
        if (GMimeDataWrapper* content = g_mime_part_get_content(p)) g_mime_data_wrapper_write_to_stream(content, out.p);
        g_mime_stream_flush(out.p);
      } catch (...) {
        std::error_code ec;
        fs::remove(item.file, ec);
        throw;
      }
      keepAttachment(std::move(item), meta, index, prefix, depth, names);
    }
    keepMessageRecord(e, names, meta, index);

    for (GMimeMessage* inner : attachedMessages) {
      if (depth + 1 > limits_.maxDepth) tooDeep();
      openMessage(inner, prefix, depth + 1);
    }
  }

  // ---- Outlook data files (.pst, .ost), through libpst ----

  struct PstFile {
    pst_file pf{};
    bool opened = false;
    ~PstFile() {
      if (opened) pst_close(&pf);
    }
  };
  struct PstItemFree {
    void operator()(pst_item* i) const { pst_freeItem(i); }
  };
  using PstItem = std::unique_ptr<pst_item, PstItemFree>;

  static std::mutex& pstLock() {
    static std::mutex m;  // libpst keeps some state of its own between calls
    return m;
  }

  static std::string pstText(pst_item* item, pst_string& s) {
    if (!s.str) return "";
    pst_convert_utf8_null(item, &s);
    return trim(cleanText(s.str ? s.str : "", false));
  }

  static std::string pstBody(pst_item* item, pst_string& s) {
    if (!s.str) return "";
    pst_convert_utf8_null(item, &s);
    return s.str ? std::string(s.str) : std::string();
  }

  static std::string fileTimeIso(const FILETIME* ft) {
    if (!ft) return "";
    const std::uint64_t ticks = (std::uint64_t(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    const std::int64_t seconds = std::int64_t(ticks / 10'000'000ull) - 11'644'473'600ll;
    if (seconds <= 0 || seconds > 253'402'300'799ll) return "";  // before 1970 or after 9999: not a real date
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
  }

  static std::string nameAndAddress(const std::string& name, const std::string& address) {
    if (address.empty() || address == name) return name;
    if (name.empty()) return address;
    return name + " <" + address + ">";
  }

  void openPst(const fs::path& file, const std::string& prefix, int depth) {
    std::lock_guard lock(pstLock());
    PstFile p;
    if (pst_open(&p.pf, file.c_str(), nullptr) != 0)
      throw UnpackRefused("failed", "the Outlook data file could not be opened");
    p.opened = true;
    if (pst_load_index(&p.pf) != 0) throw UnpackRefused("failed", "the Outlook data file is damaged: its index can't be read");
    pst_load_extended_attributes(&p.pf);
    if (!p.pf.d_head) throw UnpackRefused("failed", "the Outlook data file holds no folders");
    PstItem root(pst_parse_item(&p.pf, p.pf.d_head, nullptr));
    if (!root || !root->message_store) throw UnpackRefused("failed", "the Outlook data file holds no message store");
    pst_desc_tree* top = pst_getTopOfFolders(&p.pf, root.get());
    if (!top) throw UnpackRefused("failed", "the Outlook data file holds no folders");
    const int before = messages_;
    pstFolder(p.pf, top->child, prefix, depth, 0);
    if (messages_ == before) throw UnpackRefused("failed", "no messages were found in the Outlook data file");
  }

  void pstFolder(pst_file& pf, pst_desc_tree* d, const std::string& path, int depth, int level) {
    if (level > 64) throw UnpackRefused("failed", "the Outlook data file's folders are nested too deep");
    for (; d; d = d->next) {
      if (!d->desc) continue;
      PstItem item(pst_parse_item(&pf, d, nullptr));
      if (!item) continue;
      if (item->folder) {
        std::string name = pstText(item.get(), item->file_as);
        for (auto& c : name)
          if (c == '/' || c == '\\') c = '-';
        if (name.empty()) name = "Folder";
        if (d->child) pstFolder(pf, d->child, path + name + "/", depth, level + 1);
      } else if (item->email && (item->type == PST_TYPE_NOTE || item->type == PST_TYPE_SCHEDULE ||
                                 item->type == PST_TYPE_REPORT || item->type == PST_TYPE_OTHER)) {
        pstMessage(pf, item.get(), path, depth);
      }
    }
  }

  void pstMessage(pst_file& pf, pst_item* m, const std::string& path, int depth) {
    countItem();
    const int index = messages_++;
    pst_item_email* mail = m->email;
    Envelope e;
    e.subject = pstText(m, m->subject);
    std::string address = pstText(m, mail->sender_address);
    if (address.empty() || address[0] == '/') {  // an Exchange directory name rather than an address
      const std::string smtp = pstText(m, mail->sender2_address);
      if (!smtp.empty() && smtp[0] != '/') address = smtp;
    }
    e.from = nameAndAddress(pstText(m, mail->outlook_sender_name), address);
    if (e.from.empty()) e.from = pstText(m, mail->outlook_sender_name2);
    e.to = pstText(m, mail->sentto_address);
    e.cc = pstText(m, mail->cc_address);
    e.date = fileTimeIso(mail->sent_date ? mail->sent_date : mail->arrival_date);
    e.text = pstBody(m, m->body);
    if (trim(e.text).empty()) e.text = htmlToText(pstBody(m, mail->htmlbody));
    const Json meta = messageMeta(e, withoutSlash(path), index);

    std::vector<std::string> names;
    std::vector<pst_item_attach*> embedded;
    int unnamed = 0;
    for (pst_item_attach* a = m->attach; a; a = a->next) {
      if (a->method == PST_ATTACH_EMBEDDED) {
        embedded.push_back(a);
        continue;
      }
      // nothing stored (a link to a file elsewhere)
      if (!a->data.data && (a->i_id == 0 || a->i_id == ~std::uint64_t(0))) continue;
      countItem();
      ExtractedItem item;
      item.kind = "attachment";
      std::string given = pstText(m, a->filename2);
      if (given.empty()) given = pstText(m, a->filename1);
      item.name = attachmentName(given, index, unnamed);
      item.contentType = attachmentType(pstText(m, a->mimetype), item.name);
      item.file = newFile_();
      try {
        std::FILE* out = std::fopen(item.file.c_str(), "wb");
        if (!out) throw UnpackRefused("failed", "an attachment could not be stored");
        pst_attach_to_file(&pf, a, out);
        const bool ok = std::fclose(out) == 0;
        if (!ok) throw UnpackRefused("failed", "an attachment could not be stored");
      } catch (...) {
        std::error_code ec;
        fs::remove(item.file, ec);
        throw;
      }
      keepAttachment(std::move(item), meta, index, path, depth, names);
    }
    keepMessageRecord(e, names, meta, index);

    for (pst_item_attach* a : embedded) {
      if (depth + 1 > limits_.maxDepth) tooDeep();
      pst_desc_tree d{};
      d.desc = pst_getID(&pf, a->i_id);
      if (!d.desc) continue;
      PstItem inner(pst_parse_item(&pf, &d, a->id2_head));
      if (inner && inner->email) pstMessage(pf, inner.get(), path, depth + 1);
    }
  }

  // ---- Outlook messages (.msg): MAPI properties in an OLE compound file, through libgsf ----

  static GsfInput* msgChild(GsfInfile* dir, const std::string& name) {
    return gsf_infile_child_by_name(dir, name.c_str());
  }

  // A stream's bytes, at most `cap` of them.
  static std::string msgStream(GsfInfile* dir, const std::string& name, std::size_t cap = 8u << 20) {
    GObjectRef<GsfInput> in(msgChild(dir, name));
    if (!in.p) return "";
    const auto size = std::min<gsf_off_t>(gsf_input_size(in.p), gsf_off_t(cap));
    std::string out(std::size_t(std::max<gsf_off_t>(size, 0)), '\0');
    if (!out.empty() && !gsf_input_read(in.p, out.size(), reinterpret_cast<guint8*>(out.data()))) return "";
    return out;
  }

  // A string property `id` (four hex digits), stored as UTF-16 or as 8-bit text.
  static std::string msgString(GsfInfile* dir, const char* id, bool keepNewlines = false) {
    std::string wide = msgStream(dir, std::string("__substg1.0_") + id + "001F");
    std::string text;
    if (!wide.empty()) {
      wide.resize(wide.size() & ~std::size_t(1));
      GFreeText utf8(g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide.data()), glong(wide.size() / 2), nullptr,
                                     nullptr, nullptr));
      text = utf8.str();
    } else {
      const std::string narrow = msgStream(dir, std::string("__substg1.0_") + id + "001E");
      GFreeText utf8(g_convert(narrow.data(), gssize(narrow.size()), "UTF-8", "WINDOWS-1252", nullptr, nullptr, nullptr));
      text = utf8.p ? utf8.str() : narrow;
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return keepNewlines ? cleanText(text, true) : trim(cleanText(text, false));
  }

  // A fixed-size property from the properties stream; `header` is its header's length.
  static std::optional<std::uint64_t> msgFixed(GsfInfile* dir, std::uint32_t tag, std::size_t header) {
    const std::string props = msgStream(dir, "__properties_version1.0");
    for (std::size_t at = header; at + 16 <= props.size(); at += 16) {
      auto u32 = [&](std::size_t o) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(props[o + std::size_t(i)]);
        return v;
      };
      if (u32(at) != tag) continue;
      return (std::uint64_t(u32(at + 12)) << 32) | u32(at + 8);
    }
    return std::nullopt;
  }

  void openMsg(const fs::path& file, const std::string& prefix, int depth) {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    GError* err = nullptr;
    GObjectRef<GsfInput> input(gsf_input_stdio_new(file.c_str(), &err));
    if (!input.p) {
      if (err) g_error_free(err);
      throw UnpackRefused("failed", "the message could not be read");
    }
    GObjectRef<GsfInfile> ole(gsf_infile_msole_new(input.p, &err));
    if (!ole.p) {
      if (err) g_error_free(err);
      throw UnpackRefused("failed", "the message is damaged: it is not a readable Outlook message");
    }
    // other OLE files (an old Word document named .msg) hold no message properties
    GObjectRef<GsfInput> props(msgChild(ole.p, "__properties_version1.0"));
    if (!props.p) throw UnpackRefused("failed", "the message is damaged: it is not a readable Outlook message");
    msgMessage(ole.p, 32, prefix, depth);
  }

  void msgMessage(GsfInfile* dir, std::size_t header, const std::string& prefix, int depth) {
    countItem();
    const int index = messages_++;
    Envelope e;
    e.subject = msgString(dir, "0037");
    std::string address = msgString(dir, "5D01");  // the sender's SMTP address
    if (address.empty()) address = msgString(dir, "0C1F");
    if (!address.empty() && address[0] == '/') address.clear();
    e.from = nameAndAddress(msgString(dir, "0C1A"), address);
    if (e.from.empty()) e.from = nameAndAddress(msgString(dir, "0042"), msgString(dir, "0065"));
    e.to = msgString(dir, "0E04");
    e.cc = msgString(dir, "0E03");
    auto sent = msgFixed(dir, 0x00390040, header);  // PR_CLIENT_SUBMIT_TIME
    if (!sent) sent = msgFixed(dir, 0x0E060040, header);  // PR_MESSAGE_DELIVERY_TIME
    if (sent) {
      FILETIME ft{std::uint32_t(*sent & 0xffffffffu), std::uint32_t(*sent >> 32)};
      e.date = fileTimeIso(&ft);
    }
    e.text = msgString(dir, "1000", true);
    if (trim(e.text).empty()) {
      std::string html = msgStream(dir, "__substg1.0_10130102", 64u << 20);
      if (html.empty()) html = msgString(dir, "1013", true);
      e.text = htmlToText(html);
    }
    const Json meta = messageMeta(e, withoutSlash(prefix), index);

    std::vector<std::string> storages;
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
      const char* name = gsf_infile_name_by_index(dir, i);
      if (name && std::string(name).rfind("__attach_version1.0_#", 0) == 0) storages.emplace_back(name);
    }
    std::sort(storages.begin(), storages.end());
    std::vector<std::string> names;
    std::vector<GObjectRef<GsfInput>> embedded;
    int unnamed = 0;
    for (const auto& storage : storages) {
      GObjectRef<GsfInput> child(msgChild(dir, storage));
      if (!child.p || !GSF_IS_INFILE(child.p)) continue;
      GsfInfile* attach = GSF_INFILE(child.p);
      GsfInput* inner = msgChild(attach, "__substg1.0_3701000D");
      if (inner && GSF_IS_INFILE(inner)) {
        embedded.emplace_back(inner);
        continue;
      }
      if (inner) g_object_unref(inner);
      GObjectRef<GsfInput> data(msgChild(attach, "__substg1.0_37010102"));
      if (!data.p) continue;  // a link to a file elsewhere: nothing stored
      countItem();
      ExtractedItem item;
      item.kind = "attachment";
      std::string given = msgString(attach, "3707");
      if (given.empty()) given = msgString(attach, "3704");
      item.name = attachmentName(given, index, unnamed);
      item.contentType = attachmentType(msgString(attach, "370E"), item.name);
      item.file = newFile_();
      try {
        std::ofstream out(item.file, std::ios::binary | std::ios::trunc);
        std::vector<guint8> buf(64 * 1024);
        gsf_off_t left = gsf_input_size(data.p);
        while (left > 0) {
          const std::size_t chunk = std::size_t(std::min<gsf_off_t>(left, gsf_off_t(buf.size())));
          if (!gsf_input_read(data.p, chunk, buf.data())) throw UnpackRefused("failed", "the message is damaged at " + item.name);
          out.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(chunk));
          left -= gsf_off_t(chunk);
        }
        if (!out) throw UnpackRefused("failed", "an attachment could not be stored");
      } catch (...) {
        std::error_code ec;
        fs::remove(item.file, ec);
        throw;
      }
      keepAttachment(std::move(item), meta, index, prefix, depth, names);
    }
    keepMessageRecord(e, names, meta, index);

    for (auto& inner : embedded) {
      if (depth + 1 > limits_.maxDepth) tooDeep();
      msgMessage(GSF_INFILE(inner.p), 24, prefix, depth + 1);
    }
  }

  void hashInto(ExtractedItem& item) {
    std::ifstream in(item.file, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(64 * 1024);
    std::uint64_t total = 0;
    while (in) {
      in.read(buf.data(), std::streamsize(buf.size()));
      const auto n = in.gcount();
      if (n <= 0) break;
      total += std::uint64_t(n);
      EVP_DigestUpdate(ctx.get(), buf.data(), std::size_t(n));
    }
    budget(total);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    item.size = total;
    item.sha256Hex = hexEncode(std::string_view(reinterpret_cast<const char*>(md), len));
  }
};

bool looksLikeHeaders(const std::string& head) {
  // a header name, a colon, on the first line
  const auto colon = head.find(':');
  const auto eol = head.find('\n');
  if (colon == std::string::npos || colon == 0 || (eol != std::string::npos && colon > eol)) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

void appendText(xmlNode* node, std::string& out) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      const char* t = reinterpret_cast<const char*>(n->content);
      if (!t) continue;
      for (const char* p = t; *p; ++p) {
        const bool space = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
        if (space) {
          if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
          out += *p;
        }
      }
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = lowerAscii(reinterpret_cast<const char*>(n->name));
    if (name == "script" || name == "style" || name == "head" || name == "title") continue;
    static const char* blocks[] = {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                   "table", "blockquote", "pre", "ul", "ol", "hr", "section", "article"};
    const bool block = std::any_of(std::begin(blocks), std::end(blocks), [&](const char* b) { return name == b; });
    if (block && !out.empty() && out.back() != '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\n';
    }
    appendText(n->children, out);
    if (block && !out.empty() && out.back() != '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\n';
    }
  }
}

}  // namespace

std::string fileHead(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(512, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

FormatGuess guessContainerFormat(const std::string& name, const std::string& contentType, const std::string& head) {
  const std::string ext = extensionOf(name);
  const std::string type = lowerAscii(contentType.substr(0, contentType.find(';')));
  auto starts = [&](const char* magic, std::size_t n) { return head.size() >= n && head.compare(0, n, magic, n) == 0; };
  const bool zip = starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4);
  const bool tar = head.size() >= 262 && head.compare(257, 5, "ustar") == 0;
  const bool sevenZip = starts("7z\xBC\xAF\x27\x1C", 6);
  const bool rar = starts("Rar!\x1A\x07", 6);
  const bool compressed = starts("\x1F\x8B", 2) || starts("BZh", 3) || starts("\xFD" "7zXZ\x00", 6);
  const bool ole = starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const bool pst = starts("!BDN", 4);
  FormatGuess g;
  auto claim = [&](bool bytesAgree, ContainerFormat f) {
    g.named = true;
    if (bytesAgree) g.format = f;
  };
  if (ext == "zip" || type == "application/zip" || type == "application/x-zip-compressed") {
    claim(zip, ContainerFormat::Archive);
  } else if (ext == "tar" || type == "application/x-tar") {
    if (compressed) claim(true, ContainerFormat::Compressed);
    else claim(tar, ContainerFormat::Archive);
  } else if (ext == "7z" || type == "application/x-7z-compressed") {
    claim(sevenZip, ContainerFormat::Archive);
  } else if (ext == "rar" || type == "application/vnd.rar" || type == "application/x-rar-compressed" ||
             type == "application/x-rar") {
    claim(rar, ContainerFormat::Archive);
  } else if (ext == "gz" || ext == "tgz" || ext == "bz2" || ext == "tbz" || ext == "tbz2" || ext == "xz" ||
             ext == "txz" || type == "application/gzip" || type == "application/x-gzip" || type == "application/x-bzip2" ||
             type == "application/x-xz" || type == "application/x-compressed-tar") {
    claim(compressed, ContainerFormat::Compressed);
  } else if (ext == "pst" || ext == "ost") {
    claim(pst, ContainerFormat::Pst);
  } else if (ext == "msg") {
    claim(ole, ContainerFormat::Msg);
  } else if (type == "application/vnd.ms-outlook") {
    // one type for both Outlook kinds: the bytes tell a data file from a message
    claim(pst || ole, pst ? ContainerFormat::Pst : ContainerFormat::Msg);
  } else if (ext == "mbox" || type == "application/mbox") {
    claim(head.rfind("From ", 0) == 0, ContainerFormat::Mbox);
  } else if (ext == "eml" || type == "message/rfc822") {
    claim(looksLikeHeaders(head), ContainerFormat::Eml);
  }
  return g;
}

std::string htmlToText(const std::string& html) {
  htmlDocPtr doc = htmlReadMemory(html.data(), int(std::min<std::size_t>(html.size(), 64u << 20)), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return "";
  std::string out;
  appendText(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return trim(out);
}

std::vector<ExtractedItem> unpackContainer(const fs::path& file, ContainerFormat format,
                                           const std::function<fs::path()>& newFile, const UnpackLimits& limits,
                                           const std::string& name, const UnpackProgress& progress) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  Unpacker u(ec ? 0 : size, newFile, limits, progress);
  try {
    u.open(file, format, "", 0, name);
  } catch (...) {
    for (const auto& item : u.items) fs::remove(item.file, ec);
    throw;
  }
  return std::move(u.items);
}

}  // namespace ledgrove::svc
