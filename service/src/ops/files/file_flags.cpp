#include "core/error.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

namespace {

const char* const kFlags[] = {"piiReview", "legalReview", "containsExempt"};

// The staff who may move the file's work order, and the reviewers who decide its files;
// a file outside any order is theirs alone.
void requireActOnOrder(const Call& call, const Json& order) {
  if (call.hasAnyRole({"rao", "tenant-admin", "reviewer"})) return;
  if (order.is_object() && call.inDeptScope(order.value("deptId", ""))) return;
  call.refuse();
}

}  // namespace

// The heads-up tags on a file waiting for review; they decide nothing by themselves.
Json setFileNodeFlags(Call& call) {
  const std::string id = call.args.string("fileId");
  const Json file = call.requireRow("FileNode", id);
  requireActOnOrder(call, fileWorkOrder(call, file));
  const std::string state = file.value("state", kPendingReview);
  if (state != kPendingReview) throw badInput("flags change only while the file is waiting for review");
  Json changes = {{"id", id}};
  Json payload = Json::object();
  for (const char* flag : kFlags) {
    if (!call.args.has(flag)) continue;
    const Json value = call.args.raw(flag);
    if (!value.is_boolean()) throw badInput(std::string(flag) + " must be true or false");
    changes[flag] = value;
    payload[flag] = value;
  }
  if (payload.empty()) throw badInput("name at least one flag to set");
  Json changed = call.write([&] {
    Json row = call.store().update(call.model("FileNode"), call.tenant(), changes, {{"state", {{"eq", state}}}});
    call.audit("file.flagged", row.value("requestId", ""), payload, fileSubjects(row));
    return row;
  });
  Json out = {{"id", id}};
  for (const char* flag : kFlags) out[flag] = changed.value(flag, false) == true;
  return out;
}

}  // namespace ledgrove::svc
