// A requester's profile: contact details, possible duplicates, staff notes and every
// request linked to the profile.
import { useCallback, useEffect, useState } from 'react';
import { Link, useParams } from 'react-router';
import { useLoad, useWrite } from '../data/loadAndWrite';
import { loadTenantTimeZone } from '../data/tenantCache';
import {
  Banner,
  Breadcrumbs,
  DoneBanner,
  ErrorBanner,
  FormField,
  ScrollTable,
  SpacerRow,
  StepHeader,
  useErrorBanner,
  usePageTitle,
  useRowWindow,
} from '../kit';
import type { WriteDone } from '../data/loadAndWrite';
import { requesterTypeLabel, requestStatusLabel } from '../kit/labels';
import {
  loadRequesterProfile,
  REQUESTER_NOT_FOUND_TEXT,
  requestCountCheck,
  saveRequesterNotes,
  type PastRequest,
  type PossibleDuplicate,
  type ProfileLoad,
} from './requesterProfile';
import { loadSessionClaims } from '../session/claims';
import { roleGates } from './requestPageData';
import './requesterProfile.css';

function Duplicates({ duplicates }: { duplicates: readonly PossibleDuplicate[] }) {
  if (duplicates.length === 0) return null;
  const n = duplicates.length;
  return (
    <Banner tone="warn" icon="⚯" className="rq-duplicates">
      <p>{n === 1 ? '1 other profile shares this contact info' : `${n} other profiles share this contact info`}</p>
      <ul>
        {duplicates.map((d) => (
          <li key={d.id}>
            <Link to={`/requesters/${d.id}`}>{d.displayName}</Link> — same {d.matchedOn.join(' & ')}
          </li>
        ))}
      </ul>
      <p>These may be the same person filed twice. Review and reconcile manually — profiles are never merged automatically.</p>
    </Banner>
  );
}

/** Whether the signed-in roles may change notes; false until the claims are read. */
function useMayWriteNotes(): boolean {
  const [may, setMay] = useState(false);
  useEffect(() => {
    let live = true;
    loadSessionClaims().then(
      (claims) => {
        if (live) setMay(roleGates(claims.roles).mayEditRequesterNotes);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return may;
}

function NotesReader({ stored }: { stored: string }) {
  return (
    <section className="card card-pad rq-notes" aria-labelledby="rq-notes-title">
      <h2 id="rq-notes-title">Notes</h2>
      {stored.trim() === '' ? <p className="muted">No internal notes.</p> : <p className="rq-notes-text">{stored}</p>}
    </section>
  );
}

/** Where the notes' save says its refusal and result. */
const NOTES = 'notes';

interface NotesEditorProps {
  stored: string;
  busy: boolean;
  save: (text: string) => Promise<boolean>;
  /** The save's refusal, said under the button (which a refused save leaves enabled). */
  errorText: string | null;
  /** The save's result: focus lands on it, the Save button being disabled once saved. */
  done: WriteDone | null;
}

function NotesEditor({ stored, busy, save, errorText, done }: NotesEditorProps) {
  const [notes, setNotes] = useState(stored);
  const [dirty, setDirty] = useState(false);
  const onSave = async () => {
    if (await save(notes)) setDirty(false);
  };
  return (
    <section className="card card-pad rq-notes" aria-labelledby="rq-notes-title">
      <h2 id="rq-notes-title">Notes</h2>
      <FormField label="Internal notes" hint="Visible to your team only — never shown to the requester.">
        <textarea
          rows={4}
          value={notes}
          placeholder="e.g. frequent requester; prefers email; commercial use noted."
          onChange={(e) => {
            setNotes(e.target.value);
            setDirty(true);
          }}
        />
      </FormField>
      <div className="rq-notes-actions">
        <button type="button" className="btn btn-primary" disabled={!dirty || busy} onClick={() => void onSave()}>
          {busy ? 'Saving…' : 'Save notes'}
        </button>
        <span className="muted" role="status">
          {busy ? 'Saving…' : dirty ? 'Unsaved changes' : 'Saved'}
        </span>
      </div>
      <ErrorBanner text={errorText} />
      <DoneBanner done={done} />
    </section>
  );
}

export function RequesterProfilePage() {
  const { id = '' } = useParams();
  const errors = useErrorBanner();
  const load = useCallback(() => loadRequesterProfile(id, loadTenantTimeZone), [id]);
  // a failure after the profile was read answers the profile with it, shown beside the alarm
  const { value: loaded } = useLoad(load, errors, { failureOf: (r: ProfileLoad) => r.error });
  const { busy, done, run } = useWrite(errors);
  const mayWriteNotes = useMayWriteNotes();
  const profile = loaded?.profile;
  const alarm =
    errors.textAt(undefined) === null ? null : (
      <Banner tone="over" icon="⚠">
        {errors.textAt(undefined)}
      </Banner>
    );
  usePageTitle(profile?.displayName || (profile === undefined ? 'Requester' : profile.email));

  if (profile === undefined || profile.id !== id) {
    return (
      <div className="rq-page">
        <StepHeader title="Requester" />
        {loaded?.notFound ? <p>{REQUESTER_NOT_FOUND_TEXT}</p> : (alarm ?? <p className="muted">Loading requester profile…</p>)}
      </div>
    );
  }

  const name = profile.displayName || profile.email;
  const history = loaded?.history;
  const counter = requestCountCheck(profile.requestCount, history?.length ?? 0);

  return (
    <div className="rq-page">
      <Breadcrumbs items={[{ label: 'All requests', to: '/log' }, { label: name }]} />
      <header className="rq-header">
        <h1 className="step-title">{name}</h1>
        {profile.requesterType && (
          <span className="rq-type-tag">
            <span className="sr-only">Requester type: </span>
            {requesterTypeLabel(profile.requesterType)}
          </span>
        )}
      </header>
      <p className="rq-contact">
        <span>{profile.email || 'no email on file'}</span>
        {profile.organization && <span>{profile.organization}</span>}
        {profile.phone && <span>{profile.phone}</span>}
      </p>
      <Duplicates duplicates={loaded?.duplicates ?? []} />
      {alarm}
      {/* keyed by profile, so each profile opened starts from its own stored notes */}
      {mayWriteNotes ? (
        <NotesEditor
          key={profile.id}
          stored={profile.notes ?? ''}
          busy={busy}
          save={(text) => run(() => saveRequesterNotes(profile.id, text), { at: NOTES, doneText: 'Notes saved.' })}
          errorText={errors.textAt(NOTES)}
          done={done}
        />
      ) : (
        <NotesReader stored={profile.notes ?? ''} />
      )}
      <section className="card card-pad rq-history" aria-labelledby="rq-history-title">
        <h2 id="rq-history-title">Past requests ({history?.length ?? 0})</h2>
        {history !== undefined && counter.stale && (
          <p className="rq-stale">
            Stored counter reads {counter.stored}, but {counter.actual} {counter.actual === 1 ? 'request is' : 'requests are'} linked here — the list above is
            authoritative; the stored count may be stale.
          </p>
        )}
        {history !== undefined && history.length === 0 ? (
          <div className="empty-state">
            <p className="empty-title">No past requests on this profile yet</p>
            <p className="empty-body">
              Requests are linked here when they're logged for this person. Older requests may show only the name and contact details.
            </p>
          </div>
        ) : history !== undefined ? (
          <PastRequestsTable rows={history} name={name} />
        ) : null}
      </section>
      <p className="muted rq-foot">Type tags are for your reporting only — they never affect a deadline.</p>
    </div>
  );
}

/** A frequent filer's history can run to thousands: only the rows in view are drawn. */
function PastRequestsTable({ rows, name }: { rows: readonly PastRequest[]; name: string }) {
  const rowWindow = useRowWindow(rows.length, (i) => rows[i]?.id ?? i);
  return (
    <ScrollTable label="Past requests" className="rq-history-scroll rows-windowed" ref={rowWindow.scroller} onKeyDown={rowWindow.onKeyDown}>
      <table className="ledger" aria-rowcount={rows.length + 1}>
        <caption className="sr-only">Every request {name} has filed with this tenant, newest first.</caption>
        <thead>
          <tr aria-rowindex={1}>
            <th scope="col">Request</th>
            <th scope="col">Status</th>
            <th scope="col">Received</th>
            <th scope="col">Next deadline</th>
            <th scope="col">Subject</th>
          </tr>
        </thead>
        <tbody>
          <SpacerRow height={rowWindow.above} columns={5} />
          {rowWindow.drawn.map(({ index, key }) => {
            const r = rows[index];
            if (r === undefined) return null;
            const subject = r.sourceText ?? '';
            return (
              <tr key={key} data-index={index} ref={rowWindow.measure} aria-rowindex={index + 2}>
                <td className="mono">
                  <Link to={`/requests/${r.id}`}>{r.displayId || r.id}</Link>
                </td>
                <td>{requestStatusLabel(r.status)}</td>
                <td className="mono">{r.arrivalDate}</td>
                <td className="mono">{r.substantiveResponseDue || r.initialResponseDue || '—'}</td>
                <td className="rq-subject" title={subject === '' ? undefined : subject}>
                  {subject === '' ? '—' : subject.replace(/\s+/g, ' ')}
                </td>
              </tr>
            );
          })}
          <SpacerRow height={rowWindow.below} columns={5} />
        </tbody>
      </table>
    </ScrollTable>
  );
}
