// The request page: one request's record, deadlines, departments, clock actions and
// audit trail, with the slots where the fee, release, letter and appeal panels sit.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link, useLocation, useNavigate, useParams } from 'react-router';
import { loadDepartmentNames, loadMemberDirectory } from '../data/directories';
import { QUIET_REPORT, useLoad, useWrite } from '../data/loadAndWrite';
import { DEFAULT_TIME_ZONE, invalidateTenantCache, tenantBusinessCalendar } from '../data/tenantCache';
import { deadlineLight, type DeadlineLight } from '../deadlines/calendar';
import type { Request, Tenant } from '../data/models.generated';
import { parseIntakeAnswers, parseIntakeFields, yesNo } from '../intake/intakeFields';
import {
  Banner,
  Breadcrumbs,
  DeadlineInstrument,
  DoneBanner,
  ErrorBanner,
  focusIsLost,
  InfoTip,
  PAGE_BAR_HEIGHT,
  ScrollTable,
  StatusPill,
  StepHeader,
  useErrorBanner,
  usePageTitle,
  useStickyBarHeight,
} from '../kit';
import { CALENDAR_CHANGED_TEXT, UserFacingError } from '../kit/errors';
import { actorLabel, auditEventLabel, channelLabel, requesterTypeLabel, requestStatusLabel, type MemberDirectory } from '../kit/labels';
import { litigationPacketFileName } from './courtPacket/packetFileName';
import { loadSessionClaims } from '../session/claims';
import { ClockDetailCard, ClockEventsCard, RecordClockEventForm, RoutingTreeCard } from './ClockPanels';
import { advanceInfo, buildRecordedEvent, clockLedgerRows, deadlineInForce, RECORD_EVENT_MENU, requestDue, type RecordEventType } from './clockView';
import { parseClockEvents, parseClockState, recordClockEvent, type ClockWriteContext } from './clockWrite';
import { IntakeOriginalCard } from './IntakeOriginalCard';
import type { RequestPanelProps } from './panelContract';
import { PANEL_SLOTS, PanelSlotSection } from './panelSlots';
import {
  deliveredToAfterLoad,
  keepShownSections,
  loadAgencyCalendar,
  loadRequestPage,
  NOT_FOUND_TEXT,
  roleGates,
  sectionLinks,
  setRequestHold,
  startAssembling,
  wallTime,
  type AuditEvent,
  type LoadedRequestPage,
} from './requestPageData';
import './requestPage.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

/** The page's confirmation prompt: a blocking yes/no question (a modal dialog in the shell). */
export function askToConfirm(text: string): Promise<boolean> {
  return Promise.resolve(window.confirm(text));
}

/** Opens every collapsed section around the hash's element, then scrolls to it. */
export function scrollToHashTarget(hash: string): void {
  const id = decodeURIComponent(hash.replace(/^#/, ''));
  if (id === '') return;
  const target = document.getElementById(id);
  if (target === null) return;
  for (let el: HTMLElement | null = target; el !== null; el = el.parentElement) {
    if (el instanceof HTMLDetailsElement) el.open = true;
  }
  target.scrollIntoView({ behavior: 'smooth', block: 'start' });
}

const PREFILL_KEY = 'letterComposerPrefill';
const NOTHING_LOADED: LoadedRequestPage = {};
const NO_NAMES: ReadonlyMap<string, string> = new Map();
const NO_MEMBERS: MemberDirectory = new Map();
const NO_ROLES: readonly string[] = [];

/**
 * The read-out's word for a clock that has stopped: its light is neutral, which the
 * read-out would otherwise show as "On track" beside a due date that no longer runs.
 */
function stoppedClockWord(clockState: string | undefined): string | undefined {
  if (clockState === 'satisfied') return 'Answered in time';
  if (clockState === 'terminal-withdrawn') return 'Withdrawn';
  return undefined;
}

function prefillFromState(state: unknown): unknown {
  if (typeof state !== 'object' || state === null || !(PREFILL_KEY in state)) return undefined;
  // the whole state: the letter panel reads its prefill entry and checks its shape
  return (state as Record<string, unknown>)[PREFILL_KEY] === undefined ? undefined : state;
}

function Collapsible({ id, label, hint, children }: { id: string; label: string; hint: string; children: ReactNode }) {
  // uncontrolled, so opening it for an anchor survives the page's re-renders
  return (
    <details className="card rd-section rd-collapsible" id={id}>
      <summary>
        <span className="rd-collapsible-label">{label}</span> <span className="muted">{hint}</span>
      </summary>
      <div className="card-pad">{children}</div>
    </details>
  );
}

function LegalHoldBanner({ request, mayHold, busy, onToggle }: { request: Request; mayHold: boolean; busy: boolean; onToggle: () => void }) {
  const held = request.legalHold === true;
  if (!held && !mayHold) return null;
  const button = mayHold ? (
    <button type="button" className="btn btn-sm" disabled={busy} onClick={onToggle}>
      {held ? 'Lift hold' : 'Place legal hold'}
    </button>
  ) : undefined;
  return held ? (
    <Banner tone="over" actions={button} className="rd-hold">
      <strong>On legal hold</strong> — files for this request can't be deleted or auto-cleaned while the hold is in place. Lifting the hold is recorded in the
      activity history.
    </Banner>
  ) : (
    <Banner tone="info" actions={button} className="rd-hold" live={false}>
      No legal hold on this request — files follow your normal retention schedule.
    </Banner>
  );
}

function ActivityHistoryCard({ events, zone, directory }: { events: readonly AuditEvent[]; zone: string | undefined; directory: MemberDirectory }) {
  if (events.length === 0) return <p className="muted">Nothing recorded yet — file and clock actions appear here as they happen.</p>;
  return (
    <ScrollTable label="Activity history">
      <table className="ledger">
        <thead>
          <tr>
            <th scope="col">When</th>
            <th scope="col">What happened</th>
            <th scope="col">Who</th>
          </tr>
        </thead>
        <tbody>
          {events.map((e) => (
            <tr key={e.id}>
              <td className="mono">{wallTime(e.occurredAt, zone)}</td>
              <td>{auditEventLabel(e.type ?? '')}</td>
              <td title={e.actor ?? ''}>{actorLabel(e.actor, directory)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </ScrollTable>
  );
}

function SubmissionDetails({ request, tenant }: { request: Request; tenant: Tenant | null }) {
  const answers = parseIntakeAnswers(request.customFieldsJson);
  const rows: [label: string, value: string][] = [];
  const shown = new Set<string>();
  for (const field of parseIntakeFields(tenant?.intakeFieldsJson)) {
    const value = answers.get(field.key);
    if (value === undefined || value === '') continue;
    rows.push([field.label, yesNo(value)]);
    shown.add(field.key);
  }
  for (const [key, value] of answers) if (!shown.has(key)) rows.push([key, yesNo(value)]);
  return (
    <section className="card card-pad rd-section rd-submission" aria-label="Request text">
      <p className="rd-source-text">{request.sourceText}</p>
      {rows.length > 0 && (
        <table className="ledger">
          <caption>Submission details</caption>
          <tbody>
            {rows.map(([label, value]) => (
              <tr key={label}>
                <th scope="row">{label}</th>
                <td>{value}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

// the places on the page a write's refusal is shown at, beside what was pressed
const PLACE_HOLD = 'rd-hold';
const PLACE_TREE = 'rd-tree';
const PLACE_RECORD = 'rd-record';
const PLACE_PACKET = 'rd-packet';
const PLACE_INTAKE = 'rd-intake';

export function RequestPage() {
  const { id = '' } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const errors = useErrorBanner();
  const { banner, showError, textAt } = errors;
  const loadPage = useCallback(() => loadRequestPage(id), [id]);
  const { value: loaded, reload } = useLoad(loadPage, errors, { failureOf: (r) => r.error, keep: keepShownSections });
  const page = loaded?.loaded ?? NOTHING_LOADED;
  const notFound = loaded?.notFound ?? false;
  // A panel's failed write reloads too before its error shows; the frame's own writes
  // (hold, advance) only show the failure.
  const { busy, done, run } = useWrite(errors, reload);
  // building the packet reads and writes nothing of the page's, so it has a flag of its own
  const packet = useWrite(errors);
  const runWrite = useCallback((write: () => Promise<void>) => run(write, { reloadAfterFailure: true }), [run]);
  // each panel's writes say their refusal in that panel
  const slotWrites = useMemo(
    () => new Map(PANEL_SLOTS.map((p) => [p.anchor, (write: () => Promise<void>) => run(write, { reloadAfterFailure: true, at: p.anchor })] as const)),
    [run],
  );
  // the clock is counted on the agency's calendar and zone: until both are read, and
  // after a failed read, the page shows dates but records none
  const agency = useLoad(loadAgencyCalendar, QUIET_REPORT);
  const tenant = agency.value?.tenant ?? null;
  const zone = agency.value?.zone;
  const reloadAgency = agency.reload;
  const calendarRead = agency.value !== undefined ? 'ready' : agency.failed ? 'failed' : 'loading';
  // each of these only improves the page; a failure leaves its default
  const departments = useLoad(loadDepartmentNames, QUIET_REPORT).value ?? NO_NAMES;
  const directory = useLoad(loadMemberDirectory, QUIET_REPORT).value ?? NO_MEMBERS;
  const roles = useLoad(loadSessionClaims, QUIET_REPORT).value?.roles ?? NO_ROLES;
  const [picked, setPicked] = useState<RecordEventType | null>(null);
  const [form, setForm] = useState({ eventDate: '', extraDate: '', reason: '' });
  const sectionBarRef = useStickyBarHeight(PAGE_BAR_HEIGHT);
  const [release, setRelease] = useState({ deliveredTo: '', edited: false });

  // The record form replaces the menu button that opened it, and the menu comes back in
  // its place: focus follows to the form's first field, or back to that button on Cancel.
  // After a save the result message has taken focus already.
  const lastPicked = useRef<RecordEventType | null>(null);
  useEffect(() => {
    const was = lastPicked.current;
    lastPicked.current = picked;
    if (!focusIsLost()) return;
    const section = document.getElementById('rd-record');
    if (picked !== null) section?.querySelector<HTMLElement>('form input')?.focus();
    else if (was !== null) section?.querySelectorAll<HTMLElement>('.rd-record-menu button')[RECORD_EVENT_MENU.findIndex((m) => m.type === was)]?.focus();
  }, [picked]);

  // the letter prefill is taken once from the navigation state and cleared from the entry
  const prefill = useRef<unknown>(prefillFromState(location.state));
  const prefillScrolled = useRef(false);
  useEffect(() => {
    if (prefillFromState(location.state) !== undefined) {
      void navigate({ pathname: location.pathname, search: location.search, hash: location.hash }, { replace: true, state: null });
    }
  }, [location, navigate]);

  const request = page.request;
  const loadedOnce = request !== undefined;
  // each load puts the requester's e-mail into the release address while it is empty
  useEffect(() => {
    if (request === undefined) return;
    setRelease((r) => ({ ...r, deliveredTo: deliveredToAfterLoad(r.deliveredTo, request) }));
  }, [request]);
  usePageTitle(request === undefined ? 'Request' : `Request ${request.displayId ?? request.id}`);
  useEffect(() => {
    if (!loadedOnce) return;
    if (prefill.current !== undefined && !prefillScrolled.current) {
      prefillScrolled.current = true;
      document.getElementById('rd-letter')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
      return;
    }
    scrollToHashTarget(location.hash);
  }, [loadedOnce, location.hash]);
  useEffect(() => {
    const onHash = () => scrollToHashTarget(window.location.hash);
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);

  const calendar = useMemo(() => tenantBusinessCalendar(tenant), [tenant]);
  const today = useAgencyToday();
  const gates = roleGates(roles);
  const clockState = parseClockState(request?.clockStateJson);
  const clockEvents = parseClockEvents(request?.clockEventsJson);
  const due = requestDue(clockState);
  const light: DeadlineLight = deadlineLight(calendar, due, today, clockState?.clockState ?? 'running');
  const inForce = deadlineInForce(clockState);
  // an open appeal's clock runs on its own, whatever the request's clock did
  const inForceLight: DeadlineLight = inForce.appeal ? deadlineLight(calendar, inForce.due, today) : light;
  const clockContext = calendarRead === 'ready' ? { calendar, timeZone: zone ?? DEFAULT_TIME_ZONE } : undefined;

  if (request === undefined) {
    return (
      <div className="rd-page">
        <StepHeader title="Request" />
        {notFound ? <Banner tone="over">{NOT_FOUND_TEXT}</Banner> : banner}
      </div>
    );
  }

  const displayId = request.displayId ?? request.id;
  const held = request.legalHold === true;

  const toggleHold = async () => {
    const text = held
      ? `Lift the legal hold from ${displayId}? Files will follow your normal retention schedule again. This is recorded in the activity history.`
      : `Place a legal hold on ${displayId}? Files for this request won't be deleted while the hold is on. This is recorded in the activity history.`;
    if (!(await askToConfirm(text))) return;
    await run(() => setRequestHold(request.id, !held), { at: PLACE_HOLD });
  };

  const workOrders = page.workOrders ?? [];
  const advance = advanceInfo(
    request.status,
    workOrders.map((w) => w.status),
  );
  const onAdvance = async () => {
    if (request.status !== 'routed') return;
    const text = `Every department has returned its records for ${displayId}. Start preparing the release, so review and redaction can begin? This is recorded in the activity history.`;
    if (!(await askToConfirm(text))) return;
    await run(
      () => startAssembling(request.id),
      // the button goes with the move: its result is said, and takes the focus the button had
      { at: PLACE_TREE, doneText: `${displayId} is now ${requestStatusLabel('assembling')}: its files can be reviewed and blacked out.` },
    );
  };

  const intakeWrite = (write: () => Promise<void>) => run(write, { reloadAfterFailure: true, at: PLACE_INTAKE });

  const onPick = (type: RecordEventType) => {
    setPicked(type);
    setForm({ eventDate: today, extraDate: '', reason: '' });
  };
  // A refused clock write may have met a calendar an administrator changed meanwhile (the
  // service then recomputed the stored clock too): the agency's calendar is read again, so
  // that one more Save counts on it, and the refusal says so when it moved.
  const calendarMovedSince = async (context: ClockWriteContext): Promise<boolean> => {
    invalidateTenantCache();
    const { tenant: t, zone: z } = await loadAgencyCalendar();
    // the page takes the read just made from the cache
    await reloadAgency();
    return z !== context.timeZone || JSON.stringify(tenantBusinessCalendar(t)) !== JSON.stringify(context.calendar);
  };
  const onRecord = async () => {
    if (picked === null || clockContext === undefined) return;
    let event;
    try {
      event = buildRecordedEvent(picked, form.eventDate, form.extraDate, form.reason);
    } catch (failure) {
      showError(failure, PLACE_RECORD);
      return;
    }
    const label = RECORD_EVENT_MENU.find((m) => m.type === picked)?.label ?? '';
    const record = async () => {
      try {
        await recordClockEvent(request, event, clockContext);
      } catch (failure) {
        if (await calendarMovedSince(clockContext).catch(() => false)) throw new UserFacingError(CALENDAR_CHANGED_TEXT);
        throw failure;
      }
    };
    const saved = await run(record, {
      reloadAfterFailure: true,
      doneText: `Recorded: ${label}. Every date was recalculated.`,
      at: PLACE_RECORD,
    });
    if (saved) {
      setPicked(null);
      setForm((f) => ({ ...f, extraDate: '', reason: '' }));
    }
  };

  // the builder and its font are a chunk of their own, read on the first packet
  const onPacket = () =>
    packet.run(
      async () => {
        const { downloadLitigationPacket } = await import('./courtPacket/packetDownload');
        await downloadLitigationPacket({
          request,
          workOrders,
          releases: page.releases ?? [],
          departmentNames: departments,
          members: directory,
          tenant,
          zone,
        });
      },
      {
        at: PLACE_PACKET,
        doneText: `The court record packet for ${displayId} was saved as ${litigationPacketFileName(displayId)}, in your downloads folder or where you chose to save it.`,
      },
    );

  const panelProps: RequestPanelProps = {
    request,
    loaded: page,
    clockState,
    tenant,
    calendar,
    clock: clockContext,
    today,
    gates,
    busy,
    runWrite,
    letterPrefill: prefill.current,
    reload,
    zoneTime: (instant) => wallTime(instant, zone),
    release: { ...release, edit: (value) => setRelease({ deliveredTo: value, edited: true }) },
  };
  const slot = (anchor: string) => {
    const s = PANEL_SLOTS.find((p) => p.anchor === anchor);
    return s === undefined ? null : (
      <PanelSlotSection slot={s} props={{ ...panelProps, runWrite: slotWrites.get(s.anchor) ?? runWrite }} error={textAt(s.anchor)} />
    );
  };

  return (
    <div className="rd-page">
      <header className="rd-header">
        <Breadcrumbs items={[{ label: 'All requests', to: '/log' }, { label: displayId }]} />
        <div className="rd-title-row">
          <h1 className="step-title">{displayId}</h1>
          <Link to={`/requests/${request.id}/timeline`}>timeline</Link>
          {gates.mayExportPacket && (
            <span className="rd-packet">
              <button type="button" className="btn btn-sm" disabled={packet.busy} onClick={() => void onPacket()}>
                {packet.busy ? 'Preparing…' : 'Lawsuit / court record packet'}
              </button>{' '}
              <InfoTip label="What the court record packet contains" citation="Article 78">
                One PDF with the full record for this request — the request itself, responses, what was released or withheld, appeals and their decisions,
                letters, releases, and the complete activity history. Used if the matter goes to court.
              </InfoTip>
            </span>
          )}
          <StatusPill state={light} label={LIGHT_WORDS[light]} />
        </div>
        <ErrorBanner text={textAt(PLACE_PACKET)} />
        <DoneBanner done={packet.done} />
        <p className="rd-summary">
          {request.requesterName ? (
            request.requesterId ? (
              <Link to={`/requesters/${request.requesterId}`}>{request.requesterName}</Link>
            ) : (
              request.requesterName
            )
          ) : (
            '—'
          )}
          {' · '}
          {requesterTypeLabel(request.requesterType)}
          {' · '}
          {channelLabel(request.channel)}
          {' · '}
          {requestStatusLabel(request.status)}
        </p>
      </header>
      <ErrorBanner text={textAt(undefined)} />
      <LegalHoldBanner request={request} mayHold={gates.mayHold} busy={busy} onToggle={() => void toggleHold()} />
      <ErrorBanner text={textAt(PLACE_HOLD)} />
      <nav className="rd-section-bar" aria-label="Sections" ref={sectionBarRef}>
        {sectionLinks(workOrders.length, gates).map((l) => (
          <Link key={l.anchor} to={{ hash: l.anchor }}>
            {l.text}
          </Link>
        ))}
      </nav>
      <SubmissionDetails request={request} tenant={tenant} />
      <IntakeOriginalCard originals={page.intakeOriginals ?? []} mayReview={gates.mayReviewIntakeOriginal} busy={busy} runWrite={intakeWrite} />
      <ErrorBanner text={textAt(PLACE_INTAKE)} />
      <section className="rd-section" id="rd-deadline" aria-label="Deadline">
        <DeadlineInstrument
          state={inForceLight === 'neutral' ? 'ok' : inForceLight}
          stateWord={inForce.due === undefined ? 'None' : inForce.appeal ? undefined : stoppedClockWord(clockState?.clockState)}
          big={inForce.due ?? 'No deadline set'}
          dueDate={inForce.label}
        />
      </section>
      <RoutingTreeCard
        request={request}
        workOrders={workOrders}
        departmentNames={departments}
        due={due}
        light={light}
        calendar={calendar}
        today={today}
        advance={{ ...advance, mayAdvance: gates.mayAdvance, busy, onAdvance: () => void onAdvance() }}
      />
      <ErrorBanner text={textAt(PLACE_TREE)} />
      <Collapsible id="rd-clock-detail" label="How each deadline was calculated" hint="The dates above, with the rules behind them">
        <ClockDetailCard rows={clockLedgerRows(clockState)} state={clockState} today={today} />
      </Collapsible>
      <ClockEventsCard events={clockEvents} />
      <Collapsible id="rd-audit" label="Activity history" hint="Every recorded action on this request">
        <ActivityHistoryCard events={page.events ?? []} zone={zone} directory={directory} />
      </Collapsible>
      {slot('rd-fees')}
      {slot('rd-release')}
      {gates.maySendLetters && slot('rd-letter')}
      {slot('rd-appeal')}
      <DoneBanner done={done} />
      {gates.mayRecordEvents && (
        <RecordClockEventForm
          picked={picked}
          eventDate={form.eventDate}
          extraDate={form.extraDate}
          reason={form.reason}
          busy={busy}
          onPick={onPick}
          onChange={(change) => setForm((f) => ({ ...f, ...change }))}
          onCancel={() => {
            setPicked(null);
            setForm((f) => ({ ...f, extraDate: '', reason: '' }));
          }}
          onRecord={() => void onRecord()}
          calendar={calendarRead}
        />
      )}
      <ErrorBanner text={textAt(PLACE_RECORD)} />
    </div>
  );
}
