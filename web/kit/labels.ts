// The label catalogue: one map per stored value set, and the wording of audit actors.
// A value missing from a map shows as itself; some maps show "—" for an empty value.

type Labels = Readonly<Record<string, string>>;

const EM_DASH = '—';

export const REQUEST_STATUS_ORDER = ['intake', 'routed', 'assembling', 'responded', 'closed', 'withdrawn', 'deflected'] as const;

export const REQUEST_STATUS_LABELS: Labels = {
  intake: 'New',
  routed: 'Sent to departments',
  assembling: 'Preparing release',
  responded: 'Responded',
  closed: 'Closed',
  withdrawn: 'Withdrawn',
  deflected: 'Closed (no records)',
};

export const CHANNEL_LABELS: Labels = {
  email: 'Email',
  portal: 'Portal',
  mail: 'Paper / mail',
  walk_in: 'Walk-in',
  phone: 'Phone',
};

export const REQUESTER_TYPE_LABELS: Labels = {
  citizen: 'Citizen',
  media: 'Media',
  attorney: 'Attorney',
  commercial: 'Commercial',
  campaign: 'Campaign',
  incarcerated: 'Incarcerated person',
  other: 'Other',
};

export const GROUP_ROLE_LABELS: Labels = { master: 'Main request', member: 'Member' };

export const WORK_ORDER_STATUS_LABELS: Labels = {
  routed: 'Routed',
  acknowledged: 'Acknowledged',
  in_progress: 'In progress',
  returned: 'Returned',
  bounced: 'Bounced to intake',
  recalled: 'Recalled',
  expired_rerouted: 'Expired & rerouted',
};

export const FEE_STATUS_LABELS: Labels = { pending: 'Pending', demanded: 'Demanded', paid: 'Paid', waived: 'Waived' };

export const FEE_ITEM_KIND_LABELS: Labels = {
  paper_copies: 'Paper copies',
  labor: 'Labor',
  postage: 'Postage',
  media: 'Media',
  other: 'Other',
};

export const APPEAL_GROUND_LABELS: Labels = {
  denial: 'Denial',
  fees: 'Fees',
  adequacy_of_search: 'Adequacy of search',
  format: 'Format',
};

export const APPEAL_STATUS_LABELS: Labels = {
  received: 'Received',
  determined: 'Decided',
  remanded: 'Sent back for another look',
};

export const APPEAL_OUTCOME_LABELS: Labels = {
  affirmed: 'Denial kept',
  reversed: 'Overturned — records released',
  partial: 'Some records released',
};

export const FILE_STATE_LABELS: Labels = {
  internal_pending_review: 'Pending review',
  cleared: 'Cleared',
  needs_redaction: 'Needs redaction',
  locked_internal: 'Locked (internal)',
  redacted: 'Redacted',
  withheld: 'Withheld',
  discarded: 'Discarded',
};

export const SCAN_STATE_LABELS: Labels = {
  pending: 'Scanning…',
  clean: 'Clean',
  infected: "Flagged — can't be released",
  error: "Scan didn't finish",
  skipped: 'Not scanned',
};

export const SCAN_GUIDANCE: Labels = {
  pending: "We're checking this file for viruses. This can take a few minutes for large files — you don't need to re-upload it.",
  infected: "This file was flagged by the virus scan and can't be released. Contact your administrator — do not re-upload it.",
  error:
    "The virus scan couldn't finish, so this file can't be released yet. If the upload didn't complete, discard this entry and upload the file again; otherwise contact your administrator to have it checked.",
};

export const RELEASE_STATUS_LABELS: Labels = {
  assembled: 'Prepared',
  sent: 'Sent',
  downloaded: 'Downloaded by requester',
  revoked: 'Revoked',
};

export const MEMBER_STATUS_LABELS: Labels = { invited: 'Invited', active: 'Active', deactivated: 'Deactivated' };

export const ROLE_LABELS: Labels = {
  'tenant-admin': 'Administrator',
  rao: 'Records Access Officer',
  'dept-responder': 'Department Responder',
  'intake-clerk': 'Intake Clerk',
  'appeals-officer': 'Appeals Officer',
  reviewer: 'Reviewer',
  supervisor: 'Supervisor (read-only)',
  auditor: 'Auditor (read-only)',
};

/** Seven of the eight roles: the auditor is never given by invitation. */
export const ASSIGNABLE_ROLES = ['tenant-admin', 'rao', 'intake-clerk', 'reviewer', 'dept-responder', 'appeals-officer', 'supervisor'] as const;
export type AssignableRole = (typeof ASSIGNABLE_ROLES)[number];

export const LETTER_KIND_LABELS: Labels = {
  acknowledgment: 'Acknowledgment',
  extension: 'Extension',
  grant: 'Records released',
  'partial-grant': 'Partial release',
  denial: 'Denial',
  'no-records-retained': 'No records retained',
  'no-records-found': 'No records found',
  'fee-estimate': 'Fee estimate',
  'appeal-determination': 'Appeal determination',
};

export const PII_CATEGORY_LABELS: Labels = {
  ssn: 'SSN / taxpayer ID',
  dob: 'Date of birth',
  phone: 'Phone number',
  minor: 'Minor',
  address: 'Address',
  medical: 'Medical information',
  email: 'Email address',
  witness: 'Witness identity',
  financial: 'Financial / account number',
  other: 'Other personal information',
};

export const FILE_EVENT_LABELS: Labels = {
  'file.uploaded': 'File added',
  'file.cleared': 'File cleared for release',
  'file.withheld': 'File withheld',
  'file.routed-for-redaction': 'Sent for redaction',
  'file.requeued': 'Sent back for another look',
};

export const RELEASE_EVENT_LABELS: Labels = {
  'release.assembled': 'Release prepared',
  'release.sent': 'Release sent',
  'release.downloaded': 'Requester downloaded it',
};

export const CLOCK_EVENT_LABELS: Labels = {
  acknowledgment: 'We acknowledged the request',
  extension: 'We extended the deadline (to a set date)',
  grant: 'Records released',
  denial: 'Request denied',
  withdrawal: 'Requester withdrew',
  'appeal-received': 'Appeal received',
  'appeal-determined': 'Appeal decided',
  'appeal-remand': 'Appeal sent back for another look',
  'fee-prepayment-demand': 'Asked for prepayment',
  'fee-payment-received': 'Payment received',
};

export const AUDIT_EVENT_LABELS: Labels = {
  ...FILE_EVENT_LABELS,
  ...RELEASE_EVENT_LABELS,
  ...CLOCK_EVENT_LABELS,
  'request.created': 'Request opened',
  'request.received': 'Request received',
  'request.routed': 'Sent to departments',
  'request.status-moved': 'Status changed',
  'request.implied-receipt-aging': 'Awaiting confirmed receipt',
  'intake.confirmed': 'Intake confirmed',
  'intake.dismissed': 'Intake draft dismissed',
  'clock.event-recorded': 'Deadline recalculated',
  'clock.recomputed': 'Dates recalculated after a calendar or rule change',
  'deadline.approaching': 'Deadline approaching',
  'deadline.due': 'Deadline due today',
  'deadline.overdue': 'Deadline overdue',
  'appeal.received': 'Appeal received',
  'appeal.determined': 'Appeal decided',
  'file.disposition-changed': 'File disposition changed',
  'file.flagged': 'File flagged for review',
  'file.redaction-lock-recovered': 'Redaction lock recovered',
  'file.redaction_opened': 'Redaction opened',
  'file.reopened-by-appeal': 'File reopened by appeal',
  'file.external_linked': 'External evidence linked',
  'file.reextracted': 'Container re-extracted',
  'file.scanned': 'File virus-scanned',
  'file.rescanned': 'File re-scanned',
  'release.delivered': 'Release delivered',
  'release.download': 'Release downloaded',
  'hold.placed': 'Legal hold placed',
  'hold.lifted': 'Legal hold lifted',
  'workorder.transitioned': 'Department work updated',
  'workorder.bounced': 'Routing bounced',
  'campaign.member_confirmed': 'Added to campaign',
  'campaign.member_removed': 'Removed from campaign',
  'campaign.response_cloned': 'Campaign response sent',
  'ai.suggestion_created': 'AI suggestion added',
  'ai.auto_routed': 'Auto-routed by AI',
  'ai.auto_route_undone': 'Auto-route undone',
  'custody.byo_configured': 'Custody storage configured',
  'custody.byo_provisioned': 'Custody storage provisioned',
  'identity.entra_configured': 'Single sign-on configured',
  'operator.view-as.consent-granted': 'Support access granted',
  'operator.view-as.consent-revoked': 'Support access revoked',
  'operator.view-as.viewed': 'Support viewed the workspace',
  'operator.view-as.refused': 'Support view refused (no access granted)',
  'file.discarded': 'File discarded',
  'file.redacted': 'File redacted',
  'file.viewed': 'File viewed',
  'file.downloaded': 'File downloaded',
  'letter.sent': 'Letter sent',
  'ai.suggestion_accepted': 'AI suggestion accepted',
  'ai.suggestion_dismissed': 'AI suggestion dismissed',
  'device.registered': 'Device registered',
  'device.renamed': 'Device renamed',
  'device.revoked': 'Device revoked',
  'fee.assessed': 'Fee assessed',
  'fee.status-moved': 'Fee status changed',
  'canned-response.created': 'Library response added',
  'canned-response.updated': 'Library response edited',
  'canned-response.deleted': 'Library response removed',
  'dept-record.created': 'Records inventory entry added',
  'dept-record.deleted': 'Records inventory entry removed',
  'coverage-rule.created': 'Away cover set',
  'coverage-rule.deleted': 'Away cover removed',
  'tenant.settings-updated': 'Agency settings changed',
  'appeal.committee-copy-recorded': 'Committee copy recorded',
  'request.marked-appealed': 'Marked as appealed',
  'magic-link.issued': 'Appeal review link sent',
  'magic-link.revoked': 'Appeal review link revoked',
  'custom-domain.requested': 'Web address requested',
  'custom-domain.checked': 'Web address checked',
  'identity.entra_tested': 'Single sign-on connection tested',
  'department.created': 'Department added',
  'department.updated': 'Department edited',
  'department.deleted': 'Department removed',
  'member.added': 'Member added',
  'member.invited': 'Member invited',
  'member.invite-resent': 'Invitation sent again',
  'member.updated': 'Member changed',
  'membership.notification-prefs-updated': 'Notification settings changed',
  'notification.test-reminder': 'Test reminder sent',
  'calendar-feed.disabled': 'Calendar feed turned off',
  'calendar-feed.rotated': 'Calendar feed address renewed',
  'file.purged': 'Files auto-deleted',
  'member.handed-off': 'Requests handed to a successor',
  'intake.drafted': 'Intake draft read',
  'release.link-issued': 'Release link sent',
  'release.published': 'Published to the reading room',
  'release.unpublished': 'Removed from the reading room',
  'release.revoked': 'Release revoked',
  'release.staff-downloaded': 'Release downloaded by staff',
  'requester.counted': "Requester's request counted",
  'requester.notes-updated': 'Requester notes edited',
  'suggestion.decided': 'AI suggestion decided',
  'workorder.routed': 'Sent to a department',
};

type Stored = string | null | undefined;

const lookup = (labels: Labels, value: Stored, empty?: string): string => {
  if (value === null || value === undefined || value === '') return empty ?? '';
  return Object.hasOwn(labels, value) ? (labels[value] ?? value) : value;
};

export const requestStatusLabel = (status: Stored): string => lookup(REQUEST_STATUS_LABELS, status, EM_DASH);
export const channelLabel = (channel: Stored): string => lookup(CHANNEL_LABELS, channel, EM_DASH);
export const requesterTypeLabel = (type: Stored): string => lookup(REQUESTER_TYPE_LABELS, type, EM_DASH);
export const feeItemKindLabel = (kind: Stored): string => lookup(FEE_ITEM_KIND_LABELS, kind, EM_DASH);
export const fileStateLabel = (state: Stored): string => lookup(FILE_STATE_LABELS, state, EM_DASH);
export const scanStateLabel = (state: Stored): string => lookup(SCAN_STATE_LABELS, state, EM_DASH);
export const roleLabel = (role: string): string => lookup(ROLE_LABELS, role);

/** What to tell staff about a scan state; nothing for clean, skipped or empty. */
export function scanGuidance(state: Stored): string | undefined {
  if (!state || !Object.hasOwn(SCAN_GUIDANCE, state)) return undefined;
  return SCAN_GUIDANCE[state];
}

/** `request.status-moved` -> "Request status moved". */
export function humanizeEventType(type: string): string {
  const words = type
    .replace(/\./g, ' ')
    .replace(/[_-]+/g, ' ')
    .trim()
    .split(/\s+/)
    .filter((w) => w !== '');
  if (words.length === 0) return type;
  const joined = words.join(' ');
  return joined.charAt(0).toUpperCase() + joined.slice(1).toLowerCase();
}

export function auditEventLabel(type: string, labels: Labels = AUDIT_EVENT_LABELS): string {
  return Object.hasOwn(labels, type) ? (labels[type] ?? type) : humanizeEventType(type);
}

export interface MemberEntry {
  readonly displayName?: string | null;
  readonly email?: string | null;
}

/** Map from user id to name and e-mail (`loadMemberDirectory`). */
export type MemberDirectory = ReadonlyMap<string, MemberEntry>;

/** "Name · e-mail", or whichever of the two is there, or nothing. */
export function memberDisplayName(member: MemberEntry | null | undefined): string | undefined {
  const name = member?.displayName?.trim() ?? '';
  const email = member?.email?.trim() ?? '';
  if (name !== '' && email !== '') return `${name} · ${email}`;
  if (name !== '') return name;
  return email !== '' ? email : undefined;
}

/** The directory key of an outside reviewer's appeal link, whose entry holds the address it was sent to. */
export const reviewerLinkKey = (sessionId: string): string => `magic-link:${sessionId}`;

const afterPrefix = (actor: string, prefix: string): string | undefined => (actor.startsWith(prefix) ? actor.slice(prefix.length) : undefined);

const UNLISTED_MEMBER = 'A staff member';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** Who did a thing, as the audit trail records it, in words for staff. */
export function actorLabel(actor: string | null | undefined, directory: MemberDirectory = new Map()): string {
  const a = actor?.trim() ?? '';
  if (a === '' || a === 'unknown') return 'Unknown';
  if (a === 'system') return 'System';
  if (a === 'requester') return 'Requester';
  const operator = afterPrefix(a, 'operator-view-as:');
  if (operator !== undefined) {
    const name = memberDisplayName(directory.get(operator));
    return name === undefined ? 'Support operator (view-as)' : `${name} (support, view-as)`;
  }
  if (a.startsWith('iam:')) return 'Automated';
  // an outside reviewer acts through the appeal link they were sent: named by its address
  const link = afterPrefix(a, 'api-key:magic-link:');
  if (link !== undefined) {
    const address = directory.get(reviewerLinkKey(link))?.email?.trim();
    return address ? `Outside reviewer · ${address}` : 'Outside reviewer (appeal link)';
  }
  if (a.startsWith('api-key:')) return 'Public (anonymous)';
  const user = afterPrefix(a, 'user:');
  // a member no longer on the roster (or a roster that did not load) is named by role, never by id
  if (user !== undefined) return memberDisplayName(directory.get(user)) ?? (user === '' ? 'Unknown' : UNLISTED_MEMBER);
  return memberDisplayName(directory.get(a)) ?? (UUID.test(a) ? UNLISTED_MEMBER : a);
}

/** A count with its noun in the right number: "1 request", "3 requests", "2 entries". */
/** "A", "A and B", "A, B, and C". */
export const andList = (items: readonly string[]): string => new Intl.ListFormat('en', { type: 'conjunction' }).format(items);

export function countOf(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
