// The review queue's files in compact rows: one list of column names, then each file as
// a list of values in that order, written straight from the store, with the requests and
// work orders those files are labelled with and the earlier decisions on copies of their
// bytes. The first page also holds how many files the whole list has and where each later
// page starts, so the queue can show its first screenful and its count at once and read
// the rest side by side.
#include <set>
#include <string>
#include <vector>

#include "core/bounded_json.h"
#include "core/error.h"
#include "ops/files/handlers.h"
#include "ops/files/review_rows.h"
#include "ops/work_orders/dept_scope.h"
#include "store/paging.h"

namespace ledgrove::svc {

namespace {

// every field a review card, a container card or a correction reads
const std::vector<std::string> kQueueFileColumns = {"id",
                                                    "requestId",
                                                    "workOrderId",
                                                    "name",
                                                    "uploadedBy",
                                                    "createdAt",
                                                    "contentHash",
                                                    "contentType",
                                                    "size",
                                                    "state",
                                                    "pairedRedactedId",
                                                    "pairedOriginalId",
                                                    "legalHold",
                                                    "exemptions",
                                                    "decidedBy",
                                                    "decidedAt",
                                                    "parentFileId",
                                                    "channel",
                                                    "containerState",
                                                    "containerError",
                                                    "containerChildCount",
                                                    "containerItemKind",
                                                    "threadMetaJson",
                                                    "piiReview",
                                                    "legalReview",
                                                    "containsExempt",
                                                    "scanState"};

// The files that can make a card or a section of the queue: every undecided one, and the
// decided ones that still show (waiting to be blacked out, blacked out or removed, and
// mailboxes and archives in any state).
constexpr const char* kQueueFiles =
    "(\"state\" IS NULL OR \"state\" NOT IN ('cleared', 'needs_redaction', 'locked_internal', 'redacted', 'withheld', "
    "'discarded') OR \"state\" IN ('needs_redaction', 'redacted', 'discarded') OR \"channel\" = 'container' OR "
    "COALESCE(\"containerState\", 'not-a-container') <> 'not-a-container')";

constexpr std::int64_t kMaxQueueRows = 5000;
// the pages after the first are this long, so the first page's starts fit them
constexpr std::int64_t kQueueLongPage = 5000;
const std::string kQueueBinding = "listReviewQueueRows";

// One stored value as the listing answers it: text as text, numbers and flags as such, a
// list as the list it holds.
void writeQueueCell(std::string& out, const ModelField& field, const Statement& st, int at) {
  switch (st.type(at)) {
    case SQLITE_NULL: out += "null"; return;
    case SQLITE_INTEGER:
      if (field.type.scalar == "Boolean")
        out += st.int64(at) != 0 ? "true" : "false";
      else
        out += std::to_string(st.int64(at));
      return;
    case SQLITE_FLOAT: out += Json(st.real(at)).dump(); return;
    default: break;
  }
  const std::string_view text = st.textView(at);
  if (field.isArray)
    out += Json::accept(text) ? std::string(text) : std::string("null");
  else
    writeJsonString(out, text);
}

}  // namespace

// A page of the review queue's files in the order they were stored, as far as the caller's
// plain listing of files reaches (a responder: their departments' files).
Json listReviewQueueRows(Call& call) {
  const std::int64_t limit = call.args.integer("limit", 500);
  if (limit < 1 || limit > kMaxQueueRows) throw badInput("limit must be from 1 to " + std::to_string(kMaxQueueRows));
  std::int64_t after = 0;
  const std::string token = call.args.string("nextToken");
  if (!token.empty()) {
    const auto cursor = call.deps.paging ? call.deps.paging->open(token, call.tenant(), kQueueBinding) : std::nullopt;
    if (!cursor) throw badInput("Invalid nextToken");
    after = cursor->seq;
  }
  auto scope = DeptReadScope::of(call.store(), call.deps.model, call.principal);
  const ModelDef& files = call.model("FileNode");
  std::vector<const ModelField*> defs;
  std::string columns = "_seq";
  int orderColumn = -1, requestColumn = -1, hashColumn = -1;
  for (const auto& name : kQueueFileColumns) {
    const ModelField* def = files.field(name);
    if (!def) throw std::logic_error("no field " + name + " on FileNode");
    if (name == "workOrderId") orderColumn = int(defs.size()) + 1;
    if (name == "requestId") requestColumn = int(defs.size()) + 1;
    if (name == "contentHash") hashColumn = int(defs.size()) + 1;
    defs.push_back(def);
    columns += ", \"" + name + "\"";
  }
  const std::string table = "\"m_" + files.name + "\"";
  const std::string where = "\"tenantId\" = ? AND " + std::string(kQueueFiles);
  const auto visible = [&](std::string_view orderId) {
    return !scope || scope->shape(files, Json{{"workOrderId", std::string(orderId)}}).has_value();
  };

  std::string out = "{\"readAt\":";
  writeJsonString(out, call.now());
  out += ",\"columns\":" + Json(kQueueFileColumns).dump() + ",\"items\":[";
  std::int64_t read = 0, last = 0;
  bool first = true;
  std::set<std::string> requestIds, orderIds, hashes;
  {
    auto db = call.store().pool().acquire();
    auto st = db->prepare("SELECT " + columns + " FROM " + table + " WHERE " + where + " AND _seq > ? ORDER BY _seq LIMIT ?");
    st.bindAll({call.tenant(), after, std::int64_t(limit)});
    while (st.step()) {
      ++read;
      last = st.int64(0);
      if (st.type(orderColumn) == SQLITE_NULL ? scope != nullptr : !visible(st.textView(orderColumn))) continue;
      out += first ? "[" : ",[";
      first = false;
      if (st.type(requestColumn) != SQLITE_NULL) requestIds.emplace(st.textView(requestColumn));
      if (st.type(orderColumn) != SQLITE_NULL) orderIds.emplace(st.textView(orderColumn));
      if (st.type(hashColumn) != SQLITE_NULL) hashes.emplace(st.textView(hashColumn));
      for (std::size_t i = 0; i < defs.size(); ++i) {
        if (i > 0) out += ',';
        writeQueueCell(out, *defs[i], st, int(i) + 1);
      }
      out += ']';
    }
  }
  // what the page's cards are labelled with, so they show without waiting on the rest
  const QueueLabels labels = readQueueLabels(call, scope.get(), requestIds, orderIds, hashes);
  const auto text = [](const Json& rows) { return rows.dump(-1, ' ', false, Json::error_handler_t::replace); };
  out += "],\"requests\":" + text(labels.requests) + ",\"workOrders\":" + text(labels.workOrders) +
         ",\"priorDecisions\":" + text(labels.priorDecisions) + ",\"nextToken\":";
  if (read == limit && call.deps.paging)
    writeJsonString(out, call.deps.paging->issue(Cursor{last, nullptr}, call.tenant(), kQueueBinding));
  else
    out += "null";

  if (token.empty()) {
    // the whole list's count, and (for a caller who reads the whole tenant) the starts of
    // its later pages of kQueueLongPage files
    std::int64_t total = 0;
    std::string starts = "[";
    auto db = call.store().pool().acquire();
    if (scope) {
      auto st = db->prepare("SELECT \"workOrderId\" FROM " + table + " WHERE " + where);
      st.bindAll({call.tenant()});
      while (st.step())
        if (st.type(0) != SQLITE_NULL && visible(st.textView(0))) ++total;
    } else {
      auto st =
          db->prepare("SELECT _seq, row_number() OVER (ORDER BY _seq) FROM " + table + " WHERE " + where + " ORDER BY _seq");
      st.bindAll({call.tenant()});
      while (st.step()) {
        total = st.int64(1);
        if (total % kQueueLongPage != 0 || !call.deps.paging) continue;
        if (starts.size() > 1) starts += ',';
        writeJsonString(starts, call.deps.paging->issue(Cursor{st.int64(0), nullptr}, call.tenant(), kQueueBinding));
      }
    }
    out += ",\"total\":" + std::to_string(total) + ",\"starts\":" + starts + "]";
  }
  out += '}';
  return out;
}

}  // namespace ledgrove::svc
