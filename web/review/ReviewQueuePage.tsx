// The review queue: every file waiting for a decision, narrowed and ordered as the
// reviewer asks, and below it the files waiting to be blacked out.
import { Fragment, useCallback, useMemo, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import type { MemberDirectory } from '../kit/labels';
import { useLoad, useWrite } from '../data/loadAndWrite';
import { Combobox, EmptyState, InfoTip, StepHeader, useErrorBanner, useRowWindow, WindowedList, type ComboboxOption } from '../kit';
import { AwaitingRedactionCard } from './AwaitingRedactionCard';
import { BulkActionBar } from './BulkActionBar';
import { ContainerCard, ReextractButton } from './ContainerCard';
import { CorrectionsSection } from './CorrectionsSection';
import { FileReviewCard } from './FileReviewCard';
import { RequestSearchPanel, type SearchableRequest } from './RequestSearchPanel';
import type { BulkDisposition } from './bulkDecisions';
import { startReextraction } from './inboxData';
import { useBulkDecision, useBulkSelection } from './useBulkDecision';
import { loadReviewQueue, searchRequestFiles, type QueueReading, type ReviewQueueData } from './reviewData';
import {
  CardError,
  QueueStatus,
  ReviewFileDialogs,
  ReviewNotices,
  reviewMessages,
  useCardWindow,
  useReviewViewer,
  type BlackOutChoice,
} from './ReviewScreenParts';
import {
  DEFAULT_FILTER,
  DEFAULT_SORT,
  filterChoices,
  isRefusedContainer,
  nextSort,
  PENDING_REVIEW,
  queueDeadlineTone,
  queueRows,
  type QueueFilter,
  type ReviewFile,
  type SortKey,
} from './reviewQueue';
import { useReviewDecisions } from './useReviewDecisions';
import './review.css';
import { useAgencyToday } from '../data/useAgencyToday';

const SORT_BUTTONS: readonly [SortKey, string][] = [
  ['received', 'Date received'],
  ['deadline', 'Deadline'],
  ['department', 'Department'],
];

const NO_FILES: readonly ReviewFile[] = [];

const CHECK_LIST = ['SSNs / taxpayer IDs', 'Dates of birth', 'Minors', 'Medical information', 'Witness identities', 'LE-sensitive material'];

export function ReviewQueuePage() {
  const errors = useErrorBanner();
  // the first screenful and the count show while the rest of the files are read
  const [partial, setPartial] = useState<ReviewQueueData & { reading: QueueReading }>();
  const load = useCallback(() => loadReviewQueue(setPartial), []);
  const { value: complete, reload } = useLoad(load, errors);
  const data = complete ?? partial;
  const reading = complete === undefined ? partial?.reading : undefined;
  const { busy, done, run } = useWrite(errors, reload);
  const viewer = useReviewViewer();
  const [sort, setSort] = useState(DEFAULT_SORT);
  const [filter, setFilter] = useState<QueueFilter>(DEFAULT_FILTER);
  const [query, setQuery] = useState('');
  const [preview, setPreview] = useState<ReviewFile | undefined>();
  const [blackOut, setBlackOut] = useState<BlackOutChoice | undefined>();
  const today = useAgencyToday();
  const { selected, setSelected, toggle, leave } = useBulkSelection();
  const bulk = useBulkDecision(run, leave);
  const { decide: decideBulk } = bulk;
  const [openContainers, setOpenContainers] = useState<ReadonlySet<string>>(new Set());
  const [reextracting, setReextracting] = useState<string | undefined>();

  const ctx = data?.context;
  const shown = useMemo(() => (data && ctx ? queueRows(data.pending, filter, query, sort, ctx) : []), [data, ctx, filter, query, sort]);
  // the waiting files are drawn only where the list is in view
  const cardWindow = useCardWindow(shown);
  const { stepUp, setStepUp, guarded, cardProps, dispositionFile } = useReviewDecisions(run, cardWindow.order);
  const awaiting = data?.awaiting ?? NO_FILES;
  const awaitingKey = useCallback((i: number) => awaiting[i]?.id ?? i, [awaiting]);
  const awaitingWindow = useRowWindow(awaiting.length, awaitingKey, { estimate: 130, overscan: 4 });
  const choices = useMemo(() => (data && ctx ? filterChoices(data.pending, ctx) : undefined), [data, ctx]);
  // a queue can hold files of thousands of requests: that filter is a field to type in
  const requestChoices = useMemo<ComboboxOption[]>(() => [{ value: 'all', label: 'Any request' }, ...(choices?.request ?? [])], [choices]);
  const narrowed = query.trim() !== '' || Object.values(filter).some((v) => v !== 'all');
  const changed = narrowed || sort.key !== DEFAULT_SORT.key || sort.dir !== DEFAULT_SORT.dir;
  const pendingChildren = data?.containers.reduce((n, c) => n + c.pendingChildren.length, 0) ?? 0;
  // a mailbox or archive that would not unpack waits for a decision on it as one file
  const refusedContainers = data?.containers.filter((c) => isRefusedContainer(c.root)).length ?? 0;
  const waiting = (data?.pending.length ?? 0) + pendingChildren + refusedContainers;
  const viewerActor = viewer.username ? `user:${viewer.username}` : undefined;
  const requestLabel = (id: string) => ctx?.requests.get(id)?.displayId || id;

  const bulkDecide = useCallback(
    (rows: readonly ReviewFile[], to: BulkDisposition, exemptionIds: readonly string[]) => guarded(to, () => decideBulk(rows, to, exemptionIds)),
    [guarded, decideBulk],
  );

  const selectedShown = shown.filter((r) => selected.has(r.id));
  const pendingById = useMemo(() => new Map((data?.pending ?? []).map((r) => [r.id, r])), [data]);
  const searchRequests = useMemo<SearchableRequest[]>(() => {
    const ids = [...new Set((data?.pending ?? []).map((r) => r.requestId))];
    const label = (id: string) => ctx?.requests.get(id)?.displayId || id;
    return ids.map((id) => ({ id, label: label(id) })).sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  }, [data, ctx]);

  const cardsShown = useMemo(
    () =>
      new Set([
        ...shown.map((r) => r.id),
        ...(data?.containers ?? []).flatMap((c) => (openContainers.has(c.root.id) ? c.pendingChildren.map((r) => r.id) : [])),
        ...(data?.awaiting ?? []).map((r) => r.id),
        ...(data?.containers ?? []).filter((c) => isRefusedContainer(c.root)).map((c) => c.root.id),
      ]),
    [shown, data, openContainers],
  );
  const messages = reviewMessages(errors, done, cardsShown);

  const card = (row: ReviewFile, inQueue: boolean, extra?: ReactNode) => {
    if (!data || !ctx) return null;
    const props = cardProps(row, { source: data, viewer, busy, selected, onSelect: toggle, onPreview: setPreview, requestLabel });
    return (
      <Fragment key={row.id}>
        <FileReviewCard
          {...props}
          tone={inQueue ? queueDeadlineTone(props.request?.responseDue, today) : undefined}
          selectable={inQueue && props.original === undefined}
        >
          {extra}
        </FileReviewCard>
        <CardError text={messages.cardError(row.id)} />
      </Fragment>
    );
  };

  const reextract = (id: string) => {
    setReextracting(id);
    void run(() => startReextraction(id), { reloadAfterFailure: true }).finally(() => setReextracting(undefined));
  };

  const awaitingCard = (row: ReviewFile, members: MemberDirectory) => (
    <Fragment key={row.id}>
      <AwaitingRedactionCard
        row={row}
        request={ctx?.requests.get(row.requestId)}
        viewerActor={viewerActor}
        isRecordsOfficer={viewer.isRecordsOfficer}
        busy={busy}
        members={members}
        onBlackOut={(kind) => setBlackOut({ row, kind })}
        onSendBack={() => void dispositionFile(row, PENDING_REVIEW)}
      />
      <CardError text={messages.cardError(row.id)} />
    </Fragment>
  );

  const select = (key: keyof QueueFilter, label: string, first: string, options: { value: string; label: string }[], min: number) =>
    options.length >= min && (
      <label className="rv-filter">
        <span className="sr-only">{label}</span>
        <select aria-label={label} value={filter[key]} onChange={(e) => setFilter((f) => ({ ...f, [key]: e.target.value }))}>
          <option value="all">{first}</option>
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
    );

  const nothingWaits = data !== undefined && !reading && waiting === 0 && data.awaiting.length === 0 && data.containers.length === 0;

  return (
    <div className="rv-page stack">
      <StepHeader
        kicker="Documents"
        title="Files to review"
        lede={
          reading ? (
            <span role="status">
              Reading the queue: {reading.read.toLocaleString('en-US')} of {reading.total.toLocaleString('en-US')} files so far…
            </span>
          ) : (
            data && (
              <span role="status">
                {waiting} waiting
                {data.awaiting.length > 0 && (
                  <>
                    {' · '}
                    <a href="#rv-redact">{data.awaiting.length} to black out →</a>
                  </>
                )}
              </span>
            )
          )
        }
      />
      <ReviewNotices errorText={messages.screenError} done={messages.screenDone} bulk={bulk} stepUp={stepUp} onStepUpDone={() => setStepUp(undefined)} />

      {data && data.pending.length > 0 && (
        <RequestSearchPanel
          requests={searchRequests}
          pendingById={pendingById}
          inboxItems={data.inboxItems}
          search={searchRequestFiles}
          apply={bulkDecide}
          exemptionOptions={data.exemptionOptions}
          busy={busy}
        />
      )}

      <section className="card card-pad rv-guide" aria-label="Before you decide on a file">
        <h2 className="rv-guide-title">
          Before you decide on a file{' '}
          <InfoTip label="What to check before deciding on a file">
            Open a file with Preview to see a marked, logged copy of it. The decision you record here is what gets saved to the record. Look for:
            <ul>
              {CHECK_LIST.map((c) => (
                <li key={c}>{c}</li>
              ))}
            </ul>
          </InfoTip>
        </h2>
      </section>

      {data?.containers.map((c) =>
        isRefusedContainer(c.root) ? (
          card(
            c.root,
            false,
            viewer.canRescan && (
              <ReextractButton name={c.root.name} state={c.root.containerState} running={reextracting === c.root.id} onClick={() => reextract(c.root.id)} />
            ),
          )
        ) : (
          <ContainerCard
            key={c.root.id}
            container={c}
            open={openContainers.has(c.root.id)}
            requestLabel={requestLabel}
            members={data.members}
            onToggle={() =>
              setOpenContainers((open) => {
                const next = new Set(open);
                if (!next.delete(c.root.id)) next.add(c.root.id);
                return next;
              })
            }
            renderChild={(child) => card(child, false)}
            mayReextract={viewer.canRescan}
            reextractingId={reextracting}
            onReextract={() => reextract(c.root.id)}
          />
        ),
      )}

      {data && data.pending.length > 0 && choices && (
        <div className="rv-controls card card-pad">
          <label className="rv-search">
            <span>Search</span>
            <input type="search" placeholder="File name, request, or requester" value={query} onChange={(e) => setQuery(e.target.value)} />
          </label>
          <div className="rv-sort" role="group" aria-label="Sort">
            <span>Sort</span>
            {SORT_BUTTONS.map(([key, label]) => (
              <button
                key={key}
                type="button"
                className={`btn btn-small${sort.key === key ? ' btn-primary' : ''}`}
                aria-pressed={sort.key === key}
                onClick={() => setSort((s) => nextSort(s, key))}
              >
                {label}
                {sort.key === key ? (sort.dir === 'asc' ? ' ↑' : ' ↓') : ''}
              </button>
            ))}
          </div>
          {select('status', 'Status', 'Any status', choices.status, 1)}
          {choices.request.length >= 2 && (
            <div className="rv-filter">
              <Combobox
                label="Request"
                placeholder="Any request"
                options={requestChoices}
                value={filter.requestId}
                onChange={(requestId) => setFilter((f) => ({ ...f, requestId }))}
              />
            </div>
          )}
          {select('docType', 'Type', 'Any type', choices.type, 2)}
          {select('dept', 'Department', 'Any department', choices.dept, 2)}
          {changed && (
            <button
              type="button"
              className="btn btn-small btn-quiet"
              onClick={() => {
                setSort(DEFAULT_SORT);
                setFilter(DEFAULT_FILTER);
                setQuery('');
              }}
            >
              Reset
            </button>
          )}
          <span className="rv-count" role="status">
            {narrowed ? `Showing ${shown.length} of ${data.pending.length}` : `${data.pending.length} ${data.pending.length === 1 ? 'file' : 'files'}`}
            {reading && ' read so far'}
          </span>
        </div>
      )}

      {selectedShown.length > 0 && data && (
        <BulkActionBar
          selected={selectedShown}
          selectableCount={shown.length}
          exemptionOptions={data.exemptionOptions}
          busy={busy}
          onSelectAll={() => setSelected(new Set(shown.map((r) => r.id)))}
          onClear={() => setSelected(new Set())}
          onApply={(to, ids) => void bulkDecide(selectedShown, to, ids)}
        />
      )}
      <QueueStatus done={messages.cardDone} />
      {shown.length > 0 && (
        <WindowedList
          rowWindow={cardWindow.rowWindow}
          count={shown.length}
          label="Files waiting for a decision"
          className="rv-card-scroll"
          item={(i) => {
            const row = shown[i];
            return row === undefined ? null : card(row, true);
          }}
        />
      )}
      {data && data.pending.length > 0 && shown.length === 0 && (
        <EmptyState title="No files match" body="No files match your search or filters. Try clearing them." />
      )}

      {data && data.awaiting.length > 0 && (
        <section className="stack" aria-labelledby="rv-redact">
          <h2 className="rv-section-title" id="rv-redact">
            Waiting to be blacked out
          </h2>
          <WindowedList
            rowWindow={awaitingWindow}
            count={data.awaiting.length}
            label="Files waiting to be blacked out"
            className="rv-card-scroll"
            item={(i) => {
              const row = data.awaiting[i];
              return row === undefined ? null : awaitingCard(row, data.members);
            }}
          />
        </section>
      )}

      {data && viewer.isRecordsOfficer && (
        <CorrectionsSection
          copies={data.correctable.copies}
          removed={data.correctable.removed}
          originalName={(copy) => data.pairs.originalOf.get(copy.id)?.name ?? ''}
          requestLabel={requestLabel}
          members={data.members}
          busy={busy}
          onCorrect={(copy) => void dispositionFile(copy, 'discarded')}
          onRestore={(file) => void dispositionFile(file, PENDING_REVIEW)}
        />
      )}

      {nothingWaits && (
        <EmptyState
          title="Nothing to review"
          body={
            data.readyForRelease
              ? 'Every file has been reviewed. Some records are now ready to send out.'
              : 'Every file has been reviewed. New uploads will show up here.'
          }
          action={data.readyForRelease ? <Link to="/release">Go to the release queue</Link> : undefined}
        />
      )}

      <ReviewFileDialogs
        blackOut={blackOut}
        preview={preview}
        exemptionOptions={data?.exemptionOptions}
        onCloseBlackOut={() => setBlackOut(undefined)}
        onClosePreview={() => setPreview(undefined)}
        run={run}
      />
    </div>
  );
}
