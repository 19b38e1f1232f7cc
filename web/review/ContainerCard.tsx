// A mailbox or archive on the review queue: its unpacking state, how much of it is
// reviewed, its still-pending items on request, and the way into its inbox.
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { InfoTip, StatusPill } from '../kit';
import { actorLabel, type MemberDirectory } from '../kit/labels';
import { containerStatusText, reextractButton } from './containerInbox';
import type { ContainerSummary } from './reviewData';
import type { ReviewFile } from './reviewQueue';

export interface ContainerCardProps {
  container: ContainerSummary;
  open: boolean;
  requestLabel: (requestId: string) => string;
  members: MemberDirectory;
  onToggle: () => void;
  renderChild: (child: ReviewFile) => ReactNode;
  mayReextract: boolean;
  reextractingId: string | undefined;
  onReextract: () => void;
}

export function ReextractButton(props: { name: string; state: string | null | undefined; running: boolean; onClick: () => void }) {
  const { label, disabled } = reextractButton(props.state, props.running);
  return (
    <span className="rv-reextract">
      <button type="button" className="btn btn-small" disabled={disabled} onClick={props.onClick}>
        {label}
        <span className="sr-only"> {props.name}</span>
      </button>
      <InfoTip label="What unpacking again does">
        Opens this mailbox or archive again to pull out the messages and files inside. Items you&apos;ve already reviewed are kept.
      </InfoTip>
    </span>
  );
}

export function ContainerCard({
  container,
  open,
  requestLabel,
  members,
  onToggle,
  renderChild,
  mayReextract,
  reextractingId,
  onReextract,
}: ContainerCardProps) {
  const { root, childCount, reviewedCount, pendingChildren } = container;
  const state = root.containerState;
  const unpacked = state === 'exploded' && childCount > 0;
  return (
    <article className="card card-pad rv-card rv-container" aria-label={root.name}>
      <div className="rv-card-head">
        <h2 className="rv-card-name">{root.name}</h2>
        <StatusPill state="neutral" size="sm" label="Mailbox / archive" />
      </div>
      <p className="rv-meta">
        <Link to={`/requests/${root.requestId}`}>{requestLabel(root.requestId)}</Link>
        {` · uploaded by ${actorLabel(root.uploadedBy, members)}`}
        {root.createdAt ? ` · ${root.createdAt.slice(0, 10)}` : ''}
        {' · '}
        <strong>{containerStatusText(state, reviewedCount, childCount)}</strong>
      </p>
      {mayReextract && <ReextractButton name={root.name} state={state} running={reextractingId === root.id} onClick={onReextract} />}
      {unpacked && (
        <p className="rv-container-items">
          <button type="button" className="btn btn-small btn-quiet" aria-expanded={open} onClick={onToggle}>
            {open ? 'Hide items' : 'Show items'}
          </button>
          {` — ${pendingChildren.length} still to review of ${childCount} `}
          <Link to={`/review/inbox/${root.id}`}>Open mailbox</Link>
        </p>
      )}
      {unpacked && pendingChildren.length === 0 && <p className="rv-note">All {childCount} items reviewed.</p>}
      {open && pendingChildren.map((child) => renderChild(child))}
    </article>
  );
}
