// The agency's own web address for its portal: the state the service keeps, and the
// check of a typed hostname before it is sent.

export type CustomDomainStatus = 'pending-cname' | 'provisioning-cert' | 'pending-validation-cname' | 'active' | 'failed';

export interface DnsRecord {
  type: 'CNAME';
  name: string;
  value: string;
}

export interface CustomDomainState {
  v: 1;
  status: CustomDomainStatus;
  domain: string | null;
  servingRecord: DnsRecord | null;
  validationRecords: DnsRecord[];
  failureReason: string | null;
  updatedAt: string | null;
}

export const CUSTOM_DOMAIN_STATUS_TEXT: Record<CustomDomainStatus, string> = {
  'pending-cname': 'Add the serving CNAME at your DNS, then verify.',
  'provisioning-cert': 'Requesting your SSL certificate — this can take a few minutes.',
  'pending-validation-cname': 'Add the validation CNAME records we listed, then we finish issuing the certificate.',
  active: 'Live — your custom domain serves the portal over HTTPS.',
  failed: 'Something went wrong — review the reason and retry.',
};

/** The service's own domains: an agency's address may not be one of them or lie under one. */
export const RESERVED_DOMAINS: readonly string[] = ['ledgrove.app', 'ledgrove.com'];

export const EXAMPLE_APEX = 'yourtown.gov';
export const EXAMPLE_SUBDOMAIN = 'records.yourtown.gov';

const STATUSES: readonly string[] = Object.keys(CUSTOM_DOMAIN_STATUS_TEXT);
const isStatus = (value: unknown): value is CustomDomainStatus => typeof value === 'string' && STATUSES.includes(value);
const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** Trimmed, lower-cased, trailing dots removed. */
export function normalizeHostname(entry: string): string {
  return entry.trim().toLowerCase().replace(/\.+$/, '');
}

function recordOf(value: unknown): DnsRecord | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { name, value: target } = value as Record<string, unknown>;
  return typeof name === 'string' && name !== '' && typeof target === 'string' && target !== '' ? { type: 'CNAME', name, value: target } : null;
}

export function parseCustomDomainState(raw: unknown): CustomDomainState {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  const state: CustomDomainState = {
    v: 1,
    status: 'pending-cname',
    domain: null,
    servingRecord: null,
    validationRecords: [],
    failureReason: null,
    updatedAt: null,
  };
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return state;
  const record = value as Record<string, unknown>;
  if (isStatus(record['status'])) state.status = record['status'];
  const domain = typeof record['domain'] === 'string' ? normalizeHostname(record['domain']) : '';
  state.domain = domain === '' ? null : domain;
  state.servingRecord = recordOf(record['servingRecord']);
  if (Array.isArray(record['validationRecords'])) {
    state.validationRecords = record['validationRecords'].map(recordOf).filter((r): r is DnsRecord => r !== null);
  }
  state.failureReason = textOrNull(record['failureReason']);
  state.updatedAt = textOrNull(record['updatedAt']);
  return state;
}

const LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

/** Why a normalised hostname cannot be used, or null when it can (an empty entry has no message). */
export function hostnameProblem(host: string, reserved: readonly string[] = RESERVED_DOMAINS): string | null {
  if (host === '') return null;
  if (reserved.some((r) => host === r || host.endsWith(`.${r}`))) {
    return "That host is inside Ledgrove's own domain — use your own hostname.";
  }
  const labels = host.split('.');
  const valid = labels.length >= 2 && labels.every((label) => LABEL.test(label));
  if (valid && labels.length < 3) {
    return `A bare domain (${EXAMPLE_APEX}) can't be a CNAME — use a subdomain like ${EXAMPLE_SUBDOMAIN}.`;
  }
  if (!valid) return `Enter a valid subdomain hostname, e.g. ${EXAMPLE_SUBDOMAIN}.`;
  return null;
}
