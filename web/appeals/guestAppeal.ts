// The outside reviewer's calls of magicLinkGuest and the appeal record as the page reads it.
import { callMagicLinkGuest } from '../data/guestClient';
import type { DeterminationKind } from '../deadlines/clock';
import { guestDeviceSecret } from './guestDevice';

export interface GuestAppeal {
  id: string;
  requestId: string;
  contested?: string;
  receivedAt?: string;
  appellant?: string;
  basisText?: string;
  status?: string;
  determinationKind?: string;
  determinationReason?: string;
  determinedAt?: string;
}

export interface GuestRequest {
  id: string;
  displayId?: string;
  requesterName?: string;
  sourceText?: string;
  arrivalAt?: string;
  status?: string;
}

export interface GuestFile {
  id: string;
  name?: string;
  state?: string;
  exemptions: string[];
  decidedBy?: string;
  decidedAt?: string;
  releasable: boolean;
}

export interface GuestAppealRecord {
  appeal: GuestAppeal;
  request?: GuestRequest;
  files: GuestFile[];
}

type Loose = Record<string, unknown>;

const isRecord = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);
const idOf = (r: Loose, key: string): string => (typeof r[key] === 'string' ? r[key] : '');

// Every field but the ids is kept only when it is text.
function texts<K extends string>(r: Loose, keys: readonly K[]): Partial<Record<K, string>> {
  const out: Partial<Record<K, string>> = {};
  for (const k of keys) {
    const v = r[k];
    if (typeof v === 'string') out[k] = v;
  }
  return out;
}

/** The getAppeal answer as the page reads it; a missing appeal is an empty one, missing files none. */
export function readGuestAppealRecord(answer: Loose): GuestAppealRecord {
  const a = isRecord(answer['appeal']) ? answer['appeal'] : {};
  const appeal: GuestAppeal = {
    ...texts(a, ['contested', 'receivedAt', 'appellant', 'basisText', 'status', 'determinationKind', 'determinationReason', 'determinedAt']),
    id: idOf(a, 'id'),
    requestId: idOf(a, 'requestId'),
  };
  const r = answer['request'];
  const request: GuestRequest | undefined = isRecord(r)
    ? { ...texts(r, ['displayId', 'requesterName', 'sourceText', 'arrivalAt', 'status']), id: idOf(r, 'id') }
    : undefined;
  const files = (Array.isArray(answer['files']) ? answer['files'] : []).filter(isRecord).map((f): GuestFile => ({
    ...texts(f, ['name', 'state', 'decidedBy', 'decidedAt']),
    id: idOf(f, 'id'),
    exemptions: Array.isArray(f['exemptions']) ? f['exemptions'].filter((e): e is string => typeof e === 'string') : [],
    releasable: f['releasable'] === true,
  }));
  return request === undefined ? { appeal, files } : { appeal, request, files };
}

export type RedeemOutcome = { result: 'open'; token: string; appealId: string } | { result: 'reconfirm-required' } | { result: 'refused' };

function redeemOutcome(answer: Loose): RedeemOutcome {
  if (answer['result'] === 'open') return { result: 'open', token: idOf(answer, 'token'), appealId: idOf(answer, 'appealId') };
  if (answer['result'] === 'reconfirm-required') return { result: 'reconfirm-required' };
  return { result: 'refused' };
}

export async function redeemGuestLink(sid: string, redeemSecret: string): Promise<RedeemOutcome> {
  return redeemOutcome(await callMagicLinkGuest({ op: 'redeem', token: sid, redeemSecret, deviceSecret: guestDeviceSecret() }));
}

export async function confirmGuestDevice(sid: string, redeemSecret: string, code: string): Promise<RedeemOutcome> {
  return redeemOutcome(
    await callMagicLinkGuest({
      op: 'redeem',
      token: sid,
      redeemSecret,
      deviceSecret: guestDeviceSecret(),
      phase: 'confirm-device',
      reconfirmCode: code.trim(),
    }),
  );
}

export async function loadGuestAppeal(token: string): Promise<GuestAppealRecord> {
  return readGuestAppealRecord(await callMagicLinkGuest({ op: 'getAppeal', token, deviceSecret: guestDeviceSecret() }));
}

export async function requestDecisionCode(token: string): Promise<void> {
  const answer = await callMagicLinkGuest({ op: 'determine', token, deviceSecret: guestDeviceSecret(), phase: 'request-code' });
  if (answer['result'] !== 'code-sent') throw new Error('could not send confirmation code');
}

export interface GuestDecision {
  kind: DeterminationKind;
  reason: string;
  date: string;
  code: string;
}

/** A decision recorded; a code that did not match (the form stays); or the link locked by too many wrong codes. */
export type GuestDecisionOutcome = 'determined' | 'code-mismatch' | 'locked';

export const DECISION_CODE_MISMATCH = "That code didn't match. Check the email and try again — after three wrong codes the link locks.";

export async function submitGuestDecision(token: string, d: GuestDecision): Promise<GuestDecisionOutcome> {
  const answer = await callMagicLinkGuest({
    op: 'determine',
    token,
    deviceSecret: guestDeviceSecret(),
    phase: 'submit',
    reconfirmCode: d.code.trim(),
    determinationKind: d.kind,
    determinationReason: d.reason.trim(),
    determinedAt: d.date,
  });
  const result = answer['result'];
  if (result === 'determined') return 'determined';
  if (result === 'code-mismatch') return 'code-mismatch';
  // the service locks the link at the third wrong code and answers like any dead link after
  if (result === 'refused') return 'locked';
  throw new Error('determination failed');
}
