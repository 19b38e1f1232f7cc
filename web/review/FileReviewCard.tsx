// One file waiting for a decision: its facts, a gated preview, the AI hints, earlier
// decisions on identical copies, and the four decisions (or the withhold form). A
// blacked-out copy that an appeal reopened is kept or discarded instead, and its original
// is kept as blacked out, blacked out again or kept private, never released whole.
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { DEFAULT_TIME_ZONE, instantInWords } from '../deadlines/timeZones';
import { InfoTip, StatusPill } from '../kit';
import { actorLabel, PII_CATEGORY_LABELS, type MemberDirectory } from '../kit/labels';
import { FileFlagChips } from '../respond/FileFlagChips';
import { containerStatusText } from './containerInbox';
import { fileReviewActions } from './fileGating';
import { GatedButton } from './GatedButton';
import type { ExemptionChoice, ReviewViewer } from './reviewData';
import {
  isRefusedContainer,
  priorStateWord,
  type DeadlineTone,
  type FileMove,
  type ExemptionSuggestionView,
  type PiiSuggestionView,
  type PriorView,
  type RequestFacts,
  type ReviewFile,
} from './reviewQueue';
import { LIGHT_WORDS } from '../deadlines/lightWords';

/** The withhold form while it is open on a card. */
export interface WithholdForm {
  fileId: string;
  ticked: string[];
  other: string;
}

export type RunningHint = 'pii' | 'exemption' | 'rescan';

export interface FileReviewCardProps {
  row: ReviewFile;
  request: RequestFacts | undefined;
  deptLabel: string;
  tone?: DeadlineTone | undefined;
  selectable?: boolean;
  selected?: boolean;
  onSelect?: (selected: boolean) => void;
  viewer: ReviewViewer;
  pii: PiiSuggestionView | undefined;
  exemption: ExemptionSuggestionView | undefined;
  prior: PriorView;
  priorRequestLabel: (requestId: string) => string;
  exemptionOptions: readonly ExemptionChoice[];
  members: MemberDirectory;
  /** The agency's time zone, in which a message's date reads. */
  zone?: string | undefined;
  /** The blacked-out copy that stands for this file, when it has one. */
  copy?: ReviewFile | undefined;
  /** For a blacked-out copy: the original it stands for. */
  original?: ReviewFile | undefined;
  form: WithholdForm | undefined;
  busy: boolean;
  running: RunningHint | undefined;
  onPreview: () => void;
  onDispose: (to: FileMove, extra?: { exemptions?: string[]; adoptedFrom?: string; otherReason?: string }) => void;
  onOpenForm: (ticked: string[]) => void;
  onFormChange: (form: WithholdForm | undefined) => void;
  onFindPii: () => void;
  onSuggestExemptions: () => void;
  onDismissSuggestion: (suggestionId: string) => void;
  onRescan: () => void;
  /** A tag was changed: the screen reads its files again. */
  onFlagsChanged: () => void;
  onFlagError: (message: string) => void;
  /** Shown under a refused mailbox or archive's reason: unpacking it again. */
  children?: ReactNode;
}

const ymd = (iso: string | null | undefined) => (iso ?? '').slice(0, 10);
const sentenceCase = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
const REMOVE_REFUSED_QUESTION =
  "Remove this file? It couldn't be unpacked, so nothing in it will be reviewed or released. This is recorded and can't be undone here.";

interface ThreadMeta {
  from?: string;
  date?: string;
  subject?: string;
  zipPath?: string;
}
function threadMetaOf(stored: string | null | undefined): ThreadMeta {
  if (!stored) return {};
  try {
    const v: unknown = JSON.parse(stored);
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return {};
    const r = v as Record<string, unknown>;
    const out: ThreadMeta = {};
    for (const k of ['from', 'date', 'subject', 'zipPath'] as const) if (typeof r[k] === 'string' && r[k] !== '') out[k] = r[k] as string;
    return out;
  } catch {
    return {};
  }
}

/** One of the card's own actions (the gated ones are `GatedButton`s). */
function CardButton({
  disabled,
  onClick,
  className = 'btn btn-small',
  children,
}: {
  disabled: boolean;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button type="button" className={className} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

/** "<citation> — <label>", or the bare id when the catalogue does not know it. */
export function exemptionLabel(id: string, options: readonly ExemptionChoice[]): string {
  const o = options.find((e) => e.id === id);
  return o ? `${o.citation} — ${o.label}` : id;
}

export function FileReviewCard(props: FileReviewCardProps) {
  const { row, request, viewer, pii, exemption, prior, form, busy, running, exemptionOptions } = props;
  const { copy, original } = props;
  const actions = fileReviewActions(row, viewer.previewTypes, copy !== undefined);
  const hasBytes = (row.size ?? 0) > 0;
  const thread = threadMetaOf(row.threadMetaJson);
  const refused = isRefusedContainer(row);
  const kindPill = original
    ? 'Blacked-out copy'
    : refused
      ? 'Mailbox / archive'
      : row.containerItemKind === 'message'
        ? 'Email'
        : row.containerItemKind === 'attachment'
          ? 'Attachment'
          : 'Not reviewed';
  const rescanning = running === 'rescan' || row.scanState === 'pending';
  const attorney = exemptionOptions.filter((o) => o.source === 'attorney-pack');
  const agency = exemptionOptions.filter((o) => o.source === 'tenant-authored');
  const optionIds = exemptionOptions.map((o) => o.id);

  const toggle = (id: string) => {
    if (!form) return;
    props.onFormChange({ ...form, ticked: form.ticked.includes(id) ? form.ticked.filter((t) => t !== id) : [...form.ticked, id] });
  };
  const keepPrivate = (
    <CardButton disabled={busy} onClick={() => props.onOpenForm([])}>
      Keep private — don&apos;t release
    </CardButton>
  );
  const dismiss = (suggestionId: string) => (
    <CardButton className="btn btn-small btn-quiet" disabled={busy} onClick={() => props.onDismissSuggestion(suggestionId)}>
      Dismiss these suggestions
    </CardButton>
  );
  // every way of discarding a file asks first, in its own words
  const discard = (question: string, text: string) => (
    <CardButton
      className="btn btn-small btn-danger-quiet"
      disabled={busy}
      onClick={() => {
        if (window.confirm(question)) props.onDispose('discarded');
      }}
    >
      {text}
    </CardButton>
  );
  const optionRow = (o: ExemptionChoice) => (
    <label key={o.id} className="rv-option">
      <input type="checkbox" checked={form?.ticked.includes(o.id) ?? false} disabled={busy} onChange={() => toggle(o.id)} />
      <span>
        <strong>{o.citation}</strong> — {o.label}
        {o.notes && <span className="rv-option-notes"> {o.notes}</span>}
      </span>
    </label>
  );

  return (
    <article className="card card-pad rv-card" aria-label={row.name} data-file-id={row.id}>
      <div className="rv-card-head">
        {props.selectable && (
          <input
            type="checkbox"
            aria-label={`Select ${row.name} for bulk actions`}
            checked={props.selected ?? false}
            onChange={(e) => props.onSelect?.(e.target.checked)}
          />
        )}
        <h3 className="rv-card-name">{row.name}</h3>
        {/* the tags are the reviewer's to change while the file waits for its decision */}
        <FileFlagChips
          file={row}
          canEdit={viewer.canFlag && row.state === 'internal_pending_review'}
          onChanged={props.onFlagsChanged}
          onError={props.onFlagError}
        />
        {props.tone && <StatusPill state={props.tone} size="sm" label={LIGHT_WORDS[props.tone]} />}
        <GatedButton action={actions.preview} busy={busy} onClick={props.onPreview}>
          Preview
        </GatedButton>
        {viewer.piiAi && hasBytes && (
          <CardButton disabled={busy || running === 'pii'} onClick={props.onFindPii}>
            {running === 'pii' ? 'Searching…' : pii ? 'Search again (AI)' : 'Find personal info (AI)'}
          </CardButton>
        )}
        {viewer.exemptionAi && hasBytes && exemptionOptions.length > 0 && (
          <CardButton disabled={busy || running === 'exemption'} onClick={props.onSuggestExemptions}>
            {running === 'exemption' ? 'Checking…' : exemption ? 'Check again (AI)' : 'Suggest reasons to withhold (AI)'}
          </CardButton>
        )}
        {viewer.canRescan && hasBytes && (
          <>
            <GatedButton action={actions.rescan} busy={busy || running === 'rescan'} onClick={props.onRescan}>
              {rescanning ? 'Re-checking for viruses…' : 'Re-check for viruses'}
            </GatedButton>
            <InfoTip label="What re-checking for viruses does">Re-checks the file for viruses. This does not change your decision about the file.</InfoTip>
          </>
        )}
        <StatusPill state="neutral" size="sm" label={kindPill} />
      </div>

      <p className="rv-meta">
        <Link to={`/requests/${row.requestId}`}>{request?.displayId || row.requestId}</Link>
        {' · '}
        {row.workOrderId ? `Department: ${props.deptLabel}` : 'Main request'}
        {` · uploaded by ${actorLabel(row.uploadedBy, props.members)}`}
        {row.createdAt ? ` · ${ymd(row.createdAt)}` : ''}
      </p>
      {(thread.from || thread.date || thread.subject || thread.zipPath) && (
        <p className="rv-thread">
          {thread.from && `from ${thread.from} `}
          {thread.date && `· ${instantInWords(thread.date, props.zone ?? DEFAULT_TIME_ZONE)} `}
          {thread.subject && `· re: ${thread.subject} `}
          {thread.zipPath && `· path ${thread.zipPath}`}
        </p>
      )}

      {original && (
        <p className="rv-note">
          This is the blacked-out copy of {original.name}, sent back for another look. Keep it to release it again as it is, or discard it to decide{' '}
          {original.name} afresh.
        </p>
      )}
      {copy && (
        <p className="rv-note">
          Its blacked-out copy {copy.name} stands for this file. Keep that copy, black this file out again, or keep it private — the file itself is never
          released while its copy stands.
        </p>
      )}

      {pii && (
        <section className="rv-hints" aria-label="Personal info the AI spotted">
          <p>
            <strong>Personal info the AI spotted (please confirm)</strong>
            {pii.detections.length === 0 ? ' — none found in this file.' : ` (${pii.detections.length})`}
          </p>
          <ul className="rv-hint-list">
            {pii.detections.map((d, i) => (
              <li key={i}>
                <StatusPill
                  state="warn"
                  size="sm"
                  label={`${PII_CATEGORY_LABELS[d.category] ?? d.category} ${d.snippet}${d.locator ? ` · ${d.locator}` : ''}`}
                />
              </li>
            ))}
          </ul>
          <p className="rv-disclaimer">
            {pii.disclaimer || 'These are suggestions for you to review — nothing is hidden automatically.'}
            {pii.modelId && (
              <InfoTip label="How these suggestions were made">
                These suggestions came from an AI model. They are a starting point only — you decide what to keep private.
              </InfoTip>
            )}
          </p>
          {dismiss(pii.id)}
        </section>
      )}

      {exemption && (
        <section className="rv-hints" aria-label="Reasons to withhold the AI suggested">
          <p>
            <strong>Reasons to withhold the AI suggested (please confirm)</strong>
            {exemption.exemptions.length === 0 ? ' — none suggested for this file.' : ` (${exemption.exemptions.length})`}
          </p>
          <ul className="rv-hint-list">
            {exemption.exemptions.map((e, i) => (
              <li key={i}>
                {e.citation || exemptionLabel(e.id, exemptionOptions)}
                {e.label && ` — ${e.label}`}
                {e.reasoning && ` · ${e.reasoning}`}
              </li>
            ))}
          </ul>
          <p className="rv-disclaimer">
            {exemption.disclaimer || 'These are suggestions for you to review — nothing is withheld automatically.'}
            {exemption.modelId && (
              <InfoTip label="How these suggestions were made" citation="§87(2)">
                These suggestions came from an AI model. They are a starting point only — you decide what, if anything, to keep private.
              </InfoTip>
            )}
          </p>
          {exemption.exemptions.length > 0 && form === undefined && (
            <CardButton
              disabled={busy}
              onClick={() => props.onOpenForm(exemption.exemptions.map((e) => e.id).filter((id, i, all) => optionIds.includes(id) && all.indexOf(id) === i))}
            >
              Use these as a starting point
            </CardButton>
          )}
          {dismiss(exemption.id)}
        </section>
      )}

      {prior.kind === 'conflict' && (
        <p className="rv-prior">
          The same file was decided differently on other requests —{' '}
          {prior.entries.map((e, i) => (
            <span key={e.nodeId}>
              {i > 0 && ' · '}
              {priorStateWord(e.state)} on <Link to={`/requests/${e.requestId}`}>{props.priorRequestLabel(e.requestId)}</Link>
            </span>
          ))}
          . Please review it yourself.
        </p>
      )}
      {prior.kind === 'single' && (
        <div className="rv-prior">
          <p>
            This same file was already {priorStateWord(prior.entry.state)} on{' '}
            <Link to={`/requests/${prior.entry.requestId}`}>{props.priorRequestLabel(prior.entry.requestId)}</Link> by{' '}
            {actorLabel(prior.entry.decidedBy, props.members)}
            {prior.entry.decidedAt ? ` on ${prior.entry.decidedAt.slice(0, 10)}` : ''}
            {prior.entry.exemptions.length > 0 && ` (${prior.entry.exemptions.map((id) => exemptionLabel(id, exemptionOptions)).join('; ')})`}.
          </p>
          {prior.reusable ? (
            <CardButton
              disabled={busy}
              onClick={() => props.onDispose(prior.entry.state, { exemptions: prior.entry.exemptions, adoptedFrom: prior.entry.nodeId })}
            >
              Use that same decision here
            </CardButton>
          ) : (
            <p className="rv-note">Can&apos;t reuse — the earlier decision didn&apos;t list a reason.</p>
          )}
        </div>
      )}

      {refused && (
        <div className="rv-refused">
          <p>
            <strong>{sentenceCase(containerStatusText(row.containerState, 0, 0))}</strong>
            {row.containerError ? `: ${row.containerError}.` : '.'}
          </p>
          <p className="rv-note">
            Its contents can&apos;t be reviewed one by one. Decide on the file as a whole: keep it private with a reason, remove it, or black it out in another
            program.
          </p>
          {props.children}
        </div>
      )}

      {form ? (
        <fieldset className="rv-withhold">
          <legend>
            Reasons to keep this private <span className="rv-required">(required)</span>{' '}
            <InfoTip label="About reasons to keep a file private" citation="§87(2)">
              Pick every reason that applies. These reasons are added to the letter the requester receives. The app never chooses for you — you confirm.
            </InfoTip>
          </legend>
          <div role="group" aria-label="Standard legal reasons" className="rv-group">
            <p className="rv-group-title">Standard legal reasons</p>
            {attorney.map(optionRow)}
          </div>
          {agency.length > 0 && (
            <div role="group" aria-label="Your agency's added reasons" className="rv-group">
              <p className="rv-group-title">Your agency&apos;s added reasons</p>
              {agency.map(optionRow)}
            </div>
          )}
          <div className="rv-group">
            <label className="rv-group-title" htmlFor={`other-${row.id}`}>
              Another reason (not in the lists above)
            </label>{' '}
            <InfoTip label="When to use another reason">
              Use this only when a real legal basis to keep the file private isn&apos;t one of the choices above — for example a health-privacy law or
              attorney-client privilege. Pick from the lists when you can; this is recorded and added to the requester&apos;s letter.
            </InfoTip>
            <textarea
              id={`other-${row.id}`}
              rows={2}
              placeholder="e.g. HIPAA — protected health information"
              value={form.other}
              disabled={busy}
              onChange={(e) => props.onFormChange({ ...form, other: e.target.value })}
            />
          </div>
          <div className="rv-actions">
            <CardButton
              className="btn btn-primary btn-small"
              disabled={busy || (form.ticked.length === 0 && form.other.trim() === '')}
              onClick={() => {
                const extra: { exemptions: string[]; otherReason?: string } = { exemptions: form.ticked };
                if (form.other.trim() !== '') extra.otherReason = form.other.trim();
                props.onDispose('withheld', extra);
              }}
            >
              Keep private — don&apos;t release
            </CardButton>
            <CardButton className="btn btn-small btn-quiet" disabled={busy} onClick={() => props.onFormChange(undefined)}>
              Cancel
            </CardButton>
          </div>
        </fieldset>
      ) : original ? (
        <div className="rv-actions">
          <CardButton className="btn btn-primary btn-small" disabled={busy} onClick={() => props.onDispose('redacted')}>
            Keep this blacked-out copy
          </CardButton>
          {discard(`Discard this blacked-out copy? ${original.name} comes back to review to be decided again.`, 'Discard this copy')}
        </div>
      ) : refused ? (
        <div className="rv-actions">
          <GatedButton action={actions.redact} busy={busy} onClick={() => props.onDispose('needs_redaction')}>
            Black out in another program
          </GatedButton>
          <InfoTip label="What blacking out in another program means">
            Sends the file to be blacked out: download it, black it out in another program, then upload the result back. Only that copy can be released.
          </InfoTip>
          {keepPrivate}
          {discard(REMOVE_REFUSED_QUESTION, 'Remove')}
        </div>
      ) : (
        <div className="rv-actions">
          {copy && (
            <CardButton className="btn btn-primary btn-small" disabled={busy} onClick={() => props.onDispose('locked_internal')}>
              Keep the blacked-out copy
            </CardButton>
          )}
          <GatedButton action={actions.clear} busy={busy} className="btn btn-primary btn-small" onClick={() => props.onDispose('cleared')}>
            OK to release
          </GatedButton>
          <InfoTip label="What OK to release means">Marks this file as fine to give to the requester as-is, with nothing removed.</InfoTip>
          <GatedButton action={actions.redact} busy={busy} onClick={() => props.onDispose('needs_redaction')}>
            {copy ? 'Black out again' : 'Black out parts first'}
          </GatedButton>
          {keepPrivate}
          <InfoTip label="What keeping a file private means" citation="§87(2)">
            The file is not given to the requester. You&apos;ll be asked for a reason, which is included in the letter they receive.
          </InfoTip>
          {!hasBytes && discard("Remove this file? It has nothing to review. This is recorded and can't be undone here.", 'Remove — file is empty')}
        </div>
      )}
    </article>
  );
}
