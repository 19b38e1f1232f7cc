// Saving a new request, one step after the other: check the agency answers, take a number,
// record the requester, create the request with its clock, attach the original, then look
// for near-identical requests. Every call goes through the dependencies handed in.
import { raiseOnErrors, type OperationResult } from '../data/dataClient';
import type { RequesterUpsert } from '../data/directories';
import type { PresignedUpload } from '../data/presignedUpload';
import type { BusinessCalendar } from '../deadlines';
import { zonedTimeToInstant } from '../deadlines/timeZones';
import type { ConfirmIntakeDraftArgs, Request, SubmitRequestArgs } from '../data/models.generated';
import { UserFacingError } from '../kit/errors';
import type { IntakeField } from './intakeFields';
import { findNearDuplicates, type CampaignCandidate, type NearDuplicate } from './nearDuplicates';
import { agencyFieldsMessage, formArrival, newRequestClock, newRequestFields, referenceYear, requestReference, type IntakeForm } from './newRequest';
import { requireTenantId } from '../session/sessionTenant';

export const FUTURE_ARRIVAL_TEXT = "The received date can't be in the future.";
// the clerk's computer and the service's may disagree by a little; more is a typing slip
const ARRIVAL_SKEW_MS = 5 * 60_000;

/** Whether an arrival instant lies beyond now and the allowed clock skew. */
export function arrivalInFuture(arrivalAt: string, now: Date): boolean {
  return Date.parse(arrivalAt) > now.getTime() + ARRIVAL_SKEW_MS;
}

export const ATTACH_FAILED_TEXT = "Request created, but the original file could not be attached — upload it from the request's documents.";

/** A refused agency answer: shown as written, and the page opens the agency fields. */
export class AgencyFieldsError extends UserFacingError {}

export interface SaveDependencies {
  tenantId: () => Promise<string | undefined>;
  allocateDisplayId: (args: { year: string }) => Promise<OperationResult<number>>;
  upsertRequester: (input: RequesterUpsert) => Promise<string | undefined>;
  submitRequest: (args: SubmitRequestArgs) => Promise<OperationResult<Request>>;
  confirmIntakeDraft: (args: ConfirmIntakeDraftArgs) => Promise<OperationResult<Request>>;
  attachOriginal: (upload: PresignedUpload) => Promise<unknown>;
  listRequests: () => Promise<readonly CampaignCandidate[]>;
}

/** The file the request came in, as dropped. */
export interface OriginalFile {
  name: string;
  type: string;
  body: Blob;
}

export interface OpenDraft {
  draftId: string;
  modified: boolean;
}

export interface SaveInput {
  form: IntakeForm;
  fields: readonly IntakeField[];
  timeZone: string;
  calendar: BusinessCalendar;
  draft?: OpenDraft;
  original?: OriginalFile;
  /** The moment of saving; the clock by default. */
  now?: Date;
}

export interface SaveOutcome {
  requestId: string;
  displayId: string;
  attachFailed: boolean;
  matches: NearDuplicate[];
}

/** Runs the steps in order; rejects at the first failure before the request exists. */
export async function saveNewRequest(input: SaveInput, deps: SaveDependencies): Promise<SaveOutcome> {
  const { form, fields } = input;

  // 1-2: nothing is written while an answer is missing or malformed
  const refusal = agencyFieldsMessage(fields, form.answers);
  if (refusal !== undefined) throw new AgencyFieldsError(refusal);
  const arrival = formArrival(form);
  if (arrival === undefined) throw new Error('invalid received date or time');
  // the received date and time are the tenant's wall clock, so the instant decides
  const arrivalAt = zonedTimeToInstant(arrival.date, arrival.minutes, input.timeZone);
  if (arrivalInFuture(arrivalAt, input.now ?? new Date())) throw new UserFacingError(FUTURE_ARRIVAL_TEXT);

  // 3
  const tenantId = requireTenantId(await deps.tenantId());

  // 4: a number taken is never given back, even when a later step fails
  const allocated = await deps.allocateDisplayId({ year: referenceYear(form.receivedDate) });
  raiseOnErrors(allocated, 'id allocation failed');
  const n = allocated.data;
  if (typeof n !== 'number' || !Number.isInteger(n)) throw new Error('id allocation returned nothing');
  const displayId = requestReference(form.receivedDate, n);

  // 6: before the request, so that it can carry the requester's id
  const email = form.requesterEmail.trim();
  const requesterId = await deps.upsertRequester({
    tenantId,
    displayName: form.requesterName.trim(),
    ...(email === '' ? {} : { email }),
    requesterType: form.requesterType,
    arrivalAt,
  });

  // 7-8
  const clock = newRequestClock(input.calendar, arrival);
  const fieldsToSend = newRequestFields({
    form,
    fields,
    displayId,
    arrivalAt,
    clock,
    ...(requesterId === undefined ? {} : { requesterId }),
  });
  const created = input.draft
    ? await deps.confirmIntakeDraft({ draftId: input.draft.draftId, modifiedBeforeConfirm: input.draft.modified, ...fieldsToSend })
    : await deps.submitRequest(fieldsToSend);
  raiseOnErrors(created, 'create failed');
  const requestId = created.data?.id;
  if (!requestId) throw new Error('create failed');

  // 9: the request stands whatever happens to its original
  let attachFailed = false;
  if (input.original) {
    try {
      await deps.attachOriginal({
        target: { kind: 'intake-original', requestId },
        name: input.original.name,
        ...(input.original.type ? { contentType: input.original.type } : {}),
        body: input.original.body,
      });
    } catch (failure) {
      console.warn('[intake] original not attached to', displayId, failure);
      attachFailed = true;
    }
  }

  // 10: a failed list counts as no matches
  let matches: NearDuplicate[];
  try {
    const others = (await deps.listRequests()).filter((r) => r.id !== requestId);
    matches = findNearDuplicates(fieldsToSend.sourceText, arrivalAt, others);
  } catch {
    matches = [];
  }
  return { requestId, displayId, attachFailed, matches };
}
