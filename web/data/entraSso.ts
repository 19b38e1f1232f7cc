// The agency's single-sign-on settings as stored on the tenant, and what the panel shows of them.
import type { Tenant } from './models.generated';
// a directory group may grant what an invitation may: every role but the auditor
import { ASSIGNABLE_ROLES, type AssignableRole } from '../kit/labels';

export interface GroupRoleRule {
  groupId: string;
  role: AssignableRole;
}

export interface EntraSsoConfig {
  v: 1;
  enabled: boolean;
  directoryId: string;
  clientId: string;
  emailDomains: string[];
  groupRoleRules: GroupRoleRule[];
}

export type SsoConnectionStatus = 'pending' | 'connected' | 'failed' | 'disabled' | 'unset';
export type SecretBand = 'ok' | 'd90' | 'd60' | 'd30' | 'expired';

export interface EntraSsoView {
  config: EntraSsoConfig;
  connectionStatus: SsoConnectionStatus;
  idpProviderName: string | null;
  connectionCheckedAt: string | null;
  secretExpiresAt: string | null;
  secretBand: SecretBand;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

const textOf = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

function defaultConfig(): EntraSsoConfig {
  return { v: 1, enabled: false, directoryId: '', clientId: '', emailDomains: [], groupRoleRules: [] };
}

/** Domains trimmed, lower-cased, empty ones and repeats dropped (first kept). */
export function uniqueDomains(values: readonly unknown[]): string[] {
  const seen: string[] = [];
  for (const value of values) {
    const domain = textOf(value).toLowerCase();
    if (domain !== '' && !seen.includes(domain)) seen.push(domain);
  }
  return seen;
}

/** The typed domains: split on runs of white space and commas, then as stored domains are. */
export function splitEmailDomains(typed: string): string[] {
  return uniqueDomains(typed.split(/[\s,]+/));
}

const isAssignableRole = (role: string): role is AssignableRole => (ASSIGNABLE_ROLES as readonly string[]).includes(role);

export function parseEntraSsoConfig(raw: unknown): EntraSsoConfig {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      return defaultConfig();
    }
  }
  if (!isRecord(value) || value['v'] !== 1) return defaultConfig();
  const directoryId = textOf(value['directoryId']);
  const clientId = textOf(value['clientId']);
  const emailDomains = Array.isArray(value['emailDomains']) ? uniqueDomains(value['emailDomains']) : [];
  const groupRoleRules: GroupRoleRule[] = [];
  if (Array.isArray(value['groupRoleRules'])) {
    for (const rule of value['groupRoleRules']) {
      if (!isRecord(rule)) continue;
      const groupId = textOf(rule['groupId']);
      const role = textOf(rule['role']);
      if (groupId !== '' && isAssignableRole(role)) groupRoleRules.push({ groupId, role });
    }
  }
  const enabled = value['enabled'] === true && directoryId !== '' && clientId !== '' && emailDomains.length > 0;
  return { v: 1, enabled, directoryId, clientId, emailDomains, groupRoleRules };
}

const DAY_MS = 86_400_000;

export function secretExpiryBand(expiresAt: string | null | undefined, now: Date): SecretBand {
  if (expiresAt === null || expiresAt === undefined || expiresAt === '') return 'ok';
  const expiry = Date.parse(expiresAt);
  const current = now.getTime();
  if (Number.isNaN(expiry) || Number.isNaN(current)) return 'ok';
  if (expiry <= current) return 'expired';
  const days = (expiry - current) / DAY_MS;
  if (days <= 30) return 'd30';
  if (days <= 60) return 'd60';
  if (days <= 90) return 'd90';
  return 'ok';
}

export const SECRET_BAND_MESSAGES: Record<Exclude<SecretBand, 'ok'>, { text: string; tone: 'info' | 'over' }> = {
  d90: { text: 'The Microsoft app secret expires within 90 days — plan to rotate it.', tone: 'info' },
  d60: { text: 'The Microsoft app secret expires within 60 days — rotate it soon.', tone: 'info' },
  d30: { text: 'The Microsoft app secret expires within 30 days — rotate it to avoid a sign-in outage.', tone: 'info' },
  expired: { text: 'The Microsoft app secret has EXPIRED — federated sign-in will fail until it is rotated.', tone: 'over' },
};

export const SSO_STATUS_PILLS: Record<SsoConnectionStatus, { label: string; state: 'ok' | 'warn' | 'over' | 'neutral' }> = {
  connected: { label: 'Connected', state: 'ok' },
  pending: { label: 'Waiting to test', state: 'warn' },
  failed: { label: 'Test failed', state: 'over' },
  disabled: { label: 'Turned off', state: 'neutral' },
  unset: { label: 'Not set up', state: 'neutral' },
};

export function ssoConnectionStatus(value: unknown): SsoConnectionStatus {
  return value === 'pending' || value === 'connected' || value === 'failed' || value === 'disabled' ? value : 'unset';
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function entraSsoView(tenant: Tenant | null | undefined, now: Date): EntraSsoView {
  const secretExpiresAt = textOrNull(tenant?.entraSecretExpiresAt);
  return {
    config: parseEntraSsoConfig(tenant?.entraSsoJson),
    connectionStatus: ssoConnectionStatus(tenant?.entraConnectionStatus),
    idpProviderName: textOrNull(tenant?.entraIdpProviderName),
    connectionCheckedAt: textOrNull(tenant?.entraConnectionCheckedAt),
    secretExpiresAt,
    secretBand: secretExpiryBand(secretExpiresAt, now),
  };
}
