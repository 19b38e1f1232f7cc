// The administration area: the tenant record, departments and their records inventory,
// members, devices and away cover. The tenant record's reads are the one door open to a
// token whose user still has to enrol a second factor (the enrolment step reads the
// tenant's two-factor rule). The generated model operations are resolved by the
// executor; a rule here sets who may call them and which fields they write.
#include "ops/admin/coverage.h"
#include "ops/admin/departments.h"
#include "ops/admin/devices.h"
#include "ops/admin/handlers.h"
#include "ops/admin/integrations.h"
#include "ops/admin/members.h"
#include "ops/areas.h"

namespace ledgrove::svc {

Area adminArea() {
  OperationPolicy tenantRead = anySignedIn();
  tenantRead.whileEnrolling = true;
  // the fields of the settings groups; the rest of the tenant record (its name, slug,
  // holds, AI switches, sign-on, own bucket, consent, web address) is the service's
  const std::set<std::string> settings{"timezone",
                                       "requireMfa",
                                       "siblingReadRestricted",
                                       "custodyMode",
                                       "retentionDays",
                                       "reviewEverythingDefault",
                                       "requesterStatusPageEnabled",
                                       "reminderApproachingDays",
                                       "escalationChainJson",
                                       "feeScheduleJson",
                                       "intakeFieldsJson",
                                       "supportedPreviewTypesJson",
                                       "letterheadJson",
                                       "letterheadLogoJson",
                                       "portalBrandingJson",
                                       "closureDays",
                                       "businessHoursOpen",
                                       "businessHoursClose",
                                       "setupProgressJson"};
  return {
      "admin",
      {
          {"listTenants", tenantRead, {}, {}},
          {"getTenant", tenantRead, {}, {}},
          modelOp("updateTenant", adminOnly(), settings, updateTenantSettings),
          {"getBrandingUploadUrl", adminOnly(), {}, getBrandingUploadUrl},
          // the storage page's figures, read by whoever may list the files, requests and work orders
          {"getStorageUsage", anySignedIn(), {}, getStorageUsage},

          modelOp("getDepartment", anySignedIn()),
          modelOp("listDepartments", anySignedIn()),
          modelOp("getDeptRecord", anySignedIn()),
          modelOp("listDeptRecords", anySignedIn()),
          modelOp("createDeptRecord", adminOnly(), {"deptId", "name", "system", "retention", "keywords"}, createDeptRecord),
          modelOp("deleteDeptRecord", adminOnly()),

          modelOp("getMembership", anySignedIn()),
          modelOp("listMemberships", anySignedIn()),
          modelOp("listMembershipByUserId", anySignedIn()),
          modelOp("getDevice", anySignedIn()),
          modelOp("listDevices", anySignedIn()),
          modelOp("getCoverageRule", anySignedIn()),
          modelOp("listCoverageRules", anySignedIn()),
          modelOp("createCoverageRule", adminOnly(), {"userId", "designeeUserId", "fromDate", "toDate"}, createCoverageRule),
          modelOp("deleteCoverageRule", adminOnly()),

          // departments: the e-mail keyword is unique in the tenant, and a department
          // with open work is kept
          {"submitDepartment", adminOnly(), {}, submitDepartment},
          modelOp("updateDepartment", adminOnly(), {"name", "slug", "intakeEmail"}, updateDepartment),
          modelOp("deleteDepartment", adminOnly(), {}, deleteDepartment),
          // members and devices: accounts are made by invitation, rows are never deleted
          {"inviteUser",
           adminOnly(),
           {{"Membership", {"userId", "email", "displayName", "roles", "deptScope", "status"}}},
           inviteUser},
          // with a successor, the leaver's open requests move to them in the same write
          {"setMembership",
           adminOnly(),
           {{"Membership", {"status", "emailNotifications", "morningDigest", "roles"}}, {"Request", {"assignedRao"}}},
           setMembership},
          {"registerDevice",
           anySignedIn(),
           {{"Device", {"registeredBy", "installScope", "distinctUsersSeen", "lastSeen"}}},
           registerDevice},
          {"renameDevice", adminOnly(), {{"Device", {"label"}}}, renameDevice},
          {"revokeDevice", adminOnly(), {{"Device", {"revoked", "revokedAt", "revokedBy"}}}, revokeDevice},
          // integrations and support access: the service keeps their state on the tenant
          {"setEntraSso", adminOnly(), {{"Tenant", {"entraSsoJson", "entraConnectionStatus"}}}, setEntraSso},
          {"testEntraConnection",
           adminOnly(),
           {{"Tenant", {"entraConnectionStatus", "entraConnectionCheckedAt", "entraIdpProviderName", "entraSecretExpiresAt"}}},
           testEntraConnection},
          {"provisionByoExternalId",
           adminOnly(),
           {{"Tenant", {"byoExternalId", "byoLedgroveAccountId", "byoConnectionStatus"}}},
           provisionByoExternalId},
          {"setByoCustody",
           adminOnly(),
           {{"Tenant", {"byoBucket", "byoBucketRegion", "byoRoleArn", "byoConnectionStatus", "byoConnectionCheckedAt"}}},
           setByoCustody},
          {"grantViewAsConsent", adminOnly(), {{"Tenant", {"viewAsConsentJson"}}}, grantViewAsConsent},
          {"requestCustomDomain", adminOnly(), {{"Tenant", {"customDomainStateJson"}}}, requestCustomDomain},
          {"verifyCustomDomain", adminOnly(), {{"Tenant", {"customDomainStateJson"}}}, verifyCustomDomain},
      }};
}

}  // namespace ledgrove::svc
