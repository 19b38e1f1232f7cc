import { describe, expect, it } from 'vitest';
import {
  APPEAL_GROUND_VALUES,
  APPEAL_STATUS_VALUES,
  AUDIT_EVENT_TYPE_VALUES,
  CAMPAIGN_ROLE_VALUES,
  CLOCK_EVENT_TYPE_VALUES,
  DETERMINATION_KIND_VALUES,
  FEE_LINE_KIND_VALUES,
  FEE_STATUS_VALUES,
  FILE_NODE_STATE_VALUES,
  INTAKE_CHANNEL_VALUES,
  LETTER_KIND_VALUES,
  MEMBER_STATUS_VALUES,
  PII_CATEGORY_VALUES,
  RELEASE_STATUS_VALUES,
  REQUEST_STATUS_VALUES,
  REQUESTER_TYPE_VALUES,
  ROLE_ID_VALUES,
  SCAN_STATE_VALUES,
  WORK_ORDER_STATUS_VALUES,
} from '../data/models.generated';
import {
  actorLabel,
  APPEAL_GROUND_LABELS,
  APPEAL_OUTCOME_LABELS,
  APPEAL_STATUS_LABELS,
  AUDIT_EVENT_LABELS,
  auditEventLabel,
  CHANNEL_LABELS,
  CLOCK_EVENT_LABELS,
  FEE_ITEM_KIND_LABELS,
  FEE_STATUS_LABELS,
  FILE_STATE_LABELS,
  GROUP_ROLE_LABELS,
  humanizeEventType,
  LETTER_KIND_LABELS,
  MEMBER_STATUS_LABELS,
  memberDisplayName,
  PII_CATEGORY_LABELS,
  RELEASE_STATUS_LABELS,
  REQUEST_STATUS_LABELS,
  REQUESTER_TYPE_LABELS,
  requesterTypeLabel,
  REQUEST_STATUS_ORDER,
  requestStatusLabel,
  ROLE_LABELS,
  roleLabel,
  SCAN_STATE_LABELS,
  scanGuidance,
  scanStateLabel,
  WORK_ORDER_STATUS_LABELS,
  channelLabel,
  fileStateLabel,
  feeItemKindLabel,
  type MemberDirectory,
} from './labels';

// The clock engine knows two clarification events the catalogue gives no words of its own;
// they read through the event-type wording instead.
const UNLABELLED_CLOCK_EVENTS = ['clarified-resubmission', 'clarification-request-sent'];

describe('label catalogue', () => {
  it.each([
    ['RequestStatus', REQUEST_STATUS_VALUES, REQUEST_STATUS_LABELS],
    ['IntakeChannel', INTAKE_CHANNEL_VALUES, CHANNEL_LABELS],
    ['RequesterType', REQUESTER_TYPE_VALUES, REQUESTER_TYPE_LABELS],
    ['CampaignRole', CAMPAIGN_ROLE_VALUES, GROUP_ROLE_LABELS],
    ['WorkOrderStatus', WORK_ORDER_STATUS_VALUES, WORK_ORDER_STATUS_LABELS],
    ['FeeStatus', FEE_STATUS_VALUES, FEE_STATUS_LABELS],
    ['FeeLineKind', FEE_LINE_KIND_VALUES, FEE_ITEM_KIND_LABELS],
    ['AppealGround', APPEAL_GROUND_VALUES, APPEAL_GROUND_LABELS],
    ['AppealStatus', APPEAL_STATUS_VALUES, APPEAL_STATUS_LABELS],
    ['DeterminationKind', DETERMINATION_KIND_VALUES, APPEAL_OUTCOME_LABELS],
    ['FileNodeState', FILE_NODE_STATE_VALUES, FILE_STATE_LABELS],
    ['ScanState', SCAN_STATE_VALUES, SCAN_STATE_LABELS],
    ['ReleaseStatus', RELEASE_STATUS_VALUES, RELEASE_STATUS_LABELS],
    ['MemberStatus', MEMBER_STATUS_VALUES, MEMBER_STATUS_LABELS],
    ['RoleId', ROLE_ID_VALUES, ROLE_LABELS],
    ['LetterKind', LETTER_KIND_VALUES, LETTER_KIND_LABELS],
    ['PiiCategory', PII_CATEGORY_VALUES, PII_CATEGORY_LABELS],
  ] as const)('labels every stored %s value and nothing else', (_set, values, labels) => {
    expect(Object.keys(labels).sort()).toEqual([...values].sort());
    for (const v of values) expect(labels[v]?.trim()).toBeTruthy();
  });

  it('labels every clock event but the two clarification events', () => {
    const labelled = CLOCK_EVENT_TYPE_VALUES.filter((v) => !UNLABELLED_CLOCK_EVENTS.includes(v));
    for (const v of labelled) expect(CLOCK_EVENT_LABELS[v]).toBeTruthy();
    expect(Object.keys(CLOCK_EVENT_LABELS).filter((k) => !(CLOCK_EVENT_TYPE_VALUES as readonly string[]).includes(k))).toEqual(['appeal-remand']);
  });

  it('words every audited type: 110 labels, the rest through the event-type wording', () => {
    expect(Object.keys(AUDIT_EVENT_LABELS)).toHaveLength(110);
    for (const type of AUDIT_EVENT_TYPE_VALUES) {
      const label = auditEventLabel(type);
      if (UNLABELLED_CLOCK_EVENTS.includes(type)) expect(label).toBe(humanizeEventType(type));
      else expect(label).toBe(AUDIT_EVENT_LABELS[type]);
    }
    expect(Object.keys(AUDIT_EVENT_LABELS).every((k) => (AUDIT_EVENT_TYPE_VALUES as readonly string[]).includes(k))).toBe(true);
    expect(auditEventLabel('ai.auto_route_undone')).toBe('Auto-route undone');
    expect(auditEventLabel('export.finished')).toBe('Export finished');
    expect(auditEventLabel('file.uploaded', { 'file.uploaded': 'Mine' })).toBe('Mine');
  });

  it('keeps the request statuses in their order', () => {
    expect(REQUEST_STATUS_ORDER).toEqual(REQUEST_STATUS_VALUES);
  });

  it.each([
    ['requestStatusLabel', requestStatusLabel],
    ['channelLabel', channelLabel],
    ['requesterTypeLabel', requesterTypeLabel],
    ['feeItemKindLabel', feeItemKindLabel],
    ['fileStateLabel', fileStateLabel],
    ['scanStateLabel', scanStateLabel],
  ])('%s shows "—" for an empty value and an unknown value as itself', (_name, label) => {
    expect([label(''), label(null), label(undefined), label('mystery'), label('toString')]).toEqual(['—', '—', '—', 'mystery', 'toString']);
  });

  it('names requester types as the new-request form offers them', () => {
    expect(requesterTypeLabel('incarcerated')).toBe('Incarcerated person');
    expect(requesterTypeLabel('alien')).toBe('alien');
  });

  it('names roles, with the id for an unknown one, and guides only unsettled scans', () => {
    expect([roleLabel('rao'), roleLabel('night-clerk')]).toEqual(['Records Access Officer', 'night-clerk']);
    expect(SCAN_STATE_VALUES.map((s) => scanGuidance(s) !== undefined)).toEqual([true, false, true, true, false]);
    expect(scanGuidance('')).toBeUndefined();
  });
});

describe('humanizeEventType', () => {
  it.each([
    ['request.status-moved', 'Request status moved'],
    ['ai.auto_route_undone', 'Ai auto route undone'],
    ['  FILE..Redaction__Opened  ', 'File redaction opened'],
    ['appeal-remand', 'Appeal remand'],
    ['._-', '._-'],
    ['', ''],
  ])('%j -> %j', (type, words) => {
    expect(humanizeEventType(type)).toBe(words);
  });
});

describe('actorLabel', () => {
  const directory: MemberDirectory = new Map([
    ['u-1', { displayName: ' Dana Reyes ', email: 'dana@town.gov' }],
    ['u-2', { displayName: '', email: 'ops@vendor.example' }],
    ['u-3', { displayName: 'Sam', email: null }],
    ['u-4', { displayName: ' ', email: ' ' }],
    ['bare-id', { displayName: 'Lee', email: 'lee@town.gov' }],
    ['magic-link:s-1', { displayName: null, email: 'counsel@law.example' }],
  ]);

  it.each([
    [undefined, 'Unknown'],
    [null, 'Unknown'],
    ['   ', 'Unknown'],
    ['system', 'System'],
    ['unknown', 'Unknown'],
    ['requester', 'Requester'],
    ['operator-view-as:u-1', 'Dana Reyes · dana@town.gov (support, view-as)'],
    ['operator-view-as:u-9', 'Support operator (view-as)'],
    ['operator-view-as:u-4', 'Support operator (view-as)'],
    ['iam:arn:aws:iam::1:role/x', 'Automated'],
    ['api-key:da2-abc', 'Public (anonymous)'],
    ['api-key:magic-link:s-1', 'Outside reviewer · counsel@law.example'],
    ['api-key:magic-link:s-gone', 'Outside reviewer (appeal link)'],
    ['api-key:', 'Public (anonymous)'],
    ['user:u-1', 'Dana Reyes · dana@town.gov'],
    ['user:u-2', 'ops@vendor.example'],
    ['user:u-3', 'Sam'],
    ['user:u-9', 'A staff member'],
    ['3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b', 'A staff member'],
    ['user:', 'Unknown'],
    ['bare-id', 'Lee · lee@town.gov'],
    ['someone', 'someone'],
  ])('%j -> %j', (actor, label) => {
    expect(actorLabel(actor, directory)).toBe(label);
  });

  it('works without a directory', () => {
    expect([actorLabel('user:u-1'), actorLabel('operator-view-as:u-1')]).toEqual(['A staff member', 'Support operator (view-as)']);
    expect(memberDisplayName(undefined)).toBeUndefined();
  });
});
