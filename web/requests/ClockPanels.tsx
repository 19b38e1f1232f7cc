// The four clock panels of the request page. They keep no data of their own: the page
// passes what it loaded and re-renders them after every write.
import { useId } from 'react';
import { deadlineLight, type BusinessCalendar, type DeadlineLight } from '../deadlines/calendar';
import type { ClockEvent, DeadlineClock } from '../deadlines/clock';
import { ENGINE_PACK } from '../deadlines/statutePack';
import type { Request, WorkOrder } from '../data/models.generated';
import { Banner, FormField, InfoTip, LiveMessage, ScrollTable, StatusPill } from '../kit';
import { requestStatusLabel, WORK_ORDER_STATUS_LABELS } from '../kit/labels';
import {
  clockEventDetail,
  clockEventLabel,
  isClosedWorkOrderStatus,
  missingFieldsText,
  RECORD_EVENT_MENU,
  recordEventMissing,
  workOrderDetail,
  type AdvanceInfo,
  type ClockLedgerRow,
  type RecordEventType,
} from './clockView';
import { LIGHT_WORDS } from '../deadlines/lightWords';

const DASH = '—';

const LightPill = ({ light }: { light: DeadlineLight }) => <StatusPill state={light} label={LIGHT_WORDS[light]} size="sm" />;

export interface RoutingTreeCardProps {
  request: Pick<Request, 'displayId' | 'status'>;
  workOrders: readonly WorkOrder[];
  departmentNames: ReadonlyMap<string, string>;
  due: string | undefined;
  light: DeadlineLight;
  calendar: BusinessCalendar;
  today: string;
  advance?: AdvanceInfo & { mayAdvance: boolean; busy: boolean; onAdvance: () => void };
}

export function RoutingTreeCard({ request, workOrders, departmentNames, due, light, calendar, today, advance }: RoutingTreeCardProps) {
  return (
    <section className="card card-pad rd-section" id="rd-tree" aria-labelledby="rd-tree-title">
      <h2 id="rd-tree-title">Departments working this request</h2>
      {advance !== undefined && workOrders.length > 0 && (
        <p className="rd-progress">
          Branches: {advance.returned} of {advance.total} complete
          {advance.allReturned ? ' — every department has returned its records.' : '.'}
        </p>
      )}
      {advance?.canAdvance === true &&
        (advance.mayAdvance ? (
          <button type="button" className="btn btn-primary" disabled={advance.busy} onClick={advance.onAdvance}>
            Start preparing the release
          </button>
        ) : (
          <p className="muted">All departments are in. The records officer can start preparing the release (review &amp; redaction).</p>
        ))}
      <ScrollTable label="Departments working this request" className="rd-tree-scroll" reflow>
        <table className="ledger">
          <caption>The request is at the top; each department working on it is listed below.</caption>
          <thead>
            <tr>
              <th scope="col">Request / department</th>
              <th scope="col">Status</th>
              <th scope="col">Internal due</th>
              <th scope="col">Deadline</th>
              <th scope="col">Detail</th>
            </tr>
          </thead>
          <tbody>
            <tr className="rd-tree-request">
              <td>{request.displayId}</td>
              <td data-label="Status">{requestStatusLabel(request.status)}</td>
              <td data-label="Internal due">{due ?? DASH}</td>
              <td data-label="Deadline">
                <LightPill light={light} />
              </td>
              <td data-label="Detail">Legal deadline</td>
            </tr>
            {workOrders.map((wo) => {
              const woLight: DeadlineLight = isClosedWorkOrderStatus(wo.status) ? 'neutral' : deadlineLight(calendar, wo.internalDue, today);
              const status = wo.status ?? '';
              return (
                <tr key={wo.id}>
                  <td>{departmentNames.get(wo.deptId ?? '') || wo.deptId}</td>
                  <td data-label="Status">{Object.hasOwn(WORK_ORDER_STATUS_LABELS, status) ? WORK_ORDER_STATUS_LABELS[status] : status}</td>
                  <td data-label="Internal due">{wo.internalDue || DASH}</td>
                  <td data-label="Deadline">
                    <LightPill light={woLight} />
                  </td>
                  <td data-label="Detail">{workOrderDetail(wo)}</td>
                </tr>
              );
            })}
            {workOrders.length === 0 && (
              <tr>
                <td colSpan={5} className="muted">
                  Not sent to any department yet.
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </ScrollTable>
      <p className="muted">
        A department running late does not move the legal deadline — internal due dates are chase dates only.{' '}
        <InfoTip label="Why department dates don't change the legal deadline">
          The statutory deadline is set by law from when the request was received. Internal due dates help your team stay on schedule, but missing one doesn't
          change what the law requires.
        </InfoTip>
      </p>
    </section>
  );
}

export interface ClockDetailCardProps {
  rows: readonly ClockLedgerRow[];
  state: DeadlineClock | undefined;
  today: string;
}

export function ClockDetailCard({ rows, state, today }: ClockDetailCardProps) {
  const denial = state?.constructiveDenial;
  return (
    <div className="rd-clock-detail">
      <h3>How each deadline was calculated</h3>
      <ScrollTable label="How each deadline was calculated">
        <table className="ledger">
          <thead>
            <tr>
              <th scope="col">Deadline</th>
              <th scope="col">Date</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.label}>
                <td>
                  {row.label}
                  {row.rules.length > 0 && (
                    <>
                      {' '}
                      <InfoTip label={`Why ${row.label} is ${row.date}`}>
                        This date comes from the New York FOIL deadline rules for this kind of request.
                      </InfoTip>
                    </>
                  )}
                </td>
                <td className="mono">{row.date}</td>
              </tr>
            ))}
            {denial !== undefined && denial.date <= today && (
              <tr className="rd-alarm">
                <td>
                  Treated as a denial (deadline passed){' '}
                  <InfoTip label="What this means" variant="warn">
                    The response deadline passed without a substantive answer, so the law treats the request as if it were denied — the requester can appeal.
                  </InfoTip>
                </td>
                <td className="mono">{denial.date}</td>
              </tr>
            )}
            {state?.ceilingViolation === true && (
              <tr className="rd-alarm">
                <td>
                  Estimated date too far out{' '}
                  <InfoTip label="What this means" variant="warn">
                    The estimated response date given to the requester is further out than the law allows for this request.
                  </InfoTip>
                </td>
                <td className="mono">{DASH}</td>
              </tr>
            )}
          </tbody>
        </table>
      </ScrollTable>
      <p className="muted">
        Dates are calculated from the request's arrival and recorded actions.{' '}
        <InfoTip label="Which rules calculated these dates">
          {`Calculated using the New York FOIL rules (version ${ENGINE_PACK.version}). Each date above explains how it was reached.`}
        </InfoTip>
      </p>
    </div>
  );
}

export function ClockEventsCard({ events }: { events: readonly ClockEvent[] }) {
  return (
    <section className="card card-pad rd-section" id="rd-events" aria-labelledby="rd-events-title">
      <h2 id="rd-events-title">Actions recorded</h2>
      {events.length === 0 ? (
        <p className="muted">Nothing recorded yet — the clock runs from when the request was received.</p>
      ) : (
        <ScrollTable label="Actions recorded">
          <table className="ledger">
            <thead>
              <tr>
                <th scope="col">Date</th>
                <th scope="col">What happened</th>
                <th scope="col">Detail</th>
              </tr>
            </thead>
            <tbody>
              {events.map((e, i) => (
                <tr key={i}>
                  <td className="mono">{e.date}</td>
                  <td>{clockEventLabel(e.type)}</td>
                  <td>{clockEventDetail(e)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </ScrollTable>
      )}
    </section>
  );
}

export interface RecordClockEventFormProps {
  picked: RecordEventType | null;
  eventDate: string;
  extraDate: string;
  reason: string;
  busy: boolean;
  onPick: (type: RecordEventType) => void;
  onChange: (change: { eventDate?: string; extraDate?: string; reason?: string }) => void;
  onCancel: () => void;
  onRecord: () => void;
  /** Dates are counted on the agency's calendar: nothing is recorded until it has loaded. */
  calendar: 'loading' | 'ready' | 'failed';
}

export const CALENDAR_UNAVAILABLE_TEXT = "The agency's calendar could not be loaded, so dates cannot be recorded. Reload to try again.";

export function RecordClockEventForm({
  picked,
  eventDate,
  extraDate,
  reason,
  busy,
  onPick,
  onChange,
  onCancel,
  onRecord,
  calendar,
}: RecordClockEventFormProps) {
  const check = recordEventMissing(picked, { eventDate, extraDate });
  const locked = busy || calendar !== 'ready';
  const missingId = useId();
  return (
    <section className="card card-pad rd-section" id="rd-record" aria-labelledby="rd-record-title">
      <h2 id="rd-record-title">Record what happened</h2>
      {calendar === 'failed' && <Banner tone="warn">{CALENDAR_UNAVAILABLE_TEXT}</Banner>}
      {picked === null ? (
        <div className="rd-record-menu">
          {RECORD_EVENT_MENU.map((entry) => (
            <button key={entry.type} type="button" className="btn" disabled={locked} onClick={() => onPick(entry.type)}>
              {entry.label}
            </button>
          ))}
        </div>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (check.ok && !locked) onRecord();
          }}
        >
          <div className="stack" role="group" aria-labelledby="rd-record-kind">
            <p className="step-kicker mono step-kicker-faint" id="rd-record-kind">
              {RECORD_EVENT_MENU.find((m) => m.type === picked)?.label}
            </p>
            <div className="field-row">
              <FormField label="Event date" required>
                <input type="date" value={eventDate} disabled={busy} onChange={(e) => onChange({ eventDate: e.target.value })} />
              </FormField>
              {picked === 'acknowledgment' && (
                <FormField label="Approximate response date">
                  <input type="date" value={extraDate} disabled={busy} onChange={(e) => onChange({ extraDate: e.target.value })} />
                </FormField>
              )}
              {picked === 'extension' && (
                <FormField label="Date certain" required>
                  <input type="date" value={extraDate} disabled={busy} onChange={(e) => onChange({ extraDate: e.target.value })} />
                </FormField>
              )}
            </div>
            {(picked === 'extension' || picked === 'denial') && (
              <FormField label="Reason">
                <input type="text" value={reason} disabled={busy} onChange={(e) => onChange({ reason: e.target.value })} />
              </FormField>
            )}
            {/* why Save is disabled: said as it changes, and read with the button */}
            <LiveMessage id={missingId}>{!check.ok && <p className="form-error">{missingFieldsText(check.missing)}</p>}</LiveMessage>
            <div className="rd-record-actions">
              <button type="submit" className="btn btn-primary" disabled={locked || !check.ok} aria-describedby={check.ok ? undefined : missingId}>
                Save
              </button>
              <button type="button" className="btn btn-quiet" disabled={busy} onClick={onCancel}>
                Cancel
              </button>
            </div>
          </div>
        </form>
      )}
      <p className="muted">Recording recomputes every date from arrival + events through the engine and stores the result — nothing is hand-edited.</p>
    </section>
  );
}
