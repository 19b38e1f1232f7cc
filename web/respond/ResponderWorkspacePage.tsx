// "My assignments": a department's share of each request, from acknowledging it to
// returning its records with an attestation or sending it back.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { QUIET_REPORT, useLoad, useWrite } from '../data/loadAndWrite';
import { runPresignedUpload, formatUploadProgress } from '../data/presignedUpload';
import { loadTenant, tenantBusinessCalendar } from '../data/tenantCache';
import type { BusinessCalendar } from '../deadlines';
import {
  DoneBanner,
  EmptyState,
  ErrorBanner,
  focusIsLost,
  FormField,
  InfoTip,
  ProgressBar,
  StatusPill,
  StepHeader,
  useErrorBanner,
  useFocusOnOpen,
  usePageTitle,
} from '../kit';
import { UserFacingError, friendlyError } from '../kit/errors';
import { scanGuidance, scanStateLabel } from '../kit/labels';
import { parseReturnSpec } from '../routing/whatToReturn';
import { ExternalLinkForm } from './ExternalLinkForm';
import { FileFlagChips } from './FileFlagChips';
import { loadWorkspace, sendTransition, type WorkspaceData } from './respondData';
import {
  acceptsUploads,
  activeAssignments,
  cardActions,
  completedAssignments,
  countedFiles,
  fileStatePill,
  fileStateWords,
  formatMoment,
  legalDeadline,
  lightOf,
  otherDepartments,
  outcomeLine,
  planTransition,
  responderStatusLabel,
  scanPill,
  transitionDoneText,
  uploadItemId,
  type Assignment,
  type AssignmentFile,
  type TransitionMembers,
  type TransitionTarget,
} from './workspace';
import './respond.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

type FormKind = 'records' | 'no-records' | 'send-back';

interface UploadItem {
  id: string;
  workOrderId: string;
  name: string;
  size: number;
  loaded: number;
  total?: number;
  status: 'uploading' | 'done' | 'failed';
  error?: string;
}

const FAILED_BATCH = "Some files didn't finish uploading — see the marked files below and try them again.";

export function ResponderWorkspacePage() {
  usePageTitle('My assignments');
  const errors = useErrorBanner();
  const { showError } = errors;
  const { value: data, reload } = useLoad(loadWorkspace, errors);
  const { value: tenant } = useLoad(loadTenant, QUIET_REPORT);
  const calendar = useMemo(() => tenantBusinessCalendar(tenant ?? null), [tenant]);
  const { busy, done, run } = useWrite(errors, reload);
  const [tab, setTab] = useState<'active' | 'completed'>('active');
  const [openForm, setOpenForm] = useState<{ workOrderId: string; kind: FormKind } | undefined>();
  const [texts, setTexts] = useState<Map<string, string>>(new Map());
  const [uploads, setUploads] = useState<UploadItem[]>([]);
  const [uploadingOrder, setUploadingOrder] = useState<string | undefined>();

  const today = useAgencyToday();
  const active = useMemo(() => (data ? activeAssignments(data.workOrders, data.scope) : []), [data]);
  const completed = useMemo(() => (data ? completedAssignments(data.workOrders, data.scope) : []), [data]);

  const move = (order: Assignment, to: TransitionTarget, members: TransitionMembers = {}) => {
    const plan = planTransition(order, to, members);
    if (!plan.ok) {
      showError(new UserFacingError(plan.reason), order.id);
      return;
    }
    // said beside the card, or over the list once a returned or sent-back card has left it
    const doneText = data === undefined ? undefined : transitionDoneText(heading(order, data), to, members);
    void run(
      async () => {
        await sendTransition(plan.call);
        setOpenForm(undefined);
      },
      { at: order.id, ...(doneText !== undefined && { doneText }) },
    );
  };

  const patchUpload = (id: string, patch: Partial<UploadItem>) => setUploads((items) => items.map((u) => (u.id === id ? { ...u, ...patch } : u)));

  const uploadFiles = useCallback(
    async (order: Assignment, files: readonly File[]) => {
      if (files.length === 0 || !acceptsUploads(order.status, busy || uploadingOrder !== undefined)) return;
      const now = Date.now();
      const items: UploadItem[] = files.map((f, i) => ({
        id: uploadItemId(order.id, now, i),
        workOrderId: order.id,
        name: f.name,
        size: f.size,
        loaded: 0,
        ...(f.size > 0 ? { total: f.size } : {}),
        status: 'uploading',
      }));
      setUploads((u) => [...u, ...items]);
      setUploadingOrder(order.id);
      let failed = false;
      for (const [i, file] of files.entries()) {
        const item = items[i] as UploadItem;
        try {
          await runPresignedUpload(
            {
              target: { kind: 'department', requestId: order.requestId, workOrderId: order.id },
              name: file.name,
              ...(file.type ? { contentType: file.type } : {}),
              body: file,
            },
            {
              onProgress: (p) => patchUpload(item.id, { loaded: p.loaded, ...(p.total !== undefined && p.total > 0 ? { total: p.total } : {}) }),
            },
          );
          patchUpload(item.id, { status: 'done', loaded: file.size, ...(file.size > 0 ? { total: file.size } : {}) });
        } catch (failure) {
          failed = true;
          patchUpload(item.id, { status: 'failed', error: friendlyError(failure) });
        }
      }
      setUploadingOrder(undefined);
      await reload();
      if (failed) showError(new UserFacingError(FAILED_BATCH), order.id);
    },
    [busy, uploadingOrder, reload, showError],
  );

  const setText = (workOrderId: string, text: string) => setTexts((t) => new Map(t).set(workOrderId, text));
  // an action's result and refusal show in its card while the card is on the active list
  const cardShown = (at: string | undefined) => tab === 'active' && at !== undefined && active.some((o) => o.id === at);
  const placed = errors.placedIn(cardShown);

  return (
    <div className="respond-page stack">
      <StepHeader
        kicker="Respond"
        title="My assignments"
        lede={
          <>
            Everything sent to your department, soonest due date first.{' '}
            <InfoTip label="About your assignments">
              You handle your department's part. You can also see what other departments are returning, so the town answers with one voice.
            </InfoTip>
          </>
        }
      />
      {data && data.scope.length === 0 && <p className="muted">You don't have a department set, so you're seeing every department's assignments.</p>}
      <div role="tablist" aria-label="Assignments view" className="tabs">
        <button type="button" role="tab" id="tab-active" aria-selected={tab === 'active'} aria-controls="panel-assignments" onClick={() => setTab('active')}>
          Active
        </button>
        <button
          type="button"
          role="tab"
          id="tab-completed"
          aria-selected={tab === 'completed'}
          aria-controls="panel-assignments"
          onClick={() => setTab('completed')}
        >
          Completed{completed.length > 0 ? ` (${completed.length})` : ''}
        </button>
      </div>
      <div role="tabpanel" id="panel-assignments" aria-labelledby={tab === 'active' ? 'tab-active' : 'tab-completed'} className="stack">
        <ErrorBanner text={placed.screenText} title="Something went wrong" />
        <DoneBanner done={cardShown(done?.at) ? null : done} />
        {data &&
          tab === 'active' &&
          (active.length === 0 ? (
            <EmptyState title="You're all caught up — nothing assigned right now." />
          ) : (
            active.map((order) => (
              <ActiveCard
                key={order.id}
                order={order}
                data={data}
                calendar={calendar}
                today={today}
                busy={busy || uploadingOrder !== undefined}
                uploading={uploadingOrder === order.id}
                uploads={uploads.filter((u) => u.workOrderId === order.id)}
                form={openForm?.workOrderId === order.id ? openForm.kind : undefined}
                text={texts.get(order.id) ?? ''}
                onText={(t) => setText(order.id, t)}
                onOpenForm={(kind) => setOpenForm(kind === undefined ? undefined : { workOrderId: order.id, kind })}
                onMove={(to, members) => move(order, to, members)}
                onFiles={(files) => void uploadFiles(order, files)}
                onClearUploads={() => setUploads((u) => u.filter((x) => x.workOrderId !== order.id || x.status === 'uploading'))}
                onReload={() => void reload()}
                onFlagError={(message) => showError(new UserFacingError(message), order.id)}
                errorText={placed.textAt(order.id)}
                done={done?.at === order.id ? done : null}
              />
            ))
          ))}
        {data &&
          tab === 'completed' &&
          (completed.length === 0 ? (
            <EmptyState title="Nothing here yet — your completed assignments will appear once you return or close them." />
          ) : (
            completed.map((order) => <CompletedCard key={order.id} order={order} data={data} />)
          ))}
      </div>
    </div>
  );
}

// the tenant read only feeds the lights: a failure leaves them neutral

function heading(order: Assignment, data: WorkspaceData): string {
  const request = data.requests.get(order.requestId);
  const dept = (order.deptId && data.departments.get(order.deptId)) || order.deptId || '—';
  return `${request?.displayId || order.requestId} · ${dept}`;
}

interface ActiveCardProps {
  order: Assignment;
  data: WorkspaceData;
  calendar: BusinessCalendar;
  today: string;
  busy: boolean;
  uploading: boolean;
  uploads: UploadItem[];
  form: FormKind | undefined;
  text: string;
  onText: (text: string) => void;
  onOpenForm: (kind: FormKind | undefined) => void;
  onMove: (to: TransitionTarget, members?: TransitionMembers) => void;
  onFiles: (files: File[]) => void;
  onClearUploads: () => void;
  onReload: () => void;
  onFlagError: (message: string) => void;
  /** A refusal of something done on this card, and the result of the last move made on it. */
  errorText: string | null;
  done: { text: string } | null;
}

const FORMS: Readonly<
  Record<FormKind, { label: string; tip: string; tipLabel: string; citation?: string; placeholder: string; confirm: string; waits: string }>
> = {
  records: {
    label: "Confirm you've provided all your records",
    tipLabel: "What 'all my records' means",
    tip: "Confirm every responsive record your department located has been attached above. The records officer takes this as your department's complete response — you can note a record count or anything they should know.",
    placeholder: 'e.g. All 12 responsive emails and the permit file are attached.',
    confirm: 'Confirm: these are all my records',
    waits: 'return your records',
  },
  'no-records': {
    label: 'Where did you look for these records?',
    tipLabel: 'Why we ask where you looked',
    citation: 'POL §89(3)',
    tip: "What you write here backs the records officer's sworn statement to the requester that a thorough search was done.",
    placeholder: 'Systems, files, and date ranges you searched…',
    confirm: 'Confirm: no matching records found',
    waits: 'confirm that no records were found',
  },
  'send-back': {
    label: "Why isn't this for your department?",
    tipLabel: 'What happens when you send this back',
    tip: "The records officer will send it to the right department. The town's deadline for the request keeps running.",
    placeholder: 'e.g. These records belong to Public Works…',
    confirm: 'Send back to the records officer',
    waits: 'send this back',
  },
};

function ActiveCard(props: ActiveCardProps) {
  const { order, data, calendar, today, busy, uploading, uploads, form, text } = props;
  const request = data.requests.get(order.requestId);
  const files = data.files.filter((f) => f.workOrderId === order.id);
  const hasFiles = countedFiles(data.files, order.id).length > 0;
  const legal = legalDeadline(request);
  const legalLight = lightOf(calendar, legal, today);
  const internalLight = lightOf(calendar, order.internalDue, today);
  const wanted = parseReturnSpec(order.returnSpecJson);
  const instructions = order.returnSpecInstructions || wanted.instructions;
  const hasSpec =
    Boolean(instructions) ||
    wanted.recordTypes.length > 0 ||
    wanted.formats.length > 0 ||
    Boolean(wanted.exclusions) ||
    Boolean(wanted.dateRange.from || wanted.dateRange.to);
  const inProgress = order.status === 'in_progress';
  const others = otherDepartments(data.workOrders, order);
  const [over, setOver] = useState(false);
  // a form closed without a move gives focus back to the button that opened it
  const actions = useRef<HTMLDivElement>(null);
  const openedForm = useRef(form);
  useEffect(() => {
    const was = openedForm.current;
    openedForm.current = form;
    if (form === undefined && was !== undefined && focusIsLost()) actions.current?.querySelector<HTMLElement>(`[data-form="${was}"]`)?.focus();
  }, [form]);

  const drop = (e: DragEvent<HTMLElement>) => {
    e.preventDefault();
    e.stopPropagation();
    setOver(false);
    if (!inProgress || busy) return;
    props.onFiles(Array.from(e.dataTransfer.files));
  };

  const confirm = () => {
    const t = text.trim();
    if (form === 'records') props.onMove('returned', { noResponsiveRecords: false, recordsProvidedAttestation: t });
    else if (form === 'no-records') props.onMove('returned', { noResponsiveRecords: true, whereSearchedAttestation: t });
    else if (form === 'send-back') props.onMove('bounced', { bounceReason: t });
  };

  const actionButton = (action: ReturnType<typeof cardActions>[number]) => {
    switch (action) {
      case 'acknowledge':
        return (
          <button key={action} type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => props.onMove('acknowledged')}>
            Acknowledge
          </button>
        );
      case 'start':
        return (
          <button key={action} type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => props.onMove('in_progress')}>
            Start work
          </button>
        );
      case 'records':
        return (
          <button key={action} type="button" className="btn btn-primary btn-sm" data-form="records" disabled={busy} onClick={() => props.onOpenForm('records')}>
            These are all my records
          </button>
        );
      case 'no-records':
        return (
          <button key={action} type="button" className="btn btn-sm" data-form="no-records" disabled={busy} onClick={() => props.onOpenForm('no-records')}>
            We don't have these records
          </button>
        );
      case 'send-back':
        return (
          <button
            key={action}
            type="button"
            className="btn btn-sm btn-quiet"
            data-form="send-back"
            disabled={busy}
            onClick={() => props.onOpenForm('send-back')}
          >
            This isn't for my department
          </button>
        );
    }
  };

  const f = form === undefined ? undefined : FORMS[form];
  return (
    <section
      className="card card-pad respond-card stack"
      aria-label={`Work order ${request?.displayId || order.requestId}`}
      // a file dropped beside the drop zone is not opened by the browser either
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => e.preventDefault()}
    >
      <header className="respond-card-head">
        <h2>{heading(order, data)}</h2>
        <StatusPill state="neutral" size="sm" label={responderStatusLabel(order.status)} />
      </header>
      <dl className="respond-dates">
        <div>
          <dt>
            Legal deadline{' '}
            <InfoTip label="What the legal deadline is" citation="POL §89">
              The date the agency must respond by under NY FOIL. It sits on the request itself and never moves because a department runs late — missing it is a
              statutory violation.
            </InfoTip>
          </dt>
          <dd>
            <span aria-label={`Legal deadline status: ${LIGHT_WORDS[legalLight]}`} role="img">
              <StatusPill state={legalLight} label={LIGHT_WORDS[legalLight]} />
            </span>{' '}
            <span className="mono">{legal ?? '—'}</span>
          </dd>
        </div>
        <div>
          <dt>
            Your internal target{' '}
            <InfoTip label="What the internal target is">
              The date your records officer wants your part back — set a few days before the legal deadline as a safety buffer. It is an internal goal, not the
              legal deadline.
            </InfoTip>
          </dt>
          <dd>
            <span aria-label={`Internal target status: ${LIGHT_WORDS[internalLight]}`} role="img">
              <StatusPill state={internalLight} size="sm" label={LIGHT_WORDS[internalLight]} />
            </span>{' '}
            <span className="mono">{order.internalDue ?? '—'}</span>
          </dd>
        </div>
      </dl>
      {request?.sourceText && <p className="respond-request-text">{request.sourceText}</p>}
      {hasSpec && (
        <div className="respond-wanted">
          <h3>What to return</h3>
          {instructions && <p>{instructions}</p>}
          {wanted.recordTypes.length > 0 && (
            <p>
              <strong>Record types:</strong> {wanted.recordTypes.join(', ')}
            </p>
          )}
          {(wanted.dateRange.from || wanted.dateRange.to) && (
            <p>
              <strong>Date range:</strong> {wanted.dateRange.from ?? '(any)'} — {wanted.dateRange.to ?? '(any)'}
            </p>
          )}
          {wanted.formats.length > 0 && (
            <p>
              <strong>Formats:</strong> {wanted.formats.join(', ')}
            </p>
          )}
          {wanted.exclusions && (
            <p>
              <strong>Exclude:</strong> {wanted.exclusions}
            </p>
          )}
        </div>
      )}
      {files.length > 0 && (
        <div>
          <h3>
            Attached records{' '}
            <InfoTip label="What these flags mean">
              Use these to mark a file for a closer look: PII for personal information, Legal to send it past counsel, Exempt if it likely can't be released.
              They're reminders only — they never block your work.
            </InfoTip>
          </h3>
          <ul className="respond-files">
            {files.map((file) => (
              <AttachedFile key={file.id} file={file} onReload={props.onReload} onFlagError={props.onFlagError} />
            ))}
          </ul>
        </div>
      )}
      {inProgress ? (
        <label
          className={over ? 'drop-zone is-over' : 'drop-zone'}
          onDragOver={(e) => {
            e.preventDefault();
            if (!busy) setOver(true);
          }}
          onDragLeave={() => setOver(false)}
          onDrop={drop}
        >
          <span>Attach records — drag files here or choose them. They land as pending review and are never requester-visible until cleared.</span>
          <input
            type="file"
            multiple
            disabled={busy}
            onChange={(e) => {
              const chosen = Array.from(e.target.files ?? []);
              e.target.value = '';
              props.onFiles(chosen);
            }}
          />
        </label>
      ) : (
        <p className="muted drop-zone-locked">
          Start work on this assignment to attach records.{' '}
          <InfoTip label="Why uploads are locked">
            Acknowledge the assignment, then choose Start work. Attaching records before work begins is blocked so the audit trail reads in order.
          </InfoTip>
        </p>
      )}
      {inProgress && <ExternalLinkForm requestId={order.requestId} onAdded={props.onReload} />}
      {uploads.length > 0 && (
        <div className="respond-uploads">
          <h3>Upload progress</h3>
          <ul>
            {uploads.map((u) => (
              <li key={u.id}>
                <span className="respond-upload-name">{u.name}</span>{' '}
                <span>{u.status === 'uploading' ? 'Uploading…' : u.status === 'done' ? 'Uploaded' : 'Failed'}</span>
                <ProgressBar
                  label={`${u.name} upload progress`}
                  tone={u.status === 'done' ? 'ok' : u.status === 'failed' ? 'over' : 'neutral'}
                  {...(u.total === undefined ? {} : { value: u.loaded, max: u.total })}
                />
                <span className="muted">{u.status === 'failed' ? u.error || 'Upload failed' : formatUploadProgress(u.loaded, u.total)}</span>
              </li>
            ))}
          </ul>
          {!uploading && (
            <button type="button" className="btn btn-sm btn-quiet" onClick={props.onClearUploads}>
              Clear
            </button>
          )}
        </div>
      )}
      {others.length > 0 && (
        <div className="respond-others">
          <h3>
            Other departments also working this request{' '}
            <InfoTip label="Why other departments are shown">
              This request was sent to more than one department. You see their progress so the town answers with one voice — but you only act on your own
              department's part.
            </InfoTip>
          </h3>
          <ul>
            {others.map((o) => (
              <li key={o.id}>
                {(o.deptId && data.departments.get(o.deptId)) || o.deptId} — {responderStatusLabel(o.status)}
              </li>
            ))}
          </ul>
        </div>
      )}
      <ErrorBanner text={props.errorText} title="Something went wrong" />
      <DoneBanner done={props.done} />
      {f === undefined ? (
        <div className="actions" ref={actions}>
          {cardActions(order.status, hasFiles).map(actionButton)}
        </div>
      ) : (
        <CardForm
          form={f}
          formId={`respond-form-${order.id}`}
          text={text}
          busy={busy}
          onText={props.onText}
          onConfirm={confirm}
          onCancel={() => props.onOpenForm(undefined)}
        />
      )}
    </section>
  );
}

/** The note a card's last step asks for; it takes focus when opened, and its button says what it waits for. */
function CardForm(props: {
  form: (typeof FORMS)[FormKind];
  formId: string;
  text: string;
  busy: boolean;
  onText: (text: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { form: f, formId, text, busy } = props;
  const ref = useFocusOnOpen<HTMLDivElement>();
  const empty = text.trim() === '';
  const waitsId = `${formId}-waits`;
  return (
    <div className="respond-form stack" ref={ref}>
      <FormField
        label={f.label}
        required
        tip={
          <InfoTip label={f.tipLabel} {...(f.citation ? { citation: f.citation } : {})}>
            {f.tip}
          </InfoTip>
        }
      >
        <textarea value={text} placeholder={f.placeholder} rows={3} required onChange={(e) => props.onText(e.target.value)} />
      </FormField>
      <div className="actions">
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={busy || empty}
          aria-describedby={empty ? waitsId : undefined}
          onClick={props.onConfirm}
        >
          {f.confirm}
        </button>
        <button type="button" className="btn btn-sm" disabled={busy} onClick={props.onCancel}>
          Cancel
        </button>
      </div>
      {empty && (
        <p id={waitsId} className="muted">
          Fill in “{f.label}” to {f.waits}.
        </p>
      )}
    </div>
  );
}

function AttachedFile({ file, onReload, onFlagError }: { file: AssignmentFile; onReload: () => void; onFlagError: (m: string) => void }) {
  // a discarded record has no bytes left to scan: no pill and no guidance for it
  const discarded = file.state === 'discarded';
  const scan = discarded ? undefined : scanPill(file.scanState);
  const guidance = discarded ? undefined : scanGuidance(file.scanState);
  return (
    <li className="respond-file">
      <span className="respond-file-name">{file.name}</span> <StatusPill state={fileStatePill(file.state)} size="sm" label={fileStateWords(file.state)} />
      {scan !== undefined && (
        <>
          {' '}
          <StatusPill state={scan} size="sm" label={scanStateLabel(file.scanState)} />
          {file.scanState === 'pending' && <span className="spinner" aria-hidden="true" />}
        </>
      )}{' '}
      <FileFlagChips file={file} canEdit={file.state === 'internal_pending_review'} showScan={false} onChanged={onReload} onError={onFlagError} />
      {guidance !== undefined && <p className="muted respond-scan-guidance">{guidance}</p>}
    </li>
  );
}

function CompletedCard({ order, data }: { order: Assignment; data: WorkspaceData }) {
  const request = data.requests.get(order.requestId);
  const files = data.files.filter((f) => f.workOrderId === order.id);
  const none = order.status === 'returned' && order.noResponsiveRecords === true;
  const provided = order.status === 'returned' && !none;
  return (
    <section className="card card-pad respond-card stack" aria-label={`Completed work order ${request?.displayId || order.requestId}`}>
      <header className="respond-card-head">
        <h2>{heading(order, data)}</h2>
        <StatusPill state="neutral" size="sm" label={responderStatusLabel(order.status)} />
      </header>
      <p>
        {outcomeLine(order.status)} · <span className="muted">{formatMoment(order.updatedAt)}</span>
      </p>
      {request?.sourceText && <p className="respond-request-text">{request.sourceText}</p>}
      {none && (
        <div>
          <p>
            <strong>Certified: no matching records found</strong>{' '}
            <InfoTip label="What this certification is" citation="POL §89(3)">
              You attested that a thorough search found no records. This backs the records officer's sworn statement to the requester.
            </InfoTip>
          </p>
          <p>
            <strong>Where you searched:</strong> {order.whereSearchedAttestation}
          </p>
        </div>
      )}
      {provided && (
        <div>
          <p>
            <strong>Branch complete — all records provided</strong>
          </p>
          <p>
            <strong>You confirmed:</strong> {order.recordsProvidedAttestation}
          </p>
        </div>
      )}
      {order.status === 'bounced' && (
        <div>
          <p>
            <strong>Why you sent this back</strong>
          </p>
          <p>{order.bounceReason}</p>
        </div>
      )}
      <div>
        <h3>Records you submitted</h3>
        {files.length > 0 ? (
          <ul className="respond-files">
            {files.map((file) => (
              <li key={file.id} className="respond-file">
                <span className="respond-file-name">{file.name}</span>{' '}
                <StatusPill state={fileStatePill(file.state)} size="sm" label={fileStateWords(file.state)} />
              </li>
            ))}
          </ul>
        ) : (
          !none && <p className="muted">No records were attached to this assignment.</p>
        )}
      </div>
    </section>
  );
}
