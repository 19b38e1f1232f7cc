// The e-mail or letter that made the request, kept with it: shown here, and sent to review
// as one of the request's records only when a records officer chooses to.
import { useState } from 'react';
import { FilePreviewDialog } from '../review/FilePreviewDialog';
import { transitionFile } from '../review/reviewData';
import { PENDING_REVIEW } from '../review/reviewQueue';
import type { IntakeOriginal } from './requestPageData';

const SEND_QUESTION =
  "Send this intake original to review? It becomes one of the request's records: it waits in the review queue and can be released once it is decided.";

export function IntakeOriginalCard(props: {
  originals: readonly IntakeOriginal[];
  mayReview: boolean;
  busy: boolean;
  runWrite: (write: () => Promise<void>) => Promise<boolean>;
}) {
  const [preview, setPreview] = useState<IntakeOriginal | undefined>();
  if (props.originals.length === 0) return null;
  return (
    <section className="card card-pad rd-section" aria-labelledby="rd-intake-title">
      <h2 id="rd-intake-title">How the request arrived</h2>
      <p className="muted">
        The e-mail or letter that made this request, kept with it. It is not reviewed or released as one of its records unless your records officer sends it to
        review.
      </p>
      <ul className="rd-intake-list">
        {props.originals.map((o) => (
          <li key={o.id}>
            <span className="mono">{o.name}</span>
            {o.createdAt ? ` · ${o.createdAt.slice(0, 10)}` : ''}{' '}
            <button type="button" className="btn btn-small" disabled={!((o.size ?? 0) > 0)} onClick={() => setPreview(o)}>
              Preview<span className="sr-only"> {o.name}</span>
            </button>{' '}
            {props.mayReview && (
              <button
                type="button"
                className="btn btn-small btn-quiet"
                disabled={props.busy}
                onClick={() => {
                  if (window.confirm(SEND_QUESTION)) void props.runWrite(() => transitionFile(o.id, PENDING_REVIEW));
                }}
              >
                Send to review as a record<span className="sr-only"> {o.name}</span>
              </button>
            )}
          </li>
        ))}
      </ul>
      {preview && <FilePreviewDialog fileId={preview.id} fileName={preview.name} onClose={() => setPreview(undefined)} />}
    </section>
  );
}
