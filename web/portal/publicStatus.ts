import { portalText, type PortalLocale, type PortalTextKey } from './portalStrings';

const KNOWN = new Set(['intake', 'routed', 'assembling', 'responded', 'closed', 'withdrawn', 'deflected']);

/** A request status as the public reads it; a status the table does not know reads "in progress". */
export function publicStatusLabel(locale: PortalLocale, status: string | null | undefined): string {
  const key = (typeof status === 'string' && KNOWN.has(status) ? `reqstatus.${status}` : 'reqstatus.unknown') as PortalTextKey;
  return portalText(locale, key);
}
