// Views of tenant fields that the administration pages show and the data layer hands
// out: single sign-on, own-bucket custody and guided-setup progress.
import type { Tenant } from '../foundation/data/models.generated';
import { jsonRecord } from './dataClient';

export const ASSIGNABLE_ROLES = ['tenant-admin', 'rao', 'intake-clerk', 'reviewer', 'dept-responder', 'appeals-officer', 'supervisor'] as const;

export interface GroupRoleRule {
  groupId: string;
  role: string;
}

export interface EntraSsoConfig {
  v: 1;
  enabled: boolean;
  directoryId: string;
  clientId: string;
  emailDomains: string[];
  groupRoleRules: GroupRoleRule[];
}

export type SecretBand = 'ok' | 'd90' | 'd60' | 'd30' | 'expired';
export type SsoStatus = 'pending' | 'connected' | 'failed' | 'disabled' | 'unset';
export type CustodyStatus = 'pending' | 'connected' | 'failed' | 'unset';

export interface EntraSsoView {
  config: EntraSsoConfig;
  connectionStatus: SsoStatus;
  idpProviderName: string | null;
  connectionCheckedAt: string | null;
  secretExpiresAt: string | null;
  secretBand: SecretBand;
}

export interface CustodyView {
  custodyMode: string | null;
  bucket: string | null;
  bucketRegion: string | null;
  roleArn: string | null;
  externalId: string | null;
  ledgroveAccountId: string | null;
  connectionStatus: CustodyStatus;
  connectionCheckedAt: string | null;
}

export interface ProvisionResult {
  externalId: string | null;
  ledgroveAccountId: string | null;
  status: CustodyStatus;
}

export interface SetupProgress {
  completedSteps: string[];
  dismissedAt?: string;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const orNull = (v: string | null | undefined): string | null => (v === undefined || v === null ? null : v);

function uniqueTexts(values: unknown, normalise: (s: string) => string): string[] {
  if (!Array.isArray(values)) return [];
  const out: string[] = [];
  for (const v of values) {
    if (typeof v !== 'string') continue;
    const s = normalise(v.trim());
    if (s !== '' && !out.includes(s)) out.push(s);
  }
  return out;
}

export function parseEntraSsoConfig(stored: unknown): EntraSsoConfig {
  const fallback: EntraSsoConfig = { v: 1, enabled: false, directoryId: '', clientId: '', emailDomains: [], groupRoleRules: [] };
  const r = jsonRecord(stored);
  if (r['v'] !== 1) return fallback;
  const directoryId = text(r['directoryId']);
  const clientId = text(r['clientId']);
  const emailDomains = uniqueTexts(r['emailDomains'], (s) => s.toLowerCase());
  const rules: GroupRoleRule[] = [];
  for (const rule of Array.isArray(r['groupRoleRules']) ? r['groupRoleRules'] : []) {
    const rr = jsonRecord(typeof rule === 'object' ? rule : undefined);
    const groupId = text(rr['groupId']);
    const role = text(rr['role']);
    if (groupId !== '' && (ASSIGNABLE_ROLES as readonly string[]).includes(role)) rules.push({ groupId, role });
  }
  const enabled = r['enabled'] === true && directoryId !== '' && clientId !== '' && emailDomains.length > 0;
  return { v: 1, enabled, directoryId, clientId, emailDomains, groupRoleRules: rules };
}

export function secretExpiryBand(expiresAt: string | null | undefined, now: number): SecretBand {
  if (!expiresAt) return 'ok';
  const expiry = Date.parse(expiresAt);
  if (Number.isNaN(expiry) || Number.isNaN(now)) return 'ok';
  if (expiry <= now) return 'expired';
  const days = (expiry - now) / 86_400_000;
  if (days <= 30) return 'd30';
  if (days <= 60) return 'd60';
  return days <= 90 ? 'd90' : 'ok';
}

const SSO_STATUSES: readonly SsoStatus[] = ['pending', 'connected', 'failed', 'disabled'];
const CUSTODY_STATUSES: readonly CustodyStatus[] = ['pending', 'connected', 'failed'];
const ssoStatus = (v: unknown): SsoStatus => (SSO_STATUSES as readonly unknown[]).includes(v) ? (v as SsoStatus) : 'unset';
const custodyStatus = (v: unknown): CustodyStatus =>
  (CUSTODY_STATUSES as readonly unknown[]).includes(v) ? (v as CustodyStatus) : 'unset';

export function entraSsoView(tenant: Tenant | null | undefined, now: number = Date.now()): EntraSsoView {
  return {
    config: parseEntraSsoConfig(tenant?.entraSsoJson),
    connectionStatus: ssoStatus(tenant?.entraConnectionStatus),
    idpProviderName: orNull(tenant?.entraIdpProviderName),
    connectionCheckedAt: orNull(tenant?.entraConnectionCheckedAt),
    secretExpiresAt: orNull(tenant?.entraSecretExpiresAt),
    secretBand: secretExpiryBand(tenant?.entraSecretExpiresAt, now),
  };
}

export function custodyView(tenant: Tenant | null | undefined): CustodyView {
  return {
    custodyMode: orNull(tenant?.custodyMode),
    bucket: orNull(tenant?.byoBucket),
    bucketRegion: orNull(tenant?.byoBucketRegion),
    roleArn: orNull(tenant?.byoRoleArn),
    externalId: orNull(tenant?.byoExternalId),
    ledgroveAccountId: orNull(tenant?.byoLedgroveAccountId),
    connectionStatus: custodyStatus(tenant?.byoConnectionStatus),
    connectionCheckedAt: orNull(tenant?.byoConnectionCheckedAt),
  };
}

export function parseProvisionResult(data: unknown): ProvisionResult {
  const r = jsonRecord(data);
  const str = (v: unknown) => (typeof v === 'string' ? v : null);
  return { externalId: str(r['externalId']), ledgroveAccountId: str(r['ledgroveAccountId']), status: custodyStatus(r['status']) };
}

export function parseSetupProgress(stored: unknown): SetupProgress {
  let v = stored;
  if (typeof v === 'string') {
    try {
      v = JSON.parse(v);
    } catch {
      return { completedSteps: [] };
    }
  }
  if (Array.isArray(v)) return { completedSteps: uniqueTexts(v, (s) => s) };
  const r = jsonRecord(v);
  const progress: SetupProgress = { completedSteps: uniqueTexts(r['completedSteps'], (s) => s) };
  const dismissedAt = r['dismissedAt'];
  if (typeof dismissedAt === 'string' && dismissedAt.trim() !== '') progress.dismissedAt = dismissedAt;
  return progress;
}

export function serializeSetupProgress(progress: SetupProgress): { v: 1; completedSteps: string[]; dismissedAt?: string } {
  const p = parseSetupProgress(progress);
  return { v: 1, completedSteps: p.completedSteps, ...(p.dismissedAt === undefined ? {} : { dismissedAt: p.dismissedAt }) };
}
