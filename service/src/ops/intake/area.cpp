// The intake area: drafts read out of e-mails and letters, and text recognition of
// scanned letters. Only the intake roles reach any of it.
#include "ops/areas.h"
#include "ops/intake/handlers.h"

namespace ledgrove::svc {

Area intakeArea() {
  return {"intake",
          {
              {"extractIntakeDraft", intakeRoles(), {}, extractIntakeDraft},
              // makes the request as submitRequest does, so it owns the same field
              {"confirmIntakeDraft", intakeRoles(), {{"Request", {"displayId"}}}, confirmIntakeDraft},
              {"dismissIntakeDraft", intakeRoles(), {}, dismissIntakeDraft},
              {"getIntakeOcrUploadUrl", intakeRoles(), {}, getIntakeOcrUploadUrl},
              {"ocrIntakeArtifact", intakeRoles(), {}, ocrIntakeArtifact},
          }};
}

}  // namespace ledgrove::svc
