#include "content/container_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>
#include <openssl/evp.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>

namespace ledgrove::svc {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return "";
  return lower(name.substr(dot + 1));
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

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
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
      {"xls", "application/vnd.ms-excel"}, {"ppt", "application/vnd.ms-powerpoint"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"}, {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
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

std::string hex(const unsigned char* md, unsigned len) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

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
    return hex(md, len);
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
  Unpacker(std::uint64_t containerSize, const std::function<fs::path()>& newFile, const UnpackLimits& limits)
      : containerSize_(containerSize), newFile_(newFile), limits_(limits) {}

  std::vector<ExtractedItem> items;

  void open(const fs::path& file, ContainerFormat format, const std::string& path, int depth) {
    if (depth > limits_.maxDepth)
      throw UnpackRefused("failed", "archives and messages are nested more than " + std::to_string(limits_.maxDepth) +
                                        " levels deep inside this file");
    switch (format) {
      case ContainerFormat::Zip: openZip(file, path, depth); break;
      case ContainerFormat::Mbox: openMessages(file, true, path, depth); break;
      case ContainerFormat::Eml: openMessages(file, false, path, depth); break;
      case ContainerFormat::None: break;
    }
  }

 private:
  std::uint64_t containerSize_;
  const std::function<fs::path()>& newFile_;
  UnpackLimits limits_;
  std::uint64_t written_ = 0;
  std::size_t counted_ = 0;
  int messages_ = 0;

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

  // An item whose bytes are in `file` already: kept, or opened when it is a container itself.
  void place(ExtractedItem item, const std::string& innerPath, int depth) {
    const FormatGuess guess = guessContainerFormat(item.name, item.contentType, fileHead(item.file));
    if (guess.format != ContainerFormat::None) {
      const fs::path inner = item.file;
      try {
        open(inner, guess.format, innerPath + "/", depth + 1);
      } catch (...) {
        std::error_code ec;
        fs::remove(inner, ec);
        throw;
      }
      std::error_code ec;
      fs::remove(inner, ec);
      return;
    }
    items.push_back(std::move(item));
  }

  void openZip(const fs::path& file, const std::string& prefix, int depth) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
      throw UnpackRefused("failed", std::string("the archive could not be opened: ") + archive_error_string(a.get()));
    archive_entry* entry = nullptr;
    std::vector<char> buf(64 * 1024);
    int r;
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      const char* utf8 = archive_entry_pathname_utf8(entry);
      const char* raw = archive_entry_pathname(entry);
      const std::string entryPath = cleanText(utf8 ? utf8 : raw ? raw : "", false);
      if (unsafeEntryPath(entryPath))
        throw UnpackRefused("failed", "the archive holds an entry with an unsafe path: " + entryPath);
      if (archive_entry_filetype(entry) != AE_IFREG) continue;  // folders, links and devices hold no record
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
          if (n < 0)
            throw UnpackRefused("failed", "the archive is damaged at " + entryPath + ": " + archive_error_string(a.get()));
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
      place(std::move(item), prefix + entryPath, depth);
    }
    if (r != ARCHIVE_EOF)
      throw UnpackRefused("failed", std::string("the archive is damaged: ") + archive_error_string(a.get()));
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
    return trimmed(cleanText(s.str(), false));
  }

  void openMessage(GMimeMessage* message, const std::string& prefix, int depth) {
    countItem();
    const int index = messages_++;
    Json meta = Json::object();
    const std::string from = addresses(g_mime_message_get_from(message));
    const std::string to = addresses(g_mime_message_get_to(message));
    const std::string cc = addresses(g_mime_message_get_cc(message));
    const char* rawSubject = g_mime_message_get_subject(message);
    const std::string subject = trimmed(cleanText(rawSubject ? rawSubject : "", false));
    std::string date;
    if (GDateTime* d = g_mime_message_get_date(message)) {
      GDateTime* utc = g_date_time_to_utc(d);
      GFreeText text(g_date_time_format(utc, "%Y-%m-%dT%H:%M:%SZ"));
      g_date_time_unref(utc);
      date = text.str();
    }
    if (!from.empty()) meta["from"] = from;
    if (!to.empty()) meta["to"] = to;
    if (!date.empty()) meta["date"] = date;
    if (!subject.empty()) meta["subject"] = subject;
    if (!prefix.empty()) meta["zipPath"] = prefix.substr(0, prefix.size() - 1);
    meta["messageIndex"] = index;

    MessageParts parts;
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) collect(body, parts);
    std::string text;
    for (const auto& t : parts.plain) text += (text.empty() ? "" : "\n\n") + t;
    if (text.empty())
      for (const auto& h : parts.html) text += (text.empty() ? "" : "\n\n") + htmlToText(h);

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
      item.name = trimmed(cleanText(baseName(fname ? fname : ""), false));
      if (item.name.empty()) item.name = "attachment-" + std::to_string(index + 1) + "-" + std::to_string(++unnamed);
      GMimeContentType* type = g_mime_object_get_content_type(part);
      GFreeText mime(type ? g_mime_content_type_get_mime_type(type) : nullptr);
      const std::string declared = lower(mime.str());
      item.contentType = plausibleType(declared) && declared != "application/octet-stream" ? declared : typeFromName(item.name);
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
      hashInto(item);
      Json attachmentMeta = meta;
      attachmentMeta.erase("messageIndex");
      attachmentMeta["parentMessageIndex"] = index;
      item.threadMeta = attachmentMeta;
      names.push_back(item.name);
      place(std::move(item), prefix + "message-" + std::to_string(index + 1) + "/" + names.back(), depth);
    }

    std::string record;
    auto header = [&](const char* label, const std::string& value) {
      if (!value.empty()) record += std::string(label) + ": " + value + "\n";
    };
    header("From", from);
    header("To", to);
    header("Cc", cc);
    header("Date", date);
    header("Subject", subject);
    if (!names.empty()) {
      std::string joined;
      for (const auto& n : names) joined += (joined.empty() ? "" : ", ") + n;
      header("Attachments", joined);
    }
    record += "\n" + cleanText(text, true);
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
    items.push_back(std::move(item));

    for (GMimeMessage* inner : attachedMessages) {
      if (depth + 1 > limits_.maxDepth)
        throw UnpackRefused("failed", "archives and messages are nested more than " + std::to_string(limits_.maxDepth) +
                                          " levels deep inside this file");
      openMessage(inner, prefix, depth + 1);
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
    item.sha256Hex = hex(md, len);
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
    const std::string name = lower(reinterpret_cast<const char*>(n->name));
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
  const std::string type = lower(contentType.substr(0, contentType.find(';')));
  FormatGuess g;
  if (ext == "zip" || type == "application/zip" || type == "application/x-zip-compressed") {
    g.named = true;
    if (head.rfind("PK\x03\x04", 0) == 0 || head.rfind("PK\x05\x06", 0) == 0) g.format = ContainerFormat::Zip;
  } else if (ext == "mbox" || type == "application/mbox") {
    g.named = true;
    if (head.rfind("From ", 0) == 0) g.format = ContainerFormat::Mbox;
  } else if (ext == "eml" || type == "message/rfc822") {
    g.named = true;
    if (looksLikeHeaders(head)) g.format = ContainerFormat::Eml;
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
  return trimmed(out);
}

std::vector<ExtractedItem> unpackContainer(const fs::path& file, ContainerFormat format,
                                           const std::function<fs::path()>& newFile, const UnpackLimits& limits) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  Unpacker u(ec ? 0 : size, newFile, limits);
  try {
    u.open(file, format, "", 0);
  } catch (...) {
    for (const auto& item : u.items) fs::remove(item.file, ec);
    throw;
  }
  return std::move(u.items);
}

}  // namespace ledgrove::svc
