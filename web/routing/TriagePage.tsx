// Triage: the requests still waiting for their departments, most urgent first, and the
// routing of one of them by hand or by the AI, with its less-certain guesses to decide.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useLoad, useWrite } from '../data/loadAndWrite';
import { deadlineLight } from '../deadlines';
import {
  Banner,
  DoneBanner,
  EmptyState,
  ErrorBanner,
  FormField,
  InfoTip,
  ModalDialog,
  ReadOnlyNotice,
  ScrollTable,
  SpacerRow,
  StatusPill,
  StepHeader,
  useErrorBanner,
  useRowWindow,
} from '../kit';
import { countOf, REQUEST_STATUS_LABELS } from '../kit/labels';
import { sessionTenantId } from '../session/sessionTenant';
import { useCapabilities } from '../session/useCapabilities';
import {
  AUTO_ROUTE_UNDO_MS,
  autoRouteMiss,
  autoRouteNotice,
  confidencePercent,
  departmentsWithActiveOrders,
  hintTipText,
  inventoryHints,
  isNoticeVisible,
  planRouting,
  requestParagraphs,
  requestDueDate,
  triageQueue,
  type AutoRouteNotice,
  type RoutingSuggestion,
  type TriageRow,
} from './triage';
import {
  acceptSuggestion,
  dismissSuggestion,
  EMPTY_RETURN_FORM,
  loadTriage,
  requestAutoRoute,
  routeManually,
  routingOutcomeText,
  routingRefusal,
  undoAutoRoute,
  type ReturnForm,
  type RoutingOutcome,
} from './triageData';
import { UserFacingError } from '../kit/errors';
import './triage.css';
import { LIGHT_WORDS } from '../deadlines/lightWords';
import { useAgencyToday } from '../data/useAgencyToday';

function stageLabel(status: string): string {
  return status === 'intake' || status === 'routed' ? (REQUEST_STATUS_LABELS[status] ?? '—') : '—';
}

function branches(statuses: readonly (string | undefined)[]): string {
  if (statuses.length === 0) return '—';
  return `${statuses.filter((s) => s === 'returned').length} of ${statuses.length}`;
}

/** Where the routing panel's writes say how they went (see `placeShown`). */
const ROUTE_PANEL = 'route';

export function TriagePage() {
  const errors = useErrorBanner();
  const { showError } = errors;
  const { value: data, reload } = useLoad(loadTriage, errors);
  const { busy, done, run } = useWrite(errors, reload);
  const [selectedId, setSelectedId] = useState<string | undefined>();
  const [ticked, setTicked] = useState<string[]>([]);
  const [forms, setForms] = useState<Map<string, ReturnForm>>(new Map());
  const [confirming, setConfirming] = useState(false);
  const [notice, setNotice] = useState<AutoRouteNotice | undefined>();
  const [deciding, setDeciding] = useState<string | undefined>();
  const [now, setNow] = useState(() => Date.now());
  // the page opens for every staff user by address; only the routers are offered its writes
  const capabilities = useCapabilities();
  const mayRoute = capabilities?.canRoute === true;

  // the notice closes by itself when its undo window ends
  useEffect(() => {
    if (notice === undefined) return;
    const left = notice.routedAt + AUTO_ROUTE_UNDO_MS - Date.now();
    const timer = window.setTimeout(() => setNow(Date.now()), Math.max(0, left));
    return () => window.clearTimeout(timer);
  }, [notice]);

  const queue = useMemo(() => (data ? triageQueue(data.requests, data.workOrders) : []), [data]);
  const selected = queue.find((r) => r.id === selectedId);
  // only the rows in view are drawn; the rest are spacer height
  const queueWindow = useRowWindow(queue.length, (i) => queue[i]?.id ?? i);
  const today = useAgencyToday();
  const deptName = (id: string) => data?.departments.find((d) => d.id === id)?.name || id;
  const hints = useMemo(() => (selected && data ? inventoryHints(selected.sourceText, data.records) : new Map<string, string[]>()), [selected, data]);
  const plan = useMemo(() => (selected && data ? planRouting(selected, ticked, data.calendar, data.workOrders) : []), [selected, data, ticked]);
  const busyDepts = useMemo(() => (selected && data ? departmentsWithActiveOrders(selected.id, data.workOrders) : new Set<string>()), [selected, data]);

  const clearSelection = useCallback(() => {
    setSelectedId(undefined);
    setTicked([]);
    setForms(new Map());
    setConfirming(false);
  }, []);

  const choose = (row: TriageRow) => {
    setSelectedId(row.id);
    setTicked([]);
    setForms(new Map());
    setConfirming(false);
  };

  const toggle = (deptId: string) => {
    setTicked((t) => (t.includes(deptId) ? t.filter((d) => d !== deptId) : [...t, deptId]));
  };

  const setForm = (deptId: string, patch: Partial<ReturnForm>) => {
    setForms((f) => new Map(f).set(deptId, { ...(f.get(deptId) ?? EMPTY_RETURN_FORM), ...patch }));
  };

  const askToSend = () => {
    if (!selected) return;
    const refusal = routingRefusal(selected.status);
    if (refusal !== undefined) {
      showError(new UserFacingError(refusal), ROUTE_PANEL);
      return;
    }
    setConfirming(true);
  };

  const confirm = async () => {
    if (!selected || !data) return;
    setConfirming(false);
    const row = selected;
    let outcome: RoutingOutcome = { sent: [], alreadySent: [] };
    // a part-way failure reloads the queue and keeps the selection, ticks and forms, so a
    // retry sends only the departments not routed yet
    await run(
      async () => {
        outcome = await routeManually({ row, plan, forms, suggestions: data.suggestions, tenantId: await sessionTenantId(), alreadyRouted: busyDepts });
        clearSelection();
      },
      { reloadAfterFailure: true, doneText: () => routingOutcomeText(row.displayId, outcome, deptName), at: ROUTE_PANEL },
    );
  };

  const autoRoute = async () => {
    if (!selected) return;
    const requestId = selected.id;
    let said: string | undefined;
    await run(
      async () => {
        const answer = await requestAutoRoute(requestId);
        const at = Date.now();
        setNow(at);
        setNotice(autoRouteNotice(requestId, answer, at));
        if (answer.routed.length > 0) clearSelection();
        said = autoRouteMiss(answer);
      },
      // what routed shows in the notice; an answer that routed nothing is said here
      { at: ROUTE_PANEL, doneText: () => said },
    );
  };

  const undo = async () => {
    if (!notice || notice.routedByEventId === '') return;
    const { requestId, routedByEventId } = notice;
    if (await run(() => undoAutoRoute(requestId, routedByEventId))) setNotice(undefined);
  };

  const decide = async (s: RoutingSuggestion, action: 'accept' | 'dismiss') => {
    if (!data) return;
    const row = queue.find((r) => r.id === s.requestId);
    const label = row?.displayId ?? s.requestId;
    setDeciding(s.suggestionId);
    let outcome: RoutingOutcome = { sent: [s.deptId], alreadySent: [] };
    try {
      await run(
        async () => {
          if (action === 'dismiss') await dismissSuggestion(s);
          else if (row) outcome = await acceptSuggestion(s, row, data.calendar, data.workOrders, await sessionTenantId());
        },
        {
          doneText: () =>
            action === 'dismiss' ? `Dismissed the suggestion to send ${label} to ${deptName(s.deptId)}.` : routingOutcomeText(label, outcome, deptName),
          at: s.suggestionId,
        },
      );
    } finally {
      setDeciding(undefined);
    }
  };

  const modify = (s: RoutingSuggestion) => {
    setSelectedId(s.requestId);
    setTicked([s.deptId]);
    setForms(new Map());
    setConfirming(false);
  };

  const visibleNotice = isNoticeVisible(notice, now) ? notice : undefined;
  // an action's refusal and result show where it was taken: the routing panel or the
  // suggestion, while still shown; a result whose panel or suggestion has gone shows over
  // the suggestions left, else over the queue, where the request now stands
  const placeShown = (at: string | undefined) =>
    at === ROUTE_PANEL ? selected !== undefined : at !== undefined && (data?.suggestions ?? []).some((s) => s.suggestionId === at);
  const placed = errors.placedIn(placeShown);
  const doneIn: 'screen' | 'place' | 'suggestions' | 'queue' | undefined =
    done === null
      ? undefined
      : done.at === undefined
        ? 'screen'
        : placeShown(done.at)
          ? 'place'
          : done.at !== ROUTE_PANEL && (data?.suggestions.length ?? 0) > 0
            ? 'suggestions'
            : 'queue';
  const doneAt = (where: typeof doneIn, at?: string) => (doneIn === where && (at === undefined || done?.at === at) ? done : null);
  const selectedGuesses = selected ? (data?.suggestions ?? []).filter((s) => s.requestId === selected.id) : [];

  return (
    <div className="triage-page stack">
      <StepHeader
        kicker="Route"
        title="Route to departments"
        lede={
          <>
            Send a request to the departments that hold the records.{' '}
            <InfoTip label="How routing affects the deadline">
              Each department gets its own to-do under the request. The legal deadline stays on the request itself — a department finishing late never changes
              it. Internal due dates default to a few business days before the legal deadline as a safety buffer.
            </InfoTip>
          </>
        }
      />
      {visibleNotice && (
        <Banner
          tone="ok"
          actions={
            <>
              {visibleNotice.routedByEventId !== '' && (
                <button type="button" className="btn btn-sm" disabled={busy} onClick={() => void undo()}>
                  Undo
                </button>
              )}
              <button type="button" className="btn btn-sm btn-quiet" aria-label="Dismiss automatic routing notice" onClick={() => setNotice(undefined)}>
                Dismiss
              </button>
            </>
          }
        >
          Sent to {countOf(visibleNotice.routedCount, 'department')} automatically
          {visibleNotice.belowGateCount > 0 && `; ${visibleNotice.belowGateCount} less-certain guess(es) added as suggestions for you to confirm`}.{' '}
          <InfoTip label="How automatic routing decides">
            Only departments the suggestion is very confident about (at least {Math.round(visibleNotice.threshold * 100)}% sure) are sent automatically. You can
            undo this, and less-certain departments are left as suggestions for you to confirm.
          </InfoTip>
        </Banner>
      )}
      {capabilities !== undefined && !mayRoute && (
        <ReadOnlyNotice>You can see what waits for routing; records officers and administrators send requests to departments.</ReadOnlyNotice>
      )}
      <ErrorBanner text={placed.screenText} title="Something went wrong" />
      <DoneBanner done={doneAt('screen')} />

      {data && data.suggestions.length > 0 && (
        <section className="card card-pad" aria-label="AI routing suggestions awaiting your review">
          <h2>
            Less-certain AI suggestions{' '}
            <InfoTip label="What these are">
              When automatic routing was not confident enough to send a request to a department on its own, it leaves the guess here for you to confirm. Nothing
              is sent until you accept it.
            </InfoTip>
          </h2>
          <p className="muted">
            Review each borderline guess and choose what to do — accepting one sends the request to that department, just as if you routed it yourself.
          </p>
          <DoneBanner done={doneAt('suggestions')} />
          <ul className="triage-suggestions">
            {data.suggestions.map((s) => {
              const row = queue.find((r) => r.id === s.requestId);
              const name = deptName(s.deptId);
              const off = busy || deciding === s.suggestionId || row === undefined;
              return (
                <li key={s.suggestionId} className="triage-suggestion">
                  <span className="mono">{row?.displayId ?? s.requestId}</span> Suggested department: <strong>{name}</strong>{' '}
                  <StatusPill state="warn" size="sm" label={`${confidencePercent(s.confidence)}% confidence`} />
                  {s.rationale !== '' && <p>{s.rationale}</p>}
                  {s.recordTypes.length > 0 && <p className="muted">Likely records: {s.recordTypes.join(', ')}</p>}
                  {mayRoute && (
                    <div className="actions">
                      <button type="button" className="btn btn-sm btn-primary" disabled={off} onClick={() => void decide(s, 'accept')}>
                        Accept &amp; send to {name}
                      </button>
                      <button type="button" className="btn btn-sm" disabled={off} onClick={() => modify(s)}>
                        Modify before sending
                      </button>
                      <button
                        type="button"
                        className="btn btn-sm btn-quiet"
                        disabled={busy || deciding === s.suggestionId}
                        onClick={() => void decide(s, 'dismiss')}
                      >
                        Dismiss
                      </button>
                    </div>
                  )}
                  <ErrorBanner text={placed.textAt(s.suggestionId)} title="Something went wrong" />
                  <DoneBanner done={doneAt('place', s.suggestionId)} />
                </li>
              );
            })}
          </ul>
        </section>
      )}

      <section className="card" aria-labelledby="triage-queue-title">
        <h2 id="triage-queue-title" className="card-pad">
          Requests awaiting triage
        </h2>
        {doneIn === 'queue' && (
          <div className="triage-queue-status">
            <DoneBanner done={done} />
          </div>
        )}
        {data && queue.length === 0 ? (
          <EmptyState title="Nothing to route" body="New requests will show up here, ready to send to departments." />
        ) : (
          <ScrollTable
            label="Requests awaiting triage"
            className="triage-queue-scroll rows-windowed"
            ref={queueWindow.scroller}
            onKeyDown={queueWindow.onKeyDown}
            reflow
          >
            <table className="ledger" aria-rowcount={queue.length + 1}>
              <caption className="sr-only">Requests awaiting triage — select a row to route it to departments.</caption>
              <thead>
                <tr aria-rowindex={1}>
                  <th scope="col">Request</th>
                  <th scope="col">Requester</th>
                  <th scope="col">Stage</th>
                  <th scope="col">Branches</th>
                  <th scope="col">Legal deadline</th>
                  <th scope="col">Status</th>
                </tr>
              </thead>
              <tbody>
                <SpacerRow height={queueWindow.above} columns={6} />
                {queueWindow.drawn.map(({ index, key }) => {
                  const row = queue[index];
                  if (row === undefined) return null;
                  const due = requestDueDate(row);
                  const light = data ? deadlineLight(data.calendar, due, today) : 'neutral';
                  const isSelected = row.id === selectedId;
                  return (
                    <tr
                      key={key}
                      data-index={index}
                      ref={queueWindow.measure}
                      aria-rowindex={index + 2}
                      className={[light === 'over' && 'row-over', isSelected && 'row-selected'].filter(Boolean).join(' ') || undefined}
                      onClick={mayRoute ? () => choose(row) : undefined}
                    >
                      <td>
                        {mayRoute ? (
                          <button
                            type="button"
                            className="ledger-id btn-link"
                            aria-pressed={isSelected}
                            aria-label={`Route ${row.displayId}, ${row.requesterName || '—'}`}
                            onClick={(e) => {
                              e.stopPropagation();
                              choose(row);
                            }}
                          >
                            {row.displayId}
                          </button>
                        ) : (
                          <span className="mono">{row.displayId}</span>
                        )}
                      </td>
                      <td data-label="Requester">{row.requesterName || '—'}</td>
                      <td data-label="Stage">{stageLabel(row.status)}</td>
                      <td data-label="Branches">{branches(row.workOrderStatuses)}</td>
                      <td className="mono" data-label="Legal deadline">
                        {due ?? '—'}
                      </td>
                      <td data-label="Status">{light === 'neutral' ? '—' : <StatusPill state={light} size="sm" label={LIGHT_WORDS[light]} />}</td>
                    </tr>
                  );
                })}
                <SpacerRow height={queueWindow.below} columns={6} />
              </tbody>
            </table>
          </ScrollTable>
        )}
      </section>

      {selected && data && mayRoute && (
        <section className="card card-pad" aria-labelledby="triage-route-title">
          <h2 id="triage-route-title">Route {selected.displayId}</h2>
          <div className="triage-source" aria-label="The request as received">
            {requestParagraphs(selected.sourceText).map((text, i) => (
              <p key={i}>{text}</p>
            ))}
          </div>
          {selectedGuesses.length > 0 && (
            <Banner tone="info" live={false}>
              {selectedGuesses.length === 1
                ? 'The AI left a less-certain department suggestion for this request.'
                : `The AI left ${selectedGuesses.length} less-certain department suggestions for this request.`}{' '}
              Departments it suggested are marked below; review them in the suggestions list above.
            </Banner>
          )}
          {data.departments.length === 0 ? (
            <p>You have no departments set up, so this request stays with you to handle directly.</p>
          ) : (
            <ul className="triage-departments">
              {data.departments.map((d) => {
                const hint = hints.get(d.id);
                const isTicked = ticked.includes(d.id);
                const planned = plan.find((p) => p.deptId === d.id);
                const form = forms.get(d.id) ?? EMPTY_RETURN_FORM;
                const working = busyDepts.has(d.id);
                return (
                  <li key={d.id} className="triage-department">
                    <label className="check-row">
                      <input type="checkbox" checked={isTicked && !working} disabled={busy || working} onChange={() => toggle(d.id)} /> {d.name || d.id}
                    </label>{' '}
                    {working && <span className="muted">already working on this request</span>}
                    {hint && (
                      <>
                        <StatusPill state="warn" size="sm" label="Suggested" /> <InfoTip label="Why this department is suggested">{hintTipText(hint)}</InfoTip>
                      </>
                    )}
                    {planned && <span className="muted"> respond by {planned.internalDue}</span>}
                    {isTicked && !working && (
                      <fieldset className="triage-return-form">
                        <legend>What to return — {d.name || d.id}</legend>
                        <div className="triage-return-fields">
                          <FormField label="Instructions">
                            <textarea
                              value={form.instructions}
                              placeholder="e.g. Incident reports for the address; logs only, not personnel notes."
                              onChange={(e) => setForm(d.id, { instructions: e.target.value })}
                            />
                          </FormField>
                          <FormField label="Types of records" hint="separate with commas">
                            <input
                              value={form.recordTypes}
                              placeholder="incident reports, dispatch logs"
                              onChange={(e) => setForm(d.id, { recordTypes: e.target.value })}
                            />
                          </FormField>
                          <FormField label="From">
                            <input type="date" value={form.from} onChange={(e) => setForm(d.id, { from: e.target.value })} />
                          </FormField>
                          <FormField label="To">
                            <input type="date" value={form.to} onChange={(e) => setForm(d.id, { to: e.target.value })} />
                          </FormField>
                          <FormField label="File formats" hint="separate with commas">
                            <input value={form.formats} placeholder="PDF, native files" onChange={(e) => setForm(d.id, { formats: e.target.value })} />
                          </FormField>
                          <FormField label="Do NOT include">
                            <input value={form.exclusions} placeholder="no personnel notes" onChange={(e) => setForm(d.id, { exclusions: e.target.value })} />
                          </FormField>
                        </div>
                      </fieldset>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
          <p className="muted">
            Each department gets an internal due date a few days early.{' '}
            <InfoTip label="About internal due dates">
              Internal due dates default to a few business days before the legal deadline as a buffer. A department missing its internal date never changes the
              legal deadline.
            </InfoTip>
          </p>
          <div className="actions">
            <button type="button" className="btn btn-primary" disabled={busy || plan.length === 0} onClick={askToSend}>
              Send to {countOf(plan.length, 'department')}
            </button>
            {data.aiRouting && (
              <>
                <button type="button" className="btn" disabled={busy} onClick={() => void autoRoute()}>
                  Suggest departments for me
                </button>
                <InfoTip label="What suggesting departments does">
                  Departments the suggestion is very confident about (at least 85% sure) are sent automatically and can be undone; less-certain ones are left
                  for you to confirm.
                </InfoTip>
              </>
            )}
            <button type="button" className="btn btn-quiet" disabled={busy} onClick={clearSelection}>
              Cancel
            </button>
          </div>
          <ErrorBanner text={placed.textAt(ROUTE_PANEL)} title="Something went wrong" />
          <DoneBanner done={doneAt('place', ROUTE_PANEL)} />
        </section>
      )}

      {confirming && selected && (
        <ModalDialog title={`Confirm routing for ${selected.displayId}`} onClose={() => setConfirming(false)}>
          <p>Review what will happen before you send. Nothing is sent to any department until you confirm.</p>
          <p>
            This will create {countOf(plan.length, 'work order')} for the {plan.length === 1 ? 'department' : 'departments'} below.
          </p>
          <ul>
            {plan.map((p) => (
              <li key={p.deptId}>
                {deptName(p.deptId)} — respond by {p.internalDue}
              </li>
            ))}
          </ul>
          {(selected.status || 'intake') === 'intake' ? (
            <p>
              The request status will change from <strong>New</strong> to <strong>Sent to departments</strong>.
            </p>
          ) : (
            <p>
              The request status stays <strong>{REQUEST_STATUS_LABELS[selected.status] ?? selected.status}</strong> — this adds
              {plan.length === 1 ? ' a department' : ' departments'} without changing it.
            </p>
          )}
          <div className="actions">
            <button type="button" className="btn btn-primary" onClick={() => void confirm()}>
              Confirm routing
            </button>
            <button type="button" className="btn" onClick={() => setConfirming(false)}>
              Go back
            </button>
          </div>
        </ModalDialog>
      )}
    </div>
  );
}
