// The outside reviewer's page: the appeal record read-only through a mailed link, and the
// decision, confirmed by a code mailed for it. No account; the link, this device's secret
// and a session token for the tab are what open it.
import { useEffect, useRef, useState } from 'react';
import { Wordmark } from '../app/frames';
import { agencyToday, DEFAULT_TIME_ZONE } from '../deadlines/timeZones';
import type { DeterminationKind } from '../deadlines/clock';
import { Banner, FormField, InfoTip, StepHeader, usePageTitle } from '../kit';
import { friendlyError } from '../kit/errors';
import { APPEAL_OUTCOME_LABELS, APPEAL_STATUS_LABELS } from '../kit/labels';
import { FILE_DECISION_LABELS, groundLabel, labelOr } from './appealRules';
import { DecisionFields, RecordsAndDecisionsTable } from './DecisionFields';
import {
  confirmGuestDevice,
  loadGuestAppeal,
  redeemGuestLink,
  requestDecisionCode,
  submitGuestDecision,
  DECISION_CODE_MISMATCH,
  type GuestAppealRecord,
} from './guestAppeal';
import { forgetGuestToken, keepGuestToken, readGuestToken } from './guestDevice';
import './appeals.css';
import './guestAppeal.css';

const DASH = '—';
const YMD = /^\d{4}-\d{2}-\d{2}$/;

type View = 'redeeming' | 'denied' | 'reconfirm' | 'open';

export interface GuestAppealPageProps {
  sid: string;
  redeemSecret: string;
}

interface DecisionForm {
  kind: DeterminationKind | '';
  reason: string;
  date: string;
  code: string;
}

const EMPTY_FORM: DecisionForm = { kind: '', reason: '', date: '', code: '' };

export function GuestAppealPage({ sid, redeemSecret }: GuestAppealPageProps) {
  const [view, setView] = useState<View>('redeeming');
  const [token, setToken] = useState<string | null>(null);
  const [record, setRecord] = useState<GuestAppealRecord | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [deviceCode, setDeviceCode] = useState('');
  const [formOpen, setFormOpen] = useState(false);
  const [codeSent, setCodeSent] = useState(false);
  const [form, setForm] = useState<DecisionForm>(EMPTY_FORM);
  usePageTitle('Appeal review');

  // the link is redeemed once per page load, even in strict mode's double effect
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const openWith = async (t: string) => {
      const loaded = await loadGuestAppeal(t);
      setToken(t);
      setRecord(loaded);
      setView('open');
    };
    void (async () => {
      try {
        const stored = readGuestToken();
        if (sid === '' || redeemSecret === '') {
          if (stored === null || stored === '') setView('denied');
          else await openWith(stored);
          return;
        }
        const outcome = await redeemGuestLink(sid, redeemSecret);
        if (outcome.result === 'open') {
          if (outcome.token !== '') keepGuestToken(outcome.token);
          await openWith(outcome.token);
        } else if (outcome.result === 'reconfirm-required') {
          setView('reconfirm');
        } else {
          setView('denied');
        }
      } catch {
        setView('denied');
      }
    })();
  }, [sid, redeemSecret]);

  const confirmDevice = async () => {
    setBusy(true);
    setError('');
    try {
      const outcome = await confirmGuestDevice(sid, redeemSecret, deviceCode);
      if (outcome.result === 'open') {
        if (outcome.token !== '') keepGuestToken(outcome.token);
        const loaded = await loadGuestAppeal(outcome.token);
        setToken(outcome.token);
        setRecord(loaded);
        setDeviceCode('');
        setView('open');
      } else if (outcome.result === 'reconfirm-required') {
        setError('That code did not match. Check the email and try again.');
      } else {
        setView('denied');
      }
    } catch {
      setError('Confirmation failed. Request a new link if this persists.');
    } finally {
      setBusy(false);
    }
  };

  const toggleForm = (open: boolean) => {
    setError('');
    setCodeSent(false);
    setFormOpen(open);
    if (open && form.date === '') setForm((f) => ({ ...f, date: agencyToday(DEFAULT_TIME_ZONE) }));
  };

  const askForCode = async () => {
    if (token === null) return;
    setBusy(true);
    setError('');
    try {
      await requestDecisionCode(token);
      setCodeSent(true);
    } catch {
      setError('Could not send the confirmation code. Try again shortly.');
    } finally {
      setBusy(false);
    }
  };

  const submit = async () => {
    if (token === null) return;
    setError('');
    if (form.kind === '') return setError('Choose your decision first.');
    if (form.reason.trim() === '') return setError('The law requires you to explain your decision in writing.');
    if (!YMD.test(form.date)) return setError('A decision date is required.');
    setBusy(true);
    try {
      const outcome = await submitGuestDecision(token, { kind: form.kind, reason: form.reason, date: form.date, code: form.code });
      if (outcome === 'code-mismatch') {
        setForm((f) => ({ ...f, code: '' }));
        return setError(DECISION_CODE_MISMATCH);
      }
      if (outcome === 'locked') return endSession();
      setRecord(await loadGuestAppeal(token));
      setFormOpen(false);
      setCodeSent(false);
      setForm((f) => ({ ...f, kind: '', reason: '', code: '' }));
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setBusy(false);
    }
  };

  const endSession = () => {
    forgetGuestToken();
    setToken(null);
    setRecord(null);
    setView('denied');
  };

  return (
    <div className="guest-appeal">
      <header className="topbar chrome-bare">
        <div className="topbar-inner">
          <Wordmark />
          <span className="guest-appeal-role">Appeal review</span>
        </div>
      </header>
      <main className="page" id="main-content">
        {error !== '' && (
          <Banner tone="over" title="Something went wrong">
            {error}
          </Banner>
        )}
        {view === 'redeeming' && <p role="status">Opening the appeal record…</p>}
        {view === 'denied' && (
          <section className="card card-pad">
            <h1>This link can&apos;t be opened</h1>
            <p>
              This review link is invalid, expired, or has been turned off. If you think this is a mistake, ask the agency to send you a new link — for
              security, links can&apos;t be extended, only re-sent.
            </p>
          </section>
        )}
        {view === 'reconfirm' && (
          <section className="card card-pad">
            <StepHeader
              title={
                <>
                  Verify it&apos;s you{' '}
                  <InfoTip label="Why we're asking for a code">
                    A link that gets forwarded won&apos;t open the record on a new device without this code — so only the person the agency invited can read the
                    appeal.
                  </InfoTip>
                </>
              }
              lede="This link was first opened on a different device. To protect the appeal record, we emailed a six-digit code to the address the agency invited. Enter it here to open the record on this device."
            />
            <form
              onSubmit={(e) => {
                e.preventDefault();
                void confirmDevice();
              }}
            >
              <FormField label="Code we emailed you">
                <input inputMode="numeric" autoComplete="one-time-code" value={deviceCode} onChange={(e) => setDeviceCode(e.target.value)} />
              </FormField>
              <button type="submit" className="btn btn-primary" disabled={busy || deviceCode.trim() === ''}>
                Continue
              </button>
            </form>
          </section>
        )}
        {view === 'open' && record !== null && (
          <OpenRecord
            record={record}
            busy={busy}
            formOpen={formOpen}
            codeSent={codeSent}
            form={form}
            onForm={(patch) => setForm((f) => ({ ...f, ...patch }))}
            onToggleForm={toggleForm}
            onAskForCode={() => void askForCode()}
            onSubmit={() => void submit()}
          />
        )}
      </main>
      <footer className="guest-appeal-foot">
        <p>Secure link — works only on this device, for this one appeal.</p>
        {token !== null && (
          <button type="button" className="btn btn-sm btn-quiet" onClick={endSession}>
            End session
          </button>
        )}
      </footer>
    </div>
  );
}

interface OpenRecordProps {
  record: GuestAppealRecord;
  busy: boolean;
  formOpen: boolean;
  codeSent: boolean;
  form: DecisionForm;
  onForm: (patch: Partial<DecisionForm>) => void;
  onToggleForm: (open: boolean) => void;
  onAskForCode: () => void;
  onSubmit: () => void;
}

function OpenRecord({ record, busy, formOpen, codeSent, form, onForm, onToggleForm, onAskForCode, onSubmit }: OpenRecordProps) {
  const { appeal, request, files } = record;
  const reference = request?.displayId || request?.id || appeal.requestId;
  const ground = appeal.contested ? groundLabel(appeal.contested) : 'Appeal';
  return (
    <section className="card card-pad guest-appeal-record">
      <h1>
        {reference} · {ground}
      </h1>
      <p>
        appeal received {appeal.receivedAt || DASH} · {appeal.status ? labelOr(APPEAL_STATUS_LABELS, appeal.status) : DASH}
        {appeal.appellant ? ` · filed by ${appeal.appellant}` : ''}
      </p>
      {appeal.basisText && (
        <>
          <h2>Why they&apos;re appealing</h2>
          <blockquote>{appeal.basisText}</blockquote>
        </>
      )}
      <h2>The request</h2>
      {request ? (
        <p>
          <strong>{request.requesterName || DASH}:</strong> {request.sourceText ?? ''}
        </p>
      ) : (
        <p>(request body unavailable)</p>
      )}
      <h2>
        Records and decisions so far{' '}
        <InfoTip label="About these records" citation="POL §87(2)">
          You can see each record&apos;s decision and, when something was withheld, the reason from §87(2). The actual file contents are not delivered through
          this link.
        </InfoTip>
      </h2>
      {files.length === 0 ? (
        <p>No decided records on this request yet.</p>
      ) : (
        <RecordsAndDecisionsTable
          reasonHeading="Reason withheld"
          rows={files.map((f) => ({
            id: f.id,
            name: f.name ?? '',
            decision: labelOr(FILE_DECISION_LABELS, f.state),
            reason: f.exemptions.length > 0 ? f.exemptions.join(', ') : DASH,
            decidedBy: f.decidedBy || DASH,
          }))}
        />
      )}
      {appeal.status === 'determined' ? (
        <p className="ap-finding">
          {labelOr(APPEAL_OUTCOME_LABELS, appeal.determinationKind)} · {appeal.determinedAt ?? ''} — {appeal.determinationReason ?? ''}
        </p>
      ) : formOpen ? (
        <form
          className="ap-decision"
          onSubmit={(e) => {
            e.preventDefault();
            if (codeSent) onSubmit();
            else onAskForCode();
          }}
        >
          <h2>Make a decision</h2>
          <p className="ap-note">Recording a decision needs an emailed code — the one legal action this link performs gets its own extra check.</p>
          <fieldset disabled={busy}>
            <legend className="sr-only">Decide this appeal</legend>
            <DecisionFields form={form} onChange={onForm} />
            {codeSent ? (
              <>
                <FormField label="Code we emailed you" required>
                  <input inputMode="numeric" autoComplete="one-time-code" value={form.code} onChange={(e) => onForm({ code: e.target.value })} />
                </FormField>
                <div className="rd-record-actions">
                  <button type="submit" className="btn btn-primary" disabled={busy || form.kind === '' || form.reason.trim() === '' || form.code.trim() === ''}>
                    Submit my decision
                  </button>
                  <button type="button" className="btn btn-quiet" onClick={() => onToggleForm(false)}>
                    Cancel
                  </button>
                </div>
              </>
            ) : (
              <div className="rd-record-actions">
                <button type="submit" className="btn btn-primary">
                  Email me a confirmation code
                </button>
                <button type="button" className="btn btn-quiet" onClick={() => onToggleForm(false)}>
                  Cancel
                </button>
              </div>
            )}
          </fieldset>
        </form>
      ) : (
        <button type="button" className="btn" disabled={busy} onClick={() => onToggleForm(true)}>
          Make a decision…
        </button>
      )}
    </section>
  );
}
