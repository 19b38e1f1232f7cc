#include "core/error.h"
#include "core/util.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

// A custody record for bytes about to be uploaded; the bytes follow through getFileUploadUrl.
Json createFileNode(Call& call) {
  const std::string requestId = call.args.string("requestId");
  call.requireRow("Request", requestId);
  // checked for viruses once its bytes arrive
  Json fields = {{"requestId", requestId}, {"state", kPendingReview}, {"scanState", "pending"}, {"uploadedBy", call.actor()}};
  Json order = nullptr;
  if (call.args.has("workOrderId")) {
    const std::string workOrderId = call.args.string("workOrderId");
    order = call.requireRow("WorkOrder", workOrderId);
    requireUploadInto(call, order);
    if (order.value("requestId", "") != requestId) throw badInput("the work order belongs to another request");
    // records land only while the department is working, so the trail reads in order
    if (order.value("status", "routed") != "in_progress")
      throw badInput("records are attached only to a work order in progress; start work first");
    // a department's records carry no special origin
    if (call.args.has("channel")) throw badInput("channel is not given for a work order's records");
    fields["workOrderId"] = workOrderId;
  }
  requireUploadInto(call, order);
  fields["name"] = checkedFileName(call.args.string("name"));
  const std::int64_t size = call.args.integer("size", -1);
  if (size < 0) throw badInput("size must not be negative");
  if (std::uint64_t(size) > ObjectStorage::kMaxObjectBytes) throw badInput("files larger than 512 MiB are not accepted");
  fields["size"] = size;
  if (const std::string type = call.args.string("contentType"); !type.empty()) {
    if (!plausibleContentType(type)) throw badInput("contentType is not a content type");
    fields["contentType"] = type;
  }
  if (call.args.has("contentHash")) {
    const std::string hash = lowerAscii(call.args.string("contentHash"));
    if (!isSha256Hex(hash)) throw badInput("contentHash must be a SHA-256 in hex");
    fields["contentHash"] = hash;
  }
  if (call.args.has("channel")) {
    // external links and containers are the service's own records
    if (call.args.raw("channel") != "email") throw badInput("channel may only be 'email' here");
    fields["channel"] = "email";
  }
  return call.write([&] {
    Json row = call.store().insertRaw(call.model("FileNode"), call.tenant(), std::move(fields));
    call.audit("file.uploaded", requestId, {{"name", row["name"]}, {"size", row["size"]}}, fileSubjects(row));
    return row;
  });
}

}  // namespace ledgrove::svc
