// Checking a stored file for viruses again, on a reviewer's request.
#include "content/file_content.h"
#include "core/error.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

Json rescanFile(Call& call) {
  const std::string id = call.args.string("fileNodeId");
  Json file = call.requireRow("FileNode", id);
  requireFileReach(call, file);
  if (file.value("scanState", "") == "pending") throw badInput("a scan is already in progress");
  auto stored = call.deps.objects.find(ObjectStorage::fileKey(call.tenant(), id));
  if (!stored) throw badInput("no stored bytes to scan");
  if (!call.deps.content) throw ServiceError(ErrorKind::BadInput, "virus scanning is not available", "NotImplemented");
  // `pending` is written first (conditionally), so two re-checks at once cannot both run
  const std::string before = file.value("scanState", "");
  const Json condition = file.contains("scanState") ? Json{{"scanState", {{"eq", before}}}} : Json(nullptr);
  call.write([&] {
    call.store().update(call.model("FileNode"), call.tenant(), {{"id", id}, {"scanState", "pending"}}, condition);
  });
  ScanVerdict v = call.deps.content->scanAndRecord(call.tenant(), id, stored->file, call.actor(), "file.rescanned");
  return {{"id", id}, {"scanState", v.state}};
}

}  // namespace ledgrove::svc
