/*
 * Scans stored files for viruses, extracts their text and keeps it in SQLite with a full-text
 * index for phrase search. bytesStored drives the flow: the verdict goes to the file's row and the
 * audit trail, then keepText extracts what it can and queues pictures and PDFs without text for
 * the scan reader. Both routes end in storeText, which writes three tables tied together by
 * tenant, file id and docId. search and forget find index entries through that docId.
 * setScanReader belongs before the first file arrives, since the reader is shared with the queued
 * jobs without a lock.
 */
#include "content/file_content.h"

#include <fstream>
#include <iostream>
#include <tuple>

#include "content/document_render.h"
#include "content/office_text.h"
#include "core/util.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The name decides only when no type is given, so a text/plain file named x.pdf does not count as
// a PDF. Both arguments must already be lower case.
bool isPdfFile(const std::string& type, const std::string& name) {
  return type == "application/pdf" || (type.empty() && endsWith(name, ".pdf"));
}

// Unlike in the PDF check, application/octet-stream also falls back to the name, because that type
// says nothing about the content.
bool isPicture(const std::string& type, const std::string& name) {
  if (type.rfind("image/", 0) == 0) return type != "image/svg+xml";
  if (!type.empty() && type != "application/octet-stream") return false;
  for (const char* ext : {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".gif", ".webp"})
    if (endsWith(name, ext)) return true;
  return false;
}

// True for an empty string too. The SQL in search trims the same six characters, so change both
// together.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Backs off a cut that fell inside a multi-byte character.
void cutUtf8(std::string& s, std::size_t max) {
  if (s.size() <= max) return;
  // s[n] is the first byte to be dropped; if it is a continuation byte, the cut would split a
  // character. With max 4 and the five bytes of "abcé", s[4] is the second byte of é, so n drops
  // to 3 and "abc" remains.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

}  // namespace

std::optional<std::string> extractText(const fs::path& file, const std::string& contentType, const std::string& name,
                                       std::size_t maxBytes) {
  // "Text/Plain; charset=utf-8" becomes "text/plain"; without a semicolon, find returns npos and
  // substr keeps the whole string.
  const std::string type = lowerAscii(contentType.substr(0, contentType.find(';')));
  const std::string n = lowerAscii(name);
  if (isPdfFile(type, n)) {
    auto text = pdfText(file, maxBytes + 4);
    if (text) cutUtf8(*text, maxBytes);
    return text;
  }
  if (isOfficeDocument(type, n)) return officeText(file, type, n, maxBytes);
  const bool texty =
      type.rfind("text/", 0) == 0 || type == "application/json" || (type.empty() && (endsWith(n, ".txt") || endsWith(n, ".csv")));
  if (!texty) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The spare bytes let cutUtf8 look at the byte just past the limit. Reading exactly maxBytes
  // would make it return early and could leave half a character at the end. An empty file yields
  // an empty string, not none.
  std::string out(maxBytes + 4, '\0');
  in.read(out.data(), std::streamsize(out.size()));
  out.resize(std::size_t(in.gcount()));
  cutUtf8(out, maxBytes);
  return out;
}

FileContent::FileContent(ConnectionPool& pool, ModelStore& store, const Introspection& model,
                         std::unique_ptr<VirusScanner> scanner, Clock clock)
    : pool_(pool), store_(store), clock_(std::move(clock)), model_(model), scanner_(std::move(scanner)) {
  auto db = pool_.acquire();
  db->exec(
      "CREATE TABLE IF NOT EXISTS file_texts (tenantId TEXT NOT NULL, fileId TEXT NOT NULL, text TEXT NOT NULL, "
      "truncated INTEGER NOT NULL, PRIMARY KEY (tenantId, fileId))");
  // the full-text entry of a kept text is the row of file_text_docs with the same key;
  // its docId is the entry's rowid, which nothing renumbers
  db->exec(
      "CREATE TABLE IF NOT EXISTS file_text_docs (docId INTEGER PRIMARY KEY, tenantId TEXT NOT NULL, "
      "fileId TEXT NOT NULL, UNIQUE (tenantId, fileId))");
  // The tokenizer folds case and strips diacritics, so a search for "resume" also finds "Résumé".
  db->exec("CREATE VIRTUAL TABLE IF NOT EXISTS file_text_index USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')");
  // texts kept before the index existed
  Transaction tx(*db);
  // The rows are collected first and the statement is closed with its block, because storeText
  // rewrites file_texts, the table being read here.
  std::vector<std::tuple<std::string, std::string, std::string, bool>> missing;
  {
    auto st = db->prepare(
        "SELECT t.tenantId, t.fileId, t.text, t.truncated FROM file_texts t WHERE NOT EXISTS "
        "(SELECT 1 FROM file_text_docs d WHERE d.tenantId = t.tenantId AND d.fileId = t.fileId)");
    while (st.step()) missing.emplace_back(st.text(0), st.text(1), st.text(2), st.int64(3) != 0);
  }
  for (const auto& [tenant, fileId, text, truncated] : missing) storeText(*db, tenant, fileId, text, truncated);
  tx.commit();
}

// Must run inside the caller's transaction; otherwise a failure midway could leave the text and
// its index entry out of step.
void FileContent::storeText(Database& db, const std::string& tenant, const std::string& fileId, const std::string& text,
                            bool truncated) {
  auto put = db.prepare("INSERT OR REPLACE INTO file_texts (tenantId, fileId, text, truncated) VALUES (?, ?, ?, ?)");
  put.bindAll({tenant, fileId, text, std::int64_t(truncated ? 1 : 0)});
  put.step();
  // A file already known keeps its docId: the conflict leaves its row alone, and the SELECT below
  // reads the id back the same way for new and old files.
  auto doc = db.prepare("INSERT INTO file_text_docs (tenantId, fileId) VALUES (?, ?) ON CONFLICT DO NOTHING");
  doc.bindAll({tenant, fileId});
  doc.step();
  auto id = db.prepare("SELECT docId FROM file_text_docs WHERE tenantId = ? AND fileId = ?");
  id.bindAll({tenant, fileId});
  if (!id.step()) throw std::logic_error("a kept text has no index entry");
  const std::int64_t docId = id.int64(0);
  auto drop = db.prepare("DELETE FROM file_text_index WHERE rowid = ?");
  drop.bindAll({docId});
  drop.step();
  auto index = db.prepare("INSERT INTO file_text_index (rowid, body) VALUES (?, ?)");
  index.bindAll({docId, indexableBody(text)});
  index.step();
}

// The index entry has to go first, as its rowid can be found only through file_text_docs. For a
// file without kept text the deletes simply match no rows.
void FileContent::forget(const std::string& tenant, const std::string& fileId) {
  auto db = pool_.acquire();
  Transaction tx(*db);
  auto id = db->prepare("SELECT docId FROM file_text_docs WHERE tenantId = ? AND fileId = ?");
  id.bindAll({tenant, fileId});
  if (id.step()) {
    auto drop = db->prepare("DELETE FROM file_text_index WHERE rowid = ?");
    drop.bindAll({id.int64(0)});
    drop.step();
  }
  for (const char* sql : {"DELETE FROM file_text_docs WHERE tenantId = ? AND fileId = ?",
                          "DELETE FROM file_texts WHERE tenantId = ? AND fileId = ?"}) {
    auto st = db->prepare(sql);
    st.bindAll({tenant, fileId});
    st.step();
  }
  tx.commit();
}

ScanVerdict FileContent::scanAndRecord(const std::string& tenant, const std::string& fileId, const fs::path& file,
                                       const std::string& actor, const std::string& auditType) {
  // The scan runs before the atomic block, so a slow one does not hold up the store.
  ScanVerdict v = scanner_->scan(file);
  const ModelDef& files = *model_.model("FileNode");
  try {
    store_.atomically([&] {
      auto row = store_.get(files, tenant, fileId);
      // Without a row there is nothing to update or audit, but the caller still gets the verdict,
      // as it does when recording throws.
      if (!row) return;
      store_.update(files, tenant, {{"id", fileId}, {"scanState", v.state}}, Json(nullptr));
      Json payload = {{"scanState", v.state}, {"engine", v.engine}};
      if (!v.detail.empty()) payload[v.state == "infected" ? "signature" : "detail"] = v.detail;
      Json subjects = {{"fileNodeId", fileId}};
      if (row->contains("workOrderId") && (*row)["workOrderId"].is_string()) subjects["workOrderId"] = (*row)["workOrderId"];
      writeAuditEntry(store_, model_, tenant, {auditType, actor, clock_.iso(), payload, textOf(*row, "requestId"), subjects});
    });
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: recording a virus scan failed: " << e.what() << "\n";
  }
  return v;
}

// Empties `workRoot` completely, so it must be a directory used for nothing else, and no reading
// may be under way. Errors here are ignored; if the directory cannot be made, each job fails on
// its own and logs it.
void FileContent::setScanReader(ScanReader reader, fs::path workRoot) {
  reader_ = std::move(reader);
  workRoot_ = std::move(workRoot);
  // page images of readings a stopped service left behind
  std::error_code ec;
  fs::remove_all(workRoot_, ec);
  fs::create_directories(workRoot_, ec);
  fs::permissions(workRoot_, fs::perms::owner_all, fs::perm_options::replace, ec);
}

void FileContent::keepText(const std::string& tenant, const std::string& fileId, const fs::path& file, const Json& row) {
  const std::string type = lowerAscii(row.value("contentType", "").substr(0, row.value("contentType", "").find(';')));
  const std::string name = lowerAscii(row.value("name", ""));
  auto text = extractText(file, type, name, kMaxTextBytes + 1);
  const bool pdf = isPdfFile(type, name);
  // a PDF without a text layer is a scan: it is read like a picture
  if (reader_ && (isPicture(type, name) || (pdf && (!text || blank(*text))))) {
    // The job outlives this call, so it copies the ids and the path instead of referring to the
    // arguments.
    recognition_.post([this, tenant, fileId, file, pdf] {
      // The destructor removes the page images on every way out of the job, including the early
      // return and a throwing reader.
      struct Work {
        fs::path dir;
        ~Work() {
          std::error_code ec;
          fs::remove_all(dir, ec);
        }
      } work{workRoot_ / ("read-" + randomToken(12))};
      try {
        fs::create_directories(work.dir);
        std::string read = reader_(file, pdf, work.dir);
        if (!store_.get(*model_.model("FileNode"), tenant, fileId)) return;  // removed meanwhile
        const bool truncated = read.size() > kMaxTextBytes;
        cutUtf8(read, kMaxTextBytes);
        // One invalid sequence blanks every non-ASCII byte, valid characters included, while the
        // length stays the same: "caf" followed by a lone 0xE9 becomes "caf" and a space.
        if (!isValidUtf8(read))
          for (auto& c : read)
            if (static_cast<unsigned char>(c) >= 0x80) c = ' ';
        auto db = pool_.acquire();
        Transaction tx(*db);
        storeText(*db, tenant, fileId, read, truncated);
        tx.commit();
      } catch (const std::exception& e) {
        std::cerr << "ledgrove-service: reading the text of " << fileId << " failed: " << e.what() << "\n";
      }
    });
  }
  // Pictures stop here, since extractText has no text for them; theirs can come only from the
  // queued job.
  if (!text) return;
  const bool truncated = text->size() > kMaxTextBytes;
  cutUtf8(*text, kMaxTextBytes);
  if (!isValidUtf8(*text)) {
    // stored text is read back as UTF-8; stray bytes become blanks rather than losing the rest
    for (auto& c : *text)
      if (static_cast<unsigned char>(c) >= 0x80) c = ' ';
  }
  auto db = pool_.acquire();
  Transaction tx(*db);
  storeText(*db, tenant, fileId, *text, truncated);
  tx.commit();
}

// A failure to keep the text is logged and goes no further, so it does not undo the recorded
// verdict. The row supplies the type and name that keepText goes by; without a row no text is
// kept.
void FileContent::bytesStored(const std::string& tenant, const std::string& fileId, const fs::path& file) {
  scanAndRecord(tenant, fileId, file, "system", "file.scanned");
  try {
    if (auto row = store_.get(*model_.model("FileNode"), tenant, fileId)) keepText(tenant, fileId, file, *row);
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: keeping a file's text failed: " << e.what() << "\n";
  }
}

// None means no row exists; a kept text that is empty or only blanks is returned as it is.
std::optional<std::string> FileContent::text(const std::string& tenant, const std::string& fileId) const {
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT text FROM file_texts WHERE tenantId = ? AND fileId = ?");
  st.bind(1, tenant);
  st.bind(2, fileId);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Hits follow the order of `fileIds`. A blank text counts in both totals: of three files, one with
// no kept text, one blank and one with words, `scanned` and `unsearchable` both end at 2.
FileTextSearch FileContent::search(const std::string& tenant, const std::vector<std::string>& fileIds, const std::string& term,
                                   const SnippetLimits& limits) const {
  FileTextSearch out;
  auto db = pool_.acquire();
  auto doc = db->prepare(
      "SELECT d.docId, length(trim(t.text, ' ' || char(9, 10, 11, 12, 13))) > 0 FROM file_text_docs d "
      "JOIN file_texts t ON t.tenantId = d.tenantId AND t.fileId = d.fileId WHERE d.tenantId = ? AND d.fileId = ?");
  // the term is bound, never part of the statement, and quoted as a phrase so no query syntax in it counts
  auto match = db->prepare(
      "SELECT highlight(file_text_index, 0, char(1), char(2)) FROM file_text_index "
      "WHERE file_text_index MATCH ? AND rowid = ?");
  const std::string phrase = ftsPhrase(term);
  for (const auto& fileId : fileIds) {
    doc.reset();
    doc.bindAll({tenant, fileId});
    if (!doc.step()) {
      ++out.unsearchable;
      continue;
    }
    ++out.scanned;
    if (doc.int64(1) == 0) {
      ++out.unsearchable;
      continue;
    }
    match.reset();
    // The index holds no tenant, so the docId looked up above for this tenant and file is what
    // confines the match to it.
    match.bindAll({phrase, doc.int64(0)});
    if (!match.step()) continue;
    MarkedMatches found = snippetsFromMarked(match.text(0), limits);
    if (found.count == 0) continue;
    out.hits.push_back({fileId, found.count, std::move(found.snippets)});
  }
  return out;
}

}  // namespace ledgrove::svc
