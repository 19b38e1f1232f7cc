// What the letters send and the exemption catalogue they cite: the built-in reasons and
// the agency's own, and the send itself, which answers how the letter went out.
import { customMutations } from '../data/customMutations';
import { dataClient, jsonRecord, listAll, raiseAllErrors, type DataClient } from '../data/dataClient';
import { loadMemberRoles } from '../data/directories';
import { loadTenant } from '../data/tenantCache';
import { appealsOfficerName, type ComposedLetter, type SendResult } from '../letters/composer';
import { BUILT_IN_EXEMPTIONS, tenantExemptionOptions, type ExemptionOption } from '../letters/exemptionCatalogue';
import { parseLetterhead, type Letterhead } from '../letters/letterhead';

export async function loadTenantExemptions(client: DataClient = dataClient()): Promise<ExemptionOption[]> {
  return tenantExemptionOptions(await listAll((page) => client.models.Exemption.list(page)));
}

export async function loadExemptionCatalogue(client?: DataClient): Promise<ExemptionOption[]> {
  return [...BUILT_IN_EXEMPTIONS, ...(await loadTenantExemptions(client))];
}

/** The agency's letterhead as the tenant keeps it; empty where it keeps none. */
export async function loadLetterhead(): Promise<Letterhead> {
  return parseLetterhead((await loadTenant())?.letterheadJson);
}

/** The member a letter names as the appeals officer, from everyone's roles. */
export async function loadAppealsOfficerName(): Promise<string> {
  return appealsOfficerName(await loadMemberRoles());
}

export async function sendComposedLetter(input: {
  letter: ComposedLetter;
  recipientEmail?: string;
  recipientName?: string;
  requestId?: string;
  appealId?: string;
  dateCertain?: string;
  approximateDate?: string;
}): Promise<SendResult> {
  const { letter, recipientEmail, recipientName, requestId, appealId, dateCertain, approximateDate } = input;
  const res = await customMutations.sendLetter({
    kind: letter.kind,
    subject: letter.subject,
    body: letter.body,
    channel: 'email',
    ...(recipientEmail !== undefined && { recipientEmail }),
    ...(recipientName !== undefined && { recipientName }),
    ...(requestId !== undefined && { requestId }),
    ...(appealId !== undefined && { appealId }),
    ...(dateCertain !== undefined && { dateCertain }),
    ...(approximateDate !== undefined && { approximateDate }),
  });
  raiseAllErrors(res, 'sendLetter failed');
  if (res.data === null || res.data === undefined || res.data === '') throw new Error('sendLetter returned no result');
  let parsed: unknown;
  try {
    parsed = typeof res.data === 'string' ? JSON.parse(res.data) : res.data;
  } catch {
    throw new Error('sendLetter returned a result that is not JSON');
  }
  const r = jsonRecord(parsed);
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const result: SendResult = { id: text(r.id), channel: text(r.channel), state: text(r.state) };
  if (typeof r.detail === 'string') result.detail = r.detail;
  return result;
}
