/*
 * Turns an office package into plain text held in memory. The kind, judged from content type and
 * file name, decides which ZIP parts are unpacked into a map from part name to bytes. That map is
 * then rendered part by part: each part is parsed into its own XML tree, and a recursive walk
 * appends to one output string, with worksheets taking a separate path through their rows.
 * Problems with the file's contents are not reported as errors: a part that cannot be read or
 * parsed adds nothing, so a damaged package gives shorter or empty text.
 */
#include "content/office_text.h"
#include "core/util.h"

#include <archive.h>
#include <archive_entry.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace {

enum class OfficeKind { None, Word, Sheet, Slides, OpenDocument };

// The cap of 32 MiB is what lets parseXml pass a part's size as an int.
constexpr std::size_t kMaxPartBytes = 32u << 20;     // one XML part, unpacked
constexpr std::size_t kMaxPackageBytes = 96u << 20;  // every part read from one package

OfficeKind kindOf(const std::string& contentType, const std::string& name) {
  // Parameters after the semicolon are dropped before matching; without a semicolon, find gives
  // npos and substr keeps the whole type.
  const std::string type = lowerAscii(contentType.substr(0, contentType.find(';')));
  const std::string n = lowerAscii(name);
  const auto dot = n.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
  // Type and extension are alternatives and the tests run in order, so the first kind that matches
  // by either one wins: a spreadsheetml type on a file named "a.docx" is read as Word.
  if (type.find("wordprocessingml") != std::string::npos || ext == "docx" || ext == "docm") return OfficeKind::Word;
  if (type.find("spreadsheetml") != std::string::npos || ext == "xlsx" || ext == "xlsm") return OfficeKind::Sheet;
  if (type.find("presentationml") != std::string::npos || ext == "pptx" || ext == "pptm") return OfficeKind::Slides;
  if (type.find("opendocument") != std::string::npos || ext == "odt" || ext == "ods" || ext == "odp")
    return OfficeKind::OpenDocument;
  return OfficeKind::None;
}

// The number in a part's name ("slide12.xml" is 12), for reading parts in their order.
long partNumber(const std::string& name) {
  const auto dot = name.rfind('.');
  // The digits are sought backwards from the extension, so digits earlier in the path do not
  // count. A name with none gives 0 and sorts first.
  std::size_t end = dot == std::string::npos ? name.size() : dot, start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  // Nine digits at most go to stol, as 999999999 still fits a 32-bit long and a longer run could
  // make it throw.
  return start == end ? 0 : std::stol(name.substr(start, std::min<std::size_t>(end - start, 9)));
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Numbered parts are matched by prefix, so "word/header" admits "word/header2.xml". The ".xml"
// ending is checked by readParts, not here. A part that documentText is to render must be let
// through here first.
bool wanted(OfficeKind kind, const std::string& n) {
  switch (kind) {
    case OfficeKind::Word:
      return n == "word/document.xml" || n == "word/footnotes.xml" || n == "word/endnotes.xml" || n == "word/comments.xml" ||
             startsWith(n, "word/header") || startsWith(n, "word/footer");
    case OfficeKind::Sheet:
      return n == "xl/sharedStrings.xml" || startsWith(n, "xl/worksheets/sheet") || startsWith(n, "xl/comments");
    case OfficeKind::Slides: return startsWith(n, "ppt/slides/slide") || startsWith(n, "ppt/notesSlides/notesSlide");
    case OfficeKind::OpenDocument: return n == "content.xml";
    case OfficeKind::None: return false;
  }
  return false;
}

// Lets unique_ptr release the reader on every return path, the early one after a failed open
// included.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The parts the kind needs, by name; parts too large or unreadable are left out.
std::map<std::string, std::string> readParts(const fs::path& file, OfficeKind kind) {
  std::map<std::string, std::string> parts;
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  // A file that does not open as a ZIP gives an empty map, which officeText turns into empty text
  // rather than none.
  if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) return parts;
  archive_entry* entry = nullptr;
  std::size_t total = 0;
  std::vector<char> buf(64 * 1024);
  while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
    const char* p = archive_entry_pathname(entry);
    const std::string name = p ? p : "";
    // Skipping without reading is enough: libarchive passes over the entry's unread data when the
    // next header is requested, and such entries do not count towards the total.
    if (!name.ends_with(".xml") || !wanted(kind, name)) continue;
    std::string bytes;
    bool ok = true;
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      // Checked before the append, so neither limit is ever exceeded, and measured on unpacked
      // bytes rather than on a size the archive declares. A part that would cross a limit is
      // dropped whole, because XML cut in the middle would not parse.
      if (bytes.size() + std::size_t(n) > kMaxPartBytes || total + std::size_t(n) > kMaxPackageBytes) {
        ok = false;
        break;
      }
      bytes.append(buf.data(), std::size_t(n));
      // Counted chunk by chunk, so the bytes of a part that is later dropped still use up the
      // package's budget.
      total += std::size_t(n);
    }
    // If a name occurs twice, the later readable copy replaces the earlier one.
    if (ok) parts[name] = std::move(bytes);
    if (total >= kMaxPackageBytes) break;
  }
  return parts;
}

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Gives null when the XML is not well formed, so callers test the result before asking for the
// root. XML_PARSE_NOCDATA turns CDATA sections into ordinary text nodes.
XmlDoc parseXml(const std::string& bytes) {
  // no network, no external entities, no DTD loading: the package's XML is only read
  return XmlDoc(xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
}

// libxml2 keeps a declared namespace prefix apart from the name, so `w:t` and `a:t` both come back
// as "t". The rules for Word and Slides rely on this.
std::string localName(const xmlNode* n) { return n->name ? reinterpret_cast<const char*>(n->name) : ""; }

// An attribute's value hangs below it as child nodes; the first one's content is returned. A
// missing attribute and an empty one both give "".
std::string attribute(const xmlNode* n, const char* name) {
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (a->name && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0 && a->children && a->children->content)
      return reinterpret_cast<const char*>(a->children->content);
  return "";
}

std::string contentOf(const xmlNode* n) {
  // xmlNodeGetContent allocates a new string holding the text of the node and its descendants, and
  // the caller must release it with xmlFree.
  xmlChar* c = xmlNodeGetContent(n);
  std::string out = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return out;
}

// Can be called repeatedly: "Total  " becomes "Total\n", and a second call changes nothing. Nested
// blocks therefore end in one newline and empty paragraphs leave no blank line. Tabs at the end
// are kept.
void endLine(std::string& out) {
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// Text in reading order: text of the `text` elements, a line per `block` element.
struct TextRules {
  std::set<std::string> text, block, skip;
  bool anyText = false;  // every text node counts (OpenDocument), not only those in `text`
};

// Siblings are handled by the loop and children by recursion. `inText` is passed downwards only,
// so text at any depth below a `text` element counts, while that element's siblings are
// unaffected.
void walk(const xmlNode* node, const TextRules& rules, std::string& out, bool inText = false) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if ((inText || rules.anyText) && n->content) out += reinterpret_cast<const char*>(n->content);
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string name = localName(n);
    // Leaves out the whole subtree, not just the element's own text.
    if (rules.skip.count(name)) continue;
    if (name == "tab")
      out += '\t';
    else if (name == "br" || name == "cr" || name == "line-break")
      out += '\n';
    else if (name == "s" && rules.anyText)
      out += ' ';
    const bool block = rules.block.count(name) > 0;
    walk(n->children, rules, out, inText || rules.text.count(name) > 0);
    // Has to follow the walk over the children, because it closes the line that they have just
    // written.
    if (block) endLine(out);
  }
}

std::string partText(const std::string& bytes, const TextRules& rules) {
  XmlDoc doc = parseXml(bytes);
  if (!doc) return "";
  std::string out;
  walk(xmlDocGetRootElement(doc.get()), rules, out);
  return out;
}

// The map sorts names as strings, which puts "slide10.xml" before "slide2.xml"; sorting by number
// restores 1, 2, 10. The stable sort leaves parts with equal numbers in name order. The result
// points into `parts`, so the map must outlive it and stay unchanged.
std::vector<const std::pair<const std::string, std::string>*> inOrder(const std::map<std::string, std::string>& parts,
                                                                      const char* prefix, bool numbered) {
  std::vector<const std::pair<const std::string, std::string>*> out;
  for (const auto& p : parts)
    if (startsWith(p.first, prefix)) out.push_back(&p);
  if (numbered)
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return partNumber(a->first) < partNumber(b->first); });
  return out;
}

// A worksheet's rows, each a line of its cells joined by tabs; shared strings looked up.
void sheetText(const xmlNode* node, const std::vector<std::string>& shared, std::string& out) {
  for (const xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // Anything that is not a row is only descended into, so rows are found at whatever depth they
    // lie.
    if (localName(n) != "row") {
      sheetText(n->children, shared, out);
      continue;
    }
    std::string row;
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || localName(c) != "c") continue;
      const std::string type = attribute(c, "t");
      std::string value;
      for (const xmlNode* v = c->children; v; v = v->next) {
        if (v->type != XML_ELEMENT_NODE) continue;
        if (localName(v) == "v") {
          value = contentOf(v);
          if (type == "s") {
            // The value is an index into the shared strings: "3" stands for shared[3], the fourth
            // entry. Requiring fewer than ten digits keeps stoul in range, and a malformed value
            // is mapped to shared.size(), which the next test turns into an empty cell.
            const bool digits = !value.empty() && value.size() < 10 &&
                                std::all_of(value.begin(), value.end(), [](unsigned char ch) { return std::isdigit(ch); });
            const std::size_t i = digits ? std::stoul(value) : shared.size();
            value = i < shared.size() ? shared[i] : "";
          }
        } else if (localName(v) == "is") {
          value = contentOf(v);
        }
      }
      // An empty cell after the first value still adds its tab, so "A", "", "B" gives "A", two
      // tabs, "B". Tabs left at the end are stripped, and a row without values writes no line.
      row += (row.empty() ? "" : "\t") + value;
    }
    while (!row.empty() && (row.back() == '\t' || row.back() == ' ')) row.pop_back();
    if (!row.empty()) out += row + "\n";
  }
}

std::string documentText(const std::map<std::string, std::string>& parts, OfficeKind kind) {
  std::string out;
  // Drops parts that hold only white space and starts each remaining part on a new line.
  auto add = [&](const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    endLine(out);
    out += text;
  };
  switch (kind) {
    case OfficeKind::Word: {
      // deleted revisions (w:delText) and field codes (w:instrText) are not what a reader sees
      const TextRules rules{{"t"}, {"p"}, {"delText", "instrText"}, false};
      if (auto it = parts.find("word/document.xml"); it != parts.end()) add(partText(it->second, rules));
      // The body goes first; the other parts follow in the map's name order, so comments come
      // before endnotes, footers, footnotes and headers.
      for (const auto& [name, bytes] : parts)
        if (name != "word/document.xml") add(partText(bytes, rules));
      break;
    }
    case OfficeKind::Slides: {
      const TextRules rules{{"t"}, {"p"}, {}, false};
      for (auto* p : inOrder(parts, "ppt/slides/slide", true)) add(partText(p->second, rules));
      for (auto* p : inOrder(parts, "ppt/notesSlides/", true)) add(partText(p->second, rules));
      break;
    }
    case OfficeKind::Sheet: {
      std::vector<std::string> shared;
      if (auto it = parts.find("xl/sharedStrings.xml"); it != parts.end())
        if (XmlDoc doc = parseXml(it->second))
          for (const xmlNode* si = xmlDocGetRootElement(doc.get())->children; si; si = si->next)
            if (si->type == XML_ELEMENT_NODE && localName(si) == "si") {
              std::string s;
              walk(si->children, TextRules{{"t"}, {}, {"rPh"}, false}, s);
              // Pushed even when empty: cells refer to strings by position, and leaving one out
              // would shift all that follow.
              shared.push_back(s);
            }
      for (auto* p : inOrder(parts, "xl/worksheets/sheet", true)) {
        XmlDoc doc = parseXml(p->second);
        // One unreadable sheet is skipped and the others are still rendered.
        if (!doc) continue;
        std::string text;
        sheetText(xmlDocGetRootElement(doc.get()), shared, text);
        add(text);
      }
      for (auto* p : inOrder(parts, "xl/comments", true)) add(partText(p->second, TextRules{{"t"}, {"comment"}, {}, false}));
      break;
    }
    case OfficeKind::OpenDocument: {
      if (auto it = parts.find("content.xml"); it != parts.end()) {
        XmlDoc doc = parseXml(it->second);
        if (!doc) break;
        // the body only: styles and settings hold no reader's text
        for (const xmlNode* n = xmlDocGetRootElement(doc.get())->children; n; n = n->next)
          if (n->type == XML_ELEMENT_NODE && localName(n) == "body") {
            std::string text;
            // With anyText set, the `text` set can stay empty; the listed blocks only decide where
            // lines end.
            walk(n->children, TextRules{{}, {"p", "h", "table-row"}, {}, true}, text);
            add(text);
          }
      }
      break;
    }
    case OfficeKind::None: break;
  }
  endLine(out);
  return out;
}

}  // namespace

bool isOfficeDocument(const std::string& contentType, const std::string& name) {
  return kindOf(contentType, name) != OfficeKind::None;
}

std::optional<std::string> officeText(const fs::path& file, const std::string& contentType, const std::string& name,
                                      std::size_t maxBytes) {
  const OfficeKind kind = kindOf(contentType, name);
  if (kind == OfficeKind::None) return std::nullopt;
  std::string text = documentText(readParts(file, kind), kind);
  if (text.size() > maxBytes) {
    // text[n] is the first byte to be dropped; while it is a UTF-8 continuation byte, the cut
    // moves back. With a limit of 4, "abcé" (5 bytes) has its cut inside "é", so n goes to 3 and
    // "abc" remains.
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
  }
  return text;
}

}  // namespace ledgrove::svc
