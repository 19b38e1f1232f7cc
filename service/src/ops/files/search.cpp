// Search across the kept text of one request's files: which files hold a name, address
// or phrase, with snippets around the matches, so one decision can be applied to all.
#include <algorithm>

#include "content/file_content.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

namespace {

// Long enough for an address or a sentence; longer terms are refused as bad terms.
constexpr std::size_t kMaxTermCharacters = 200;

Json refusedSearch(const char* reason) {
  return {{"ok", false}, {"reason", reason}, {"hits", Json::array()}, {"scanned", 0}, {"unsearchable", 0}};
}

// An opened mailbox or archive is searched through its items; it has no text of its own.
bool openedContainer(const Json& f) { return f.value("parentFileId", "").empty() && f.value("containerState", "") == "exploded"; }

}  // namespace

Json searchRequestFiles(Call& call) {
  const std::string term = call.args.trimmed("term");
  const std::size_t characters = codePointCount(term);
  // a NUL cannot be matched in kept text and would cut the term short below
  if (characters < 2 || characters > kMaxTermCharacters || term.find('\0') != std::string::npos) return refusedSearch("bad-term");

  // a responder reads only their departments' requests and files, here as in every list
  auto scope = DeptReadScope::of(call.store(), call.deps.model, call.principal);
  const auto request = call.findRow("Request", call.args.string("requestId"));
  if (!request || (scope && !scope->shape(call.model("Request"), *request))) return refusedSearch("no-request");

  std::vector<Json> files;
  for (auto& f : call.rowsOfRequest("FileNode", request->value("id", ""))) {
    if (f.value("state", "") == "discarded" || openedContainer(f) || isIntakeOriginal(f)) continue;
    if (scope && !scope->shape(call.model("FileNode"), f)) continue;
    files.push_back(std::move(f));
  }
  std::vector<std::string> ids;
  for (const auto& f : files) ids.push_back(f.value("id", ""));
  const FileTextSearch found = call.deps.content ? call.deps.content->search(call.tenant(), ids, term) : FileTextSearch{};

  std::vector<const FileTextHit*> ordered;
  for (const auto& h : found.hits) ordered.push_back(&h);
  auto nameOf = [&](const std::string& id) {
    for (const auto& f : files)
      if (f.value("id", "") == id) return f.value("name", "");
    return std::string();
  };
  std::stable_sort(ordered.begin(), ordered.end(), [&](const FileTextHit* a, const FileTextHit* b) {
    if (a->matchCount != b->matchCount) return a->matchCount > b->matchCount;
    return nameOf(a->fileId) < nameOf(b->fileId);
  });
  Json hits = Json::array();
  for (const FileTextHit* h : ordered) {
    Json snippets = Json::array();
    for (const auto& s : h->snippets)
      snippets.push_back({{"text", s.text}, {"matchStart", s.matchStart}, {"matchLength", s.matchLength}});
    hits.push_back(
        {{"fileId", h->fileId}, {"fileName", nameOf(h->fileId)}, {"matchCount", h->matchCount}, {"snippets", snippets}});
  }
  // files of the request no search can find anything in: pictures not yet read, kinds
  // whose text is not kept, unopened containers
  return {{"ok", true}, {"hits", hits}, {"scanned", found.scanned}, {"unsearchable", found.unsearchable}};
}

}  // namespace ledgrove::svc
