/*
 * Takes one PDF per issued token, reads its text with command-line tools and returns that text
 * once. issue creates a ticket and a signed upload address; admitPut checks a request against both
 * and names a temporary file; the caller writes the body there and calls finishPut, or abandon if
 * the upload fails; recognise then consumes the ticket and runs the recognizer. The tickets are
 * held in memory under mu_, which is released before the slow recognition starts. Files live in
 * one private directory and are removed once read or when their ticket is purged.
 */
#include "ocr/intake_ocr.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "core/error.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSegment = "/intake-ocr/";
constexpr const char* kPdfType = "application/pdf";

// Cuts UTF-8 text to `limit` code points without splitting one.
std::string cutCodePoints(const std::string& s, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point, so only lead bytes are counted, and the
    // cut falls on the lead byte of the first one too many. "añb" with limit 2 is cut at index 3,
    // keeping both bytes of ñ.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == limit) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

// Claims one of max slots for the lifetime of the object, without waiting. The caller must test
// held, because a full counter does not throw here.
struct RunningSlot {
  std::atomic<int>& n;
  bool held = false;
  RunningSlot(std::atomic<int>& counter, int max) : n(counter) {
    int cur = n.load();
    // A failed exchange reloads cur, so the limit is tested again against the fresh value. A
    // successful one leaves cur at the old value: with max 2 and one running, the counter becomes
    // 2, cur stays 1 and held is true.
    while (cur < max && !n.compare_exchange_weak(cur, cur + 1)) {
    }
    held = cur < max;
  }
  ~RunningSlot() {
    if (held) --n;
  }
};

// Clears the directory on every way out of the scope, exceptions included; the error_code overload
// reports failure without throwing, which a destructor must not do.
struct DirRemover {
  fs::path p;
  ~DirRemover() {
    std::error_code ec;
    if (!p.empty()) fs::remove_all(p, ec);
  }
};

}  // namespace

// The answer is worked out on the first call and kept, so a language installed later is noticed
// only after a restart.
std::string installedRecognitionLanguages() {
  static const std::string languages = [] {
    const fs::path tesseract = findSystemTool("tesseract");
    std::string out;
    if (tesseract.empty()) return std::string("eng");
    ToolRun list = runTool({tesseract.string(), "--list-langs"}, fs::temp_directory_path(), ToolLimits{});
    std::vector<std::string> installed;
    std::size_t at = 0;
    while (at < list.out.size()) {
      const auto eol = list.out.find('\n', at);
      std::string line = list.out.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      // Lines that are not language codes may be collected too, since only exact matches are used
      // below.
      installed.push_back(line);
      if (eol == std::string::npos) break;
      at = eol + 1;
    }
    // the portal's languages, in this order
    for (const char* lang : {"eng", "spa"})
      if (std::find(installed.begin(), installed.end(), lang) != installed.end())
        out += (out.empty() ? "" : "+") + std::string(lang);
    // With both installed this is "eng+spa", the form Tesseract's -l option takes; with neither,
    // "eng" is still tried.
    return out.empty() ? std::string("eng") : out;
  }();
  return languages;
}

namespace {

// Shares one overall time allowance among several tool runs. The deadline is fixed at
// construction, so build it right before the work starts.
class ToolBudget {
 public:
  explicit ToolBudget(const RecognitionLimits& limits)
      : perTool_(limits.perTool), deadline_(std::chrono::steady_clock::now() + limits.overall) {}
  ToolLimits next() const {
    ToolLimits l = perTool_;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    // With 20 s per tool, 60 s overall and 50 s spent, the next tool gets 10 s. Past the deadline
    // the remainder is zero or negative, so it is raised to 1 ms to stay a positive limit.
    l.wallTime = std::max(std::chrono::milliseconds(1), std::min(l.wallTime, left));
    return l;
  }

 private:
  ToolLimits perTool_;
  std::chrono::steady_clock::time_point deadline_;
};

fs::path requireTool(const char* name) {
  const fs::path tool = findSystemTool(name);
  if (tool.empty())
    throw ServiceError(ErrorKind::Unavailable, "text recognition is not installed on this service", "OcrUnavailable");
  return tool;
}

// One page or picture through Tesseract; its text trimmed.
std::string readPage(const fs::path& tesseract, const fs::path& page, const fs::path& workDir, const RecognitionLimits& limits,
                     const ToolBudget& budget) {
  // Configured languages win; the installed ones are looked up only when none are set.
  const std::string languages = limits.languages.empty() ? installedRecognitionLanguages() : limits.languages;
  ToolRun read = runTool({tesseract.string(), page.string(), "stdout", "-l", languages, "--psm", "3"}, workDir, budget.next());
  // Tested before ok() so that a timeout is reported as a problem with the input and not as a
  // failed service.
  if (read.timedOut) throw badInput("text recognition took too long");
  if (!read.ok()) throw ServiceError(ErrorKind::Unavailable, "text recognition failed", "OcrFailed");
  auto a = read.out.find_first_not_of(" \t\r\n\f"), b = read.out.find_last_not_of(" \t\r\n\f");
  // Output of nothing but whitespace becomes an empty string, which the PDF recognizer treats as a
  // blank page. Form feed is in the set because Tesseract ends a page with one.
  return a == std::string::npos ? std::string() : read.out.substr(a, b - a + 1);
}

}  // namespace

// The returned function holds its own copy of the limits, so it can outlive this call.
PdfRecognizer tesseractRecognizer(RecognitionLimits limits) {
  return [limits](const fs::path& pdf, const fs::path& workDir) -> std::string {
    const fs::path pdftoppm = requireTool("pdftoppm");
    const fs::path tesseract = requireTool("tesseract");
    // One budget per document covers rendering and all pages, so a long PDF cannot take the
    // per-tool time for every page.
    const ToolBudget budget(limits);
    // the page images get fixed names in the service's own directory
    ToolRun render = runTool({pdftoppm.string(), "-f", "1", "-l", std::to_string(limits.maxPages), "-gray", "-png", "-scale-to",
                              std::to_string(limits.pagePixels), "--", pdf.string(), (workDir / "page").string()},
                             workDir, budget.next());
    if (render.timedOut) throw badInput("the PDF took too long to render for text recognition");
    if (!render.ok()) throw badInput("the file could not be read as a PDF");
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(workDir))
      if (e.path().extension() == ".png" && e.path().filename().string().rfind("page", 0) == 0) pages.push_back(e.path());
    // Directory iteration has no defined order, so without the sort pages could be joined out of
    // sequence.
    std::sort(pages.begin(), pages.end());  // page-01.png, page-02.png, ... (zero-padded)
    std::string text;
    for (const auto& page : pages) {
      const std::string read = readPage(tesseract, page, workDir, limits, budget);
      if (read.empty()) continue;
      if (!text.empty()) text += "\n\n";
      text += read;
      // A code point takes at most four bytes in UTF-8, so text longer than four times the limit
      // already has more code points than recognise returns, and further pages would be cut off
      // anyway.
      if (text.size() > 4 * IntakeOcr::kTextLimit) break;
    }
    return text;
  };
}

// Has the same signature as the PDF recognizer but hands the file straight to Tesseract, with no
// rendering step and a budget for that single run.
PdfRecognizer tesseractPictureRecognizer(RecognitionLimits limits) {
  return [limits](const fs::path& picture, const fs::path& workDir) -> std::string {
    const fs::path tesseract = requireTool("tesseract");
    return readPage(tesseract, picture, workDir, limits, ToolBudget(limits));
  };
}

IntakeOcr::IntakeOcr(const fs::path& dataRoot, const UrlSigner& signer, PdfRecognizer recognizer)
    : root_(dataRoot / "intake-ocr"), signer_(signer), recognizer_(std::move(recognizer)) {
  // The directory belongs to this object alone: its contents are deleted below, so nothing lasting
  // may be kept there and two instances must not share a data root.
  fs::create_directories(root_);
  ::chmod(root_.c_str(), 0700);
  // tokens do not survive a restart, so neither does anything uploaded for one
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root_, ec)) fs::remove_all(e.path(), ec);
}

// Callers pass the id of a ticket, which issue built from hex digits, so the name has no path
// separators.
fs::path IntakeOcr::uploadPath(const std::string& uploadId) const { return root_ / (uploadId + ".pdf"); }

// The caller must hold mu_. A ticket is still good in the second equal to expires. Nothing runs
// this on a timer; expired uploads go when the next issue, admitPut or recognise call comes in. A
// ticket without an upload has no file, hence the ignored error.
void IntakeOcr::purgeExpired(std::int64_t now) {
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    if (it->second.expires < now) {
      std::error_code ec;
      fs::remove(uploadPath(it->second.uploadId), ec);
      it = tickets_.erase(it);
    } else {
      ++it;
    }
  }
}

nlohmann::json IntakeOcr::issue(const Principal& who, std::int64_t size, std::int64_t now) {
  // Ruling out negative sizes first keeps the unsigned cast in the next check from turning them
  // into huge values.
  if (size <= 0) throw badInput("the file to read is empty");
  if (std::uint64_t(size) > kMaxBytes) throw badInput("files larger than 8 MiB are not read by text recognition");
  Ticket t;
  t.tenant = who.tenantId;
  t.user = who.sub;
  t.uploadId = hexEncode(randomBytes(16));
  t.size = std::uint64_t(size);
  t.expires = now + kTokenSeconds;
  ObjectGrant g;
  g.method = "PUT";
  g.key = "tenant/" + who.tenantId + std::string(kSegment) + t.uploadId;
  // The tenant id becomes part of the key, so the finished key is checked before it is signed.
  if (!isValidObjectKey(g.key)) throw badInput("this tenant cannot be given an upload address");
  g.contentType = kPdfType;
  g.size = t.size;
  // The address and the token have separate lifetimes: this one limits the upload, while t.expires
  // limits the ticket as a whole.
  g.expires = now + kUploadSeconds;
  const std::string token = randomToken(32);
  {
    std::lock_guard lock(mu_);
    purgeExpired(now);
    // Only the hash of the token is stored; the token itself leaves in the answer and cannot be
    // recovered from tickets_.
    tickets_[hexEncode(sha256(token))] = t;
  }
  return {{"url", origin_ + std::string(ObjectStorage::kPathPrefix) + g.key + "?" + signer_.query(g)},
          {"token", token},
          {"contentType", kPdfType},
          {"expiresIn", kUploadSeconds}};
}

// Looks at the shape of the path alone. A true result says nothing about signature or ticket,
// which admitPut checks.
bool IntakeOcr::isOcrTarget(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (!ObjectStorage::isObjectPath(path)) return false;
  std::string tenant, upload;
  return splitTenantKey(path.substr(ObjectStorage::kPathPrefix.size()), "intake-ocr", tenant, upload);
}

std::variant<ObjectAnswer, PendingPut> IntakeOcr::admitPut(const ObjectRequestHead& head, std::int64_t now) {
  const auto q = head.target.find('?');
  const std::string path = head.target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : head.target.substr(q + 1);
  // substr throws when the start lies past the end, so a path shorter than the prefix is clamped
  // to give an empty key.
  const std::string key = path.substr(std::min(path.size(), ObjectStorage::kPathPrefix.size()));
  GrantCheck check = signer_.verify("PUT", key, query, now);
  switch (check.verdict) {
    case GrantVerdict::Ok: break;
    case GrantVerdict::Expired: return objectRefusal(403, "AccessDenied", "Request has expired");
    case GrantVerdict::WrongMethod: return objectRefusal(403, "AccessDenied", "the address was not issued for PUT");
    default: return objectRefusal(403, "SignatureDoesNotMatch", "the address is not one this service issued");
  }
  PendingPut put;
  put.grant = check.grant;
  if (!splitTenantKey(key, "intake-ocr", put.tenant, put.fileId))
    return objectRefusal(403, "AccessDenied", "not an upload address");
  const std::uint64_t declared = put.grant.size.value_or(0);
  // A request without a length passes here, as finishPut measures the stored file. A longer body
  // gets 413, a shorter one 400.
  if (head.contentLength && *head.contentLength != declared)
    return objectRefusal(*head.contentLength > declared ? 413 : 400, "IncompleteBody",
                         "the body size differs from the size the address was issued for");
  if (lowerTrim(head.contentType) != lowerTrim(put.grant.contentType))
    return objectRefusal(403, "SignatureDoesNotMatch", "Content-Type differs from the one the address was issued for");
  {
    std::lock_guard lock(mu_);
    purgeExpired(now);
    // tickets_ is keyed by token hash, which an upload request does not carry, so the upload id
    // has to be found by scanning.
    auto it = std::find_if(tickets_.begin(), tickets_.end(), [&](const auto& kv) { return kv.second.uploadId == put.fileId; });
    if (it == tickets_.end() || it->second.tenant != put.tenant)
      return objectRefusal(404, "NoSuchKey", "no upload is expected there");
    if (it->second.uploaded)
      return objectRefusal(409, "ObjectAlreadyStored", "this address has been used: an object is accepted once");
  }
  // The ticket is not marked yet, so two requests for one address can both get this far. Random
  // names keep their bodies apart, and finishPut accepts just one.
  put.temp = root_ / (hexEncode(randomBytes(16)) + ".part");
  put.limit = declared;
  return put;
}

// Leaves the ticket alone, so the same address can be tried again while it is valid.
void IntakeOcr::abandon(const PendingPut& put) const {
  std::error_code ec;
  if (!put.temp.empty()) fs::remove(put.temp, ec);
}

ObjectAnswer IntakeOcr::finishPut(const PendingPut& put) {
  std::error_code ec;
  const auto size = fs::file_size(put.temp, ec);
  // Compares the bytes really on disk with the signed size, which also covers requests that
  // declared no length.
  if (ec || size != put.grant.size.value_or(0)) {
    abandon(put);
    return objectRefusal(400, "IncompleteBody", "the body size differs from the size the address was issued for");
  }
  std::lock_guard lock(mu_);
  auto it = std::find_if(tickets_.begin(), tickets_.end(), [&](const auto& kv) { return kv.second.uploadId == put.fileId; });
  // Checked again because the lock was released while the body arrived: the ticket may have been
  // purged, or another upload may have finished first.
  if (it == tickets_.end() || it->second.uploaded) {
    abandon(put);
    return objectRefusal(409, "ObjectAlreadyStored", "this address has been used: an object is accepted once");
  }
  // Done under the lock and before uploaded is set, so recognise, which takes the same lock,
  // cannot see the flag before the file has its final name.
  fs::rename(put.temp, uploadPath(put.fileId), ec);
  if (ec) {
    abandon(put);
    return objectRefusal(500, "InternalError", "the upload could not be stored");
  }
  it->second.uploaded = true;
  return ObjectAnswer{};
}

nlohmann::json IntakeOcr::recognise(const Principal& who, const std::string& token, std::int64_t now) {
  Ticket t;
  {
    std::lock_guard lock(mu_);
    purgeExpired(now);
    auto it = tickets_.find(hexEncode(sha256(token)));
    // someone else's token reads exactly like an unknown one
    if (it == tickets_.end() || it->second.tenant != who.tenantId || it->second.user != who.sub)
      throw badInput("this text-recognition token is not valid (unknown, used or expired)");
    // Thrown before the erase, so the token survives and can be used once the upload is complete.
    if (!it->second.uploaded) throw badInput("nothing has been uploaded for this text-recognition token yet");
    t = it->second;
    // Erasing under the lock makes the token single-use even for simultaneous calls. It is spent
    // from here on: a busy service, a file that is not a PDF or a failed recognition all require a
    // new upload.
    tickets_.erase(it);
  }
  const fs::path pdf = uploadPath(t.uploadId);
  // Both removers are set up before anything below can throw, so the upload and the page images go
  // on success and on failure alike.
  DirRemover work{root_ / (t.uploadId + ".pages")};
  struct FileRemover {
    fs::path p;
    ~FileRemover() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } upload{pdf};
  RunningSlot slot(running_, kConcurrentRecognitions);
  if (!slot.held) throw ServiceError(ErrorKind::Unavailable, "text recognition is busy; try again in a moment", "OcrBusy");
  {
    std::ifstream in(pdf, std::ios::binary);
    char magic[5] = {};
    in.read(magic, 5);
    // gcount() limits the comparison to the bytes read, so a file shorter than five bytes simply
    // fails to match.
    if (std::string_view(magic, std::size_t(in.gcount())) != "%PDF-") throw badInput("the uploaded file is not a PDF");
  }
  fs::create_directories(work.p);
  ::chmod(work.p.c_str(), 0700);
  std::string text = recognizer_(pdf, work.p);
  // Invalid UTF-8 would make the JSON library throw when the answer is serialised, and
  // cutCodePoints relies on valid input, so such output is returned as empty text.
  if (!isValidUtf8(text)) text.clear();
  return {{"text", cutCodePoints(text, kTextLimit)}};
}

}  // namespace ledgrove::svc
