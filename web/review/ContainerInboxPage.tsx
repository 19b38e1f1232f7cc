// A mailbox or archive shown like a mail client: its messages with their attachments,
// filtered by decision and sender, and the selected message with a review card for each
// of its items.
import { Fragment, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Link, useParams } from 'react-router';
import { useLoad, useWrite } from '../data/loadAndWrite';
import { DEFAULT_TIME_ZONE, instantInWords } from '../deadlines/timeZones';
import { InfoTip, StatusPill, StepHeader, useErrorBanner, useRowWindow, WindowedList } from '../kit';
import { actorLabel, countOf } from '../kit/labels';
import { AwaitingRedactionCard } from './AwaitingRedactionCard';
import type { BulkDisposition } from './bulkDecisions';
import { BulkActionBar } from './BulkActionBar';
import { ReextractButton } from './ContainerCard';
import {
  DECISION_FILTER_LABELS,
  DEFAULT_INBOX_FILTER,
  filterInboxRows,
  inboxProgress,
  inboxSelectableItems,
  NO_SENDER,
  parseThreadMeta,
  readyToRelease,
  senderChoices,
  senderOf,
  type DecisionFilter,
  type InboxFilter,
  type MessageRow,
} from './containerInbox';
import { FileReviewCard } from './FileReviewCard';
import { fileReviewActions, REFUSED_CONTAINER_STATES } from './fileGating';
import { GatedButton } from './GatedButton';
import { loadContainerInbox, startReextraction } from './inboxData';
import { CardError, QueueStatus, ReviewFileDialogs, ReviewNotices, reviewMessages, useReviewViewer, type BlackOutChoice } from './ReviewScreenParts';
import { fileDecisionBadge, isAwaitingRedaction, isDecided, PENDING_REVIEW, type BadgeTone, type ReviewFile } from './reviewQueue';
import { useBulkDecision, useBulkSelection } from './useBulkDecision';
import { useReviewDecisions } from './useReviewDecisions';
import './review.css';

const PILL_OF_TONE: Record<BadgeTone, string> = { cleared: 'ok', redaction: 'warn', withheld: 'over', discarded: 'neutral', pending: 'neutral' };

export function DecisionBadge({ state }: { state: string | null | undefined }) {
  const badge = fileDecisionBadge(state);
  return <StatusPill state={PILL_OF_TONE[badge.tone]} size="sm" label={badge.label} />;
}

const subjectOf = (item: ReviewFile) => parseThreadMeta(item.threadMetaJson).subject || item.name;

export interface InboxMessageViewProps {
  row: MessageRow;
  renderItem: (item: ReviewFile) => ReactNode;
  requestLabel: (requestId: string) => string;
  /** The agency's time zone, in which the message's date reads. */
  zone: string;
}

/** The reading pane: the message's headers, then the message and each attachment as its item. */
export function InboxMessageView({ row, renderItem, requestLabel, zone }: InboxMessageViewProps) {
  const meta = parseThreadMeta(row.message.threadMetaJson);
  const others = row.dedupCount - 1;
  const headers: [string, string | undefined][] = [
    ['From', meta.from],
    ['To', meta.to],
    ['Date', meta.date === undefined ? undefined : instantInWords(meta.date, zone)],
    ['Path', meta.zipPath],
  ];
  return (
    <div className="stack">
      <section className="card card-pad rv-message-head" aria-label="Message details">
        <h2 className="rv-section-title">{subjectOf(row.message)}</h2>
        <dl className="rv-headers">
          {headers
            .filter(([, v]) => v)
            .map(([k, v]) => (
              <div key={k}>
                <dt>{k}</dt>
                <dd>{v}</dd>
              </div>
            ))}
          <div>
            <dt>Request</dt>
            <dd>
              <Link to={`/requests/${row.message.requestId}`}>{requestLabel(row.message.requestId)}</Link>
            </dd>
          </div>
        </dl>
        {row.dedupCount > 1 && (
          <p className="rv-note">
            Looks like {others} other similar {others === 1 ? 'copy' : 'copies'} of this message.{' '}
            <InfoTip label="About similar copies">Each copy is its own record and must be reviewed on its own, even if they look the same.</InfoTip>
          </p>
        )}
      </section>
      <section className="stack" aria-label="Message">
        <h3 className="rv-section-title">Message</h3>
        {renderItem(row.message)}
      </section>
      {row.attachments.length > 0 && (
        <section className="stack" aria-label={`Attachments (${row.attachments.length})`}>
          <h3 className="rv-section-title">Attachments ({row.attachments.length})</h3>
          {row.attachments.map((a) => renderItem(a))}
        </section>
      )}
    </div>
  );
}

export function ContainerInboxPage() {
  const { containerId = '' } = useParams();
  const errors = useErrorBanner();
  const load = useCallback(() => loadContainerInbox(containerId), [containerId]);
  const { value: data, reload } = useLoad(load, errors);
  const { busy, done, run } = useWrite(errors, reload);
  const { stepUp, setStepUp, guarded, cardProps, dispositionFile } = useReviewDecisions(run);
  const { selected, setSelected, toggle, leave } = useBulkSelection();
  const bulk = useBulkDecision(run, leave);
  const { decide: decideBulk } = bulk;
  const bulkDecide = useCallback(
    (items: readonly ReviewFile[], to: BulkDisposition, exemptionIds: readonly string[]) => guarded(to, () => decideBulk(items, to, exemptionIds)),
    [guarded, decideBulk],
  );
  const viewer = useReviewViewer();
  const [filter, setFilter] = useState<InboxFilter>(DEFAULT_INBOX_FILTER);
  const [selectedId, setSelectedId] = useState<string | undefined>();
  const [preview, setPreview] = useState<ReviewFile | undefined>();
  const [blackOut, setBlackOut] = useState<BlackOutChoice | undefined>();
  const [reextracting, setReextracting] = useState(false);

  const found = data?.found ? data : undefined;
  const rows = useMemo(() => found?.rows ?? [], [found]);
  // the selection survives a reload while its message is still there
  useEffect(() => {
    if (!found) return;
    setSelectedId((current) => (current && rows.some((r) => r.message.id === current) ? current : rows[0]?.message.id));
  }, [found, rows]);

  const shown = useMemo(() => filterInboxRows(rows, filter), [rows, filter]);
  // a large mailbox's messages are drawn only where the list is in view
  const messageKey = useCallback((i: number) => shown[i]?.message.id ?? i, [shown]);
  const messageWindow = useRowWindow(shown.length, messageKey, { estimate: 72, overscan: 8 });

  if (data && !data.found) {
    return (
      <div className="rv-page stack">
        <StepHeader title="Mailbox not found" />
        <section className="card card-pad">
          <p>This mailbox or archive couldn&apos;t be found.</p>
          <Link to="/review">Back to files to review</Link>
        </section>
      </div>
    );
  }

  const senders = senderChoices(rows);
  const progress = inboxProgress(rows);
  const current = rows.find((r) => r.message.id === selectedId);
  const selectable = inboxSelectableItems(shown);
  const selectedShown = selectable.filter((i) => selected.has(i.id));
  const container = found?.container;
  const requestLabel = (id: string) => found?.context.requests.get(id)?.displayId || id;
  // the reading pane's items stay on screen once decided, so a card's refusal shows after it
  // a mailbox or archive that would not unpack is decided in the pane as one file
  const whole = container !== undefined && rows.length === 0 && REFUSED_CONTAINER_STATES.has(container.containerState ?? '') ? container : undefined;
  const cardsShown = new Set(current ? [current.message.id, ...current.attachments.map((a) => a.id)] : whole ? [whole.id] : []);
  const messages = reviewMessages(errors, done, cardsShown);

  // a plain function, not a component: the cards keep their identity across renders
  const renderItem = (item: ReviewFile): ReactNode => (
    <Fragment key={item.id}>
      {renderCard(item)}
      <CardError text={messages.cardError(item.id)} />
    </Fragment>
  );
  const renderCard = (item: ReviewFile): ReactNode => {
    if (!found) return null;
    const request = found.context.requests.get(item.requestId);
    if (!isDecided(item.state)) {
      return (
        <FileReviewCard
          key={item.id}
          {...cardProps(item, { source: found, viewer, busy, selected, onSelect: toggle, onPreview: setPreview, requestLabel })}
          selectable
        />
      );
    }
    if (isAwaitingRedaction(item)) {
      return (
        <AwaitingRedactionCard
          key={item.id}
          row={item}
          request={request}
          viewerActor={viewer.username ? `user:${viewer.username}` : undefined}
          isRecordsOfficer={viewer.isRecordsOfficer}
          busy={busy}
          members={found.members}
          onBlackOut={(kind) => setBlackOut({ row: item, kind })}
          onSendBack={() => void dispositionFile(item, PENDING_REVIEW)}
        />
      );
    }
    const sender = senderOf(item);
    return (
      <article key={item.id} className="card card-pad rv-card" aria-label={item.name}>
        <div className="rv-card-head">
          <h4 className="rv-card-name">{item.name}</h4>
          <DecisionBadge state={item.state} />
          {(item.size ?? 0) > 0 && (
            <GatedButton action={fileReviewActions(item, viewer.previewTypes).preview} busy={busy} onClick={() => setPreview(item)}>
              Preview
            </GatedButton>
          )}
        </div>
        <p className="rv-meta">
          {item.decidedBy ? `decided by ${actorLabel(item.decidedBy, found.members)}` : 'decided'}
          {sender !== NO_SENDER ? ` · from ${sender}` : ''}
        </p>
      </article>
    );
  };

  const rowMeta = (row: MessageRow) => {
    const meta = parseThreadMeta(row.message.threadMetaJson);
    const sender = senderOf(row.message);
    const pending = row.attachments.filter((a) => !isDecided(a.state)).length;
    const parts: string[] = [];
    if (sender !== NO_SENDER) parts.push(sender);
    parts.push(instantInWords(meta.date || (row.message.createdAt ?? ''), found?.zone ?? DEFAULT_TIME_ZONE, false));
    if (row.attachments.length > 0) parts.push(countOf(row.attachments.length, 'attachment') + (pending > 0 ? ` (${pending} pending)` : ''));
    if (row.dedupCount > 1) parts.push(`${row.dedupCount} similar copies`);
    return parts.join(' · ');
  };

  return (
    <div className="rv-page stack">
      <StepHeader
        title={container?.name || 'Mailbox'}
        lede={
          found && (
            <span role="status">
              {progress.reviewed} of {progress.total} reviewed
            </span>
          )
        }
      />
      {container && (
        <p className="rv-meta">
          <Link to="/review">← Files to review</Link>
          {' · '}
          <Link to={`/requests/${container.requestId}`}>{requestLabel(container.requestId)}</Link>
          {` · uploaded by ${actorLabel(container.uploadedBy, found.members)}`}
          {readyToRelease(progress) && (
            <>
              {' · '}
              <Link to={`/requests/${container.requestId}#rd-release`}>Ready to release →</Link>
            </>
          )}
        </p>
      )}
      {container && viewer.canRescan && (
        <ReextractButton
          name={container.name}
          state={container.containerState}
          running={reextracting}
          onClick={() => {
            setReextracting(true);
            void run(() => startReextraction(container.id), { reloadAfterFailure: true }).finally(() => setReextracting(false));
          }}
        />
      )}
      <ReviewNotices errorText={messages.screenError} done={messages.screenDone} bulk={bulk} stepUp={stepUp} onStepUpDone={() => setStepUp(undefined)} />

      {found && (
        <div className="rv-inbox">
          <div className="stack rv-inbox-list">
            <div className="rv-controls card card-pad">
              <label className="rv-filter">
                <span>Show by decision</span>
                <select value={filter.disposition} onChange={(e) => setFilter((f) => ({ ...f, disposition: e.target.value as DecisionFilter }))}>
                  {DECISION_FILTER_LABELS.map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </select>
              </label>
              <label className="rv-filter">
                <span>Show by sender</span>
                <select value={filter.custodian} onChange={(e) => setFilter((f) => ({ ...f, custodian: e.target.value }))}>
                  <option value="all">All senders</option>
                  {senders.map((s) => (
                    <option key={s} value={s}>
                      {s}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            {selectedShown.length > 0 && (
              <BulkActionBar
                selected={selectedShown}
                selectableCount={selectable.length}
                exemptionOptions={found.exemptionOptions}
                busy={busy}
                onSelectAll={() => setSelected(new Set(selectable.map((i) => i.id)))}
                onClear={() => setSelected(new Set())}
                onApply={(to, ids) => void bulkDecide(selectedShown, to, ids)}
              />
            )}
            {shown.length === 0 ? (
              <section aria-label="Messages" className="card rv-messages">
                <p className="rv-note card-pad">No items match this filter.</p>
              </section>
            ) : (
              <WindowedList
                rowWindow={messageWindow}
                count={shown.length}
                label="Messages"
                className="card rv-messages"
                item={(i) => {
                  const row = shown[i];
                  if (row === undefined) return null;
                  const isCurrent = row.message.id === selectedId;
                  const pendingAttachments = row.attachments.filter((a) => !isDecided(a.state));
                  return (
                    <div className={isCurrent ? 'rv-message rv-message-current' : 'rv-message'}>
                      <div className="rv-message-line">
                        {!isDecided(row.message.state) && (
                          <input
                            type="checkbox"
                            aria-label={`Select ${subjectOf(row.message)} for bulk actions`}
                            checked={selected.has(row.message.id)}
                            onChange={(e) => toggle(row.message.id, e.target.checked)}
                          />
                        )}
                        <button
                          type="button"
                          className="rv-message-button"
                          aria-current={isCurrent ? 'true' : undefined}
                          onClick={() => setSelectedId(row.message.id)}
                        >
                          <span className="rv-message-subject">{subjectOf(row.message)}</span>
                          <DecisionBadge state={row.message.state} />
                          <span className="rv-message-meta">{rowMeta(row)}</span>
                        </button>
                      </div>
                      {pendingAttachments.length > 0 && (
                        <ul className="rv-message-attachments" aria-label={`Pending attachments of ${subjectOf(row.message)}`}>
                          {pendingAttachments.map((a) => (
                            <li key={a.id} className="rv-message-line">
                              <input
                                type="checkbox"
                                aria-label={`Select attachment ${a.name} for bulk actions`}
                                checked={selected.has(a.id)}
                                onChange={(e) => toggle(a.id, e.target.checked)}
                              />
                              <button type="button" className="rv-message-button" onClick={() => setSelectedId(row.message.id)}>
                                <span>
                                  <span className="sr-only">Open the message containing </span>
                                  {a.name}
                                </span>
                                <StatusPill state="neutral" size="sm" label="Not reviewed" />
                              </button>
                            </li>
                          ))}
                        </ul>
                      )}
                    </div>
                  );
                }}
              />
            )}
          </div>
          <div className="rv-inbox-pane stack">
            <QueueStatus done={messages.cardDone} />
            {current ? (
              <InboxMessageView row={current} renderItem={renderItem} requestLabel={requestLabel} zone={found.zone} />
            ) : whole ? (
              renderItem(whole)
            ) : (
              <p className="rv-note">{rows.length === 0 ? 'No items in this container yet.' : 'Select a message to review it.'}</p>
            )}
          </div>
        </div>
      )}

      <ReviewFileDialogs
        blackOut={blackOut}
        preview={preview}
        exemptionOptions={found?.exemptionOptions}
        onCloseBlackOut={() => setBlackOut(undefined)}
        onClosePreview={() => setPreview(undefined)}
        run={run}
      />
    </div>
  );
}
