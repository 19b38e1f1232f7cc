// The request page's appeal panel: the appeals logged so far and the form that logs one,
// which starts the appeal-decision clock. The service records the appeal, its receipt on
// the clock and the request's appealed flag in one write, so no cycle is left without its appeal.
import { useEffect, useRef, useState } from 'react';
import type { ClockEvent, DeadlineClock } from '../deadlines/clock';
import { FormField, InfoTip, focusWhenShown } from '../kit';
import { UserFacingError } from '../kit/errors';
import { parseClockEvents } from '../requests/clockWrite';
import type { RequestPanelProps } from '../requests/panelContract';
import type { PageAppeal } from '../requests/requestPageData';
import './appeals.css';
import { createAppeal } from './appealsData';
import { APPEAL_GROUNDS, appealLine, dateRefusal, nothingAppealable, type AppealGround } from './appealRules';

export interface AppealForm {
  ground: AppealGround;
  receivedAt: string;
  appellant: string;
  basis: string;
}

export interface AppealPanelProps {
  appeals: readonly PageAppeal[];
  formOpen: boolean;
  form: AppealForm;
  onFormChange: (change: Partial<AppealForm>) => void;
  busy: boolean;
  events: readonly ClockEvent[];
  clockState: DeadlineClock | undefined;
  today: string;
  onOpen: () => void;
  onCancel: () => void;
  onRecord: () => void;
  /** Off for roles that read appeals only: no recording one here. */
  mayWrite?: boolean;
}

export function AppealPanel({
  appeals,
  formOpen,
  form,
  onFormChange,
  busy,
  events,
  clockState,
  today,
  onOpen,
  onCancel,
  onRecord,
  mayWrite = true,
}: AppealPanelProps) {
  return (
    <div className="rd-appeal">
      <h2>Appeal</h2>
      {appeals.length > 0 && (
        <ul className="rd-appeal-list">
          {appeals.map((a, i) => (
            <li key={a.id}>{appealLine(a, i + 1)}</li>
          ))}
        </ul>
      )}
      {formOpen ? (
        <form
          ref={focusWhenShown}
          className="rd-appeal-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (!busy) onRecord();
          }}
        >
          <fieldset disabled={busy}>
            <legend className="sr-only">Record an appeal</legend>
            <div className="field-row">
              <FormField label="Received" required>
                <input type="date" value={form.receivedAt} onChange={(e) => onFormChange({ receivedAt: e.target.value })} />
              </FormField>
              <FormField label="Contests" required>
                <select value={form.ground} onChange={(e) => onFormChange({ ground: e.target.value as AppealGround })}>
                  {APPEAL_GROUNDS.map((g) => (
                    <option key={g.value} value={g.value}>
                      {g.label}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label="Appellant (if not the requester)">
                <input type="text" value={form.appellant} onChange={(e) => onFormChange({ appellant: e.target.value })} />
              </FormField>
            </div>
            <FormField label="Basis (the appeal's own words)">
              <textarea rows={3} value={form.basis} onChange={(e) => onFormChange({ basis: e.target.value })} />
            </FormField>
            {nothingAppealable(events, clockState, today) && (
              <p className="rd-appeal-warning" role="note">
                ⚠ Nothing on this request looks appealable yet — there&apos;s no denial, release, or missed deadline on record. You can still record an appeal,
                and the appeal clock will start.
              </p>
            )}
            <div className="rd-record-actions">
              <button type="submit" className="btn btn-primary">
                Record appeal
              </button>
              <button type="button" className="btn btn-quiet" onClick={onCancel}>
                Cancel
              </button>
            </div>
          </fieldset>
        </form>
      ) : (
        mayWrite && (
          <button type="button" className="btn btn-quiet" disabled={busy} onClick={onOpen}>
            {appeals.length > 0 ? 'Record another appeal received…' : 'Record appeal received…'}
          </button>
        )
      )}
      <p className="muted">
        Recording an appeal starts the appeal-decision deadline.{' '}
        <InfoTip label="About the appeal deadline" citation="§89(4)(a)">
          The agency has ten business days to decide an appeal. Recording it here starts that countdown and gathers the record for the appeals queue.
        </InfoTip>
      </p>
    </div>
  );
}

/** The appeal slot of the request page: the panel with its record handler. */
export function RequestAppealPanel({ request, loaded, clockState, today, busy, runWrite, gates }: RequestPanelProps) {
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<AppealForm>({ ground: 'denial', receivedAt: '', appellant: '', basis: '' });
  const opened = useRef(false);
  const events = parseClockEvents(request.clockEventsJson);

  // the received date is set afresh on opening, and follows the agency's date once read
  useEffect(() => {
    if (formOpen && !opened.current) setForm((f) => ({ ...f, receivedAt: today }));
    opened.current = formOpen;
  }, [formOpen, today]);

  const onRecord = () =>
    void runWrite(async () => {
      const receivedAt = form.receivedAt.trim();
      const refusal = dateRefusal(receivedAt, 'received');
      if (refusal !== null) throw new UserFacingError(refusal);
      await createAppeal({ requestId: request.id, ground: form.ground, receivedAt, appellant: form.appellant.trim(), basis: form.basis.trim() });
      setFormOpen(false);
      setForm((f) => ({ ...f, appellant: '', basis: '' }));
    });

  return (
    <AppealPanel
      appeals={loaded.appeals ?? []}
      formOpen={formOpen}
      form={form}
      onFormChange={(change) => setForm((f) => ({ ...f, ...change }))}
      busy={busy}
      events={events}
      clockState={clockState}
      today={today}
      onOpen={() => setFormOpen(true)}
      onCancel={() => setFormOpen(false)}
      onRecord={onRecord}
      mayWrite={gates.mayAppeal}
    />
  );
}
