// A file sent for black-out and not yet blacked out, with the black-out of its kind, the
// black-out in another program beside it, and the way back to review for whoever may
// change the decision.
import { Link } from 'react-router';
import { StatusPill } from '../kit';
import { actorLabel, type MemberDirectory } from '../kit/labels';
import { redactionKindOf, type RedactionKind, type RequestFacts, type ReviewFile } from './reviewQueue';

export interface AwaitingRedactionCardProps {
  row: ReviewFile;
  request: RequestFacts | undefined;
  viewerActor: string | undefined;
  isRecordsOfficer: boolean;
  busy: boolean;
  members: MemberDirectory;
  /** Opens the black-out dialog of that kind; without it the buttons stay off. */
  onBlackOut?: (kind: RedactionKind) => void;
  /** Sends the file back to review; offered to whoever sent it here and to a records officer. */
  onSendBack?: () => void;
}

const BUTTONS: Partial<Record<RedactionKind, string>> = {
  pdf: 'Black out (document)',
  image: 'Black out (picture)',
  email: 'Black out (email)',
  office: 'Black out (document)',
  external: 'Black out in another program',
};

export function AwaitingRedactionCard(props: AwaitingRedactionCardProps) {
  const { row, request, viewerActor, isRecordsOfficer, busy, members, onBlackOut, onSendBack } = props;
  const kind = redactionKindOf(row);
  const decider = row.decidedBy ? actorLabel(row.decidedBy, members) : undefined;
  const someoneElse = row.decidedBy && row.decidedBy !== viewerActor;
  const label = BUTTONS[kind];
  const mayChange = isRecordsOfficer || !someoneElse;
  return (
    <article className="card card-pad rv-card" aria-label={row.name}>
      <div className="rv-card-head">
        <h3 className="rv-card-name">{row.name}</h3>
        <StatusPill state="warn" size="sm" label="Needs blacking out" />
      </div>
      <p className="rv-meta">
        <Link to={`/requests/${row.requestId}`}>{request?.displayId || row.requestId}</Link>
        {` · uploaded by ${actorLabel(row.uploadedBy, members)}`}
        {row.createdAt ? ` · ${row.createdAt.slice(0, 10)}` : ''}
        {decider ? ` · sent here by ${decider}` : ''}
      </p>
      {someoneElse && !isRecordsOfficer && (
        <p className="rv-note">
          Sent here by {decider}. You can black this file out, but only {decider} or your records officer can change the decision about it.
        </p>
      )}
      {kind === 'video' && <p className="rv-note">Video can&apos;t be blacked out. Send it back and decide whether to release or keep it private.</p>}
      {kind === 'external' && (
        <p className="rv-note">This file can&apos;t be blacked out here. Download it, black it out in another program, then upload the result back.</p>
      )}
      <div className="rv-actions">
        {label && (
          <button type="button" className="btn btn-primary btn-small" disabled={busy || !onBlackOut} onClick={() => onBlackOut?.(kind)}>
            {label}
          </button>
        )}
        {kind !== 'video' && kind !== 'external' && (
          <button type="button" className="btn btn-small" disabled={busy || !onBlackOut} onClick={() => onBlackOut?.('external')}>
            Black out in another program
          </button>
        )}
        {mayChange && onSendBack && (
          <button type="button" className="btn btn-small" disabled={busy} onClick={onSendBack}>
            Send back to review
          </button>
        )}
      </div>
    </article>
  );
}
