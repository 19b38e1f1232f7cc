// Generated from service/model/model-introspection.json by service/model/generate-ts.mjs.
// Do not edit: change the declaration and run `node service/model/generate-ts.mjs`.

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

// Value sets: stored fields hold plain text, so readers must still expect other values.
export const AI_FEATURE_KIND_VALUES = ["classification","exemption","pii","letter-draft","routing-below-gate","campaign-membership","routing","intake-draft"] as const;
export type AiFeatureKind = (typeof AI_FEATURE_KIND_VALUES)[number];
export const ANNOUNCEMENT_SEVERITY_VALUES = ["info","warn","critical"] as const;
export type AnnouncementSeverity = (typeof ANNOUNCEMENT_SEVERITY_VALUES)[number];
export const APPEAL_GROUND_VALUES = ["denial","fees","adequacy_of_search","format"] as const;
export type AppealGround = (typeof APPEAL_GROUND_VALUES)[number];
export const APPEAL_STATUS_VALUES = ["received","determined","remanded"] as const;
export type AppealStatus = (typeof APPEAL_STATUS_VALUES)[number];
export const AUDIT_EVENT_TYPE_VALUES = ["request.created","request.received","request.routed","request.status-moved","request.implied-receipt-aging","intake.confirmed","intake.dismissed","clock.event-recorded","clock.recomputed","deadline.approaching","deadline.due","deadline.overdue","appeal.received","appeal.determined","file.uploaded","file.cleared","file.withheld","file.routed-for-redaction","file.requeued","file.discarded","file.disposition-changed","file.flagged","file.redacted","file.redaction-lock-recovered","file.redaction_opened","file.reopened-by-appeal","file.external_linked","file.reextracted","file.scanned","file.rescanned","file.viewed","file.downloaded","release.assembled","release.sent","release.downloaded","release.delivered","release.download","letter.sent","hold.placed","hold.lifted","workorder.transitioned","workorder.bounced","campaign.member_confirmed","campaign.member_removed","campaign.response_cloned","ai.suggestion_created","ai.suggestion_accepted","ai.suggestion_dismissed","ai.auto_routed","ai.auto_route_undone","custody.byo_configured","custody.byo_provisioned","identity.entra_configured","device.registered","device.renamed","device.revoked","operator.view-as.consent-granted","operator.view-as.consent-revoked","operator.view-as.viewed","operator.view-as.refused","fee.assessed","fee.status-moved","canned-response.created","canned-response.updated","canned-response.deleted","dept-record.created","dept-record.deleted","coverage-rule.created","coverage-rule.deleted","tenant.settings-updated","appeal.committee-copy-recorded","request.marked-appealed","magic-link.issued","magic-link.revoked","custom-domain.requested","custom-domain.checked","identity.entra_tested","department.created","department.updated","department.deleted","member.added","member.invited","member.invite-resent","member.updated","membership.notification-prefs-updated","notification.test-reminder","calendar-feed.disabled","calendar-feed.rotated","file.purged","member.handed-off","intake.drafted","release.link-issued","release.published","release.unpublished","release.revoked","release.staff-downloaded","requester.counted","requester.notes-updated","suggestion.decided","workorder.routed","acknowledgment","extension","grant","denial","withdrawal","clarified-resubmission","clarification-request-sent","appeal-received","appeal-determined","fee-prepayment-demand","fee-payment-received","appeal-remand"] as const;
export type AuditEventType = (typeof AUDIT_EVENT_TYPE_VALUES)[number];
export const BYO_CONNECTION_STATUS_VALUES = ["pending","connected","failed"] as const;
export type ByoConnectionStatus = (typeof BYO_CONNECTION_STATUS_VALUES)[number];
export const CAMPAIGN_ROLE_VALUES = ["master","member"] as const;
export type CampaignRole = (typeof CAMPAIGN_ROLE_VALUES)[number];
export const CLOCK_EVENT_TYPE_VALUES = ["acknowledgment","extension","grant","denial","withdrawal","clarified-resubmission","clarification-request-sent","appeal-received","appeal-determined","fee-prepayment-demand","fee-payment-received"] as const;
export type ClockEventType = (typeof CLOCK_EVENT_TYPE_VALUES)[number];
export const CONTAINER_ITEM_KIND_VALUES = ["message","attachment"] as const;
export type ContainerItemKind = (typeof CONTAINER_ITEM_KIND_VALUES)[number];
export const CONTAINER_STATE_VALUES = ["pending","exploding","streaming-queued","exploded","unsupported-format","not-a-container","blocked-infected","failed"] as const;
export type ContainerState = (typeof CONTAINER_STATE_VALUES)[number];
export const CUSTODY_MODE_VALUES = ["byo_s3","short","retention"] as const;
export type CustodyMode = (typeof CUSTODY_MODE_VALUES)[number];
export const CUSTOM_DOMAIN_STATUS_VALUES = ["pending-cname","provisioning-cert","pending-validation-cname","active","failed"] as const;
export type CustomDomainStatus = (typeof CUSTOM_DOMAIN_STATUS_VALUES)[number];
export const DESK_EVENT_TYPE_VALUES = ["deadline.approaching","deadline.due","deadline.overdue","internal.approaching","internal.due","internal.overdue","workorder.transitioned","file.cleared","appeal.received"] as const;
export type DeskEventType = (typeof DESK_EVENT_TYPE_VALUES)[number];
export const DETERMINATION_KIND_VALUES = ["affirmed","reversed","partial"] as const;
export type DeterminationKind = (typeof DETERMINATION_KIND_VALUES)[number];
export const EVIDENCE_PROVIDER_VALUES = ["axon","motorola","getac","other"] as const;
export type EvidenceProvider = (typeof EVIDENCE_PROVIDER_VALUES)[number];
export const FEE_LINE_KIND_VALUES = ["paper_copies","labor","postage","media","other"] as const;
export type FeeLineKind = (typeof FEE_LINE_KIND_VALUES)[number];
export const FEE_STATUS_VALUES = ["pending","demanded","paid","waived"] as const;
export type FeeStatus = (typeof FEE_STATUS_VALUES)[number];
export const FILE_CHANNEL_VALUES = ["email","external","container"] as const;
export type FileChannel = (typeof FILE_CHANNEL_VALUES)[number];
export const FILE_NODE_STATE_VALUES = ["internal_pending_review","cleared","needs_redaction","locked_internal","redacted","withheld","discarded"] as const;
export type FileNodeState = (typeof FILE_NODE_STATE_VALUES)[number];
export const INTAKE_CHANNEL_VALUES = ["email","portal","mail","walk_in","phone"] as const;
export type IntakeChannel = (typeof INTAKE_CHANNEL_VALUES)[number];
export const INTAKE_FIELD_TYPE_VALUES = ["text","textarea","select","checkbox","date","number"] as const;
export type IntakeFieldType = (typeof INTAKE_FIELD_TYPE_VALUES)[number];
export const LETTER_KIND_VALUES = ["acknowledgment","extension","grant","partial-grant","denial","no-records-retained","no-records-found","fee-estimate","appeal-determination"] as const;
export type LetterKind = (typeof LETTER_KIND_VALUES)[number];
export const MAGIC_LINK_STATUS_VALUES = ["issued","bound"] as const;
export type MagicLinkStatus = (typeof MAGIC_LINK_STATUS_VALUES)[number];
export const MEMBER_STATUS_VALUES = ["invited","active","deactivated"] as const;
export type MemberStatus = (typeof MEMBER_STATUS_VALUES)[number];
export const PII_CATEGORY_VALUES = ["ssn","dob","phone","minor","address","medical","email","witness","financial","other"] as const;
export type PiiCategory = (typeof PII_CATEGORY_VALUES)[number];
export const RELEASE_MEDIUM_VALUES = ["electronic","paper","inspection","pickup","other"] as const;
export type ReleaseMedium = (typeof RELEASE_MEDIUM_VALUES)[number];
export const RELEASE_STATUS_VALUES = ["assembled","sent","downloaded","revoked"] as const;
export type ReleaseStatus = (typeof RELEASE_STATUS_VALUES)[number];
export const REQUEST_STATUS_VALUES = ["intake","routed","assembling","responded","closed","withdrawn","deflected"] as const;
export type RequestStatus = (typeof REQUEST_STATUS_VALUES)[number];
export const REQUESTER_TYPE_VALUES = ["citizen","media","attorney","commercial","campaign","incarcerated","other"] as const;
export type RequesterType = (typeof REQUESTER_TYPE_VALUES)[number];
export const RESPONSE_CATEGORY_VALUES = ["denial","clarification","referral","duplicate","fee","campaign","other"] as const;
export type ResponseCategory = (typeof RESPONSE_CATEGORY_VALUES)[number];
export const RETENTION_PERIOD_VALUES = ["d30","d60","d90"] as const;
export type RetentionPeriod = (typeof RETENTION_PERIOD_VALUES)[number];
export const ROLE_ID_VALUES = ["tenant-admin","rao","intake-clerk","reviewer","dept-responder","appeals-officer","supervisor","auditor"] as const;
export type RoleId = (typeof ROLE_ID_VALUES)[number];
export const SCAN_STATE_VALUES = ["pending","clean","infected","error","skipped"] as const;
export type ScanState = (typeof SCAN_STATE_VALUES)[number];
export const SSO_CONNECTION_STATUS_VALUES = ["pending","connected","failed","disabled"] as const;
export type SsoConnectionStatus = (typeof SSO_CONNECTION_STATUS_VALUES)[number];
export const SUGGESTION_STATE_VALUES = ["open","accepted","dismissed"] as const;
export type SuggestionState = (typeof SUGGESTION_STATE_VALUES)[number];
export const WORK_ORDER_STATUS_VALUES = ["routed","acknowledged","in_progress","returned","bounced","recalled","expired_rerouted"] as const;
export type WorkOrderStatus = (typeof WORK_ORDER_STATUS_VALUES)[number];

export const MODEL_NAMES = ["Tenant","Request","Requester","WorkOrder","FileNode","Appeal","Fee","Letter","ReleasePackage","Event","DeskEvent","Department","DeptRecord","Membership","Device","Exemption","Suggestion","MagicLinkSession","CannedResponse","CoverageRule"] as const;
export type ModelName = (typeof MODEL_NAMES)[number];

/** One `Tenant` row as a read returns it (relations are loaded separately). */
export interface Tenant {
  id: string;
  name?: string | null;
  timezone?: string | null;
  requireMfa?: boolean | null;
  siblingReadRestricted?: boolean | null;
  custodyMode?: string | null;
  retentionDays?: string | null;
  legalHold?: boolean | null;
  reviewEverythingDefault?: boolean | null;
  requesterStatusPageEnabled?: boolean | null;
  reminderApproachingDays?: number | null;
  escalationChainJson?: string | null;
  feeScheduleJson?: string | null;
  intakeFieldsJson?: string | null;
  supportedPreviewTypesJson?: string | null;
  letterheadJson?: string | null;
  letterheadLogoJson?: string | null;
  portalBrandingJson?: string | null;
  closureDays?: Array<string | null> | null;
  businessHoursOpen?: string | null;
  businessHoursClose?: string | null;
  holidayTogglesJson?: string | null;
  statutePackId?: string | null;
  statutePackVersion?: string | null;
  setupProgressJson?: string | null;
  portalSlug?: string | null;
  entraSsoJson?: string | null;
  entraConnectionStatus?: string | null;
  entraIdpProviderName?: string | null;
  entraConnectionCheckedAt?: string | null;
  entraSecretExpiresAt?: string | null;
  byoBucket?: string | null;
  byoBucketRegion?: string | null;
  byoRoleArn?: string | null;
  byoExternalId?: string | null;
  byoLedgroveAccountId?: string | null;
  byoConnectionStatus?: string | null;
  byoConnectionCheckedAt?: string | null;
  aiConfigJson?: string | null;
  viewAsConsentJson?: string | null;
  customDomainStateJson?: string | null;
  clockDatesMoved?: number | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Request` row as a read returns it (relations are loaded separately). */
export interface Request {
  id: string;
  tenantId?: string | null;
  displayId?: string | null;
  status?: string | null;
  requesterName?: string | null;
  requesterEmail?: string | null;
  requesterType?: string | null;
  requesterId?: string | null;
  channel?: string | null;
  sourceText?: string | null;
  arrivalAt?: string | null;
  deemedReceiptDate?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealWindowEnds?: string | null;
  clockStateJson?: string | null;
  clockEventsJson?: string | null;
  clockVersion?: number | null;
  customFieldsJson?: string | null;
  legalHold?: boolean | null;
  appealed?: boolean | null;
  closedAt?: string | null;
  assignedRao?: string | null;
  campaignGroupId?: string | null;
  campaignRole?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
export const REQUEST_INDEX_QUERIES = ["listRequestsByRequester"] as const;
/** One `Requester` row as a read returns it (relations are loaded separately). */
export interface Requester {
  id: string;
  tenantId?: string | null;
  email: string;
  displayName?: string | null;
  requesterType?: string | null;
  organization?: string | null;
  phone?: string | null;
  notes?: string | null;
  requestCount?: number | null;
  lastRequestAt?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `WorkOrder` row as a read returns it (relations are loaded separately). */
export interface WorkOrder {
  id: string;
  tenantId?: string | null;
  requestId: string;
  deptId?: string | null;
  sequence?: number | null;
  status?: string | null;
  internalDue?: string | null;
  returnSpecInstructions?: string | null;
  returnSpecJson?: string | null;
  noResponsiveRecords?: boolean | null;
  recordsProvidedAttestation?: string | null;
  whereSearchedAttestation?: string | null;
  bounceReason?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `FileNode` row as a read returns it (relations are loaded separately). */
export interface FileNode {
  id: string;
  tenantId?: string | null;
  requestId: string;
  workOrderId?: string | null;
  parentFileId?: string | null;
  name: string;
  contentType?: string | null;
  size?: number | null;
  contentHash?: string | null;
  channel?: string | null;
  state?: string | null;
  scanState?: string | null;
  containerState?: string | null;
  containerError?: string | null;
  containerChildCount?: number | null;
  containerItemKind?: string | null;
  threadMetaJson?: string | null;
  exemptions?: Array<string | null> | null;
  otherReason?: string | null;
  decidedBy?: string | null;
  decidedAt?: string | null;
  pairedOriginalId?: string | null;
  pairedRedactedId?: string | null;
  legalHold?: boolean | null;
  reopenedByAppealId?: string | null;
  purgedAt?: string | null;
  piiReview?: boolean | null;
  legalReview?: boolean | null;
  containsExempt?: boolean | null;
  uploadedBy?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Appeal` row as a read returns it (relations are loaded separately). */
export interface Appeal {
  id: string;
  tenantId?: string | null;
  requestId: string;
  contested?: string | null;
  receivedAt?: string | null;
  appellant?: string | null;
  basisText?: string | null;
  status?: string | null;
  determinationKind?: string | null;
  determinationReason?: string | null;
  determinedAt?: string | null;
  coogAppealSentAt?: string | null;
  coogDeterminationSentAt?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Fee` row as a read returns it (relations are loaded separately). */
export interface Fee {
  id: string;
  tenantId?: string | null;
  requestId: string;
  amountCents: number;
  status?: string | null;
  lineItemsJson?: string | null;
  demandedAt?: string | null;
  paidAt?: string | null;
  note?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
export const FEE_INDEX_QUERIES = ["listFeesByRequest","listFeesByTenant"] as const;
/** One `Letter` row as a read returns it (relations are loaded separately). */
export interface Letter {
  id: string;
  tenantId?: string | null;
  requestId?: string | null;
  kind?: string | null;
  channel?: string | null;
  subject?: string | null;
  recipientName?: string | null;
  body?: string | null;
  recipientEmail?: string | null;
  appealId?: string | null;
  deliveryState?: string | null;
  deliveryDetail?: string | null;
  sentAt?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `ReleasePackage` row as a read returns it (relations are loaded separately). */
export interface ReleasePackage {
  id: string;
  tenantId?: string | null;
  requestId?: string | null;
  status?: string | null;
  fileCount?: number | null;
  deliveredTo?: string | null;
  sentAt?: string | null;
  revokedAt?: string | null;
  expiresAt?: string | null;
  lastDownloadedAt?: string | null;
  downloadCount?: number | null;
  publishedToLibrary?: boolean | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
export const RELEASE_PACKAGE_INDEX_QUERIES = ["listReleasesByRequest"] as const;
/** One `Event` row as a read returns it (relations are loaded separately). */
export interface Event {
  id: string;
  tenantId?: string | null;
  type: string;
  occurredAt: string;
  actor?: string | null;
  requestId?: string | null;
  workOrderId?: string | null;
  fileNodeId?: string | null;
  appealId?: string | null;
  payloadJson?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
export const EVENT_INDEX_QUERIES = ["listEventsByRequest","listEventsByTenant"] as const;
/** One `DeskEvent` row as a read returns it (relations are loaded separately). */
export interface DeskEvent {
  id: string;
  tenantId?: string | null;
  type: string;
  occurredAt?: string | null;
  actor?: string | null;
  requestId?: string | null;
  workOrderId?: string | null;
  fileNodeId?: string | null;
  appealId?: string | null;
  deepLink?: string | null;
  payloadJson?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Department` row as a read returns it (relations are loaded separately). */
export interface Department {
  id: string;
  tenantId?: string | null;
  name: string;
  slug?: string | null;
  intakeEmail?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `DeptRecord` row as a read returns it (relations are loaded separately). */
export interface DeptRecord {
  id: string;
  tenantId?: string | null;
  deptId: string;
  name: string;
  system?: string | null;
  retention?: string | null;
  keywords?: Array<string | null> | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Membership` row as a read returns it (relations are loaded separately). */
export interface Membership {
  id: string;
  tenantId?: string | null;
  userId: string;
  email?: string | null;
  displayName?: string | null;
  roles?: Array<string | null> | null;
  deptScope?: Array<string | null> | null;
  status?: string | null;
  emailNotifications?: boolean | null;
  desktopNotifications?: boolean | null;
  morningDigest?: boolean | null;
  quietHoursStart?: string | null;
  quietHoursEnd?: string | null;
  quietHoursTz?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
export const MEMBERSHIP_INDEX_QUERIES = ["listMembershipByUserId"] as const;
/** One `Device` row as a read returns it (relations are loaded separately). */
export interface Device {
  id: string;
  tenantId?: string | null;
  label?: string | null;
  registeredBy?: string | null;
  installScope?: string | null;
  distinctUsersSeen?: number | null;
  lastSeen?: string | null;
  revokedAt?: string | null;
  revoked?: boolean | null;
  revokedBy?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Exemption` row as a read returns it (relations are loaded separately). */
export interface Exemption {
  id: string;
  tenantId?: string | null;
  label?: string | null;
  citation?: string | null;
  notes?: string | null;
  letterParagraph?: string | null;
  active?: boolean | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `Suggestion` row as a read returns it (relations are loaded separately). */
export interface Suggestion {
  id: string;
  tenantId?: string | null;
  kind?: string | null;
  state?: string | null;
  targetKind?: string | null;
  targetId?: string | null;
  requestId?: string | null;
  contentJson?: string | null;
  provenanceJson?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `MagicLinkSession` row as a read returns it (relations are loaded separately). */
export interface MagicLinkSession {
  id: string;
  tenantId?: string | null;
  appealId?: string | null;
  email?: string | null;
  status?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `CannedResponse` row as a read returns it (relations are loaded separately). */
export interface CannedResponse {
  id: string;
  tenantId?: string | null;
  title: string;
  body: string;
  category?: string | null;
  active?: boolean | null;
  order?: number | null;
  sourceDefaultKey?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
}
/** One `CoverageRule` row as a read returns it (relations are loaded separately). */
export interface CoverageRule {
  id: string;
  tenantId?: string | null;
  userId: string;
  designeeUserId: string;
  fromDate: string;
  toDate: string;
  createdAt?: string | null;
  updatedAt?: string | null;
}

export interface PublicSubmission {
  displayId?: string | null;
  submittedAt?: string | null;
}
export interface PublicRequestStatus {
  found?: boolean | null;
  displayId?: string | null;
  status?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealWindowEnds?: string | null;
}
export interface PublicPortalConfig {
  branding?: string | null;
  intakeFields?: string | null;
  requesterStatusPageEnabled?: boolean | null;
  libraryPublishingEnabled?: boolean | null;
  tenantResolved?: boolean | null;
}

export const CUSTOM_QUERY_NAMES = ["searchRequestFiles","getPublicRequestStatus","getPublicLibrary","getPublicPortalConfig","getPublicPortalHost","listActiveAnnouncements","listReleaseContents","listPageTokens","listRequestRows","listDeskRows","listScorecardRows","listTriageRows","listReleaseQueueRows","listOpenWorkByDepartment","getStorageUsage","listReviewQueueRows"] as const;
export interface SearchRequestFilesArgs {
  requestId: string;
  term: string;
}
export interface GetPublicRequestStatusArgs {
  slug?: string | null;
  displayId: string;
  requesterEmail: string;
}
export interface GetPublicLibraryArgs {
  slug?: string | null;
  nextToken?: string | null;
}
export interface GetPublicPortalConfigArgs {
  slug?: string | null;
}
export interface GetPublicPortalHostArgs {
}
export interface ListActiveAnnouncementsArgs {
}
export interface ListReleaseContentsArgs {
  requestId?: string | null;
}
export interface ListPageTokensArgs {
  model: string;
  pageSize: number;
  filterJson?: string | JsonValue | null;
}
export interface ListRequestRowsArgs {
  limit?: number | null;
  nextToken?: string | null;
}
export interface ListDeskRowsArgs {
  limit?: number | null;
  nextToken?: string | null;
}
export interface ListScorecardRowsArgs {
  limit?: number | null;
  nextToken?: string | null;
}
export interface ListTriageRowsArgs {
  limit?: number | null;
  nextToken?: string | null;
}
export interface ListReleaseQueueRowsArgs {
  limit?: number | null;
  nextToken?: string | null;
}
export interface ListOpenWorkByDepartmentArgs {
}
export interface GetStorageUsageArgs {
}
export interface ListReviewQueueRowsArgs {
  limit?: number | null;
  nextToken?: string | null;
}
export const CUSTOM_MUTATION_NAMES = ["allocateDisplayId","allocateDisplayIds","submitRequest","importRequest","upsertRequester","confirmIntakeDraft","dismissIntakeDraft","extractIntakeDraft","getIntakeOcrUploadUrl","ocrIntakeArtifact","moveRequestStatus","routeRequest","autoRouteRequest","undoAutoRoute","transitionWorkOrder","linkExternalEvidence","confirmCampaignMembership","removeCampaignMembership","respondToGroupMember","decideSuggestion","recordClockEvent","setRequestLegalHold","requeueOnAppeal","revokeMagicLink","issueMagicLink","magicLinkGuest","createFileNode","getFileUploadUrl","transitionFileNode","setFileNodeFlags","rescanFile","reextractContainer","createPiiSuggestion","createExemptionSuggestion","getRedactionSourceUrl","createRedactedArtifact","getFileRenderUrl","sendLetter","assembleReleasePackage","markReleaseSent","sendReleaseLink","getReleaseDownloadUrl","publishToLibrary","submitPublicRequest","getPublicReleaseDownload","getReleaseReview","submitDepartment","inviteUser","setMembership","renameDevice","revokeDevice","getBrandingUploadUrl","grantViewAsConsent","requestCustomDomain","verifyCustomDomain","setEntraSso","testEntraConnection","provisionByoExternalId","setByoCustody","sendTestReminder","updateMyNotificationPrefs","setCalendarFeed","setFileNodeLegalHold","setTenantLegalHold","registerDevice","recoverOrphanedRedactionLock"] as const;
export interface AllocateDisplayIdArgs {
  year: string;
}
export interface AllocateDisplayIdsArgs {
  year: string;
  count: number;
}
export interface SubmitRequestArgs {
  displayId: string;
  status: string;
  requesterName: string;
  requesterEmail?: string | null;
  requesterType: string;
  requesterId?: string | null;
  channel: string;
  sourceText: string;
  arrivalAt: string;
  deemedReceiptDate?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealWindowEnds?: string | null;
  clockStateJson: string | JsonValue;
  clockEventsJson: string | JsonValue;
  appealed: boolean;
  customFieldsJson?: string | JsonValue | null;
}
export interface ImportRequestArgs {
  displayId: string;
  status: string;
  requesterName: string;
  requesterEmail?: string | null;
  requesterType: string;
  channel: string;
  sourceText: string;
  arrivalAt: string;
  deemedReceiptDate?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealWindowEnds?: string | null;
  clockStateJson: string | JsonValue;
  clockEventsJson: string | JsonValue;
  appealed: boolean;
}
export interface UpsertRequesterArgs {
  email: string;
  displayName: string;
  requesterType?: string | null;
  arrivalAt?: string | null;
}
export interface ConfirmIntakeDraftArgs {
  draftId: string;
  modifiedBeforeConfirm: boolean;
  displayId: string;
  status: string;
  requesterName: string;
  requesterEmail?: string | null;
  requesterType: string;
  requesterId?: string | null;
  channel: string;
  sourceText: string;
  arrivalAt: string;
  deemedReceiptDate?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealWindowEnds?: string | null;
  clockStateJson: string | JsonValue;
  clockEventsJson: string | JsonValue;
  appealed: boolean;
  customFieldsJson?: string | JsonValue | null;
}
export interface DismissIntakeDraftArgs {
  draftId: string;
}
export interface ExtractIntakeDraftArgs {
  artifactText: string;
  artifactJson: string | JsonValue;
  kind: string;
}
export interface GetIntakeOcrUploadUrlArgs {
  op: string;
  size: number;
}
export interface OcrIntakeArtifactArgs {
  op: string;
  token: string;
}
export interface MoveRequestStatusArgs {
  requestId: string;
  expectedStatus: string;
  to: string;
}
export interface RouteRequestArgs {
  requestId: string;
  deptId: string;
  sequence: number;
  internalDue?: string | null;
  returnSpecInstructions?: string | null;
  returnSpecJson?: string | JsonValue | null;
}
export interface AutoRouteRequestArgs {
  requestId: string;
}
export interface UndoAutoRouteArgs {
  requestId: string;
  routedByEventId: string;
}
export interface TransitionWorkOrderArgs {
  workOrderId: string;
  expectedStatus: string;
  to: string;
  noResponsiveRecords?: boolean | null;
  recordsProvidedAttestation?: string | null;
  whereSearchedAttestation?: string | null;
  bounceReason?: string | null;
}
export interface LinkExternalEvidenceArgs {
  requestId: string;
  provider: string;
  deepLink: string;
  label: string;
  caseId?: string | null;
  evidenceId?: string | null;
}
export interface ConfirmCampaignMembershipArgs {
  requestId: string;
  groupId: string;
  role: string;
  masterRequestId?: string | null;
  detectorRef?: string | null;
}
export interface RemoveCampaignMembershipArgs {
  requestId: string;
}
export interface RespondToGroupMemberArgs {
  requestId: string;
  groupId: string;
  masterRequestId: string;
  templateKind: string;
  bodyHash: string;
  fillInsJson: string | JsonValue;
  exemptionRefsJson: string | JsonValue;
}
export interface DecideSuggestionArgs {
  suggestionId: string;
  decision: string;
  modifiedBeforeAccept?: boolean | null;
}
export interface RecordClockEventArgs {
  requestId: string;
  expectedVersion: number;
  eventsJson: string | JsonValue;
  clockStateJson: string | JsonValue;
  deemedReceiptDate?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealWindowEnds?: string | null;
  status?: string | null;
}
export interface SetRequestLegalHoldArgs {
  requestId: string;
  hold: boolean;
}
export interface RequeueOnAppealArgs {
  appealId: string;
  fileId: string;
}
export interface RevokeMagicLinkArgs {
  op: string;
  sessionId: string;
}
export interface IssueMagicLinkArgs {
  appealId: string;
  email: string;
}
export interface MagicLinkGuestArgs {
  op: string;
  token?: string | null;
  redeemSecret?: string | null;
  deviceSecret?: string | null;
  phase?: string | null;
  reconfirmCode?: string | null;
  determinationKind?: string | null;
  determinationReason?: string | null;
  determinedAt?: string | null;
}
export interface CreateFileNodeArgs {
  requestId: string;
  workOrderId?: string | null;
  name: string;
  contentType?: string | null;
  size: number;
  contentHash?: string | null;
  channel?: string | null;
}
export interface GetFileUploadUrlArgs {
  fileNodeId: string;
}
export interface TransitionFileNodeArgs {
  fileId: string;
  expectedState: string;
  to: string;
  exemptions?: Array<string> | null;
  adoptedFrom?: string | null;
  otherReason?: string | null;
}
export interface SetFileNodeFlagsArgs {
  fileId: string;
  piiReview?: boolean | null;
  legalReview?: boolean | null;
  containsExempt?: boolean | null;
}
export interface RescanFileArgs {
  fileNodeId: string;
}
export interface ReextractContainerArgs {
  fileNodeId: string;
}
export interface CreatePiiSuggestionArgs {
  requestId: string;
  fileId: string;
  kind: string;
}
export interface CreateExemptionSuggestionArgs {
  requestId: string;
  fileId: string;
  candidatesJson: string | JsonValue;
  kind: string;
}
export interface GetRedactionSourceUrlArgs {
  fileNodeId: string;
}
export interface CreateRedactedArtifactArgs {
  originalId: string;
  contentHash: string;
  size: number;
  name?: string | null;
  contentType?: string | null;
  metadataDispositionJson?: string | JsonValue | null;
}
export interface GetFileRenderUrlArgs {
  fileNodeId: string;
  renderKind?: string | null;
}
export interface SendLetterArgs {
  kind: string;
  subject: string;
  body: string;
  channel: string;
  recipientEmail?: string | null;
  recipientName?: string | null;
  requestId?: string | null;
  appealId?: string | null;
  dateCertain?: string | null;
  approximateDate?: string | null;
}
export interface AssembleReleasePackageArgs {
  requestId: string;
  fileIds: Array<string>;
  feeId?: string | null;
  deliveredTo?: string | null;
  correctingAppealId?: string | null;
  correctedReleaseOf?: string | null;
}
export interface MarkReleaseSentArgs {
  releaseId: string;
  deliveredTo?: string | null;
}
export interface SendReleaseLinkArgs {
  op: string;
  releaseId: string;
  email: string;
}
export interface GetReleaseDownloadUrlArgs {
  releaseId: string;
}
export interface PublishToLibraryArgs {
  releaseId: string;
  publish: boolean;
}
export interface SubmitPublicRequestArgs {
  slug?: string | null;
  requesterName: string;
  requesterEmail?: string | null;
  requesterType?: string | null;
  sourceText: string;
  customFieldsJson?: string | JsonValue | null;
  captchaToken: string;
}
export interface GetPublicReleaseDownloadArgs {
  slug?: string | null;
  displayId: string;
  requesterEmail: string;
}
export interface GetReleaseReviewArgs {
  op: string;
  token: string;
  redeemSecret: string;
}
export interface SubmitDepartmentArgs {
  name: string;
  slug: string;
}
export interface InviteUserArgs {
  email: string;
  displayName?: string | null;
  roles: Array<string>;
  deptScope: Array<string>;
  resend?: boolean | null;
}
export interface SetMembershipArgs {
  membershipId: string;
  status?: string | null;
  emailNotifications?: boolean | null;
  morningDigest?: boolean | null;
  successorEmail?: string | null;
}
export interface RenameDeviceArgs {
  deviceId: string;
  label: string;
}
export interface RevokeDeviceArgs {
  deviceId: string;
}
export interface GetBrandingUploadUrlArgs {
  kind: string;
  contentType: string;
  size: number;
}
export interface GrantViewAsConsentArgs {
  granted: boolean;
  durationMinutes?: number | null;
  ticketRef?: string | null;
}
export interface RequestCustomDomainArgs {
  domain: string;
}
export interface VerifyCustomDomainArgs {
}
export interface SetEntraSsoArgs {
  directoryId: string;
  clientId: string;
  emailDomains: Array<string>;
  groupIds: Array<string>;
  groupRoles: Array<string>;
}
export interface TestEntraConnectionArgs {
}
export interface ProvisionByoExternalIdArgs {
}
export interface SetByoCustodyArgs {
  byoBucket: string;
  byoBucketRegion: string;
  byoRoleArn: string;
}
export interface SendTestReminderArgs {
}
export interface UpdateMyNotificationPrefsArgs {
  membershipId: string;
  emailNotifications?: boolean | null;
  desktopNotifications?: boolean | null;
  morningDigest?: boolean | null;
  quietHoursStart?: string | null;
  quietHoursEnd?: string | null;
  quietHoursTz?: string | null;
}
export interface SetCalendarFeedArgs {
  op: string;
}
export interface SetFileNodeLegalHoldArgs {
  fileId: string;
  hold: boolean;
}
export interface SetTenantLegalHoldArgs {
  hold: boolean;
}
export interface RegisterDeviceArgs {
  label?: string | null;
  installScope?: string | null;
  deviceKey?: string | null;
}
export interface RecoverOrphanedRedactionLockArgs {
  fileId: string;
}

export interface ModelRows {
  Tenant: Tenant;
  Request: Request;
  Requester: Requester;
  WorkOrder: WorkOrder;
  FileNode: FileNode;
  Appeal: Appeal;
  Fee: Fee;
  Letter: Letter;
  ReleasePackage: ReleasePackage;
  Event: Event;
  DeskEvent: DeskEvent;
  Department: Department;
  DeptRecord: DeptRecord;
  Membership: Membership;
  Device: Device;
  Exemption: Exemption;
  Suggestion: Suggestion;
  MagicLinkSession: MagicLinkSession;
  CannedResponse: CannedResponse;
  CoverageRule: CoverageRule;
}
export interface ModelIndexKeys {
  Tenant: {};
  Request: { listRequestsByRequester: 'requesterId' };
  Requester: {};
  WorkOrder: {};
  FileNode: {};
  Appeal: {};
  Fee: { listFeesByRequest: 'requestId'; listFeesByTenant: 'tenantId' };
  Letter: {};
  ReleasePackage: { listReleasesByRequest: 'requestId' };
  Event: { listEventsByRequest: 'requestId'; listEventsByTenant: 'tenantId' };
  DeskEvent: {};
  Department: {};
  DeptRecord: {};
  Membership: { listMembershipByUserId: 'userId' };
  Device: {};
  Exemption: {};
  Suggestion: {};
  MagicLinkSession: {};
  CannedResponse: {};
  CoverageRule: {};
}
export interface CustomQueryArgs {
  searchRequestFiles: SearchRequestFilesArgs;
  getPublicRequestStatus: GetPublicRequestStatusArgs;
  getPublicLibrary: GetPublicLibraryArgs;
  getPublicPortalConfig: GetPublicPortalConfigArgs;
  getPublicPortalHost: GetPublicPortalHostArgs;
  listActiveAnnouncements: ListActiveAnnouncementsArgs;
  listReleaseContents: ListReleaseContentsArgs;
  listPageTokens: ListPageTokensArgs;
  listRequestRows: ListRequestRowsArgs;
  listDeskRows: ListDeskRowsArgs;
  listScorecardRows: ListScorecardRowsArgs;
  listTriageRows: ListTriageRowsArgs;
  listReleaseQueueRows: ListReleaseQueueRowsArgs;
  listOpenWorkByDepartment: ListOpenWorkByDepartmentArgs;
  getStorageUsage: GetStorageUsageArgs;
  listReviewQueueRows: ListReviewQueueRowsArgs;
}
export interface CustomQueryResults {
  searchRequestFiles: string;
  getPublicRequestStatus: PublicRequestStatus;
  getPublicLibrary: string;
  getPublicPortalConfig: PublicPortalConfig;
  getPublicPortalHost: string;
  listActiveAnnouncements: string;
  listReleaseContents: string;
  listPageTokens: string;
  listRequestRows: string;
  listDeskRows: string;
  listScorecardRows: string;
  listTriageRows: string;
  listReleaseQueueRows: string;
  listOpenWorkByDepartment: string;
  getStorageUsage: string;
  listReviewQueueRows: string;
}
export interface CustomMutationArgs {
  allocateDisplayId: AllocateDisplayIdArgs;
  allocateDisplayIds: AllocateDisplayIdsArgs;
  submitRequest: SubmitRequestArgs;
  importRequest: ImportRequestArgs;
  upsertRequester: UpsertRequesterArgs;
  confirmIntakeDraft: ConfirmIntakeDraftArgs;
  dismissIntakeDraft: DismissIntakeDraftArgs;
  extractIntakeDraft: ExtractIntakeDraftArgs;
  getIntakeOcrUploadUrl: GetIntakeOcrUploadUrlArgs;
  ocrIntakeArtifact: OcrIntakeArtifactArgs;
  moveRequestStatus: MoveRequestStatusArgs;
  routeRequest: RouteRequestArgs;
  autoRouteRequest: AutoRouteRequestArgs;
  undoAutoRoute: UndoAutoRouteArgs;
  transitionWorkOrder: TransitionWorkOrderArgs;
  linkExternalEvidence: LinkExternalEvidenceArgs;
  confirmCampaignMembership: ConfirmCampaignMembershipArgs;
  removeCampaignMembership: RemoveCampaignMembershipArgs;
  respondToGroupMember: RespondToGroupMemberArgs;
  decideSuggestion: DecideSuggestionArgs;
  recordClockEvent: RecordClockEventArgs;
  setRequestLegalHold: SetRequestLegalHoldArgs;
  requeueOnAppeal: RequeueOnAppealArgs;
  revokeMagicLink: RevokeMagicLinkArgs;
  issueMagicLink: IssueMagicLinkArgs;
  magicLinkGuest: MagicLinkGuestArgs;
  createFileNode: CreateFileNodeArgs;
  getFileUploadUrl: GetFileUploadUrlArgs;
  transitionFileNode: TransitionFileNodeArgs;
  setFileNodeFlags: SetFileNodeFlagsArgs;
  rescanFile: RescanFileArgs;
  reextractContainer: ReextractContainerArgs;
  createPiiSuggestion: CreatePiiSuggestionArgs;
  createExemptionSuggestion: CreateExemptionSuggestionArgs;
  getRedactionSourceUrl: GetRedactionSourceUrlArgs;
  createRedactedArtifact: CreateRedactedArtifactArgs;
  getFileRenderUrl: GetFileRenderUrlArgs;
  sendLetter: SendLetterArgs;
  assembleReleasePackage: AssembleReleasePackageArgs;
  markReleaseSent: MarkReleaseSentArgs;
  sendReleaseLink: SendReleaseLinkArgs;
  getReleaseDownloadUrl: GetReleaseDownloadUrlArgs;
  publishToLibrary: PublishToLibraryArgs;
  submitPublicRequest: SubmitPublicRequestArgs;
  getPublicReleaseDownload: GetPublicReleaseDownloadArgs;
  getReleaseReview: GetReleaseReviewArgs;
  submitDepartment: SubmitDepartmentArgs;
  inviteUser: InviteUserArgs;
  setMembership: SetMembershipArgs;
  renameDevice: RenameDeviceArgs;
  revokeDevice: RevokeDeviceArgs;
  getBrandingUploadUrl: GetBrandingUploadUrlArgs;
  grantViewAsConsent: GrantViewAsConsentArgs;
  requestCustomDomain: RequestCustomDomainArgs;
  verifyCustomDomain: VerifyCustomDomainArgs;
  setEntraSso: SetEntraSsoArgs;
  testEntraConnection: TestEntraConnectionArgs;
  provisionByoExternalId: ProvisionByoExternalIdArgs;
  setByoCustody: SetByoCustodyArgs;
  sendTestReminder: SendTestReminderArgs;
  updateMyNotificationPrefs: UpdateMyNotificationPrefsArgs;
  setCalendarFeed: SetCalendarFeedArgs;
  setFileNodeLegalHold: SetFileNodeLegalHoldArgs;
  setTenantLegalHold: SetTenantLegalHoldArgs;
  registerDevice: RegisterDeviceArgs;
  recoverOrphanedRedactionLock: RecoverOrphanedRedactionLockArgs;
}
export interface CustomMutationResults {
  allocateDisplayId: number;
  allocateDisplayIds: string;
  submitRequest: Request;
  importRequest: Request;
  upsertRequester: Requester;
  confirmIntakeDraft: Request;
  dismissIntakeDraft: string;
  extractIntakeDraft: string;
  getIntakeOcrUploadUrl: string;
  ocrIntakeArtifact: string;
  moveRequestStatus: string;
  routeRequest: string;
  autoRouteRequest: string;
  undoAutoRoute: string;
  transitionWorkOrder: string;
  linkExternalEvidence: string;
  confirmCampaignMembership: string;
  removeCampaignMembership: string;
  respondToGroupMember: string;
  decideSuggestion: string;
  recordClockEvent: string;
  setRequestLegalHold: string;
  requeueOnAppeal: string;
  revokeMagicLink: string;
  issueMagicLink: string;
  magicLinkGuest: string;
  createFileNode: FileNode;
  getFileUploadUrl: string;
  transitionFileNode: string;
  setFileNodeFlags: string;
  rescanFile: string;
  reextractContainer: string;
  createPiiSuggestion: string;
  createExemptionSuggestion: string;
  getRedactionSourceUrl: string;
  createRedactedArtifact: FileNode;
  getFileRenderUrl: string;
  sendLetter: string;
  assembleReleasePackage: string;
  markReleaseSent: string;
  sendReleaseLink: string;
  getReleaseDownloadUrl: string;
  publishToLibrary: string;
  submitPublicRequest: PublicSubmission;
  getPublicReleaseDownload: string;
  getReleaseReview: string;
  submitDepartment: string;
  inviteUser: string;
  setMembership: string;
  renameDevice: string;
  revokeDevice: string;
  getBrandingUploadUrl: string;
  grantViewAsConsent: Tenant;
  requestCustomDomain: string;
  verifyCustomDomain: string;
  setEntraSso: string;
  testEntraConnection: string;
  provisionByoExternalId: string;
  setByoCustody: string;
  sendTestReminder: string;
  updateMyNotificationPrefs: string;
  setCalendarFeed: string;
  setFileNodeLegalHold: string;
  setTenantLegalHold: string;
  registerDevice: string;
  recoverOrphanedRedactionLock: string;
}
