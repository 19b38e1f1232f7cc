// The administration area. Today it holds only the rules of the tenant record's model
// reads: they are the one door open to a token whose user still has to enrol a second
// factor (the enrolment step reads the tenant's two-factor rule). The generated model
// operations are resolved by the executor; a rule here sets who may call them.
#include "ops/areas.h"

namespace ledgrove::svc {

Area adminArea() {
  OperationPolicy tenantRead = anySignedIn();
  tenantRead.whileEnrolling = true;
  return {"admin",
          {
              {"listTenants", tenantRead, {}, {}},
              {"getTenant", tenantRead, {}, {}},
          }};
}

}  // namespace ledgrove::svc
