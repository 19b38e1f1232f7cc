// A records officer's corrections of finished decisions on open requests: a blacked-out
// copy not yet released is discarded so its original is blacked out again, and a removed
// file is restored to review.
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { actorLabel, type MemberDirectory } from '../kit/labels';
import type { ReviewFile } from './reviewQueue';

export interface CorrectionsSectionProps {
  copies: readonly ReviewFile[];
  removed: readonly ReviewFile[];
  originalName: (copy: ReviewFile) => string;
  requestLabel: (requestId: string) => string;
  members: MemberDirectory;
  busy: boolean;
  onCorrect: (copy: ReviewFile) => void;
  onRestore: (file: ReviewFile) => void;
}

function FileLine({
  row,
  requestLabel,
  members,
  children,
}: {
  row: ReviewFile;
  requestLabel: (id: string) => string;
  members: MemberDirectory;
  children: ReactNode;
}) {
  return (
    <li className="rv-correction" aria-label={row.name}>
      <span className="rv-card-name">{row.name}</span>{' '}
      <span className="rv-meta">
        <Link to={`/requests/${row.requestId}`}>{requestLabel(row.requestId)}</Link>
        {row.decidedBy ? ` · decided by ${actorLabel(row.decidedBy, members)}` : ''}
        {row.decidedAt ? ` · ${row.decidedAt.slice(0, 10)}` : ''}
      </span>{' '}
      {children}
    </li>
  );
}

export function CorrectionsSection(props: CorrectionsSectionProps) {
  const { copies, removed, requestLabel, members, busy } = props;
  if (copies.length === 0 && removed.length === 0) return null;
  return (
    <details className="card card-pad rv-corrections">
      <summary>
        <strong>Correct a finished decision</strong>{' '}
        <span className="muted">
          {copies.length} blacked out · {removed.length} removed
        </span>
      </summary>
      {copies.length > 0 && (
        <section aria-label="Blacked-out copies">
          <h3 className="rv-group-title">Blacked-out copies</h3>
          <p className="rv-note">A copy that has not been released yet can be discarded; its original goes back to be blacked out again.</p>
          <ul className="rv-correction-list">
            {copies.map((row) => (
              <FileLine key={row.id} row={row} requestLabel={requestLabel} members={members}>
                <button
                  type="button"
                  className="btn btn-small"
                  disabled={busy}
                  onClick={() => {
                    if (
                      window.confirm(
                        `Discard ${row.name} and black out ${props.originalName(row)} again? The discarded copy can't be released. This is recorded.`,
                      )
                    )
                      props.onCorrect(row);
                  }}
                >
                  Correct this black-out
                </button>
              </FileLine>
            ))}
          </ul>
        </section>
      )}
      {removed.length > 0 && (
        <section aria-label="Removed files">
          <h3 className="rv-group-title">Removed files</h3>
          <ul className="rv-correction-list">
            {removed.map((row) => (
              <FileLine key={row.id} row={row} requestLabel={requestLabel} members={members}>
                <button type="button" className="btn btn-small" disabled={busy} onClick={() => props.onRestore(row)}>
                  Restore to review
                </button>
              </FileLine>
            ))}
          </ul>
        </section>
      )}
    </details>
  );
}
