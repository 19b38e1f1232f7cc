// Search one request's files for a name, address or phrase, and apply one decision to
// every match that still waits for review.
import { useId, useMemo, useState, type FormEvent } from 'react';
import { Link } from 'react-router';
import { Banner, Combobox, EmptyState, InfoTip, useErrorBanner } from '../kit';
import { searchable, snippetParts, type BulkDisposition, type SearchHit, type SearchReply } from './bulkDecisions';
import { ExemptionTick } from './ExemptionTick';
import type { ExemptionChoice } from './reviewData';
import { BULK_DISPOSITIONS, DISPOSITION_LABELS, type ReviewFile } from './reviewQueue';

export interface SearchableRequest {
  id: string;
  label: string;
}

export interface RequestSearchPanelProps {
  requests: readonly SearchableRequest[];
  /** The queue's rows that still wait for review outside containers, by file id. */
  pendingById: ReadonlyMap<string, ReviewFile>;
  /** Undecided files inside a mailbox or archive: file id -> container id. They are decided in their inbox. */
  inboxItems: ReadonlyMap<string, string>;
  search: (requestId: string, term: string) => Promise<SearchReply>;
  apply: (rows: ReviewFile[], disposition: BulkDisposition, exemptionIds: string[]) => Promise<void>;
  exemptionOptions: readonly ExemptionChoice[];
  busy: boolean;
}

const REFUSAL_TEXT = {
  'no-request': 'That request couldn’t be found.',
  'bad-term': 'Enter at least two characters to search.',
} as const;

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function RequestSearchPanel({ requests, pendingById, inboxItems, search, apply, exemptionOptions, busy }: RequestSearchPanelProps) {
  const errors = useErrorBanner();
  const fieldId = useId();
  const [chosen, setChosen] = useState('');
  const [term, setTerm] = useState('');
  const [running, setRunning] = useState(false);
  const [reply, setReply] = useState<SearchReply | undefined>();
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [disposition, setDisposition] = useState<BulkDisposition>('cleared');
  const [ticked, setTicked] = useState<string[]>([]);
  const requestOptions = useMemo(() => requests.map((r) => ({ value: r.id, label: r.label })), [requests]);

  // the choice falls back to the first request offered, also when the chosen one has no pending files left
  const requestId = requests.some((r) => r.id === chosen) ? chosen : (requests[0]?.id ?? '');
  const canSearch = !running && searchable(requestId, term);
  const actionable = (reply?.ok ? reply.hits : []).filter((h) => pendingById.has(h.fileId));
  const chosenRows = actionable.filter((h) => selected.has(h.fileId)).map((h) => pendingById.get(h.fileId) as ReviewFile);
  const allSelected = actionable.length > 0 && actionable.every((h) => selected.has(h.fileId));
  const needsReason = disposition === 'withheld' && ticked.length === 0;

  const runSearch = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSearch) return;
    errors.clearError();
    setSelected(new Set());
    setRunning(true);
    try {
      setReply(await search(requestId, term.trim()));
    } catch (failure) {
      setReply(undefined);
      errors.showError(failure);
    } finally {
      setRunning(false);
    }
  };

  const toggle = (id: string, on: boolean) =>
    setSelected((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const hitEntry = (hit: SearchHit) => {
    const canAct = pendingById.has(hit.fileId);
    // a mailbox or archive item that waits is decided in its inbox, not here, but it is not decided yet
    const inbox = canAct ? undefined : inboxItems.get(hit.fileId);
    const name = hit.fileName || '(unnamed file)';
    return (
      <li key={hit.fileId} className="rv-hit">
        <div className="rv-hit-head">
          {canAct && (
            <input
              type="checkbox"
              aria-label={`Select ${name}`}
              checked={selected.has(hit.fileId)}
              disabled={busy}
              onChange={(e) => toggle(hit.fileId, e.target.checked)}
            />
          )}
          <span className="rv-hit-name">{name}</span>
          <span className="rv-hit-count">{plural(hit.matchCount, 'match', 'matches')}</span>
          {!canAct && inbox === undefined && <span className="rv-note">already decided — open the request to act</span>}
          {!canAct && inbox !== undefined && (
            <span className="rv-note">
              not decided yet — <Link to={`/review/inbox/${inbox}`}>open its inbox to act</Link>
            </span>
          )}
        </div>
        {hit.snippets.map((s, i) => {
          const { before, match, after } = snippetParts(s);
          return (
            <p key={i} className="rv-snippet">
              {before}
              <mark>{match}</mark>
              {after}
            </p>
          );
        })}
      </li>
    );
  };

  return (
    <section className="card card-pad rv-search-panel stack" aria-labelledby="rv-search-title">
      <h2 className="rv-section-title" id="rv-search-title">
        Search this request{' '}
        <InfoTip label="What is this?">
          Find a name, address, or phrase across every file, email, and attachment in this request, then black out or withhold the matches together — so a name
          redacted in one file doesn’t survive in another. Search is for reviewers only; requesters never see it.
        </InfoTip>
      </h2>
      <form className="rv-controls" onSubmit={(e) => void runSearch(e)}>
        {requests.length > 1 && (
          <div className="rv-search">
            <label htmlFor={`${fieldId}-request`}>Request</label>
            <Combobox id={`${fieldId}-request`} label="Request" options={requestOptions} value={requestId} onChange={setChosen} />
          </div>
        )}
        <div className="rv-search">
          <label htmlFor={`${fieldId}-term`}>Search term</label>
          <input id={`${fieldId}-term`} type="search" placeholder="Name, address, or phrase…" value={term} onChange={(e) => setTerm(e.target.value)} />
        </div>
        <button type="submit" className="btn btn-small btn-primary" disabled={!canSearch}>
          {running ? 'Searching…' : 'Search'}
        </button>
      </form>

      {errors.errorText !== null && <Banner tone="over">{errors.errorText}</Banner>}
      {reply && !reply.ok && reply.reason && <Banner tone="info">{REFUSAL_TEXT[reply.reason]}</Banner>}

      {reply?.ok &&
        (reply.hits.length === 0 ? (
          <EmptyState title="No matches" body={`Nothing in this request matched. ${plural(reply.scanned, 'file', 'files')} searched.`} />
        ) : (
          <div className="stack">
            <p className="rv-count-line" role="status">
              {reply.hits.length} of {plural(reply.scanned, 'file', 'files')} matched.
            </p>
            <ul className="rv-hits">{reply.hits.map(hitEntry)}</ul>
          </div>
        ))}
      {reply?.ok && reply.unsearchable > 0 && (
        <p className="rv-count-line">
          {reply.unsearchable === 1
            ? '1 file in this request has no searchable text — check it yourself.'
            : `${reply.unsearchable} files in this request have no searchable text — check them yourself.`}
        </p>
      )}

      {actionable.length > 0 && (
        <div className="rv-search-apply stack">
          <div className="rv-actions">
            <button
              type="button"
              className="btn btn-small btn-quiet"
              disabled={busy}
              onClick={() => setSelected(allSelected ? new Set() : new Set(actionable.map((h) => h.fileId)))}
            >
              {allSelected ? 'Clear selection' : `Select all ${actionable.length} matched files`}
            </button>
          </div>
          <fieldset className="rv-group">
            <legend className="rv-group-title">Apply</legend>
            {BULK_DISPOSITIONS.map((d) => (
              <label key={d} className="rv-option">
                <input type="radio" name="rv-search-disposition" checked={disposition === d} disabled={busy} onChange={() => setDisposition(d)} />
                <span>{DISPOSITION_LABELS[d]}</span>
              </label>
            ))}
          </fieldset>
          {disposition === 'withheld' && (
            <fieldset className="rv-group">
              <legend className="rv-group-title">Reason to withhold (applies to all selected)</legend>
              {exemptionOptions.map((o) => (
                <ExemptionTick key={o.id} option={o} ticked={ticked} setTicked={setTicked} busy={busy}>
                  {o.label} ({o.citation})
                </ExemptionTick>
              ))}
            </fieldset>
          )}
          <div className="rv-actions">
            <button
              type="button"
              className="btn btn-small btn-primary"
              disabled={busy || chosenRows.length === 0 || needsReason}
              onClick={() => void apply(chosenRows, disposition, disposition === 'withheld' ? ticked : [])}
            >
              Apply to {plural(chosenRows.length, 'file', 'files')}
            </button>
            {needsReason && <span className="rv-note">Pick at least one reason to withhold.</span>}
          </div>
        </div>
      )}
    </section>
  );
}
