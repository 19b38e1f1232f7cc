// The agency's consent to time-limited support access, as the service stores it.

export interface ViewAsConsent {
  granted: boolean;
  expired: boolean;
  grantedBy: string | null;
  expiresAt: string | null;
  ticketRef: string | null;
}

export const SUPPORT_ACCESS_DURATIONS = [
  { label: '1 hour', minutes: 60 },
  { label: '4 hours', minutes: 240 },
  { label: '8 hours', minutes: 480 },
] as const;
export const DEFAULT_SUPPORT_ACCESS_MINUTES = 60;

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function parseViewAsConsent(raw: unknown, now: Date): ViewAsConsent {
  let value = raw;
  if (typeof raw === 'string') {
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { granted: false, expired: false, grantedBy: null, expiresAt: null, ticketRef: null };
  }
  const record = value as Record<string, unknown>;
  const ticketRef = textOrNull(record['ticketRef']);
  const expiresAt = textOrNull(record['expiresAt']);
  const grantedBy = textOrNull(record['grantedBy']);
  if (record['granted'] !== true) return { granted: false, expired: false, grantedBy, expiresAt, ticketRef };
  const until = expiresAt === null ? Number.NaN : Date.parse(expiresAt);
  const expired = Number.isNaN(until) || until <= now.getTime();
  return { granted: !expired, expired, grantedBy, expiresAt, ticketRef };
}
