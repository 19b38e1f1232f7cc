// The appeals page: every appeal with what the officer needs to decide it — the request,
// the file decisions with their withholding reasons, the decision deadline, the decision
// form, what an overturn reopened, the outside reviewer links and the Committee copies.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Link, useParams } from 'react-router';
import { QUIET_REPORT, useLoad, useWrite, type WriteDone } from '../data/loadAndWrite';
import { loadTenant, tenantBusinessCalendar } from '../data/tenantCache';
import { deadlineLight, type BusinessCalendar, type DeadlineLight } from '../deadlines/calendar';
import type { DeterminationKind } from '../deadlines/clock';
import { DeadlineInstrument, DoneBanner, EmptyState, ErrorBanner, InfoTip, StatusPill, StepHeader, useErrorBanner, focusWhenShown } from '../kit';
import { UserFacingError } from '../kit/errors';
import { actorLabel, APPEAL_OUTCOME_LABELS, APPEAL_STATUS_LABELS, type MemberDirectory } from '../kit/labels';
import { parseClockState } from '../requests/clockWrite';
import { askToConfirm } from '../requests/RequestPage';
import { roleGates } from '../requests/requestPageData';
import { loadSessionClaims } from '../session/claims';
import {
  awaitsDecision,
  COMMITTEE_EMAIL,
  committeeMailLink,
  DECISION_LETTER_NOTE,
  decisionLetterText,
  decisionRefusal,
  FILE_DECISION_LABELS,
  filesOnRecord,
  filesToReopen,
  groundLabel,
  isDecided,
  labelOr,
  overturns,
  pendingFilesText,
  reopenedNames,
  reopenedSentence,
  revokeQuestion,
  splitAppeals,
  undoCopyQuestion,
  type AppealFile,
  type CommitteeCopy,
} from './appealRules';
import { fileWithholdingReasons } from '../review/reviewQueue';
import { DecisionFields, RecordsAndDecisionsTable } from './DecisionFields';
import {
  LINK_STATUS_WORDS,
  loadAppealsPage,
  markCommitteeCopySent,
  recordAppealDecision,
  revokeReviewerLink,
  type AppealRecord,
  type AppealsData,
  type AppealsRequest,
  type DecisionLetter,
  type ReviewerLink,
} from './appealsData';
import './appeals.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

const DASH = '—';

interface DecisionForm {
  appealId: string;
  kind: DeterminationKind | '';
  reason: string;
  date: string;
}

interface CardProps {
  appeal: AppealRecord;
  request: AppealsRequest | undefined;
  files: readonly AppealFile[];
  links: readonly ReviewerLink[];
  decisionLetter: DecisionLetter | undefined;
  members: MemberDirectory;
  calendar: BusinessCalendar;
  today: string;
  busy: boolean;
  open: boolean;
  onToggle: (open: boolean) => void;
  form: DecisionForm | null;
  onOpenForm: () => void;
  onFormChange: (change: Partial<DecisionForm>) => void;
  onCancelForm: () => void;
  onDecide: () => void;
  remembered: readonly string[] | undefined;
  onRevoke: (link: ReviewerLink) => void;
  onMarkSent: (copy: CommitteeCopy) => void;
  onUndoSent: (copy: CommitteeCopy) => void;
  /** Off for roles that read appeals only (the supervisor, the auditor): the card shows no decision, revoke or copy controls. */
  mayWrite: boolean;
  /** Whether the reader assembles releases; else the card says who finishes the corrected release. */
  mayRelease: boolean;
  /** A refusal of a write made in this card, at the part it was made in. */
  errorAt: (part: CardPart) => string | null;
  /** The last write's result, at the part of this card it was made in. */
  doneAt: (part: CardPart) => WriteDone | null;
}

/** The parts of an appeal card whose writes say their result (and refusal) beside them. */
type CardPart = 'decision' | 'links' | 'copies';
const placeOf = (appealId: string, part: CardPart) => `${appealId}:${part}`;

/** A card part's refusal and result, said where the write was made. */
function PartMessages({ p, part }: { p: CardProps; part: CardPart }) {
  return (
    <>
      <ErrorBanner text={p.errorAt(part)} />
      <DoneBanner done={p.doneAt(part)} />
    </>
  );
}

function appealDue(request: AppealsRequest | undefined): string | undefined {
  return parseClockState(request?.clockStateJson)?.appealDeterminationDue?.date;
}

function appealLight(appeal: AppealRecord, request: AppealsRequest | undefined, calendar: BusinessCalendar, today: string): DeadlineLight {
  if (isDecided(appeal)) return 'neutral';
  return deadlineLight(calendar, appealDue(request), today);
}

const copyWord = (copy: CommitteeCopy) => (copy === 'appeal' ? 'appeal' : 'decision');

function CopyLine({
  copy,
  sentAt,
  appeal,
  request,
  busy,
  onMarkSent,
  onUndoSent,
  mayWrite,
}: {
  mayWrite: boolean;
  copy: CommitteeCopy;
  sentAt: string | null | undefined;
  appeal: AppealRecord;
  request: AppealsRequest | undefined;
  busy: boolean;
  onMarkSent: (copy: CommitteeCopy) => void;
  onUndoSent: (copy: CommitteeCopy) => void;
}) {
  const what = copyWord(copy);
  if (sentAt) {
    return (
      <li>
        ✓ {what} copy sent {sentAt}{' '}
        {mayWrite && (
          <button type="button" className="btn btn-sm btn-quiet" disabled={busy} onClick={() => onUndoSent(copy)}>
            Undo / mark not sent
          </button>
        )}
      </li>
    );
  }
  const link = committeeMailLink(copy, { ...appeal, displayId: request?.displayId, requestId: appeal.requestId }, COMMITTEE_EMAIL);
  return (
    <li>
      ☐ {what} copy not sent
      {mayWrite && (
        <>
          {' '}
          <a className="btn btn-sm" href={link}>
            Write the email
          </a>{' '}
          <button type="button" className="btn btn-sm" disabled={busy} onClick={() => onMarkSent(copy)}>
            Mark as sent
          </button>
        </>
      )}
    </li>
  );
}

function AppealCard(p: CardProps) {
  const { appeal, request, files, busy, form } = p;
  const decided = isDecided(appeal);
  const displayId = request?.displayId || appeal.requestId;
  const ground = groundLabel(appeal.contested);
  const due = appealDue(request);
  const light = appealLight(appeal, request, p.calendar, p.today);
  const { decided: onRecord, pending } = filesOnRecord(files);
  const reopened = decided && overturns(appeal.determinationKind) ? reopenedNames(p.remembered, files, appeal.id) : [];
  const statusLabel = labelOr(APPEAL_STATUS_LABELS, appeal.status || 'received');
  const headingId = `appeal-${appeal.id}-title`;

  return (
    <details
      className="card ap-card"
      id={`appeal-${appeal.id}`}
      open={p.open}
      onToggle={(e) => {
        const now = (e.currentTarget as HTMLDetailsElement).open;
        if (now !== p.open) p.onToggle(now);
      }}
    >
      <summary className="ap-summary">
        <span className="mono">{displayId}</span> · {ground}{' '}
        {decided ? (
          <StatusPill state="neutral" size="sm" label={`${statusLabel} · decided ${appeal.determinedAt || DASH}`} />
        ) : (
          <StatusPill state={light} size="sm" label={`${LIGHT_WORDS[light]} · due ${due ?? DASH}`} />
        )}
      </summary>
      <section className="card-pad ap-body" aria-labelledby={headingId}>
        <div className="ap-title-row">
          <h3 id={headingId}>
            <Link to={`/requests/${appeal.requestId}`}>{displayId}</Link> · {ground}
          </h3>
          {!decided && <StatusPill state={light} label={LIGHT_WORDS[light]} />}
          {/* a decided appeal has no deadline left to be on track for */}
          <DeadlineInstrument
            compact
            state={light === 'neutral' ? 'ok' : light}
            stateWord={decided ? `decided ${appeal.determinedAt || DASH}` : undefined}
            big={due ?? DASH}
            label="decision due (by law: 10 business days)"
            citation="§89(4)(a)"
          />
          <InfoTip label="About the decision deadline" citation="§89(4)(a)">
            The law gives you 10 business days to decide an appeal once you receive it. This is the day that decision is due.
          </InfoTip>
        </div>
        <p className="muted">
          received {appeal.receivedAt || DASH} · {statusLabel}
          {appeal.appellant ? ` · filed by ${appeal.appellant}` : ''}
        </p>
        {appeal.basisText && (
          <div className="ap-basis">
            <h4>Why they&apos;re appealing</h4>
            <blockquote>{appeal.basisText}</blockquote>
          </div>
        )}

        <h4>What we have on file</h4>
        <p>
          <strong>{request?.requesterName || DASH}:</strong> {request?.sourceText ?? ''}
        </p>
        {onRecord.length === 0 ? (
          <p className="muted">No decided files on this request yet.</p>
        ) : (
          <RecordsAndDecisionsTable
            className="ledger"
            reasonHeading={
              <>
                Reason withheld{' '}
                <InfoTip label="About withholding reasons" citation="POL §87(2)">
                  When a record is kept back, the law requires a reason from §87(2). The reason shown here is the one the desk recorded.
                </InfoTip>
              </>
            }
            rows={onRecord.map((f) => ({
              id: f.id,
              name: f.name,
              decision: labelOr(FILE_DECISION_LABELS, f.state),
              reason: exemptionText(fileWithholdingReasons(f, files)),
              decidedBy: f.decidedBy ? actorLabel(f.decidedBy, p.members) : DASH,
            }))}
          />
        )}
        {pending > 0 && <p className="ap-warning">{pendingFilesText(pending)}</p>}

        <h4>Make a decision</h4>
        {decided ? (
          <>
            <p className="ap-finding">
              {labelOr(APPEAL_OUTCOME_LABELS, appeal.determinationKind)} · {appeal.determinedAt || DASH} — {appeal.determinationReason ?? ''}
            </p>
            <p className="ap-letter">{decisionLetterText(p.decisionLetter)}</p>
            {reopened.length > 0 && (
              <div className="ap-next">
                <h5>
                  What happens next{' '}
                  <InfoTip label="About the corrected release">
                    When you overturn an appeal, the records you agreed to release are sent back for re-review so they can be cleared or redacted. Open the
                    request to finish them and assemble the corrected release — it&apos;s tagged to this decision automatically.
                  </InfoTip>
                </h5>
                <p>{reopenedSentence(reopened, p.mayRelease)}</p>
                <Link className="btn btn-sm" to={`/requests/${appeal.requestId}#rd-release`}>
                  {p.mayRelease ? 'Open the request to finish the corrected release' : 'Open the request to follow the corrected release'}
                </Link>
              </div>
            )}
          </>
        ) : !p.mayWrite ? (
          <p className="muted">Not decided yet. An appeals officer, records officer or administrator records the decision.</p>
        ) : !awaitsDecision(appeal) ? (
          <p className="muted">{statusLabel} — this appeal is not waiting for a decision, so none can be recorded here.</p>
        ) : form !== null ? (
          <form
            ref={focusWhenShown}
            className="ap-decision"
            onSubmit={(e) => {
              e.preventDefault();
              p.onDecide();
            }}
          >
            <fieldset disabled={busy}>
              <legend className="sr-only">Decide this appeal</legend>
              <DecisionFields form={form} onChange={p.onFormChange} />
              <p className="ap-note">{DECISION_LETTER_NOTE}</p>
              {overturns(form.kind) && (
                <p className="ap-note">
                  You&apos;re agreeing to release records.{' '}
                  <InfoTip label="What happens after you overturn an appeal">
                    When you record this, the affected records are automatically sent back for re-review so they can be cleared or redacted. You&apos;ll then
                    open the request to assemble the corrected release — it&apos;s tagged to this decision for you.
                  </InfoTip>
                </p>
              )}
              <div className="rd-record-actions">
                <button type="submit" className="btn btn-primary" disabled={busy || form.kind === '' || form.reason.trim() === ''}>
                  Make a decision
                </button>
                <button type="button" className="btn btn-quiet" onClick={p.onCancelForm}>
                  Cancel
                </button>
              </div>
            </fieldset>
          </form>
        ) : (
          <button type="button" className="btn" disabled={busy} onClick={p.onOpenForm}>
            Make a decision…
          </button>
        )}

        <PartMessages p={p} part="decision" />

        {p.links.length > 0 && (
          <>
            <h4>Outside reviewer links (no login needed)</h4>
            <ul className="ap-links">
              {p.links.map((l) => (
                <li key={l.id}>
                  {l.email} · {LINK_STATUS_WORDS[l.status ?? '']}{' '}
                  {p.mayWrite && (
                    <button type="button" className="btn btn-sm btn-quiet" disabled={busy} onClick={() => p.onRevoke(l)}>
                      Revoke
                    </button>
                  )}
                </li>
              ))}
            </ul>
          </>
        )}
        <PartMessages p={p} part="links" />

        <h4>
          Required copies to the state (Committee on Open Government){' '}
          <InfoTip label="About the required state copies">
            The law requires you to send a copy of every appeal, and its decision, to the state Committee on Open Government.
          </InfoTip>
        </h4>
        <ul className="ap-copies">
          <CopyLine
            copy="appeal"
            sentAt={appeal.coogAppealSentAt}
            appeal={appeal}
            request={request}
            busy={busy}
            onMarkSent={p.onMarkSent}
            onUndoSent={p.onUndoSent}
            mayWrite={p.mayWrite}
          />
          {decided && (
            <CopyLine
              copy="determination"
              sentAt={appeal.coogDeterminationSentAt}
              appeal={appeal}
              request={request}
              busy={busy}
              onMarkSent={p.onMarkSent}
              onUndoSent={p.onUndoSent}
              mayWrite={p.mayWrite}
            />
          )}
        </ul>
        <PartMessages p={p} part="copies" />
      </section>
    </details>
  );
}

function exemptionText(exemptions: readonly (string | null)[] | null | undefined): string {
  const shown = (exemptions ?? []).filter((x): x is string => typeof x === 'string' && x !== '');
  return shown.length === 0 ? DASH : shown.join(', ');
}

export function AppealsPage() {
  const { appealId } = useParams();
  const errors = useErrorBanner();
  const { value: data, reload } = useLoad(loadAppealsPage, errors);
  const { busy, done, run } = useWrite(errors, reload);
  // the appeal writes the service allows the signed-in roles; none until the claims are read
  const { value: claims } = useLoad(loadSessionClaims, QUIET_REPORT);
  const gates = claims === undefined ? undefined : roleGates(claims.roles);
  const mayWrite = gates?.mayAppeal ?? false;
  const mayRelease = gates?.mayRelease ?? false;
  const [cardOpen, setCardOpen] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [form, setForm] = useState<DecisionForm | null>(null);
  const [reopened, setReopened] = useState<ReadonlyMap<string, string[]>>(new Map());
  const today = useAgencyToday();

  // without the tenant the dates count on the default calendar
  const { value: tenant } = useLoad(loadTenant, QUIET_REPORT);
  const calendar = useMemo(() => tenantBusinessCalendar(tenant), [tenant]);

  // the decision date follows the agency's date once its zone is read
  useEffect(() => {
    setForm((f) => (f === null ? f : { ...f, date: today }));
  }, [today]);

  // an address naming one appeal (a desktop notice) opens its card and brings it into view;
  // one logged after this page was read is fetched first (once per address)
  const loaded = data !== undefined;
  const known = data?.appeals.some((a) => a.id === appealId) ?? false;
  const fetchedFor = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (!loaded || appealId === undefined) return;
    if (!known) {
      if (fetchedFor.current !== appealId) {
        fetchedFor.current = appealId;
        void reload();
      }
      return;
    }
    setCardOpen((m) => new Map(m).set(appealId, true));
    document.getElementById(`appeal-${appealId}`)?.scrollIntoView({ block: 'start' });
  }, [loaded, appealId, known, reload]);

  // each write's refusal and result show in the part of the card it was made in
  const write = useCallback((work: () => Promise<void>, at: string, doneText: string) => void run(work, { reloadAfterFailure: true, at, doneText }), [run]);
  const decide = (appeal: AppealRecord, d: AppealsData) => {
    const request = d.requests.get(appeal.requestId);
    if (request === undefined || form === null) return;
    const refusal = decisionRefusal(form.kind, form.reason, form.date);
    if (refusal !== null) {
      errors.showError(new UserFacingError(refusal), placeOf(appeal.id, 'decision'));
      return;
    }
    const kind = form.kind as DeterminationKind;
    const date = form.date.trim();
    // the service records the decision, its clock event and an overturn's reopened files in one write
    const reopening = overturns(kind) ? filesToReopen(d.filesByRequest.get(appeal.requestId) ?? [], appeal.id).map((f) => f.name) : [];
    write(
      async () => {
        await recordAppealDecision(appeal.id, { kind, reason: form.reason.trim(), date });
        if (overturns(kind)) setReopened((m) => new Map(m).set(appeal.id, reopening));
        // the card the decision was made in stays open to show what follows from it
        setCardOpen((m) => new Map(m).set(appeal.id, true));
        setForm(null);
      },
      placeOf(appeal.id, 'decision'),
      'Decision recorded.',
    );
  };

  const markSent = (appeal: AppealRecord, copy: CommitteeCopy) =>
    write(() => markCommitteeCopySent(appeal.id, copy, today), placeOf(appeal.id, 'copies'), `The ${copyWord(copy)} copy is marked as sent.`);

  const undoSent = async (appeal: AppealRecord, copy: CommitteeCopy) => {
    if (!(await askToConfirm(undoCopyQuestion(copy)))) return;
    write(() => markCommitteeCopySent(appeal.id, copy, null), placeOf(appeal.id, 'copies'), `The ${copyWord(copy)} copy is marked as not sent.`);
  };

  const revoke = async (appeal: AppealRecord, link: ReviewerLink) => {
    if (!(await askToConfirm(revokeQuestion(link.email ?? '')))) return;
    write(() => revokeReviewerLink(link.id), placeOf(appeal.id, 'links'), `The link for ${link.email ?? 'the outside reviewer'} is revoked.`);
  };

  const card = (appeal: AppealRecord, d: AppealsData) => (
    <AppealCard
      key={appeal.id}
      appeal={appeal}
      request={d.requests.get(appeal.requestId)}
      files={d.filesByRequest.get(appeal.requestId) ?? []}
      links={d.links.filter((l) => l.appealId === appeal.id)}
      decisionLetter={d.decisionLetters.get(appeal.id)}
      members={d.members}
      calendar={calendar}
      today={today}
      busy={busy}
      open={cardOpen.get(appeal.id) ?? !isDecided(appeal)}
      onToggle={(open) => setCardOpen((m) => new Map(m).set(appeal.id, open))}
      form={form !== null && form.appealId === appeal.id ? form : null}
      onOpenForm={() => setForm({ appealId: appeal.id, kind: '', reason: '', date: today })}
      onFormChange={(change) => setForm((f) => (f === null ? f : { ...f, ...change }))}
      onCancelForm={() => setForm(null)}
      onDecide={() => decide(appeal, d)}
      remembered={reopened.get(appeal.id)}
      onRevoke={(l) => void revoke(appeal, l)}
      onMarkSent={(copy) => markSent(appeal, copy)}
      onUndoSent={(copy) => void undoSent(appeal, copy)}
      mayWrite={mayWrite}
      mayRelease={mayRelease}
      errorAt={(part) => errors.textAt(placeOf(appeal.id, part))}
      doneAt={(part) => (done?.at === placeOf(appeal.id, part) ? done : null)}
    />
  );

  const split = data === undefined ? null : splitAppeals(data.appeals);
  return (
    <div className="ap-page">
      <StepHeader
        title="Appeals"
        lede="Everything you need to decide each appeal in one place — the original request, what we have on file with the reasons records were withheld, and the decision deadline."
      />
      {/* failures of the page's own reads; a card's writes say theirs in the card */}
      <ErrorBanner text={errors.textAt(undefined)} />
      {data === undefined || split === null ? (
        <p className="muted">Loading appeals…</p>
      ) : data.appeals.length === 0 ? (
        <EmptyState title="No appeals yet" body="When someone appeals a decision, it will show up here with everything you need to decide it." />
      ) : (
        <>
          <section aria-labelledby="ap-open">
            <h2 id="ap-open">
              Open — decisions due <span className="muted">({split.open.length})</span>
            </h2>
            {split.open.map((a) => card(a, data))}
          </section>
          <section aria-labelledby="ap-decided">
            <h2 id="ap-decided">
              Decided <span className="muted">({split.decided.length})</span>
            </h2>
            {split.decided.map((a) => card(a, data))}
          </section>
        </>
      )}
    </div>
  );
}
