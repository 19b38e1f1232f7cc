/*
 * Turns what the container readers find into stored items, and enforces the limits on count, size
 * and depth that they share. A reader counts an item, has its bytes written through
 * keepAttachment, and then calls keepMessageRecord with the attachment names gathered on the way.
 * Each attachment is hashed, charged to the budget and passed to place(), which either keeps it or
 * opens it as a container and deletes it, so its contents appear in its stead. The counters belong
 * to the session and are not reset for inner containers. The text helpers clean names, dates,
 * types and HTML before they reach an item.
 */
#include "content/unpack_session.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "core/util.h"

namespace ledgrove::svc {

namespace unpacking {

namespace {

// Wants something on both sides of the first slash and a small set of characters. "image/png"
// passes; "image/" fails, and so does "text/plain; charset=utf-8", because of its space, semicolon
// and equals sign.
bool plausibleType(const std::string& t) {
  if (t.empty() || t.size() > 100) return false;
  const auto slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= t.size()) return false;
  return std::all_of(t.begin(), t.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '/' || c == '.' || c == '+' || c == '-' || c == '_'; });
}

// Visits node and its later siblings, going into children by recursion, and adds their text to
// out. The last character of out decides whether a space or line break is still needed, so the
// same string must be passed all the way down.
void appendText(xmlNode* node, std::string& out) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      const char* t = reinterpret_cast<const char*>(n->content);
      if (!t) continue;
      for (const char* p = t; *p; ++p) {
        const bool space = *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r';
        if (space) {
          // A run of white space becomes one space, even across neighbouring nodes, and none is
          // added at the start of the text or of a line.
          if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
          out += *p;
        }
      }
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = lowerAscii(reinterpret_cast<const char*>(n->name));
    // Skips the element with everything in it, so code, styles and the page title don't become
    // message text.
    if (name == "script" || name == "style" || name == "head" || name == "title") continue;
    static const char* blocks[] = {"p",  "div",   "br",         "li",  "tr", "h1", "h2", "h3",      "h4",     "h5",
                                   "h6", "table", "blockquote", "pre", "ul", "ol", "hr", "section", "article"};
    const bool block = std::any_of(std::begin(blocks), std::end(blocks), [&](const char* b) { return name == b; });
    // Breaks the line only if text is waiting on it, so adjoining blocks don't leave empty lines:
    // two paragraphs "One" and "Two" give "One\nTwo\n". For the same reason several br elements in
    // a row give one break.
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

// Cuts at either kind of slash, since names may come from Windows or Unix. A path ending in a
// slash gives an empty name, which attachmentName replaces.
std::string baseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Makes the text valid UTF-8, drops carriage returns and turns control characters into spaces.
// "a\r\nb" becomes "a\nb" with keepNewlines and "a b" without it, so a header value can't run on
// to a second line.
std::string cleanText(const std::string& in, bool keepNewlines) {
  gchar* valid = g_utf8_make_valid(in.data(), gssize(in.size()));
  std::string s(valid);
  g_free(valid);
  std::string out;
  out.reserve(s.size());
  // The unsigned type matters: as signed char, the bytes of non-ASCII characters would be
  // negative, fall below 0x20 and be replaced by spaces.
  for (unsigned char c : s) {
    if (c == '\r') continue;
    if ((c == '\n' || c == '\t') && keepNewlines)
      out += char(c);
    else if (c < 0x20 || c == 0x7f)
      out += ' ';
    else
      out += char(c);
  }
  return out;
}

// Looks the extension up by exact match, without its dot; an unknown or missing one gives the
// general binary type.
std::string typeFromName(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"bmp", "image/bmp"},
      {"webp", "image/webp"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xml", "application/xml"},
      {"json", "application/json"},
      {"eml", "message/rfc822"},
      {"mbox", "application/mbox"},
      {"zip", "application/zip"},
      {"doc", "application/msword"},
      {"msg", "application/vnd.ms-outlook"},
      {"pst", "application/vnd.ms-outlook"},
      {"ost", "application/vnd.ms-outlook"},
      {"tar", "application/x-tar"},
      {"gz", "application/gzip"},
      {"tgz", "application/gzip"},
      {"bz2", "application/x-bzip2"},
      {"xz", "application/x-xz"},
      {"7z", "application/x-7z-compressed"},
      {"rar", "application/vnd.rar"},
      {"xls", "application/vnd.ms-excel"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"odp", "application/vnd.oasis.opendocument.presentation"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
  };
  const std::string ext = extensionOf(name);
  for (const auto& [e, t] : table)
    if (ext == e) return t;
  return "application/octet-stream";
}

std::string fileTimeIso(std::uint64_t ticks) {
  // Ticks are 100 ns units counted from 1601, and the constant is the number of seconds from then
  // to 1970. 116444736010000000 ticks give 11644473601 seconds, so 1 after the subtraction:
  // 1970-01-01T00:00:01Z. An unset time of 0 comes out negative and is refused below.
  const std::int64_t seconds = std::int64_t(ticks / 10'000'000ull) - 11'644'473'600ll;
  if (seconds <= 0 || seconds > 253'402'300'799ll) return "";  // before 1970 or after 9999: not a real date
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// An address that only repeats the name is left out, so the result isn't the same text twice. If
// both are empty, so is the result.
std::string nameAndAddress(const std::string& name, const std::string& address) {
  if (address.empty() || address == name) return name;
  if (name.empty()) return address;
  return name + " <" + address + ">";
}

// Strips any folders from the given name. A name that is empty, "." or ".." is replaced by a
// numbered one: the first such attachment of the message with index 4 is "attachment-5-1". The
// caller keeps unnamed across one message's attachments so that these stay distinct.
std::string attachmentName(const std::string& given, int index, int& unnamed) {
  std::string name = trim(cleanText(baseName(given), false));
  if (name.empty() || name == "." || name == "..")
    name = "attachment-" + std::to_string(index + 1) + "-" + std::to_string(++unnamed);
  return name;
}

std::string attachmentType(const std::string& declared, const std::string& name) {
  const std::string t = lowerAscii(trim(declared));
  return plausibleType(t) && t != "application/octet-stream" ? t : typeFromName(name);
}

ItemWriter::ItemWriter(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc), ctx_(EVP_MD_CTX_new()) {
  if (!out_ || !ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
    throw UnpackRefused("failed", "an item could not be stored");
}

// Hash and size cover just the bytes the stream accepted. The budget isn't charged here;
// keepMessageRecord does that itself before writing.
void ItemWriter::write(const char* data, std::size_t n) {
  out_.write(data, std::streamsize(n));
  if (!out_) throw UnpackRefused("failed", "an item could not be stored");
  EVP_DigestUpdate(ctx_.get(), data, n);
  size_ += n;
}

// To be called once, after the last write, because taking the final digest ends the hash context.
std::string ItemWriter::finish() {
  out_.close();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx_.get(), md, &len);
  return hexEncode(std::string_view(reinterpret_cast<const char*>(md), len));
}

// Empty fields are left out rather than stored as empty strings, while messageIndex is present
// even for a message with no headers. Cc and the body text are not included.
Json messageMeta(const Envelope& e, const std::string& path, int index) {
  Json meta = Json::object();
  if (!e.from.empty()) meta["from"] = e.from;
  if (!e.to.empty()) meta["to"] = e.to;
  if (!e.date.empty()) meta["date"] = e.date;
  if (!e.subject.empty()) meta["subject"] = e.subject;
  if (!path.empty()) meta["zipPath"] = path;
  meta["messageIndex"] = index;
  return meta;
}

std::string withoutSlash(const std::string& prefix) {
  return !prefix.empty() && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1) : prefix;
}

void UnpackSession::tooDeep() const {
  throw UnpackRefused("failed", "archives and messages are nested more than " + std::to_string(limits_.maxDepth) +
                                    " levels deep inside this file");
}

void UnpackSession::countItem() {
  // The count is raised before the test: with maxItems 100, the hundredth item passes and the next
  // one throws. Messages and attachments both count.
  if (++counted_ > limits_.maxItems)
    throw UnpackRefused("failed", "this file holds more than " + std::to_string(limits_.maxItems) + " items");
}

// Charges bytes to a total for the whole session, so an inner container counts along with what
// comes out of it.
void UnpackSession::budget(std::uint64_t more) {
  written_ += more;
  if (written_ > limits_.maxTotalBytes)
    throw UnpackRefused("failed", "this file unpacks to more than " + std::to_string(limits_.maxTotalBytes >> 20) + " MiB");
  // Small totals are exempt up to ratioFloor. Above it the division is in whole numbers: with a
  // 1,000-byte container and maxRatio 100, 99,999 bytes give 99 and pass, while 100,000 give 100
  // and are refused.
  if (written_ > limits_.ratioFloor && written_ / std::max<std::uint64_t>(containerSize_, 1) >= limits_.maxRatio)
    throw UnpackRefused("failed", "this file unpacks to more than " + std::to_string(limits_.maxRatio) +
                                      " times its own size; it looks like an archive bomb");
}

void UnpackSession::kept(ExtractedItem item) {
  items.push_back(std::move(item));
  if (progress_) progress_(items.size());
}

// Judges the stored file by its name, type and first bytes. A container is opened one level deeper
// and doesn't become an item itself; anything else is kept.
void UnpackSession::place(ExtractedItem item, const std::string& innerPath, int depth) {
  const FormatGuess guess = guessContainerFormat(item.name, item.contentType, fileHead(item.file));
  if (guess.format != ContainerFormat::None) {
    const fs::path inner = item.file;
    try {
      open(inner, guess.format, innerPath + "/", depth + 1, item.name);
    } catch (...) {
      // The inner container isn't in items, so the cleanup in unpackContainer would not reach it;
      // it has to be deleted here before the error goes on.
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

void UnpackSession::keepAttachment(ExtractedItem item, const std::function<void(const fs::path&)>& writeBytes, const Json& meta,
                                   int index, const std::string& prefix, int depth, std::vector<std::string>& names) {
  try {
    writeBytes(item.file);
  } catch (...) {
    std::error_code ec;
    fs::remove(item.file, ec);
    throw;
  }
  // Hashing comes before place() so that the bytes are charged to the budget before an inner
  // container is opened.
  hashInto(item);
  Json attachmentMeta = meta;
  // An attachment takes its message's details but points to it as a parent, so it can't be
  // mistaken for the message itself.
  attachmentMeta.erase("messageIndex");
  attachmentMeta["parentMessageIndex"] = index;
  item.threadMeta = attachmentMeta;
  names.push_back(item.name);
  // The path uses names.back() because item may already be moved from when it is evaluated. With
  // prefix "Inbox/", index 2 and a.zip it is "Inbox/message-3/a.zip".
  place(std::move(item), prefix + "message-" + std::to_string(index + 1) + "/" + names.back(), depth);
}

void UnpackSession::keepMessageRecord(const Envelope& e, const std::vector<std::string>& names, const Json& meta, int index) {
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
  // The empty line separates headers from body, and is written even when there are no headers.
  record += "\n" + cleanText(e.text, true);
  if (!record.empty() && record.back() != '\n') record += "\n";

  ExtractedItem item;
  item.kind = "message";
  item.name = "message-" + std::to_string(index + 1) + ".txt";
  item.contentType = "text/plain";
  item.file = newFile_();
  item.threadMeta = meta;
  ItemWriter out(item.file);
  // Charged before the write, so a record that breaks the limit is not written out.
  budget(record.size());
  out.write(record.data(), record.size());
  item.size = out.size();
  item.sha256Hex = out.finish();
  kept(std::move(item));
}

// Reads the finished file back, since the mail libraries write attachments themselves and don't
// pass the bytes through ItemWriter.
void UnpackSession::hashInto(ExtractedItem& item) {
  std::ifstream in(item.file, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(64 * 1024);
  std::uint64_t total = 0;
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    const auto n = in.gcount();
    // A short last read ends the stream but still delivers bytes, so the count decides, not the
    // stream state: 100,000 bytes arrive as 65,536 and then 34,464.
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

}  // namespace unpacking

std::string htmlToText(const std::string& html) {
  // The length is capped before the cast because the parser takes an int. Damaged HTML is read as
  // far as possible, and NONET stops the parser from fetching anything over the network.
  htmlDocPtr doc = htmlReadMemory(html.data(), int(std::min<std::size_t>(html.size(), 64u << 20)), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return "";
  std::string out;
  unpacking::appendText(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return trim(out);
}

}  // namespace ledgrove::svc
