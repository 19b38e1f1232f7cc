// The reasons records were withheld, as the reports count them: once per request and
// reason, from what still stands.
import { citedExemptionIds } from '../letters/letterPack';

export interface WithholdingFile {
  requestId?: string | null;
  state?: string | null;
  exemptions?: readonly (string | null)[] | null;
}

/** A letter as the reports read it: a sent one counts the exemptions its text cites. */
export interface WithholdingLetter {
  requestId?: string | null;
  deliveryState?: string | null;
  body?: string | null;
  sentAt?: string | null;
}

export interface WithholdingAppeal {
  requestId?: string | null;
  status?: string | null;
  determinationKind?: string | null;
  determinedAt?: string | null;
}

export interface WithholdingRelease {
  requestId?: string | null;
  status?: string | null;
  sentAt?: string | null;
  revokedAt?: string | null;
}

export interface ReasonCount {
  exemption: string;
  count: number;
}

const wentOut = (p: WithholdingRelease) =>
  (p.status === 'sent' || p.status === 'downloaded') && !p.revokedAt && typeof p.sentAt === 'string' && p.sentAt !== '';

/**
 * For each request, the instant its records went out after an appeal reversed the denial:
 * the first delivered package sent on or after the day of the reversal.
 */
function reversalsReleased(
  appeals: readonly WithholdingAppeal[],
  releases: readonly WithholdingRelease[],
): Map<string, { decidedOn: string; releasedAt: string }[]> {
  const out = new Map<string, { decidedOn: string; releasedAt: string }[]>();
  for (const a of appeals) {
    if (a.status !== 'determined' || a.determinationKind !== 'reversed' || !a.requestId || !a.determinedAt) continue;
    const decidedOn = a.determinedAt;
    const first = releases
      .filter((p) => p.requestId === a.requestId && wentOut(p) && (p.sentAt as string).slice(0, 10) >= decidedOn)
      .map((p) => p.sentAt as string)
      .sort()[0];
    if (first === undefined) continue;
    out.set(a.requestId, [...(out.get(a.requestId) ?? []), { decidedOn, releasedAt: first }]);
  }
  return out;
}

/**
 * Reasons withheld and the number of requests each stands on, most used first. A file
 * withheld under a reason and the letter citing it for the same request are one
 * withholding. A letter whose denial an appeal reversed, its records then sent, no longer
 * counts; a file still withheld after the appeal counts on its own. A partial decision
 * keeps the letter's reasons: the record does not say which of them the appeal undid.
 */
export function reasonsWithheld(
  files: readonly WithholdingFile[],
  letters: readonly WithholdingLetter[] = [],
  appeals: readonly WithholdingAppeal[] = [],
  releases: readonly WithholdingRelease[] = [],
): ReasonCount[] {
  const byRequest = new Map<string, Set<string>>();
  const add = (requestId: string | null | undefined, reason: string) => {
    const key = requestId ?? '';
    const set = byRequest.get(key) ?? new Set<string>();
    set.add(reason);
    byRequest.set(key, set);
  };
  for (const f of files) {
    if (f.state !== 'withheld') continue;
    for (const e of f.exemptions ?? []) if (typeof e === 'string' && e !== '') add(f.requestId, e);
  }
  const reversed = reversalsReleased(appeals, releases);
  for (const l of letters) {
    if (l.deliveryState !== 'sent' || typeof l.body !== 'string') continue;
    const sentAt = l.sentAt ?? '';
    const undone = (reversed.get(l.requestId ?? '') ?? []).some((r) => sentAt.slice(0, 10) <= r.decidedOn && sentAt < r.releasedAt);
    if (undone) continue;
    for (const e of citedExemptionIds(l.body)) add(l.requestId, e);
  }
  const counts = new Map<string, number>();
  for (const reasons of byRequest.values()) for (const r of reasons) counts.set(r, (counts.get(r) ?? 0) + 1);
  return [...counts].map(([exemption, count]) => ({ exemption, count })).sort((a, b) => b.count - a.count || a.exemption.localeCompare(b.exemption));
}
