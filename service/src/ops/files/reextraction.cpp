// Opening a mailbox or archive again, on a reviewer's request: items already there stay
// as they are (decided or not), only items not yet extracted are added.
#include "content/container_files.h"
#include "core/error.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

Json reextractContainer(Call& call) {
  const std::string id = call.args.string("fileNodeId");
  Json file = call.requireRow("FileNode", id);
  requireFileReach(call, file);
  const std::string state = file.value("containerState", "");
  const bool container = file.value("parentFileId", "").empty() &&
                         (file.value("channel", "") == "container" || (!state.empty() && state != "not-a-container"));
  if (!container) throw badInput("this file is not a mailbox or archive");
  if (state.empty() || state == "pending" || state == "exploding" || state == "streaming-queued")
    throw conflict("this mailbox or archive is already being unpacked");
  if (!call.deps.containers) throw ServiceError(ErrorKind::BadInput, "unpacking is not available", "NotImplemented");
  // `pending` is written on the state seen, so two requests at once cannot both unpack
  call.write([&] {
    call.store().update(call.model("FileNode"), call.tenant(), {{"id", id}, {"containerState", "pending"}},
                        {{"containerState", {{"eq", state}}}});
    call.audit("file.reextracted", file.value("requestId", ""), {{"name", file.value("name", "")}, {"from", state}},
               fileSubjects(file));
  });
  const std::string after = call.deps.containers->start(call.tenant(), id);
  return {{"id", id}, {"containerState", after}};
}

}  // namespace ledgrove::svc
