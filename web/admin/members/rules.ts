// The rules behind the members, devices, turnover and coverage sections: what may be
// given by invitation, how rows read, the notices after each answer, the form checks.
import { jsonRecord } from '../../data/dataClient';
import { MEMBER_STATUS_LABELS, type AssignableRole } from '../../kit/labels';
import type { AdminCoverage, AdminDept, AdminDevice, AdminMember } from '../controller/sections';

export const ROLE_DESCRIPTIONS: Readonly<Record<AssignableRole, string>> = {
  'tenant-admin': 'Full access to settings, users and departments.',
  rao: 'Runs the records desk — receives, routes and answers requests.',
  'intake-clerk': 'Logs new requests and starts the clock.',
  reviewer: 'Reviews and redacts files before they can be released.',
  'dept-responder': "Works one department's requests on a single screen, with no other navigation.",
  'appeals-officer': 'Decides appeals on a single screen, with no other navigation.',
  supervisor: 'Read-only oversight of everything; cannot change records.',
};

/** A copy of the set with the value added, or removed when present. */
export function toggle<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

export function memberStatusText(status: string): string {
  if (status === 'invited') return 'Invited — not signed in yet';
  if (status === 'deactivated') return 'Signed out';
  return MEMBER_STATUS_LABELS[status] ?? MEMBER_STATUS_LABELS['active'] ?? 'Active';
}

/** The department names of a scope; an id no longer known shows as itself. */
export function scopeText(deptScope: readonly string[], depts: readonly AdminDept[]): string {
  if (deptScope.length === 0) return 'All departments';
  const names = new Map(depts.map((d) => [d.id, d.name]));
  return deptScope.map((id) => names.get(id) ?? id).join(', ');
}

/** "<name> (<email>)", the e-mail alone, or the raw user id when no member has it. */
export function personLabel(userId: string, members: readonly AdminMember[]): string {
  const m = members.find((x) => x.userId === userId);
  if (m === undefined) return userId;
  return m.displayName.trim() !== '' ? `${m.displayName} (${m.email})` : m.email;
}

export const deviceLabel = (d: Pick<AdminDevice, 'label'>): string => d.label ?? '(unnamed)';

export function isSharedComputer(d: Pick<AdminDevice, 'installScope' | 'distinctUsersSeen'>): boolean {
  return d.installScope === 'machine' && (d.distinctUsersSeen ?? 1) > 1;
}

/** Devices not signed out first; within each part the latest seen first, never seen last. */
export function orderDevices<T extends Pick<AdminDevice, 'revoked' | 'lastSeen'>>(devices: readonly T[]): T[] {
  const seen = (d: T) => d.lastSeen ?? '';
  return [...devices].sort((a, b) => {
    const ra = a.revoked === true ? 1 : 0;
    const rb = b.revoked === true ? 1 : 0;
    if (ra !== rb) return ra - rb;
    if (seen(a) === seen(b)) return 0;
    if (seen(a) === '') return 1;
    if (seen(b) === '') return -1;
    return seen(a) < seen(b) ? 1 : -1;
  });
}

export interface CoverageOverlap {
  a: AdminCoverage;
  b: AdminCoverage;
  userId: string;
  overlapFrom: string;
  overlapTo: string;
}

/** Every pair of one person's rules sharing at least one day (both ends included). */
export function coverageOverlaps(rules: readonly AdminCoverage[]): CoverageOverlap[] {
  const out: CoverageOverlap[] = [];
  for (let i = 0; i < rules.length; i++) {
    for (let j = i + 1; j < rules.length; j++) {
      const [x, y] = [rules[i]!, rules[j]!];
      if (x.userId !== y.userId) continue;
      if (x.fromDate > y.toDate || y.fromDate > x.toDate) continue;
      const [a, b] = x.id < y.id ? [x, y] : [y, x];
      out.push({
        a,
        b,
        userId: x.userId,
        overlapFrom: x.fromDate > y.fromDate ? x.fromDate : y.fromDate,
        overlapTo: x.toDate < y.toDate ? x.toDate : y.toDate,
      });
    }
  }
  const cmp = (p: string, q: string) => (p < q ? -1 : p > q ? 1 : 0);
  return out.sort((p, q) => cmp(p.userId, q.userId) || cmp(p.a.id, q.a.id) || cmp(p.b.id, q.b.id));
}

/** The rules that ended before today. */
export function pastRules(rules: readonly AdminCoverage[], today: string): AdminCoverage[] {
  return rules.filter((r) => r.toDate < today);
}

/** The coverage form's own refusals; undefined when the rule may be sent. */
export function coverageProblem(away: string, designee: string, from: string, to: string): string | undefined {
  if (away === designee) return 'designee must be a different person';
  if (to < from) return 'coverage end precedes start';
  return undefined;
}

export interface InviteAnswer {
  alreadyMember: boolean;
  canResend: boolean;
  status?: string;
  emailSent: boolean;
}

/** The `inviteUser` answer; an empty record when there is none. */
export function readInviteAnswer(data: unknown): InviteAnswer {
  const r = jsonRecord(data);
  return {
    alreadyMember: r['alreadyMember'] === true,
    canResend: r['canResend'] === true,
    status: typeof r['status'] === 'string' && r['status'] !== '' ? r['status'] : undefined,
    emailSent: r['emailSent'] !== false,
  };
}

export function inviteNotice(email: string, answer: InviteAnswer): string {
  if (answer.alreadyMember && answer.canResend)
    return `${email} already has a pending invitation — use "Resend invite" in the table below to re-send the temporary password.`;
  if (answer.alreadyMember) return `${email} is already a member (${answer.status ?? 'active'}). No new invitation sent.`;
  if (!answer.emailSent) return `${email} already had an account — membership added; they sign in with their existing password.`;
  return `Invited ${email} — we e-mailed them a temporary password (valid 7 days). They appear as "invited" until first sign-in.`;
}

/** The turnover form's checks, in order; undefined when the hand-off may start. */
export function turnoverProblem(
  leaver: AdminMember | undefined,
  successorEmail: string,
  me: string | undefined,
  members: readonly AdminMember[] = [],
): string | undefined {
  if (leaver === undefined) return 'choose the outgoing RAO';
  const successor = successorEmail.trim();
  if (successor === '') return "enter the successor's email";
  if (me !== undefined && leaver.userId === me) return 'you cannot run turnover on your own membership — have another tenant admin do it';
  if (successor.toLowerCase() === leaver.email.trim().toLowerCase()) return 'the successor must be a different person than the outgoing RAO';
  // the service refuses the same, in the same words, before anyone is signed out
  const named = members.find((m) => m.email.trim().toLowerCase() === successor.toLowerCase());
  if (named?.roles.includes('auditor'))
    return `${successor} is an auditor, and an auditor is never given records work. The successor can be any other member who is not signed out, or someone new to invite. Nobody was deactivated.`;
  return undefined;
}

export function turnoverStoppedAtSuccessor(successor: string, leaverEmail: string): string {
  return `${successor} is a deactivated member — turnover did not retire ${leaverEmail}. Reactivate ${successor} (or its role) in the Users table first, or choose a different successor.`;
}

export function turnoverDeactivationFailed(leaverEmail: string, message: string | undefined): string {
  return `Successor invited, but deactivating ${leaverEmail} failed: ${message ?? 'update failed'} — use Deactivate in the Users table to finish.`;
}

export function turnoverNotice(leaverEmail: string, successor: string, answer: InviteAnswer, openItems: number): string {
  const happened = answer.alreadyMember
    ? `${successor} is already a member (${answer.status ?? 'active'}) — no new invitation sent`
    : !answer.emailSent
      ? `${successor} already had an account — added as Records Access Officer`
      : `invited ${successor} as Records Access Officer (we e-mailed them a temporary password)`;
  const items = `${openItems} open ${openItems === 1 ? 'item' : 'items'}`;
  return `RAO turnover complete: deactivated ${leaverEmail}; ${happened}. The successor sees the ${items} below on their dashboard at first sign-in.`;
}

export function pastCoverageNote(count: number): { lead: string; tail: string } {
  return count === 1
    ? { lead: 'One rule has', tail: ' already ended and no longer affect coverage. You can remove it:' }
    : { lead: `${count} rules have`, tail: ' already ended and no longer affect coverage. You can remove them:' };
}
