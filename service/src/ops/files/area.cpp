// The files area: custody records, their upload and download addresses, and the
// discard step of a failed upload.
#include "ops/areas.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

Area filesArea() {
  const OperationPolicy uploaders = rolesOnly({"rao", "tenant-admin", "intake-clerk", "supervisor", "dept-responder"});
  return {"files",
          {
              // responders upload into their department's work orders (checked on the row)
              {"createFileNode", uploaders, {}, createFileNode},
              {"getFileUploadUrl", uploaders, {}, getFileUploadUrl},
              {"transitionFileNode", uploaders, {}, transitionFileNode},
              // every role but the auditor opens files; a responder only those of their department's requests
              {"getFileRenderUrl", staffWriters(), {}, getFileRenderUrl},
              modelOp("getFileNode", anySignedIn()),
              modelOp("listFileNodes", anySignedIn()),
          }};
}

}  // namespace ledgrove::svc
