// The request page's release section: its packages with their delivery and download
// actions, the external-link form, and a new package from the ticked releasable files.
import { useCallback, useState } from 'react';
import { useLoad } from '../data/loadAndWrite';
import { DoneBanner, ErrorBanner, ScrollTable, useErrorBanner } from '../kit';
import { UserFacingError } from '../kit/errors';
import { countOf, RELEASE_STATUS_LABELS } from '../kit/labels';
import type { RequestPanelProps } from '../requests/panelContract';
import type { PageFee, PageRelease, ReleasableFile } from '../requests/requestPageData';
import { ExternalLinkForm } from '../respond/ExternalLinkForm';
import { assembleRelease, loadReleaseContents, markReleaseSent, openEach, publishRelease, releaseDownloadUrls } from './releaseCalls';
import { DeliveredToField, FeeChoice, RELEASE_NOTE, ReleaseFileChoices, toggled } from './ReleaseFormParts';
import { heldInPreparedText, offeredForNewPackage, releaseAssemblyInput, type PackageContent } from './releaseRules';
import { SendToRequesterPanel } from './SendToRequesterPanel';
import './release.css';

export const PUBLISH_QUESTION = 'Publish this release to the public reading room? Anyone visiting your portal will be able to read and download its records.';

export const PUBLISHED_TEXT = 'Published to the reading room. Anyone visiting your portal can now read and download its records.';
export const UNPUBLISHED_TEXT = 'Removed from the reading room.';

export const NOTHING_TICKED_TEXT = 'Select at least one file to release.';
export const assembledText = (files: number) => `Release package assembled with ${countOf(files, 'file')}. Send it to the requester from its row below.`;
const DASH = '—';

export interface ReleasePanelProps {
  requestId: string;
  releases: readonly PageRelease[];
  files: readonly ReleasableFile[];
  fees: readonly PageFee[];
  ticked: readonly string[];
  feeId: string;
  deliveredTo: string;
  busy: boolean;
  wallTime: (instant: string | null | undefined) => string;
  onToggle: (id: string) => void;
  onFee: (id: string) => void;
  onDeliveredTo: (value: string) => void;
  onAssemble: () => void;
  onMarkSent: (id: string) => void;
  onDownload: (id: string) => void;
  onPublish: (id: string, publish: boolean) => void;
  reload: () => Promise<void>;
  /** Off for roles that read releases only: the packages are listed without their actions. */
  mayWrite?: boolean;
  /** Off for roles that may release but not add evidence (a reviewer): no external-link form. */
  mayLinkEvidence?: boolean;
  /** What the last package write did (a new package, a reading-room change), once it is done. */
  notice?: { text: string } | null;
  /** Releasable files left out of `files` because a prepared, unsent package holds them. */
  held?: number;
  /** Why what the packages hold could not be read. */
  contentsError?: string | null;
}

const statusLabel = (status: string | null | undefined) => (status ? (RELEASE_STATUS_LABELS[status] ?? status) : DASH);

export function ReleasePanel(p: ReleasePanelProps) {
  return (
    <div className="rd-release">
      <h2>Release &amp; delivery</h2>
      <p className="muted">{RELEASE_NOTE}</p>
      <DoneBanner done={p.notice ?? null} />
      <ErrorBanner text={p.contentsError ?? null} />
      {p.releases.length > 0 && (
        <ScrollTable label="Release packages" reflow>
          <table className="ledger">
            <thead>
              <tr>
                <th scope="col">Files</th>
                <th scope="col">Status</th>
                <th scope="col">Delivered to</th>
                <th scope="col">Sent</th>
                <th scope="col">Expires</th>
                <th scope="col">Downloads</th>
                <th scope="col">
                  <span className="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {p.releases.map((r) => {
                const sent = r.status === 'sent' || r.status === 'downloaded';
                return (
                  <tr key={r.id} data-release-id={r.id}>
                    <td className="mono" data-label="Files">
                      {r.fileCount ?? DASH}
                    </td>
                    <td data-label="Status">{statusLabel(r.status)}</td>
                    <td data-label="Delivered to">{r.deliveredTo || DASH}</td>
                    <td className="mono" data-label="Sent">
                      {p.wallTime(r.sentAt) || DASH}
                    </td>
                    <td className="mono" data-label="Expires">
                      {r.expiresAt ? `${p.wallTime(r.expiresAt)}${r.expired ? ' (expired)' : ''}` : DASH}
                    </td>
                    <td className="mono" data-label="Downloads">
                      {r.downloadCount ?? 0}
                    </td>
                    <td>
                      {p.mayWrite !== false && (
                        <span className="rd-release-actions">
                          {r.status !== 'revoked' && (
                            <SendToRequesterPanel compact releaseId={r.id} sent={sent} defaultEmail={r.deliveredTo || p.deliveredTo} onDone={p.reload} />
                          )}
                          {r.status === 'assembled' && (
                            <button type="button" className="btn btn-sm" disabled={p.busy} onClick={() => p.onMarkSent(r.id)}>
                              Mark sent
                            </button>
                          )}
                          {sent && (
                            <>
                              <button type="button" className="btn btn-sm" disabled={p.busy} onClick={() => p.onDownload(r.id)}>
                                Download link
                              </button>
                              <button type="button" className="btn btn-sm" disabled={p.busy} onClick={() => p.onPublish(r.id, !r.publishedToLibrary)}>
                                {r.publishedToLibrary ? 'Remove from reading room' : 'Publish to reading room'}
                              </button>
                            </>
                          )}
                        </span>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </ScrollTable>
      )}
      {p.mayWrite === false ? null : (
        <>
          {p.mayLinkEvidence !== false && <ExternalLinkForm requestId={p.requestId} onAdded={() => void p.reload()} />}
          {p.files.length === 0 ? (
            <p className="muted">
              No releasable files yet — mark records OK to release or black them out in Review first. An external link you add above also appears here once it's
              OK to release.
            </p>
          ) : (
            <form
              className="rd-release-new"
              onSubmit={(e) => {
                e.preventDefault();
                if (!p.busy) p.onAssemble();
              }}
            >
              <ReleaseFileChoices legend="Select files for a new release package" files={p.files} ticked={p.ticked} disabled={p.busy} onToggle={p.onToggle} />
              {(p.held ?? 0) > 0 && <p className="muted">{heldInPreparedText(p.held ?? 0)}</p>}
              <div className="field-row">
                <DeliveredToField value={p.deliveredTo} disabled={p.busy} onChange={p.onDeliveredTo} />
                <FeeChoice fees={p.fees} value={p.feeId} disabled={p.busy} onChange={p.onFee} />
              </div>
              <button type="submit" className="btn btn-primary" disabled={p.busy || p.ticked.length === 0}>
                Assemble release ({p.ticked.length})
              </button>
            </form>
          )}
        </>
      )}
    </div>
  );
}

/** The release slot of the request page: the panel with the page's release handlers. */
export function RequestReleasePanel({ request, loaded, busy, runWrite, reload, zoneTime, release, gates }: RequestPanelProps) {
  const [ticked, setTicked] = useState<string[]>([]);
  const [feeId, setFeeId] = useState('');
  // said over the packages, and focused when the button pressed was disabled by the write
  const [notice, setNotice] = useState<{ text: string } | null>(null);
  const releasable = loaded.files ?? [];
  const releases = loaded.releases ?? [];
  // what the packages hold, read again with every load of the page: a file waiting in a
  // prepared, unsent package is not offered for another
  const contentErrors = useErrorBanner();
  const shownReleases = loaded.releases;
  const readContents = useCallback(
    () => (gates.mayRelease && shownReleases !== undefined ? loadReleaseContents(request.id) : Promise.resolve(new Map<string, PackageContent>())),
    [request.id, gates.mayRelease, shownReleases],
  );
  const contents = useLoad(readContents, contentErrors).value;
  const files = contents === undefined ? releasable : offeredForNewPackage(releasable, releases, contents);
  const reloadPage = reload ?? (() => Promise.resolve());

  const assemble = () => {
    setNotice(null);
    const count = ticked.length;
    return runWrite(async () => {
      if (ticked.length === 0) throw new UserFacingError(NOTHING_TICKED_TEXT);
      await assembleRelease(
        releaseAssemblyInput({
          requestId: request.id,
          releasableFiles: files,
          selectedFileIds: ticked,
          feeId,
          deliveredTo: release.deliveredTo,
          appeals: loaded.appeals ?? [],
          releases,
        }),
      );
      setTicked([]);
      setFeeId('');
    }).then((done) => {
      if (done) setNotice({ text: assembledText(count) });
    });
  };

  return (
    <ReleasePanel
      requestId={request.id}
      releases={releases}
      files={files}
      fees={loaded.fees ?? []}
      ticked={ticked}
      feeId={feeId}
      deliveredTo={release.deliveredTo}
      busy={busy}
      wallTime={zoneTime}
      onToggle={(id) => setTicked((t) => toggled(t, id))}
      onFee={setFeeId}
      onDeliveredTo={release.edit}
      onAssemble={() => void assemble()}
      // the package keeps its own address unless the user typed another one here
      onMarkSent={(id) => void runWrite(() => markReleaseSent(id, release.edited ? release.deliveredTo.trim() : undefined))}
      onDownload={(id) => void runWrite(async () => openEach(await releaseDownloadUrls(id)))}
      onPublish={(id, publish) => {
        // the reading room is public: anyone can read what is published there
        if (publish && !window.confirm(PUBLISH_QUESTION)) return;
        setNotice(null);
        void runWrite(() => publishRelease(id, publish)).then((done) => {
          if (done) setNotice({ text: publish ? PUBLISHED_TEXT : UNPUBLISHED_TEXT });
        });
      }}
      notice={notice}
      held={releasable.length - files.length}
      contentsError={contentErrors.errorText}
      reload={reloadPage}
      mayWrite={gates.mayRelease}
      mayLinkEvidence={gates.mayLinkEvidence}
    />
  );
}
