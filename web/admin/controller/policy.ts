// The agency's settings as one editable record, split into the groups that are each
// checked and saved on their own: the record read from the tenant row, the equality the
// dirty check uses, and the one `Tenant.update` input each group's save sends.
import type { Tenant } from '../../data/models.generated';
import { isValidTimeZone } from '../../deadlines/timeZones';
import { parseIntakeFields, serializeIntakeFields, validateIntakeFields, type IntakeField } from '../../intake/intakeFields';
import {
  parseBrandImage,
  parseLetterhead,
  serializeLetterhead,
  validateLetterhead,
  normalizeBrandImage,
  type BrandingAsset,
  type Letterhead,
} from '../../letters/letterhead';
import { parseFeeSchedule, type FeeSchedule } from '../../release/fees';
import { parsePreviewTypes, serializePreviewTypes, validatePreviewTypes } from '../../review/fileGating';
import { UserFacingError } from '../../kit/errors';
import { checkBrandContrast, parseBranding, serializeBranding, type PortalBranding } from '../../portal/branding';
import { parseEscalationChain, tierFromRecord, type EscalationChain, type EscalationTier } from './escalation';

export const POLICY_DOMAINS = [
  'requestTree',
  'custody',
  'review',
  'reminders',
  'fees',
  'escalation',
  'intake',
  'preview',
  'letterhead',
  'portal',
  'calendar',
] as const;
export type PolicyDomain = (typeof POLICY_DOMAINS)[number];

export const POLICY_DOMAIN_LABELS: Readonly<Record<PolicyDomain, string>> = Object.freeze({
  requestTree: 'Departments',
  custody: 'File storage',
  review: 'Review & requester',
  reminders: 'Reminders',
  fees: 'Fees',
  escalation: 'Late-request notices',
  intake: 'Request form',
  preview: 'File preview',
  letterhead: 'Letterhead',
  portal: 'Public portal',
  calendar: 'Calendar',
});

/**
 * The notice of a group saved. A calendar save also says how many open requests' stored
 * dates moved with it (`moved`, from the save's answer; absent when the calendar stayed).
 */
export function policySavedNotice(domain: PolicyDomain, moved?: number | null): string {
  const saved = `${POLICY_DOMAIN_LABELS[domain]} saved.`;
  if (moved === undefined || moved === null) return saved;
  if (moved === 0) return `${saved} No open request's dates moved.`;
  return `${saved} The dates of ${moved} open ${moved === 1 ? 'request' : 'requests'} moved.`;
}

export const CUSTODY_MODES = ['byo_s3', 'short', 'retention'] as const;
/** Where the agency's files are kept; a stored text outside the three is kept as it is. */
export type CustodyMode = (typeof CUSTODY_MODES)[number] | (string & {});
export const RETENTION_PERIODS = ['d30', 'd60', 'd90'] as const;
export type RetentionPeriod = (typeof RETENTION_PERIODS)[number];

export interface AdminPolicy {
  id: string;
  siblingReadRestricted: boolean;
  custodyMode: CustodyMode;
  retentionDays: RetentionPeriod;
  reviewEverythingDefault: boolean;
  requesterStatusPageEnabled: boolean;
  requireMfa: boolean;
  reminderApproachingDays: number;
  escalationTiers: EscalationTier[];
  escalationRepeatDays: number;
  intakeFields: IntakeField[];
  supportedPreviewTypes: string[];
  feePolicy: FeeSchedule;
  letterhead: Letterhead;
  letterheadLogo?: BrandingAsset;
  portalBranding: PortalBranding;
  closureDays: string;
  businessHoursOpen: string;
  businessHoursClose: string;
  timezone: string;
}

export const POLICY_DOMAIN_FIELDS: Readonly<Record<PolicyDomain, readonly (keyof AdminPolicy)[]>> = Object.freeze({
  requestTree: ['siblingReadRestricted'],
  custody: ['custodyMode', 'retentionDays'],
  review: ['reviewEverythingDefault', 'requesterStatusPageEnabled', 'requireMfa'],
  reminders: ['reminderApproachingDays'],
  fees: ['feePolicy'],
  escalation: ['escalationTiers', 'escalationRepeatDays'],
  intake: ['intakeFields'],
  preview: ['supportedPreviewTypes'],
  letterhead: ['letterhead', 'letterheadLogo'],
  portal: ['portalBranding'],
  calendar: ['closureDays', 'businessHoursOpen', 'businessHoursClose', 'timezone'],
});

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** "HH:MM" of a stored time (the service may answer seconds too); other text as it is. */
function clockText(stored: unknown): string {
  const t = text(stored);
  const m = /^(\d{1,2}:\d{2})(?::\d{2}(?:\.\d+)?)?$/.exec(t.trim());
  return m?.[1] ?? t;
}

/** The editable record of a tenant row; every unusable stored value takes its default. */
export function policyFromTenant(tenant: Tenant): AdminPolicy {
  const chain = parseEscalationChain(tenant.escalationChainJson);
  const logo = parseBrandImage(tenant.letterheadLogoJson);
  const retention = tenant.retentionDays;
  return {
    id: tenant.id,
    siblingReadRestricted: tenant.siblingReadRestricted === true,
    custodyMode: typeof tenant.custodyMode === 'string' ? tenant.custodyMode : 'short',
    retentionDays: (RETENTION_PERIODS as readonly string[]).includes(retention ?? '') ? (retention as RetentionPeriod) : 'd30',
    reviewEverythingDefault: tenant.reviewEverythingDefault === true,
    requesterStatusPageEnabled: tenant.requesterStatusPageEnabled === true,
    requireMfa: tenant.requireMfa === true,
    reminderApproachingDays: typeof tenant.reminderApproachingDays === 'number' ? tenant.reminderApproachingDays : 2,
    escalationTiers: chain.tiers.map(tierFromRecord),
    escalationRepeatDays: chain.repeatDays,
    intakeFields: parseIntakeFields(tenant.intakeFieldsJson),
    supportedPreviewTypes: parsePreviewTypes(tenant.supportedPreviewTypesJson),
    feePolicy: parseFeeSchedule(tenant.feeScheduleJson),
    letterhead: parseLetterhead(tenant.letterheadJson),
    ...(logo === undefined ? {} : { letterheadLogo: logo }),
    portalBranding: parseBranding(tenant.portalBrandingJson),
    closureDays: (tenant.closureDays ?? []).filter((d): d is string => typeof d === 'string' && d !== '').join(', '),
    businessHoursOpen: clockText(tenant.businessHoursOpen),
    businessHoursClose: clockText(tenant.businessHoursClose),
    timezone: text(tenant.timezone),
  };
}

/** A deep copy (sets and records included), for the baseline taken at each load. */
export function clonePolicy<P>(value: P): P {
  return structuredClone(value);
}

/** The editable record and the stored values it is compared with. */
export interface PolicyPair {
  policy: AdminPolicy;
  baseline: AdminPolicy;
}

/**
 * The record after a reload: each group without unsaved edits (and each group in
 * `rebuild`, such as the one just saved) takes the stored values for both sides; a group
 * with edits keeps them and its baseline, so nothing typed is lost and it stays marked.
 */
export function rebuildCleanGroups(current: Partial<PolicyPair>, read: AdminPolicy, rebuild: readonly PolicyDomain[] = []): PolicyPair {
  const policy = clonePolicy(read);
  const baseline = clonePolicy(read);
  const { policy: edited, baseline: stored } = current;
  if (edited === undefined || stored === undefined || edited.id !== read.id) return { policy, baseline };
  const keep = (target: AdminPolicy, source: AdminPolicy, field: keyof AdminPolicy) => {
    const value = source[field];
    if (value === undefined) delete (target as Partial<AdminPolicy>)[field];
    else Object.assign(target, { [field]: clonePolicy(value) });
  };
  for (const domain of POLICY_DOMAINS) {
    if (rebuild.includes(domain) || !isPolicyDomainDirty(domain, edited, stored)) continue;
    for (const field of POLICY_DOMAIN_FIELDS[domain]) {
      keep(policy, edited, field);
      keep(baseline, stored, field);
    }
  }
  return { policy, baseline };
}

/**
 * Equality for the dirty check: same value (NaN equals NaN); sets by size and membership;
 * lists member by member in order; plain records by their keys and values.
 */
export function policyValuesEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b) || a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (a instanceof Set || b instanceof Set) {
    if (!(a instanceof Set && b instanceof Set) || a.size !== b.size) return false;
    for (const member of a) if (!b.has(member)) return false;
    return true;
  }
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!(Array.isArray(a) && Array.isArray(b)) || a.length !== b.length) return false;
    return a.every((member, i) => policyValuesEqual(member, b[i]));
  }
  if (!isPlainRecord(a) || !isPlainRecord(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && policyValuesEqual(a[key], b[key]));
}

function isPlainRecord(v: object): v is Record<string, unknown> {
  const proto: unknown = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}

/** A group differs from its baseline in one of its fields; the preview rows compare as read. */
export function isPolicyDomainDirty<P extends AdminPolicy>(
  domain: PolicyDomain,
  policy: P | undefined,
  baseline: P | undefined,
  fields: readonly (keyof P)[] = POLICY_DOMAIN_FIELDS[domain],
): boolean {
  if (policy === undefined || baseline === undefined) return false;
  return fields.some((field) =>
    field === 'supportedPreviewTypes'
      ? !policyValuesEqual(parsePreviewTypes(policy.supportedPreviewTypes), parsePreviewTypes(baseline.supportedPreviewTypes))
      : !policyValuesEqual(policy[field], baseline[field]),
  );
}

export type TenantPatch = { id: string } & Record<string, unknown>;

const isWhole = (n: unknown): n is number => typeof n === 'number' && Number.isInteger(n);

function refuse(message: string): never {
  throw new UserFacingError(message);
}

function feePatch(fees: FeeSchedule): Record<string, unknown> {
  for (const [field, value] of Object.entries(fees)) {
    if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) refuse(`fee schedule ${field} must be a non-negative number`);
  }
  return {
    feeScheduleJson: {
      copyPerPageCents: Math.round(fees.copyPerPageCents),
      laborFreeHours: fees.laborFreeHours,
      laborPerHourCents: Math.round(fees.laborPerHourCents),
      postagePerItemCents: Math.round(fees.postagePerItemCents),
      feeWaiverThresholdCents: Math.round(fees.feeWaiverThresholdCents),
    },
  };
}

function escalationPatch(tiers: readonly EscalationTier[], repeatDays: number): Record<string, unknown> {
  if (tiers.length === 0) refuse('escalation chain needs at least one tier');
  const seen = new Set<number>();
  for (const tier of tiers) {
    if (!isWhole(tier.overdueDays) || tier.overdueDays < 0) refuse('escalation tier days must be a whole number ≥ 0 (0 = at overdue)');
    if (seen.has(tier.overdueDays)) refuse(`two escalation tiers share day ${tier.overdueDays} — give each a distinct overdue day`);
    seen.add(tier.overdueDays);
    if (tier.roles.size === 0 && !tier.ccSupervisor) refuse('every escalation tier needs at least one recipient (a role or supervisor cc)');
  }
  if (!isWhole(repeatDays) || repeatDays < 1 || repeatDays > 90) refuse('escalation repeat cadence must be 1–90 days');
  const chain: EscalationChain = {
    v: 1,
    tiers: [...tiers]
      .sort((a, b) => a.overdueDays - b.overdueDays)
      .map((t) => ({ overdueDays: t.overdueDays, roles: [...t.roles], ccSupervisor: t.ccSupervisor })),
    repeatDays,
  };
  return { escalationChainJson: chain };
}

const CLOCK_TIME = /^(\d{1,2}):(\d{2})$/;
const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Minutes after midnight of "H:MM" or "HH:MM"; undefined for anything else. */
function clockMinutes(value: string): number | undefined {
  const m = CLOCK_TIME.exec(value);
  if (m === null || Number(m[1]) > 23 || Number(m[2]) > 59) return undefined;
  return Number(m[1]) * 60 + Number(m[2]);
}

function validClockText(value: string): boolean {
  return value === '' || clockMinutes(value) !== undefined;
}

/** "YYYY-MM-DD" naming a day that exists (2026-02-30 does not). */
function isCalendarDay(value: string): boolean {
  const m = CALENDAR_DATE.exec(value);
  if (m === null) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/** The closure-day text as the dates it lists, in entered order. */
export function closureDayPieces(textValue: string): string[] {
  return textValue.split(/[\s,]+/).filter((piece) => piece !== '');
}

function calendarPatch(p: AdminPolicy): Record<string, unknown> {
  const open = p.businessHoursOpen.trim();
  const close = p.businessHoursClose.trim();
  if (!validClockText(open) || !validClockText(close)) refuse('business hours must be blank or HH:MM (e.g. 09:00)');
  const [from, to] = [clockMinutes(open), clockMinutes(close)];
  // a closing hour at or before the opening one would leave no business hours at all
  if (from !== undefined && to !== undefined && to <= from) refuse('business hours must close later than they open (e.g. 09:00 to 17:00)');
  const days = closureDayPieces(p.closureDays);
  const bad = days.find((d) => !isCalendarDay(d));
  if (bad !== undefined) refuse(`closure days must be YYYY-MM-DD — got "${bad}"`);
  const zone = p.timezone.trim();
  if (zone !== '' && !isValidTimeZone(zone)) refuse(`"${zone}" is not a recognized time zone. Choose one from the list so deadlines compute correctly.`);
  return {
    closureDays: days,
    businessHoursOpen: open === '' ? null : open,
    businessHoursClose: close === '' ? null : close,
    timezone: zone === '' ? null : zone,
  };
}

/** Checks one group and gives its `Tenant.update` input: the tenant's id and that group's fields only. */
export function policyDomainPatch(domain: PolicyDomain, p: AdminPolicy): TenantPatch {
  return { id: p.id, ...domainFields(domain, p) };
}

function domainFields(domain: PolicyDomain, p: AdminPolicy): Record<string, unknown> {
  switch (domain) {
    case 'requestTree':
      return { siblingReadRestricted: p.siblingReadRestricted };
    case 'custody':
      if (!(CUSTODY_MODES as readonly string[]).includes(p.custodyMode)) refuse(`file storage must be one of the offered choices — got "${p.custodyMode}"`);
      if (!(RETENTION_PERIODS as readonly string[]).includes(p.retentionDays))
        refuse(`the delete-after time must be 30, 60 or 90 days — got "${p.retentionDays}"`);
      return { custodyMode: p.custodyMode, retentionDays: p.retentionDays };
    case 'review':
      return {
        reviewEverythingDefault: p.reviewEverythingDefault,
        requesterStatusPageEnabled: p.requesterStatusPageEnabled,
        requireMfa: p.requireMfa,
      };
    case 'reminders': {
      const days = p.reminderApproachingDays;
      if (!isWhole(days) || days < 1 || days > 30) refuse('approaching-reminder lead must be 1–30 business days');
      return { reminderApproachingDays: days };
    }
    case 'fees':
      return feePatch(p.feePolicy);
    case 'escalation':
      return escalationPatch(p.escalationTiers, p.escalationRepeatDays);
    case 'intake': {
      const problem = validateIntakeFields(p.intakeFields);
      if (problem !== undefined) refuse(problem);
      return { intakeFieldsJson: serializeIntakeFields(p.intakeFields) };
    }
    case 'preview': {
      const problem = validatePreviewTypes(p.supportedPreviewTypes);
      if (problem !== null) refuse(problem);
      return { supportedPreviewTypesJson: serializePreviewTypes(p.supportedPreviewTypes) };
    }
    case 'letterhead': {
      const problem = validateLetterhead(p.letterhead);
      if (problem !== undefined) refuse(problem);
      return {
        letterheadJson: serializeLetterhead(p.letterhead) ?? null,
        letterheadLogoJson: normalizeBrandImage(p.letterheadLogo) ?? null,
      };
    }
    case 'portal': {
      const failures = checkBrandContrast(p.portalBranding);
      if (failures.length > 0) refuse(`Portal palette fails accessibility (WCAG AA): ${failures.map((f) => f.message).join(' ')}`);
      return { portalBrandingJson: serializeBranding(p.portalBranding) };
    }
    case 'calendar':
      return calendarPatch(p);
  }
}
