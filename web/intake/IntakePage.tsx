import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type DragEvent, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { aiConfigOf, isAiKindEnabled } from '../data/aiConfig';
import { QUIET_REPORT, useLoad } from '../data/loadAndWrite';
import { tenantBusinessCalendar } from '../data/tenantCache';
import { DEFAULT_TIME_ZONE, instantToZonedTime } from '../deadlines/timeZones';
import { Banner, DeadlineInstrument, focusElement, FormField, InfoTip, LiveMessage, useUnsavedWorkGuard } from '../kit';
import { friendlyError } from '../kit/errors';
import { capabilitiesFromRoles, loadSessionClaims } from '../session/claims';
import { INTAKE_HEADER } from './pageHeaders';
import { INTAKE_FILE_ACCEPT, readDroppedFile, type DroppedFileOutcome } from './droppedFile';
import { IntakeFieldControl } from './IntakeFieldControl';
import { enabledIntakeFields, parseIntakeFields, withAnswer, type IntakeAnswerValue, type IntakeField } from './intakeFields';
import type { NearDuplicate } from './nearDuplicates';
import {
  applyPrefill,
  CHANNEL_CHOICES,
  deadlinePreview,
  emptyIntakeForm,
  fieldCount,
  hasTypedWork,
  isRequesterEmail,
  saveReason,
  isIntakeChannel,
  isRequesterType,
  localProposal,
  nearDuplicateSummary,
  REQUESTER_TYPE_CHOICES,
  type IntakeForm,
  type IntakePrefill,
} from './newRequest';
import { dismissIntakeDraft, liveSaveDependencies, loadIntakeAgency } from './intakeData';
import { AgencyFieldsError, ATTACH_FAILED_TEXT, saveNewRequest, type OpenDraft, type OriginalFile } from './saveRequest';
import './intake.css';

const AI_UNAVAILABLE_TEXT = 'AI intake is unavailable for your account — review and log this manually.';
const DRAFT_TEXT_LIMIT = 4000;
const ERROR_BANNER_ID = 'intake-error';
const SAVE_BLOCKED_ID = 'intake-save-blocked';
const TENANT_LOADING = 'Loading your agency’s calendar and questions…';
const TENANT_UNREAD = 'This request can’t be saved until your agency’s settings load — reload the page to try again.';
export const LEAVE_INTAKE_QUESTION = 'This request has not been saved. Leave this page and discard what you typed?';

/** The result of a save that moved on to the next page, said there (the frame shows it). */
export function savedNotice(displayId: string): string {
  return `${displayId} saved — the clock has started.`;
}

type Notice = 'import' | 'draft';

export interface IntakePageProps {
  /** Values put into the form from outside (a read file or a draft); applied each time a new object arrives. */
  prefill?: IntakePrefill;
}

function Kicker({ children }: { children: string }) {
  return <p className="step-kicker mono step-kicker-faint intake-kicker">{children}</p>;
}

export function IntakePage({ prefill }: IntakePageProps = {}) {
  const navigate = useNavigate();
  const proposal = useRef(localProposal(new Date()));
  const [form, setForm] = useState<IntakeForm>(() => emptyIntakeForm(proposal.current));
  const changedWhen = useRef({ date: false, time: false });
  const agency = useLoad(loadIntakeAgency, QUIET_REPORT);
  const tenant = agency.value?.tenant ?? null;
  const timeZone = agency.value?.zone ?? DEFAULT_TIME_ZONE;
  const aiIntake = agency.value !== undefined && isAiKindEnabled(aiConfigOf(agency.value.tenant), 'intake-draft');
  // the built-in calendar and no agency questions would give a wrong record: no saving
  // until the tenant is read, nor after a failed read
  const tenantRead = agency.value !== undefined ? 'ready' : agency.failed ? 'failed' : 'loading';
  const [draft, setDraft] = useState<OpenDraft | undefined>();
  const [original, setOriginal] = useState<OriginalFile | undefined>();
  const [notice, setNotice] = useState<Notice | null>(null);
  // a refused save is said beside the Save button; everything else (the dropped file, a save
  // that went through but left something undone) over the form
  const [error, setError] = useState<{ text: string; at?: 'save' } | null>(null);
  const [matches, setMatches] = useState<NearDuplicate[] | null>(null);
  // where a save moves on to: the triage queue for who routes, else the new request's own page
  const mayRoute = capabilitiesFromRoles(useLoad(loadSessionClaims, QUIET_REPORT).value?.roles ?? []).canRoute;
  const [saved, setSaved] = useState<{ requestId: string | null; displayId: string } | null>(null);
  const nextPage = (requestId: string | null) => (mayRoute || requestId === null ? '/triage' : `/requests/${requestId}`);
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  const [dropBusy, setDropBusy] = useState(false);
  const [agencyOpen, setAgencyOpen] = useState(false);
  const errorRef = useRef<HTMLElement>(null);
  const noticeRef = useRef<HTMLElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  // once the agency's zone is read, the form proposes the agency's moment, not the computer's
  const agencyZone = agency.value?.zone;
  useEffect(() => {
    if (agencyZone === undefined) return;
    const here = instantToZonedTime(new Date().toISOString(), agencyZone);
    const hh = String(Math.floor(here.minutes / 60)).padStart(2, '0');
    const mm = String(here.minutes % 60).padStart(2, '0');
    // a cleared form proposes it too
    proposal.current = { receivedDate: here.date, receivedTime: `${hh}:${mm}` };
    setForm((f) => ({
      ...f,
      ...(changedWhen.current.date ? {} : { receivedDate: here.date }),
      ...(changedWhen.current.time ? {} : { receivedTime: `${hh}:${mm}` }),
    }));
  }, [agencyZone]);

  // A date or time put in from outside counts as the user's: the tenant's clock does not replace it.
  const fill = useCallback((values: IntakePrefill) => {
    if (values.receivedDate !== undefined) changedWhen.current.date = true;
    if (values.receivedTime !== undefined) changedWhen.current.time = true;
    setForm((f) => applyPrefill(f, values));
  }, []);

  useEffect(() => {
    if (prefill !== undefined) fill(prefill);
  }, [prefill, fill]);

  useEffect(() => {
    if (error !== null) errorRef.current?.focus();
  }, [error]);

  // the saved request's notice is the result: the form behind it is locked
  useEffect(() => {
    if (matches !== null && noticeRef.current !== null) focusElement(noticeRef.current, { preventScroll: false });
  }, [matches]);

  const fields: IntakeField[] = useMemo(() => enabledIntakeFields(parseIntakeFields(tenant?.intakeFieldsJson)), [tenant]);
  const calendar = useMemo(() => tenantBusinessCalendar(tenant), [tenant]);
  const preview = useMemo(() => deadlinePreview(form, calendar), [form, calendar]);

  // the near-duplicate notice is a result, not a lock: the next request may be typed under it
  const locked = saving;
  // while saving or behind the notice the button says or shows why; otherwise the form does
  const reason = locked ? undefined : tenantRead === 'failed' ? TENANT_UNREAD : tenantRead === 'loading' ? TENANT_LOADING : saveReason(form);
  const canSave = !locked && reason === undefined;
  const emailWrong = form.requesterEmail.trim() !== '' && !isRequesterEmail(form.requesterEmail.trim());

  const clearForm = useCallback(() => {
    changedWhen.current = { date: false, time: false };
    setForm(emptyIntakeForm(proposal.current));
  }, []);

  const letGo = useUnsavedWorkGuard(hasTypedWork(form) || draft !== undefined || original !== undefined, LEAVE_INTAKE_QUESTION);

  // Edits to who asked, how and what mark an open draft as changed before confirming.
  const edit = <K extends keyof IntakeForm>(key: K, value: IntakeForm[K]) => {
    if (key === 'receivedDate') changedWhen.current.date = true;
    if (key === 'receivedTime') changedWhen.current.time = true;
    const marksDraft = key !== 'receivedDate' && key !== 'receivedTime' && key !== 'answers';
    if (marksDraft) setDraft((d) => (d && !d.modified ? { ...d, modified: true } : d));
    setForm((f) => ({ ...f, [key]: value }));
  };

  const setAnswer = (key: string, value: IntakeAnswerValue) => setForm((f) => ({ ...f, answers: withAnswer(f.answers, key, value) }));

  const takeDropOutcome = (outcome: DroppedFileOutcome) => {
    switch (outcome.kind) {
      case 'refused':
        setError({ text: outcome.message });
        return;
      case 'read':
        fill({ ...outcome.prefill, channel: 'email' });
        setOriginal(outcome.original);
        setNotice('import');
        return;
      case 'draft':
        setDraft({ draftId: outcome.draftId, modified: false });
        setOriginal(outcome.original);
        fill({ ...outcome.prefill, channel: 'email' });
        setNotice('draft');
        return;
      case 'draft-skipped':
        setForm((f) => ({
          ...f,
          channel: 'email',
          ...(f.sourceText.trim() === '' ? { sourceText: outcome.text.slice(0, DRAFT_TEXT_LIMIT) } : {}),
        }));
        setError({ text: AI_UNAVAILABLE_TEXT });
        return;
    }
  };

  const onFile = async (file: File | undefined) => {
    if (file === undefined || dropBusy || saving) return;
    setDropBusy(true);
    setError(null);
    try {
      takeDropOutcome(await readDroppedFile(file, aiIntake ? 'ai-draft' : 'import'));
    } catch (failure) {
      setError({ text: friendlyError(failure) });
    } finally {
      setDropBusy(false);
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  const onDrop = (e: DragEvent<HTMLElement>) => {
    e.preventDefault();
    void onFile(e.dataTransfer.files[0]);
  };

  const startOver = async () => {
    if (notice === 'draft' && draft) {
      try {
        await dismissIntakeDraft(draft.draftId);
      } catch (failure) {
        setError({ text: friendlyError(failure) });
        return;
      }
      setDraft(undefined);
    }
    setOriginal(undefined);
    setNotice(null);
    clearForm();
  };

  const onSave = async (e: FormEvent) => {
    e.preventDefault();
    // a second press before the first has re-rendered must not start a second save
    if (!canSave || savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    setError(null);
    setMatches(null);
    try {
      const outcome = await saveNewRequest(
        { form, fields, timeZone, calendar, ...(draft ? { draft } : {}), ...(original ? { original } : {}) },
        liveSaveDependencies,
      );
      setDraft(undefined);
      setOriginal(undefined);
      setNotice(null);
      if (outcome.attachFailed) setError({ text: ATTACH_FAILED_TEXT });
      if (outcome.matches.length > 0) {
        clearForm();
        setSaved({ requestId: outcome.requestId, displayId: outcome.displayId });
        setMatches(outcome.matches);
      } else if (outcome.attachFailed) {
        clearForm();
      } else {
        // the typed work is stored: moving on asks nothing
        letGo();
        void navigate(nextPage(outcome.requestId), { state: { notice: savedNotice(outcome.displayId) } });
      }
    } catch (failure) {
      if (failure instanceof AgencyFieldsError) setAgencyOpen(true);
      setError({ text: friendlyError(failure), at: 'save' });
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const dropZone = !draft && (
    <section
      className="card card-pad intake-drop"
      aria-label={aiIntake ? 'Start from a file' : 'Import from a file (email or PDF)'}
      onDragOver={(e) => e.preventDefault()}
      onDrop={onDrop}
    >
      <div className="intake-drop-head">
        <strong>{aiIntake ? 'Start from a file' : 'Import from a file (email or PDF)'}</strong>{' '}
        {aiIntake ? (
          <InfoTip label="How starting from a file works">
            Drop a single email (.eml) or PDF and we will fill in the form below for you. You review and confirm everything — nothing is saved until you do.
          </InfoTip>
        ) : (
          <InfoTip label="How importing from a file works">
            Drop a single email (.eml) or PDF and we will copy what we can read — sender, subject, and the request text — into the form below. Scanned PDFs are
            read with text recognition. You review and confirm everything; nothing is saved until you hit Save.
          </InfoTip>
        )}
      </div>
      <input
        ref={fileInput}
        type="file"
        accept={INTAKE_FILE_ACCEPT}
        aria-label={aiIntake ? 'Start from a file' : 'Import from a file (email or PDF)'}
        disabled={dropBusy || saving}
        onChange={(e: ChangeEvent<HTMLInputElement>) => void onFile(e.currentTarget.files?.[0])}
      />
      {dropBusy && (
        <p className="muted" role="status">
          Reading the file and filling in the form…
        </p>
      )}
    </section>
  );

  const agencyControls = fields.map((f) => (
    <IntakeFieldControl key={f.key} field={f} value={form.answers.get(f.key)} onChange={(v) => setAnswer(f.key, v)} disabled={locked} />
  ));

  const summary = matches !== null ? nearDuplicateSummary(matches.map((m) => m.request.displayId ?? '?')) : undefined;

  const errorBanner = error !== null && (
    <Banner tone="over" icon="!" title="Something went wrong" id={ERROR_BANNER_ID} tabIndex={-1} ref={errorRef}>
      {error.text}
    </Banner>
  );

  return (
    <div className="intake-page stack">
      {INTAKE_HEADER}
      {dropZone}
      {notice === 'draft' && (
        <Banner
          tone="info"
          title="We filled in the form for you — please check it"
          actions={
            <button type="button" className="btn btn-quiet btn-sm" onClick={() => void startOver()}>
              Clear and start over
            </button>
          }
        >
          The fields below were drafted from the file you dropped. Nothing is saved until you confirm — edit anything that is wrong.
        </Banner>
      )}
      {notice === 'import' && (
        <Banner
          tone="info"
          title="We copied what we could read from your file — please check it"
          actions={
            <button type="button" className="btn btn-quiet btn-sm" onClick={() => void startOver()}>
              Clear and start over
            </button>
          }
        >
          The fields below were filled in from the file you dropped. Nothing is saved until you hit Save — edit anything that is wrong, then the file is
          attached to the new request.
        </Banner>
      )}
      {summary !== undefined && (
        <Banner
          tone="campaign"
          ref={noticeRef}
          tabIndex={-1}
          title="Saved — the clock has started"
          actions={
            <>
              {mayRoute && (
                <button type="button" className="btn btn-primary btn-sm" onClick={() => void navigate('/campaigns')}>
                  Review campaign
                </button>
              )}
              <button type="button" className="btn btn-quiet btn-sm" onClick={() => void navigate(nextPage(saved?.requestId ?? null))}>
                {mayRoute ? 'Skip for now' : 'Open the request'}
              </button>
            </>
          }
        >
          <span className="mono">{saved?.displayId}</span> is saved. This looks like <strong>{summary.counted}</strong> already on file this week (
          <span className="mono">{summary.references}</span>). It may be part of a campaign.
        </Banner>
      )}
      {tenantRead === 'failed' && (
        <Banner tone="over" icon="!" title="Couldn't load your agency's settings">
          Your agency&apos;s business calendar and intake questions could not be read, so a deadline worked out now could be wrong. Reload the page to try
          again.
        </Banner>
      )}
      {error !== null && error.at === undefined && errorBanner}
      <form
        noValidate
        className="card card-pad stack intake-form"
        onSubmit={(e) => void onSave(e)}
        aria-describedby={error !== null ? ERROR_BANNER_ID : undefined}
      >
        <fieldset className="intake-fieldset" disabled={locked}>
          <section className="stack" aria-label="Requester">
            <Kicker>Requester</Kicker>
            <FormField label="Requester name" required>
              <input
                type="text"
                value={form.requesterName}
                placeholder="e.g. Jordan Rivera or Hudson Valley Gazette"
                required
                onChange={(e) => edit('requesterName', e.currentTarget.value)}
              />
            </FormField>
            <FormField label="Requester email">
              <input
                type="email"
                value={form.requesterEmail}
                aria-invalid={emailWrong || undefined}
                onChange={(e) => edit('requesterEmail', e.currentTarget.value)}
              />
            </FormField>
            <FormField label="Requester type (reporting only)">
              <select
                value={form.requesterType}
                onChange={(e) => {
                  const v = e.currentTarget.value;
                  if (isRequesterType(v)) edit('requesterType', v);
                }}
              >
                {REQUESTER_TYPE_CHOICES.map((c) => (
                  <option key={c.value} value={c.value}>
                    {c.label}
                  </option>
                ))}
              </select>
            </FormField>
            <FormField label="How was it received?" required>
              <select
                value={form.channel}
                required
                onChange={(e) => {
                  const v = e.currentTarget.value;
                  if (isIntakeChannel(v)) edit('channel', v);
                }}
              >
                {CHANNEL_CHOICES.map((c) => (
                  <option key={c.value} value={c.value}>
                    {c.label}
                  </option>
                ))}
              </select>
            </FormField>
          </section>

          <section className="stack" aria-label="Request">
            <Kicker>Request</Kicker>
            <FormField label="What are they asking for?" required>
              <textarea
                rows={6}
                value={form.sourceText}
                required
                placeholder="Paste the request text or summarize the call…"
                onChange={(e) => edit('sourceText', e.currentTarget.value)}
              />
            </FormField>
          </section>

          {fields.length > 4 && (
            <details className="intake-agency" open={agencyOpen} onToggle={(e) => setAgencyOpen((e.currentTarget as HTMLDetailsElement).open)}>
              <summary>
                <span className="step-kicker mono step-kicker-faint">Agency fields</span> <span className="muted">{fieldCount(fields.length)}</span>
              </summary>
              <div className="stack">{agencyControls}</div>
            </details>
          )}
          {fields.length > 0 && fields.length <= 4 && (
            <section className="stack" aria-label="Agency fields">
              <Kicker>Agency fields</Kicker>
              {agencyControls}
            </section>
          )}

          <section className="stack" aria-label="When it arrived">
            <Kicker>When it arrived</Kicker>
            <div className="intake-when">
              <FormField label="Received date" required>
                <input type="date" value={form.receivedDate} required onChange={(e) => edit('receivedDate', e.currentTarget.value)} />
              </FormField>
              <FormField label="Time" required>
                <input type="time" value={form.receivedTime} required onChange={(e) => edit('receivedTime', e.currentTarget.value)} />
              </FormField>
            </div>
            {preview !== undefined && (
              <div className="intake-preview" data-testid="deadline-preview">
                <p className="intake-preview-head">
                  Deadlines preview{' '}
                  <InfoTip label="How the first reply deadline is set" citation="POL §89(3)(a)">
                    The first reply is due within five business days of the day the request is officially received.
                  </InfoTip>
                </p>
                <DeadlineInstrument
                  compact
                  state="ok"
                  label="First reply due by"
                  big={preview.firstReplyDue}
                  dueDate={`Officially received on ${preview.deemedReceiptDate}`}
                />
              </div>
            )}
          </section>
        </fieldset>
        {error?.at === 'save' && errorBanner}
        <div className="intake-save">
          <button type="submit" className="btn btn-primary" disabled={!canSave} aria-describedby={reason !== undefined ? SAVE_BLOCKED_ID : undefined}>
            {saving ? 'Saving…' : draft ? 'Confirm & start the clock' : 'Save & start the clock'}
          </button>
          <LiveMessage id={SAVE_BLOCKED_ID}>{reason !== undefined && <p className="muted">{reason}</p>}</LiveMessage>
        </div>
      </form>
    </div>
  );
}
