// The release queue's rows: the open requests with something to release, each with what the
// queue counts of it, so that the page reads only what is kept on the requests it may list.
#include <ledgrove/deadlines/status_machines.hpp>
#include <map>

#include "ops/release/handlers.h"
#include "ops/requests/request_pages.h"

namespace ledgrove::svc {

namespace {

// what the queue shows of a request (left out when empty)
constexpr const char* kReleaseQueueRequestFields[] = {
    "displayId", "status", "requesterName", "requesterEmail", "initialResponseDue", "substantiveResponseDue"};

// each kept row's fields the queue reads, and the member of its request's row they go in
struct Kept {
  const char* model;
  const char* member;
  std::vector<std::string> fields;
};

bool releaseReadyState(const std::string& state) { return state == "cleared" || state == "redacted"; }

}  // namespace

// A page of the requests the queue may list: not resolved, and with a cleared or blacked-out
// file or a release package (without either a request has nothing to release). Each carries
// those files, its work orders' statuses and its packages, in the order they were made; the
// page judges what is ready from them. The continuation covers the listing's rows, so a page
// may hold fewer rows than asked, or none, before its last.
Json listReleaseQueueRows(Call& call) {
  RequestPage read = readRequestPage(call, {std::begin(kReleaseQueueRequestFields), std::end(kReleaseQueueRequestFields)});
  const ModelDef& m = call.model("Request");
  std::vector<Json> rows;
  std::vector<std::string> ids;
  std::map<std::string, std::size_t> at;
  for (const Json& stored : read.page.rows) {
    if (read.scope && !read.scope->shape(m, stored)) continue;
    if (deadlines::isTerminalRequestStatus(textOf(stored, "status"))) continue;
    Json row = {
        {"id", textOf(stored, "id")}, {"files", Json::array()}, {"workOrders", Json::array()}, {"packages", Json::array()}};
    for (const char* f : kReleaseQueueRequestFields)
      if (std::string v = textOf(stored, f); !v.empty()) row[f] = std::move(v);
    at[row["id"].get<std::string>()] = rows.size();
    ids.push_back(row["id"].get<std::string>());
    rows.push_back(std::move(row));
  }
  const Kept kept[] = {
      {"FileNode", "files", {"id", "state", "pairedRedactedId", "reopenedByAppealId"}},
      {"WorkOrder", "workOrders", {"status"}},
      {"ReleasePackage", "packages", {"id", "status", "deliveredTo", "sentAt", "revokedAt"}},
  };
  for (const Kept& k : kept) {
    eachKeptOn(call, read.scope.get(), k.model, ids, k.fields, [&](const Json& stored) {
      const auto row = at.find(textOf(stored, "requestId"));
      if (row == at.end()) return;
      if (std::string_view(k.model) == "FileNode" && !releaseReadyState(textOf(stored, "state"))) return;
      Json out = Json::object();
      for (const std::string& f : k.fields)
        if (std::string v = textOf(stored, f.c_str()); !v.empty()) out[f] = std::move(v);
      rows[row->second][k.member].push_back(std::move(out));
    });
  }
  Json items = Json::array();
  for (Json& row : rows)
    if (!row["files"].empty() || !row["packages"].empty()) items.push_back(std::move(row));
  return pageAnswer(call, read, std::move(items));
}

}  // namespace ledgrove::svc
